/*
 * Applies the desktop's dark or light preference to a window's title bar, once at construction and
 * again on each change signal.
 */
#include "title_bar_theme.h"

#include "core/desktop_settings.h"
#include "native_window.h"

#include <QWidget>

namespace title_bar_theme {

void ApplyTitleBarTheme(QWidget *window, std::optional<bool> dark)
{
    if (!dark)
        return;
    native_window::setDarkTitleBar(window, *dark);
}

Watcher::Watcher(QWidget *window) : _window(window), _desktop(std::make_unique<desktop_settings::Watcher>())
{
    ApplyTitleBarTheme(_window, _desktop->values().dark);
    // Reads the value afresh; if it has become unknown, the bar keeps its last look.
    connect(_desktop.get(), &desktop_settings::Watcher::darkChanged, this,
            [this] { ApplyTitleBarTheme(_window, _desktop->values().dark); });
}

Watcher::~Watcher() = default;

} // namespace title_bar_theme
