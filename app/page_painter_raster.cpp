#include "page_painter_raster.h"

#include <QColor>
#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace page_painter_raster {

namespace {

// Rows blended per drawImage call: each band is cut to the columns its rows
// touch, so that long diagonal strokes do not blend their whole box.
constexpr int bandRows = 16;

// Smallest integer not below v (v >= 0 and small), without a library call.
int ceilOf(float v)
{
    const int i = int(v);
    return float(i) < v ? i + 1 : i;
}

// x × a / 255 on each channel of a premultiplied pixel, rounded as QPainter's
// own span blending rounds it.
[[maybe_unused]] quint32 byteMul(quint32 x, quint32 a)
{
    quint32 t = (x & 0xff00ff) * a;
    t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
    t &= 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = x + ((x >> 8) & 0xff00ff) + 0x800080;
    x &= 0xff00ff00;
    return x | t;
}

// Pixels that coverageToPixels() makes at a time: it may read cells and
// write pixels up to one group past `count`.
#if defined(__SSE2__)
constexpr std::size_t pixelGroup = 4;
#else
constexpr std::size_t pixelGroup = 1;
#endif

// One row of a mask: the running sum of the cells is the signed coverage of
// each pixel (nonzero rule: its size, at most 1), which scales the colour.
void coverageToPixels(const float *cells, int count, quint32 premultiplied, quint32 *out)
{
#if defined(__SSE2__)
    // Four pixels at a time: a prefix sum within the group plus the sum so
    // far, then the colour times each coverage with byteMul()'s rounding.
    const __m128 one = _mm_set1_ps(1), full = _mm_set1_ps(255), half = _mm_set1_ps(0.5f);
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128i colour = _mm_unpacklo_epi8(_mm_set1_epi32(int(premultiplied)), _mm_setzero_si128());
    const __m128i rounding = _mm_set1_epi16(0x80);
    auto scaled = [&](__m128i alpha) { // two pixels: 16 bits per channel
        const __m128i t = _mm_mullo_epi16(colour, alpha);
        return _mm_srli_epi16(_mm_add_epi16(t, _mm_add_epi16(_mm_srli_epi16(t, 8), rounding)), 8);
    };
    __m128 sum = _mm_setzero_ps();
    for (int i = 0; i < count; i += 4) {
        __m128 v = _mm_loadu_ps(cells + i);
        v = _mm_add_ps(v, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 4)));
        v = _mm_add_ps(v, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 8)));
        v = _mm_add_ps(v, sum);
        sum = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3));
        const __m128 coverage = _mm_min_ps(_mm_and_ps(v, magnitude), one);
        const __m128i alpha = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(coverage, full), half));
        __m128i a = _mm_packs_epi32(alpha, alpha); // a0 a1 a2 a3 a0 a1 a2 a3
        a = _mm_unpacklo_epi16(a, a);              // a0 a0 a1 a1 a2 a2 a3 a3
        const __m128i pixels = _mm_packus_epi16(scaled(_mm_unpacklo_epi32(a, a)), scaled(_mm_unpackhi_epi32(a, a)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), pixels);
    }
#else
    float sum = 0;
    for (int i = 0; i < count; ++i) {
        sum += cells[i];
        const float coverage = std::min(std::abs(sum), 1.0f);
        out[i] = byteMul(premultiplied, quint32(coverage * 255.0f + 0.5f));
    }
#endif
}

} // namespace

bool CoverageMask::accepts(const QPainter &canvas)
{
    const QPaintEngine *engine = canvas.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster)
        return false;
    const QPaintDevice *device = engine->paintDevice();
    if (!device || (device->devType() != QInternal::Image && device->devType() != QInternal::Pixmap))
        return false;
    if (canvas.compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    const QTransform device_ = canvas.deviceTransform();
    return device_.type() != QTransform::TxProject && device_.isInvertible();
}

CoverageMask::CoverageMask(QPainter &canvas)
    : _canvas(canvas), _device(canvas.deviceTransform()), _world(canvas.worldTransform()),
      _worldEnabled(canvas.worldMatrixEnabled()), _m11(_device.m11()), _m12(_device.m12()), _m21(_device.m21()),
      _m22(_device.m22()), _dx(_device.dx()), _dy(_device.dy()),
      _stretch(std::max(std::hypot(_m11, _m12), std::hypot(_m21, _m22)))
{
    // Only pixels of the device, inside the clip, can change: the box of a
    // mask never reaches past them.
    const QPaintDevice *device = canvas.paintEngine()->paintDevice();
    _bounds = QRect(0, 0, device->width(), device->height());
    const QRegion system = canvas.paintEngine()->systemClip();
    if (!system.isEmpty())
        _bounds &= system.boundingRect();
    if (canvas.hasClipping())
        _bounds &= _device.mapRect(canvas.clipBoundingRect()).toAlignedRect();
    // Draw in device pixels: the world transform undoes what lies beyond it
    // (window, viewport, device pixel ratio, redirection).
    canvas.setWorldTransform(QTransform());
    canvas.setWorldTransform(canvas.deviceTransform().inverted());
}

CoverageMask::~CoverageMask()
{
    _canvas.setWorldTransform(_world);
    _canvas.setWorldMatrixEnabled(_worldEnabled);
}

// map() and addEdge() run for every point of every shape: inlined into
// the loops of addPolygon() and addEllipse(), which call them.
inline QPointF CoverageMask::map(QPointF p) const
{
    return QPointF(_m11 * p.x() + _m21 * p.y() + _dx, _m12 * p.x() + _m22 * p.y() + _dy);
}

inline void CoverageMask::addEdge(QPointF from, QPointF to)
{
    if (from.y() == to.y())
        return; // adds no area
    if (!std::isfinite(from.x()) || !std::isfinite(from.y()) || !std::isfinite(to.x()) || !std::isfinite(to.y()))
        return;
    if (_edges.empty()) {
        _left = _right = from.x();
        _top = _bottom = from.y();
    }
    // Each edge starts where the last one ended: its end point extends the extent.
    _left = std::min(_left, std::min(from.x(), to.x()));
    _right = std::max(_right, std::max(from.x(), to.x()));
    _top = std::min(_top, std::min(from.y(), to.y()));
    _bottom = std::max(_bottom, std::max(from.y(), to.y()));
    _edges.push_back({from.x(), from.y(), to.x(), to.y()});
}

void CoverageMask::addPolygon(const QPointF *points, std::size_t count)
{
    if (count < 3)
        return;
    const QPointF first = map(points[0]);
    QPointF previous = first;
    for (std::size_t i = 1; i < count; ++i) {
        const QPointF p = map(points[i]);
        addEdge(previous, p);
        previous = p;
    }
    addEdge(previous, first);
}

void CoverageMask::addEllipse(QPointF centre, double rx, double ry)
{
    if (!(rx > 0) || !(ry > 0))
        return;
    // The largest radius in device pixels sets the number of chords.
    const double r = std::max(rx, ry) * _stretch;
    int n = 8;
    if (r > 0.02)
        n = std::clamp(int(std::ceil(std::numbers::pi / std::acos(1 - 0.02 / r))), 8, 1024);
    if (int(_circle.size()) != n) { // the unit circle in n chords, kept for the next ellipse
        _circle.resize(std::size_t(n));
        for (int k = 0; k < n; ++k) {
            const double a = 2 * std::numbers::pi * k / n;
            _circle[std::size_t(k)] = QPointF(std::cos(a), std::sin(a));
        }
    }
    const QPointF first = map(centre + QPointF(rx * _circle[0].x(), ry * _circle[0].y()));
    QPointF previous = first;
    for (int k = 1; k < n; ++k) {
        const QPointF &u = _circle[std::size_t(k)];
        const QPointF p = map(centre + QPointF(rx * u.x(), ry * u.y()));
        addEdge(previous, p);
        previous = p;
    }
    addEdge(previous, first);
}

namespace {

// An edge's part within one row, from x to xNext, that crosses three or
// more columns: its coverage rises linearly over them. See addToRow().
[[gnu::noinline]] void addWideToRow(float *row, float a, float b, int ia, int ib, float d)
{
    const float s = 1 / (b - a);
    const float fa = a - float(ia);
    const float first = 0.5f * s * (1 - fa) * (1 - fa);
    const float fb = b - float(ib) + 1;
    const float last = 0.5f * s * fb * fb;
    row[ia] += d * first;
    const float second = s * (1.5f - fa);
    row[ia + 1] += d * (second - first);
    for (int i = ia + 2; i < ib - 1; ++i)
        row[i] += d * s;
    const float beforeLast = second + float(ib - ia - 3) * s;
    row[ib - 1] += d * (1 - beforeLast - last);
    row[ib] += d * last;
}

// Adds the signed area `d` (the edge's height in the row, signed by its
// direction) of an edge's part within one row, from x to xNext, to the
// row's cells: summed along the row, the cells give the area right of it.
// Most parts stay within one or two columns; those go without branches,
// which mispredict on handwriting. A part within one column adds exactly
// zero to the cell two columns on, which may lie past the row's end.
inline void addToRow(float *row, float x, float xNext, float d)
{
    const float a = std::min(x, xNext), b = std::max(x, xNext);
    const int ia = int(a); // a >= 0
    const float fa = a - float(ia);
    const float fb = b - float(ia) - 1; // > 0 when the part reaches the second column
    if (fb > 1) {
        addWideToRow(row, a, b, ia, ceilOf(b), d);
        return;
    }
    // One column: the area right of the part's middle.
    const float middle = 0.5f * (fa + fb + 1);
    // Two columns: the coverage rises linearly from a to b.
    const float s = 1 / std::max(b - a, 1e-6f);
    const float first = 0.5f * s * (1 - fa) * (1 - fa);
    const float last = 0.5f * s * fb * fb;
    const bool two = fb > 0;
    row[ia] += d * (two ? first : 1 - middle);
    row[ia + 1] += d * (two ? 1 - first - last : middle);
    row[ia + 2] += d * (two ? last : 0.0f);
}

} // namespace

// Adds the signed area of one edge (local pixels, inside 0..width and
// 0..height) to the cells of the rows it crosses. Summed along a row, the
// cells give each pixel's winding-weighted coverage.
void CoverageMask::accumulate(float x0, float y0, float x1, float y1)
{
    if (y0 == y1)
        return;
    const int top = int(std::min(y0, y1));
    const int yEnd = std::min(_box.height(), ceilOf(std::max(y0, y1)));
    const float lo = std::min(x0, x1), hi = std::max(x0, x1);
    // The cells this edge can touch, kept per band of rows for blend().
    const int left = int(lo);
    const int right = std::max(ceilOf(hi), left + 1);
    for (int band = top / bandRows, last = (yEnd - 1) / bandRows; band <= last; ++band) {
        _bandFrom[std::size_t(band)] = std::min(_bandFrom[std::size_t(band)], left);
        _bandTo[std::size_t(band)] = std::max(_bandTo[std::size_t(band)], right);
    }
    float *row = _cells.data() + std::size_t(top) * std::size_t(_stride);
    // Within one row, as most edges of a curve are, either end may come first.
    if (yEnd - top <= 1) {
        addToRow(row, x0, x1, y1 - y0);
        return;
    }
    float dir = 1;
    if (y0 > y1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
        dir = -1;
    }
    const float dxdy = (x1 - x0) / (y1 - y0);
    float x = x0;
    for (int y = top; y < yEnd; ++y, row += _stride) {
        const float dy = std::min(float(y + 1), y1) - std::max(float(y), y0);
        // Kept within the edge's columns whatever the rounding.
        const float xNext = std::clamp(x + dxdy * dy, lo, hi);
        addToRow(row, x, xNext, dy * dir);
        x = xNext;
    }
}

// Cuts an edge (local pixels) to the rows of the box and lays the parts
// left or right of it along the box's sides, where they still count for the
// pixels inside.
void CoverageMask::clippedEdge(const Edge &e)
{
    const double w = _box.width(), h = _box.height();
    if (std::min(e.x0, e.x1) >= 0 && std::max(e.x0, e.x1) <= w && std::min(e.y0, e.y1) >= 0 &&
        std::max(e.y0, e.y1) <= h) {
        accumulate(float(e.x0), float(e.y0), float(e.x1), float(e.y1)); // inside: the usual case
        return;
    }
    const double dx = e.x1 - e.x0, dy = e.y1 - e.y0;
    double t0 = (0 - e.y0) / dy, t1 = (h - e.y0) / dy;
    if (t0 > t1)
        std::swap(t0, t1);
    t0 = std::max(t0, 0.0);
    t1 = std::min(t1, 1.0);
    if (!(t0 < t1))
        return;
    double cuts[4] = {t0, 0, 0, t1};
    int n = 1;
    if (dx != 0) {
        double c0 = (0 - e.x0) / dx, c1 = (w - e.x0) / dx;
        if (c0 > c1)
            std::swap(c0, c1);
        if (c0 > t0 && c0 < t1)
            cuts[n++] = c0;
        if (c1 > t0 && c1 < t1)
            cuts[n++] = c1;
    }
    cuts[n++] = t1;
    auto at = [&](double t, float &x, float &y) {
        x = float(std::clamp(e.x0 + dx * t, 0.0, w));
        y = float(std::clamp(e.y0 + dy * t, 0.0, h));
    };
    float ax, ay;
    at(cuts[0], ax, ay);
    for (int k = 1; k < n; ++k) {
        float bx, by;
        at(cuts[k], bx, by);
        accumulate(ax, ay, bx, by);
        ax = bx;
        ay = by;
    }
}

void CoverageMask::fill(const QColor &color)
{
    if (_edges.empty())
        return;
    const double left = std::max(_left, double(_bounds.left()));
    const double top = std::max(_top, double(_bounds.top()));
    const double right = std::min(_right, double(_bounds.right() + 1));
    const double bottom = std::min(_bottom, double(_bounds.bottom() + 1));
    const quint32 premultiplied = qPremultiply(color.rgba());
    if (left < right && top < bottom && qAlpha(premultiplied) > 0) {
        const int x = int(std::floor(left)), y = int(std::floor(top));
        _box = QRect(x, y, int(std::ceil(right)) - x, int(std::ceil(bottom)) - y);
        _stride = _box.width() + 2;
        const std::size_t cells = std::size_t(_stride) * std::size_t(_box.height());
        // Cells are left at zero after every fill; coverageToPixels() may
        // read a group of cells past the last row's end.
        if (_cells.size() < cells + pixelGroup)
            _cells.resize(cells + pixelGroup, 0.0f);
        const std::size_t bands = std::size_t((_box.height() + bandRows - 1) / bandRows);
        _bandFrom.assign(bands, INT_MAX);
        _bandTo.assign(bands, -1);
        if (left == _left && top == _top && right == _right && bottom == _bottom) {
            // Nothing was cut away: every edge lies inside the box.
            for (const Edge &e : _edges)
                accumulate(float(e.x0 - x), float(e.y0 - y), float(e.x1 - x), float(e.y1 - y));
        } else {
            for (const Edge &e : _edges)
                clippedEdge({e.x0 - x, e.y0 - y, e.x1 - x, e.y1 - y});
        }
        blend(premultiplied);
    }
    _edges.clear();
}

// Turns the cells into premultiplied pixels of the colour, band by band,
// blends each band onto the canvas and leaves the cells at zero.
void CoverageMask::blend(quint32 premultiplied)
{
    const int width = _box.width(), height = _box.height();
    for (int y0 = 0, band = 0; y0 < height; y0 += bandRows, ++band) {
        const int y1 = std::min(height, y0 + bandRows);
        const int from = _bandFrom[std::size_t(band)], to = _bandTo[std::size_t(band)];
        if (to < 0)
            continue;
        const int xa = std::min(from, width - 1), xb = std::min(to, width - 1);
        const int span = xb - xa + 1;
        // Room for the whole groups of pixels that coverageToPixels() writes.
        _pixels.resize(std::size_t(span) * std::size_t(y1 - y0) + pixelGroup);
        for (int y = y0; y < y1; ++y) {
            float *row = _cells.data() + std::size_t(y) * std::size_t(_stride);
            coverageToPixels(row + xa, span, premultiplied, _pixels.data() + std::size_t(y - y0) * std::size_t(span));
            std::fill(row + xa, row + to + 1, 0.0f);
        }
        const QImage image(reinterpret_cast<const uchar *>(_pixels.data()), span, y1 - y0, span * 4,
                           QImage::Format_ARGB32_Premultiplied);
        _canvas.drawImage(QPoint(_box.x() + xa, _box.y() + y0), image);
    }
}

} // namespace page_painter_raster
