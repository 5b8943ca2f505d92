#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>


#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <functional>
#include <ostream>

namespace test_env {

// The temporary application-support folder of this test process ($VELORA_HOME).
QString home();
// A fresh empty folder inside home().
QString freshDir(const QString &name);

// Every file under a folder (relative path) with its bytes.
QMap<QString, QByteArray> filesUnder(const QString &dir);

// Runs the event loop until the condition holds or the time runs out; returns the condition.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 20000);

// Fixed-clock helper: sets the clock seam to a settable time for the life of the object.
class FakeClock {
public:
    explicit FakeClock(qint64 startMicros);
    ~FakeClock();
    void set(qint64 micros) { _now = micros; }
    void advanceMs(qint64 ms) { _now += ms * 1000; }
    qint64 now() const { return _now; }

private:
    qint64 _now;
};

// Sets the process time zone (TZ) for the life of the object and restores it afterwards.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char *zone);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone &) = delete;
    ScopedTimeZone &operator=(const ScopedTimeZone &) = delete;

private:
    bool _had;
    QByteArray _old;
};

// Sets an environment variable for the life of the object and restores it afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const QString &value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    const char *_name;
    bool _had;
    QByteArray _old;
};

} // namespace test_env

// Lets test failures show texts.
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }
