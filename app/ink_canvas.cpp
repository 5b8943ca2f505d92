/*
 * Turns touch, tablet and mouse events into ink strokes and paints the page with the stroke under
 * way on top. The handlers reduce each source to a Pointer for _down, _move and _up, which build
 * one gesture at a time in _points, _times and _pressures. A finished gesture goes to the owner as
 * a new stroke list, and the owner hands the changed page back through setPage. From there
 * _inputsChanged compares fresh painters with the last ones and adds to, patches or marks stale a
 * cached picture, which paintEvent rebuilds when needed and copies to the screen. PenInputRegion
 * is a separate wrapper that keeps pen and left-button events from travelling further up the
 * widget tree.
 */
#include "ink_canvas.h"

#include "app_language.h"
#include "core/clock.h"
#include "core/timers.h"
#include "page_backdrop.h"
#include "page_painter.h"
#include "ui/icons.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QTouchEvent>

#include <algorithm>
#include <cmath>
#include <numbers>

using ink_canvas::PointerKind;

namespace {

constexpr quint32 defaultInk = 0xFF223D43;
// Counted from the last time the pen went snapHold or more away from its anchor, so slow drawing
// does not snap while it keeps moving on.
constexpr int snapDelayMs = 650;
constexpr double snapHold = 6;      // the pen counts as held within this distance
// In page units: a move closer than this to the last kept point adds no point.
constexpr double sampleSpacing = 0.7;
// Much finer than sampleSpacing, so that a stroke ends where the pen left the surface even when
// the last move was too short to be kept.
constexpr double liftSpacing = 0.1;
// Up to this pause after a stroke, the next one is timed by the events' clock.
constexpr qint64 maxTimedPauseMs = 60'000;
constexpr double tapSlop = 12;      // surface units
// In page units, unlike the slop above: it goes to strokeHits together with a point that _point
// has already mapped.
constexpr double tapRadius = 14;
constexpr double fadeOpacity = 0.18;

double distance(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

// Pointer ids of the different sources never collide: the source sits in the
// top bits.
constexpr qint64 touchSource = qint64(1) << 56;
// Below the source, a touch id holds 24 device bits (24 to 47) and 24 point bits; a tablet id
// holds 40 device bits (8 to 47) and 8 bits of pointer type. Neither reaches bit 56.
constexpr qint64 tabletSource = qint64(2) << 56;
constexpr qint64 mousePointer = qint64(3) << 56;

// Keeps just the low bits of the system id, so that the shifted value cannot spill into the source
// bits. No device gives 0.
qint64 deviceBits(const QInputDevice *device, int bits)
{
    return device ? (device->systemId() & ((qint64(1) << bits) - 1)) : 0;
}

PointerKind tabletKind(const QTabletEvent *event)
{
    switch (event->pointerType()) {
    case QPointingDevice::PointerType::Pen:
        return PointerKind::stylus;
    case QPointingDevice::PointerType::Eraser:
        return PointerKind::invertedStylus;
    default:
        return PointerKind::unknown; // pucks and the like draw as a finger does
    }
}

bool hasPressure(const QInputDevice *device)
{
    return device && device->capabilities().testFlag(QInputDevice::Capability::Pressure);
}

// Pressures that Qt reports are already scaled to 0..1 by the platform; a
// device without the capability reports no range at all.
double eventPressure(const QInputDevice *device, double pressure)
{
    // The empty range 0..0 makes normalisedPressure return its neutral 0.5, the same value that
    // mouse pointers carry.
    return hasPressure(device) ? ink_canvas::normalisedPressure(pressure, 0, 1)
                               : ink_canvas::normalisedPressure(pressure, 0, 0);
}

} // namespace

namespace ink_canvas {

double normalisedPressure(double pressure, double minimum, double maximum)
{
    // Written as a negation so that NaN bounds are caught as well; an empty or reversed range ends
    // here too, which keeps the division below from dividing by zero.
    if (!(maximum > minimum) || !std::isfinite(pressure))
        return 0.5;
    return std::clamp((pressure - minimum) / (maximum - minimum), 0.0, 1.0);
}

namespace {

// Distance to the nearest side of a box.
double toSides(QPointF p, const QRectF &box)
{
    // The sides count as endless lines. That is enough here because the box is the bounds of the
    // very points that are measured.
    return std::min({std::abs(p.x() - box.left()), std::abs(p.x() - box.right()), std::abs(p.y() - box.top()),
                     std::abs(p.y() - box.bottom())});
}

// Accepts a closed stroke that comes near all four corners of its box and stays near the sides.
// For a box of 100 by 80, the short side must reach 70, each corner needs a point within 13, and
// points may stray 12 from a side; the result is a square of side 90 around the same centre.
std::optional<SnappedShape> fitSquare(const std::vector<QPointF> &points, const QRectF &box, double longest)
{
    const double w = box.width(), h = box.height();
    if (std::min(w, h) < 0.7 * longest)
        return std::nullopt;
    // This is what tells a square from a circle: a circle 100 across passes about 21 from the
    // corners of its box, beyond the 13 allowed.
    for (QPointF corner : {box.topLeft(), box.topRight(), box.bottomRight(), box.bottomLeft()}) {
        const bool near = std::any_of(points.begin(), points.end(),
                                      [&](QPointF p) { return distance(p, corner) <= 0.13 * longest; });
        if (!near)
            return std::nullopt;
    }
    const double tolerance = 0.12 * longest;
    for (size_t i = 1; i < points.size(); ++i) {
        // The middle of each segment is tested too, since two widely spaced points may both lie on
        // sides while the line between them cuts across the inside.
        const QPointF mid = (points[i] + points[i - 1]) / 2;
        if (toSides(points[i], box) > tolerance || toSides(mid, box) > tolerance)
            return std::nullopt;
    }
    const QPointF c = box.center();
    // Half of the mean side: (100 + 80) / 4 = 45.
    const double half = (w + h) / 4;
    SnappedShape square;
    // Five points, the first one repeated, so that the outline is closed.
    square.points = {c + QPointF(-half, -half), c + QPointF(half, -half), c + QPointF(half, half),
                     c + QPointF(-half, half), c + QPointF(-half, -half)};
    return square;
}

// Accepts a closed stroke whose points keep roughly one distance from the centre of its box. For a
// box of 100 by 60 the radius is 40, and every point must lie between 24 and 56 from the centre.
std::optional<SnappedShape> fitCircle(const std::vector<QPointF> &points, const QRectF &box, double longest)
{
    const double w = box.width(), h = box.height();
    if (std::min(w, h) < 0.55 * longest)
        return std::nullopt;
    const QPointF c = box.center();
    const double r = (w + h) / 4;
    for (QPointF p : points) {
        if (std::abs(distance(p, c) - r) > 0.4 * r)
            return std::nullopt;
    }
    const QPointF f = points.front();
    // The circle starts at the angle where the hand started, and goes round in 96 steps of 3.75
    // degrees.
    const double start = std::atan2(f.y() - c.y(), f.x() - c.x());
    SnappedShape circle;
    circle.points.reserve(97);
    for (int i = 0; i < 96; ++i) {
        const double angle = start + i * 2 * std::numbers::pi / 96;
        circle.points.push_back(c + r * QPointF(std::cos(angle), std::sin(angle)));
    }
    circle.points.push_back(circle.points.front()); // closes exactly where it began
    return circle;
}

// Takes the first and last points as the line and checks that nothing between them strays too far.
// The points in between are then dropped.
std::optional<SnappedShape> fitLine(const std::vector<QPointF> &points)
{
    const QPointF f = points.front(), l = points.back();
    const QPointF d = l - f;
    const double length = std::hypot(d.x(), d.y());
    // Besides refusing short strokes, this keeps the length used as a divisor below well away from
    // zero.
    if (length < 24)
        return std::nullopt;
    // The floor of 8 helps short lines: a length of 50 would allow only 6, while a length of 100
    // allows 12.
    const double tolerance = std::max(0.12 * length, 8.0);
    for (QPointF p : points) {
        const QPointF v = p - f;
        // The cross product divided by the length is the point's perpendicular distance from the
        // line.
        if (std::abs(v.x() * d.y() - v.y() * d.x()) / length > tolerance)
            return std::nullopt;
    }
    SnappedShape line;
    line.points = {f, l};
    // Tells _snap to keep two times, one for each end, and marks the built stroke as straight.
    line.straight = true;
    return line;
}

} // namespace

// Chooses by how near the ends are: with a longest side of 100, ends 25 apart make a closed stroke
// and ends 35 apart an open one. Fewer than two points, or a stroke that fits nothing, give no
// shape.
std::optional<SnappedShape> fitShape(const std::vector<QPointF> &points)
{
    if (points.size() < 2)
        return std::nullopt;
    const QRectF box = PagePainter::boundsOf(points);
    const double longest = std::max(box.width(), box.height());
    const double gap = distance(points.back(), points.front());
    // The square is tried first because a hand-drawn one with rounded corners could also pass the
    // looser circle test. Strokes smaller than 24 are not looked at as closed, since their ends
    // are close together anyway.
    if (longest >= 24 && gap < 0.3 * longest) {
        if (auto square = fitSquare(points, box, longest))
            return square;
        return fitCircle(points, box, longest); // a closed stroke is never taken for a line
    }
    return fitLine(points);
}

void disableEventCompression()
{
    // These attributes belong to the application, not to one widget. With compression on, Qt may
    // merge quick moves into one event, and the stroke would lose the samples in between.
    QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
    QCoreApplication::setAttribute(Qt::AA_CompressTabletEvents, false);
}

} // namespace ink_canvas

// ---------------------------------------------------------------------------

struct InkCanvas::Layer {
    QImage image;                     // the backdrop, paper and strokes that are not faded
    QImage above;                     // the page text and faded strokes, or none
    // The painters as _inputsChanged last took them: the next ones are compared with these, and
    // the cached pictures are drawn from them.
    std::optional<PagePainter> page;  // paper, guides, strokes that are not faded, text
    std::optional<PagePainter> faded; // strokes inside the fade window
    // Kept for comparison only: a difference here rules out adding to or patching the picture and
    // forces a full build.
    BackdropInputs backdrop;
    MaterialImage material;
};

// The page must not be null; the methods use it without a check.
InkCanvas::InkCanvas(NotePagePtr page, QWidget *parent)
    : QWidget(parent), _page(std::move(page)), _snapTimer(std::make_unique<core::timers::OneShot>()),
      _layer(std::make_unique<Layer>())
{
    Q_ASSERT(_page);
    ink_canvas::disableEventCompression();
    setObjectName(QStringLiteral("drawing-surface"));
    setAttribute(Qt::WA_AcceptTouchEvents);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    _refreshCursor();
    // Fills in the page painter, which _buildLayer uses without testing it, so this has to happen
    // before the first paint.
    _inputsChanged();
}

// Defined here, where Layer is a complete type, as deleting it requires.
InkCanvas::~InkCanvas() = default;

QSize InkCanvas::sizeHint() const { return logical().toSize(); }

// The size of the page's own coordinate space. _point and _toSurface scale between it and the
// widget, so stroke coordinates do not depend on how large the widget is.
QSizeF InkCanvas::logical() const { return _logicalSize ? *_logicalSize : _page->size(); }

// --- owner's fields ----------------------------------------------------------

void InkCanvas::setPage(NotePagePtr page)
{
    Q_ASSERT(page);
    // Read before the old page is replaced. The same id means a newer state of the same page, and
    // a gesture under way goes on; another id drops the gesture and any pending tap.
    const bool otherPage = page->id != _page->id;
    _page = std::move(page);
    if (otherPage) {
        _tapPointer.reset();
        _tapAt.reset();
        if (busy())
            _reset();
    }
    _inputsChanged();
    // The owner hands the page back after every change: the hint's area is
    // painted again only when the hint is or may still be on screen.
    if (_hintOnScreen || hintShown())
        update(_hintRect().toAlignedRect());
}

// These four only set what the next gesture starts with: _down copies them, so a change during a
// stroke does not alter that stroke.
void InkCanvas::setTool(InkTool tool) { _toolField = tool; }
void InkCanvas::setColor(quint32 color) { _colorField = color; }
void InkCanvas::setWidth(double width) { _widthField = width; }
void InkCanvas::setPenStyle(PenStyle style) { _penStyleField = style; }

void InkCanvas::setStylusOnly(bool on)
{
    _stylusOnly = on;
    // The second line of the hint is worded by this setting.
    _updateHint();
}

void InkCanvas::setInputDisabled(bool on)
{
    _inputDisabled = on;
    // A gesture under way is dropped without a report to the owner.
    if (on && busy())
        _reset();
    _refreshCursor();
}

void InkCanvas::setInstantErase(bool on)
{
    _instantErase = on;
    // During an erase this switches the page layer between the page's own strokes and the working
    // list.
    _inputsChanged();
}

void InkCanvas::setShowText(bool on)
{
    _showText = on;
    _inputsChanged();
    if (_hintOnScreen || hintShown())
        update(_hintRect().toAlignedRect());
}

void InkCanvas::setLogicalSize(std::optional<QSizeF> size)
{
    _logicalSize = size;
    // sizeHint comes from the logical size, so the layout has to ask for it again.
    updateGeometry();
    _inputsChanged();
}

void InkCanvas::setSnapShapes(bool on) { _snapShapes = on; }

void InkCanvas::setPencilOpacity(double opacity)
{
    _pencilOpacity = opacity;
    _inputsChanged();
}

void InkCanvas::setOnChanged(ChangedCallback callback) { _onChanged = std::move(callback); }
void InkCanvas::setOnStrokeTap(StrokeTapCallback callback)
{
    // Tap mode neither draws nor finishes a drawing gesture: one under way
    // when it starts is dropped, and a pending tap goes when it ends.
    if (callback && busy())
        _reset();
    if (!callback) {
        _tapPointer.reset();
        _tapAt.reset();
    }
    _onStrokeTap = std::move(callback);
}

void InkCanvas::setFade(std::optional<FadeWindow> fade)
{
    _fade = fade;
    _inputsChanged();
}

bool InkCanvas::isFaded(const InkStroke &stroke) const { return _faded(stroke); }

// A stroke belongs to the window by its first time alone, with the start excluded and the end
// included: for 1000 to 2000, a stroke begun at 1000 is not faded and one begun at 2000 is.
// Strokes without times are not faded.
bool InkCanvas::_faded(const InkStroke &stroke) const
{
    if (!_fade || stroke.times.empty())
        return false;
    const qint64 first = stroke.times.front();
    return _fade->first < first && first <= _fade->second;
}

// --- pointer events ---------------------------------------------------------

bool InkCanvas::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        _touch(static_cast<QTouchEvent *>(event));
        // Qt sends the later updates of a touch only if its begin was accepted, and makes mouse
        // events out of touches that nobody takes.
        event->accept();
        return true;
    default:
        return QWidget::event(event);
    }
}

void InkCanvas::_touch(QTouchEvent *event)
{
    const QPointingDevice *device = event->pointingDevice();
    // Touch pad points get the unknown kind: they draw as a finger does but are not counted in
    // _touches, so a second one does not drop the gesture.
    const PointerKind kind = device && device->type() == QInputDevice::DeviceType::TouchPad ? PointerKind::unknown
                                                                                          : PointerKind::touch;
    const qint64 source = touchSource | (deviceBits(device, 24) << 24);
    if (event->type() == QEvent::TouchCancel) {
        // The ids are gathered first because _cancel removes entries from _touches while the list
        // is worked through.
        std::vector<qint64> ids;
        for (const QEventPoint &point : event->points())
            ids.push_back(source | (point.id() & 0xFFFFFF));
        if (ids.empty()) // a cancel without points ends every touch of the device
            ids.assign(_touches.begin(), _touches.end());
        // A touch pad pointer is not in _touches, so the drawing pointer is added when it comes
        // from this device. Cancelling the same id twice does nothing more the second time.
        if (_pointer && (*_pointer & ~qint64(0xFFFFFF)) == source)
            ids.push_back(*_pointer);
        for (qint64 id : ids)
            _cancel(id);
        return;
    }
    // One event can carry several fingers, each with its own state; those that did not change fall
    // through to the default and are skipped.
    for (const QEventPoint &point : event->points()) {
        Pointer p;
        p.id = source | (point.id() & 0xFFFFFF);
        p.kind = kind;
        p.position = point.position();
        p.timestampMs = qint64(event->timestamp());
        p.pressure = eventPressure(device, point.pressure());
        switch (point.state()) {
        case QEventPoint::State::Pressed:
            _down(p);
            break;
        case QEventPoint::State::Updated:
            _move(p);
            break;
        case QEventPoint::State::Released:
            _up(p);
            break;
        default:
            break;
        }
    }
}

void InkCanvas::tabletEvent(QTabletEvent *event)
{
    event->accept(); // no mouse events are made from accepted tablet events
    const QPointingDevice *device = event->pointingDevice();
    Pointer p;
    p.kind = tabletKind(event);
    // The pointer type is part of the id, so the tip and the eraser end of a pen are two pointers
    // even when they report the same device.
    p.id = tabletSource | (deviceBits(device, 40) << 8) | (int(event->pointerType()) & 0xFF);
    p.position = event->position();
    p.timestampMs = qint64(event->timestamp());
    p.pressure = eventPressure(device, event->pressure());
    p.buttons = event->buttons();
    switch (event->type()) {
    case QEvent::TabletPress:
        _down(p);
        break;
    case QEvent::TabletMove:
        _move(p);
        break;
    case QEvent::TabletRelease:
        _up(p);
        break;
    default:
        break;
    }
}

// A mouse is one pointer that is down while any button is held: pressing or
// releasing another button meanwhile is a move of that pointer.
void InkCanvas::mousePressEvent(QMouseEvent *event)
{
    // Mouse events made from touches are refused: the same contact already arrives as a touch and
    // would draw twice.
    if (event->source() != Qt::MouseEventNotSynthesized) {
        event->ignore();
        return;
    }
    Pointer p{mousePointer, PointerKind::mouse, event->position(), qint64(event->timestamp()), 0.5, event->buttons()};
    // buttons() already includes the button just pressed. If the right one goes down while the
    // left is held, the left remains after the mask, so this is a move of a pointer that is
    // already down.
    if (event->buttons() & ~event->button())
        _move(p);
    else
        _down(p);
}

void InkCanvas::mouseMoveEvent(QMouseEvent *event)
{
    // Without a button held the mouse is only hovering.
    if (event->source() != Qt::MouseEventNotSynthesized || event->buttons() == Qt::NoButton) {
        event->ignore();
        return;
    }
    _move({mousePointer, PointerKind::mouse, event->position(), qint64(event->timestamp()), 0.5, event->buttons()});
}

void InkCanvas::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->source() != Qt::MouseEventNotSynthesized) {
        event->ignore();
        return;
    }
    Pointer p{mousePointer, PointerKind::mouse, event->position(), qint64(event->timestamp()), 0.5, event->buttons()};
    // On a release buttons() no longer has the released button, so anything left means the pointer
    // is still down.
    if (event->buttons() != Qt::NoButton)
        _move(p);
    else
        _up(p);
}

// --- gestures ----------------------------------------------------------------

QPointF InkCanvas::_point(QPointF local) const
{
    // Scales each axis on its own and clamps to the page, so a pen beyond the edge draws along it.
    // With a widget 500 wide and a page 1000 wide, x 250 becomes 500, and x 600 becomes 1200 and
    // is cut to 1000. A widget without size counts as 1, which avoids dividing by zero.
    const QSizeF l = logical();
    const double w = width() > 0 ? width() : 1;
    const double h = height() > 0 ? height() : 1;
    return QPointF(std::clamp(local.x() / w * l.width(), 0.0, l.width()),
                   std::clamp(local.y() / h * l.height(), 0.0, l.height()));
}

// Adds the time since the press, by the events' clock, to the start of the stroke, and does not go
// back behind the last time. With a start of 10000 and a press at 500, an event at 520 gives
// 10020; one stamped 510 after it stays at 10020.
qint64 InkCanvas::_time(qint64 timestampMs) const
{
    const qint64 last = _times.empty() ? _startMs : _times.back();
    return std::max(last, _startMs + std::max<qint64>(0, timestampMs - _startEventMs));
}

void InkCanvas::_down(const Pointer &p)
{
    if (p.kind == PointerKind::touch) {
        _touches.insert(p.id);
        // A second finger ends the finger's stroke without a report and starts nothing itself. A
        // stroke drawn by a pen goes on.
        if (_touches.size() > 1) {
            _tapPointer.reset();
            _tapAt.reset();
            if (busy() && _pointerKind == PointerKind::touch)
                _reset();
            return;
        }
    }
    // Tested before the disabled flag, so strokes can be tapped even while drawing is off. The
    // press is only remembered; _up looks for the stroke.
    if (_tapMode()) {
        _tapPointer = p.id;
        _tapAt = p.position;
        return;
    }
    if (_inputDisabled)
        return;
    const bool pen = p.kind == PointerKind::stylus || p.kind == PointerKind::invertedStylus;
    // The mouse is let through in stylus-only mode; touches and unknown pointers are not.
    if (_stylusOnly && !pen && p.kind != PointerKind::mouse)
        return;
    // An exact comparison: the left button together with another one does not start a stroke.
    if (p.kind == PointerKind::mouse && p.buttons != Qt::LeftButton)
        return;
    if (busy()) {
        // One gesture at a time: only a pen may interrupt, and only a gesture made by a finger or
        // an unknown pointer.
        const bool fingerGesture = _pointerKind == PointerKind::touch || _pointerKind == PointerKind::unknown;
        if (!pen || !fingerGesture)
            return;
        // The pen takes over: the finger's gesture goes without a report.
    }
    _reset();
    _pointer = p.id;
    _pointerKind = p.kind;
    _tool = p.kind == PointerKind::invertedStylus ? InkTool::eraser : _toolField;
    _color = _colorField;
    _penStyle = _penStyleField;
    _width = _tool == InkTool::marker ? _widthField * 5 : _widthField;
    // The system clock gives the start in milliseconds, unless the last stroke came from the same
    // kind of pointer.
    _startMs = core::clock::nowMicros() / 1000;
    if (_lastEnd && _lastEnd->kind == p.kind) {
        // The gap between strokes is taken from the events, so a late delivery does not distort
        // it. If the last stroke ended at 100000 with event time 5000, a press at 5300 starts at
        // 100300. With a negative or too long pause the system clock is used, but not earlier than
        // that last end.
        const qint64 pause = p.timestampMs - _lastEnd->eventMs;
        if (pause >= 0 && pause <= maxTimedPauseMs)
            _startMs = _lastEnd->atMs + pause;
        else
            _startMs = std::max(_startMs, _lastEnd->atMs);
    }
    _startEventMs = p.timestampMs;
    const QPointF p0 = _point(p.position);
    _eraserAt = p0;
    _points = {p0};
    _times = {_startMs};
    _pressures = {p.pressure};
    if (_tool == InkTool::eraser) {
        // The erase works on a copy of the list. _eraserAt is already set to the same point, so
        // this first pass is a dab and not a sweep.
        _working = _page->strokes;
        _erase(p0);
    } else {
        _updateLive();
    }
    _updateHint();
}

void InkCanvas::_move(const Pointer &p)
{
    if (_tapMode()) {
        // Wandering more than the slop from the press turns the contact into something other than
        // a tap, and the release will then report nothing.
        if (_tapPointer == p.id && _tapAt && distance(p.position, *_tapAt) > tapSlop) {
            _tapPointer.reset();
            _tapAt.reset();
        }
        return;
    }
    if (_pointer != p.id)
        return;
    const QPointF q = _point(p.position);
    bool reshaped = false;
    if (_shape) {
        // Trembling within the hold distance of the last hand-drawn point keeps the fitted shape.
        if (distance(q, _rawPoints->back()) < snapHold)
            return;
        // Moving on restores the hand-drawn stroke and continues it.
        _points = std::move(*_rawPoints);
        // The pressures were left alone while the shape was shown, so they match the restored
        // points again.
        _times = std::move(*_rawTimes);
        _rawPoints.reset();
        _rawTimes.reset();
        _shape = false;
        _straight = false;
        _anchor.reset();
        reshaped = true;
    }
    // Comes before the spacing test below, so that the anchor also follows moves too short to add
    // a point.
    _scheduleShape(q);
    if (_tool == InkTool::eraser) {
        _erase(q);
        return;
    }
    if (distance(q, _points.back()) < sampleSpacing) {
        // The hand-drawn stroke has just been restored, so it must be repainted even though no
        // point was added.
        if (reshaped)
            _updateLive();
        return;
    }
    const qint64 t = _time(p.timestampMs);
    if (_tool == InkTool::line) {
        // The line tool keeps only its two ends and adds no pressure, so the counts differ and
        // _buildStroke stores no pressures for the finished line.
        _points = {_points.front(), q};
        _times = {_times.front(), t};
        reshaped = true;
    } else {
        _points.push_back(q);
        _times.push_back(t);
        _pressures.push_back(p.pressure);
    }
    // Only a plain append may use the cheap partial repaint; a restored stroke or a moved line
    // changes along its whole length.
    _updateLive(!reshaped);
}

void InkCanvas::_up(const Pointer &p)
{
    // Done before any early return, since a finger is counted even when it draws nothing. One left
    // behind would make the next touch look like a second finger.
    if (p.kind == PointerKind::touch)
        _touches.remove(p.id);
    if (_tapMode()) {
        if (_tapPointer == p.id) {
            _tapPointer.reset();
            _tapAt.reset();
            const QPointF q = _point(p.position);
            // A copy of the list, so the iterators stay valid if the callback replaces the page.
            const StrokeList strokes = _page->strokes;
            // Goes from the last stroke to the first, because later strokes are drawn on top; only
            // the first visible hit is reported.
            for (auto it = strokes.rbegin(); it != strokes.rend(); ++it) {
                if (_page->isStrokeVisible(**it) && models::strokeHits(**it, q, q, tapRadius)) {
                    // Copied because the owner may replace the callback while it runs.
                    const StrokeTapCallback callback = _onStrokeTap;
                    callback(*it);
                    break;
                }
            }
        }
        return;
    }
    if (_pointer != p.id)
        return;
    const QPointF q = _point(p.position);
    std::optional<StrokeList> result;
    if (_tool == InkTool::eraser) {
        _erase(q);
        // Erasing only takes strokes out, so an equal size means that nothing changed and nothing
        // is reported.
        if (_working->size() != _page->strokes.size())
            result = *_working;
    } else if (!_points.empty()) {
        // A fitted shape stays as it is; the place where the pen lifts is not added to it.
        if (!_shape) {
            if (_tool == InkTool::line) {
                const qint64 t = _time(p.timestampMs);
                _points = {_points.front(), q};
                _times = {_times.front(), t};
            } else if (distance(q, _points.back()) > liftSpacing) {
                _times.push_back(_time(p.timestampMs));
                _points.push_back(q);
                _pressures.push_back(p.pressure);
            }
        }
        StrokeList strokes = _page->strokes;
        strokes.push_back(_buildStroke());
        result = std::move(strokes);
        // Must come before _reset, as _time reads the times that _reset clears. Erasing does not
        // set it, so the pause is measured between drawn strokes.
        _lastEnd = StrokeEnd{p.kind, p.timestampMs, _time(p.timestampMs)};
    }
    // The gesture ends before the owner is called, so a setPage made from the callback finds no
    // stroke under way. The result was built beforehand.
    _reset();
    _updateHint();
    if (result && _onChanged) {
        const ChangedCallback callback = _onChanged; // the owner may replace it meanwhile
        callback(*result);
    }
}

void InkCanvas::_cancel(qint64 pointer)
{
    _touches.remove(pointer);
    if (_tapPointer == pointer) {
        _tapPointer.reset();
        _tapAt.reset();
    }
    // Drops the gesture without a report; a pointer that is not the drawing one leaves it
    // untouched.
    if (_pointer == pointer) {
        _reset();
        _updateHint();
    }
}

void InkCanvas::_reset()
{
    _snapTimer->stop();
    _anchor.reset();
    _rawPoints.reset();
    _rawTimes.reset();
    _pointer.reset();
    _pointerKind.reset();
    // Read before _working goes, while the refresh at the end must run after it: only then does
    // _layerSource return the page's own strokes.
    const bool erasedLive = _working.has_value() && _instantErase;
    _working.reset();
    _eraserAt.reset();
    _shape = false;
    _straight = false;
    _points.clear();
    _times.clear();
    _pressures.clear();
    // Repaints all that the live stroke covered, so that no trace of it stays on screen.
    if (!_liveDrawn.isEmpty())
        update(_liveDrawn.toAlignedRect());
    _liveDrawn = QRectF();
    _livePressure = false;
    if (erasedLive)
        _inputsChanged(); // the page layer shows the page's own strokes again
}

void InkCanvas::_erase(QPointF p)
{
    // The reach grows with the pen width: a width of 3 erases within 14 page units.
    const double radius = _width * 2 + 8;
    StrokeList next;
    next.reserve(_working->size());
    bool removed = false;
    for (const InkStrokePtr &stroke : *_working) {
        // Tests the path from the last eraser position to this one, so a fast move does not jump
        // over strokes. Hidden strokes are kept, as the user cannot see what would go.
        if (_page->isStrokeVisible(*stroke) && models::strokeHits(*stroke, *_eraserAt, p, radius))
            removed = true;
        else
            next.push_back(stroke);
    }
    _working = std::move(next);
    _eraserAt = p;
    // Without instant erase the strokes stay on screen until the owner gets the new list on
    // release.
    if (removed && _instantErase)
        _inputsChanged();
}

void InkCanvas::_scheduleShape(QPointF p)
{
    // Only pen and marker strokes are fitted, and not again while a fitted shape is shown.
    if (!_snapShapes || (_tool != InkTool::pen && _tool != InkTool::marker) || _shape)
        return;
    // Still within the hold distance, so the timer started for this anchor goes on running.
    // Farther away, the new place becomes the anchor and the wait begins again.
    if (_anchor && distance(p, *_anchor) < snapHold)
        return;
    _anchor = p;
    _snapTimer->start(snapDelayMs, [this] { _snap(); });
}

void InkCanvas::_snap()
{
    if (!busy() || _tool == InkTool::eraser || _points.size() < 2)
        return;
    const std::optional<ink_canvas::SnappedShape> shape = ink_canvas::fitShape(_points);
    if (!shape)
        return;
    // Kept so that _move can bring the hand-drawn stroke back if the pen moves on.
    _rawPoints = _points;
    _rawTimes = _times;
    _shape = true;
    _straight = shape->straight;
    _points = shape->points;
    if (shape->straight) {
        _times = {_rawTimes->front(), _rawTimes->back()};
    } else {
        _times.resize(_points.size());
        // A closed shape has no times of its own, so its points get steps of 8 ms from the start
        // of the stroke: the 97 points of a circle end 768 ms after it.
        for (size_t i = 0; i < _times.size(); ++i)
            _times[i] = _startMs + 8 * qint64(i);
    }
    _updateLive(false);
}

// Uses the tool, colour and width copied at the press, for the live picture and the finished
// stroke alike, so both look the same.
InkStrokePtr InkCanvas::_buildStroke() const
{
    auto stroke = std::make_shared<InkStroke>();
    stroke->points = _points;
    stroke->color = _color;
    stroke->width = _width;
    stroke->marker = _tool == InkTool::marker;
    stroke->penStyle = _penStyle;
    stroke->straight = _tool == InkTool::line || _straight;
    stroke->shape = _shape;
    stroke->times = _times;
    // The pressures belong to the hand-drawn points and would not match those of a fitted shape.
    // They are stored only when there is one for each point.
    if (!_shape && _pressures.size() == _points.size())
        stroke->pressures = _pressures;
    return stroke;
}

// Null while nothing is drawn and during an erase, which has no stroke of its own to show.
InkStrokePtr InkCanvas::liveStroke() const
{
    if (!busy() || _tool == InkTool::eraser || _points.empty())
        return nullptr;
    return _buildStroke();
}

// --- painting ------------------------------------------------------------------

void InkCanvas::_refreshCursor() { setCursor(_inputDisabled ? Qt::OpenHandCursor : Qt::CrossCursor); }

// The strokes as the page layer should show them: the working list during an instant erase,
// otherwise the page's own.
StrokeList InkCanvas::_layerSource() const
{
    return _working && _instantErase ? *_working : _page->strokes;
}

PagePainter InkCanvas::_pagePainter() const
{
    const NotePage &page = *_page;
    StrokeList strokes;
    const StrokeList source = _layerSource();
    strokes.reserve(source.size());
    for (const InkStrokePtr &stroke : source) {
        if (page.isStrokeVisible(*stroke) && !_faded(*stroke))
            strokes.push_back(stroke);
    }
    // Pages with a pdfId get no background from this painter, because _paintUnder has already
    // drawn their backdrop beneath it.
    return PagePainter(logical(), page.paper, std::move(strokes),
                       {.background = !page.pdfId,
                        .gridSpacing = page.gridSpacing,
                        .guideColor = page.guideColor,
                        .paperColor = page.paperColor,
                        .pencilOpacity = _pencilOpacity,
                        .text = _showText ? page.displayText() : QString(),
                        .textFont = page.textFont});
}

PagePainter InkCanvas::_fadePainter() const
{
    const NotePage &page = *_page;
    StrokeList strokes;
    for (const InkStrokePtr &stroke : _layerSource()) {
        if (page.isStrokeVisible(*stroke) && _faded(*stroke))
            strokes.push_back(stroke);
    }
    // No background here: these strokes go onto a transparent picture above the page text, and a
    // background would cover it.
    return PagePainter(logical(), page.paper, std::move(strokes),
                       {.background = false, .pencilOpacity = _pencilOpacity, .textFont = page.textFont});
}

// Takes the painters of the page layer afresh and marks the cached picture
// stale only when they draw something different. Strokes added at the end
// of the page's list, the usual change after a stroke, are drawn onto the
// picture as it is instead: what is drawn above the strokes (the page text,
// faded strokes) has a picture of its own for that.
void InkCanvas::_inputsChanged()
{
    PagePainter page = _pagePainter();
    std::optional<PagePainter> faded;
    if (_fade)
        faded = _fadePainter();
    const BackdropInputs backdrop = BackdropInputs::of(*_page);
    // The same means that both are absent, or both are present and draw alike.
    const bool fadedSame = faded.has_value() == _layer->faded.has_value() &&
                           (!faded || !faded->shouldRepaint(*_layer->faded));
    const bool sameAround = fadedSame && backdrop == _layer->backdrop;
    const bool differ = !_layer->page || page.shouldRepaint(*_layer->page) || !sameAround;
    std::optional<std::size_t> added;
    std::optional<QRectF> removed;
    // The shortcuts draw onto the cached picture, so it must be up to date and of the right size.
    // Faded strokes and backdrop must be unchanged too, as the shortcuts do not redraw them.
    if (differ && sameAround && _layer->page && !_layerStale && _layerCurrent()) {
        added = page.strokesAddedTo(*_layer->page);
        if (!added)
            removed = page.strokesRemovedFrom(*_layer->page);
    }
    // Replaced only now: the comparisons above needed the old painters, while the drawing below
    // needs the new ones.
    _layer->page = std::move(page);
    _layer->faded = std::move(faded);
    _layer->backdrop = backdrop;
    if (added) {
        QPainter canvas(&_layer->image);
        _layer->page->paint(canvas, size(), PagePainter::StrokeLayer, nullptr, *added);
        canvas.end();
        ++_layerAdds;
        update();
    } else if (removed) {
        // Only where the strokes taken away were is drawn again.
        const QRectF area = _toSurface(*removed).adjusted(-2, -2, 2, 2) & QRectF(rect());
        if (!area.isEmpty()) {
            QPainter canvas(&_layer->image);
            canvas.setClipRect(area);
            // Source mode overwrites the pixels with transparency; in the usual mode a transparent
            // fill would change nothing.
            canvas.setCompositionMode(QPainter::CompositionMode_Source);
            canvas.fillRect(area, Qt::transparent);
            canvas.setCompositionMode(QPainter::CompositionMode_SourceOver);
            _paintUnder(canvas);
            canvas.end();
            update(area.toAlignedRect());
        }
        ++_layerPatches;
    } else if (differ) {
        // Only marked here and built in paintEvent, so several changes between two paints cost one
        // build.
        _layerStale = true;
        update();
    }
}

// The backdrop, the paper and the strokes of the page picture.
void InkCanvas::_paintUnder(QPainter &canvas)
{
    const QSizeF area = size();
    if (_page->pdfId) {
        const QImage &image = _layer->material.forPage(*_page, std::nullopt);
        const QString notice = PageBackdrop::noticeFor(*_page, std::nullopt, !image.isNull());
        // An empty notice is passed on as it is rather than sent for translation.
        PageBackdrop::paintBackdrop(canvas, QRectF(QPointF(0, 0), area), *_page, std::nullopt, image,
                                    notice.isEmpty() ? notice : app_language::tr(this, notice));
    }
    _layer->page->paint(canvas, area, PagePainter::PaperLayer | PagePainter::StrokeLayer);
}

// The picture is kept in device pixels, so both a resize and a move to a screen with another pixel
// ratio make it unusable.
bool InkCanvas::_layerCurrent() const
{
    const qreal dpr = devicePixelRatioF();
    return !_layer->image.isNull() && _layer->image.size() == (QSizeF(size()) * dpr).toSize() &&
           _layer->image.devicePixelRatio() == dpr;
}

// Draws the page picture: the backdrop, the paper and the strokes; the page
// text and the faded strokes, drawn above them in that order, go to a
// picture of their own (none when there are none).
void InkCanvas::_buildLayer()
{
    const qreal dpr = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * dpr).toSize();
    const auto prepare = [&](QImage &image) {
        // The memory is used again while the size stays the same, which is why the picture is
        // cleared each time.
        if (image.size() != pixels)
            image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::transparent);
    };
    prepare(_layer->image);
    ++_layerBuilds;
    _layerStale = false;
    const bool fadedShown = _layer->faded && !_layer->faded->strokes().empty();
    if (_layer->page->drawsAboveStrokes() || fadedShown)
        prepare(_layer->above);
    else
        _layer->above = QImage();
    // A picture without size is null and cannot be painted on.
    if (pixels.isEmpty())
        return;
    {
        QPainter canvas(&_layer->image);
        _paintUnder(canvas);
    }
    if (_layer->above.isNull())
        return;
    const QSizeF area = size();
    QPainter above(&_layer->above);
    _layer->page->paint(above, area, PagePainter::TextLayer | PagePainter::TextBoxLayer);
    if (fadedShown) {
        // Set after the page text has been drawn, so that only the faded strokes are pale.
        above.setOpacity(fadeOpacity);
        _layer->faded->paint(above, area);
    }
}

QRectF InkCanvas::_toSurface(const QRectF &pageRect) const
{
    const QSizeF l = logical();
    // Written as negations so that NaN sizes also give an empty rectangle and no division by zero
    // follows.
    if (!(l.width() > 0) || !(l.height() > 0))
        return {};
    const double sx = width() / l.width(), sy = height() / l.height();
    return QRectF(pageRect.left() * sx, pageRect.top() * sy, pageRect.width() * sx, pageRect.height() * sy);
}

// The area the live stroke can cover.
QRectF InkCanvas::_liveBounds() const
{
    return _toSurface(PagePainter::reachOf(_points, _width)).adjusted(-2, -2, 2, 2);
}

void InkCanvas::_repaintLive(const QRectF &surfaceRect)
{
    const QRect r = surfaceRect.toAlignedRect();
    // Gathers all areas drawn since the last full repaint, so that _reset and _updateLive know
    // what to wipe.
    _liveDrawn = _liveDrawn.isEmpty() ? QRectF(r) : _liveDrawn.united(r);
    update(r);
}

// Repaints the live stroke after a change. When only a point was appended,
// just the newest piece changes: the path is redrawn from the middle of the
// last-but-one segment on, and the shape of the outline at a point depends on
// its neighbours only. Otherwise the old and new extents are repainted.
void InkCanvas::_updateLive(bool appended)
{
    bool pressure = false;
    if (_pressures.size() == _points.size() && _pressures.size() > 1) {
        const auto [lo, hi] = std::minmax_element(_pressures.begin(), _pressures.end());
        pressure = *hi - *lo > 0.03; // the painter follows pressure only beyond this spread
    }
    // Once the spread crosses the limit, the whole stroke changes its look and not just its end:
    // 0.50 and 0.52 draw evenly, and a further 0.54 makes the width follow pressure. The partial
    // repaint is then given up.
    if (pressure != _livePressure) {
        _livePressure = pressure;
        appended = false;
    }
    if (!appended) {
        if (!_liveDrawn.isEmpty())
            update(_liveDrawn.toAlignedRect());
        _liveDrawn = QRectF();
        _repaintLive(_liveBounds());
        return;
    }
    // With 10 points this is index 7, so points 7, 8 and 9 are covered: the last two segments.
    const size_t from = _points.size() > 3 ? _points.size() - 3 : 0;
    _repaintLive(_toSurface(PagePainter::reachOf(_points, _width, from)).adjusted(-2, -2, 2, 2));
}

bool InkCanvas::hintShown() const
{
    const NotePage &page = *_page;
    // An erase does not count as drawing, so the hint stays while an empty page is rubbed.
    const bool drawing = busy() && _tool != InkTool::eraser;
    return _showText && !drawing && page.strokes.empty() && !page.pdfId && page.textBoxes.empty() &&
           page.recognizedText.isEmpty();
}

// The hint comes and goes with the stroke under way on an empty page.
void InkCanvas::_updateHint()
{
    const NotePage &page = *_page;
    // Leaves out whether a stroke is under way, unlike hintShown: the area must be repainted both
    // when the hint goes and when it returns.
    if (_showText && page.strokes.empty() && !page.pdfId && page.textBoxes.empty() && page.recognizedText.isEmpty())
        update(_hintRect().toAlignedRect());
}

QRectF InkCanvas::_hintRect() const
{
    const QSizeF box(360, 110);
    return QRectF(QPointF((width() - box.width()) / 2, (height() - box.height()) / 2), box);
}

void InkCanvas::paintEvent(QPaintEvent *event)
{
    if (_layerStale || !_layerCurrent())
        _buildLayer();
    const qreal dpr = devicePixelRatioF();
    QPainter canvas(this);
    for (const QRect &r : event->region()) {
        // The source rectangle is in image pixels: at a ratio of 2, a widget area at 10,10 of 20
        // by 20 is read from 20,20 as 40 by 40.
        const QRectF from(QPointF(r.topLeft()) * dpr, QSizeF(r.size()) * dpr);
        canvas.drawImage(r, _layer->image, from);
        if (!_layer->above.isNull())
            canvas.drawImage(r, _layer->above, from);
    }
    // The live stroke is drawn straight onto the widget and not into the cached picture, so a move
    // costs no rebuild and a dropped stroke leaves nothing to undo there.
    if (InkStrokePtr live = liveStroke()) {
        const PagePainter painter(logical(), _page->paper, {std::move(live)},
                                  {.background = false, .pencilOpacity = _pencilOpacity});
        painter.paint(canvas, size());
    }
    // Whether pixels of the hint may be on screen after this paint.
    const bool hint = hintShown();
    if (hint)
        _hintOnScreen = true;
    else if (event->region().contains(_hintRect().toAlignedRect()))
        _hintOnScreen = false;
    if (hint) {
        const QRectF box = _hintRect();
        const QColor faint(0x8C, 0x9B, 0xA6, 0xB0);
        icons::paint(canvas, QRectF(box.left(), box.top(), box.width(), 48), QStringLiteral("gesture"), 42, faint);
        QFont font = canvas.font();
        font.setPixelSize(16);
        canvas.setFont(font);
        canvas.setPen(faint);
        canvas.drawText(QRectF(box.left(), box.top() + 52, box.width(), 24), Qt::AlignCenter,
                        app_language::tr(this, QStringLiteral("Todo empieza con una idea")));
        font.setPixelSize(12);
        canvas.setFont(font);
        const QString line = _stylusOnly ? QStringLiteral("Escribe con tu lápiz digital")
                                         : QStringLiteral("Escribe con tu lápiz o con el dedo");
        canvas.drawText(QRectF(box.left(), box.top() + 80, box.width(), 20), Qt::AlignCenter,
                        app_language::tr(this, line));
    }
}

void InkCanvas::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _layerStale = true;
}

void InkCanvas::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        _layerStale = true; // the material notice is translated
        update();
    }
    QWidget::changeEvent(event);
}

// --- PenInputRegion ---------------------------------------------------------------

PenInputRegion::PenInputRegion(QWidget *child, bool enabled, QWidget *parent)
    : QWidget(parent), _child(child), _enabled(enabled)
{
    if (_child) {
        _child->setParent(this);
        _child->setGeometry(rect());
        // setParent hides a widget, so the child has to be shown again.
        _child->show();
    }
}

void PenInputRegion::setRegionEnabled(bool on) { _enabled = on; }

QSize PenInputRegion::sizeHint() const { return _child ? _child->sizeHint() : QWidget::sizeHint(); }

// Claims a pen, its eraser end and a real mouse with just the left button held. Touches, other
// buttons and mouse events made from touches are left to the widgets further up.
bool PenInputRegion::claims(const QEvent *event)
{
    switch (event->type()) {
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease: {
        const auto type = static_cast<const QTabletEvent *>(event)->pointerType();
        return type == QPointingDevice::PointerType::Pen || type == QPointingDevice::PointerType::Eraser;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
        const auto *mouse = static_cast<const QMouseEvent *>(event);
        return mouse->source() == Qt::MouseEventNotSynthesized && mouse->buttons() == Qt::LeftButton;
    }
    // On the release the left button is no longer among buttons(), so the released button is
    // checked instead, and no other may still be held.
    case QEvent::MouseButtonRelease: {
        const auto *mouse = static_cast<const QMouseEvent *>(event);
        return mouse->source() == Qt::MouseEventNotSynthesized && mouse->button() == Qt::LeftButton &&
               mouse->buttons() == Qt::NoButton;
    }
    default:
        return false;
    }
}

bool PenInputRegion::claimedAt(const QWidget *target, const QEvent *event)
{
    if (!claims(event))
        return false;
    // Climbs from the target to its window, the window included. A disabled region is passed over,
    // and an enabled one around it still counts.
    for (const QWidget *w = target; w; w = w->parentWidget()) {
        if (const auto *region = qobject_cast<const PenInputRegion *>(w); region && region->_enabled)
            return true;
        if (w->isWindow())
            break;
    }
    return false;
}

bool PenInputRegion::event(QEvent *event)
{
    // Pointer events that the child ignored travel up to this widget; those it claims stop here,
    // so a parent that scrolls, for example, does not get them.
    if (_enabled && claims(event)) {
        event->accept(); // a claimed pointer goes no further up
        return true;
    }
    return QWidget::event(event);
}

void PenInputRegion::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // There is no layout, so the child is kept at the full size of the region by hand.
    if (_child)
        _child->setGeometry(rect());
}
