#pragma once

#include <QByteArray>

#include <vector>

namespace screen_capture {

// A capture: BGRA rows from the top, alpha always 255. Empty pixels mean the
// capture failed; width and height are then 0.
struct CaptureRecord {
    qint32 width = 0;
    qint32 height = 0;
    QByteArray pixels;
};

struct MonitorRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool primary = false;
};

// The monitor holding the point; when none does, the primary one, else the
// first usable one, else `whole` (the whole screen).
MonitorRect pickMonitor(const std::vector<MonitorRect> &monitors, int px, int py, const MonitorRect &whole);

// The whole monitor under the mouse pointer (or the primary one), in physical
// pixels, read from the X server named by $DISPLAY. Any thread.
CaptureRecord CaptureMonitorUnderCursor();

} // namespace screen_capture
