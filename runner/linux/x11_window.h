#pragma once

#include <QByteArray>
#include <QRect>

class QWidget;

// Direct X11 requests for a top-level widget's native window; nothing happens
// when the program does not run on X11.
namespace x11_window {

// Moves and sizes the native window in physical pixels.
void setNativeGeometry(QWidget *window, const QRect &physical);

// Sets a UTF8_STRING property of the native window.
void setTextProperty(QWidget *window, const QByteArray &name, const QByteArray &value);

} // namespace x11_window
