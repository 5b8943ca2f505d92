/*
 * Turns pictures into a PDF with one image per page, either in one call or page by page, and
 * prepares those pictures from RGBA pixels, raw RGB pieces or photo files. PicturePdfStream writes
 * through PdfBytes, which knows the file offset of each object even after bytes were taken out.
 * The catalog and page tree are written first with object numbers worked out in advance, so the
 * announced page count must be met before finish() writes the offsets table. PictureDeflater
 * compresses RGB through zlib or fast_deflate. buildPicturePdf runs the same stream and takes
 * everything at once.
 */
#include "import/pdf_writer.h"

#include "core/errors.h"
#include "core/fast_deflate.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <turbojpeg.h>
#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <exception>
#include <cmath>
#include <memory>
#include <utility>

namespace pdf_writer {

// The PDF under construction: a buffer of the bytes not yet taken, the
// position of its start in the file and the offsets of the objects written so far.
class PdfBytes {
public:
    explicit PdfBytes(qsizetype reserve) { _out.reserve(reserve); }

    void write(QByteArrayView bytes) { _out.append(bytes); }
    void number(long long value)
    {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        _out.append(digits, end - digits);
    }

    template <class Body>
    void object(int number, Body body)
    {
        // The offset is taken before the object's first byte and stored by order of writing, not
        // by number. Objects must therefore be written as 1, 2, 3 and so on without gaps, or the
        // cross-reference table would point to the wrong ones.
        _offsets.push_back(position());
        this->number(number);
        write(" 0 obj\n");
        body();
        write("\nendobj\n");
    }

    // "<< dict /Length n >>\nstream\n", the data, "\nendstream".
    void stream(QByteArrayView dictionary, QByteArrayView data)
    {
        write("<< ");
        write(dictionary);
        write(" /Length ");
        number(data.size());
        write(" >>\nstream\n");
        write(data);
        write("\nendstream");
    }

    // Where the next byte goes in the file.
    qsizetype position() const { return _base + _out.size(); }
    const std::vector<qsizetype> &offsets() const { return _offsets; }
    QByteArray take()
    {
        // _base grows by what leaves the buffer, so position() stays an offset in the whole file:
        // after 1000 bytes are taken and 20 more written it gives 1020. The new buffer starts
        // without the reserved capacity.
        _base += _out.size();
        return std::exchange(_out, QByteArray());
    }

private:
    QByteArray _out;
    qsizetype _base = 0;
    std::vector<qsizetype> _offsets;
};

namespace {

// A double with exactly two decimals, correctly rounded from its exact value.
QByteArray twoDecimals(double value)
{
    char text[64];
    // to_chars writes a decimal point whatever the locale, as PDF numbers need; a comma would
    // break them.
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2).ptr;
    return QByteArray(text, end - text);
}

// One byte of a colour channel composited over white; premultiplied channels
// never exceed alpha, so the sum stays in range.
inline uchar overWhite(uint channel, uint alpha) { return uchar(channel + 255 - alpha); }

[[noreturn]] void cannotCompress()
{
    throw PlatformError(QStringLiteral("zlib"), QStringLiteral("No se pudo comprimir la imagen."));
}

bool validPicture(const PdfPicture &p)
{
    const bool sized = p.width >= 1 && p.height >= 1;
    // Only raw RGB has a length that follows from the size; compressed bytes pass with any length.
    // The product is taken in 64 bits, since 40000 × 40000 × 3 is already 4.8 billion.
    return sized && (p.jpeg || p.deflated || p.bytes.size() == qint64(p.width) * p.height * 3);
}

} // namespace

// A zlib stream at level 6 with a 15-bit window, memory level 8 and the
// default strategy (the same parameters as compress2 at level 6), fed as the
// bytes come; the output does not depend on how the input is cut.
struct PictureDeflater::Stream {
    z_stream z{};
    QByteArray out;
    qsizetype expected = 0;
    qsizetype taken = 0;
    // True from a successful set-up until finish(); add() and finish() refuse to run otherwise,
    // and the destructor uses it to know whether zlib state is left to free.
    bool open = false;
    // The fast deflater, when chosen, and the input it has yet to take: it
    // is fed in pieces of a few hundred KB, not a row at a time.
    std::unique_ptr<fast_deflate::Deflater> fast;
    QByteArray pending;
    static constexpr qsizetype fastPiece = 256 * 1024;

    void pumpFast(fast_deflate::Flush flush)
    {
        try {
            fast->deflate(std::string_view(pending.constData(), size_t(pending.size())), flush, out);
        } catch (const std::exception &) {
            cannotCompress();
        }
        pending.resize(0);
    }

    ~Stream()
    {
        if (open && !fast)
            deflateEnd(&z);
    }

    void pump(QByteArrayView in, int flush)
    {
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
        z.avail_in = uInt(in.size());
        for (;;) {
            // Keeps at least 4096 bytes of room for each call, and growing by half keeps
            // reallocations few. An empty buffer first becomes 64 KiB, one of 1 MiB becomes 1.5
            // MiB.
            if (out.size() - qsizetype(z.total_out) < 4096)
                out.resize(out.size() + std::max<qsizetype>(out.size() / 2, 64 * 1024));
            // Worked out anew each round because resize may have moved the buffer; total_out
            // counts the valid bytes, while out.size() includes unused space.
            z.next_out = reinterpret_cast<Bytef *>(out.data()) + z.total_out;
            const qsizetype room = out.size() - qsizetype(z.total_out);
            z.avail_out = uInt(std::min<qsizetype>(room, qsizetype(1) << 30));
            const int rc = deflate(&z, flush);
            if (rc == Z_STREAM_END)
                return;
            // Z_BUF_ERROR only means that this call could make no progress, so it does not end the
            // work.
            if (rc != Z_OK && rc != Z_BUF_ERROR)
                cannotCompress();
            // Space left over in the output shows that zlib held nothing back for lack of room, so
            // this input is done. With Z_FINISH the loop returns only at Z_STREAM_END.
            if (z.avail_in == 0 && flush == Z_NO_FLUSH && z.avail_out > 0)
                return;
        }
    }
};

PictureDeflater::PictureDeflater(int width, int height, Speed speed) : _z(std::make_unique<Stream>())
{
    if (width < 1 || height < 1)
        throw ArgumentError(QStringLiteral("Imagen inválida"));
    _z->expected = qsizetype(width) * height * 3;
    if (speed == Speed::fast) {
        _z->fast = std::make_unique<fast_deflate::Deflater>(fast_deflate::Wrapper::zlib);
        _z->pending.reserve(Stream::fastPiece);
        _z->out.reserve(std::min<qsizetype>(_z->expected / 8 + 4096, qsizetype(4) << 20));
    } else if (deflateInit2(&_z->z, 6, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        cannotCompress();
    }
    // Set last, so that a failed deflateInit2 leaves nothing for the destructor to end.
    _z->open = true;
    _width = width;
    _height = height;
}

PictureDeflater::~PictureDeflater() = default;

void PictureDeflater::add(QByteArrayView rgb)
{
    if (!_z->open || rgb.size() > _z->expected - _z->taken)
        throw ArgumentError(QStringLiteral("Imagen inválida"));
    _z->taken += rgb.size();
    if (_z->fast) {
        while (!rgb.isEmpty()) {
            // Fills pending up to exactly 256 KiB. Adding 600 KiB to an empty one sends two full
            // pieces and keeps 88 KiB for the next add() or for finish().
            const qsizetype n = std::min(rgb.size(), Stream::fastPiece - _z->pending.size());
            _z->pending.append(rgb.data(), n);
            rgb = rgb.sliced(n);
            if (_z->pending.size() == Stream::fastPiece)
                _z->pumpFast(fast_deflate::Flush::none);
        }
        return;
    }
    // zlib counts its input in 32 bits: feed it a gibibyte at a time.
    constexpr qsizetype most = qsizetype(1) << 30;
    for (qsizetype at = 0; at < rgb.size(); at += most)
        _z->pump(rgb.sliced(at, std::min(most, rgb.size() - at)), Z_NO_FLUSH);
}

void PictureDeflater::addPremultipliedArgb(const quint32 *pixels, qsizetype count)
{
    _rgb.resize(count * 3);
    auto *out = reinterpret_cast<uchar *>(_rgb.data());
    for (qsizetype k = 0; k < count; ++k, out += 3) {
        const quint32 p = pixels[k];
        if (p >= 0xFF000000u) { // opaque, as a page is nearly everywhere
            out[0] = uchar(p >> 16);
            out[1] = uchar(p >> 8);
            out[2] = uchar(p);
            continue;
        }
        // The pixel 0x80400000 has alpha 128 and red 64: red becomes 64 + 127 = 191, green and
        // blue 0 + 127 = 127.
        const uint alpha = p >> 24;
        out[0] = overWhite((p >> 16) & 0xff, alpha);
        out[1] = overWhite((p >> 8) & 0xff, alpha);
        out[2] = overWhite(p & 0xff, alpha);
    }
    add(_rgb);
}

PdfPicture PictureDeflater::finish()
{
    if (!_z->open || _z->taken != _z->expected)
        throw ArgumentError(QStringLiteral("Imagen inválida"));
    if (_z->fast) {
        _z->pumpFast(fast_deflate::Flush::finish);
        _z->fast.reset();
        _z->pending = QByteArray();
    } else {
        _z->pump({}, Z_FINISH);
        _z->out.truncate(qsizetype(_z->z.total_out));
        deflateEnd(&_z->z);
    }
    PdfPicture picture;
    picture.width = _width;
    picture.height = _height;
    picture.deflated = true;
    _z->out.squeeze();
    picture.bytes = std::move(_z->out);
    _z->open = false;
    _rgb = QByteArray();
    return picture;
}

PicturePdfStream::PicturePdfStream(int pageCount, qsizetype reserve) : _pages(pageCount)
{
    if (pageCount < 1)
        throw ArgumentError(QStringLiteral("Sin páginas"));
    const int objects = 2 + 3 * pageCount;
    _pdf = std::make_unique<PdfBytes>(reserve + 600 * qsizetype(pageCount) + 20 * (objects + 1) + 200);
    PdfBytes &pdf = *_pdf;
    pdf.write("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    pdf.object(1, [&] { pdf.write("<< /Type /Catalog /Pages 2 0 R >>"); });
    pdf.object(2, [&] {
        pdf.write("<< /Type /Pages /Kids [");
        for (int i = 0; i < pageCount; ++i) {
            if (i > 0)
                pdf.write(" ");
            // Page i owns three objects in a row: the page 3i + 3, its content 3i + 4 and its
            // image 3i + 5. The first page has 3, 4, 5 and the second 6, 7, 8; add() must use the
            // same numbers.
            pdf.number(3 * i + 3);
            pdf.write(" 0 R");
        }
        pdf.write("] /Count ");
        pdf.number(pageCount);
        pdf.write(" >>");
    });
}

PicturePdfStream::~PicturePdfStream() = default;

void PicturePdfStream::add(const PdfPicture &picture)
{
    if (_added >= _pages || !validPicture(picture))
        throw ArgumentError(QStringLiteral("Imagen inválida"));
    PdfBytes &pdf = *_pdf;
    const int i = _added++;
    static constexpr char width[] = "595.28";
    // Keeps the picture's proportions at the fixed width: 1000 × 1500 pixels give 1500 × 595.28 /
    // 1000 = 892.92 points.
    const QByteArray height = twoDecimals(double(picture.height) * 595.28 / double(picture.width));
    pdf.object(3 * i + 3, [&] {
        pdf.write("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ");
        pdf.write(width);
        pdf.write(" ");
        pdf.write(height);
        pdf.write("] /Resources << /XObject << /Im0 ");
        pdf.number(3 * i + 5);
        pdf.write(" 0 R >> >> /Contents ");
        pdf.number(3 * i + 4);
        pdf.write(" 0 R >>");
    });
    pdf.object(3 * i + 4, [&] {
        // An image is drawn into a unit square, so the matrix scales it to the page size; q and Q
        // save and restore the graphics state around it.
        const QByteArray content = QByteArray("q ") + width + " 0 0 " + height + " 0 0 cm /Im0 Do Q";
        pdf.stream({}, content);
    });
    pdf.object(3 * i + 5, [&] {
        QByteArray dictionary = "/Type /XObject /Subtype /Image /Width " + QByteArray::number(picture.width) +
                                " /Height " + QByteArray::number(picture.height) +
                                " /BitsPerComponent 8 /ColorSpace /DeviceRGB";
        if (picture.jpeg) {
            dictionary += " /Filter /DCTDecode";
            pdf.stream(dictionary, picture.bytes);
        } else {
            dictionary += " /Filter /FlateDecode";
            // The chosen bytes are a temporary that lives until stream() returns, so the view
            // passed to it stays valid.
            pdf.stream(dictionary, picture.deflated ? picture.bytes : deflated(picture).bytes);
        }
    });
}

void PicturePdfStream::finish()
{
    if (_added != _pages)
        throw ArgumentError(QStringLiteral("Sin páginas"));
    PdfBytes &pdf = *_pdf;
    const int objects = 2 + 3 * _pages;
    // Read before the table is written, since startxref must name the place where the word xref
    // begins.
    const qsizetype xref = pdf.position();
    pdf.write("xref\n0 ");
    // One more than the objects written, because entry 0 heads the list of free ones: two pages
    // give 8 objects and a count of 9.
    pdf.number(objects + 1);
    pdf.write("\n0000000000 65535 f \n");
    for (const qsizetype offset : pdf.offsets()) {
        char entry[21];
        // Each entry must be exactly 20 bytes, as readers find entries by multiplication: 10
        // digits padded with zeros here and 10 characters below, the space before the line break
        // included.
        std::snprintf(entry, sizeof entry, "%010lld", static_cast<long long>(offset));
        pdf.write(QByteArrayView(entry, 10));
        pdf.write(" 00000 n \n");
    }
    pdf.write("trailer\n<< /Size ");
    pdf.number(objects + 1);
    pdf.write(" /Root 1 0 R >>\nstartxref\n");
    pdf.number(xref);
    pdf.write("\n%%EOF\n");
}

QByteArray PicturePdfStream::take() { return _pdf->take(); }

QByteArray buildPicturePdf(const std::vector<PdfPicture> &pictures)
{
    if (pictures.empty())
        throw ArgumentError(QStringLiteral("Sin páginas"));
    // Summed while checking, so a bad picture is refused before any page is written. Raw pictures
    // are left out, as their compressed size is not known yet.
    qsizetype imageBytes = 0;
    for (const PdfPicture &p : pictures) {
        if (!validPicture(p))
            throw ArgumentError(QStringLiteral("Imagen inválida"));
        if (p.jpeg || p.deflated)
            imageBytes += p.bytes.size();
    }
    PicturePdfStream pdf(int(pictures.size()), imageBytes);
    for (const PdfPicture &p : pictures)
        pdf.add(p);
    pdf.finish();
    return pdf.take();
}

PdfPicture deflated(PdfPicture picture)
{
    if (picture.jpeg || picture.deflated)
        return picture;
    if (picture.width < 1 || picture.height < 1 || picture.bytes.size() != qint64(picture.width) * picture.height * 3)
        throw ArgumentError(QStringLiteral("Imagen inválida"));
    PictureDeflater deflater(picture.width, picture.height);
    deflater.add(picture.bytes);
    return deflater.finish();
}

PdfPicture rgbaForPdf(QByteArrayView rgba, int width, int height)
{
    PdfPicture picture;
    picture.width = width;
    picture.height = height;
    // A negative side counts as 0, which gives no bytes and no exception here; validPicture()
    // refuses such a picture when it is added to a PDF.
    const qsizetype pixels = qsizetype(std::max(width, 0)) * std::max(height, 0);
    picture.bytes = QByteArray(pixels * 3, '\0');
    const auto *in = reinterpret_cast<const uchar *>(rgba.data());
    auto *out = reinterpret_cast<uchar *>(picture.bytes.data());
    // Bytes short of a whole pixel are dropped: 10 bytes for a 2 × 2 picture fill two pixels and
    // leave the other two black.
    const qsizetype count = std::min(pixels, rgba.size() / 4);
    for (qsizetype k = 0; k < count; ++k, in += 4, out += 3) {
        out[0] = overWhite(in[0], in[3]);
        out[1] = overWhite(in[1], in[3]);
        out[2] = overWhite(in[2], in[3]);
    }
    return picture;
}

namespace {

// The upright size after shrinking so that no side exceeds maxSide.
QSize fittedSize(QSize size, int maxSide)
{
    const int w = size.width(), h = size.height();
    if (w <= maxSide && h <= maxSide)
        return size;
    // The longer side becomes maxSide and the other follows in proportion: 4000 × 3000 at 2000
    // gives 2000 × 1500.
    if (w < h)
        return {int(std::lround(double(w) * maxSide / h)), maxSide};
    return {maxSide, int(std::lround(double(h) * maxSide / w))};
}

QByteArray encodeJpeg(const QImage &rgb)
{
    std::unique_ptr<void, int (*)(tjhandle)> encoder(tjInitCompress(), tjDestroy);
    if (!encoder)
        throw PlatformError(QStringLiteral("jpeg"), QString::fromLocal8Bit(tjGetErrorStr2(nullptr)));
    unsigned char *jpeg = nullptr;
    unsigned long size = 0;
    // The row length is passed because QImage pads rows to 4 bytes: 3 pixels take 9 bytes but a
    // row takes 12. With a null buffer the library allocates the output itself.
    const int rc = tjCompress2(encoder.get(), rgb.constBits(), rgb.width(), int(rgb.bytesPerLine()), rgb.height(),
                               TJPF_RGB, &jpeg, &size, TJSAMP_444, 88, TJFLAG_ACCURATEDCT);
    // Takes ownership before rc is looked at, so the buffer is freed on the error path too.
    std::unique_ptr<unsigned char, void (*)(unsigned char *)> owned(jpeg, tjFree);
    if (rc != 0)
        throw PlatformError(QStringLiteral("jpeg"), QString::fromLocal8Bit(tjGetErrorStr2(encoder.get())));
    return QByteArray(reinterpret_cast<const char *>(jpeg), qsizetype(size));
}

} // namespace

std::optional<PdfPicture> photoForPdf(const QByteArray &photo, int maxSide)
{
    QBuffer buffer;
    buffer.setData(photo);
    if (!buffer.open(QIODevice::ReadOnly))
        return std::nullopt;
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize declared = reader.size();
    // 12000 × 12000 needs 576,000,000 bytes and is refused, being above the 536,870,912 allowed. A
    // header without a usable size skips this test and decoding goes ahead.
    if (declared.isValid() && qint64(declared.width()) * declared.height() * 4 > maxDecodedBytes)
        return std::nullopt;
    // A JPEG shrinks while it decodes, so a large photo never takes its full
    // size in memory; other formats decode whole, within Qt's own limit for
    // one picture (the process-wide limit is left as it is).
    if (declared.isValid() && reader.format() == "jpeg") {
        // The scaling comes before the EXIF rotation, yet the result still fits: the limit applies
        // to the longer side, whichever way it lies.
        const QSize target = fittedSize(declared, std::max(maxSide, 1));
        if (target != declared)
            reader.setScaledSize(target);
    }
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;

    const QSize target = fittedSize(image.size(), std::max(maxSide, 1));
    if (target != image.size())
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);

    QImage rgb;
    if (image.hasAlphaChannel()) {
        rgb = QImage(image.size(), QImage::Format_RGB888);
        rgb.fill(Qt::white);
        QPainter painter(&rgb);
        painter.drawImage(0, 0, image);
    } else {
        rgb = image.convertToFormat(QImage::Format_RGB888);
    }
    image = QImage();

    PdfPicture picture;
    picture.jpeg = true;
    picture.bytes = encodeJpeg(rgb);
    picture.width = rgb.width();
    picture.height = rgb.height();
    return picture;
}

} // namespace pdf_writer
