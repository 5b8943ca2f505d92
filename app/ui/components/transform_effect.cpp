/*
 * Draws a view through a scale and a sideways shift without changing its layout. The setters skip
 * equal values and otherwise refresh the bounding rectangle before repainting, since that
 * rectangle depends on the transform.
 */
#include "ui/components/transform_effect.h"

#include <QPainter>

#include <cmath>

void TransformEffect::setTransform(qreal scale, qreal dx)
{
    if (scale == _scale && dx == _dx)
        return;
    _scale = scale;
    _dx = dx;
    updateBoundingRect();
    update();
}

void TransformEffect::setOrigin(QPointF origin)
{
    if (origin == _origin)
        return;
    _origin = origin;
    updateBoundingRect();
    update();
}

QTransform TransformEffect::transformFor(const QRectF &r) const
{
    const QPointF pivot = r.topLeft() + QPointF(r.width() * _origin.x(), r.height() * _origin.y());
    QTransform t;
    // The last call acts on points first: pivot to zero, scale, then back with the shift. For
    // width 100, scale 1.2 and dx 10, x 0 stays at 0 and 100 goes to 120.
    t.translate(pivot.x() + _dx, pivot.y());
    t.scale(_scale, _scale);
    t.translate(-pivot.x(), -pivot.y());
    return t;
}

QRectF TransformEffect::boundingRectFor(const QRectF &rect) const
{
    // The drawn picture and the view itself, a pixel wider for smoothing.
    return transformFor(rect).mapRect(rect).united(rect).adjusted(-1, -1, 1, 1);
}

void TransformEffect::draw(QPainter *p)
{
    if (isIdentity()) {
        drawSource(p);
        return;
    }
    QPoint offset;
    // Without padding the pixmap matches the source's rectangle, so the pivot computed from it is
    // right.
    const QPixmap pm = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    const QRectF r(offset, pm.deviceIndependentSize());
    p->save();
    p->setRenderHint(QPainter::SmoothPixmapTransform);
    p->setTransform(transformFor(r), true);
    p->drawPixmap(offset, pm);
    p->restore();
}
