/*
 * Holds one frame widget that is resized and moved, not painted through a transform: placeFrame
 * maps the fitted frame of zoom 1 through _transform and gives the widget the result. Zooming,
 * panning and resizing go through setTransform, which clamps, and then placeFrame, which emits
 * frameMoved. Input comes through an event filter on the application, so events for child widgets
 * are seen before the children get them. Touch and pen events are noted and passed on, while mouse
 * drags, wheel steps and pinches that move the page are consumed.
 */
#include "screens/editor/page_viewer.h"

#include "ui/app_shadow.h"

#include <QApplication>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QTouchEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Marks pen keys. Touch keys reach no higher than bit 59 (28 bits shifted by 32), so a pen and a
// finger cannot share a key in the owner's hook.
constexpr qint64 penBit = qint64(1) << 62;

qint64 touchKey(const QPointingDevice *device, int id)
{
    const qint64 system = device ? qint64(device->systemId() & 0xFFFFFFF) : 0;
    return (system << 32) | quint32(id);
}

// The pointer type sits in the low byte, so two ends of one stylus that report different types,
// such as pen and eraser, count as different pointers.
qint64 penKey(const QTabletEvent *event)
{
    const QPointingDevice *device = event->pointingDevice();
    const qint64 unique = device ? qint64(device->uniqueId().numericId() & 0xFFFFFFFFFF) : 0;
    return penBit | (unique << 8) | (int(event->pointerType()) & 0xFF);
}

struct Spread {
    QPointF centre;
    double radius = 0;
};

// The radius is the mean distance from the centre, so the ratio of two radii is the pinch factor:
// points at 0 and 10 on a line give centre 5 and radius 5, and moved to -5 and 15 they give radius
// 10, a factor of 2.
Spread spreadOf(const QList<QPointF> &points)
{
    Spread s;
    if (points.isEmpty())
        return s;
    for (const QPointF &p : points)
        s.centre += p;
    s.centre /= double(points.size());
    for (const QPointF &p : points)
        s.radius += std::hypot(p.x() - s.centre.x(), p.y() - s.centre.y());
    s.radius /= double(points.size());
    return s;
}

} // namespace

PageViewer::PageViewer(Hooks hooks, QWidget *parent) : QWidget(parent), _hooks(std::move(hooks))
{
    setObjectName(QStringLiteral("page-viewer"));
    setAttribute(Qt::WA_AcceptTouchEvents);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(1, 1);
    _frame = new QWidget(this);
    _frame->setObjectName(QStringLiteral("page-frame"));
    qApp->installEventFilter(this);
}

PageViewer::~PageViewer() = default;

void PageViewer::setPageSize(QSizeF size)
{
    if (size == _pageSize)
        return;
    _pageSize = size;
    placeFrame();
}

QRectF PageViewer::fitPage(QSizeF area, QSizeF page)
{
    const double a = std::max(1.0, area.width() - 48);
    const double b = std::max(1.0, area.height() - 32);
    const double w = page.width() > 0 ? page.width() : 800;
    const double h = page.height() > 0 ? page.height() : 1132;
    // The tighter side decides: an area of 1048 by 632 leaves 1000 by 600, and a page of 800 by
    // 1132 gets min(1000, 424) = 424 wide and 600 high, placed at x 312 and y 16.
    const double frameWidth = std::min(a, b * w / h);
    const double frameHeight = h * frameWidth / w;
    return QRectF((area.width() - frameWidth) / 2, (area.height() - frameHeight) / 2, frameWidth, frameHeight);
}

QRectF PageViewer::baseFrame() const { return fitPage(QSizeF(size()), _pageSize); }

void PageViewer::setTransform(const QTransform &transform)
{
    const double s = std::clamp(transform.m11(), minZoom, maxZoom);
    const double w = width(), h = height();
    // Zoom is clamped first, so w * (1 - s) is at most 0 and a valid lower bound. In a box 1000
    // wide, zoom 2 allows offsets from -1000 to 0 and zoom 1 allows just 0.
    const double dx = std::clamp(transform.dx(), w * (1 - s), 0.0);
    const double dy = std::clamp(transform.dy(), h * (1 - s), 0.0);
    const QTransform clamped(s, 0, 0, s, dx, dy);
    if (clamped == _transform)
        return;
    _transform = clamped;
    placeFrame();
}

void PageViewer::zoomAt(QPointF center, double factor)
{
    // Written as a negation so that NaN is refused too.
    if (!(factor > 0))
        return;
    const double s = zoom();
    const double target = std::clamp(s * factor, minZoom, maxZoom);
    // Keep the content point under `center` where it is.
    const QPointF content = _transform.inverted().map(center);
    setTransform(QTransform(target, 0, 0, target, center.x() - content.x() * target, center.y() - content.y() * target));
}

void PageViewer::panBy(QPointF delta)
{
    const double s = zoom();
    setTransform(QTransform(s, 0, 0, s, _transform.dx() + delta.x(), _transform.dy() + delta.y()));
}

void PageViewer::resizeEvent(QResizeEvent *)
{
    setTransform(_transform); // clamp to the new box
    // setTransform returns early when the clamped transform is unchanged, as at zoom 1, but the
    // fitted frame depends on the widget's size, so it is placed here as well.
    placeFrame();
}

void PageViewer::placeFrame()
{
    const QRect r = _transform.mapRect(baseFrame()).toAlignedRect();
    if (r != _frame->geometry()) {
        _frame->setGeometry(r);
        // Covers the shadow last painted and the new one, so the old shadow is erased.
        update(_shadowRect.united(AppShadow::bounds(r, AppShadow::of(this, 1)).toAlignedRect()));
        emit frameMoved();
    }
}

void PageViewer::paintEvent(QPaintEvent *e)
{
    const QRectF frame = _frame->geometry();
    const QList<BoxShadow> shadows = AppShadow::of(this, 1);
    _shadowRect = AppShadow::bounds(frame, shadows).toAlignedRect();
    if (!e->rect().intersects(_shadowRect))
        return;
    QPainter p(this);
    p.setClipRect(e->rect());
    AppShadow::paint(p, frame, 2, shadows);
}

bool PageViewer::inside(QObject *watched) const
{
    if (!watched->isWidgetType())
        return false;
    auto *w = static_cast<QWidget *>(watched);
    return w == this || isAncestorOf(w);
}

bool PageViewer::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        if (inside(watched))
            return touch(event);
        return false;
    case QEvent::TabletPress:
    case QEvent::TabletRelease: {
        if (!inside(watched))
            return false;
        auto *t = static_cast<QTabletEvent *>(event);
        const qint64 key = penKey(t);
        const bool down = event->type() == QEvent::TabletPress;
        // An ignored event goes on to the parent widgets and passes this filter again. The set of
        // pens down makes sure the owner hears of a press or release once.
        if (down ? !_pens.contains(key) : _pens.contains(key)) {
            if (down)
                _pens.insert(key);
            else
                _pens.remove(key);
            if (_hooks.pointer)
                _hooks.pointer(key, true, down);
        }
        return false;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease: {
        auto *m = static_cast<QMouseEvent *>(event);
        // Mouse events made from touches are skipped, since touch() handles those fingers.
        if (m->source() != Qt::MouseEventNotSynthesized || !inside(watched))
            return false;
        if (event->type() == QEvent::MouseButtonPress) {
            if (m->button() != Qt::LeftButton || !_hooks.panWithMouse || !_hooks.panWithMouse())
                return false;
            _mouseDrag = m->globalPosition();
            return true;
        }
        if (!_mouseDrag)
            return false;
        if (event->type() == QEvent::MouseMove) {
            panBy(m->globalPosition() - *_mouseDrag);
            _mouseDrag = m->globalPosition();
        } else {
            _mouseDrag.reset();
        }
        return true;
    }
    case QEvent::Wheel: {
        if (!inside(watched))
            return false;
        auto *w = static_cast<QWheelEvent *>(event);
        const QPointF at = mapFromGlobal(w->globalPosition());
        if (w->modifiers() & Qt::ControlModifier) {
            // One wheel notch is 120 units, so it zooms by 1.0015 to the power 120, about 1.2.
            zoomAt(at, std::pow(1.0015, w->angleDelta().y()));
            return true;
        }
        if (zoom() <= 1)
            return false;
        const QPointF delta = w->pixelDelta().isNull() ? QPointF(w->angleDelta()) / 2 : QPointF(w->pixelDelta());
        panBy(w->modifiers() & Qt::ShiftModifier ? QPointF(delta.y(), delta.x()) : delta);
        return true;
    }
    case QEvent::NativeGesture: {
        if (!inside(watched))
            return false;
        auto *g = static_cast<QNativeGestureEvent *>(event);
        // An unset canZoom allows zooming, whereas an unset canPan in touch() forbids panning.
        if (g->gestureType() != Qt::ZoomNativeGesture || (_hooks.canZoom && !_hooks.canZoom()))
            return false;
        zoomAt(mapFromGlobal(g->globalPosition()), 1 + g->value());
        return true;
    }
    default:
        return false;
    }
}

// Follows every finger on the viewer: the owner hears of each one down and
// up; while the owner allows it, the fingers' centre moves the page and, with
// two or more, their spread zooms it. The touches go on to their widget.
bool PageViewer::touch(QEvent *event)
{
    auto *t = static_cast<QTouchEvent *>(event);
    const QPointingDevice *device = t->pointingDevice();
    if (device && device->type() == QInputDevice::DeviceType::TouchPad)
        return false;
    QList<QPointF> before;
    for (const QPointF &p : std::as_const(_touches))
        before << p;
    QList<qint64> downs, ups;
    if (event->type() == QEvent::TouchCancel) {
        for (auto it = _touches.cbegin(); it != _touches.cend(); ++it)
            ups << it.key();
        _touches.clear();
    } else {
        for (const QEventPoint &point : t->points()) {
            const qint64 key = touchKey(device, point.id());
            if (point.state() == QEventPoint::State::Released) {
                if (_touches.remove(key))
                    ups << key;
            } else {
                if (!_touches.contains(key))
                    downs << key;
                _touches.insert(key, point.globalPosition());
            }
        }
    }
    QList<QPointF> after;
    for (const QPointF &p : std::as_const(_touches))
        after << p;
    // A finger that went down or up changes the centre, not the page.
    if (downs.isEmpty() && ups.isEmpty() && !after.isEmpty() && after.size() == before.size() && _hooks.canPan &&
        _hooks.canPan()) {
        const Spread a = spreadOf(before), b = spreadOf(after);
        // Centres are global, but a difference of positions is the same in the viewer's
        // coordinates; zoomAt needs a real point, so the centre is mapped for it.
        panBy(b.centre - a.centre);
        if (after.size() >= 2 && a.radius > 0 && (!_hooks.canZoom || _hooks.canZoom()))
            zoomAt(mapFromGlobal(b.centre), b.radius / a.radius);
    }
    if (_hooks.pointer) {
        for (qint64 key : downs)
            _hooks.pointer(key, false, true);
        for (qint64 key : ups)
            _hooks.pointer(key, false, false);
    }
    return false;
}
