/*
 * Derives margin and compact form from the width of the window around a widget, not the widget's
 * own.
 */
#include "ui/app_space.h"

#include <QWidget>

namespace {
qreal windowWidth(const QWidget *context)
{
    // 600 is not below the breakpoint, so null gives margin 32 and not compact.
    if (!context)
        return AppSpace::breakpoint;
    return context->window()->width();
}
} // namespace

int AppSpace::margin(const QWidget *context) { return int(marginForWidth(windowWidth(context))); }

bool AppSpace::isCompact(const QWidget *context) { return windowWidth(context) < breakpoint; }
