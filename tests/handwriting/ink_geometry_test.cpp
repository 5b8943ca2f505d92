/*
 * Checks the measurements taken from pen strokes: which ones count as writing, the bounds of one
 * stroke or of several, and the typical letter height. The strokes are built in memory by two
 * helpers, one taking points and flags, the other a height, so the tests share no state.
 */
#include "handwriting/ink_geometry.h"

#include <gtest/gtest.h>

namespace {

// With the flags left at false, a bare list of points makes a plain stroke. The list may be empty.
InkStrokePtr stroke(std::vector<QPointF> points, bool marker = false, bool straight = false, bool shape = false)
{
    auto s = std::make_shared<InkStroke>();
    s->points = std::move(points);
    s->marker = marker;
    s->straight = straight;
    s->shape = shape;
    return s;
}

// A stroke of the given height (a vertical run at x).
InkStrokePtr tall(double height, double x = 0) { return stroke({{x, 100}, {x + 3, 100 + height / 2}, {x, 100 + height}}); }

TEST(InkGeometry, IsWritingOnlyForPlainStrokesWithPoints)
{
    const struct {
        const char *name;
        InkStrokePtr stroke;
        bool writing;
    } cases[] = {
        {"plain", stroke({{1, 1}, {2, 2}}), true},
        {"single point", stroke({{1, 1}}), true},
        {"no points", stroke({}), false},
        {"marker", stroke({{1, 1}, {2, 2}}, true), false},
        {"straight", stroke({{1, 1}, {2, 2}}, false, true), false},
        {"shape", stroke({{1, 1}, {2, 2}}, false, false, true), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ink_geometry::isWriting(*c.stroke), c.writing) << c.name;
}

TEST(InkGeometry, StrokeBoundsSpanSmallestToLargestCoordinates)
{
    // No single point holds a corner of the result: x runs from 10 to 30 and y from -7 to 40,
    // taken from different points.
    EXPECT_EQ(ink_geometry::strokeBounds(*stroke({{30, 5}, {10, 40}, {20, -7}})),
              QRectF(QPointF(10, -7), QPointF(30, 40)));
    EXPECT_EQ(ink_geometry::strokeBounds(*stroke({{4, 9}})), QRectF(4, 9, 0, 0));
}

TEST(InkGeometry, InkBoundsUniteStrokesWithPointsIncludingSinglePoints)
{
    // Single points have zero-sized bounds and must still extend the union.
    const StrokeList strokes{stroke({{100, 100}, {120, 110}}), stroke({}), stroke({{5, 300}}), stroke({{400, 2}})};
    // QRectF's own union passes over a rectangle of no width and height, which would lose both
    // dots. Here (5, 300) sets the left and bottom edges and (400, 2) the right and top.
    const std::optional<QRectF> bounds = ink_geometry::inkBounds(strokes);
    ASSERT_TRUE(bounds.has_value());
    EXPECT_EQ(*bounds, QRectF(QPointF(5, 2), QPointF(400, 300)));

    const std::optional<QRectF> dot = ink_geometry::inkBounds({stroke({{7, 8}})});
    ASSERT_TRUE(dot.has_value());
    EXPECT_EQ(*dot, QRectF(7, 8, 0, 0));

    // Without any point there are no bounds at all, rather than an empty rectangle at the origin.
    EXPECT_FALSE(ink_geometry::inkBounds({}).has_value());
    EXPECT_FALSE(ink_geometry::inkBounds({stroke({}), stroke({})}).has_value());
}

// Of the n heights left, in order, the one at index n / 2 is expected: 10, 30, 50, 70 gives index
// 2, so 50. With none left the answer is 20.
TEST(InkGeometry, LetterHeightIsTheUpperMedianOfHeightsFromFour)
{
    const struct {
        const char *name;
        std::vector<double> heights;
        double expected;
    } cases[] = {
        {"none", {}, 20},
        {"all below four", {1, 3.9, 0, 2}, 20},
        {"even count takes the upper middle", {70, 10, 50, 30}, 50},
        {"short strokes left out", {3, 3, 3, 12, 40}, 40},
        {"four counts", {4, 100, 2}, 100},
        {"odd count", {9, 1000, 11, 10, 12}, 11},
    };
    for (const auto &c : cases) {
        StrokeList strokes;
        double x = 0;
        for (double h : c.heights)
            strokes.push_back(tall(h, x += 10));
        EXPECT_EQ(ink_geometry::letterHeight(strokes), c.expected) << c.name;
    }
}

} // namespace
