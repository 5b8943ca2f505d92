/*
 * Carries the desktop's dark and reduced-motion values into the theme and AppMotion, first at the
 * call and then on each change signal. A value that is absent leaves the current setting alone.
 */
#include "ui/platform_settings.h"

#include "core/desktop_settings.h"
#include "ui/app_motion.h"
#include "ui/theme.h"

#include <QCoreApplication>

namespace platform_settings {

void follow(desktop_settings::Watcher &desktop)
{
    desktop_settings::Watcher *w = &desktop;
    auto takeScheme = [w] {
        if (const std::optional<bool> dark = w->values().dark)
            theme::setSystemBrightness(*dark ? Brightness::dark : Brightness::light);
    };
    // Motion the desktop does not speak of stays as it is.
    auto takeMotion = [w] {
        if (const std::optional<bool> reduce = w->values().reduceMotion)
            AppMotion::setAnimationsDisabled(*reduce);
    };
    takeScheme();
    takeMotion();
    // The watcher is also the context object, so the connections end with it and the captured
    // pointer cannot dangle.
    QObject::connect(w, &desktop_settings::Watcher::darkChanged, w, takeScheme);
    QObject::connect(w, &desktop_settings::Watcher::reduceMotionChanged, w, takeMotion);
}

void followDesktop()
{
    static desktop_settings::Watcher *desktop = new desktop_settings::Watcher(QString(), QCoreApplication::instance());
    // A static initialiser runs once, so calling again adds no second set of connections.
    static const bool following = (follow(*desktop), true);
    Q_UNUSED(following);
}

} // namespace platform_settings
