// Note export: the semester library's 25-page notebook saved as one PDF
// through the export screen, per page, beside one page saved as PNG; and the
// peak memory of a 100-page PDF export over what was in use before it.
#include "file_dialogs.h"
#include "import/page_png.h"
#include "import/pdf_writer.h"
#include "screens/editor/note_export.h"
#include "note_render.h"
#include "support/await_task.h"
#include "support/semester_library.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <ctime>
#include <fstream>
#include <map>

namespace {

using bench_await::await;

// The material picture of the imported pages: an A4 scan at 150 dpi.
QString materialFile()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        QImage scan(1240, 1754, QImage::Format_RGB32);
        scan.fill(Qt::white);
        for (int y = 120; y < scan.height() - 120; y += 48)
            for (int x = 120; x < scan.width() - 120; ++x)
                if ((x / 9 + y) % 7 != 0)
                    scan.setPixel(x, y + (x % 5), qRgb(40, 40, 40));
        const QString file = dir.path() + QStringLiteral("/scan.png");
        scan.save(file);
        return file;
    }();
    return path;
}

// The first notebook of the semester library with `pages` pages, its imported
// pages drawing the material picture.
NotebookPtr semesterNotebook(int pages)
{
    const Library library = semester::makeLibrary({.notebooks = 1, .pagesPerNotebook = pages, .studySets = 0});
    NotebookPtr notebook = library.notebooks.front();
    for (const NotePagePtr &page : notebook->pages)
        if (page->pdfImage)
            page->pdfImage = materialFile();
    return notebook;
}

// One export through the screen, the save dialog answering with a file in out.
void exportOnce(NoteExportScreen &screen, const QString &out)
{
    file_dialogs::setForTests([out](const file_dialogs::Request &) { return QStringList{out}; });
    await(screen._export());
    if (screen._message != QStringLiteral("Archivo exportado"))
        throw std::runtime_error(screen._message.value_or(QString()).toStdString());
}

qint64 memory(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stoll(line.substr(line.find(':') + 1)) * 1024;
    return 0;
}

// The most memory a whole-notebook PDF export of `pages` pages holds at once
// beyond what the process used before its first export; flat when it does not
// grow with pages. Registered first, so that it runs before any other export
// of the process: the export's threads keep their page images between exports.
void BM_NoteExportPdfPeakMemory(benchmark::State &state)
{
    // Both notebooks are made before the measure starts, so neither counts.
    static const std::map<int, NotebookPtr> notebooks{{10, semesterNotebook(10)}, {100, semesterNotebook(100)}};
    static const qint64 beforeAnyExport = [] {
        malloc_trim(0);
        return memory("VmRSS");
    }();
    const NotebookPtr notebook = notebooks.at(int(state.range(0)));
    NoteExportScreen screen(notebook);
    QTemporaryDir out;
    const QString file = out.path() + QStringLiteral("/notes.pdf");
    double peak = 0;
    for (auto _ : state) {
        std::ofstream("/proc/self/clear_refs") << "5";
        exportOnce(screen, file);
        peak = double(memory("VmHWM") - beforeAnyExport);
    }
    state.counters["peak_MB"] = peak / 1e6;
    state.counters["file_MB"] = double(QFile(file).size()) / 1e6;
}
BENCHMARK(BM_NoteExportPdfPeakMemory)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Processor time of the whole process (every thread), in seconds.
double processCpu()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void BM_NoteExportPdfPerPage(benchmark::State &state)
{
    const NotebookPtr notebook = semesterNotebook(25);
    NoteExportScreen screen(notebook);
    QTemporaryDir out;
    const QString file = out.path() + QStringLiteral("/notes.pdf");
    const double cpuBefore = processCpu();
    for (auto _ : state)
        exportOnce(screen, file);
    const double pages = double(notebook->pages.size()) * double(state.iterations());
    state.counters["pages"] = double(notebook->pages.size());
    state.counters["per_page"] = benchmark::Counter(pages, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Wall time per page depends on the free processors; this does not (much).
    state.counters["cpu_per_page"] = (processCpu() - cpuBefore) / pages;
    state.counters["file_MB"] = double(QFile(file).size()) / 1e6;
}
BENCHMARK(BM_NoteExportPdfPerPage)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_NoteExportPngPage(benchmark::State &state)
{
    const NotebookPtr notebook = semesterNotebook(25);
    NoteExportScreen screen(notebook, notebook->pages[1]); // an imported page with ink over its material
    screen._asPdf = false;
    QTemporaryDir out;
    const QString file = out.path() + QStringLiteral("/page.png");
    for (auto _ : state)
        exportOnce(screen, file);
    state.counters["per_page"] = benchmark::Counter(double(state.iterations()),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["file_MB"] = double(QFile(file).size()) / 1e6;
}
BENCHMARK(BM_NoteExportPngPage)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// The steps of one page, for where the time goes: rendering, the PNG, the PDF picture.
void BM_NoteExportStepRender(benchmark::State &state)
{
    const NotebookPtr notebook = semesterNotebook(2);
    for (auto _ : state)
        benchmark::DoNotOptimize(note_render::renderNotePage(*notebook->pages[1]).constBits());
}
BENCHMARK(BM_NoteExportStepRender)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NoteExportStepPng(benchmark::State &state)
{
    const NotebookPtr notebook = semesterNotebook(2);
    const QImage image = note_render::renderNotePage(*notebook->pages[1]);
    for (auto _ : state)
        benchmark::DoNotOptimize(page_png::encode(image).size());
}
BENCHMARK(BM_NoteExportStepPng)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NoteExportStepPdfPicture(benchmark::State &state)
{
    const NotebookPtr notebook = semesterNotebook(2);
    const QImage image = note_render::renderNotePage(*notebook->pages[1]);
    for (auto _ : state)
        benchmark::DoNotOptimize(note_render::pdfPicture(image).bytes.size());
}
BENCHMARK(BM_NoteExportStepPdfPicture)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
