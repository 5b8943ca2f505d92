// Ctrl+Alt+S through RegisterHotKey on the main window; its WM_HOTKEY is
// picked out of the window messages that the toolkit receives.
#include "global_hotkey.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

#include <windows.h>

namespace runner {
namespace {
// MOD_NOREPEAT: a held combination reports once.
constexpr UINT kModifiers = MOD_CONTROL | MOD_ALT | MOD_NOREPEAT;
// Virtual-key codes of letters equal their ASCII capitals, and 0x53 is "S".
constexpr UINT kKeyS = 0x53;
} // namespace

// Holds the registration and filters the application's native messages for it. Being registered
// and being installed as a filter are separate: the filter is in place from construction, but lets
// everything pass until grab succeeds.
class GlobalHotkey::Native : public QAbstractNativeEventFilter {
public:
    Native(QWidget *window, std::function<void()> onPress) : _window(window), _onPress(std::move(onPress))
    {
        if (QCoreApplication *app = QCoreApplication::instance())
            app->installNativeEventFilter(this);
    }
    ~Native() override
    {
        ungrab();
        if (QCoreApplication *app = QCoreApplication::instance())
            app->removeNativeEventFilter(this);
    }

    bool grab()
    {
        // Fails when another program already holds the combination; the flag then stays false and
        // a later call tries again. Windows ties the hot key to the calling thread, so grab and
        // ungrab belong on the window's thread.
        if (!_registered && _window)
            _registered = ::RegisterHotKey(handle(), kCaptureHotkeyId, kModifiers, kKeyS) != 0;
        return _registered;
    }

    void ungrab()
    {
        // With the window already gone there is no handle to name, so only the flag is cleared.
        if (_registered && _window)
            ::UnregisterHotKey(handle(), kCaptureHotkeyId);
        _registered = false;
    }

    bool grabbed() const { return _registered; }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override
    {
        // The cheap checks come first: the message pointer is read as a MSG only for this event
        // type, and handle() needs a live window.
        if (eventType != "windows_generic_MSG" || !_registered || !_window)
            return false;
        const MSG *msg = static_cast<const MSG *>(message);
        if (msg->message != WM_HOTKEY || msg->wParam != WPARAM(kCaptureHotkeyId) || msg->hwnd != handle())
            return false; // another hot key: the window's default handling
        if (_onPress)
            _onPress();
        *result = 0;
        // True stops the toolkit from handling the message any further.
        return true;
    }

private:
    // Callers check _window first, since this dereferences it.
    HWND handle() const { return reinterpret_cast<HWND>(_window->winId()); }

    QPointer<QWidget> _window;
    std::function<void()> _onPress;
    bool _registered = false;
};

GlobalHotkey::GlobalHotkey(QWidget *window, std::function<void()> onPress)
    : _native(std::make_unique<Native>(window, std::move(onPress)))
{
}

GlobalHotkey::~GlobalHotkey() = default;

bool GlobalHotkey::grab() { return _native->grab(); }

void GlobalHotkey::ungrab() { _native->ungrab(); }

bool GlobalHotkey::grabbed() const { return _native->grabbed(); }

} // namespace runner
