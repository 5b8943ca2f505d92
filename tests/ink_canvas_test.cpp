// The ink canvas driven as a person would: a pen of our own (tablet events
// with and without a pressure range, and its eraser end), a mouse and a touch
// screen. Every behaviour is checked on the stroke lists the owner receives;
// painting is checked on the pixels and on the areas the canvas repaints.
#include "ink_canvas.h"

#include "core/timers.h"
#include "support/images.h"
#include "support/test_env.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QTest>
#include <QTouchEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

namespace {

// The fake clock is built from this value times 1000, while stroke times are compared with it
// directly in milliseconds. Event stamps run on a separate count, so a stroke time near this value
// shows that the clock, not the event, gave the starting point.
constexpr qint64 startMs = 1'700'000'000'000;

// A pen with pressure, its eraser end, and a pen that reports no pressure range.
const QPointingDevice &penDevice(QPointingDevice::PointerType type = QPointingDevice::PointerType::Pen,
                                 bool pressure = true)
{
    // The devices are made once and never deleted: the function hands out references, and the
    // tablet events keep a pointer to the device they were built with, so each device has to
    // outlive every event and every canvas.
    static const auto make = [](const char *name, qint64 id, QPointingDevice::PointerType t, bool p) {
        QInputDevice::Capabilities caps = QInputDevice::Capability::Position;
        if (p)
            caps |= QInputDevice::Capability::Pressure;
        return new QPointingDevice(QString::fromLatin1(name), id, QInputDevice::DeviceType::Stylus, t, caps, 1, 2,
                                   QString(), QPointingDeviceUniqueId::fromNumericId(id));
    };
    static const QPointingDevice *pen = make("test pen", 9001, QPointingDevice::PointerType::Pen, true);
    static const QPointingDevice *eraser = make("test pen eraser", 9002, QPointingDevice::PointerType::Eraser, true);
    static const QPointingDevice *flat = make("test pen without pressure", 9003, QPointingDevice::PointerType::Pen,
                                              false);
    // A missing pressure range wins over the pointer type, so asking for an eraser without
    // pressure still gives the flat pen.
    if (!pressure)
        return *flat;
    return type == QPointingDevice::PointerType::Eraser ? *eraser : *pen;
}

QPointingDevice *touchScreen()
{
    // Made on first use and kept for the whole run, so every canvas and every hand-built touch
    // event refers to the same screen.
    static QPointingDevice *device = QTest::createTouchDevice();
    return device;
}

InkStrokePtr stroke(std::vector<QPointF> points, double width = 4, std::vector<qint64> times = {})
{
    // Pressures are left empty, and so are the times unless they are given, which makes an untimed
    // stroke the default. The fade test relies on that: a stroke without times must never count as
    // faded.
    auto s = std::make_shared<InkStroke>();
    s->points = std::move(points);
    s->width = width;
    s->color = 0xFF000000;
    s->times = std::move(times);
    return s;
}

NotePagePtr blankPage(StrokeList strokes = {})
{
    // Every page made here has the same id, so giving a second one to a canvas counts as an update
    // of the same page and not as a change of page. A test that wants the latter sets another id.
    // White paper lets the pixel checks read 255 in the red channel as bare paper and a low value
    // as dark ink.
    auto page = std::make_shared<NotePage>();
    page->id = QStringLiteral("page-1");
    page->paper = PaperStyle::blank;
    page->paperColor = 0xFFFFFFFF;
    page->strokes = std::move(strokes);
    return page;
}

// Points every `step` units from a to b, both ends included.
std::vector<QPointF> along(QPointF a, QPointF b, double step = 4)
{
    // The number of pieces is rounded up, so the real spacing never exceeds the step: 71 units at
    // step 5 give 15 pieces of about 4.7. At least one piece is made, so two equal ends give two
    // equal points and no division by zero.
    const int n = std::max(1, int(std::ceil(std::hypot(b.x() - a.x(), b.y() - a.y()) / step)));
    std::vector<QPointF> points;
    for (int i = 0; i <= n; ++i)
        points.push_back(a + (b - a) * (double(i) / n));
    return points;
}

// Points on an ellipse around c, from angle `from` over `sweep` radians.
std::vector<QPointF> ellipse(QPointF c, double rx, double ry, double from, double sweep, int n = 72)
{
    // Gives n + 1 points, since both ends of the sweep are included. A sweep of a full turn
    // therefore ends where it began, up to rounding. As y grows downwards on the surface, a
    // positive sweep runs clockwise on screen.
    std::vector<QPointF> points;
    for (int i = 0; i <= n; ++i) {
        const double a = from + sweep * i / n;
        points.push_back(c + QPointF(rx * std::cos(a), ry * std::sin(a)));
    }
    return points;
}

double dist(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

// Records the areas the canvas repaints.
struct PaintLog : QObject {
    std::vector<QRect> rects;
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Only the bounding box of each paint region is kept, in widget pixels and not page units.
        // The canvas test compares its width and height with a pixel limit.
        if (event->type() == QEvent::Paint)
            rects.push_back(static_cast<QPaintEvent *>(event)->region().boundingRect());
        // False lets the event go on to the canvas, so it still paints while being watched.
        return false;
    }
};

// A canvas of 512 × 512 pixels showing 1024 × 1024 page units, so that page
// positions are exactly twice the surface positions.
class InkCanvasTest : public ::testing::Test {
protected:
    // Each test starts with an empty page. A test that needs another page or size calls open()
    // again, which replaces the canvas made here.
    void SetUp() override { open(blankPage()); }

    void open(NotePagePtr page, std::optional<QSizeF> logical = QSizeF(1024, 1024), QSize size = QSize(512, 512))
    {
        // The touch sequence refers to the canvas it was made for, so it goes first. The old
        // canvas is then destroyed before the new one is built, so two never exist side by side.
        // The reports are not cleared here: a test that reopens has to clear them itself or look
        // at the last one.
        fingers.reset();
        canvas.reset();
        canvas = std::make_unique<InkCanvas>(std::move(page));
        canvas->setLogicalSize(logical);
        // The list is copied, but its entries are shared pointers, so the tests can compare
        // reported strokes with the page's own by identity.
        canvas->setOnChanged([this](const StrokeList &strokes) { reports.push_back(strokes); });
        canvas->resize(size);
        canvas->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(canvas.get()));
        // Without automatic commit, nothing is sent until commit() is called, so several fingers
        // can be put into one touch event.
        fingers.emplace(QTest::touchEvent(canvas.get(), touchScreen(), false));
    }

    QPointF surface(QPointF page) const
    {
        // The inverse of the mapping the canvas applies to input: page x 200 lands on pixel 200 *
        // 512 / 1024 = 100. The result is not rounded, so tablet and mouse events can carry
        // fractions of a pixel.
        const QSizeF l = canvas->logical();
        return QPointF(page.x() * canvas->width() / l.width(), page.y() * canvas->height() / l.height());
    }

    void tablet(QEvent::Type type, QPointF page, double pressure, const QPointingDevice &device)
    {
        // The changed button and the held buttons are separate in Qt. A press and a release name
        // the left button as changed, a move names none, and only the release leaves no button
        // held.
        const bool down = type != QEvent::TabletRelease;
        const Qt::MouseButton button = type == QEvent::TabletMove ? Qt::NoButton : Qt::LeftButton;
        const QPointF at = surface(page);
        QTabletEvent event(type, &device, at, canvas->mapToGlobal(at), pressure, 0, 0, 0, 0, 0, Qt::NoModifier,
                           button, down ? Qt::LeftButton : Qt::NoButton);
        // Every event is stamped 10 ms after the one before, so strokes get growing times without
        // the test thinking about them. A test that needs particular stamps sets clockMs to 10
        // less beforehand.
        event.setTimestamp(ulong(clockMs += 10));
        // sendEvent delivers before it returns, so a test can check the canvas or the reports on
        // the next line without running the event loop.
        QApplication::sendEvent(canvas.get(), &event);
    }
    void penDown(QPointF p, double pressure = 0.5, const QPointingDevice &d = penDevice())
    {
        tablet(QEvent::TabletPress, p, pressure, d);
    }
    void penMove(QPointF p, double pressure = 0.5, const QPointingDevice &d = penDevice())
    {
        tablet(QEvent::TabletMove, p, pressure, d);
    }
    // The lift is sent with pressure 0. When it adds a point, that point therefore has pressure 0
    // on a pen with a pressure range, and 0.5 on the flat pen.
    void penUp(QPointF p, const QPointingDevice &d = penDevice()) { tablet(QEvent::TabletRelease, p, 0, d); }
    // Down at the first point, through the others, up at the last.
    void penStroke(const std::vector<QPointF> &points, const QPointingDevice &d = penDevice())
    {
        // The list must not be empty. With a single point the loop is skipped and the pen goes
        // down and up in one place, which is how the eraser tests make a tap.
        penDown(points.front(), 0.5, d);
        for (size_t i = 1; i < points.size(); ++i)
            penMove(points[i], 0.5, d);
        // The last move has already been to this place, so the lift adds no further point and the
        // stroke ends up with the points given.
        penUp(points.back(), d);
    }

    void mouse(QEvent::Type type, QPointF page, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        // The caller passes both the changed button and the buttons held after the event, because
        // the mouse test needs combinations that cannot be derived from the event type, such as a
        // right release while the left button stays down.
        const QPointF at = surface(page);
        QMouseEvent event(type, at, canvas->mapToGlobal(at), button, buttons, Qt::NoModifier);
        event.setTimestamp(ulong(clockMs += 10));
        QApplication::sendEvent(canvas.get(), &event);
    }

    // One sequence per canvas, so that stationary fingers keep their place.
    QTest::QTouchEventWidgetSequence &touch() { return *fingers; }
    // QTest takes whole pixels for touches, so the position is rounded. With the usual scale of
    // one half, even page coordinates survive unchanged: 100 becomes pixel 50 and comes back as
    // 100. Odd ones would shift by a unit.
    QPoint touchAt(QPointF page) const { return surface(page).toPoint(); }

    // The stroke added by the only report.
    InkStrokePtr reportedStroke()
    {
        // This function returns a value, so a fatal assertion cannot be used in it. On a wrong
        // count it records the failure and returns an empty stroke, so that callers can read its
        // fields without a null pointer. Tests with several strokes must clear the reports before
        // each.
        EXPECT_EQ(reports.size(), 1u);
        if (reports.size() != 1 || reports[0].empty())
            return std::make_shared<InkStroke>();
        return reports[0].back();
    }

    QRgb pixelAt(QPointF page)
    {
        // Each call renders the whole canvas afresh, the live stroke included. When many pixels of
        // one state are needed, it is cheaper to grab once and read them all from that image, as
        // the fade test does.
        const QImage image = canvas->grab().toImage();
        const QPoint at = surface(page).toPoint();
        return image.pixel(at);
    }

    // Members are destroyed in reverse order, so the touch sequence goes first, then the canvas,
    // and the clock and timers last. Keep the canvas below them, so that they are still there
    // while it shuts down.
    test_env::FakeClock clock{startMs * 1000};
    core::timers::ManualTimers timers;
    qint64 clockMs = 5000; // event time stamps
    std::vector<StrokeList> reports;
    std::unique_ptr<InkCanvas> canvas;
    std::optional<QTest::QTouchEventWidgetSequence> fingers;
};

// --- sampling ------------------------------------------------------------------

TEST_F(InkCanvasTest, APenTapCommitsOnePointAppendedToThePagesStrokes)
{
    // Two strokes are on the page and one is listed as converted. The report has to hold both in
    // their old order with the new one last, because the owner takes the list as the page's
    // complete content.
    const InkStrokePtr a = stroke({{10, 10}, {50, 10}});
    const InkStrokePtr hidden = stroke({{10, 90}, {50, 90}});
    NotePagePtr page = blankPage({a, hidden});
    page->convertedStrokeIds = {hidden->id};
    open(page);
    canvas->setColor(0xFF0055AA);
    canvas->setWidth(3);
    canvas->setPenStyle(PenStyle::fountain);

    penDown({300, 300}, 0.8);
    penUp({300, 300});

    ASSERT_EQ(reports.size(), 1u);
    ASSERT_EQ(reports[0].size(), 3u);
    EXPECT_EQ(reports[0][0], a); // the page's strokes by identity, hidden ones included
    EXPECT_EQ(reports[0][1], hidden);
    const InkStroke &s = *reports[0][2];
    EXPECT_EQ(s.points, std::vector<QPointF>{QPointF(300, 300)});
    // The time of the first point is the clock's, not the event's own stamp, which is 5010 for the
    // first event of a test.
    EXPECT_EQ(s.times, std::vector<qint64>{startMs});
    EXPECT_EQ(s.pressures, std::vector<double>{0.8});
    EXPECT_EQ(s.color, 0xFF0055AAu);
    EXPECT_EQ(s.width, 3);
    EXPECT_EQ(s.penStyle, PenStyle::fountain);
    EXPECT_FALSE(s.marker || s.straight || s.shape);
    EXPECT_FALSE(s.id.isEmpty());
    EXPECT_NE(s.id, a->id);
    EXPECT_EQ(page->strokes.size(), 2u) << "the canvas never edits the page";
}

TEST_F(InkCanvasTest, SamplesPointsAtLeastPointSevenApartAndLiftPointsBeyondPointOne)
{
    // Page y positions (x stays 200); the stroke starts at y 0.
    struct Case {
        const char *name;
        std::vector<double> moves;
        double lift;
        std::vector<double> expected;
    };
    // Starting at y 0 makes each distance the y value itself, and the scale of one half is exact
    // in binary, so the limits can be tested to the digit. In the first case the lift at 0.75 is
    // only 0.05 from the point at 0.7 and adds nothing. In the third, 1.0 is 0.5 from the dropped
    // move but 1.0 from the last sampled point, so it is kept.
    const std::vector<Case> cases = {
        {"a move exactly 0.7 away is sampled", {0.7}, 0.75, {0, 0.7}},
        {"a move under 0.7 is dropped", {0.6}, 0.0, {0}},
        {"spacing counts from the last sampled point", {0.5, 1.0}, 1.0, {0, 1.0}},
        {"a lift exactly 0.1 away adds nothing", {0.6}, 0.1, {0}},
        {"a lift beyond 0.1 is added", {0.6}, 0.1001, {0, 0.1001}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reports.clear();
        penDown({200, 0});
        for (double y : c.moves)
            penMove({200, y});
        penUp({200, c.lift});
        const InkStrokePtr s = reportedStroke();
        std::vector<double> ys;
        for (QPointF p : s->points)
            ys.push_back(p.y());
        EXPECT_EQ(ys, c.expected);
        // Times and pressures run parallel to the points, so a dropped move must leave no entry in
        // them either.
        EXPECT_EQ(s->times.size(), s->points.size());
        EXPECT_EQ(s->pressures.size(), s->points.size());
    }
}

TEST_F(InkCanvasTest, TimesFollowEventStampsFromPenDownAndNeverDecrease)
{
    const auto at = [&](QEvent::Type type, QPointF p, qint64 stamp) {
        // Sets the shared count directly, even backwards, so that the event gets the stamp asked
        // for.
        clockMs = stamp - 10; // tablet() adds 10
        tablet(type, p, 0.5, penDevice());
    };
    at(QEvent::TabletPress, {100, 100}, 90'000);
    clock.advanceMs(3); // the clock moves on; times follow the events
    at(QEvent::TabletMove, {110, 100}, 90'016);
    at(QEvent::TabletMove, {120, 100}, 90'010); // an earlier stamp
    at(QEvent::TabletMove, {130, 100}, 90'050);
    at(QEvent::TabletRelease, {140, 100}, 90'070);
    // Each time is the start plus the stamp's distance from the press: 90'050 gives 50. The move
    // stamped 90'010 would give 10, less than the 16 before it, so it is held at 16. The next one
    // is again counted from the press, so the held value does not shift later times.
    EXPECT_EQ(reportedStroke()->times,
              (std::vector<qint64>{startMs, startMs + 16, startMs + 16, startMs + 50, startMs + 70}));
}

TEST_F(InkCanvasTest, PressureComesFromTheDeviceRange)
{
    penDown({100, 100}, 0.2);
    penMove({110, 100}, 0.9);
    penUp({120, 100});
    // The lift is 10 units from the last move, so it becomes a point of its own and brings the
    // release event's pressure 0 with it.
    EXPECT_EQ(reportedStroke()->pressures, (std::vector<double>{0.2, 0.9, 0.0}));

    reports.clear();
    const QPointingDevice &flat = penDevice(QPointingDevice::PointerType::Pen, false);
    penDown({100, 200}, 0.2, flat);
    penMove({110, 200}, 0.9, flat);
    penUp({120, 200}, flat);
    // Without a pressure range the values sent, 0.2, 0.9 and 0, are ignored and every point gets
    // the middle value.
    EXPECT_EQ(reportedStroke()->pressures, (std::vector<double>{0.5, 0.5, 0.5}));

    struct Case {
        double pressure, minimum, maximum, expected;
    };
    // The value is placed within its range and clamped to 0..1: 3 in 2..4 is (3 - 2) / (4 - 2) =
    // 0.5. A range with no extent would divide by zero and a NaN has no place in any range, so
    // both give 0.5, the same as a pen without pressure.
    for (const Case &c : std::vector<Case>{{0.25, 0, 1, 0.25},
                                          {1.5, 0, 1, 1},
                                          {-0.1, 0, 1, 0},
                                          {3, 2, 4, 0.5},
                                          {512, 0, 1024, 0.5},
                                          {7, 1, 1, 0.5},
                                          {std::nan(""), 0, 1, 0.5}}) {
        EXPECT_EQ(ink_canvas::normalisedPressure(c.pressure, c.minimum, c.maximum), c.expected)
            << c.pressure << " in " << c.minimum << ".." << c.maximum;
    }
}

TEST_F(InkCanvasTest, SurfaceMapsOntoPageUnitsAxisByAxisAndClampsAtTheEdges)
{
    // No logical size: the page's 800 × 1132 on a 400 × 283 surface.
    open(blankPage(), std::nullopt, QSize(400, 283));
    // Takes surface pixels instead of page units, since the test is about the mapping itself and
    // about positions outside the canvas.
    const auto sendAt = [&](QEvent::Type type, QPointF local) {
        QTabletEvent event(type, &penDevice(), local, canvas->mapToGlobal(local), 0.5, 0, 0, 0, 0, 0, Qt::NoModifier,
                           Qt::LeftButton, type == QEvent::TabletRelease ? Qt::NoButton : Qt::LeftButton);
        event.setTimestamp(ulong(clockMs += 10));
        QApplication::sendEvent(canvas.get(), &event);
    };
    sendAt(QEvent::TabletPress, {100, 100});
    sendAt(QEvent::TabletMove, {-20, 100});
    sendAt(QEvent::TabletMove, {450, 400});
    sendAt(QEvent::TabletRelease, {450, -5});
    // The axes have different scales, 800 / 400 = 2 and 1132 / 283 = 4, so (100, 100) becomes
    // (200, 400). Positions off the surface are clamped on each axis alone: x 450 would be 900 and
    // becomes 800, y -5 becomes 0, and the other coordinate is left as it is.
    EXPECT_EQ(reportedStroke()->points,
              (std::vector<QPointF>{{200, 400}, {0, 400}, {800, 1132}, {800, 0}}));
}

// --- tools -------------------------------------------------------------------------

TEST_F(InkCanvasTest, LineToolKeepsFirstAndLiftPointOnly)
{
    // Moves only drag the end of the line along, so neither of the two in between may appear in
    // the result. The stroke is marked straight but not as a shape, which is kept for strokes that
    // snapped.
    canvas->setTool(InkTool::line);
    penDown({100, 100}, 0.3);
    penMove({150, 180}, 0.6);
    penMove({220, 120}, 0.9);
    penUp({300, 140});
    const InkStrokePtr s = reportedStroke();
    EXPECT_EQ(s->points, (std::vector<QPointF>{{100, 100}, {300, 140}}));
    EXPECT_EQ(s->times.size(), 2u);
    EXPECT_EQ(s->times.front(), startMs);
    EXPECT_TRUE(s->pressures.empty());
    EXPECT_TRUE(s->straight);
    EXPECT_FALSE(s->shape);
}

TEST_F(InkCanvasTest, MarkerIsFiveTimesWiderAndFieldChangesApplyFromTheNextGesture)
{
    canvas->setTool(InkTool::marker);
    canvas->setWidth(3);
    canvas->setColor(0xFFFFCC00);
    // Tool, colour and width are fixed when the pen goes down. The three setters that follow must
    // not change this stroke, which keeps the marker's 3 * 5 = 15, but they must hold for the next
    // one, where the pen uses the width 7 unmultiplied.
    penDown({100, 100});
    canvas->setTool(InkTool::pen); // mid-gesture: next gesture
    canvas->setColor(0xFF000000);
    canvas->setWidth(7);
    penMove({140, 100});
    penUp({180, 100});
    const InkStrokePtr marker = reportedStroke();
    EXPECT_TRUE(marker->marker);
    EXPECT_EQ(marker->width, 15);
    EXPECT_EQ(marker->color, 0xFFFFCC00u);

    reports.clear();
    penStroke({{100, 300}, {180, 300}});
    const InkStrokePtr pen = reportedStroke();
    EXPECT_FALSE(pen->marker);
    EXPECT_EQ(pen->width, 7);
    EXPECT_EQ(pen->color, 0xFF000000u);
}

// --- shape snapping ------------------------------------------------------------------

TEST_F(InkCanvasTest, HeldStrokesSnapIntoLinesSquaresAndCirclesButOtherLoopsDoNot)
{
    enum class Want { none, line, square, circle };
    const QPointF c(500, 500);
    std::vector<QPointF> square;
    // Slightly uneven sides, with the last one stopping at (400, 420), 20 units short of the
    // start. For a loop about 200 across that is well below the limit of 0.3 * 200 = 60, so it
    // still counts as closed.
    for (auto [a, b] : std::vector<std::pair<QPointF, QPointF>>{
             {{400, 400}, {600, 402}}, {{600, 402}, {598, 600}}, {{598, 600}, {401, 598}}, {{401, 598}, {400, 420}}}) {
        const auto side = along(a, b, 8);
        // Each side after the first leaves out its first point, because that corner is already
        // there as the end of the side before.
        square.insert(square.end(), side.begin() + (square.empty() ? 0 : 1), side.end());
    }
    // Zigzags 7 units to either side of y 300 over a length of 300. Both ends lie at y 293, so the
    // snapped line is level.
    std::vector<QPointF> wobbly;
    for (int i = 0; i <= 50; ++i)
        wobbly.push_back(QPointF(100 + 6 * i, 300 + (i % 2 ? 7 : -7)));
    std::vector<QPointF> star;
    // The radius changes between 100 and 40 every two points, and the last point falls on the
    // first. The loop is closed and its box is almost as high as it is wide, so neither of these
    // rules it out: the outline itself has to be judged.
    for (int i = 0; i <= 40; ++i) {
        const double a = i * 2 * std::numbers::pi / 40, r = i % 4 < 2 ? 100 : 40;
        star.push_back(c + QPointF(r * std::cos(a), r * std::sin(a)));
    }
    // Out 100 along y = 100 and back: the gap to the start is 30 (0.3 L) or 29.
    const auto backTo = [](double end) {
        auto out = along({100, 100}, {200, 100}, 5);
        auto back = along({200, 100}, {100 + end, 100}, 5);
        out.insert(out.end(), back.begin() + 1, back.end());
        return out;
    };
    struct Case {
        const char *name;
        std::vector<QPointF> points;
        Want want;
    };
    // L is the longer side of the stroke's bounding box. A gap between the ends of at least 0.3 L
    // makes a stroke open, and only open strokes are tried as lines. Closed ones are tried as
    // square or circle and must be at least 24 across: radius 11.9 gives 23.8 and is refused.
    const std::vector<Case> cases = {
        {"a wobbly line", wobbly, Want::line},
        {"a hand-drawn square", square, Want::square},
        {"a circle", ellipse(c, 100, 100, 0.4, 2 * std::numbers::pi * 0.97), Want::circle},
        {"a closed loop with L = 24", ellipse(c, 12, 12, 0, 2 * std::numbers::pi, 24), Want::circle},
        {"a loop just under 24 across", ellipse(c, 11.9, 11.9, 0, 2 * std::numbers::pi, 24), Want::none},
        {"a loop whose short side is half its long side", ellipse(c, 100, 50, 0, 2 * std::numbers::pi), Want::none},
        {"a star", star, Want::none},
        {"an open arc", ellipse(c, 100, 100, 0, std::numbers::pi), Want::none},
        {"gap exactly 0.3 L is open and tested as a line", backTo(30), Want::line},
        {"gap under 0.3 L is closed and never a line", backTo(29), Want::none},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        reports.clear();
        penDown(k.points.front(), 0.4);
        for (size_t i = 1; i < k.points.size(); ++i)
            penMove(k.points[i], 0.4);
        // The pen is still down here. The hold time of 650 ms runs out and the live stroke turns
        // into the shape at once, before any lift, so both the live stroke and the reported one
        // are checked.
        timers.advance(650);
        const InkStrokePtr live = canvas->liveStroke();
        ASSERT_TRUE(live);
        EXPECT_EQ(live->shape, k.want != Want::none);
        penUp(k.points.back());
        const InkStrokePtr s = reportedStroke();
        EXPECT_EQ(s->shape, k.want != Want::none);
        EXPECT_EQ(s->straight, k.want == Want::line);
        switch (k.want) {
        case Want::none:
            // A hold that finds no shape must leave the stroke as drawn, with every point and its
            // pressure.
            EXPECT_EQ(s->points.size(), k.points.size());
            EXPECT_EQ(s->pressures.size(), k.points.size());
            break;
        case Want::line:
            // Only the stroke's two ends count. In the case with the gap of 30, the line runs from
            // x 100 to 130 although the pen had gone out to 200.
            EXPECT_EQ(s->points, (std::vector<QPointF>{k.points.front(), k.points.back()}));
            EXPECT_EQ(s->times.size(), 2u);
            EXPECT_TRUE(s->pressures.empty());
            break;
        case Want::square:
        case Want::circle: {
            // Both counts include the closing point, which repeats the first: four corners make 5
            // points, and a circle of 96 pieces makes 97.
            const size_t n = k.want == Want::square ? 5 : 97;
            ASSERT_EQ(s->points.size(), n);
            EXPECT_EQ(s->points.front(), s->points.back());
            EXPECT_TRUE(s->pressures.empty());
            // Spaced from the stroke's start (a stroke after another starts
            // the events' pause after it, the clock here standing still).
            EXPECT_GE(s->times.front(), startMs);
            // A shape has no drawn times of its own, so its points are given times 8 ms apart. The
            // last of a circle's 97 points comes 96 * 8 = 768 ms after the first.
            for (size_t i = 0; i < n; ++i)
                EXPECT_EQ(s->times[i], s->times.front() + 8 * qint64(i));
            break;
        }
        }
    }
}

TEST_F(InkCanvasTest, SnappedSquareAndCircleGeometry)
{
    // Square: centred on the bounding box, side (w + h) / 2, from the top-left clockwise.
    std::vector<QPointF> square = along({300, 300}, {500, 300}, 8);
    for (auto [a, b] : std::vector<std::pair<QPointF, QPointF>>{{{500, 300}, {500, 460}}, {{500, 460}, {300, 460}},
                                                                {{300, 460}, {300, 316}}}) {
        const auto side = along(a, b, 8);
        square.insert(square.end(), side.begin() + 1, side.end());
    }
    penDown(square.front());
    for (QPointF p : square)
        penMove(p);
    timers.advance(650);
    penUp(square.back());
    // The box is 200 wide and 160 high, so the side is (200 + 160) / 2 = 180 and half of it 90.
    // Around the middle (400, 380) the corners lie at (310, 290) and (490, 470), outside the
    // drawing vertically and inside it horizontally.
    const double half = (200 + 160) / 4.0;
    const QPointF mid(400, 380);
    EXPECT_EQ(reportedStroke()->points,
              (std::vector<QPointF>{mid + QPointF(-half, -half), mid + QPointF(half, -half),
                                    mid + QPointF(half, half), mid + QPointF(-half, half),
                                    mid + QPointF(-half, -half)}));

    // Circle: starts where the stroke started, radius (w + h) / 4 about the box centre.
    reports.clear();
    const QPointF c(500, 700);
    // Starts at an angle of 2 radians, so that a circle beginning at a fixed place such as the
    // right-hand side would fail the last check. The angle is also far from pi, where atan2 jumps,
    // so two angles can be compared directly.
    const auto loop = ellipse(c, 120, 100, 2.0, 2 * std::numbers::pi * 0.95, 90);
    penDown(loop.front());
    for (QPointF p : loop)
        penMove(p);
    timers.advance(650);
    penUp(loop.back());
    const InkStrokePtr s = reportedStroke();
    ASSERT_EQ(s->points.size(), 97u);
    // The box is measured from the drawn points, not taken from the radii 120 and 100: the points
    // need not fall on the outermost places of the ellipse, and the loop is not quite complete.
    // The radius comes out near 110.
    double left = 1e9, right = -1e9, top = 1e9, bottom = -1e9;
    for (QPointF p : loop) {
        left = std::min(left, p.x()), right = std::max(right, p.x());
        top = std::min(top, p.y()), bottom = std::max(bottom, p.y());
    }
    const QPointF centre((left + right) / 2, (top + bottom) / 2);
    const double r = (right - left + bottom - top) / 4;
    for (QPointF p : s->points)
        EXPECT_NEAR(dist(p, centre), r, 1e-9);
    // The drawn start is not on the snapped circle, as its distance from the centre differs. Only
    // the direction from the centre has to agree.
    const QPointF first = s->points.front() - centre, started = loop.front() - centre;
    EXPECT_NEAR(std::atan2(first.y(), first.x()), std::atan2(started.y(), started.x()), 1e-9);
}

TEST_F(InkCanvasTest, TheHoldTimerRunsWhileThePenStaysWithinSixUnits)
{
    // The points are 5 apart, so every second one is 6 or more from where the timer was last armed
    // and arms it again. The last time is at x 300, the end of the line, and the moves below are
    // measured from there.
    const auto line = along({100, 100}, {300, 100}, 5);
    penDown(line.front());
    for (QPointF p : line)
        penMove(p);
    timers.advance(400);
    penMove({303, 102}); // within 6 of where the timer was armed: it keeps running
    // 400 + 249 = 649 ms since the timer was armed, one short of the hold time. The small move in
    // between was about 3.6 units and did not restart the count, so one more millisecond makes the
    // stroke snap.
    timers.advance(249);
    EXPECT_FALSE(canvas->liveStroke()->shape);
    timers.advance(1);
    EXPECT_TRUE(canvas->liveStroke()->shape);
    penUp({303, 102});
    EXPECT_EQ(reportedStroke()->points, (std::vector<QPointF>{{100, 100}, {303, 102}}))
        << "the line ends at the last point held; the lift adds none";

    // Moving 6 away re-arms it.
    reports.clear();
    penDown({100, 400});
    for (QPointF p : along({100, 400}, {300, 400}, 5))
        penMove(p);
    timers.advance(400);
    // Exactly 6 from x 300, which already counts as moving away. The 400 ms waited before are
    // lost, and a full 650 ms must pass from here.
    penMove({306, 400});
    timers.advance(649);
    EXPECT_FALSE(canvas->liveStroke()->shape);
    timers.advance(1);
    EXPECT_TRUE(canvas->liveStroke()->shape);
    penUp({306, 400});
}

TEST_F(InkCanvasTest, MovingSixAwayFromTheHandDrawnEndUndoesTheSnapAndContinues)
{
    const auto line = along({100, 100}, {300, 100}, 5);
    penDown(line.front(), 0.4);
    for (size_t i = 1; i < line.size(); ++i)
        penMove(line[i], 0.4);
    timers.advance(650);
    ASSERT_TRUE(canvas->liveStroke()->shape);
    penMove({305.9, 100}); // under 6 from the last hand-drawn point: still the shape
    EXPECT_TRUE(canvas->liveStroke()->shape);
    // At 6 units the shape is given up and the hand-drawn points return with their pressures, so
    // these must be kept while the shape is shown. The move to 305.9 is not among the expected
    // points: it was taken as trembling during the hold.
    penMove({306, 100});
    penUp({306, 100});
    const InkStrokePtr s = reportedStroke();
    EXPECT_FALSE(s->shape);
    EXPECT_FALSE(s->straight);
    std::vector<QPointF> expected = line;
    expected.push_back({306, 100});
    EXPECT_EQ(s->points, expected);
    EXPECT_EQ(s->pressures.size(), expected.size());
}

TEST_F(InkCanvasTest, OnlyPenAndMarkerSnapAndOnlyWithSnappingOn)
{
    const auto line = along({100, 100}, {300, 100}, 5);
    struct Case {
        InkTool tool;
        bool snapOn;
        bool snaps;
    };
    for (const Case &c : std::vector<Case>{{InkTool::pen, true, true},
                                          {InkTool::marker, true, true},
                                          {InkTool::pen, false, false},
                                          {InkTool::line, true, false}}) {
        // Puts tool and switch into one number for the failure message: the last digit is 1 when
        // snapping is on.
        SCOPED_TRACE(int(c.tool) * 10 + c.snapOn);
        reports.clear();
        canvas->setTool(c.tool);
        canvas->setSnapShapes(c.snapOn);
        penDown(line.front());
        for (QPointF p : line)
            penMove(p);
        // Longer than the 650 ms hold, so a stroke that stays unsnapped does so because of its
        // tool or the switch, not for want of time.
        timers.advance(700);
        penUp(line.back());
        // The line tool's stroke is straight in any case, so the check has to look at the shape
        // flag to tell that nothing snapped.
        EXPECT_EQ(reportedStroke()->shape, c.snaps);
    }
}

// --- erasing -----------------------------------------------------------------------------

class InkCanvasEraseTest : public InkCanvasTest {
protected:
    void SetUp() override
    {
        // Three strokes lie one below the other from x 100 to 400, at y 200, 400 and 600, the
        // middle one hidden, and a fourth lies off to the right. An eraser drawn down x 250
        // therefore crosses a, hidden and c and never comes near far.
        a = stroke(along({100, 200}, {400, 200}, 10), 8);
        hidden = stroke(along({100, 400}, {400, 400}, 10), 8);
        c = stroke(along({100, 600}, {400, 600}, 10), 8);
        far = stroke(along({700, 200}, {900, 200}, 10), 8);
        NotePagePtr page = blankPage({a, hidden, c, far});
        page->recognizedText = QStringLiteral("converted");
        page->convertedStrokeIds = {hidden->id};
        open(page);
    }
    InkStrokePtr a, hidden, c, far;
};

TEST_F(InkCanvasEraseTest, ErasingRemovesWholeVisibleStrokesAndKeepsHiddenOnes)
{
    for (bool instant : {true, false}) {
        SCOPED_TRACE(instant ? "instant" : "on lift");
        // The round before left the canvas with a page whose strokes were erased. Setting up again
        // gives a new canvas, page and strokes, so both rounds start alike.
        SetUp();
        reports.clear();
        canvas->setInstantErase(instant);
        canvas->setTool(InkTool::eraser);
        // One gesture goes down across three strokes. Handing the same page back in the middle
        // must neither end it nor forget what has been erased so far.
        penDown({250, 150});
        penMove({250, 300});
        canvas->setPage(canvas->page()); // the owner rebuilds meanwhile
        // Stroke a is under the eraser; away from it, its ink stays until the lift unless erasing is instant.
        EXPECT_EQ(qRed(pixelAt({120, 200})) < 100, !instant);
        penMove({250, 650});
        penUp({250, 700});
        // One report covers the whole gesture, however many strokes it took away, and it comes on
        // the lift even when erasing is instant. The hidden stroke stays in the list although the
        // eraser passed over it.
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0], (StrokeList{hidden, far}));
        EXPECT_LT(qRed(pixelAt({120, 200})), 100) << "the page's own strokes show until the owner updates it";
        // The owner's part: the reported list goes into a copy and not into the page the canvas is
        // showing. Only when that copy is handed over do the strokes leave the screen for good.
        NotePagePtr updated = canvas->page()->clone();
        updated->strokes = reports[0];
        canvas->setPage(updated);
        EXPECT_EQ(qRed(pixelAt({120, 200})), 255);
        EXPECT_EQ(qRed(pixelAt({120, 600})), 255);
        EXPECT_LT(qRed(pixelAt({800, 200})), 100);
    }
}

TEST_F(InkCanvasEraseTest, AnEraseThatTouchesNothingReportsNothing)
{
    canvas->setTool(InkTool::eraser);
    penStroke(along({600, 800}, {900, 800}, 20));
    canvas->setTool(InkTool::pen);
    // The pen tool is selected here, so it is the device's eraser end alone that makes this an
    // erasing tap. No report also means that no stroke was drawn.
    penStroke({{250, 400}}, penDevice(QPointingDevice::PointerType::Eraser)); // only the hidden stroke is here
    EXPECT_TRUE(reports.empty());
}

TEST_F(InkCanvasEraseTest, EraserReachIsTwiceItsWidthPlusEightPlusHalfTheStroke)
{
    // Stroke a lies on y = 200 and is 8 wide; the eraser taps above it.
    struct Case {
        const char *name;
        InkTool tool;
        bool eraserEnd;
        double width;
        double gap;
        bool erased;
    };
    // Reach is 2 * width + 8 + half the stroke's width of 8, the limit included: width 10 gives 20
    // + 8 + 4 = 32, width 2 gives 4 + 8 + 4 = 16. With the marker's fivefold width the reach would
    // be 100 + 8 + 4 = 112, so the miss at a gap of 33 proves that the factor is not applied.
    const std::vector<Case> cases = {
        {"width 10 reaches 28 + 4", InkTool::eraser, false, 10, 32, true},
        {"width 10 not beyond", InkTool::eraser, false, 10, 32.5, false},
        {"width 2 reaches 12 + 4", InkTool::eraser, false, 2, 16, true},
        {"width 2 not beyond", InkTool::eraser, false, 2, 16.5, false},
        {"eraser end with the marker selected uses the plain width", InkTool::marker, true, 10, 32, true},
        {"eraser end with the marker selected, beyond", InkTool::marker, true, 10, 33, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        reports.clear();
        canvas->setTool(k.tool);
        canvas->setWidth(k.width);
        const QPointingDevice &device = penDevice(
            k.eraserEnd ? QPointingDevice::PointerType::Eraser : QPointingDevice::PointerType::Pen);
        // The page is never updated with the reported list, so stroke a is still there for the
        // next case.
        penStroke({{250, 200 - k.gap}}, device);
        EXPECT_EQ(reports.size(), k.erased ? 1u : 0u);
        if (k.erased && reports.size() == 1) {
            EXPECT_EQ(reports[0], (StrokeList{hidden, c, far}));
        }
    }
}

TEST_F(InkCanvasEraseTest, TheEraserEndErasesWhateverToolIsSelected)
{
    canvas->setTool(InkTool::line);
    // With the line tool in effect this would have added a line. Instead the two strokes along its
    // way are gone, and the hidden one between them is kept.
    penStroke({{250, 180}, {250, 620}}, penDevice(QPointingDevice::PointerType::Eraser));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], (StrokeList{hidden, far}));
}

// --- which pointers draw --------------------------------------------------------------------

TEST_F(InkCanvasTest, StylusOnlyKeepsFingersFromDrawing)
{
    struct Case {
        bool stylusOnly;
        const char *pointer;
        bool draws;
    };
    for (const Case &c : std::vector<Case>{{false, "finger", true},
                                          {true, "finger", false},
                                          {true, "pen", true},
                                          {true, "mouse", true}}) {
        SCOPED_TRACE(std::string(c.pointer) + (c.stylusOnly ? " stylus only" : ""));
        reports.clear();
        canvas->setStylusOnly(c.stylusOnly);
        const QString kind = QString::fromLatin1(c.pointer);
        if (kind == QLatin1String("finger")) {
            // Each commit sends one touch event, so press, move and release reach the canvas one
            // after the other, as from a real screen.
            touch().press(1, touchAt({100, 100})).commit();
            touch().move(1, touchAt({200, 100})).commit();
            touch().release(1, touchAt({200, 100})).commit();
        } else if (kind == QLatin1String("pen")) {
            penStroke({{100, 100}, {200, 100}});
        } else {
            mouse(QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton, Qt::LeftButton);
            mouse(QEvent::MouseMove, {200, 100}, Qt::NoButton, Qt::LeftButton);
            mouse(QEvent::MouseButtonRelease, {200, 100}, Qt::LeftButton, Qt::NoButton);
        }
        ASSERT_EQ(reports.size(), c.draws ? 1u : 0u);
        if (c.draws) {
            // All pointers give the same two points. The lift is where the last move was, so it
            // adds none.
            EXPECT_EQ(reports[0].back()->points, (std::vector<QPointF>{{100, 100}, {200, 100}}));
        }
    }
}

TEST_F(InkCanvasTest, OnlyThePrimaryMouseButtonAloneDraws)
{
    using E = QEvent;
    struct Step {
        E::Type type;
        Qt::MouseButton button;
        Qt::MouseButtons buttons;
    };
    const Qt::MouseButtons both = Qt::LeftButton | Qt::RightButton;
    struct Case {
        const char *name;
        std::vector<Step> steps; // at x 100, 150, 200, ...
        size_t points;           // of the reported stroke; 0: nothing reported
    };
    // Every event is 50 units further on, so the number of points tells how many events were taken
    // into the stroke. In the third case the right button is already down when the left one is
    // pressed, so no stroke starts, and being left with only the left button held later does not
    // start one either. In the last, the second press and the first release count as moves, which
    // makes 4 points.
    const std::vector<Case> cases = {
        {"left drag",
         {{E::MouseButtonPress, Qt::LeftButton, Qt::LeftButton},
          {E::MouseMove, Qt::NoButton, Qt::LeftButton},
          {E::MouseButtonRelease, Qt::LeftButton, Qt::NoButton}},
         3},
        {"right drag",
         {{E::MouseButtonPress, Qt::RightButton, Qt::RightButton},
          {E::MouseMove, Qt::NoButton, Qt::RightButton},
          {E::MouseButtonRelease, Qt::RightButton, Qt::NoButton}},
         0},
        {"right then left held together",
         {{E::MouseButtonPress, Qt::RightButton, Qt::RightButton},
          {E::MouseButtonPress, Qt::LeftButton, both},
          {E::MouseMove, Qt::NoButton, both},
          {E::MouseButtonRelease, Qt::RightButton, Qt::LeftButton},
          {E::MouseMove, Qt::NoButton, Qt::LeftButton},
          {E::MouseButtonRelease, Qt::LeftButton, Qt::NoButton}},
         0},
        {"left drag ends only when every button is up",
         {{E::MouseButtonPress, Qt::LeftButton, Qt::LeftButton},
          {E::MouseButtonPress, Qt::RightButton, both},
          {E::MouseButtonRelease, Qt::LeftButton, Qt::RightButton},
          {E::MouseButtonRelease, Qt::RightButton, Qt::NoButton}},
         4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reports.clear();
        double x = 100;
        for (const Step &s : c.steps) {
            mouse(s.type, {x, 100}, s.button, s.buttons);
            x += 50;
        }
        ASSERT_EQ(reports.size(), c.points ? 1u : 0u);
        if (c.points) {
            EXPECT_EQ(reports[0].back()->points.size(), c.points);
        }
    }
}

TEST_F(InkCanvasTest, ASecondFingerEndsAFingerStrokeWithoutATrace)
{
    touch().press(1, touchAt({100, 100})).commit();
    touch().move(1, touchAt({200, 100})).commit();
    EXPECT_TRUE(canvas->busy());
    // The first finger has to be listed as stationary so that the event carries both. The stroke
    // is dropped as soon as the second one lands, not at the lift, which is why the canvas is no
    // longer busy.
    touch().stationary(1).press(2, touchAt({400, 400})).commit();
    EXPECT_FALSE(canvas->busy());
    // Moving and lifting the fingers after that must neither revive the stroke nor start a new
    // one, and neither finger may report.
    touch().move(1, touchAt({300, 100})).move(2, touchAt({420, 400})).commit();
    touch().release(1, touchAt({300, 100})).release(2, touchAt({420, 400})).commit();
    EXPECT_TRUE(reports.empty());

    // Once both are up a finger draws again.
    touch().press(3, touchAt({100, 300})).commit();
    touch().release(3, touchAt({100, 300})).commit();
    EXPECT_EQ(reports.size(), 1u);
}

TEST_F(InkCanvasTest, APenTakesOverAFingerStrokeButNotTheOtherWayRound)
{
    touch().press(1, touchAt({100, 100})).commit();
    touch().move(1, touchAt({200, 100})).commit();
    // The finger is still down. From here on the canvas follows only the pen, so the finger's
    // later release must not end the pen's stroke or send a report of its own.
    penDown({100, 500});
    penMove({200, 500});
    touch().release(1, touchAt({300, 100})).commit();
    EXPECT_TRUE(reports.empty()) << "the finger's stroke is dropped";
    penUp({300, 500});
    EXPECT_EQ(reportedStroke()->points, (std::vector<QPointF>{{100, 500}, {200, 500}, {300, 500}}));

    reports.clear();
    // The other way round the finger is ignored completely: its positions at y 900 must not get
    // into the pen's stroke, and its release must not end it.
    penDown({100, 700});
    touch().press(2, touchAt({100, 900})).commit();
    touch().move(2, touchAt({200, 900})).commit();
    touch().release(2, touchAt({200, 900})).commit();
    EXPECT_TRUE(reports.empty());
    penUp({200, 700});
    EXPECT_EQ(reportedStroke()->points, (std::vector<QPointF>{{100, 700}, {200, 700}}));
}

TEST_F(InkCanvasTest, GesturesEndWithoutAReport)
{
    struct Case {
        const char *name;
        std::function<void()> interrupt;
        bool dropped;
    };
    // The functions reach the canvas through the fixture, so they act on the one that open() has
    // just made in the loop, not on the one that existed when this list was built.
    const std::vector<Case> cases = {
        {"input disabled", [&] { canvas->setInputDisabled(true); }, true},
        {"a page with another id",
         [&] {
             NotePagePtr other = blankPage();
             other->id = QStringLiteral("page-2");
             canvas->setPage(other);
         },
         true},
        {"the same page again", [&] { canvas->setPage(canvas->page()); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open(blankPage());
        reports.clear();
        penDown({100, 100});
        penMove({200, 100});
        c.interrupt();
        // The pen has not been lifted, so events keep coming after the interruption. Where the
        // stroke was dropped, they must not start another one.
        penMove({300, 100});
        penUp({300, 100});
        EXPECT_EQ(reports.size(), c.dropped ? 0u : 1u);
    }

    // A touch cancel drops the finger's stroke.
    reports.clear();
    canvas->setInputDisabled(false);
    touch().press(1, touchAt({100, 100})).commit();
    touch().move(1, touchAt({200, 100})).commit();
    // Sent to the canvas directly and not through the touch sequence. The canvas has to forget the
    // finger on this event, as no release follows. If it still counted that finger, the next one
    // would be a second finger and could not draw.
    QTouchEvent cancel(QEvent::TouchCancel, touchScreen());
    QApplication::sendEvent(canvas.get(), &cancel);
    EXPECT_FALSE(canvas->busy());
    touch().press(2, touchAt({100, 300})).commit();
    touch().release(2, touchAt({100, 300})).commit();
    EXPECT_EQ(reports.size(), 1u) << "the canceled finger no longer counts as down";
}

TEST_F(InkCanvasTest, AStrokeUnderWayWhenTapModeStartsIsDroppedAndDrawingResumesAfterIt)
{
    std::vector<InkStrokePtr> taps;
    penDown({100, 100});
    penMove({200, 100});
    // Setting a tap function starts tap mode and drops the stroke under way. The lift that follows
    // is not a tap either, since the pen went down before the mode began.
    canvas->setOnStrokeTap([&](const InkStrokePtr &s) { taps.push_back(s); });
    penUp({200, 100});
    // An empty function ends tap mode, and the next pen stroke draws as usual.
    canvas->setOnStrokeTap({});
    penStroke({{100, 300}, {200, 300}});
    EXPECT_TRUE(taps.empty());
    EXPECT_EQ(reportedStroke()->points, (std::vector<QPointF>{{100, 300}, {200, 300}}));
}

TEST_F(InkCanvasTest, InputDisabledDrawsNothing)
{
    canvas->setInputDisabled(true);
    // The cursor follows the setting at once: an open hand while input is disabled, a cross when
    // the canvas can be drawn on.
    EXPECT_EQ(canvas->cursor().shape(), Qt::OpenHandCursor);
    penStroke({{100, 100}, {200, 100}});
    mouse(QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, {100, 100}, Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(reports.empty());
    canvas->setInputDisabled(false);
    EXPECT_EQ(canvas->cursor().shape(), Qt::CrossCursor);
}

// --- stroke taps -----------------------------------------------------------------------------

TEST_F(InkCanvasTest, TapModeReportsTheTopmostVisibleStrokeAtTheLiftPosition)
{
    const InkStrokePtr below = stroke({{100, 100}, {300, 100}}, 4);
    const InkStrokePtr above = stroke({{200, 60}, {200, 140}}, 4);
    const InkStrokePtr hidden = stroke({{100, 400}, {300, 400}}, 4);
    NotePagePtr page = blankPage({below, above, hidden});
    page->recognizedText = QStringLiteral("x");
    page->convertedStrokeIds = {hidden->id};
    open(page);
    std::vector<InkStrokePtr> taps;
    canvas->setOnStrokeTap([&](const InkStrokePtr &s) { taps.push_back(s); });
    canvas->setInputDisabled(true); // does not apply to taps
    canvas->setStylusOnly(true);

    struct Case {
        const char *name;
        QPointF down;   // page units; the surface is half of them
        QPointF up;
        InkStrokePtr expected;
    };
    // The strokes are 4 wide, so a tap reaches 14 + 2 = 16 units: y 116 hits the stroke at y 100
    // and 116.5 misses. The movement limit of 12 is in surface pixels: from y 140 to 116 is 24
    // units or 12 pixels and still a tap, from 141 it is 12.5 and no longer one. At y 140 nothing
    // would be hit, so that case also shows that the lift position decides.
    const std::vector<Case> cases = {
        {"where both cross, the later stroke", {200, 100}, {200, 100}, above},
        {"within 14 plus half the width", {150, 116}, {150, 116}, below},
        {"beyond that", {150, 116.5}, {150, 116.5}, nullptr},
        {"a hidden stroke", {150, 400}, {150, 400}, nullptr},
        {"moved exactly 12 on the surface, matched where lifted", {150, 140}, {150, 116}, below},
        {"moved more than 12", {150, 141}, {150, 116}, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        taps.clear();
        penDown(c.down);
        penMove(c.up);
        penUp(c.up);
        EXPECT_EQ(taps, c.expected ? std::vector<InkStrokePtr>{c.expected} : std::vector<InkStrokePtr>{});
    }
    // Fingers tap too, even with stylus-only on; a second finger cancels the tap.
    taps.clear();
    touch().press(1, touchAt({150, 100})).commit();
    touch().release(1, touchAt({150, 100})).commit();
    EXPECT_EQ(taps.size(), 1u);
    taps.clear();
    touch().press(1, touchAt({150, 100})).commit();
    touch().stationary(1).press(2, touchAt({600, 600})).commit();
    touch().release(1, touchAt({150, 100})).release(2, touchAt({600, 600})).commit();
    EXPECT_TRUE(taps.empty());
    EXPECT_TRUE(reports.empty()) << "tap mode draws and erases nothing";
}

// --- fade, painting and the hint ----------------------------------------------------------------

TEST_F(InkCanvasTest, StrokesInsideTheFadeWindowAreDrawnFaint)
{
    // All end at 300, outside the window below, so only the first time can decide. The window from
    // 100 to 200 leaves out its start and includes its end: 100 is not faded, 200 is, 201 is not.
    const InkStrokePtr atStart = stroke({{100, 100}, {400, 100}}, 20, {100, 300});
    const InkStrokePtr atEnd = stroke({{100, 300}, {400, 300}}, 20, {200, 300});
    const InkStrokePtr after = stroke({{100, 500}, {400, 500}}, 20, {201, 300});
    const InkStrokePtr untimed = stroke({{100, 700}, {400, 700}}, 20);
    open(blankPage({atStart, atEnd, after, untimed}));
    canvas->setFade(InkCanvas::FadeWindow{100, 200});
    EXPECT_FALSE(canvas->isFaded(*atStart));
    EXPECT_TRUE(canvas->isFaded(*atEnd));
    EXPECT_FALSE(canvas->isFaded(*after));
    EXPECT_FALSE(canvas->isFaded(*untimed));

    const QImage image = canvas->grab().toImage();
    // Reads the middle of each 20-unit stroke, away from its ends and soft edges.
    const auto red = [&](double y) { return qRed(image.pixel(surface({250, y}).toPoint())); };
    EXPECT_LT(red(100), 40);
    EXPECT_LT(red(500), 40);
    EXPECT_LT(red(700), 40);
    // Black at 0.18 over white.
    EXPECT_NEAR(red(300), 255 * 0.82, 6);

    canvas->setFade(std::nullopt);
    EXPECT_LT(qRed(canvas->grab().toImage().pixel(surface({250, 300}).toPoint())), 40);
}

TEST_F(InkCanvasTest, MaterialPagesShowTheBackdropInsteadOfThePaper)
{
    NotePagePtr page = blankPage({stroke({{100, 500}, {400, 500}}, 20)});
    // Red paper tells the two backdrops apart: if the paper were still drawn under the material,
    // the second check would find red instead of white.
    page->paperColor = 0xFFFF0000;
    open(page);
    EXPECT_EQ(pixelAt({600, 800}), qRgb(255, 0, 0));

    NotePagePtr material = page->clone();
    material->pdfId = QStringLiteral("doc-1"); // no image yet: a white page with a notice
    canvas->setPage(material);
    EXPECT_EQ(pixelAt({600, 800}), qRgb(255, 255, 255));
    EXPECT_LT(qRed(pixelAt({250, 500})), 40) << "the ink stays over the material";
}

TEST_F(InkCanvasTest, WhileWritingOnlyTheNewPieceOfTheLiveStrokeIsRepainted)
{
    StrokeList many;
    for (int i = 0; i < 1000; ++i) {
        // Ten columns of a hundred short strokes, filling the page, so that redrawing all of them
        // for each move would be far more work than drawing the new piece.
        const double y = 20 + (i % 100) * 10, x = 20 + (i / 100) * 100;
        many.push_back(stroke(along({x, y}, {x + 80, y + 4}, 8), 3));
    }
    open(blankPage(many));
    canvas->setWidth(4);
    QCoreApplication::processEvents();
    canvas->grab(); // the page picture exists
    // Taken after the first grab, so that building the picture for the first time is not counted.
    // From here on the number must not rise, either while writing or at the lift.
    const int builds = canvas->layerBuilds();
    PaintLog log;
    canvas->installEventFilter(&log);

    penDown({500, 500});
    // Lets the paint caused by the pen going down happen now, so that the cleared log holds only
    // what the moves cause.
    QCoreApplication::processEvents();
    log.rects.clear();
    int moves = 0;
    for (QPointF p : along({500, 500}, {700, 560}, 3)) {
        penMove(p);
        QCoreApplication::processEvents();
        ++moves;
    }
    // Qt may merge several update requests into one paint, and the first move repeats the pen-down
    // place, so not every move needs a paint of its own. Half of them is enough to show that
    // painting is not put off until the lift.
    EXPECT_GE(log.rects.size(), size_t(moves / 2)) << "moves are painted as they come";
    for (const QRect &r : log.rects) {
        // Three points 3 units apart plus the width's margin, at half scale.
        EXPECT_LE(r.width(), 20);
        EXPECT_LE(r.height(), 20);
    }
    EXPECT_EQ(canvas->layerBuilds(), builds) << "the page picture is not redrawn while writing";

    // The live stroke is on screen before the lift.
    const QImage image = canvas->grab().toImage();
    EXPECT_LT(qRed(image.pixel(surface({600, 530}).toPoint())), 120);
    penUp({700, 560});
    EXPECT_EQ(canvas->layerBuilds(), builds);
    canvas->removeEventFilter(&log);
}

// After a stroke the owner hands the page back with the stroke added; the
// page picture takes it as it is, under the page text and the faded strokes,
// giving the pixels a fresh picture gives. Strokes taken away are drawn
// again only where they were.
TEST_F(InkCanvasTest, AStrokeAddedToThePageIsDrawnOntoItsPictureAsAFreshPictureWouldBe)
{
    // Copies a plain stroke and changes the copy's style, because finished strokes are passed
    // around through InkStrokePtr. Markers are 24 wide, other pens 6.
    const auto styled = [](std::vector<QPointF> points, PenStyle style, quint32 color, bool marker = false,
                           std::vector<qint64> times = {}) {
        auto s = std::make_shared<InkStroke>(*stroke(std::move(points), marker ? 24 : 6, std::move(times)));
        s->penStyle = style;
        s->color = color;
        s->marker = marker;
        return InkStrokePtr(std::move(s));
    };
    struct Case {
        const char *name;
        std::function<void(NotePage &)> setUp;
        bool faded = false;
    };
    const Case cases[] = {
        {"blank paper", [](NotePage &) {}},
        {"lined paper", [](NotePage &p) { p.paper = PaperStyle::lines; }},
        {"material", [](NotePage &p) { p.pdfId = QStringLiteral("doc-1"); }}, // a white page with a notice
        {"page text over the strokes", [](NotePage &p) { p.recognizedText = QStringLiteral("MITOSIS Y MEIOSIS"); }},
        {"faded strokes and text over them", [](NotePage &p) { p.recognizedText = QStringLiteral("MITOSIS"); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NotePagePtr page = blankPage();
        c.setUp(*page);
        // Only the third stroke has times, and they begin at 150, inside the fade window of 100 to
        // 200. So in the fade case it alone is drawn faint, and the strokes added later have to go
        // under it.
        page->strokes = {styled(along({100, 100}, {900, 300}, 6), PenStyle::ballpoint, 0xFF1E4FA0),
                         styled(along({100, 400}, {900, 380}, 6), PenStyle::pencil, 0xFF333333),
                         styled(along({60, 60}, {500, 200}, 6), PenStyle::ballpoint, 0xFFC62828, false, {150, 160})};
        // Opens a new canvas each time, so the image comes from a picture drawn whole. Called at
        // the end of a check, it gives the reference for what the previous canvas reached step by
        // step.
        const auto show = [&] {
            open(page);
            canvas->setShowText(true);
            if (c.faded)
                canvas->setFade(InkCanvas::FadeWindow{100, 200});
            return canvas->grab().toImage();
        };
        show(); // the picture exists
        const int builds = canvas->layerBuilds(), adds = canvas->layerAdds();

        // Written with the pen across the others, then a marker over everything.
        penDown({150, 50});
        for (QPointF p : along({150, 50}, {600, 700}, 8))
            penMove(p);
        penUp({600, 700});
        ASSERT_FALSE(reports.empty());
        // Plays the owner: the reported list becomes the page's strokes and the same page object
        // is handed back. Reports of earlier cases are still in the list, so the last one is
        // taken.
        page->strokes = reports.back();
        canvas->setPage(page);
        // Half transparent and across all the others, so that drawing it twice, or in the wrong
        // order, would change the colours.
        page->strokes.push_back(styled(along({80, 80}, {950, 420}, 6), PenStyle::ballpoint, 0x80F5C400, true));
        canvas->setPage(page);
        const QImage added = canvas->grab().toImage();
        EXPECT_EQ(canvas->layerBuilds(), builds);
        // Each of the two setPage calls added one stroke to the existing picture, with no whole
        // drawing in between. The picture must then equal a fresh one pixel for pixel.
        EXPECT_EQ(canvas->layerAdds(), adds + 2);
        EXPECT_EQ(show(), added);

        // Strokes taken away (the pen stroke and the first, under others):
        // drawn again where they were; the fast fill may round a pixel
        // there one level otherwise than a whole drawing.
        const int before = canvas->layerBuilds(), patches = canvas->layerPatches();
        // The order is now the three first strokes, the pen stroke and the marker, so the last but
        // one is the pen stroke. It is removed before the first stroke, and both go in one setPage
        // call, which must make a single patch.
        page->strokes.erase(page->strokes.end() - 2);
        page->strokes.erase(page->strokes.begin());
        canvas->setPage(page);
        const QImage removed = canvas->grab().toImage();
        EXPECT_EQ(canvas->layerBuilds(), before);
        EXPECT_EQ(canvas->layerPatches(), patches + 1);
        EXPECT_LE(test_images::largestDifference(show(), removed), 1);
    }
}

TEST_F(InkCanvasTest, TheEmptyPageHintShowsOnlyOnAPageWithNothingOnIt)
{
    EXPECT_TRUE(canvas->hintShown());
    penDown({100, 100});
    EXPECT_FALSE(canvas->hintShown()) << "hidden while a stroke is under way";
    penUp({100, 100});
    // The canvas reports the stroke but does not put it on the page, which is still empty here, so
    // the hint comes back after the lift.
    EXPECT_TRUE(canvas->hintShown()) << "until the owner gives the page with the stroke";

    struct Case {
        const char *name;
        std::function<void(NotePage &)> edit;
        bool showText;
        bool shown;
    };
    const std::vector<Case> cases = {
        {"empty page", [](NotePage &) {}, true, true},
        {"text off", [](NotePage &) {}, false, false},
        {"a stroke", [](NotePage &p) { p.strokes = {stroke({{1, 1}})}; }, true, false},
        {"material", [](NotePage &p) { p.pdfId = QStringLiteral("doc"); }, true, false},
        {"a text box", [](NotePage &p) { p.textBoxes = {std::make_shared<InkTextBox>()}; }, true, false},
        {"recognised text", [](NotePage &p) { p.recognizedText = QStringLiteral("hola"); }, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NotePagePtr page = blankPage();
        c.edit(*page);
        canvas->setPage(page);
        // Set in every case, since the canvas is kept from one case to the next and would
        // otherwise still have the text switched off.
        canvas->setShowText(c.showText);
        EXPECT_EQ(canvas->hintShown(), c.shown);
    }
}

// --- the pen input region -------------------------------------------------------------------------

TEST(PenInputRegion, ClaimsPenAndPrimaryMousePointersButNeverTouch)
{
    // A parent that sees what the region lets through, around a child that handles nothing.
    struct Parent : QWidget {
        int presses = 0;
        bool event(QEvent *e) override
        {
            // Qt passes mouse and tablet presses that a widget does not accept on to its parent,
            // so this count shows what neither the child nor the region kept.
            if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::TabletPress)
                ++presses;
            return QWidget::event(e);
        }
    } parent;
    auto *child = new QWidget;
    auto *region = new PenInputRegion(child, true, &parent);
    parent.resize(200, 200);
    region->resize(200, 200);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    // The region keeps its child at its own full size, so a position inside one is the same
    // position inside the other.
    EXPECT_EQ(child->geometry(), region->rect());

    // Sends a press to the child; whether the region claimed its pointer.
    const auto press = [&](Qt::MouseButton button) {
        // Sent to the child and not to the region: the child does not handle it, so it climbs to
        // the region, which either keeps it or lets it reach the parent.
        QMouseEvent event(QEvent::MouseButtonPress, QPointF(50, 50), QPointF(50, 50), button, button, Qt::NoModifier);
        QApplication::sendEvent(child, &event);
        return PenInputRegion::claimedAt(child, &event);
    };
    const auto pen = [&](QPointingDevice::PointerType type) {
        QTabletEvent event(QEvent::TabletPress, &penDevice(type), QPointF(50, 50), QPointF(50, 50), 0.5, 0, 0, 0, 0,
                           0, Qt::NoModifier, Qt::LeftButton, Qt::LeftButton);
        QApplication::sendEvent(child, &event);
        return PenInputRegion::claimedAt(child, &event);
    };
    EXPECT_TRUE(press(Qt::LeftButton));
    EXPECT_TRUE(pen(QPointingDevice::PointerType::Pen));
    EXPECT_TRUE(pen(QPointingDevice::PointerType::Eraser));
    EXPECT_EQ(parent.presses, 0);
    // A right press is let through and raises the parent's count from 0 to 1. The three presses
    // before it left no trace there.
    EXPECT_FALSE(press(Qt::RightButton));
    EXPECT_EQ(parent.presses, 1);

    QTouchEvent finger(QEvent::TouchBegin, touchScreen());
    EXPECT_FALSE(PenInputRegion::claims(&finger));

    // Switched off, the region claims nothing, and even a left press reaches the parent.
    region->setRegionEnabled(false);
    parent.presses = 0;
    EXPECT_FALSE(press(Qt::LeftButton));
    EXPECT_EQ(parent.presses, 1);
}

TEST_F(InkCanvasTest, ACanvasInsideAnEnabledRegionStillDraws)
{
    auto *inner = new InkCanvas(blankPage());
    PenInputRegion region(inner, true);
    region.resize(400, 400);
    region.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&region));
    StrokeList got;
    inner->setOnChanged([&](const StrokeList &s) { got = s; });
    // Bound to the region and not to the canvas inside, so the touch has to find its own way to
    // the canvas through the region.
    auto sequence = QTest::touchEvent(&region, touchScreen(), false);
    sequence.press(5, QPoint(100, 100)).commit();
    sequence.release(5, QPoint(100, 100)).commit();
    ASSERT_EQ(got.size(), 1u);
    // No logical size was set, so the page's 800 × 1132 units fill the 400 × 400 surface: 100 *
    // 800 / 400 = 200 and 100 * 1132 / 400 = 283.
    EXPECT_EQ(got[0]->points, (std::vector<QPointF>{{200, 283}}));
}

} // namespace
