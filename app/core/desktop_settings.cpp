#include "core/desktop_settings.h"

namespace desktop_settings {

// Defined by the platform's reader (desktop_settings_portal.cpp or
// desktop_settings_windows.cpp): reads the values into watcher and keeps
// reporting their changes while the returned object lives.
std::unique_ptr<QObject> watchPlatform(Watcher *watcher, const QString &busAddress);

Watcher::Watcher(const QString &busAddress, QObject *parent) : QObject(parent)
{
    _source = watchPlatform(this, busAddress);
}

Watcher::Watcher(Detached, QObject *parent) : QObject(parent) {}

Watcher::~Watcher() = default;

void Watcher::report(const Values &values)
{
    const Values before = _values;
    _values = values;
    if (before.dark != values.dark)
        emit darkChanged();
    if (before.reduceMotion != values.reduceMotion)
        emit reduceMotionChanged();
}

} // namespace desktop_settings
