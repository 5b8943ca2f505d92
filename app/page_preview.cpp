/*
 * Draws a notebook page as a scaled picture in a widget and, for thumbnails, keeps that picture in
 * a pixmap. setPage builds a new PagePainter, compares it with the one held, and chooses between
 * doing nothing, strokesAdded for appended strokes and pictureChanged for a full redraw. Both
 * paintEvent versions reach the drawing through paintPicture, which joins the held page, painter
 * and material image. The thumbnail drops its pixmap when the picture or the widget's size
 * changes, and the next paint rebuilds it.
 */
#include "page_preview.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

PagePreview::PagePreview(NotePagePtr page, int width, bool showText, QWidget *parent)
    : QWidget(parent), _width(width), _showText(showText)
{
    // Virtual calls made during construction stay in PagePreview, so a thumbnail's own
    // pictureChanged does not run here.
    setPage(std::move(page));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

bool PagePreview::setPage(NotePagePtr page)
{
    _page = std::move(page);
    if (!_page) {
        // _inputs may stay stale, because a missing painter alone makes the next page count as
        // changed.
        const bool changed = _painter.has_value();
        _painter.reset();
        if (changed)
            pictureChanged();
        return changed;
    }
    PagePainter painter = painterFor(*_page, _showText);
    const BackdropInputs inputs = BackdropInputs::of(*_page);
    const bool changed = !_painter || painter.shouldRepaint(*_painter) || inputs != _inputs;
    std::optional<std::size_t> added;
    // Must run before _painter is replaced, since the added strokes are found by comparing with
    // the old painter.
    if (changed && _painter && inputs == _inputs)
        added = painter.strokesAddedTo(*_painter);
    _painter = std::move(painter);
    _inputs = inputs;
    if (added) {
        strokesAdded(*added);
    } else if (changed) {
        // The new page may have another aspect ratio, so the layout has to ask for the size again.
        updateGeometry();
        pictureChanged();
    }
    return changed;
}

PagePainter PagePreview::painterFor(const NotePage &page, bool showText)
{
    PagePainter::Options options{.background = !page.pdfId.has_value(),
                                 .gridSpacing = page.gridSpacing,
                                 .guideColor = page.guideColor,
                                 .paperColor = page.paperColor,
                                 .textFont = page.textFont};
    if (showText) {
        options.text = page.displayText();
        options.textBoxes = page.textBoxes;
    }
    return PagePainter(page.size(), page.paper, page.visibleStrokes(), std::move(options));
}

void PagePreview::paintPreview(QPainter &canvas, const QRectF &target, const NotePage &page, int width,
                               const PagePainter &painter, const QImage &material, unsigned layers)
{
    // The backdrop goes first, to lie beneath the strokes, and before the translation, because it
    // takes target in the canvas's own coordinates.
    if (page.pdfId && (layers & PagePainter::PaperLayer))
        PageBackdrop::paintBackdrop(canvas, target, page, width, material, QString());
    canvas.save();
    canvas.translate(target.topLeft());
    painter.paint(canvas, target.size(), layers);
    canvas.restore();
}

QRectF PagePreview::pictureRect() const
{
    // Written as !(x > 0) so that NaN sizes are refused along with zero and negative ones.
    if (!_page || !(_page->width > 0) || !(_page->height > 0))
        return QRectF();
    const double aspect = _page->width / _page->height;
    double w = width();
    // A 600 x 800 page in a 300 x 200 widget first gets h = 400, too tall, so h becomes 200 and w
    // 150, placed at x = 75.
    double h = w / aspect;
    if (h > height()) {
        h = height();
        w = h * aspect;
    }
    return QRectF((width() - w) / 2, (height() - h) / 2, w, h);
}

int PagePreview::heightForWidth(int width) const
{
    if (!_page || !(_page->width > 0))
        return width;
    return int(std::lround(width * _page->height / _page->width));
}

QSize PagePreview::sizeHint() const { return QSize(_width, heightForWidth(_width)); }

void PagePreview::paintPicture(QPainter &canvas, const QRectF &target)
{
    if (!_page || !_painter)
        return;
    const QImage &material = _page->pdfId ? _material.forPage(*_page, _width) : QImage();
    paintPreview(canvas, target, *_page, _width, *_painter, material);
}

void PagePreview::paintEvent(QPaintEvent *)
{
    QPainter canvas(this);
    paintPicture(canvas, pictureRect());
}

PageThumbnail::PageThumbnail(NotePagePtr page, QWidget *parent) : PagePreview(std::move(page), thumbnailWidth, false, parent)
{
}

PageThumbnail::PageThumbnail(NotePagePtr page, int width, bool showText, QWidget *parent)
    : PagePreview(std::move(page), width, showText, parent)
{
}

void PageThumbnail::pictureChanged()
{
    _layer = QPixmap();
    update();
}

// The added strokes go onto the picture as it is, unless text is drawn
// above the strokes.
void PageThumbnail::strokesAdded(std::size_t first)
{
    // A null layer has nothing to add to, and its next build draws the whole page anyway.
    const PagePainter *page = painter();
    if (_layer.isNull() || !page || page->drawsAboveStrokes()) {
        pictureChanged();
        return;
    }
    QPainter layer(&_layer);
    // Uses the size the layer was built with, so the new strokes get the same scale as those
    // already in it.
    page->paint(layer, _layerSize, PagePainter::StrokeLayer, nullptr, first);
    layer.end();
    update();
}

void PageThumbnail::resizeEvent(QResizeEvent *event)
{
    _layer = QPixmap();
    PagePreview::resizeEvent(event);
}

void PageThumbnail::paintEvent(QPaintEvent *)
{
    const QRectF box = pictureRect();
    if (box.isEmpty())
        return;
    const double ratio = devicePixelRatioF();
    if (_layer.isNull()) {
        // A 160 x 213 box at ratio 2 takes 320 x 426 pixels. The ratio is set before painting, so
        // the painter still works in widget units.
        _layer = QPixmap((box.size() * ratio).toSize());
        _layer.setDevicePixelRatio(ratio);
        _layer.fill(Qt::transparent);
        ++_layerBuilds;
        _layerSize = box.size();
        QPainter layer(&_layer);
        paintPicture(layer, QRectF(QPointF(0, 0), _layerSize));
    }
    QPainter canvas(this);
    canvas.setRenderHint(QPainter::Antialiasing, true);
    canvas.setPen(Qt::NoPen);
    QBrush picture(_layer);
    // A brush's texture starts at the widget's origin, so it is moved to the corner of the box.
    picture.setTransform(QTransform::fromTranslate(box.left(), box.top()));
    canvas.setBrush(picture);
    canvas.drawRoundedRect(box, cornerRadius, cornerRadius);
}
