#pragma once

#include <QString>
#include <QStringList>

// The PDF engine run in a helper process of its own ("velora-pdf" beside the
// program), one process per call, so that a document that crashes the engine,
// makes it hang or eat all memory fails that call and nothing else. Worker
// threads; each call blocks until the helper ends or its time is up.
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

// The helper's command line (pdf_helper_main.cpp): "count <path>" writes the
// page count in decimal to its standard output; "render <path> <page> <out>
// [language...]" writes where the text came from ("layer" or "ocr"), a line
// feed and the text (UTF-8). Exit code 0 means done; anything else (2 when
// the engine refused the file or page, a signal, a kill at the time limit) is
// a failure, and so is a render reply of any other form.
inline constexpr int helperRefused = 2;
inline constexpr char fromLayerMark[] = "layer\n";
inline constexpr char recognisedMark[] = "ocr\n";

} // namespace pdf_process
