#pragma once

#include "handwriting/math_ink_model.h"
#include "handwriting/math_ink_strokes.h"

#include <algorithm>
#include <functional>
#include <vector>

// What the math reader's steps share: boxes of strokes, and the symbols
// that the cut into symbols took together or apart, mended on their line.
namespace math_ink {

// A box in page units (y grows downwards).
struct Box {
    double left = 0, top = 0, right = 0, bottom = 0;
    double w() const { return right - left; }
    double h() const { return bottom - top; }
    double cx() const { return (left + right) / 2; }
    double cy() const { return (top + bottom) / 2; }
    void add(const Box &o) {
        left = std::min(left, o.left);
        top = std::min(top, o.top);
        right = std::max(right, o.right);
        bottom = std::max(bottom, o.bottom);
    }
};

// The box of a stroke, and of strokes with at least one point each.
inline Box boundsOf(const Stroke &s) {
    Box b{s.front().x, s.front().y, s.front().x, s.front().y};
    for (const Point &p : s)
        b.add({p.x, p.y, p.x, p.y});
    return b;
}

inline Box boundsOf(const Strokes &strokes) {
    Box b = boundsOf(strokes.front());
    for (const Stroke &s : strokes)
        b.add(boundsOf(s));
    return b;
}

// Strokes in writing order with the pen's lifts within a stroke mended: a
// stroke that starts by where the one written just before it ended, heading
// on the way that one was heading, is joined to it. Each joined stroke keeps
// the page strokes it is made of (`of`, page indices from `order`).
struct Mended {
    Strokes strokes;
    std::vector<std::vector<int>> of;
};
Mended mendLifts(const Strokes &page, const std::vector<int> &order);

// Names a group of strokes among the writing around it (the reader's classifier).
using NameStrokes = std::function<Symbol(const Strokes &, const Surroundings &)>;

// A fraction's bar taken into the symbol on one side of it is parted from it
// (the rest named again by `name`). Returns how many were parted.
int partTakenBars(std::vector<Symbol> &symbols, const Strokes &strokes, double em, const NameStrokes &name);

// A decimal comma taken into the digit before it, or a prime into the letter
// before it, is parted from it. Returns how many were parted.
int partTakenMarks(std::vector<Symbol> &symbols, const Strokes &strokes, double em, const NameStrokes &name);

// Two bars read as minus signs, one over the other, are joined into "=".
// Returns how many were joined.
int joinEquals(std::vector<Symbol> &symbols, double em);

// A root's bar written apart from its check, over what follows, is joined to
// the check into one root. Returns how many were joined.
int joinRootBars(std::vector<Symbol> &symbols, const Strokes &strokes, double em, const NameStrokes &name);

} // namespace math_ink
