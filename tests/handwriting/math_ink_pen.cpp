// Writes the handwritten lines that the math reader is measured on: each
// line's LaTeX is laid out as a writer would put it on the page and written
// stroke by stroke with times, in a hand of its own (random start, slant, size,
// wobble, spacing, stroke order, fraction order), into a JSON file of pages.
//
//   math_ink_pen OUTPUT.json [START]
//
// The file is kept in the repository; the tests read it and never write it.
#include "handwriting/math_ink_shapes.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>

using math_ink::Point;
using math_ink::Stroke;
using math_ink::Strokes;

namespace {

std::mt19937 rng(7310421u);

double between(double a, double b) {
    return std::uniform_real_distribution<double>(a, b)(rng);
}

// The hand: rounder, more upright on average, wobblier than the templates.
math_ink_shapes::Style hand() {
    math_ink_shapes::Style s;
    s.slantMin = -0.18;
    s.slantMax = 0.3;
    s.widthMin = 0.8;
    s.widthMax = 1.3;
    s.jitter = 0.045;
    s.reverseChance = 0.2;
    s.reorderChance = 0.3;
    s.pointsPerEm = 22;
    return s;
}

struct Piece {
    Strokes strokes;  // in writing order, page units, baseline at y = 0
    double left = 1e9, right = -1e9, top = 1e9, bottom = -1e9;
    void take(const Strokes &more) {
        for (const Stroke &s : more) {
            for (const Point &p : s) {
                left = std::min(left, p.x), right = std::max(right, p.x);
                top = std::min(top, p.y), bottom = std::max(bottom, p.y);
            }
            strokes.push_back(s);
        }
    }
    void take(const Piece &p, double dx, double dy) {
        Strokes moved = p.strokes;
        for (Stroke &s : moved)
            for (Point &q : s)
                q.x += dx, q.y += dy;
        take(moved);
    }
    bool empty() const { return strokes.empty(); }
};

Stroke controls(std::initializer_list<std::pair<double, double>> pts) {
    Stroke s;
    for (auto [x, y] : pts)
        s.push_back({x, y, 0});
    return s;
}

// Symbols this hand writes in its own way, not from the reader's shapes:
// the lines that hold them were written before the reader knew them.
const std::vector<math_ink_shapes::Form> &ownForms() {
    static const std::vector<math_ink_shapes::Form> forms = [] {
        std::vector<math_ink_shapes::Form> f;
        const auto dot = [](double x, double y) { return controls({{x, y}, {x + 0.02, y + 0.03}}); };
        f.push_back({"\\times", {controls({{0.02, 0.38}, {0.42, 0.82}}), controls({{0.42, 0.36}, {0.0, 0.84}})}});
        f.push_back({"\\times", {controls({{0.4, 0.4}, {0.03, 0.8}}), controls({{0.0, 0.42}, {0.41, 0.83}})}});
        f.push_back({"\\div", {controls({{0, 0.58}, {0.55, 0.57}}), dot(0.25, 0.3), dot(0.26, 0.82)}});
        f.push_back({"\\div", {dot(0.27, 0.28), controls({{0.02, 0.56}, {0.54, 0.58}}), dot(0.26, 0.84)}});
        f.push_back({"\\cdot", {dot(0.05, 0.56)}});
        f.push_back({".", {dot(0.05, 0.96)}});
        f.push_back({",", {controls({{0.1, 0.9}, {0.11, 1.0}, {0.02, 1.2}})}});
        f.push_back({",", {controls({{0.08, 0.92}, {0.1, 1.02}, {0.06, 1.12}, {0.0, 1.2}})}});
        f.push_back({"|", {controls({{0.06, -0.1}, {0.05, 0.5}, {0.04, 1.12}})}});
        f.push_back({"\\{", {controls({{0.42, -0.12}, {0.24, -0.05}, {0.22, 0.35}, {0.04, 0.5}, {0.22, 0.65}, {0.24, 1.05}, {0.42, 1.12}})}});
        f.push_back({"\\{", {controls({{0.4, -0.1}, {0.2, 0.0}, {0.2, 0.4}, {0.0, 0.5}, {0.2, 0.6}, {0.2, 1.0}, {0.4, 1.1}})}});
        f.push_back({"\\}", {controls({{0.0, -0.12}, {0.18, -0.05}, {0.2, 0.35}, {0.38, 0.5}, {0.2, 0.65}, {0.18, 1.05}, {0.0, 1.12}})}});
        f.push_back({"\\}", {controls({{0.02, -0.1}, {0.22, 0.0}, {0.22, 0.4}, {0.42, 0.5}, {0.22, 0.6}, {0.22, 1.0}, {0.02, 1.1}})}});
        return f;
    }();
    return forms;
}

// A written symbol at (x, baseline 0) and size em.
Strokes glyph(const QString &symbol, double x, double em) {
    std::vector<const math_ink_shapes::Form *> forms;
    for (const auto &f : ownForms())
        if (f.symbol == symbol)
            forms.push_back(&f);
    if (forms.empty())
        for (const auto &f : math_ink_shapes::forms())
            if (f.symbol == symbol)
                forms.push_back(&f);
    if (forms.empty()) {
        std::fprintf(stderr, "no form for %s\n", qPrintable(symbol));
        std::exit(2);
    }
    const auto &form = *forms[std::uniform_int_distribution<size_t>(0, forms.size() - 1)(rng)];
    Strokes s = math_ink_shapes::write(form, hand(), rng);
    double minX = 1e9;
    for (const Stroke &st : s)
        for (const Point &p : st)
            minX = std::min(minX, p.x);
    for (Stroke &st : s)
        for (Point &p : st) {
            // A slow drift of the pen across the symbol.
            const double wobble = 0.02 * std::sin(p.y * 5 + x);
            p.x = x + (p.x - minX + wobble) * em;
            p.y = (p.y - 1) * em;
        }
    return s;
}

Stroke pathOf(std::initializer_list<std::pair<double, double>> pts) {
    Stroke s;
    for (auto [x, y] : pts)
        s.push_back({x, y, 0});
    // Points about every tenth of an em would do; a bar needs a few more.
    Stroke dense;
    for (size_t i = 0; i + 1 < s.size(); ++i) {
        const double d = std::hypot(s[i + 1].x - s[i].x, s[i + 1].y - s[i].y);
        const int n = std::max(2, int(d / 3));
        for (int k = 0; k < n; ++k) {
            const double r = double(k) / n;
            dense.push_back({s[i].x + (s[i + 1].x - s[i].x) * r + between(-0.4, 0.4),
                             s[i].y + (s[i + 1].y - s[i].y) * r + between(-0.4, 0.4), 0});
        }
    }
    dense.push_back(s.back());
    return dense;
}

struct Reader {
    QString text;
    int at = 0;
    bool done() const { return at >= text.size(); }
    QChar peek() const { return text[at]; }
    QString group() {
        // "{...}" with nested braces.
        int depth = 0, start = at + 1;
        for (; at < text.size(); ++at) {
            if (text[at] == '{')
                ++depth;
            else if (text[at] == '}' && --depth == 0)
                break;
        }
        return text.mid(start, at++ - start);
    }
};

Piece write(const QString &latex, double em);

// Lays out one row of the LaTeX at baseline 0, starting at x = 0.
Piece write(const QString &latex, double em) {
    Piece row;
    Reader r{latex};
    double x = 0;
    auto gap = [&] { return em * between(0.12, 0.3); };
    // The big operator just written (\int, \sum) and where, for its limits;
    // the start of a script just written, for the other script under or over it.
    QString lastCommand;
    Piece last;
    std::optional<double> scriptStart;
    while (!r.done()) {
        const QChar c = r.peek();
        if (c == ' ' || c == '{' || c == '}') {
            // Braces on their own only group ("2{,}5").
            ++r.at;
            continue;
        }
        if (c == '^' || c == '_') {
            ++r.at;
            const QString inner = r.group();
            const double small = em * between(0.55, 0.75);
            Piece p = write(inner, small);
            if (lastCommand == "\\sum") {
                // Limits of a sum under and over it, centred.
                const double cx = (last.left + last.right) / 2 + between(-0.08, 0.08) * em;
                const double dy = c == '^' ? last.top - em * between(0.1, 0.25) - p.bottom
                                           : last.bottom + em * between(0.1, 0.25) - p.top;
                row.take(p, cx - (p.left + p.right) / 2, dy);
                x = std::max(x, row.right + gap());
                continue;
            }
            if (lastCommand == "\\int") {
                // Limits of an integral by its foot and by its head.
                const double dx = c == '^' ? last.right + em * between(0.0, 0.1) : last.right - em * between(0.05, 0.2);
                const double dy = c == '^' ? last.top + em * between(0.0, 0.15) - p.top
                                           : last.bottom - em * between(0.0, 0.12) - p.bottom;
                row.take(p, dx - p.left, dy);
                x = std::max(x, row.right + gap());
                continue;
            }
            const double dy = c == '^' ? -em * between(0.5, 0.75) : em * between(0.25, 0.4);
            const double start = scriptStart ? *scriptStart : x + em * between(0.02, 0.12);
            row.take(p, start - p.left, dy);
            x = row.right + gap();
            scriptStart = start;
            if (r.done() || (r.peek() != '^' && r.peek() != '_') || c == '^')
                scriptStart.reset();
            continue;
        }
        lastCommand.clear();
        if (c == '\\') {
            int end = r.at + 1;
            while (end < latex.size() && latex[end].isLetter())
                ++end;
            if (end == r.at + 1 && end < latex.size())
                ++end;  // a command of one sign: \{ \}
            const QString cmd = latex.mid(r.at, end - r.at);
            r.at = end;
            if (cmd == "\\frac") {
                const QString a = r.group(), b = r.group();
                const double inner = em * between(0.8, 0.95);
                const Piece num = write(a, inner), den = write(b, inner);
                const double w = std::max(num.right - num.left, den.right - den.left);
                const double barW = w * between(1.15, 1.35) + em * 0.3;
                const double barY = -em * between(0.4, 0.55);
                const double cx = x + barW / 2;
                Piece bar;
                bar.take(Strokes{pathOf({{x, barY + between(-1, 1)}, {x + barW, barY + between(-1, 1)}})});
                const double numDy = barY - em * between(0.15, 0.3) - num.bottom;
                const double denDy = barY + em * between(0.15, 0.3) - den.top;
                const double numDx = cx - (num.left + num.right) / 2 + between(-0.1, 0.1) * em;
                const double denDx = cx - (den.left + den.right) / 2 + between(-0.1, 0.1) * em;
                if (between(0, 1) < 0.3) {
                    row.take(bar, 0, 0);
                    row.take(num, numDx, numDy);
                } else {
                    row.take(num, numDx, numDy);
                    row.take(bar, 0, 0);
                }
                row.take(den, denDx, denDy);
                x = x + barW + gap();
                continue;
            }
            if (cmd == "\\sqrt") {
                const QString a = r.group();
                const Piece inner = write(a, em);
                const double top = std::min(inner.top, -em) - em * between(0.12, 0.25);
                const double startX = x + em * between(0.5, 0.65);
                const double w = inner.right - inner.left + em * between(0.15, 0.35);
                Piece root;
                root.take(Strokes{pathOf({{x, -em * 0.45}, {x + em * 0.1, -em * 0.5}, {x + em * 0.28, 0},
                                           {startX - em * 0.05, top}, {startX + w, top + between(-1, 1)}})});
                row.take(root, 0, 0);
                row.take(inner, startX + em * 0.05 - inner.left, 0);
                x = std::max(row.right, startX + w) + gap();
                continue;
            }
            // A symbol named by a command (\int).
            const Strokes g = glyph(cmd, x, em);
            row.take(g);
            x = row.right + gap() + (cmd == "\\int" ? em * 0.1 : 0);
            if (cmd == "\\int" || cmd == "\\sum") {
                last = Piece();
                last.take(g);
                lastCommand = cmd;
            }
            continue;
        }
        ++r.at;
        const Strokes g = glyph(QString(c), x, em * between(0.92, 1.08));
        row.take(g);
        x = row.right + (c == '\'' ? em * 0.05 : gap());
    }
    return row;
}

// Times: a steady pen, short lifts inside a symbol, longer between symbols.
void time(Strokes &strokes, double &clock, double em) {
    for (Stroke &s : strokes) {
        for (size_t i = 0; i < s.size(); ++i) {
            if (i)
                clock += 1000 * std::hypot(s[i].x - s[i - 1].x, s[i].y - s[i - 1].y) / (em * between(4, 7));
            s[i].t = std::round(clock);
        }
        clock += between(150, 450);
    }
}

QString number(double v) {
    return QString::number(std::round(v * 10) / 10, 'f', 1);
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: math_ink_pen OUTPUT.json [START]\n");
        return 2;
    }
    // Another random start writes the same lines afresh, for a check on lines never looked at.
    if (argc == 3)
        rng = std::mt19937(unsigned(std::strtoul(argv[2], nullptr, 10)));
    // Pages of lines; a system of equations is one page.
    const std::vector<QStringList> pages = {
        {"2x+3=11", "2x=8", "x=4"},
        {"3x-5=10", "3x=15", "x=5"},
        {"4y+2=18", "y=4"},
        {"5a-3=2a+9", "3a=12", "a=4"},
        {"x^{2}=9", "x^{2}+2x+1=0", "(x+1)^{2}=0"},
        {"a^{2}+b^{2}=c^{2}", "y=x^{3}-2x", "2^{n}=16"},
        {"x^{2}-4=(x-2)(x+2)", "2^{3}=8", "t^{2}=49"},
        {"\\frac{x}{2}=3", "x=6"},
        {"\\frac{1}{2}+\\frac{1}{3}=\\frac{5}{6}", "\\frac{a}{b}=\\frac{c}{d}"},
        {"y=\\frac{x+1}{x-1}", "\\frac{3}{4}x=6", "\\frac{2x}{3}=8"},
        {"x=\\frac{24}{2}", "\\frac{x^{2}}{4}=1", "\\frac{6}{x}=2", "x=3"},
        {"\\sqrt{16}=4", "\\sqrt{x}=3", "x=9"},
        {"\\sqrt{x+1}=2", "x=\\sqrt{25}", "y=2\\sqrt{x}"},
        {"\\sqrt{a^{2}+b^{2}}=c", "d=\\sqrt{b^{2}-4ac}"},
        {"f(x)=x^{2}", "f'(x)=2x"},
        {"f(x)=3x+1", "f'(x)=3", "f'(2)=12"},
        {"\\frac{dy}{dx}=2x", "\\frac{d}{dx}x^{3}=3x^{2}", "y'=4x^{3}"},
        {"\\int xdx", "\\int 2xdx=x^{2}+c"},
        {"\\int x^{2}dx=\\frac{x^{3}}{3}+c", "\\int 3dx=3x+c"},
        {"2x+y=7", "x-y=2"},
        {"x+y=10", "x-y=4"},
        {"3a+b=11", "a-b=1"},
        {"x+2y=8", "2x-y=1"},
        {"x<5", "2x+1>7", "x>3"},
        {"3n-1<8", "n<3"},
        {"5t+10=0", "t=-2"},
        {"(a+b)^{2}=a^{2}+2ab+b^{2}"},
        {"y=-2x+6", "x=-3", "10-x=7"},
        {"a=\\frac{b+c}{2}", "c^{2}-9=0"},
        {"\\alpha+\\beta=90", "\\alpha=2\\beta", "\\beta=30"},
        {"\\theta=\\frac{\\pi}{2}", "2\\theta=\\pi"},
        {"x\\neq 0", "x\\leq 4", "y\\geq 2"},
        {"x^{2}=9", "x=\\pm 3"},
        {"2[x+3]=10", "[a+b]^{2}=c"},
        {"\\beta^{2}=4", "\\theta\\leq\\pi", "\\sqrt{\\alpha}=3"},
        {"\\sum x=12", "\\sum a^{2}=30", "\\sum n=10"},
        // Written after the reader was measured on the lines above.
        {"3\\times 4=12", "2\\cdot 5=10", "12\\div 3=4"},
        {"a\\times b=ba", "6\\div 2\\cdot 3=9", "x\\cdot y=10"},
        {"|x|=3", "|x-2|=5", "|-4|=4"},
        {"\\{a,b,c\\}", "\\{x|x>0\\}"},
        {"x=2.5", "0.5x=3", "3.14\\cdot 2=6.28"},
        {"x=2{,}5", "1{,}5+2{,}5=4", "y=0{,}25x"},
        {"2\\times 0.5=1", "|x|\\div 2=4", "f(x,y)=x+y"},
        {"x_{1}=2", "x_{1}+x_{2}=5", "a_{n}=2n+1"},
        {"a_{1}=3", "y_{0}=x_{0}^{2}", "t_{2}-t_{1}=4"},
        {"\\int_{0}^{1}xdx", "\\int_{1}^{2}2xdx=3"},
        {"\\sum_{n=1}^{3}n=6", "\\sum_{n=1}^{4}2n=20"},
        // Written before the reader knew a subscript and an exponent on one symbol.
        {"x_{1}^{2}+x_{2}^{2}=13", "a_{n}^{2}=9", "t_{0}^{3}=8"},
        {"y_{1}^{2}=4", "b_{0}^{2}-c=1"},
    };
    QString out = "{\"pages\":[\n";
    double clock = 1700000000000.0;
    int pageIndex = 0;
    for (const QStringList &lines : pages) {
        out += pageIndex++ ? ",\n" : "";
        out += "{\"lines\":[";
        QStringList quoted;
        for (const QString &l : lines)
            quoted << "\"" + QString(l).replace("\\", "\\\\") + "\"";
        out += quoted.join(",") + "],\"strokes\":[";
        const double em = between(26, 40);
        std::vector<Piece> written;
        for (const QString &l : lines)
            written.push_back(write(l, em));
        double y = 80;
        QStringList strokes;
        for (Piece &p : written) {
            y -= p.top;  // this line's baseline
            const double x0 = between(40, 90);
            for (Stroke &s : p.strokes)
                for (Point &q : s)
                    q.x += x0 - p.left, q.y += y;
            time(p.strokes, clock, em);
            clock += between(300, 900);
            for (const Stroke &s : p.strokes) {
                QStringList pts;
                for (const Point &q : s)
                    pts << number(q.x) + "," + number(q.y) + "," + QString::number(qint64(q.t) - 1700000000000LL);
                strokes << "[" + pts.join(",") + "]";
            }
            y += p.bottom + em * between(0.8, 1.3);
        }
        out += strokes.join(",\n") + "]}";
        clock += 5000;
    }
    out += "\n]}\n";
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 1;
    file.write(out.toUtf8());
    return 0;
}
