#pragma once

#include <QDBusVariant>
#include <QObject>

#include <optional>

class QWidget;

namespace title_bar_theme {

// The desktop's light or dark preference from the settings portal on the
// session bus ("org.freedesktop.appearance" "color-scheme"): true for dark,
// false for light or no preference, nothing when it cannot be read.
std::optional<bool> ReadSystemDarkMode();

// Asks the window manager for a dark or light title bar on `window`, following
// the desktop's preference; when that cannot be read the title bar is left as it is.
void ApplyTitleBarTheme(QWidget *window);

// Applies the theme again whenever the desktop's appearance settings change.
class Watcher : public QObject {
    Q_OBJECT
public:
    explicit Watcher(QWidget *window);

private slots:
    void settingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    QWidget *_window;
};

} // namespace title_bar_theme
