#pragma once

#include <QEventLoop>
#include <qcoro/qcorotask.h>

#include <optional>

// Runs the event loop, idle in poll while workers run, until a task ends, and
// gives its value.
namespace bench_await {

template <class T>
QCoro::Task<void> into(QCoro::Task<T> task, std::optional<T> *out, QEventLoop *loop, bool *done)
{
    out->emplace(co_await std::move(task));
    *done = true;
    loop->quit();
}
inline QCoro::Task<void> intoVoid(QCoro::Task<void> task, QEventLoop *loop, bool *done)
{
    co_await std::move(task);
    *done = true;
    loop->quit();
}
template <class T>
T await(QCoro::Task<T> task)
{
    QEventLoop loop;
    bool done = false;
    std::optional<T> out;
    (void)into(std::move(task), &out, &loop, &done);
    if (!done)
        loop.exec();
    return std::move(*out);
}
inline void await(QCoro::Task<void> task)
{
    QEventLoop loop;
    bool done = false;
    (void)intoVoid(std::move(task), &loop, &done);
    if (!done)
        loop.exec();
}

} // namespace bench_await
