#pragma once

#include <QString>

#include <vector>

// The pen's strokes as the math reader takes them, and a symbol's template
// made of them: what the reader and the shapes its templates are written
// from share.
namespace math_ink {

struct Point {
    double x = 0;
    double y = 0;     // grows downwards, as on a page
    double t = 0;     // milliseconds; non-decreasing within a page's writing
};
using Stroke = std::vector<Point>;
using Strokes = std::vector<Stroke>;

// One symbol's template: its strokes in a box where the em runs from y = 0
// (top of a digit) to y = 1 (the baseline).
struct Template {
    QString symbol;   // the LaTeX the symbol reads as ("x", "+", "\\sqrt", "-")
    Strokes strokes;
};

} // namespace math_ink
