#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

// The desktop's appearance and motion settings, read by the program's window
// (title bar) and by the application library (theme, animations).
namespace desktop_settings {

// What the desktop says; a value is absent when the desktop does not say it
// or cannot be asked.
struct Values {
    std::optional<bool> dark;         // the colour scheme prefers dark
    std::optional<bool> reduceMotion; // animations are to be left out
    bool operator==(const Values &) const = default;
};

// Reads the settings once and follows their changes: on Linux from the
// desktop's settings portal on the session bus, on Windows from the registry
// and the system parameters.
class Watcher : public QObject {
    Q_OBJECT
public:
    // busAddress: another bus than the session bus (tests run a private one).
    explicit Watcher(const QString &busAddress = QString(), QObject *parent = nullptr);
    // A watcher that asks nothing: its values come only from report().
    struct Detached {};
    explicit Watcher(Detached, QObject *parent = nullptr);
    ~Watcher() override;

    const Values &values() const { return _values; }

    // What the platform layer read; signals fire for the values that changed.
    void report(const Values &values);

signals:
    void darkChanged();
    void reduceMotionChanged();

private:
    Values _values;
    std::unique_ptr<QObject> _source; // the platform's reader, alive while watching
};

} // namespace desktop_settings
