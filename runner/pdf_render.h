#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

// PDF page counting, page rendering to PNG and text recognition, run by the
// helper program velora-pdf: QtPdf and Tesseract here (linux/pdf_render.cpp),
// the Windows Runtime on Windows (windows/pdf_render_winrt.cpp). The pure
// parts (pdf_render.cpp) are shared.
namespace pdf_render {

// The pixel size of a rendered page: the longer side becomes 2000 pixels, the
// other keeps the aspect ratio (rounded half away from zero, at least 1).
// Empty for a page without a positive finite size.
QSize renderSize(QSizeF pagePoints);

// Joins recognised lines with line feeds; an empty first line adds nothing.
QString joinOcrLines(const QStringList &lines);

// The recognition languages (Tesseract names) for the user's languages, in the
// user's order, without repeats; languages without a known name are left out.
QStringList ocrLanguageCandidates(const QStringList &userLanguages);

// Accepts both "/" and "\" as separators.
QString normalisePath(const QString &path);

// The page count, or -1 when the file is missing, unreadable, not a PDF or
// protected with a password.
int CountPdfPages(const QString &path);

// Renders one page on white to a PNG at `out` (its folder must exist; an
// existing file is replaced), then recognises its text with the first of
// `ocrLanguages` that is installed. ok is true only when the PNG was written
// and recognition finished; with no installed language the text is "".
QString RenderPageWithOcr(const QString &path, int page, const QString &out, const QStringList &ocrLanguages,
                          bool &ok);

} // namespace pdf_render
