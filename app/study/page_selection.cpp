/*
 * Converts between typed page ranges and lists of zero-based page indices. Parsing first tightens
 * the hyphens, then cuts the text at commas, semicolons and white space, and reads each token as
 * one number or a forward range. The pages gather in a std::set, which puts them in order and
 * drops repeats. The first bad token throws, so a caller gets the whole selection or none of it.
 */
#include "study/page_selection.h"

#include "core/errors.h"
#include "text/text_analysis.h"

#include <algorithm>
#include <charconv>
#include <set>

namespace page_selection {

namespace {

const QString kNoPage = QStringLiteral("Selecciona al menos una página.");

bool isAsciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// White space around every hyphen is removed ("1 - 3" becomes "1-3").
QString tightenHyphens(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c == QLatin1Char('-')) {
            // Spaces already copied are taken back here, and those after a hyphen are skipped
            // below. Otherwise "1 - 3" would be cut at its spaces into three tokens.
            while (!out.isEmpty() && text_analysis::isSpace(out.back()))
                out.chop(1);
            out += c;
        } else if (!(text_analysis::isSpace(c) && !out.isEmpty() && out.back() == QLatin1Char('-'))) {
            out += c;
        }
    }
    return out;
}

bool isSeparator(QChar c) { return c == QLatin1Char(',') || c == QLatin1Char(';') || text_analysis::isSpace(c); }

// A run of ASCII digits as a 64-bit integer; none when it is too large.
std::optional<qint64> numberOf(QStringView digits)
{
    const QByteArray latin = digits.toLatin1();
    qint64 value = 0;
    const auto [end, error] = std::from_chars(latin.data(), latin.data() + latin.size(), value);
    if (error != std::errc() || end != latin.data() + latin.size())
        return std::nullopt;
    return value;
}

} // namespace

QList<int> parsePageSelection(const QString &text, int count)
{
    const QString tight = tightenHyphens(text.trimmed());
    if (tight.isEmpty())
        throw FormatError(kNoPage);

    std::set<int> chosen;
    qsizetype i = 0;
    const qsizetype n = tight.size();
    while (i < n) {
        while (i < n && isSeparator(tight[i]))
            ++i;
        const qsizetype start = i;
        while (i < n && !isSeparator(tight[i]))
            ++i;
        // Separators at the end of the text, as in "1,", leave an empty token.
        if (start == i)
            continue;
        const QStringView token = QStringView(tight).mid(start, i - start);
        const QString invalid = QStringLiteral("Rango no válido: ") + token.toString();

        // digits, optionally "-" and digits
        qsizetype k = 0;
        while (k < token.size() && isAsciiDigit(token[k]))
            ++k;
        const qsizetype firstEnd = k;
        // While secondStart equals firstEnd the token has no hyphen; with one it lies one past it.
        qsizetype secondStart = k;
        if (k < token.size() && token[k] == QLatin1Char('-')) {
            secondStart = ++k;
            while (k < token.size() && isAsciiDigit(token[k]))
                ++k;
        }
        // Refuses "-3" (no first number), "1-3-5" (k stops at the second hyphen) and "4-" (nothing
        // after it).
        if (firstEnd == 0 || k != token.size() || (secondStart != firstEnd && k == secondStart))
            throw FormatError(invalid);
        const std::optional<qint64> first = numberOf(token.left(firstEnd));
        const std::optional<qint64> last = secondStart == firstEnd ? first : numberOf(token.mid(secondStart));
        if (!first || !last || *last < *first)
            throw FormatError(invalid);
        // Checked before the loop, so that a huge range is never walked and the cast to int loses
        // nothing. With 5 pages, "0-9" reports page 0 and "4-9" reports page 9.
        if (*first < 1 || *last > count) {
            const qint64 missing = *first < 1 ? *first : *last;
            throw FormatError(QStringLiteral("La página %1 no existe (el cuaderno tiene %2)").arg(missing).arg(count));
        }
        for (qint64 page = *first; page <= *last; ++page)
            chosen.insert(int(page - 1));
    }
    // Reached by text made of separators alone, such as ",;".
    if (chosen.empty())
        throw FormatError(kNoPage);
    return QList<int>(chosen.begin(), chosen.end());
}

QString compactPageSelection(const QList<int> &indices)
{
    QList<int> sorted = indices;
    std::sort(sorted.begin(), sorted.end());
    // A repeat would break a run in two: 0, 1, 1, 2 would give "1-2, 2-3" instead of "1-3".
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    QStringList runs;
    for (qsizetype i = 0; i < sorted.size();) {
        qsizetype j = i;
        while (j + 1 < sorted.size() && sorted[j + 1] == sorted[j] + 1)
            ++j;
        const QString first = QString::number(qint64(sorted[i]) + 1);
        runs.append(j == i ? first : first + QLatin1Char('-') + QString::number(qint64(sorted[j]) + 1));
        i = j + 1;
    }
    return runs.join(QStringLiteral(", "));
}

} // namespace page_selection
