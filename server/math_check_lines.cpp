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
        upper.replace(at, QStringLiteral("(%1)").arg(bare(m.captured(3))));
        lower.replace(at, QStringLiteral("(%1)").arg(bare(m.captured(2))));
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

// The values of an unknown written as a set ("x \in \{0, 5\}") as a list of
// its values ("x = 0,\; x = 5").
QString fromSet(const QString &latex)
{
    static const QRegularExpression inSet(QStringLiteral(
        "^\\s*([A-Za-z](?:_\\{?\\w+\\}?)?)\\s*(?:\\\\in\\b|∈)\\s*(?:\\\\left)?\\\\?\\{(.*?)(?:\\\\right)?\\\\?\\}\\s*$"));
    const QRegularExpressionMatch m = inSet.match(latex);
    if (!m.hasMatch())
        return latex;
    // The values, split at the commas outside braces.
    QStringList values;
    QString current;
    int depth = 0;
    for (const QChar c : m.captured(2)) {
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
        equations << m.captured(1) + QStringLiteral(" = ") + v;
    }
    return equations.join(QStringLiteral(",\\; "));
}

// A letter's values written as intervals ("x \in (-2, 2]",
// "x \in (-\infty, 1) \cup [3, \infty)") as inequalities, one for each
// interval ("-2 < x \le 2"; "x < 1,\; 3 \le x").
QString fromIntervals(const QString &latex)
{
    static const QRegularExpression inIntervals(QStringLiteral("^\\s*([A-Za-z])\\s*(?:\\\\in\\b|∈)\\s*(.*)$"));
    static const QRegularExpression interval(QStringLiteral(
        "^(?:\\\\left)?\\s*([\\(\\[\\]])(.*),(.*?)(?:\\\\right)?\\s*([\\)\\]\\[])$"));
    static const QRegularExpression infinity(QStringLiteral("^\\s*([+-]?)\\s*(?:\\\\infty|∞)\\s*$"));
    const QRegularExpressionMatch m = inIntervals.match(latex);
    if (!m.hasMatch() || m.captured(2).trimmed().startsWith(QLatin1String("\\{")))
        return latex;
    const QString x = m.captured(1);
    QStringList out;
    for (const QString &part : m.captured(2).split(QRegularExpression(QStringLiteral("\\\\cup|∪")))) {
        const QRegularExpressionMatch i = interval.match(part.trimmed());
        if (!i.hasMatch())
            return latex;
        const QRegularExpressionMatch lowInfinite = infinity.match(i.captured(2));
        const QRegularExpressionMatch highInfinite = infinity.match(i.captured(3));
        const bool low = !lowInfinite.hasMatch(), high = !highInfinite.hasMatch();
        if ((lowInfinite.hasMatch() && lowInfinite.captured(1) != QLatin1String("-"))
            || (highInfinite.hasMatch() && highInfinite.captured(1) == QLatin1String("-")) || (!low && !high))
            return latex;
        const QString lowRel = i.captured(1) == QLatin1String("[") ? QStringLiteral(" \\le ") : QStringLiteral(" < ");
        const QString highRel = i.captured(4) == QLatin1String("]") ? QStringLiteral(" \\le ") : QStringLiteral(" < ");
        out << (low ? i.captured(2).trimmed() + lowRel : QString()) + x + (high ? highRel + i.captured(3).trimmed() : QString());
    }
    return out.join(QStringLiteral(",\\; "));
}

} // namespace

// A formula's LaTeX with "or" between solutions written as a list.
QString listed(QString latex)
{
    static const QRegularExpression words(QStringLiteral(
        "\\\\(?:text|mathrm|quad|qquad)?\\{\\s*(?:o|ó|or|y|and|u)\\s*\\}|\\\\lor|\\\\vee|\\\\quad|\\\\qquad|\\s(?:o|ó|or)\\s"));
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

Read readLatexStep(QString latex)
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
    // No solution: the empty set.
    static const QRegularExpression empty(QStringLiteral(
        "^[A-Za-z]\\s*(?:\\\\in\\b|∈|=)\\s*(?:\\\\emptyset|\\\\varnothing|∅|\\\\\\{\\s*\\\\\\})$"));
    if (empty.match(latex).hasMatch()) {
        out.noSolution = true;
        return out;
    }
    const QString set = fromIntervals(fromSet(latex));
    const QString opened = openEvaluations(set);
    out.evaluated = opened != set;
    const QString prepared = listed(opened);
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

// The formulas of a line and its words: a line with "$" gives its formulas;
// a line with a backslash is LaTeX; any other line is typed notation.
std::pair<QStringList, QString> formulasOfLine(const QString &line)
{
    QString text = line;
    // "±" typed: read with each sign, written back with "\pm" where they differ.
    if (!line.contains(u'$') && !line.contains(u'\\') && line.contains(u'±')) {
        const auto [plus, words] = formulasOfLine(QString(line).replace(u'±', u'+'));
        const auto [less, unused] = formulasOfLine(QString(line).replace(u'±', u'-'));
        if (plus.size() == 1 && less.size() == 1) {
            // Where the two readings part: "+" against "-", or "-" put before.
            const QString &p = plus[0], &m = less[0];
            qsizetype i = 0;
            while (i < p.size() && i < m.size() && p[i] == m[i])
                ++i;
            if (i < m.size() && m[i] == u'-') {
                if (i < p.size() && p[i] == u'+' && p.mid(i + 1) == m.mid(i + 1))
                    return {{p.left(i) + QStringLiteral("\\pm") + p.mid(i + 1)}, words};
                if (p.mid(i) == m.mid(i + 1))
                    return {{p.left(i) + QStringLiteral("\\pm ") + p.mid(i)}, words};
            }
        }
    }
    static const QRegularExpression leadingRelation(QStringLiteral("^\\s*(=|⇒|→)"));
    QString lead;
    // Braces are LaTeX ("e^{2x}", "x_{1}").
    if (!line.contains(u'$') && !line.contains(u'\\') && (line.contains(u'{') || line.contains(u'}')))
        return {{line.trimmed()}, QString()};
    if (!line.contains(u'$') && !line.contains(u'\\')) {
        // A line of math alone, read whole when no word of the text is in
        // it ("y' = 6x + 5"): runs of letters are functions or units only.
        static const QRegularExpression letterRun(QStringLiteral("[^\\W\\d_]{2,}"));
        static const QStringList functions = {QStringLiteral("sin"), QStringLiteral("cos"), QStringLiteral("tan"),
                                              QStringLiteral("sen"), QStringLiteral("ln"),  QStringLiteral("log"),
                                              QStringLiteral("exp"), QStringLiteral("sqrt"), QStringLiteral("lim")};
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
            mathOnly = functions.contains(run) || math_units::parse(run).has_value()
                       || (run.size() <= 3 && !shortWords.contains(run.toLower()));
        }
        QString whole = line.trimmed();
        while (whole.endsWith(u'.') || whole.endsWith(u','))
            whole.chop(1);
        // A number alone is math ("8", "12,5"), as a signed one is.
        static const QRegularExpression number(QStringLiteral("^[+\\-−]?\\d+(?:[.,]\\d+)?$"));
        if (number.match(whole).hasMatch()) {
            const std::optional<QString> latex = math_notation::plainToLatex(QString(whole).replace(u',', u'.'));
            return {{latex ? *latex : whole}, QString()};
        }
        if (mathOnly && !whole.startsWith(u'=') && !whole.contains(u'±'))
            if (const std::optional<QString> latex = math_notation::plainToLatex(whole))
                return {{*latex}, QString()};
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
    } else if (!line.contains(u'$')) {
        return {{line.trimmed()}, QString()};
    }
    QStringList formulas;
    QString words = text;
    // Formulas joined by connectors alone are one step ("$x = 2$ o $x = 3$");
    // after other words, the step is the formulas before them.
    static const QRegularExpression joining(QStringLiteral("^\\s*(?:o|ó|or|y|and|u|,|;)?\\s*$"), QRegularExpression::CaseInsensitiveOption);
    qsizetype firstStart = -1, lastEnd = -1;
    for (auto it = dollars().globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (lastEnd >= 0 && !joining.match(text.mid(lastEnd, m.capturedStart() - lastEnd)).hasMatch())
            break;
        if (firstStart < 0)
            firstStart = m.capturedStart();
        lastEnd = m.capturedEnd();
        formulas << (m.capturedLength(1) > 0 ? m.captured(1) : m.captured(2)).trimmed();
    }
    if (firstStart >= 0)
        words = text.left(firstStart) + QStringLiteral(" ") + text.mid(lastEnd);
    words = words.simplified();
    // Joining words between values of one unknown ("x = 2 o x = 3").
    QString rest = words;
    static const QRegularExpression connectors(QStringLiteral("\\b(?:o|ó|or|y|and|u)\\b|[,;.:]"), QRegularExpression::CaseInsensitiveOption);
    rest.remove(connectors);
    if (formulas.size() > 1 && rest.trimmed().isEmpty())
        words.clear();
    if (!formulas.isEmpty() && !lead.isEmpty())
        formulas.front() = lead + formulas.front();
    if (formulas.size() > 1)
        return {{formulas.join(QStringLiteral(",\\; "))}, words};
    return {formulas, words};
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
