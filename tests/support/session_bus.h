#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// A private D-Bus session bus (dbus-daemon) for one test.
class SessionBus {
public:
    SessionBus();
    ~SessionBus();
    const QString &address() const { return _address; }

private:
    QProcess _daemon;
    QString _address;
};

// The stand-in settings portal (tests/support/fake_portal.cpp) on a bus:
// settings as the program takes them, changed while it runs with set().
class FakePortal {
public:
    FakePortal(const QString &busAddress, const QStringList &settings);
    ~FakePortal();
    // True once the portal answers on the bus.
    bool ready() const { return _ready; }
    // "N" for the colour scheme, or "group key value".
    void set(const QString &setting);

private:
    QProcess _process;
    bool _ready = false;
};
