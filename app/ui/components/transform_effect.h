#pragma once

#include <QGraphicsEffect>
#include <QTransform>

// Draws a view scaled about an origin (its centre unless told) and shifted
// sideways, beyond its own rectangle when it grows. Used by the kit's small
// motion wrappers.
class TransformEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    explicit TransformEffect(QObject *parent = nullptr) : QGraphicsEffect(parent) {}

    void setTransform(qreal scale, qreal dx);
    // The point the view grows about, as fractions of its width and height.
    void setOrigin(QPointF origin);
    QPointF origin() const { return _origin; }
    // Where the picture of a view whose rectangle is r is drawn.
    QTransform transformFor(const QRectF &r) const;
    qreal scale() const { return _scale; }
    qreal dx() const { return _dx; }
    bool isIdentity() const { return _scale == 1 && _dx == 0; }

    QRectF boundingRectFor(const QRectF &rect) const override;

protected:
    void draw(QPainter *p) override;

private:
    qreal _scale = 1;
    qreal _dx = 0;
    QPointF _origin{0.5, 0.5};
};
