#pragma once

#include <QDeadlineTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <functional>

namespace core {

// The time limit of one HTTP call, for every client the program has: how long
// the call may still take and whether it has run out. A waiting coroutine
// asks expired() and remainingMs() at each wake-up, or has whenExpired() act
// the moment the limit runs out. The limit may come in stages: restart()
// gives it another length from now, when the call reaches a step (the
// request sent, the response head read). It lives on the waiting coroutine's
// frame, so it neither copies nor moves.
class TimeLimit {
public:
    explicit TimeLimit(qint64 ms) : _deadline(ms)
    {
        _timer.setSingleShot(true);
        QObject::connect(&_timer, &QTimer::timeout, &_timer, [this] {
            if (_action)
                _action();
        });
    }
    TimeLimit(const TimeLimit &) = delete;
    TimeLimit &operator=(const TimeLimit &) = delete;

    void restart(qint64 ms)
    {
        _deadline.setRemainingTime(ms);
        if (_action)
            _timer.start(int(std::min<qint64>(ms, INT_MAX)));
    }
    // act runs once, from the event loop, when the limit runs out; after
    // stop() it no longer runs.
    void whenExpired(std::function<void()> act)
    {
        _action = std::move(act);
        _timer.start(int(std::min<qint64>(remainingMs(), INT_MAX)));
    }
    void stop()
    {
        _timer.stop();
        _action = nullptr;
    }

    bool expired() const { return _deadline.hasExpired(); }
    qint64 remainingMs() const { return std::max<qint64>(0, _deadline.remainingTime()); }

private:
    QDeadlineTimer _deadline;
    QTimer _timer;
    std::function<void()> _action;
};

} // namespace core
