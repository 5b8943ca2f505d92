/*
 * Hands tasks from worker threads to the UI thread through a mutex-guarded list and a posted
 * window message. Tasks are run and destroyed outside the lock, since they may do arbitrary work,
 * including posting again.
 */
#include "task_queue.h"

void PostToUiThread(const std::shared_ptr<Shared> &shared, UINT message, std::function<void()> task)
{
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        if (shared->window) {
            shared->tasks.push_back(std::move(task));
            PostMessageW(shared->window, message, 0, 0);
            return;
        }
    }
    task = nullptr;
}

void DrainUiQueue(const std::shared_ptr<Shared> &shared)
{
    // One drain takes the whole list, so the messages of tasks already taken find it empty and do
    // nothing.
    std::vector<std::function<void()>> tasks;
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        tasks.swap(shared->tasks);
    }
    for (auto &task : tasks)
        task();
}

void CloseUiQueue(const std::shared_ptr<Shared> &shared)
{
    // Declared before the lock and released after it, so destructors of captured replies never run
    // with the mutex held.
    std::vector<std::function<void()>> dropped;
    std::unique_lock<std::mutex> lock(shared->mutex);
    shared->window = nullptr;
    dropped.swap(shared->tasks);
    lock.unlock();
}
