#pragma once

#include <vector>

namespace screen_capture {

struct MonitorRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool primary = false;
};

// The monitor holding the point; when none does, the primary one, else the
// first usable one, else `whole` (the whole screen).
MonitorRect pickMonitor(const std::vector<MonitorRect> &monitors, int px, int py, const MonitorRect &whole);

} // namespace screen_capture
