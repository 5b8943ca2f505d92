#include "math_check_lines.h"

#include "math/math_reading.h"
#include "math/math_units.h"

#include <QHash>

namespace math_check_lines {

namespace {

// "[F]_a^b" written for F(b) − F(a) (the evaluation of an antiderivative).
QString openEvaluations(QString latex)
{
    static const QRegularExpression bracket(QStringLiteral(
        "(?:\\\\left|\\\\big|\\\\Big|\\\\bigg)?\\[((?:[^\\[\\]])+?)(?:\\\\right|\\\\big|\\\\Big|\\\\bigg)?\\]\\s*_\\s*(\\{[^{}]*\\}|-?\\w)\\s*\\^\\s*(\\{[^{}]*\\}|-?\\w)"));
    static const QRegularExpression letter(QStringLiteral("(?<![\\\\a-zA-Z])([a-z])(?![a-zA-Z])"));
    for (int guard = 0; guard < 8; ++guard) {
        const QRegularExpressionMatch m = bracket.match(latex);
        if (!m.hasMatch())
            break;
        const QString body = m.captured(1);
        const auto bare = [](QString s) {
            s = s.trimmed();
            if (s.startsWith(u'{') && s.endsWith(u'}'))
                s = s.mid(1, s.size() - 2);
            return s;
        };
        // The variable: the letter the body uses most.
        QHash<QChar, int> counts;
        for (auto it = letter.globalMatch(body); it.hasNext();)
            ++counts[it.next().captured(1)[0]];
        QChar var = u'x';
        int best = 0;
        for (auto it = counts.begin(); it != counts.end(); ++it)
            if (it.value() > best || (it.value() == best && it.key() == u'x')) {
                best = it.value();
                var = it.key();
            }
        const QRegularExpression at(QStringLiteral("(?<![\\\\a-zA-Z])%1(?![a-zA-Z])").arg(var));
        QString upper = body, lower = body;
        upper.replace(at, QStringLiteral("{(%1)}").arg(bare(m.captured(3))));
        lower.replace(at, QStringLiteral("{(%1)}").arg(bare(m.captured(2))));
        // Bracketed as a whole only where something multiplies it: each
        // bracket costs depth in the reader.
        const QString before = latex.left(m.capturedStart()).trimmed();
        const bool alone = before.isEmpty() || QStringLiteral("=+-(").contains(before.back());
        const QString difference = QStringLiteral("\\left(%1\\right) - \\left(%2\\right)").arg(upper, lower);
        latex.replace(m.capturedStart(), m.capturedLength(),
                      alone ? difference : QStringLiteral("\\left(") + difference + QStringLiteral("\\right)"));
    }
    return latex;
}

// The values of an unknown written as a set ("x \in \{0, 5\}", "S = \{-4\}")
// as a list of its values ("x = 0,\; x = 5"); unknown: the letter of a set
// written with "=" or alone.
QString fromSet(const QString &latex, const QString &unknown)
{
    static const QRegularExpression inSet(QStringLiteral(
        "^\\s*(?:([A-Za-z](?:_\\{?\\w+\\}?)?)\\s*(\\\\in\\b|∈|=))?\\s*(?:\\\\left)?\\\\\\{(.*?)(?:\\\\right)?\\\\\\}\\s*$"));
    const QRegularExpressionMatch m = inSet.match(latex);
    if (!m.hasMatch())
        return latex;
    const QString letter = m.captured(2) == QLatin1String("=") || m.captured(1).isEmpty() ? unknown : m.captured(1);
    // The values, split at the commas outside braces.
    QStringList values;
    QString current;
    int depth = 0;
    for (const QChar c : m.captured(3)) {
        depth += c == u'{' ? 1 : c == u'}' ? -1 : 0;
        if ((c == u',' || c == u';') && depth == 0) {
            values << current.trimmed();
            current.clear();
        } else {
            current += c;
        }
    }
    values << current.trimmed();
    QStringList equations;
    for (const QString &v : values) {
        if (v.isEmpty())
            return latex;
        equations << letter + QStringLiteral(" = ") + v;
    }
    return equations.join(QStringLiteral(",\\; "));
}

// A letter's values written as intervals ("x \in (-2, 2]",
// "x \in (-\infty, 1) \cup [3, \infty)", "S = ]-2, 3[", "[-4, \infty)") as
// inequalities, one for each interval ("-2 < x \le 2"; "x < 1,\; 3 \le x").
// unknown: the letter of intervals written with "=" or alone; alone, a
// pair of finite ends in round brackets is a point, not an interval.
QString fromIntervals(const QString &latex, const QString &unknown)
{
    static const QRegularExpression inIntervals(QStringLiteral("^\\s*(?:([A-Za-z])\\s*(\\\\in\\b|∈|=))?\\s*(.*)$"));
    static const QRegularExpression interval(QStringLiteral(
        "^(?:\\\\left)?\\s*([\\(\\[\\]])(.*),(.*?)(?:\\\\right)?\\s*([\\)\\]\\[])$"));
    static const QRegularExpression infinity(QStringLiteral("^\\s*([+-]?)\\s*(?:\\\\infty|∞)\\s*$"));
    const QRegularExpressionMatch m = inIntervals.match(latex);
    if (!m.hasMatch() || m.captured(3).trimmed().startsWith(QLatin1String("\\{")))
        return latex;
    const bool alone = m.captured(1).isEmpty();
    const QString x = m.captured(2) == QLatin1String("=") || alone ? unknown : m.captured(1);
    QStringList out;
    const QStringList parts = m.captured(3).split(QRegularExpression(QStringLiteral("\\\\cup|∪")));
    for (const QString &part : parts) {
        const QRegularExpressionMatch i = interval.match(part.trimmed());
        if (!i.hasMatch())
            return latex;
        const QRegularExpressionMatch lowInfinite = infinity.match(i.captured(2));
        const QRegularExpressionMatch highInfinite = infinity.match(i.captured(3));
        const bool low = !lowInfinite.hasMatch(), high = !highInfinite.hasMatch();
        if ((lowInfinite.hasMatch() && lowInfinite.captured(1) != QLatin1String("-"))
            || (highInfinite.hasMatch() && highInfinite.captured(1) == QLatin1String("-")) || (!low && !high))
            return latex;
        if (alone && parts.size() == 1 && low && high && i.captured(1) == QLatin1String("(") && i.captured(4) == QLatin1String(")"))
            return latex;
        const QString lowRel = i.captured(1) == QLatin1String("[") ? QStringLiteral(" \\le ") : QStringLiteral(" < ");
        const QString highRel = i.captured(4) == QLatin1String("]") ? QStringLiteral(" \\le ") : QStringLiteral(" < ");
        out << (low ? i.captured(2).trimmed() + lowRel : QString()) + x + (high ? highRel + i.captured(3).trimmed() : QString());
    }
    return out.join(QStringLiteral(",\\; "));
}

} // namespace

QString setsAsRelations(const QString &latex)
{
    static const QRegularExpression member(QStringLiteral("^\\s*[A-Za-z]\\s*(?:\\\\in\\b|∈)"));
    if (member.match(latex).hasMatch())
        return fromIntervals(fromSet(latex, {}), {});
    // An interval alone ("en $[0, 2\pi)$") is of x.
    return fromIntervals(latex, QStringLiteral("x"));
}

// A formula's LaTeX with "or" between solutions written as a list; both
// is set when "and" joined them and "or" did not, either when "or" did.
QString listed(QString latex, bool *both, bool *either)
{
    static const QRegularExpression words(QStringLiteral(
        "\\\\(?:text|mathrm|quad|qquad)?\\{\\s*(?:o|ó|or|y|and|u)\\s*\\}|\\\\lor|\\\\vee|\\\\land|\\\\wedge|\\\\quad|\\\\qquad|\\s(?:o|ó|or)\\s"));
    static const QRegularExpression andWords(QStringLiteral(
        "\\\\(?:text|mathrm)?\\{\\s*(?:y|and)\\s*\\}|\\\\land|\\\\wedge"));
    static const QRegularExpression orWords(QStringLiteral(
        "\\\\(?:text|mathrm)?\\{\\s*(?:o|ó|or|u)\\s*\\}|\\\\lor|\\\\vee|\\s(?:o|ó|or)\\s"));
    if (both)
        *both = andWords.match(latex).hasMatch() && !orWords.match(latex).hasMatch();
    if (either)
        *either = orWords.match(latex).hasMatch();
    latex.replace(words, QStringLiteral(",\\; "));
    return latex;
}


// Reads one formula's LaTeX (TooLarge taken as not read).
std::optional<Formula> readFormula(const QString &latex, bool *tooLarge)
{
    try {
        return math_notation::readLatex(latex);
    } catch (const math_notation::TooLarge &) {
        if (tooLarge)
            *tooLarge = true;
        return std::nullopt;
    }
}

QString pointAsValues(const QString &latex, const QStringList &pair)
{
    // Ends and pieces without brackets or commas inside: numbers, fractions, roots.
    static const QRegularExpression point(QStringLiteral(
        "^\\s*(?:(?:\\\\left)?\\(\\s*([A-Za-z])\\s*,\\s*([A-Za-z])\\s*(?:\\\\right)?\\)\\s*=\\s*)?"
        "(?:\\\\left)?\\(([^(),]+),([^(),]+?)(?:\\\\right)?\\)\\s*$"));
    const QRegularExpressionMatch m = point.match(latex);
    if (!m.hasMatch())
        return latex;
    const bool named = !m.captured(1).isEmpty();
    if (!named && pair.size() != 2)
        return latex;
    const QString x = named ? m.captured(1) : pair[0], y = named ? m.captured(2) : pair[1];
    if (x == y)
        return latex;
    return QStringLiteral("%1 = %2,\\; %3 = %4").arg(x, m.captured(3).trimmed(), y, m.captured(4).trimmed());
}

Read readLatexStep(QString latex, const QString &unknown, const QStringList &pair)
{
    Read out;
    latex = latex.trimmed();
    static const QRegularExpression leading(QStringLiteral("^(?:=|\\\\approx|≈|\\\\Rightarrow|\\\\implies|⇒|→|\\\\to)\\s*"));
    if (const QRegularExpressionMatch m = leading.match(latex); m.hasMatch()) {
        const QString relation = m.captured(0).trimmed();
        out.continues = relation == QLatin1String("=") || relation == QStringView(u"≈") || relation == QLatin1String("\\approx");
        latex = latex.mid(m.capturedLength());
    }
    while (latex.endsWith(u'.') || latex.endsWith(u','))
        latex.chop(1);
    out.latex = latex;
    // No solution: the empty set, of the unknown or alone.
    static const QRegularExpression empty(QStringLiteral(
        "^(?:[A-Za-z]\\s*(?:\\\\in\\b|∈|=)\\s*)?(?:\\\\emptyset|\\\\varnothing|∅|\\\\\\{\\s*\\\\\\})$"));
    if (empty.match(latex).hasMatch()) {
        out.noSolution = true;
        return out;
    }
    // Money is a number: "\$42.90", "39 €".
    static const QRegularExpression money(QStringLiteral("(?:\\\\,)?\\\\mathrm\\{\\s*€\\s*\\}|\\\\\\$|€|\\\\euro\\b|\\\\text\\{\\s*(?:€|euros?|dollars?|pesos?)\\s*\\}"));
    latex.replace(money, QString());
    latex = pointAsValues(latex, pair);
    const QString set = fromIntervals(fromSet(latex, unknown), unknown);
    out.set = set != latex;
    const QString opened = openEvaluations(set);
    out.evaluated = opened != set;
    const QString prepared = listed(opened, &out.both, &out.either);
    if (prepared.contains(QLatin1String("\\pm")) || prepared.contains(u'±')) {
        // Two readings, one with each sign: the values of the unknown.
        for (const char *sign : {"+", "-"}) {
            QString one = prepared;
            one.replace(QStringLiteral("\\pm"), QString::fromLatin1(sign)).replace(u'±', QString::fromLatin1(sign));
            const std::optional<Formula> f = readFormula(one, &out.tooLarge);
            if (!f || f->chain.empty())
                return Read{out.latex, {}, out.continues};
            out.systems.push_back(f->chain.back());
        }
        return out;
    }
    if (const std::optional<Formula> f = readFormula(prepared, &out.tooLarge); f && !f->chain.empty())
        out.systems.push_back(f->chain.back());
    return out;
}

const QRegularExpression &dollars()
{
    static const QRegularExpression re(QStringLiteral("\\$\\$([^$]+?)\\$\\$|(?<!\\\\)\\$([^$\\n]+?)(?<!\\\\)\\$"));
    return re;
}

namespace {

// Words that reject a value or an equation written beside them ("se
// descarta", "is impossible", "not in the domain").
bool rejecting(const QString &words)
{
    static const QRegularExpression re(QStringLiteral(
        "descart|discard|reject|rechaz|no vale|no sirve|no es soluci|no son soluci|not a solution|isn't a solution|"
        "is no solution|imposible|impossible|prohibid|forbidden|exclu|not allowed|no permitid|fuera del dominio|"
        "no est[aá] en el dominio|not in the domain|outside the domain|extraneous|extrañ|falsa\\b|false solution|"
        "no cumple|doesn't work|does not work|no funciona|no verifica|no es v[aá]lid|not valid|invalid|inv[aá]lid|"
        "undefined|no est[aá] definid|no existe"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return re.match(words).hasMatch();
}

// Words that say a value makes a denominator zero: after the one formula of
// their line they set it aside ("x = 3 anula el denominador"); before it
// they give the reason for what it states ("x = 3 makes a denominator
// zero, so x ∈ ∅").
bool denominatorZero(const QString &words)
{
    static const QRegularExpression re(QStringLiteral(
        "anula\\w* (?:el|los|un) denominador|hace\\w* cero (?:el|un) denominador|denominador (?:se anula|ser[ií]a (?:cero|0)|"
        "vale (?:cero|0)|es (?:cero|0))|makes? (?:the|a) denominator (?:zero|0)|denominator (?:would be |becomes |is )?(?:zero|0)|"
        "divisi[oó]n (?:por|entre) (?:cero|0)|divid\\w* (?:by|entre|por) (?:zero|cero|0)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return re.match(words).hasMatch();
}

// Words that say the equation has no solution.
bool noSolutionWords(const QString &words)
{
    static const QRegularExpression re(QStringLiteral(
        "(?:\\bsin|ning[uú]na?|no\\s+(?:tiene|hay|existe|tienen))\\s+(?:ninguna\\s+)?soluci[oó]n|"
        "\\bno\\s+(?:real\\s+)?solutions?\\b|has\\s+no\\s+(?:real\\s+)?(?:solutions?|roots?)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return re.match(words).hasMatch();
}

// Words between two formulas that lead from the first to the second
// (", so", ", y entonces", ", así que tarda", "⇒").
bool leadsOn(const QString &words)
{
    static const QRegularExpression re(QStringLiteral(
        "^[\\s,;]*(?:(?:y\\s+|and\\s+)?(?:entonces|luego|so|then|hence|thus|therefore|por\\s+tanto|por\\s+lo\\s+tanto|as[ií]\\s+que|"
        "de\\s+donde|de\\s+modo\\s+que|which\\s+gives)(?:\\s+[^\\W\\d_]+){0,3}|⇒|\\\\Rightarrow)[\\s,:]*$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return re.match(words).hasMatch();
}

// Words that end a clause and lead on to the answer ("; luego", ", so",
// "; solución", "; the answer is").
bool answerFollows(const QString &words)
{
    static const QRegularExpression named(QStringLiteral(
        "[,;.]\\s*(?:(?:la\\s+|the\\s+)?(?:soluci[oó]n|solution|respuesta|answer|resultado|result)(?:\\s+(?:es|is))?)[\\s,:]*$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression stop(QStringLiteral("[,;.]\\s*\\S.*$"));
    const QRegularExpressionMatch clause = stop.match(words);
    return named.match(words).hasMatch() || (clause.hasMatch() && leadsOn(clause.captured()));
}

// Words that open the reason for what stands before them or the condition
// it holds under (", pues", "because", ", con", "for").
bool qualifies(const QString &words)
{
    static const QRegularExpression re(QStringLiteral("^[\\s,;]*(?:pues|porque|ya que|puesto que|dado que|since|because|as|"
                                                      "con|para|siendo|si|cuando|for|with|where|if|when)\\b"),
                                       QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return re.match(words).hasMatch();
}

} // namespace

const QRegularExpression &namedDenominator()
{
    static const QRegularExpression re(
        QStringLiteral("(?:^|[\\s:])(?:(m\\.?\\s?c\\.?\\s?m\\.?|l\\.?\\s?c\\.?\\s?[dm]\\.?|m[ií]nimo\\s+com[uú]n\\s+(?:m[uú]ltiplo|denominador)|"
                       "least\\s+common\\s+(?:multiple|denominator))|denominador\\s+com[uú]n|common\\s+denominator)"
                       "\\s*(?:\\(([\\d,;\\s]+)\\))?\\s*(?:=|:|is|es)?\\s*(\\d+)\\s*\\.?$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

namespace {

// Words that say the same again: "es decir", "o sea", "i.e.", "that is".
const QRegularExpression &restating()
{
    static const QRegularExpression re(QStringLiteral("^[\\s,;:]*(?:es decir|o sea|esto es|i\\.\\s?e\\.?|that is|equivalently|"
                                                      "or equivalently|en otras palabras|in other words)[\\s,;:]*$"),
                                       QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

bool operatorChar(QChar c) { return QStringLiteral("=+-*/^_<>()[]{}|'\\").contains(c) || c == u'≤' || c == u'≥'; }

// A line of LaTeX with words among its formulas, its formulas marked with
// "$"; the line as it is when it holds no word. Tokens are split at white
// space outside braces; a token is a word when it is letters alone that
// are not a function, a unit after a number, a differential or one letter
// (a variable; "o", "y", "u", "e", "a" between formulas join them), or
// when it holds a run of such letters.
QString dollared(const QString &line)
{
    struct Token {
        qsizetype start, end;
        QString core; // without the punctuation that ends a sentence
        bool math = false;
    };
    std::vector<Token> tokens;
    int depth = 0;
    qsizetype start = -1;
    for (qsizetype i = 0; i <= line.size(); ++i) {
        const QChar c = i < line.size() ? line[i] : QChar(u' ');
        if (c == u'{')
            ++depth;
        else if (c == u'}')
            depth = std::max(0, depth - 1);
        const bool space = c.isSpace() && depth == 0;
        if (!space && start < 0)
            start = i;
        if (space && start >= 0) {
            tokens.push_back({start, i, line.mid(start, i - start)});
            start = -1;
        }
    }
    const bool integral = line.contains(QLatin1String("\\int")) || line.contains(u'∫');
    static const QRegularExpression letterRun(QStringLiteral("[^\\W\\d_]{2,}"));
    static const QStringList joiners = {QStringLiteral("o"), QStringLiteral("y"), QStringLiteral("u"), QStringLiteral("e"),
                                        QStringLiteral("a"), QStringLiteral("ó"), QStringLiteral("i")};
    const auto mathLetters = [&](const QString &run, const QString &before) {
        if (math_notation::isFunctionName(run))
            return true;
        if (integral && run.size() == 2 && run[0] == u'd')
            return true;
        static const QRegularExpression number(QStringLiteral("\\d$"));
        return math_units::parse(run).has_value() && number.match(before).hasMatch();
    };
    bool anyWord = false;
    for (size_t k = 0; k < tokens.size(); ++k) {
        Token &t = tokens[k];
        // Punctuation that ends a sentence, not a command's ("\;", "\,").
        while (t.core.size() > 1 && QStringLiteral(".,;:!?").contains(t.core.back()) && t.core[t.core.size() - 2] != u'\\')
            t.core.chop(1);
        if (t.core.size() == 1 && QStringLiteral(".,;:!?").contains(t.core[0]))
            t.core.clear();
        const QString before = k > 0 ? tokens[k - 1].core : QString();
        if (t.core.isEmpty()) {
            t.math = false;
        } else if (restating().match(t.core).hasMatch()) {
            t.math = false; // "i.e."
        } else if (t.core.contains(u'\\')) {
            t.math = true;
        } else if (t.core.size() == 1 && t.core[0].isLetter()) {
            const bool touched = (!before.isEmpty() && operatorChar(before.back()))
                                 || (k + 1 < tokens.size() && operatorChar(line[tokens[k + 1].start]));
            t.math = !joiners.contains(t.core.toLower()) || touched;
        } else {
            // Letters alone are a word unless they are math; beside math
            // marks, a short run is a product of letters ("uv'", "4ac").
            const bool marks = std::any_of(t.core.begin(), t.core.end(), [](QChar c) { return !c.isLetter(); });
            bool math = true;
            for (auto it = letterRun.globalMatch(t.core); math && it.hasNext();) {
                const QString run = it.next().captured();
                math = mathLetters(run, before) || (marks && run.size() <= 3);
            }
            t.math = math;
        }
        anyWord = anyWord || !t.math;
    }
    if (!anyWord)
        return line;
    QString out;
    qsizetype at = 0;
    for (size_t i = 0; i < tokens.size();) {
        if (!tokens[i].math) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < tokens.size() && tokens[j].math) {
            ++j;
            // A formula ends at the punctuation that ends a clause.
            const Token &last = tokens[j - 1];
            if (last.end - last.start > last.core.size() && line[last.end - 1] != u',' && !last.core.startsWith(u'\\'))
                break;
        }
        const qsizetype runStart = tokens[i].start;
        qsizetype runEnd = tokens[j - 1].end;
        while (runEnd > runStart + 1 && QStringLiteral(".,;:!?").contains(line[runEnd - 1]) && line[runEnd - 2] != u'\\')
            --runEnd;
        // Money: "\$42.90" is the number.
        const QString run = line.mid(runStart, runEnd - runStart).remove(QStringLiteral("\\$"));
        bool formula = false;
        for (const QChar c : run)
            formula = formula || c.isLetterOrNumber();
        if (formula) {
            out += line.mid(at, runStart - at) + u'$' + run + u'$';
            at = runEnd;
        }
        i = j;
    }
    return out + line.mid(at);
}

// A known limit in words: of "$x \\to 0$" and "$\\frac{\\sin 3x}{3x} \\to 1$"
// in either order ("as $x \\to 0$, …", "… when $x \\to 0$"), that limit
// as a formula.
std::optional<QString> knownLimit(const QString &one, const QString &other)
{
    static const QRegularExpression approach(QStringLiteral("^([A-Za-z])\\s*(?:\\\\to|→)\\s*(\\S.*)$"));
    static const QRegularExpression tends(QStringLiteral("^(.+\\S)\\s*(?:\\\\to|→)\\s*(\\S.*)$"));
    for (const auto &[a, b] : {std::pair{one, other}, std::pair{other, one}}) {
        const QRegularExpressionMatch v = approach.match(a);
        const QRegularExpressionMatch f = tends.match(b);
        if (v.hasMatch() && f.hasMatch() && !approach.match(b).hasMatch())
            return QStringLiteral("\\lim_{%1 \\to %2} %3 = %4")
                .arg(v.captured(1), v.captured(2).trimmed(), f.captured(1).trimmed(), f.captured(2).trimmed());
    }
    return std::nullopt;
}

// What a line with its formulas between "$" states (lineOf).
Line statedIn(const QString &text)
{
    struct Span {
        qsizetype start, end;
        QString latex;
    };
    std::vector<Span> all;
    for (auto it = dollars().globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        all.push_back({m.capturedStart(), m.capturedEnd(), (m.capturedLength(1) > 0 ? m.captured(1) : m.captured(2)).trimmed()});
    }
    // The words' brackets hold remarks ("$x = 3$ ($x = -2$ no vale: …)"):
    // their formulas and words are shown, and say nothing of the line.
    QString outside; // the words outside brackets
    std::vector<Span> spans;
    {
        int depth = 0;
        size_t next = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (next < all.size() && i == all[next].start) {
                if (depth == 0)
                    spans.push_back(all[next]);
                outside += u' ';
                i = all[next++].end - 1;
                continue;
            }
            if (text[i] == u'(')
                ++depth;
            if (depth == 0)
                outside += text[i];
            else
                outside += u' ';
            if (text[i] == u')')
                depth = std::max(0, depth - 1);
        }
    }
    Line out;
    QString words = text;
    for (size_t i = all.size(); i-- > 0;)
        words.replace(all[i].start, all[i].end - all[i].start, QStringLiteral(" "));
    out.words = words.simplified();
    if (spans.size() == 2)
        if (const std::optional<QString> limit = knownLimit(spans[0].latex, spans[1].latex)) {
            static const QRegularExpression stops(QStringLiteral("^[\\s,;:]+|[\\s,;:]+$"));
            out.words.remove(stops);
            out.formulas = {*limit};
            return out;
        }
    // "as $x \to \infty$ this tends to $\frac{4}{2} = 2$", "so the limit is
    // $2$": the one formula beside the approach is the limit's value.
    static const QRegularExpression tending(QStringLiteral("\\b(?:tend\\w*|tiende\\w*|approach\\w*|se\\s+acerca\\w*|(?:l[ií]mite|limit)\\s+(?:es|is|vale|equals|da)\\b)"),
                                            QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression approaching(QStringLiteral("^[A-Za-z]\\s*(?:\\\\to|→)\\s*\\S+$"));
    static const QRegularExpression limitMark(QStringLiteral("\\\\lim|\\\\to|→"));
    if (tending.match(out.words).hasMatch()) {
        std::vector<size_t> values;
        for (size_t i = 0; i < spans.size(); ++i)
            if (!approaching.match(spans[i].latex).hasMatch())
                values.push_back(i);
        if (values.size() == 1 && spans.size() <= 2 && !limitMark.match(spans[values[0]].latex).hasMatch()) {
            const Span &value = spans[values[0]];
            out.formulas = {value.latex};
            out.words = QString(text).replace(value.start, value.end - value.start, QStringLiteral(" ")).simplified();
            out.saysLimit = true;
            return out;
        }
    }
    outside = outside.simplified();
    if (spans.empty()) {
        if (noSolutionWords(outside))
            out.kind = Line::Kind::NoSolution;
        return out;
    }
    // Formulas joined by connectors alone are one statement ("$x = 2$ o $x = 3$").
    static const QRegularExpression joining(QStringLiteral("^\\s*(?:o|ó|or|y|e|and|u|,|;)?\\s*$"), QRegularExpression::CaseInsensitiveOption);
    std::vector<std::vector<size_t>> groups;
    for (size_t i = 0; i < spans.size(); ++i) {
        if (i > 0 && joining.match(text.mid(spans[i - 1].end, spans[i].start - spans[i - 1].end)).hasMatch())
            groups.back().push_back(i);
        else
            groups.push_back({i});
    }
    static const QRegularExpression relation(QStringLiteral("[=<>≤≥≠]|\\\\(?:le|ge|leq|geq|neq|ne|approx)\\b"));
    // The last colon of the words outside brackets that has a formula after it.
    qsizetype colon = -1;
    {
        int depth = 0;
        size_t next = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (next < all.size() && i == all[next].start) {
                i = all[next++].end - 1;
                continue;
            }
            if (text[i] == u'(')
                ++depth;
            else if (text[i] == u')')
                depth = std::max(0, depth - 1);
            else if (text[i] == u':' && depth == 0 && spans.back().start > i)
                colon = i;
        }
    }
    size_t chosen = 0;
    if (colon >= 0) {
        while (chosen < groups.size() && spans[groups[chosen].front()].start < colon)
            ++chosen;
        for (size_t i = 0; i < spans.size() && spans[i].start < colon; ++i)
            out.before << spans[i].latex;
        // "Valores prohibidos: $x = 0$ y $x = 2$": the words before the
        // colon reject what follows it.
        if (out.before.isEmpty() && rejecting(text.left(colon)))
            out.kind = Line::Kind::Rejects;
    } else if (noSolutionWords(outside)) {
        out.kind = Line::Kind::NoSolution;
    } else if (qualifies(text.mid(spans[groups[0].back()].end)) && relation.match(spans[groups[0].back()].latex).hasMatch()) {
        // "x = 3, pues -2 no cumple x > 1", "x = e^2, con x > 0": the line
        // states what stands before its reason or condition; what the
        // reason rejects is no answer of it.
    } else if (rejecting(outside) || (groups.size() == 1 && denominatorZero(text.mid(spans.back().end)))) {
        out.kind = Line::Kind::Rejects;
        // "$x = -4$ no vale porque …; luego $x = 3$": after the reason, the
        // words that lead on or name the answer give the line's next step.
        const std::vector<size_t> &last = groups.back();
        const qsizetype gap = last.front() > 0 ? spans[last.front() - 1].end : 0;
        if (groups.size() >= 2 && relation.match(spans[last.back()].latex).hasMatch()
            && answerFollows(text.mid(gap, spans[last.front()].start - gap))) {
            QStringList next;
            for (size_t i : last)
                next << spans[i].latex;
            out.then = next.join(QStringLiteral(",\\; "));
        }
    } else if (groups.size() == 2 && restating().match(text.mid(spans[groups[0].back()].end, spans[groups[1].front()].start - spans[groups[0].back()].end)).hasMatch()) {
        // "x < 7, es decir, $x \in (-\infty, 7)$": the line states the first,
        // and the second says it again.
        QStringList again;
        for (size_t i : groups[1])
            again << spans[i].latex;
        out.restated = again.join(QStringLiteral(",\\; "));
        groups.pop_back();
    } else if (groups.size() == 2 && leadsOn(text.mid(spans[groups[0].back()].end, spans[groups[1].front()].start - spans[groups[0].back()].end))
               && relation.match(spans[groups[0].back()].latex).hasMatch()) {
        // "$x = 2$, y entonces $y = 3$", "$\ln(x(x-1)) = \ln 6$, so $x^2 - x = 6$":
        // the line states the first, and the second is the next step; a
        // value with no relation after such words says the answer again
        // ("…, así que tarda $2$ h $15$ min") and stays in the words.
        if (relation.match(spans[groups[1].back()].latex).hasMatch()) {
            QStringList next;
            for (size_t i : groups[1])
                next << spans[i].latex;
            out.then = next.join(QStringLiteral(",\\; "));
        }
        groups.pop_back();
    } else if (groups.size() > 1) {
        // Formulas among words, with no colon before them: a remark.
        out.kind = Line::Kind::Remark;
    }
    QStringList formulas;
    for (size_t i : groups[chosen])
        formulas << spans[i].latex;
    // The words as shown: the formulas that are not what the line states stay in them.
    QString shown = text;
    for (size_t i = groups[chosen].size(); i-- > 0;) {
        const Span &sp = spans[groups[chosen][i]];
        shown.replace(sp.start, sp.end - sp.start, QStringLiteral(" "));
    }
    out.words = shown.simplified();
    if (formulas.size() > 1) {
        // Joining words between values of one unknown ("x = 2 o x = 3") are no words of the step.
        QString rest = out.words;
        static const QRegularExpression connectors(QStringLiteral("\\b(?:o|ó|or|y|e|and|u)\\b|[,;.:]"), QRegularExpression::CaseInsensitiveOption);
        rest.remove(connectors);
        if (rest.trimmed().isEmpty())
            out.words.clear();
        out.formulas = {formulas.join(QStringLiteral(",\\; "))};
    } else {
        out.formulas = formulas;
    }
    return out;
}

// A formula's last side ready for the unit written after it: a quotient
// or a product ("15/60", "300\pi/1000") is bracketed, since the unit is the
// whole value's ("$15/60$ h" is a quarter of an hour, not 15 over 60 h).
QString valueForUnit(const QString &formula)
{
    static const QRegularExpression lastSide(QStringLiteral("(?:^|=|\\\\approx|≈)\\s*((?:(?!\\\\approx)[^=≈])*)$"));
    const QRegularExpressionMatch m = lastSide.match(formula);
    const QString side = m.captured(1).trimmed();
    if (!m.hasMatch() || !side.contains(u'/') || side.contains(u'('))
        return formula;
    return formula.left(m.capturedStart(1)) + u'(' + side + u')';
}

// A unit written after the closing "$" belongs to the number before it
// ("$t = 2{,}25$ h", "$0{,}5$ h $= 30$ min"): it goes into the formula, and
// formulas that then stand side by side with only spaces between them are
// one ("$1$ h $30$ min $= 1{,}5$ h" is "1 h 30 min = 1,5 h"): a quantity in
// two units, or a relation continued.
QString unitsIntoFormulas(const QString &text)
{
    // A unit right after a formula that ends on a number (or on pi), then
    // the end, a formula or a stop; a percent sign also before words ("el
    // $6$ % son …"). A unit may be squared or cubed ("cm^3", "m²").
    static const QRegularExpression unitNext(
        QStringLiteral("^[ \\t]+([^\\W\\d_]+(?:\\^[23]|[²³])?(?:/[^\\W\\d_]+(?:\\^[23]|[²³])?)?|€|%)(?=$|[ \\t]*\\$|[,.;)]|(?<=%)[ \\t]+[^\\W\\d_])"),
        QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression endsOnNumber(QStringLiteral("(?:\\d|\\}|\\\\pi)\\s*$"));
    QString out;
    qsizetype at = 0;
    bool moved = false;
    for (auto it = dollars().globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.capturedLength(2) == 0 || !endsOnNumber.match(m.captured(2)).hasMatch())
            continue;
        const QRegularExpressionMatch u = unitNext.match(QStringView(text).mid(m.capturedEnd()));
        const QString unit = u.captured(1);
        const bool percent = unit == QLatin1String("%");
        if (!u.hasMatch() || (unit != QStringView(u"€") && !percent && !math_units::parse(unit)))
            continue;
        out += text.mid(at, m.capturedStart() - at);
        out += u'$' + valueForUnit(m.captured(2).trimmed())
               + (percent ? QStringLiteral("\\%") : QStringLiteral("\\,\\mathrm{") + unit + u'}') + u'$';
        at = m.capturedEnd() + u.capturedLength();
        moved = true;
    }
    out += text.mid(at);
    if (!moved)
        return text;
    // "$…\mathrm{h}$ $30\,\mathrm{min}$", "$…\mathrm{h}$ $= 30\,\mathrm{min}$": one formula.
    static const QRegularExpression sideBySide(QStringLiteral(
        "(\\\\mathrm\\{[^}]*\\})(?<!\\\\)\\$[ \\t]+\\$(\\s*(?:=|\\\\approx|≈|[+\\-−]?\\d[\\d{},.]*\\s*\\\\,\\\\mathrm))"));
    for (QRegularExpressionMatch m = sideBySide.match(out); m.hasMatch(); m = sideBySide.match(out))
        out.replace(m.capturedStart(), m.capturedLength(), m.captured(1) + u' ' + m.captured(2));
    return out;
}

} // namespace

// A letter named for an expression with its sign in one chain ("Sea
// $u = \sqrt{x} \geq 0$", "Let $t = e^x > 0$"): the name is what the line
// states; the sign, a remark on the new letter that later lines may use to
// drop a value, is shown with the words.
void namedWithoutSign(Line &line)
{
    static const QRegularExpression naming(QStringLiteral("\\b(?:sea|sean|let|put|set|define|llam[oa]\\w*|hacemos|tomamos|cambio|substitut\\w*|sustitu\\w*)\\b"),
                                           QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression signedName(QStringLiteral("^\\s*([A-Za-z])\\s*=\\s*([^=<>]*[^=<>\\s])\\s*((?:\\\\geq?|\\\\gt|\\\\geqslant|>|≥)\\s*0)\\s*$"));
    if (!naming.match(line.words).hasMatch())
        return;
    // The words already show what stands before a colon as written.
    for (QStringList *list : {&line.before, &line.formulas})
        for (QString &f : *list)
            if (const QRegularExpressionMatch m = signedName.match(f); m.hasMatch()) {
                if (list == &line.formulas)
                    line.words += QStringLiteral(" $%1 %2$").arg(m.captured(1), m.captured(3));
                f = m.captured(1) + QStringLiteral(" = ") + m.captured(2);
            }
}

// Math left bare after the colon that ends marked words ("Sea $u = \sqrt{x}$:
// u^2 - 2u - 8 = 0", "Multiplico por $x(x+1)$: 4(x+1) + 3x = 3x(x+1)"):
// the bare relation is what the line states, so it is marked like the rest;
// what stands before the colon says how it was made. The line as it is when
// the part after the colon is not math alone.
QString markedBareAfterColon(const QString &line)
{
    static const QRegularExpression bare(QStringLiteral("^(.*(?<!\\\\)\\$[^$:]*):\\s*([^$:]*[=<>≤≥][^$:]*)$"));
    const QRegularExpressionMatch m = bare.match(line);
    if (!m.hasMatch())
        return line;
    const Line tail = lineOf(m.captured(2));
    if (tail.formulas.size() != 1 || tail.kind != Line::Kind::States || !tail.words.isEmpty() || !tail.before.isEmpty()
        || !tail.then.isEmpty())
        return line;
    return m.captured(1) + QStringLiteral(": $") + tail.formulas.front() + u'$';
}

// Numbers joined by "and" or "or" in a typed line of words ("Son 4 y 5",
// "The numbers are 4 and -3"): each number marked as a formula, so that the
// word between them is a word (a list of values) and never a letter ("4y").
// Numbers after a relation or an operator are left as they are.
QString numbersJoinedInWordsMarked(const QString &line)
{
    static const QRegularExpression joined(QStringLiteral(
        "(?<![\\w.,^/])([+\\-−]?\\d+(?:[.,]\\d+)?)\\s+(y|e|o|u|and|or)\\s+([+\\-−]?\\d+(?:[.,]\\d+)?)(?=\\s*(?:[.;,]|$))"),
        QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression afterRelation(QStringLiteral("[=<>+\\-−*/^(·]\\s*$"));
    const QRegularExpressionMatch m = joined.match(line);
    if (!m.hasMatch() || afterRelation.match(line.left(m.capturedStart())).hasMatch())
        return line;
    const auto number = [](QString n) { return u'$' + n.replace(u'−', u'-').replace(u',', u'.') + u'$'; };
    return line.left(m.capturedStart()) + number(m.captured(1)) + u' ' + m.captured(2) + u' ' + number(m.captured(3))
           + line.mid(m.capturedEnd());
}

Line lineOf(const QString &given, bool points)
{
    // A colon between numbers before "=" divides ("5{,}40 : 3 = 1{,}80"); a
    // colon after words ends them.
    QString line = given;
    // Thousands marked with dots ("1.048.576"): two groups or more of three
    // digits can be no decimal.
    static const QRegularExpression thousands(QStringLiteral("(?<![\\d.,{])\\d{1,3}(?:\\.\\d{3}){2,}(?![\\d.,}])"));
    for (QRegularExpressionMatch m = thousands.match(line); m.hasMatch(); m = thousands.match(line, m.capturedStart()))
        line.replace(m.capturedStart(), m.capturedLength(), m.captured().remove(u'.'));
    static const QRegularExpression divides(QStringLiteral("(?<=\\d)(?: : |:)(?=\\d[^:]*=)"));
    line.replace(divides, QStringLiteral(" \\div "));
    // "$" opens a formula; "\$" is money.
    static const QRegularExpression dollar(QStringLiteral("(?<!\\\\)\\$"));
    if (!dollar.match(line).hasMatch() && !line.contains(u'\\') && !line.contains(u'='))
        line = numbersJoinedInWordsMarked(line);
    const bool formulas = dollar.match(line).hasMatch();
    if (formulas)
        line = markedBareAfterColon(unitsIntoFormulas(line));
    QString text = line;
    // "±" typed: read with each sign, written back with "\pm" where they differ.
    if (!formulas && !line.contains(u'\\') && line.contains(u'±')) {
        const Line plus = lineOf(QString(line).replace(u'±', u'+'));
        const Line less = lineOf(QString(line).replace(u'±', u'-'));
        if (plus.formulas.size() == 1 && less.formulas.size() == 1) {
            // Where the two readings part: "+" against "-", or "-" put before.
            const QString &p = plus.formulas[0], &m = less.formulas[0];
            qsizetype i = 0;
            while (i < p.size() && i < m.size() && p[i] == m[i])
                ++i;
            if (i < m.size() && m[i] == u'-') {
                Line out = plus;
                if (i < p.size() && p[i] == u'+' && p.mid(i + 1) == m.mid(i + 1)) {
                    out.formulas = {p.left(i) + QStringLiteral("\\pm") + p.mid(i + 1)};
                    return out;
                }
                if (p.mid(i) == m.mid(i + 1)) {
                    out.formulas = {p.left(i) + QStringLiteral("\\pm ") + p.mid(i)};
                    return out;
                }
            }
        }
    }
    // A common denominator named ("mcm(4, 6) = 12", "common denominator: 24"):
    // the number, with the name as its words.
    if (!formulas)
        if (const QRegularExpressionMatch m = namedDenominator().match(line.trimmed()); m.hasMatch() && !line.left(m.capturedStart()).contains(QRegularExpression(QStringLiteral("[\\d=$\\\\]"))))
            return Line{{m.captured(3)}, line.left(m.capturedStart(3)).simplified(), {}, Line::Kind::States};
    // A point after words ("Solución (7, 3)", "solution: (x, y) = (2, -1)"):
    // the values of a system's unknowns.
    static const QRegularExpression point(QStringLiteral(
        "^(?!.*(?:infty|∞))((?:[^\\W\\d_]+\\.?\\s*)*):?\\s*(\\(\\s*(?:[A-Za-z]\\s*,\\s*[A-Za-z]\\s*\\)\\s*=\\s*\\()?[^(),=$]+,[^(),=$]+\\))\\s*\\.?$"),
        QRegularExpression::UseUnicodePropertiesOption);
    if (!formulas && points)
        if (const QRegularExpressionMatch m = point.match(line.trimmed()); m.hasMatch() && (!m.captured(1).trimmed().isEmpty() || m.captured(2).contains(u'=')))
            return Line{{m.captured(2)}, m.captured(1).simplified(), {}, Line::Kind::States, {}};
    // The limit's value said in words ("El límite vale 6", "so the limit is 3"):
    // the number is what the line states.
    static const QRegularExpression limitSaid(
        QStringLiteral("^(.*\\b(?:l[ií]mite|limit)\\s+(?:vale|es(?:\\s+igual\\s+a)?|da|is|equals|is\\s+equal\\s+to))\\s+"
                       "([+\\-−]?\\d+(?:[.,]\\d+)?)\\s*\\.?$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    if (!formulas)
        if (const QRegularExpressionMatch m = limitSaid.match(line.trimmed()); m.hasMatch() && !m.captured(1).contains(u'='))
            if (const std::optional<QString> latex = math_notation::plainToLatex(m.captured(2).replace(u',', u'.').replace(u'−', u'-')))
                return Line{{*latex}, m.captured(1).simplified(), {}, Line::Kind::States};
    static const QRegularExpression leadingRelation(QStringLiteral("^\\s*(=|⇒|→)"));
    QString lead;
    // Braces are LaTeX ("e^{2x}", "x_{1}", "7{,}20"): such a line is not
    // typed notation, but words may still stand before its formula
    // ("Total: 7{,}20 + 1{,}15 = 8{,}35").
    const bool braces = line.contains(u'{') || line.contains(u'}');
    if (!formulas && !line.contains(u'\\') && !braces) {
        // A line of math alone, read whole when no word of the text is in
        // it ("y' = 6x + 5"): runs of letters are functions or units only.
        static const QRegularExpression letterRun(QStringLiteral("[^\\W\\d_]{2,}"));
        // "x = 2 o x = 3": two formulas and a word between them.
        static const QRegularExpression joined(QStringLiteral("=[^=]*\\s(?:o|ó|or|y|u|and)\\s[^=]*="));
        bool mathOnly = line.contains(u'=') && !joined.match(line).hasMatch();
        // Short runs of letters may be products of letters ("4ac"); short
        // words of the text are not.
        static const QStringList shortWords = {QStringLiteral("es"), QStringLiteral("la"), QStringLiteral("el"),
                                               QStringLiteral("de"), QStringLiteral("en"), QStringLiteral("se"),
                                               QStringLiteral("lo"), QStringLiteral("un"), QStringLiteral("al"),
                                               QStringLiteral("si"), QStringLiteral("the"), QStringLiteral("is"),
                                               QStringLiteral("of"), QStringLiteral("so"), QStringLiteral("and"),
                                               QStringLiteral("los"), QStringLiteral("las"), QStringLiteral("del"),
                                               QStringLiteral("por"), QStringLiteral("con"), QStringLiteral("sin"),
                                               QStringLiteral("we"), QStringLiteral("to"), QStringLiteral("it")};
        for (auto it = letterRun.globalMatch(line); mathOnly && it.hasNext();) {
            const QString run = it.next().captured();
            mathOnly = math_notation::isFunctionName(run) || math_units::parse(run).has_value()
                       || (run.size() <= 3 && !shortWords.contains(run.toLower()));
        }
        QString whole = line.trimmed();
        while (whole.endsWith(u'.') || whole.endsWith(u','))
            whole.chop(1);
        // A number alone is math ("8", "12,5"), as a signed one is.
        static const QRegularExpression number(QStringLiteral("^[+\\-−]?\\d+(?:[.,]\\d+)?$"));
        if (number.match(whole).hasMatch()) {
            const std::optional<QString> latex = math_notation::plainToLatex(QString(whole).replace(u',', u'.'));
            return Line{{latex ? *latex : whole}, QString(), {}, Line::Kind::States};
        }
        if (mathOnly && !whole.startsWith(u'=') && !whole.contains(u'±'))
            if (const std::optional<QString> latex = math_notation::plainToLatex(whole))
                return Line{{*latex}, QString(), {}, Line::Kind::States};
        // "= x + 1": the relation stays with the formula.
        if (const QRegularExpressionMatch m = leadingRelation.match(text); m.hasMatch()) {
            lead = m.captured(1) == QLatin1String("=") ? QStringLiteral("= ") : QStringLiteral("\\Rightarrow ");
            text = text.mid(m.capturedEnd());
        }
        text = math_reading::fromTyped(text);
        if (!lead.isEmpty() && !text.contains(u'$')) {
            // "= …" is a step even when the reader cannot take it (a number
            // past its bounds): the check then says it could not tell.
            const std::optional<QString> latex = math_notation::plainToLatex(text.trimmed());
            text = u'$' + (latex ? *latex : text.trimmed()) + u'$';
        }
    } else if (!formulas) {
        text = dollared(line.trimmed());
        if (!text.contains(u'$'))
            return Line{{text}, QString(), {}, Line::Kind::States};
    }
    Line out = statedIn(text);
    namedWithoutSign(out);
    if (!out.formulas.isEmpty() && !lead.isEmpty())
        out.formulas.front() = lead + out.formulas.front();
    return out;
}

bool usesDecimalPoint(const QString &text)
{
    static const QRegularExpression point(QStringLiteral("\\d\\.(?:\\d{1,2}|\\d{4,})(?!\\d)"));
    return point.match(text).hasMatch();
}

QString dotThousandsJoined(const QString &text)
{
    static const QRegularExpression grouped(QStringLiteral("(?<![\\d.,{])\\d{1,3}(?:\\.\\d{3})+(?![\\d{}]|[.,]\\d)"));
    QString out = text;
    for (QRegularExpressionMatch m = grouped.match(out); m.hasMatch(); m = grouped.match(out, m.capturedStart() + 1))
        out.replace(m.capturedStart(), m.capturedLength(), m.captured().remove(u'.'));
    return out;
}

// The statement's formulas: inline ones between "$", else the runs of typed
// notation.
QStringList formulasOfText(const QString &text)
{
    QStringList out;
    QString marked = text.contains(u'$') ? text : math_reading::fromTyped(text);
    if (!text.contains(u'$') && text.contains(u'\\') && !text.contains(u' '))
        return {text.trimmed()};
    for (auto it = dollars().globalMatch(marked); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out << (m.capturedLength(1) > 0 ? m.captured(1) : m.captured(2)).trimmed();
    }
    return out;
}

} // namespace math_check_lines
