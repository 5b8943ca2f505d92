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
// study material. Each client has a queue of its own and the threads take
// the clients in turn, so that a flood from many clients still leaves a
// newcomer a place after at most one job of every other client; clients
// marked suspect (that failed sign-ins lately) take their turns only when no
// other client waits. The queues are bounded as a whole and per client; when
// the whole is full, a client with more than one job waiting gives up its
// newest to a client with fewer. Work whose client has hung up before a
// thread takes it is dropped, and so is work that waited past its longest
// wait.
//
// Work may also go on further lanes, each with a queue of its own and at
// most so many of the threads at once: a flood on such a lane leaves the
// other threads to the first lane's work. When several lanes have work
// waiting, a free thread takes them in turn. A lane with a nice value of its
// own runs on threads of its own instead, niced so, so that its work also
// yields the processors to the other lanes' work while both run.
class HashPool {
public:
    struct Lane {
        int threads = 1; // of the pool's threads (or of its own), at most this many at once
        int queue = 64;  // jobs waiting on the lane, over all its clients
        // Above 0: the lane has threads of its own, `threads` of them with this
        // added to their nice value, and the pool's threads never take its work.
        int niceness = 0;
    };
    struct Options {
        int threads = 2;
        int queue = 64;     // jobs waiting for a thread, over all clients
        int perClient = 2;  // jobs waiting or running for one client
        int maxWaitMs = 0;  // longest wait for a thread; 0: no limit
        int niceness = 0;   // added to the threads' nice value: above 0 yields the processors to other work
        // Lanes 1, 2, ...; lane 0 is the pool's own (every thread, queue above).
        std::vector<Lane> lanes;
    };

    enum class Refusal { QueueFull, ClientFull };

    explicit HashPool(Options options);
    ~HashPool();
    HashPool(const HashPool &) = delete;
    HashPool &operator=(const HashPool &) = delete;

    using Gone = std::shared_ptr<const std::atomic<bool>>;

    struct Placement {
        int perClient = 0;          // replaces the pool's share for this client when above 0
        bool suspect = false;       // served after every client that is not
        Refusal *refusal = nullptr; // why the work was refused
        Gone cancelled;             // like gone: once set, the work is dropped if it still waits
        int lane = 0;               // Options::lanes[lane - 1] above 0
    };

    // Queues work for a client. None when the queue or the client's share of
    // it is full (why, in placement.refusal); otherwise a future that yields
    // the work's value, or none when the work was dropped: its client had
    // gone, it waited too long, or it gave its place up.
    template <typename T>
    std::optional<QFuture<std::optional<T>>> run(const QString &client, Gone gone, std::function<T()> work)
    {
        return run<T>(client, std::move(gone), std::move(work), Placement{});
    }
    template <typename T>
    std::optional<QFuture<std::optional<T>>> run(const QString &client, Gone gone, std::function<T()> work,
                                                 Placement placement)
    {
        auto promise = std::make_shared<QPromise<std::optional<T>>>();
        QFuture<std::optional<T>> future = promise->future();
        promise->start();
        const bool queued = enqueue(client, std::move(gone), placement, [promise, work = std::move(work)](bool dropped) {
            auto value = std::make_shared<std::optional<T>>();
            if (!dropped) {
                try {
                    *value = work();
                } catch (...) {
                    // Reported like dropped work.
                }
            }
            return Delivery([promise, value] {
                promise->addResult(std::move(*value));
                promise->finish();
            });
        });
        if (!queued)
            return std::nullopt;
        return future;
    }

    // Whether run() would refuse work for this client now (why, in
    // placement.refusal): a caller may answer before any work of its own
    // that only leads up to the job.
    bool wouldRefuse(const QString &client, const Placement &placement);

    // Jobs waiting or running for a client now (those whose client has gone
    // or whose wait is over not counted). A client's name is its own on
    // every lane: the same name on two lanes is one client.
    int held(const QString &client);

private:
    // Hands a job's value to its caller. The pool calls it once the job no
    // longer counts as its client's, so that a caller who asks again the
    // moment it has its answer finds its place free.
    using Delivery = std::function<void()>;
    struct Job {
        Gone gone;
        Gone cancelled;
        bool over() const { return (gone && gone->load()) || (cancelled && cancelled->load()); }
        void drop() { run(true)(); }
        std::function<Delivery(bool dropped)> run;
        std::chrono::steady_clock::time_point queued;
    };
    struct Client {
        std::deque<Job> waiting;
        int running = 0;
        bool suspect = false;
        bool inTurns = false; // listed in its lane's turns
        int lane = 0;
    };
    struct LaneState {
        int threads = 0;
        int queue = 0;
        int waiting = 0;
        int running = 0;
        // Clients with waiting jobs, in the order they are served: the
        // others, then the suspect ones.
        std::deque<QString> turns[2];
        bool mayStart() const { return waiting > 0 && running < threads; }
    };

    bool enqueue(const QString &client, Gone gone, const Placement &placement, std::function<Delivery(bool dropped)> run);
    // Serves the lane own (one with threads of its own), or, with own -1,
    // every lane without threads of its own.
    void work(int own);
    bool serves(int own, std::size_t lane) const;
    // Ends the waiting jobs whose client has gone or whose wait is over;
    // called with the mutex held, the jobs are run (dropped) by the caller.
    std::vector<Job> takeStale(std::chrono::steady_clock::time_point now);
    // Why work for a client (on its lane, with that share) would be refused
    // now, or none; giveUp is then the client whose newest waiting job makes
    // room for it, if one must. Mutex held.
    std::optional<Refusal> refusalFor(const Client &client, int share, std::map<QString, Client>::iterator &giveUp);
    // Forgets a client with nothing waiting, running or listed; mutex held.
    void forgetIfIdle(std::map<QString, Client>::iterator client);
    // The lane a free thread serves next, or -1 when none may start; mutex held.
    int nextLane(int own);
    void watchWaits();

    Options _options;
    std::mutex _mutex;
    std::condition_variable _ready;
    std::map<QString, Client> _clients;
    std::vector<LaneState> _lanes;
    std::size_t _laneTurn = 0; // where nextLane() looks first
    int _waiting = 0;          // over every lane
    bool _stopping = false;
    std::vector<std::thread> _threads;
    std::thread _watcher; // ends jobs past their longest wait while every thread is busy
};

} // namespace server
