#include "import/drawn_picture.h"

#include "import/page_png.h"

#include <QImageReader>

#include <algorithm>
#include <cmath>

namespace drawn_picture {

QSize readSize(QSize whole, QSizeF drawn)
{
    if (!whole.isValid() || !drawn.isValid())
        return whole;
    // A hair under a whole pixel still needs that pixel.
    const auto side = [](double drawnSide, int wholeSide) {
        return std::clamp(int(std::ceil(drawnSide - 1e-6)), 1, wholeSide);
    };
    return QSize(side(drawn.width(), whole.width()), side(drawn.height(), whole.height()));
}

QImage read(QImageReader &reader, QByteArrayView bytes, QSize size)
{
    const QSize own = reader.size();
    const bool turned = reader.autoTransform() && reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    QSize stored = turned ? size.transposed() : size;
    if (!own.isValid() || !size.isValid() || (stored.width() >= own.width() && stored.height() >= own.height()))
        return reader.read();
    stored = stored.boundedTo(own).expandedTo(QSize(1, 1));
    if (reader.format() == "png" && (!reader.autoTransform() || reader.transformation() == QImageIOHandler::TransformationNone)) {
        QImage image;
        if (page_png::decodeScaled(bytes, stored, image))
            return image;
    }
    reader.setScaledSize(stored);
    return reader.read();
}

} // namespace drawn_picture
