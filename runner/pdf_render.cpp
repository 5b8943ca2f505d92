// The PDF work's pure parts, the same on every platform.
#include "pdf_render.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace pdf_render {

// Works out the pixel size for a page, the recogniser's language names, and whether a page's own
// text is good enough to use. Language lists pass through one tag lookup that drops what it does
// not know, so a result may be empty. Layer text is first cleaned by textLayerText and can then be
// judged by usableTextLayer; no function keeps state between calls.
QSize renderSize(QSizeF pagePoints)
{
    const double width = pagePoints.width();
    const double height = pagePoints.height();
    const double longSide = std::max(width, height);
    if (!std::isfinite(longSide) || !(longSide > 0) || width < 0 || height < 0)
        return {};
    const double scale = 2000.0 / longSide;
    // The longer side becomes 2000 pixels: 595 x 842 points gives 1413 x 2000. The minimum of 1
    // keeps a very thin page from rounding to zero width.
    const auto side = [scale](double v) { return int(std::max(std::lround(v * scale), 1L)); };
    return {side(width), side(height)};
}

namespace {

// The Tesseract name of a language tag ("es", "es-ES", "es_MX.UTF-8"), or "".
QString ocrName(const QString &tag)
{
    static const std::pair<const char *, const char *> kNames[] = {
        {"es", "spa"}, {"en", "eng"}, {"fr", "fra"}, {"de", "deu"}, {"it", "ita"},
        {"pt", "por"}, {"ca", "cat"}, {"nl", "nld"}, {"gl", "glg"}, {"eu", "eus"},
    };
    static const QRegularExpression separators(QStringLiteral("[-_.@]"));
    const QString primary = tag.trimmed().section(separators, 0, 0).toLower();
    for (const auto &[iso, name] : kNames)
        if (primary == QLatin1String(iso))
            return QString::fromLatin1(name);
    return {};
}

bool unreadable(char32_t c)
{
    return c == 0xFFFD || (c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000
           || QChar::category(c) == QChar::Other_NotAssigned;
}

} // namespace

QStringList ocrLanguageCandidates(const QStringList &userLanguages)
{
    QStringList out;
    for (const QString &tag : userLanguages) {
        const QString name = ocrName(tag);
        if (!name.isEmpty() && !out.contains(name))
            out << name;
    }
    return out;
}

QStringList ocrLanguageAttempts(const QStringList &attempts)
{
    QStringList out;
    for (const QString &attempt : attempts) {
        // Order is kept and repeats merge within an attempt: "es-ES+xx+en" becomes "spa+eng", and
        // "es+es-MX" just "spa".
        const QString names = ocrLanguageCandidates(attempt.split(u'+')).join(u'+');
        if (!names.isEmpty() && !out.contains(names))
            out << names;
    }
    return out;
}

QString textLayerText(const QString &layer)
{
    QString text = layer;
    // Pairs go first, or the next replacement would turn each into two line feeds.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    // This and the tab replacement must precede the removal of control characters, which would
    // delete both and join the words around them.
    text.replace(QChar(0x02), u'-');
    text.replace(u'\t', u' ');
    text.removeIf([](QChar c) { return c != u'\n' && c.category() == QChar::Other_Control; });
    QStringList lines = text.split(u'\n');
    for (QString &line : lines) {
        qsizetype end = line.size();
        while (end > 0 && line.at(end - 1).isSpace())
            --end;
        line.truncate(end);
    }
    return lines.join(u'\n').trimmed();
}

bool usableTextLayer(const QString &text)
{
    qsizetype readable = 0, letters = 0, unread = 0;
    // Whole code points, so a surrogate pair counts once.
    for (const char32_t c : text.toUcs4()) {
        if (QChar::isSpace(c))
            continue;
        if (unreadable(c)) {
            ++unread;
            continue;
        }
        ++readable;
        if (QChar::isLetterOrNumber(c))
            ++letters;
    }
    // At most a tenth may be unreadable: 3 beside 27 readable passes, 3 beside 26 fails. Empty
    // text fails on letters.
    return letters >= 3 && unread * 10 <= readable + unread;
}

QString normalisePath(const QString &path)
{
    QString p = path;
    p.replace(u'\\', u'/');
    return p;
}

} // namespace pdf_render
