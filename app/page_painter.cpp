#include "page_painter.h"

#include "text_font.h"
#include "page_painter_raster.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QTextLayout>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <optional>

namespace {

using page_painter_raster::CoverageMask;

constexpr quint32 textColor = 0xFF223D43;
constexpr quint32 boxOutlineColor = 0xFFC8D5CF;
constexpr double lineHeightFactor = 1.4;

double distance(QPointF a, QPointF b)
{
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    return std::sqrt(dx * dx + dy * dy);
}

// The stroke's RGB with the alpha its kind asks for; the stored alpha byte is ignored.
QColor rgbWithAlpha(quint32 argb, double alpha)
{
    QColor color(int((argb >> 16) & 0xFF), int((argb >> 8) & 0xFF), int(argb & 0xFF));
    color.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
    return color;
}

double strokeAlpha(const InkStroke &stroke, double pencilOpacity)
{
    if (stroke.marker)
        return 0.3;
    if (stroke.penStyle == PenStyle::pencil)
        return pencilOpacity;
    return 1;
}

// Where the shapes of strokes go: on raster canvases into a coverage mask,
// blended once per fill (QPainter's antialiased filling is what costs there);
// on other canvases (PDF, pictures) straight to QPainter. Either way each
// fill below is one layer over what is already drawn.
struct Ink {
    QPainter &canvas;
    CoverageMask *mask = nullptr;
};

void fillCircle(Ink &ink, QPointF centre, double radius, const QColor &color)
{
    if (ink.mask) {
        ink.mask->addEllipse(centre, radius, radius);
        ink.mask->fill(color);
        return;
    }
    ink.canvas.setPen(Qt::NoPen);
    ink.canvas.setBrush(color);
    ink.canvas.drawEllipse(centre, radius, radius);
}

void fillPolygon(Ink &ink, const QPolygonF &polygon, const QColor &color)
{
    if (ink.mask) {
        ink.mask->addPolygon(polygon.constData(), std::size_t(polygon.size()));
        ink.mask->fill(color);
        return;
    }
    ink.canvas.setPen(Qt::NoPen);
    ink.canvas.setBrush(color);
    ink.canvas.drawPolygon(polygon, Qt::WindingFill);
}

// Lines with round caps and joins. Wide lines are filled as outline
// polygons built here: on handwriting, Qt's general path stroker is several
// times slower. Lines at most one device pixel wide go through a pen, which
// Qt draws on its fast hairline path (at the line's width as opacity), also
// when the other shapes go through a coverage mask.
class RoundLine {
public:
    explicit RoundLine(const QPainter &canvas) : RoundLine(canvas.deviceTransform()) {}
    explicit RoundLine(const QTransform &t)
    {
        _scale = std::sqrt(std::abs(t.m11() * t.m22() - t.m12() * t.m21()));
        if (!(_scale > 0) || !std::isfinite(_scale))
            _scale = 1;
    }

    // Page units that stay under a fifth of a device pixel.
    double tolerance() const { return 0.2 / _scale; }

    // Whether a line of this width covers at most one device pixel.
    bool isThin(double width) const { return width * _scale <= 1; }

    // A pen for a thin line: its device width set directly (a cosmetic pen),
    // which keeps Qt on its fast path even when the two scale factors differ.
    QPen hairline(const QColor &color, double width) const
    {
        QPen pen(color, width * _scale, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        pen.setCosmetic(true);
        return pen;
    }

    void draw(Ink &ink, const QPointF *points, std::size_t count, double width, const QColor &color) const
    {
        if (count == 0)
            return;
        QPainter &canvas = ink.canvas;
        if (ink.mask && isThin(width)) { // the canvas draws in device pixels
            const QTransform &device = ink.mask->deviceTransform();
            _points.clear();
            for (std::size_t i = 0; i < count; ++i)
                _points.push_back(device.map(points[i]));
            points = _points.data();
        } else if (ink.mask) {
            addTo(*ink.mask, points, count, width);
            ink.mask->fill(color);
            return;
        }
        if (isThin(width)) {
            canvas.setBrush(Qt::NoBrush);
            canvas.setPen(hairline(color, width));
            if (count == 1)
                canvas.drawPoint(points[0]);
            else
                canvas.drawPolyline(points, int(count));
            return;
        }
        prepare(points, count);
        const double r = width / 2;
        canvas.setPen(Qt::NoPen);
        canvas.setBrush(color);
        if (_points.size() == 1) {
            canvas.drawEllipse(_points.front(), r, r);
            return;
        }
        prepareArcs(r);
        // Opaque lines are filled in short overlapping pieces (the rasteriser
        // slows down sharply on long outlines); translucent ones in one
        // piece so that no part is blended twice.
        const std::size_t last = _points.size() - 1;
        const std::size_t piece = color.alpha() == 255 ? pieceSegments : last;
        for (std::size_t a = 0; a < last; a += piece) {
            const std::size_t b = std::min(last, a + piece + 1);
            outline(a, b, r);
            canvas.drawPolygon(_outline.data(), int(_outline.size()), Qt::WindingFill);
            if (b == last)
                break;
        }
    }

    // Adds the outline of a line wider than thin to a mask, in one piece.
    void addTo(CoverageMask &mask, const QPointF *points, std::size_t count, double width) const
    {
        if (count == 0)
            return;
        prepare(points, count);
        const double r = width / 2;
        if (_points.size() == 1) {
            mask.addEllipse(_points.front(), r, r);
            return;
        }
        prepareArcs(r);
        outline(0, _points.size() - 1, r);
        mask.addPolygon(_outline.data(), _outline.size());
    }

private:
    static constexpr std::size_t pieceSegments = 12;

    // The points without repeats, and the normals and lengths of the segments between them.
    void prepare(const QPointF *points, std::size_t count) const
    {
        _points.clear();
        for (std::size_t i = 0; i < count; ++i) {
            if (_points.empty() || _points.back() != points[i])
                _points.push_back(points[i]);
        }
        _normals.resize(_points.size() - 1);
        _lengths.resize(_points.size() - 1);
        for (std::size_t i = 0; i + 1 < _points.size(); ++i) {
            const QPointF d = _points[i + 1] - _points[i];
            const double length = std::sqrt(d.x() * d.x() + d.y() * d.y());
            _normals[i] = QPointF(-d.y() / length, d.x() / length);
            _lengths[i] = length;
        }
    }

    // Angle steps that keep arcs within a tenth of a device pixel of the circle.
    void prepareArcs(double r) const
    {
        _step = 2 * std::acos(std::max(0.0, 1 - 0.1 / (r * _scale)));
        _step = std::clamp(_step, std::numbers::pi / 64, std::numbers::pi / 2);
        _cosStep = std::cos(_step);
        const int n = int(std::ceil(std::numbers::pi / _step));
        _cap.resize(std::size_t(n) + 1);
        for (int k = 0; k <= n; ++k) { // half a turn, clockwise on screen
            const double a = -std::numbers::pi * k / n;
            _cap[std::size_t(k)] = QPointF(std::cos(a), std::sin(a));
        }
    }

    static QPointF rotate(QPointF v, QPointF by) // by = (cos, sin)
    {
        return QPointF(v.x() * by.x() - v.y() * by.y(), v.x() * by.y() + v.y() * by.x());
    }

    // Half a circle around c from the unit direction u, turning the same way as the outline.
    void cap(QPointF c, QPointF u, double r) const
    {
        for (const QPointF &by : _cap)
            _outline.push_back(c + rotate(u, by) * r);
    }

    // The outer side of a join: an arc around c from unit u to unit v, more
    // than one step apart. Kept out of side(), which runs for every point.
    [[gnu::noinline]] void join(QPointF c, QPointF u, QPointF v, double r) const
    {
        const double dot = u.x() * v.x() + u.y() * v.y();
        const double sweep = std::atan2(u.x() * v.y() - u.y() * v.x(), dot);
        const int n = int(std::ceil(std::abs(sweep) / _step));
        const QPointF by(std::cos(sweep / n), std::sin(sweep / n));
        QPointF w = u;
        for (int k = 0; k < n; ++k) {
            _outline.push_back(c + w * r);
            w = rotate(w, by);
        }
        _outline.push_back(c + v * r);
    }

    // One side of the join at point i, seen from the side whose normals are
    // u (before) and v (after); `outer` when the line bends away from it.
    // Small bends take the miter point; a larger outer bend an arc; a larger
    // inner bend goes through the join point itself, which the nonzero rule
    // fills correctly whatever the lengths of the segments.
    // The normals are _normals[before] and _normals[after] times `sign`.
    void side(std::size_t i, std::size_t before, std::size_t after, double sign, bool outer, double r) const
    {
        const QPointF c = _points[i];
        const QPointF u = _normals[before] * sign, v = _normals[after] * sign;
        const double dot = u.x() * v.x() + u.y() * v.y();
        const QPointF sum = u + v;
        // |u + v|² = 4 cos²(bend / 2); the miter point is c + (u + v) × r / (2 cos²(bend / 2)).
        const double sum2 = sum.x() * sum.x() + sum.y() * sum.y();
        if (outer) {
            if (dot >= _cosStep) { // within one step: the miter point is close enough
                _outline.push_back(c + sum * (2 * r / sum2));
                return;
            }
            join(c, u, v, r);
            return;
        }
        // The inner miter point lies on both offset edges when it does not
        // reach past either segment: r × tan(bend / 2) within their lengths
        // (compared squared, for bends under 120°).
        if (sum2 > 1) {
            const double shorter = std::min(_lengths[i - 1], _lengths[i]);
            if (r * r * (4 - sum2) <= shorter * shorter * sum2) {
                _outline.push_back(c + sum * (2 * r / sum2));
                return;
            }
        }
        _outline.push_back(c + u * r);
        _outline.push_back(c);
        _outline.push_back(c + v * r);
    }

    // The outline of _points[a..b]: one side forward, the end cap, the other
    // side back, the start cap, all turning the same way so that the nonzero
    // rule fills every overlap once.
    void outline(std::size_t a, std::size_t b, double r) const
    {
        const auto &p = _points;
        const auto &n = _normals;
        auto cross = [&](std::size_t i) { // turn at point i: > 0 bends towards the +normal side
            return n[i - 1].x() * n[i].y() - n[i - 1].y() * n[i].x();
        };
        _outline.clear();
        _outline.push_back(p[a] + n[a] * r);
        for (std::size_t i = a + 1; i < b; ++i)
            side(i, i - 1, i, 1, cross(i) < 0, r);
        cap(p[b], n[b - 1], r);
        for (std::size_t i = b - 1; i > a; --i)
            side(i, i, i - 1, -1, cross(i) > 0, r);
        cap(p[a], -n[a], r);
    }

    double _scale = 1;
    // Scratch state reused from line to line.
    mutable double _step = 1, _cosStep = 0;
    mutable std::vector<QPointF> _cap;
    mutable std::vector<QPointF> _points;
    mutable std::vector<QPointF> _normals;
    mutable std::vector<double> _lengths;
    mutable std::vector<QPointF> _outline;
};

// The smoothed path as a polyline: quadratic curves through the midpoints of
// the points, straight where a segment is longer than 40 units.
template <typename Points>
void flattenSmoothed(const Points &p, double tolerance, std::vector<QPointF> &out)
{
    auto squared = [](QPointF v) { return v.x() * v.x() + v.y() * v.y(); };
    out.clear();
    out.push_back(p.front());
    const std::size_t n = p.size();
    // A curve bent by |from - 2 control + to| strays from k chords by at most
    // a quarter of that divided by k squared.
    const double reach = 16 * tolerance * tolerance;
    for (std::size_t i = 1; i + 1 < n; ++i) {
        if (squared(p[i] - p[i - 1]) > 1600 || squared(p[i + 1] - p[i]) > 1600) {
            out.push_back(p[i]);
            continue;
        }
        const QPointF from = out.back();
        const QPointF control = p[i];
        const QPointF to = (p[i] + p[i + 1]) / 2;
        const double bend = squared(from - 2 * control + to);
        int steps = 1;
        while (steps < 64 && reach * steps * steps * steps * steps < bend)
            ++steps;
        for (int k = 1; k <= steps; ++k) {
            const double t = double(k) / steps;
            const double u = 1 - t;
            out.push_back(from * (u * u) + control * (2 * u * t) + to * (t * t));
        }
    }
    out.push_back(p.back());
}

// Per-point speed or pressure drive, normal and smoothing rate shared by the
// fountain outline and the brush bristles.
struct Dynamics {
    std::vector<double> drive;    // pressure, or a value that falls as the pen speeds up
    std::vector<QPointF> normal;  // unit normal of the local tangent
    std::vector<double> rate;     // how fast widths follow their target
    std::vector<double> angle;    // direction of the local tangent
};

Dynamics dynamicsOf(const InkStroke &stroke)
{
    const auto &p = stroke.points;
    const std::size_t n = p.size();
    const bool timed = stroke.times.size() == n;
    bool pressured = false;
    if (stroke.pressures.size() == n && n > 0) {
        const auto [lo, hi] = std::minmax_element(stroke.pressures.begin(), stroke.pressures.end());
        pressured = *hi - *lo > 0.03;
    }
    Dynamics d;
    d.drive.resize(n);
    d.normal.resize(n);
    d.rate.resize(n);
    d.angle.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double segment = i == 0 ? 0.0 : distance(p[i - 1], p[i]);
        double dt = 16;
        if (i >= 1 && timed)
            dt = std::clamp(double(stroke.times[i] - stroke.times[i - 1]), 4.0, 80.0);
        d.drive[i] = pressured ? stroke.pressures[i] : 1.0 / ((segment / dt) * 0.8 + 1.0);
        const QPointF tangent = p[std::min(i + 1, n - 1)] - p[i == 0 ? 0 : i - 1];
        const double length = std::sqrt(tangent.x() * tangent.x() + tangent.y() * tangent.y());
        d.normal[i] = length >= 0.001 ? QPointF(-tangent.y() / length, tangent.x() / length) : QPointF(0, 1);
        d.angle[i] = std::atan2(tangent.y(), tangent.x());
        d.rate[i] = i == 0 ? 1.0 : std::clamp(segment / (segment + 5.0), 0.1, 1.0);
    }
    return d;
}

void _paintFountain(Ink &ink, const InkStroke &stroke, const QColor &color)
{
    const auto &p = stroke.points;
    const std::size_t n = p.size();
    const Dynamics d = dynamicsOf(stroke);
    const bool calligraphy = stroke.penStyle == PenStyle::calligraphy;
    QPolygonF outline(int(2 * n));
    double f = 1;
    for (std::size_t i = 0; i < n; ++i) {
        const double a = std::abs(std::sin(d.angle[i] - std::numbers::pi / 4)) * 0.9 + 0.4;
        const double target = calligraphy ? a : (d.drive[i] * 0.7 + 0.65) * (a * 0.3 + 0.75);
        f += (target - f) * d.rate[i];
        const QPointF half = d.normal[i] * (stroke.width * f / 2);
        outline[int(i)] = p[i] + half;
        outline[int(2 * n - 1 - i)] = p[i] - half;
    }
    fillPolygon(ink, outline, color);
    const double startRadius = distance(outline[0], outline[int(2 * n - 1)]) / 2;
    const double endRadius = distance(outline[int(n - 1)], outline[int(n)]) / 2;
    fillCircle(ink, p.front(), startRadius, color);
    fillCircle(ink, p.back(), endRadius, color);
}

void _paintBrush(Ink &ink, const InkStroke &stroke)
{
    static constexpr double offsets[5] = {-0.42, -0.2, 0, 0.2, 0.42};
    const auto &p = stroke.points;
    const std::size_t n = p.size();
    const double w = stroke.width;
    const Dynamics d = dynamicsOf(stroke);
    const QColor color = rgbWithAlpha(stroke.color, 0.26);
    QPolygonF ribbon(int(2 * n));
    for (int b = 0; b < 5; ++b) {
        double h = 1;
        for (std::size_t j = 0; j < n; ++j) {
            h += (d.drive[j] * 1.1 + 0.25 - h) * d.rate[j];
            const double q = w * h * 0.22;
            const double jitter = (double((b * 29 + int(j) * 13) % 7) / 6.0 - 0.5) * w * 0.12;
            const double c = offsets[b] * w + jitter;
            ribbon[int(j)] = p[j] + d.normal[j] * (c + q);
            ribbon[int(2 * n - 1 - j)] = p[j] + d.normal[j] * (c - q);
        }
        fillPolygon(ink, ribbon, color);
    }
}

void _paintPencil(Ink &ink, const InkStroke &stroke, double pencilOpacity, const RoundLine &line)
{
    const auto &p = stroke.points;
    const double w = stroke.width;
    const double grain = std::max(0.07 * w, 0.25);
    const QColor grainColor = rgbWithAlpha(stroke.color, 0.2);
    for (std::size_t i = 1; i < p.size(); ++i) {
        const QPointF from = p[i - 1];
        const QPointF delta = p[i] - from;
        const double length = std::sqrt(delta.x() * delta.x() + delta.y() * delta.y());
        const double d = double((37 * i) % 11) / 10.0;
        const QPointF segment[2] = {from, p[i]};
        line.draw(ink, segment, 2, (d * 0.18 + 0.76) * w, rgbWithAlpha(stroke.color, (d * 0.3 + 0.7) * pencilOpacity));
        if (length <= 0)
            continue;
        const int count = std::clamp(int(std::ceil(length / 3)), 1, 32);
        const QPointF normal(-delta.y() / length, delta.x() / length);
        if (!ink.mask) {
            ink.canvas.setPen(Qt::NoPen);
            ink.canvas.setBrush(grainColor);
        }
        for (int k = 0; k < count; ++k) {
            const int o = int((17 * i + 13 * std::size_t(k)) % 23);
            const double t = (k + 0.5) / count;
            const double jitter = (o / 22.0 - 0.5) * w;
            const QPointF centre = from + delta * t + normal * jitter;
            if (ink.mask) {
                ink.mask->addEllipse(centre, grain, grain);
                ink.mask->fill(grainColor); // each grain is its own layer
            } else {
                ink.canvas.drawEllipse(centre, grain, grain);
            }
        }
    }
}

// A polyline measured along its length, for dotted and dashed strokes.
class MeasuredLine {
public:
    explicit MeasuredLine(std::vector<QPointF> points) : _points(std::move(points))
    {
        _at.reserve(_points.size());
        double total = 0;
        _at.push_back(0);
        for (std::size_t i = 1; i < _points.size(); ++i) {
            total += distance(_points[i - 1], _points[i]);
            _at.push_back(total);
        }
    }
    double length() const { return _at.back(); }

    QPointF pointAt(double distanceAlong) const
    {
        const std::size_t i = segmentAt(distanceAlong);
        return interpolate(i, distanceAlong);
    }

    // The piece of the line between two distances along it.
    void piece(double from, double to, std::vector<QPointF> &out) const
    {
        out.clear();
        std::size_t i = segmentAt(from);
        out.push_back(interpolate(i, from));
        while (i + 1 < _points.size() && _at[i + 1] < to) {
            ++i;
            out.push_back(_points[i]);
        }
        out.push_back(interpolate(std::min(i, _points.size() - 2), to));
    }

private:
    // Index of the segment (i to i + 1) holding the distance.
    std::size_t segmentAt(double distanceAlong) const
    {
        const auto it = std::upper_bound(_at.begin(), _at.end(), distanceAlong);
        std::size_t i = it == _at.begin() ? 0 : std::size_t(it - _at.begin()) - 1;
        return std::min(i, _points.size() - 2);
    }
    QPointF interpolate(std::size_t i, double distanceAlong) const
    {
        const double span = _at[i + 1] - _at[i];
        const double t = span > 0 ? std::clamp((distanceAlong - _at[i]) / span, 0.0, 1.0) : 0.0;
        return _points[i] + (_points[i + 1] - _points[i]) * t;
    }

    std::vector<QPointF> _points;
    std::vector<double> _at; // distance along the line at each point
};

// Dots and dashes never overlap: a mask takes them all in one fill.
void _paintPattern(Ink &ink, const InkStroke &stroke, const QColor &color, const RoundLine &round)
{
    const auto &p = stroke.points;
    MeasuredLine line(stroke.straight ? std::vector<QPointF>{p.front(), p.back()} : p.toVector());
    const double w = stroke.width;
    const double length = line.length();
    if (stroke.penStyle == PenStyle::dotted) {
        const double step = 2.5 * w;
        if (ink.mask) {
            for (int k = 0; k * step < length; ++k)
                ink.mask->addEllipse(line.pointAt(k * step), w / 2, w / 2);
            ink.mask->fill(color);
            return;
        }
        ink.canvas.setPen(Qt::NoPen);
        ink.canvas.setBrush(color);
        for (int k = 0; k * step < length; ++k)
            ink.canvas.drawEllipse(line.pointAt(k * step), w / 2, w / 2);
        return;
    }
    const double step = 5 * w;
    const bool together = ink.mask && !round.isThin(w);
    std::vector<QPointF> dash;
    for (int k = 0; k * step < length; ++k) {
        const double from = k * step;
        line.piece(from, std::min(from + 2.5 * w, length), dash);
        if (together)
            round.addTo(*ink.mask, dash.data(), dash.size(), w);
        else
            round.draw(ink, dash.data(), dash.size(), w, color);
    }
    if (together)
        ink.mask->fill(color);
}


// One left-to-right text block wrapped to a width, its lines 1.4 × size apart.
// `keepGlyphs` keeps the shaped glyphs for drawing the layout more than once
// (otherwise drawing shapes the lines again).
std::unique_ptr<QTextLayout> layOutTextBlock(QString text, const QString &family, double size, double wrapWidth,
                                             const QPaintDevice *device, bool keepGlyphs)
{
    text.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    text.replace(QLatin1Char('\r'), QChar::LineSeparator);
    const QFont font = text_font::forFamily(family, size, device);
    auto layout = std::make_unique<QTextLayout>(text, font, device);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(Qt::LeftToRight);
    layout->setTextOption(option);
    layout->setCacheEnabled(keepGlyphs);
    const QFontMetricsF metrics(font, device);
    const double lineHeight = size * lineHeightFactor;
    const double ascent = metrics.ascent();
    const double descent = metrics.descent();
    // The line box's extra height is shared in proportion to ascent and descent.
    const double baseline = ascent + descent > 0 ? ascent / (ascent + descent) * lineHeight : lineHeight;
    double top = 0;
    layout->beginLayout();
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLineWidth(std::max(wrapWidth, 0.0));
        line.setPosition(QPointF(0, top + baseline - line.ascent()));
        top += lineHeight;
    }
    layout->endLayout();
    return layout;
}

// Text blocks laid out on earlier paints, most recently used first. Shaping
// and line breaking cost about as much as drawing the glyphs, and a page
// repaints the same text again and again. A layout depends only on the key below
// (the canvas's transform only places the glyphs), so a hit draws exactly
// what a fresh layout would. Used on the application's thread only; the
// layouts go when the font database changes and when the application ends.
class TextBlockCache {
public:
    static TextBlockCache *forThisThread()
    {
        QCoreApplication *app = QCoreApplication::instance();
        if (!app || QThread::currentThread() != app->thread())
            return nullptr;
        if (!_instance) {
            _instance = new TextBlockCache;
            qAddPostRoutine([] {
                delete _instance;
                _instance = nullptr;
            });
            if (auto *gui = qobject_cast<QGuiApplication *>(app))
                QObject::connect(gui, &QGuiApplication::fontDatabaseChanged, gui, [] {
                    if (_instance)
                        _instance->_entries.clear();
                });
        }
        return _instance;
    }

    const QTextLayout &layout(const QString &text, const QString &family, double size, double wrapWidth,
                              const QPaintDevice *device)
    {
        const int dpi = device ? device->logicalDpiY() : 0;
        const auto hit = std::find_if(_entries.begin(), _entries.end(), [&](const Entry &e) {
            return e.size == size && e.wrapWidth == wrapWidth && e.dpi == dpi && e.family == family && e.text == text;
        });
        if (hit != _entries.end()) {
            std::rotate(_entries.begin(), hit, hit + 1);
        } else {
            if (_entries.size() == capacity)
                _entries.pop_back();
            auto layout = layOutTextBlock(text, family, size, wrapWidth, device, true);
            _entries.insert(_entries.begin(), Entry{text, family, size, wrapWidth, dpi, std::move(layout)});
        }
        return *_entries.front().layout;
    }

private:
    static constexpr std::size_t capacity = 32;
    struct Entry {
        QString text, family;
        double size, wrapWidth;
        int dpi;
        std::unique_ptr<QTextLayout> layout;
    };
    static inline TextBlockCache *_instance = nullptr;
    std::vector<Entry> _entries;
};

void drawTextBlock(QPainter &canvas, const QString &text, const QString &family, double size, double wrapWidth,
                   QPointF topLeft)
{
    canvas.setPen(QColor::fromRgba(textColor));
    canvas.setBrush(Qt::NoBrush);
    if (TextBlockCache *cache = TextBlockCache::forThisThread()) {
        cache->layout(text, family, size, wrapWidth, canvas.device()).draw(&canvas, topLeft);
        return;
    }
    layOutTextBlock(text, family, size, wrapWidth, canvas.device(), false)->draw(&canvas, topLeft);
}

// One stroke by its pen style, in page units; the first rule that applies wins.
void drawStroke(Ink &ink, const InkStroke &stroke, double pencilOpacity, const RoundLine &line,
                std::vector<QPointF> &scratch)
{
    const auto &points = stroke.points;
    const QColor color = rgbWithAlpha(stroke.color, strokeAlpha(stroke, pencilOpacity));
    if (points.size() == 1) {
        fillCircle(ink, points.front(), stroke.width / 2, color);
        return;
    }
    if (points.empty())
        return;
    const bool patterned = stroke.penStyle == PenStyle::dotted || stroke.penStyle == PenStyle::dashed;
    if (!stroke.marker && patterned) {
        _paintPattern(ink, stroke, color, line);
        return;
    }
    if (stroke.straight) {
        const QPointF ends[2] = {points.front(), points.back()};
        line.draw(ink, ends, 2, stroke.width, color);
        return;
    }
    if (stroke.shape) {
        scratch.assign(points.begin(), points.end());
        line.draw(ink, scratch.data(), scratch.size(), stroke.width, color);
        return;
    }
    if (!stroke.marker) {
        switch (stroke.penStyle) {
        case PenStyle::fountain:
        case PenStyle::calligraphy:
            _paintFountain(ink, stroke, color);
            return;
        case PenStyle::brush:
            _paintBrush(ink, stroke);
            return;
        case PenStyle::pencil:
            _paintPencil(ink, stroke, pencilOpacity, line);
            return;
        default:
            break;
        }
    }
    flattenSmoothed(points, line.tolerance(), scratch);
    line.draw(ink, scratch.data(), scratch.size(), stroke.width, color);
}

// Draws strokes in the canvas's current coordinates, through a coverage
// mask where the canvas takes one.
template <typename Each>
void drawStrokes(QPainter &canvas, Each &&each)
{
    const RoundLine line(canvas); // before a mask moves the canvas to device pixels
    std::optional<CoverageMask> mask;
    if (CoverageMask::accepts(canvas))
        mask.emplace(canvas);
    Ink ink{canvas, mask ? &*mask : nullptr};
    std::vector<QPointF> scratch;
    each([&](const InkStroke &stroke, double pencilOpacity) { drawStroke(ink, stroke, pencilOpacity, line, scratch); });
}

} // namespace

PagePainter::PagePainter(QSizeF pageSize, PaperStyle paper, StrokeList strokes, Options options)
    : _pageSize(pageSize), _paper(paper), _strokes(std::move(strokes)), _options(std::move(options))
{
    _boxes.reserve(_options.textBoxes.size());
    for (const auto &box : _options.textBoxes) {
        // A box without text has nothing to show and would only hide the ink.
        if (box && !box->text.trimmed().isEmpty())
            _boxes.push_back({box->x, box->y, box->width, box->height, box->text, box->font, box->fontSize});
    }
}

void PagePainter::paint(QPainter &canvas, QSizeF targetSize) const { paint(canvas, targetSize, AllLayers); }

void PagePainter::paint(QPainter &canvas, QSizeF targetSize, unsigned layers, const InkStroke *skip,
                        std::size_t firstStroke) const
{
    const double w = _pageSize.width();
    const double h = _pageSize.height();
    if (!(w > 0) || !(h > 0) || targetSize.isEmpty())
        return;
    canvas.save();
    canvas.scale(targetSize.width() / w, targetSize.height() / h);
    canvas.setClipRect(QRectF(0, 0, w, h), Qt::IntersectClip);
    canvas.setRenderHint(QPainter::Antialiasing, true);
    canvas.setRenderHint(QPainter::TextAntialiasing, true);
    if ((layers & PaperLayer) && _options.background) {
        canvas.fillRect(QRectF(0, 0, w, h), QColor::fromRgba(_options.paperColor));
        _paintGuides(canvas);
    }
    if (layers & StrokeLayer) {
        const QRectF clip = canvas.clipBoundingRect();
        drawStrokes(canvas, [&](const auto &draw) {
            for (std::size_t i = firstStroke; i < _strokes.size(); ++i) {
                const InkStroke *stroke = _strokes[i].get();
                if (stroke && stroke != skip && reachOf(stroke->points, stroke->width).intersects(clip))
                    draw(*stroke, _options.pencilOpacity);
            }
        });
    }
    if ((layers & TextLayer) && !_options.text.isEmpty())
        _paintText(canvas);
    if (layers & TextBoxLayer)
        _paintTextBoxes(canvas);
    canvas.restore();
}

void PagePainter::_paintGuides(QPainter &canvas) const
{
    const double w = _pageSize.width();
    const double h = _pageSize.height();
    const double s = std::clamp(_options.gridSpacing, 12.0, 72.0);
    const QColor color = QColor::fromRgba(_options.guideColor);
    const RoundLine line(canvas);
    auto guidePen = [&](double width, Qt::PenCapStyle cap) {
        QPen pen = line.isThin(width) ? line.hairline(color, width) : QPen(color, width);
        pen.setCapStyle(cap);
        return pen;
    };
    canvas.setBrush(Qt::NoBrush);
    switch (_paper) {
    case PaperStyle::dots: {
        // Each dot is a round point 2.2 across. On raster canvases each row
        // of dots is filled through one coverage mask: QPainter strokes every
        // point as a path of its own, which took most of a dotted page.
        if (!line.isThin(2.2) && CoverageMask::accepts(canvas)) {
            CoverageMask mask(canvas);
            for (int i = 0; 40 + i * s < h; ++i) {
                for (int k = 0; 32 + k * s < w; ++k)
                    mask.addEllipse(QPointF(32 + k * s, 40 + i * s), 1.1, 1.1);
                mask.fill(color);
            }
            break;
        }
        canvas.setPen(guidePen(2.2, Qt::RoundCap));
        QPolygonF dots;
        for (int i = 0; 40 + i * s < h; ++i) {
            for (int k = 0; 32 + k * s < w; ++k)
                dots.append(QPointF(32 + k * s, 40 + i * s));
        }
        canvas.drawPoints(dots);
        break;
    }
    case PaperStyle::lines: {
        canvas.setPen(guidePen(1, Qt::FlatCap));
        std::vector<QLineF> lines;
        for (int i = 0; 68 + i * s < h; ++i)
            lines.emplace_back(32, 68 + i * s, w - 32, 68 + i * s);
        canvas.drawLines(lines.data(), int(lines.size()));
        break;
    }
    case PaperStyle::grid: {
        canvas.setPen(guidePen(1, Qt::FlatCap));
        std::vector<QLineF> lines;
        for (int k = 0; 32 + k * s < w - 16; ++k)
            lines.emplace_back(32 + k * s, 40, 32 + k * s, h - 24);
        for (int i = 0; 40 + i * s < h - 16; ++i)
            lines.emplace_back(32, 40 + i * s, w - 24, 40 + i * s);
        canvas.drawLines(lines.data(), int(lines.size()));
        break;
    }
    case PaperStyle::blank:
        break;
    }
}

void PagePainter::_paintText(QPainter &canvas) const
{
    static_assert(page_text::lineHeight == page_text::size * lineHeightFactor);
    drawTextBlock(canvas, _options.text, _options.textFont, page_text::size, page_text::wrapWidth(_pageSize.width()),
                  QPointF(page_text::left, page_text::top));
}

void PagePainter::_paintTextBoxes(QPainter &canvas) const
{
    for (const BoxSnapshot &box : _boxes) {
        const QRectF rect(box.x, box.y, box.width, box.height);
        canvas.save();
        canvas.setClipRect(rect, Qt::IntersectClip);
        canvas.fillRect(rect, Qt::white);
        QPen outline(QColor::fromRgba(boxOutlineColor), 0);
        canvas.setPen(outline);
        canvas.setBrush(Qt::NoBrush);
        canvas.drawRect(rect.adjusted(1, 1, -1, -1));
        if (!box.text.isEmpty())
            drawTextBlock(canvas, box.text, box.font, box.fontSize, box.width - 28,
                          QPointF(box.x + 14, box.y + 14));
        canvas.restore();
    }
}

void PagePainter::paintStroke(QPainter &canvas, const InkStroke &stroke, double pencilOpacity)
{
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing, true);
    drawStrokes(canvas, [&](const auto &draw) { draw(stroke, pencilOpacity); });
    canvas.restore();
}

bool PagePainter::shouldRepaint(const PagePainter &previous) const
{
    return !_drawsAsIgnoringStrokes(previous) || _strokes != previous._strokes; // pointers compare by identity
}

std::optional<std::size_t> PagePainter::strokesAddedTo(const PagePainter &previous) const
{
    const std::size_t had = previous._strokes.size();
    if (_strokes.size() <= had || !_drawsAsIgnoringStrokes(previous))
        return std::nullopt;
    if (!std::equal(previous._strokes.begin(), previous._strokes.end(), _strokes.begin()))
        return std::nullopt;
    return had;
}

std::optional<QRectF> PagePainter::strokesRemovedFrom(const PagePainter &previous) const
{
    if (_strokes.size() >= previous._strokes.size() || !_drawsAsIgnoringStrokes(previous))
        return std::nullopt;
    QRectF area;
    std::size_t kept = 0;
    for (const InkStrokePtr &stroke : previous._strokes) {
        if (kept < _strokes.size() && _strokes[kept] == stroke) {
            ++kept;
        } else if (stroke) {
            area = area.united(reachOf(stroke->points, stroke->width));
        }
    }
    if (kept != _strokes.size())
        return std::nullopt; // not the same strokes in the same order
    return area;
}

namespace {

template <typename Points>
QRectF boundsOfPoints(const Points &points, std::size_t from)
{
    if (from >= points.size())
        return {};
    double left = points[from].x(), right = left, top = points[from].y(), bottom = top;
    for (std::size_t i = from + 1; i < points.size(); ++i) {
        left = std::min(left, points[i].x());
        right = std::max(right, points[i].x());
        top = std::min(top, points[i].y());
        bottom = std::max(bottom, points[i].y());
    }
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

template <typename Points>
QRectF reachOfPoints(const Points &points, double width, std::size_t from)
{
    if (from >= points.size())
        return {};
    const double margin = width + 2;
    return boundsOfPoints(points, from).adjusted(-margin, -margin, margin, margin);
}

} // namespace

QRectF PagePainter::boundsOf(const std::vector<QPointF> &points, std::size_t from)
{
    return boundsOfPoints(points, from);
}

QRectF PagePainter::boundsOf(const PointList &points, std::size_t from) { return boundsOfPoints(points, from); }

QRectF PagePainter::reachOf(const std::vector<QPointF> &points, double width, std::size_t from)
{
    return reachOfPoints(points, width, from);
}

QRectF PagePainter::reachOf(const PointList &points, double width, std::size_t from)
{
    return reachOfPoints(points, width, from);
}

bool PagePainter::_drawsAsIgnoringStrokes(const PagePainter &previous) const
{
    return _options.text == previous._options.text && _pageSize.width() == previous._pageSize.width()
        && _pageSize.height() == previous._pageSize.height() && _boxes == previous._boxes
        && _options.textFont == previous._options.textFont && _paper == previous._paper
        && _options.background == previous._options.background
        && _options.paperColor == previous._options.paperColor
        && _options.guideColor == previous._options.guideColor
        && _options.gridSpacing == previous._options.gridSpacing
        && _options.pencilOpacity == previous._options.pencilOpacity;
}
