/*
 * Controls a test's surroundings: folders, files, waiting, clock and environment. The scoped
 * objects change state shared by the whole process in their constructors and undo it in their
 * destructors. Objects that set the same variable must therefore end in reverse order, or an
 * outdated value comes back.
 */
#include "support/test_env.h"

#include "core/clock.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QElapsedTimer>
#include <QThread>

#include <ctime>

namespace test_env {

QString home() { return qEnvironmentVariable("VELORA_HOME"); }

QString freshDir(const QString &name)
{
    QDir dir(home() + QLatin1Char('/') + name);
    dir.removeRecursively();
    QDir().mkpath(dir.path());
    return dir.path();
}

QMap<QString, QByteArray> filesUnder(const QString &dir)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            files.insert(QDir(dir).relativeFilePath(path), f.readAll());
    }
    return files;
}

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        // Time is checked only after the condition failed, and a last call decides the result, so
        // even a timeout of 0 tests the condition.
        if (t.elapsed() > timeoutMs)
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents() can leave deleteLater() objects pending when no event loop runs, so
        // their deletion is forced here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(1);
    }
    return true;
}

FakeClock::FakeClock(qint64 startMicros) : _now(startMicros)
{
    core::clock::setNowForTests([this] { return _now; });
}

FakeClock::~FakeClock() { core::clock::setNowForTests({}); }

ScopedTimeZone::ScopedTimeZone(const char *zone) : _had(qEnvironmentVariableIsSet("TZ")), _old(qgetenv("TZ"))
{
    qputenv("TZ", zone);
    tzset();
}

ScopedTimeZone::~ScopedTimeZone()
{
    // An unset TZ and an empty one both read as empty; _had tells them apart.
    if (_had)
        qputenv("TZ", _old);
    else
        qunsetenv("TZ");
    tzset();
}

ScopedEnv::ScopedEnv(const char *name, const QString &value)
    : _name(name), _had(qEnvironmentVariableIsSet(name)), _old(qgetenv(name))
{
    qputenv(name, value.toUtf8());
}

ScopedEnv::~ScopedEnv()
{
    if (_had)
        qputenv(_name, _old);
    else
        qunsetenv(_name);
}

} // namespace test_env
