#pragma once

#include "ui/kit_widget.h"

#include <functional>

class QVariantAnimation;
class TransformEffect;

// Holds one child view filling it and moves its picture (scale about an
// origin, its centre unless told; sideways shift) without changing the layout; the moved picture may
// reach over the wrapper's surroundings. Base of the kit's
// small motion wrappers; the tween runs from a value to a target over a
// duration and stops at its end value.
class MotionWrapper : public KitWidget {
    Q_OBJECT
public:
    explicit MotionWrapper(QWidget *child, QWidget *parent = nullptr);
    ~MotionWrapper() override;

    QWidget *child() const { return _child; }
    // The child's transform now.
    qreal childScale() const;
    qreal childShift() const;
    bool isAnimating() const;
    // The point the child grows about, as fractions of the wrapper's width
    // and height (0.5, 0.5: its centre).
    void setChildOrigin(QPointF origin);
    QPointF childOrigin() const { return _origin; }
    // Where the child's picture is drawn now, in the wrapper's coordinates.
    QRectF childPicture() const;

protected:
    void setChildTransform(qreal scale, qreal dx);
    // Tweens from -> to over ms (linear), calling step with each value and
    // once with `to` at the end; ms 0 calls step(to) at once.
    void tween(qreal from, qreal to, int ms, std::function<void(qreal)> step);

private:
    QWidget *_child;
    TransformEffect *_effect = nullptr;
    QVariantAnimation *_anim = nullptr;
    QPointF _origin{0.5, 0.5};
};
