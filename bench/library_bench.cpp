// Library document save and load on the semester library: the save text as
// Library::appendJson writes it (and, for comparison, through the tree of
// Library::toJson and the tree writer), and the JSON parser with
// Library::fromJson.
#include "core/json.h"
#include "models.h"
#include "support/page_texts.h"
#include "support/semester_library.h"

#include <benchmark/benchmark.h>

namespace {

const Library &corpus()
{
    static const Library lib = semester::makeLibrary();
    return lib;
}

const std::string &corpusText()
{
    static const std::string text = json::write(corpus().toJson());
    return text;
}

void BM_LibrarySave(benchmark::State &state)
{
    const Library &lib = corpus();
    size_t bytes = 0;
    // One output string kept across saves, as a store that saves repeatedly keeps it.
    std::string text;
    for (auto _ : state) {
        text.clear();
        lib.appendJson(text);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.counters["MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_LibrarySave)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(4);

// The same text through the tree of the whole library.
void BM_LibrarySaveThroughTree(benchmark::State &state)
{
    const Library &lib = corpus();
    size_t bytes = 0;
    std::string text;
    for (auto _ : state) {
        text.clear();
        json::writeTo(lib.toJson(), text);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_LibrarySaveThroughTree)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(4);

void BM_LibraryLoad(benchmark::State &state)
{
    const std::string &text = corpusText();
    for (auto _ : state) {
        const json::Value v = json::parse(text);
        Library lib = Library::fromJson(v.as_object());
        benchmark::DoNotOptimize(lib.notebooks.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_LibraryLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(4);

// The halves of save and load, to see where the time goes.
void BM_LibraryToJson(benchmark::State &state)
{
    const Library &lib = corpus();
    for (auto _ : state) {
        json::Object o = lib.toJson();
        benchmark::DoNotOptimize(&o);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(corpusText().size()));
}
BENCHMARK(BM_LibraryToJson)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(4);

void BM_JsonWrite(benchmark::State &state)
{
    const json::Value doc = corpus().toJson();
    for (auto _ : state) {
        std::string text = json::write(doc);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(corpusText().size()));
}
BENCHMARK(BM_JsonWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(4);

// Every page to its text as the store writes it: the strokes straight from
// the model, one output string kept from page to page.
void BM_PageTexts(benchmark::State &state)
{
    bench_pages::textsOfEveryPage(state, corpus(), [](const NotePage &page, std::string &text) { page.appendJson(text); });
}
BENCHMARK(BM_PageTexts)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(4);

// The same texts through a tree of each page and the tree writer.
void BM_PageTextsThroughTree(benchmark::State &state)
{
    bench_pages::textsOfEveryPage(state, corpus(),
                                  [](const NotePage &page, std::string &text) { json::writeTo(page.toJson(), text); });
}
BENCHMARK(BM_PageTextsThroughTree)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(4);

void BM_JsonParse(benchmark::State &state)
{
    const std::string &text = corpusText();
    for (auto _ : state) {
        json::Value v = json::parse(text);
        benchmark::DoNotOptimize(&v);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_JsonParse)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(4);

void BM_LibraryFromJson(benchmark::State &state)
{
    const json::Value v = json::parse(corpusText());
    for (auto _ : state) {
        Library lib = Library::fromJson(v.as_object());
        benchmark::DoNotOptimize(lib.notebooks.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(corpusText().size()));
}
BENCHMARK(BM_LibraryFromJson)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(4);

} // namespace

namespace {

// The records-against-each-other pass of Library::fromJson on long lists.

// n folders in one chain, each inside the one listed after it; the last one's
// parent names no folder, so the whole chain moves to the top level.
json::Object folderChain(int n)
{
    json::Object doc;
    doc["version"] = 2;
    doc["notebooks"] = json::Array();
    json::Array folders;
    for (int i = 0; i < n; ++i) {
        json::Object f;
        f["id"] = "f" + std::to_string(i);
        f["title"] = "Carpeta";
        f["parentId"] = "f" + std::to_string(i + 1);
        folders.push_back(std::move(f));
    }
    doc["folders"] = std::move(folders);
    return doc;
}

void BM_FolderChainRepair(benchmark::State &state)
{
    const json::Object doc = folderChain(int(state.range(0)));
    for (auto _ : state) {
        Library lib = Library::fromJson(doc);
        benchmark::DoNotOptimize(lib.folders.data());
    }
}
BENCHMARK(BM_FolderChainRepair)->Arg(1000)->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond)->Iterations(1);

// n pending tour names, each twice.
void BM_PendingToursRepeats(benchmark::State &state)
{
    json::Object doc;
    doc["version"] = 2;
    doc["notebooks"] = json::Array();
    json::Array tours;
    const int n = int(state.range(0));
    for (int i = 0; i < n; ++i)
        tours.emplace_back("tour-" + std::to_string(i % (n / 2)));
    doc["pendingTours"] = std::move(tours);
    for (auto _ : state) {
        Library lib = Library::fromJson(doc);
        benchmark::DoNotOptimize(lib.pendingTours.data());
    }
}
BENCHMARK(BM_PendingToursRepeats)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
