/*
 * Fills itself with one child and moves the child's picture by a graphics effect, leaving the
 * layout alone. Subclasses call tween, whose step function typically passes each value on to
 * setChildTransform. The effect exists only while the transform differs from scale 1 and shift 0,
 * so the getters answer with those values when it is absent.
 */
#include "ui/components/motion_wrapper.h"

#include "ui/components/transform_effect.h"

#include <QVBoxLayout>
#include <QVariantAnimation>

MotionWrapper::MotionWrapper(QWidget *child, QWidget *parent) : KitWidget(parent), _child(child)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child) {
        layout->addWidget(child);
        // Copied once, here; a later change of the child's policy is not followed.
        setSizePolicy(child->sizePolicy());
    }
}

MotionWrapper::~MotionWrapper()
{
    // The subclass part is already destroyed by now, and a step function may use it.
    if (_anim)
        _anim->stop();
}

qreal MotionWrapper::childScale() const { return _effect ? _effect->scale() : 1; }
qreal MotionWrapper::childShift() const { return _effect ? _effect->dx() : 0; }
bool MotionWrapper::isAnimating() const { return _anim && _anim->state() == QAbstractAnimation::Running; }

void MotionWrapper::setChildOrigin(QPointF origin)
{
    _origin = origin;
    if (_effect)
        _effect->setOrigin(origin);
}

QRectF MotionWrapper::childPicture() const
{
    const QRectF r = rect();
    return _effect ? _effect->transformFor(r).mapRect(r) : r;
}

void MotionWrapper::setChildTransform(qreal scale, qreal dx)
{
    // The effect sits on the wrapper itself, so that a grown or shifted child
    // is drawn over what surrounds the wrapper instead of being cut at its edges.
    if (scale == 1 && dx == 0) {
        if (_effect) {
            setGraphicsEffect(nullptr); // deletes the effect
            _effect = nullptr;
        }
        return;
    }
    if (!_effect) {
        _effect = new TransformEffect(this);
        // The origin may have been set while there was no effect to receive it.
        _effect->setOrigin(_origin);
        setGraphicsEffect(_effect);
    }
    _effect->setTransform(scale, dx);
}

void MotionWrapper::tween(qreal from, qreal to, int ms, std::function<void(qreal)> step)
{
    // A new tween replaces the running one, which then never reaches its end value. deleteLater
    // allows this to be called from a step of the old animation, while that is still emitting.
    if (_anim) {
        _anim->stop();
        _anim->deleteLater();
        _anim = nullptr;
    }
    if (ms <= 0) {
        step(to);
        return;
    }
    _anim = new QVariantAnimation(this);
    _anim->setStartValue(from);
    _anim->setEndValue(to);
    _anim->setDuration(ms);
    connect(_anim, &QVariantAnimation::valueChanged, this, [step](const QVariant &v) { step(v.toReal()); });
    step(from);
    _anim->start();
}
