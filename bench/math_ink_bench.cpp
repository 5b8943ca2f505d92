// Handwritten math read from strokes: a page of ten lines of the marked set
// (equations, fractions, exponents, roots, derivatives, integrals) put one
// under the other, read into LaTeX on one core. The templates are prepared
// once, before the timing, as the program does at its first reading.
#include "handwriting/math_ink.h"
#include "build_paths.h"

#include <QFile>

#include <benchmark/benchmark.h>
#include <boost/json.hpp>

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

} // namespace
