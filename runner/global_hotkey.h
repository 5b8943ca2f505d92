#pragma once

#include <functional>
#include <memory>

class QWidget;

namespace runner {

// The id under which the capture hot key is registered where the system asks
// for one (Windows).
inline constexpr int kCaptureHotkeyId = 0x5354;

// The system-wide Ctrl+Alt+S of the main window, reported on the UI thread; a
// held combination reports once. X11: a passive grab on the root window
// (linux/global_hotkey.cpp); Windows: RegisterHotKey on the window and its
// WM_HOTKEY (windows/global_hotkey.cpp).
class GlobalHotkey {
public:
    GlobalHotkey(QWidget *window, std::function<void()> onPress);
    ~GlobalHotkey();

    // False when the system refuses, for example when another program already
    // holds the combination.
    bool grab();
    void ungrab();
    bool grabbed() const;

private:
    class Native;
    std::unique_ptr<Native> _native;
};

} // namespace runner
