// The library screen over the semester library (12 notebooks, 300 pages):
// building the screen until its first frame is painted (inside a folder of
// four notebooks and at the top level), one keystroke until the search's hits
// are on screen (the 250 ms pause in typing skipped on a virtual clock), and
// scrolling a grid of many notebooks.
#include "controller.h"
#include "core/timers.h"
#include "screens/library/library_cards.h"
#include "screens/library/library_screen.h"
#include "storage.h"
#include "support/semester_library.h"
#include "ui/app_motion.h"
#include "ui/components/app_text_field.h"
#include "build_paths.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

const bool assetsFound = [] {
    if (qEnvironmentVariableIsEmpty("VELORA_ASSET_DIR"))
        qputenv("VELORA_ASSET_DIR", VELORA_BENCH_ASSET_DIR);
    return true;
}();

std::unique_ptr<NotesController> semesterController(const QString &folder, int notebooks = 12)
{
    Library library = semester::makeLibrary({.notebooks = notebooks, .pagesPerNotebook = 300 / 12});
    return std::make_unique<NotesController>(FileLibraryStore::at(folder), std::move(library));
}

void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Paints the window now, as the first frame would.
void paintNow(QWidget &window) { window.repaint(); }

void BM_LibraryScreenFirstFrame(benchmark::State &state)
{
    AppMotion::setAnimationsDisabled(true);
    const bool inFolder = state.range(0) != 0;
    QTemporaryDir folder;
    auto controller = semesterController(folder.path());
    const QString firstFolder = controller->library().folders.front().id;
    QWidget window;
    window.resize(1000, 1000);
    window.show();
    for (auto _ : state) {
        auto *screen = new LibraryScreen(*controller, false, &window);
        if (inFolder)
            screen->_setFolder(firstFolder);
        screen->setGeometry(window.rect());
        screen->show();
        settle();
        paintNow(window);
        state.PauseTiming();
        delete screen;
        settle();
        state.ResumeTiming();
    }
    controller->dispose();
}
BENCHMARK(BM_LibraryScreenFirstFrame)->ArgName("inFolder")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LibraryScreenKeystrokeToHits(benchmark::State &state)
{
    AppMotion::setAnimationsDisabled(true);
    QTemporaryDir folder;
    auto controller = semesterController(folder.path());
    QWidget window;
    window.resize(1000, 1000);
    core::timers::ManualTimers timers;
    LibraryScreen screen(*controller, false, &window);
    screen.setGeometry(window.rect());
    window.show();
    settle();
    auto *field = screen.findChild<AppTextField *>(QStringLiteral("tour-search"));
    auto *editor = qobject_cast<QLineEdit *>(field->editor());
    editor->setFocus();
    // Key clicks take only ASCII letters: the accented word is typed as an input method gives it.
    editor->insert(QStringLiteral("Página 1"));
    timers.advance(LibraryScreen::searchDelayMs);
    settle();
    std::size_t hits = 0;
    // "Página 1" and "Página 12" in turn: every keystroke gives other hits.
    for (auto _ : state) {
        QTest::keyClick(editor, Qt::Key_2);
        timers.advance(LibraryScreen::searchDelayMs);
        settle();
        paintNow(window);
        hits += screen.results().size();
        QTest::keyClick(editor, Qt::Key_Backspace);
        timers.advance(LibraryScreen::searchDelayMs);
        settle();
        paintNow(window);
    }
    state.SetItemsProcessed(state.iterations() * 2);
    state.counters["searches"] = double(screen.searchCount());
    state.counters["hitCards"] = double(screen.searchResults()->madeTiles());
    state.counters["hits"] = benchmark::Counter(double(hits), benchmark::Counter::kAvgIterations);
    controller->dispose();
}
BENCHMARK(BM_LibraryScreenKeystrokeToHits)->Unit(benchmark::kMillisecond)->UseRealTime();

// Scrolling a folder of 120 notebooks from top to bottom, one view at a time.
void BM_LibraryScreenScroll(benchmark::State &state)
{
    AppMotion::setAnimationsDisabled(true);
    QTemporaryDir folder;
    Library library = semester::makeLibrary({.notebooks = 120, .pagesPerNotebook = 2, .strokesPerPage = 10});
    for (const NotebookPtr &n : library.notebooks)
        n->folderId.reset();
    auto controller = std::make_unique<NotesController>(FileLibraryStore::at(folder.path()), std::move(library));
    QWidget window;
    window.resize(1000, 1000);
    window.show();
    int steps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto *screen = new LibraryScreen(*controller, false, &window);
        screen->setGeometry(window.rect());
        screen->show();
        settle();
        state.ResumeTiming();
        QScrollBar *bar = screen->scrollArea()->verticalScrollBar();
        for (int y = 0; y <= bar->maximum(); y += 900) {
            bar->setValue(y);
            paintNow(window);
            ++steps;
        }
        state.PauseTiming();
        state.counters["cards"] = screen->grid()->madeCards();
        delete screen;
        settle();
        state.ResumeTiming();
    }
    state.counters["views"] = benchmark::Counter(double(steps), benchmark::Counter::kAvgIterations);
    controller->dispose();
}
BENCHMARK(BM_LibraryScreenScroll)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
