#pragma once

#include <QFuture>
#include <QPromise>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace server {

// Password hashing on a fixed set of threads. The queue is bounded as a whole
// and per client, so that a flood of sign-ins from a few addresses can neither
// grow memory nor make everybody else wait behind it; work whose client has
// hung up by the time a thread is free is dropped.
class HashPool {
public:
    struct Options {
        int threads = 2;
        int queue = 16;     // jobs waiting for a thread, over all clients
        int perClient = 2;  // jobs waiting or running for one client
    };

    explicit HashPool(Options options);
    ~HashPool();
    HashPool(const HashPool &) = delete;
    HashPool &operator=(const HashPool &) = delete;

    using Gone = std::shared_ptr<const std::atomic<bool>>;

    // Queues work for a client. None when the queue or the client's share of
    // it is full; otherwise a future that yields the work's value, or none
    // when the work was dropped because the client had gone.
    template <typename T>
    std::optional<QFuture<std::optional<T>>> run(const QString &client, Gone gone, std::function<T()> work)
    {
        auto promise = std::make_shared<QPromise<std::optional<T>>>();
        QFuture<std::optional<T>> future = promise->future();
        promise->start();
        const bool queued = enqueue(client, std::move(gone), [promise, work = std::move(work)](bool dropped) {
            std::optional<T> value;
            if (!dropped) {
                try {
                    value = work();
                } catch (...) {
                    // Reported like dropped work.
                }
            }
            promise->addResult(std::move(value));
            promise->finish();
        });
        if (!queued)
            return std::nullopt;
        return future;
    }

private:
    struct Job {
        QString client;
        Gone gone;
        std::function<void(bool dropped)> run;
    };

    bool enqueue(const QString &client, Gone gone, std::function<void(bool dropped)> run);
    void work();

    Options _options;
    std::mutex _mutex;
    std::condition_variable _ready;
    std::deque<Job> _jobs;
    std::map<QString, int> _perClient; // waiting and running jobs
    bool _stopping = false;
    std::vector<std::thread> _threads;
};

} // namespace server
