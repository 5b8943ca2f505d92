// The library store on the semester library: one autosave after one page
// changed (UI-thread time and total), a full first save, and a load compared
// with just reading and parsing the same files.
#include "storage.h"

#include "core/files.h"
#include "core/json.h"
#include "support/await_task.h"
#include "support/page_texts.h"
#include "support/semester_library.h"
#include "build_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>

namespace {

// CPU time of the whole process (every thread).
double processCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

using bench_await::await;

QString freshLibraryDir(const char *name)
{
    const QString dir = core::files::appSupportDir() + QLatin1Char('/') + QLatin1String(name);
    QDir(dir).removeRecursively();
    return dir;
}

// One autosave after one pen stroke on one page of the semester library
// (range 0: its pages, in notebooks of 25; range 1: strokes per page; range
// 2: 1 when the store is told which page changed, as the controller tells
// it, 0 when every page is compared). Told, the UI thread's share should
// not grow with the number of pages.
void BM_AutosaveOnePageChanged(benchmark::State &state)
{
    const QString dir = freshLibraryDir("bench-autosave");
    auto store = FileLibraryStore::at(dir);
    Library lib = semester::makeLibrary(
        {.notebooks = int(state.range(0)) / 25, .pagesPerNotebook = 25, .strokesPerPage = int(state.range(1))});
    await(store->save(lib)); // every page file written once
    std::vector<NotePagePtr> pages;
    for (const NotebookPtr &book : lib.notebooks)
        for (const NotePagePtr &page : book->pages)
            pages.push_back(page);

    double uiMs = 0, encodeMs = 0, allMs = 0;
    int i = 0;
    for (auto _ : state) {
        NotePage &page = *pages[size_t(i * 37) % pages.size()];
        StrokeList strokes = page.strokes;
        strokes.push_back(semester::penStroke(i++));
        page.strokes = std::move(strokes);
        ++page.inkRevision;

        QElapsedTimer wall;
        wall.start();
        const double cpu0 = threadCpuMs();
        const double all0 = processCpuMs();
        const QSet<QString> changed{page.id};
        QCoro::Task<void> task = store->save(lib, state.range(2) ? &changed : nullptr);
        encodeMs += threadCpuMs() - cpu0;
        await(std::move(task));
        uiMs += threadCpuMs() - cpu0;
        allMs += processCpuMs() - all0;
        state.SetIterationTime(double(wall.nsecsElapsed()) / 1e9);
    }
    const double n = double(state.iterations());
    state.counters["ui_thread_ms"] = uiMs / n;
    state.counters["encode_ms"] = encodeMs / n;
    state.counters["cpu_all_threads_ms"] = allMs / n;
    state.counters["page_files"] = double(QDir(dir + "/pages").entryList(QDir::Files).size());
}
// The full semester library, then 300 and 3,000 pages of lighter ink (the
// larger library in full ink would take 1 GB).
BENCHMARK(BM_AutosaveOnePageChanged)
    ->Args({300, 150, 1})
    ->Args({300, 10, 0})
    ->Args({300, 10, 1})
    ->Args({3000, 10, 0})
    ->Args({3000, 10, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);

// The first save of the whole library (every page file written).
void BM_SaveWholeLibrary(benchmark::State &state)
{
    Library lib = semester::makeLibrary();
    double uiMs = 0;
    const QString dir = core::files::appSupportDir() + QStringLiteral("/bench-full");
    for (auto _ : state) {
        state.PauseTiming();
        auto store = FileLibraryStore::at(freshLibraryDir("bench-full"));
        Library copy = lib.clone(); // a library the store has not seen
        state.ResumeTiming();
        const double cpu0 = threadCpuMs();
        await(store->save(copy));
        uiMs += threadCpuMs() - cpu0;
    }
    state.counters["ui_thread_ms"] = uiMs / double(state.iterations());
    qint64 bytes = 0;
    for (const QFileInfo &file : QDir(dir + "/pages").entryInfoList(QDir::Files))
        bytes += file.size();
    state.SetBytesProcessed(bytes * state.iterations());
}
BENCHMARK(BM_SaveWholeLibrary)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The texts a save stores for every page of the semester library: each page
// checked, normalised and written, one output string kept from page to page
// (the JSON work of a whole save, without the files).
void BM_StoredPageTexts(benchmark::State &state)
{
    const Library lib = semester::makeLibrary();
    bench_pages::textsOfEveryPage(state, lib, [](const NotePage &page, std::string &text) {
        FileLibraryStore::storedPageText(page, text);
    });
}
BENCHMARK(BM_StoredPageTexts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

QString savedLibrary()
{
    static const QString dir = [] {
        const QString d = freshLibraryDir("bench-load");
        auto store = FileLibraryStore::at(d);
        Library lib = semester::makeLibrary();
        await(store->save(lib));
        return d;
    }();
    return dir;
}

// The semester library ten times over: 120 notebooks of 25 pages in full ink
// (about 1 GB of page files, written once per run of the benchmark).
QString savedLargeLibrary()
{
    static const QString dir = [] {
        const QString d = freshLibraryDir("bench-load-3000");
        auto store = FileLibraryStore::at(d);
        Library lib = semester::makeLibrary({.notebooks = 120});
        await(store->save(lib));
        return d;
    }();
    return dir;
}

// Loading the saved semester library.
void BM_Load(benchmark::State &state)
{
    const QString dir = savedLibrary();
    double uiMs = 0;
    for (auto _ : state) {
        auto store = FileLibraryStore::at(dir);
        QElapsedTimer wall;
        wall.start();
        const double cpu0 = threadCpuMs();
        std::optional<Library> lib = await(store->load());
        uiMs += threadCpuMs() - cpu0;
        state.SetIterationTime(double(wall.nsecsElapsed()) / 1e9);
        benchmark::DoNotOptimize(lib->notebooks.size());
        lib.reset(); // freeing the library is not part of the load
    }
    state.counters["ui_thread_ms"] = uiMs / double(state.iterations());
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// One load by store_load_child with these arguments: the words it printed
// ("wall_ms W cpu_ms C ..."), or none (the benchmark skipped) when it failed.
QList<QByteArray> loadInAChild(benchmark::State &state, const QStringList &args)
{
    QProcess child;
    child.start(QString::fromUtf8(STORE_LOAD_CHILD), args);
    if (!child.waitForFinished(120000) || child.exitCode() != 0) {
        state.SkipWithError("the load child failed");
        return {};
    }
    const QList<QByteArray> f = child.readAllStandardOutput().simplified().split(' ');
    if (f.size() < 14) {
        state.SkipWithError("the load child printed no figures");
        return {};
    }
    return f;
}

// The first load of the saved semester library in a fresh process (start-up
// excluded), with the global pool at state.range(0) threads (0: as many as
// processors); state.range(1) is its pages, 300 or 3,000. Reports the
// medians of wall time, CPU time over all threads, the process's peak
// resident memory (VmHWM, start-up included) and that peak less the resident
// size the process had before the load began.
void BM_LoadFreshProcess(benchmark::State &state)
{
    const QString dir = state.range(1) == 3000 ? savedLargeLibrary() : savedLibrary();
    QStringList args{dir, QString::number(state.range(0))};
    std::vector<double> wall, cpu, peak, load;
    for (auto _ : state) {
        const QList<QByteArray> f = loadInAChild(state, args);
        if (f.isEmpty())
            return;
        wall.push_back(f[1].toDouble());
        cpu.push_back(f[3].toDouble());
        peak.push_back(f[5].toDouble());
        load.push_back(f[5].toDouble() - f[9].toDouble());
        state.SetIterationTime(wall.back() / 1e3);
    }
    state.counters["wall_ms_median"] = median(wall);
    state.counters["cpu_ms_median"] = median(cpu);
    state.counters["peak_mib_median"] = median(peak);
    state.counters["load_peak_mib_median"] = median(load);
}
BENCHMARK(BM_LoadFreshProcess)
    ->Args({0, 300})
    ->Args({2, 300})
    ->Args({1, 300})
    ->Args({0, 3000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(7)
    ->UseManualTime();

// A start in a fresh process, as the program starts: the store's first look
// (what the home view is shown from: every page but its ink) and then the
// load, on the library of state.range(0) pages. Reports the medians of the
// time to the look and to the end of the load (the time reported), and the
// bytes read through read calls per byte of the page files: a little over 1
// when each page file is read once.
void BM_StartFreshProcess(benchmark::State &state)
{
    const QString dir = state.range(0) == 3000 ? savedLargeLibrary() : savedLibrary();
    qint64 pageBytes = 0;
    for (const QFileInfo &file : QDir(dir + "/pages").entryInfoList(QDir::Files))
        pageBytes += file.size();
    std::vector<double> look, read;
    for (auto _ : state) {
        const QList<QByteArray> f = loadInAChild(state, {dir, QStringLiteral("0"), QStringLiteral("look")});
        if (f.isEmpty())
            return;
        state.SetIterationTime(f[1].toDouble() / 1e3);
        read.push_back(f[11].toDouble() * (1 << 20) / double(pageBytes));
        look.push_back(f[13].toDouble());
    }
    state.counters["look_ms_median"] = median(look);
    state.counters["read_per_page_byte_median"] = median(read);
    state.counters["page_mib"] = double(pageBytes) / (1 << 20);
}
BENCHMARK(BM_StartFreshProcess)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

// The floor for a load: reading and parsing the same files, nothing more.
void BM_ReadAndParseFiles(benchmark::State &state)
{
    const QString dir = savedLibrary();
    QStringList files{dir + "/manifest-0.json"};
    for (const QString &name : QDir(dir + "/pages").entryList(QDir::Files))
        files << dir + "/pages/" + name;
    qint64 bytes = 0;
    for (auto _ : state) {
        for (const QString &file : files) {
            const QByteArray text = core::files::readAll(file);
            bytes += text.size();
            json::Value value = json::parse(text);
            benchmark::DoNotOptimize(value);
        }
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ReadAndParseFiles)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace
