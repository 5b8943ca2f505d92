#include "rate_limits.h"

#include <algorithm>

namespace server {

namespace {
// Keys that no longer hold anything are removed every so many calls, so that
// a stream of fresh keys cannot grow the maps for good.
constexpr int kSweepEvery = 1024;
} // namespace

qint64 RateWindow::take(const QString &key, qint64 now)
{
    if (++_calls % kSweepEvery == 0)
        sweep(now);
    std::deque<qint64> &events = _events[key];
    while (!events.empty() && events.front() <= now - _window)
        events.pop_front();
    if (int(events.size()) >= _limit)
        return std::max<qint64>(1, events.front() + _window - now);
    events.push_back(now);
    return 0;
}

void RateWindow::sweep(qint64 now)
{
    for (auto it = _events.begin(); it != _events.end();) {
        if (it->second.empty() || it->second.back() <= now - _window)
            it = _events.erase(it);
        else
            ++it;
    }
}

qint64 FailureLock::lockedFor(const QString &key, qint64 now) const
{
    auto it = _keys.find(key);
    if (it == _keys.end() || it->second.lockedUntil <= now)
        return 0;
    return it->second.lockedUntil - now;
}

void FailureLock::fail(const QString &key, qint64 now)
{
    if (++_calls % kSweepEvery == 0)
        sweep(now);
    Record &r = _keys[key];
    if (r.failures > 0 && r.lastFailure <= now - _forget)
        r = Record{};
    ++r.failures;
    r.lastFailure = now;
    if (r.failures >= _allowed) {
        const int doublings = std::min(r.failures - _allowed, 30);
        r.lockedUntil = now + std::min(_maxLock, _lock << doublings);
    }
}

void FailureLock::sweep(qint64 now)
{
    for (auto it = _keys.begin(); it != _keys.end();) {
        if (it->second.lastFailure <= now - _forget && it->second.lockedUntil <= now)
            it = _keys.erase(it);
        else
            ++it;
    }
}

} // namespace server
