#pragma once

#include "handwriting/math_ink_strokes.h"

#include <QString>
#include <QStringList>

#include <vector>

// Handwritten math read from pen strokes on this computer: strokes are grouped
// into symbols, each symbol is matched against point-cloud templates, and the
// symbols' positions and sizes give the LaTeX of each line of the page.
// Qt Core only, so that the study server can link it.
namespace math_ink {

// A symbol found on the page.
struct Symbol {
    QString symbol;        // best match
    QString second;        // runner-up (another symbol), or ""
    double score = 0;      // 0..1, 1 = identical to a template
    double left = 0, top = 0, right = 0, bottom = 0;
    std::vector<int> strokes;  // indices into the page's strokes
};

struct Line {
    QString latex;
    double confidence = 0;       // 0..1: the weakest symbol's score, lowered by doubtful layout
    bool check = false;          // the student should look at this line
    QStringList doubts;          // why it is marked
    std::vector<Symbol> symbols; // every symbol of the line, left to right
    double top = 0, bottom = 0;
};

struct Reading {
    std::vector<Line> lines;     // top to bottom
    // The lines as math text: one "$…$" formula per line.
    QString markdown() const;
    // Lines marked for checking, as readable notes ("Línea 2: …").
    QStringList uncertainties() const;
};

// Below this a symbol's score marks its line for checking.
inline constexpr double kSureScore = 0.5;

// Adds a written stroke to a page's ink in writing order. A stroke kept
// without a time per point takes its place a second after the stroke
// before it (its points a millisecond apart); `stroke` must have a point.
void appendStroke(Strokes &ink, Stroke stroke, bool timed);

// Matches one group of strokes against the templates. Strokes are given in
// page units; their size and place do not matter.
Symbol classify(const Strokes &strokes);

// Groups strokes that make one symbol: consecutive in time, overlapping or
// touching in x and close in y. Returns the stroke indices of each group in
// writing order.
std::vector<std::vector<int>> groupStrokes(const Strokes &strokes);

// Reads a page of strokes (in writing order) into lines of LaTeX. Every
// stroke with a point ends up in a symbol of some line.
Reading read(const Strokes &strokes);

// The templates in use (generated once from the shapes of several writers).
const std::vector<Template> &templates();

} // namespace math_ink
