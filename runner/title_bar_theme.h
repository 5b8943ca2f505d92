#pragma once

#include <QObject>

#include <memory>
#include <optional>

class QWidget;

namespace desktop_settings {
class Watcher;
}

namespace title_bar_theme {

// Gives `window` a dark or light title bar on `window`; with no
// preference known the title bar is left as it is.
void ApplyTitleBarTheme(QWidget *window, std::optional<bool> dark);

// Gives the window's title bar the desktop's light or dark preference now and
// whenever the desktop changes it.
class Watcher : public QObject {
    Q_OBJECT
public:
    explicit Watcher(QWidget *window);
    ~Watcher() override;

private:
    QWidget *_window;
    std::unique_ptr<desktop_settings::Watcher> _desktop;
};

} // namespace title_bar_theme
