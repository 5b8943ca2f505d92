#pragma once

#include "models.h"

#include <benchmark/benchmark.h>

#include <string>

// Writes every page of the library to its text with write(page, text), one
// output string kept from page to page, and reports the bytes per second.
namespace bench_pages {

template <class Write>
void textsOfEveryPage(benchmark::State &state, const Library &library, Write write)
{
    std::string text;
    int64_t bytes = 0;
    for (auto _ : state) {
        for (const NotebookPtr &book : library.notebooks) {
            for (const NotePagePtr &page : book->pages) {
                text.clear();
                write(*page, text);
                bytes += int64_t(text.size());
                benchmark::DoNotOptimize(text.data());
            }
        }
    }
    state.SetBytesProcessed(bytes);
}

} // namespace bench_pages
