#include "paged_view.h"

#include "ui/app_motion.h"
#include "ui/press_takeover.h"

#include <QApplication>
#include <QMouseEvent>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

PagedView::PagedView(QWidget *parent) : KitWidget(parent)
{
    qApp->installEventFilter(this);
}

PagedView::~PagedView() = default;

void PagedView::addPage(QWidget *page)
{
    page->setParent(this);
    _pages.append(page);
    place();
}

void PagedView::animateTo(int index, int ms)
{
    index = std::clamp(index, 0, std::max(0, count() - 1));
    animateFromTo(_position, index, ms);
}

void PagedView::jumpTo(int index)
{
    if (_animation)
        _animation->stop();
    setPosition(std::clamp(index, 0, std::max(0, count() - 1)));
}

void PagedView::animateFromTo(qreal from, qreal to, int duration)
{
    if (_animation)
        _animation->stop();
    const int ms = AppMotion::duration(this, duration);
    if (ms == 0 || from == to) {
        setPosition(to);
        return;
    }
    auto *a = new QVariantAnimation(this);
    a->setStartValue(0.0);
    a->setEndValue(1.0);
    a->setDuration(ms);
    QPointer<PagedView> self(this);
    connect(a, &QVariantAnimation::valueChanged, this, [self, from, to](const QVariant &v) {
        const qreal at = from + (to - from) * AppMotion::easeOutCubic(v.toReal());
        // A late frame (a busy machine) can jump over a page: the pages it
        // passes are still reached, one by one, as on a smooth run.
        const int step = to > from ? 1 : -1;
        while (self && (int(std::lround(at)) - self->_page) * step > 1)
            self->setPosition(self->_page + step);
        if (self)
            self->setPosition(at);
    });
    _animation = a;
    a->start(QAbstractAnimation::DeleteWhenStopped);
}

void PagedView::setPosition(qreal position)
{
    _position = std::clamp<qreal>(position, 0, std::max(0, count() - 1));
    place();
    const int nearest = int(std::lround(_position));
    if (nearest != _page) {
        _page = nearest;
        emit pageChanged(nearest);
    }
}

void PagedView::place()
{
    const int w = width(), h = height();
    for (int i = 0; i < _pages.size(); ++i) {
        if (QWidget *p = _pages[i]) {
            const QRect at(int(std::lround((i - _position) * w)), 0, w, h);
            p->setGeometry(at);
            // A page wholly beside the view is hidden, so the keyboard and
            // assistive tools cannot reach into it; it shows again as soon
            // as a swipe or an animation brings part of it into view.
            const bool inView = at.intersects(rect());
            if (p->isHidden() == inView)
                p->setVisible(inView);
        }
    }
}

void PagedView::resizeEvent(QResizeEvent *e)
{
    KitWidget::resizeEvent(e);
    place();
}

void PagedView::settle(qreal velocity)
{
    int target = int(std::lround(_position));
    if (std::abs(velocity) >= flingVelocity) {
        // A fling turns one page from where the swipe began, in its direction.
        const int from = int(std::lround(_pressPosition));
        target = velocity < 0 ? from + 1 : from - 1;
    }
    animateTo(target);
}

bool PagedView::eventFilter(QObject *watched, QEvent *event)
{
    QMouseEvent *mouse = press_takeover::mouseWithin(this, watched, event);
    if (!mouse)
        return false;
    const QEvent::Type type = event->type();
    auto *target = static_cast<QWidget *>(watched);
    const QPointF global = mouse->globalPosition();
    // An event that nobody takes is delivered again to each parent: the
    // first delivery counts, except that a press remembers the widget that
    // finally takes it.
    const bool repeat = mouse->timestamp() == _lastEventTime && type == _lastEventType && global == _lastEventGlobal;
    _lastEventTime = mouse->timestamp();
    _lastEventType = type;
    _lastEventGlobal = global;

    if (type == QEvent::MouseButtonPress) {
        if (mouse->button() != Qt::LeftButton || _dragging || !_swipeEnabled)
            return false;
        _pressTarget = target;
        if (repeat)
            return false;
        _pressed = true;
        _pressGlobal = global;
        _pressPosition = _position;
        _lastMs = qint64(mouse->timestamp());
        _lastX = global.x();
        _velocity = 0;
        return false;
    }
    if (!_pressed || (repeat && !_dragging))
        return false;

    if (type == QEvent::MouseMove) {
        const qreal dx = global.x() - _pressGlobal.x(), dy = global.y() - _pressGlobal.y();
        if (!_dragging) {
            if (std::abs(dx) < dragSlop || std::abs(dx) <= std::abs(dy))
                return false;
            _dragging = true;
            if (_animation)
                _animation->stop();
            // The press no longer belongs to the control under it.
            if (_pressTarget != this)
                press_takeover::takePress(_pressTarget, mouse->modifiers());
        }
        // Speed from the events' own times.
        const qint64 now = qint64(mouse->timestamp());
        if (now > _lastMs) {
            const qreal v = (global.x() - _lastX) / qreal(now - _lastMs);
            _velocity = 0.6 * v + 0.4 * _velocity;
            _lastMs = now;
            _lastX = global.x();
        }
        if (width() > 0)
            setPosition(_pressPosition - dx / width());
        return true;
    }

    // Release.
    if (mouse->button() != Qt::LeftButton)
        return false;
    _pressed = false;
    if (!_dragging)
        return false;
    _dragging = false;
    if (qint64(mouse->timestamp()) - _lastMs > 100)
        _velocity = 0; // the pointer rested before it was lifted
    settle(_velocity);
    return true;
}
