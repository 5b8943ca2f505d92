#include "import/page_png.h"

#include "core/fast_deflate.h"

#include <QIODevice>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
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

quint32 get32(const char *in)
{
    const auto *b = reinterpret_cast<const unsigned char *>(in);
    return quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | quint32(b[3]);
}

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

// Undoes a row's filter in place; `prior` is the row above as it was decoded
// (zeros above the first). False for an unknown filter.
bool unfilter(unsigned char type, unsigned char *row, const unsigned char *prior, std::size_t n, std::size_t bpp)
{
    switch (type) {
    case 0:
        return true;
    case 1:
        for (std::size_t i = bpp; i < n; ++i)
            row[i] = uchar(row[i] + row[i - bpp]);
        return true;
    case 2:
        for (std::size_t i = 0; i < n; ++i)
            row[i] = uchar(row[i] + prior[i]);
        return true;
    case 3:
        for (std::size_t i = 0; i < bpp; ++i)
            row[i] = uchar(row[i] + (prior[i] >> 1));
        for (std::size_t i = bpp; i < n; ++i)
            row[i] = uchar(row[i] + ((unsigned(row[i - bpp]) + prior[i]) >> 1));
        return true;
    case 4:
        for (std::size_t i = 0; i < n; ++i) {
            const int a = i >= bpp ? row[i - bpp] : 0, b = prior[i], c = i >= bpp ? prior[i - bpp] : 0;
            const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            row[i] = uchar(row[i] + (pa <= pb && pa <= pc ? a : pb <= pc ? b : c));
        }
        return true;
    default:
        return false;
    }
}

// The chunks of a PNG file in order, their checksums checked.
class Chunks {
public:
    explicit Chunks(QByteArrayView png) : _png(png) {}
    // The next chunk; false at the end of the file or on a damaged chunk.
    bool next(std::string_view &type, std::string_view &data)
    {
        if (_png.size() - _at < 12)
            return false;
        const quint32 length = get32(_png.data() + _at);
        if (length > quint32(_png.size() - _at - 12))
            return false;
        const char *start = _png.data() + _at + 4;
        if (fast_deflate::crc32(0, std::string_view(start, length + 4)) != get32(start + 4 + length))
            return false;
        type = std::string_view(start, 4);
        data = std::string_view(start + 4, length);
        _at += 12 + qsizetype(length);
        return true;
    }

private:
    QByteArrayView _png;
    qsizetype _at = 8;
};

// Filtered rows are deflated this many bytes at a time.
constexpr std::size_t pendingBytes = 64 * 1024;


} // namespace

struct RowWriter::State {
    int width = 0, height = 0, rows = 0;
    std::vector<QRgb> above;            // the last row added; black "above" the first
    std::vector<unsigned char> pending; // filtered rows not yet deflated
    fast_deflate::Deflater deflater{fast_deflate::Wrapper::zlib, fast_deflate::Room::small};
    // Signature, header and the image data's chunk so far; with a device,
    // only the chunk not yet written out (its length and type first).
    QByteArray png;
    qsizetype dataStart = 0;
    QIODevice *out = nullptr;
    bool failed = false, written = false;

    // Ends the image data chunk being made and sends what is held to the
    // device; a new chunk follows unless this was the last.
    void sendChunk(bool last)
    {
        const qsizetype size = png.size() - dataStart;
        put32(png.data() + dataStart - 8, quint32(size));
        char crc[4];
        put32(crc, fast_deflate::crc32(0, std::string_view(png.constData() + dataStart - 4, std::size_t(size + 4))));
        png.append(crc, 4);
        if (last)
            chunk(png, "IEND", nullptr, 0);
        if (!out)
            return;
        if (out->write(png) != png.size())
            failed = true;
        png.resize(0); // the room stays for the next chunk
        if (!last)
            startChunk();
    }

    void startChunk()
    {
        png.append("\0\0\0\0IDAT", 8); // the length is put in when the chunk ends
        dataStart = png.size();
    }
};

RowWriter::RowWriter(int width, int height, QIODevice &out) : RowWriter(width, height)
{
    _s->out = &out;
    _s->png.reserve(qsizetype(pendingBytes) * 2);
}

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
    s.startChunk();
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
    if (s.out && !s.failed && s.png.size() - s.dataStart >= qsizetype(pendingBytes))
        s.sendChunk(false);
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
    s.sendChunk(true);
    s.written = !s.failed;
    s.failed = true; // spent
    if (s.out)
        return {};
    return std::move(s.png);
}

bool RowWriter::written() const
{
    return _s->written;
}

namespace {

void drawBands(RowWriter &png, QSize size, int rows, int dotsPerMeter,
               const std::function<void(QPainter &painter, const QRectF &area)> &paint)
{
    constexpr int above = 4; // rows drawn above each band and not kept
    const int width = size.width(), height = size.height();
    rows = std::clamp(rows, 1, height);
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
}

} // namespace

QByteArray drawInBands(QSize size, int rows, int dotsPerMeter,
                       const std::function<void(QPainter &painter, const QRectF &area)> &paint)
{
    if (size.width() <= 0 || size.height() <= 0)
        return {};
    RowWriter png(size.width(), size.height());
    drawBands(png, size, rows, dotsPerMeter, paint);
    return png.finish();
}

bool drawInBands(QIODevice &out, QSize size, int rows, int dotsPerMeter,
                 const std::function<void(QPainter &painter, const QRectF &area)> &paint)
{
    if (size.width() <= 0 || size.height() <= 0)
        return false;
    RowWriter png(size.width(), size.height(), out);
    drawBands(png, size, rows, dotsPerMeter, paint);
    png.finish();
    return png.written();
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

namespace {

// Reads the fast reader's PNG files a row at a time, top to bottom, each row
// inflated from the picture data's chunks as it is asked for.
class RowReader {
public:
    explicit RowReader(QByteArrayView png) : _png(png), _chunks(png) {}

    // Reads the header: false for a file read here not.
    bool start()
    {
        if (_png.size() < 8 || std::memcmp(_png.data(), "\x89PNG\r\n\x1a\n", 8) != 0)
            return false;
        if (!_chunks.next(_type, _data) || _type != "IHDR" || _data.size() != 13)
            return false;
        const quint32 width = get32(_data.data()), height = get32(_data.data() + 4);
        const int depth = _data[8], colour = _data[9];
        if (width == 0 || height == 0 || width > 1u << 15 || height > 1u << 15 || depth != 8
            || (colour != 2 && colour != 6) || _data[10] != 0 || _data[11] != 0 || _data[12] != 0)
            return false;
        _width = int(width);
        _height = int(height);
        _bpp = colour == 6 ? 4 : 3;
        _n = std::size_t(width) * _bpp;
        try {
            _inflater = std::make_unique<fast_deflate::Inflater>();
            _rows.assign(2 * (_n + 1), 0);
        } catch (const std::exception &) {
            return false;
        }
        _row = _rows.data();
        _prior = _rows.data() + _n + 1; // each: filter byte, then the row
        return true;
    }

    int width() const { return _width; }
    int height() const { return _height; }
    bool alpha() const { return _bpp == 4; }

    // Whether every chunk of the file is whole and unchanged (checksums),
    // the picture data comes in one run of chunks and nothing read here not
    // comes before its end: a file read a few rows at a time fails later
    // only on damaged compressed data.
    bool wellFormed() const
    {
        Chunks chunks(_png);
        std::string_view type, data;
        bool header = false, inData = false, dataEnded = false;
        while (chunks.next(type, data)) {
            if (!header) {
                header = true; // IHDR, read by start()
                continue;
            }
            if (type == "IEND")
                return inData;
            if (type == "IDAT") {
                if (dataEnded)
                    return false;
                inData = true;
                continue;
            }
            if (inData) {
                dataEnded = true;
                continue;
            }
            if (type == "PLTE" || type == "tRNS" || type == "gAMA" || type == "cHRM" || type == "iCCP" || type == "sRGB"
                || type == "sBIT" || (type[0] & 0x20) == 0)
                return false;
        }
        return false;
    }

    // The next row as `width` pixels of 0xAARRGGBB; false when the file
    // ends before the picture does or is damaged.
    bool next(QRgb *out)
    {
        try {
            // The inflater reads ahead: it may hold what a row needs after
            // its input has run out, and asks for more only when it stops short.
            std::size_t got = 0;
            while (true) {
                got += _inflater->inflate(_input, reinterpret_cast<char *>(_row) + got, _n + 1 - got);
                if (got == _n + 1)
                    break;
                if (_inflater->finished() || !_input.empty() || !moreInput())
                    return false; // ended before the picture did, stuck, or out of data
            }
        } catch (const std::exception &) {
            return false;
        }
        if (!unfilter(_row[0], _row + 1, _prior + 1, _n, _bpp))
            return false;
        const unsigned char *p = _row + 1;
        const int width = _width;
        if (_bpp == 3) {
            for (int x = 0; x < width; ++x, p += 3)
                out[x] = 0xFF000000u | quint32(p[0]) << 16 | quint32(p[1]) << 8 | p[2];
        } else {
            for (int x = 0; x < width; ++x, p += 4)
                out[x] = quint32(p[3]) << 24 | quint32(p[0]) << 16 | quint32(p[1]) << 8 | p[2];
        }
        std::swap(_row, _prior);
        return true;
    }

    // After the last row: the stream's end and its checksum, which may lie
    // in a later chunk.
    bool finish()
    {
        try {
            char extra = 0;
            while (true) {
                if (_inflater->inflate(_input, &extra, 1) > 0)
                    return false; // more data than the picture holds
                if (_inflater->finished())
                    return true;
                if (!_input.empty() || !moreInput())
                    return false;
            }
        } catch (const std::exception &) {
            return false;
        }
    }

private:
    // Reads the next chunks up to the next IDAT; false when the picture
    // data has ended or the file says something read here cannot show.
    bool moreInput()
    {
        while (!_dataEnded && _chunks.next(_type, _data)) {
            if (_type == "IDAT") {
                _inData = true;
                _input = _data;
                return true;
            }
            if (_inData)
                _dataEnded = true; // the data's chunks come one after another
            // Chunks that change what the pixels mean: the general reader's.
            if (_type == "PLTE" || _type == "tRNS" || _type == "gAMA" || _type == "cHRM" || _type == "iCCP"
                || _type == "sRGB" || _type == "sBIT" || _type == "IEND" || (_type[0] & 0x20) == 0)
                return false;
        }
        return false;
    }

    QByteArrayView _png;
    Chunks _chunks;
    std::string_view _type, _data, _input;
    bool _inData = false, _dataEnded = false;
    int _width = 0, _height = 0;
    std::size_t _bpp = 3, _n = 0;
    std::unique_ptr<fast_deflate::Inflater> _inflater;
    std::vector<unsigned char> _rows;
    unsigned char *_row = nullptr, *_prior = nullptr;
};

// Reads the fast reader's PNG files a row at a time. `Sink` is told the size
// and whether the picture has alpha (`begin`, false to stop), gives the
// memory of each row (`row`) and hears when a row is complete (`done`).
template<class Sink>
bool readRows(QByteArrayView png, Sink &sink)
{
    RowReader reader(png);
    if (!reader.start() || !sink.begin(reader.width(), reader.height(), reader.alpha()))
        return false;
    for (int y = 0; y < reader.height(); ++y) {
        if (!reader.next(sink.row(y)))
            return false;
        sink.done(y);
    }
    return reader.finish();
}

// Rows written straight into an image.
class ImageSink {
public:
    explicit ImageSink(QImage &image) : _image(image) {}
    bool begin(int width, int height, bool alpha)
    {
        const QImage::Format format = alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;
        if (_image.width() != width || _image.height() != height || _image.format() != format) {
            _image = QImage(); // the old picture's memory goes first
            _image = QImage(width, height, format);
        }
        return !_image.isNull();
    }
    QRgb *row(int y) { return reinterpret_cast<QRgb *>(_image.scanLine(y)); }
    void done(int) {}

private:
    QImage &_image;
};

// Rows averaged into a smaller image as they come: each output pixel is the
// mean of the source area it covers, partly covered pixels counting for the
// part they cover. The arithmetic is in whole numbers: a source pixel is
// `to` units wide and an output pixel `from`, so every overlap is exact.
// Holds one source row, its columns summed, and two output rows of sums.
class ShrinkSink {
public:
    ShrinkSink(QSize size, QImage &image) : _size(size), _image(&image) {}
    // Where the rows go from now on.
    void into(QImage &image) { _image = &image; }

    bool begin(int width, int height, bool alpha)
    {
        const int w = _size.width(), h = _size.height();
        if (w <= 0 || h <= 0 || w > width || h > height)
            return false;
        _alpha = alpha;
        const QImage::Format format = alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
        if (_image->size() != _size || _image->format() != format) {
            *_image = QImage(); // the old picture's memory goes first
            *_image = QImage(w, h, format);
        }
        if (_image->isNull())
            return false;
        _source.assign(size_t(width), 0);
        _columns = spans(width, w);
        _rows = spans(height, h);
        _across.assign(size_t(w) * 2, 0);
        _sums.assign(size_t(w) * 4 * 2, 0);
        _scale = 1.0 / (double(width) * double(height));
        return true;
    }

    QRgb *row(int) { return _source.data(); }
    // How many rows of the image are complete.
    int complete() const { return _complete; }

    void done(int y)
    {
        const int w = _size.width();
        // The row's pixels summed into the output columns, two channels to a
        // 64-bit number (red and blue, green and alpha, 32 bits each: a sum
        // is at most 255 times `from`, below 2^23).
        std::fill(_across.begin(), _across.end(), 0);
        // Members in locals: the sums are written through pointers, which
        // would otherwise make the compiler read every member again each pixel.
        quint64 *across = _across.data();
        const QRgb *source = _source.data();
        const Span *columns = _columns.data();
        const size_t count = _source.size();
        const bool alpha = _alpha;
        for (size_t x = 0; x < count; ++x) {
            const QRgb p = alpha ? qPremultiply(source[x]) : source[x];
            const quint64 rb = quint64(p >> 16 & 0xFF) << 32 | (p & 0xFF);
            const quint64 ga = quint64(p >> 8 & 0xFF) << 32 | (p >> 24);
            const Span &span = columns[x];
            quint64 *at = across + size_t(span.index) * 2;
            at[0] += rb * span.first;
            at[1] += ga * span.first;
            if (span.second > 0) {
                at[2] += rb * span.second;
                at[3] += ga * span.second;
            }
        }
        // Then into the output row, and the next when the row straddles both.
        const Span &span = _rows[size_t(y)];
        quint64 *current = _sums.data(), *next = _sums.data() + size_t(w) * 4;
        const auto add = [w, across](quint64 *sums, quint64 weight) {
            for (size_t x = 0; x < size_t(w); ++x) {
                const quint64 rb = across[2 * x], ga = across[2 * x + 1];
                quint64 *at = sums + 4 * x;
                at[0] += (rb >> 32) * weight;
                at[1] += (ga >> 32) * weight;
                at[2] += (rb & 0xFFFFFFFFu) * weight;
                at[3] += (ga & 0xFFFFFFFFu) * weight;
            }
        };
        add(current, span.first);
        if (span.second > 0)
            add(next, span.second);
        if (y + 1 < int(_rows.size()) && _rows[size_t(y) + 1].index == span.index)
            return;
        auto *out = reinterpret_cast<QRgb *>(_image->scanLine(span.index));
        const double scale = _scale;
        const auto level = [scale](quint64 sum) { return std::min(int(double(sum) * scale + 0.5), 255); };
        for (int x = 0; x < w; ++x) {
            const quint64 *v = current + size_t(x) * 4;
            const int a = alpha ? level(v[3]) : 255;
            out[x] = qRgba(std::min(level(v[0]), a), std::min(level(v[1]), a), std::min(level(v[2]), a), a);
        }
        _complete = span.index + 1;
        std::copy(next, next + size_t(w) * 4, current);
        std::fill(next, next + size_t(w) * 4, 0);
    }

private:
    // Where a source pixel falls among the output pixels: `first` units of
    // it in `index`, `second` in `index + 1`.
    struct Span {
        int index = 0;
        quint32 first = 0, second = 0;
    };

    static std::vector<Span> spans(int from, int to)
    {
        std::vector<Span> out(static_cast<size_t>(from));
        for (int i = 0; i < from; ++i) {
            const qint64 begin = qint64(i) * to, end = begin + to;
            const int index = int(begin / from);
            const qint64 edge = qint64(index + 1) * from;
            out[size_t(i)] = end <= edge ? Span{index, quint32(to), 0} : Span{index, quint32(edge - begin), quint32(end - edge)};
        }
        return out;
    }

    QSize _size;
    QImage *_image;
    bool _alpha = false;
    std::vector<QRgb> _source;
    std::vector<Span> _columns, _rows;
    std::vector<quint64> _across;
    std::vector<quint64> _sums;
    double _scale = 1;
    int _complete = 0;
};

} // namespace

struct ScaledReader::State {
    State(const QByteArray &file, QSize size) : png(file), reader(png), sink(size, none) {}
    QByteArray png;
    QImage none;
    RowReader reader;
    ShrinkSink sink;
    bool started = false, failed = false;
    int sourceRow = 0;
};

ScaledReader::ScaledReader(const QByteArray &png, QSize size)
    : _s(std::make_unique<State>(png, size))
{
    if (!_s->reader.start() || !_s->reader.wellFormed() || size.width() <= 0 || size.height() <= 0 || size.width() > _s->reader.width()
        || size.height() > _s->reader.height())
        _s->failed = true;
}

ScaledReader::~ScaledReader() = default;

QImage::Format ScaledReader::format() const
{
    if (_s->failed)
        return QImage::Format_Invalid;
    return _s->reader.alpha() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
}

bool ScaledReader::readTo(int rows, QImage &image)
{
    State &s = *_s;
    if (s.failed)
        return false;
    s.sink.into(image);
    if (!s.started) {
        s.started = true;
        if (!s.sink.begin(s.reader.width(), s.reader.height(), s.reader.alpha())) {
            s.failed = true;
            return false;
        }
    }
    while (s.sink.complete() < rows && s.sourceRow < s.reader.height()) {
        if (!s.reader.next(s.sink.row(s.sourceRow))) {
            s.failed = true;
            return false;
        }
        s.sink.done(s.sourceRow++);
        if (s.sourceRow == s.reader.height() && !s.reader.finish()) {
            s.failed = true;
            return false;
        }
    }
    return true;
}

int ScaledReader::rowsRead() const
{
    return _s->sink.complete();
}

bool decode(QByteArrayView png, QImage &image)
{
    ImageSink sink(image);
    return readRows(png, sink);
}

bool decodeScaled(QByteArrayView png, QSize size, QImage &image)
{
    image = QImage();
    ShrinkSink sink(size, image);
    if (readRows(png, sink))
        return true;
    image = QImage();
    return false;
}

} // namespace page_png
