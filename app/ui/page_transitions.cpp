/*
 * Turns a route's progress into an opacity, offset and scale, and draws a page's pixmap with them.
 * The two builders only compute a frame; painting applies one and leaves the painter's state as it
 * was. With animations disabled both builders return the default frame, a page shown in full.
 */
#include "ui/page_transitions.h"

#include "ui/app_motion.h"

#include <QEasingCurve>
#include <QPainter>
#include <QPixmap>
#include <QRectF>

#include <algorithm>

PageTransitionFrame PaperPageTransitions::buildTransitions(qreal progress, qreal secondaryProgress)
{
    PageTransitionFrame f;
    if (AppMotion::animationsDisabled())
        return f;
    const qreal eased = AppMotion::easeOutCubic(progress);
    f.opacity = eased;
    f.dx = slide * (1 - eased);
    // Half covered gives 1 - 0.02 * 0.5 = 0.99; the clamp keeps the scale within 0.98 to 1.
    f.scale = 1 - (1 - coveredScale) * std::clamp<qreal>(secondaryProgress, 0, 1);
    return f;
}

void PaperPageTransitions::paint(QPainter &p, const QPixmap &page, const QRectF &rect, const PageTransitionFrame &f)
{
    if (f.opacity <= 0)
        return;
    p.save();
    p.setOpacity(p.opacity() * f.opacity);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPointF c = rect.center();
    // The page's centre moves to the origin, is scaled there and returns shifted, so dx itself is
    // not scaled.
    p.translate(c.x() + f.dx, c.y());
    p.scale(f.scale, f.scale);
    p.translate(-c);
    p.drawPixmap(rect, page, QRectF(QPointF(0, 0), page.deviceIndependentSize()));
    p.restore();
}

qreal FadeScaleTransition::standardCurve(qreal t)
{
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0.2, 0.0), QPointF(0.0, 1.0), QPointF(1.0, 1.0));
        return c;
    }();
    return curve.valueForProgress(std::clamp<qreal>(t, 0, 1));
}

PageTransitionFrame FadeScaleTransition::build(qreal progress)
{
    PageTransitionFrame f;
    if (AppMotion::animationsDisabled())
        return f;
    const qreal t = std::clamp<qreal>(progress, 0, 1);
    f.opacity = t;
    f.scale = fromScale + (1 - fromScale) * standardCurve(t);
    return f;
}
