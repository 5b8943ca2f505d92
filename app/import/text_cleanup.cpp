#include "import/text_cleanup.h"

namespace text_cleanup {

namespace {

// A character no reader can say: a symbol font's private-use picture, the
// replacement character, a control character (and a surrogate, looked at
// again with its pair).
bool isStray(QChar c)
{
    // Printable ASCII and Latin-1, nearly every character of a page, never are.
    const char16_t u = c.unicode();
    if ((u >= 0x20 && u < 0x7F) || (u >= 0xA0 && u <= 0xFF))
        return false;
    if (c == u'\n' || c == u'\t' || c == u'\r')
        return false;
    switch (c.category()) {
    case QChar::Other_PrivateUse:
    case QChar::Other_Control:
    case QChar::Other_Surrogate:
        return true;
    default:
        return c == QChar(0xFFFD);
    }
}

bool isBlank(QChar c) { return c == u' ' || c == u'\t' || c == QChar(0xA0) || c == QChar(0x2007) || c == QChar(0x202F); }

// A character that opens a list item: bullets and dashes, the symbols that
// stand for bullets, and the Latin-1 characters that symbol fonts draw as
// bullets ("§" a square, "Ø" an arrow head, "ü" a check mark in Wingdings).
bool isMarker(QChar c)
{
    if (c.category() == QChar::Symbol_Other)
        return true;
    switch (c.unicode()) {
    case u'•': case u'◦': case u'‣': case u'⁃': case u'∙': case u'·': case u'●': case u'○': case u'■': case u'□':
    case u'▪': case u'▫': case u'◆': case u'◇': case u'►': case u'▸': case u'▹': case u'▶': case u'➢': case u'➤':
    case u'-': case u'–': case u'—': case u'*': case u'§': case u'Ø': case u'ü':
        return true;
    default:
        return false;
    }
}

// The opening markers of a line: the part [first, second) to remove, empty
// when it has none.
std::pair<qsizetype, qsizetype> openingMarkers(QStringView line)
{
    qsizetype i = 0;
    while (i < line.size() && isBlank(line[i]))
        ++i;
    qsizetype at = i;
    for (;;) {
        qsizetype m = at;
        while (m < line.size() && (isMarker(line[m]) || (isStray(line[m]) && !line[m].isSurrogate())))
            ++m;
        // A Word list of "o" bullets (Courier New) puts a tab after the letter.
        if (m == at && m + 1 < line.size() && line[m] == u'o' && line[m + 1] == u'\t')
            ++m;
        qsizetype after = m;
        while (after < line.size() && isBlank(line[after]))
            ++after;
        // Only a marker followed by a blank (or ending the line) opens an
        // item: "-5 °C" and "*nota*" keep theirs.
        if (m == at || (after == m && after < line.size()))
            break;
        at = after;
    }
    return {i, at};
}

} // namespace

QString withoutMarkers(const QString &text)
{
    // First the markers that open lines, strays among them (a private-use
    // bullet before a tab), then the strays left anywhere.
    // (Most texts have none: they are not copied.)
    QString lines;
    bool cut = false;
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            end = text.size();
        const QStringView line = QStringView(text).mid(start, end - start);
        const auto [from, to] = openingMarkers(line);
        if (from != to && !cut) {
            lines.reserve(text.size());
            lines += QStringView(text).left(start);
            cut = true;
        }
        if (cut) {
            lines += line.left(from);
            lines += line.mid(to);
            if (end < text.size())
                lines += u'\n';
        }
        start = end + 1;
    }
    if (!cut)
        lines = text;
    qsizetype first = 0;
    while (first < lines.size() && !isStray(lines[first]))
        ++first;
    if (first == lines.size())
        return lines;
    QString out;
    out.reserve(lines.size());
    out += QStringView(lines).left(first);
    for (qsizetype i = first; i < lines.size(); ++i) {
        const QChar c = lines[i];
        if (!isStray(c)) {
            out += c;
            continue;
        }
        if (c.isHighSurrogate() && i + 1 < lines.size() && lines[i + 1].isLowSurrogate()) {
            // A private-use character of the supplementary planes goes whole;
            // any other pair stays.
            const char32_t code = QChar::surrogateToUcs4(c, lines[i + 1]);
            if (QChar::category(code) != QChar::Other_PrivateUse) {
                out += c;
                out += lines[i + 1];
            }
            ++i;
            continue;
        }
        // Between two letters or numbers, a blank keeps the words apart.
        qsizetype next = i + 1;
        while (next < lines.size() && isStray(lines[next]))
            ++next;
        if (!out.isEmpty() && out.back().isLetterOrNumber() && next < lines.size() && lines[next].isLetterOrNumber())
            out += u' ';
    }
    return out;
}

} // namespace text_cleanup
