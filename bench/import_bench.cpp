// PDF import, per page, through the controller and the runner's real channel
// (each page rendered at 2000 pixels in a helper process): a 50-page lecture
// handout of semester text whose pages carry a text layer, and a 10-page scan
// of the same kind of text (pictures only, so every page is read by
// Tesseract), each with the processor time its helpers took; one page at a
// time with a text layer and scanned; scanned pages read side by side.
#include "controller.h"
#include "file_dialogs.h"
#include "pdf_service.h"
#include "storage.h"
#include "support/await_task.h"
#include "support/runner_ink.h"
#include "support/scanned_pdfs.h"
#include "support/semester_library.h"
#include "windows/ocr_languages.h"
#include "import/importer.h"

#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace {

constexpr int handoutPages = 50;

// A4 pages of 11-point Spanish text, about forty lines each.
QByteArray handout()
{
    static const QByteArray pdf = [] {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("handout.pdf"));
        {
            QPdfWriter writer(path);
            writer.setResolution(72);
            writer.setPageSize(QPageSize(QPageSize::A4));
            writer.setPageMargins(QMarginsF(0, 0, 0, 0));
            QPainter painter(&writer);
            QFont font(QStringLiteral("DejaVu Sans"));
            font.setPixelSize(11);
            painter.setFont(font);
            const QRectF body(56, 56, 595 - 112, 842 - 112);
            for (int page = 0; page < handoutPages; ++page) {
                if (page > 0)
                    writer.newPage();
                const QString text = semester::spanishText(quint32(page * 7919 + 1), 4200);
                painter.drawText(body, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
            }
        }
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();
    return pdf;
}

QString writeHandout(const QString &dir)
{
    const QString path = dir + QStringLiteral("/Apuntes de Biología.pdf");
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(handout());
    return path;
}

double seconds(const QElapsedTimer &clock) { return double(clock.nsecsElapsed()) / 1e9; }

// Processor time (user and system) of the helper processes that have ended.
double helperSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto s = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return s(usage.ru_utime) + s(usage.ru_stime);
}

// The whole road: pick, first two pages for the options, the notebook, then
// every page made ready and saved. Seconds in all.
double importSeconds(const QString &dir, const QString &pdf, benchmark::State &state)
{
    file_dialogs::setForTests([pdf](const file_dialogs::Request &) { return QStringList{pdf}; });
    auto store = FileLibraryStore::at(dir + QStringLiteral("/library"));
    NotesController controller(store, bench_await::await(store->load()));
    Importer &importer = Importer::of(controller);
    AskImportOptions defaults = [&importer](ImportPreview preview) -> QCoro::Task<std::optional<ImportOptions>> {
        co_return importer.defaultImportOptions(preview.aspect);
    };
    const double helpersBefore = helperSeconds();
    QElapsedTimer clock;
    clock.start();
    bench_await::await(importer.importFile(ImportKind::pdf, defaults, std::nullopt));
    const double spent = seconds(clock);
    const std::size_t pages =
        controller.library().notebooks.empty() ? 0 : controller.library().notebooks.front()->pages.size();
    state.counters["helper_cpu_s_per_page"] = (helperSeconds() - helpersBefore) / double(std::max<std::size_t>(1, pages));
    file_dialogs::setForTests({});
    if (importer.message() != QStringLiteral("PDF preparado. Revisa el texto antes de analizarlo."))
        state.SkipWithError(qPrintable(importer.message().value_or(QStringLiteral("no message"))));
    int withText = 0;
    if (!controller.library().notebooks.empty())
        for (const NotePagePtr &page : controller.library().notebooks.front()->pages)
            withText += page->pdfText.size() > 200 ? 1 : 0;
    state.counters["pages_with_text"] = withText;
    QDir(dir + QStringLiteral("/library")).removeRecursively();
    return spent;
}

// The handout: every page has its text in the file.
void BM_ImportPdfPerPage(benchmark::State &state)
{
    RunnerInk runner;
    QTemporaryDir dir;
    const QString pdf = writeHandout(dir.path());
    double total = 0;
    for (auto _ : state)
        total = importSeconds(dir.path(), pdf, state);
    state.counters["s_total"] = total;
    state.counters["s_per_page"] = total / handoutPages;
}
BENCHMARK(BM_ImportPdfPerPage)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// A scan: pictures of pages of text at 200 dpi, no text in the file.
constexpr int scannedPages = 10;

const QByteArray &scan()
{
    static const QByteArray pdf = [] {
        std::vector<QImage> pages;
        for (int page = 0; page < scannedPages; ++page)
            pages.push_back(scanned_pdfs::page(semester::spanishText(quint32(page * 7919 + 1), 3000)));
        return scanned_pdfs::pdf(pages);
    }();
    return pdf;
}

void BM_ImportScannedPdfPerPage(benchmark::State &state)
{
    RunnerInk runner;
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("Escaneado.pdf"));
    {
        QFile file(pdf);
        file.open(QIODevice::WriteOnly);
        file.write(scan());
    }
    double total = 0;
    for (auto _ : state)
        total = importSeconds(dir.path(), pdf, state);
    state.counters["s_total"] = total;
    state.counters["s_per_page"] = total / scannedPages;
}
BENCHMARK(BM_ImportScannedPdfPerPage)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// A PDF in an import folder of its own.
struct Adopted {
    QString id;
    Adopted(const QByteArray &pdf, int pages)
    {
        id = bench_await::await(ImportFiles::instance().adoptPdf(pdf, pages, "x")).id;
    }
    ~Adopted() { bench_await::await(ImportFiles::instance().discard(id)); }
};

// Pages rendered and read through the channel, `atOnce` calls at a time.
double secondsPerPage(const QString &id, int pages, int atOnce)
{
    const DevicePdfService service;
    const QStringList languages = ocr_languages::attempts({QStringLiteral("es")});
    QElapsedTimer clock;
    clock.start();
    for (int first = 0; first < pages; first += atOnce) {
        std::vector<QCoro::Task<PdfPageResult>> running;
        for (int i = first; i < std::min(pages, first + atOnce); ++i)
            running.push_back(service.page(id, i, languages));
        for (auto &task : running)
            bench_await::await(std::move(task));
    }
    return seconds(clock) / pages;
}

// One page at a time: a page whose text is in the file (rendered, its text
// layer read) and a scanned page (rendered and recognised).
void BM_PdfPageTextLayerAndRecognition(benchmark::State &state)
{
    const int pages = 8;
    Adopted handoutPdf(handout(), handoutPages);
    Adopted scanned(scan(), scannedPages);
    RunnerInk runner;
    double layer = 0, recognised = 0;
    for (auto _ : state) {
        layer = secondsPerPage(handoutPdf.id, pages, 1);
        recognised = secondsPerPage(scanned.id, pages, 1);
    }
    state.counters["s_text_layer"] = layer;
    state.counters["s_recognised"] = recognised;
}
BENCHMARK(BM_PdfPageTextLayerAndRecognition)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// Scanned pages recognised side by side through the channel.
void BM_PdfPagesSideBySide(benchmark::State &state)
{
    const int atOnce = int(state.range(0));
    Adopted scanned(scan(), scannedPages);
    RunnerInk runner;
    double perPage = 0;
    for (auto _ : state)
        perPage = secondsPerPage(scanned.id, 8, atOnce);
    state.counters["s_per_page"] = perPage;
    state.counters["pages_at_once"] = atOnce;
}
BENCHMARK(BM_PdfPagesSideBySide)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace
