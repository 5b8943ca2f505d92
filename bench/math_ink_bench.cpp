// Handwritten math read from strokes: a page of ten lines of the marked set
// (equations, fractions, exponents, roots, derivatives, integrals) put one
// under the other, read into LaTeX on one core; and the largest page the
// server takes, 2,000 strokes climbing in staircases of exponents, with the
// heap it needs at most (counted by this program's own operator new).
#include "handwriting/math_ink.h"
#include "build_paths.h"

#include <QFile>

#include <benchmark/benchmark.h>
#include <boost/json.hpp>

#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <new>

namespace {

std::atomic<long long> heapNow{0}, heapPeak{0};

void counted(void *p) {
    if (!p)
        return;
    const long long now = heapNow += static_cast<long long>(malloc_usable_size(p));
    long long peak = heapPeak.load();
    while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
    }
}

} // namespace

void *operator new(std::size_t size) {
    void *p = std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    counted(p);
    return p;
}
void operator delete(void *p) noexcept {
    if (p)
        heapNow -= static_cast<long long>(malloc_usable_size(p));
    std::free(p);
}
void operator delete(void *p, std::size_t) noexcept {
    operator delete(p);
}

namespace {

// Ten lines from the marked pages, stacked on one page.
math_ink::Strokes tenLinePage() {
    QFile file(QString::fromUtf8(MATH_INK_LINES));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    const auto doc = boost::json::parse(std::string_view(bytes.constData(), size_t(bytes.size())));
    math_ink::Strokes page;
    double offset = 0;
    // Pages 0, 9, 12 and 26 hold 3 + 3 + 3 + 1 lines.
    for (int index : {0, 9, 12, 26}) {
        const auto &p = doc.at("pages").as_array().at(size_t(index));
        double bottom = 0;
        for (const auto &s : p.at("strokes").as_array()) {
            const auto &n = s.as_array();
            math_ink::Stroke stroke;
            for (size_t i = 0; i + 2 < n.size(); i += 3) {
                stroke.push_back({n[i].to_number<double>(), n[i + 1].to_number<double>() + offset, n[i + 2].to_number<double>()});
                bottom = std::max(bottom, stroke.back().y);
            }
            page.push_back(stroke);
        }
        offset = bottom + 40;
    }
    return page;
}

// 2,000 strokes, 100 points each (the most a page may hold): runs of 40 small
// rounds, each written higher than the one before it, as an exponent of it.
math_ink::Strokes staircasePage() {
    math_ink::Strokes page;
    double t = 0;
    for (int i = 0; i < 2000; ++i) {
        const int run = i / 40, step = i % 40;
        const double cx = 30 + step * 18, cy = 60 + run * 21 - step * 1.2, r = 6;
        math_ink::Stroke s;
        for (int k = 0; k < 100; ++k) {
            const double a = 6.2832 * k / 99;
            s.push_back({cx + r * std::cos(a), cy + 1.3 * r * std::sin(a), t});
            t += 8;
        }
        t += 150;
        page.push_back(std::move(s));
    }
    return page;
}

void BM_ReadTenLinePage(benchmark::State &state) {
    const math_ink::Strokes page = tenLinePage();
    math_ink::shippedModel();
    size_t lines = 0;
    for (auto _ : state) {
        const math_ink::Reading reading = math_ink::read(page);
        lines = reading.lines.size();
        benchmark::DoNotOptimize(lines);
    }
    state.counters["lines"] = double(lines);
    state.counters["strokes"] = double(page.size());
}
BENCHMARK(BM_ReadTenLinePage)->Unit(benchmark::kMillisecond);

void BM_ReadStaircasePage(benchmark::State &state) {
    const math_ink::Strokes page = staircasePage();
    math_ink::shippedModel();
    long long peak = 0;
    size_t lines = 0;
    for (auto _ : state) {
        const long long before = heapNow.load();
        heapPeak = before;
        const math_ink::Reading reading = math_ink::read(page);
        lines = reading.lines.size();
        peak = std::max(peak, heapPeak.load() - before);
        benchmark::DoNotOptimize(lines);
    }
    state.counters["lines"] = double(lines);
    state.counters["peak_heap_MB"] = double(peak) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ReadStaircasePage)->Unit(benchmark::kMillisecond);

} // namespace
