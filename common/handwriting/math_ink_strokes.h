#pragma once

#include <QString>

#include <vector>

// The pen's strokes as the math reader takes them, a symbol's template made
// of them and a symbol found among them: what the reader, its steps and the
// shapes its templates are written from share.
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

// A symbol found on the page.
struct Symbol {
    QString symbol;        // best match
    QString second;        // runner-up (another symbol), or ""
    double score = 0;      // 0..1: the classifier's probability of `symbol`, the strokes taken for one symbol
    double secondScore = 0;
    double whole = 1;      // 0..1: the probability that the strokes make one symbol at all
    double fits = 0;       // ln P of its name after the symbol written before it (or a line's start)
                           // in school math; 0 without the prior
    double left = 0, top = 0, right = 0, bottom = 0;
    std::vector<int> strokes;  // indices into the page's strokes
};

} // namespace math_ink
