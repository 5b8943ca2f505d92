#pragma once

#include <QGraphicsEffect>

// Draws a view scaled about its centre and shifted sideways, beyond its own
// rectangle when it grows. Used by the kit's small motion wrappers.
class TransformEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    explicit TransformEffect(QObject *parent = nullptr) : QGraphicsEffect(parent) {}

    void setTransform(qreal scale, qreal dx);
    qreal scale() const { return _scale; }
    qreal dx() const { return _dx; }
    bool isIdentity() const { return _scale == 1 && _dx == 0; }

    QRectF boundingRectFor(const QRectF &rect) const override;

protected:
    void draw(QPainter *p) override;

private:
    qreal _scale = 1;
    qreal _dx = 0;
};
