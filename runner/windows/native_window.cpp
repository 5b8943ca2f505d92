// The Win32 side: the window's outer rectangle and its DWM title bar.
#include "native_window.h"

#include <QRect>
#include <QWidget>

#include <dwmapi.h>
#include <windows.h>

namespace native_window {
namespace {
// DWMWA_USE_IMMERSIVE_DARK_MODE, named only by newer SDKs.
constexpr DWORD kUseImmersiveDarkMode = 20;

HWND handle(QWidget *window) { return window ? reinterpret_cast<HWND>(window->winId()) : nullptr; }
} // namespace

void setGeometry(QWidget *window, const QRect &physical)
{
    if (HWND hwnd = handle(window))
        ::SetWindowPos(hwnd, nullptr, physical.x(), physical.y(), physical.width(), physical.height(),
                       SWP_NOZORDER | SWP_NOACTIVATE);
}

void setDarkTitleBar(QWidget *window, bool dark)
{
    const BOOL value = dark ? TRUE : FALSE;
    if (HWND hwnd = handle(window))
        ::DwmSetWindowAttribute(hwnd, kUseImmersiveDarkMode, &value, sizeof(value));
}

} // namespace native_window
