#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;
struct xcb_connection_t;

namespace runner {

// The system-wide Ctrl+Alt+S: a passive key grab on the X root window, on a
// connection of its own, read on the UI thread. A held combination reports once.
class GlobalHotkey : public QObject {
public:
    explicit GlobalHotkey(std::function<void()> onPress);
    ~GlobalHotkey() override;

    // False when there is no display or another client already holds the key.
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
};

} // namespace runner
