#include "math_check.h"
#include "math_check_checker.h"
#include "math_check_lines.h"
#include "math_check_reading.h"
#include "math_check_sets.h"
#include "math_check_words.h"

#include "math_engine.h"
#include "math/math_notation.h"
#include "math/math_notation_nodes.h"
#include "math/math_reading.h"
#include "math_rules.h"
#include "math_school_formulas.h"
#include "math_worked_words.h"
#include "math_tree.h"
#include "math_worked_words.h"
#include "math/math_units.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <tuple>

namespace math_check::detail {

QStringList unknownsOf(const Equations &equations)
{
    QStringList out;
    for (const auto &[l, r] : equations)
        for (const Tree &t : {l, r})
            for (const QString &v : math_notation::variablesOf(t))
                if (!out.contains(v))
                    out << v;
    out.sort();
    return out;
}

Checker::Checker(const Request &request, math_engine::Engine &engine, const std::function<bool()> &gone)
    : _english(request.language == QLatin1String("en")), _finishNote(request.finishNote), _jobs(engine, gone)
{
    // An operation too large for the algebra leaves its step undecided.
    _jobs.leaveTooLargeUndecided();
    readStatement(request.statement);
    readReference(request.reference);
    _steps = stepsOfWork(request.work, unknown(), pairOfUnknowns());
    // A letter the work itself works out ("d = 2r") is the work's, not
    // a datum from the statement's words.
    for (const Step &s : _steps)
        for (const std::vector<Statement> &system : s.read.systems)
            for (const Statement &st : system)
                if (st.sides.size() > 1 && headOf(st.sides[0]) == QLatin1String("v")
                    && _statement.knowns.fromWords.contains(textAt(st.sides[0], 1))) {
                    // Read as written too: the numbers as the statement gives them.
                    _statement.knowns.given.erase(textAt(st.sides[0], 1));
                    _statement.knowns.givenWritten.erase(textAt(st.sides[0], 1));
                }
    // A letter the work names on the left of "=" is a quantity of its
    // own, not a unit ("h = L \sin\alpha" is no number of hours).
    for (const Step &s : _steps)
        for (const std::vector<Statement> &system : s.read.systems)
            for (const Statement &st : system)
                if (st.sides.size() > 1 && headOf(st.sides[0]) == QLatin1String("v"))
                    _statement.knowns.named << textAt(st.sides[0], 1);
    noteStands();
    for (Step &s : _steps) {
        if (!noteAntiderivative(s))
            s.reading = readingOfRead(s.read);
        if (s.restated)
            s.again = readingOfRead(*s.restated);
        noteAside(s);
    }
    // With data in units, the numbers as the statement writes them too
    // (a student who puts in "10" for 10 cm works in centimetres).
    if ((_statement.knowns.units && !_statement.knowns.givenWritten.empty()) || !_statement.knowns.givenUnits.isEmpty()) {
        _plainKnowns = _statement.knowns;
        _plainKnowns->plain = true;
        for (Step &s : _steps)
            if (!s.antiderivative)
                s.plain = readingOfRead(s.read, *_plainKnowns);
    }
}

bool Checker::wholeNumberLetter(const QString &v) const
{
    return (v == QLatin1String("k") || v == QLatin1String("n")) && _statement.target
           && contains(_statement.target->equations.empty() ? Tree() : _statement.target->equations.front().first,
                       {QStringLiteral("f")})
           && !_statement.knowns.letters.contains(v);
}

QString Checker::unknown() const
{
    return _statement.unknowns.size() == 1 ? _statement.unknowns.front() : QStringLiteral("x");
}

QStringList Checker::pairOfUnknowns() const
{
    if (_statement.unknowns.size() != 2 || _statement.goal != Goal::Equations)
        return {};
    QStringList out = _statement.unknowns;
    out.sort();
    return out;
}

Reading Checker::readingOfRead(const Read &read, const Knowns &knowns) const
{
    Reading r = readingOfSystems(read, knowns);
    // Values of a letter that stands for an expression ("t = 4 o t = -3"
    // with t = 2^x): that expression equal to one of them.
    if (r.kind == Reading::Kind::Solutions && knowns.stands.count(r.variable)) {
        const Tree stands = forAlgebra(math_notation::variable(r.variable), knowns);
        json::Array product{Tree("*")};
        for (const Tree &v : r.values)
            product.push_back(minus(stands, v));
        Reading either;
        either.kind = Reading::Kind::Equations;
        either.equations = {{product.size() == 2 ? product[1] : Tree(std::move(product)), math_notation::number(0)}};
        either.written = r.written;
        either.claims = r.claims;
        return either;
    }
    return r;
}

Reading Checker::readingOfSystems(const Read &read, const Knowns &knowns) const
{
    if (read.noSolution) {
        // An equation no value solves, in solved form.
        Reading r;
        r.kind = Reading::Kind::Equations;
        r.equations = {{math_notation::number(1), math_notation::number(0)}};
        r.written = r.equations;
        r.solvedForm = true;
        r.noSolution = true;
        return r;
    }
    if (read.systems.empty())
        return Reading{};
    if (read.systems.size() == 2) {
        // "x = a ± b": the unknown's two values; "x - 2 = ±1": either equation.
        Reading r;
        r.kind = Reading::Kind::Solutions;
        for (const std::vector<Statement> &system : read.systems)
            if (system.size() != 1 || !statesValue(system[0]))
                return Reading{};
        if (headOf(read.systems[0][0].sides[0]) != QLatin1String("v")) {
            Reading either;
            either.kind = Reading::Kind::Equations;
            json::Array product{Tree("*")};
            for (const std::vector<Statement> &system : read.systems)
                product.push_back(minus(forAlgebra(system[0].sides[0], knowns),
                                        forAlgebra(system[0].sides[1], knowns)));
            either.equations = {{Tree(std::move(product)), math_notation::number(0)}};
            either.written = either.equations;
            return either;
        }
        for (const std::vector<Statement> &system : read.systems) {
            if (headOf(system[0].sides[0]) != QLatin1String("v"))
                return Reading{};
            const QString var = baseName(textAt(system[0].sides[0], 1));
            if (!r.variable.isEmpty() && r.variable != var)
                return Reading{};
            r.variable = var;
            r.values.push_back(forAlgebra(system[0].sides[1], knowns));
            r.written.emplace_back(math_notation::variable(var), system[0].sides[1]);
            r.equations.emplace_back(math_notation::variable(var), r.values.back());
            r.decimals = std::max(r.decimals, decimalsOf(system[0].sides[1]));
        }
        return r;
    }
    const std::vector<Statement> &system = read.systems.front();
    Reading r = readingOf(system, knowns, _statement.unknowns, read.both);
    // Equations joined by "or" ("2x - 3 = 7 o 2x - 3 = -7"): one of them
    // holds, their sides' differences multiplied equal to zero.
    if (read.either && system.size() > 1 && r.kind == Reading::Kind::Equations) {
        json::Array product{Tree("*")};
        for (const Statement &st : system) {
            if (!st.isEquation())
                return r;
            product.push_back(minus(forAlgebra(st.sides[0], knowns), forAlgebra(st.sides[1], knowns)));
        }
        Reading either;
        either.kind = Reading::Kind::Equations;
        either.equations = {{Tree(std::move(product)), math_notation::number(0)}};
        either.written = r.written;
        either.claims = r.claims;
        return either;
    }
    return r;
}

std::optional<Tree> Checker::convertedQuantity(const std::vector<Tree> &alone) const
{
    // The one quantity of the statement: written alone, given to a letter,
    // or in its words.
    if (_statement.unit.isEmpty())
        return std::nullopt;
    std::vector<Tree> found;
    const auto add = [&](const Tree &q) {
        if (std::find(found.begin(), found.end(), q) == found.end())
            found.push_back(q);
    };
    for (const Tree &q : alone)
        add(q);
    for (const auto &[name, written] : _statement.knowns.givenWritten)
        if (math_notation::hasUnits(written))
            add(written);
    if (found.size() != 1)
        return std::nullopt;
    return found.front();
}

std::optional<Tree> Checker::rightTriangleAsked(const QString &text, Tree *plain) const
{
    // Sides named in words ("la hipotenusa mide 10 cm … el cateto opuesto")
    // written with the triangle's letters, else the statement's own.
    if (const std::optional<QString> lettered = math_worked_words::rightTriangleLettered(text))
        return math_check_reading::rightTriangleSide(*lettered, true, plain);
    return math_check_reading::rightTriangleSide(text, false, plain);
}

namespace {

// A domain stated in words outside the formulas ("para x > 0", "where x >
// 1") marked as a formula, as if written between dollars.
QString domainsInWordsMarked(const QString &text)
{
    static const QRegularExpression domain(QStringLiteral(
        "\\b(para|for|where|with|con|donde|si|if|when|siendo)\\s+([a-zA-Z])\\s*(>|<|≥|≤|>=|<=)\\s*(-?\\d+(?:[.,]\\d+)?)(?![\\d\\w])"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    QStringList parts = text.split(u'$');
    for (qsizetype i = 0; i < parts.size(); i += 2)
        parts[i].replace(domain, QStringLiteral("\\1 $\\2 \\3 \\4$"));
    return parts.join(u'$');
}

// Amounts of a problem in words written as digits, in the words outside the
// formulas: digits grouped by thousands with spaces ("16 000 habitantes",
// "24\,000 €") are one number, and a cardinal from two to twenty or a dozen
// counting the noun after it ("Five notebooks", "tres entradas", "a dozen
// eggs", "media docena de huevos") is its number; a multiplier after it
// ("three times", "dos veces más") stays words. In a question, "one",
// "each" or "cada" before a noun asks for one of it ("How much does one egg
// cost?", "¿Cuánto cuesta cada cuaderno?").
QString amountsInWordsAsDigits(const QString &text)
{
    static const QRegularExpression grouped(QStringLiteral("(?<![\\d.,])(\\d{1,3})((?:(?: |\\\\,|\\\\ )\\d{3})+)(?![\\d]|[.,]\\d)"));
    static const std::map<QString, int> cardinals = [] {
        std::map<QString, int> out;
        const QStringList es = QStringLiteral("dos tres cuatro cinco seis siete ocho nueve diez once doce trece catorce quince "
                                              "dieciséis diecisiete dieciocho diecinueve veinte").split(u' ');
        const QStringList en = QStringLiteral("two three four five six seven eight nine ten eleven twelve thirteen fourteen "
                                              "fifteen sixteen seventeen eighteen nineteen twenty").split(u' ');
        for (qsizetype i = 0; i < es.size(); ++i)
            out[es[i]] = out[en[i]] = int(i) + 2;
        return out;
    }();
    static const QRegularExpression counting(QStringLiteral(
        "\\b(?:(half a dozen|media docena(?: de)?|a dozen|one dozen|una docena(?: de)?)|([^\\W\\d_]+))"
        "(?=\\s+[^\\W\\d_])(?!\\s+(?:times|veces|more|less|m[aá]s|menos|of|de|y|and|or|o|percent|por)\\b)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    // A whole number and a half or a quarter of what it counts is one
    // number: "tres horas y media" is "3,5 horas", "two and a half hours"
    // "2.5 hours", "una hora y cuarto" "1,25 hora".
    static const QRegularExpression halfEs(QStringLiteral("\\b([^\\W\\d_]+|\\d+)\\s+([^\\W\\d_]+)\\s+y\\s+(media|medio|cuarto)\\b"),
                                           QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression halfEn(QStringLiteral("\\b([^\\W\\d_]+|\\d+)\\s+and\\s+a\\s+(half|quarter)\\s+(?=[^\\W\\d_])"),
                                           QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    const auto whole = [](const QString &word) -> int {
        static const QStringList ones = {QStringLiteral("un"), QStringLiteral("una"), QStringLiteral("uno"), QStringLiteral("one"),
                                         QStringLiteral("an"), QStringLiteral("a")};
        bool digits = false;
        const int n = word.toInt(&digits);
        if (digits)
            return n;
        if (ones.contains(word.toLower()))
            return 1;
        const auto c = cardinals.find(word.toLower());
        return c == cardinals.end() ? -1 : c->second;
    };
    QStringList parts = text.split(u'$');
    for (qsizetype i = 0; i < parts.size(); i += 2) {
        QString &words = parts[i];
        for (QRegularExpressionMatch m = halfEs.match(words); m.hasMatch(); m = halfEs.match(words, m.capturedStart() + 1))
            if (const int n = whole(m.captured(1)); n >= 0)
                words.replace(m.capturedStart(), m.capturedLength(),
                              QStringLiteral("%1,%2 %3").arg(n).arg(m.captured(3).toLower() == QLatin1String("cuarto") ? 25 : 5).arg(m.captured(2)));
        for (QRegularExpressionMatch m = halfEn.match(words); m.hasMatch(); m = halfEn.match(words, m.capturedStart() + 1))
            if (const int n = whole(m.captured(1)); n >= 0)
                words.replace(m.capturedStart(), m.capturedLength(),
                              QStringLiteral("%1.%2 ").arg(n).arg(m.captured(2).toLower() == QLatin1String("quarter") ? 25 : 5));
        for (QRegularExpressionMatch m = grouped.match(words); m.hasMatch(); m = grouped.match(words, m.capturedStart() + 1))
            words.replace(m.capturedStart(), m.capturedLength(), m.captured(1) + QString(m.captured(2)).remove(QRegularExpression(QStringLiteral("[ \\\\,]"))));
        QString out;
        qsizetype from = 0;
        for (auto it = counting.globalMatch(words); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            QString number;
            if (m.capturedLength(1))
                number = m.captured(1).startsWith(u'h', Qt::CaseInsensitive) || m.captured(1).startsWith(u'm', Qt::CaseInsensitive)
                             ? QStringLiteral("6") : QStringLiteral("12");
            else if (const auto c = cardinals.find(m.captured(2).toLower()); c != cardinals.end())
                number = QString::number(c->second);
            if (number.isEmpty())
                continue;
            out += words.mid(from, m.capturedStart() - from) + number;
            from = m.capturedEnd();
        }
        words = out + words.mid(from);
    }
    static const QRegularExpression question(QStringLiteral("(?:¿[^?¿]*|(?:^|(?<=[.!?]))[^.!?¿]*)\\?"));
    static const QRegularExpression one(QStringLiteral("\\b(?:one|each|cada)(?=\\s+[^\\W\\d_]{3,})(?!\\s+(?:one|uno|una|of|de)\\b)"),
                                        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    // Questions with no formula in them: the words are all theirs.
    const QString joined = parts.join(u'$');
    QString out;
    qsizetype from = 0;
    for (auto it = question.globalMatch(joined); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += joined.mid(from, m.capturedStart() - from);
        out += m.captured().contains(u'$') ? m.captured() : QString(m.captured()).replace(one, QStringLiteral("1"));
        from = m.capturedEnd();
    }
    return out + joined.mid(from);
}

// A letter's value said in words ("el ángulo $\beta$ mide 35°", "$B$
// measures $40^\circ$", "$\beta = 35$°") written as the formula it means
// ("$\beta = 35^\circ$"): a datum, as if written so. A degree sign outside
// the formula is the number's. Words after the value stay words ("$c$
// mide 10 cm" is "$c = 10$ cm").
QString valuesInWordsAsFormulas(const QString &text)
{
    static const QRegularExpression degreeAfter(QStringLiteral("(?<!\\\\)\\$([^$]*\\d)\\s*(?<!\\\\)\\$\\s*(?:°|º)"));
    QString out = text;
    for (QRegularExpressionMatch m = degreeAfter.match(out); m.hasMatch(); m = degreeAfter.match(out, m.capturedStart() + 1))
        out.replace(m.capturedStart(), m.capturedLength(), u'$' + m.captured(1) + QStringLiteral("^\\circ$"));
    static const QRegularExpression said(QStringLiteral(
        "(?<!\\\\)\\$\\s*([A-Za-z]|\\\\(?:alpha|beta|gamma|theta|varphi|phi))\\s*(?<!\\\\)\\$\\s+"
        "(?:mide|measures|vale|es de|es igual a|is equal to|equals|is)\\s+"
        "(?:(?<!\\\\)\\$\\s*(\\d+(?:[.,]\\d+|\\{,\\}\\d+)?)\\s*(\\^\\s*\\\\circ|\\^\\s*\\{\\\\circ\\}|°)?\\s*(?<!\\\\)\\$"
        "|(\\d+(?:[.,]\\d+)?)(?!\\d)\\s*(°|º|grados\\b|degrees\\b)?)"
        "(?!\\s*(?:more|less|times|m[aá]s|menos|veces|por|percent|%))"),
        QRegularExpression::UseUnicodePropertiesOption);
    // The letter the value is said of, not one named on the way ("el cateto
    // opuesto al ángulo $\alpha$ mide 4 cm").
    static const QRegularExpression namedOnTheWay(QStringLiteral(
        "\\b(?:opuest[oa]s?|contigu[oa]s?|adyacentes?|opposite|adjacent|frente|next|de|del|of|to|a|al)\\s+(?:(?:to|a|al|the|el|la)\\s+)?"
        "(?:[aá]ngulo|angle|v[eé]rtice|vertex|lado|side)?\\s*$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    for (QRegularExpressionMatch m = said.match(out); m.hasMatch(); m = said.match(out, m.capturedStart() + 1)) {
        if (namedOnTheWay.match(QStringView(out).mid(std::max<qsizetype>(0, m.capturedStart() - 40), std::min<qsizetype>(40, m.capturedStart()))).hasMatch())
            continue;
        const QString number = m.capturedLength(2) ? m.captured(2) : m.captured(4);
        const bool degrees = m.capturedLength(3) > 0 || m.capturedLength(5) > 0;
        const QString formula = u'$' + m.captured(1) + QStringLiteral(" = ") + number + (degrees ? QStringLiteral("^\\circ") : QString()) + u'$';
        out.replace(m.capturedStart(), m.capturedLength(), formula);
    }
    return out;
}

// The value a proportion told in words asks for, read as a formula.
std::optional<Tree> proportionValue(const QString &text)
{
    const std::optional<QString> latex = math_worked_words::proportionAsked(text);
    const std::optional<Formula> f = latex ? math_check_lines::readFormula(*latex) : std::nullopt;
    if (!f || f->chain.size() != 1 || f->chain[0].size() != 1 || f->chain[0][0].sides.size() != 1)
        return std::nullopt;
    return f->chain[0][0].sides[0];
}

} // namespace

// "f(x) = x\cos x … at $x = \pi$": the variable of a function the
// statement defines is no datum; the value names the point asked about.
void Checker::dropDefinedVariables(const std::vector<std::vector<Statement>> &definitions)
{
    for (const std::vector<Statement> &d : definitions)
        if (headOf(d[0].sides[0]) == QLatin1String("call"))
            if (const auto defined = definitionOf(d[0])) {
                _statement.knowns.given.erase(defined->second.first);
                _statement.knowns.givenWritten.erase(defined->second.first);
            }
}

// An interval stated beside an equation of one unknown ("para
// $0 \le x < 2\pi$"): its values are those in it. Beside an expression of
// one letter ("Desarrolla $\ln\frac{x^2}{x+1}$ para $x > 0$"): the work is
// compared on it.
void Checker::setStatedDomain(const Reading &r, const std::vector<std::vector<Statement>> &inequalities)
{
    const Knowns &k = _statement.knowns;
    QStringList letters = _statement.unknowns;
    if (r.kind == Reading::Kind::Expression && !r.sides.empty())
        letters = math_notation::variablesOf(r.sides[0]);
    if ((r.kind == Reading::Kind::Equations || r.kind == Reading::Kind::Expression) && letters.size() == 1)
        for (const std::vector<Statement> &system : inequalities) {
            const Reading set = readingOf(system, k, {});
            QStringList named;
            for (const auto &all : set.alternatives)
                for (const math_check_reading::Relation &rel : all)
                    named << math_notation::variablesOf(rel.left) + math_notation::variablesOf(rel.right);
            named.removeDuplicates();
            if (named == letters)
                _jobs.setWithin(math_check_sets::withinOf(set.alternatives, named.front()));
        }
}

// An amount after one rise or fall by a percentage, the amount asked: the
// amount and the change's sign (+1 a rise, -1 a fall); {0, 0} otherwise.
static std::pair<double, int> changeOfAmount(const QString &text)
{
    const auto words = math_check_sets::percentageWords(text);
    if (!words || words->rates.size() != 1 || math_worked_words::asksTheChange(text) || math_check_sets::asksBefore(text))
        return {0, 0};
    return {words->quantity.toDouble(), words->rates.front().second};
}

void Checker::readStatement(QString text)
{
    text = domainsInWordsMarked(math_check_sets::percentagesOf(valuesInWordsAsFormulas(amountsInWordsAsDigits(text))));
    Knowns &k = _statement.knowns;
    static const QRegularExpression factorWords(QStringLiteral("\\b(?:factori|factor)"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression expandWords(QStringLiteral("\\b(?:expand|desarroll|simplif)"), QRegularExpression::CaseInsensitiveOption);
    _statement.factor = factorWords.match(text).hasMatch();
    _statement.expand = expandWords.match(text).hasMatch();
    _statement.school = math_school_formulas::schoolFormulaLatexFor(text);
    _statement.unit = math_check_reading::conversionUnit(text);
    static const QRegularExpression rightTriangle(QStringLiteral("tri[aá]ngulo\\s+rect[aá]ngulo|right(?:-angled)?\\s+triangle"),
                                                  QRegularExpression::CaseInsensitiveOption);
    _statement.rightTriangle = rightTriangle.match(text).hasMatch();
    std::vector<std::vector<Statement>> equations, expressions, definitions, inequalities;
    std::vector<Tree> quantities; // written alone, with a unit ("$72\,\mathrm{km/h}$")
    // An angle alone is a datum ("uno de sus ángulos mide $30^\circ$"),
    // unless the statement asks for it in radians.
    static const QRegularExpression radians(QStringLiteral("radian"), QRegularExpression::CaseInsensitiveOption);
    const bool anglesAreData = !radians.match(text).hasMatch();
    for (const std::vector<Statement> &system : statementSystems(text, k)) {
        // A function defined: "f(x) = …", "y = …" in one letter.
        if (system.size() == 1)
            if (auto defined = definitionOf(system[0])) {
                k.defined[defined->first] = defined->second;
                definitions.push_back(system);
                if (headOf(system[0].sides[0]) == QLatin1String("call"))
                    continue;
            }
        bool relations = false, allEqual = true;
        for (const Statement &st : system) {
            relations = relations || st.sides.size() > 1;
            for (const QString &rel : st.relations)
                allEqual = allEqual && rel == QLatin1String("=");
        }
        if (relations && allEqual)
            equations.push_back(system);
        else if (relations && readingOf(system, k, {}).kind == Reading::Kind::Inequality)
            inequalities.push_back(system);
        // A lone letter names what is asked; a number, nothing.
        else if (!relations && system.size() == 1 && headOf(system[0].sides[0]) == QLatin1String("v"))
            _statement.asked << textAt(system[0].sides[0], 1);
        else if (!relations && system.size() == 1 && headOf(system[0].sides[0]) != QLatin1String("v")
                 && !math_notation::isNumber(system[0].sides[0]) && !(anglesAreData && math_check_reading::degreesAlone(system[0].sides[0])))
            expressions.push_back(system);
        else if (!relations && system.size() == 1 && math_notation::hasUnits(system[0].sides[0]))
            quantities.push_back(system[0].sides[0]);
    }
    givensInWords(text, k);
    dropDefinedVariables(definitions);
    for (const auto &[name, value] : k.given)
        k.units = k.units || math_notation::hasUnits(value);
    for (const auto &[name, value] : k.givenWritten)
        math_check_reading::unitsOf(value, k.givenUnits);
    // A datum's unit written after the closing "$" ("$c = 15$ cm"): the
    // datum is the number it writes, and the unit a label of the data.
    static const QRegularExpression unitAfterDatum(QStringLiteral(
        "(?<!\\\\)\\$\\s*(?:[A-Za-z]|\\\\[a-z]+)\\s*=\\s*[\\d.,{}\\s]+(?<!\\\\)\\$[ \\t]*([^\\W\\d_]+(?:/[^\\W\\d_]+)?)(?![\\w/])"),
        QRegularExpression::UseUnicodePropertiesOption);
    for (auto it = unitAfterDatum.globalMatch(text); it.hasNext();)
        if (const QString unit = it.next().captured(1); math_units::parse(unit))
            k.givenUnits.insert(unit);
    // The work's aim: the equations to solve (all of them, one system),
    // else the expression to work out, else the function defined.
    Reading r;
    Tree plainSide;
    const auto letterDefinitions = std::count_if(definitions.begin(), definitions.end(), [](const auto &d) {
        return headOf(d[0].sides[0]) == QLatin1String("v");
    });
    if (qsizetype(equations.size()) > qsizetype(letterDefinitions)) {
        std::vector<Statement> system;
        for (const std::vector<Statement> &e : equations)
            system.insert(system.end(), e.begin(), e.end());
        r = readingOf(system, k, {});
    } else if (!expressions.empty()) {
        r = readingOf(expressions.back(), k, {});
    } else if (!definitions.empty()) {
        r.kind = Reading::Kind::Expression;
        r.writtenSides = {definitions.back()[0].sides[1]};
        r.sides = {forAlgebra(definitions.back()[0].sides[1], k)};
        // "Deriva f(x) = …": what the work reaches is its derivative.
        static const QRegularExpression derive(QStringLiteral("deriv|differentiat"), QRegularExpression::CaseInsensitiveOption);
        const auto defined = definitionOf(definitions.back()[0]);
        if (defined && derive.match(QString(text).remove(dollars())).hasMatch()) {
            const Tree var = json::val(defined->second.first);
            r.writtenSides = {math_notation::node("d", {r.writtenSides[0], var, Tree(1)})};
            r.sides = {math_notation::node("d", {r.sides[0], var, Tree(1)})};
            r.calculus = true;
        }
    } else if (!inequalities.empty()) {
        r = readingOf(inequalities.back(), k, {});
    } else if (const std::optional<Tree> quantity = convertedQuantity(quantities)) {
        // A quantity to write in another unit: its value.
        r.kind = Reading::Kind::Expression;
        r.writtenSides = {*quantity};
        r.sides = {forAlgebra(*quantity, k)};
    } else if (const std::optional<Tree> asked = math_worked_words::asksTheChange(text) ? math_worked_words::changeAsked(text)
                                                                                        : math_check_sets::percentageAsked(text)) {
        // A percentage in words: the value it asks for, the change itself
        // ("¿cuánto se ahorra?") or the amount after it.
        r.kind = Reading::Kind::Expression;
        r.writtenSides = {*asked};
        r.sides = {*asked};
        std::tie(_statement.changedAmount, _statement.changeSign) = changeOfAmount(text);
    } else if (const std::optional<Tree> value = proportionValue(text)) {
        // A proportion in words: the price of the amount asked, or a
        // quantity at the same rate.
        r.kind = Reading::Kind::Expression;
        r.writtenSides = {*value};
        r.sides = {forAlgebra(*value, k)};
    } else if (const std::optional<Tree> quantity = math_check_reading::askedQuantity(text, k)) {
        // A quantity asked in words, from the data in words.
        r.kind = Reading::Kind::Expression;
        r.writtenSides = {*quantity};
        r.sides = {*quantity};
    } else if (const std::optional<Tree> side = math_check_reading::leaningSide(text, k)) {
        // A ladder or a ramp at an angle: the side asked of it.
        r.kind = Reading::Kind::Expression;
        r.writtenSides = {*side};
        r.sides = {*side};
    } else if (const std::optional<Tree> side = rightTriangleAsked(text, &plainSide)) {
        // A right triangle's side asked, from its other data.
        r.kind = Reading::Kind::Expression;
        r.writtenSides = {*side};
        r.sides = {*side};
        if (plainSide != *side) {
            Reading plain = r;
            plain.writtenSides = plain.sides = {plainSide};
            _statement.plainTarget = plain;
        }
    }
    if (r.kind == Reading::Kind::None)
        return;
    _statement.goal = r.kind == Reading::Kind::Expression ? Goal::Expression : Goal::Equations;
    _statement.unknowns = unknownsOf(r.equations);
    _statement.target = r;
    setStatedDomain(r, inequalities);
    if (r.hasEquations())
        for (const auto &[l, rr] : r.equations) {
            _where.push_back(l);
            _where.push_back(rr);
        }
    for (const std::vector<math_check_reading::Relation> &all : r.alternatives)
        for (const math_check_reading::Relation &rel : all) {
            _where.push_back(rel.left);
            _where.push_back(rel.right);
            for (const QString &v : math_notation::variablesOf(rel.left) + math_notation::variablesOf(rel.right))
                if (!_statement.unknowns.contains(v))
                    _statement.unknowns << v;
        }
}

void Checker::readReference(const QString &text)
{
    static const QRegularExpression result(QStringLiteral("^(?:Resultado|Result)\\s*:\\s*"), QRegularExpression::CaseInsensitiveOption);
    for (QString line : text.split(u'\n')) {
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        bool isResult = false;
        if (const QRegularExpressionMatch m = result.match(line); m.hasMatch()) {
            line = line.mid(m.capturedLength());
            isResult = true;
        }
        const Line read = lineOf(line);
        if (read.formulas.isEmpty())
            continue;
        Step s;
        s.read = readLatexStep(read.formulas.front(), unknown(), pairOfUnknowns());
        s.reading = readingOfRead(s.read);
        if (isResult)
            _result = s;
        else if (_reference.size() < kMaxReferenceSteps)
            _reference.push_back(std::move(s));
    }
    if (!_result && !_reference.empty())
        _result = _reference.back();
}

Equations Checker::original() const
{
    if (!_statement.target || _statement.target->kind != Reading::Kind::Equations
        || _statement.target->equations.size() != 1 || unknownsOf(_statement.target->equations).size() != 1)
        return {};
    return _statement.target->equations;
}

json::Array Checker::measuredWhere(const Reading &b) const
{
    // A letter whose value is written as a quantity ("x = 13\,\text{cm}")
    // is a measure: none of its values is negative, so a negative root is
    // rightly left out. Its root is defined only there.
    json::Array where = _where;
    if (!b.solvedForm)
        return where;
    for (const auto &[l, r] : b.written)
        if (headOf(l) == QLatin1String("v") && math_notation::hasUnits(r) && !math_notation::variablesOf(l).isEmpty())
            where.push_back(math_notation::node("f", {Tree("sqrt"), l}));
    return where;
    for (const auto &[l, r] : b.written)
        if (headOf(l) == QLatin1String("v") && (_statement.rightTriangle || math_notation::hasUnits(r))
            && !math_notation::variablesOf(l).isEmpty())
            where.push_back(math_notation::node("f", {Tree("sqrt"), l}));
    return where;
}

std::vector<std::vector<size_t>> Checker::follows(const Reading &a, const Reading &b, Check *check, bool mayImply)
{
    std::vector<std::vector<size_t>> alternatives;
    if (b.kind == Reading::Kind::None)
        return alternatives;
    // An inequality after equations is a weaker statement: not told.
    if (a.kind == Reading::Kind::Inequality)
        return followsAsSets(a, b, check);
    if (b.kind == Reading::Kind::Inequality)
        return alternatives;
    // A derivative, limit or integral worked out after another stands on
    // its own: the two are identities, whose solutions say nothing.
    const auto workedOut = [](const Reading &r) { return r.sides.size() >= 2 && contains(r.sides[0], kCalculus); };
    if (a.hasEquations() && b.hasEquations() && !(workedOut(a) && workedOut(b))) {
        const Equations ea = a.equationsForSolving();
        Equations eb = b.equationsForSolving();
        bool implied = false;
        // Fewer equations, or fewer unknowns, than the system: a consequence of it.
        const QStringList knownA = unknownsOf(ea), knownB = unknownsOf(eb);
        bool fewer = knownB.size() < knownA.size();
        for (const QString &v : knownB)
            fewer = fewer && knownA.contains(v);
        if ((eb.size() < ea.size() || fewer) && mayImply) {
            implied = true;
            Equations both = ea;
            both.insert(both.end(), eb.begin(), eb.end());
            eb = both;
        }
        QStringList vars = unknownsOf(ea);
        for (const QString &v : unknownsOf(eb))
            if (!vars.contains(v))
                vars << v;
        if (!vars.isEmpty() || ea.size() == 1) {
            // Values written rounded are right to half a unit of their
            // last place; numbers in an equation not yet solved are data.
            const bool rounded = b.kind == Reading::Kind::Solutions || b.solvedForm;
            alternatives.push_back({_jobs.same(ea, eb, vars, measuredWhere(b), rounded ? b.decimals : -1, original())});
            // A side of a right triangle is a length: "b = \sqrt{c^2 - a^2}"
            // says what "b^2 = c^2 - a^2" does.
            if (_statement.rightTriangle && eb.size() == 1 && headOf(eb[0].first) == QLatin1String("v")
                && headOf(eb[0].second) == QLatin1String("f") && textAt(eb[0].second, 1) == QLatin1String("sqrt"))
                alternatives.push_back({_jobs.same(ea, {{math_notation::node("^", {eb[0].first, math_notation::number(2)}), eb[0].second.get_array()[2]}},
                                                   vars, measuredWhere(b), rounded ? b.decimals : -1, original())});
            if (std::vector<size_t> acute = acuteAngle(ea, b); !acute.empty())
                alternatives.push_back(std::move(acute));
            if (check) {
                check->implied = implied;
                if (ea.size() == 1 && b.kind == Reading::Kind::Equations && b.equations.size() == 1) {
                    const auto &[l1, r1] = ea.front();
                    const auto &[l2, r2] = b.equations.front();
                    check->dL = _jobs.value(minus(l2, l1));
                    check->dR = _jobs.value(minus(r2, r1));
                    check->qL = _jobs.value(over(l2, l1));
                    check->qR = _jobs.value(over(r2, r1));
                }
            }
        }
    }
    if (std::vector<size_t> link = roundedLink(a, b); !link.empty())
        alternatives.push_back(std::move(link));
    // A letter's value given its unit on the next line ("t = \frac{45}{20}",
    // then "t = 2{,}25\,\mathrm{h}"): the number written is that value, the
    // unit its label.
    if (a.kind == Reading::Kind::Equations && b.kind == Reading::Kind::Equations && a.solvedForm && b.solvedForm
        && a.written.size() == 1 && b.written.size() == 1 && a.written[0].first == b.written[0].first
        && !math_notation::hasUnits(a.written[0].second) && math_notation::hasUnits(b.written[0].second)) {
        const Tree number = math_notation::algebraic(unitsDropped(b.written[0].second));
        if (isConstant(number))
            alternatives.push_back({_jobs.equal(a.equations[0].second, number)});
    }
    // Equations in plain numbers, then a letter's value with its unit ("c^2 =
    // 144", then "c = 12 cm"): the number written is the value, the unit its
    // label, and a measure is the equations' value that is not negative.
    const auto unitless = [](const Reading &r) {
        return std::none_of(r.writtenSides.begin(), r.writtenSides.end(), [](const Tree &t) { return math_notation::hasUnits(t); })
               && std::none_of(r.written.begin(), r.written.end(),
                               [](const auto &w) { return math_notation::hasUnits(w.first) || math_notation::hasUnits(w.second); });
    };
    if (a.hasEquations() && b.kind == Reading::Kind::Equations && b.solvedForm && b.written.size() == 1
        && headOf(b.written[0].first) == QLatin1String("v") && math_notation::hasUnits(b.written[0].second) && unitless(a)) {
        const Tree number = math_notation::algebraic(unitsDropped(b.written[0].second));
        const Equations ea = a.equationsForSolving();
        const QStringList vars = unknownsOf(ea);
        if (isConstant(number) && vars == QStringList{textAt(b.written[0].first, 1)})
            alternatives.push_back({_jobs.same(ea, {{b.equations[0].first, number}}, vars, measuredWhere(b), b.decimals, original())});
    }
    // A side asked, and an equation that gives it ("\sin\alpha = \frac{a}{c}"
    // for the leg a): right when it solves to that side's value.
    if (a.kind == Reading::Kind::Expression && b.kind == Reading::Kind::Equations && b.equations.size() == 1 && a.value()
        && isConstant(*a.value())) {
        const QStringList letters = unknownsOf(b.equations);
        if (letters.size() == 1 && _statement.asked.contains(letters.front()) && !_statement.knowns.given.count(letters.front()))
            alternatives.push_back({_jobs.same({{math_notation::node("v", {Tree(letters.front().toStdString())}), *a.value()}}, b.equations,
                                               letters, measuredWhere(b), -1, original())});
    }
    // Equal expressions: every side of b equal to its first, and that
    // first equal to what a came to (unless it is worked out itself).
    if (b.sides.size() >= 1 && (b.kind == Reading::Kind::Expression || b.kind == Reading::Kind::Equations)) {
        // A letter's value against what is to be worked out ("v = 60 km/h"
        // for the speed asked): its value is what counts.
        const bool valued = a.kind == Reading::Kind::Expression && b.kind == Reading::Kind::Equations && b.sides.size() >= 2
                            && b.solvedForm && headOf(b.writtenSides[0]) == QLatin1String("v");
        const size_t first = valued ? 1 : 0;
        std::vector<size_t> ops;
        for (size_t i = first + 1; i < b.sides.size(); ++i)
            ops.push_back(_jobs.equalUpToConstant(b.sides[first], b.sides[i], b.decimals));
        const bool workedOut = contains(b.sides[0], kCalculus) && b.sides.size() >= 2;
        if (!workedOut) {
            if (const std::optional<Tree> before = a.value(); before && a.kind != Reading::Kind::Solutions) {
                // A limit's expression rewritten on its own, before the
                // limit is taken.
                if (headOf(*before) == QLatin1String("l") && !contains(b.sides[0], kCalculus) && !isConstant(b.sides.back()))
                    ops.push_back(_jobs.equal(before->get_array()[1], b.sides[0]));
                else
                    ops.push_back(_jobs.equalUpToConstant(*before, b.sides[first], b.decimals));
            }
            else
                ops.clear();
        }
        if (!ops.empty())
            alternatives.push_back(std::move(ops));
    }
    return alternatives;
}

// A letter's value worked out from a rounded table value ("b \approx 12 \cdot
// 0{,}643 = 7{,}716" after "b = 12 \cos 50^\circ", or for the side asked):
// the side after the letter is right within what the roundings of its
// decimals allow, and each link of the chain holds. Empty when b is no such
// chain on the letter a gives a value to, or on the value a asks for.
std::vector<size_t> Checker::roundedLink(const Reading &a, const Reading &b)
{
    if (b.kind != Reading::Kind::Equations || b.equations.size() != 1 || b.writtenSides.size() < 3 || b.claims.empty()
        || headOf(b.writtenSides[0]) != QLatin1String("v") || a.calculus || a.sides.empty())
        return {};
    const bool sameLetter = a.kind == Reading::Kind::Equations && a.equations.size() == 1 && a.writtenSides.size() >= 2
                            && a.writtenSides[0] == b.writtenSides[0];
    const bool asked = a.kind == Reading::Kind::Expression && a.sides.size() == 1;
    const Tree &exact = a.sides.back();
    const int places = decimalsOf(b.writtenSides[1]);
    if (!(sameLetter || asked) || !isConstant(exact) || !isConstant(b.sides[1]) || places < 0)
        return {};
    std::vector<size_t> ops{_jobs.relation(exact, QStringLiteral("="), b.claims.front().a, places)};
    for (const math_check_reading::Claim &claim : b.claims)
        ops.push_back(_jobs.relation(claim.a, claim.rel, claim.b, claim.decimals));
    return ops;
}

// A value worked out in bare numbers and given its unit at the end ("v =
// 150/2.5 = 60 km/h"): the unit makes the last number a quantity, which must
// be the value to reach (in SI, so 60 km/h is right for 50/3 m/s), while the
// numbers before it hold as written. Empty when b ends on no such quantity.
std::vector<size_t> Checker::labelledQuantity(const Reading &a, const Reading &b)
{
    const std::optional<Tree> target = a.value();
    if (a.kind != Reading::Kind::Expression || !target || !isConstant(*target) || b.calculus || b.writtenSides.size() < 2
        || b.writtenSides.size() != b.sides.size() || !math_notation::hasUnits(b.writtenSides.back()))
        return {};
    const size_t first = b.kind == Reading::Kind::Equations && b.solvedForm && headOf(b.writtenSides[0]) == QLatin1String("v") ? 1 : 0;
    const bool bare = std::any_of(b.writtenSides.begin() + qsizetype(first), b.writtenSides.end() - 1,
                                  [](const Tree &t) { return !math_notation::hasUnits(t); });
    const Tree quantity = math_check_reading::forAlgebra(b.writtenSides.back(), _statement.knowns);
    if (!bare || b.claims.empty() || !isConstant(quantity) || !math_notation::isNumber(b.writtenSides.back()))
        return {};
    std::vector<size_t> ops{_jobs.equalUpToConstant(*target, quantity, b.decimals)};
    for (const math_check_reading::Claim &claim : b.claims)
        ops.push_back(_jobs.relation(claim.a, claim.rel, claim.b, claim.decimals));
    return ops;
}

// An angle of a right triangle found from one of its ratios ("A =
// \sin^{-1}\frac{5}{13} \approx 22{,}62^\circ" after "\sin A = \frac{5}{13}"):
// its one value is between 0 and a right angle, where the ratio takes each
// value once; the value found must give the ratio, to what its rounding
// allows. Empty when the statement is about no right triangle, or a is no
// ratio of one letter equal to a number and b no value of that letter.
std::vector<size_t> Checker::acuteAngle(const Equations &a, const Reading &b)
{
    if (!_statement.rightTriangle || a.size() != 1 || b.kind != Reading::Kind::Equations || b.equations.size() != 1
        || !b.solvedForm)
        return {};
    const Tree &letter = b.equations.front().first;
    const Tree &value = b.equations.front().second;
    const auto ratioOfAngle = [&](const Tree &side) {
        return headOf(side) == QLatin1String("f") && side.get_array()[2] == letter
               && QStringList{QStringLiteral("sin"), QStringLiteral("cos"), QStringLiteral("tan")}.contains(textAt(side, 1));
    };
    const auto &[left, right] = a.front();
    const bool leftRatio = ratioOfAngle(left) && isConstant(right);
    if (headOf(letter) != QLatin1String("v") || !isConstant(value) || !(leftRatio || (ratioOfAngle(right) && isConstant(left))))
        return {};
    const Tree &ratio = leftRatio ? left : right;
    const Tree &number = leftRatio ? right : left;
    const Tree rightAngle = math_notation::node("/", {math_notation::node("c", {Tree("pi")}), math_notation::number(2)});
    return {_jobs.relation(number, QStringLiteral("="), math_notation::node("f", {Tree(textAt(ratio, 1).toStdString()), value})),
            _jobs.relation(value, QStringLiteral(">"), math_notation::number(0)),
            _jobs.relation(value, QStringLiteral("<"), rightAngle)};
}

std::vector<std::vector<size_t>> Checker::followsAsSets(const Reading &a, const Reading &b, Check *check)
{
    const auto sa = a.asSet(), sb = b.asSet();
    QStringList letters;
    for (const auto *set : {&sa, &sb})
        for (const auto &all : *set)
            for (const math_check_reading::Relation &r : all)
                for (const QString &v : math_notation::variablesOf(r.left) + math_notation::variablesOf(r.right))
                    if (!letters.contains(v))
                        letters << v;
    if (sa.empty() || sb.empty() || letters.size() != 1)
        return {};
    if (check && a.sides.size() == 2 && b.sides.size() == 2) {
        check->dL = _jobs.value(minus(b.sides[0], a.sides[0]));
        check->dR = _jobs.value(minus(b.sides[1], a.sides[1]));
        check->qL = _jobs.value(over(b.sides[0], a.sides[0]));
        check->qR = _jobs.value(over(b.sides[1], a.sides[1]));
    }
    return {{_jobs.add(math_check_sets::setOp(sa, &sb, letters.front(), _where))}};
}

std::optional<bool> Checker::decide(const std::vector<std::vector<size_t>> &alternatives) const
{
    if (alternatives.empty())
        return std::nullopt;
    bool anyOpen = false;
    for (const std::vector<size_t> &ops : alternatives) {
        bool all = true, open = false;
        for (size_t op : ops) {
            std::optional<bool> d = _jobs.decision(op, "same");
            if (!d)
                d = _jobs.decision(op, "equal");
            if (!d)
                open = true;
            else if (!*d)
                all = false;
        }
        if (all && !open)
            return true;
        anyOpen = anyOpen || (all && open);
    }
    if (anyOpen)
        return std::nullopt;
    return false;
}

bool Checker::plainAllowed(const Step &a, const Step &b) const
{
    if (!_plainKnowns || a.plain.kind == Reading::Kind::None)
        return false;
    for (const Tree &side : a.reading.writtenSides)
        if (math_notation::hasUnits(side))
            return false;
    return dataUnitsOnly(b);
}

bool Checker::targetInDataNumbers() const
{
    if (!_plainKnowns || !_statement.target)
        return false;
    for (const auto &[name, value] : _statement.knowns.givenWritten)
        if (math_notation::hasUnits(value))
            return false;
    for (const Tree &side : _statement.target->writtenSides)
        if (math_notation::hasUnits(side))
            return false;
    return true;
}

bool Checker::dataUnitsOnly(const Step &s) const
{
    if (!_plainKnowns || s.plain.kind == Reading::Kind::None)
        return false;
    QSet<QString> units;
    for (const Tree &side : s.reading.writtenSides)
        math_check_reading::unitsOf(side, units);
    for (const QString &u : units)
        if (!_plainKnowns->givenUnits.contains(u))
            return false;
    return true;
}

bool Checker::numericClaim(const Reading &r)
{
    if (r.kind != Reading::Kind::Equations || r.sides.size() < 2 || r.calculus)
        return false;
    for (const Tree &side : r.sides)
        if (!isConstant(side))
            return false;
    return true;
}

bool Checker::changesTheAmount(size_t i, const Reading &r) const
{
    namespace nodes = math_notation_nodes;
    if (_statement.changeSign == 0 || !_statement.target || r.claims.empty() || r.writtenSides.empty())
        return false;
    for (size_t j = i + 1; j < _steps.size(); ++j)
        if (!_steps[j].aside && _steps[j].reading.kind != Reading::Kind::None)
            return false;
    // The first side: the amount, then one term added or taken away.
    const Tree first = math_check_reading::unitsDropped(r.writtenSides.front());
    if (nodes::head(first) != QLatin1String("+") || nodes::arity(first) != 3)
        return false;
    // A number's value is a rational "p" or "p/q".
    const Tree &amount = nodes::child(first, 1);
    const QStringList ratio = nodes::textAt(amount, 1).split(u'/');
    const double denominator = ratio.size() == 2 ? ratio[1].toDouble() : 1;
    return nodes::head(amount) == QLatin1String("n") && denominator != 0
           && std::abs(ratio[0].toDouble() / denominator - _statement.changedAmount) < 1e-9;
}

// A letter's value worked out from the data of an exercise that states
// nothing to solve: planned as a posed formula whose numbers must hold.
// False when the step is no such value.
bool Checker::planLetterValue(Check &c, const Reading &r, const Reading *before, const QStringList &school, QSet<QString> &seen)
{
    // ("a = c \cos\beta = 10 \cos 35^\circ \approx 8,19"): its formula is
    // posed (right when the engine knows it, else open), and the step
    // before it is no equation it comes from.
    const auto letterOf = [](const Reading *e) {
        QStringList out;
        if (e)
            for (const auto &[l, rr] : e->written)
                out << math_notation::variablesOf(l) + math_notation::variablesOf(rr);
        return out;
    };
    if (!_statement.target && r.kind == Reading::Kind::Equations && r.written.size() == 1 && !r.calculus
        && r.writtenSides.size() >= 2 && headOf(r.writtenSides[0]) == QLatin1String("v") && !r.numbers
        && (!r.claims.empty() || isConstant(r.equations.front().second))
        && !letterOf(before).contains(textAt(r.writtenSides[0], 1))) {
        Reading formula = r;
        formula.written = {{r.writtenSides[0], r.writtenSides[1]}};
        formula.equations = {{r.sides[0], r.sides[1]}};
        c.posed = true;
        poseAlternatives(c, formula, school);
        c.must = claimOps(c, r);
        for (const Tree &side : r.writtenSides)
            for (const QString &v : math_notation::variablesOf(side))
                seen << v;
        return true;
    }
    return false;
}

// What a step that is no line of numbers alone follows from: the step
// before it (in a system, the one just before), the cases of a disjunction,
// the statement's own solutions, and the values a chain states on its way.
void Checker::planFollowing(Check &c, size_t i, const Reading *before, int beforeIndex, const Reading *disjunction)
{
    const Reading &r = _steps[i].reading;
    if (before && beforeIndex >= 0 && plainAllowed(_steps[size_t(beforeIndex)], _steps[i]))
        for (auto &ops : follows(_steps[size_t(beforeIndex)].plain, _steps[i].plain, nullptr))
            c.alternatives.push_back(std::move(ops));
    // Inside a system, the step just before may be all it follows from.
    if (i > 0 && beforeIndex != int(i) - 1 && _steps[i - 1].reading.kind != Reading::Kind::None
        && !_steps[i - 1].aside) {
        for (auto &ops : follows(_steps[i - 1].reading, r, nullptr))
            c.alternatives.push_back(std::move(ops));
        // Its wording: what was done to both sides of that one.
        const Reading &p = _steps[i - 1].reading;
        if (!c.dL && p.kind == Reading::Kind::Equations && p.equations.size() == 1 && r.kind == Reading::Kind::Equations
            && r.equations.size() == 1) {
            const auto &[l1, r1] = p.equations.front();
            const auto &[l2, r2] = r.equations.front();
            c.dL = _jobs.value(minus(l2, l1));
            c.dR = _jobs.value(minus(r2, r1));
            c.qL = _jobs.value(over(l2, l1));
            c.qR = _jobs.value(over(r2, r1));
        }
    }
    // In an inequality, the values where it may change ("x = 3,
    // x = -2"): no set of its own, the inequality stays.
    if (before && before->kind == Reading::Kind::Inequality && r.hasEquations()) {
        if (const std::optional<size_t> op = boundaryOp(*before, r)) {
            c.alternatives.push_back({*op});
            c.implied = true;
            c.role = Check::Role::Boundary;
        }
    }
    // One case of a disjunction before it ("cos x = 1 ⇒ x = 0" after
    // "(cos x - 1)(2cos x + 1) = 0").
    if (disjunction && r.hasEquations())
        for (const Equations &one : casesOf(*disjunction)) {
            const QStringList vars = unknownsOf(one);
            c.caseOps.push_back(_jobs.same(one, r.equationsForSolving(), vars, _where));
            c.alternatives.push_back({c.caseOps.back()});
        }
    // A number in a limit's work ("= 6", "El límite vale 6"): the value of
    // the statement's limit, whatever expression stands before it.
    if (const std::optional<Tree> asked = _statement.target ? _statement.target->value() : std::nullopt;
        asked && headOf(*asked) == QLatin1String("l") && r.kind == Reading::Kind::Expression && r.sides.size() == 1
        && !r.calculus && isConstant(r.sides[0]))
        c.alternatives.push_back({_jobs.equal(*asked, r.sides[0])});
    // The statement's own set of solutions, whatever came before it.
    const Equations eqs = original();
    if (!eqs.empty() && r.hasEquations() && !r.calculus && unknownsOf(r.equationsForSolving()) == unknownsOf(eqs))
        c.alternatives.push_back({_jobs.same(eqs, r.equationsForSolving(), unknownsOf(eqs), _where,
                                             r.kind == Reading::Kind::Solutions || r.solvedForm ? r.decimals : -1)});
    // What a chain of values states along the way holds too: a false link
    // is a false step, whatever else the step may follow from.
    if (!r.claims.empty()) {
        const std::vector<size_t> links = claimOps(c, r);
        c.must.insert(c.must.end(), links.begin(), links.end());
        // A letter's value is what its links make it; an expression in
        // letters ("\sin\alpha = \frac{3}{5} = 0{,}6") must also follow from
        // what came before.
        const bool letterFirst = r.writtenSides.empty() || headOf(r.writtenSides[0]) == QLatin1String("v");
        if (c.alternatives.empty() && letterFirst)
            c.alternatives.push_back(links);
        else
            for (auto &ops : c.alternatives)
                ops.insert(ops.end(), links.begin(), links.end());
    }
}

// A step that poses a formula or the exercise's equation: the first step
// as one of the reference's, a derivative worked out on its own line, the
// equation stated, or a letter nothing before it has.
bool Checker::givesTheAnswer(size_t i, const Reading *before) const
{
    // The first step gives a value to the letter the work ends on, and the
    // statement's value to reach is known: that letter is what is asked,
    // no quantity along the way, so its value is that one or wrong
    // ("x = 10 \cos 30^\circ" for the side opposite 30°).
    const Reading &r = _steps[i].reading;
    if (!before || !_statement.target || before != &*_statement.target || _statement.goal != Goal::Expression || !r.solvedForm
        || r.written.size() != 1 || headOf(r.written.front().first) != QLatin1String("v"))
        return false;
    size_t last = _steps.size();
    while (last > 0 && _steps[last - 1].aside)
        --last;
    if (last == 0)
        return false;
    const Reading &end = _steps[last - 1].reading;
    return end.solvedForm && !end.written.empty() && end.written.front().first == r.written.front().first
           && !_statement.knowns.letters.contains(textAt(r.written.front().first, 1));
}

void Checker::planPosing(Check &c, size_t i, const Reading *before, bool claim, const QSet<QString> &seen, const QStringList &school)
{
    const Reading &r = _steps[i].reading;
    // The first step may also be one of the reference's.
    if (i == 0 && before)
        for (const Step &ref : _reference)
            if (shapeOf(ref.reading) == shapeOf(r) && !shapeOf(r).isEmpty())
                c.alternatives.push_back({});
    if (!before && r.calculus && r.sides.size() >= 2) {
        // A derivative, integral or limit worked out on its own line:
        // its sides are equal.
        std::vector<size_t> ops;
        for (size_t k = 1; k < r.sides.size(); ++k)
            ops.push_back(_jobs.equalUpToConstant(r.sides[0], r.sides[k]));
        c.alternatives.push_back(std::move(ops));
    } else if (!before && r.kind != Reading::Kind::None && !claim) {
        // A step that states the exercise's equation: a step of the
        // reference, or a formula the engine knows.
        c.posed = true;
        for (const Step &ref : _reference)
            for (auto &ops : follows(ref.reading, r, nullptr))
                c.alternatives.push_back(std::move(ops));
        poseAlternatives(c, r, school);
    } else if (r.kind == Reading::Kind::Equations && !_steps[i].aside) {
        // A step that brings in a letter nothing before it has poses a
        // formula: right when the engine knows it, else open. x_1, x_2 are
        // values of x, no new letters.
        bool fresh = false;
        for (const auto &[l, rr] : r.written)
            for (const Tree &t : {l, rr})
                for (const QString &v : math_notation::variablesOf(t)) {
                    const QString name = QString(v).remove(u'\'');
                    fresh = fresh || (!seen.contains(name) && !seen.contains(baseName(name)) && !wholeNumberLetter(v));
                }
        if (fresh) {
            // A formula the engine knows proves it right; one that gives
            // the answer's letter its value needs that value.
            c.posed = true;
            c.answers = givesTheAnswer(i, before);
            if (!c.answers)
                poseAlternatives(c, r, school);
        }
    }
}

void Checker::planRestated(Check &c, const Step &s)
{
    // What the line says again ("x < 7, es decir, x \in (-\infty, 7)") must
    // be the same: each way the step is right needs it too, and a step
    // whose restatement cannot be compared stays open.
    if (!s.restated)
        return;
    const std::vector<std::vector<size_t>> again = follows(s.reading, s.again, nullptr, false);
    if (again.size() != 1 || again.front().empty()) {
        c.alternatives.clear();
        c.caseOps.clear();
        return;
    }
    for (std::vector<size_t> &ops : c.alternatives)
        ops.insert(ops.end(), again.front().begin(), again.front().end());
}

void Checker::planChecks()
{
    const QStringList &school = _statement.school;
    const Reading *before = _statement.target ? &*_statement.target : nullptr;
    int beforeIndex = -1;
    // The last step (or the statement) that is several cases, one of
    // which a later step may take ("x = 2 o x = -3", "(t - 4)(t + 3) = 0").
    const Reading *disjunction = before && casesOf(*before).size() > 1 ? before : nullptr;
    // The letters the statement and the steps so far have used.
    QSet<QString> seen(_statement.knowns.letters.begin(), _statement.knowns.letters.end());
    for (const auto &[name, value] : _statement.knowns.given)
        seen << name;
    for (size_t i = 0; i < _steps.size(); ++i) {
        Check c;
        c.context = beforeIndex;
        const Reading &r = _steps[i].reading;
        if (_steps[i].aside) {
                for (const auto &[l, rr] : r.written)
                for (const Tree &t : {l, rr})
                    for (const QString &v : math_notation::variablesOf(t))
                        seen << v;
            planAside(c, _steps[i], before);
            c.implied = true; // the equations stay what the next step follows from
            _checks.push_back(std::move(c));
            continue;
        }
        if (planLetterValue(c, r, before, school, seen)) {
            _checks.push_back(std::move(c));
            before = &_steps[i].reading;
            beforeIndex = int(i);
            continue;
        }
        // Numbers alone ("40 \cdot 0,15 = 6"): true or false as they stand,
        // whatever the words around them.
        const bool claim = numericClaim(r);
        // A value said to be the limit ("this tends to 2") is the statement's
        // limit's, whatever expression stood before it.
        const std::optional<Tree> asked = _statement.target ? _statement.target->value() : std::nullopt;
        const Reading *from = _steps[i].saysLimit && asked && headOf(*asked) == QLatin1String("l") ? &*_statement.target : before;
        if (claim) {
            // Numbers that go on from a value ("= -1 + 0 = -1" after "-\cos\pi
            // + \cos\frac{\pi}{2}"), or say the limit's, come to that value too.
            if (from && (_steps[i].read.continues || from != before) && from->value() && !from->hasEquations())
                c.alternatives = follows(*from, r, nullptr);
            const std::vector<size_t> ops = claimOps(c, r);
            for (std::vector<size_t> &alternative : c.alternatives)
                alternative.insert(alternative.end(), ops.begin(), ops.end());
            if (c.alternatives.empty())
                c.alternatives.push_back(ops);
        } else if (from) {
            c.alternatives = follows(*from, r, &c);
        }
        // The amount after a rise or fall worked out by adding or taking away
        // ("1800 - 54 = 1746" for a rise): the amount asked, or the change
        // went the wrong way.
        if (claim && changesTheAmount(i, r))
            c.must.push_back(_jobs.equal(_statement.target->sides.front(), r.claims.back().b));
        // Against the value to reach with the data as written ("12 \cos 40^\circ"
        // for a hypotenuse of 12 cm), when the step writes no unit, or only
        // the data's units as labels ("12 \cos 40^\circ \approx 9{,}19" cm).
        if (!claim && _statement.plainTarget && before == &*_statement.target) {
            if (std::none_of(r.writtenSides.begin(), r.writtenSides.end(), [](const Tree &t) { return math_notation::hasUnits(t); }))
                for (auto &ops : follows(*_statement.plainTarget, r, nullptr))
                    c.alternatives.push_back(std::move(ops));
            else if (dataUnitsOnly(_steps[i]))
                for (auto &ops : follows(*_statement.plainTarget, _steps[i].plain, nullptr))
                    c.alternatives.push_back(std::move(ops));
        }
        // The same when the value to reach is in the data's numbers already
        // (data written "$c = 8$ cm"): "a = 8 \sin 25^\circ \approx 3.38" cm.
        if (!claim && !_statement.plainTarget && before && before == &*_statement.target && targetInDataNumbers()
            && std::any_of(r.writtenSides.begin(), r.writtenSides.end(), [](const Tree &t) { return math_notation::hasUnits(t); })
            && dataUnitsOnly(_steps[i]))
            for (auto &ops : follows(*_statement.target, _steps[i].plain, nullptr))
                c.alternatives.push_back(std::move(ops));
        if (!claim && before && before == &*_statement.target)
            if (std::vector<size_t> ops = labelledQuantity(*before, r); !ops.empty())
                c.alternatives.push_back(std::move(ops));
        if (!claim)
            planFollowing(c, i, before, beforeIndex, disjunction);
        planPosing(c, i, before, claim, seen, school);
        planRestated(c, _steps[i]);
        for (const auto &[l, rr] : r.written)
            for (const Tree &t : {l, rr})
                for (const QString &v : math_notation::variablesOf(t))
                    seen << v;
        // A solved step after equations of the original's unknown: the values
        // the step before had, to name those it drops.
        if (!claim && before && before->hasEquations() && (r.kind == Reading::Kind::Solutions || r.solvedForm) && !original().empty()) {
            const QStringList vars = unknownsOf(before->equationsForSolving());
            if (vars.size() == 1) {
                c.candidates = _jobs.solve(before->equationsForSolving(), vars);
                c.solutions = _jobs.solve(before->equationsForSolving(), vars, original());
            }
        }
        // The steps after an antiderivative work on the statement's integral.
        c.implied = c.implied || _steps[i].antiderivative;
        _checks.push_back(std::move(c));
        if (r.kind != Reading::Kind::None && !_checks.back().implied) {
            before = &_steps[i].reading;
            beforeIndex = int(i);
        }
        if (casesOf(r).size() > 1)
            disjunction = &_steps[i].reading;
    }
}

std::optional<Step> Checker::endStep() const
{
    std::optional<Step> end;
    size_t last = _steps.size();
    while (last > 0 && _steps[last - 1].aside)
        --last;
    if (last > 0) {
        end = _steps[last - 1];
        // Values found one by one from a system: each solved step since the
        // system, the latest for each unknown.
        if (end->reading.kind == Reading::Kind::Equations && end->reading.solvedForm && _checks[last - 1].implied) {
            for (size_t i = last - 1; i-- > 0;) {
                const Reading &r = _steps[i].reading;
                if (!_checks[i].implied)
                    break;
                if (_steps[i].aside || r.kind != Reading::Kind::Equations || !r.solvedForm)
                    continue;
                bool fresh = true;
                for (const auto &[l, rr] : r.written)
                    for (const auto &[l2, r2] : end->reading.written)
                        fresh = fresh && l != l2 && rr != r2;
                if (!fresh)
                    continue;
                end->reading.equations.insert(end->reading.equations.begin(), r.equations.begin(), r.equations.end());
                end->reading.written.insert(end->reading.written.begin(), r.written.begin(), r.written.end());
                end->reading.sides.clear();
                end->reading.writtenSides.clear();
            }
        }
    }
    return end;
}

std::vector<std::optional<bool>> Checker::engineVerdicts()
{
    const size_t n = _steps.size();
    std::vector<std::optional<bool>> engine(n);
    for (size_t i = 0; i < n; ++i) {
        engine[i] = decide(_checks[i].alternatives);
        // A step that states the equation is right when known, else open.
        if (_checks[i].posed && engine[i] == false && !_checks[i].answers)
            engine[i] = std::nullopt;
    }
    // A step that does not follow from the one before may follow from
    // several: from the statement and the steps before it together (a value
    // found two steps earlier put in). Such a look only proves a step right:
    // what it cannot tell leaves the step as it was. The steps not proven
    // wrong count: an open one keeps the verdict from "correct" anyway, and
    // a right step after it is never made wrong. In order, so that a step
    // proven so may serve the next.
    constexpr int kMaxSecondLooks = 12;
    int looks = 0;
    for (size_t i = 0; i < n && looks < kMaxSecondLooks; ++i) {
        const Reading &r = _steps[i].reading;
        if (engine[i] == true || _steps[i].aside || !r.hasEquations())
            continue;
        // Numbers that go on from a value hold as that value, not alone.
        if (numericClaim(r) && (_steps[i].read.continues || _steps[i].saysLimit))
            continue;
        std::vector<std::vector<size_t>> second;
        Equations known;
        if (_statement.target && _statement.target->hasEquations())
            known = _statement.target->equationsForSolving();
        std::map<QString, Tree> found; // the values found before it ("x = 4")
        size_t fromSteps = 0;
        for (size_t j = 0; j < i; ++j) {
            const Reading &before = _steps[j].reading;
            if (engine[j] == false || !before.hasEquations() || before.numbers || _steps[j].aside)
                continue;
            const Equations e = before.equationsForSolving();
            known.insert(known.end(), e.begin(), e.end());
            ++fromSteps;
            if (before.kind == Reading::Kind::Equations && before.solvedForm)
                for (const auto &[letter, value] : before.equations)
                    found[textAt(letter, 1)] = value;
        }
        if (fromSteps > 0) {
            Equations both = known;
            const Equations mine = r.equationsForSolving();
            both.insert(both.end(), mine.begin(), mine.end());
            second.push_back({_jobs.same(known, both, unknownsOf(both), _where)});
        }
        if (r.kind == Reading::Kind::Equations) {
            std::vector<size_t> ops;
            bool closed = true;
            for (const auto &[l, rr] : r.equations) {
                const Tree a = substituted(l, found), b = substituted(rr, found);
                closed = closed && math_notation::variablesOf(a).isEmpty() && math_notation::variablesOf(b).isEmpty();
                ops.push_back(_jobs.equal(a, b));
            }
            if (closed)
                second.push_back(std::move(ops));
        }
        if (second.empty())
            continue;
        _jobs.run();
        ++looks;
        if (decide(second) == true) {
            engine[i] = true;
            for (auto &ops : second)
                _checks[i].alternatives.push_back(std::move(ops));
        }
    }
    // What a step must state truly decides it, whatever else it follows from.
    for (size_t i = 0; i < n; ++i) {
        std::optional<bool> all = true;
        for (size_t op : _checks[i].must) {
            const std::optional<bool> d = _jobs.decision(op, "equal");
            if (d == false)
                all = false;
            else if (!d && all == true)
                all = std::nullopt;
        }
        if (all == false)
            engine[i] = false;
        else if (!all && engine[i] == true)
            engine[i] = std::nullopt;
    }
    return engine;
}

// Whether the last step is a value alone ("Tarda 2 h 30 min") proven equal
// to the step before it, which gives a letter its value: the answer said
// again, in words or another unit.
bool Checker::restatesSolved(const std::vector<std::optional<bool>> &engine) const
{
    std::vector<size_t> shown;
    for (size_t i = 0; i < _steps.size(); ++i)
        if (!_steps[i].aside)
            shown.push_back(i);
    if (shown.size() < 2)
        return false;
    const size_t last = shown.back(), before = shown[shown.size() - 2];
    const Reading &r = _steps[last].reading, &b = _steps[before].reading;
    return engine[last] == true && engine[before] == true && r.kind == Reading::Kind::Expression && r.value() && isConstant(*r.value())
           && b.kind == Reading::Kind::Equations && b.solvedForm;
}

// The exercise's verdict from its steps': it is about what was decided, so a
// step that could not be told neither spoils right work nor makes it
// (known: there is a result or a target to reach).
QString verdictOf(size_t steps, int breaks, int open, bool finished, bool known)
{
    if (steps > 0 && breaks == 0 && finished && (open == 0 || known))
        return QStringLiteral("correct");
    // Nothing to reach and no answer in solved form: whether it is finished
    // cannot be told.
    if (steps > 0 && breaks == 0 && !known)
        return QStringLiteral("undecided");
    if (steps > 0 && breaks == 0 && open > 0)
        return QStringLiteral("undecided");
    if (steps > 0 && (breaks == 1 || breaks == 0))
        return QStringLiteral("partial");
    return QStringLiteral("incorrect");
}

Checker::Outcome Checker::decideSteps(const Opinion *opinion, bool *overruled)
{
    // Each step against the one before, and the end against the result.
    noteIdentities();
    planChecks();
    // The end: the last step, with the values found one by one before it.
    const std::optional<Step> end = endStep();
    std::vector<std::vector<size_t>> reached;
    if (end) {
        if (_result)
            reached = follows(_result->reading, end->reading, nullptr, false);
        else if (_statement.target)
            reached = follows(*_statement.target, end->reading, nullptr, false);
        // The answer worked out in bare numbers with its unit at the end.
        if (!_result && _statement.target)
            if (std::vector<size_t> ops = labelledQuantity(*_statement.target, end->reading); !ops.empty())
                reached.push_back(std::move(ops));
        // Data written as bare numbers with their unit in the words ("$a = 6$
        // cm"): an answer in that unit is read as the number it writes.
        if (!_result && end->plain.kind != Reading::Kind::None && targetInDataNumbers())
            for (auto &ops : follows(*_statement.target, end->plain, nullptr, false))
                reached.push_back(std::move(ops));
        // A side asked in the data's numbers as written, reached by a
        // rounded table value ("b \approx 12 \cdot 0{,}643 = 7{,}716\,\mathrm{cm}").
        if (!_result && _statement.plainTarget)
            if (std::vector<size_t> link = roundedLink(*_statement.plainTarget, end->reading); !link.empty())
                reached.push_back(std::move(link));
        // The data's numbers as written, the unit a label ("a = 10 \cos
        // 35^\circ \approx 8.19" cm for a hypotenuse of 10 cm).
        if (!_result && _statement.plainTarget && dataUnitsOnly(*end))
            for (auto &ops : follows(*_statement.plainTarget, end->plain, nullptr, false))
                reached.push_back(std::move(ops));
    }
    std::vector<std::vector<std::pair<size_t, QString>>> domainOps(_steps.size());
    addDomainChecks(domainOps);
    _jobs.run();

    Outcome o;
    const size_t n = _steps.size();
    o.engine = engineVerdicts();
    // A value outside the statement's domain is wrong, whatever led to it.
    o.outside.resize(n);
    // Candidates listed before a later step picks among them are no answer
    // yet; a later "no solution" drops them all.
    std::optional<size_t> lastSolving;
    for (size_t i = 0; i < n; ++i)
        if (!_steps[i].aside && (_steps[i].reading.hasEquations() || _steps[i].reading.noSolution))
            lastSolving = i;
    bool wrongBefore = false;
    for (size_t i = 0; i < n; ++i) {
        const bool followed = o.engine[i] != false && !wrongBefore;
        wrongBefore = wrongBefore || o.engine[i] == false;
        if (lastSolving && i < *lastSolving)
            continue;
        o.outside[i] = outsideDomain(domainOps[i], followed);
        if (!o.outside[i].isEmpty())
            o.engine[i] = false;
    }
    o.carries = carried(o.engine);
    // The opinion decides only what the engine could not.
    o.ok = o.engine;
    bool differed = false;
    for (size_t i = 0; i < n; ++i) {
        if (!opinion || i >= opinion->ok.size() || !opinion->ok[i])
            continue;
        if (o.engine[i])
            differed = differed || *o.engine[i] != *opinion->ok[i];
        else
            o.ok[i] = opinion->ok[i];
    }
    if (overruled)
        *overruled = differed;

    for (size_t i = 0; i < n; ++i) {
        if (o.carries[i])
            continue;
        if (o.ok[i] == false) {
            ++o.breaks;
            if (!o.firstError)
                o.firstError = i;
        } else if (!o.ok[i]) {
            ++o.open;
        }
    }
    // With nothing to reach but letters asked for: each has its value in a
    // step found right.
    QStringList asked;
    for (const QString &letter : _statement.asked)
        if (!_statement.knowns.given.count(letter) && !asked.contains(letter))
            asked << letter;
    const bool byLetters = !_result && !_statement.target && !asked.isEmpty();
    if (byLetters) {
        o.finished = true;
        for (const QString &letter : asked) {
            bool valued = false;
            for (size_t i = 0; i < n; ++i) {
                const Reading &r = _steps[i].reading;
                valued = valued
                         || (o.engine[i] == true && r.kind == Reading::Kind::Equations && !r.written.empty()
                             && headOf(r.written.front().first) == QLatin1String("v")
                             && textAt(r.written.front().first, 1) == letter && isConstant(r.equations.front().second));
            }
            o.finished = o.finished && valued;
        }
    } else if (end) {
        const std::optional<bool> got = decide(reached);
        if (_result || _statement.target)
            o.finished = got == true && finishedForm(*end);
        else
            o.finished = end->reading.solvedForm || restatesSolved(o.engine);
    }
    // A letter's value is only known right when every step is decided: a
    // step that follows from an open one ("a = c \cos\alpha" posed, then
    // the data put in) proves nothing of the value.
    o.verdict = verdictOf(n, o.breaks, o.open, o.finished, _result || _statement.target || (byLetters && o.open == 0));
    return o;
}

json::Object Checker::run(const Opinion *opinion, bool *overruled)
{
    // First: the steps decided; then what the wrong step should be, and how to go on.
    const Outcome o = decideSteps(opinion, overruled);
    QString hint;
    const QString correction = correctionFor(o, opinion, hint);
    json::Object out;
    out["verdict"] = json::val(o.verdict);
    out["steps"] = stepObjects(o, opinion, hint);
    if (o.firstError)
        out["firstError"] = std::int64_t(*o.firstError);
    out["correction"] = json::val(correction);
    return out;
}

} // namespace math_check::detail

namespace math_check {

using detail::Checker;
using math_check_reading::Step;
using math_check_reading::stepsOfWork;

json::Object check(const Request &request, math_engine::Engine &engine, const std::function<bool()> &gone,
                   const Opinion *opinion, bool *overruled)
{
    Request clean = request;
    clean.statement = math_notation::cleaned(request.statement);
    clean.reference = math_notation::cleaned(request.reference);
    clean.work = math_notation::cleaned(request.work);
    // A Spanish page that writes its decimals with the comma groups
    // thousands with dots ("16.000 \cdot 2.500 = 40.000.000").
    if (clean.language != QLatin1String("en")
        && !math_check_lines::usesDecimalPoint(clean.statement + u'\n' + clean.reference + u'\n' + clean.work)) {
        clean.statement = math_check_lines::dotThousandsJoined(clean.statement);
        clean.reference = math_check_lines::dotThousandsJoined(clean.reference);
        clean.work = math_check_lines::dotThousandsJoined(clean.work);
    }
    Checker checker(clean, engine, gone);
    return checker.run(opinion, overruled);
}

QStringList stepsOf(const QString &work)
{
    QStringList out;
    for (const Step &s : stepsOfWork(math_notation::cleaned(work)))
        out << s.read.latex;
    return out;
}

} // namespace math_check
