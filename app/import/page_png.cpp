#include "import/page_png.h"

#include "core/fast_deflate.h"

#include <QImage>

#include <cstdlib>
#include <cstring>
#include <exception>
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

// The image's rows as PNG stores them: each a filter byte, then its RGB
// bytes as they are ("none") or less the row above ("up").
std::vector<unsigned char> filteredRows(const QImage &image)
{
    const int width = image.width(), height = image.height();
    const std::size_t n = std::size_t(width) * 3;
    std::vector<unsigned char> rows((n + 1) * std::size_t(height));
    const std::vector<QRgb> black(std::size_t(width), 0); // "above" the first row
    for (int y = 0; y < height; ++y) {
        unsigned char *out = rows.data() + (n + 1) * std::size_t(y);
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        const auto *above = y > 0 ? reinterpret_cast<const QRgb *>(image.constScanLine(y - 1)) : black.data();
        // Pages are mostly rows that repeat the row above (margins, gaps
        // between lines): "up" makes them all zeros.
        if (y > 0 && std::memcmp(row, above, std::size_t(width) * 4) == 0) {
            out[0] = 2;
            std::memset(out + 1, 0, n);
            continue;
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
    return rows;
}

} // namespace

QByteArray encode(const QImage &source)
{
    if (source.isNull())
        return {};
    const QImage image = source.format() == QImage::Format_RGB32 || source.format() == QImage::Format_ARGB32
        ? source
        : source.convertToFormat(QImage::Format_RGB32);
    std::vector<unsigned char> rows = filteredRows(image);
    // Page rows deflate at the fast level in one go.
    QByteArray stream;
    try {
        stream = fast_deflate::deflateAll(std::string_view(reinterpret_cast<const char *>(rows.data()), rows.size()),
                                          fast_deflate::Wrapper::zlib);
    } catch (const std::exception &) {
        return {};
    }
    if (stream.isEmpty())
        return {};

    char header[13];
    put32(header, quint32(image.width()));
    put32(header + 4, quint32(image.height()));
    header[8] = 8;  // bit depth
    header[9] = 2;  // RGB
    header[10] = 0; // deflate
    header[11] = 0; // adaptive filtering
    header[12] = 0; // no interlace
    QByteArray png;
    png.reserve(stream.size() + 64);
    png.append("\x89PNG\r\n\x1a\n", 8);
    chunk(png, "IHDR", header, 13);
    chunk(png, "IDAT", stream.constData(), stream.size());
    chunk(png, "IEND", nullptr, 0);
    return png;
}

} // namespace page_png
