#include "hash_pool.h"

#include <algorithm>

#include <sys/resource.h>
#include <unistd.h>

namespace server {

using Clock = std::chrono::steady_clock;

HashPool::HashPool(Options options) : _options(options)
{
    const int threads = std::max(1, _options.threads);
    _lanes.resize(_options.lanes.size() + 1);
    _lanes[0].threads = threads;
    _lanes[0].queue = _options.queue;
    for (std::size_t i = 0; i < _options.lanes.size(); ++i) {
        _lanes[i + 1].threads = std::clamp(_options.lanes[i].threads, 1, threads);
        _lanes[i + 1].queue = _options.lanes[i].queue;
    }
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
    for (auto &[name, client] : _clients)
        for (Job &job : client.waiting)
            job.run(true);
}

void HashPool::forgetIfIdle(std::map<QString, Client>::iterator client)
{
    if (client->second.waiting.empty() && client->second.running == 0 && !client->second.inTurns)
        _clients.erase(client);
}

std::vector<HashPool::Job> HashPool::takeStale(Clock::time_point now)
{
    std::vector<Job> stale;
    const auto limit = std::chrono::milliseconds(_options.maxWaitMs);
    for (auto client = _clients.begin(); client != _clients.end();) {
        std::deque<Job> &waiting = client->second.waiting;
        for (auto it = waiting.begin(); it != waiting.end();) {
            const bool gone = it->over();
            const bool late = _options.maxWaitMs > 0 && now - it->queued >= limit;
            if (gone || late) {
                stale.push_back(std::move(*it));
                it = waiting.erase(it);
                --_waiting;
                --_lanes[std::size_t(client->second.lane)].waiting;
            } else {
                ++it;
            }
        }
        auto next = std::next(client);
        forgetIfIdle(client);
        client = next;
    }
    return stale;
}

int HashPool::held(const QString &client)
{
    std::lock_guard lock(_mutex);
    const auto it = _clients.find(client);
    if (it == _clients.end())
        return 0;
    int held = it->second.running;
    for (const Job &job : it->second.waiting)
        held += job.over() ? 0 : 1;
    return held;
}

bool HashPool::enqueue(const QString &client, Gone gone, const Placement &placement,
                       std::function<void(bool dropped)> run)
{
    std::vector<Job> dropped;
    bool queued = false;
    {
        std::lock_guard lock(_mutex);
        // Places held by clients that have gone, or waited too long, are free again.
        dropped = takeStale(Clock::now());
        const auto [it, fresh] = _clients.try_emplace(client);
        Client &mine = it->second;
        if (fresh)
            mine.lane = std::clamp(placement.lane, 0, int(_lanes.size()) - 1);
        LaneState &lane = _lanes[std::size_t(mine.lane)];
        const int share = placement.perClient > 0 ? placement.perClient : _options.perClient;
        std::optional<Refusal> refused;
        if (int(mine.waiting.size()) + mine.running >= share) {
            refused = Refusal::ClientFull;
        } else if (lane.waiting >= lane.queue) {
            // Room from the client of the lane with the most waiting, when it
            // has more than one more than this one.
            auto heaviest = _clients.end();
            for (auto c = _clients.begin(); c != _clients.end(); ++c)
                if (c->second.lane == mine.lane
                    && (heaviest == _clients.end() || c->second.waiting.size() > heaviest->second.waiting.size()))
                    heaviest = c;
            if (heaviest->second.waiting.size() > mine.waiting.size() + 1) {
                dropped.push_back(std::move(heaviest->second.waiting.back()));
                heaviest->second.waiting.pop_back();
                --_waiting;
                --lane.waiting;
            } else {
                refused = Refusal::QueueFull;
            }
        }
        if (refused) {
            if (placement.refusal)
                *placement.refusal = *refused;
            forgetIfIdle(it);
        } else {
            mine.suspect = placement.suspect;
            mine.waiting.push_back(Job{std::move(gone), placement.cancelled, std::move(run), Clock::now()});
            ++_waiting;
            ++lane.waiting;
            if (!mine.inTurns) {
                mine.inTurns = true;
                lane.turns[mine.suspect ? 1 : 0].push_back(client);
            }
            queued = true;
        }
    }
    for (Job &job : dropped)
        job.run(true);
    if (queued)
        _ready.notify_all();
    return queued;
}

int HashPool::nextLane()
{
    for (std::size_t k = 0; k < _lanes.size(); ++k) {
        const std::size_t i = (_laneTurn + k) % _lanes.size();
        if (_lanes[i].mayStart()) {
            _laneTurn = i + 1;
            return int(i);
        }
    }
    return -1;
}

void HashPool::work()
{
    const auto mayStart = [this] {
        return std::any_of(_lanes.begin(), _lanes.end(), [](const LaneState &lane) { return lane.mayStart(); });
    };
    for (;;) {
        Job job;
        bool late = false;
        QString name;
        int laneIndex = 0;
        {
            std::unique_lock lock(_mutex);
            _ready.wait(lock, [&] { return _stopping || mayStart(); });
            if (_stopping)
                return;
            laneIndex = nextLane();
            LaneState &lane = _lanes[std::size_t(laneIndex)];
            // The lane's next client in turn with a job; clients whose jobs
            // were dropped meanwhile leave the turns.
            for (;;) {
                std::deque<QString> &turns = lane.turns[0].empty() ? lane.turns[1] : lane.turns[0];
                name = turns.front();
                turns.pop_front();
                auto it = _clients.find(name);
                it->second.inTurns = false;
                if (!it->second.waiting.empty())
                    break;
                forgetIfIdle(it);
            }
            Client &client = _clients[name];
            job = std::move(client.waiting.front());
            client.waiting.pop_front();
            --_waiting;
            --lane.waiting;
            ++client.running;
            ++lane.running;
            if (!client.waiting.empty()) {
                client.inTurns = true;
                lane.turns[client.suspect ? 1 : 0].push_back(name);
            }
            late = _options.maxWaitMs > 0 && Clock::now() - job.queued >= std::chrono::milliseconds(_options.maxWaitMs);
        }
        job.run(late || job.over());
        // The work a lane at its threads kept waiting is taken by this
        // thread's next turn.
        std::lock_guard lock(_mutex);
        auto it = _clients.find(name);
        --it->second.running;
        --_lanes[std::size_t(laneIndex)].running;
        forgetIfIdle(it);
    }
}

void HashPool::watchWaits()
{
    std::unique_lock lock(_mutex);
    while (!_stopping) {
        if (_waiting == 0) {
            _ready.wait(lock);
            continue;
        }
        // Jobs past their longest wait, and of clients that left, are ended
        // at least every so often while every thread is busy.
        _ready.wait_for(lock, std::min(std::chrono::milliseconds(_options.maxWaitMs) / 4 + std::chrono::milliseconds(1),
                                       std::chrono::milliseconds(1000)));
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
