#pragma once

#include <QFuture>
#include <QPromise>
#include <QString>

#include <atomic>
#include <chrono>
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

// Work on a fixed set of threads: password hashing, and (a pool of its own)
// study material. The queue is bounded as a whole and per client, so that a
// flood from a few clients can neither grow memory nor make everybody else
// wait behind it; work whose client has hung up before a thread takes it is
// dropped, and so is work that waited past its longest wait.
class HashPool {
public:
    struct Options {
        int threads = 2;
        int queue = 16;     // jobs waiting for a thread, over all clients
        int perClient = 2;  // jobs waiting or running for one client
        int maxWaitMs = 0;  // longest wait for a thread; 0: no limit
        int niceness = 0;   // the threads' nice value: above 0 yields the processors to other work
    };

    enum class Refusal { QueueFull, ClientFull };

    explicit HashPool(Options options);
    ~HashPool();
    HashPool(const HashPool &) = delete;
    HashPool &operator=(const HashPool &) = delete;

    using Gone = std::shared_ptr<const std::atomic<bool>>;

    // Queues work for a client. None when the queue or the client's share of
    // it is full (why, in refusal); otherwise a future that yields the work's
    // value, or none when the work was dropped because the client had gone or
    // it waited too long. perClient replaces the pool's share for this client
    // when above 0.
    template <typename T>
    std::optional<QFuture<std::optional<T>>> run(const QString &client, Gone gone, std::function<T()> work,
                                                 int perClient = 0, Refusal *refusal = nullptr)
    {
        auto promise = std::make_shared<QPromise<std::optional<T>>>();
        QFuture<std::optional<T>> future = promise->future();
        promise->start();
        const bool queued = enqueue(client, std::move(gone), perClient, refusal, [promise, work = std::move(work)](bool dropped) {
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
        std::chrono::steady_clock::time_point queued;
    };

    bool enqueue(const QString &client, Gone gone, int perClient, Refusal *refusal,
                 std::function<void(bool dropped)> run);
    void work();
    // Ends the waiting jobs whose client has gone or whose wait is over;
    // called with the mutex held, the jobs are run (dropped) by the caller.
    std::vector<Job> takeStale(std::chrono::steady_clock::time_point now);
    void release(const QString &client); // with the mutex held
    void watchWaits();

    Options _options;
    std::mutex _mutex;
    std::condition_variable _ready;
    std::deque<Job> _jobs;
    std::map<QString, int> _perClient; // waiting and running jobs
    bool _stopping = false;
    std::vector<std::thread> _threads;
    std::thread _watcher; // ends jobs past their longest wait while every thread is busy
};

} // namespace server
