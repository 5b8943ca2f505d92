#pragma once

#include "ui/app_motion.h"
#include "ui/kit_widget.h"

#include <QEvent>
#include <QList>
#include <QPointer>

class QVariantAnimation;

// Pages side by side, one per viewport, switched by animating or by a
// horizontal swipe anywhere over them (the swipe takes over from a press on a
// control once it moves sideways). Every page stays alive while another one
// is shown (hidden while wholly out of view). pageChanged() is emitted whenever the page nearest to the view
// changes, also midway through an animation or a drag.
class PagedView : public KitWidget {
    Q_OBJECT
public:
    // How far a press must move sideways before it becomes a swipe.
    static constexpr int dragSlop = 16;
    // A release at least this fast (px/ms) turns to the next page.
    static constexpr qreal flingVelocity = 0.35;

    explicit PagedView(QWidget *parent = nullptr);
    ~PagedView() override;

    void addPage(QWidget *page);
    int count() const { return int(_pages.size()); }
    QWidget *page(int index) const { return _pages.value(index); }

    // The nearest page, and the exact position in pages.
    int currentPage() const { return _page; }
    qreal position() const { return _position; }
    bool isAnimating() const { return !_animation.isNull(); }
    bool isDragging() const { return _dragging; }

    // Animates to the page over ms (AppMotion's standard duration unless
    // told; ease-out cubic).
    void animateTo(int index, int ms = AppMotion::standard);
    // Shows the page at once.
    void jumpTo(int index);
    // While off, a horizontal drag no longer turns pages (it reaches the page).
    void setSwipeEnabled(bool enabled) { _swipeEnabled = enabled; }
    bool swipeEnabled() const { return _swipeEnabled; }

signals:
    void pageChanged(int index);

protected:
    void resizeEvent(QResizeEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setPosition(qreal position);
    void place();
    void settle(qreal velocity);
    void animateFromTo(qreal from, qreal to, int ms = AppMotion::standard);

    QList<QPointer<QWidget>> _pages;
    qreal _position = 0;
    int _page = 0;
    QPointer<QVariantAnimation> _animation;

    // The press that may become a swipe.
    bool _swipeEnabled = true;
    bool _pressed = false;
    bool _dragging = false;
    QPointF _pressGlobal;
    qreal _pressPosition = 0;
    QPointer<QWidget> _pressTarget;
    quint64 _lastEventTime = 0;
    QEvent::Type _lastEventType = QEvent::None;
    QPointF _lastEventGlobal;
    qint64 _lastMs = 0;
    qreal _lastX = 0;
    qreal _velocity = 0; // px/ms, smoothed
};
