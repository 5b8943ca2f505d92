/*
 * Turns stored text into a theme mode and announces mode changes; matching is case-sensitive, so
 * "Dark" means system.
 */
#include "ui/appearance.h"

namespace appearance {

void AppAppearance::setValue(ThemeMode mode)
{
    if (mode == _value)
        return;
    // Stored before the signal, so listeners reading value() see the new mode.
    _value = mode;
    emit changed(mode);
}

AppAppearance &appAppearance()
{
    static AppAppearance holder;
    return holder;
}

ThemeMode modeFromText(const QString &text)
{
    if (text == QLatin1String("light"))
        return ThemeMode::light;
    if (text == QLatin1String("dark"))
        return ThemeMode::dark;
    return ThemeMode::system;
}

} // namespace appearance
