#pragma once

#include "handwriting/math_ink_strokes.h"

#include <vector>

// A hand's lean taken out of its writing before the math reader cuts and
// names it: each line of ink is stood up by the lean its own upright strokes
// show, as far as it leans beyond what the classifier was trained on.
namespace math_ink {

// A line of a page's ink: the strokes whose heights overlap or nearly touch,
// and how far its writing leans right for each unit it rises (the page's
// own lean when too little of the line runs upright to tell, 0 when too
// little of the page does).
struct LeaningLine {
    std::vector<int> strokes;  // indices into the page's strokes
    double lean = 0;
};

// The page's lines of ink with their leans. Lines are found by height only,
// which a lean does not change. Linear in the points, but for sorting the
// strokes by height.
std::vector<LeaningLine> leaningLines(const Strokes &strokes);

// How far a run of strokes leans right for each unit it rises, or
// `fallback` when too few of its strokes stand tall enough to tell: the
// shear, to a hundredth, that makes its strokes of at least half the usual
// height narrowest, summed. Each stroke's width grows on both sides of its
// own best shear, so the sum has one least value and a leant line's is
// leant as much; an x's two slopes widen one way as much as they narrow the
// other, and a 7's bar or a z's flat strokes hardly count.
double leanOf(const Strokes &strokes, double fallback);

// The leans the classifier was trained on (math_ink_train writes its pages
// leaning between these).
inline constexpr double kLeastLeanTrained = -0.1;
inline constexpr double kMostLeanTrained = 0.3;

// The page with each line that leans further than the classifier was
// trained on stood up to the nearest lean it was: each stroke about its own
// middle, a point moving across by the excess lean times its height from
// that middle. A hand leans each symbol, not the line, so a fraction's
// parts, a power or a subscript keep their places; heights, the order of
// strokes and their times stay as written.
Strokes standUpright(const Strokes &strokes);

} // namespace math_ink
