#pragma once

class QRect;
class QWidget;

// What the main window asks of the platform's window system directly, beside
// what the toolkit does: X11 here, Win32 on Windows (linux/native_window.cpp,
// windows/native_window.cpp). Nothing happens where the call does not apply
// (no native window yet, another window system).
namespace native_window {

// Moves and sizes the top-level window in physical pixels.
void setGeometry(QWidget *window, const QRect &physical);

// Gives the window's title bar the dark or the light look.
void setDarkTitleBar(QWidget *window, bool dark);

} // namespace native_window
