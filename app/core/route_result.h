#pragma once

#include <QPointer>

#include <qcoro/qcorotask.h>

#include <any>
#include <coroutine>
#include <memory>
#include <optional>

namespace core {

// The result of a route or overlay: completed once, with a value or empty
// (dismissed, or the route went away). Whoever awaits it is resumed from the
// event loop, never inside the code that completed it.
class ResultSlot {
public:
    bool isDone() const { return _done; }
    // The first completion wins; later ones are ignored.
    void complete(std::any value = {});

    struct Awaiter {
        std::shared_ptr<ResultSlot> slot;
        bool await_ready() const noexcept { return slot->_done; }
        void await_suspend(std::coroutine_handle<> h) noexcept { slot->_waiter = h; }
        std::any await_resume() { return slot->_value; }
    };
    static Awaiter wait(std::shared_ptr<ResultSlot> slot) { return Awaiter{std::move(slot)}; }

private:
    bool _done = false;
    std::any _value;
    std::coroutine_handle<> _waiter;
};

// The value as T, or none when empty or of another type.
template<class T>
std::optional<T> resultAs(const std::any &value)
{
    if (const T *v = std::any_cast<T>(&value))
        return *v;
    return std::nullopt;
}

// An awaited result seen from the view that waited: alive is false when the
// view was destroyed meanwhile, and then the caller must return at once
// without touching it.
template<class T>
struct Guarded {
    bool alive;
    T value;
};

// Awaits task on behalf of view:
//   auto [alive, picked] = co_await core::awaitFor(this, core::showAppSheet<int>(this, build));
//   if (!alive) co_return;
template<class T>
QCoro::Task<Guarded<T>> awaitFor(QObject *view, QCoro::Task<T> task)
{
    QPointer<QObject> guard(view);
    T value = co_await task;
    co_return Guarded<T>{!guard.isNull(), std::move(value)};
}

} // namespace core
