#include "handwriting/math_ink_upright.h"

#include "handwriting/math_ink_model.h"

#include <algorithm>
#include <cmath>

namespace math_ink {
namespace {

// The leans a line may have.
constexpr double kMostLeft = -0.8, kMostRight = 1.0;
// The leans looked at: steps of kStep each way from upright.
constexpr double kStep = 0.01;
constexpr int kSteps = 100;

// The usual height of the strokes `which` that have one; 0 without any.
double usualHeight(const std::vector<InkBox> &boxes, const std::vector<int> &which) {
    std::vector<double> heights;
    for (int i : which) {
        const InkBox &b = boxes[std::size_t(i)];
        if (b.bottom > b.top)
            heights.push_back(b.bottom - b.top);
    }
    return medianOf(heights, 0);
}

// A stroke's width once sheared by `lean` (x + lean * y).
double widthSheared(const Stroke &s, double lean) {
    double lo = s.front().x + lean * s.front().y, hi = lo;
    for (const Point &p : s) {
        const double x = p.x + lean * p.y;
        lo = std::min(lo, x), hi = std::max(hi, x);
    }
    return hi - lo;
}

// Each stroke's box, and in `inked` the strokes that have points.
std::vector<InkBox> boxesOf(const Strokes &strokes, std::vector<int> &inked) {
    for (int i = 0; i < int(strokes.size()); ++i)
        if (!strokes[std::size_t(i)].empty())
            inked.push_back(i);
    return strokeBoxes(strokes);
}

// leanOf of the strokes `which` (their boxes given).
double leanAmong(const Strokes &strokes, const std::vector<InkBox> &boxes, const std::vector<int> &which, double fallback) {
    const double size = usualHeight(boxes, which);
    if (size <= 0)
        return fallback;
    std::vector<int> tall;
    double rise = 0;
    for (int i : which) {
        const double h = boxes[std::size_t(i)].bottom - boxes[std::size_t(i)].top;
        if (h >= 0.5 * size)
            tall.push_back(i), rise += h;
    }
    if (tall.size() < 2 || rise < 1.5 * size)
        return fallback;
    // Looked at outwards from upright, so that of equally narrow shears the
    // least one wins.
    double lean = 0, narrowest = -1;
    for (int step = 0; step <= 2 * kSteps; ++step) {
        const double shear = (step % 2 ? 1 : -1) * kStep * ((step + 1) / 2);
        if (shear < kMostLeft - 1e-9 || shear > kMostRight + 1e-9)
            continue;
        double width = 0;
        for (int i : tall)
            width += widthSheared(strokes[std::size_t(i)], shear);
        if (narrowest < 0 || width < narrowest - 1e-6 * size)
            narrowest = width, lean = shear;
    }
    return lean;
}

} // namespace

double leanOf(const Strokes &strokes, double fallback) {
    std::vector<int> inked;
    const std::vector<InkBox> boxes = boxesOf(strokes, inked);
    return leanAmong(strokes, boxes, inked, fallback);
}

std::vector<LeaningLine> leaningLines(const Strokes &strokes) {
    std::vector<int> byTop;
    const std::vector<InkBox> boxes = boxesOf(strokes, byTop);
    if (byTop.empty())
        return {};
    const double size = std::max(1e-6, usualHeight(boxes, byTop));
    std::vector<int> all = byTop;
    std::stable_sort(byTop.begin(), byTop.end(), [&](int a, int b) { return boxes[std::size_t(a)].top < boxes[std::size_t(b)].top; });
    std::vector<LeaningLine> lines;
    double reach = 0;
    for (int i : byTop) {
        const InkBox &b = boxes[std::size_t(i)];
        if (lines.empty() || b.top > reach + 0.35 * size) {
            lines.push_back({});
            reach = b.bottom;
        }
        lines.back().strokes.push_back(i);
        reach = std::max(reach, b.bottom);
    }
    // A line with too little upright ink of its own leans as the page does
    // (looked for once, when a line needs it).
    constexpr double kUnknown = 1e9;
    double page = kUnknown;
    for (LeaningLine &line : lines) {
        line.lean = leanAmong(strokes, boxes, line.strokes, kUnknown);
        if (line.lean == kUnknown) {
            if (page == kUnknown)
                page = leanAmong(strokes, boxes, all, 0);
            line.lean = page;
        }
    }
    return lines;
}

Strokes standUpright(const Strokes &strokes) {
    Strokes out = strokes;
    for (const LeaningLine &line : leaningLines(strokes)) {
        const double excess = line.lean - std::clamp(line.lean, kLeastLeanTrained, kMostLeanTrained);
        if (excess == 0)
            continue;
        for (int i : line.strokes) {
            Stroke &stroke = out[std::size_t(i)];
            double top = stroke.front().y, bottom = top;
            for (const Point &p : stroke)
                top = std::min(top, p.y), bottom = std::max(bottom, p.y);
            const double middle = (top + bottom) / 2;
            for (Point &p : stroke)
                p.x += excess * (p.y - middle);
        }
    }
    return out;
}

} // namespace math_ink
