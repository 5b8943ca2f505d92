#pragma once

#include "ui/kit_widget.h"

#include <functional>

class QVariantAnimation;
class TransformEffect;

// Holds one child view filling it and moves its picture (scale about its
// centre, sideways shift) without changing the layout; the moved picture may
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

protected:
    void setChildTransform(qreal scale, qreal dx);
    // Tweens from -> to over ms (linear), calling step with each value and
    // once with `to` at the end; ms 0 calls step(to) at once.
    void tween(qreal from, qreal to, int ms, std::function<void(qreal)> step);

private:
    QWidget *_child;
    TransformEffect *_effect = nullptr;
    QVariantAnimation *_anim = nullptr;
};
