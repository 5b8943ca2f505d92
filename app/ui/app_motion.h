#pragma once

#include <QtGlobal>

class QWidget;

// Durations of every animation of the kit. When animations are switched off
// (the reduced-motion switch, which the platform layer sets from the system's
// setting and tests set directly) every duration is zero.
struct AppMotion {
    static constexpr int press = 120;
    static constexpr int standard = 220;
    static constexpr int theme = 200;
    static constexpr int sweep = 340; // progress sweeps and page turns

    // ms, or zero while animations are switched off. context is reserved for a
    // per-window setting and may be null.
    static int duration(const QWidget *context = nullptr, int ms = standard);

    static bool animationsDisabled();
    static void setAnimationsDisabled(bool disabled);

    // The ease-out-cubic curve: 1 - (1 - t)^3.
    static qreal easeOutCubic(qreal t);
};
