#pragma once

#include "engine_embedding.h"

#include <cstdint>
#include <memory>
#include <vector>

struct Shared;

// The pixels of one monitor: BGRA rows from the top, alpha 255. Empty pixels
// mean the capture failed.
struct CaptureRecord {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

CaptureRecord CaptureMonitorUnderCursor();

// Serves "velora/screen": capture, registerHotkey, unregisterHotkey; calls
// "hotkey" on the application when Ctrl+Alt+S is pressed.
class ScreenChannel {
public:
    ScreenChannel(engine::BinaryMessenger *messenger, HWND window);
    ~ScreenChannel();

    void HandleMethodCall(const engine::MethodCall &call, std::unique_ptr<engine::MethodResult> result);
    void NotifyHotkey();
    void DrainUiQueue();

private:
    HWND window_;
    bool hotkey_registered_ = false;
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<engine::MethodChannel> channel_;
};
