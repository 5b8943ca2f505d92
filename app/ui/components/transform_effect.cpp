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

QRectF TransformEffect::boundingRectFor(const QRectF &rect) const
{
    const qreal grow = std::max<qreal>(0, _scale - 1);
    const qreal mx = rect.width() * grow / 2 + std::abs(_dx) + 1;
    const qreal my = rect.height() * grow / 2 + 1;
    return rect.adjusted(-mx, -my, mx, my);
}

void TransformEffect::draw(QPainter *p)
{
    if (isIdentity()) {
        drawSource(p);
        return;
    }
    QPoint offset;
    const QPixmap pm = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    const QRectF r(offset, pm.deviceIndependentSize());
    p->save();
    p->setRenderHint(QPainter::SmoothPixmapTransform);
    p->translate(r.center() + QPointF(_dx, 0));
    p->scale(_scale, _scale);
    p->translate(-r.center());
    p->drawPixmap(offset, pm);
    p->restore();
}
