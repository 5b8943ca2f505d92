// One library search over the semester library, as the library screen runs it
// after a pause in typing. "Warm" is every search after the first: page texts
// are folded again only when they changed. "Cold" is the first search over a
// library whose pages were all just loaded.
#include "models.h"
#include "search.h"
#include "support/semester_library.h"

#include <benchmark/benchmark.h>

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

} // namespace
