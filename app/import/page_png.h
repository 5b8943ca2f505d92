#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QRgb>
#include <QSize>

#include <functional>
#include <memory>

class QIODevice;
class QPainter;
class QRectF;

// PNG files of rendered pages, written for speed on one core: 8-bit RGB,
// each row filtered with "none" or "up" (whichever leaves smaller values),
// and deflated by the fast deflater (fast_deflate): about
// ten times faster than the general image writer on pages of text, at about
// the same file size.
namespace page_png {

// Pages drawn a band at a time (drawInBands) draw this many rows at once:
// a band of a 1600-pixel page is 225 KiB (with the rows drawn above it).
inline constexpr int bandRows = 32;

// The opaque image as a PNG file (alpha is dropped). Empty for a null image.
QByteArray encode(const QImage &image);

// Reads a PNG file the fast way: the files this writer makes, and any other
// 8-bit RGB or RGBA picture without interlacing, palette, transparency key,
// gamma or colour profile. The image comes out as the general image reader
// gives it (RGB32 for RGB, ARGB32 for RGBA), in `image`'s own memory when it
// already has that size and format. False for any other file, a damaged one
// included: the general reader then reads it, or says what is wrong.
bool decode(QByteArrayView png, QImage &image);

// Reads a file `decode` reads straight into `size` pixels (at most its own
// size on each side), a row at a time: each pixel is the mean of the area of
// the picture it covers, and the picture is never in memory at its own size.
// RGB32 for RGB, premultiplied ARGB32 for RGBA. False, with a null image, for
// files `decode` does not read and for a larger size.
bool decodeScaled(QByteArrayView png, QSize size, QImage &image);

// decodeScaled() a few rows at a time, as a drawing asks for them: the rows
// land in the caller's image, which is made unless it already has the size
// and the format() the file reads into, so a caller may give it memory of
// its own. Holds the file, the inflater and a source row.
class ScaledReader {
public:
    ScaledReader(const QByteArray &png, QSize size);
    ~ScaledReader();
    ScaledReader(const ScaledReader &) = delete;
    ScaledReader &operator=(const ScaledReader &) = delete;

    // RGB32 or premultiplied ARGB32; Format_Invalid for files decodeScaled
    // does not read and for a larger size.
    QImage::Format format() const;
    // Reads on until the first `rows` rows of `image` are complete (all of
    // them at most). False, for good, when the file turns out damaged.
    bool readTo(int rows, QImage &image);
    // How many of the image's rows are complete.
    int rowsRead() const;

private:
    struct State;
    std::unique_ptr<State> _s;
};

// A PNG file written a row at a time, top to bottom: a page drawn in bands
// is encoded without the whole picture ever being in memory. Holds the row
// above and the deflated data so far; given a device, it sends the deflated
// data out as image data chunks of about 64 KiB and holds at most about two.
class RowWriter {
public:
    RowWriter(int width, int height);
    RowWriter(int width, int height, QIODevice &out);
    ~RowWriter();
    RowWriter(const RowWriter &) = delete;
    RowWriter &operator=(const RowWriter &) = delete;

    // The next row: `width` pixels of 0xAARRGGBB (alpha is dropped).
    void add(const QRgb *row);
    // The PNG file once every row was added; empty when the deflater failed
    // or a row is missing. Written to the device instead, when there is one:
    // empty then too.
    QByteArray finish();
    // Whether the whole file was made (and, with a device, written to it);
    // false until finish().
    bool written() const;

private:
    struct State;
    std::unique_ptr<State> _s;
};

// An opaque picture of `size` drawn `rows` pixel rows at a time, each band
// written into the PNG file as soon as it is drawn: the whole picture is
// never in memory as pixels. `paint` draws everything in the picture's own
// coordinates into a white band (the painter is translated to the band);
// `area` is the part of the picture the band holds. Each band is drawn with a
// few rows above it that are not kept: anti-aliased edges come out a level
// apart in the first row of a drawing, so every kept row has the pixels the
// picture drawn whole has. Empty for an empty size or when encoding fails.
QByteArray drawInBands(QSize size, int rows, int dotsPerMeter,
                       const std::function<void(QPainter &painter, const QRectF &area)> &paint);
// The same picture written to a device as it is drawn: the file is never
// whole in memory. False when encoding or writing failed.
bool drawInBands(QIODevice &out, QSize size, int rows, int dotsPerMeter,
                 const std::function<void(QPainter &painter, const QRectF &area)> &paint);

} // namespace page_png
