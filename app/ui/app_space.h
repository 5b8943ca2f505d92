#pragma once

#include <QtGlobal>

class QWidget;

// Spacing steps and the 600-wide breakpoint of the kit.
struct AppSpace {
    static constexpr qreal breakpoint = 600;

    // Side margin of full-width content for a window of this width: 20 below
    // the breakpoint, else 32.
    static qreal marginForWidth(qreal windowWidth) { return windowWidth < breakpoint ? 20 : 32; }
    // The margin for the window that holds context.
    static int margin(const QWidget *context);
    // True when the window that holds context is narrower than the breakpoint
    // (components take their compact form).
    static bool isCompact(const QWidget *context);
};
