/*
 * Paints the background of a page made from a PDF: the paper, then the page's picture fitted into
 * its box, or a notice or an icon in its place. paintEvent() and notice() both get the picture
 * through _image(), which asks a MaterialImage that decodes again when the path or the wanted
 * width changes. paintBackdrop() works from its arguments alone and needs no widget state. With a
 * cacheWidth set, pictures are decoded down to that width and noticeFor() gives no text, so a
 * picture that could not be decoded is shown as an icon.
 */
#include "page_backdrop.h"

#include "app_language.h"
#include "import/import_files.h"
#include "page_painter.h"

#include <QEvent>
#include <QImageReader>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

// QColor::fromRgba() takes the top byte as alpha, so the leading FF is what makes these colours
// opaque.
constexpr quint32 materialBorderColor = 0xFFD3CBBE;
constexpr quint32 noticeColor = 0xFF5F6B67;
constexpr quint32 iconColor = 0xFFB3AC9F;

// The image scaled down to fit the box with its proportions, never enlarged, centred.
void drawFitted(QPainter &canvas, const QRectF &box, const QImage &image)
{
    // A 600x400 image in a 300x400 box gets scale 0.5 and is drawn 300x200, with 100 free above
    // and below. The image must not be null, since its sides are divisors here.
    const double scale = std::min({1.0, box.width() / image.width(), box.height() / image.height()});
    const QSizeF size(image.width() * scale, image.height() * scale);
    const QRectF where(box.center() - QPointF(size.width() / 2, size.height() / 2), size);
    canvas.drawImage(where, image);
}

void drawNotice(QPainter &canvas, const QRectF &box, const QString &notice)
{
    QFont font = canvas.font();
    font.setPixelSize(14);
    canvas.setFont(font);
    canvas.setPen(QColor::fromRgba(noticeColor));
    const QRectF area = box.adjusted(16, 16, -16, -16);
    // In a box 30 wide the margins leave a width of -2, which is not valid, so the text gets the
    // whole box.
    canvas.drawText(area.isValid() ? area : box, Qt::AlignCenter | Qt::TextWordWrap, notice);
}

// A sheet with a folded corner and three lines of text.
void drawDocumentIcon(QPainter &canvas, const QRectF &box)
{
    // Three tenths of the shorter side, within limits: a 100x200 box gives 30, a 20x20 box would
    // give 6 and gets 12.
    const double h = std::clamp(std::min(box.width(), box.height()) * 0.3, 12.0, 48.0);
    const double w = h * 0.78;
    const QRectF sheet(box.center() - QPointF(w / 2, h / 2), QSizeF(w, h));
    const double fold = w * 0.32;
    QPainterPath outline(sheet.topLeft());
    outline.lineTo(sheet.right() - fold, sheet.top());
    outline.lineTo(sheet.right(), sheet.top() + fold);
    outline.lineTo(sheet.bottomRight());
    outline.lineTo(sheet.bottomLeft());
    outline.closeSubpath();
    QPen pen(QColor::fromRgba(iconColor), std::max(1.0, h / 16), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    canvas.setPen(pen);
    canvas.setBrush(Qt::NoBrush);
    canvas.drawPath(outline);
    canvas.drawPolyline(QPolygonF{QPointF(sheet.right() - fold, sheet.top()),
                                  QPointF(sheet.right() - fold, sheet.top() + fold),
                                  QPointF(sheet.right(), sheet.top() + fold)});
    // The lines sit at 0.45, 0.61 and 0.77 of the height, below the fold, which ends at about
    // 0.25.
    for (int i = 0; i < 3; ++i) {
        const double y = sheet.top() + h * (0.45 + 0.16 * i);
        canvas.drawLine(QPointF(sheet.left() + w * 0.22, y), QPointF(sheet.right() - w * 0.22, y));
    }
}

} // namespace

// Gives a null image when the path is refused or the read fails. Without a width, or with one of
// zero or less, the picture is read at full size.
QImage MaterialImage::decode(const QString &path, std::optional<int> width)
{
    // A page names its image by a stored path; only the application's own
    // picture folders are read, whatever a library or package file says.
    if (!import_files::isMaterialPath(path))
        return QImage();
    QImageReader reader(path);
    reader.setAutoTransform(true);
    bool scaledOnRead = false;
    if (width && *width > 0) {
        // size() asks for the stored size before anything is decoded; some formats cannot tell it,
        // and those are scaled after reading.
        const QSize stored = reader.size();
        if (stored.isValid() && !stored.isEmpty()) {
            // The width asked for is the width shown, after the EXIF turn.
            const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
            // The Rotate90 bit is also part of the 270-degree turn and of the mirrored quarter
            // turns, so this covers each case where the sides swap.
            const int shownWidth = turned ? stored.height() : stored.width();
            if (*width < shownWidth) {
                // The scaled size is given in stored orientation, before the turn. A 4000x3000
                // picture shown turned is 3000 wide; for a width of 600, k is 0.2, it is read as
                // 800x600 and comes out 600x800.
                const double k = double(*width) / shownWidth;
                reader.setScaledSize(QSize(std::max(1, qRound(stored.width() * k)),
                                           std::max(1, qRound(stored.height() * k))));
            }
            // Also set when no scaling was needed, since the shown width is then known to fit.
            scaledOnRead = true;
        }
    }
    QImage image = reader.read();
    if (image.isNull())
        return QImage();
    if (width && *width > 0 && !scaledOnRead && image.width() > *width)
        image = image.scaledToWidth(*width, Qt::SmoothTransformation);
    return image;
}

const QImage &MaterialImage::forPage(const NotePage &page, std::optional<int> width)
{
    // _loaded tells "nothing asked yet" from "asked for a page without a picture". A failed decode
    // is kept too, so it is not tried again until the path or width changes.
    if (!_loaded || _path != page.pdfImage || _width != width) {
        _loaded = true;
        _path = page.pdfImage;
        _width = width;
        _image = _path ? decode(*_path, width) : QImage();
    }
    return _image;
}

BackdropInputs BackdropInputs::of(const NotePage &page)
{
    // The values go by position, so their order must follow the declaration. pdfId counts just as
    // present or absent.
    return {page.pdfId.has_value(), page.pdfImage, page.pdfStatus,   page.layout,     page.materialAspect,
            page.width,             page.height,   page.paper,       page.paperColor, page.guideColor,
            page.gridSpacing};
}

PageBackdrop::PageBackdrop(NotePagePtr page, std::optional<int> cacheWidth, QWidget *parent)
    : QWidget(parent), _page(std::move(page)), _cacheWidth(cacheWidth)
{
}

void PageBackdrop::setPage(NotePagePtr page)
{
    _page = std::move(page);
    update();
}

QString PageBackdrop::noticeFor(const NotePage &page, std::optional<int> cacheWidth, bool imageDecoded)
{
    if (cacheWidth)
        return QString();
    // A stored picture path outranks the status: "error" is looked at when the page has no
    // picture.
    if (page.pdfImage)
        return imageDecoded ? QString() : QStringLiteral("No se pudo mostrar la página PDF.");
    if (page.pdfStatus == QLatin1String("error"))
        return QStringLiteral("No se pudo preparar esta página PDF. El original se conserva.");
    return QStringLiteral("Preparando página PDF…");
}

QString PageBackdrop::notice()
{
    if (!_page)
        return QString();
    // This may decode the picture; the paint that follows then reuses it.
    const QString text = noticeFor(*_page, _cacheWidth, !_image().isNull());
    return text.isEmpty() ? text : app_language::tr(this, text);
}

const QImage &PageBackdrop::_image()
{
    // Gives the returned reference something to refer to when there is no page.
    static const QImage none;
    return _page ? _material.forPage(*_page, _cacheWidth) : none;
}

void PageBackdrop::paintBackdrop(QPainter &canvas, const QRectF &target, const NotePage &page,
                                 std::optional<int> cacheWidth, const QImage &image, const QString &notice)
{
    // Written as !(x > 0) so that NaN is refused as well; both sides are divisors further down.
    if (target.isEmpty() || !(page.width > 0) || !(page.height > 0))
        return;
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing, true);
    canvas.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const PageLayout layout = page_layout::layoutOf(QStringView(page.layout));
    QRectF box = target;
    if (layout == PageLayout::centered || layout == PageLayout::full) {
        canvas.fillRect(target, Qt::white);
    } else {
        canvas.save();
        // The painter is given a size but no position, so the origin is moved to the target's
        // corner. The restore below undoes this, as the frame is computed in the canvas's own
        // coordinates.
        canvas.translate(target.topLeft());
        PagePainter(page.size(), page.paper, {},
                    {.background = true,
                     .gridSpacing = page.gridSpacing,
                     .guideColor = page.guideColor,
                     .paperColor = page.paperColor})
            .paint(canvas, target.size());
        canvas.restore();
        // Page units to target units: at a page width of 800 and a target width of 400, sx is 0.5,
        // and material starting at 100 lands 50 from the target's left edge.
        const double sx = target.width() / page.width;
        const double sy = target.height() / page.height;
        const QRectF material = page.materialRect();
        const QRectF frame(target.left() + material.left() * sx, target.top() + material.top() * sy,
                           material.width() * sx, material.height() * sy);
        canvas.fillRect(frame, Qt::white);
        canvas.setPen(QPen(QColor::fromRgba(materialBorderColor), 0.5));
        canvas.setBrush(Qt::NoBrush);
        // A stroke is centred on its path, so moving in by half of the 0.5 pen keeps the border
        // inside the frame. The picture's box then starts where the border ends.
        canvas.drawRect(frame.adjusted(0.25, 0.25, -0.25, -0.25));
        box = frame.adjusted(0.5, 0.5, -0.5, -0.5);
    }
    // The order decides what shows: the picture, else the notice, else the icon if the page names
    // a picture. Otherwise the box stays blank.
    if (!image.isNull())
        drawFitted(canvas, box, image);
    else if (!notice.isEmpty())
        drawNotice(canvas, box, notice);
    else if (cacheWidth && page.pdfImage)
        drawDocumentIcon(canvas, box);
    canvas.restore();
}

void PageBackdrop::paintEvent(QPaintEvent *)
{
    if (!_page)
        return;
    QPainter canvas(this);
    const QString text = notice();
    paintBackdrop(canvas, QRectF(rect()), *_page, _cacheWidth, _image(), text);
}

void PageBackdrop::changeEvent(QEvent *event)
{
    // The notice is translated while painting, so a repaint is enough to change its language.
    if (event->type() == QEvent::LanguageChange)
        update();
    QWidget::changeEvent(event);
}
