#pragma once

#include <QByteArray>
#include <qcoro/qcorotask.h>

#include <functional>

// The application's end of the runner's channel "velora/screen": captures of
// the screen as PNG, and the global hot key Ctrl+Alt+S.
class ScreenService {
public:
    // The one object, made on first use.
    static ScreenService &instance();

    // A capture of the monitor under the pointer as PNG (screen_service::encodePng).
    // With hide, the runner gets its window out of the way for the capture.
    // A reply without byte pixels and integer width and height raises
    // FormatError "No se pudo capturar la pantalla."; a channel error passes
    // on unchanged.
    QCoro::Task<QByteArray> capture(bool hide = false);

    // Runs onHotkey for every "hotkey" call of the runner (other calls are
    // answered with nothing), then asks the runner for the hot key: whether
    // it is registered.
    QCoro::Task<bool> registerHotkey(std::function<void()> onHotkey);
    // Stops listening for the hot key, then lets the runner release it.
    QCoro::Task<void> unregisterHotkey();

private:
    ScreenService() = default;
};

namespace screen_service {

// Captures wider than this are scaled down to it.
inline constexpr int maxWidth = 2200;

// A capture (rows from the top, 4 bytes a pixel in the order blue, green,
// red, alpha) as PNG, scaled to at most maxWidth wide, the height in
// proportion, both rounded to the nearest pixel (halves away from zero).
// FormatError "No se pudo preparar la imagen." when no PNG comes out (too few
// pixels, a side not above 0).
QByteArray encodePng(const QByteArray &pixels, int width, int height);

} // namespace screen_service
