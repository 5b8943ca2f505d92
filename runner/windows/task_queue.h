#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// The private window messages that drain the channels' reply queues, and the
// id of the global hot key.
inline constexpr UINT kPdfChannelMessage = WM_APP + 0x51;
inline constexpr UINT kScreenChannelMessage = WM_APP + 0x52;
inline constexpr int kCaptureHotkeyId = 0x5354;

// The queue through which worker threads hand their replies to the UI thread.
// The window is null once the channel has closed.
struct Shared {
    explicit Shared(HWND window) : window(window) {}

    std::mutex mutex;
    HWND window;                              // guarded by mutex
    std::vector<std::function<void()>> tasks; // guarded by mutex
};

// Any thread: queues the task and posts the message, both under the lock.
// After the close the task is destroyed unrun.
void PostToUiThread(const std::shared_ptr<Shared> &shared, UINT message, std::function<void()> task);
// UI thread: runs the queued tasks in order, outside the lock.
void DrainUiQueue(const std::shared_ptr<Shared> &shared);
// UI thread: closes the queue and drops what is queued.
void CloseUiQueue(const std::shared_ptr<Shared> &shared);
