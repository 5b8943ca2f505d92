/*
 * Makes synthetic handwriting from lines of LaTeX, keeping track of which symbol each stroke
 * belongs to. Shapes come from built-in forms or a JSON file; a Writer picks a form for a symbol,
 * varies it as its Hand says and lays out rows recursively, with y growing downwards from a
 * baseline at 0. page() then sets the rows below each other and gives the points their times. One
 * random generator and one symbol counter run through all these steps, so the order of calls
 * shapes the result. schoolPages supplies lines to write, writeInHand joins the parts, and
 * savePages stores the outcome.
 */
#include "ink_writer.h"

#include "handwriting/math_ink_shapes.h"

#include <QFile>

#include <boost/json.hpp>

#include <algorithm>
#include <cmath>
#include <optional>

using math_ink::Point;
using math_ink::Stroke;
using math_ink::Strokes;

namespace ink_writer {

// Strokes and owner run in parallel: owner[k] is the number of the symbol that stroke k belongs
// to. The limits start inverted, so the first point sets them, and an empty piece keeps those
// extreme values.
struct Writer::Piece {
    Strokes strokes;  // in writing order, page units, baseline at y = 0
    std::vector<int> owner;
    double left = 1e9, right = -1e9, top = 1e9, bottom = -1e9;
    void take(const Strokes &more, int symbol) {
        for (const Stroke &s : more) {
            for (const Point &p : s) {
                left = std::min(left, p.x), right = std::max(right, p.x);
                top = std::min(top, p.y), bottom = std::max(bottom, p.y);
            }
            strokes.push_back(s);
            owner.push_back(symbol);
        }
    }
    bool empty() const { return strokes.empty(); }
    // Goes through the other take() stroke by stroke, so the limits are worked out from the moved
    // points and each stroke keeps its symbol number.
    void take(const Piece &p, double dx, double dy) {
        for (std::size_t k = 0; k < p.strokes.size(); ++k) {
            Stroke moved = p.strokes[k];
            for (Point &q : moved)
                q.x += dx, q.y += dy;
            take({moved}, p.owner[k]);
        }
    }
};

namespace {

// Times stay 0 in shapes and rows; page() sets them once the strokes have their final places.
Stroke controls(std::initializer_list<std::pair<double, double>> pts) {
    Stroke s;
    for (auto [x, y] : pts)
        s.push_back({x, y, 0});
    return s;
}

// Points about every 1/density em along a polyline.
Stroke dense(const Stroke &s, double density) {
    if (s.size() < 2)
        return s;
    Stroke out;
    for (std::size_t i = 0; i + 1 < s.size(); ++i) {
        const double d = std::hypot(s[i + 1].x - s[i].x, s[i + 1].y - s[i].y);
        // At least one step, so a segment of no length still gives its start point. At density 28
        // a segment of 0.5 em takes 14 steps.
        const int n = std::max(1, int(std::ceil(d * density)));
        for (int k = 0; k < n; ++k) {
            const double r = double(k) / n;
            // The end of a segment is left out because the next one starts there; only the very
            // last point is added after the loop.
            out.push_back({s[i].x + (s[i + 1].x - s[i].x) * r, s[i].y + (s[i + 1].y - s[i].y) * r, 0});
        }
    }
    out.push_back(s.back());
    return out;
}

// symbolsOfLatex and write() must share this list: both take these names apart into letters, and
// canWrite depends on the two agreeing.
const QStringList &functionNames() {
    static const QStringList f = {"\\sin", "\\cos", "\\tan", "\\log", "\\ln", "\\lim"};
    return f;
}

// at must be on the backslash. The result includes it, so callers can move on by its size, which
// is never 0.
QString commandAt(const QString &latex, int at) {
    int end = at + 1;
    while (end < latex.size() && latex[end].isLetter())
        ++end;
    if (end == at + 1 && end < latex.size())
        ++end;  // a command of one sign: \{ \} \%
    return latex.mid(at, end - at);
}

} // namespace

// Names the shapes a line needs: \sin x gives s, i, n, x. The order is that of the text, while
// write() numbers a fraction's bar after its numerator and denominator.
QStringList symbolsOfLatex(const QString &latex) {
    QStringList out;
    for (int i = 0; i < latex.size();) {
        const QChar c = latex[i];
        if (c == '\\') {
            const QString cmd = commandAt(latex, i);
            i += int(cmd.size());
            if (functionNames().contains(cmd))
                for (QChar l : cmd.mid(1))
                    out << QString(l);
            else if (cmd == "\\frac")
                out << "-";
            else
                out << (cmd == "\\surd" ? QStringLiteral("\\sqrt") : cmd);
            continue;
        }
        if (!QStringLiteral("{}^_ ").contains(c))
            out << QString(c);
        ++i;
    }
    return out;
}

Shapes teamShapes() {
    Shapes s;
    s.source = QStringLiteral("team");
    const math_ink_shapes::Style exact{0, 0, 1, 1, 0, 0, 0, 28};
    std::mt19937 rng(1);
    for (const auto &form : math_ink_shapes::forms())
        s.forms[form.symbol].push_back(math_ink_shapes::write(form, exact, rng));
    // A dot is a tiny stroke, not a single point, so it has a direction. It is about 0.036 em
    // long, which dense() at 28 turns into three points.
    const auto dot = [](double x, double y) { return controls({{x, y}, {x + 0.02, y + 0.03}}); };
    const auto add = [&](const QString &symbol, Strokes strokes) {
        for (Stroke &st : strokes)
            st = dense(st, 28);
        // Added to the list, not put in its place, so a symbol that already has a form gains
        // another to choose from.
        s.forms[symbol].push_back(strokes);
    };
    // Signs written with dots and short marks, as the team writes them.
    add("\\times", {controls({{0.02, 0.38}, {0.42, 0.82}}), controls({{0.42, 0.36}, {0.0, 0.84}})});
    // In shape units y is 1 on the baseline and 0 one em above it, so the dots at 0.3 and 0.82 lie
    // over and under the bar at 0.58.
    add("\\div", {controls({{0, 0.58}, {0.55, 0.57}}), dot(0.25, 0.3), dot(0.26, 0.82)});
    add("\\cdot", {dot(0.05, 0.56)});
    add(".", {dot(0.05, 0.96)});
    // Runs from 0.9 to 1.2 and so crosses the baseline at 1.
    add(",", {controls({{0.1, 0.9}, {0.11, 1.0}, {0.02, 1.2}})});
    add("|", {controls({{0.06, -0.1}, {0.05, 0.5}, {0.04, 1.12}})});
    add("/", {controls({{0.45, -0.05}, {0.0, 1.05}})});
    return s;
}

// A file that can't be opened gives shapes without forms, and canWrite then refuses any line that
// has a symbol in it.
Shapes readShapes(const QString &path) {
    Shapes s;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return s;
    const QByteArray bytes = file.readAll();
    const boost::json::value doc = boost::json::parse(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    s.source = QString::fromStdString(std::string(doc.at("source").as_string()));
    for (const auto &f : doc.at("forms").as_array()) {
        Strokes strokes;
        for (const auto &st : f.at("strokes").as_array()) {
            const auto &n = st.as_array();
            Stroke stroke;
            // Points are pairs here, without a time, unlike the threes in a pages file. An odd
            // number at the end is dropped.
            for (std::size_t i = 0; i + 1 < n.size(); i += 2)
                stroke.push_back({n[i].to_number<double>(), n[i + 1].to_number<double>(), 0});
            if (!stroke.empty())
                strokes.push_back(dense(stroke, 28));
        }
        // Only strokes with points were kept, so a form of six strokes with one of them empty
        // still passes.
        if (strokes.empty() || strokes.size() > 5)
            continue;
        s.forms[QString::fromStdString(std::string(f.at("symbol").as_string()))].push_back(strokes);
    }
    return s;
}

Writer::Writer(const Shapes &shapes, const Hand &hand, unsigned seed) : _shapes(shapes), _hand(hand), _rng(seed) {}

// Each call moves the generator on, so adding, removing or moving one changes everything written
// after it from the same seed.
double Writer::between(double a, double b) {
    return std::uniform_real_distribution<double>(a, b)(_rng);
}

// Ask this before page(): glyph() passes over a symbol without a shape, and the strokes would then
// no longer say what the line does.
bool Writer::canWrite(const QString &latex) const {
    for (const QString &s : symbolsOfLatex(latex))
        if (!_shapes.has(s))
            return false;
    return true;
}

// A shape as this hand writes it once.
Strokes Writer::vary(Strokes strokes) {
    // Slant, width and bend are drawn once for the whole shape so that its strokes still fit
    // together; the phases of the wobble are drawn for each stroke.
    const double slant = _hand.slant + between(-_hand.slantSpread, _hand.slantSpread);
    const double width = _hand.width * (1 + between(-_hand.widthSpread, _hand.widthSpread));
    const double bend = between(-0.04, 0.04);
    if (strokes.size() > 1 && between(0, 1) < _hand.reorderChance)
        std::shuffle(strokes.begin(), strokes.end(), _rng);
    Strokes out;
    for (Stroke s : strokes) {
        if (between(0, 1) < _hand.reverseChance)
            std::reverse(s.begin(), s.end());
        const double wx = between(0, 6.28), wy = between(0, 6.28);
        for (Point &p : s) {
            // The old x and y are kept because each new coordinate depends on both. The slant
            // works from the baseline, y = 1, which it leaves in place: at 0.36 a point at y = 0
            // moves 0.36 em to the right, and one below the baseline moves left.
            const double x = p.x, y = p.y;
            p.x = x * width + slant * (1 - y) + _hand.jitter * std::sin(5 * y + wx) + bend * y * y;
            p.y = y + _hand.jitter * std::sin(5 * x + wy);
        }
        // A pen lifted in the middle of a long stroke.
        if (s.size() > 12 && between(0, 1) < _hand.liftChance) {
            // More than 12 points leave something on both sides of the cut: 13 points are cut
            // after 4 to 8.
            const std::size_t cut = std::size_t(between(0.35, 0.65) * double(s.size()));
            out.push_back(Stroke(s.begin(), s.begin() + long(cut)));
            out.push_back(Stroke(s.begin() + long(cut), s.end()));
            // The first half skips the joining below, but the next stroke may still be joined to
            // the second half.
            continue;
        }
        // Strokes joined without lifting the pen, as in cursive writing.
        if (!out.empty() && out.back().size() > 1 && s.size() > 1 && between(0, 1) < _hand.joinChance) {
            // Nothing is put between the two, so the way from one to the other becomes a single
            // straight segment.
            out.back().insert(out.back().end(), s.begin(), s.end());
            continue;
        }
        out.push_back(std::move(s));
    }
    return out;
}

// An unknown name gives an empty piece and uses up no symbol number.
Writer::Piece Writer::glyph(const QString &name, double x, double em) {
    // "\\surd" is the root sign alone, without what goes under it.
    const QString symbol = name == "\\surd" ? QStringLiteral("\\sqrt") : name;
    const auto it = _shapes.forms.find(symbol);
    Piece p;
    if (it == _shapes.forms.end())
        return p;
    const auto &forms = it->second;
    Strokes s = vary(forms[std::uniform_int_distribution<std::size_t>(0, forms.size() - 1)(_rng)]);
    // Measured after vary(), so slant and wobble can't shift the symbol: its leftmost point lands
    // exactly on x.
    double minX = 1e9;
    for (const Stroke &st : s)
        for (const Point &q : st)
            minX = std::min(minX, q.x);
    // From shape units to page units: y = 1 becomes the baseline at 0, and y = 0 becomes -em.
    for (Stroke &st : s)
        for (Point &q : st)
            q.x = x + (q.x - minX) * em, q.y = (q.y - 1) * em;
    // The name and the number must be added together, because a stroke's owner is an index into
    // _symbols.
    _symbols << symbol;
    p.take(s, _nextSymbol++);
    return p;
}

namespace {

struct Reader {
    QString text;
    int at = 0;
    bool done() const { return at >= text.size(); }
    QChar peek() const { return text[at]; }
    // Takes the argument at the current place and moves past it. Without braces it is one
    // character, so 12 gives 1; {a{b}} gives a{b}, as only the brace that brings the depth back to
    // 0 ends it.
    QString group() {
        while (at < text.size() && text[at] == ' ')
            ++at;
        if (at < text.size() && text[at] != '{')
            return text.mid(at++, 1);
        int depth = 0, start = at + 1;
        for (; at < text.size(); ++at) {
            if (text[at] == '\\') {
                ++at;  // an escaped brace does not count
                continue;
            }
            if (text[at] == '{')
                ++depth;
            else if (text[at] == '}' && --depth == 0)
                break;
        }
        // Steps over the closing brace. If there is none, at ends up past the text, which done()
        // also takes as the end.
        return text.mid(start, at++ - start);
    }
};

} // namespace

// Lays out one row of the LaTeX at baseline 0, starting at x = 0.
Writer::Piece Writer::write(const QString &latex, double em) {
    // Scripts, fractions and roots call this again; their rows start at 0 too and are moved into
    // place by take(), while symbol numbers run on through the nested calls. x is where the next
    // symbol goes.
    Piece row;
    Reader r{latex};
    double x = 0;
    auto gap = [&] { return em * _hand.spacing * between(0.12, 0.3); };
    QString lastCommand;  // the big operator or function name just written, for its limits
    Piece last;
    // Left edge of a subscript that a superscript follows directly, so that x_{1}^{2} sets the 2
    // above the 1. A superscript clears it, so in x^{2}_{1} the 1 comes after the 2.
    std::optional<double> scriptStart;
    while (!r.done()) {
        const QChar c = r.peek();
        // Braces outside an argument leave no ink and their content joins the row, so {,} writes a
        // plain comma.
        if (c == ' ' || c == '{' || c == '}') {
            ++r.at;
            continue;
        }
        if (c == '^' || c == '_') {
            ++r.at;
            const QString inner = r.group();
            const double small = em * between(0.55, 0.75);
            Piece p = write(inner, small);
            // Writing a limit does not clear lastCommand, so in \sum_{a}^{b} both limits come
            // through here and are placed against the same sign.
            if (lastCommand == "\\sum" || lastCommand == "\\lim") {
                // Limits under and over the sign, centred.
                const double cx = (last.left + last.right) / 2 + between(-0.08, 0.08) * em;
                // The upper limit's lowest point goes above the sign's top; the lower limit's
                // highest point goes below its bottom, and below the baseline too if the sign ends
                // higher.
                const double dy = c == '^' ? last.top - em * between(0.1, 0.25) - p.bottom
                                           : std::max(last.bottom, 0.0) + em * between(0.1, 0.25) - p.top;
                row.take(p, cx - (p.left + p.right) / 2, dy);
                x = std::max(x, row.right + gap());
                continue;
            }
            if (lastCommand == "\\int") {
                // The upper limit starts at or past the sign's right edge and hangs near its top.
                // The lower one starts before that edge and stands near its bottom.
                const double dx = c == '^' ? last.right + em * between(0.0, 0.1) : last.right - em * between(0.05, 0.2);
                const double dy = c == '^' ? last.top + em * between(0.0, 0.15) - p.top
                                           : last.bottom - em * between(0.0, 0.12) - p.bottom;
                row.take(p, dx - p.left, dy);
                x = std::max(x, row.right + gap());
                continue;
            }
            const bool degree = inner == "\\circ";
            // The script was laid out on a baseline of its own, so this shift is the distance
            // between the two baselines; negative is up.
            const double dy = c == '^' ? -em * (degree ? between(0.6, 0.8) : between(0.5, 0.75)) : em * between(0.25, 0.4);
            const double start = scriptStart ? *scriptStart : x + em * between(0.02, 0.12);
            row.take(p, start - p.left, dy);
            x = row.right + gap();
            scriptStart = start;
            if (r.done() || (r.peek() != '^' && r.peek() != '_') || c == '^')
                scriptStart.reset();
            continue;
        }
        // A new symbol starts here, so later scripts no longer belong to the sign before it.
        // Spaces don't get this far, and \lim _{x} keeps its limit below.
        lastCommand.clear();
        if (c == '\\') {
            const QString cmd = commandAt(latex, r.at);
            r.at += int(cmd.size());
            if (cmd == "\\frac") {
                // The two are set in order, so a is the numerator and b the denominator.
                const QString a = r.group(), b = r.group();
                const double inner = em * between(0.8, 0.95);
                // Both are written before the bar because its length depends on the wider of them;
                // their symbols are therefore numbered ahead of it.
                const Piece num = write(a, inner), den = write(b, inner);
                const double w = std::max(num.right - num.left, den.right - den.left);
                // With em 30 and a wider part of 40, the bar is 51.5 to 59.5 long.
                const double barW = w * between(1.1, 1.3) + em * 0.25;
                const double barY = -em * between(0.4, 0.55);
                const double cx = x + barW / 2;
                Piece bar;
                _symbols << "-";
                // The bar is already in page units, not em, so 0.35 gives a point about every 3
                // units.
                bar.take(Strokes{dense(controls({{x, barY + between(-1, 1)}, {x + barW, barY + between(-1, 1)}}), 0.35)},
                         _nextSymbol++);
                const double numDy = barY - em * between(0.15, 0.3) - num.bottom;
                const double denDy = barY + em * between(0.15, 0.3) - den.top;
                const double numDx = cx - (num.left + num.right) / 2 + between(-0.1, 0.1) * em;
                const double denDx = cx - (den.left + den.right) / 2 + between(-0.1, 0.1) * em;
                // In about three of ten fractions the bar is drawn before the numerator. Only the
                // stroke order changes; places and symbol numbers are already settled.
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
                // The roof clears what is under it and lies more than an em above the baseline
                // even over low letters.
                const double top = std::min(inner.top, -em) - em * between(0.12, 0.25);
                const double w = inner.right - inner.left + em * between(0.15, 0.35);
                // The em passed on is the roof's height over 1.1, so the sign grows with its
                // content: a top of -36 gives about 32.7.
                Piece root = _shapes.has("\\sqrt") ? glyph("\\sqrt", x, em * (-top / em) / 1.1) : Piece();
                double startX = x + em * between(0.5, 0.65);
                if (!root.empty()) {
                    // The source's own root sign, its roof drawn on over what goes under it.
                    std::size_t k = 0, at = 0;
                    // Looks for the sign's rightmost point, where the roof goes on; of equal ones
                    // the later wins.
                    for (std::size_t i = 0; i < root.strokes.size(); ++i)
                        for (std::size_t j = 0; j < root.strokes[i].size(); ++j)
                            if (root.strokes[i][j].x >= root.strokes[k][at].x)
                                k = i, at = j;
                    startX = std::min(root.right, x + em * 0.7);
                    const Point end = root.strokes[k][at];
                    Stroke more = dense(controls({{end.x, end.y}, {startX + w, end.y + between(-1, 1)}}), 0.35);
                    Stroke &roof = root.strokes[k];
                    // A stroke that ends at the rightmost point gets the roof at its end; one that
                    // starts there gets it in reverse at its start. The first point of the roof is
                    // that same point and is left out both times.
                    if (at + 1 == roof.size())
                        roof.insert(roof.end(), more.begin() + 1, more.end());
                    else if (at == 0)
                        roof.insert(roof.begin(), more.rbegin(), more.rend() - 1);
                    root.right = std::max(root.right, startX + w);
                } else {
                    // Without a shape the sign is one stroke: a short hook, down to the baseline,
                    // up to the roof and along it. glyph() was not called, so the symbol is
                    // recorded here.
                    _symbols << "\\sqrt";
                    Stroke path = controls({{x, -em * 0.45}, {x + em * 0.1, -em * 0.5}, {x + em * 0.28, 0},
                                            {startX - em * 0.05, top}, {startX + w, top + between(-1, 1)}});
                    root.take(Strokes{dense(path, 0.35)}, _nextSymbol++);
                }
                row.take(root, 0, 0);
                row.take(inner, startX + em * 0.1 - inner.left, 0);
                x = std::max(row.right, startX + w) + gap();
                continue;
            }
            if (functionNames().contains(cmd)) {
                // A function name written letter by letter, a little closer together.
                Piece word;
                double wx = x;
                for (QChar l : cmd.mid(1)) {
                    const Piece g = glyph(QString(l), wx, em * between(0.95, 1.05));
                    word.take(g, 0, 0);
                    wx = word.right + em * between(0.05, 0.15);
                }
                row.take(word, 0, 0);
                x = row.right + em * between(0.3, 0.5);
                // The whole word is kept, not its last letter, so the limit of \lim is centred
                // under the three letters together.
                last = word;
                lastCommand = cmd;
                continue;
            }
            const Piece g = glyph(cmd, x, em);
            row.take(g, 0, 0);
            x = row.right + gap() + (cmd == "\\int" ? em * 0.1 : 0);
            if (cmd == "\\int" || cmd == "\\sum") {
                last = g;
                lastCommand = cmd;
            }
            continue;
        }
        ++r.at;
        const Piece g = glyph(QString(c), x, em * between(0.92, 1.08));
        row.take(g, 0, 0);
        // The gap after a prime is small and fixed, so in f'(x) the bracket follows closely
        // whatever the hand's spacing.
        x = row.right + (c == '\'' ? em * 0.05 : gap());
    }
    return row;
}

// One em serves the whole page, so its lines are of like size. Symbols and their numbers start
// afresh, but the generator runs on, so a second page from the same Writer differs.
Page Writer::page(const QStringList &lines) {
    Page out;
    out.lines = lines;
    _symbols.clear();
    _nextSymbol = 0;
    const double em = between(24, 42);
    double y = between(60, 120);
    double clock = 0;
    for (int li = 0; li < lines.size(); ++li) {
        // Numbers given out from here until write() returns belong to this line, which makes
        // lineOf[k] the line of symbol k.
        const int firstSymbol = _nextSymbol;
        Piece p = write(lines[li], em);
        for (int k = firstSymbol; k < _nextSymbol; ++k)
            out.lineOf.push_back(li);
        if (p.strokes.empty())
            continue;
        // y comes in as the top of the line, and p.top is negative for ink above the baseline: 100
        // with a top of -40 puts the baseline at 140.
        y -= p.top;  // this line's baseline
        const double x0 = between(40, 120);
        const double speed = em * between(4, 8);  // em a second
        for (std::size_t k = 0; k < p.strokes.size(); ++k) {
            Stroke s = p.strokes[k];
            for (std::size_t i = 0; i < s.size(); ++i) {
                // The point before this one has already been moved, so the distance below is
                // between two points in page coordinates.
                s[i].x += x0 - p.left, s[i].y += y;
                if (i)
                    clock += 1000 * std::hypot(s[i].x - s[i - 1].x, s[i].y - s[i - 1].y) / speed;
                // Only the stored time is rounded; the clock keeps its fraction, so the errors
                // don't add up. At 6 em a second, a stroke 3 em long takes 500 ms.
                s[i].t = std::round(clock);
            }
            // The pen is lifted a little longer between symbols than within one.
            const bool sameSymbol = k + 1 < p.strokes.size() && p.owner[k + 1] == p.owner[k];
            clock += sameSymbol ? between(60, 300) : between(150, 600);
            out.strokes.push_back(std::move(s));
            out.symbolOf.push_back(p.owner[k]);
        }
        clock += between(300, 900);
        y += p.bottom + em * between(0.9, 1.4);
    }
    out.symbols = _symbols;
    return out;
}

// A way changes a Hand whose slant and jitter are already drawn, and what it doesn't set stays as
// it was. A slant of 0.36 is a lean of about 20 degrees.
const std::vector<HandWay> &handWays() {
    static const std::vector<HandWay> ways = {
        {"usual", [](Hand &) {}},
        {"left20", [](Hand &h) { h.slant = -0.36, h.slantSpread = 0.05; }},
        {"right20", [](Hand &h) { h.slant = 0.36, h.slantSpread = 0.05; }},
        {"narrow", [](Hand &h) { h.width = 0.7; }},
        {"wide", [](Hand &h) { h.width = 1.4; }},
        {"spaced", [](Hand &h) { h.spacing = 2.2; }},
        {"order", [](Hand &h) { h.reorderChance = 1, h.reverseChance = 0.5; }},
        {"lifts", [](Hand &h) { h.liftChance = 0.7; }},
        {"joined", [](Hand &h) { h.joinChance = 0.9; }},
        {"shaky", [](Hand &h) { h.jitter = 0.07; }},
    };
    return ways;
}

// Lines with a symbol that has no shape are left out, and a page with no line left is not added,
// so the result can be shorter than pages and its indexes need not match.
std::vector<Page> writeInHand(const std::vector<QStringList> &pages, const Shapes &shapes, const HandWay &way, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<Page> out;
    for (const QStringList &given : pages) {
        Hand hand;
        hand.slant = std::uniform_real_distribution<double>(-0.05, 0.25)(rng);
        hand.jitter = std::uniform_real_distribution<double>(0.0, 0.035)(rng);
        // Comes after the draws, so with one seed each way starts from the same slant, jitter and
        // Writer seed, and the results can be compared.
        way.change(hand);
        Writer writer(shapes, hand, rng());
        QStringList lines;
        for (const QString &l : given)
            if (writer.canWrite(l))
                lines << l;
        if (!lines.isEmpty())
            out.push_back(writer.page(lines));
    }
    return out;
}

// Snaps points to a grid of the given step, which must not be 0, and drops a point that falls on
// the one before: with step 2, x of 3.1 and 4.8 both become 4. The first keeps its time, and a
// stroke with points keeps at least one.
math_ink::Strokes onPixels(const math_ink::Strokes &strokes, double step) {
    math_ink::Strokes out;
    out.reserve(strokes.size());
    for (const math_ink::Stroke &s : strokes) {
        math_ink::Stroke r;
        for (math_ink::Point p : s) {
            p.x = std::round(p.x / step) * step, p.y = std::round(p.y / step) * step;
            if (r.empty() || p.x != r.back().x || p.y != r.back().y)
                r.push_back(p);
        }
        out.push_back(std::move(r));
    }
    return out;
}

std::vector<QStringList> schoolPages(int lines, unsigned seed) {
    std::mt19937 rng(seed);
    const auto n = [&](int a, int b) { return QString::number(std::uniform_int_distribution<int>(a, b)(rng)); };
    const auto pick = [&](const QStringList &l) { return l[std::uniform_int_distribution<int>(0, int(l.size()) - 1)(rng)]; };
    const QStringList vars = {"x", "y", "a", "b", "n", "t", "z", "c", "r"};
    // Each entry makes a page of one to three lines in one style. The numbers are drawn
    // independently, so the equations need not hold.
    std::vector<std::function<QStringList()>> kinds = {
        [&] { const QString v = pick(vars); return QStringList{n(2, 9) + v + "+" + n(1, 9) + "=" + n(10, 40), n(2, 9) + v + "=" + n(2, 30), v + "=" + n(1, 9)}; },
        [&] { const QString v = pick(vars); return QStringList{v + "^{2}-" + n(2, 9) + v + "+" + n(1, 9) + "=0", "(" + v + "-" + n(1, 5) + ")(" + v + "-" + n(1, 5) + ")=0"}; },
        [&] { return QStringList{n(2, 5) + "x+y=" + n(5, 20), "x-" + n(2, 4) + "y=" + n(1, 9)}; },
        [&] { return QStringList{"\\frac{" + n(1, 9) + "}{" + n(2, 9) + "}+\\frac{" + n(1, 9) + "}{" + n(2, 9) + "}=\\frac{" + n(1, 20) + "}{" + n(2, 30) + "}", "\\frac{" + pick(vars) + "}{" + n(2, 9) + "}=" + n(1, 9)}; },
        [&] { const QString v = pick(vars); return QStringList{v + "^{" + n(2, 4) + "}\\cdot " + v + "^{" + n(2, 5) + "}=" + v + "^{" + n(4, 9) + "}", pick(vars) + "_{" + n(0, 3) + "}=" + n(1, 9)}; },
        [&] { return QStringList{"\\sqrt{" + n(2, 99) + "}=" + n(2, 9), "\\sqrt{" + pick(vars) + "+" + n(1, 9) + "}=" + n(2, 9)}; },
        [&] { return QStringList{"f(x)=" + n(2, 9) + "x^{" + n(2, 4) + "}", "f'(x)=" + n(2, 30) + "x^{" + n(1, 3) + "}"}; },
        [&] { return QStringList{"\\int_{" + n(0, 2) + "}^{" + n(3, 9) + "}" + n(2, 5) + "xdx=" + n(9, 90)}; },
        [&] { return QStringList{"\\" + pick({"sin", "cos", "tan"}) + " " + pick({"30", "45", "60", "90"}) + "^{\\circ}=" + n(0, 1) + "{,}" + n(5, 9)}; },
        [&] { return QStringList{n(10, 50) + "\\%\\cdot " + n(100, 900) + "=" + n(10, 99), n(2, 9) + "0\\%=" + "0{,}" + n(2, 9)}; },
        [&] { return QStringList{n(1, 9) + "{,}" + n(1, 9) + "+" + n(1, 9) + "{,}" + n(1, 9) + "=" + n(1, 9) + "{,}" + n(1, 9)}; },
        [&] { const QString v = pick(vars); return QStringList{n(2, 9) + v + pick({"<", ">", "\\leq", "\\geq"}) + n(1, 20), v + "\\neq " + n(0, 9)}; },
        [&] { return QStringList{"A=\\pi r^{2}", "C=2\\pi r", "V=\\frac{4}{3}\\pi r^{3}"}; },
        [&] { return QStringList{"\\lim_{x\\to 0}\\frac{\\sin x}{x}=1", "\\log " + n(2, 9) + "+\\ln x=" + n(1, 9)}; },
        [&] { return QStringList{"\\Delta=b^{2}-4ac", "x=\\frac{-b\\pm\\sqrt{\\Delta}}{2a}"}; },
        [&] { return QStringList{"\\alpha+\\beta=" + n(30, 180) + "^{\\circ}", "\\theta=\\frac{\\pi}{" + n(2, 6) + "}"}; },
        [&] { return QStringList{"|x-" + n(1, 9) + "|=" + n(1, 9), "P=\\{a,b,c\\}", "[a,b]"}; },
        [&] { return QStringList{n(10, 99) + "\\div " + n(2, 9) + "=" + n(2, 30), n(2, 9) + "\\times " + n(2, 9) + "=" + n(4, 81), "B=" + n(2, 9) + "/" + n(2, 9)}; },
    };
    std::vector<QStringList> pages;
    int made = 0;
    while (made < lines) {
        QStringList page = kinds[std::size_t(std::uniform_int_distribution<int>(0, int(kinds.size()) - 1)(rng))]();
        // Cuts the last page so that the total is exactly lines: with 9 of 10 made, a page of
        // three keeps one. As made is below lines here, a line is always left.
        while (made + page.size() > lines)
            page.removeLast();
        made += int(page.size());
        pages.push_back(page);
    }
    return pages;
}

bool savePages(const QString &path, const std::vector<Page> &pages) {
    QString out = "{\"pages\":[\n";
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const Page &p = pages[i];
        QStringList quoted, strokes;
        // JSON needs a backslash doubled: \frac is stored as \\frac, and parsing gives \frac back.
        for (const QString &l : p.lines)
            quoted << "\"" + QString(l).replace("\\", "\\\\") + "\"";
        for (const Stroke &s : p.strokes) {
            QStringList pts;
            // x, y and time in threes, as ink_score::readPages takes them apart. Symbols and their
            // owners are not saved.
            for (const Point &q : s)
                pts << QString::number(q.x, 'f', 1) + "," + QString::number(q.y, 'f', 1) + "," + QString::number(qint64(q.t));
            strokes << "[" + pts.join(",") + "]";
        }
        out += (i ? ",\n" : "") + QStringLiteral("{\"lines\":[") + quoted.join(",") + "],\"strokes\":[" + strokes.join(",\n") + "]}";
    }
    out += "\n]}\n";
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // QFile::write gives -1 on an error, and the text is never empty, even without pages.
    return file.write(out.toUtf8()) > 0;
}

} // namespace ink_writer
