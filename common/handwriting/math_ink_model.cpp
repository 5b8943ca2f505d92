/*
 * Turns a symbol's strokes into a fixed row of numbers, and those into a probability per class.
 * featuresOf resamples the ink and measures it against the size and height of the writing near it,
 * which surroundingsOf works out from boxes; Model::probabilities then runs the row through a
 * network with one hidden layer. Prior holds how likely one symbol is to follow another. Model and
 * Prior fill their fields after their input has passed the checks, so refused input leaves them as
 * they were built. The weights belong to feature positions, so changing the order or scale of a
 * feature calls for newly trained weights.
 */
#include "handwriting/math_ink_model.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

extern const unsigned char kMathInkModel[];
extern const unsigned long kMathInkModelSize;
extern const unsigned char kMathInkPrior[];
extern const unsigned long kMathInkPriorSize;

namespace math_ink {
namespace {

// Both constants set the length of the feature row: 2 × 32 positions, 2 × 32 directions and 4 × 4
// × 4 grid values. Model refuses a table whose input size differs from kFeatures, so these must
// change together.
constexpr int kPoints = 32;  // points the strokes are resampled to
constexpr int kCells = 4;    // cells per side of the direction grid
constexpr double kPi = 3.14159265358979323846;

struct Sample {
    double x, y;
    double dx, dy;  // the pen's direction there, or 0, 0 on a dot
};

// Points along a stroke by length, asked for at lengths that never go back.
class Walk {
public:
    // Keeps a reference, so the stroke must outlive the walk; it must also have two points, since
    // _seg starts at 1.
    explicit Walk(const Stroke &s) : _s(s) {}
    Point at(double length) {
        // _seg is the point that ends the current segment and _start the length at which that
        // segment begins. With points at x = 0, 3 and 10, at(5) passes the first segment (3 < 5)
        // and goes (5 - 3) / 7 of the way along the second, to x = 5.
        while (_seg + 1 < _s.size() && _start + segment(_seg) < length) {
            _start += segment(_seg);
            ++_seg;
        }
        const Point &a = _s[_seg - 1], &b = _s[_seg];
        const double d = segment(_seg);
        // Repeated points make a segment of no length, which must not be divided by; the clamp
        // keeps rounding from running past the stroke's end.
        const double r = d > 0 ? std::clamp((length - _start) / d, 0.0, 1.0) : 0;
        return {a.x + (b.x - a.x) * r, a.y + (b.y - a.y) * r, 0};
    }

private:
    double segment(std::size_t i) const { return std::hypot(_s[i].x - _s[i - 1].x, _s[i].y - _s[i - 1].y); }
    const Stroke &_s;
    std::size_t _seg = 1;
    double _start = 0;
};

// kPoints points spread along the strokes by length (each stroke keeps at
// least one), with the pen's direction at each: the way from a little before
// the point to a little after it, so that the steps of a mouse's pixels,
// which run only across and down, read as the line they make.
std::vector<Sample> resample(const Strokes &strokes) {
    constexpr double kReach = 1.5;        // page units: a pixel and a half at the page's own size,
    constexpr double kReachShare = 0.08;  // and no more than this share of the symbol's larger side
    std::vector<double> lengths;
    double total = 0;
    double minX = strokes.front().front().x, maxX = minX, minY = strokes.front().front().y, maxY = minY;
    for (const Stroke &s : strokes) {
        for (const Point &p : s)
            minX = std::min(minX, p.x), maxX = std::max(maxX, p.x), minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
        double len = 0;
        for (std::size_t i = 1; i < s.size(); ++i)
            len += std::hypot(s[i].x - s[i - 1].x, s[i].y - s[i - 1].y);
        lengths.push_back(len);
        total += len;
    }
    // A symbol 10 units wide gets a reach of 0.8; from 18.75 units up, the fixed 1.5 holds.
    // Without the share, a small symbol's corners would be smoothed away.
    const double reach = std::min(kReach, kReachShare * std::max(maxX - minX, maxY - minY));
    std::vector<Sample> out;
    out.reserve(kPoints);
    const int n = int(strokes.size());
    int left = kPoints;
    for (int k = 0; k < n && left > 0; ++k) {
        const Stroke &s = strokes[std::size_t(k)];
        const double length = lengths[std::size_t(k)];
        const double share = total > 0 ? kPoints * length / total : double(kPoints) / n;
        // The upper bound keeps a point for each stroke still to come, and the last stroke takes
        // what remains. A long stroke followed by a dot has a share of 32 but gets 31, leaving 1
        // for the dot. Three dots have no length to share by, so they split evenly: 11, 11 and 10.
        int count = k == n - 1 ? left : std::clamp(int(std::lround(share)), 1, std::max(1, left - (n - 1 - k)));
        left -= count;
        if (s.size() == 1 || length <= 0) {
            for (int i = 0; i < count; ++i)
                out.push_back({s.front().x, s.front().y, 0, 0});
            continue;
        }
        const double step = count > 1 ? length / (count - 1) : 0;
        // Three walks, because each can only move forward: the points behind, at and ahead of the
        // pen each advance steadily, but asking one walk for all three would send it back.
        Walk here(s), before(s), after(s);
        for (int i = 0; i < count; ++i) {
            // A single point sits at the middle of its stroke. If the pen comes back to the same
            // place within the reach, c is 0 and the direction stays 0, 0.
            const double at = count > 1 ? step * i : length / 2;
            const Point p = here.at(at), from = before.at(std::max(0.0, at - reach)), to = after.at(std::min(length, at + reach));
            const double c = std::hypot(to.x - from.x, to.y - from.y);
            out.push_back({p.x, p.y, c > 0 ? (to.x - from.x) / c : 0, c > 0 ? (to.y - from.y) / c : 0});
        }
    }
    while (int(out.size()) < kPoints)
        out.push_back(out.empty() ? Sample{0, 0, 0, 0} : out.back());
    return out;
}

// Moves the caller's pointer on by four bytes and does not check for the end: Model's constructor
// compares the sizes first. Copying the bits avoids reading a float from an unaligned address.
float readFloat(const char *&at) {
    quint32 bits = qFromLittleEndian<quint32>(at);
    at += 4;
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

} // namespace

// Takes a copy because nth_element reorders it. An even count gives the upper of the two middle
// values: 1, 2, 3, 4 gives 3.
double medianOf(std::vector<double> v, double fallback) {
    if (v.empty())
        return fallback;
    std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
    return v[v.size() / 2];
}

std::vector<InkBox> strokeBoxes(const Strokes &strokes) {
    std::vector<InkBox> out;
    out.reserve(strokes.size());
    for (const Stroke &s : strokes) {
        if (s.empty()) {
            // An empty stroke still gets a box, so that box i belongs to stroke i.
            out.push_back({});
            continue;
        }
        InkBox b{s.front().x, s.front().y, s.front().x, s.front().y};
        for (const Point &p : s)
            b = {std::min(b.left, p.x), std::min(b.top, p.y), std::max(b.right, p.x), std::max(b.bottom, p.y)};
        out.push_back(b);
    }
    return out;
}

std::vector<Surroundings> surroundingsOf(const std::vector<InkBox> &boxes) {
    constexpr int reach = 4;  // symbols on each side
    // Flat marks (bars, dashes) tell nothing of the size of the writing.
    const auto tells = [](const InkBox &b) { return b.bottom - b.top >= 0.35 * (b.right - b.left); };
    std::vector<double> heights;
    heights.reserve(boxes.size());
    for (const InkBox &b : boxes)
        if (tells(b))
            heights.push_back(b.bottom - b.top);
    // The floor keeps the size above zero, which featuresOf needs to tell known surroundings from
    // unknown ones.
    const double pageEm = std::max(1e-6, medianOf(heights, 1));
    std::vector<Surroundings> out(boxes.size());
    std::vector<double> h, mid;
    for (int i = 0; i < int(boxes.size()); ++i) {
        h.clear(), mid.clear();
        const double own = (boxes[std::size_t(i)].top + boxes[std::size_t(i)].bottom) / 2;
        // Neighbours are counted by place in the list, not by distance, so the boxes must come in
        // an order where near entries are near on the page.
        for (int j = std::max(0, i - reach); j <= std::min(int(boxes.size()) - 1, i + reach); ++j) {
            const InkBox &b = boxes[std::size_t(j)];
            const double m = (b.top + b.bottom) / 2;
            // Leaves out what sits on another level: with a pageEm of 20, a box whose middle is
            // more than 32 units higher or lower.
            if (std::abs(m - own) > 1.6 * pageEm)
                continue;
            if (tells(b))
                h.push_back(b.bottom - b.top);
            mid.push_back(m);
        }
        // The box itself is at distance 0, so mid holds at least its own middle; h can be empty
        // when the marks nearby are flat, and the page's size then stands in.
        out[std::size_t(i)] = {std::max(1e-6, medianOf(h, pageEm)), medianOf(mid, own)};
    }
    return out;
}

// Every stroke must have a point. The values are pushed in a fixed order that the weights rely on.
std::vector<float> featuresOf(const Strokes &strokes, const Surroundings &around) {
    std::vector<float> f;
    f.reserve(kFeatures);
    const std::vector<Sample> pts = resample(strokes);
    double minX = pts[0].x, maxX = minX, minY = pts[0].y, maxY = minY;
    // The box comes from the written points, since the resampled ones can miss a tip or a corner.
    for (const Stroke &s : strokes)
        for (const Point &p : s)
            minX = std::min(minX, p.x), maxX = std::max(maxX, p.x), minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    const double w = maxX - minX, h = maxY - minY;
    const double scale = std::max({w, h, 1e-9});
    const double cx = (minX + maxX) / 2, cy = (minY + maxY) / 2;
    // The shape, in its box scaled by its larger side, and the pen's way along it.
    for (const Sample &p : pts)
        f.push_back(float((p.x - cx) / scale)), f.push_back(float((p.y - cy) / scale));
    for (const Sample &p : pts)
        f.push_back(float(p.dx)), f.push_back(float(p.dy));
    // Where the ink runs in which direction, whatever the order it was written in.
    std::array<float, kCells * kCells * 4> grid{};
    for (const Sample &p : pts) {
        if (p.dx == 0 && p.dy == 0)
            continue;
        // Positions run from 0 to 1 across the box; the far edge gives 4 and is clamped into cell
        // 3.
        const int gx = std::clamp(int(((p.x - cx) / scale + 0.5) * kCells), 0, kCells - 1);
        const int gy = std::clamp(int(((p.y - cy) / scale + 0.5) * kCells), 0, kCells - 1);
        double angle = std::atan2(p.dy, p.dx);
        // Folds opposite directions together, so a bar drawn leftward counts like one drawn
        // rightward: an angle of pi rounds to 4, and 4 % 4 is bin 0. Up and down both land in bin
        // 2.
        if (angle < 0)
            angle += kPi;
        const int bin = int(std::lround(angle / (kPi / 4))) % 4;
        grid[std::size_t((gy * kCells + gx) * 4 + bin)] += 4.0f / kPoints;
    }
    f.insert(f.end(), grid.begin(), grid.end());
    // The added 5% keeps the logarithm finite for flat ink: a level bar gives ln(0.05 / 1.05),
    // about -3.04.
    f.push_back(float(std::log((h + 0.05 * scale) / (w + 0.05 * scale))));
    const int n = int(strokes.size());
    // One of four slots is set, the last standing for four strokes or more: five strokes give 0,
    // 0, 0, 1.
    for (int k = 1; k <= 4; ++k)
        f.push_back(n == k || (k == 4 && n > 4) ? 1.0f : 0.0f);
    // The symbol's size and height against the writing around it.
    const double em = around.em > 0 ? around.em : std::max(h, 1e-6);
    const double middle = around.em > 0 ? around.middle : cy;
    f.push_back(float(std::log(std::max(h, 0.02 * em) / em)));
    f.push_back(float(std::log(std::max(w, 0.02 * em) / em)));
    f.push_back(float(std::clamp((minY - middle) / em, -3.0, 3.0)));
    f.push_back(float(std::clamp((maxY - middle) / em, -3.0, 3.0)));
    f.push_back(float(std::clamp((cy - middle) / em, -3.0, 3.0)));
    // How the strokes make one shape: the smallest against the whole, the
    // widest gap between a stroke and those before it, the longest lift of
    // the pen (seconds), and the last stroke's size.
    const double diag = std::max(std::hypot(w, h), 1e-9);
    double smallest = 1, gap = 0, lift = 0, lastSize = 1;
    InkBox before{};
    for (std::size_t k = 0; k < strokes.size(); ++k) {
        const Stroke &s = strokes[k];
        InkBox b{s.front().x, s.front().y, s.front().x, s.front().y};
        for (const Point &p : s)
            b = {std::min(b.left, p.x), std::min(b.top, p.y), std::max(b.right, p.x), std::max(b.bottom, p.y)};
        const double size = std::hypot(b.right - b.left, b.bottom - b.top) / diag;
        smallest = std::min(smallest, size);
        lastSize = size;
        if (k > 0) {
            // The gap on each axis is 0 where the boxes overlap. If the earlier ink ends at x = 10
            // and this stroke starts at 13, dx is 3.
            const double dx = std::max({0.0, b.left - before.right, before.left - b.right});
            const double dy = std::max({0.0, b.top - before.bottom, before.top - b.bottom});
            gap = std::max(gap, std::hypot(dx, dy) / diag);
            lift = std::max(lift, (s.front().t - strokes[k - 1].back().t) / 1000.0);
            // Grows to cover all strokes so far, so the next gap is measured to their joint box,
            // not to the previous stroke alone.
            before = {std::min(before.left, b.left), std::min(before.top, b.top), std::max(before.right, b.right),
                      std::max(before.bottom, b.bottom)};
        } else {
            before = b;
        }
    }
    f.push_back(float(smallest));
    f.push_back(float(std::min(gap, 2.0)));
    f.push_back(float(std::clamp(lift, 0.0, 2.0)));
    f.push_back(float(lastSize));
    return f;
}

Model::Model(const QByteArray &bytes) {
    const char *at = bytes.constData();
    const char *end = at + bytes.size();
    if (bytes.size() < 16 || std::memcmp(at, "VMI1", 4) != 0)
        return;
    at += 4;
    const auto readInt = [&] {
        const qint32 v = qFromLittleEndian<qint32>(at);
        at += 4;
        return int(v);
    };
    const int in = readInt(), hidden = readInt(), classes = readInt();
    if (in != kFeatures || hidden <= 0 || hidden > 4096 || classes <= 1 || classes > 1000)
        return;
    const int namesSize = readInt();
    // Checked before the names are read, as the length comes from the data itself.
    if (namesSize < 0 || namesSize > end - at)
        return;
    const QStringList names = QString::fromUtf8(at, namesSize).split(u'\n');
    at += namesSize;
    // Mean and scale, then the weights and biases of both layers, in the order they are read
    // below. The bytes left must match this count exactly, which is what lets readFloat go
    // unchecked. Names are split at line breaks, so a trailing one would add an empty name and
    // fail the count.
    const qint64 floats = qint64(in) * 2 + qint64(hidden) * in + hidden + qint64(classes) * hidden + classes;
    if (names.size() != classes || end - at != floats * 4)
        return;
    const auto readFloats = [&](std::vector<float> &v, qint64 count) {
        v.resize(std::size_t(count));
        for (float &x : v)
            x = readFloat(at);
    };
    readFloats(_mean, in);
    readFloats(_scale, in);
    readFloats(_w1, qint64(hidden) * in);
    readFloats(_b1, hidden);
    readFloats(_w2, qint64(classes) * hidden);
    readFloats(_b2, classes);
    _in = in;
    _hidden = hidden;
    _classes = names;
}

std::vector<float> Model::probabilities(const std::vector<float> &features) const {
    const int classes = int(_classes.size());
    std::vector<float> x(static_cast<std::size_t>(_in), 0.0f);
    // Missing features stay 0, which after the shift means the average value; extra ones are
    // ignored.
    for (int i = 0; i < _in && i < int(features.size()); ++i)
        x[std::size_t(i)] = (features[std::size_t(i)] - _mean[std::size_t(i)]) * _scale[std::size_t(i)];
    std::vector<float> hidden(static_cast<std::size_t>(_hidden));
    for (int j = 0; j < _hidden; ++j) {
        const float *row = &_w1[std::size_t(j) * std::size_t(_in)];
        float sum = _b1[std::size_t(j)];
        for (int i = 0; i < _in; ++i)
            sum += row[i] * x[std::size_t(i)];
        hidden[std::size_t(j)] = std::max(0.0f, sum);
    }
    std::vector<float> out(static_cast<std::size_t>(classes));
    float top = -1e30f;
    for (int c = 0; c < classes; ++c) {
        const float *row = &_w2[std::size_t(c) * std::size_t(_hidden)];
        float sum = _b2[std::size_t(c)];
        for (int j = 0; j < _hidden; ++j)
            sum += row[j] * hidden[std::size_t(j)];
        out[std::size_t(c)] = sum;
        top = std::max(top, sum);
    }
    float total = 0;
    // Subtracting the top score makes the largest term exp(0) = 1, so nothing overflows and the
    // total is not 0. Scores 2 and 0 become 1 and 0.135, then 0.88 and 0.12.
    for (float &v : out)
        total += v = std::exp(v - top);
    for (float &v : out)
        v /= total;
    return out;
}

const Model &shippedModel() {
    // Built on the first call and then shared; fromRawData wraps the linked array without copying
    // it.
    static const Model model(QByteArray::fromRawData(reinterpret_cast<const char *>(kMathInkModel), qsizetype(kMathInkModelSize)));
    return model;
}

// The table: a first line of symbols, tab-separated ("^" the line's edge),
// then a line per symbol, that symbol first and then log10 P(next | it) in
// hundredths for each symbol of the first line.
Prior::Prior(const QByteArray &text) {
    const QList<QByteArray> rows = text.split('\n');
    if (rows.isEmpty())
        return;
    QStringList symbols = QString::fromUtf8(rows.front()).split('\t');
    const std::size_t n = std::size_t(symbols.size());
    std::vector<double> logP(n * n, 0.0);
    for (std::size_t r = 0; r < n; ++r) {
        // A missing row leaves the prior unfilled, while rows past the last symbol, such as the
        // one a final line break makes, are ignored.
        if (int(r) + 1 >= rows.size())
            return;
        const QList<QByteArray> cells = rows[qsizetype(r) + 1].split('\t');
        // Rows must follow the order of the first line, so that one index serves a symbol both as
        // row (before) and as column (next).
        if (std::size_t(cells.size()) != n + 1 || QString::fromUtf8(cells.front()) != symbols[qsizetype(r)])
            return;
        for (std::size_t c = 0; c < n; ++c) {
            bool ok = false;
            const double v = cells[qsizetype(c) + 1].toDouble(&ok);
            if (!ok)
                return;
            // Hundredths of log10 become natural logarithms: -150 is -1.5 × 2.303 = -3.45, a
            // chance of about 0.03.
            logP[r * n + c] = v / 100.0 * std::log(10.0);
        }
    }
    _symbols = std::move(symbols);
    _size = int(n);
    _logP = std::move(logP);
}

// An empty symbol asks for the line's edge; one that is not in the table gives -1, which callers
// must check before using it as an index.
int Prior::indexOf(const QString &symbol) const {
    return int(_symbols.indexOf(symbol.isEmpty() ? QStringLiteral("^") : symbol));
}

const Prior &shippedPrior() {
    static const Prior prior(QByteArray::fromRawData(reinterpret_cast<const char *>(kMathInkPrior), qsizetype(kMathInkPriorSize)));
    return prior;
}

} // namespace math_ink
