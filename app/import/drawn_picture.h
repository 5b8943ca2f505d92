#pragma once

#include <QByteArrayView>
#include <QImage>
#include <QSize>
#include <QSizeF>

#include <memory>

class QImageReader;
class QPainter;
class QRectF;

namespace page_png {
class ScaledReader;
}

// Pictures of imported documents read at the size they are drawn: a photo
// shown a third of its width on a page is never in memory at its own size.
namespace drawn_picture {

// The size in pixels to read a picture at when the whole of it is drawn at
// `drawn` device pixels and `whole` is the size it is read at otherwise:
// `whole` where the picture is drawn at least that large, the drawn size
// (rounded up) on a side where it is drawn smaller.
QSize readSize(QSize whole, QSizeF drawn);

// Reads `bytes` through `reader` (opened on them, its options set) at `size`
// in the orientation it is shown in. Where `size` is the picture's own, the
// reader reads it as it is. Smaller: PNG files the fast page reader takes are
// averaged down a row at a time, JPEG files shrink while they decode, and
// anything else is read whole and scaled smoothly.
QImage read(QImageReader &reader, QByteArrayView bytes, QSize size);

// A picture read as read() reads it, for drawing. Where read() would average
// a PNG down to a large size (a quarter of a megabyte of pixels or more), the
// rows are read only as drawings reach them: drawing a page
// a band at a time, the picture's rows above the band are let go and those
// below are not read yet, so the whole picture is never in memory at once.
// The pixels drawn are those of the picture read whole.
class Picture {
public:
    Picture();
    explicit Picture(QImage image);
    Picture(QImageReader &reader, const QByteArray &bytes, QSize size);
    ~Picture();
    Picture(Picture &&) noexcept;
    Picture &operator=(Picture &&) noexcept;

    bool isNull() const { return _image.isNull(); }
    QSize size() const { return _image.size(); }

    // The `source` part of the picture drawn into `target` as
    // QPainter::drawImage draws it, once the rows the painter's device can
    // show are read; rows above them are let go (on Linux; elsewhere they
    // stay). A later drawing that needs rows let go reads the picture again,
    // and keeps it whole from then on, as does a drawing in a turned painter.
    void draw(QPainter &painter, const QRectF &target, const QRectF &source);
    void draw(QPainter &painter, const QRectF &target);
    // The picture with every row read (kept whole from then on).
    const QImage &whole();

private:
    void need(int first, int end);

    QImage _image;
    QByteArray _bytes;
    std::unique_ptr<page_png::ScaledReader> _reader;
    int _released = 0; // rows above this one are let go
    bool _keep = true; // no row is let go
    bool _failed = false;
};

} // namespace drawn_picture
