/*
 * Checks the geometry that places material on a note page and the distance tests that match an
 * eraser path against ink strokes. Tables of inputs and worked results go through free functions
 * and are compared directly or by expectRect, which allows for rounding. An optional aspect is
 * first limited, then gives a page size, then the rectangle the material fills; the NotePage test
 * runs that chain through applyLayout and materialRect. The tests share no state.
 */
#include "page_layout.h"

#include "core/json.h"
#include "models.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

std::string show(const QRectF &r)
{
    return "(" + std::to_string(r.x()) + ", " + std::to_string(r.y()) + ", " + std::to_string(r.width()) + " x "
        + std::to_string(r.height()) + ")";
}

void expectRect(const QRectF &got, const QRectF &want, const char *name)
{
    constexpr double eps = 1e-9;
    EXPECT_NEAR(got.x(), want.x(), eps) << name << " got " << show(got);
    EXPECT_NEAR(got.y(), want.y(), eps) << name << " got " << show(got);
    EXPECT_NEAR(got.width(), want.width(), eps) << name << " got " << show(got);
    EXPECT_NEAR(got.height(), want.height(), eps) << name << " got " << show(got);
}

TEST(PageLayoutKeys, KeysAndLookup)
{
    // Round trip: a layout whose key does not read back as that same layout fails here.
    for (PageLayout l : page_layout::allLayouts)
        EXPECT_EQ(page_layout::layoutOf(page_layout::key(l)), l);
    EXPECT_EQ(page_layout::key(PageLayout::centered), "");
    EXPECT_EQ(page_layout::key(PageLayout::right), "right");
    EXPECT_EQ(page_layout::layoutOf(u"centered"), PageLayout::centered);
    // Matching is case-sensitive: "Full" is not "full", and text that matches nothing falls back
    // to centered, as a missing value does.
    EXPECT_EQ(page_layout::layoutOf(u"Full"), PageLayout::centered);
    EXPECT_EQ(page_layout::layoutOf(std::optional<QString>()), PageLayout::centered);
    EXPECT_EQ(page_layout::layoutOf(std::optional<QString>("bottom")), PageLayout::bottom);
}

TEST(PageLayoutGeometry, ClampAspect)
{
    // Missing, zero, negative, NaN and infinite aspects become the standard page's 800 / 1132 =
    // 0.7067; other values are held within 0.25 to 4, so 10 gives 4.
    const std::pair<std::optional<double>, double> cases[] = {
        {std::nullopt, 0.7067137809187279}, {0.0, 0.7067137809187279}, {-1.0, 0.7067137809187279},
        {NAN, 0.7067137809187279},          {INFINITY, 0.7067137809187279}, {10.0, 4.0},
        {0.1, 0.25},                        {1.5, 1.5},                  {4.0, 4.0},
    };
    for (auto [in, out] : cases)
        EXPECT_EQ(page_layout::clampAspect(in), out) << in.value_or(-99);
}

TEST(PageLayoutGeometry, PageSideFromJson)
{
    // Numbers are held within 400 to 3200, and anything that is not a finite number gives the
    // fallback. 777 lies inside the range, so it comes back unchanged and can be told from a
    // limited value.
    const std::pair<const char *, double> cases[] = {
        {"5000", 3200}, {"10", 400}, {"1000.5", 1000.5}, {"900", 900}, {"1e999", 777},
        {"null", 777},  {"\"900\"", 777}, {"true", 777}, {"-1e999", 777}, {"3200.0", 3200},
    };
    for (auto [text, out] : cases) {
        const json::Value v = json::parse(text);
        EXPECT_EQ(page_layout::pageSide(&v, 777), out) << text;
    }
    EXPECT_EQ(page_layout::pageSide(nullptr, 1132), 1132);
    EXPECT_EQ(page_layout::pageSide(nullptr, 100), 400); // the fallback is clamped too
}

TEST(PageLayoutGeometry, PageSizeFor)
{
    struct Case {
        PageLayout layout;
        std::optional<double> aspect;
        QSizeF size;
    };
    // A full page follows the limited aspect: from 1 upwards the width is 1132 and the height 1132
    // / 1.5 = 754.67, rounded to 755; below 1 the width is 800 and the height 800 / 0.3, rounded
    // to 2667. The other layouts ignore the aspect.
    const Case cases[] = {
        {PageLayout::full, 1.5, {1132, 755}},  {PageLayout::full, std::nullopt, {800, 1132}},
        {PageLayout::full, 1.0, {1132, 1132}}, {PageLayout::full, 0.5, {800, 1600}},
        {PageLayout::full, 4.0, {1132, 283}},  {PageLayout::full, 10.0, {1132, 283}},
        {PageLayout::full, 0.25, {800, 3200}}, {PageLayout::full, 0.3, {800, 2667}},
        {PageLayout::left, 2.0, {1600, 1132}}, {PageLayout::right, std::nullopt, {1600, 1132}},
        {PageLayout::top, 2.0, {800, 1132}},   {PageLayout::bottom, 0.5, {800, 1132}},
        {PageLayout::centered, 3.0, {800, 1132}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(page_layout::pageSizeFor(c.layout, c.aspect), c.size)
            << page_layout::key(c.layout).toStdString() << " " << c.aspect.value_or(-1);
}

TEST(PageLayoutGeometry, MaterialRectFor)
{
    struct Case {
        const char *name;
        PageLayout layout;
        QSizeF page;
        std::optional<double> aspect;
        QRectF rect;
    };
    // The margin is 24. On the 1600-wide page a half leaves 800 - 48 = 752 by 1084; at aspect 0.5
    // the height is the limit, so the width is 542 and x is 24 + (752 - 542) / 2 = 129, or 929 on
    // the right. The band at the top is 0.62 × 1132 = 701.84 high.
    const Case cases[] = {
        {"top, wide material fills the band's width", PageLayout::top, {800, 1132}, 2.0, {24, 24, 752, 376}},
        {"top, tall material fills the band's height", PageLayout::top, {800, 1132}, 0.5,
         {24 + (752 - 350.92) / 2, 24, 350.92, 701.84}},
        {"bottom sits on the lower margin", PageLayout::bottom, {800, 1132}, 2.0, {24, 1132 - 24 - 376, 752, 376}},
        {"left half", PageLayout::left, {1600, 1132}, 0.5, {129, 24, 542, 1084}},
        {"right half", PageLayout::right, {1600, 1132}, 0.5, {929, 24, 542, 1084}},
        {"right half, wide material", PageLayout::right, {1600, 1132}, 2.0, {824, 24, 752, 376}},
        {"full is the whole page", PageLayout::full, {1132, 755}, 1.5, {0, 0, 1132, 755}},
        {"centered is the whole page", PageLayout::centered, {800, 1132}, 3.0, {0, 0, 800, 1132}},
        {"left without aspect uses the standard page's", PageLayout::left, {1600, 1132}, std::nullopt,
         {24, 24, 752, 752 * 1132.0 / 800}},
    };
    for (const Case &c : cases)
        expectRect(page_layout::materialRectFor(c.layout, c.page, c.aspect), c.rect, c.name);
}

TEST(PageLayoutGeometry, ApplyLayoutSetsKeyAspectAndSize)
{
    NotePage page;
    page.applyLayout(PageLayout::full, 10.0);
    EXPECT_EQ(page.layout, "full");
    // The page stores the limited aspect, not the 10 passed in, and its height follows as 1132 / 4
    // = 283.
    EXPECT_EQ(page.materialAspect, 4.0);
    EXPECT_EQ(page.size(), QSizeF(1132, 283));

    page.applyLayout(PageLayout::right, 0.5);
    EXPECT_EQ(page.layout, "right");
    EXPECT_EQ(page.size(), QSizeF(1600, 1132));
    expectRect(page.materialRect(), {929, 24, 542, 1084}, "right");

    page.applyLayout(PageLayout::top, std::nullopt);
    EXPECT_EQ(page.layout, "top");
    EXPECT_EQ(page.materialAspect, std::nullopt);
    EXPECT_EQ(page.size(), QSizeF(800, 1132));

    // Writing the key directly leaves the size from the step before; the unknown key then reads as
    // centered, which gives the whole page.
    page.layout = "bogus";
    expectRect(page.materialRect(), {0, 0, 800, 1132}, "unknown layout");
}

// ---------------------------------------------------------------------------
// Eraser geometry

TEST(EraserGeometry, DistanceToSegment)
{
    struct Case {
        QPointF p, a, b;
        double distance;
    };
    // Beyond an end, the distance is to that end point: from (-3, 4) to (0, 0) it is √(9 + 16) =
    // 5, not the 4 to the extended line.
    const Case cases[] = {
        {{0, 5}, {0, 0}, {0, 0}, 5},      // degenerate segment: distance to a
        {{5, 5}, {0, 0}, {10, 0}, 5},     // foot inside the segment
        {{-3, 4}, {0, 0}, {10, 0}, 5},    // beyond a
        {{13, 4}, {0, 0}, {10, 0}, 5},    // beyond b
        {{5, 0}, {0, 0}, {10, 0}, 0},     // on the segment
        {{0, 0}, {-1, 1}, {1, -1}, 0},    // diagonal through the point
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(models::distanceToSegment(c.p, c.a, c.b), c.distance) << c.p.x() << "," << c.p.y();
}

TEST(EraserGeometry, StrokeHits)
{
    auto make = [](std::vector<QPointF> points, double width) {
        InkStroke s;
        s.points = std::move(points);
        s.width = width;
        return s;
    };
    const InkStroke line = make({{0, 0}, {100, 0}}, 2);
    const InkStroke dot = make({{0, 0}}, 2);
    struct Case {
        const char *name;
        const InkStroke &stroke;
        QPointF a, b;
        double radius;
        bool hit;
    };
    // A hit needs a gap of at most the radius plus half the stroke's width, here 1 + 1 = 2 for
    // most rows. In the first row the nearest end point is 10 away, so it takes a crossing test to
    // find the hit.
    const Case cases[] = {
        {"paths cross far from every point", line, {50, -10}, {50, 10}, 1, true},
        {"eraser stops short of the line", line, {50, -10}, {50, -5}, 1, false},
        {"parallel path outside the tolerance", line, {0, 5}, {100, 5}, 1, false},
        {"parallel path within the tolerance", line, {0, 2}, {100, 2}, 1, true},
        {"eraser at rest over the middle of a segment", line, {50, 1}, {50, 1}, 1, true},
        {"dot at exactly the tolerance", dot, {3, 0}, {3, 0}, 2, true},
        {"dot just outside the tolerance", dot, {3, 0}, {3, 0}, 1.99, false},
        {"eraser path passing a dot", dot, {-10, 1.5}, {10, 1.5}, 0.5, true},
        {"eraser path passing a dot too far", dot, {-10, 1.6}, {10, 1.6}, 0.5, false},
        {"path ending on the line's end", line, {110, 0}, {102.5, 0}, 1.5, true},
        {"segments that would cross if extended", line, {150, -10}, {150, 10}, 1, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(models::strokeHits(c.stroke, c.a, c.b, c.radius), c.hit) << c.name;

    // A wide marker stroke widens the tolerance by half its width.
    EXPECT_TRUE(models::strokeHits(make({{0, 0}, {100, 0}}, 20), {50, 11}, {60, 11}, 1));
    // 19 / 2 + 1 = 10.5 falls short of the 11 units between the paths, which 20 / 2 + 1 just
    // reaches.
    EXPECT_FALSE(models::strokeHits(make({{0, 0}, {100, 0}}, 19), {50, 11}, {60, 11}, 1));
}

} // namespace
