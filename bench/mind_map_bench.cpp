// Mind maps of about 100, 500 and 2,500 nodes made from the pages of the
// semester library: building and laying the map out, a full repaint of its
// canvas, and a press of "Ampliar" until the next frame.
#include "screens/study/mind_map_view.h"

#include "study/knowledge.h"
#include "support/semester_library.h"
#include "ui/app_motion.h"
#include "ui/components/icon_button.h"
#include "build_paths.h"

#include <QApplication>
#include <QTest>

#include <benchmark/benchmark.h>

#include <map>

using json::Array;
using json::Object;

namespace {

const bool assetsFound = [] {
    if (qEnvironmentVariableIsEmpty("VELORA_ASSET_DIR"))
        qputenv("VELORA_ASSET_DIR", VELORA_BENCH_ASSET_DIR);
    return true;
}();

const Library &semesterLibrary()
{
    static const Library library = semester::makeLibrary();
    return library;
}

// Items of 4 key points, two from each of the first pages of the library:
// the words of each page's text make the heading, the body and the key
// points, so labels wrap as real ones do. With a page node per page, 90
// items make a map of 496 nodes.
const Array &items(int count)
{
    static std::map<int, Array> made;
    if (auto it = made.find(count); it != made.end())
        return it->second;
    const Array list = [count] {
        Array out;
        const Library &library = semesterLibrary();
        for (const NotebookPtr &book : library.notebooks)
            for (const NotePagePtr &page : book->pages) {
                if (out.size() == size_t(count))
                    return out;
                const QStringList words = page->allText().split(QLatin1Char(' '), Qt::SkipEmptyParts);
                const auto span = [&](int from, int count) { return words.mid(from, count).join(QLatin1Char(' ')); };
                for (int half = 0; half < 2; ++half) {
                    const int at = half * 60;
                    Array points;
                    for (int k = 0; k < 4; ++k)
                        points.push_back(json::val(span(at + 10 + k * 9, 3 + 2 * k)));
                    out.push_back(Object{{"heading", json::val(span(at, 4))},
                                         {"body", json::val(span(at + 4, 30))},
                                         {"keyPoints", std::move(points)},
                                         {"sourceIds", Array{json::val(page->id)}},
                                         {"evidence", json::val(span(at + 4, 12))}});
                }
            }
        return out;
    }();
    return made.emplace(count, list).first->second;
}

// The benchmarks' argument: items of the map.
void sizes(benchmark::internal::Benchmark *b) { b->ArgName("items")->Arg(18)->Arg(90)->Arg(450); }

QString pageName(const Object &item)
{
    const auto found = knowledge::findPage(semesterLibrary(), json::qstr(item.at("sourceIds").as_array()[0].as_string()));
    return found ? knowledge::sourceLabel(found->first.get(), *found->second) : QString();
}

void BM_MindMapBuildAndLayout(benchmark::State &state)
{
    const Array &list = items(int(state.range(0))); // the corpus is made once, outside the timing
    size_t nodes = 0;
    for (auto _ : state) {
        MindMapModel model = mind_map::buildMindMap(QStringLiteral("Semestre"), list, &semesterLibrary());
        const QSizeF size = mind_map::layoutMindMap(model, {}, false, &mind_map::fitLabel);
        benchmark::DoNotOptimize(size);
        nodes = model.nodes().size();
    }
    state.counters["nodes"] = double(nodes);
}
BENCHMARK(BM_MindMapBuildAndLayout)->Apply(sizes)->Unit(benchmark::kMillisecond);

// A shown canvas of the whole map, 1200 by 640.
struct ShownCanvas {
    explicit ShownCanvas(int count)
    {
        AppMotion::setAnimationsDisabled(true);
        window.resize(1200, 640);
        auto map = std::make_shared<mind_map::MapData>(QStringLiteral("Semestre"), items(count), json::Array(), &semesterLibrary());
        canvas = new MindMapCanvas({map, 640, &semesterLibrary(), pageName, {}, {}}, &window);
        canvas->setGeometry(0, 0, 1200, 640);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
        QCoreApplication::processEvents();
    }
    QWidget window;
    MindMapCanvas *canvas;
};

void BM_MindMapCanvasRepaint(benchmark::State &state)
{
    ShownCanvas shown(int(state.range(0)));
    for (auto _ : state)
        shown.canvas->repaint();
    state.counters["visible"] = double(shown.canvas->visibleNodes().size());
}
BENCHMARK(BM_MindMapCanvasRepaint)->Apply(sizes)->Unit(benchmark::kMillisecond);

// "Ampliar" and "Reducir" in turn, each from the press to its painted frame.
void BM_MindMapZoomToNextFrame(benchmark::State &state)
{
    ShownCanvas shown(int(state.range(0)));
    IconButton *in = shown.canvas->control(QStringLiteral("mind-map-zoom-in"));
    IconButton *out = shown.canvas->control(QStringLiteral("mind-map-zoom-out"));
    bool zoomIn = true;
    for (auto _ : state) {
        IconButton *button = zoomIn ? in : out;
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        shown.canvas->repaint();
        zoomIn = !zoomIn;
    }
}
BENCHMARK(BM_MindMapZoomToNextFrame)->Apply(sizes)->Unit(benchmark::kMillisecond);

} // namespace
