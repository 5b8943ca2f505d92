#include "import/drawn_picture.h"

#include "import/page_png.h"

#include <QImageReader>
#include <QPainter>
#include <QPaintDevice>

#include <algorithm>
#include <cmath>

#if defined(Q_OS_LINUX)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace drawn_picture {

namespace {

// Pictures read at least this many pixels are read a few rows at a time.
constexpr qint64 streamedPixels = 64 * 1024;

#if defined(Q_OS_LINUX)
// Memory the system hands out a page at a time as rows are written, and takes
// back when rows are let go.
struct Mapping {
    void *at = nullptr;
    size_t size = 0;
};

QImage blankRows(QSize size, QImage::Format format)
{
    const qsizetype line = qsizetype(size.width()) * 4;
    const size_t total = size_t(line) * size_t(size.height());
    if (total == 0)
        return {};
    void *at = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED)
        return {};
    auto *mapping = new Mapping{at, total};
    return QImage(static_cast<uchar *>(at), size.width(), size.height(), line, format,
                  [](void *info) {
                      auto *m = static_cast<Mapping *>(info);
                      munmap(m->at, m->size);
                      delete m;
                  },
                  mapping);
}

const size_t pageSize = size_t(sysconf(_SC_PAGESIZE));

// Hands the whole memory pages of the image's rows above `rows` back.
void letGo(QImage &image, int rows)
{
    const auto start = reinterpret_cast<quintptr>(image.constBits());
    const quintptr end = (start + size_t(image.bytesPerLine()) * size_t(rows)) / pageSize * pageSize;
    const quintptr first = (start + pageSize - 1) / pageSize * pageSize;
    if (end > first)
        madvise(reinterpret_cast<void *>(first), end - first, MADV_DONTNEED);
}

// Asks for the memory of rows `from` to `to` in one call, rather than a
// page at a time as they are first written (each such fault is slow).
void takeRows(QImage &image, int from, int to)
{
#if defined(MADV_POPULATE_WRITE)
    const auto start = reinterpret_cast<quintptr>(image.constBits());
    const quintptr first = (start + size_t(image.bytesPerLine()) * size_t(from)) / pageSize * pageSize;
    const quintptr end = start + size_t(image.bytesPerLine()) * size_t(to);
    if (end > first)
        madvise(reinterpret_cast<void *>(first), end - first, MADV_POPULATE_WRITE); // older systems: no effect
#else
    Q_UNUSED(image);
    Q_UNUSED(from);
    Q_UNUSED(to);
#endif
}
#else
QImage blankRows(QSize size, QImage::Format format)
{
    return QImage(size, format);
}

void letGo(QImage &, int) {}
void takeRows(QImage &, int, int) {}
#endif

} // namespace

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

Picture::Picture() = default;
Picture::Picture(QImage image) : _image(std::move(image)) {}
Picture::~Picture() = default;
Picture::Picture(Picture &&) noexcept = default;
Picture &Picture::operator=(Picture &&) noexcept = default;

Picture::Picture(QImageReader &reader, const QByteArray &bytes, QSize size)
{
    const QSize own = reader.size();
    // Small pictures are read at once: fresh memory handed out a page at a
    // time costs more processor time than they hold.
    const bool streamed = own.isValid() && size.isValid() && qint64(size.width()) * size.height() >= streamedPixels
        && reader.format() == "png"
        && (!reader.autoTransform() || reader.transformation() == QImageIOHandler::TransformationNone)
        && (size.width() < own.width() || size.height() < own.height());
    if (streamed) {
        const QSize stored = size.boundedTo(own).expandedTo(QSize(1, 1));
        auto rows = std::make_unique<page_png::ScaledReader>(bytes, stored);
        if (rows->format() != QImage::Format_Invalid) {
            _image = blankRows(stored, rows->format());
            if (!_image.isNull()) {
                _bytes = bytes;
                _reader = std::move(rows);
                _keep = false;
                return;
            }
        }
    }
    _image = read(reader, bytes, size);
}

void Picture::need(int first, int end)
{
    if (first < _released) {
        // Rows let go are needed again: read it all again, and keep it.
        _keep = true;
        _released = 0;
        _failed = false;
        _reader = std::make_unique<page_png::ScaledReader>(_bytes, _image.size());
    }
    if (_reader && !_failed) {
        const int from = _reader->rowsRead();
        if (end > from)
            takeRows(_image, from, end);
        // A file damaged inside its compressed data leaves the rows after the damage blank.
        _failed = !_reader->readTo(end, _image);
        if (_reader->rowsRead() >= _image.height())
            _reader.reset();
    }
    if (!_keep && first > _released) {
        letGo(_image, first);
        _released = first;
    }
}

void Picture::draw(QPainter &painter, const QRectF &target, const QRectF &source)
{
    if (_image.isNull() || source.isEmpty())
        return;
    int first = 0, end = _image.height();
    if (!_keep && painter.device() && painter.combinedTransform().type() > QTransform::TxScale)
        _keep = true; // turned: read whole, as the painter's paths for turned pictures may read any row
    if (!_keep && painter.device()) {
        // The rows of the picture that land on the device, with two more each
        // side for the smooth scaling's neighbours.
        QTransform place;
        place.translate(target.left(), target.top());
        place.scale(target.width() / source.width(), target.height() / source.height());
        place.translate(-source.left(), -source.top());
        bool invertible = false;
        const QTransform back = (place * painter.combinedTransform()).inverted(&invertible);
        if (invertible) {
            const QRectF shown = back.mapRect(QRectF(0, 0, painter.device()->width(), painter.device()->height()));
            first = int(std::clamp(std::floor(shown.top()) - 2, 0.0, double(end)));
            end = int(std::clamp(std::ceil(shown.bottom()) + 2, double(first), double(end)));
        }
    }
    need(first, end);
    painter.drawImage(target, _image, source);
}

void Picture::draw(QPainter &painter, const QRectF &target)
{
    draw(painter, target, QRectF(QPointF(0, 0), QSizeF(_image.size())));
}

const QImage &Picture::whole()
{
    if (!_image.isNull()) {
        need(0, _image.height());
        _keep = true;
    }
    return _image;
}

} // namespace drawn_picture
