#pragma once

#include "import/word_document.h"

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QIODevice;
class QThreadPool;

// One finished page of a Word document, or one slide.
struct RenderedDocPage {
    QByteArray png; // width x page height pixels; empty when written to `file`
    QString file;   // where the PNG was written, when pages go to files
    QString text;   // the text placed on the page, one line per paragraph part or table row, trimmed
    bool hasImage = false;
};

namespace docx {

inline constexpr int maxPages = 500;
inline constexpr double defaultRenderWidth = 1600;

// What a layout run made: the pages handed out, and whether the page cap
// left some of the document out.
struct Paginated {
    int pages = 0;
    bool cut = false;
};

// Lays the document out into pages on this thread: paragraphs split between
// pages at line boundaries (headings keep room for four lines below them),
// pictures and table rows whole, each section on its own page size (from a
// new page unless it continues the page). Each page is handed to onPage
// before the next is laid out. At most `limit` pages, and never more than
// 500; a document with nothing to draw gives one blank page. An error of
// onPage ends the run and is passed on.
//
// Given `files`, each page's PNG goes to its file as it is drawn, never
// whole in memory: `files` is called with the page's index (0 for the first
// page) and the drawing, which writes the PNG into the device it is given
// (false when it could not); it returns the path of the file, which is on
// disk before the page is handed out with that path. Its errors end the run.
using PageDrawing = std::function<bool(QIODevice &out)>;
using PageFiles = std::function<QString(int index, const PageDrawing &draw)>;
Paginated paginate(const WordDocument &document, const std::function<void(RenderedDocPage)> &onPage,
             double width = defaultRenderWidth, std::optional<int> limit = std::nullopt, const PageFiles &files = {});

// paginate() with each page drawn `rows` pixel rows at a time (paginate()
// draws page_png::bandRows); the pixels are the same for any band height.
Paginated _paginateInBands(const WordDocument &document, const std::function<void(RenderedDocPage)> &onPage,
                           double width, int rows);

using PageCallback = std::function<QCoro::Task<void>(RenderedDocPage)>;

// The one thread that draws an import's pages, Word pages and slides alike,
// so that the font engines and glyph caches it builds serve every page: the
// shared pool hands each task to whichever idle thread has waited longest,
// and every thread would build its own.
QThreadPool *renderPool();

// paginate() on a worker thread; each page is handed to onPage on the calling
// thread, and the next page is laid out only after onPage has completed. An
// error of onPage stops the worker and is rethrown once it has stopped.
QCoro::Task<Paginated> renderWordDocument(std::shared_ptr<const WordDocument> document, PageCallback onPage,
                                    double width = defaultRenderWidth, std::optional<int> limit = std::nullopt,
                                    PageFiles files = {});

} // namespace docx
