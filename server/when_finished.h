#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QString>

#include <exception>
#include <type_traits>
#include <utility>

// Runs `done` with the future's result (nothing for a QFuture<void>), or
// `failed` with what its exception says, on `context`'s thread once the
// future has finished; nothing runs if `context` is gone by then. The
// watcher delivers through `context`'s event loop, never from inside the
// call that finished the future. A watcher is used rather than a
// continuation given a context: those could crash in reportStarted() when
// the future finished on another thread as the continuation was attached.
template <typename T, typename Done, typename Failed>
void whenFinished(QObject *context, QFuture<T> future, Done done, Failed failed)
{
    auto *watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher,
                     [watcher, done = std::move(done), failed = std::move(failed)]() mutable {
                         watcher->deleteLater();
                         QFuture<T> finished = watcher->future();
                         try {
                             if constexpr (std::is_void_v<T>) {
                                 finished.waitForFinished(); // throws what the work threw
                                 done();
                             } else {
                                 done(finished.result());
                             }
                         } catch (const std::exception &e) {
                             failed(QString::fromUtf8(e.what()));
                         } catch (...) {
                             failed(QStringLiteral("an unknown error"));
                         }
                     });
    watcher->setFuture(std::move(future));
}
