/*
 * Answers capture and hot key calls on a method channel. A capture call arrives on the UI thread,
 * runs on a small thread pool, and returns through the shared queue as a task that answers the
 * call when the window drains it. Worker jobs hold their own reference to the queue, so it
 * outlives the channel for as long as they need it. Hot key presses go the other way, from the
 * grab through NotifyHotkey to the application.
 */
#include "screen_channel.h"

#include "global_hotkey.h"
#include "screen_capture.h"
#include "task_queue.h"

#include "channel/method_channel.h"

#include <QThread>
#include <QThreadPool>

#include <chrono>
#include <thread>

namespace runner {
namespace {

// Never destroyed, so that leaving the program does not wait for a capture.
QThreadPool &capturePool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        // A third capture waits in the pool until one of the two threads is free.
        p->setMaxThreadCount(2);
        return p;
    }();
    return *pool;
}

void restore(QWidget *window)
{
    // Only the minimised bit is cleared, so a window that was maximised and minimised comes back
    // maximised.
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

ScreenChannel::ScreenChannel(channel::BinaryMessenger &messenger, QWidget *window)
    : _window(window),
      _shared(std::make_shared<Shared>(window)),
      _channel(std::make_unique<channel::MethodChannel>(messenger, QStringLiteral("velora/screen"))),
      _hotkey(std::make_unique<GlobalHotkey>(window, [this] { NotifyHotkey(); }))
{
    _channel->setMethodCallHandler([this](const channel::MethodCall &call, std::unique_ptr<channel::MethodResult> r) {
        HandleMethodCall(call, std::move(r));
    });
}

ScreenChannel::~ScreenChannel()
{
    // The hot key goes first because its callback uses the channel; the queue closes next, so no
    // finished capture can run a reply afterwards.
    if (_hotkeyRegistered)
        _hotkey->ungrab();
    _hotkey.reset();
    CloseUiQueue(*_shared);
    _channel.reset();
}

void ScreenChannel::DrainUiQueue() { runner::DrainUiQueue(*_shared); }

void ScreenChannel::HandleMethodCall(const channel::MethodCall &call, std::unique_ptr<channel::MethodResult> result)
{
    // Shared because the reply is captured by lambdas stored in std::function, which must be
    // copyable.
    std::shared_ptr<channel::MethodResult> reply(std::move(result));
    if (call.method == QLatin1String("capture")) {
        bool hide = false;
        // A missing "hide", or one that is not a bool, counts as false.
        if (const auto *v = call.arguments.find(QStringLiteral("hide")); v && v->is<bool>())
            hide = *v->as<bool>();
        if (hide && _window)
            _window->setWindowState(_window->windowState() | Qt::WindowMinimized);
        // The 500 ms for the window to leave the screen count from here: a job that waited 300 ms
        // for a thread sleeps only 200 more.
        const auto start = std::chrono::steady_clock::now();
        capturePool().start([shared = _shared, reply, hide, window = _window, start] {
            if (hide)
                std::this_thread::sleep_until(start + std::chrono::milliseconds(500));
            const screen_capture::CaptureRecord record = screen_capture::CaptureMonitorUnderCursor();
            PostToUiThread(*shared, kScreenChannelMessage, [reply, hide, window, record] {
                // Restoring comes before the result is looked at, so a failed capture brings the
                // window back too.
                if (hide && window)
                    restore(window);
                if (record.pixels.isEmpty()) {
                    reply->error(QStringLiteral("capture"), QStringLiteral("No se pudo capturar la pantalla."));
                    return;
                }
                reply->success(channel::EncodableMap{{QStringLiteral("width"), record.width},
                                                     {QStringLiteral("height"), record.height},
                                                     {QStringLiteral("pixels"), record.pixels}});
            });
        });
        return;
    }
    if (call.method == QLatin1String("registerHotkey")) {
        // A repeated call keeps the existing grab; after a failed one, the next call tries again.
        if (!_hotkeyRegistered)
            _hotkeyRegistered = _hotkey->grab();
        reply->success(_hotkeyRegistered);
        return;
    }
    if (call.method == QLatin1String("unregisterHotkey")) {
        if (_hotkeyRegistered)
            _hotkey->ungrab();
        _hotkeyRegistered = false;
        reply->success();
        return;
    }
    reply->notImplemented();
}

void ScreenChannel::NotifyHotkey()
{
    _channel->invokeMethod(QStringLiteral("hotkey"));
}

} // namespace runner
