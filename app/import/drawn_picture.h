#pragma once

#include <QByteArrayView>
#include <QImage>
#include <QSize>
#include <QSizeF>

class QImageReader;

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

} // namespace drawn_picture
