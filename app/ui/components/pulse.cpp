/*
 * Scales its child along a sine wave, restarting the tween on construction and whenever the active
 * flag changes.
 */
#include "ui/components/pulse.h"

#include "ui/app_motion.h"

#include <cmath>
#include <numbers>

Pulse::Pulse(QWidget *child, bool active, QWidget *parent) : MotionWrapper(child, parent), _active(active) { run(); }

void Pulse::setActive(bool active)
{
    if (active == _active)
        return;
    _active = active;
    run();
}

qreal Pulse::scaleAt(qreal t, bool active)
{
    if (!active)
        return 1;
    // Two full cycles: t = 0.125 gives 1.06, t = 0.375 gives 0.94, and t = 1 is back at 1.
    return 1 + 0.06 * std::sin(4 * std::numbers::pi * t);
}

void Pulse::run()
{
    if (_active)
        ++_activeRuns;
    const int ms = _active ? AppMotion::duration(this, durationMs) : 0;
    tween(0, 1, ms, [this](qreal t) {
        _t = t;
        setChildTransform(scaleAt(t, _active), 0);
    });
}
