/*
 * Runs queued jobs on pool threads, sharing the threads out by client and by lane. enqueue() first
 * clears stale jobs, then accepts or refuses the new one and wakes the sleeping threads; work()
 * picks a lane, then that lane's next client, runs one job and delivers its value. One mutex
 * guards the clients, the lanes' counts and the turns, and is let go before jobs are run or
 * dropped. A client with waiting jobs is listed in its lane's turns, which is what lets work()
 * find a job whenever a lane's waiting count is above 0.
 */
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
        const Lane &lane = _options.lanes[i];
        // With 4 pool threads, a lane asking for 9 gets 4 when it shares them, but 9 when its
        // niceness is above 0, as those threads are its own.
        _lanes[i + 1].threads = lane.niceness > 0 ? std::max(1, lane.threads) : std::clamp(lane.threads, 1, threads);
        _lanes[i + 1].queue = lane.queue;
    }
    // Linux keeps a nice value per thread, so the new thread sets its own before its first job. 19
    // is the highest: 12 with 10 added gives 19, not 22.
    const auto start = [this](int niceness, int own) {
        _threads.emplace_back([this, niceness, own] {
            // Above the process's own nice value, for this thread only.
            if (niceness != 0)
                ::setpriority(PRIO_PROCESS, ::gettid(),
                              std::min(19, ::getpriority(PRIO_PROCESS, ::gettid()) + niceness));
            work(own);
        });
    };
    for (int i = 0; i < threads; ++i)
        start(_options.niceness, -1);
    for (std::size_t i = 0; i < _options.lanes.size(); ++i)
        if (_options.lanes[i].niceness > 0)
            for (int k = 0; k < _lanes[i + 1].threads; ++k)
                start(_options.lanes[i].niceness, int(i + 1));
    if (_options.maxWaitMs > 0)
        _watcher = std::thread([this] { watchWaits(); });
}

HashPool::~HashPool()
{
    {
        std::lock_guard lock(_mutex);
        // Set under the mutex, so that a thread between its check of _stopping and its wait cannot
        // miss the wake-up below.
        _stopping = true;
    }
    _ready.notify_all();
    // A job already running is finished and delivered before its thread ends. The loop over the
    // waiting jobs needs no lock once the threads have joined.
    for (std::thread &t : _threads)
        t.join();
    if (_watcher.joinable())
        _watcher.join();
    // Whatever still waits is dropped: its futures finish without a value.
    for (auto &[name, client] : _clients)
        for (Job &job : client.waiting)
            job.drop();
}

// A client still listed in the turns stays even with no jobs, because work() looks up the names it
// finds there without checking that they exist.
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

std::optional<HashPool::Refusal> HashPool::refusalFor(const Client &client, int share,
                                                     std::map<QString, Client>::iterator &giveUp)
{
    giveUp = _clients.end();
    if (int(client.waiting.size()) + client.running >= share)
        return Refusal::ClientFull;
    const LaneState &lane = _lanes[std::size_t(client.lane)];
    if (lane.waiting < lane.queue)
        return std::nullopt;
    // Room from the client of the lane with the most waiting, when it has
    // more than one more than this one.
    auto heaviest = _clients.end();
    for (auto c = _clients.begin(); c != _clients.end(); ++c)
        if (c->second.lane == client.lane
            && (heaviest == _clients.end() || c->second.waiting.size() > heaviest->second.waiting.size()))
            heaviest = c;
    // The gap must exceed one, so that the trade does not leave the giver behind the taker: with 3
    // waiting against 1, a place is given up and both have 2, while 2 against 1 is refused. The
    // giver thus keeps at least one job, and its listing in the turns stays right.
    if (heaviest != _clients.end() && heaviest->second.waiting.size() > client.waiting.size() + 1) {
        giveUp = heaviest;
        return std::nullopt;
    }
    return Refusal::QueueFull;
}

bool HashPool::wouldRefuse(const QString &client, const Placement &placement)
{
    std::vector<Job> dropped;
    std::optional<Refusal> refused;
    {
        std::lock_guard lock(_mutex);
        dropped = takeStale(Clock::now());
        // A client not known yet is judged by a temporary entry on the lane it would get, a known
        // one by the lane it already has.
        Client fresh;
        fresh.lane = std::clamp(placement.lane, 0, int(_lanes.size()) - 1);
        const auto it = _clients.find(client);
        auto giveUp = _clients.end();
        refused = refusalFor(it == _clients.end() ? fresh : it->second,
                             placement.perClient > 0 ? placement.perClient : _options.perClient, giveUp);
    }
    // Dropping fulfils a promise, which can run a continuation that calls back into the pool; with
    // the mutex still held, that call would deadlock.
    for (Job &job : dropped)
        job.drop();
    if (refused && placement.refusal)
        *placement.refusal = *refused;
    return refused.has_value();
}

bool HashPool::enqueue(const QString &client, Gone gone, const Placement &placement,
                       std::function<Delivery(bool dropped)> run)
{
    std::vector<Job> dropped;
    bool queued = false;
    {
        std::lock_guard lock(_mutex);
        // Places held by clients that have gone, or waited too long, are free again.
        dropped = takeStale(Clock::now());
        const auto [it, fresh] = _clients.try_emplace(client);
        Client &mine = it->second;
        // The lane is fixed for as long as the pool knows the client: a later placement that names
        // another lane still queues on this one.
        if (fresh)
            mine.lane = std::clamp(placement.lane, 0, int(_lanes.size()) - 1);
        LaneState &lane = _lanes[std::size_t(mine.lane)];
        const int share = placement.perClient > 0 ? placement.perClient : _options.perClient;
        auto giveUp = _clients.end();
        const std::optional<Refusal> refused = refusalFor(mine, share, giveUp);
        if (!refused && giveUp != _clients.end()) {
            dropped.push_back(std::move(giveUp->second.waiting.back()));
            giveUp->second.waiting.pop_back();
            --_waiting;
            --lane.waiting;
        }
        if (refused) {
            if (placement.refusal)
                *placement.refusal = *refused;
            // Undoes the entry made above when the client was new.
            forgetIfIdle(it);
        } else {
            // A client already listed keeps its place in the turns; a changed mark counts from its
            // next listing.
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
        job.drop();
    // All are woken because the sleepers differ: a single wake-up could go to the watcher or to a
    // thread that does not serve this lane.
    if (queued)
        _ready.notify_all();
    return queued;
}

bool HashPool::serves(int own, std::size_t lane) const
{
    if (own >= 0)
        return lane == std::size_t(own);
    return lane == 0 || _options.lanes[lane - 1].niceness <= 0;
}

int HashPool::nextLane(int own)
{
    if (own >= 0)
        return _lanes[std::size_t(own)].mayStart() ? own : -1;
    for (std::size_t k = 0; k < _lanes.size(); ++k) {
        const std::size_t i = (_laneTurn + k) % _lanes.size();
        if (serves(own, i) && _lanes[i].mayStart()) {
            // The next search starts after the lane just served: with lanes 0 to 2 busy,
            // successive calls give 0, 1, 2, 0.
            _laneTurn = i + 1;
            return int(i);
        }
    }
    return -1;
}

void HashPool::work(int own)
{
    const auto mayStart = [this, own] {
        for (std::size_t i = 0; i < _lanes.size(); ++i)
            if (serves(own, i) && _lanes[i].mayStart())
                return true;
        return false;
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
            laneIndex = nextLane(own);
            LaneState &lane = _lanes[std::size_t(laneIndex)];
            // The lane's next client in turn with a job; clients whose jobs
            // were dropped meanwhile leave the turns.
            for (;;) {
                // Some listed client has a job, since the lane's waiting count is above 0, so the
                // loop ends before the turns run out.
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
            // Back to the end of the turns after one job: if A has three jobs and B one, a single
            // thread runs A, B, A, A.
            if (!client.waiting.empty()) {
                client.inTurns = true;
                lane.turns[client.suspect ? 1 : 0].push_back(name);
            }
            late = _options.maxWaitMs > 0 && Clock::now() - job.queued >= std::chrono::milliseconds(_options.maxWaitMs);
        }
        // A late or abandoned job still passes through here, told to skip its work, so that its
        // caller's future ends with no value.
        const Delivery deliver = job.run(late || job.over());
        {
            // The work a lane at its threads kept waiting is taken by this
            // thread's next turn.
            std::lock_guard lock(_mutex);
            // The running count kept the client from being forgotten meanwhile, so the lookup
            // succeeds.
            auto it = _clients.find(name);
            --it->second.running;
            --_lanes[std::size_t(laneIndex)].running;
            forgetIfIdle(it);
        }
        deliver();
    }
}

// While jobs wait, pauses for a quarter of the limit plus 1 ms, at most 1000 ms: 501 ms for a
// limit of 2000 ms, 1000 ms for 10000. A job may therefore overstay its limit by about one pause.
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
            job.drop();
        lock.lock();
    }
}

} // namespace server
