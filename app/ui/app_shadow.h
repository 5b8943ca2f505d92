#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <QRectF>

#include <functional>

class QPainter;
class QWidget;
struct AppColors;

struct BoxShadow {
    QColor color;
    QPointF offset;
    qreal blur = 0; // blur radius in logical pixels
    qreal spread = 0;
};

// Elevation shadows, drawn in ink; the dark theme has none.
struct AppShadow {
    // Level 1 lifts cards and labels, level 2 marks hover and floating
    // elements, every other level is the deep level-3 shadow.
    static QList<BoxShadow> of(const QWidget *context, int level);
    static QList<BoxShadow> forLevel(const AppColors &colors, bool dark, int level);

    // Paints the shadows of a rounded box (outside and under it). alpha scales
    // every shadow's opacity (for fading them in and out).
    static void paint(QPainter &p, const QRectF &box, qreal radius, const QList<BoxShadow> &shadows,
                      qreal alpha = 1);
    // How far the shadows reach beyond the box on each side.
    static QRectF bounds(const QRectF &box, const QList<BoxShadow> &shadows);
};

// A shape whose shadows a view casts: a rounded box in the view's coordinates.
struct ShadowShape {
    QRectF box;
    qreal radius = 0;
    QList<BoxShadow> shadows;
    qreal alpha = 1;
};

// Paints a view's shadows outside its own rectangle: they are drawn by the
// nearest ancestor that is larger than the view, after that ancestor's own
// painting and before its children, so that they fall on what lies around the
// view. The view calls update(view) whenever its shapes change.
namespace ShadowCaster {
void attach(QWidget *view, std::function<QList<ShadowShape>()> shapes);
void update(QWidget *view);
} // namespace ShadowCaster
