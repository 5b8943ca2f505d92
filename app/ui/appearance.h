#pragma once

#include <QObject>
#include <QString>

namespace appearance {

enum class ThemeMode { system, light, dark };

// The process-wide appearance setting; notifies its listeners on every change.
class AppAppearance : public QObject {
    Q_OBJECT
public:
    ThemeMode value() const { return _value; }
    void setValue(ThemeMode mode);

signals:
    void changed(appearance::ThemeMode mode);

private:
    friend AppAppearance &appAppearance();
    AppAppearance() = default;
    ThemeMode _value = ThemeMode::system;
};

AppAppearance &appAppearance();

// The stored appearance text: "light", "dark", anything else follows the system.
ThemeMode modeFromText(const QString &text);

} // namespace appearance
