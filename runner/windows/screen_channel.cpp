/*
 * Answers the application's calls for a screen capture and for the global hot key. A capture runs
 * on a detached worker thread, which hands its reply back as a task through the shared queue;
 * DrainUiQueue then runs that task on the UI thread, where the window is restored and the result
 * sent. The worker holds the queue by shared pointer and never touches the channel object, so it
 * may outlive it. Closing the queue in the destructor keeps late replies from running.
 */
#include "screen_channel.h"

#include "task_queue.h"

#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>

namespace {

// MOD_NOREPEAT makes a held key combination count as one press instead of a stream of them.
constexpr UINT kHotkeyModifiers = MOD_CONTROL | MOD_ALT | MOD_NOREPEAT;
constexpr UINT kHotkeyKey = 0x53; // S
constexpr const char kCaptureError[] = "capture";
constexpr const char kCaptureMessage[] = "No se pudo capturar la pantalla.";

// Called on the UI thread from both ends of a hidden capture: the queued reply and the path where
// no worker could be started.
void Restore(HWND window)
{
    ::ShowWindow(window, SW_RESTORE);
    ::SetForegroundWindow(window);
}

} // namespace

// Runs on the worker thread and uses no channel state. GDI handles live within this call, and each
// failure shows up as a record with empty pixels.
CaptureRecord CaptureMonitorUnderCursor()
{
    CaptureRecord record;
    POINT cursor{};
    ::GetCursorPos(&cursor);
    HMONITOR monitor = ::MonitorFromPoint(cursor, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (!::GetMonitorInfoW(monitor, &info))
        return record;
    const RECT area = info.rcMonitor;
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;

    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    BITMAPINFO bitmap_info{};
    bitmap_info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bitmap_info.bmiHeader.biWidth = width;
    bitmap_info.bmiHeader.biHeight = -height; // rows from the top
    bitmap_info.bmiHeader.biPlanes = 1;
    bitmap_info.bmiHeader.biBitCount = 32;
    bitmap_info.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    HBITMAP dib = screen ? ::CreateDIBSection(screen, &bitmap_info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    if (dib && bits && memory) {
        HGDIOBJ previous = ::SelectObject(memory, dib);
        if (::BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY | CAPTUREBLT)) {
            // Both factors are widened first, so the multiplication is not done in int. For 2560
            // by 1440 the size is 2560 * 1440 * 4 = 14745600 bytes, and the loop below makes bytes
            // 3, 7, 11 and so on opaque.
            const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
            record.pixels.resize(size);
            std::memcpy(record.pixels.data(), bits, size);
            for (size_t i = 3; i < size; i += 4)
                record.pixels[i] = 255;
            record.width = width;
            record.height = height;
        }
        ::SelectObject(memory, previous);
    }
    if (dib)
        ::DeleteObject(dib);
    if (memory)
        ::DeleteDC(memory);
    if (screen)
        ::ReleaseDC(nullptr, screen);
    return record;
}

ScreenChannel::ScreenChannel(engine::BinaryMessenger *messenger, HWND window)
    : window_(window),
      shared_(std::make_shared<Shared>(window)),
      channel_(std::make_unique<engine::MethodChannel>(messenger, "velora/screen"))
{
    channel_->SetMethodCallHandler([this](const engine::MethodCall &call, std::unique_ptr<engine::MethodResult> result) {
        HandleMethodCall(call, std::move(result));
    });
}

ScreenChannel::~ScreenChannel()
{
    // The system keeps the hot key tied to the window, so it is given back while the handle is
    // still at hand.
    if (hotkey_registered_)
        ::UnregisterHotKey(window_, kCaptureHotkeyId);
    // Closed before the channel goes: from here a worker that finishes has its task dropped
    // instead of run.
    CloseUiQueue(shared_);
    channel_.reset();
}

void ScreenChannel::DrainUiQueue() { ::DrainUiQueue(shared_); }

void ScreenChannel::HandleMethodCall(const engine::MethodCall &call, std::unique_ptr<engine::MethodResult> result)
{
    // Shared because the reply travels in a std::function, whose captures must be copyable, and
    // because the catch below still needs it if the thread does not start.
    std::shared_ptr<engine::MethodResult> reply(std::move(result));
    const std::string &method = call.method_name();
    if (method == "capture") {
        // The window stays visible unless the arguments are a map with a true boolean under
        // "hide"; other shapes are ignored without an error.
        bool hide = false;
        if (const auto *args = call.arguments() ? std::get_if<engine::EncodableMap>(call.arguments()) : nullptr) {
            auto it = args->find("hide");
            if (it != args->end())
                if (const bool *value = std::get_if<bool>(&it->second))
                    hide = *value;
        }
        if (hide)
            ::ShowWindow(window_, SW_MINIMIZE);
        // Taken after the minimise request, so the worker waits until 500 ms from this point,
        // giving the window time to leave the screen. Time spent starting the thread counts
        // towards the wait: after 20 ms it sleeps about 480 ms.
        const auto start = std::chrono::steady_clock::now();
        // std::thread throws std::system_error when no thread can be started.
        try {
            std::thread([shared = shared_, reply, hide, window = window_, start]() {
                if (hide)
                    std::this_thread::sleep_until(start + std::chrono::milliseconds(500));
                CaptureRecord record = CaptureMonitorUnderCursor();
                // The window and the reply are touched in this task, not on the worker, because
                // both belong to the UI thread.
                PostToUiThread(shared, kScreenChannelMessage, [reply, hide, window, record = std::move(record)]() {
                    if (hide)
                        Restore(window);
                    if (record.pixels.empty()) {
                        reply->Error(kCaptureError, kCaptureMessage);
                        return;
                    }
                    reply->Success(engine::EncodableValue(engine::EncodableMap{
                        {"width", engine::EncodableValue(record.width)},
                        {"height", engine::EncodableValue(record.height)},
                        {"pixels", engine::EncodableValue(record.pixels)},
                    }));
                });
            }).detach();
        } catch (const std::system_error &) {
            // No worker: the window must not stay minimised, and the call still gets its answer.
            if (hide)
                Restore(window_);
            reply->Error(kCaptureError, kCaptureMessage);
        }
        return;
    }
    if (method == "registerHotkey") {
        // A second request while registered changes nothing and answers true. A refusal, for
        // example because another program holds the combination, leaves the flag false, so a later
        // call tries again.
        if (!hotkey_registered_)
            hotkey_registered_ = ::RegisterHotKey(window_, kCaptureHotkeyId, kHotkeyModifiers, kHotkeyKey) != 0;
        reply->Success(engine::EncodableValue(hotkey_registered_));
        return;
    }
    if (method == "unregisterHotkey") {
        if (hotkey_registered_)
            ::UnregisterHotKey(window_, kCaptureHotkeyId);
        hotkey_registered_ = false;
        reply->Success();
        return;
    }
    reply->NotImplemented();
}

void ScreenChannel::NotifyHotkey()
{
    channel_->InvokeMethod("hotkey", nullptr);
}
