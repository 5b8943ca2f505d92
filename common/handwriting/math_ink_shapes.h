#pragma once

#include "handwriting/math_ink_strokes.h"

#include <QString>

#include <random>
#include <vector>

// Pen paths of the symbols the math reader knows, as several writers draw
// them, and the variation that turns one path into many written copies.
namespace math_ink_shapes {

// A way of writing a symbol: its strokes as control points in the em box
// (y = 0 at the top of a digit, y = 1 on the baseline), in drawing order.
struct Form {
    QString symbol;
    math_ink::Strokes strokes;
};

// Every form of every symbol, several per symbol.
const std::vector<Form> &forms();

// How a writer varies a form.
struct Style {
    double slantMin = -0.12, slantMax = 0.22;     // x shift per unit of height upwards
    double widthMin = 0.85, widthMax = 1.2;       // horizontal stretch
    double jitter = 0.03;                         // control point wobble, em
    double reverseChance = 0.15;                  // a stroke drawn the other way
    double reorderChance = 0.25;                  // strokes of a form in another order
    double pointsPerEm = 28;                      // sampling density of the pen
};

// One written copy of a form, in em units at the origin (no time set).
math_ink::Strokes write(const Form &form, const Style &style, std::mt19937 &random);

// The templates: every form written `copies` times, the random variation started from `randomStart`.
std::vector<math_ink::Template> makeTemplates(int copies, unsigned randomStart);

} // namespace math_ink_shapes
