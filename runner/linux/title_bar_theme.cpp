/*
 * Keeps a window's title bar in step with the desktop's dark setting: the watcher applies the
 * current value when built, then reads it afresh on every darkChanged signal. An unknown value
 * leaves the window property untouched.
 */
#include "linux/title_bar_theme.h"

#include "core/desktop_settings.h"
#include "linux/x11_window.h"

#include <QWidget>

namespace title_bar_theme {

void ApplyTitleBarTheme(QWidget *window, std::optional<bool> dark)
{
    if (!dark)
        return;
    x11_window::setTextProperty(window, "_GTK_THEME_VARIANT", *dark ? "dark" : "light");
}

Watcher::Watcher(QWidget *window) : _window(window), _desktop(std::make_unique<desktop_settings::Watcher>())
{
    ApplyTitleBarTheme(_window, _desktop->values().dark);
    connect(_desktop.get(), &desktop_settings::Watcher::darkChanged, this,
            [this] { ApplyTitleBarTheme(_window, _desktop->values().dark); });
}

Watcher::~Watcher() = default;

} // namespace title_bar_theme
