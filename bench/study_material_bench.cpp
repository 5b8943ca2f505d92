// The material viewer and the concept network over the semester library: a
// 100-item set of 40 sources until the viewer's first frame and until all its
// items are built; the concept
// network of all 300 pages with saved material and connections; a format
// switch to a set that exists until the new viewer's frame.
#include "screens/study/concept_network.h"
#include "controller.h"
#include "storage.h"
#include "study/connections.h"
#include "screens/study/study_material.h"
#include "study_repository.h"
#include "support/await_task.h"
#include "support/semester_library.h"
#include "ui/app_motion.h"
#include "ui/components/choice_chip.h"
#include "ui/navigator.h"
#include "build_paths.h"

#include <QApplication>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <memory>

using json::Array;
using json::Object;

namespace {

const bool assetsFound = [] {
    if (qEnvironmentVariableIsEmpty("VELORA_ASSET_DIR"))
        qputenv("VELORA_ASSET_DIR", VELORA_BENCH_ASSET_DIR);
    return true;
}();

void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A concept vocabulary shared by the pages, so that concepts recur.
QString conceptName(int n)
{
    static const char *const words[] = {"Célula", "Mitocondria", "Energía", "Membrana", "Proteína", "Enzima",
                                        "Núcleo", "Ribosoma", "Glucosa", "Fotosíntesis", "Mercado", "Demanda",
                                        "Oferta", "Precio", "Revolución", "Imperio", "Derivada", "Integral",
                                        "Límite", "Átomo", "Molécula", "Enlace", "Reacción", "Sintaxis"};
    return QString::fromUtf8(words[n % 24]) + (n >= 24 ? QStringLiteral(" %1").arg(n / 24) : QString());
}

Object studyItem(const QString &heading, const QString &body, const QString &evidence, const QString &pageId,
                 const QStringList &points = {})
{
    Array keyPoints;
    for (const QString &p : points)
        keyPoints.push_back(json::val(p));
    return Object{{"heading", json::val(heading)}, {"body", json::val(body)}, {"question", json::val(heading + QStringLiteral("?"))},
                  {"answer", json::val(body)},     {"explanation", ""},       {"keyPoints", std::move(keyPoints)},
                  {"author", ""},                  {"work", ""},              {"year", ""},
                  {"evidence", json::val(evidence)}, {"sourceIds", Array{json::val(pageId)}},
                  {"options", Array()}, {"correctOptionId", ""}};
}

// Every page prepared in Spanish (summary and mind map of shared concepts,
// evidence quoted from the page) and each notebook's pages connected.
std::unique_ptr<NotesController> preparedController(const QString &folder)
{
    Library library = semester::makeLibrary({.notebooks = 12, .pagesPerNotebook = 25, .studySets = 20});
    int n = 0;
    for (const NotebookPtr &book : library.notebooks) {
        Array links;
        for (const NotePagePtr &page : book->pages) {
            const QString text = page->allText();
            const Object source = StudyRepository::source(*page, text);
            const QString quote = text.left(120);
            Array summary, map;
            for (int k = 0; k < 5; ++k) {
                summary.push_back(studyItem(conceptName(n + k), quote, quote, page->id));
                map.push_back(studyItem(conceptName(n + k + 2), quote, quote, page->id, {conceptName(n + k + 5), conceptName(n + k + 7)}));
            }
            const auto result = [](Array items) { return Object{{"title", "Semestre"}, {"notice", ""}, {"items", std::move(items)}}; };
            Object bundle{{"summary", result(summary)}, {"quiz", result({})}, {"cards", result(summary)}, {"mindMap", result(map)}};
            // A page of a PDF is stored with what was read from its picture.
            if (source.contains("pdfId"))
                bundle["_visualText"] = "Figura: esquema de la página.";
            library.studyPages[page->id.toStdString()] =
                Object{{"signature", source.at("signature")}, {"source", source}, {"language", "es"}, {"bundle", std::move(bundle)}};
            ++n;
            if (links.size() < 30)
                links.push_back(Object{{"from", json::val(conceptName(n))}, {"to", json::val(conceptName(n + 3))},
                                       {"relation", "se relaciona con"}, {"sourceIds", Array{json::val(page->id)}}});
        }
        library.studyLinks[book->id.toStdString()] = Object{{"language", "es"}, {"sourceId", json::val(book->id)}, {"links", std::move(links)}};
    }
    return std::make_unique<NotesController>(FileLibraryStore::at(folder), std::move(library));
}

std::vector<NotePagePtr> allPages(const Library &library)
{
    std::vector<NotePagePtr> pages;
    for (const NotebookPtr &book : library.notebooks)
        pages.insert(pages.end(), book->pages.begin(), book->pages.end());
    return pages;
}

// A summary set of 100 items over 40 pages (of 2 notebooks), first in the library.
QString bigSet(NotesController &controller)
{
    const Library &library = controller.library();
    const std::vector<NotePagePtr> pages = allPages(library);
    Array sources, items;
    for (int i = 0; i < 40; ++i)
        sources.push_back(StudyRepository::source(*pages[size_t(i)], pages[size_t(i)]->allText()));
    for (int i = 0; i < 100; ++i) {
        const NotePagePtr &page = pages[size_t(i % 40)];
        items.push_back(studyItem(conceptName(i), page->allText().left(400), page->allText().left(120), page->id, {conceptName(i + 1)}));
    }
    const QString id = QStringLiteral("bench-set");
    controller.addStudySet(Object{{"id", json::val(id)}, {"bookId", json::val(library.notebooks[0]->id)},
                                  {"bookTitle", json::val(library.notebooks[0]->title)}, {"activity", "Resumen"},
                                  {"language", "es"}, {"sources", std::move(sources)},
                                  {"result", Object{{"title", "Semestre"}, {"notice", ""}, {"items", std::move(items)}}}});
    return id;
}

// Whether the reading items built reach the bottom of what the viewer shows
// (or are all there).
bool viewCovered(StudyMaterialScreen &viewer)
{
    if (viewer.builtItems() == viewer.itemCount())
        return true;
    const QWidget *viewport = viewer.scrollArea()->viewport();
    const QWidget *last = viewer.findChild<QWidget *>(QStringLiteral("material-item-") + QString::number(viewer.builtItems() - 1));
    return last && last->isVisible() && last->mapTo(viewport, QPoint(0, last->height())).y() >= viewport->height();
}

// The semester library's controller with the 100-item set, and a shown
// window of 1200 by 1000 for its viewer.
struct ViewerStage {
    QTemporaryDir folder;
    std::unique_ptr<NotesController> controller = preparedController(folder.path());
    QString id = bigSet(*controller);
    QWidget window;

    ViewerStage()
    {
        AppMotion::setAnimationsDisabled(true);
        window.resize(1200, 1000);
        window.show();
        settle();
    }
    StudyMaterialScreen *showViewer()
    {
        auto *viewer = new StudyMaterialScreen(*controller, id, &window);
        viewer->setGeometry(window.rect());
        viewer->show();
        return viewer;
    }
};

// Until the first frame: the viewer made and shown, the events its showing
// posted (layouts, the frame it asks for) handled, and the window drawn. What
// the viewer builds after that frame is not counted here.
void BM_MaterialViewerFirstFrame(benchmark::State &state)
{
    ViewerStage stage;
    int firstItems = 0;
    for (auto _ : state) {
        StudyMaterialScreen *viewer = stage.showViewer();
        QCoreApplication::sendPostedEvents();
        stage.window.repaint();
        state.PauseTiming();
        firstItems = viewer->builtItems();
        if (!viewCovered(*viewer)) {
            state.SkipWithError("the first frame leaves part of the view without its items");
            break;
        }
        delete viewer;
        settle();
        state.ResumeTiming();
    }
    state.counters["items_first_frame"] = firstItems;
}
BENCHMARK(BM_MaterialViewerFirstFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Until every one of the 100 items is built, events handled as they come.
void BM_MaterialViewerEveryItem(benchmark::State &state)
{
    ViewerStage stage;
    for (auto _ : state) {
        StudyMaterialScreen *viewer = stage.showViewer();
        while (viewer->builtItems() < viewer->itemCount())
            QCoreApplication::processEvents();
        settle();
        state.PauseTiming();
        delete viewer;
        settle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MaterialViewerEveryItem)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ConceptNetworkOfTheSemester(benchmark::State &state)
{
    QTemporaryDir folder;
    auto controller = preparedController(folder.path());
    const std::vector<NotePagePtr> pages = allPages(controller->library());
    size_t nodes = 0;
    for (auto _ : state) {
        const std::vector<connections::ConceptNode> network = connections::conceptNetwork(controller->library(), pages, QStringLiteral("es"));
        nodes = network.size();
        benchmark::DoNotOptimize(nodes);
    }
    state.counters["nodes"] = double(nodes);
}
BENCHMARK(BM_ConceptNetworkOfTheSemester)->Unit(benchmark::kMillisecond);

void BM_FormatSwitchToAnExistingSet(benchmark::State &state)
{
    AppMotion::setAnimationsDisabled(true);
    QTemporaryDir folder;
    auto controller = preparedController(folder.path());
    const Library &library = controller->library();
    const std::vector<NotePagePtr> pages = allPages(library);
    Array sources;
    for (int i = 0; i < 20; ++i)
        sources.push_back(StudyRepository::source(*pages[size_t(i)], pages[size_t(i)]->allText()));
    Object summary{{"id", "switch-summary"}, {"bookId", json::val(library.notebooks[0]->id)},
                   {"bookTitle", json::val(library.notebooks[0]->title)}, {"activity", "Resumen"}, {"language", "es"},
                   {"sources", sources}, {"result", Object{{"title", "Semestre"}, {"notice", ""}, {"items", Array()}}}};
    // The cards and the summary of the same pages, made once beforehand from
    // the stored material: the switch finds them both.
    controller->addStudySet(summary);
    StudyRepository &repository = StudyRepository::of(*controller);
    const std::optional<Object> cards = bench_await::await(repository.otherFormat(summary, QStringLiteral("Tarjetas")));
    const std::optional<Object> made =
        cards ? bench_await::await(repository.otherFormat(*cards, QStringLiteral("Resumen"))) : std::nullopt;
    if (!made) {
        state.SkipWithError("the sets could not be made from the stored material");
        return;
    }
    const QString ids[] = {json::qstr(cards->at("id").as_string()), json::qstr(made->at("id").as_string())};
    QWidget window;
    window.resize(1200, 1000);
    window.show();
    auto *navigator = new core::Navigator(new QWidget, &window);
    navigator->setGeometry(window.rect());
    navigator->show();
    (void)navigator->push(new StudyMaterialScreen(*controller, ids[1]));
    settle();
    const QString activities[] = {QStringLiteral("Tarjetas"), QStringLiteral("Resumen")};
    int turn = 0;
    for (auto _ : state) {
        auto *chip = navigator->top()->findChild<ChoiceChip *>(QStringLiteral("format-") + activities[turn % 2]);
        QTest::mouseClick(chip, Qt::LeftButton, {}, chip->rect().center());
        for (int i = 0; i < 1000; ++i) {
            settle();
            auto *top = qobject_cast<StudyMaterialScreen *>(navigator->top());
            if (top && top->setId() == ids[turn % 2])
                break;
        }
        window.repaint();
        state.PauseTiming();
        if (qobject_cast<StudyMaterialScreen *>(navigator->top())->setId() != ids[turn % 2]) {
            state.SkipWithError("the switch did not happen");
            break;
        }
        ++turn;
        settle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FormatSwitchToAnExistingSet)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
