#pragma once

#include "ui/app_colors.h"
#include "ui/app_type.h"
#include "ui/theme_notifier.h"

#include <QObject>
#include <QPalette>
#include <QString>

#include <optional>

class QWidget;

enum class Brightness { light, dark };

// The colour roles of the scheme that native widgets and other code read.
struct ColorScheme {
    Brightness brightness = Brightness::light;
    QColor primary, onPrimary, primaryContainer, onPrimaryContainer, secondary;
    QColor surface, onSurface, onSurfaceVariant, surfaceContainerHighest;
    QColor outline, outlineVariant, error, onError;
};

// A theme: colour scheme, the kit's colour set (absent in a theme made
// elsewhere), text theme, and what native widgets get (palette, style sheet).
struct AppTheme {
    Brightness brightness = Brightness::light;
    ColorScheme scheme;
    std::optional<AppColors> colors;
    QColor scaffoldBackground;
    QColor dividerColor;
    int iconSize = 22;
    QColor iconColor;
    QString fontFamily;
    TextTheme textTheme;
    QPalette palette;
    QString styleSheet;
};

namespace theme {

AppTheme _build(const AppColors &colors, Brightness brightness);
AppTheme buildLightTheme();
AppTheme buildDarkTheme();

// Makes t the application's theme: palette, style sheet and default font of
// native widgets at once; the kit's colours interpolate from the previous set
// over AppMotion::duration(200) when animate is set.
void install(const AppTheme &t, bool animate = true);
// The application's theme (the light theme until install is called).
const AppTheme &current();

// Gives a sub-tree its own theme (the reading mode's night tint uses the dark
// theme while the application is light). Removed again with clearThemeFor.
void setThemeFor(QWidget *view, const AppTheme &t);
void clearThemeFor(QWidget *view);

// The theme that applies to the view: the nearest sub-tree theme, else the
// application's theme. Never null.
const AppTheme *of(const QWidget *view);

// The system's brightness: what the desktop last said (setSystemBrightness),
// else that of the system's own palette, read before the first install.
Brightness systemBrightness();
// The desktop's colour scheme changed: a theme that follows the system
// switches to it (animated).
void setSystemBrightness(Brightness b);

// Installs the theme that the appearance setting asks for now and again on
// every change of it (follow-the-system resolves through systemBrightness).
void followAppearance();

} // namespace theme
