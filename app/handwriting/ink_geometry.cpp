/*
 * Measures strokes from their points alone: an Extent grows point by point, then stroke by stroke
 * for a whole list, and becomes a QRectF at the end. The list measures skip null strokes, and
 * strokes without points do not affect their results.
 */
#include "handwriting/ink_geometry.h"

#include <algorithm>

namespace ink_geometry {

namespace {

struct Extent {
    double left, top, right, bottom;

    void include(const Extent &other)
    {
        left = std::min(left, other.left);
        top = std::min(top, other.top);
        right = std::max(right, other.right);
        bottom = std::max(bottom, other.bottom);
    }
    QRectF rect() const { return QRectF(QPointF(left, top), QPointF(right, bottom)); }
};

// Needs at least one point, since front() on an empty list is undefined; callers check first.
Extent extentOf(const InkStroke &stroke)
{
    const QPointF first = stroke.points.front();
    // Starting at the first point rather than at zero keeps the origin out of the bounds.
    Extent e{first.x(), first.y(), first.x(), first.y()};
    for (const QPointF &p : stroke.points)
        e.include({p.x(), p.y(), p.x(), p.y()});
    return e;
}

} // namespace

bool isWriting(const InkStroke &stroke)
{
    return !stroke.marker && !stroke.straight && !stroke.shape && !stroke.points.empty();
}

QRectF strokeBounds(const InkStroke &stroke)
{
    if (stroke.points.empty())
        return QRectF();
    return extentOf(stroke).rect();
}

// QRectF::united() drops zero-sized rectangles, so single-point strokes are
// merged through an extent of our own.
std::optional<QRectF> inkBounds(const StrokeList &strokes)
{
    // Stays empty until a stroke with points comes, which tells "no ink" from a zero-sized
    // rectangle.
    std::optional<Extent> all;
    for (const auto &stroke : strokes) {
        if (!stroke || stroke->points.empty())
            continue;
        const Extent e = extentOf(*stroke);
        if (all)
            all->include(e);
        else
            all = e;
    }
    if (!all)
        return std::nullopt;
    return all->rect();
}

double letterHeight(const StrokeList &strokes)
{
    std::vector<double> heights;
    heights.reserve(strokes.size());
    for (const auto &stroke : strokes) {
        if (!stroke)
            continue;
        const double height = strokeBounds(*stroke).height();
        // Dots and flat dashes would pull the median down. A stroke without points has height 0
        // and drops out here too.
        if (height >= 4)
            heights.push_back(height);
    }
    if (heights.empty())
        return 20;
    std::sort(heights.begin(), heights.end());
    // Heights 5, 8, 12, 30 give index 2, so 12; three heights give index 1, the true middle.
    return heights[heights.size() / 2];
}

} // namespace ink_geometry
