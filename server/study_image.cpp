/*
 * Turns a base64 PNG data URI into a bounded grey picture and turns such a picture into text.
 * decode() checks the text, the file size and the header dimensions in that order, so each costly
 * step starts only after its input is known to be within limits. It first tries libpng row by row,
 * shrinking as it goes, and falls back to Qt's reader when that returns false. read() passes the
 * grey pixels to the OCR engine and cuts the text to length; a failed recognition becomes a fixed
 * sentence with the blank flag set.
 */
#include "study_image.h"

#include "ocr/ocr.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QtEndian>

#include <png.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace study_image {

namespace {

const QByteArray kPrefix = QByteArrayLiteral("data:image/png;base64,");
const QByteArray kSignature = QByteArrayLiteral("\x89PNG\r\n\x1a\n");

// The standard alphabet only: the URL-safe "-" and "_" are refused, and so are line breaks.
bool base64Char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Strict: groups of four, "=" only as the last one or two characters.
bool strictBase64(const char *p, qsizetype n)
{
    // Past this test n is at least 4, so the looks at p[n - 1] and p[n - 2] stay inside the text.
    if (n == 0 || n % 4 != 0)
        return false;
    qsizetype padding = 0;
    if (p[n - 1] == '=')
        padding = p[n - 2] == '=' ? 2 : 1;
    // Only the counted padding is skipped: "QUI=" passes, while "A===" counts two and fails on the
    // "=" left in second place.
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
    // The search starts at index kMaxReading itself, so a blank just past the limit still lets the
    // last word stay whole. With no match both results are -1.
    const qsizetype lineEnd = text.lastIndexOf(u'\n', kMaxReading);
    const qsizetype blank = text.lastIndexOf(u' ', kMaxReading);
    const qsizetype cut = std::max(lineEnd, blank);
    // A break in the first half would throw away too much text, so the cut then stays at the
    // limit, 21,000.
    if (cut > kMaxReading / 2)
        end = cut;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    graphemes.setPosition(end);
    if (!graphemes.isAtBoundary())
        end = std::max<qsizetype>(0, graphemes.toPreviousBoundary());
    return text.left(end).trimmed();
}

// Transparent pixels read as white paper; grey, as recognition reads it.
QImage onWhite(const QImage &image)
{
    QImage page(image.size(), QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        // The inner scope ends the painter before the page is converted. The page has no alpha of
        // its own, so drawing blends the picture into the white.
        QPainter painter(&page);
        painter.drawImage(0, 0, image);
    }
    return page.convertToFormat(QImage::Format_Grayscale8);
}

// A cursor over bytes it does not own; at never passes size, which keeps the subtraction in
// readPngBytes from wrapping.
struct PngSource {
    const uchar *data;
    std::size_t size;
    std::size_t at;
};

void readPngBytes(png_structp png, png_bytep out, png_size_t count)
{
    auto *source = static_cast<PngSource *>(png_get_io_ptr(png));
    // png_error does not return: it jumps to the setjmp in readGrey, so the copy below never runs
    // short of data.
    if (source->size - source->at < count)
        png_error(png, "cut short");
    std::memcpy(out, source->data + source->at, count);
    source->at += count;
}

// Reads a PNG that is not interlaced row by row into grey on white, each
// factor × factor block of pixels averaged into one of grey. False when it
// cannot (interlaced, or broken): grey is then not to be used.
bool readGrey(const QByteArray &bytes, quint32 width, quint32 height, int factor, QImage &grey,
              std::vector<quint8> &row, std::vector<quint32> &sums)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    PngSource source{reinterpret_cast<const uchar *>(bytes.constData()), std::size_t(bytes.size()), 0};
    // libpng reports a broken file by jumping back here; nothing between
    // here and the end owns memory of its own.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &source, readPngBytes);
    png_set_user_limits(png, png_uint_32(kMaxSide), png_uint_32(kMaxSide));
    png_read_info(png, info);
    // The caller sized grey, row and sums from width and height, so a picture of another size
    // would write outside them.
    if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE || png_get_image_width(png, info) != width
        || png_get_image_height(png, info) != height) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // Every kind of PNG as 8-bit red, green, blue and alpha.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    // libpng writes this many bytes per row; it must match the four per pixel that row holds.
    if (png_get_rowbytes(png, info) != row.size()) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    const quint32 f = quint32(factor);
    for (quint32 y = 0; y < height; ++y) {
        png_read_row(png, row.data(), nullptr);
        const quint8 *p = row.data();
        for (quint32 x = 0; x < width; ++x, p += 4) {
            // The weights add up to 256, so white stays exactly 255 after the shift.
            const quint32 luma = (quint32(p[0]) * 77 + quint32(p[1]) * 150 + quint32(p[2]) * 29) >> 8;
            // Blends over white, with 127 for rounding: black at alpha 128 gives (0 + 32385 + 127)
            // / 255 = 127. sums must be all zero on entry.
            sums[x / f] += (luma * p[3] + 255 * (255 - quint32(p[3])) + 127) / 255;
        }
        if ((y + 1) % f != 0 && y + 1 != height)
            continue;
        // Blocks at the lower and right edges may be partial: with height 5 and factor 2, row 4
        // closes a block of one row, and dividing by 2 would darken it.
        const quint32 rows = y % f + 1;
        uchar *line = grey.scanLine(int(y / f));
        for (int ox = 0; ox < grey.width(); ++ox) {
            const quint32 columns = std::min(f, width - quint32(ox) * f);
            line[ox] = uchar(sums[std::size_t(ox)] / (columns * rows));
            sums[std::size_t(ox)] = 0;
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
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
    // Works out the decoded size before decoding: 4 characters with one "=" give 3 - 1 = 2 bytes.
    if (n / 4 * 3 - padding > kMaxBytes) {
        error = QStringLiteral("La imagen de esta página supera 4 MB.");
        return std::nullopt;
    }
    // fromRawData only borrows the characters; the decoded result has its own memory.
    const QByteArray png = QByteArray::fromBase64(QByteArray::fromRawData(data, n));
    // The signature, then the header chunk with the size.
    if (png.size() < 24 || !png.startsWith(kSignature) || png.mid(12, 4) != "IHDR") {
        error = QStringLiteral("La imagen de la página no es un PNG.");
        return std::nullopt;
    }
    const quint32 width = qFromBigEndian<quint32>(png.constData() + 16);
    const quint32 height = qFromBigEndian<quint32>(png.constData() + 20);
    // Both limits matter: 12,000 by 12,000 passes the side test but has 144 million pixels.
    if (width == 0 || height == 0 || width > quint32(kMaxSide) || height > quint32(kMaxSide)
        || qint64(width) * qint64(height) > kMaxPixels) {
        error = QStringLiteral("La imagen de la página es demasiado grande: como máximo %1 por %1 píxeles y %2 "
                               "millones de píxeles.")
                    .arg(kMaxSide)
                    .arg(kMaxPixels / 1'000'000);
        return std::nullopt;
    }
    // Whole factors down to kReadPixels at most, read in rows: the full-size
    // picture is never held.
    int factor = 1;
    // For example, 6000 by 6000 is 36 million pixels, over 12 million, so factor becomes 2 and the
    // result is 3000 by 3000.
    while (qint64(width) * qint64(height) > kReadPixels * qint64(factor) * qint64(factor))
        ++factor;
    QImage grey(int((width + quint32(factor) - 1) / quint32(factor)), int((height + quint32(factor) - 1) / quint32(factor)),
                QImage::Format_Grayscale8);
    // These buffers live here, outside readGrey, so a jump out of libpng skips no destructor of
    // theirs.
    std::vector<quint8> row(std::size_t(width) * 4);
    std::vector<quint32> sums(std::size_t(grey.width()));
    // After a failure grey serves only for its size; the picture is read again from the start
    // below.
    if (!grey.isNull() && readGrey(png, width, height, factor, grey, row, sums))
        return grey;

    // Interlaced pictures come in passes, not rows: read whole, then made grey.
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
    // Scaled to the same rounded-up size as the row path gives, whose proportions may differ
    // slightly from the original's.
    return onWhite(std::move(image)).scaled(grey.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

Reading read(const QImage &image, bool english, const Limits &limits)
{
    const QString languages = english ? QStringLiteral("eng+spa") : QStringLiteral("spa+eng");
    Reading reading;
    reading.model = ocr::engine() + QStringLiteral(" (") + languages + u')';

    const QImage page = image.format() == QImage::Format_Grayscale8 ? image : onWhite(image);
    // A page's longer side is about 11 inches.
    const double dpi = std::clamp(std::max(page.width(), page.height()) / 11.0, 70.0, 600.0);
    QStringList lines;
    ocr::RecognitionLimits bounds;
    bounds.threads = 1;
    bounds.timeLimitMs = limits.timeLimitMs;
    bounds.cancelled = limits.cancelled;
    bounds.minLineConfidence = limits.minLineConfidence;
    try {
        // The engine gets a bare pointer, so grey must outlive the call; bytesPerLine is passed
        // because QImage pads its rows.
        const QImage grey = page.convertToFormat(QImage::Format_Grayscale8);
        if (ocr::recognise({grey.constBits(), grey.width(), grey.height(), int(grey.bytesPerLine())}, dpi, {languages},
                           lines, bounds))
            reading.text = bounded(ocr::joinLines(lines).trimmed());
    } catch (const std::runtime_error &) {
        reading.text.clear();
    }
    // No text, a false result and a caught exception all arrive here as empty text.
    if (reading.text.trimmed().isEmpty()) {
        reading.blank = true;
        reading.text = english ? QStringLiteral("No text was recognised in the image of this page.")
                               : QStringLiteral("No se reconoció texto en la imagen de esta página.");
    }
    return reading;
}

} // namespace study_image
