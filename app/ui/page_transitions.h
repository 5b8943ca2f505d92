#pragma once

#include <QtGlobal>

class QPainter;
class QPixmap;
class QRectF;

// How a page looks at one moment of a route change.
struct PageTransitionFrame {
    qreal opacity = 1;
    qreal dx = 0;    // horizontal offset in logical pixels
    qreal scale = 1; // about the page's centre
};

// The page transition of every route: the entering page fades in and slides
// 24 px from the right (ease-out-cubic); a page covered by another shrinks to
// 0.98 (linear in the covering page's progress).
struct PaperPageTransitions {
    static constexpr qreal slide = 24;
    static constexpr qreal coveredScale = 0.98;

    // progress: the page's own route progress (0 entering .. 1 shown);
    // secondaryProgress: the progress of a page covering it.
    static PageTransitionFrame buildTransitions(qreal progress, qreal secondaryProgress);

    static void paint(QPainter &p, const QPixmap &page, const QRectF &rect, const PageTransitionFrame &f);
};

// How a route enters and leaves the navigator.
enum class RouteTransition {
    page,      // PaperPageTransitions, over AppMotion::sweep both ways
    fadeScale, // FadeScaleTransition: AppMotion::sweep in, AppMotion::standard out
};

// A page that opens in place of what is below: it fades in (opacity follows
// the route's progress) while it grows from 0.96 to 1 on the standard easing
// curve (cubic 0.2, 0, 0, 1); the page below stays as it is.
struct FadeScaleTransition {
    static constexpr qreal fromScale = 0.96;

    static PageTransitionFrame build(qreal progress);
    // The standard easing curve at t in 0 .. 1.
    static qreal standardCurve(qreal t);
};
