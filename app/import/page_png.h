#pragma once

#include <QByteArray>

class QImage;

// PNG files of rendered pages, written for speed: 8-bit RGB, each row
// filtered with "none" or "up" (whichever leaves smaller values), the fastest
// deflate level, and bands of rows deflated side by side on the shared
// thread pool. Several times faster than the general image writer on pages
// of text, at somewhat larger files.
namespace page_png {

// The opaque image as a PNG file (alpha is dropped). Empty for a null image.
QByteArray encode(const QImage &image);

} // namespace page_png
