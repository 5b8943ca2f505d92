#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <memory>
#include <optional>
#include <vector>

// One page image of a picture PDF; an immutable value.
struct PdfPicture {
    // true: `bytes` is a complete baseline JPEG file that goes into the PDF
    // unchanged; false: `bytes` is raw RGB.
    bool jpeg = false;
    // The JPEG file, or width × height × 3 bytes of raw RGB: rows top to
    // bottom, pixels left to right, red, green, blue, no row padding.
    QByteArray bytes;
    int width = 0;  // pixels, at least 1
    int height = 0; // pixels, at least 1
    // With jpeg false: `bytes` holds the raw RGB already deflated by
    // pdf_writer::deflated (it then goes into the PDF unchanged).
    bool deflated = false;
};

// The smallest PDF writer the application needs: a list of pictures becomes a
// PDF 1.4 document with one page per picture, each picture filling its page
// (595.28 points wide). No text, fonts, outlines or metadata. Every operation
// is pure and may run on any thread.
namespace pdf_writer {

// Photos whose decoded pixels (4 bytes each, as declared by the file's
// header) would take more than this are refused as unreadable.
inline constexpr qint64 maxDecodedBytes = qint64(512) << 20;

// The whole PDF file. An empty list raises ArgumentError "Sin páginas"; a
// picture without a positive size, or raw bytes of the wrong length, raises
// ArgumentError "Imagen inválida". Raw pictures are deflated (zlib, level 6).
QByteArray buildPicturePdf(const std::vector<PdfPicture> &pictures);

class PdfBytes;

// The same file written page by page, so that a long document is never whole
// in memory: take() gives the bytes that follow those taken before; after
// finish() they end the file. The bytes equal buildPicturePdf's for the same
// pictures.
class PicturePdfStream {
public:
    // A document of pageCount pages; ArgumentError "Sin páginas" when none.
    // reserve: the image bytes the caller expects before it takes them.
    explicit PicturePdfStream(int pageCount, qsizetype reserve = 0);
    ~PicturePdfStream();
    PicturePdfStream(const PicturePdfStream &) = delete;
    PicturePdfStream &operator=(const PicturePdfStream &) = delete;

    // The next page; ArgumentError "Imagen inválida" for a picture as
    // buildPicturePdf refuses it, or one page more than announced.
    void add(const PdfPicture &picture);
    // The cross-reference table and the trailer; ArgumentError "Sin páginas"
    // when fewer pages came than announced.
    void finish();
    QByteArray take();

private:
    std::unique_ptr<PdfBytes> _pdf;
    int _pages;
    int _added = 0;
};

// The raw RGB picture with its bytes deflated as buildPicturePdf would
// deflate them, so that a long document keeps only compressed pages in
// memory; the PDF built from it is byte for byte the same. A JPEG or an
// already deflated picture comes back unchanged; raw bytes of the wrong
// length raise ArgumentError "Imagen inválida".
PdfPicture deflated(PdfPicture picture);

// Raw RGB taken a piece at a time and deflated as it comes (at the standard
// speed into the same bytes `deflated` gives for the whole picture), so that
// a large picture need never be whole in memory. Pieces may end anywhere,
// mid-pixel included.
class PictureDeflater {
public:
    // standard: zlib at level 6, the bytes `deflated` gives; fast: the fast
    // deflater (fast_deflate) into a zlib stream several times sooner, a
    // somewhat larger one that reads back to the same pixels.
    enum class Speed { standard, fast };

    // ArgumentError "Imagen inválida" for a size that is not positive.
    PictureDeflater(int width, int height, Speed speed = Speed::standard);
    ~PictureDeflater();
    PictureDeflater(const PictureDeflater &) = delete;
    PictureDeflater &operator=(const PictureDeflater &) = delete;

    // The next raw RGB bytes; ArgumentError "Imagen inválida" past
    // width × height × 3 bytes in all.
    void add(QByteArrayView rgb);
    // The next pixels, premultiplied in QImage's 32-bit ARGB layout (one
    // 0xAARRGGBB value each), composited over white as rgbaForPdf does.
    void addPremultipliedArgb(const quint32 *pixels, qsizetype count);
    // The deflated picture; ArgumentError "Imagen inválida" when fewer bytes
    // came than the size needs. The deflater is spent afterwards.
    PdfPicture finish();

private:
    struct Stream;
    std::unique_ptr<Stream> _z;
    QByteArray _rgb; // the composited pixels of addPremultipliedArgb, reused
    int _width;
    int _height;
};

// Premultiplied RGBA (4 bytes a pixel) composited over white into a raw RGB
// picture. Input that is too short leaves black pixels; extra input is ignored.
PdfPicture rgbaForPdf(QByteArrayView rgba, int width, int height);

// A photo file (JPEG, PNG, WebP, BMP, GIF, ...) made ready for a picture PDF:
// decoded with its EXIF orientation applied, shrunk in proportion so that no
// side exceeds maxSide, composited over white when it has alpha, and encoded
// as a baseline JPEG of quality 88 without chroma subsampling. None when the
// bytes are not a readable image or declare a size beyond maxDecodedBytes
// (or, but for JPEG, which is shrunk as it decodes, beyond Qt's own limit for
// one picture, which this never changes);
// an encoder failure raises PlatformError. Processor-heavy: call it on a
// worker with a copy of the bytes.
std::optional<PdfPicture> photoForPdf(const QByteArray &photo, int maxSide = 2000);

} // namespace pdf_writer
