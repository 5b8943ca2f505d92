#pragma once

#include <QEvent>
#include <QMutex>

#include <functional>
#include <memory>
#include <vector>

class QObject;

namespace runner {

// The private events that tell the main window to drain a channel's queue.
inline constexpr QEvent::Type kPdfChannelMessage = QEvent::Type(QEvent::User + 0x51);
inline constexpr QEvent::Type kScreenChannelMessage = QEvent::Type(QEvent::User + 0x52);

// The queue through which worker threads hand their replies to the UI thread.
// Shared by the channel and its running jobs; the window is null once the
// channel has closed, and whatever is posted after that is dropped unrun.
struct Shared {
    explicit Shared(QObject *window) : window(window) {}

    QMutex mutex;
    QObject *window; // guarded by mutex
    std::vector<std::function<void()>> tasks; // guarded by mutex
};

// Any thread: queues the task and posts `message` to the window, both under the
// lock, so that a close cannot come between them. After the close the task is
// destroyed unrun (its call stays unanswered).
void PostToUiThread(Shared &shared, QEvent::Type message, std::function<void()> task);

// UI thread: runs every queued task in the order posted, outside the lock.
void DrainUiQueue(Shared &shared);

// UI thread: closes the queue; queued tasks are destroyed unrun.
void CloseUiQueue(Shared &shared);

} // namespace runner
