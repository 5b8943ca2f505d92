// Page rendering: one page of the semester library and pages of many strokes,
// at editor size (one pixel per page unit, 800 × 1132) and as the 220 px
// picture of the editor's page rail, onto a QImage as every view draws.
#include "import/page_png.h"
#include "page_painter.h"
#include "page_preview.h"
#include "support/semester_library.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <ctime>

namespace {

// A handwritten semester page with its page text (not imported material).
NotePagePtr semesterPage()
{
    static const Library library = semester::makeLibrary({.notebooks = 1, .pagesPerNotebook = 4});
    return library.notebooks.front()->pages.front();
}

// A page of `strokes` handwriting strokes of 60 points, written line after line.
NotePagePtr strokePage(int strokes)
{
    const Library library = semester::makeLibrary(
        {.notebooks = 1, .pagesPerNotebook = 1, .strokesPerPage = strokes, .textBoxesPerPage = 0, .pageTextChars = 0,
         .studySets = 0});
    NotePagePtr page = library.notebooks.front()->pages.front();
    page->pdfId.reset();
    page->recognizedText.clear();
    return page;
}

QImage target(int width, const NotePage &page)
{
    QImage image(width, int(std::lround(width * page.height / page.width)), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Everything the editor shows of a page: paper, visible strokes, text, boxes.
void paintEditor(const NotePage &page, QImage &image)
{
    const PagePainter painter(page.size(), page.paper, page.visibleStrokes(),
                              {.gridSpacing = page.gridSpacing,
                               .guideColor = page.guideColor,
                               .paperColor = page.paperColor,
                               .text = page.displayText(),
                               .textBoxes = page.textBoxes,
                               .textFont = page.textFont});
    QPainter canvas(&image);
    painter.paint(canvas, QSizeF(image.size()));
}

// The page rail's preview of a page (no text layer, as in thumbnails).
void paintThumbnail(const NotePage &page, QImage &image, MaterialImage &material)
{
    const PagePainter painter = PagePreview::painterFor(page, false);
    QPainter canvas(&image);
    PagePreview::paintPreview(canvas, QRectF(image.rect()), page, image.width(), painter,
                              material.forPage(page, image.width()));
}

void BM_SemesterPageEditor(benchmark::State &state)
{
    const NotePagePtr page = semesterPage();
    QImage image = target(800, *page);
    for (auto _ : state) {
        paintEditor(*page, image);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["strokes"] = double(page->strokes.size());
}
BENCHMARK(BM_SemesterPageEditor)->Unit(benchmark::kMillisecond)->UseRealTime();

double processCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// A semester page exported as a PNG file at 800 x 1132: painted onto white,
// then encoded by the general image writer (0) or by page_png (1). Reports
// the file size and the CPU time of all threads per page.
void BM_SemesterPageToPng(benchmark::State &state)
{
    const NotePagePtr page = semesterPage();
    QImage image(800, int(std::lround(800 * page->height / page->width)), QImage::Format_RGB32);
    qint64 bytes = 0;
    const double cpu0 = processCpuMs();
    for (auto _ : state) {
        image.fill(Qt::white);
        paintEditor(*page, image);
        QByteArray png;
        if (state.range(0) == 0) {
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
        } else {
            png = page_png::encode(image);
        }
        bytes = png.size();
        benchmark::DoNotOptimize(png.constData());
    }
    state.SetLabel(state.range(0) == 0 ? "general image writer" : "page_png");
    state.counters["png_kib"] = double(bytes) / 1024;
    state.counters["cpu_all_threads_ms"] = (processCpuMs() - cpu0) / double(state.iterations());
}
BENCHMARK(BM_SemesterPageToPng)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SemesterPageThumbnail(benchmark::State &state)
{
    const NotePagePtr page = semesterPage();
    QImage image = target(220, *page);
    MaterialImage material;
    for (auto _ : state) {
        paintThumbnail(*page, image, material);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_SemesterPageThumbnail)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StrokesEditor(benchmark::State &state)
{
    const NotePagePtr page = strokePage(int(state.range(0)));
    QImage image = target(800, *page);
    for (auto _ : state) {
        paintEditor(*page, image);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_StrokesEditor)->Arg(150)->Arg(1000)->Arg(5000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StrokesThumbnail(benchmark::State &state)
{
    const NotePagePtr page = strokePage(int(state.range(0)));
    QImage image = target(220, *page);
    MaterialImage material;
    for (auto _ : state) {
        paintThumbnail(*page, image, material);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_StrokesThumbnail)->Arg(150)->Arg(1000)->Arg(5000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
