// Writing on a page: the cost of one pen move on the ink canvas, from the
// tablet event to the repainted window (paint event, backing store and flush
// on the offscreen platform), on pages of 100, 1,000 and 5,000 handwritten
// strokes at editor size (one pixel per page unit, 800 × 1132); of the lift
// that ends a stroke, with the owner keeping the page as the editor does; and
// of a stroke taken away.
#include "ink_canvas.h"
#include "support/semester_library.h"

#include <QApplication>
#include <QPaintEvent>
#include <QPointingDevice>
#include <QTabletEvent>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

namespace {

NotePagePtr strokePage(int strokes)
{
    const Library library = semester::makeLibrary(
        {.notebooks = 1, .pagesPerNotebook = 1, .strokesPerPage = strokes, .textBoxesPerPage = 0, .pageTextChars = 0,
         .studySets = 0});
    NotePagePtr page = library.notebooks.front()->pages.front();
    page->pdfId.reset();
    page->pdfImage.reset();
    page->recognizedText.clear();
    page->convertedStrokeIds.clear();
    return page;
}

const QPointingDevice &pen()
{
    static const QPointingDevice device(QStringLiteral("bench pen"), 4242, QInputDevice::DeviceType::Stylus,
                                        QPointingDevice::PointerType::Pen,
                                        QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 2,
                                        QString(), QPointingDeviceUniqueId::fromNumericId(4242));
    return device;
}

struct PaintCounter : QObject {
    bool counting = false;
    qint64 paints = 0;
    qint64 pixels = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (counting && event->type() == QEvent::Paint) {
            ++paints;
            const QRect r = static_cast<QPaintEvent *>(event)->region().boundingRect();
            pixels += qint64(r.width()) * r.height();
        }
        return false;
    }
};

void send(InkCanvas &canvas, QEvent::Type type, QPointF at, qint64 &stamp)
{
    const bool down = type != QEvent::TabletRelease;
    QTabletEvent event(type, &pen(), at, canvas.mapToGlobal(at), 0.4 + 0.3 * std::sin(double(stamp) / 40), 0, 0, 0, 0,
                       0, Qt::NoModifier, type == QEvent::TabletMove ? Qt::NoButton : Qt::LeftButton,
                       down ? Qt::LeftButton : Qt::NoButton);
    event.setTimestamp(ulong(stamp += 4));
    QApplication::sendEvent(&canvas, &event);
}

// Shows the canvas at editor size with its page picture drawn, before any
// timing; answers the picture's build count by then.
int showDrawn(InkCanvas &canvas)
{
    canvas.resize(800, 1132);
    canvas.show();
    QApplication::processEvents();
    canvas.grab();
    QApplication::processEvents();
    return canvas.layerBuilds();
}

// Strokes of 64 moves, written in a wavy line across the page; each timed
// iteration is one move and the repaint it causes. Pen down and lift are not
// timed (the lift hands the stroke list to the owner, which keeps the page).
void BM_PenMove(benchmark::State &state)
{
    const int strokes = int(state.range(0));
    const PenStyle style = PenStyle(state.range(1));
    InkCanvas canvas(strokePage(strokes));
    canvas.setPenStyle(style);
    canvas.setWidth(3);
    canvas.setOnChanged([](const StrokeList &) {});
    const int builds = showDrawn(canvas);

    PaintCounter counter;
    canvas.installEventFilter(&counter);
    qint64 stamp = 0, moves = 0;
    int step = 0;
    QPointF origin;
    for (auto _ : state) {
        if (step % 64 == 0) {
            if (step > 0)
                send(canvas, QEvent::TabletRelease, origin + QPointF(64 * 3, 0), stamp);
            origin = QPointF(60 + (step / 64 % 3) * 220, 80 + (step / 192 % 30) * 34);
            send(canvas, QEvent::TabletPress, origin, stamp);
            QApplication::processEvents();
        }
        const int i = step % 64 + 1;
        const QPointF at = origin + QPointF(i * 3, 10 * std::sin(i / 4.0));
        const auto start = std::chrono::steady_clock::now();
        counter.counting = true;
        send(canvas, QEvent::TabletMove, at, stamp);
        QApplication::processEvents(); // paint, backing store, flush
        const auto end = std::chrono::steady_clock::now();
        counter.counting = false;
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        ++step;
        ++moves;
    }
    send(canvas, QEvent::TabletRelease, origin, stamp);
    canvas.removeEventFilter(&counter);
    state.counters["strokes"] = double(strokes);
    state.counters["paints/move"] = double(counter.paints) / double(std::max<qint64>(1, moves));
    state.counters["px/move paint"] = double(counter.pixels) / double(std::max<qint64>(1, counter.paints));
    state.counters["page redraws"] = double(canvas.layerBuilds() - builds);
}
BENCHMARK(BM_PenMove)
    ->ArgNames({"strokes", "style"})
    ->Args({100, int(PenStyle::ballpoint)})
    ->Args({1000, int(PenStyle::ballpoint)})
    ->Args({5000, int(PenStyle::ballpoint)})
    ->Args({1000, int(PenStyle::fountain)})
    ->Args({1000, int(PenStyle::brush)})
    ->Args({1000, int(PenStyle::pencil)})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// Each timed iteration is the lift of a short stroke: the canvas hands the
// new stroke list to its owner, which stores it in the page and gives the
// page back (as the editor does), and the window is repainted.
void BM_PenLift(benchmark::State &state)
{
    const int strokes = int(state.range(0));
    NotePagePtr page = strokePage(strokes);
    InkCanvas canvas(page);
    canvas.setWidth(3);
    canvas.setOnChanged([&](const StrokeList &list) {
        page->strokes = list;
        canvas.setPage(page);
    });
    showDrawn(canvas);
    qint64 stamp = 0;
    int step = 0, redraws = 0;
    for (auto _ : state) {
        const QPointF origin(60 + (step % 3) * 220, 80 + (step / 3 % 30) * 34);
        send(canvas, QEvent::TabletPress, origin, stamp);
        for (int i = 1; i <= 16; ++i)
            send(canvas, QEvent::TabletMove, origin + QPointF(i * 3, 10 * std::sin(i / 4.0)), stamp);
        QApplication::processEvents();
        const int before = canvas.layerBuilds();
        const auto start = std::chrono::steady_clock::now();
        send(canvas, QEvent::TabletRelease, origin + QPointF(16 * 3, 0), stamp);
        QApplication::processEvents(); // paint, backing store, flush
        const auto end = std::chrono::steady_clock::now();
        redraws += canvas.layerBuilds() - before;
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        ++step;
        if (page->strokes.size() > size_t(strokes) + 200) { // the same page size throughout
            state.PauseTiming();
            page->strokes.resize(size_t(strokes));
            canvas.setPage(page);
            canvas.grab();
            state.ResumeTiming();
        }
    }
    state.counters["strokes"] = double(strokes);
    state.counters["page redraws/lift"] = double(redraws) / double(std::max(1, step));
}
BENCHMARK(BM_PenLift)->ArgName("strokes")->Arg(100)->Arg(1000)->Arg(5000)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Each timed iteration takes one stroke out of the middle of the page's list,
// as erasing or undoing does, and repaints the window.
void BM_StrokeTakenAway(benchmark::State &state)
{
    const int strokes = int(state.range(0));
    NotePagePtr page = strokePage(strokes);
    const StrokeList all = page->strokes;
    InkCanvas canvas(page);
    showDrawn(canvas);
    int step = 0, redraws = 0;
    for (auto _ : state) {
        if (page->strokes.size() < size_t(strokes) / 2) { // the same page size throughout
            page->strokes = all;
            canvas.setPage(page);
            canvas.grab();
        }
        const int before = canvas.layerBuilds();
        const auto start = std::chrono::steady_clock::now();
        page->strokes.erase(page->strokes.begin() + std::ptrdiff_t(page->strokes.size() / 2));
        canvas.setPage(page);
        QApplication::processEvents(); // paint, backing store, flush
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        redraws += canvas.layerBuilds() - before;
        ++step;
    }
    state.counters["strokes"] = double(strokes);
    state.counters["page redraws/stroke"] = double(redraws) / double(std::max(1, step));
}
BENCHMARK(BM_StrokeTakenAway)->ArgName("strokes")->Arg(100)->Arg(1000)->Arg(5000)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
