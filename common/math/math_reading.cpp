#include "math_reading.h"

#include "math_notation.h"
#include "math_units.h"

#include <QRegularExpression>

namespace math_reading {

namespace {

// Characters that make a word read as math: digits, operators, relations,
// superscripts, roots and brackets.
bool hasMathMark(const QString &word)
{
    static const QString marks = QStringLiteral("0123456789=+-−*/^·×÷<>≤≥≠≈√()²³⁴⁵⁶⁷⁸⁹⁰¹⁻_");
    for (const QChar c : word)
        if (marks.contains(c))
            return true;
    return false;
}

bool hasOperator(const QString &word)
{
    static const QString operators = QStringLiteral("=+-−*/^·×÷<>≤≥≠≈√²³⁴⁵⁶⁷⁸⁹⁰¹⁻");
    for (const QChar c : word)
        if (operators.contains(c))
            return true;
    return false;
}

bool hasLetter(const QString &word)
{
    for (const QChar c : word)
        if (c.isLetter())
            return true;
    return false;
}

bool hasDigit(const QString &word)
{
    for (const QChar c : word)
        if (c.isDigit())
            return true;
    return false;
}

// A word that may stand inside a formula: math marks, one letter (a
// variable), a function's name or a unit after a number.
bool mathWord(const QString &word, const QString &before)
{
    if (word.isEmpty())
        return false;
    if (hasMathMark(word)) {
        // A word with letters runs of two or more (a word of the text with a
        // bracket or a hyphen) is not math unless those runs are functions.
        static const QRegularExpression letters(QStringLiteral("[^\\W\\d_]{2,}"));
        auto it = letters.globalMatch(word);
        static const QStringList functions = {QStringLiteral("sin"), QStringLiteral("cos"), QStringLiteral("tan"),
                                              QStringLiteral("sen"), QStringLiteral("ln"),  QStringLiteral("log"),
                                              QStringLiteral("exp"), QStringLiteral("sqrt"), QStringLiteral("lim")};
        while (it.hasNext()) {
            const QString run = it.next().captured();
            if (!functions.contains(run) && !math_units::parse(run))
                return false;
        }
        return true;
    }
    if (word.size() == 1 && word[0].isLetter())
        return true;
    // A unit after a number ("20 m/s", "3 kg").
    return hasDigit(before) && !hasLetter(before.right(1)) && math_units::parse(word).has_value();
}

// Punctuation that closes a sentence, not a formula.
qsizetype trailingPunctuation(const QString &word)
{
    qsizetype n = 0;
    while (n < word.size() && QStringLiteral(".,;:!?").contains(word[word.size() - 1 - n]))
        ++n;
    return n;
}

struct Word {
    qsizetype start;
    qsizetype end;
};

bool operatorAt(const QString &word, bool atEnd)
{
    if (word.isEmpty())
        return false;
    return hasOperator(QString(atEnd ? word.back() : word.front()));
}

QString lineFromTyped(const QString &line)
{
    if (line.contains(u'$') || line.contains(u'\\'))
        return line;
    static const QRegularExpression wordExpression(QStringLiteral("\\S+"));
    std::vector<Word> words;
    QStringList texts;
    auto it = wordExpression.globalMatch(line);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        words.push_back({m.capturedStart(), m.capturedEnd()});
        texts << m.captured();
    }
    // Which words may stand in a formula. A one-letter conjunction ("y",
    // "o", "a", "e", "u") is a word of the text unless an operator touches it.
    static const QStringList conjunctions = {QStringLiteral("y"), QStringLiteral("o"), QStringLiteral("a"),
                                             QStringLiteral("e"), QStringLiteral("u"), QStringLiteral("I")};
    std::vector<bool> math(words.size());
    std::vector<qsizetype> cuts(words.size());
    for (size_t k = 0; k < words.size(); ++k) {
        QString word = texts[qsizetype(k)];
        cuts[k] = trailingPunctuation(word);
        word.chop(cuts[k]);
        const QString before = k > 0 && cuts[k - 1] == 0 ? texts[qsizetype(k) - 1] : QString();
        math[k] = mathWord(word, before);
        if (math[k] && conjunctions.contains(word)) {
            const bool touched = (k > 0 && cuts[k - 1] == 0 && operatorAt(texts[qsizetype(k) - 1], true))
                                 || (cuts[k] == 0 && k + 1 < words.size() && operatorAt(texts[qsizetype(k) + 1], false));
            math[k] = touched;
        }
    }
    QString out;
    qsizetype at = 0;
    size_t i = 0;
    while (i < words.size()) {
        if (!math[i]) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < words.size() && math[j]) {
            ++j;
            if (cuts[j - 1] > 0)
                break; // a formula ends at the sentence's punctuation
        }
        const qsizetype runStart = words[i].start;
        qsizetype runEnd = words[j - 1].end;
        runEnd -= trailingPunctuation(line.mid(runStart, runEnd - runStart));
        const QString run = line.mid(runStart, runEnd - runStart);
        // A formula needs an operation or a letter beside a number: a lone
        // number or letter stays text, and so does a unit named alone ("in km/h").
        if ((hasOperator(run) || (hasDigit(run) && hasLetter(run))) && !(!hasDigit(run) && math_units::parse(run))) {
            if (const std::optional<QString> latex = math_notation::plainToLatex(run)) {
                out += line.mid(at, runStart - at);
                out += u'$' + *latex + u'$';
                at = runEnd;
            }
        }
        i = j;
    }
    out += line.mid(at);
    return out;
}

} // namespace

QString fromTyped(const QString &typed)
{
    const QStringList lines = typed.left(kTypedRead).split(u'\n');
    QStringList out;
    for (QString line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        out << lineFromTyped(line);
    }
    return out.join(u'\n');
}

QString writtenThenTyped(const QString &written, const QString &typed)
{
    const QString read = typed.left(kTypedRead);
    if (read.trimmed().isEmpty())
        return written;
    return written + (written.isEmpty() ? QString() : QStringLiteral("\n\n")) + fromTyped(read);
}

QString fromRecognised(const QString &text)
{
    QStringList out;
    for (QString line : text.split(u'\n')) {
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        line.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
        line.replace(QStringLiteral("$"), QStringLiteral("\\$"));
        out << line;
    }
    return out.join(u'\n');
}

} // namespace math_reading
