#pragma once

#include "import/pdf_writer.h"
#include "models.h"

#include <QImage>

// A page drawn as it looks on screen, free of widgets: for the export, and
// for the services that send a page's picture.
namespace note_render {

// The page as it looks on screen (paper, guides, material image, visible ink,
// page text, text boxes and the ink still pending in them, clipped to each
// box) at round(width × scale) by round(height × scale) pixels, premultiplied
// ARGB (QImage's own fastest format to paint on). Any thread. Raises
// FormatError when the material image cannot be read or decoded,
// PlatformError when the image cannot be made.
QImage renderNotePage(const NotePage &page, double scale = 2);

// The images a thread keeps from one page to the next, so that drawing many
// pages does not take fresh memory for each.
struct PageCanvas {
    QImage picture;  // the drawn page
    QImage material; // the decoded material picture
};
// The same drawn into canvas.picture, whose memory is reused when it already
// has the page's size (and the material read into canvas.material likewise).
const QImage &renderNotePage(PageCanvas &canvas, const NotePage &page, double scale = 2);

// The rendered page as a picture of a picture PDF: its pixels composited over
// white and deflated as they come by the fast deflater, so that neither the
// raw picture nor a long export's pages are ever whole in memory. Any thread.
PdfPicture pdfPicture(const QImage &image);

} // namespace note_render
