// One library search over the semester library, as the library screen runs it
// after a pause in typing. "Warm" is every search after the first: page texts
// are folded again only when they changed. "Cold" is the first search over a
// library whose pages were all just loaded.
#include "models.h"
#include "search.h"
#include "support/semester_library.h"

#include <QElapsedTimer>
#include <QFuture>

#include <benchmark/benchmark.h>

#include <map>
#include <optional>

namespace {

const Library &corpus()
{
    static const Library lib = semester::makeLibrary();
    return lib;
}

// A query found on most pages (the list fills with 100 page hits), a word with
// an accent typed without it, and a phrase found nowhere (every page text,
// title and study set is searched).
const char *const kQueries[] = {"sinapsis", "fotosintesis", "mitocondria del imperio romano"};

void BM_SearchWarm(benchmark::State &state)
{
    const Library &lib = corpus();
    const QString query = QString::fromUtf8(kQueries[state.range(0)]);
    size_t hits = search::searchLibrary(lib, query).size();
    for (auto _ : state) {
        auto result = search::searchLibrary(lib, query);
        hits = result.size();
        benchmark::DoNotOptimize(result.data());
    }
    state.SetLabel(kQueries[state.range(0)]);
    state.counters["hits"] = double(hits);
}
BENCHMARK(BM_SearchWarm)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SearchCold(benchmark::State &state)
{
    const QString query = QString::fromUtf8(kQueries[state.range(0)]);
    size_t hits = 0;
    std::optional<Library> fresh;
    for (auto _ : state) {
        state.PauseTiming();
        fresh.reset();
        fresh = corpus().clone();
        state.ResumeTiming();
        auto result = search::searchLibrary(*fresh, query);
        hits = result.size();
        benchmark::DoNotOptimize(result.data());
        state.PauseTiming();
        result.clear();
        state.ResumeTiming();
    }
    state.SetLabel(kQueries[state.range(0)]);
    state.counters["hits"] = double(hits);
}
BENCHMARK(BM_SearchCold)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first search after start-up on a library of range(0) pages (the
// semester library's pages and text, with little ink, which search does not
// read), for the phrase found nowhere (every text is searched): at once
// (range 1 = 0), or after the folding that starts after a load has finished
// (range 1 = 1; fold_ms is how long that folding took). One search per
// process is the first: run each case alone, e.g.
//   search_bench --benchmark_filter=BM_FirstSearch/1000/0/
void BM_FirstSearch(benchmark::State &state)
{
    static std::map<int, Library> corpora;
    const int pages = int(state.range(0));
    if (!corpora.count(pages))
        corpora.emplace(pages, semester::makeLibrary({.notebooks = pages / 25, .pagesPerNotebook = 25, .strokesPerPage = 5}));
    const QString query = QString::fromUtf8(kQueries[2]);
    std::optional<Library> fresh;
    double foldMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fresh.reset();
        fresh = corpora.at(pages).clone(); // pages the search has never seen
        if (state.range(1) == 1) {
            QElapsedTimer folding;
            folding.start();
            search::foldInBackground(*fresh).waitForFinished();
            foldMs = double(folding.nsecsElapsed()) / 1e6;
        }
        state.ResumeTiming();
        auto result = search::searchLibrary(*fresh, query);
        benchmark::DoNotOptimize(result.data());
    }
    state.SetLabel(state.range(1) == 1 ? "after the background folding" : "at once");
    if (state.range(1) == 1)
        state.counters["fold_ms"] = foldMs;
}
BENCHMARK(BM_FirstSearch)
    ->Args({300, 0})
    ->Args({300, 1})
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Args({3000, 0})
    ->Args({3000, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
