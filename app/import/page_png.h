#pragma once

#include <QByteArray>

class QImage;

// PNG files of rendered pages, written for speed on one core: 8-bit RGB,
// each row filtered with "none" or "up" (whichever leaves smaller values),
// and deflated by the fast deflater (fast_deflate): about
// ten times faster than the general image writer on pages of text, at about
// the same file size.
namespace page_png {

// The opaque image as a PNG file (alpha is dropped). Empty for a null image.
QByteArray encode(const QImage &image);

} // namespace page_png
