/*
 * Draws a page without widgets by stacking layers on one image: paper colour, guides under the
 * material where the layout shares the page with it, the material picture, the ink with text and
 * boxes, then each box's pending ink. The PageCanvas overload does the work and keeps its two
 * images for the next call; the overload without one wraps it. pdfPicture() takes a finished image
 * and feeds its rows to a deflater.
 */
#include "note_render.h"

#include "core/errors.h"
#include "import/page_png.h"
#include "page_layout.h"
#include "page_painter.h"

#include <QFile>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace note_render {

namespace {

PagePainterOptions paperOptions(const NotePage &page, bool background)
{
    PagePainterOptions options;
    options.background = background;
    options.gridSpacing = page.gridSpacing;
    options.guideColor = page.guideColor;
    options.paperColor = page.paperColor;
    return options;
}

// The picture of a page's material: the page PNGs this program writes by the
// fast reader, which reads them in a fraction of the general reader's time;
// any other picture by the general reader.
bool readMaterial(const QString &path, QImage &material)
{
    // A file that cannot be opened, or that the fast reader refuses, falls through to
    // QImageReader, which opens the path afresh.
    QFile file(path);
    if (file.open(QIODevice::ReadOnly) && page_png::decode(file.readAll(), material))
        return true;
    QImageReader reader(path);
    return reader.read(&material) && !material.isNull();
}

} // namespace

const QImage &renderNotePage(PageCanvas &into, const NotePage &page, double scale)
{
    // Rounded, not cut: 595.3 units at scale 2 are 1190.6, so 1191 pixels.
    const QSize pixels(int(std::lround(page.width * scale)), int(std::lround(page.height * scale)));
    QImage &image = into.picture;
    if (image.size() != pixels) {
        image = QImage(); // the old picture's memory goes first
        image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    } else if (image.format() != QImage::Format_ARGB32_Premultiplied) {
        image.convertTo(QImage::Format_ARGB32_Premultiplied); // in place: four bytes a pixel either way
    }
    if (image.isNull())
        throw PlatformError(QStringLiteral("raster"), QStringLiteral("No se pudo preparar la imagen."));
    // A new QImage holds undefined pixels and a reused one the previous page.
    image.fill(Qt::transparent);
    QPainter canvas(&image);
    canvas.setRenderHint(QPainter::Antialiasing, true);
    canvas.setRenderHint(QPainter::SmoothPixmapTransform, true);
    canvas.scale(scale, scale);
    const QSizeF size = page.size();
    canvas.fillRect(QRectF(QPointF(0, 0), size), QColor::fromRgba(page.paperColor));

    const PageLayout layout = page_layout::layoutOf(QStringView(page.layout));
    const bool sharesThePage = layout != PageLayout::centered && layout != PageLayout::full;
    // The guides must go down before the material; the later pass leaves its background out when
    // pdfId is set, as it would cover the picture.
    if (page.pdfId && sharesThePage)
        PagePainter(size, page.paper, {}, paperOptions(page, true)).paint(canvas, size);

    if (page.pdfImage) {
        QImage &material = into.material; // read into its memory when the size and format match
        if (!readMaterial(*page.pdfImage, material))
            throw FormatError(QStringLiteral("No se pudo leer la imagen del material."));
        const QRectF box = page.materialRect();
        if (sharesThePage)
            canvas.fillRect(box, Qt::white);
        // The smaller ratio keeps the whole picture inside the box: 1200 × 1200 in a box of 600 ×
        // 800 gives min(0.5, 0.67) = 0.5, so 600 × 600 with 100 free above and below.
        const double fit = std::min(box.width() / material.width(), box.height() / material.height());
        const QSizeF drawn(material.width() * fit, material.height() * fit);
        canvas.drawImage(QRectF(box.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn), material);
    }

    PagePainterOptions options = paperOptions(page, !page.pdfId);
    options.text = page.displayText();
    options.textFont = page.textFont;
    options.textBoxes = page.textBoxes;
    PagePainter(size, page.paper, page.visibleStrokes(), std::move(options)).paint(canvas, size);

    for (const InkTextBoxPtr &box : page.textBoxes) {
        if (box->pending.empty())
            continue;
        canvas.save();
        // Clipped before translating, since the box is given in page units while its pending
        // strokes count from its corner.
        canvas.setClipRect(QRectF(box->x, box->y, box->width, box->height), Qt::IntersectClip);
        canvas.translate(box->x, box->y);
        PagePainter(size, PaperStyle::blank, box->pending, paperOptions(page, false)).paint(canvas, size);
        canvas.restore();
    }
    canvas.end();
    return image;
}

QImage renderNotePage(const NotePage &page, double scale)
{
    PageCanvas canvas;
    renderNotePage(canvas, page, scale);
    return std::move(canvas.picture);
}

PdfPicture pdfPicture(const QImage &image)
{
    // The deflater is fed 32-bit premultiplied pixels, so another format is converted first; a
    // matching image is shared, not copied.
    const QImage pixels = image.format() == QImage::Format_ARGB32_Premultiplied
                              ? image
                              : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Row by row: the raw picture (three bytes a pixel) is never whole in memory.
    pdf_writer::PictureDeflater deflater(pixels.width(), pixels.height(), pdf_writer::PictureDeflater::Speed::fast);
    for (int y = 0; y < pixels.height(); ++y)
        deflater.addPremultipliedArgb(reinterpret_cast<const quint32 *>(pixels.constScanLine(y)), pixels.width());
    return deflater.finish();
}

} // namespace note_render
