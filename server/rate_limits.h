#pragma once

#include <QString>

#include <deque>
#include <map>

namespace server {

// Times are microseconds on the server's clock; every call passes "now".

// At most `limit` events per key within a sliding window.
class RateWindow {
public:
    RateWindow(int limit, qint64 windowMicros) : _limit(limit), _window(windowMicros) {}

    // Records an event for key and yields 0, or yields how long the key must
    // wait when its window is full (nothing is recorded then).
    qint64 take(const QString &key, qint64 now);

private:
    void sweep(qint64 now);

    int _limit;
    qint64 _window;
    std::map<QString, std::deque<qint64>> _events;
    int _calls = 0;
};

// Failed attempts per key. Once a key has failed `allowed` times, each further
// failure locks it for a time that doubles from `lock` up to `maxLock`. A key
// that has not failed for `forget` starts afresh.
class FailureLock {
public:
    FailureLock(int allowed, qint64 lockMicros, qint64 maxLockMicros, qint64 forgetMicros)
        : _allowed(allowed), _lock(lockMicros), _maxLock(maxLockMicros), _forget(forgetMicros)
    {
    }

    // How long the key stays locked; 0 when it is free.
    qint64 lockedFor(const QString &key, qint64 now) const;
    void fail(const QString &key, qint64 now);
    void succeed(const QString &key) { _keys.erase(key); }

private:
    struct Record {
        int failures = 0;
        qint64 lastFailure = 0;
        qint64 lockedUntil = 0;
    };
    void sweep(qint64 now);

    int _allowed;
    qint64 _lock;
    qint64 _maxLock;
    qint64 _forget;
    std::map<QString, Record> _keys;
    int _calls = 0;
};

} // namespace server
