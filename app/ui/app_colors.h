#pragma once

#include <QColor>

class QWidget;

// The colour roles of the interface, in field order of AppColors.
enum class ColorRole : int {
    background,
    surface,
    surfaceRaised,
    surfaceSunken,
    line,
    lineStrong,
    ink,
    inkSoft,
    inkFaint,
    accent,
    accentStrong,
    accentSoft,
    onAccent,
    gold,
    goldSoft,
    success,
    successSoft,
    warning,
    warningSoft,
    danger,
    dangerSoft,
    scrim,
};

// The 22 colours every view draws with. Immutable values: a theme carries one
// set, and a change of appearance interpolates between two sets.
struct AppColors {
    static constexpr int roleCount = 22;

    QColor background;
    QColor surface;
    QColor surfaceRaised;
    QColor surfaceSunken;
    QColor line;
    QColor lineStrong;
    QColor ink;
    QColor inkSoft;
    QColor inkFaint;
    QColor accent;
    QColor accentStrong;
    QColor accentSoft;
    QColor onAccent;
    QColor gold;
    QColor goldSoft;
    QColor success;
    QColor successSoft;
    QColor warning;
    QColor warningSoft;
    QColor danger;
    QColor dangerSoft;
    QColor scrim;

    static const AppColors &light();
    static const AppColors &dark();

    const QColor &role(ColorRole r) const;

    // Each role interpolated per channel (alpha included) from this set
    // (t = 0) to other (t = 1); other absent gives this set unchanged.
    AppColors lerp(const AppColors *other, double t) const;

    bool operator==(const AppColors &o) const;
};

namespace AppColorContext {
// The colours of the theme that applies to the view (a theme set on the view
// or one of its ancestors, else the application's theme); the light set when
// that theme carries no colours. context may be null (the application's theme).
AppColors colors(const QWidget *context);
} // namespace AppColorContext
