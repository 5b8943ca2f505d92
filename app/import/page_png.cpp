#include "import/page_png.h"

#include "core/fast_deflate.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace page_png {

namespace {

void put32(char *out, quint32 v)
{
    out[0] = char(v >> 24);
    out[1] = char(v >> 16);
    out[2] = char(v >> 8);
    out[3] = char(v);
}

// Appends a chunk: length, type, data and the checksum of type and data.
void chunk(QByteArray &out, const char *type, const char *data, qsizetype size)
{
    char length[4];
    put32(length, quint32(size));
    out.append(length, 4);
    const qsizetype start = out.size();
    out.append(type, 4);
    out.append(data, size);
    char crc[4];
    put32(crc, fast_deflate::crc32(0, std::string_view(out.constData() + start, size_t(size + 4))));
    out.append(crc, 4);
}

// Sums of the R, G and B bytes of a row read as signed values, as they are
// ("none") and less the row above ("up"): the smaller compresses better.
struct FilterSums {
    unsigned none = 0, up = 0;
};

FilterSums filterSums(const QRgb *row, const QRgb *above, int width)
{
    FilterSums sums;
    int x = 0;
#if defined(__SSE2__)
    // |v| of a signed byte v is the distance of v + 128 from 128.
    const __m128i rgb = _mm_set1_epi32(0x00FFFFFF), bias = _mm_set1_epi8(char(0x80));
    __m128i none = _mm_setzero_si128(), up = _mm_setzero_si128();
    for (; x + 4 <= width; x += 4) {
        const __m128i c = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(row + x)), rgb);
        const __m128i p = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(above + x)), rgb);
        none = _mm_add_epi64(none, _mm_sad_epu8(_mm_xor_si128(c, bias), bias));
        up = _mm_add_epi64(up, _mm_sad_epu8(_mm_xor_si128(_mm_sub_epi8(c, p), bias), bias));
    }
    sums.none = unsigned(_mm_cvtsi128_si32(none) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(none, none)));
    sums.up = unsigned(_mm_cvtsi128_si32(up) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(up, up)));
#endif
    auto magnitude = [](unsigned byte) { return unsigned(std::abs(int(static_cast<signed char>(byte)))); };
    for (; x < width; ++x) {
        for (int shift = 0; shift < 24; shift += 8) {
            const unsigned c = (row[x] >> shift) & 0xFF, p = (above[x] >> shift) & 0xFF;
            sums.none += magnitude(c);
            sums.up += magnitude(c - p);
        }
    }
    return sums;
}

// One row as PNG stores it: a filter byte, then its RGB bytes as they are
// ("none") or less the row above ("up").
void filterRow(const QRgb *row, const QRgb *above, bool first, int width, unsigned char *out)
{
    const std::size_t n = std::size_t(width) * 3;
    // Pages are mostly rows that repeat the row above (margins, gaps
    // between lines): "up" makes them all zeros.
    if (!first && std::memcmp(row, above, std::size_t(width) * 4) == 0) {
        out[0] = 2;
        std::memset(out + 1, 0, n);
        return;
    }
    const FilterSums sums = filterSums(row, above, width);
    const bool none = sums.none < sums.up;
    out[0] = none ? 0 : 2;
    ++out;
    for (int x = 0; x < width; ++x, out += 3) {
        const QRgb c = row[x], p = none ? 0 : above[x];
        out[0] = uchar((c >> 16) - (p >> 16));
        out[1] = uchar((c >> 8) - (p >> 8));
        out[2] = uchar(c - p);
    }
}

// Filtered rows are deflated this many bytes at a time.
constexpr std::size_t pendingBytes = 256 * 1024;

} // namespace

struct RowWriter::State {
    int width = 0, height = 0, rows = 0;
    std::vector<QRgb> above;            // the last row added; black "above" the first
    std::vector<unsigned char> pending; // filtered rows not yet deflated
    fast_deflate::Deflater deflater{fast_deflate::Wrapper::zlib};
    QByteArray png; // signature, header and the image data's chunk so far
    qsizetype dataStart = 0;
    bool failed = false;
};

RowWriter::RowWriter(int width, int height) : _s(std::make_unique<State>())
{
    State &s = *_s;
    s.width = std::max(width, 0);
    s.height = std::max(height, 0);
    s.failed = s.width == 0 || s.height == 0;
    s.above.assign(std::size_t(s.width), 0);
    s.pending.reserve(pendingBytes + std::size_t(s.width) * 3 + 1);
    char header[13];
    put32(header, quint32(s.width));
    put32(header + 4, quint32(s.height));
    header[8] = 8;  // bit depth
    header[9] = 2;  // RGB
    header[10] = 0; // deflate
    header[11] = 0; // adaptive filtering
    header[12] = 0; // no interlace
    s.png.append("\x89PNG\r\n\x1a\n", 8);
    chunk(s.png, "IHDR", header, 13);
    s.png.append("\0\0\0\0IDAT", 8); // the length is put in at the end
    s.dataStart = s.png.size();
}

RowWriter::~RowWriter() = default;

void RowWriter::add(const QRgb *row)
{
    State &s = *_s;
    if (s.failed || s.rows >= s.height) {
        s.failed = true;
        return;
    }
    const std::size_t at = s.pending.size();
    s.pending.resize(at + std::size_t(s.width) * 3 + 1);
    filterRow(row, s.above.data(), s.rows == 0, s.width, s.pending.data() + at);
    std::memcpy(s.above.data(), row, std::size_t(s.width) * 4);
    ++s.rows;
    if (s.pending.size() < pendingBytes)
        return;
    try {
        s.deflater.deflate(std::string_view(reinterpret_cast<const char *>(s.pending.data()), s.pending.size()),
                           fast_deflate::Flush::none, s.png);
    } catch (const std::exception &) {
        s.failed = true;
    }
    s.pending.clear();
}

QByteArray RowWriter::finish()
{
    State &s = *_s;
    if (s.failed || s.rows != s.height)
        return {};
    try {
        s.deflater.deflate(std::string_view(reinterpret_cast<const char *>(s.pending.data()), s.pending.size()),
                           fast_deflate::Flush::finish, s.png);
    } catch (const std::exception &) {
        return {};
    }
    s.pending = {};
    const qsizetype size = s.png.size() - s.dataStart;
    put32(s.png.data() + s.dataStart - 8, quint32(size));
    char crc[4];
    put32(crc, fast_deflate::crc32(0, std::string_view(s.png.constData() + s.dataStart - 4, std::size_t(size + 4))));
    s.png.append(crc, 4);
    chunk(s.png, "IEND", nullptr, 0);
    s.failed = true; // spent
    return std::move(s.png);
}

QByteArray drawInBands(QSize size, int rows, int dotsPerMeter,
                       const std::function<void(QPainter &painter, const QRectF &area)> &paint)
{
    constexpr int above = 4; // rows drawn above each band and not kept
    const int width = size.width(), height = size.height();
    if (width <= 0 || height <= 0)
        return {};
    rows = std::clamp(rows, 1, height);
    RowWriter png(width, height);
    QImage band(width, rows + above, QImage::Format_RGB32);
    band.setDotsPerMeterX(dotsPerMeter);
    band.setDotsPerMeterY(dotsPerMeter);
    for (int top = 0; top < height; top += rows) {
        band.fill(Qt::white);
        QPainter painter(&band);
        painter.translate(0, above - top);
        paint(painter, QRectF(0, top - above, width, rows + above));
        painter.end();
        for (int y = 0; y < std::min(rows, height - top); ++y)
            png.add(reinterpret_cast<const QRgb *>(band.constScanLine(above + y)));
    }
    return png.finish();
}

QByteArray encode(const QImage &source)
{
    if (source.isNull())
        return {};
    const QImage image = source.format() == QImage::Format_RGB32 || source.format() == QImage::Format_ARGB32
        ? source
        : source.convertToFormat(QImage::Format_RGB32);
    RowWriter writer(image.width(), image.height());
    for (int y = 0; y < image.height(); ++y)
        writer.add(reinterpret_cast<const QRgb *>(image.constScanLine(y)));
    return writer.finish();
}

} // namespace page_png
