#include "study_image.h"

#include "pdf_render.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QtEndian>

#include <algorithm>

namespace study_image {

namespace {

const QByteArray kPrefix = QByteArrayLiteral("data:image/png;base64,");
const QByteArray kSignature = QByteArrayLiteral("\x89PNG\r\n\x1a\n");

bool base64Char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Strict: groups of four, "=" only as the last one or two characters.
bool strictBase64(const char *p, qsizetype n)
{
    if (n == 0 || n % 4 != 0)
        return false;
    qsizetype padding = 0;
    if (p[n - 1] == '=')
        padding = p[n - 2] == '=' ? 2 : 1;
    for (qsizetype i = 0; i < n - padding; ++i)
        if (!base64Char(p[i]))
            return false;
    return true;
}

// Cut at the last line end or blank before the limit, on a grapheme boundary.
QString bounded(const QString &text)
{
    if (text.size() <= kMaxReading)
        return text;
    qsizetype end = kMaxReading;
    const qsizetype lineEnd = text.lastIndexOf(u'\n', kMaxReading);
    const qsizetype blank = text.lastIndexOf(u' ', kMaxReading);
    const qsizetype cut = std::max(lineEnd, blank);
    if (cut > kMaxReading / 2)
        end = cut;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    graphemes.setPosition(end);
    if (!graphemes.isAtBoundary())
        end = std::max<qsizetype>(0, graphemes.toPreviousBoundary());
    return text.left(end).trimmed();
}

} // namespace

std::optional<QImage> decode(const QByteArray &dataUri, QString &error)
{
    if (!dataUri.startsWith(kPrefix)) {
        error = QStringLiteral("La imagen de la página debe ser un PNG en base64 (data:image/png;base64,…).");
        return std::nullopt;
    }
    const char *data = dataUri.constData() + kPrefix.size();
    const qsizetype n = dataUri.size() - kPrefix.size();
    if (!strictBase64(data, n)) {
        error = QStringLiteral("La imagen de la página no está en base64 válido.");
        return std::nullopt;
    }
    const qsizetype padding = data[n - 1] == '=' ? (data[n - 2] == '=' ? 2 : 1) : 0;
    if (n / 4 * 3 - padding > kMaxBytes) {
        error = QStringLiteral("La imagen de esta página supera 4 MB.");
        return std::nullopt;
    }
    const QByteArray png = QByteArray::fromBase64(QByteArray::fromRawData(data, n));
    // The signature, then the header chunk with the size.
    if (png.size() < 24 || !png.startsWith(kSignature) || png.mid(12, 4) != "IHDR") {
        error = QStringLiteral("La imagen de la página no es un PNG.");
        return std::nullopt;
    }
    const quint32 width = qFromBigEndian<quint32>(png.constData() + 16);
    const quint32 height = qFromBigEndian<quint32>(png.constData() + 20);
    if (width == 0 || height == 0 || width > quint32(kMaxSide) || height > quint32(kMaxSide)
        || qint64(width) * qint64(height) > kMaxPixels) {
        error = QStringLiteral("La imagen de la página es demasiado grande: como máximo %1 por %1 píxeles y %2 "
                               "millones de píxeles.")
                    .arg(kMaxSide)
                    .arg(kMaxPixels / 1'000'000);
        return std::nullopt;
    }
    QBuffer buffer;
    buffer.setData(png);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    reader.setAutoDetectImageFormat(false);
    // Room for the checked size in 32-bit pixels, and no more.
    reader.setAllocationLimit(int(std::max<qint64>(1, kMaxPixels * 4 / (1024 * 1024)) + 1));
    QImage image = reader.read();
    if (image.isNull() || image.width() != int(width) || image.height() != int(height)) {
        error = QStringLiteral("No se pudo leer la imagen de la página.");
        return std::nullopt;
    }
    return image;
}

Reading read(const QImage &image, bool english, const Limits &limits)
{
    const QString languages = english ? QStringLiteral("eng+spa") : QStringLiteral("spa+eng");
    Reading reading;
    reading.model = pdf_render::RecognitionEngine() + QStringLiteral(" (") + languages + u')';

    // Transparent pixels read as white paper.
    QImage page(image.size(), QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        QPainter painter(&page);
        painter.drawImage(0, 0, image);
    }
    // A page's longer side is about 11 inches.
    const double dpi = std::clamp(std::max(page.width(), page.height()) / 11.0, 70.0, 600.0);
    QStringList lines;
    pdf_render::RecognitionLimits bounds;
    bounds.threads = 1;
    bounds.timeLimitMs = limits.timeLimitMs;
    bounds.cancelled = limits.cancelled;
    bounds.minLineConfidence = limits.minLineConfidence;
    try {
        if (pdf_render::RecognizeImage(page, dpi, {languages}, lines, bounds))
            reading.text = bounded(pdf_render::joinOcrLines(lines).trimmed());
    } catch (const std::runtime_error &) {
        reading.text.clear();
    }
    if (reading.text.trimmed().isEmpty()) {
        reading.blank = true;
        reading.text = english ? QStringLiteral("No text was recognised in the image of this page.")
                               : QStringLiteral("No se reconoció texto en la imagen de esta página.");
    }
    return reading;
}

} // namespace study_image
