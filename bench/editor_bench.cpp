// The editor on pages of the semester library: one pen move inside the editor
// at zoom 1 and 3 on a page of 1,000 strokes (from the tablet event to the
// flushed repaint), the lift that ends a stroke there, switching to the next page of a 300-page notebook until
// its first frame, and opening a 300-page notebook until its first frame.
// The rail's counters tell how many previews were rendered.
#include "controller.h"
#include "screens/editor/editor_screen.h"
#include "screens/editor/page_rail.h"
#include "screens/editor/page_viewer.h"
#include "storage.h"
#include "support/semester_library.h"
#include "ui/app_motion.h"
#include "build_paths.h"

#include <QApplication>
#include <QPaintEvent>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

namespace {

const bool assetsFound = [] {
    if (qEnvironmentVariableIsEmpty("VELORA_ASSET_DIR"))
        qputenv("VELORA_ASSET_DIR", VELORA_BENCH_ASSET_DIR);
    return true;
}();

const QPointingDevice &pen()
{
    static const QPointingDevice device(QStringLiteral("bench pen"), 4343, QInputDevice::DeviceType::Stylus,
                                        QPointingDevice::PointerType::Pen,
                                        QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 2,
                                        QString(), QPointingDeviceUniqueId::fromNumericId(4343));
    return device;
}

// Counts paint events of one widget.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Runs the event loop until the widget has painted once more.
void untilPainted(QWidget *widget, PaintCounter &counter)
{
    const int before = counter.paints;
    while (counter.paints == before) {
        QCoreApplication::processEvents();
        if (!widget->isVisible())
            break;
    }
}

// A library of one notebook of `pages` pages of `strokes` handwritten strokes each.
std::unique_ptr<NotesController> notebookOf(int pages, int strokes, const QString &folder)
{
    Library library = semester::makeLibrary({.notebooks = 1, .pagesPerNotebook = pages, .strokesPerPage = strokes,
                                             .textBoxesPerPage = 1, .pageTextChars = 400, .studySets = 0});
    auto controller = std::make_unique<NotesController>(FileLibraryStore::at(folder), std::move(library));
    // The library is on disk before anything is measured: the saves of the
    // editor write only what changed.
    controller->changed();
    bool saved = false;
    [](NotesController *c, bool *done) -> QCoro::Task<void> {
        co_await c->flush();
        *done = true;
    }(controller.get(), &saved);
    while (!saved)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return controller;
}

struct Window {
    QWidget window;
    Window()
    {
        window.resize(1280, 900);
        window.show();
    }
};

// The editor of a one-page notebook on its page of 1,000 strokes at the
// zoom, with the page picture drawn, and a pen on its canvas.
struct EditorOnPage {
    QTemporaryDir folder;
    std::unique_ptr<NotesController> controller = notebookOf(1, 1000, folder.path());
    Window w;
    EditorScreen *screen = nullptr;
    PageViewer *viewer = nullptr;
    InkCanvas *canvas = nullptr;
    ulong stamp = 0;

    explicit EditorOnPage(double zoom)
    {
        AppMotion::setAnimationsDisabled(true);
        NotePagePtr page = controller->library().notebooks.front()->pages.front();
        page->pdfId.reset();
        page->pdfImage.reset();
        screen = new EditorScreen(*controller, controller->library().notebooks.front(), page, nullptr, &w.window);
        screen->setGeometry(w.window.rect());
        screen->show();
        settle();
        viewer = screen->viewer();
        viewer->zoomAt(viewer->rect().center(), zoom);
        settle();
        canvas = screen->canvas();
        canvas->grab();
        settle();
    }
    ~EditorOnPage()
    {
        delete screen;
        controller->dispose();
    }
    void send(QEvent::Type type, QPointF at)
    {
        const bool down = type != QEvent::TabletRelease;
        QTabletEvent event(type, &pen(), at, canvas->mapToGlobal(at), 0.5, 0, 0, 0, 0, 0, Qt::NoModifier,
                           type == QEvent::TabletMove ? Qt::NoButton : Qt::LeftButton,
                           down ? Qt::LeftButton : Qt::NoButton);
        event.setTimestamp(stamp += 4);
        QApplication::sendEvent(canvas, &event);
    }
    // Where stroke number `n` starts, within the part of the page on screen:
    // three columns so that a whole stroke (`reach` pixels to the right) stays
    // on the page. A move past the page's edge changes nothing and is not
    // painted, and a pen held there snaps the stroke into a shape after a
    // pause, which would be timed instead of the move.
    static constexpr int reach = 64 * 3;
    QPointF origin(int n) const
    {
        const QRect shown = canvas->visibleRegion().boundingRect();
        const int column = std::max(0, shown.width() - 2 * 20 - reach) / 2;
        return QPointF(shown.left() + 20 + (n % 3) * column, shown.top() + 60 + (n / 3 % 12) * 40);
    }
};

void BM_EditorPenMove(benchmark::State &state)
{
    EditorOnPage e(double(state.range(0)));
    PaintCounter counter;
    e.canvas->installEventFilter(&counter);
    int step = 0;
    QPointF origin;
    for (auto _ : state) {
        if (step % 64 == 0) {
            state.PauseTiming();
            if (step > 0) {
                e.send(QEvent::TabletRelease, origin + QPointF(EditorOnPage::reach, 0));
                settle(); // the stroke goes to the controller and the page is drawn again
            }
            origin = e.origin(step / 64);
            e.send(QEvent::TabletPress, origin);
            settle();
            state.ResumeTiming();
        }
        const int i = step % 64 + 1;
        e.send(QEvent::TabletMove, origin + QPointF(i * 3, 10 * std::sin(i / 4.0)));
        untilPainted(e.canvas, counter);
        ++step;
    }
    e.send(QEvent::TabletRelease, origin);
    settle();
    e.canvas->removeEventFilter(&counter);
    state.counters["zoom"] = e.viewer->zoom();
}
BENCHMARK(BM_EditorPenMove)->ArgName("zoom")->Arg(1)->Arg(3)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The end of a stroke in the editor: from the lift to the events it causes
// handled (the stroke stored through the controller, the page and its
// preview in the rail drawn again), on the page of 1,000 strokes.
void BM_EditorPenLift(benchmark::State &state)
{
    EditorOnPage e(double(state.range(0)));
    const int builds = e.canvas->layerBuilds();
    int step = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QPointF origin = e.origin(step);
        e.send(QEvent::TabletPress, origin);
        for (int i = 1; i <= 16; ++i)
            e.send(QEvent::TabletMove, origin + QPointF(i * 3, 10 * std::sin(i / 4.0)));
        settle();
        state.ResumeTiming();
        e.send(QEvent::TabletRelease, origin + QPointF(16 * 3, 0));
        settle();
        ++step;
    }
    state.counters["page redraws/lift"] = double(e.canvas->layerBuilds() - builds) / double(std::max(1, step));
}
BENCHMARK(BM_EditorPenLift)->ArgName("zoom")->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_EditorNextPage(benchmark::State &state)
{
    AppMotion::setAnimationsDisabled(true);
    QTemporaryDir folder;
    auto controller = notebookOf(300, 150, folder.path());
    NotebookPtr notebook = controller->library().notebooks.front();
    Window w;
    auto *screen = new EditorScreen(*controller, notebook, notebook->pages.front(), nullptr, &w.window);
    screen->setGeometry(w.window.rect());
    screen->show();
    settle();
    PaintCounter counter;
    screen->canvas()->installEventFilter(&counter);
    const int rendersBefore = screen->rail()->previewRenders();
    int switches = 0;
    for (auto _ : state) {
        const int next = (screen->_pageIndex() + 1) % int(notebook->pages.size());
        screen->_select(notebook->pages[size_t(next)]);
        untilPainted(screen->canvas(), counter);
        ++switches;
    }
    settle();
    state.counters["previews/switch"] =
        double(screen->rail()->previewRenders() - rendersBefore) / double(std::max(1, switches));
    state.counters["cards shown"] = screen->rail()->shownRange().second - screen->rail()->shownRange().first + 1;
    screen->canvas()->removeEventFilter(&counter);
    delete screen;
    controller->dispose();
}
BENCHMARK(BM_EditorNextPage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EditorOpen(benchmark::State &state)
{
    AppMotion::setAnimationsDisabled(true);
    QTemporaryDir folder;
    auto controller = notebookOf(300, 150, folder.path());
    NotebookPtr notebook = controller->library().notebooks.front();
    notebook->lastPageId = notebook->pages[150]->id;
    Window w;
    int renders = 0, opened = 0, shown = 0;
    for (auto _ : state) {
        auto *screen = new EditorScreen(*controller, notebook, nullptr, nullptr, &w.window);
        PaintCounter counter;
        screen->canvas()->installEventFilter(&counter);
        screen->setGeometry(w.window.rect());
        screen->show();
        untilPainted(screen->canvas(), counter);
        state.PauseTiming();
        settle();
        renders += screen->rail()->previewRenders();
        shown += screen->rail()->shownRange().second - screen->rail()->shownRange().first + 1;
        ++opened;
        delete screen;
        settle();
        state.ResumeTiming();
    }
    state.counters["previews/open"] = double(renders) / double(std::max(1, opened));
    state.counters["cards shown"] = double(shown) / double(std::max(1, opened));
    controller->dispose();
}
BENCHMARK(BM_EditorOpen)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
