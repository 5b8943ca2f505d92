#pragma once

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <type_traits>

namespace core {

// Runs work on a thread of pool and completes, back on the caller's thread,
// with its value or by raising its exception. The work must own copies of
// everything it reads (capture by value); it shares nothing.
template <class F, class T = std::invoke_result_t<F &>>
QCoro::Task<T> onWorker(QThreadPool *pool, F work)
{
    static_assert(!std::is_void_v<T>, "the work returns a value");
    struct Outcome {
        std::shared_ptr<T> value; // results are copied between threads: shared, not copied
        std::exception_ptr error;
    };
    QFuture<Outcome> future = QtConcurrent::run(pool, [work = std::move(work)]() mutable {
        Outcome out;
        try {
            out.value = std::make_shared<T>(work());
        } catch (...) {
            out.error = std::current_exception();
        }
        return out;
    });
    Outcome out = co_await future;
    if (out.error)
        std::rethrow_exception(out.error);
    co_return std::move(*out.value);
}

// The same on the application's shared pool of threads.
template <class F, class T = std::invoke_result_t<F &>>
QCoro::Task<T> onWorker(F work)
{
    return onWorker<F, T>(QThreadPool::globalInstance(), std::move(work));
}

} // namespace core
