#include "import/page_png.h"

#include <QFuture>
#include <QImage>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace page_png {

namespace {

void put32(QByteArray &out, quint32 v)
{
    const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    out.append(bytes, 4);
}

void chunk(QByteArray &out, const char *type, const QByteArray &data)
{
    put32(out, quint32(data.size()));
    const qsizetype start = out.size();
    out.append(type, 4);
    out.append(data);
    put32(out, quint32(crc32(0, reinterpret_cast<const Bytef *>(out.constData() + start), uInt(out.size() - start))));
}

void toRgb(const QImage &image, int y, unsigned char *out)
{
    const auto *pixels = reinterpret_cast<const QRgb *>(image.constScanLine(y));
    const int width = image.width();
    for (int x = 0; x < width; ++x, out += 3) {
        const QRgb p = pixels[x];
        out[0] = uchar(p >> 16);
        out[1] = uchar(p >> 8);
        out[2] = uchar(p);
    }
}

// One band of rows, filtered and deflated on its own: raw deflate data that
// ends on a byte boundary (the last band ends the stream), with the checksum
// and length of the filtered bytes so that the bands join into one stream.
struct Band {
    QByteArray deflated;
    uLong adler = 1;
    uLong length = 0;
};

Band deflateBand(const QImage &image, int from, int to, bool last)
{
    Band band;
    const int width = image.width();
    const size_t n = size_t(width) * 3;
    z_stream z{};
    if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return band;
    std::vector<unsigned char> out(1 << 16);
    std::vector<unsigned char> current(n), previous(n, 0), none(n + 1), up(n + 1);
    std::vector<unsigned char> same(n + 1, 0);
    same[0] = 2; // "up" of a row equal to the one above: all zeros
    const uLong sameAdler = adler32(adler32(0, nullptr, 0), same.data(), uInt(n + 1));
    if (from > 0)
        toRgb(image, from - 1, previous.data());
    auto pump = [&](int flush) {
        do {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            deflate(&z, flush);
            band.deflated.append(reinterpret_cast<const char *>(out.data()), qsizetype(out.size() - z.avail_out));
        } while (z.avail_out == 0);
    };
    for (int y = from; y < to; ++y) {
        const unsigned char *row = same.data();
        // Pages are mostly rows that repeat the row above (margins, gaps between lines).
        if (y == 0 || std::memcmp(image.constScanLine(y), image.constScanLine(y - 1), size_t(width) * 4) != 0) {
            toRgb(image, y, current.data());
            // The smaller sum of bytes read as signed values compresses better.
            unsigned sumNone = 0, sumUp = 0;
            up[0] = 2;
            for (size_t i = 0; i < n; ++i) {
                const unsigned char d = uchar(current[i] - previous[i]);
                up[i + 1] = d;
                sumUp += unsigned(std::abs(int(static_cast<signed char>(d))));
                sumNone += unsigned(std::abs(int(static_cast<signed char>(current[i]))));
            }
            row = up.data();
            if (sumNone < sumUp) {
                none[0] = 0;
                std::memcpy(none.data() + 1, current.data(), n);
                row = none.data();
            }
            std::swap(previous, current);
        }
        band.adler = row == same.data() ? adler32_combine(band.adler, sameAdler, z_off_t(n + 1))
                                        : adler32(band.adler, row, uInt(n + 1));
        band.length += uLong(n + 1);
        z.next_in = const_cast<unsigned char *>(row);
        z.avail_in = uInt(n + 1);
        pump(Z_NO_FLUSH);
    }
    z.next_in = nullptr;
    z.avail_in = 0;
    pump(last ? Z_FINISH : Z_SYNC_FLUSH);
    deflateEnd(&z);
    return band;
}

} // namespace

QByteArray encode(const QImage &source)
{
    if (source.isNull())
        return {};
    const QImage image = source.format() == QImage::Format_RGB32 || source.format() == QImage::Format_ARGB32
        ? source
        : source.convertToFormat(QImage::Format_RGB32);
    const int height = image.height();

    // Bands of rows are deflated side by side and joined into one stream.
    const int bands = std::clamp(height / 256, 1, std::clamp(QThread::idealThreadCount(), 1, 8));
    std::vector<QFuture<Band>> others;
    for (int b = 1; b < bands; ++b)
        others.push_back(QtConcurrent::run(deflateBand, image, height * b / bands, height * (b + 1) / bands, b == bands - 1));
    std::vector<Band> done;
    done.push_back(deflateBand(image, 0, height / bands, bands == 1));
    for (QFuture<Band> &future : others)
        done.push_back(future.result());

    QByteArray stream("\x78\x01", 2); // zlib header: deflate, 32 KiB window, fastest level
    uLong adler = 1;
    for (const Band &band : done) {
        stream.append(band.deflated);
        adler = adler32_combine(adler, band.adler, z_off_t(band.length));
    }
    put32(stream, quint32(adler));

    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    put32(header, quint32(image.width()));
    put32(header, quint32(height));
    header.append(char(8)); // bit depth
    header.append(char(2)); // RGB
    header.append(3, '\0');  // deflate, adaptive filtering, no interlace
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", stream);
    chunk(png, "IEND", QByteArray());
    return png;
}

} // namespace page_png
