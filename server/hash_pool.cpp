#include "hash_pool.h"

#include <algorithm>

namespace server {

HashPool::HashPool(Options options) : _options(options)
{
    const int threads = std::max(1, _options.threads);
    for (int i = 0; i < threads; ++i)
        _threads.emplace_back([this] { work(); });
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
    // Whatever still waits is dropped: its futures finish without a value.
    for (Job &job : _jobs)
        job.run(true);
}

bool HashPool::enqueue(const QString &client, Gone gone, std::function<void(bool dropped)> run)
{
    {
        std::lock_guard lock(_mutex);
        int &mine = _perClient[client];
        if (int(_jobs.size()) >= _options.queue || mine >= _options.perClient) {
            if (mine == 0)
                _perClient.erase(client);
            return false;
        }
        ++mine;
        _jobs.push_back(Job{client, std::move(gone), std::move(run)});
    }
    _ready.notify_one();
    return true;
}

void HashPool::work()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(_mutex);
            _ready.wait(lock, [this] { return _stopping || !_jobs.empty(); });
            if (_stopping)
                return;
            job = std::move(_jobs.front());
            _jobs.pop_front();
        }
        job.run(job.gone && job.gone->load());
        std::lock_guard lock(_mutex);
        auto it = _perClient.find(job.client);
        if (it != _perClient.end() && --it->second <= 0)
            _perClient.erase(it);
    }
}

} // namespace server
