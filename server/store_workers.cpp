#include "store_workers.h"

#include "core/errors.h"

#include <algorithm>
#include <latch>
#include <optional>

namespace server {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

StoreWorkers::StoreWorkers(StoreSettings settings, Options options)
    : _settings(std::move(settings)), _options(options)
{
    // Each connection is opened on its own thread; the writer's first and
    // alone, since it makes the tables.
    std::mutex failureLock;
    std::exception_ptr failure;
    auto start = [&](bool writing, std::latch &opened) {
        _threads.emplace_back([this, writing, &opened, &failureLock, &failure] {
            std::shared_ptr<AccountStore> store;
            try {
                store = std::make_shared<AccountStore>(_settings, /*createSchema=*/writing);
            } catch (...) {
                std::lock_guard lock(failureLock);
                if (!failure)
                    failure = std::current_exception();
            }
            opened.count_down();
            if (store)
                serve(writing, std::move(store));
        });
    };
    std::latch writer(1);
    start(true, writer);
    writer.wait();
    const int readers = std::max(1, _options.readers);
    std::latch opened(readers);
    if (!failure)
        for (int i = 0; i < readers; ++i)
            start(false, opened);
    else
        opened.count_down(readers);
    opened.wait();
    if (failure) {
        stop();
        std::rethrow_exception(failure);
    }
}

void StoreWorkers::stop()
{
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _readable.notify_all();
    _writable.notify_all();
    for (std::thread &t : _threads)
        t.join();
    _threads.clear();
}

StoreWorkers::~StoreWorkers()
{
    stop();
    // What still waits fails: its callers are told to try again.
    for (Queued &q : _reads)
        q.job(nullptr, nullptr);
    for (Queued &q : _writes)
        q.job(nullptr, nullptr);
}

bool StoreWorkers::enqueue(bool writing, Job job)
{
    {
        std::lock_guard lock(_mutex);
        std::deque<Queued> &queue = writing ? _writes : _reads;
        if (_stopping || int(queue.size()) >= (writing ? _options.maxWaitingWrites : _options.maxWaitingReads))
            return false;
        queue.push_back(Queued{std::move(job), steady_clock::now()});
    }
    (writing ? _writable : _readable).notify_one();
    return true;
}

void StoreWorkers::writeLater(std::function<void(AccountStore &)> work)
{
    enqueue(true, [work = std::move(work)](AccountStore *store, std::exception_ptr) {
        if (!store)
            return false;
        try {
            work(*store);
        } catch (const StoreBusy &e) {
            return e.cause() == StoreBusy::Cause::Locked;
        } catch (...) {
            // Nobody waits for it.
        }
        return false;
    });
}

void StoreWorkers::serve(bool writing, std::shared_ptr<AccountStore> store)
{
    std::deque<Queued> &queue = writing ? _writes : _reads;
    std::condition_variable &ready = writing ? _writable : _readable;
    const milliseconds lockWait(_settings.busyWaitMs);
    std::optional<steady_clock::time_point> lockedAt; // when a write last found the database locked
    for (;;) {
        Queued next;
        {
            std::unique_lock lock(_mutex);
            ready.wait(lock, [&] { return _stopping || !queue.empty(); });
            if (_stopping)
                return;
            next = std::move(queue.front());
            queue.pop_front();
        }
        // A database that cannot be reached fails every job with that
        // cause, not only the first one that found it gone.
        try {
            store->reconnectIfLost();
        } catch (...) {
            next.job(nullptr, std::current_exception());
            continue;
        }
        if (!writing) {
            next.job(store.get(), nullptr);
            continue;
        }
        // A write waits for a lock held elsewhere only for what is left of
        // its time. One that waited out its time in the queue while the
        // writes before it found the database locked is not tried; one that
        // waited only for a slow writer gets the whole wait.
        auto left = std::chrono::duration_cast<milliseconds>(next.queued + lockWait - steady_clock::now());
        if (left.count() <= 0) {
            if (lockedAt && *lockedAt >= next.queued) {
                next.job(nullptr, nullptr);
                continue;
            }
            left = lockWait;
        }
        try {
            store->setLockWait(int(left.count()));
        } catch (...) {
            next.job(nullptr, std::current_exception());
            continue;
        }
        if (next.job(store.get(), nullptr))
            lockedAt = steady_clock::now();
    }
}

} // namespace server
