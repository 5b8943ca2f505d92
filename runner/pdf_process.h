#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The PDF engine run in a helper process ("velora-pdf" beside the program),
// apart from the program, so that a document that crashes the engine, makes it
// hang or eat all memory fails its pages and nothing else. Worker threads;
// each call blocks until the helper ends or its time is up.
namespace pdf_process {

struct Engine {
    // The helper program (see defaultProgram()).
    QString program;
    // Time allowed for counting pages, and for rendering a page with its
    // recognition; the helper is killed when its time is up.
    int countLimitMs = 30000;
    int renderLimitMs = 120000;
    // Address space allowed to the helper, in bytes (0: no limit).
    qint64 memoryLimit = qint64(4) << 30;
    // Threads one recognition may use (0: as many as the engine likes). Pages
    // are read side by side, each by a recogniser of its own in its own
    // helper, so each gets its share of the processors.
    int recognitionThreads = 0;
};

// $VELORA_PDF_HELPER when set; else "velora-pdf" beside the program when it is
// there; else the helper of the build tree this runner was built in.
QString defaultProgram();

inline Engine defaultEngine() { return Engine{defaultProgram()}; }

// The page count, or -1 when the file cannot be opened or counted, or the
// helper crashed, hung or could not be started.
int countPages(const Engine &engine, const QString &path);

// Renders one page to a PNG at `out` and gives its text (see
// pdf_render::RenderPageWithOcr); ok is false on any failure of the helper.
QString renderPage(const Engine &engine, const QString &path, int page, const QString &out,
                   const QStringList &ocrLanguages, bool &ok, bool &fromLayer);

// One page of a run: its number (from 0) and where its PNG goes.
struct PageRequest {
    int page = 0;
    QString out;
};

struct PageResult {
    bool ok = false;
    bool fromLayer = false;
    QString text;
};

// Pages of one PDF, rendered and read as renderPage does, one after another in
// one helper (a new one after pagesPerHelper pages): next() gives the next
// page or none to stop; done() gets each page's result as soon as it is read,
// before next() is asked again. Each page has the render time limit to
// itself. When a helper fails on a page after serving others, that page is
// tried once more in a helper of its own, so that whatever an earlier page did
// to the engine cannot fail it; the pages after it go on in a new helper.
void renderPages(const Engine &engine, const QString &path, const QStringList &ocrLanguages,
                 const std::function<std::optional<PageRequest>()> &next, const std::function<void(PageResult)> &done);
inline constexpr int pagesPerHelper = 16;

// The helper's command line (pdf_helper_main.cpp): "count <path>" writes the
// page count in decimal to its standard output; "render <path> <page> <out>
// [language...]" writes where the text came from ("layer" or "ocr"), a line
// feed and the text (UTF-8). Exit code 0 means done; anything else (2 when
// the engine refused the file or page, a signal, a kill at the time limit) is
// a failure, and so is a render reply of any other form. "serve <path>
// [language...]" reads lines "<page> <out>" from its standard input until it
// ends, renders each as "render" would and answers each with a frame: "layer",
// "ocr" or "failed" (the engine refused the page), a space, the text's length
// in bytes, a line feed and the text (UTF-8).
inline constexpr int helperRefused = 2;
inline constexpr char fromLayerMark[] = "layer\n";
inline constexpr char recognisedMark[] = "ocr\n";
inline constexpr char servedLayer[] = "layer";
inline constexpr char servedRecognised[] = "ocr";
inline constexpr char servedRefused[] = "failed";

} // namespace pdf_process
