/*
 * Turns an asynchronous task into a blocking call for tests. A wrapper coroutine awaits the task
 * and files its value or exception in a shared outcome, while the caller polls that outcome's flag
 * through test_env::waitUntil and then unpacks it.
 */
#pragma once

#include "support/test_env.h"

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <stdexcept>

// Runs the event loop until a task completes and gives back its value or
// rethrows its exception (QCoro::waitFor would hang on an exception).
namespace wait_task {

template <class T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
};

// Shared ownership keeps the outcome alive when the waiter times out and leaves: a capture resumed
// later still writes to valid memory.
template <class T>
QCoro::Task<void> capture(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> out)
{
    try {
        out->value.emplace(co_await std::move(task));
    } catch (...) {
        out->error = std::current_exception();
    }
    // Set last, so a waiter that sees the flag finds the value or the error already in place.
    out->done = true;
}

inline QCoro::Task<void> captureVoid(QCoro::Task<void> task, std::shared_ptr<Outcome<bool>> out)
{
    try {
        co_await std::move(task);
        out->value = true;
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}

template <class T>
T wait(QCoro::Task<T> task, int timeoutMs = 60000)
{
    auto out = std::make_shared<Outcome<T>>();
    (void)capture(std::move(task), out);
    if (!test_env::waitUntil([&] { return out->done; }, timeoutMs))
        throw std::runtime_error("task did not complete in time");
    if (out->error)
        std::rethrow_exception(out->error);
    return std::move(*out->value);
}

inline void wait(QCoro::Task<void> task, int timeoutMs = 60000)
{
    auto out = std::make_shared<Outcome<bool>>();
    (void)captureVoid(std::move(task), out);
    if (!test_env::waitUntil([&] { return out->done; }, timeoutMs))
        throw std::runtime_error("task did not complete in time");
    if (out->error)
        std::rethrow_exception(out->error);
}

} // namespace wait_task
