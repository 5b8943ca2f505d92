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
