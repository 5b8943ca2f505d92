#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>

// One-shot timers of the UI thread behind a seam: production runs them on
// QTimer; while a ManualTimers object exists, they wait for its advance().
namespace core::timers {

class OneShot {
public:
    OneShot();
    ~OneShot();
    OneShot(const OneShot &) = delete;
    OneShot &operator=(const OneShot &) = delete;

    // (Re)starts the timer: fire runs once after ms unless stopped first.
    void start(int ms, std::function<void()> fire);
    void stop();
    bool isActive() const;

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

// A virtual clock for tests. Timers started while it exists fire only when
// advance() passes their deadline, in deadline order.
class ManualTimers {
public:
    ManualTimers();
    ~ManualTimers();
    ManualTimers(const ManualTimers &) = delete;
    ManualTimers &operator=(const ManualTimers &) = delete;

    void advance(qint64 ms);
    qint64 now() const;
    int pending() const;
};

} // namespace core::timers
