// PDF import, per page: a 50-page lecture handout of semester text imported
// through the controller and the runner's real channel (each page rendered at
// 2000 pixels and read by Tesseract in a helper process), the share of that
// time that recognition takes, and what pages rendered side by side would
// give (the import makes one page ready at a time).
#include "controller.h"
#include "file_dialogs.h"
#include "pdf_service.h"
#include "storage.h"
#include "support/await_task.h"
#include "support/runner_ink.h"
#include "support/semester_library.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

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

// The whole road: pick, first two pages for the options, the notebook, then
// every page made ready and saved in turn.
void BM_ImportPdfPerPage(benchmark::State &state)
{
    RunnerInk runner;
    QTemporaryDir dir;
    const QString pdf = writeHandout(dir.path());
    file_dialogs::setForTests([pdf](const file_dialogs::Request &) { return QStringList{pdf}; });
    double perPage = 0;
    for (auto _ : state) {
        auto store = FileLibraryStore::at(dir.filePath(QStringLiteral("library")));
        NotesController controller(store, bench_await::await(store->load()));
        AskImportOptions defaults = [&controller](ImportPreview preview) -> QCoro::Task<std::optional<ImportOptions>> {
            co_return controller.defaultImportOptions(preview.aspect);
        };
        QElapsedTimer clock;
        clock.start();
        bench_await::await(controller.importFile(ImportKind::pdf, defaults, std::nullopt));
        perPage = seconds(clock) / handoutPages;
        if (controller.message() != QStringLiteral("PDF preparado. Revisa el texto antes de analizarlo."))
            state.SkipWithError(qPrintable(controller.message().value_or(QStringLiteral("no message"))));
    }
    file_dialogs::setForTests({});
    state.counters["s_per_page"] = perPage;
    state.counters["pages_at_once"] = 1;
}
BENCHMARK(BM_ImportPdfPerPage)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// The first pages of the handout in an import folder of their own.
struct Adopted {
    QString id;
    Adopted() { id = bench_await::await(ImportFiles::instance().adoptPdf(handout(), handoutPages, "x")).id; }
    ~Adopted() { bench_await::await(ImportFiles::instance().discard(id)); }
};

// Pages rendered and read through the channel, `atOnce` calls at a time.
double secondsPerPage(const QString &id, int pages, int atOnce)
{
    const DevicePdfService service;
    QElapsedTimer clock;
    clock.start();
    for (int first = 0; first < pages; first += atOnce) {
        std::vector<QCoro::Task<PdfPageResult>> running;
        for (int i = first; i < std::min(pages, first + atOnce); ++i)
            running.push_back(service.page(id, i));
        for (auto &task : running)
            bench_await::await(std::move(task));
    }
    return seconds(clock) / pages;
}

// One page at a time, rendered only (no recognition language) and rendered
// and read: how much of a page's time recognition takes.
void BM_PdfPageRenderAndRecognition(benchmark::State &state)
{
    const int pages = 8;
    Adopted adopted;
    double render = 0, total = 0;
    for (auto _ : state) {
        {
            RunnerInk unread(QStringList{QStringLiteral("zz")});
            render = secondsPerPage(adopted.id, pages, 1);
        }
        RunnerInk read;
        total = secondsPerPage(adopted.id, pages, 1);
    }
    state.counters["s_render"] = render;
    state.counters["s_render_and_ocr"] = total;
    state.counters["ocr_share"] = total > 0 ? 1 - render / total : 0;
}
BENCHMARK(BM_PdfPageRenderAndRecognition)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// What rendering several pages side by side would give on this machine.
void BM_PdfPagesSideBySide(benchmark::State &state)
{
    const int atOnce = int(state.range(0));
    Adopted adopted;
    RunnerInk runner;
    double perPage = 0;
    for (auto _ : state)
        perPage = secondsPerPage(adopted.id, 8, atOnce);
    state.counters["s_per_page"] = perPage;
    state.counters["pages_at_once"] = atOnce;
}
BENCHMARK(BM_PdfPagesSideBySide)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace
