#include "handwriting/math_ink_parts.h"

#include <QStringList>

#include <cmath>

namespace math_ink {

namespace {

// What is around a line's symbols for the classifier: its em and the middle
// of its symbols.
Surroundings lineAround(const std::vector<Symbol> &symbols, double em) {
    std::vector<double> middles;
    for (const Symbol &s : symbols)
        middles.push_back((s.top + s.bottom) / 2);
    return {em, medianOf(middles, 0)};
}

// One stroke (with box `b`) of symbol `s` parted from it, named `name`.
Symbol partedStroke(const Symbol &s, const QString &name, int stroke, const Box &b) {
    Symbol parted = s;
    parted.symbol = name;
    parted.second.clear();
    parted.secondScore = 0;
    parted.strokes = {stroke};
    parted.left = b.left, parted.top = b.top, parted.right = b.right, parted.bottom = b.bottom;
    return parted;
}

// The way a stroke heads at its start (`atEnd`: at its end), over the first
// (last) `reach` of its length; false when it is shorter than that.
bool heading(const Stroke &s, double reach, bool atEnd, double &dx, double &dy) {
    const int n = int(s.size());
    const Point &from = atEnd ? s[std::size_t(n - 1)] : s.front();
    for (int k = 1; k < n; ++k) {
        const Point &p = s[std::size_t(atEnd ? n - 1 - k : k)];
        const double d = std::hypot(p.x - from.x, p.y - from.y);
        if (d >= reach) {
            dx = (atEnd ? from.x - p.x : p.x - from.x) / d, dy = (atEnd ? from.y - p.y : p.y - from.y) / d;
            return true;
        }
    }
    return false;
}

// Whether stroke `b`, written right after `a`, carries it on: it starts
// within about a seventh of an em of where `a` ended (nearer than the next
// symbol's first stroke starts) and heads on as `a` was heading (within
// 60°). A piece too short to head anywhere over a tenth of an em (a piece of
// a short bar) carries on only when it starts touching where `a` ended and
// both head on the same way over a twentieth of an em (within 45°); a dot
// heads nowhere and never carries on.
bool carriesOn(const Stroke &a, const Stroke &b, double em) {
    constexpr double kNear = 0.15, kReach = 0.1, kSameWay = 0.5;
    constexpr double kTouching = 0.05, kShortReach = 0.05, kSameWayShort = 0.7;
    const double gap = std::hypot(b.front().x - a.back().x, b.front().y - a.back().y);
    if (gap > kNear * em)
        return false;
    double ax = 0, ay = 0, bx = 0, by = 0;
    if (heading(a, kReach * em, true, ax, ay) && heading(b, kReach * em, false, bx, by))
        return ax * bx + ay * by > kSameWay;
    return gap <= kTouching * em && heading(a, kShortReach * em, true, ax, ay) && heading(b, kShortReach * em, false, bx, by)
           && ax * bx + ay * by > kSameWayShort;
}

} // namespace

Mended mendLifts(const Strokes &page, const std::vector<int> &order) {
    Strokes written;
    written.reserve(order.size());
    for (int i : order)
        written.push_back(page[std::size_t(i)]);
    const std::vector<Surroundings> around = surroundingsOf(strokeBoxes(written));
    Mended out;
    for (std::size_t k = 0; k < written.size(); ++k) {
        const double em = std::max(around[k].em, k ? around[k - 1].em : 0.0);
        if (k > 0 && carriesOn(out.strokes.back(), written[k], em)) {
            out.strokes.back().insert(out.strokes.back().end(), written[k].begin(), written[k].end());
            out.of.back().push_back(order[k]);
            continue;
        }
        out.strokes.push_back(written[k]);
        out.of.push_back({order[k]});
    }
    return out;
}

// A fraction's bar taken into the symbol on one side of it: a symbol with a
// flat bar among its strokes, the rest of it on one side of the bar and
// another symbol close on the other side, is the bar and the rest named
// again. Returns how many were parted.
int partTakenBars(std::vector<Symbol> &symbols, const Strokes &strokes, double em, const NameStrokes &name) {
    static const QStringList whole = {"=", "\\neq", "\\div", "\\sqrt", "\\sum", "\\int", "-"};
    const Surroundings around = lineAround(symbols, em);
    int parted = 0;
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        const Symbol &s = symbols[i];
        if (s.strokes.size() < 2 || whole.contains(s.symbol))
            continue;
        int barAt = -1;
        Box bar;
        for (int k : s.strokes)
            if (const Box b = boundsOf(strokes[std::size_t(k)]); b.w() > bar.w())
                bar = b, barAt = k;
        if (bar.w() < 0.5 * em || bar.h() > 0.3 * bar.w())
            continue;
        Strokes rest;
        std::vector<int> restAt;
        for (int k : s.strokes)
            if (k != barAt)
                rest.push_back(strokes[std::size_t(k)]), restAt.push_back(k);
        const Box r = boundsOf(rest);
        if (bar.w() < 1.05 * r.w())  // a fraction's bar spans what it divides
            continue;
        // The rest clear of the bar, wholly over or wholly under it.
        const bool restOver = r.bottom < bar.top + 0.02 * em, restUnder = r.top > bar.bottom - 0.02 * em;
        if (restOver == restUnder)
            continue;
        const bool facing = std::any_of(symbols.begin(), symbols.end(), [&](const Symbol &o) {
            const double cx = (o.left + o.right) / 2;
            if (&o == &s || o.bottom - o.top < 0.3 * em || cx < bar.left || cx > bar.right)
                return false;
            return restOver ? o.top > bar.bottom - 0.05 * em && o.top < bar.bottom + 0.6 * em
                            : o.bottom < bar.top + 0.05 * em && o.bottom > bar.top - 0.6 * em;
        });
        if (!facing)
            continue;
        Symbol named = name(rest, around);
        if (named.score < 0.5)  // what is left must read as a symbol by itself
            continue;
        named.strokes = restAt;
        symbols[i] = partedStroke(s, "-", barAt, bar);
        symbols.push_back(named);
        ++parted;
    }
    std::sort(symbols.begin(), symbols.end(), [](const Symbol &a, const Symbol &b) { return a.left < b.left; });
    return parted;
}

// A mark written last and taken into the symbol before it: a small stroke,
// taller than wide, at the symbol's right is
// - a decimal comma after a digit followed by another, when it starts just
//   above the foot of the rest and hangs below it;
// - a prime after a letter, when it is no dot and lies clear of the rest's
//   right, in the upper half of it.
// The symbol is then the rest, named again, and the mark, as long as the
// rest still reads as a symbol of the same kind. Returns how many were parted.
int partTakenMarks(std::vector<Symbol> &symbols, const Strokes &strokes, double em, const NameStrokes &name) {
    const auto digit = [](const QString &t) { return t.size() == 1 && t[0].isDigit(); };
    const auto letter = [](const QString &t) { return t.size() == 1 && t[0] >= 'a' && t[0] <= 'z'; };
    const Surroundings around = lineAround(symbols, em);
    int parted = 0;
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        const Symbol &s = symbols[i];
        const bool number = digit(s.symbol) && i + 1 < symbols.size() && digit(symbols[i + 1].symbol);
        if (s.strokes.size() < 2 || (!number && !letter(s.symbol)))
            continue;
        const auto last = std::max_element(s.strokes.begin(), s.strokes.end(), [&](int a, int b) {
            return strokes[std::size_t(a)].front().t < strokes[std::size_t(b)].front().t;
        });
        const Box mark = boundsOf(strokes[std::size_t(*last)]);
        Strokes rest;
        std::vector<int> restAt;
        for (int k : s.strokes)
            if (k != *last)
                rest.push_back(strokes[std::size_t(k)]), restAt.push_back(k);
        const Box r = boundsOf(rest);
        if (std::max(mark.w(), mark.h()) > 0.4 * em || mark.h() < mark.w() || mark.cx() < r.cx())
            continue;
        const bool comma = number && mark.bottom >= r.bottom + 0.08 * em && mark.top >= r.bottom - 0.35 * em && mark.top < r.bottom;
        const bool prime = !number && mark.h() > 0.15 * em && mark.left > r.right + 0.02 * em && mark.bottom < r.cy();
        if (!comma && !prime)
            continue;
        Symbol named = name(rest, around);
        if (!(number ? digit(named.symbol) : letter(named.symbol)) || named.score < 0.5)
            continue;
        named.strokes = restAt;
        const Symbol taken = partedStroke(s, comma ? "," : "'", *last, mark);
        symbols[i] = named;
        symbols.insert(symbols.begin() + long(i) + 1, taken);
        ++parted;
    }
    return parted;
}

// Two bars read as minus signs, one over the other and alike in length, are
// an equals sign whose strokes were taken apart (symbols from the left).
// Returns how many were joined.
int joinEquals(std::vector<Symbol> &symbols, double em) {
    int joined = 0;
    for (std::size_t i = 0; i + 1 < symbols.size(); ++i) {
        Symbol &a = symbols[i];
        const Symbol &b = symbols[i + 1];
        if (a.symbol != "-" || b.symbol != "-")
            continue;
        const double wa = a.right - a.left, wb = b.right - b.left;
        const double overlap = std::min(a.right, b.right) - std::max(a.left, b.left);
        const double apart = std::abs((a.top + a.bottom) / 2 - (b.top + b.bottom) / 2);
        if (overlap < 0.6 * std::min(wa, wb) || std::max(wa, wb) > 1.35 * std::min(wa, wb) || apart < 0.1 * em
            || apart > 0.6 * em)
            continue;
        a.symbol = QStringLiteral("=");
        a.second.clear();
        a.score = std::min(a.score, b.score);
        a.secondScore = 0;
        a.whole = std::min(a.whole, b.whole);
        a.left = std::min(a.left, b.left), a.top = std::min(a.top, b.top);
        a.right = std::max(a.right, b.right), a.bottom = std::max(a.bottom, b.bottom);
        a.strokes.insert(a.strokes.end(), b.strokes.begin(), b.strokes.end());
        symbols.erase(symbols.begin() + long(i) + 1);
        ++joined;
    }
    return joined;
}

// A root's bar written as a stroke of its own, away from its check: a flat
// stroke at least 0.5 em long that starts at the right of a symbol as tall
// as the line (0.9 em or more), about at its top, runs on past it over symbols that
// stand under it, with nothing over it (as over a fraction's bar), is the
// root's bar, and the two are one root. The check alone may have been named
// anything; the two are named together, and the root keeps that score if
// they read as one, half a chance otherwise. Returns how many were joined.
int joinRootBars(std::vector<Symbol> &symbols, const Strokes &strokes, double em, const NameStrokes &name) {
    const Surroundings around = lineAround(symbols, em);
    int joined = 0;
    for (std::size_t i = 0; i + 1 < symbols.size(); ++i) {
        Symbol &check = symbols[i];
        const Box c{check.left, check.top, check.right, check.bottom};
        // The bar starts by the check's right, so at most a symbol or two
        // under its start lie between them from the left.
        const auto barOf = [&](std::size_t j) {
            const Symbol &bar = symbols[j];
            const Box b{bar.left, bar.top, bar.right, bar.bottom};
            if (bar.strokes.size() != 1 || b.w() < 0.5 * em || b.h() > 0.3 * b.w() || c.h() < 0.9 * em
                || b.left < c.left + 0.3 * c.w() || b.left > c.right + 0.3 * em || b.right < c.right + 0.5 * em
                || std::abs(b.cy() - c.top) > 0.3 * em)
                return false;
            bool under = false, over = false;
            for (std::size_t k = 0; k < symbols.size(); ++k) {
                const Symbol &o = symbols[k];
                const double cx = (o.left + o.right) / 2;
                if (k == i || k == j || cx < b.left || cx > b.right)
                    continue;
                under = under || o.top > b.bottom - 0.1 * em;
                over = over || o.bottom < b.top + 0.05 * em;
            }
            return under && !over;
        };
        std::size_t j = i + 1;
        while (j < symbols.size() && j <= i + 3 && !barOf(j))
            ++j;
        if (j >= symbols.size() || j > i + 3)
            continue;
        const Symbol bar = symbols[j];
        std::vector<int> both = check.strokes;
        both.insert(both.end(), bar.strokes.begin(), bar.strokes.end());
        Strokes group;
        for (int k : both)
            group.push_back(strokes[std::size_t(k)]);
        const Symbol named = name(group, around);
        check.score = named.symbol == "\\sqrt" ? named.score : 0.5;
        check.symbol = QStringLiteral("\\sqrt");
        check.second.clear();
        check.secondScore = 0;
        check.whole = std::max(check.whole, named.whole);
        check.strokes = both;
        check.right = std::max(check.right, bar.right), check.top = std::min(check.top, bar.top);
        check.bottom = std::max(check.bottom, bar.bottom);
        symbols.erase(symbols.begin() + long(j));
        ++joined;
    }
    return joined;
}

} // namespace math_ink
