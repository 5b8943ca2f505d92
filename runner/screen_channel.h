#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

namespace channel {
class BinaryMessenger;
class MethodChannel;
class MethodResult;
struct MethodCall;
} // namespace channel

namespace runner {

class GlobalHotkey;
struct Shared;

// Serves "velora/screen": captures of the monitor under the pointer (optionally
// with the window minimised out of the way), and the global hot key Ctrl+Alt+S,
// reported to the application as the call "hotkey". Captures run on worker
// threads and reply on the UI thread through the queue that `window` drains
// on kScreenChannelMessage.
class ScreenChannel {
public:
    ScreenChannel(channel::BinaryMessenger &messenger, QWidget *window);
    // Releases the hot key and closes the queue: later captures go unanswered.
    ~ScreenChannel();

    void HandleMethodCall(const channel::MethodCall &call, std::unique_ptr<channel::MethodResult> result);
    void NotifyHotkey();
    void DrainUiQueue();

private:
    QPointer<QWidget> _window;
    bool _hotkeyRegistered = false;
    std::shared_ptr<Shared> _shared;
    std::unique_ptr<channel::MethodChannel> _channel;
    std::unique_ptr<GlobalHotkey> _hotkey;
};

} // namespace runner
