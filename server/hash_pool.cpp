#include "hash_pool.h"

#include <algorithm>

#include <sys/resource.h>
#include <unistd.h>

namespace server {

using Clock = std::chrono::steady_clock;

HashPool::HashPool(Options options) : _options(options)
{
    const int threads = std::max(1, _options.threads);
    for (int i = 0; i < threads; ++i)
        _threads.emplace_back([this] {
            if (_options.niceness != 0)
                ::setpriority(PRIO_PROCESS, ::gettid(), _options.niceness); // this thread only
            work();
        });
    if (_options.maxWaitMs > 0)
        _watcher = std::thread([this] { watchWaits(); });
}

HashPool::~HashPool()
{
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _ready.notify_all();
    for (std::thread &t : _threads)
        t.join();
    if (_watcher.joinable())
        _watcher.join();
    // Whatever still waits is dropped: its futures finish without a value.
    for (Job &job : _jobs)
        job.run(true);
}

void HashPool::release(const QString &client)
{
    auto it = _perClient.find(client);
    if (it != _perClient.end() && --it->second <= 0)
        _perClient.erase(it);
}

std::vector<HashPool::Job> HashPool::takeStale(Clock::time_point now)
{
    std::vector<Job> stale;
    const auto limit = std::chrono::milliseconds(_options.maxWaitMs);
    for (auto it = _jobs.begin(); it != _jobs.end();) {
        const bool gone = it->gone && it->gone->load();
        const bool late = _options.maxWaitMs > 0 && now - it->queued >= limit;
        if (gone || late) {
            release(it->client);
            stale.push_back(std::move(*it));
            it = _jobs.erase(it);
        } else {
            ++it;
        }
    }
    return stale;
}

bool HashPool::enqueue(const QString &client, Gone gone, int perClient, Refusal *refusal,
                       std::function<void(bool dropped)> run)
{
    std::vector<Job> stale;
    bool queued = false;
    {
        std::lock_guard lock(_mutex);
        // Places held by clients that have gone are free again.
        stale = takeStale(Clock::now());
        const int share = perClient > 0 ? perClient : _options.perClient;
        int &mine = _perClient[client];
        if (int(_jobs.size()) >= _options.queue || mine >= share) {
            if (refusal)
                *refusal = mine >= share ? Refusal::ClientFull : Refusal::QueueFull;
            if (mine == 0)
                _perClient.erase(client);
        } else {
            ++mine;
            _jobs.push_back(Job{client, std::move(gone), std::move(run), Clock::now()});
            queued = true;
        }
    }
    for (Job &job : stale)
        job.run(true);
    if (queued)
        _ready.notify_all();
    return queued;
}

void HashPool::work()
{
    for (;;) {
        Job job;
        bool late = false;
        {
            std::unique_lock lock(_mutex);
            _ready.wait(lock, [this] { return _stopping || !_jobs.empty(); });
            if (_stopping)
                return;
            job = std::move(_jobs.front());
            _jobs.pop_front();
            late = _options.maxWaitMs > 0 && Clock::now() - job.queued >= std::chrono::milliseconds(_options.maxWaitMs);
        }
        job.run(late || (job.gone && job.gone->load()));
        std::lock_guard lock(_mutex);
        release(job.client);
    }
}

void HashPool::watchWaits()
{
    std::unique_lock lock(_mutex);
    while (!_stopping) {
        if (_jobs.empty()) {
            _ready.wait(lock);
            continue;
        }
        // The oldest job waits longest; check it when its time is up, and
        // check for clients that left once a second meanwhile.
        const auto due = std::min(_jobs.front().queued + std::chrono::milliseconds(_options.maxWaitMs),
                                  Clock::now() + std::chrono::seconds(1));
        _ready.wait_until(lock, due);
        if (_stopping)
            break;
        std::vector<Job> stale = takeStale(Clock::now());
        if (stale.empty())
            continue;
        lock.unlock();
        for (Job &job : stale)
            job.run(true);
        lock.lock();
    }
}

} // namespace server
