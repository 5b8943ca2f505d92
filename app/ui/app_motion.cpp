/*
 * Gates animation lengths on one process-wide flag and supplies an easing curve that clamps its
 * input to 0..1.
 */
#include "ui/app_motion.h"

#include <algorithm>

namespace {
bool g_disabled = false;
}

int AppMotion::duration(const QWidget *, int ms) { return g_disabled ? 0 : ms; }

bool AppMotion::animationsDisabled() { return g_disabled; }

void AppMotion::setAnimationsDisabled(bool disabled) { g_disabled = disabled; }

qreal AppMotion::easeOutCubic(qreal t)
{
    t = std::clamp<qreal>(t, 0, 1);
    const qreal u = 1 - t;
    // At t = 0.5 this is 1 - 0.125 = 0.875.
    return 1 - u * u * u;
}
