#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

// PDF page counting, page rendering to PNG and text recognition, run by the
// helper program velora-pdf: QtPdf and Tesseract (common/ocr) here
// (linux/pdf_render.cpp), the Windows Runtime on Windows
// (windows/pdf_render_winrt.cpp). The pure parts (pdf_render.cpp) are shared.
namespace pdf_render {

// The pixel size of a rendered page: the longer side becomes 2000 pixels, the
// other keeps the aspect ratio (rounded half away from zero, at least 1).
// Empty for a page without a positive finite size.
QSize renderSize(QSizeF pagePoints);

// The recognition languages (Tesseract names) for the user's languages, in the
// user's order, without repeats; languages without a known name are left out.
QStringList ocrLanguageCandidates(const QStringList &userLanguages);

// The same for attempts of one or more languages joined by "+", read together
// ("es+en" becomes "spa+eng"): each attempt keeps its languages that have a
// known name; attempts left empty, and repeats, are dropped.
QStringList ocrLanguageAttempts(const QStringList &attempts);

// A page's text layer as the page text: lines ended by "\n" (the engine's
// "\r\n"), the engine's mark of a hyphen that breaks a word at a line end
// made "-" again, other control characters dropped, blanks at line ends and
// around the whole trimmed.
QString textLayerText(const QString &layer);

// Whether a text layer (as textLayerText gives it) holds the page's text: at
// least three letters or digits, and at most one character in ten that no
// font maps to text (U+FFFD, private use, unassigned). An empty layer, a page
// number alone, or the glyph codes of a font without a text mapping are not.
bool usableTextLayer(const QString &text);

// Accepts both "/" and "\" as separators.
QString normalisePath(const QString &path);

// The page count, or -1 when the file is missing, unreadable, not a PDF or
// protected with a password.
int CountPdfPages(const QString &path);

// Renders one page on white to a PNG at `out` (its folder must exist; an
// existing file is replaced) and gives the page's text: the page's own text
// layer when it is usable (fromLayer true), else the text recognised with the
// first of `ocrLanguages` that is installed. ok is true only when the PNG was
// written and the text was read; with no installed language the text is "".
QString RenderPageWithOcr(const QString &path, int page, const QString &out, const QStringList &ocrLanguages,
                          bool &ok, bool &fromLayer);


} // namespace pdf_render
