// Pixel tests of the page renderer: pages are rendered onto QImages at one
// image pixel per page unit (unless a test scales them) and measured by
// geometry: ink coverage, runs, blobs and extents, never by glyph pixels.
#include "page_painter.h"
#include "page_painter_raster.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPicture>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

namespace {

const QSizeF standardPage(800, 1132);

// Plain stroke description with defaults, so a test names just the fields it cares about.
// Designated initialisers must follow the order of declaration, so moving a field here breaks
// callers that name fields on both sides of it.
struct StrokeSpec {
    std::vector<QPointF> points{};
    double width = 4;
    PenStyle style = PenStyle::ballpoint;
    quint32 color = 0xFF000000;
    bool marker = false;
    bool straight = false;
    bool shape = false;
    // One entry per point where a test fills them; left empty, the stroke carries no pressure, and
    // the same goes for the times, which are in milliseconds.
    std::vector<double> pressures{};
    std::vector<qint64> times{};
};

// Builds a new object on each call, so two strokes made from the same description are equal in
// content but not in identity. The repaint cases depend on that difference.
InkStrokePtr makeStroke(const StrokeSpec &desc)
{
    auto stroke = std::make_shared<InkStroke>();
    stroke->points = desc.points;
    stroke->width = desc.width;
    stroke->penStyle = desc.style;
    stroke->color = desc.color;
    stroke->marker = desc.marker;
    stroke->straight = desc.straight;
    stroke->shape = desc.shape;
    stroke->pressures = desc.pressures;
    stroke->times = desc.times;
    return stroke;
}

// Points every `step` units from a to b, both ends included.
std::vector<QPointF> pointsAlong(QPointF a, QPointF b, double step)
{
    const double length = std::hypot(b.x() - a.x(), b.y() - a.y());
    // The step is adjusted to fit a whole number of segments: 400 units at step 6 give 67 segments
    // of about 5.97. At least one segment is kept, so equal ends yield that point twice instead of
    // a division by zero.
    const int n = std::max(1, int(std::round(length / step)));
    std::vector<QPointF> points;
    for (int i = 0; i <= n; ++i)
        points.push_back(a + (b - a) * (double(i) / n));
    return points;
}

// The image size and the target are separate so that a test can leave room around the page or
// scale it. The page is drawn into the target size from the image's origin; whatever lies beyond
// keeps the fill colour.
QImage render(const PagePainter &painter, QSize imageSize, QSizeF target, QColor fill = Qt::white)
{
    QImage image(imageSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(fill);
    QPainter canvas(&image);
    painter.paint(canvas, target);
    // The painter has to finish with the image before the image is handed back.
    canvas.end();
    return image;
}

QImage render(const PagePainter &painter, QColor fill = Qt::white)
{
    // Image and target get the same whole-number size, which makes the scale exactly one pixel per
    // unit for pages with whole sides.
    const QSize size = painter.pageSize().toSize();
    return render(painter, size, QSizeF(size), fill);
}

// Strokes alone (no paper) on a white page.
QImage renderStrokes(StrokeList strokes, double pencilOpacity = 0.68)
{
    // With the background off, neither paper nor guides are drawn, so what is not white in the
    // result comes from the strokes alone.
    return render(PagePainter(standardPage, PaperStyle::blank, std::move(strokes),
                              {.background = false, .pencilOpacity = pencilOpacity}));
}

// How much black ink covers a pixel of black-on-white: 0 (white) to 1 (black).
double darkness(const QImage &image, int x, int y) { return 1.0 - qGray(image.pixel(x, y)) / 255.0; }

// Adds up coverage over y0 to y1, both included. For opaque black ink the sum is the thickness in
// units even when the edges fall between pixels: a line from 67.5 to 68.5 gives 0.5 + 0.5 = 1. For
// translucent ink, callers divide by its alpha.
double columnSum(const QImage &image, int x, int y0, int y1)
{
    double sum = 0;
    for (int y = y0; y <= y1; ++y)
        sum += darkness(image, x, y);
    return sum;
}

double rowSum(const QImage &image, int y, int x0, int x1)
{
    double sum = 0;
    for (int x = x0; x <= x1; ++x)
        sum += darkness(image, x, y);
    return sum;
}

// Takes its argument by value because it sorts it. With an even count it returns the upper of the
// two middle values; the list must not be empty.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs of inked pixels along a line of pixels: their centres (coverage-weighted,
// in page units where pixel i spans i..i+1) and lengths.
struct InkRun {
    double centre;
    int length;
};
std::vector<InkRun> runs(const std::function<double(int)> &ink, int from, int to, double threshold = 0.05)
{
    std::vector<InkRun> found;
    double weight = 0, moment = 0;
    int length = 0;
    // Goes one step past `to`, where the ink counts as zero, so that a run touching the end of the
    // line is closed and stored too.
    for (int i = from; i <= to + 1; ++i) {
        const double v = i <= to ? ink(i) : 0;
        if (v > threshold) {
            weight += v;
            moment += v * (i + 0.5);
            ++length;
        } else if (length > 0) {
            found.push_back({moment / weight, length});
            weight = moment = 0;
            length = 0;
        }
    }
    return found;
}
// Scans down one column, so the centres are y positions; rowRuns scans along one row and gives x
// positions.
std::vector<InkRun> columnRuns(const QImage &image, int x) { return runs([&](int y) { return darkness(image, x, y); }, 0, image.height() - 1); }
std::vector<InkRun> rowRuns(const QImage &image, int y) { return runs([&](int x) { return darkness(image, x, y); }, 0, image.width() - 1); }

// Connected groups of inked pixels with their coverage-weighted centres.
std::vector<QPointF> blobs(const QImage &image, double threshold = 0.05)
{
    // Flood fill over the four direct neighbours: pixels that touch only at a corner belong to
    // different blobs. Scanning row by row orders the blobs by their topmost pixel, then from left
    // to right, and callers index the result on that basis.
    const int w = image.width(), h = image.height();
    std::vector<char> seen(std::size_t(w) * h, 0);
    std::vector<QPointF> centres;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (seen[std::size_t(y) * w + x] || darkness(image, x, y) <= threshold)
                continue;
            double weight = 0, mx = 0, my = 0;
            std::vector<QPoint> stack{{x, y}};
            // Pixels are marked when they go onto the stack, not when they come off, so none is
            // pushed twice and counted twice in the weight.
            seen[std::size_t(y) * w + x] = 1;
            while (!stack.empty()) {
                const QPoint p = stack.back();
                stack.pop_back();
                const double v = darkness(image, p.x(), p.y());
                weight += v;
                mx += v * (p.x() + 0.5);
                my += v * (p.y() + 0.5);
                for (const QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
                    const QPoint q = p + d;
                    if (q.x() < 0 || q.y() < 0 || q.x() >= w || q.y() >= h)
                        continue;
                    char &mark = seen[std::size_t(q.y()) * w + q.x()];
                    if (!mark && darkness(image, q.x(), q.y()) > threshold) {
                        mark = 1;
                        stack.push_back(q);
                    }
                }
            }
            centres.push_back(QPointF(mx / weight, my / weight));
        }
    }
    return centres;
}

// Bounding box of the pixels that differ from the background colour.
QRect inkBox(const QImage &image, QRgb background, QRect within = QRect())
{
    // A null rectangle stands for the whole image. A caller's own rectangle has to lie inside the
    // image, since its pixels are read without a bounds check here.
    if (within.isNull())
        within = image.rect();
    // The start values lie outside any image: `right` stays at -1 when no pixel differs, and the
    // function then returns a null rectangle, which callers test with isNull().
    int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
    for (int y = within.top(); y <= within.bottom(); ++y) {
        for (int x = within.left(); x <= within.right(); ++x) {
            if (image.pixel(x, y) != background) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// ---------------------------------------------------------------- paper

PagePainter paperPage(PaperStyle paper, double spacing, QSizeF size = standardPage)
{
    // Black guides on white paper, so that darkness() reads directly as the coverage of a guide.
    return PagePainter(size, paper, {}, {.gridSpacing = spacing, .guideColor = 0xFF000000, .paperColor = 0xFFFFFFFF});
}

TEST(PagePainterPaper, DotsFormAGridOfRoundDots)
{
    const QImage image = render(paperPage(PaperStyle::dots, 28));
    const std::vector<QPointF> dots = blobs(image);
    // 28 columns from x 32 to 32 + 27 × 28 = 788 and 39 rows from y 40 to 40 + 38 × 28 = 1104. The
    // check stops the test on a mismatch because the lines below index into the list.
    ASSERT_EQ(dots.size(), 28u * 39u);
    // Blobs are found row by row: first dot top left, last bottom right.
    EXPECT_NEAR(dots.front().x(), 32, 0.05);
    EXPECT_NEAR(dots.front().y(), 40, 0.05);
    EXPECT_NEAR(dots.back().x(), 788, 0.05);
    EXPECT_NEAR(dots.back().y(), 1104, 0.05);
    EXPECT_NEAR(dots[1].x() - dots[0].x(), 28, 0.05);
    // Each dot is 2.2 across: its coverage adds up to the area of that circle.
    double area = 0;
    // The window of 10 rows and 11 columns holds the first dot whole and, with neighbours 28 units
    // away, nothing else. The expected area is π × 1.21, about 3.8.
    for (int y = 35; y < 45; ++y)
        area += rowSum(image, y, 27, 37);
    EXPECT_NEAR(area, std::numbers::pi * 1.1 * 1.1, 0.5);
}

// One paper and spacing with the guides expected of it. For a paper without guides the count is 0
// and the two positions are not read.
struct GuideCase {
    const char *name;
    PaperStyle paper;
    double spacing;
    int count;     // horizontal guides met by a vertical scan line
    double first;  // y of the first
    double last;   // y of the last
};

class PagePainterGuides : public testing::TestWithParam<GuideCase> {};

TEST_P(PagePainterGuides, HorizontalGuidesByPaperAndSpacing)
{
    const GuideCase &c = GetParam();
    const QImage image = render(paperPage(c.paper, c.spacing));
    // x = 410 lies between the vertical grid lines of every spacing used here.
    const std::vector<InkRun> lines = columnRuns(image, 410);
    ASSERT_EQ(int(lines.size()), c.count);
    // front() and back() need at least one guide, so a blank page ends here.
    if (c.count == 0)
        return;
    EXPECT_NEAR(lines.front().centre, c.first, 0.05);
    EXPECT_NEAR(lines.back().centre, c.last, 0.05);
    // A guide one unit wide and centred on a whole coordinate half covers two pixels, which is why
    // a length of 2 is accepted.
    for (const InkRun &run : lines)
        EXPECT_LE(run.length, 2) << "guides are one unit wide";
}

// The spacing is held within 12 to 72. Asking for 8 gives 89 lines, the last at 68 + 88 × 12 =
// 1124, as one more at 1136 would miss the page of 1132; asking for 100 gives 15, the last at 68 +
// 14 × 72 = 1076.
INSTANTIATE_TEST_SUITE_P(
    Cases, PagePainterGuides,
    testing::Values(GuideCase{"lines34", PaperStyle::lines, 34, 32, 68, 1122},
                    GuideCase{"linesSpacing8DrawnAs12", PaperStyle::lines, 8, 89, 68, 68 + 88 * 12},
                    GuideCase{"linesSpacing100DrawnAs72", PaperStyle::lines, 100, 15, 68, 68 + 14 * 72},
                    GuideCase{"grid28", PaperStyle::grid, 28, 39, 40, 1104},
                    GuideCase{"blank", PaperStyle::blank, 28, 0, 0, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PagePainterPaper, GridLinesAndTheirEnds)
{
    const QImage image = render(paperPage(PaperStyle::grid, 28));
    const std::vector<InkRun> vertical = rowRuns(image, 54); // between the rows at 40 and 68
    // 27 verticals run from x 32 to 32 + 26 × 28 = 760. The next would stand at 788, past the
    // grid's right end at 776, although dotted paper does place a column there.
    ASSERT_EQ(vertical.size(), 27u);
    EXPECT_NEAR(vertical.front().centre, 32, 0.05);
    EXPECT_NEAR(vertical.back().centre, 760, 0.05);
    // Vertical lines run from y 40 to H - 24; horizontal ones from x 32 to W - 24.
    const std::vector<InkRun> alongVertical = columnRuns(image, 46);
    EXPECT_EQ(alongVertical.size(), 39u);
    const QRect ink = inkBox(image, qRgb(255, 255, 255));
    // The first vertical is centred on x 32 and covers 31.5 to 32.5, so the ink begins in pixel
    // 31. The top row at y 40 begins in pixel 39 for the same reason.
    EXPECT_EQ(ink.left(), 31);
    EXPECT_EQ(ink.top(), 39);
    EXPECT_EQ(ink.right(), 775);   // butt ends at x 776
    EXPECT_EQ(ink.bottom(), 1107); // and y 1108
}

TEST(PagePainterPaper, LinesSpanTheWidthBetweenMargins)
{
    const QImage image = render(paperPage(PaperStyle::lines, 34));
    const std::vector<InkRun> along = rowRuns(image, 68);
    ASSERT_EQ(along.size(), 1u);
    // The line runs from 32 to 768, so both margins are 32 and the middle is 400. This differs
    // from the grid, whose right end is at W - 24.
    EXPECT_NEAR(along.front().centre, 400, 0.5);
    EXPECT_EQ(along.front().length, 736); // 32 .. 768
}

TEST(PagePainterPaper, PaperColourAndNoBackground)
{
    const PagePainter coloured(standardPage, PaperStyle::blank, {}, {.paperColor = 0xFF336699});
    const QImage image = render(coloured);
    EXPECT_EQ(image.pixel(0, 0), qRgb(0x33, 0x66, 0x99));
    // The opposite corner pixel shows that the paper colour fills the page right to its last row
    // and column.
    EXPECT_EQ(image.pixel(799, 1131), qRgb(0x33, 0x66, 0x99));

    const PagePainter bare(standardPage, PaperStyle::grid, {}, {.background = false});
    // The image starts fully transparent, so the background to compare with is pixel value 0 and
    // even a faint guide would count as ink.
    const QImage transparent = render(bare, QColor(Qt::transparent));
    EXPECT_TRUE(inkBox(transparent, 0).isNull()) << "no paper and no guides without background";
}

TEST(PagePainterPaper, ScalesPageUnitsToTheTarget)
{
    // Half the width and half the height: guides land at half their positions.
    const QImage half = render(paperPage(PaperStyle::lines, 34), QSize(400, 566), QSizeF(400, 566));
    const std::vector<InkRun> lines = columnRuns(half, 205);
    // The count stays at 32 as on the full-size page, because spacing and margins scale together:
    // the first guide moves from 68 to 34 and the gap from 34 to 17.
    ASSERT_EQ(lines.size(), 32u);
    EXPECT_NEAR(lines.front().centre, 34, 0.1);
    EXPECT_NEAR(lines[1].centre - lines[0].centre, 17, 0.1);

    // Unequal factors: x is halved, y kept.
    const QImage squeezed = render(paperPage(PaperStyle::lines, 34), QSize(400, 1132), QSizeF(400, 1132));
    // With the height kept, the last guide stays at 1122, while the length of a guide is halved
    // from 736 to 368.
    const std::vector<InkRun> rows = columnRuns(squeezed, 205);
    ASSERT_EQ(rows.size(), 32u);
    EXPECT_NEAR(rows.back().centre, 1122, 0.1);
    EXPECT_EQ(rowRuns(squeezed, 68).front().length, 368);
}

TEST(PagePainterPaper, ClipsToThePage)
{
    // The stroke runs from x 700 to 900 and so crosses the page's right edge at 800. The image is
    // made larger than the page so that ink drawn beyond the edge would have somewhere to show.
    const PagePainter painter(standardPage, PaperStyle::blank,
                              {makeStroke({.points = {{700, 500}, {900, 500}}, .width = 10})},
                              {.background = false});
    const QImage image = render(painter, QSize(1000, 1300), standardPage);
    EXPECT_GT(darkness(image, 790, 500), 0.9);
    EXPECT_EQ(darkness(image, 801, 500), 0);
    EXPECT_EQ(darkness(image, 850, 500), 0);
}

// ---------------------------------------------------------------- stroke paint

struct PaintCase {
    // A pen setting and the coverage it must leave; for marker strokes that is 0.3 whatever the
    // pen style.
    const char *name;
    PenStyle style;
    bool marker;
    quint32 color;
    double alpha; // expected coverage in the middle of the stroke
};

class PagePainterStrokePaint : public testing::TestWithParam<PaintCase> {};

// Sampling the thickness every 7 units would land in the gaps if a dotted or dashed marker kept
// its pattern: at width 10 the dots would be 25 apart. Dividing by the alpha makes one expected
// width serve opaque and translucent strokes.
TEST_P(PagePainterStrokePaint, OpacityAndWidthOfAPlainRun)
{
    const PaintCase &c = GetParam();
    const QImage image = renderStrokes(
        {makeStroke({.points = pointsAlong({200, 500}, {600, 500}, 8), .width = 10, .style = c.style,
                     .color = c.color, .marker = c.marker})});
    // x 400 is itself a point of the stroke. A marker painted segment by segment would cover the
    // joint twice and give 1 - 0.7 × 0.7 = 0.51 there instead of 0.3.
    EXPECT_NEAR(darkness(image, 400, 500), c.alpha, 0.01);
    // Continuous (not dotted or dashed) and ten units wide.
    for (int x = 210; x < 590; x += 7)
        ASSERT_NEAR(columnSum(image, x, 480, 520) / c.alpha, 10, 0.15) << "x " << x;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PagePainterStrokePaint,
    testing::Values(PaintCase{"ballpoint", PenStyle::ballpoint, false, 0xFF000000, 1.0},
                    PaintCase{"ballpointTransparentColour", PenStyle::ballpoint, false, 0x00000000, 1.0},
                    PaintCase{"markerBallpoint", PenStyle::ballpoint, true, 0xFF000000, 0.3},
                    PaintCase{"markerTransparentColour", PenStyle::ballpoint, true, 0x00000000, 0.3},
                    PaintCase{"markerFountain", PenStyle::fountain, true, 0xFF000000, 0.3},
                    PaintCase{"markerPencil", PenStyle::pencil, true, 0xFF000000, 0.3},
                    PaintCase{"markerCalligraphy", PenStyle::calligraphy, true, 0xFF000000, 0.3},
                    PaintCase{"markerBrush", PenStyle::brush, true, 0xFF000000, 0.3},
                    PaintCase{"markerDotted", PenStyle::dotted, true, 0xFF000000, 0.3},
                    PaintCase{"markerDashed", PenStyle::dashed, true, 0x00000000, 0.3}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PagePainterStrokes, ColourKeepsItsRgbAndDropsItsAlphaByte)
{
    // The alpha byte 0x10 would leave a faint tint if it were applied; the pixel has to show the
    // full colour instead.
    const QImage image = renderStrokes(
        {makeStroke({.points = {{200, 500}, {600, 500}}, .width = 10, .color = 0x10C03060})});
    EXPECT_EQ(image.pixel(400, 500), qRgb(0xC0, 0x30, 0x60));
}

TEST(PagePainterStrokes, SinglePointIsADotAndNoPointIsNothing)
{
    // Three strokes but two blobs: the one without points must leave no mark. The two dots share
    // the same top row, so the scan finds the one at x 300 first.
    const QImage image = renderStrokes({makeStroke({.points = {{300, 300}}, .width = 10}),
                                        makeStroke({.points = {{500, 300}}, .width = 10, .marker = true}),
                                        makeStroke({.points = {}, .width = 10})});
    const std::vector<QPointF> dots = blobs(image);
    ASSERT_EQ(dots.size(), 2u);
    EXPECT_NEAR(dots[0].x(), 300, 0.05);
    EXPECT_NEAR(dots[0].y(), 300, 0.05);
    EXPECT_NEAR(columnSum(image, 300, 280, 320), 10, 0.3); // a chord next to the centre is about the diameter
    // A marker dot keeps the marker's 0.3, as a marker line does.
    EXPECT_NEAR(darkness(image, 500, 300), 0.3, 0.01);
}

TEST(PagePainterStrokes, StraightStrokeJoinsFirstAndLastPointOnly)
{
    const QImage image = renderStrokes(
        {makeStroke({.points = {{100, 100}, {300, 500}, {500, 100}}, .width = 4, .straight = true})});
    EXPECT_GT(darkness(image, 300, 100), 0.9);
    // The middle point at (300, 500) must leave no ink, nor may (200, 300), which lies halfway
    // along the first segment of the polyline that a stroke not marked straight would follow.
    EXPECT_EQ(darkness(image, 300, 498), 0);
    EXPECT_EQ(darkness(image, 200, 300), 0);
}

TEST(PagePainterStrokes, CornersBySmoothingRule)
{
    // Short segments: the ballpoint curves through midpoints and cuts the
    // corner; a shape stroke is a polyline that reaches it.
    const std::vector<QPointF> vee{{100, 100}, {120, 130}, {140, 100}};
    const QImage smoothed = renderStrokes({makeStroke({.points = vee, .width = 2})});
    const QImage shape = renderStrokes({makeStroke({.points = vee, .width = 2, .shape = true})});
    EXPECT_GT(darkness(shape, 120, 129), 0.5);
    EXPECT_EQ(darkness(smoothed, 120, 129), 0);
    EXPECT_EQ(columnRuns(smoothed, 120).size(), 1u);
    // The values agree with a quadratic curve from (100, 100) towards (120, 130), ending at the
    // midpoint (130, 115): y = 100 + 60t - 45t² peaks at t = 2/3 with 100 + 40 - 20 = 120.
    EXPECT_NEAR(columnRuns(smoothed, 120).front().centre, 119.9, 0.6); // the curve's lowest point is y 120

    // Segments over 40 units: straight lines through the points, no overshoot.
    const QImage far = renderStrokes({makeStroke({.points = {{100, 100}, {300, 400}, {500, 100}}, .width = 4})});
    EXPECT_GT(darkness(far, 300, 399), 0.5);
    // The point is at y 400 and half the width is 2, so round joins end at 402. A mitred corner
    // would reach about 403.6, and a curve that overshoots could also ink this pixel.
    EXPECT_EQ(darkness(far, 300, 403), 0);
    EXPECT_NEAR(darkness(far, 200, 250), 1, 0.05); // on the straight segment
}

// ---------------------------------------------------------------- fountain and calligraphy

// Ink thickness across a band running in `direction` through `at`, from the
// coverage along the pixel line (row or column) that crosses it most squarely.
double thicknessAcross(const QImage &image, QPoint at, QPointF direction, int reach = 60)
{
    const double len = std::hypot(direction.x(), direction.y());
    // A straight cut through a slanted band is longer than the band is thick, so the sum is
    // multiplied by the cosine of the slant. At 45° a band 8 thick is cut over 11.31 pixels, and
    // 11.31 × 0.7071 = 8. The direction must not be zero, and `reach` has to clear the band
    // without leaving the image.
    const double dx = std::abs(direction.x()) / len, dy = std::abs(direction.y()) / len;
    if (dx >= dy)
        return columnSum(image, at.x(), at.y() - reach, at.y() + reach) * dx;
    return rowSum(image, at.y(), at.x() - reach, at.x() + reach) * dy;
}

// The factor is the stroke's thickness divided by its nominal width, for a pen that moves in
// `direction`.
struct CalligraphyCase {
    const char *name;
    QPointF direction;
    double factor;
};

class PagePainterCalligraphy : public testing::TestWithParam<CalligraphyCase> {};

TEST_P(PagePainterCalligraphy, WidthFollowsTheDirection)
{
    const CalligraphyCase &c = GetParam();
    const QPointF centre(400, 500);
    // Scales the direction to 200 units, so the stroke is 400 long whatever its angle and the
    // place measured is far from both caps.
    const QPointF half = c.direction * (200 / std::hypot(c.direction.x(), c.direction.y()));
    const QImage image = renderStrokes(
        {makeStroke({.points = pointsAlong(centre - half, centre + half, 6), .width = 20,
                     .style = PenStyle::calligraphy})});
    EXPECT_NEAR(thicknessAcross(image, centre.toPoint(), c.direction), 20 * c.factor, 0.3);
}

// The factor is |sin(angle - 45°)| × 0.9 + 0.4, with y pointing down. Down and right is 45°, which
// gives 0.4; up and right is -45°, which gives 1.3; right and down both give 0.7071 × 0.9 + 0.4 =
// 1.036.
INSTANTIATE_TEST_SUITE_P(
    Cases, PagePainterCalligraphy,
    testing::Values(CalligraphyCase{"rightAndDownThinnest", {1, 1}, 0.4},
                    CalligraphyCase{"leftAndUpThinnest", {-1, -1}, 0.4},
                    CalligraphyCase{"rightAndUpWidest", {1, -1}, 1.3},
                    CalligraphyCase{"right", {1, 0}, 0.9 * std::numbers::sqrt2 / 2 + 0.4},
                    CalligraphyCase{"down", {0, 1}, 0.9 * std::numbers::sqrt2 / 2 + 0.4}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PagePainterStrokes, CalligraphyEndsAreRoundCaps)
{
    // A horizontal stroke: the caps stick out by half the outline's width.
    const QImage image = renderStrokes(
        {makeStroke({.points = pointsAlong({200, 500}, {400, 500}, 10), .width = 20, .style = PenStyle::calligraphy})});
    // 20 × 1.036 / 2 = 10.36, so row 500 should hold about 200 + 20.7 units of ink. Flat ends
    // would leave 200, well outside the tolerance of 1.
    const double halfWidth = 20 * (0.9 * std::numbers::sqrt2 / 2 + 0.4) / 2;
    const std::vector<InkRun> row = rowRuns(image, 500);
    ASSERT_EQ(row.size(), 1u);
    EXPECT_NEAR(rowSum(image, 500, 150, 450), 200 + 2 * halfWidth, 1);
}

// One source of width for the fountain pen: pressures, times or neither. `drive` is the value that
// source should settle at by the middle of the stroke.
struct FountainCase {
    const char *name;
    std::function<double(int)> pressure; // per point index, or none
    qint64 timeStep;                     // ms between points, 0 for no times
    double drive;                        // the speed or pressure value in the middle of the stroke
};

class PagePainterFountain : public testing::TestWithParam<FountainCase> {};

TEST_P(PagePainterFountain, WidthFromPressureOrSpeed)
{
    const FountainCase &c = GetParam();
    StrokeSpec desc{.points = pointsAlong({200, 500}, {600, 500}, 10), .width = 10, .style = PenStyle::fountain};
    for (std::size_t i = 0; i < desc.points.size(); ++i) {
        // An empty std::function tests as false, so such a case leaves the pressures empty.
        if (c.pressure)
            desc.pressures.push_back(c.pressure(int(i)));
        // The times begin at 1000 rather than 0, so a width worked out from absolute times instead
        // of differences would not match.
        if (c.timeStep > 0)
            desc.times.push_back(1000 + qint64(i) * c.timeStep);
    }
    const QImage image = renderStrokes({makeStroke(desc)});
    // Horizontal: angle factor |sin(-45°)| × 0.9 + 0.4.
    const double angle = 0.9 * std::numbers::sqrt2 / 2 + 0.4;
    // Drive and direction each scale the width. Without times the speed is 10 / 16 = 0.625, the
    // drive 1 / (0.625 × 0.8 + 1) = 0.667, and the width 10 × 1.117 × 1.061 = 11.85.
    const double expected = 10 * (c.drive * 0.7 + 0.65) * (angle * 0.3 + 0.75);
    EXPECT_NEAR(thicknessAcross(image, {400, 500}, {1, 0}), expected, 0.1);
}

// Slower pens draw wider: 200 ms counts as 80 and gives a drive of 0.909, while 1 ms counts as 4
// and gives 0.333. In the pressure case one light first point makes the values vary, and 0.9 wins
// over the 0.667 that its 16 ms steps would give. Pressures that vary by just 0.02 are ignored in
// favour of speed.
INSTANTIATE_TEST_SUITE_P(
    Cases, PagePainterFountain,
    testing::Values(
        // Segments of 10 units; without times each step counts as 16 ms.
        FountainCase{"speedWithoutTimes", {}, 0, 1 / (10.0 / 16 * 0.8 + 1)},
        FountainCase{"slowTimesClampedTo80", {}, 200, 1 / (10.0 / 80 * 0.8 + 1)},
        FountainCase{"fastTimesClampedTo4", {}, 1, 1 / (10.0 / 4 * 0.8 + 1)},
        FountainCase{"pressure", [](int i) { return i == 0 ? 0.1 : 0.9; }, 16, 0.9},
        FountainCase{"flatPressureIgnored", [](int i) { return i % 2 ? 0.52 : 0.5; }, 0, 1 / (10.0 / 16 * 0.8 + 1)}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PagePainterStrokes, FountainWidthFollowsPressureSmoothly)
{
    // Light first half, heavy second half: the width settles at each level and
    // changes over a few points, not in one step.
    StrokeSpec desc{.points = pointsAlong({200, 500}, {600, 500}, 10), .width = 10, .style = PenStyle::fountain};
    // Points at x 390 and below are light, and the one at 400 is the first heavy one. The
    // measurements at 300 and 500 are ten points after the start and ten after the change, which
    // leaves the smoothing room to settle.
    for (const QPointF &p : desc.points)
        desc.pressures.push_back(p.x() < 400 ? 0.2 : 1.0);
    const QImage image = renderStrokes({makeStroke(desc)});
    const double angle = 0.9 * std::numbers::sqrt2 / 2 + 0.4;
    const double light = 10 * (0.2 * 0.7 + 0.65) * (angle * 0.3 + 0.75);
    const double heavy = 10 * (1.0 * 0.7 + 0.65) * (angle * 0.3 + 0.75);
    EXPECT_NEAR(thicknessAcross(image, {300, 500}, {1, 0}), light, 0.1);
    EXPECT_NEAR(thicknessAcross(image, {500, 500}, {1, 0}), heavy, 0.1);
    // Just past the change the width must still be on its way: light is 8.38 and heavy 14.32, and
    // the value has to stay at least half a unit clear of both.
    const double atStep = thicknessAcross(image, {405, 500}, {1, 0});
    EXPECT_GT(atStep, light + 0.5);
    EXPECT_LT(atStep, heavy - 0.5);
}

// ---------------------------------------------------------------- brush, pencil, patterns

TEST(PagePainterStrokes, BrushIsFiveTranslucentBristles)
{
    const InkStrokePtr brush = makeStroke(
        {.points = pointsAlong({200, 500}, {600, 500}, 10), .width = 40, .style = PenStyle::brush});
    const QImage image = renderStrokes({brush});
    // Speed drive 1/1.5 gives bristles of half width 40 × (v × 1.1 + 0.25) × 0.22.
    const double q = 40 * (1.1 / 1.5 + 0.25) * 0.22;
    std::vector<double> extents, darkest;
    for (int x = 250; x < 550; x += 5) {
        const std::vector<InkRun> across = columnRuns(image, x);
        ASSERT_FALSE(across.empty());
        // Measures from the upper edge of the first run to the lower edge of the last, so gaps
        // between bristles do not matter. The list must not be empty, hence the check before it.
        extents.push_back(across.back().centre + across.back().length / 2.0 - (across.front().centre - across.front().length / 2.0));
        double most = 0;
        for (int y = 460; y < 540; ++y)
            most = std::max(most, darkness(image, x, y));
        darkest.push_back(most);
    }
    // Outer bristles sit at ±0.42 of the width, jittered by at most ±6 %.
    for (double extent : extents) {
        // An outer bristle's middle lies 0.36 to 0.48 of the width from the stroke's line. With q
        // on both sides the extent is between 2 × (14.4 + 8.65) = 46.1 and 2 × (19.2 + 8.65) =
        // 55.7, plus or minus one pixel.
        EXPECT_GE(extent, 2 * (0.36 * 40 + q) - 1);
        EXPECT_LE(extent, 2 * (0.48 * 40 + q) + 1);
    }
    // Every ribbon is at alpha 0.26: overlaps darken, nothing is opaque.
    for (double most : darkest) {
        // Two layers at 0.26 leave 0.74² = 0.548 of the white, a darkness of 0.452; four layers
        // give 0.700. The darkest pixel of a column must therefore show at least two layers and at
        // most four.
        EXPECT_GT(most, 1 - 0.74 * 0.74 - 0.02);
        EXPECT_LT(most, 1 - std::pow(0.74, 4) + 0.02);
    }
    // The jitter is fixed: the bristles differ along the stroke yet repeat exactly.
    EXPECT_NE(*std::min_element(extents.begin(), extents.end()), *std::max_element(extents.begin(), extents.end()));
    // Compares whole images, so a jitter drawn from a random source that moves on between paints
    // would fail here.
    EXPECT_EQ(renderStrokes({brush}), image);
}

TEST(PagePainterStrokes, PencilSegmentsAndGrain)
{
    // Segment 1 gets d = 0.4 and segment 2 d = 0.8 from the fixed formula.
    const InkStrokePtr pencil =
        makeStroke({.points = {{100, 500}, {400, 500}, {700, 500}}, .width = 10, .style = PenStyle::pencil});
    for (double opacity : {0.68, 0.4}) {
        const QImage image = renderStrokes({pencil}, opacity);
        // The two windows of 200 columns start at 150 and 450, well inside the first segment (100
        // to 400) and the second (400 to 700), away from the ends and the joint.
        for (const auto &[x0, d] : {std::pair{150, 0.4}, std::pair{450, 0.8}}) {
            const double alpha = (d * 0.3 + 0.7) * opacity;
            std::vector<double> centre, width;
            for (int x = x0; x < x0 + 200; ++x) {
                centre.push_back(darkness(image, x, 500));
                width.push_back(columnSum(image, x, 480, 520) / alpha);
            }
            // Grain dots darken some of the columns, so the median is taken, which such outliers
            // do not move. At opacity 0.68, d = 0.4 gives an alpha of 0.82 × 0.68 = 0.558 and a
            // width of 8.32; d = 0.8 gives 0.639 and 9.04.
            EXPECT_NEAR(median(centre), alpha, 0.01) << "opacity " << opacity << " d " << d;
            EXPECT_NEAR(median(width), (d * 0.18 + 0.76) * 10, 0.15) << "opacity " << opacity << " d " << d;
        }
    }
    // Grain: dots of radius 0.7 scattered up to half a width (5) to each side,
    // so some reach past the line (±4.5) and none past 5.7.
    const QImage image = renderStrokes({pencil});
    EXPECT_EQ(renderStrokes({pencil}), image) << "pencil grain is the same on every paint";
    // The wider segment ends 4.52 from y 500's centre line, so it covers 495.48 to 504.52 and
    // leaves pixel rows 494 and 505 empty. Ink found in those rows comes from the grain.
    EXPECT_GT(rowSum(image, 494, 110, 690) + rowSum(image, 505, 110, 690), 0.5);
    // Grain reaches 5.7 at the farthest, to y 494.3 and 505.7, so rows up to 493 and from 506 on
    // must be completely empty.
    double beyond = 0;
    for (int x = 0; x < 800; ++x)
        beyond += columnSum(image, x, 0, 493) + columnSum(image, x, 506, 1131);
    EXPECT_EQ(beyond, 0);
}

TEST(PagePainterStrokes, DottedPlacesDotsEveryTwoAndAHalfWidths)
{
    const QImage image = renderStrokes(
        {makeStroke({.points = pointsAlong({100, 300}, {400, 300}, 10), .width = 8, .style = PenStyle::dotted})});
    const std::vector<QPointF> dots = blobs(image);
    // 2.5 × 8 = 20 units apart. The path is exactly 300 long and still gets no dot at 300, which
    // would have made 16.
    ASSERT_EQ(dots.size(), 15u); // 0, 20, ..., 280 along 300 units
    for (std::size_t k = 0; k < dots.size(); ++k) {
        EXPECT_NEAR(dots[k].x(), 100 + 20.0 * k, 0.05);
        EXPECT_NEAR(dots[k].y(), 300, 0.05);
    }
    EXPECT_NEAR(columnSum(image, 100, 280, 320), 8, 0.3);
}

TEST(PagePainterStrokes, DashedDrawsDashesAlongThePath)
{
    const QImage image = renderStrokes(
        {makeStroke({.points = {{100, 300}, {400, 300}}, .width = 8, .style = PenStyle::dashed})});
    const std::vector<InkRun> dashes = rowRuns(image, 300);
    // At width 8 a dash is 20 long and the next starts 40 after it began. The eighth covers 280 to
    // 300 and ends exactly with the path.
    ASSERT_EQ(dashes.size(), 8u); // starts 0, 40, ..., 280
    for (std::size_t k = 0; k < dashes.size(); ++k) {
        EXPECT_NEAR(dashes[k].centre, 110 + 40.0 * k, 0.1);
        EXPECT_EQ(dashes[k].length, 28); // 20 long plus round caps of 4
    }

    // A dash follows the path round a corner; the last dash stops at the end.
    const QImage corner = renderStrokes(
        {makeStroke({.points = {{100, 100}, {105, 100}, {105, 132}}, .width = 4, .style = PenStyle::dashed})});
    // At width 4 the dashes are 10 long and start every 20 along a path of 5 + 32 = 37 units. The
    // first spends 5 units going right and 5 going down to y 105; the second runs from y 115 to
    // 125.
    EXPECT_GT(darkness(corner, 104, 103), 0.9);   // dash 0..10 turns the corner
    EXPECT_EQ(darkness(corner, 104, 110), 0);     // gap 10..20
    EXPECT_GT(darkness(corner, 104, 120), 0.9);   // dash 20..30
    EXPECT_EQ(darkness(corner, 104, 131), 0);     // gap 30..37
    // Below the end of the path at y 132, so neither a cap nor a further dash may appear.
    EXPECT_EQ(darkness(corner, 104, 135), 0);
}

TEST(PagePainterStrokes, StraightDashedUsesFirstAndLastPoint)
{
    const QImage image = renderStrokes({makeStroke(
        {.points = {{100, 300}, {250, 600}, {400, 300}}, .width = 8, .style = PenStyle::dashed, .straight = true})});
    // The same eight dashes as on a two-point path of 300 units, so the pattern is measured along
    // the direct line. The detour through (250, 600) would put ink into the empty area checked
    // next.
    EXPECT_EQ(rowRuns(image, 300).size(), 8u);
    EXPECT_TRUE(inkBox(image, qRgb(255, 255, 255), QRect(0, 320, 800, 500)).isNull());
}

// ---------------------------------------------------------------- text

QString words(int count)
{
    // Short words separated by single spaces, so the text can break at many places and long lines
    // fill up close to the wrap width.
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << QStringLiteral("palabra%1").arg(i % 10);
    return list.join(QLatin1Char(' '));
}

struct WrapCase {
    const char *name;
    double pageWidth;
};

class PagePainterTextWrap : public testing::TestWithParam<WrapCase> {};

TEST_P(PagePainterTextWrap, PageTextStartsAt40AndWrapsAt720)
{
    // The wrap width is a fixed 720 units and does not grow with the page: on the page of 1600 the
    // text still has to end by 40 + 720 = 760.
    const QSizeF size(GetParam().pageWidth, 1132);
    const QImage image = render(PagePainter(size, PaperStyle::blank, {}, {.background = false, .text = words(120)}));
    const QRect ink = inkBox(image, qRgb(255, 255, 255));
    ASSERT_FALSE(ink.isNull());
    EXPECT_GE(ink.left(), 40);
    // The glyphs may start a few pixels inside the text's own edge, so the left and top limits
    // leave some room.
    EXPECT_LE(ink.left(), 43);
    EXPECT_GE(ink.top(), 40);
    EXPECT_LE(ink.top(), 40 + 14);
    EXPECT_LE(ink.right(), 760);
    EXPECT_GE(ink.right(), 660) << "lines fill the wrap width";
    EXPECT_GT(ink.height(), 5 * 28) << "the text wrapped onto several lines";
}

INSTANTIATE_TEST_SUITE_P(Cases, PagePainterTextWrap,
                         testing::Values(WrapCase{"standard", 800}, WrapCase{"wide", 1600}),
                         [](const auto &info) { return std::string(info.param.name); });

// Tops of the ink of successive lines along a column band.
std::vector<int> lineTops(const QImage &image, QRect band)
{
    // A row counts as inked when some pixel differs from the one just left of the band, so that
    // column must be free of ink and band.left() must be at least 1. A top is stored on the change
    // from an empty row to an inked one.
    std::vector<int> tops;
    bool inLine = false;
    for (int y = band.top(); y <= band.bottom(); ++y) {
        bool inked = false;
        for (int x = band.left(); x <= band.right() && !inked; ++x)
            inked = image.pixel(x, y) != image.pixel(band.left() - 1, y);
        if (inked && !inLine)
            tops.push_back(y);
        inLine = inked;
    }
    return tops;
}

TEST(PagePainterText, LinesAreOnePointFourTimesTheSizeApartInTheTextColour)
{
    const QImage image = render(PagePainter(standardPage, PaperStyle::blank, {},
                                            {.background = false, .text = QStringLiteral("H\nH\r\nH")}));
    const std::vector<int> tops = lineTops(image, QRect(40, 30, 40, 200));
    // "\r\n" must count as one line break; taken as two it would leave an empty line and double
    // the second gap. At size 20 the lines are 1.4 × 20 = 28 apart.
    ASSERT_EQ(tops.size(), 3u);
    EXPECT_EQ(tops[1] - tops[0], 28);
    EXPECT_EQ(tops[2] - tops[1], 28);
    // The most covered pixel shows the text colour.
    QRgb darkest = qRgb(255, 255, 255);
    // Glyph edges are blended with white, so the darkest pixel is taken as the one closest to full
    // coverage. The page text colour is 0x223D43, with a small allowance for antialiasing.
    for (int y = 30; y < 140; ++y)
        for (int x = 38; x < 70; ++x)
            if (qGray(image.pixel(x, y)) < qGray(darkest))
                darkest = image.pixel(x, y);
    EXPECT_NEAR(qRed(darkest), 0x22, 3);
    EXPECT_NEAR(qGreen(darkest), 0x3D, 3);
    EXPECT_NEAR(qBlue(darkest), 0x43, 3);
}

InkTextBoxPtr makeBox(double x, double y, double width, double height, const QString &text, double fontSize = 20)
{
    // The pointer stays editable for the caller, and tests use that to change a box after a
    // painter was made from it.
    auto box = std::make_shared<InkTextBox>();
    box->x = x;
    box->y = y;
    box->width = width;
    box->height = height;
    box->text = text;
    box->fontSize = fontSize;
    return box;
}

TEST(PagePainterText, TextBoxIsAWhiteFramedCardWithClippedText)
{
    // Grey paper makes the card's white, its outline and the untouched surroundings three
    // different colours. The 200 words are more than the box can hold, so the clipping at the
    // bottom is really put to use.
    const QRgb grey = qRgb(0x80, 0x80, 0x80);
    const InkTextBoxPtr box = makeBox(100, 300, 400, 320, words(200));
    const PagePainter painter(standardPage, PaperStyle::blank,
                              {makeStroke({.points = {{50, 400}, {750, 400}}, .width = 10})},
                              {.paperColor = 0xFF808080, .textBoxes = {box}});
    const QImage image = render(painter);
    // White over the ink beneath, outside the text.
    EXPECT_EQ(image.pixel(105, 400), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(107, 610), qRgb(255, 255, 255));
    // A light outline one unit inside the edge; the paper around is untouched.
    const QRgb edge = image.pixel(101, 460);
    // The outline must be neither white nor dark, with less red than green. A pixel one unit
    // outside the box still has to show the plain paper.
    EXPECT_NE(edge, qRgb(255, 255, 255));
    EXPECT_GT(qGray(edge), 0xC0);
    EXPECT_LT(qRed(edge), qGreen(edge));
    EXPECT_EQ(image.pixel(99, 460), grey);
    EXPECT_EQ(image.pixel(300, 299), grey);
    // Text from (x + 14, y + 14), wrapped to width - 28, cut off at the bottom.
    const QRect text = inkBox(image, qRgb(255, 255, 255), QRect(103, 303, 394, 314));
    // The area searched starts 3 units inside the box to leave out the outline. Text starts at 100
    // + 14 = 114, and the wrap width of 400 - 28 = 372 puts its right limit at 486.
    EXPECT_GE(text.left(), 114);
    EXPECT_LE(text.left(), 117);
    EXPECT_GE(text.top(), 314);
    EXPECT_LE(text.top(), 314 + 14);
    EXPECT_LE(text.right(), 486);
    EXPECT_GE(text.bottom(), 600) << "text runs to the bottom edge";
    EXPECT_TRUE(inkBox(image, grey, QRect(100, 621, 400, 100)).isNull()) << "nothing below the box";
}

TEST(PagePainterText, LayersStackPaperStrokesTextBoxes)
{
    // A stroke under the page text and a box over both.
    const InkTextBoxPtr box = makeBox(300, 30, 400, 300, QStringLiteral("x"));
    const PagePainter painter(standardPage, PaperStyle::lines,
                              {makeStroke({.points = {{40, 50}, {760, 50}}, .width = 30})},
                              {.guideColor = 0xFFFF0000, .text = QStringLiteral("HHHHHHHH"), .textBoxes = {box}});
    const QImage image = render(painter);
    EXPECT_EQ(image.pixel(290, 50), qRgb(0, 0, 0)) << "stroke over the paper";
    EXPECT_EQ(image.pixel(400, 50), qRgb(255, 255, 255)) << "box over the stroke";
    // The text is drawn over the black stroke: some pixel there shows its colour.
    bool textOverStroke = false;
    // The text colour has more green than red, while the black of the stroke has equal channels,
    // so a pixel that passes can only come from the text. The rows end above the first red guide
    // at y 68.
    for (int y = 40; y < 62 && !textOverStroke; ++y)
        for (int x = 40; x < 280 && !textOverStroke; ++x)
            textOverStroke = qGray(image.pixel(x, y)) > 20 && qGreen(image.pixel(x, y)) > qRed(image.pixel(x, y));
    EXPECT_TRUE(textOverStroke);
}

TEST(PagePainterText, ABoxWithoutTextDrawsNothingOverTheInk)
{
    const InkStrokePtr stroke = makeStroke({.points = {{50, 400}, {750, 400}}, .width = 10});
    const PagePainter inkOnly(standardPage, PaperStyle::blank, {stroke}, {});
    // Both a null string and one with nothing but white space count as no text. Then not even the
    // white card may be drawn, and drawsAboveStrokes() reports false.
    for (const QString &text : {QString(), QStringLiteral(" \n\t ")}) {
        const InkTextBoxPtr box = makeBox(100, 300, 400, 320, text);
        const PagePainter painter(standardPage, PaperStyle::blank, {stroke}, {.textBoxes = {box}});
        EXPECT_EQ(render(painter), render(inkOnly)) << "text: " << text.size();
        EXPECT_FALSE(painter.drawsAboveStrokes());
    }
}

// ---------------------------------------------------------------- layers for the ink canvas

TEST(PagePainterLayers, SeparateLayersAddUpToTheWholePage)
{
    const InkStrokePtr a = makeStroke({.points = pointsAlong({100, 200}, {600, 260}, 6), .width = 6, .style = PenStyle::fountain});
    const InkStrokePtr b = makeStroke({.points = pointsAlong({100, 300}, {600, 360}, 6), .width = 8, .style = PenStyle::brush});
    const InkTextBoxPtr box = makeBox(40, 700, 500, 300, QStringLiteral("caja"));
    const PagePainter painter(standardPage, PaperStyle::grid, {a, b},
                              {.text = QStringLiteral("texto"), .textBoxes = {box}});
    const QImage whole = render(painter);

    QImage layered(whole.size(), QImage::Format_ARGB32_Premultiplied);
    layered.fill(Qt::white);
    QPainter canvas(&layered);
    // Leaves b out of the stroke layer and paints it separately before the text layers. This
    // matches the whole page because b is the last stroke; skipping an earlier one and painting it
    // afterwards would change the stacking.
    painter.paint(canvas, standardPage, PagePainter::PaperLayer | PagePainter::StrokeLayer, b.get());
    PagePainter::paintStroke(canvas, *b);
    painter.paint(canvas, standardPage, PagePainter::TextLayer | PagePainter::TextBoxLayer);
    canvas.end();
    EXPECT_EQ(layered, whole);

    const QImage withoutB = [&] {
        QImage image(whole.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter p(&image);
        painter.paint(p, standardPage, PagePainter::AllLayers, b.get());
        return image;
    }();
    EXPECT_NE(withoutB, whole);
    // (350, 330) lies on b's middle line, from (100, 300) to (600, 360). With b skipped, the pixel
    // must equal that of a page which never had b.
    EXPECT_EQ(darkness(withoutB, 350, 330), darkness(render(PagePainter(standardPage, PaperStyle::grid, {a})), 350, 330));
}

// ---------------------------------------------------------------- repaint rule

struct RepaintCase {
    const char *name;
    bool repaint;
    // Edits the inputs of the second painter in place. The box is the very object the first
    // painter was made from, while the options are a fresh copy.
    std::function<void(QSizeF &, PaperStyle &, StrokeList &, PagePainter::Options &, InkTextBox &)> change;
};

class PagePainterRepaint : public testing::TestWithParam<RepaintCase> {};

TEST_P(PagePainterRepaint, RepaintsOnlyWhenSomethingDrawnChanged)
{
    const InkStrokePtr s1 = makeStroke({.points = {{1, 1}, {2, 2}}});
    const InkStrokePtr s2 = makeStroke({.points = {{3, 3}}});
    const InkTextBoxPtr box = makeBox(40, 100, 400, 300, QStringLiteral("hola"));
    box->font = QStringLiteral("serif");
    // Returns new options on each call, but they point to the same box, so a painter that kept
    // just the pointer would see edits on both sides and find no difference.
    auto options = [&] {
        return PagePainter::Options{.text = QStringLiteral("texto"), .textBoxes = {box}};
    };
    // Has to be built before the change runs, since it must hold the box as it was at that moment.
    const PagePainter previous(standardPage, PaperStyle::dots, {s1, s2}, options());

    QSizeF size = standardPage;
    PaperStyle paper = PaperStyle::dots;
    StrokeList strokes{s1, s2};
    PagePainter::Options next = options();
    GetParam().change(size, paper, strokes, next, *box); // the box is edited in place
    const PagePainter current(size, paper, strokes, next);
    EXPECT_EQ(current.shouldRepaint(previous), GetParam().repaint);
}

// Strokes are compared by identity and order, so an equal copy in a new object asks for a repaint
// while the same pointers in a new list do not. A box's language and pending strokes are not
// drawn, so changing them must not ask for one.
INSTANTIATE_TEST_SUITE_P(
    Cases, PagePainterRepaint,
    testing::Values(
        RepaintCase{"nothing", false, [](auto &, auto &, auto &, auto &, auto &) {}},
        RepaintCase{"sameStrokesInANewList", false, [](auto &, auto &, StrokeList &s, auto &, auto &) { s = StrokeList(s); }},
        RepaintCase{"text", true, [](auto &, auto &, auto &, PagePainter::Options &o, auto &) { o.text += "!"; }},
        RepaintCase{"pageHeight", true, [](QSizeF &z, auto &, auto &, auto &, auto &) { z.setHeight(1133); }},
        RepaintCase{"boxTextEditedInPlace", true, [](auto &, auto &, auto &, auto &, InkTextBox &b) { b.text += "!"; }},
        RepaintCase{"boxMoved", true, [](auto &, auto &, auto &, auto &, InkTextBox &b) { b.y += 1; }},
        RepaintCase{"boxResized", true, [](auto &, auto &, auto &, auto &, InkTextBox &b) { b.height += 1; }},
        RepaintCase{"boxFont", true, [](auto &, auto &, auto &, auto &, InkTextBox &b) { b.font = "monospace"; }},
        RepaintCase{"boxFontSize", true, [](auto &, auto &, auto &, auto &, InkTextBox &b) { b.fontSize = 30; }},
        RepaintCase{"boxLanguageOnly", false, [](auto &, auto &, auto &, auto &, InkTextBox &b) { b.language = "en"; }},
        RepaintCase{"boxPendingOnly", false,
                    [](auto &, auto &, auto &, auto &, InkTextBox &b) { b.pending.push_back(makeStroke({.points = {{5, 5}}})); }},
        RepaintCase{"boxRemoved", true, [](auto &, auto &, auto &, PagePainter::Options &o, auto &) { o.textBoxes.clear(); }},
        RepaintCase{"textFont", true, [](auto &, auto &, auto &, PagePainter::Options &o, auto &) { o.textFont = "serif"; }},
        RepaintCase{"paper", true, [](auto &, PaperStyle &p, auto &, auto &, auto &) { p = PaperStyle::grid; }},
        RepaintCase{"strokeAdded", true,
                    [](auto &, auto &, StrokeList &s, auto &, auto &) { s.push_back(makeStroke({.points = {{5, 5}}})); }},
        RepaintCase{"equalStrokeNewObject", true,
                    [](auto &, auto &, StrokeList &s, auto &, auto &) { s[1] = std::make_shared<InkStroke>(*s[1]); }},
        RepaintCase{"strokesReordered", true, [](auto &, auto &, StrokeList &s, auto &, auto &) { std::swap(s[0], s[1]); }},
        RepaintCase{"background", true, [](auto &, auto &, auto &, PagePainter::Options &o, auto &) { o.background = false; }},
        RepaintCase{"paperColor", true, [](auto &, auto &, auto &, PagePainter::Options &o, auto &) { o.paperColor = 0xFFFFFFFF; }},
        RepaintCase{"guideColor", true, [](auto &, auto &, auto &, PagePainter::Options &o, auto &) { o.guideColor = 0xFF000000; }},
        RepaintCase{"gridSpacing", true, [](auto &, auto &, auto &, PagePainter::Options &o, auto &) { o.gridSpacing = 34; }},
        RepaintCase{"pencilOpacity", true, [](auto &, auto &, auto &, PagePainter::Options &o, auto &) { o.pencilOpacity = 0.5; }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PagePainterRepaintSnapshot, APainterKeepsDrawingTheBoxAsItWasWhenMade)
{
    const InkTextBoxPtr box = makeBox(100, 100, 400, 300, QStringLiteral("a"));
    const PagePainter before(standardPage, PaperStyle::blank, {}, {.background = false, .textBoxes = {box}});
    const QImage first = render(before);
    box->text = QStringLiteral("HHHH");
    // The first painter still draws "a" after the shared box was edited, while a painter made now
    // shows "HHHH". Without that snapshot the in-place cases above could not detect a change.
    EXPECT_EQ(render(before), first);
    EXPECT_NE(render(PagePainter(standardPage, PaperStyle::blank, {}, {.background = false, .textBoxes = {box}})), first);
}

// A row of strokes for every pen style, from y = 200 down to y = 620: a
// handwriting-like wave (slowing and speeding pen, varying pressure), the same
// style as a loop without pressure, a marker line and a single dot; then a
// straight stroke and a triangle shape below.
StrokeList everyPenStyleStrokes()
{
    const PenStyle pens[] = {PenStyle::ballpoint,   PenStyle::fountain, PenStyle::pencil, PenStyle::calligraphy,
                             PenStyle::brush,       PenStyle::dotted,   PenStyle::dashed};
    // Read with the same index as the pens, so a new pen needs a colour here too.
    const quint32 colors[] = {0xFF223D43, 0xFF1E5AA8, 0xFF3A3A3A, 0xFF7A1F5C, 0xFF0B6E4F, 0xFFB5451B, 0xFF5B3FA0};
    StrokeList strokes;
    for (int row = 0; row < int(std::size(pens)); ++row) {
        const double y = 200 + row * 70;
        StrokeSpec wave{.width = 5, .style = pens[row], .color = colors[row]};
        qint64 t = 1000;
        for (int i = 0; i <= 80; ++i) {
            const double x = 60 + i * 4.2;
            wave.points.push_back({x, y + 16 * std::sin(i / 5.0) + 6 * std::sin(i / 1.7)});
            wave.pressures.push_back(0.45 + 0.4 * std::sin(i / 9.0) * std::sin(i / 9.0));
            // The time between points cycles from 6 to 24 ms while the spacing in x stays at 4.2,
            // which makes the pen's speed rise and fall.
            t += 6 + (i % 7) * 3;
            wave.times.push_back(t);
        }
        strokes.push_back(makeStroke(wave));
        StrokeSpec loop{.width = 5, .style = pens[row], .color = colors[row]};
        // No pressures and no times, so speed-dependent pens fall back to their fixed time per
        // step.
        for (int i = 0; i <= 50; ++i)
            loop.points.push_back({440 + i * 3.5, y - 10 + 18 * std::cos(i / 4.0)});
        strokes.push_back(makeStroke(loop));
        strokes.push_back(makeStroke({.points = {{640, y}, {700, y - 8}, {740, y + 4}}, .width = 14,
                                      .style = pens[row], .color = 0xFFF2C94C, .marker = true}));
        strokes.push_back(makeStroke({.points = {{760, y}}, .width = 8, .style = pens[row], .color = colors[row]}));
    }
    strokes.push_back(makeStroke({.points = {{60, 720}, {740, 760}}, .width = 3, .straight = true}));
    strokes.push_back(makeStroke({.points = {{80, 800}, {200, 800}, {140, 700}, {80, 800}}, .width = 3, .color = 0xFFB5451B, .shape = true}));
    return strokes;
}

// Strokes that the mask must cut at the page's edges, wide strokes whose
// outlines run nearly flat across many pixels of a row, and dots drawn
// after each, where anything an earlier fill left behind would show.
StrokeList strokesAcrossTheEdges()
{
    StrokeList strokes;
    // Each dot is black and lies on or close to the stroke drawn just before it, where leftover
    // coverage would disturb it.
    const auto dot = [&](QPointF at) { strokes.push_back(makeStroke({.points = {at}, .width = 6})); };
    strokes.push_back(makeStroke({.points = pointsAlong({-40, 300}, {840, 330}, 9), .width = 30, .color = 0xFF1E5AA8}));
    dot({400, 360});
    // Enters above the page and leaves below it, while the first stroke crosses the left and right
    // edges.
    strokes.push_back(makeStroke({.points = pointsAlong({780, -30}, {790, 1160}, 12), .width = 24, .color = 0xFF7A1F5C}));
    dot({760, 600});
    strokes.push_back(makeStroke({.points = {{-20, 1120}, {300, 1150}, {500, 1100}, {820, 1140}}, .width = 18,
                                  .color = 0xFFF2C94C, .marker = true}));
    dot({20, 1110});
    strokes.push_back(makeStroke({.points = pointsAlong({10, 10}, {-30, 700}, 7), .width = 12, .style = PenStyle::pencil}));
    dot({4, 500});
    // Three passes of 600 units that each rise by just 3, so one pixel row is crossed by an edge
    // over some 200 columns.
    strokes.push_back(makeStroke({.points = {{100, 500}, {700, 503}, {100, 506}, {700, 509}}, .width = 2.5, .shape = true}));
    dot({400, 520});
    return strokes;
}

// ---------------------------------------------------------------- raster fast path against QPainter

// The page drawn into a QPicture and replayed onto an image: the strokes go
// through QPainter's own filling, as on PDF and other non-raster canvases.
QImage renderThroughPicture(const PagePainter &painter, QSize size)
{
    QPicture picture;
    QPainter recorder(&picture);
    // Confirms that the comparison is a real one: if a recording were accepted by the mask, both
    // images would come from the same code.
    EXPECT_FALSE(page_painter_raster::CoverageMask::accepts(recorder)) << "a picture takes QPainter's path";
    painter.paint(recorder, QSizeF(size));
    recorder.end();
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter canvas(&image);
    canvas.drawPicture(0, 0, picture);
    canvas.end();
    return image;
}

// A target size and a set of strokes to draw at it. The defaults suit the large images; a
// thumbnail has fewer pixels to ink and needs a lower minimum.
struct PathCase {
    const char *name;
    QSize size; // the page of 800 × 1132 units drawn at this size
    StrokeList (*strokes)() = everyPenStyleStrokes;
    int leastInked = 20000; // pixels that either image inks
};

class PagePainterFastPath : public testing::TestWithParam<PathCase> {};

TEST_P(PagePainterFastPath, DrawsTheSameStrokesAsQPainter)
{
    const QSize size = GetParam().size;
    const PagePainter painter(standardPage, PaperStyle::blank, GetParam().strokes(), {.background = false});
    QImage fast(size, QImage::Format_ARGB32_Premultiplied);
    fast.fill(Qt::white);
    {
        // The scope ends the painter before the pixels are read below.
        QPainter canvas(&fast);
        ASSERT_TRUE(page_painter_raster::CoverageMask::accepts(canvas)) << "an image takes the fast path";
        painter.paint(canvas, QSizeF(size));
    }
    const QImage plain = renderThroughPicture(painter, size);
    // Per pixel, the largest difference of a channel; the mean is taken over
    // the pixels that either image inks.
    int worst = 0;
    QPoint worstAt;
    double sum = 0;
    int inked = 0;
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const QRgb a = fast.pixel(x, y), b = plain.pixel(x, y);
            if (a == qRgb(255, 255, 255) && b == qRgb(255, 255, 255))
                continue;
            // Uses the largest channel difference, so a shift in one colour is not averaged away
            // by the two that agree.
            const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                    std::abs(qBlue(a) - qBlue(b))});
            if (d > worst) {
                worst = d;
                worstAt = QPoint(x, y);
            }
            sum += d;
            ++inked;
        }
    }
    // Guards against two empty images, which would agree perfectly and leave 0 / 0 for the mean.
    ASSERT_GT(inked, GetParam().leastInked);
    // Antialiasing alone stays within a quarter of the range: QPainter fills
    // long opaque lines in overlapping pieces, so an edge pixel of coverage c
    // is blended twice there (2c - c², at most 1/4 above c). A shifted,
    // missing or misshapen stroke changes its edge pixels by far more, or
    // the mean over the ink by several times what antialiasing does (0.8).
    EXPECT_LE(worst, 72) << "at (" << worstAt.x() << ", " << worstAt.y() << ")";
    // At a coverage of 0.5, blending twice gives 0.75, a difference of about 64 of 255; the limit
    // of 72 sits just above that. The mean catches small errors spread over many pixels, which a
    // limit on the worst pixel would let through.
    EXPECT_LT(sum / inked, 1.5);
}

// "squeezed" scales x by 0.75 and y by 1, so a path that assumes one common factor fails. The edge
// strokes run at full size and at thumbnail size, where lines become thinner than a few pixels.
INSTANTIATE_TEST_SUITE_P(Cases, PagePainterFastPath,
                         testing::Values(PathCase{"editor", QSize(800, 1132)}, PathCase{"doubled", QSize(1600, 2264)},
                                         PathCase{"squeezed", QSize(600, 1132)},
                                         PathCase{"edges", QSize(800, 1132), strokesAcrossTheEdges},
                                         PathCase{"edgesThumbnail", QSize(220, 311), strokesAcrossTheEdges, 3000}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- screenshot for review

// <build>/screenshots/page_painter: from VELORA_TEST_BIN, or beside the
// test program (<build>/tests) when the variable is not passed on.
QString screenshotDir()
{
    // An empty value counts like a missing one, and cleanPath then removes the ".." from the path
    // that starts beside the program.
    QString build = qEnvironmentVariable("VELORA_TEST_BIN");
    if (build.isEmpty())
        build = QCoreApplication::applicationDirPath() + QStringLiteral("/..");
    return QDir::cleanPath(build + QStringLiteral("/screenshots/page_painter"));
}


TEST(PagePainterScreenshot, EveryPenStylePaperAndATextBox)
{
    const QString dir = screenshotDir();
    // mkpath also succeeds when the directory is already there, so repeated runs overwrite the
    // same files.
    ASSERT_TRUE(QDir().mkpath(dir));
    const StrokeList strokes = everyPenStyleStrokes();
    // Placed over the lower part of the page, where it covers the ends of the straight stroke's
    // neighbourhood and holds more text than fits.
    const InkTextBoxPtr box = makeBox(260, 790, 480, 300,
                                      QStringLiteral("Caja de texto: la tinta convertida en texto aparece aquí, "
                                                     "ajustada al ancho de la caja y recortada abajo. ") + words(40),
                                      22);
    const QString text = QStringLiteral("Apuntes de clase — el texto de la página empieza en (40, 40) y se ajusta "
                                        "a 720 unidades.\nSegunda línea.");
    const QList<QPair<PaperStyle, QString>> papers{
        {PaperStyle::dots, "dots"}, {PaperStyle::lines, "lines"}, {PaperStyle::grid, "grid"}, {PaperStyle::blank, "blank"}};
    for (const auto &[paper, name] : papers) {
        // Ruled paper gets its wider spacing of 34 and the others 28, the values the guide tests
        // measure.
        const PagePainter painter(standardPage, paper, strokes,
                                  {.gridSpacing = paper == PaperStyle::lines ? 34.0 : 28.0, .text = text, .textBoxes = {box}});
        const QImage image = render(painter, QSize(1600, 2264), QSizeF(1600, 2264));
        // Checks that the picture could be written, not what it shows; the drawing itself is
        // measured by the tests above.
        EXPECT_TRUE(image.save(dir + QStringLiteral("/page_%1.png").arg(name))) << name.toStdString();
        // Thumbnail size, to see the same page small.
        EXPECT_TRUE(render(painter, QSize(220, 311), QSizeF(220, 311)).save(dir + QStringLiteral("/thumb_%1.png").arg(name)));
    }
}

} // namespace
