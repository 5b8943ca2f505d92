#pragma once

#include "ui/components/motion_wrapper.h"

#include <QList>
#include <QPointF>
#include <QPointer>

class SparkleLayer;

// A celebration over its child: when first shown, eight small gold crosses
// ride 12 px outward from around the child and fade out over 900 ms. Shows
// the child alone when not active or when animations are switched off.
class GoldSparkle : public MotionWrapper {
    Q_OBJECT
public:
    static constexpr int durationMs = 900;
    // How far the crosses reach beyond the child's shorter half-side.
    static constexpr int reach = 16;

    GoldSparkle(QWidget *child, bool active, QWidget *parent = nullptr);
    ~GoldSparkle() override;

    bool isActive() const { return _active; }
    void setActive(bool active);
    qreal progress() const { return _t; }
    // Whether the crosses are painted now.
    bool showsSparkles() const;

    // Centres of the eight crosses for an area at progress t (area coordinates).
    static QList<QPointF> crossCentres(const QSizeF &area, qreal t);
    // Paints the crosses of an area of the given size with its top left at origin.
    static void paintSparkles(QPainter &p, const QPointF &origin, const QSizeF &area, qreal t, const QColor &color);

protected:
    void showEvent(QShowEvent *e) override;
    bool eventFilter(QObject *obj, QEvent *e) override;

private:
    void placeLayer();

    bool _active;
    bool _started = false;
    qreal _t = 0;
    QPointer<SparkleLayer> _layer;
    friend class SparkleLayer;
};
