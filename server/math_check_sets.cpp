/*
 * Builds the JSON operations that describe sets of values, turns the intervals that come back into
 * LaTeX, judges the shape of a written number, and reads percentage and fraction problems out of
 * Spanish or English text. The shape tests walk expression trees whose first element is the head
 * and whose operands follow from index 1; closedForm rests on term, term on atom, and all of these
 * on numberNode. On the text side percentageWords splits a statement into words and rates,
 * percentageAsked turns those into an unevaluated tree, and partAsked accepts a percentage just
 * when percentageAsked has found no rise or fall. No state is kept between calls apart from the
 * compiled patterns.
 */
#include "math_check_sets.h"

#include "math_tree.h"

#include <QRegularExpression>

namespace math_check_sets {

using namespace math_tree;

namespace {

// The outer list holds alternatives (or), each inner list the relations that must hold together
// (and). So x < -2 or x > 2 becomes two inner arrays of one triple each, while -2 < x and x < 2
// becomes one inner array of two triples.
json::Array alternativesJson(const std::vector<std::vector<Relation>> &set)
{
    json::Array out;
    for (const std::vector<Relation> &all : set) {
        json::Array relations;
        for (const Relation &r : all)
            relations.push_back(json::Array{r.left, json::val(r.rel), r.right});
        out.push_back(std::move(relations));
    }
    return out;
}

QString endLatex(const json::Value &e)
{
    return valueLatex(e);
}

// Infinity comes as a head of its own, not as a number, so it has to be recognised before an end
// is turned into LaTeX.
bool infinite(const json::Value &e)
{
    return headOf(e) == QLatin1String("inf") || headOf(e) == QLatin1String("-inf");
}

} // namespace

json::Object setOp(const std::vector<std::vector<Relation>> &a, const std::vector<std::vector<Relation>> *b,
                   const QString &letter, const json::Array &where)
{
    json::Object op;
    // The pointer decides the operation: null asks for the set of a alone, anything else for a
    // comparison of two sets. An empty but non-null b is still a comparison.
    op["op"] = b ? "sameSet" : "set";
    op["var"] = json::val(letter);
    op["a"] = alternativesJson(a);
    if (b)
        op["b"] = alternativesJson(*b);
    if (!where.empty())
        op["where"] = where;
    return op;
}

json::Object withinOf(const std::vector<std::vector<Relation>> &set, const QString &letter)
{
    json::Object within;
    within["var"] = json::val(letter);
    within["set"] = alternativesJson(set);
    return within;
}

QString setLatex(const json::Value *intervals, const QString &letter, bool english)
{
    // A missing field, a value that is no array and an empty list all give the same empty string,
    // so a caller cannot tell them apart by the text.
    if (!intervals || !intervals->is_array() || intervals->get_array().empty())
        return {};
    const QString x = math_notation::latexOf(math_notation::variable(letter));
    QStringList parts;
    for (const json::Value &i : intervals->get_array()) {
        const json::Array *a = i.if_array();
        // An interval is four items: low end, high end, then whether the low and the high end
        // belong to it. One malformed interval gives up the whole text, since leaving it out would
        // show a smaller set than the reply holds.
        if (!a || a->size() != 4 || !(*a)[2].is_bool() || !(*a)[3].is_bool())
            return {};
        const bool lowOpen = infinite((*a)[0]), highOpen = infinite((*a)[1]);
        const QString low = lowOpen ? QString() : endLatex((*a)[0]);
        const QString high = highOpen ? QString() : endLatex((*a)[1]);
        const QString lowRel = (*a)[2].get_bool() ? QStringLiteral(" \\le ") : QStringLiteral(" < ");
        const QString highRel = (*a)[3].get_bool() ? QStringLiteral(" \\le ") : QStringLiteral(" < ");
        // The order of the cases matters: the two ends are compared as text once both are known to
        // be finite, so that 2 to 2 reads "x = 2" and not "2 \le x \le 2". With one infinite end a
        // single relation remains, and "x" goes first: from 2 upwards with 2 included is "x \ge
        // 2". Two finite ends such as -2 (left out) and 2 (included) give "-2 < x \le 2".
        if (lowOpen && highOpen)
            parts << x + QStringLiteral(" \\in \\mathbb{R}");
        else if (!lowOpen && !highOpen && low == high)
            parts << x + QStringLiteral(" = ") + low;
        else if (lowOpen)
            parts << x + highRel + high;
        else if (highOpen)
            parts << x + ((*a)[2].get_bool() ? QStringLiteral(" \\ge ") : QStringLiteral(" > ")) + low;
        else
            parts << low + lowRel + x + highRel + high;
    }
    return parts.join(english ? QStringLiteral(" \\text{ or } ") : QStringLiteral(" \\text{ o } "));
}

namespace {

// Signs are peeled off recursively, so a number under several minus signs still counts; a fraction
// does not.
bool numberNode(const Tree &t)
{
    const QString h = headOf(t);
    if (h == QLatin1String("n"))
        return true;
    return h == QLatin1String("-") && numberNode(t.get_array()[1]);
}

// A root, logarithm, π, e or power of e of a number (not one that is a
// plain number itself, as ln 1).
bool atom(const Tree &t)
{
    const QString h = headOf(t);
    if (h == QLatin1String("c"))
        return true;
    // A function node keeps its name at index 1 and its argument at index 2. The argument must be
    // a number, so \ln(x) and \sqrt{2 + 1} are refused.
    if (h == QLatin1String("f")) {
        const QString name = textAt(t, 1);
        const Tree &arg = t.get_array()[2];
        if (!numberNode(arg))
            return false;
        // The argument is compared as text: "1" is refused because its logarithm is simply 0, and
        // so are digits that carry their own minus sign.
        if (name == QLatin1String("ln") || name == QLatin1String("log"))
            return textAt(arg, 1) != QLatin1String("1") && !textAt(arg, 1).startsWith(u'-');
        return name == QLatin1String("sqrt") || name == QLatin1String("exp");
    }
    // Just the head of the base is looked at, not which constant it is, so a numeric power of any
    // "c" node passes.
    if (h == QLatin1String("^"))
        return headOf(t.get_array()[1]) == QLatin1String("c") && numberNode(t.get_array()[2]);
    // log_b a: ln a / ln b.
    if (h == QLatin1String("/"))
        return atom(t.get_array()[1]) && atom(t.get_array()[2]) && headOf(t.get_array()[1]) == QLatin1String("f")
               && headOf(t.get_array()[2]) == QLatin1String("f");
    return false;
}

// A number, an atom, or a number times or over one.
bool term(const Tree &t, bool &hasAtom)
{
    // hasAtom is set here but never cleared, so the caller must start it at false for each term it
    // wants to judge on its own.
    const QString h = headOf(t);
    if (numberNode(t))
        return true;
    if (atom(t)) {
        hasAtom = true;
        return true;
    }
    if (h == QLatin1String("-"))
        return term(t.get_array()[1], hasAtom);
    // Size 3 is the head and two factors. Either order is taken (3\sqrt{2} or \sqrt{2} \cdot 3),
    // but a product of three factors is no term.
    if (h == QLatin1String("*") && t.get_array().size() == 3) {
        const Tree &a = t.get_array()[1], &b = t.get_array()[2];
        if ((numberNode(a) && atom(b)) || (atom(a) && numberNode(b))) {
            hasAtom = true;
            return true;
        }
    }
    // A fraction over a number passes only with an atom above: \frac{\ln 5}{2} does, while
    // \frac{3}{4} fails here and is left to plainNumber.
    if (h == QLatin1String("/") && numberNode(t.get_array()[2]))
        return term(t.get_array()[1], hasAtom) && hasAtom;
    return false;
}

} // namespace

// A number as a result is written: digits, a fraction of numbers, a sign,
// perhaps a unit; roots and π count as written out too.
bool plainNumber(const Tree &t)
{
    // A "u" node is accepted without looking at the number inside it; finishedForm unwraps the
    // unit first when that number matters.
    const QString h = headOf(t);
    if (h == QLatin1String("n") || h == QLatin1String("u") || h == QLatin1String("c"))
        return true;
    if (h == QLatin1String("-"))
        return plainNumber(t.get_array()[1]);
    // Both parts must be bare digits. \frac{\sqrt{2}}{2} is refused here and accepted by
    // closedForm, which is why finishedForm asks both.
    if (h == QLatin1String("/"))
        return headOf(t.get_array()[1]) == QLatin1String("n") && headOf(t.get_array()[2]) == QLatin1String("n");
    if (h == QLatin1String("f") && textAt(t, 1) == QLatin1String("sqrt"))
        return headOf(t.get_array()[2]) == QLatin1String("n");
    if (h == QLatin1String("*"))
        for (size_t i = 1; i < t.get_array().size(); ++i)
            if (!plainNumber(t.get_array()[i]))
                return false;
    // Reached by a product whose factors all passed and by heads not handled above. Those give
    // false, so 2 + 3 does not count as a worked-out number.
    return h == QLatin1String("*");
}

bool factoredForm(const Tree &t)
{
    // Only the outermost head under the signs is examined. (x + 1)(x^2 - 1) passes although its
    // second factor could be split further.
    const QString h = headOf(t);
    if (h == QLatin1String("-"))
        return factoredForm(t.get_array()[1]);
    return h == QLatin1String("*") || h == QLatin1String("^");
}

bool closedForm(const Tree &written)
{
    // A single term must contain an atom, so a bare 7 gives false here; plainNumber covers it.
    bool hasAtom = false;
    if (term(written, hasAtom))
        return hasAtom;
    if (headOf(written) != QLatin1String("+") || written.get_array().size() != 3)
        return false;
    bool first = false, second = false;
    // Each summand gets its own flag and exactly one may be set: 2 + 3\sqrt{2} passes, 2 + 3
    // (none) and \sqrt{2} + \sqrt{3} (both) do not. A subtraction written as a sum with a negated
    // term passes too, because term strips the sign.
    return term(written.get_array()[1], first) && term(written.get_array()[2], second) && (first != second);
}

QString percentagesOf(QString text)
{
    // The optional dollars around both numbers are part of the match, so they are swallowed and
    // the replacement can bring its own pair. "$15\%$ de $240$" and "15 % de 240" therefore end up
    // as the same single formula.
    static const QRegularExpression percentOf(QStringLiteral(
        "\\$?\\s*(\\d+(?:[.,]\\d+)?)\\s*\\\\?%\\s*\\$?\\s+(?:de|del|of)\\s+\\$?\\s*(\\d+(?:[.,]\\d+)?)\\s*\\$?"));
    text.replace(percentOf, QStringLiteral(" $\\1\\% \\cdot \\2$ "));
    // "3/4 of 60", "los 3/5 de 40": the fraction times the number.
    static const QRegularExpression fractionOf(QStringLiteral("(?<![\\d/.,$])(\\d+)\\s*/\\s*(\\d+)\\s+(?:de|of)\\s+(\\d+(?:[.,]\\d+)?)(?![\\d$])"));
    // The lookarounds keep this pass off numbers that already touch a dollar, such as those just
    // written above. The lookahead also refuses a digit, or backtracking would settle for the 1 of
    // "12$".
    return text.replace(fractionOf, QStringLiteral(" $\\frac{\\1}{\\2} \\cdot \\3$ "));
}

namespace {

// A word's direction for a percentage beside it: +1 a rise, -1 a fall, 0 none.
int direction(const QString &word)
{
    // Both patterns are anchored at each end and so judge a whole word: "up" counts, "upper" does
    // not. Hyphenated forms like "mark-up" can match because the tokens of percentageWords keep
    // one inner hyphen.
    static const QRegularExpression up(QStringLiteral(
        "^(?:sub[eai]\\w*|subida|aument\\w*|increment\\w*|recargo|iva|encarec\\w*|increas\\w*|rises?|raised?|up|markup|"
        "mark-up|tax|taxes|added|adds|interest|inter[eé]s|propina|tip|grows?|grew|grown|growing|crec\\w*)$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression down(QStringLiteral(
        "^(?:descuento\\w*|descont\\w*|rebaj\\w*|baj[ae]n?|bajada|bajar|disminu\\w*|reduc\\w*|abarat\\w*|discount\\w*|"
        "off|decreas\\w*|down|cheaper|sale|loses?|pierde\\w*)$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    if (up.match(word).hasMatch())
        return 1;
    if (down.match(word).hasMatch())
        return -1;
    return 0;
}

QString exactDecimal(const QString &decimal)
{
    // Expects a point, so callers change a comma first. "12.5" has one digit after the point and
    // becomes "125/10", unreduced; keeping a fraction avoids any floating-point rounding.
    const qsizetype point = decimal.indexOf(u'.');
    if (point < 0)
        return decimal;
    QString digits = decimal;
    digits.remove(u'.');
    return digits + u'/' + QStringLiteral("1") + QString(decimal.size() - point - 1, u'0');
}

} // namespace

std::optional<PercentageWords> percentageWords(const QString &statement)
{
    QString text = statement;
    // Dollars go and "\%" becomes "%", so that a rate reads the same inside and outside a formula.
    text.remove(u'$').replace(QLatin1String("\\%"), QStringLiteral("%"));
    // Words and numbers in order; a clause ends at a full stop, a semicolon
    // or "then" ("y luego", "después").
    static const QRegularExpression token(QStringLiteral(
        "(\\d+(?:[.,]\\d+)?)(\\s*(?:%|por ciento|percent))?|([^\\W\\d_]+(?:-[^\\W\\d_]+)?)|([.;!?])"),
        QRegularExpression::UseUnicodePropertiesOption);
    struct Word {
        QString text;
        bool number = false, percent = false, boundary = false;
    };
    std::vector<Word> words;
    // Group 1 is a number, group 2 its percent mark, group 3 a word, and what is left is
    // punctuation. Numbers are tried first, so the point of "12.5" does not end a clause; a comma
    // between words is no boundary either.
    for (auto it = token.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.capturedLength(1) > 0)
            words.push_back({QString(m.captured(1)).replace(u',', u'.'), true, m.capturedLength(2) > 0, false});
        else if (m.capturedLength(3) > 0)
            words.push_back({m.captured(3), false, false,
                             QStringList{QStringLiteral("then"), QStringLiteral("luego"), QStringLiteral("después"),
                                         QStringLiteral("despues")}.contains(m.captured(3).toLower())});
        else
            words.push_back({m.captured(4), false, false, true});
    }
    QStringList plain;
    std::vector<std::pair<QString, int>> rates; // each percentage with its direction
    for (size_t i = 0; i < words.size(); ++i) {
        if (!words[i].number)
            continue;
        if (!words[i].percent) {
            plain << words[i].text;
            continue;
        }
        // The direction word nearest to it in its clause.
        int found = 0;
        bool leftOpen = true, rightOpen = true;
        // Looks outwards up to seven words, left before right at each distance, so a tie goes to
        // the word before the rate. In "sube un 15 %" the word "sube" is found at distance 2. A
        // side closes at a boundary or at the end of the text, and other numbers take up a place
        // without giving a direction.
        for (size_t d = 1; d < 8 && !found && (leftOpen || rightOpen); ++d) {
            if (leftOpen && i >= d) {
                if (words[i - d].boundary)
                    leftOpen = false;
                else
                    found = direction(words[i - d].text);
            } else {
                leftOpen = false;
            }
            if (!found && rightOpen && i + d < words.size()) {
                if (words[i + d].boundary)
                    rightOpen = false;
                else
                    found = direction(words[i + d].text);
            } else if (i + d >= words.size()) {
                rightOpen = false;
            }
        }
        rates.emplace_back(words[i].text, found);
    }
    // With a second plain number, such as a year or a count of items, it is unclear which one the
    // rates apply to, so nothing is returned.
    if (plain.size() != 1 || rates.empty())
        return std::nullopt;
    // One rate without a direction voids the whole result, since leaving it out would give a wrong
    // value. partAsked relies on this to recognise "15 % de 240".
    for (const auto &[rate, dir] : rates)
        if (dir == 0)
            return std::nullopt;
    return PercentageWords{plain.front(), rates};
}

QString questionOf(const QString &statement)
{
    if (const qsizetype open = statement.lastIndexOf(u'¿'); open >= 0)
        return statement.mid(open);
    // The separator needs a space after the mark, so the point in "2.5" does not cut the question
    // short.
    return statement.section(QRegularExpression(QStringLiteral("[.!]\\s")), -1);
}

bool asksBefore(const QString &statement)
{
    static const QRegularExpression before(
        QStringLiteral("\\b(?:original(?:ly|es)?|before|at first|initial(?:ly)?|antes|inicial(?:es|mente)?|al principio|"
                       "costaba|costaban|val[ií]a|val[ií]an|sin (?:el|la) (?:descuento|rebaja|aumento|subida|incremento))\\b"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    // Only the question is searched: "originally" in an earlier sentence that tells the story does
    // not turn the calculation round.
    return before.match(questionOf(statement)).hasMatch();
}

std::optional<Tree> percentageAsked(const QString &statement)
{
    const std::optional<PercentageWords> words = percentageWords(statement);
    if (!words)
        return std::nullopt;
    const bool undone = asksBefore(statement);
    const Tree hundred = Tree(json::Array{Tree("n"), Tree("100")});
    Tree value = Tree(json::Array{Tree("n"), json::val(exactDecimal(words->quantity))});
    // Each rate multiplies by (100 ± rate)/100, or divides by it when undone. 40 up 15 % is 40 ·
    // 115 / 100 = 46, and undone from 46 it is 46 · 100 / 115 = 40. For 40 with 25 % off and then
    // 10 % tax the value goes 30, then 33. The tree is built and not evaluated, so it stays exact.
    for (const auto &[rate, dir] : words->rates) {
        const Tree r = Tree(json::Array{Tree("n"), json::val(exactDecimal(rate))});
        const Tree factor = math_notation::node("+", {hundred, dir > 0 ? r : math_notation::node("-", {r})});
        value = undone ? math_notation::node("/", {math_notation::node("*", {value, hundred}), factor})
                       : math_notation::node("/", {math_notation::node("*", {value, factor}), hundred});
    }
    return value;
}

std::optional<Part> partAsked(const QString &statement)
{
    QString text = statement;
    static const QRegularExpression frac(QStringLiteral("\\\\frac\\{(\\d+)\\}\\{(\\d+)\\}"));
    // Has to come before the matching: "\frac{3}{4}" becomes "3/4", so one pattern serves both
    // ways of writing a fraction.
    text.replace(frac, QStringLiteral("\\1/\\2")).remove(u'$').replace(QLatin1String("\\%"), QStringLiteral("%"));
    static const QRegularExpression number(QStringLiteral("\\d+(?:[.,]\\d+)?"));
    static const QRegularExpression percentOf(QStringLiteral(
        "(\\d+(?:[.,]\\d+)?)\\s*(?:%|por ciento|percent)\\s+(?:de|del|of)\\s+(\\d+(?:[.,]\\d+)?)"));
    static const QRegularExpression fractionOf(QStringLiteral("(?<![\\d/.,])(\\d+)\\s*/\\s*(\\d+)\\s+(?:de|of)\\s+(\\d+(?:[.,]\\d+)?)"));
    const QRegularExpressionMatch p = percentOf.match(text), f = fractionOf.match(text);
    // The part and its number are all the numbers it gives.
    int numbers = 0;
    // A percentage of a number uses two numbers, a fraction of a number three. Any further number
    // means the problem asks for more than the part, and the tests below then refuse it.
    for (auto it = number.globalMatch(text); it.hasNext(); it.next())
        ++numbers;
    const auto n = [](const QString &digits) {
        return Tree(json::Array{Tree("n"), json::val(exactDecimal(QString(digits).replace(u',', u'.')))});
    };
    // When percentageAsked finds a rise or a fall, the answer is the changed quantity and not the
    // part, so it takes precedence. Otherwise 15 % of 240 is 240 · 15 / 100 = 36.
    if (p.hasMatch() && numbers == 2 && !percentageAsked(statement))
        return Part{math_notation::node("/", {math_notation::node("*", {n(p.captured(2)), n(p.captured(1))}), n(QStringLiteral("100"))}),
                    true};
    // toInt gives 0 for a zero denominator and also for one too large to fit, so both are refused.
    // 3/4 of 60 becomes 60 · 3 / 4 = 45.
    if (f.hasMatch() && numbers == 3 && f.captured(2).toInt() > 0)
        return Part{math_notation::node("/", {math_notation::node("*", {n(f.captured(3)), n(f.captured(1))}), n(f.captured(2))}), false};
    return std::nullopt;
}

} // namespace math_check_sets
