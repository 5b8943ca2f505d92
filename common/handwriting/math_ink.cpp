#include "handwriting/math_ink.h"

#include "handwriting/math_ink_parts.h"
#include "handwriting/math_ink_shapes.h"
#include "handwriting/math_ink_upright.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <set>

namespace math_ink {
namespace {

// What a reading works with: the model, and its caller's stop.
std::function<void()> &strokeHook() {
    static std::function<void()> hook;
    return hook;
}

struct Work {
    const Model &model;
    const Prior &prior;
    double priorWeight;
    const std::function<bool()> &stop;
    CutTrace *trace = nullptr;
    void check() const {
        if (stop && stop())
            throw Stopped{};
    }
};

// ---- Vertical metrics of the symbols, in em (0 = top of a digit, 1 = baseline)

struct Metrics {
    double top = 0, bottom = 1;
    bool sized = true;  // the height tells the em size
};

Metrics metricsOf(const QString &s) {
    static const std::map<QString, Metrics> table = {
        {"a", {0.4, 1}}, {"c", {0.4, 1}}, {"e", {0.4, 1}}, {"m", {0.4, 1}}, {"n", {0.4, 1}}, {"o", {0.4, 1}},
        {"r", {0.4, 1}}, {"s", {0.4, 1}}, {"u", {0.4, 1}}, {"v", {0.4, 1}}, {"w", {0.4, 1}}, {"x", {0.4, 1}},
        {"z", {0.4, 1}}, {"g", {0.4, 1.38}}, {"p", {0.4, 1.38}}, {"q", {0.4, 1.38}}, {"y", {0.4, 1.38}},
        {"j", {0.1, 1.38}}, {"f", {0, 1.19, false}}, {"i", {0.1, 1}}, {"t", {0.1, 1}}, {"\\Delta", {0, 1}}, {"\\theta", {0, 1}},
        {"\\%", {0, 1}}, {"/", {-0.05, 1.05}}, {"\\circ", {0, 0.3, false}}, {"\\to", {0.45, 0.65, false}},
        {"\\sin", {0.1, 1}}, {"\\cos", {0.4, 1}}, {"\\tan", {0.1, 1}}, {"\\log", {0, 1.38}},
        {"\\lim", {0, 1}}, {"\\ln", {0, 1}}, {"+", {0.25, 0.85}}, {"-", {0.55, 0.55, false}}, {"=", {0.42, 0.7, false}},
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
        {"\\sum", "Σ"}, {"\\sqrt", "√"}, {"\\{", "{"}, {"\\}", "}"}, {"{,}", ","}, {"\\circ", "°"},
        {"\\%", "%"}, {"\\to", "→"}, {"\\Delta", "Δ"}, {"\\sin", "sin "}, {"\\cos", "cos "}, {"\\tan", "tan "},
        {"\\log", "log "}, {"\\ln", "ln "}, {"\\lim", "lim"}};
    const auto it = signs.find(latex);
    return it == signs.end() ? latex : it->second;
}

// The LaTeX command that starts at `at` (a backslash): its letters, or the
// one sign after the backslash ("\\{"); `at` moves past it.
QString commandAt(const QString &latex, int &at) {
    int end = at + 1;
    while (end < latex.size() && latex[end].isLetter())
        ++end;
    if (end == at + 1 && end < latex.size())
        ++end;
    const QString cmd = latex.mid(at, end - at);
    at = end;
    return cmd;
}

// A line of LaTeX as a student reads it, for the doubts: signs as written
// ("≠", "√", "°"), a fraction as "a/b", scripts after "^" and "_".
QString plain(const QString &latex, int &at) {
    QString out;
    const auto group = [&](int &i) {
        if (i < latex.size() && latex[i] == '{') {
            ++i;
            QString inner = plain(latex, i);
            if (i < latex.size() && latex[i] == '}')
                ++i;
            return inner;
        }
        return i < latex.size() ? QString(latex[i++]) : QString();
    };
    const auto wrapped = [](const QString &s) { return s.size() > 1 ? "(" + s + ")" : s; };
    while (at < latex.size() && latex[at] != '}') {
        const QChar c = latex[at];
        if (c == '\\') {
            const QString cmd = commandAt(latex, at);
            while (at < latex.size() && latex[at] == ' ')
                ++at;
            if (cmd == "\\frac") {
                const QString a = group(at), b = group(at);
                out += wrapped(a) + "/" + wrapped(b);
            } else if (cmd == "\\sqrt") {
                out += "√" + wrapped(group(at));
            } else {
                out += shown(cmd);
            }
        } else if (c == '^' || c == '_') {
            ++at;
            const QString s = group(at);
            out += s == "°" ? s : QString(c) + wrapped(s);
        } else if (c == '{') {
            out += group(at);
        } else {
            if (c != ' ')
                out += c;
            ++at;
        }
    }
    return out;
}

QString plain(const QString &latex) {
    int at = 0;
    return plain(latex, at);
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
    } else if (s.symbol == "\\circ") {
        // A degree sign sits high, by the top of the number before it.
        n.baseline = n.box.cy() + 0.2 * em;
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
            const double y = bar.cy(), slack = std::min(0.15 * bar.w(), 0.2 * em);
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
        if (nodes[si].symbol < 0 || (nodes[si].latex != "\\sum" && nodes[si].latex != "\\lim"))
            continue;
        const bool lim = nodes[si].latex == "\\lim";
        const Box sum = nodes[si].box;
        std::vector<Node> under, over, rest;
        for (int i = 0; i < int(nodes.size()); ++i) {
            if (i == si)
                continue;
            const Node &n = nodes[i];
            const bool near = n.box.cx() > sum.left - 0.8 * em && n.box.cx() < sum.right + 0.8 * em;
            if (near && n.box.top > sum.bottom - 0.05 * em && n.box.top < sum.bottom + 0.8 * em)
                under.push_back(n);
            else if (!lim && near && n.box.bottom < sum.top + 0.05 * em && n.box.bottom > sum.top - 0.8 * em)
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
        s.latex = nodes[si].latex;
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
        // A letter's index is written much smaller than it and sinks only a
        // little below its foot.
        const bool index = scriptable && n.size > 0 && n.size < 0.7 * baseSize && rise < -0.1 && base->symbol >= 0
                           && base->latex.size() == 1 && base->latex.front().isLetter();
        if (scriptable && (limit || index || rise > 0.4 || rise < -0.35 || (smaller && (rise < -0.18 || rise > 0.22)))) {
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
    return medianOf(sizes.empty() ? uprights : sizes, fallback);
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

void appendStroke(Strokes &ink, Stroke stroke, bool timed) {
    if (!timed) {
        const double start = ink.empty() ? 0 : ink.back().back().t + 200;
        for (std::size_t i = 0; i < stroke.size(); ++i)
            stroke[i].t = start + double(i);
    }
    ink.push_back(std::move(stroke));
}

namespace {

// A symbol named from the classifier's probabilities (`weight`: how much
// more or less likely each class is made by what surrounds it, or empty),
// as its likeliest name or as `name` when one is given.
Symbol symbolFrom(const std::vector<float> &p, const Model &model, const std::vector<double> &weight = {}, int name = -1) {
    Symbol out;
    // The two likeliest symbols; strokes that are no symbol are not named.
    int first = name, second = -1;
    const int none = int(model.classes().indexOf(kNoSymbol));
    double named = 0;
    std::vector<double> q(p.size(), 0.0);
    for (int i = 0; i < int(p.size()); ++i) {
        if (i == none)
            continue;
        q[std::size_t(i)] = double(p[std::size_t(i)]) * (weight.empty() ? 1.0 : weight[std::size_t(i)]);
        named += q[std::size_t(i)];
    }
    for (int i = 0; i < int(p.size()); ++i) {
        if (i == none || i == name)
            continue;
        if (name < 0 && (first < 0 || q[std::size_t(i)] > q[std::size_t(first)]))
            second = first, first = i;
        else if (second < 0 || q[std::size_t(i)] > q[std::size_t(second)])
            second = i;
    }
    out.whole = none >= 0 ? 1.0 - p[std::size_t(none)] : 1.0;
    // Each name's share of the chance that the strokes are a symbol.
    const double of = std::max(named, 1e-30);
    out.symbol = model.classes()[first];
    out.score = std::min(1.0, q[std::size_t(first)] / of);
    if (second >= 0) {
        out.second = model.classes()[second];
        out.secondScore = std::min(1.0, q[std::size_t(second)] / of);
    }
    return out;
}

} // namespace

Symbol classify(const Strokes &strokes, const Surroundings &around, const Model &model) {
    if (strokes.empty() || !model.valid())
        return {};
    Symbol out = symbolFrom(model.probabilities(featuresOf(strokes, around)), model);
    const Box b = boundsOf(strokes);
    out.left = b.left, out.top = b.top, out.right = b.right, out.bottom = b.bottom;
    return out;
}

Symbol classify(const Strokes &strokes) {
    return classify(strokes, {}, shippedModel());
}

namespace {

// The cost of one more symbol in a cut of the strokes, against the
// classifier's log-probabilities: two strokes read as two sure symbols must
// be likelier than the two read as one.
constexpr double kSymbolCost = 0.7;
// Below this chance of being one symbol, a run of strokes counts against its line.
constexpr double kWhole = 0.25;

// How often a line that clashes with what school math allows is read again,
// and how many of its least clear symbols each time.
constexpr int kRepairRounds = 2;
constexpr int kRepairTries = 6;

// The weights of a line's evidence in its confidence (confidenceOf), as
// scripts/math_ink/calibrate.py prints them.
struct Calibration {
    double bias, sure, weakest, margin, surprise, broken, layoutDoubts, symbols, clashes, rereads;
};
constexpr Calibration kCalibration{1.280, 1.179, -0.355, 0.338, -0.078, -0.768, -1.534, -0.412, -3.154, 1.209};

// Whether a stroke closes on itself: it ends by where it started, having gone
// round (a 0 or an o, not a stroke that turns back along itself).
bool closesOnItself(const Stroke &s) {
    if (s.size() < 6)
        return false;
    const Box b = boundsOf(s);
    const double size = std::max(b.w(), b.h());
    double length = 0;
    for (std::size_t i = 1; i < s.size(); ++i)
        length += std::hypot(s[i].x - s[i - 1].x, s[i].y - s[i - 1].y);
    return size > 0 && std::hypot(s.back().x - s.front().x, s.back().y - s.front().y) < 0.25 * size && length > 2 * size;
}

// Whether two of strokes start..end-1 are loops side by side at one height,
// each as tall as a digit's half: two 0s, never one symbol but a %.
bool loopsSideBySide(const std::vector<InkBox> &boxes, const std::vector<char> &loops, int start, int end, double em) {
    for (int i = start; i < end; ++i)
        for (int j = i + 1; j < end; ++j) {
            const InkBox &a = boxes[std::size_t(i)], &b = boxes[std::size_t(j)];
            if (!loops[std::size_t(i)] || !loops[std::size_t(j)] || a.bottom - a.top < 0.3 * em || b.bottom - b.top < 0.3 * em)
                continue;
            const double across = std::min(a.right, b.right) - std::max(a.left, b.left);
            const double down = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
            if (across < 0.4 * std::min(a.right - a.left, b.right - b.left) && down > 0.5 * std::min(a.bottom - a.top, b.bottom - b.top))
                return true;
        }
    return false;
}

// Whether strokes start..end-1 can be one symbol named `symbol`: a dot goes
// with other strokes only in the signs written with dots, two loops side by
// side only in a percent sign, and a bar much wider than the other strokes
// is a fraction's bar or a minus, not part of them.
bool oneShape(const std::vector<InkBox> &boxes, const std::vector<char> &loops, int start, int end, double em,
              const QString &symbol) {
    static const QStringList dotted = {"i", "j", "\\div", "\\%"};
    if (symbol != "\\%" && loopsSideBySide(boxes, loops, start, end, em))
        return false;
    double widest = -1, widestOther = 0;
    int widestAt = start;
    bool dot = false;
    for (int i = start; i < end; ++i) {
        const InkBox &b = boxes[std::size_t(i)];
        const double w = b.right - b.left, h = b.bottom - b.top;
        dot = dot || std::max(w, h) < 0.2 * em;
        if (w > widest)
            widest = w, widestAt = i;
    }
    if (dot && !dotted.contains(symbol))
        return false;
    const InkBox &bar = boxes[std::size_t(widestAt)];
    if (dot || bar.bottom - bar.top >= 0.3 * widest)
        return true;
    for (int i = start; i < end; ++i) {
        const InkBox &b = boxes[std::size_t(i)];
        if (i != widestAt)
            widestOther = std::max({widestOther, b.right - b.left, b.bottom - b.top});
    }
    return widest <= 1.8 * widestOther;
}

// What a run of strokes costs the cut more when one of its strokes stands
// beside the rest (liesBeside): symbols stand side by side, the strokes of
// one symbol overlap across.
constexpr double kBesideCost = 1.0;

// Whether one of strokes start..end-1, wider than a mark, stands beside the
// others: it shares less than a tenth of its width with the span across of
// the rest.
bool liesBeside(const std::vector<InkBox> &boxes, int start, int end, double em) {
    for (int j = start; j < end && end - start > 1; ++j) {
        const InkBox &b = boxes[std::size_t(j)];
        double left = std::numeric_limits<double>::max(), right = std::numeric_limits<double>::lowest();
        for (int o = start; o < end; ++o)
            if (o != j)
                left = std::min(left, boxes[std::size_t(o)].left), right = std::max(right, boxes[std::size_t(o)].right);
        const double w = b.right - b.left;
        if (w > 0.15 * em && std::min(b.right, right) - std::max(b.left, left) < 0.1 * w)
            return true;
    }
    return false;
}

// How many names of a run of strokes the cut weighs, and how many cuts it
// keeps at each stroke (one per name of the last symbol).
constexpr int kReadings = 4;
constexpr int kKept = 16;
// What a symbol costs under the prior on average (ln): added back, so
// that the prior settles names and does not make fewer symbols likelier.
constexpr double kPriorPerSymbol = 2.3;
// The share of the prior's weight that the cut into symbols takes.
constexpr double kCutPriorShare = 1.0 / 3.0;

// Whether stroke `next` starts a new line after stroke `last` in writing
// order: well to the left and below it.
bool newLine(const InkBox &last, const InkBox &next, double em) {
    return next.right < last.left - 1.5 * em && next.top > (last.top + last.bottom) / 2 + 0.5 * em;
}

// A run of strokes that may be a symbol: where it starts and its
// probabilities.
struct Run {
    int start = 0;
    std::vector<float> p;
};

// A cut of strokes 0..end-1: its score, its last run and that run's name,
// and the cut it continues (an index into the cuts at the run's start).
struct Cut {
    double score = 0;
    int run = -1, name = -1, from = -1;
};

// A symbol of the chosen cut: its run, the strokes it spans in writing
// order, its name in the cut and whether a line starts at it.
struct Piece {
    const Run *run = nullptr;
    int start = 0, end = 0, name = -1;
    bool opens = true;
};

// The strokes in writing order as the cut and the naming see them, with the
// classifier and what a line of school math holds next.
struct Ordered {
    Ordered(const Strokes &all, const std::vector<int> &order, const Work &work);
    // How likely class `next` follows class `previous` (-1: a line's edge)
    // under the prior at `weight`; 0 without a prior.
    double follows(double weight, int previous, int next) const {
        return prior ? weight * (work.prior.logP(previous < 0 ? edge : inPrior[std::size_t(previous)],
                                                 next < 0 ? edge : inPrior[std::size_t(next)])
                                 + kPriorPerSymbol * (next >= 0))
                     : 0.0;
    }
    // The `count` likeliest classes under `p`, likeliest first, never "no
    // symbol".
    std::vector<int> likeliest(const std::vector<float> &p, int count) const;
    double em(int stroke) const { return around[std::size_t(stroke)].em; }
    std::vector<int> pageStrokes(int start, int end) const;

    const Work &work;
    const Model &model;
    Strokes strokes;                    // lifts within a stroke mended (mendLifts)
    std::vector<std::vector<int>> of;   // the page strokes each is made of
    std::vector<InkBox> boxes;
    std::vector<char> loops;  // whether each stroke closes on itself
    std::vector<Surroundings> around;
    int n = 0, classes, none;
    bool prior;
    // Each class's place in the prior's table, and the edge of a line.
    std::vector<int> inPrior;
    int edge = -1;
};

Ordered::Ordered(const Strokes &all, const std::vector<int> &order, const Work &work)
    : work(work), model(work.model), classes(int(model.classes().size())), none(int(model.classes().indexOf(kNoSymbol))),
      prior(work.priorWeight > 0 && work.prior.valid()), inPrior(std::size_t(classes), -1) {
    Mended mended = mendLifts(all, order);
    strokes = std::move(mended.strokes);
    of = std::move(mended.of);
    n = int(strokes.size());
    boxes = strokeBoxes(strokes);
    for (const Stroke &s : strokes)
        loops.push_back(closesOnItself(s));
    around = surroundingsOf(boxes);
    for (int c = 0; c < classes && prior; ++c)
        inPrior[std::size_t(c)] = work.prior.indexOf(model.classes()[c]);
    edge = prior ? work.prior.indexOf({}) : -1;
}

// The page strokes that strokes start..end-1 are made of.
std::vector<int> Ordered::pageStrokes(int start, int end) const {
    std::vector<int> out;
    for (int j = start; j < end; ++j)
        out.insert(out.end(), of[std::size_t(j)].begin(), of[std::size_t(j)].end());
    return out;
}

std::vector<int> Ordered::likeliest(const std::vector<float> &p, int count) const {
    std::vector<int> names;
    for (int c = 0; c < classes; ++c)
        if (c != none)
            names.push_back(c);
    const int kept = std::min(int(names.size()), count);
    std::partial_sort(names.begin(), names.begin() + kept, names.end(),
                      [&](int a, int b) { return p[std::size_t(a)] > p[std::size_t(b)]; });
    names.resize(std::size_t(kept));
    return names;
}

// Whether a stroke with box `b` lies by the run's box (a symbol is not
// spread out); the run's box grows by it.
bool liesBy(Box &run, const InkBox &b, double em) {
    const double gapX = std::max(b.left, run.left) - std::min(b.right, run.right);
    const double gapY = std::max(b.top, run.top) - std::min(b.bottom, run.bottom);
    if (gapX > 0.5 * em || gapY > 0.9 * em)
        return false;
    run.add({b.left, b.top, b.right, b.bottom});
    return run.w() <= 3 * em;
}

// The names the cut weighs for strokes start..end-1: the likeliest, as long
// as the likeliest is one its strokes can make together; none when it is not.
std::optional<std::vector<int>> runNames(const Ordered &ink, const std::vector<float> &p, int start, int end, double em,
                                         double weight) {
    std::vector<int> names = ink.likeliest(p, ink.prior && weight > 0 ? kReadings : 1);
    if (end - start > 1) {
        if (names.empty() || !oneShape(ink.boxes, ink.loops, start, end, em, ink.model.classes()[names.front()]))
            return std::nullopt;
        names.erase(std::remove_if(names.begin(), names.end(),
                                   [&](int c) { return !oneShape(ink.boxes, ink.loops, start, end, em, ink.model.classes()[c]); }),
                    names.end());
    }
    return names;
}

// Adds `cut` to the cuts at a stroke, which keep one per name of the last
// symbol: the best.
void keepBest(std::vector<Cut> &here, const Cut &cut) {
    auto same = std::find_if(here.begin(), here.end(), [&](const Cut &c) { return c.name == cut.name; });
    if (same == here.end())
        here.push_back(cut);
    else if (cut.score > same->score)
        *same = cut;
}

// The cuts of strokes 0..end-1: each run of up to kMaxGroup strokes before
// `end` that lies together, under each of its names, after each cut kept at
// the run's start; the best kKept, by the classifier and what a line holds
// next at `weight`. Each run weighed is added to `runs`.
void cutsEndingAt(const Ordered &ink, int end, double weight, std::vector<Run> &runs, std::vector<std::vector<Cut>> &cuts) {
    const double em = ink.em(end - 1);
    const InkBox &last = ink.boxes[std::size_t(end - 1)];
    Box run{last.left, last.top, last.right, last.bottom};
    std::vector<Cut> &here = cuts[std::size_t(end)];
    for (int k = 1; k <= kMaxGroup && k <= end; ++k) {
        const int start = end - k;
        if (k > 1 && !liesBy(run, ink.boxes[std::size_t(start)], em))
            break;
        const Strokes group(ink.strokes.begin() + start, ink.strokes.begin() + end);
        std::vector<float> p = ink.model.probabilities(featuresOf(group, ink.around[std::size_t(start)]));
        const std::optional<std::vector<int>> names = runNames(ink, p, start, end, em, weight);
        if (CutTrace *trace = ink.work.trace)
            (names ? trace->weighed : trace->refused).push_back(ink.pageStrokes(start, end));
        if (!names)
            continue;
        const bool startsLine = start > 0 && newLine(ink.boxes[std::size_t(start - 1)], ink.boxes[std::size_t(start)], em);
        const int runIndex = int(runs.size());
        const double cost = kSymbolCost + (liesBeside(ink.boxes, start, end, em) ? kBesideCost : 0.0);
        for (int name : *names) {
            const double own = std::log(std::max(double(p[std::size_t(name)]), 1e-6)) - cost;
            for (int f = 0; f < int(cuts[std::size_t(start)].size()); ++f) {
                const Cut &before = cuts[std::size_t(start)][std::size_t(f)];
                const double context = startsLine ? ink.follows(weight, before.name, -1) + ink.follows(weight, -1, name)
                                                  : ink.follows(weight, before.name, name);
                keepBest(here, {before.score + own + context, runIndex, name, f});
            }
        }
        runs.push_back({start, std::move(p)});
    }
    std::sort(here.begin(), here.end(), [](const Cut &a, const Cut &b) { return a.score > b.score; });
    if (here.size() > std::size_t(kKept))
        here.resize(std::size_t(kKept));
}

// The best of the cuts of all the strokes, its line's end counted at
// `weight`: its symbols in writing order.
std::vector<Piece> bestCut(const Ordered &ink, const std::vector<std::vector<Cut>> &cuts, const std::vector<Run> &runs,
                           double weight) {
    const std::vector<Cut> &whole = cuts[std::size_t(ink.n)];
    int best = 0;
    for (int f = 1; f < int(whole.size()); ++f)
        if (whole[std::size_t(f)].score + ink.follows(weight, whole[std::size_t(f)].name, -1)
            > whole[std::size_t(best)].score + ink.follows(weight, whole[std::size_t(best)].name, -1))
            best = f;
    std::vector<Piece> pieces;
    for (int end = ink.n, f = best; end > 0;) {
        const Cut &c = cuts[std::size_t(end)][std::size_t(f)];
        const Run &run = runs[std::size_t(c.run)];
        pieces.push_back({&run, run.start, end, c.name, true});
        end = run.start;
        f = c.from;
    }
    std::reverse(pieces.begin(), pieces.end());
    for (Piece &piece : pieces)
        piece.opens = piece.start == 0
                      || newLine(ink.boxes[std::size_t(piece.start - 1)], ink.boxes[std::size_t(piece.start)], ink.em(piece.start));
    return pieces;
}

// The names a piece is named again among: its likeliest that its strokes can
// make together, and its name in the cut.
std::vector<int> pieceNames(const Ordered &ink, const Piece &piece) {
    std::vector<int> names = ink.likeliest(piece.run->p, kReadings);
    if (piece.end - piece.start > 1)
        names.erase(std::remove_if(names.begin(), names.end(),
                                   [&](int c) {
                                       return c != piece.name
                                              && !oneShape(ink.boxes, ink.loops, piece.start, piece.end, ink.em(piece.start),
                                                           ink.model.classes()[c]);
                                   }),
                    names.end());
    return names;
}

// The pieces named again by the classifier and what a line holds next
// together, at the prior's full weight: the likeliest names for the whole
// cut, each among its piece's names.
std::vector<int> namesOnLine(const Ordered &ink, const std::vector<Piece> &pieces) {
    const std::size_t m = pieces.size();
    std::vector<int> name(m);
    for (std::size_t i = 0; i < m; ++i)
        name[i] = pieces[i].name;
    const auto follows = [&](int previous, int next) { return ink.follows(ink.work.priorWeight, previous, next); };
    constexpr double kNever = -std::numeric_limits<double>::infinity();
    std::vector<std::vector<int>> options(m);
    std::vector<std::vector<double>> score(m);
    std::vector<std::vector<int>> back(m);
    for (std::size_t i = 0; i < m; ++i) {
        const std::vector<float> &p = pieces[i].run->p;
        const std::vector<int> &o = options[i] = pieceNames(ink, pieces[i]);
        score[i].assign(o.size(), kNever);
        back[i].assign(o.size(), -1);
        for (std::size_t a = 0; a < o.size(); ++a) {
            const double own = std::log(std::max(double(p[std::size_t(o[a])]), 1e-6));
            if (i == 0 || pieces[i].opens) {
                // After the best end of the line before.
                double from = i == 0 ? 0 : kNever;
                int arg = -1;
                for (std::size_t b = 0; i > 0 && b < options[i - 1].size(); ++b)
                    if (score[i - 1][b] + follows(options[i - 1][b], -1) > from)
                        from = score[i - 1][b] + follows(options[i - 1][b], -1), arg = int(b);
                score[i][a] = from + own + follows(-1, o[a]);
                back[i][a] = arg;
            } else {
                for (std::size_t b = 0; b < options[i - 1].size(); ++b) {
                    const double v = score[i - 1][b] + own + follows(options[i - 1][b], o[a]);
                    if (v > score[i][a])
                        score[i][a] = v, back[i][a] = int(b);
                }
            }
        }
    }
    int at = -1;
    double bestEnd = kNever;
    for (std::size_t a = 0; m > 0 && a < options[m - 1].size(); ++a)
        if (score[m - 1][a] + follows(options[m - 1][a], -1) > bestEnd)
            bestEnd = score[m - 1][a] + follows(options[m - 1][a], -1), at = int(a);
    for (std::size_t i = m; i-- > 0 && at >= 0;) {
        name[i] = options[i][std::size_t(at)];
        at = back[i][std::size_t(at)];
    }
    return name;
}

// The pieces as symbols named `name`: each symbol's names weighed against its
// neighbours' on the line (every name's probability times how likely it is
// between them), its bounds and its strokes.
std::vector<Symbol> symbolsOf(const Ordered &ink, const std::vector<Piece> &pieces, const std::vector<int> &name) {
    const std::size_t m = pieces.size();
    std::vector<Symbol> symbols;
    symbols.reserve(m);
    std::vector<double> weight;
    for (std::size_t i = 0; i < m; ++i) {
        const Piece &piece = pieces[i];
        if (ink.prior) {
            const int previous = piece.opens ? -1 : name[i - 1], next = i + 1 == m || pieces[i + 1].opens ? -1 : name[i + 1];
            weight.assign(std::size_t(ink.classes), 1.0);
            for (int c = 0; c < ink.classes; ++c)
                if (c != ink.none)
                    weight[std::size_t(c)] = std::exp(ink.follows(ink.work.priorWeight, previous, c)
                                                      + ink.follows(ink.work.priorWeight, c, next));
        }
        Symbol s = symbolFrom(piece.run->p, ink.model, weight, name[i]);
        if (ink.prior)
            s.fits = ink.work.prior.logP(piece.opens ? ink.edge : ink.inPrior[std::size_t(name[i - 1])],
                                         ink.inPrior[std::size_t(name[i])]);
        const Box b = boundsOf(Strokes(ink.strokes.begin() + piece.start, ink.strokes.begin() + piece.end));
        s.left = b.left, s.top = b.top, s.right = b.right, s.bottom = b.bottom;
        s.strokes = ink.pageStrokes(piece.start, piece.end);
        symbols.push_back(std::move(s));
    }
    return symbols;
}

// Strokes in writing order cut into symbols and named. Of the ways to cut
// them into runs of up to kMaxGroup strokes that lie together, and of the
// likeliest names of each run, the decoding keeps the one that the
// classifier and what a line of school math holds next (which symbol
// follows which, and a line's start and end) find likeliest together, the
// prior weighed lightly; the chosen cut's runs are then named again with the
// prior's full weight, and each symbol's names weighed against its
// neighbours' for its score and runner-up. Linear in the strokes.
std::vector<Symbol> cutIntoSymbols(const Strokes &strokes, const std::vector<int> &order, const Work &work) {
    const Ordered ink(strokes, order, work);
    // The cut weighs the prior less than the naming does: a symbol's strokes
    // are told by their shape first.
    const double cutWeight = kCutPriorShare * work.priorWeight;
    std::vector<Run> runs;
    std::vector<std::vector<Cut>> cuts(std::size_t(ink.n) + 1);
    cuts[0].push_back({});
    for (int end = 1; end <= ink.n; ++end) {
        if (strokeHook())
            strokeHook()();
        work.check();
        cutsEndingAt(ink, end, cutWeight, runs, cuts);
    }
    const std::vector<Piece> pieces = bestCut(ink, cuts, runs, cutWeight);
    std::vector<int> names;
    if (ink.prior)
        names = namesOnLine(ink, pieces);
    else
        for (const Piece &piece : pieces)
            names.push_back(piece.name);
    return symbolsOf(ink, pieces, names);
}

// Lines: runs of symbols whose vertical extents overlap or nearly touch;
// each line the indices of its symbols. A narrower gap still parts two
// lines when what lies below it starts by the left edge of a line above
// that is wide enough to be one, was written after all of it and is not
// under one of its bars (a fraction's denominator): tall signs with limits
// leave little room between lines.
std::vector<std::vector<int>> linesOf(const std::vector<Symbol> &symbols, const Strokes &strokes, double pageEm) {
    std::vector<int> byTop(symbols.size());
    std::iota(byTop.begin(), byTop.end(), 0);
    std::sort(byTop.begin(), byTop.end(), [&](int a, int b) { return symbols[a].top < symbols[b].top; });
    const auto written = [&](const Symbol &s, bool last) {
        double t = last ? -std::numeric_limits<double>::max() : std::numeric_limits<double>::max();
        for (int k : s.strokes)
            t = last ? std::max(t, strokes[std::size_t(k)].back().t) : std::min(t, strokes[std::size_t(k)].front().t);
        return t;
    };
    const auto underBar = [&](const std::vector<int> &line, const Symbol &s) {
        const double cx = (s.left + s.right) / 2;
        return std::any_of(line.begin(), line.end(), [&](int k) {
            const Symbol &bar = symbols[std::size_t(k)];
            return bar.symbol == "-" && cx > bar.left && cx < bar.right && s.top > bar.bottom && s.top < bar.bottom + 1.5 * pageEm;
        });
    };
    std::vector<std::vector<int>> lines;
    double reach = -std::numeric_limits<double>::max(), lastWritten = 0, left = 0, right = 0;
    for (int i : byTop) {
        const Symbol &s = symbols[std::size_t(i)];
        const bool parted = !lines.empty() && s.top > reach + 0.2 * pageEm && right - left > 3 * pageEm
                            && s.left < left + 1.5 * pageEm && written(s, false) > lastWritten && !underBar(lines.back(), s);
        if (lines.empty() || s.top > reach + 0.35 * pageEm || parted) {
            lines.push_back({});
            reach = s.bottom;
            lastWritten = -std::numeric_limits<double>::max();
            left = s.left, right = s.right;
        }
        lines.back().push_back(i);
        reach = std::max(reach, s.bottom);
        lastWritten = std::max(lastWritten, written(s, true));
        left = std::min(left, s.left), right = std::max(right, s.right);
    }
    return lines;
}

// The limits written by a tall stroke: two small symbols at the right of its
// head and of its foot, with no fraction bar between them, as indices into
// the line's symbols (head, foot); none if the stroke is no taller than 1.3
// em, is a round or curly bracket, or lacks either mark.
std::optional<std::pair<std::size_t, std::size_t>> limitsBeside(const std::vector<Symbol> &sy, std::size_t i, double em) {
    static const QStringList brackets = {"(", ")", "\\{", "\\}"};
    const Symbol &s = sy[i];
    const double h = s.bottom - s.top, w = s.right - s.left;
    if (h < 1.3 * em || w > 0.8 * h || brackets.contains(s.symbol))
        return std::nullopt;
    std::optional<std::size_t> head, foot;
    for (std::size_t j = i + 1; j < sy.size() && j <= i + 4; ++j) {
        const Symbol &m = sy[j];
        const double cy = (m.top + m.bottom) / 2;
        if (m.bottom - m.top > 0.8 * em || m.left < s.left + 0.2 * w || m.left - s.right > 0.6 * em || cy < s.top || cy > s.bottom)
            continue;
        if (!head && cy < s.top + 0.35 * h)
            head = j;
        else if (!foot && cy > s.bottom - 0.35 * h)
            foot = j;
    }
    if (!head || !foot)
        return std::nullopt;
    const Symbol &a = sy[*head], &b = sy[*foot];
    for (const Symbol &bar : sy)
        if (bar.symbol == "-" && bar.top > a.bottom - 0.1 * em && bar.bottom < b.top + 0.1 * em && bar.right > std::max(a.left, b.left)
            && bar.left < std::min(a.right, b.right))
            return std::nullopt;
    return std::make_pair(*head, *foot);
}

// A tall stroke with limits at its head and foot is an integral, whatever its
// shape alone was read as (a shaky one reads as a letter, a bracket or a bar).
// A limit is a value: one read as a tick (a comma, a prime or a bar) is the
// 1 that has its shape.
void nameIntegrals(Line &line, double em) {
    static const QStringList ticks = {",", "'", "|", "l"};
    for (std::size_t i = 0; i < line.symbols.size(); ++i)
        if (const auto limits = limitsBeside(line.symbols, i, em)) {
            line.symbols[i].symbol = "\\int";
            for (std::size_t j : {limits->first, limits->second})
                if (ticks.contains(line.symbols[j].symbol))
                    line.symbols[j].symbol = "1";
        }
}

// Marks read by their place on the line (em: its size): primes, commas,
// points and products, crosses, bars.
// The line's baseline, from the symbols whose height says where it is.
double baselineOf(const Line &line, double em) {
    std::vector<double> baselines;
    for (int i = 0; i < int(line.symbols.size()); ++i) {
        const Node leaf = leafOf(i, line.symbols[i], em);
        if (metricsOf(line.symbols[i].symbol).sized && leaf.size > 0.8 * em)
            baselines.push_back(leaf.baseline);
    }
    return medianOf(baselines, line.symbols.front().bottom);
}

void placeMarks(Line &line, const Strokes &strokes, double em) {
    std::vector<double> middles;
    for (const Symbol &s : line.symbols)
        middles.push_back((s.top + s.bottom) / 2);
    const double middle = medianOf(middles, 0);
    const double base = baselineOf(line, em);
    static const QStringList ticks = {"1", "'", ")", "(", ",", "|", "[", "]", "\\{", "\\}", "\\int"};
    // An integral's limits keep their names: its foot's mark is no comma,
    // its head's no prime.
    std::set<std::size_t> limits;
    for (std::size_t i = 0; i < line.symbols.size(); ++i)
        if (line.symbols[i].symbol == "\\int")
            if (const auto l = limitsBeside(line.symbols, i, em))
                limits.insert({i, l->first, l->second});
    for (std::size_t i = 0; i < line.symbols.size(); ++i) {
        Symbol &s = line.symbols[i];
        if (limits.count(i))
            continue;
        const double h = s.bottom - s.top;
        // A short stroke high on the line is a prime, one hanging from the
        // baseline a comma; a tall one is neither.
        if (ticks.contains(s.symbol) && h < 0.42 * em && s.top > base - 0.3 * em && s.bottom > base + 0.05 * em)
            s.symbol = ",";
        else if ((s.symbol == "1" || s.symbol == "'" || s.symbol == ")" || s.symbol == "(") && h < 0.45 * em && s.bottom < middle)
            s.symbol = "'";
        else if (s.symbol == "'" && h >= 0.45 * em)
            s.symbol = s.second == "'" ? "1" : (s.second.isEmpty() ? "1" : s.second);
        // A comma has a tail: a mark on the line hardly larger than a dot
        // either way is a point.
        if (s.symbol == "," && h < 0.09 * em && s.right - s.left < 0.09 * em)
            s.symbol = ".";
        // A dot on the line is a point; at the middle of the line, a product.
        if (s.symbol == "." && base - (s.top + s.bottom) / 2 > 0.25 * em)
            s.symbol = "\\cdot";
        // A cross that stands clear of the baseline is a product; a
        // letter sits on it.
        if (s.symbol == "x" || s.symbol == "\\times")
            s.symbol = s.bottom < base - 0.1 * em && (s.top + s.bottom) / 2 > base - 0.65 * em && h < 0.75 * em ? "\\times" : "x";
        // An upright stroke taller than the digits is a bar; a bar is as tall
        // as the line, so one shorter than most letters (a subscript's) is a 1.
        if ((s.symbol == "1" || s.symbol == "|" || s.symbol == "\\int") && s.strokes.size() == 1 && straight(strokes[s.strokes.front()]))
            s.symbol = h > 1.12 * em ? "|" : "1";
        else if (s.symbol == "|" && h < 0.8 * em)
            s.symbol = "1";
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

// Two upright strokes taller than the line's digits, alike in height and
// standing side by side at the same height, with a value between them that
// they rise above and reach below, are the bars around that value, whatever
// each was read as alone (a shaky bar reads as a 1 or an l; a bracket
// is left a bracket, as brackets pair of their own): a
// value neither starts nor ends with an operator, and a cross just inside a
// bar is the letter x, and a minus may start it but not end it. Returns how
// many symbols became bars.
int pairUprights(Line &line, double em) {
    static const QStringList upright = {"1", "|", "l"};
    static const QStringList operators = {"+", "=", "\\div", "\\cdot", "\\times", "<", ">", "\\leq", "\\geq", "\\neq", "\\pm", "/"};
    auto &sy = line.symbols;
    const auto tall = [&](const Symbol &s) {
        return s.strokes.size() == 1 && upright.contains(s.symbol) && s.bottom - s.top > 1.05 * em
               && s.right - s.left < 0.45 * (s.bottom - s.top);
    };
    int made = 0;
    // The bar that pairs with the upright at `a`, made so; false if none.
    const auto pairFrom = [&](std::size_t &a) {
        for (std::size_t b = a + 2; b < sy.size() && b <= a + 6; ++b) {
            const Symbol &l = sy[a], &r = sy[b];
            if (!tall(r))
                continue;
            const double hl = l.bottom - l.top, hr = r.bottom - r.top;
            if (std::max(hl, hr) > 1.25 * std::min(hl, hr) || std::abs(l.top - r.top) > 0.2 * em || std::abs(l.bottom - r.bottom) > 0.2 * em)
                continue;
            bool held = true;
            for (std::size_t k = a + 1; k < b && held; ++k)
                held = !tall(sy[k]) && sy[k].top > std::min(l.top, r.top) && sy[k].bottom < std::max(l.bottom, r.bottom);
            const auto value = [&](std::size_t k) { return sy[k].symbol == "\\times" ? QStringLiteral("x") : sy[k].symbol; };
            if (!held || operators.contains(value(a + 1)) || operators.contains(value(b - 1)) || value(b - 1) == "-")
                continue;
            for (std::size_t k : {a + 1, b - 1})
                sy[k].symbol = value(k);
            made += (sy[a].symbol != "|") + (sy[b].symbol != "|");
            sy[a].symbol = sy[b].symbol = QStringLiteral("|");
            a = b;
            return true;
        }
        return false;
    };
    for (std::size_t a = 0; a < sy.size(); ++a) {
        // A bar read as one that finds no pair leaves the rest of the line
        // to the bars' count (pairBars): a 1 after it is no bar of a pair.
        if (tall(sy[a]) && !pairFrom(a) && sy[a].symbol == "|")
            break;
    }
    return made;
}

// Bars around a value come in pairs: with one bar read, the tallest upright
// 1 of the line is the other, or the line is doubted.
void pairBars(Line &line, const Strokes &strokes, double em, int number, QStringList &doubts) {
    int bars = 0;
    bool set = false;
    for (const Symbol &s : line.symbols)
        bars += s.symbol == "|", set = set || s.symbol == "\\{";
    if (!set)
        bars += pairUprights(line, em);
    if (bars % 2 == 1 && !set) {
        Symbol *tallest = nullptr;
        for (Symbol &s : line.symbols)
            if (s.symbol == "1" && s.strokes.size() == 1 && straight(strokes[s.strokes.front()])
                && (!tallest || s.bottom - s.top > tallest->bottom - tallest->top))
                tallest = &s;
        if (tallest && tallest->bottom - tallest->top > 0.95 * em)
            tallest->symbol = "|";
        else
            doubts << QStringLiteral("Línea %1: ¿falta una «|»?").arg(number);
    }
}

// "sin" whose i and n ran together into an m: an s, then an m with the i's
// dot over it, short of its right end.
void joinDottedSin(Line &line, double em) {
    auto &sy = line.symbols;
    for (std::size_t i = 0; i + 1 < sy.size(); ++i) {
        const Symbol &s = sy[i], &m = sy[i + 1];
        if ((s.symbol != "s" && s.symbol != "5") || m.symbol != "m" || std::abs(m.bottom - s.bottom) > 0.45 * em
            || m.left - s.right > 0.6 * em)
            continue;
        const auto dot = std::find_if(sy.begin(), sy.end(), [&](const Symbol &d) {
            const double cx = (d.left + d.right) / 2;
            return (d.symbol == "." || d.symbol == "\\cdot") && cx > m.left - 0.2 * em && cx < m.left + 0.6 * (m.right - m.left)
                   && d.bottom < m.top + 0.15 * em && d.top > m.top - em;
        });
        if (dot == sy.end())
            continue;
        Symbol word = s;
        word.symbol = "\\sin";
        word.second.clear();
        for (const Symbol *l : {&m, static_cast<const Symbol *>(&*dot)}) {
            word.left = std::min(word.left, l->left), word.top = std::min(word.top, l->top);
            word.right = std::max(word.right, l->right), word.bottom = std::max(word.bottom, l->bottom);
            word.strokes.insert(word.strokes.end(), l->strokes.begin(), l->strokes.end());
        }
        word.score = std::min(s.score, m.score);
        const std::size_t d = std::size_t(dot - sy.begin());
        sy.erase(sy.begin() + long(std::max(d, i + 1)));
        sy.erase(sy.begin() + long(std::min(d, i + 1)));
        sy[i < d ? i : i - 1] = word;
    }
}

// Letters that spell a function name become its command (\\sin): each letter
// may have been read as a sign that looks like it, as long as most were read
// as the letters themselves.
void joinFunctionNames(Line &line, double em) {
    static const std::map<QChar, QStringList> alike = {
        {'s', {"s", "5", "S"}}, {'i', {"i", "1", "l", "|", "'"}}, {'n', {"n", "h"}}, {'c', {"c", "C", "("}},
        {'o', {"o", "0", "\\circ", "\\theta"}}, {'t', {"t", "+"}}, {'a', {"a", "\\alpha"}},
        {'l', {"l", "1", "|"}}, {'g', {"g", "9", "q"}}, {'m', {"m"}}};
    static const QStringList names = {"sin", "cos", "tan", "log", "lim", "ln"};
    auto &sy = line.symbols;
    // The letter after symbol `prev` on its baseline: the next from the left
    // at that height, so that a word in a fraction's numerator is read past
    // the denominator's symbols under it.
    const auto nextOnBaseline = [&](std::size_t prev, double bottom) -> std::size_t {
        for (std::size_t j = prev + 1; j < sy.size(); ++j)
            if (std::abs(sy[j].bottom - bottom) < 0.45 * em)
                return sy[j].left - sy[prev].right < 0.6 * em ? j : sy.size();
        return sy.size();
    };
    for (std::size_t i = 0; i < sy.size(); ++i) {
        for (const QString &name : names) {
            std::vector<std::size_t> at = {i};
            int exact = 0;
            bool fits = true;
            for (int k = 0; k < int(name.size()) && fits; ++k) {
                if (k > 0)
                    at.push_back(nextOnBaseline(at.back(), sy[i].bottom));
                fits = at.back() < sy.size() && alike.at(name[k]).contains(sy[at.back()].symbol);
                exact += fits && sy[at.back()].symbol == QString(name[k]);
            }
            if (!fits || exact * 3 < int(name.size()) * 2)
                continue;
            Symbol word = sy[i];
            word.symbol = "\\" + name;
            word.second.clear();
            for (std::size_t k = 1; k < at.size(); ++k) {
                const Symbol &l = sy[at[k]];
                word.left = std::min(word.left, l.left), word.top = std::min(word.top, l.top);
                word.right = std::max(word.right, l.right), word.bottom = std::max(word.bottom, l.bottom);
                word.strokes.insert(word.strokes.end(), l.strokes.begin(), l.strokes.end());
                word.score = std::min(word.score, l.symbol == QString(name[int(k)]) ? l.score : 0.5 * l.score + 0.5);
            }
            for (std::size_t k = at.size() - 1; k > 0; --k)
                sy.erase(sy.begin() + long(at[k]));
            sy[i] = word;
            break;
        }
    }
}

// A comma between digits is a decimal comma, unless it parts the items of a
// list: a number has one decimal comma, so a run of digits with two or more
// commas is a list, and so is one that opens a set's brace.
void markDecimalCommas(Line &line) {
    auto &sy = line.symbols;
    const auto digit = [](const QString &t) { return t.size() == 1 && t[0].isDigit(); };
    const auto comma = [](const QString &t) { return t == "," || t == "{,}"; };
    for (std::size_t start = 0; start < sy.size();) {
        if (!digit(sy[start].symbol)) {
            ++start;
            continue;
        }
        std::size_t end = start, commas = 0;
        while (end < sy.size() && (digit(sy[end].symbol) || comma(sy[end].symbol)))
            commas += comma(sy[end++].symbol);
        const bool list = commas >= 2 || (start > 0 && sy[start - 1].symbol == "\\{");
        for (std::size_t i = start + 1; i + 1 < end; ++i)
            if (comma(sy[i].symbol))
                sy[i].symbol = list ? "," : "{,}";
        start = end;
    }
}

// A round symbol is a zero or the letter o by what stands beside it on its
// baseline, not by its shape: it is an o only within a word, between two
// letters and beside no digit; after "=", an operator or a bracket, alone in
// a script, beside a digit or at a word's end it is a zero, so that a letter
// then written before a number still clashes (clashesOf). Function names are
// joined first, so their o is taken and a zero after "cos" stays one.
void nameRounds(Line &line, double em) {
    auto &sy = line.symbols;
    const auto isDigit = [](const QString &t) { return t.size() == 1 && t[0].isDigit(); };
    const auto isLetter = [](const QString &t) { return t.size() == 1 && t[0].isLetter() && t[0].unicode() < 128; };
    const auto beside = [&](std::size_t i, std::size_t j) {
        if (i >= sy.size() || j >= sy.size())
            return false;
        const Node a = leafOf(int(std::min(i, j)), sy[std::min(i, j)], em), b = leafOf(int(std::max(i, j)), sy[std::max(i, j)], em);
        return std::abs(a.baseline - b.baseline) < 0.2 * em && b.box.left - a.box.right < 0.6 * em;
    };
    const auto letterAt = [&](std::size_t from, std::size_t j) { return beside(from, j) && isLetter(sy[j].symbol); };
    std::vector<QString> named(sy.size());
    for (std::size_t i = 0; i < sy.size(); ++i) {
        if (sy[i].symbol != "o" && sy[i].symbol != "0")
            continue;
        const std::size_t l = i - 1, r = i + 1;
        const bool digit = (beside(i, l) && isDigit(sy[l].symbol)) || (beside(i, r) && isDigit(sy[r].symbol));
        const bool word = letterAt(i, l) && letterAt(i, r);
        named[i] = word && !digit ? "o" : "0";
    }
    for (std::size_t i = 0; i < sy.size(); ++i)
        if (!named[i].isEmpty())
            sy[i].symbol = named[i];
}

// A cross read as a product sign by its place (placeMarks) is the letter x
// unless it stands between two operands: a product needs a value on its left
// (a number, a letter, a closing bracket or bar) and one on its right (a
// number, a letter, an opening bracket, bar or root), takes no exponent or
// subscript, and never stands before a differential ("d" and a letter), so a
// cross that opens a line or a bracket, comes before an operator, "=" or the
// line's end, carries a small symbol above or below its middle, or stands
// before "dx" is the letter, and is laid out on the line.
void nameCrosses(Line &line, double em) {
    static const QStringList greek = {"\\alpha", "\\beta", "\\theta", "\\pi", "\\Delta"};
    auto &sy = line.symbols;
    const double base = baselineOf(line, em);
    const auto value = [&](const QString &t) {
        return (t.size() == 1 && (t[0].isDigit() || (t[0].isLetter() && t[0].unicode() < 128))) || greek.contains(t) || t == "\\times";
    };
    const auto valueBefore = [&](std::size_t j) { return j < sy.size() && (value(sy[j].symbol) || QStringList{")", "]", "|"}.contains(sy[j].symbol)); };
    const auto valueAfter = [&](std::size_t j) { return j < sy.size() && (value(sy[j].symbol) || QStringList{"(", "[", "|", "\\sqrt"}.contains(sy[j].symbol)); };
    for (std::size_t i = 0; i < sy.size(); ++i) {
        Symbol &s = sy[i];
        if (s.symbol != "\\times")
            continue;
        const std::size_t l = i - 1, r = i + 1;
        const double h = s.bottom - s.top, middle = (s.top + s.bottom) / 2;
        bool script = false;
        if (r < sy.size()) {
            const Symbol &n = sy[r];
            const double nh = n.bottom - n.top, nm = (n.top + n.bottom) / 2;
            script = value(n.symbol) && nh < 0.75 * em && (nm < middle - 0.3 * h || nm > middle + 0.3 * h) && n.left - s.right < 0.5 * em;
        }
        const bool differential = r + 1 < sy.size() && sy[r].symbol == "d" && value(sy[r + 1].symbol);
        if (valueBefore(l) && valueAfter(r) && !script && !differential)
            continue;
        s.symbol = "x";
        // Written where a product sign sits, the letter is laid out on the
        // line, so that the value before it does not take it as an exponent.
        if (!script && s.bottom < base)
            s.top += base - s.bottom, s.bottom = base;
    }
}

// The LaTeX of a line's symbols, read from the left (number: the line's
// place, from 1, for its doubts).
QString arrange(Line &line, const Strokes &strokes, double em, int number, QStringList &doubts) {
    nameIntegrals(line, em);
    placeMarks(line, strokes, em);
    pairBrackets(line);
    pairBars(line, strokes, em, number, doubts);
    joinDottedSin(line, em);
    joinFunctionNames(line, em);
    nameRounds(line, em);
    nameCrosses(line, em);
    markDecimalCommas(line);
    std::vector<Node> nodes;
    nodes.reserve(line.symbols.size());
    for (int i = 0; i < int(line.symbols.size()); ++i)
        nodes.push_back(leafOf(i, line.symbols[std::size_t(i)], em));
    LineWork work{doubts, number};
    return layout(std::move(nodes), work, em);
}

} // namespace

// Written for school math in general, not learnt from any set of lines.
int clashesOf(const QString &latex) {
    enum class Kind { Value, Number, Sign, Operator, Relation, Open, Close, Neutral };
    static const QStringList relations = {"=", "<", ">", "\\leq", "\\geq", "\\neq"};
    static const QStringList operators = {"+", "\\times", "\\div", "\\cdot", "/"};
    static const QStringList neutral = {",", "'", "|", "\\to", ";", ":", "!"};
    const auto kindOf = [](const QString &t) {
        if (t == "-" || t == "\\pm")
            return Kind::Sign;
        if (operators.contains(t))
            return Kind::Operator;
        if (relations.contains(t))
            return Kind::Relation;
        if (t == "(" || t == "[" || t == "\\{")
            return Kind::Open;
        if (t == ")" || t == "]" || t == "\\}")
            return Kind::Close;
        if (neutral.contains(t))
            return Kind::Neutral;
        return t.size() == 1 && t[0].isDigit() ? Kind::Number : Kind::Value;
    };
    int clashes = 0;
    std::vector<QString> open;
    // One group's run of tokens from `at`, to its closing brace or the end;
    // a group inside it counts as a value.
    // Relations stand on the line itself, or under a sum or a limit.
    static const QStringList takeRelationsBelow = {"\\sum", "\\lim", "\\int"};
    std::function<void(int &, bool, bool)> group = [&](int &at, bool top, bool relations) {
        std::vector<std::pair<Kind, QString>> run;
        int relationsSeen = 0;
        QString scripts;  // the scripts on the last value so far: "^", "_" or both
        while (at < latex.size() && latex[at] != '}') {
            const QChar c = latex[at];
            if (c == ' ') {
                ++at;
                continue;
            }
            if (c == '^' || c == '_') {
                // A script hangs on the value before it, once of each kind;
                // a number takes no subscript.
                const Kind base = run.empty() ? Kind::Open : run.back().first;
                if ((base != Kind::Value && base != Kind::Number && base != Kind::Close) || scripts.contains(c)
                    || (c == '_' && base == Kind::Number))
                    ++clashes;
                scripts += c;
                const bool below = c == '_' && !run.empty() && takeRelationsBelow.contains(run.back().second);
                ++at;
                if (at < latex.size() && latex[at] == '{') {
                    ++at;
                    group(at, false, below);
                    at += at < latex.size();
                } else {
                    at += at < latex.size();
                }
                continue;
            }
            scripts.clear();
            if (c == '{') {
                ++at;
                const bool decimal = latex.mid(at, 2) == ",}";
                group(at, false, false);
                at += at < latex.size();
                if (decimal)
                    run.emplace_back(Kind::Neutral, QStringLiteral("{,}"));
                else
                    run.emplace_back(Kind::Value, QString());
                continue;
            }
            const QString token = c == '\\' ? commandAt(latex, at) : QString(latex[at++]);
            const Kind kind = kindOf(token);
            const Kind before = run.empty() ? Kind::Open : run.back().first;
            const bool afterOperator = before == Kind::Operator || before == Kind::Relation || before == Kind::Sign;
            if ((kind == Kind::Operator || kind == Kind::Relation) && (afterOperator || before == Kind::Open))
                ++clashes;
            else if (kind == Kind::Sign && (before == Kind::Operator || before == Kind::Sign))
                ++clashes;
            else if (kind == Kind::Close && afterOperator)
                ++clashes;
            // A letter is not followed by a number on its line (a power is
            // raised); a product sign stands between values.
            if (kind == Kind::Number && before == Kind::Value && run.back().second.size() == 1 && run.back().second[0].isLetter())
                ++clashes;
            relationsSeen += kind == Kind::Relation;
            if (kind == Kind::Relation && !top && !relations)
                ++clashes;
            if (kind == Kind::Open)
                open.push_back(token);
            if (kind == Kind::Close) {
                static const std::map<QString, QString> pairs = {{")", "("}, {"]", "["}, {"\\}", "\\{"}};
                if (open.empty() || open.back() != pairs.at(token))
                    ++clashes;
                else
                    open.pop_back();
            }
            run.emplace_back(kind, token);
        }
        if (!run.empty() && (run.back().first == Kind::Operator || run.back().first == Kind::Relation
                             || run.back().first == Kind::Sign || run.back().first == Kind::Open))
            ++clashes;
        if (top && relationsSeen > 2)
            ++clashes;
    };
    int at = 0;
    group(at, true, true);
    while (at < latex.size()) {  // a stray closing brace
        ++at;
        ++clashes;
        group(at, true, true);
    }
    return clashes + int(open.size());
}

namespace {

// One line of the page, its symbols given (number: its place, from 1). The
// line is marked when it is likely read wrong: its one doubt names the line
// and its next likeliest reading.
Line readLine(std::vector<Symbol> symbols, const Strokes &strokes, double pageEm, int number, const Options &options) {
    Line line;
    line.symbols = std::move(symbols);
    std::sort(line.symbols.begin(), line.symbols.end(), [](const Symbol &a, const Symbol &b) { return a.left < b.left; });
    const double em = emOf(line.symbols, pageEm);
    line.top = line.symbols.front().top;
    line.bottom = line.symbols.front().bottom;
    for (const Symbol &s : line.symbols)
        line.top = std::min(line.top, s.top), line.bottom = std::max(line.bottom, s.bottom);
    const Model &model = options.model ? *options.model : shippedModel();
    const NameStrokes name = [&](const Strokes &group, const Surroundings &around) { return classify(group, around, model); };
    const int joined = options.lineRules ? joinEquals(line.symbols, em) + partTakenBars(line.symbols, strokes, em, name)
                                               + joinRootBars(line.symbols, strokes, em, name)
                                         : 0;
    if (options.lineRules)
        partTakenMarks(line.symbols, strokes, em, name);
    Line unread = line;
    QStringList layoutDoubts;
    line.latex = arrange(line, strokes, em, number, layoutDoubts);
    int clashes = clashesOf(line.latex);
    // A reading that a line of school math does not allow is read again with
    // one of its least clear symbols as its runner-up, while that clears a
    // clash; a few tries a round, so that a line costs what its symbols do.
    for (int round = 0; round < kRepairRounds && clashes > 0 && options.lineRules; ++round) {
        std::vector<int> unclear;
        for (int i = 0; i < int(unread.symbols.size()); ++i)
            if (!unread.symbols[std::size_t(i)].second.isEmpty())
                unclear.push_back(i);
        const auto gap = [&](int i) {
            const Symbol &s = unread.symbols[std::size_t(i)];
            return std::log(std::max(s.score, 1e-6) / std::max(s.secondScore, 1e-6));
        };
        const std::size_t tries = std::min(unclear.size(), std::size_t(kRepairTries));
        std::partial_sort(unclear.begin(), unclear.begin() + long(tries), unclear.end(),
                          [&](int a, int b) { return gap(a) < gap(b); });
        std::optional<Line> better;
        Line chosen;
        QStringList betterDoubts;
        int fewest = clashes;
        for (std::size_t k = 0; k < tries; ++k) {
            if (options.stop && options.stop())
                throw Stopped{};
            Line trial = unread;
            Symbol &s = trial.symbols[std::size_t(unclear[k])];
            std::swap(s.symbol, s.second);
            std::swap(s.score, s.secondScore);
            Line laid = trial;
            QStringList doubts;
            laid.latex = arrange(laid, strokes, em, number, doubts);
            const int n = clashesOf(laid.latex);
            if (n < fewest) {
                fewest = n;
                chosen = std::move(trial);
                better = std::move(laid);
                betterDoubts = std::move(doubts);
            }
        }
        if (!better)
            break;
        unread = std::move(chosen);
        line = std::move(*better);
        layoutDoubts = std::move(betterDoubts);
        clashes = fewest;
        ++line.evidence.rereads;
    }
    LineEvidence &e = line.evidence;
    e.rereads += joined;
    int weakest = -1;
    // Signs told apart by their place on the line rather than their shape
    // count as one for the line's confidence.
    static const std::vector<QStringList> byPlace = {{"x", "\\times"}, {"1", "|"}, {".", "\\cdot"}, {"'", ","}};
    const auto samePlaceFamily = [](const Symbol &s) {
        return std::any_of(byPlace.begin(), byPlace.end(), [&](const QStringList &f) { return f.contains(s.symbol) && f.contains(s.second); });
    };
    constexpr double kClearest = 8;  // ln: a runner-up this far behind is no reading at all
    e.weakest = 0;
    e.margin = kClearest;
    for (int i = 0; i < int(unread.symbols.size()); ++i) {
        const Symbol &s = unread.symbols[std::size_t(i)];
        const bool family = samePlaceFamily(s);
        const double score = std::clamp(s.score + (family ? s.secondScore : 0.0), 1e-6, 1.0);
        e.sure += std::log(score);
        e.weakest = std::min(e.weakest, std::log(score));
        if (!s.second.isEmpty() && !family)
            e.margin = std::min(e.margin, std::log(std::max(s.score, 1e-6) / std::max(s.secondScore, 1e-6)));
        e.surprise -= s.fits;
        e.broken += s.whole < kWhole;
        if (!s.second.isEmpty() && (weakest < 0 || s.score < unread.symbols[std::size_t(weakest)].score))
            weakest = i;
    }
    e.symbols = int(unread.symbols.size());
    e.surprise /= std::max(1, e.symbols);
    e.margin = std::max(0.0, e.margin);
    e.layoutDoubts = int(layoutDoubts.size());
    e.clashes = clashes;
    line.confidence = confidenceOf(e);
    // Strokes that are likely no symbol, a reading school math does not
    // allow, or a symbol read as its runner-up to clear such a clash are
    // checked however sure the rest is.
    line.check = line.confidence < options.sureLine || e.broken > 0 || e.clashes > 0 || e.rereads > 0;
    if (!line.check)
        return line;
    if (weakest >= 0) {
        Line other = unread;
        std::swap(other.symbols[std::size_t(weakest)].symbol, other.symbols[std::size_t(weakest)].second);
        QStringList ignored;
        line.other = arrange(other, strokes, em, number, ignored);
    }
    const QString read = plain(line.latex), other = plain(line.other);
    line.doubts << (other.isEmpty() || other == read ? QStringLiteral("Línea %1: ¿«%2»?").arg(number).arg(read)
                                                     : QStringLiteral("Línea %1: ¿«%2» o «%3»?").arg(number).arg(read, other));
    return line;
}

} // namespace

double confidenceOf(const LineEvidence &e) {
    // A logistic model of "the line is read exactly", fitted by
    // scripts/math_ink/calibrate.py on lines each read by a model trained
    // without their source.
    const double z = kCalibration.bias + kCalibration.sure * e.sure + kCalibration.weakest * e.weakest
                     + kCalibration.margin * e.margin + kCalibration.surprise * e.surprise
                     + kCalibration.broken * e.broken + kCalibration.layoutDoubts * e.layoutDoubts
                     + kCalibration.symbols * std::log(std::max(1, e.symbols)) + kCalibration.clashes * std::min(e.clashes, 3)
                     + kCalibration.rereads * e.rereads;
    return 1 / (1 + std::exp(-z));
}

Reading read(const Strokes &written, const Options &options) {
    // A hand that leans further than the classifier learnt from is read as
    // if it leant no further: lines are stood up before the cut and naming.
    const Strokes strokes = standUpright(written);
    const Work work{options.model ? *options.model : shippedModel(), options.prior ? *options.prior : shippedPrior(),
                    options.priorWeight, options.stop, options.trace};
    Reading reading;
    std::vector<int> order;
    for (int i = 0; i < int(strokes.size()); ++i)
        if (!strokes[std::size_t(i)].empty())
            order.push_back(i);
    if (order.empty())
        return reading;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return strokes[std::size_t(a)].front().t < strokes[std::size_t(b)].front().t; });
    std::vector<Symbol> symbols = cutIntoSymbols(strokes, order, work);
    std::vector<double> heights;
    for (const Symbol &s : symbols)
        heights.push_back(s.bottom - s.top);
    const double pageEm = emOf(symbols, std::max(1.0, medianOf(heights, 1)));

    int number = 0;
    for (const auto &indices : linesOf(symbols, strokes, pageEm)) {
        work.check();
        std::vector<Symbol> line;
        for (int i : indices)
            line.push_back(symbols[i]);
        reading.lines.push_back(readLine(std::move(line), strokes, pageEm, ++number, options));
    }
    return reading;
}

void setStrokeHookForTests(std::function<void()> hook) {
    strokeHook() = std::move(hook);
}

QString plainText(const QString &latex) {
    return plain(latex);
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
