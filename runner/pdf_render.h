#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

class QImage;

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

// Bounds on one recognition.
struct RecognitionLimits {
    // 1: the engine runs on the calling thread alone, and so does every later
    // recognition of the process; 0: its teams are sized to the free processors.
    int threads = 0;
    int timeLimitMs = 0; // 0: none
    std::function<bool()> cancelled; // asked while recognising; true stops it
    float minLineConfidence = 0;     // lines the engine is less sure of (0 to 100) are left out
};

// Recognises the text of an image line by line with the first of `languages`
// (Tesseract names; "spa+eng" reads both) that is installed; false when none
// is. Throws std::runtime_error when recognition fails, runs out of time or is
// cancelled. The Tesseract build only (linux/pdf_render.cpp): the study
// server reads page images with it.
bool RecognizeImage(const QImage &image, double dpi, const QStringList &languages, QStringList &lines,
                    const RecognitionLimits &limits = {});
// "Tesseract 5.3.0": the engine RecognizeImage uses.
QString RecognitionEngine();

} // namespace pdf_render
