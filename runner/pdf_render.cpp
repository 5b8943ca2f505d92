// The PDF work's pure parts, the same on every platform.
#include "pdf_render.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace pdf_render {

QSize renderSize(QSizeF pagePoints)
{
    const double width = pagePoints.width();
    const double height = pagePoints.height();
    const double longSide = std::max(width, height);
    if (!std::isfinite(longSide) || !(longSide > 0) || width < 0 || height < 0)
        return {};
    const double scale = 2000.0 / longSide;
    const auto side = [scale](double v) { return int(std::max(std::lround(v * scale), 1L)); };
    return {side(width), side(height)};
}

QString joinOcrLines(const QStringList &lines)
{
    QString text;
    for (const QString &line : lines) {
        if (!text.isEmpty())
            text += u'\n';
        text += line;
    }
    return text;
}

QStringList ocrLanguageCandidates(const QStringList &userLanguages)
{
    static const std::pair<const char *, const char *> kNames[] = {
        {"es", "spa"}, {"en", "eng"}, {"fr", "fra"}, {"de", "deu"}, {"it", "ita"},
        {"pt", "por"}, {"ca", "cat"}, {"nl", "nld"}, {"gl", "glg"}, {"eu", "eus"},
    };
    QStringList out;
    for (const QString &tag : userLanguages) {
        const QString primary = tag.section(QRegularExpression(QStringLiteral("[-_.@]")), 0, 0).toLower();
        for (const auto &[iso, name] : kNames) {
            if (primary == QLatin1String(iso) && !out.contains(QLatin1String(name)))
                out << QString::fromLatin1(name);
        }
    }
    return out;
}

QString normalisePath(const QString &path)
{
    QString p = path;
    p.replace(u'\\', u'/');
    return p;
}

} // namespace pdf_render
