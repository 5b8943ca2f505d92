#pragma once

#include "account_store.h"

#include <QFuture>
#include <QPromise>

#include <QCoroFuture>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace server {

// The accounts database, on threads of its own so that the application's
// thread never waits for it: a few readers and one writer, each with its own
// connection. Both queues are bounded; a write waits at most the store's
// lock wait in all, queue included, so that a database locked elsewhere
// answers "try again" (StoreBusy) promptly and never holds back the reads.
// A write whose time passed in the queue only because the writer was slow
// (a busy machine), with no lock found meanwhile, is still tried.
class StoreWorkers {
public:
    struct Options {
        int readers = 2;
        int maxWaitingReads = 256;
        int maxWaitingWrites = 64;
    };

    // Opens the database (making its tables) and every connection; throws
    // IoError when it cannot.
    explicit StoreWorkers(StoreSettings settings) : StoreWorkers(std::move(settings), Options{}) {}
    StoreWorkers(StoreSettings settings, Options options);
    ~StoreWorkers();
    StoreWorkers(const StoreWorkers &) = delete;
    StoreWorkers &operator=(const StoreWorkers &) = delete;

    // Runs work on a reader's (or the writer's) connection. The future
    // yields its value, or raises its exception (StoreBusy when the queue is
    // full or the database stays locked); await it on the caller's thread.
    // The work owns copies of what it reads.
    template <class F, class T = std::invoke_result_t<F &, AccountStore &>>
    QFuture<T> read(F work)
    {
        return run<T>(false, std::move(work));
    }
    template <class F, class T = std::invoke_result_t<F &, AccountStore &>>
    QFuture<T> write(F work)
    {
        return run<T>(true, std::move(work));
    }
    // A write nobody waits for; dropped when the queue is full, its failure ignored.
    void writeLater(std::function<void(AccountStore &)> work);

private:
    // A job runs with a connection, or with none when it cannot run: it then
    // fails with why (the connection's failure), or StoreBusy when it is
    // simply too late. It yields whether it found the database locked.
    using Job = std::function<bool(AccountStore *, std::exception_ptr why)>;
    struct Queued {
        Job job;
        std::chrono::steady_clock::time_point queued;
    };

    template <class T>
    QFuture<T> run(bool writing, std::function<T(AccountStore &)> work)
    {
        static_assert(!std::is_void_v<T>, "the work returns a value");
        auto promise = std::make_shared<QPromise<T>>();
        QFuture<T> future = promise->future();
        promise->start();
        const bool queued = enqueue(writing, [promise, work = std::move(work)](AccountStore *store, std::exception_ptr why) {
            bool locked = false;
            try {
                if (why)
                    std::rethrow_exception(why);
                if (!store)
                    throw StoreBusy();
                promise->addResult(work(*store));
            } catch (const StoreBusy &e) {
                locked = store && e.cause() == StoreBusy::Cause::Locked;
                promise->setException(std::current_exception());
            } catch (...) {
                promise->setException(std::current_exception());
            }
            promise->finish();
            return locked;
        });
        if (!queued) {
            promise->setException(std::make_exception_ptr(StoreBusy()));
            promise->finish();
        }
        return future;
    }

    bool enqueue(bool writing, Job job);
    void stop();
    void serve(bool writing, std::shared_ptr<AccountStore> store);

    StoreSettings _settings;
    Options _options;
    std::mutex _mutex;
    std::condition_variable _readable;
    std::condition_variable _writable;
    std::deque<Queued> _reads;
    std::deque<Queued> _writes;
    bool _stopping = false;
    std::vector<std::thread> _threads;
};

} // namespace server
