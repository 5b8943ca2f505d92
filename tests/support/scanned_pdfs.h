#pragma once

// Scanned pages made by tests and benchmarks: text drawn black on white into
// a picture at a scanner's resolution, and picture PDFs of such pages (no
// text layer, as a scanner writes them). The text is set in the bundled Inter
// font, so nothing depends on the fonts the machine has.

#include "import/pdf_writer.h"
#include "ui/fonts.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>

#include <vector>

namespace scanned_pdfs {

// An A4 page at `dpi` with `text` wrapped in 2.5 cm margins at `points` size.
inline QImage page(const QString &text, int dpi = 200, double points = 11)
{
    fonts::ensureLoaded();
    const double perPoint = dpi / 72.0;
    QImage image(int(595 * perPoint), int(842 * perPoint), QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(fonts::textFamily());
    font.setPixelSize(int(points * perPoint));
    painter.setFont(font);
    painter.setPen(Qt::black);
    const double margin = 71 * perPoint;
    painter.drawText(QRectF(margin, margin, image.width() - 2 * margin, image.height() - 2 * margin),
                     Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
    return image;
}

// One page per picture, each filling its page.
inline QByteArray pdf(const std::vector<QImage> &pages)
{
    std::vector<PdfPicture> pictures;
    for (const QImage &page : pages) {
        const QImage rgba = page.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        pictures.push_back(pdf_writer::rgbaForPdf(QByteArrayView(rgba.constBits(), rgba.sizeInBytes()),
                                                  rgba.width(), rgba.height()));
    }
    return pdf_writer::buildPicturePdf(pictures);
}

} // namespace scanned_pdfs
