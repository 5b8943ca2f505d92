#pragma once

#include <QByteArray>

namespace screen_capture {

// A capture: BGRA rows from the top, alpha always 255. Empty pixels mean the
// capture failed; width and height are then 0.
struct CaptureRecord {
    qint32 width = 0;
    qint32 height = 0;
    QByteArray pixels;
};

// The whole monitor under the mouse pointer (or the primary one), in physical
// pixels: from the X server named by $DISPLAY (linux/screen_capture.cpp), or
// through GDI on Windows (windows/screen_capture.cpp). Any thread.
CaptureRecord CaptureMonitorUnderCursor();

} // namespace screen_capture
