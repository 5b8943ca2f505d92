// The glossary over a long notebook and the career concepts over many
// glossaries: the blocks and coverage of a 300-page notebook, and the
// concepts of 12 glossaries of 200 terms gathered and drawn.
#include "screens/study/career_concepts.h"
#include "controller.h"
#include "screens/study/glossary.h"
#include "models.h"
#include "storage.h"
#include "support/semester_library.h"
#include "ui/theme.h"

#include <QApplication>
#include <QDir>
#include <QImage>

#include <benchmark/benchmark.h>

namespace {

// One notebook of 300 pages with 1,500 characters of text each.
Library longNotebook()
{
    semester::Options options;
    options.notebooks = 1;
    options.pagesPerNotebook = 300;
    options.strokesPerPage = 0;
    options.studySets = 0;
    return semester::makeLibrary(options);
}

// 12 notebooks, each with a glossary of 200 terms; a third of the terms are
// shared by every notebook.
Library twelveGlossaries()
{
    semester::Options options;
    options.notebooks = 12;
    options.pagesPerNotebook = 3;
    options.strokesPerPage = 0;
    options.studySets = 0;
    Library library = semester::makeLibrary(options);
    for (int n = 0; n < 12; ++n) {
        const NotebookPtr &nb = library.notebooks[size_t(n)];
        json::Array items;
        for (int t = 0; t < 200; ++t) {
            const QString term = t % 3 == 0 ? QStringLiteral("Concepto común %1").arg(t)
                                            : QStringLiteral("Término %1 de %2").arg(t).arg(n);
            items.push_back(glossary::glossaryItem(term, semester::spanishText(quint32(n * 1000 + t), 160),
                                                   nb->pages[0]->id, QStringLiteral("evidencia"), false));
        }
        library.studySets.push_back(json::Object{
            {"id", json::val(QStringLiteral("g%1").arg(n))},
            {"bookId", json::val(nb->id)},
            {"activity", "Glosario"},
            {"result", json::Object{{"title", json::val(nb->title)}, {"notice", ""}, {"items", std::move(items)}}}});
    }
    return library;
}

void BM_GlossaryBlocksAndCoverage300Pages(benchmark::State &state)
{
    Library library = longNotebook();
    const NotebookPtr notebook = library.notebooks.front();
    const auto blocks = glossary::glossaryBlocks(library, *notebook);
    json::Array keys;
    for (size_t i = 0; i < blocks.size() / 2; ++i)
        keys.push_back(json::val(glossary::blockKey(blocks[i])));
    const json::Object set{{"id", "g"}, {"bookId", json::val(notebook->id)}, {"activity", "Glosario"},
                           {"coverage", json::Object{{"blocks", keys}}}};
    // The coverage line's work: the notebook's blocks, their keys, the pages.
    int pending = 0;
    for (auto _ : state)
        pending = glossary::glossaryProgress(library, set).pendingBlocks;
    state.counters["blocks"] = double(blocks.size());
    state.counters["pending"] = pending;
}
BENCHMARK(BM_GlossaryBlocksAndCoverage300Pages)->Unit(benchmark::kMillisecond);

void BM_CareerConcepts12x200BuiltAndDrawn(benchmark::State &state)
{
    theme::install(theme::buildLightTheme(), false);
    const QString dir = QDir::temp().filePath(QStringLiteral("velora-bench-career"));
    QDir(dir).removeRecursively();
    NotesController controller(FileLibraryStore::at(dir), twelveGlossaries());
    size_t concepts = 0;
    QImage frame(1200, 1000, QImage::Format_ARGB32_Premultiplied);
    {
        // Once before timing: the faces' glyphs are cached on first use.
        CareerConceptsScreen warm(controller);
        warm.resize(1200, 1000);
        warm.render(&frame);
    }
    for (auto _ : state) {
        CareerConceptsScreen screen(controller);
        screen.resize(1200, 1000);
        screen.render(&frame);
        concepts = career_concepts::careerConcepts(controller.library(), std::nullopt).size();
    }
    state.counters["concepts"] = double(concepts);
}
BENCHMARK(BM_CareerConcepts12x200BuiltAndDrawn)->Unit(benchmark::kMillisecond);

} // namespace
