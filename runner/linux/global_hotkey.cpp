#include "global_hotkey.h"

#include <QObject>
#include <QSocketNotifier>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace runner {
namespace {

constexpr xcb_keysym_t kKeyS = 0x73; // XK_s
constexpr std::uint16_t kModifiers = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1; // Ctrl+Alt
// Caps Lock and Num Lock must not stop the combination from working.
constexpr std::uint16_t kIgnored[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
constexpr std::uint16_t kRelevant = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

} // namespace

// A passive key grab on the X root window, on a connection of its own, read
// on the UI thread.
class GlobalHotkey::Native : public QObject {
public:
    explicit Native(std::function<void()> onPress) : _onPress(std::move(onPress)) {}
    ~Native() override;

    bool grab();
    void ungrab();
    bool grabbed() const { return _grabbed; }

private:
    void readEvents();

    std::function<void()> _onPress;
    xcb_connection_t *_connection = nullptr;
    std::unique_ptr<QSocketNotifier> _notifier;
    std::uint32_t _root = 0;
    std::vector<std::uint8_t> _keycodes;
    bool _grabbed = false;
    bool _held = false;
    // The last release of the key, to tell key repeat from a new press.
    bool _released = false;
    std::uint8_t _releasedKey = 0;
    std::uint32_t _releasedAt = 0;
};

GlobalHotkey::GlobalHotkey(QWidget *, std::function<void()> onPress)
    : _native(std::make_unique<Native>(std::move(onPress)))
{
}

GlobalHotkey::~GlobalHotkey() = default;

bool GlobalHotkey::grab() { return _native->grab(); }

void GlobalHotkey::ungrab() { _native->ungrab(); }

bool GlobalHotkey::grabbed() const { return _native->grabbed(); }

GlobalHotkey::Native::~Native()
{
    ungrab();
    _notifier.reset();
    if (_connection)
        xcb_disconnect(_connection);
}

bool GlobalHotkey::Native::grab()
{
    if (_grabbed)
        return true;
    if (!_connection) {
        int screenNumber = 0;
        xcb_connection_t *c = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            return false;
        }
        auto screens = xcb_setup_roots_iterator(xcb_get_setup(c));
        for (int i = 0; i < screenNumber && screens.rem; ++i)
            xcb_screen_next(&screens);
        if (!screens.rem) {
            xcb_disconnect(c);
            return false;
        }
        _connection = c;
        _root = screens.data->root;
        xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(c);
        if (xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, kKeyS)) {
            for (xcb_keycode_t *k = codes; *k != XCB_NO_SYMBOL; ++k)
                _keycodes.push_back(*k);
            std::free(codes);
        }
        xcb_key_symbols_free(symbols);
        _notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c), QSocketNotifier::Read);
        QObject::connect(_notifier.get(), &QSocketNotifier::activated, this, [this] { readEvents(); });
    }
    if (_keycodes.empty())
        return false;

    std::vector<xcb_void_cookie_t> cookies;
    for (std::uint8_t key : _keycodes) {
        for (std::uint16_t extra : kIgnored)
            cookies.push_back(xcb_grab_key_checked(_connection, 1, _root, kModifiers | extra, key,
                                                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
    bool refused = false;
    for (auto cookie : cookies) {
        if (xcb_generic_error_t *error = xcb_request_check(_connection, cookie)) {
            refused = true;
            std::free(error);
        }
    }
    _grabbed = true;
    // Replies read above may have brought events along that the socket will not announce again.
    QMetaObject::invokeMethod(this, [this] { readEvents(); }, Qt::QueuedConnection);
    if (refused) {
        // Another client holds the combination: release whatever part we got.
        ungrab();
        return false;
    }
    return true;
}

void GlobalHotkey::Native::ungrab()
{
    if (!_grabbed || !_connection)
        return;
    for (std::uint8_t key : _keycodes) {
        for (std::uint16_t extra : kIgnored)
            xcb_ungrab_key(_connection, key, _root, kModifiers | extra);
    }
    // Wait until the server has released the keys, so that others can take them at once.
    std::free(xcb_get_input_focus_reply(_connection, xcb_get_input_focus(_connection), nullptr));
    _grabbed = false;
    _held = false;
}

void GlobalHotkey::Native::readEvents()
{
    const auto isOurs = [this](const xcb_key_press_event_t *e) {
        return (e->state & kRelevant) == kModifiers
               && std::find(_keycodes.begin(), _keycodes.end(), e->detail) != _keycodes.end();
    };
    if (xcb_connection_has_error(_connection)) {
        _notifier->setEnabled(false); // the display went away
        return;
    }
    xcb_generic_event_t *event = xcb_poll_for_event(_connection);
    while (event) {
        const std::uint8_t type = event->response_type & ~0x80;
        if (type == XCB_KEY_PRESS) {
            auto *press = reinterpret_cast<xcb_key_press_event_t *>(event);
            // Key repeat shows up as a release and a press with the same
            // time; the two may arrive in separate reads when the machine is
            // busy, so the press is judged on its own.
            const bool repeat = _released && press->detail == _releasedKey && press->time == _releasedAt;
            if (_grabbed && isOurs(press)) {
                const bool fresh = !_held && !repeat;
                _held = true;
                if (fresh && _onPress)
                    _onPress();
            }
        } else if (type == XCB_KEY_RELEASE) {
            auto *release = reinterpret_cast<xcb_key_release_event_t *>(event);
            if (std::find(_keycodes.begin(), _keycodes.end(), release->detail) != _keycodes.end()) {
                _held = false;
                _released = true;
                _releasedKey = release->detail;
                _releasedAt = release->time;
            }
        }
        std::free(event);
        event = xcb_poll_for_event(_connection);
    }
}

} // namespace runner
