/*
 * Holds a table of handwritten symbol shapes, a few control points per stroke, and turns them into
 * templates of sampled ink. build fills the table using arc, line and join, and forms keeps it.
 * makeTemplates walks the table and calls write for each copy; write varies the control points and
 * hands each stroke to smooth, which makes an evenly spaced curve of it. The random generator is
 * shared by those calls, so the number and order of draws decide how later copies look. Heights
 * run downwards, from 0 at the top of a tall symbol to 1 at the line it stands on.
 */
#include "handwriting/math_ink_shapes.h"

#include <algorithm>
#include <cmath>

using math_ink::Point;
using math_ink::Stroke;
using math_ink::Strokes;

namespace math_ink_shapes {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Control points along an elliptic arc; angles in degrees, 0 = right, 90 = down.
Stroke arc(double cx, double cy, double rx, double ry, double from, double to, int steps = 8) {
    // Gives steps + 1 points, both ends included, so steps must be at least 1. With y down, rising
    // angles run clockwise on the page and falling ones counterclockwise; a span of 360 closes the
    // loop.
    Stroke s;
    for (int i = 0; i <= steps; ++i) {
        const double a = (from + (to - from) * i / steps) * kPi / 180;
        s.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a), 0});
    }
    return s;
}

Stroke line(std::initializer_list<std::pair<double, double>> pts) {
    // A single point is allowed: join uses it to carry an arc on to one more place.
    Stroke s;
    for (auto [x, y] : pts)
        s.push_back({x, y, 0});
    return s;
}

Stroke join(Stroke a, const Stroke &b) {
    // The points are only put end to end, so a gap between the two parts becomes ink drawn with
    // the pen down.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<Form> build() {
    // A symbol has several entries where hands differ in the number, order or direction of
    // strokes. Parts may go above 0 or below 1, as brackets (-0.1 to 1.1) and the tail of y (1.38)
    // do.
    std::vector<Form> f;
    auto add = [&](const QString &sym, Strokes strokes) { f.push_back({sym, std::move(strokes)}); };

    // Digits.
    add("0", {arc(0.28, 0.5, 0.26, 0.5, -90, 270, 12)});
    // The same oval the other way round: the angle falls from -80 to -440, a full counterclockwise
    // turn that starts just right of the top.
    add("0", {arc(0.28, 0.5, 0.24, 0.5, -80, -440, 12)});
    add("1", {line({{0.1, 0.22}, {0.32, 0}, {0.32, 1}})});
    add("1", {line({{0.3, 0}, {0.3, 1}})});
    add("1", {line({{0.08, 0.2}, {0.3, 0}, {0.3, 1}}), line({{0.08, 1}, {0.52, 1}})});
    add("2", {join(arc(0.28, 0.27, 0.25, 0.25, 190, 360, 6), line({{0.5, 0.4}, {0.02, 1}, {0.58, 1}}))});
    add("2", {join(arc(0.27, 0.3, 0.26, 0.28, 170, 380, 7), line({{0.4, 0.62}, {0.05, 0.98}, {0.2, 0.93}, {0.6, 1}}))});
    add("3", {join(arc(0.25, 0.25, 0.25, 0.24, 200, 450, 7), arc(0.25, 0.74, 0.28, 0.26, -90, 160, 7))});
    add("3", {line({{0.02, 0}, {0.52, 0}, {0.2, 0.42}}), arc(0.24, 0.7, 0.3, 0.3, -90, 150, 7)});
    add("4", {line({{0.42, 1}, {0.42, 0}, {0, 0.68}, {0.6, 0.68}})});
    add("4", {line({{0.12, 0}, {0.02, 0.65}, {0.58, 0.65}}), line({{0.42, 0.25}, {0.42, 1}})});
    add("5", {join(line({{0.5, 0}, {0.08, 0}, {0.05, 0.45}}), arc(0.24, 0.7, 0.28, 0.28, -110, 150, 7))});
    add("5", {join(line({{0.07, 0}, {0.05, 0.45}}), arc(0.24, 0.7, 0.28, 0.28, -110, 150, 7)), line({{0.07, 0}, {0.52, 0}})});
    add("6", {join(line({{0.48, 0.02}, {0.2, 0.3}}), arc(0.28, 0.7, 0.26, 0.3, 200, 560, 10))});
    add("6", {join(arc(0.5, 0.6, 0.46, 0.6, -90, -180, 5), arc(0.28, 0.72, 0.24, 0.28, 180, 530, 9))});
    add("7", {line({{0, 0}, {0.55, 0}, {0.18, 1}})});
    add("7", {line({{0, 0.1}, {0.05, 0}, {0.55, 0}, {0.2, 1}}), line({{0.14, 0.5}, {0.5, 0.5}})});
    add("8", {join(arc(0.27, 0.24, 0.22, 0.24, 20, -250, 8), arc(0.27, 0.74, 0.26, 0.26, -90, 270, 10))});
    add("8", {join(arc(0.27, 0.26, 0.23, 0.25, 90, -270, 10), arc(0.27, 0.75, 0.25, 0.25, -90, 270, 10))});
    add("9", {join(arc(0.28, 0.28, 0.25, 0.28, 0, -360, 10), line({{0.53, 0.28}, {0.5, 1}}))});
    // The tail is a quarter of a wide ellipse: it leaves the loop's right side at (0.52, 0.3) and
    // curves down to about (0.01, 0.99).
    add("9", {join(arc(0.28, 0.3, 0.25, 0.3, -20, -370, 10), arc(-0.1, 0.3, 0.62, 0.7, 0, 80, 4))});

    // Letters, on the x-height (0.4 .. 1) unless tall.
    add("a", {join(arc(0.26, 0.7, 0.24, 0.3, -20, -350, 10), line({{0.52, 0.42}, {0.5, 1}}))});
    add("a", {join(arc(0.25, 0.71, 0.23, 0.29, -30, -360, 10), line({{0.5, 0.4}, {0.5, 0.94}, {0.58, 1}}))});
    add("b", {join(line({{0.06, 0}, {0.05, 1}}), arc(0.28, 0.72, 0.23, 0.27, 180, -170, 9))});
    add("b", {line({{0.06, 0}, {0.06, 1}}), arc(0.26, 0.72, 0.22, 0.27, 200, -150, 9)});
    add("c", {arc(0.3, 0.7, 0.28, 0.3, -40, -320, 9)});
    add("d", {join(arc(0.26, 0.7, 0.24, 0.3, -10, -355, 10), line({{0.52, 0}, {0.5, 1}}))});
    add("d", {arc(0.25, 0.72, 0.23, 0.28, -10, -355, 10), line({{0.5, 0}, {0.5, 1}})});
    add("f", {join(arc(0.42, 0.18, 0.16, 0.18, -20, -180, 5), line({{0.26, 0.2}, {0.25, 1}})), line({{0.05, 0.42}, {0.5, 0.42}})});
    add("f", {join(arc(0.4, 0.2, 0.18, 0.2, -30, -180, 5), line({{0.22, 0.2}, {0.2, 1.3}})), line({{0.02, 0.45}, {0.45, 0.45}})});
    add("n", {join(line({{0.04, 0.4}, {0.04, 1}, {0.05, 0.6}}), join(arc(0.26, 0.62, 0.21, 0.2, 180, 360, 5), line({{0.48, 1}})))});
    add("n", {line({{0.04, 0.4}, {0.04, 1}}), join(arc(0.26, 0.62, 0.22, 0.2, 190, 360, 5), line({{0.48, 1}}))});
    add("x", {line({{0, 0.4}, {0.5, 1}}), line({{0.5, 0.4}, {0, 1}})});
    add("x", {line({{0.5, 0.4}, {0, 1}}), line({{0, 0.4}, {0.5, 1}})});
    // Two bows back to back: the first bulges right to x = 0.25, the second left to x = 0.27, so
    // they almost touch at mid-height.
    add("x", {join(arc(0.1, 0.7, 0.15, 0.3, -90, 90, 5), line({{0.1, 1}})), join(arc(0.42, 0.7, 0.15, 0.3, -90, -270, 5), line({{0.42, 1}}))});
    add("y", {line({{0, 0.4}, {0.26, 0.98}}), line({{0.52, 0.4}, {0.08, 1.38}})});
    add("y", {join(line({{0.02, 0.4}, {0.04, 0.85}}), join(arc(0.22, 0.85, 0.18, 0.15, 180, 90, 3), line({{0.46, 0.4}, {0.44, 1.25}, {0.25, 1.38}, {0.05, 1.3}})))});
    add("t", {line({{0.25, 0.1}, {0.25, 0.95}, {0.4, 1}}), line({{0.04, 0.4}, {0.46, 0.4}})});

    // Operators and brackets.
    add("+", {line({{0, 0.55}, {0.6, 0.55}}), line({{0.3, 0.25}, {0.3, 0.85}})});
    // The same strokes in the other order, so that both orders are also there in the unvaried
    // copy, which write never reorders.
    add("+", {line({{0.3, 0.25}, {0.3, 0.85}}), line({{0, 0.55}, {0.6, 0.55}})});
    add("-", {line({{0, 0.55}, {0.6, 0.55}})});
    add("-", {line({{0, 0.56}, {0.3, 0.54}, {0.62, 0.55}})});
    add("=", {line({{0, 0.42}, {0.6, 0.42}}), line({{0, 0.7}, {0.6, 0.7}})});
    add("=", {line({{0, 0.45}, {0.58, 0.44}}), line({{0.02, 0.68}, {0.6, 0.69}})});
    add("<", {line({{0.5, 0.3}, {0, 0.6}, {0.5, 0.9}})});
    add(">", {line({{0, 0.3}, {0.5, 0.6}, {0, 0.9}})});
    add("(", {arc(0.42, 0.5, 0.36, 0.62, -110, -250, 7)});
    add("(", {line({{0.3, -0.1}, {0.06, 0.3}, {0.06, 0.7}, {0.3, 1.1}})});
    add(")", {arc(-0.06, 0.5, 0.36, 0.62, -70, 70, 7)});
    add(")", {line({{0, -0.1}, {0.24, 0.3}, {0.24, 0.7}, {0, 1.1}})});
    add("'", {line({{0.1, 0}, {0, 0.3}})});
    add("[", {line({{0.3, -0.1}, {0.05, -0.1}, {0.05, 1.1}, {0.3, 1.1}})});
    add("[", {line({{0.28, -0.08}, {0.06, -0.1}, {0.04, 1.1}}), line({{0.04, 1.1}, {0.3, 1.08}})});
    add("]", {line({{0, -0.1}, {0.25, -0.1}, {0.25, 1.1}, {0, 1.1}})});
    add("]", {line({{0.02, -0.1}, {0.24, -0.08}, {0.26, 1.1}}), line({{0.26, 1.1}, {0, 1.08}})});
    add("\\leq", {line({{0.5, 0.2}, {0, 0.5}, {0.5, 0.8}}), line({{0, 1}, {0.5, 1}})});
    add("\\geq", {line({{0, 0.2}, {0.5, 0.5}, {0, 0.8}}), line({{0, 1}, {0.5, 1}})});
    add("\\neq", {line({{0, 0.42}, {0.6, 0.42}}), line({{0, 0.7}, {0.6, 0.7}}), line({{0.45, 0.2}, {0.15, 0.95}})});
    // Slash first, then the bars from the top. Reversing the form above would give the lower bar
    // before the upper one, so this order needs its own entry.
    add("\\neq", {line({{0.45, 0.2}, {0.15, 0.95}}), line({{0, 0.42}, {0.6, 0.42}}), line({{0, 0.7}, {0.6, 0.7}})});
    add("\\pm", {line({{0, 0.45}, {0.6, 0.45}}), line({{0.3, 0.2}, {0.3, 0.72}}), line({{0, 0.92}, {0.6, 0.92}})});
    add("\\pm", {line({{0.3, 0.2}, {0.3, 0.72}}), line({{0, 0.45}, {0.6, 0.45}}), line({{0, 0.92}, {0.6, 0.92}})});

    // ÷ (a dot is read by its size, but here it goes with a bar), and braces.
    add("\\div", {line({{0, 0.55}, {0.6, 0.55}}), line({{0.3, 0.28}, {0.31, 0.3}}), line({{0.3, 0.8}, {0.31, 0.82}})});
    add("\\div", {line({{0.3, 0.28}, {0.31, 0.3}}), line({{0.02, 0.56}, {0.58, 0.54}}), line({{0.29, 0.82}, {0.3, 0.84}})});
    add("\\{", {line({{0.38, -0.1}, {0.2, 0.02}, {0.2, 0.38}, {0.02, 0.5}, {0.2, 0.62}, {0.2, 0.98}, {0.38, 1.1}})});
    add("\\{", {join(arc(0.38, 0.22, 0.18, 0.3, -90, -180, 4), join(line({{0.2, 0.3}, {0.02, 0.5}, {0.2, 0.7}}), arc(0.38, 0.78, 0.18, 0.3, 180, 90, 4)))});
    add("\\}", {line({{0, -0.1}, {0.18, 0.02}, {0.18, 0.38}, {0.36, 0.5}, {0.18, 0.62}, {0.18, 0.98}, {0, 1.1}})});
    add("\\}", {join(arc(0.0, 0.22, 0.18, 0.3, -90, 0, 4), join(line({{0.18, 0.3}, {0.36, 0.5}, {0.18, 0.7}}), arc(0.0, 0.78, 0.18, 0.3, 0, 90, 4)))});

    add("\\sum", {line({{0.62, 0.02}, {0, 0}, {0.32, 0.5}, {0, 1}, {0.64, 1}})});
    add("\\sum", {line({{0.6, 0.12}, {0.58, 0}, {0.02, 0}, {0.34, 0.48}, {0.02, 1}, {0.6, 1}, {0.62, 0.88}})});

    // Greek letters.
    add("\\pi", {line({{0, 0.45}, {0.1, 0.42}, {0.62, 0.42}}), line({{0.2, 0.43}, {0.16, 1}}), line({{0.44, 0.43}, {0.45, 0.94}, {0.54, 1}})});
    add("\\pi", {line({{0.2, 0.43}, {0.16, 1}}), line({{0.44, 0.43}, {0.45, 0.94}, {0.54, 1}}), line({{0, 0.45}, {0.62, 0.42}})});
    add("\\alpha", {line({{0.55, 0.42}, {0.42, 0.82}, {0.25, 1}, {0.06, 0.86}, {0.06, 0.56}, {0.24, 0.4}, {0.4, 0.55}, {0.5, 0.86}, {0.62, 1}})});
    add("\\alpha", {line({{0.58, 0.45}, {0.4, 0.86}, {0.22, 1}, {0.04, 0.8}, {0.1, 0.48}, {0.28, 0.42}, {0.42, 0.62}, {0.5, 0.9}, {0.6, 0.98}})});
    add("\\beta", {line({{0.08, 1.35}, {0.1, 0.2}, {0.25, 0}, {0.42, 0.1}, {0.4, 0.32}, {0.22, 0.45}, {0.48, 0.62}, {0.48, 0.88}, {0.3, 1}, {0.1, 0.92}})});
    add("\\beta", {line({{0.1, 0.25}, {0.25, 0}, {0.44, 0.12}, {0.38, 0.35}, {0.2, 0.45}, {0.5, 0.64}, {0.46, 0.92}, {0.26, 1}, {0.1, 0.9}}), line({{0.1, 0.2}, {0.08, 1.35}})});
    add("\\theta", {arc(0.27, 0.5, 0.24, 0.5, -90, 270, 12), line({{0.04, 0.5}, {0.5, 0.5}})});
    // In one stroke: a full turn from the left side back to (0.03, 0.5), then straight across to
    // the right.
    add("\\theta", {join(arc(0.27, 0.5, 0.24, 0.5, 180, 540, 12), line({{0.5, 0.5}}))});
    add("\\int", {join(arc(0.48, 0.0, 0.1, 0.12, -10, -180, 4), join(line({{0.38, 0.05}, {0.22, 1.2}}), arc(0.12, 1.2, 0.1, 0.12, 0, 170, 4)))});
    // The three roots have nearly the same check but bars ending at x = 1.2, 2.2 and 3.4, for
    // short to long contents. The width variation scales check and bar together, so it cannot
    // replace them.
    add("\\sqrt", {line({{0, 0.55}, {0.1, 0.5}, {0.25, 1}, {0.45, -0.12}, {1.2, -0.12}})});
    add("\\sqrt", {line({{0, 0.6}, {0.12, 0.52}, {0.28, 1}, {0.5, -0.1}, {2.2, -0.12}})});
    add("\\sqrt", {line({{0.02, 0.58}, {0.1, 0.52}, {0.26, 1}, {0.46, -0.1}, {3.4, -0.1}})});
    return f;
}

// Catmull-Rom through the control points, then points every 1/density em.
Stroke smooth(const Stroke &c, double density) {
    // A stroke of one point or none has no curve to follow; returning here also keeps the front()
    // and back() calls below valid.
    if (c.size() < 2)
        return c;
    Stroke dense;
    for (size_t i = 0; i + 1 < c.size(); ++i) {
        // A span at either end lacks an outer neighbour, so its own end point stands in for it. A
        // stroke of two points therefore stays straight.
        const Point &p0 = c[i ? i - 1 : i], &p1 = c[i], &p2 = c[i + 1], &p3 = c[i + 2 < c.size() ? i + 2 : i + 1];
        // t stops at 7/8 because t = 1 is the next span's first point; the very last point is
        // added after the loop. Three control points give 2 * 8 + 1 = 17 dense points.
        for (int k = 0; k < 8; ++k) {
            const double t = k / 8.0, t2 = t * t, t3 = t2 * t;
            auto cr = [&](double a, double b, double cc, double d) {
                return 0.5 * (2 * b + (-a + cc) * t + (2 * a - 5 * b + 4 * cc - d) * t2 + (-a + 3 * b - 3 * cc + d) * t3);
            };
            dense.push_back({cr(p0.x, p1.x, p2.x, p3.x), cr(p0.y, p1.y, p2.y, p3.y), 0});
        }
    }
    dense.push_back(c.back());
    Stroke out{dense.front()};
    // Length walked since the last point put out, kept across dense segments so that spacing
    // follows the curve and not the control points. With a step of 0.1 and two segments of 0.06,
    // the first leaves 0.06; the second puts out a point after 0.04 and leaves 0.02.
    double carry = 0;
    const double step = 1.0 / density;
    for (size_t i = 1; i < dense.size(); ++i) {
        Point a = dense[i - 1];
        const Point &b = dense[i];
        double d = std::hypot(b.x - a.x, b.y - a.y);
        // carry is below step whenever a segment begins, so a segment of zero length never enters
        // the loop and r never divides by zero. This needs a positive density.
        while (carry + d >= step) {
            const double r = (step - carry) / d;
            a = {a.x + (b.x - a.x) * r, a.y + (b.y - a.y) * r, 0};
            out.push_back(a);
            d = std::hypot(b.x - a.x, b.y - a.y);
            carry = 0;
        }
        carry += d;
    }
    // The stroke must end where its control points end, so the last gap may be shorter than step.
    if (std::hypot(out.back().x - c.back().x, out.back().y - c.back().y) > 1e-9)
        out.push_back(c.back());
    return out;
}

} // namespace

const std::vector<Form> &forms() {
    // Built once, on the first call; callers share this one table by reference.
    static const std::vector<Form> all = build();
    return all;
}

Strokes write(const Form &form, const Style &style, std::mt19937 &random) {
    std::uniform_real_distribution<double> unit(0, 1);
    auto between = [&](double a, double b) { return a + (b - a) * unit(random); };
    // Slant and width are drawn once for the whole symbol, so its strokes still fit together; only
    // the jitter differs from point to point.
    const double slant = between(style.slantMin, style.slantMax);
    const double width = between(style.widthMin, style.widthMax);
    Strokes strokes = form.strokes;
    // A form of one stroke skips this draw, so adding a stroke to a form also shifts the random
    // numbers of what follows.
    if (strokes.size() > 1 && unit(random) < style.reorderChance)
        std::reverse(strokes.begin(), strokes.end());
    Strokes out;
    for (Stroke s : strokes) {
        if (unit(random) < style.reverseChance)
            std::reverse(s.begin(), s.end());
        for (Point &p : s) {
            // The slant leaves height 1 in place: with 0.2, a point at height 0 moves right by 0.2
            // and one at 1.38 moves left by 0.076. x must come before y here, because it uses the
            // height before jitter.
            p.x = p.x * width + slant * (1 - p.y) + between(-style.jitter, style.jitter);
            p.y += between(-style.jitter, style.jitter);
        }
        // Jitter is applied before smoothing, so it bends the curve gently instead of making each
        // sampled point shake.
        out.push_back(smooth(s, style.pointsPerEm));
    }
    return out;
}

// The same start number and copies repeat the same templates with the same standard library.
// Templates come grouped by form, in table order.
std::vector<math_ink::Template> makeTemplates(int copies, unsigned randomStart) {
    std::mt19937 random(randomStart);
    const Style style;
    std::vector<math_ink::Template> out;
    for (const Form &form : forms()) {
        // The first copy is the form as drawn, the others vary it.
        out.push_back({form.symbol, write(form, Style{0, 0, 1, 1, 0, 0, 0, style.pointsPerEm}, random)});
        // Counts from 1 because the plain copy is already in: copies = 3 gives one plain and two
        // varied, and 0 or less still gives the plain one.
        for (int i = 1; i < copies; ++i)
            out.push_back({form.symbol, write(form, style, random)});
    }
    return out;
}

} // namespace math_ink_shapes
