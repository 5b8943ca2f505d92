#pragma once

#include "ui/components/motion_wrapper.h"

// Draws attention to its child: each time the pulse is made or `active`
// changes, a 900 ms run in which an active child grows to 1.06, shrinks to
// 0.94 and returns to 1, twice. An inactive child keeps its size.
class Pulse : public MotionWrapper {
    Q_OBJECT
public:
    static constexpr int durationMs = 900;

    Pulse(QWidget *child, bool active, QWidget *parent = nullptr);

    bool isActive() const { return _active; }
    // Restarts the run when the value differs from the current one.
    void setActive(bool active);

    // The run's progress (0..1) and how many runs started while active.
    qreal progress() const { return _t; }
    int activeRuns() const { return _activeRuns; }

    // The child's scale at progress t.
    static qreal scaleAt(qreal t, bool active);

private:
    void run();

    bool _active;
    qreal _t = 0;
    int _activeRuns = 0;
};
