// The reading screen on notebooks of the semester library: opening it until
// the page shown has painted its first frame (on a 25-page notebook of the
// corpus and on a 300-page one, which should cost the same), and the frames
// of a page turn started by a key (each frame a repaint of the page view
// while the turn animates). Counters: page items drawn when opened, the
// slowest frame, and the width at which material images are decoded.
#include "controller.h"
#include "paged_view.h"
#include "screens/editor/reading_screen.h"
#include "storage.h"
#include "support/semester_library.h"
#include "ui/app_motion.h"
#include "build_paths.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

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

struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

std::unique_ptr<NotesController> notebookOf(int pages, const QString &folder)
{
    Library library = semester::makeLibrary({.notebooks = 1, .pagesPerNotebook = pages, .strokesPerPage = 150,
                                             .textBoxesPerPage = 1, .pageTextChars = 400, .studySets = 0});
    return std::make_unique<NotesController>(FileLibraryStore::at(folder), std::move(library));
}

struct Window {
    QWidget window;
    Window()
    {
        window.resize(1280, 900);
        window.show();
    }
};

void BM_ReadingOpen(benchmark::State &state)
{
    AppMotion::setAnimationsDisabled(true);
    QTemporaryDir folder;
    const int pages = int(state.range(0));
    auto controller = notebookOf(pages, folder.path());
    NotebookPtr notebook = controller->library().notebooks.front();
    NotePagePtr start = notebook->pages[size_t(pages / 2)];
    Window w;
    int built = 0, opened = 0;
    for (auto _ : state) {
        auto *screen = new ReadingScreen(*controller, notebook, start, false, &w.window);
        screen->setGeometry(w.window.rect());
        screen->show();
        while (screen->builtItems() == 0)
            QCoreApplication::processEvents();
        state.PauseTiming();
        settle();
        built += screen->builtItems();
        ++opened;
        delete screen;
        settle();
        state.ResumeTiming();
    }
    state.counters["items drawn/open"] = double(built) / double(std::max(1, opened));
    state.counters["decode width"] = reading_screen::decodeWidth(w.window.width(), w.window.devicePixelRatioF());
    controller->dispose();
}
BENCHMARK(BM_ReadingOpen)->ArgName("pages")->Arg(25)->Arg(300)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadingTurnFrame(benchmark::State &state)
{
    AppMotion::setAnimationsDisabled(false);
    QTemporaryDir folder;
    auto controller = notebookOf(int(state.range(0)), folder.path());
    NotebookPtr notebook = controller->library().notebooks.front();
    Window w;
    auto *screen = new ReadingScreen(*controller, notebook, notebook->pages.front(), false, &w.window);
    screen->setGeometry(w.window.rect());
    screen->show();
    settle();
    double slowest = 0;
    int frames = 0, turns = 0;
    for (auto _ : state) {
        if (!screen->pages()->isAnimating()) {
            // The next turn, by the key; from the last page back to the first.
            const int last = int(notebook->pages.size()) - 1;
            if (screen->_index == last)
                screen->pages()->jumpTo(0);
            QKeyEvent key(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
            QApplication::sendEvent(screen, &key);
            ++turns;
        }
        QCoreApplication::processEvents(); // the animation's next step
        QElapsedTimer timer;
        timer.start();
        screen->pages()->repaint();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        state.SetIterationTime(ms / 1000);
        slowest = std::max(slowest, ms);
        ++frames;
    }
    state.counters["slowest frame ms"] = slowest;
    state.counters["frames/turn"] = double(frames) / double(std::max(1, turns));
    delete screen;
    AppMotion::setAnimationsDisabled(true);
    controller->dispose();
}
BENCHMARK(BM_ReadingTurnFrame)->ArgName("pages")->Arg(25)->Arg(300)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace
