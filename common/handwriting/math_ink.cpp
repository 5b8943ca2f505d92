#include "handwriting/math_ink.h"

#include "handwriting/math_ink_shapes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <numeric>

namespace math_ink {
namespace {

// ---- Point clouds -------------------------------------------------------

constexpr int kCloud = 32;           // points per resampled symbol
constexpr int kGrid = 6;             // cells per side of the coarse descriptor
constexpr int kShortlist = 40;       // templates compared in full
constexpr double kScoreScale = 1.6;  // cloud distance at which the score is 1/e

struct Cloud {
    std::array<double, kCloud * 2> p{};            // x0, y0, x1, y1, ...
    std::array<float, kGrid * kGrid> grid{};
    double aspect = 0;                             // log of height over width
    int strokes = 0;
};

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

Box boundsOf(const Stroke &s) {
    Box b{s.front().x, s.front().y, s.front().x, s.front().y};
    for (const Point &p : s)
        b.add({p.x, p.y, p.x, p.y});
    return b;
}

Box boundsOf(const Strokes &strokes) {
    Box b = boundsOf(strokes.front());
    for (const Stroke &s : strokes)
        b.add(boundsOf(s));
    return b;
}

// Resamples the strokes to kCloud points spread by length (a stroke keeps at
// least one point), scales the larger side to 1 and centres the centroid.
Cloud cloudOf(const Strokes &strokes) {
    Cloud c;
    c.strokes = int(strokes.size());
    std::vector<double> lengths;
    double total = 0;
    for (const Stroke &s : strokes) {
        double len = 0;
        for (size_t i = 1; i < s.size(); ++i)
            len += std::hypot(s[i].x - s[i - 1].x, s[i].y - s[i - 1].y);
        lengths.push_back(len);
        total += len;
    }
    std::vector<std::pair<double, double>> pts;
    pts.reserve(kCloud);
    const int n = int(strokes.size());
    int left = kCloud;
    for (int k = 0; k < n; ++k) {
        const Stroke &s = strokes[k];
        int count = k == n - 1 ? left
                               : std::clamp(int(std::lround(total > 0 ? kCloud * lengths[k] / total : double(kCloud) / n)), 1,
                                            std::max(1, left - (n - 1 - k)));
        count = std::max(count, 1);
        left -= count;
        if (s.size() == 1 || lengths[k] <= 0) {
            for (int i = 0; i < count; ++i)
                pts.push_back({s.front().x, s.front().y});
            continue;
        }
        // count points evenly along the stroke, both ends included when count > 1.
        const double step = count > 1 ? lengths[k] / (count - 1) : 0;
        size_t seg = 1;
        double segStart = 0;
        for (int i = 0; i < count; ++i) {
            const double at = count > 1 ? step * i : lengths[k] / 2;
            while (seg + 1 < s.size()) {
                const double d = std::hypot(s[seg].x - s[seg - 1].x, s[seg].y - s[seg - 1].y);
                if (segStart + d >= at)
                    break;
                segStart += d;
                ++seg;
            }
            const Point &a = s[seg - 1], &b = s[seg];
            const double d = std::hypot(b.x - a.x, b.y - a.y);
            const double r = d > 0 ? std::clamp((at - segStart) / d, 0.0, 1.0) : 0;
            pts.push_back({a.x + (b.x - a.x) * r, a.y + (b.y - a.y) * r});
        }
    }
    pts.resize(kCloud, pts.empty() ? std::pair<double, double>{0, 0} : pts.back());
    double minX = pts[0].first, maxX = minX, minY = pts[0].second, maxY = minY, sx = 0, sy = 0;
    for (auto [x, y] : pts) {
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
        sx += x, sy += y;
    }
    const double w = maxX - minX, h = maxY - minY;
    const double scale = std::max({w, h, 1e-9});
    c.aspect = std::log((h + 0.05 * scale) / (w + 0.05 * scale));
    sx /= kCloud, sy /= kCloud;
    for (int i = 0; i < kCloud; ++i) {
        const double x = (pts[i].first - sx) / scale, y = (pts[i].second - sy) / scale;
        c.p[2 * i] = x;
        c.p[2 * i + 1] = y;
        const int gx = std::clamp(int((x + 0.5 + (sx - (minX + maxX) / 2) / scale) * kGrid), 0, kGrid - 1);
        const int gy = std::clamp(int((y + 0.5 + (sy - (minY + maxY) / 2) / scale) * kGrid), 0, kGrid - 1);
        c.grid[gy * kGrid + gx] += 1.0f / kCloud;
    }
    return c;
}

// The greedy point-cloud distance: points of a matched to the nearest
// unmatched point of b, earlier matches weighing more.
double cloudDistance(const Cloud &a, const Cloud &b, int start, double bound) {
    std::array<bool, kCloud> used{};
    double sum = 0;
    int i = start;
    for (int k = 0; k < kCloud; ++k) {
        double best = std::numeric_limits<double>::max();
        int index = 0;
        const double ax = a.p[2 * i], ay = a.p[2 * i + 1];
        for (int j = 0; j < kCloud; ++j) {
            if (used[j])
                continue;
            const double dx = ax - b.p[2 * j], dy = ay - b.p[2 * j + 1];
            const double d = dx * dx + dy * dy;
            if (d < best)
                best = d, index = j;
        }
        used[index] = true;
        sum += (1.0 - double(k) / kCloud) * std::sqrt(best);
        if (sum >= bound)
            return sum;
        i = (i + 1) % kCloud;
    }
    return sum;
}

// The cloud distance, or a value of at least `bound` when it is not below it.
double greedyMatch(const Cloud &a, const Cloud &b, double bound) {
    // Strokes drawn as another number of pieces and another shape of box
    // count against a match, a little.
    const double penalty = 0.3 * std::abs(a.strokes - b.strokes) + 0.3 * std::abs(a.aspect - b.aspect);
    if (penalty >= bound)
        return bound;
    constexpr int step = 6;  // about kCloud^0.5
    double best = bound - penalty;
    for (int i = 0; i < kCloud; i += step) {
        best = std::min(best, cloudDistance(a, b, i, best));
        best = std::min(best, cloudDistance(b, a, i, best));
    }
    return best + penalty;
}

double gridDistance(const Cloud &a, const Cloud &b) {
    double d = 0;
    for (int i = 0; i < kGrid * kGrid; ++i)
        d += std::abs(a.grid[i] - b.grid[i]);
    return d + 0.5 * std::abs(a.aspect - b.aspect);
}

struct Prepared {
    std::vector<Template> templates;
    std::vector<Cloud> clouds;
};

const Prepared &prepared() {
    static const Prepared p = [] {
        Prepared out;
        out.templates = math_ink_shapes::makeTemplates(10, 20261216u);
        for (const Template &t : out.templates)
            out.clouds.push_back(cloudOf(t.strokes));
        return out;
    }();
    return p;
}

// ---- Vertical metrics of the symbols, in em (0 = top of a digit, 1 = baseline)

struct Metrics {
    double top = 0, bottom = 1;
    bool sized = true;  // the height tells the em size
};

Metrics metricsOf(const QString &s) {
    static const std::map<QString, Metrics> table = {
        {"a", {0.4, 1}}, {"c", {0.4, 1}}, {"n", {0.4, 1}}, {"x", {0.4, 1}}, {"y", {0.4, 1.38}},
        {"t", {0.1, 1}}, {"+", {0.25, 0.85}}, {"-", {0.55, 0.55, false}}, {"=", {0.42, 0.7, false}},
        {"<", {0.3, 0.9}}, {">", {0.3, 0.9}}, {"(", {-0.1, 1.1}}, {")", {-0.1, 1.1}},
        {"'", {0, 0.3, false}}, {"\\int", {-0.12, 1.32}}, {"\\sqrt", {-0.12, 1}},
        {"[", {-0.1, 1.1}}, {"]", {-0.1, 1.1}}, {"\\leq", {0.2, 1}}, {"\\geq", {0.2, 1}},
        {"\\neq", {0.2, 0.95}}, {"\\pm", {0.2, 0.92}}, {"\\pi", {0.42, 1}}, {"\\alpha", {0.4, 1}},
        {"\\beta", {0, 1.35}}, {"\\sum", {-0.1, 1.1}},
        {"|", {-0.1, 1.1}}, {"\\{", {-0.1, 1.1}}, {"\\}", {-0.1, 1.1}}, {"\\times", {0.38, 0.84}},
        {"\\div", {0.28, 0.86}}, {".", {0.9, 1, false}}, {"\\cdot", {0.5, 0.6, false}}, {",", {0.9, 1.2, false}},
        {"{,}", {0.9, 1.2, false}},
    };
    auto it = table.find(s);
    return it == table.end() ? Metrics{} : it->second;
}

// ---- Layout ------------------------------------------------------------------

// A symbol as the student wrote it, for the doubts: "≠" for "\\neq".
QString shown(const QString &latex) {
    static const std::map<QString, QString> signs = {
        {"\\neq", "≠"}, {"\\leq", "≤"}, {"\\geq", "≥"}, {"\\pm", "±"}, {"\\times", "×"}, {"\\div", "÷"},
        {"\\cdot", "·"}, {"\\pi", "π"}, {"\\alpha", "α"}, {"\\beta", "β"}, {"\\theta", "θ"}, {"\\int", "∫"},
        {"\\sum", "Σ"}, {"\\sqrt", "√"}, {"\\{", "{"}, {"\\}", "}"}, {"{,}", ","}};
    const auto it = signs.find(latex);
    return it == signs.end() ? latex : it->second;
}

struct Node {
    Box box;
    double baseline = 0;   // estimated baseline of the node
    double size = 0;       // estimated em, 0 when unknown
    QString latex;         // the node's LaTeX
    int symbol = -1;       // index of a lone symbol in the line, or -1 for a compound
    bool prime = false;
};

// What a line's layout reports: its doubts, and its number for them.
struct LineWork {
    QStringList &doubts;
    int number;
};

QString joinLatex(const std::vector<QString> &parts) {
    QString out;
    for (const QString &p : parts) {
        if (!out.isEmpty() && !p.isEmpty() && p.front().isLetterOrNumber()) {
            // A command name is set off from what follows it.
            int i = int(out.size()) - 1;
            while (i >= 0 && out[i].isLetter())
                --i;
            if (i >= 0 && out[i] == '\\')
                out += ' ';
        }
        out += p;
    }
    return out;
}

Node leafOf(int index, const Symbol &s, double em) {
    Node n;
    n.box = {s.left, s.top, s.right, s.bottom};
    n.symbol = index;
    n.latex = s.symbol;
    const Metrics m = metricsOf(s.symbol);
    if (m.sized && n.box.h() > 0) {
        n.size = n.box.h() / (m.bottom - m.top);
        n.baseline = n.box.bottom + (1 - m.bottom) * n.size;
    } else if (s.symbol == ".") {
        n.baseline = n.box.bottom;
    } else if (s.symbol == "," || s.symbol == "{,}") {
        n.baseline = n.box.top + 0.1 * em;
    } else {
        // Lines and marks: their middle sits about half an em above the baseline.
        n.baseline = (m.top == 0 && s.symbol == "'") ? n.box.top + em : n.box.cy() + 0.45 * em;
    }
    n.prime = s.symbol == "'";
    return n;
}

QString layout(std::vector<Node> nodes, LineWork &work, double em);

// Fraction bars: the widest lone "-" with something above and below it.
void makeFractions(std::vector<Node> &nodes, LineWork &work, double em) {
    for (;;) {
        std::vector<int> bars;
        for (int i = 0; i < int(nodes.size()); ++i)
            if (nodes[i].symbol >= 0 && nodes[i].latex == "-")
                bars.push_back(i);
        std::sort(bars.begin(), bars.end(), [&](int a, int b) { return nodes[a].box.w() > nodes[b].box.w(); });
        bool made = false;
        for (int bi : bars) {
            const Box bar = nodes[bi].box;
            const double y = bar.cy(), slack = 0.15 * bar.w();
            std::vector<Node> above, below, rest;
            for (int i = 0; i < int(nodes.size()); ++i) {
                if (i == bi)
                    continue;
                const Node &n = nodes[i];
                const bool inside = n.box.cx() > bar.left - slack && n.box.cx() < bar.right + slack;
                if (inside && n.box.bottom <= y + 0.1 * em && n.box.bottom > y - 2.2 * em)
                    above.push_back(n);
                else if (inside && n.box.top >= y - 0.1 * em && n.box.top < y + 2.2 * em)
                    below.push_back(n);
                else
                    rest.push_back(n);
            }
            if (above.empty() || below.empty())
                continue;
            Node f;
            f.box = bar;
            for (const Node &n : above)
                f.box.add(n.box);
            for (const Node &n : below)
                f.box.add(n.box);
            f.baseline = y + 0.45 * em;
            f.size = em;
            f.latex = "\\frac{" + layout(above, work, em) + "}{" + layout(below, work, em) + "}";
            rest.push_back(f);
            nodes = std::move(rest);
            made = true;
            break;
        }
        if (!made)
            break;
    }
}

// Roots: what lies under the root's bar.
void makeRoots(std::vector<Node> &nodes, LineWork &work, double em) {
    for (int ri = 0; ri < int(nodes.size()); ++ri) {
        if (nodes[ri].symbol < 0 || nodes[ri].latex != "\\sqrt")
            continue;
        const Box root = nodes[ri].box;
        const double start = root.left + std::min(0.4 * em, 0.35 * root.w());
        std::vector<Node> inside, rest;
        for (int i = 0; i < int(nodes.size()); ++i) {
            if (i == ri)
                continue;
            const Node &n = nodes[i];
            if (n.box.cx() > start && n.box.cx() < root.right + 0.1 * em && n.box.cy() > root.top && n.box.cy() < root.bottom + 0.1 * em)
                inside.push_back(n);
            else
                rest.push_back(n);
        }
        Node r = nodes[ri];
        r.symbol = -1;
        r.baseline = root.bottom;
        r.size = root.h();
        r.latex = "\\sqrt{" + layout(inside, work, em) + "}";
        if (inside.empty())
            work.doubts << QStringLiteral("Línea %1: raíz sin contenido").arg(work.number);
        for (const Node &n : inside)
            r.box.add(n.box);
        rest.push_back(r);
        nodes = std::move(rest);
        ri = -1;
    }
}

// Sums: what is written under and over the sign, about its width, is
// its limits.
void makeSums(std::vector<Node> &nodes, LineWork &work, double em) {
    for (int si = 0; si < int(nodes.size()); ++si) {
        if (nodes[si].symbol < 0 || nodes[si].latex != "\\sum")
            continue;
        const Box sum = nodes[si].box;
        std::vector<Node> under, over, rest;
        for (int i = 0; i < int(nodes.size()); ++i) {
            if (i == si)
                continue;
            const Node &n = nodes[i];
            const bool near = n.box.cx() > sum.left - 0.8 * em && n.box.cx() < sum.right + 0.8 * em;
            if (near && n.box.top > sum.bottom - 0.05 * em && n.box.top < sum.bottom + 0.8 * em)
                under.push_back(n);
            else if (near && n.box.bottom < sum.top + 0.05 * em && n.box.bottom > sum.top - 0.8 * em)
                over.push_back(n);
            else
                rest.push_back(n);
        }
        if (under.empty() && over.empty())
            continue;
        Node s = nodes[si];
        s.symbol = -1;
        for (const Node &n : under)
            s.box.add(n.box);
        for (const Node &n : over)
            s.box.add(n.box);
        s.latex = "\\sum";
        if (!under.empty())
            s.latex += "_{" + layout(under, work, 0.7 * em) + "}";
        if (!over.empty())
            s.latex += "^{" + layout(over, work, 0.7 * em) + "}";
        rest.push_back(s);
        nodes = std::move(rest);
        si = -1;
    }
}

// Scripts: a node whose baseline rises well above the last base's, and
// what follows it at that height. Nodes in order from the left.
QString withScripts(const std::vector<Node> &nodes, LineWork &work, double em) {
    std::vector<QString> parts;
    std::optional<size_t> supAt;  // the exponent just after the present base
    const Node *base = nullptr;
    double baseLine = nodes.front().baseline, baseSize = nodes.front().size > 0 ? nodes.front().size : em;
    for (size_t i = 0; i < nodes.size();) {
        const Node &n = nodes[i];
        const double rise = (baseLine - n.baseline) / baseSize;
        static const QStringList notBases = {"=", "+", "-", "<", ">", "(", "[", "\\leq", "\\geq", "\\neq", "\\pm",
                                             "\\times", "\\div", "\\cdot", ",", "{,}", "\\{"};
        const bool scriptable = base && !n.prime && !notBases.contains(base->latex);
        const bool smaller = n.size > 0 && n.size < 0.85 * baseSize;
        // Limits of an integral sit by its head and by its foot.
        const bool limit = scriptable && smaller && base->latex == "\\int" && base->symbol >= 0
                           && std::abs(n.box.cy() - base->box.cy()) > 0.12 * base->box.h();
        if (scriptable && (limit || rise > 0.4 || rise < -0.35 || (smaller && rise < -0.18))) {
            const bool super = limit ? n.box.cy() < base->box.cy() : rise > 0;
            const double ownLine = n.baseline;
            std::vector<Node> run;
            while (i < nodes.size()) {
                const double b = nodes[i].baseline;
                if (std::abs(b - baseLine) < std::abs(b - ownLine) && !run.empty())
                    break;
                run.push_back(nodes[i]);
                ++i;
            }
            const double scriptEm = std::max(0.5 * em, [&] {
                double s = 0;
                for (const Node &r : run)
                    s = std::max(s, r.size);
                return s > 0 ? s : 0.6 * em;
            }());
            if (!limit && (super ? rise < 0.47 : rise > -0.25))
                work.doubts << (super ? QStringLiteral("Línea %1: ¿«%2» es exponente?")
                                      : QStringLiteral("Línea %1: ¿«%2» es subíndice?"))
                                   .arg(work.number)
                                   .arg(shown(run.front().latex));
            const QString script = (super ? "^{" : "_{") + layout(run, work, scriptEm) + "}";
            // A subscript and an exponent stacked on one base read in the
            // usual order, the subscript first.
            if (!super && supAt && *supAt + 1 == parts.size())
                parts.insert(parts.begin() + std::ptrdiff_t(*supAt), script);
            else
                parts.push_back(script);
            supAt = super ? std::optional<size_t>(parts.size() - 1) : std::nullopt;
            continue;
        }
        parts.push_back(n.latex);
        supAt.reset();
        if (!n.prime) {
            base = &nodes[i];
            if (n.size > 0 && std::abs(baseLine - n.baseline) < 0.35 * baseSize) {
                baseLine = 0.5 * (baseLine + n.baseline);
                baseSize = 0.5 * (baseSize + n.size);
            } else if (std::abs(baseLine - n.baseline) < 0.35 * baseSize) {
                baseLine = 0.7 * baseLine + 0.3 * n.baseline;
            }
        }
        ++i;
    }
    return joinLatex(parts);
}

// The LaTeX of a line's nodes (em: the size they are written at):
// fractions, roots and sums first, then scripts from left to right.
QString layout(std::vector<Node> nodes, LineWork &work, double em) {
    if (nodes.empty())
        return {};
    makeFractions(nodes, work, em);
    makeRoots(nodes, work, em);
    makeSums(nodes, work, em);
    std::sort(nodes.begin(), nodes.end(), [](const Node &a, const Node &b) { return a.box.left < b.box.left; });
    return withScripts(nodes, work, em);
}

double median(std::vector<double> v, double fallback) {
    if (v.empty())
        return fallback;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

// The em of a set of symbols: the median of what their heights say. An
// upright stroke may be a 1 or a taller bar: it counts only when nothing
// else tells.
double emOf(const std::vector<Symbol> &symbols, double fallback) {
    std::vector<double> sizes, uprights;
    for (const Symbol &s : symbols) {
        const Metrics m = metricsOf(s.symbol);
        if (m.sized && s.bottom > s.top)
            (s.symbol == "1" || s.symbol == "|" ? uprights : sizes).push_back((s.bottom - s.top) / (m.bottom - m.top));
    }
    return median(sizes.empty() ? uprights : sizes, fallback);
}

// A stroke that runs straight: no point strays from the line between its
// ends by more than a sixteenth of its length.
bool straight(const Stroke &s) {
    const Point &a = s.front(), &b = s.back();
    const double len = std::hypot(b.x - a.x, b.y - a.y);
    if (len <= 0)
        return false;
    for (const Point &p : s)
        if (std::abs((b.x - a.x) * (a.y - p.y) - (a.x - p.x) * (b.y - a.y)) / len > len / 16)
            return false;
    return true;
}

} // namespace

const std::vector<Template> &templates() {
    return prepared().templates;
}

void appendStroke(Strokes &ink, Stroke stroke, bool timed) {
    if (!timed) {
        const double start = ink.empty() ? 0 : ink.back().back().t + 1000;
        for (std::size_t i = 0; i < stroke.size(); ++i)
            stroke[i].t = start + double(i);
    }
    ink.push_back(std::move(stroke));
}

Symbol classify(const Strokes &strokes) {
    Symbol out;
    if (strokes.empty())
        return out;
    const Box b = boundsOf(strokes);
    out.left = b.left, out.top = b.top, out.right = b.right, out.bottom = b.bottom;
    const Prepared &p = prepared();
    const Cloud c = cloudOf(strokes);
    std::vector<std::pair<double, int>> coarse;
    coarse.reserve(p.clouds.size());
    for (int i = 0; i < int(p.clouds.size()); ++i)
        coarse.push_back({gridDistance(c, p.clouds[i]), i});
    // The nearest few by the coarse grid, and each symbol's nearest one, so
    // that a symbol written out of proportion is still compared in full.
    std::sort(coarse.begin(), coarse.end());
    std::map<QString, int> taken;
    std::vector<int> shortlist;
    for (int k = 0; k < int(coarse.size()); ++k) {
        const int i = coarse[k].second;
        if (k < kShortlist || taken[p.templates[i].symbol] < 1)
            shortlist.push_back(i);
        ++taken[p.templates[i].symbol];
    }
    // Each symbol's nearest template; only the two nearest symbols matter,
    // so a template is followed only while it could still be one of them.
    std::map<QString, double> best;
    double first = std::numeric_limits<double>::max(), second = first;
    for (int i : shortlist) {
        const QString &sym = p.templates[i].symbol;
        auto it = best.find(sym);
        const double own = it == best.end() ? std::numeric_limits<double>::max() : it->second;
        const double d = greedyMatch(c, p.clouds[i], std::min(own, second));
        if (d >= own || d >= second)
            continue;
        best[sym] = d;
        if (sym == out.symbol) {
            first = d;
        } else if (d < first) {
            second = first, out.second = out.symbol;
            first = d, out.symbol = sym;
        } else {
            second = d, out.second = sym;
        }
    }
    // The score falls with the distance, and with a runner-up that is nearly as close.
    const double margin = second < std::numeric_limits<double>::max() ? std::min(1.0, (second - first) / 0.25) : 1;
    out.score = std::exp(-first / kScoreScale) * (0.75 + 0.25 * margin);
    return out;
}

std::vector<std::vector<int>> groupStrokes(const Strokes &strokes) {
    std::vector<int> order;
    for (int i = 0; i < int(strokes.size()); ++i)
        if (!strokes[i].empty())
            order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return strokes[a].front().t < strokes[b].front().t; });
    std::vector<std::vector<int>> groups;
    Box last;
    double lastEnd = 0;
    bool lastFlatSingle = false;
    for (int i : order) {
        const Box s = boundsOf(strokes[i]);
        bool join = false;
        if (!groups.empty()) {
            const double size = std::max({last.h(), s.h(), 0.5 * last.w(), 0.5 * s.w(), 1e-6});
            const double eps = 0.08 * size;
            const double overlap = std::min(last.right, s.right) + eps - (std::max(last.left, s.left) - eps);
            const double narrow = std::min(last.w(), s.w()) + 2 * eps;
            const double gapY = std::max(last.top, s.top) - std::min(last.bottom, s.bottom);
            const double dt = strokes[i].front().t - lastEnd;
            const bool flat = s.h() < 0.25 * s.w();
            const bool apart = s.top > last.bottom + 0.06 * size || s.bottom < last.top - 0.06 * size;
            // A bar under or over something of about its width is part of
            // one sign with it (=, ≤, ≥, ±).
            const bool bars = (flat || last.h() < 0.25 * last.w()) && std::max(s.w(), last.w()) < 1.5 * std::min(s.w(), last.w());
            join = overlap >= 0.35 * narrow && gapY <= (bars ? 0.7 * std::max(s.w(), last.w()) : 0.3 * size) && dt <= 1500;
            // A bar drawn after what goes over it or under it, or what goes
            // over or under a bar after it.
            if (join && flat && !bars && s.w() > 1.3 * last.w() && apart)
                join = false;
            if (join && lastFlatSingle && last.w() > 1.3 * s.w() && apart)
                join = false;
            // Two marks one above the other with a gap between them, neither
            // a bar, are two symbols (a subscript and an exponent stacked).
            if (join && !bars && gapY > 0.1 * size && !flat && last.h() >= 0.25 * last.w())
                join = false;
            // Something written inside a much wider symbol (under a root).
            const double in = 0.1 * size;
            if (join && last.w() > 1.8 * s.w() && s.left >= last.left - in && s.right <= last.right + in
                && s.top >= last.top - in && s.bottom <= last.bottom + in && s.h() < 0.9 * last.h())
                join = false;
        }
        if (join) {
            groups.back().push_back(i);
            last.add(s);
            lastFlatSingle = false;
        } else {
            groups.push_back({i});
            last = s;
            lastFlatSingle = s.h() < 0.25 * s.w();
        }
        lastEnd = strokes[i].back().t;
    }
    return groups;
}

namespace {

// A dot is a dot whatever its cloud: told by its size against the symbols
// around it (roughEm: their median height).
bool isDotBox(const Box &b, double roughEm) { return std::max(b.w(), b.h()) < 0.2 * roughEm; }

// Dots just over and under a short bar written with them make one sign with
// it (÷): they join its group.
void joinDivisionDots(std::vector<std::vector<int>> &groups, std::vector<Box> &boxes, double roughEm) {
    const auto isDot = [&](const Box &b) { return isDotBox(b, roughEm); };
    std::vector<Box> own = boxes;  // each group's box before dots joined it
    for (int i = 0; i < int(groups.size()); ++i) {
        if (!isDot(boxes[i]))
            continue;
        for (int j = std::max(0, i - 2); j <= std::min(int(groups.size()) - 1, i + 2); ++j) {
            const Box &bar = own[j];
            if (j == i || isDot(bar) || bar.h() > 0.35 * bar.w() || bar.w() > 1.2 * roughEm)
                continue;
            const double off = bar.cy() - boxes[i].cy();
            if (std::abs(boxes[i].cx() - bar.cx()) < 0.35 * bar.w() && std::abs(off) > 0.1 * bar.w() && std::abs(off) < 0.8 * bar.w()) {
                groups[j].insert(groups[j].end(), groups[i].begin(), groups[i].end());
                boxes[j].add(boxes[i]);
                groups.erase(groups.begin() + i);
                boxes.erase(boxes.begin() + i);
                own.erase(own.begin() + i);
                i = -1;
                break;
            }
        }
    }
}

// Each group read as a symbol: a dot as a dot; an integral sign with a limit
// written in one go as the two; two strokes that match poorly together as
// two symbols when each alone matches much better.
std::vector<Symbol> symbolsOf(const std::vector<std::vector<int>> &groups, const std::vector<Box> &boxes,
                              const Strokes &strokes, double roughEm) {
    const auto isDot = [&](const Box &b) { return isDotBox(b, roughEm); };
    std::vector<Symbol> symbols;
    for (std::size_t gi = 0; gi < groups.size(); ++gi) {
        const auto &g = groups[gi];
        Strokes part;
        for (int i : g)
            part.push_back(strokes[i]);
        if (isDot(boxes[gi])) {
            Symbol dot;
            dot.symbol = ".";
            dot.second = "\\cdot";
            dot.score = 0.9;
            dot.left = boxes[gi].left, dot.top = boxes[gi].top, dot.right = boxes[gi].right, dot.bottom = boxes[gi].bottom;
            dot.strokes = g;
            symbols.push_back(std::move(dot));
            continue;
        }
        // An integral sign with a limit written at its foot or head in one
        // go: the sign alone, when it alone is clearly one.
        if (g.size() >= 2) {
            const Box first = boundsOf(strokes[g.front()]);
            Box rest = boundsOf(strokes[g[1]]);
            for (std::size_t k = 2; k < g.size(); ++k)
                rest.add(boundsOf(strokes[g[k]]));
            if (first.h() > 1.8 * rest.h()) {
                Symbol sign = classify({strokes[g.front()]});
                if (sign.symbol == "\\int" && sign.score >= 0.6) {
                    sign.strokes = {g.front()};
                    Strokes others(part.begin() + 1, part.end());
                    Symbol limit = classify(others);
                    limit.strokes.assign(g.begin() + 1, g.end());
                    symbols.push_back(std::move(sign));
                    symbols.push_back(std::move(limit));
                    continue;
                }
            }
        }
        Symbol s = classify(part);
        s.strokes = g;
        // Two strokes that match poorly together may be two symbols that
        // touch: kept apart when each alone matches much better.
        if (g.size() == 2 && s.score < 0.7) {
            Symbol a = classify({strokes[g[0]]}), b = classify({strokes[g[1]]});
            const double ha = a.bottom - a.top, hb = b.bottom - b.top;
            const double wa = a.right - a.left, wb = b.right - b.left;
            const bool mark = (ha < 0.5 * hb && ha > 0.6 * wa && a.bottom < (b.top + b.bottom) / 2)
                              || (hb < 0.5 * ha && hb > 0.6 * wb && b.bottom < (a.top + a.bottom) / 2);
            if (mark && std::min(a.score, b.score) > s.score + 0.1) {
                a.strokes = {g[0]};
                b.strokes = {g[1]};
                symbols.push_back(std::move(a));
                symbols.push_back(std::move(b));
                continue;
            }
        }
        symbols.push_back(std::move(s));
    }
    return symbols;
}

// Neighbours in writing order that touch may be one symbol cut in two:
// they become one when together they match a template much better.
void mergeTouching(std::vector<Symbol> &symbols, const Strokes &strokes, double pageEm) {
    for (size_t i = 0; i + 1 < symbols.size();) {
        const Symbol &a = symbols[i], &b = symbols[i + 1];
        const double gapX = std::max(a.left, b.left) - std::min(a.right, b.right);
        const double overlapY = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
        const auto bigSign = [](const Symbol &s) { return (s.symbol == "\\int" || s.symbol == "\\sum") && s.score >= kSureScore; };
        if (gapX < 0.12 * pageEm && overlapY > 0.3 * std::min(a.bottom - a.top, b.bottom - b.top)
            && a.strokes.size() + b.strokes.size() <= 3 && !bigSign(a) && !bigSign(b)) {
            Strokes part;
            std::vector<int> both = a.strokes;
            both.insert(both.end(), b.strokes.begin(), b.strokes.end());
            for (int k : both)
                part.push_back(strokes[k]);
            Symbol merged = classify(part);
            // A bracket much shorter than a digit is rather half of a letter.
            auto shortBracket = [&](const Symbol &s) {
                return (s.symbol == "(" || s.symbol == ")") && s.bottom - s.top < 0.75 * pageEm;
            };
            const bool half = shortBracket(a) || shortBracket(b);
            if (merged.score >= 0.6 && (half || merged.score > std::min(a.score, b.score) + 0.08)) {
                merged.strokes = both;
                symbols[i] = merged;
                symbols.erase(symbols.begin() + long(i) + 1);
                continue;
            }
        }
        ++i;
    }
}

// Lines: runs of symbols whose vertical extents overlap or nearly touch;
// each line the indices of its symbols.
std::vector<std::vector<int>> linesOf(const std::vector<Symbol> &symbols, double pageEm) {
    std::vector<int> byTop(symbols.size());
    std::iota(byTop.begin(), byTop.end(), 0);
    std::sort(byTop.begin(), byTop.end(), [&](int a, int b) { return symbols[a].top < symbols[b].top; });
    std::vector<std::vector<int>> lines;
    double reach = -std::numeric_limits<double>::max();
    for (int i : byTop) {
        if (lines.empty() || symbols[i].top > reach + 0.35 * pageEm) {
            lines.push_back({});
            reach = symbols[i].bottom;
        }
        lines.back().push_back(i);
        reach = std::max(reach, symbols[i].bottom);
    }
    return lines;
}

// Marks read by their place on the line (em: its size): primes, commas,
// points and products, crosses, bars.
void placeMarks(Line &line, const Strokes &strokes, double em) {
    std::vector<double> middles;
    for (const Symbol &s : line.symbols)
        middles.push_back((s.top + s.bottom) / 2);
    const double middle = median(middles, 0);
    // The line's baseline, from the symbols whose height says where it is.
    std::vector<double> baselines;
    for (int i = 0; i < int(line.symbols.size()); ++i) {
        const Node leaf = leafOf(i, line.symbols[i], em);
        if (metricsOf(line.symbols[i].symbol).sized && leaf.size > 0.8 * em)
            baselines.push_back(leaf.baseline);
    }
    const double base = median(baselines, line.symbols.front().bottom);
    static const QStringList ticks = {"1", "'", ")", "(", ",", "|", "[", "]", "\\{", "\\}", "\\int"};
    for (Symbol &s : line.symbols) {
        const double h = s.bottom - s.top;
        // A short stroke high on the line is a prime, one hanging from the
        // baseline a comma; a tall one is neither.
        if (ticks.contains(s.symbol) && h < 0.42 * em && s.top > base - 0.3 * em && s.bottom > base + 0.05 * em)
            s.symbol = ",";
        else if ((s.symbol == "1" || s.symbol == "'" || s.symbol == ")" || s.symbol == "(") && h < 0.45 * em && s.bottom < middle)
            s.symbol = "'";
        else if (s.symbol == "'" && h >= 0.45 * em)
            s.symbol = s.second == "'" ? "1" : (s.second.isEmpty() ? "1" : s.second);
        // A dot on the line is a point; at the middle of the line, a product.
        if (s.symbol == "." && base - (s.top + s.bottom) / 2 > 0.25 * em)
            s.symbol = "\\cdot";
        // A cross that stands clear of the baseline is a product; a
        // letter sits on it.
        if (s.symbol == "x" || s.symbol == "\\times")
            s.symbol = s.bottom < base - 0.1 * em && (s.top + s.bottom) / 2 > base - 0.65 * em && h < 0.75 * em ? "\\times" : "x";
        // An upright stroke taller than the digits is a bar.
        if ((s.symbol == "1" || s.symbol == "|" || s.symbol == "\\int") && s.strokes.size() == 1 && straight(strokes[s.strokes.front()]))
            s.symbol = h > 1.12 * em ? "|" : "1";
    }
}

// Brackets close as they open: a brace and a parenthesis that pair are both
// of the surer one's kind, and a brace left without its pair is read as its
// runner-up.
void pairBrackets(Line &line) {
    const auto opener = [](const QString &t) { return t == "(" || t == "\\{"; };
    const auto closer = [](const QString &t) { return t == ")" || t == "\\}"; };
    const auto brace = [](const QString &t) { return t == "\\{" || t == "\\}"; };
    std::vector<int> open;
    std::vector<int> lone;
    for (int i = 0; i < int(line.symbols.size()); ++i) {
        Symbol &s = line.symbols[i];
        if (opener(s.symbol)) {
            open.push_back(i);
        } else if (closer(s.symbol)) {
            if (open.empty()) {
                lone.push_back(i);
                continue;
            }
            Symbol &o = line.symbols[open.back()];
            open.pop_back();
            if (brace(o.symbol) != brace(s.symbol)) {
                const bool braces = o.score >= s.score ? brace(o.symbol) : brace(s.symbol);
                o.symbol = braces ? "\\{" : "(";
                s.symbol = braces ? "\\}" : ")";
            }
        }
    }
    lone.insert(lone.end(), open.begin(), open.end());
    for (int i : lone) {
        Symbol &s = line.symbols[i];
        if (brace(s.symbol))
            s.symbol = !s.second.isEmpty() && !brace(s.second) ? s.second : (s.symbol == "\\{" ? "(" : ")");
    }
}

// Bars around a value come in pairs: with one bar read, the tallest upright
// 1 of the line is the other, or the line is doubted.
void pairBars(Line &line, const Strokes &strokes, double em, int number) {
    int bars = 0;
    bool set = false;
    for (const Symbol &s : line.symbols)
        bars += s.symbol == "|", set = set || s.symbol == "\\{";
    if (bars % 2 == 1 && !set) {
        Symbol *tallest = nullptr;
        for (Symbol &s : line.symbols)
            if (s.symbol == "1" && s.strokes.size() == 1 && straight(strokes[s.strokes.front()])
                && (!tallest || s.bottom - s.top > tallest->bottom - tallest->top))
                tallest = &s;
        if (tallest && tallest->bottom - tallest->top > 0.95 * em)
            tallest->symbol = "|";
        else
            line.doubts << QStringLiteral("Línea %1: ¿falta una «|»?").arg(number);
    }
}

// One line of the page, its symbols given (number: its place, from 1).
Line readLine(std::vector<Symbol> symbols, const Strokes &strokes, double pageEm, int number) {
    Line line;
    line.symbols = std::move(symbols);
    std::sort(line.symbols.begin(), line.symbols.end(), [](const Symbol &a, const Symbol &b) { return a.left < b.left; });
    const double em = emOf(line.symbols, pageEm);
    placeMarks(line, strokes, em);
    pairBrackets(line);
    pairBars(line, strokes, em, number);
    // A comma between digits is a decimal comma.
    for (std::size_t i = 1; i + 1 < line.symbols.size(); ++i) {
        const auto digit = [](const QString &t) { return t.size() == 1 && t[0].isDigit(); };
        if (line.symbols[i].symbol == "," && digit(line.symbols[i - 1].symbol) && digit(line.symbols[i + 1].symbol))
            line.symbols[i].symbol = "{,}";
    }
    line.top = line.symbols.front().top;
    line.bottom = line.symbols.front().bottom;
    std::vector<Node> nodes;
    for (int i = 0; i < int(line.symbols.size()); ++i) {
        const Symbol &s = line.symbols[i];
        line.top = std::min(line.top, s.top);
        line.bottom = std::max(line.bottom, s.bottom);
        nodes.push_back(leafOf(i, s, em));
    }
    LineWork work{line.doubts, number};
    line.latex = layout(nodes, work, em);
    line.confidence = 1;
    for (const Symbol &s : line.symbols) {
        line.confidence = std::min(line.confidence, s.score);
        if (s.score < kSureScore)
            line.doubts << (s.second.isEmpty() ? QStringLiteral("Línea %1: ¿«%2»?").arg(number).arg(shown(s.symbol))
                                               : QStringLiteral("Línea %1: ¿«%2» o «%3»?")
                                                     .arg(number)
                                                     .arg(shown(s.symbol), shown(s.second)));
    }
    if (!line.doubts.isEmpty())
        line.confidence = std::min(line.confidence, kSureScore - 0.01);
    line.check = !line.doubts.isEmpty();
    return line;
}

} // namespace

Reading read(const Strokes &strokes) {
    Reading reading;
    auto groups = groupStrokes(strokes);
    if (groups.empty())
        return reading;
    std::vector<Box> boxes;
    std::vector<double> groupHeights;
    for (const auto &g : groups) {
        Box b = boundsOf(strokes[g.front()]);
        for (int i : g)
            b.add(boundsOf(strokes[i]));
        boxes.push_back(b);
        groupHeights.push_back(b.h());
    }
    const double roughEm = std::max(1e-6, median(groupHeights, 1));
    joinDivisionDots(groups, boxes, roughEm);
    std::vector<Symbol> symbols = symbolsOf(groups, boxes, strokes, roughEm);
    std::vector<double> heights;
    for (const Symbol &s : symbols)
        heights.push_back(s.bottom - s.top);
    const double pageEm = emOf(symbols, std::max(1.0, median(heights, 1)));
    mergeTouching(symbols, strokes, pageEm);

    int number = 0;
    for (const auto &indices : linesOf(symbols, pageEm)) {
        std::vector<Symbol> line;
        for (int i : indices)
            line.push_back(symbols[i]);
        reading.lines.push_back(readLine(std::move(line), strokes, pageEm, ++number));
    }
    return reading;
}

QString Reading::markdown() const {
    QStringList out;
    for (const Line &l : lines)
        out << "$" + l.latex + "$";
    return out.join("\n\n");
}

QStringList Reading::uncertainties() const {
    QStringList out;
    for (const Line &l : lines)
        out << l.doubts;
    return out;
}

} // namespace math_ink
