/*
 * Carries tasks from worker threads to the UI thread: posting stores a task and wakes the window,
 * draining runs what has gathered, and closing makes later posts drop theirs.
 */
#include "task_queue.h"

#include <QCoreApplication>

namespace runner {

void PostToUiThread(Shared &shared, QEvent::Type message, std::function<void()> task)
{
    {
        QMutexLocker lock(&shared.mutex);
        if (shared.window) {
            shared.tasks.push_back(std::move(task));
            QCoreApplication::postEvent(shared.window, new QEvent(message));
            return;
        }
    }
    task = nullptr; // dropped outside the lock
}

void DrainUiQueue(Shared &shared)
{
    std::vector<std::function<void()>> tasks;
    {
        QMutexLocker lock(&shared.mutex);
        tasks.swap(shared.tasks);
    }
    for (auto &task : tasks)
        task();
}

void CloseUiQueue(Shared &shared)
{
    // Declared before the lock and swapped, so the tasks' captures are destroyed after the mutex
    // is released.
    std::vector<std::function<void()>> dropped;
    QMutexLocker lock(&shared.mutex);
    shared.window = nullptr;
    dropped.swap(shared.tasks);
    lock.unlock();
}

} // namespace runner
