/*
 * Takes a picture of one monitor straight from the X server. A capture opens its own connection,
 * asks where the pointer is, picks the monitor there through RandR and copies that part of the
 * root window. The pixels are taken over only when the server's format already has the wanted byte
 * layout; nothing is converted except the alpha byte. Every failure returns the record still
 * empty, so width, height and pixels are filled in only at the end.
 */
#include "screen_capture.h"

#include "linux/monitor_pick.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace screen_capture {
namespace {

// xcb hands out replies allocated with malloc, so they must go back through free and not delete.
struct Freer {
    void operator()(void *p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, Freer>;

using Rect = MonitorRect;

// The monitor holding the point, else the primary one, else the whole screen.
Rect monitorAt(xcb_connection_t *c, xcb_screen_t *screen, int px, int py)
{
    Rect whole{0, 0, screen->width_in_pixels, screen->height_in_pixels, true};
    const xcb_query_extension_reply_t *randr = xcb_get_extension_data(c, &xcb_randr_id);
    if (!randr || !randr->present)
        return whole;
    Reply<xcb_randr_query_version_reply_t> version(
        xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
    // The monitor list came with RandR 1.5. An older server gets the whole screen, which may span
    // several monitors.
    if (!version || (version->major_version == 1 && version->minor_version < 5))
        return whole;
    // The 1 asks for active monitors only.
    Reply<xcb_randr_get_monitors_reply_t> monitors(
        xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, screen->root, 1), nullptr));
    if (!monitors)
        return whole;
    std::vector<Rect> list;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem; xcb_randr_monitor_info_next(&it))
        list.push_back({it.data->x, it.data->y, it.data->width, it.data->height, bool(it.data->primary)});
    return pickMonitor(list, px, py, whole);
}

// The bits per pixel that the server uses for images of this depth.
int bitsPerPixel(const xcb_setup_t *setup, int depth)
{
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
        if (it.data->depth == depth)
            return it.data->bits_per_pixel;
    }
    // No format for this depth: 0 fails the caller's test for 32 bits, so the capture ends empty.
    return 0;
}

const xcb_visualtype_t *rootVisual(xcb_screen_t *screen)
{
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
            if (v.data->visual_id == screen->root_visual)
                return v.data;
        }
    }
    return nullptr;
}

} // namespace

MonitorRect pickMonitor(const std::vector<MonitorRect> &monitors, int px, int py, const MonitorRect &whole)
{
    const MonitorRect *primary = nullptr;
    const MonitorRect *first = nullptr;
    for (const MonitorRect &m : monitors) {
        // An empty rectangle can neither hold the point nor serve as a fallback, even when it is
        // marked primary.
        if (m.width <= 0 || m.height <= 0)
            continue;
        // The right and bottom edges are exclusive, so neighbours do not overlap: with two
        // monitors 1920 wide side by side, x = 1919 is on the first and x = 1920 on the second.
        // The first match in list order wins when monitors mirror each other.
        if (px >= m.x && py >= m.y && px < m.x + m.width && py < m.y + m.height)
            return m;
        if (m.primary && !primary)
            primary = &m;
        if (!first)
            first = &m;
    }
    return primary ? *primary : first ? *first : whole;
}

CaptureRecord CaptureMonitorUnderCursor()
{
    CaptureRecord record;
    int screenNumber = 0;
    // xcb_connect returns an object even when it fails, so it needs disconnecting on the error
    // path too. Being declared before the replies, the connection closes after they are freed.
    std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t *)> connection(xcb_connect(nullptr, &screenNumber),
                                                                              xcb_disconnect);
    xcb_connection_t *c = connection.get();
    if (xcb_connection_has_error(c))
        return record;
    const xcb_setup_t *setup = xcb_get_setup(c);
    // The display name may select a screen other than the first; step forward to it.
    auto screens = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem)
        return record;
    xcb_screen_t *screen = screens.data;

    Reply<xcb_query_pointer_reply_t> pointer(
        xcb_query_pointer_reply(c, xcb_query_pointer(c, screen->root), nullptr));
    // Without an answer the search uses the point 0, 0.
    const int px = pointer ? pointer->root_x : 0;
    const int py = pointer ? pointer->root_y : 0;
    const Rect monitor = monitorAt(c, screen, px, py);

    // Only 32-bit little-endian pixels with 8-bit red, green and blue are read
    // as they are; they are B, G, R, X in memory.
    const xcb_visualtype_t *visual = rootVisual(screen);
    if (!visual || bitsPerPixel(setup, screen->root_depth) != 32 || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST
        || visual->red_mask != 0xff0000 || visual->green_mask != 0xff00 || visual->blue_mask != 0xff)
        return record;

    Reply<xcb_get_image_reply_t> image(xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, std::int16_t(monitor.x), std::int16_t(monitor.y),
                      std::uint16_t(monitor.width), std::uint16_t(monitor.height), ~0u),
        nullptr));
    if (!image)
        return record;
    // Widened before multiplying so that large screens do not overflow an int. 1920 by 1080 gives
    // 8,294,400 bytes; at 32 bits per pixel the rows need no padding, so they follow each other
    // directly.
    const qsizetype size = qsizetype(monitor.width) * monitor.height * 4;
    if (xcb_get_image_data_length(image.get()) < size)
        return record;
    record.pixels = QByteArray(reinterpret_cast<const char *>(xcb_get_image_data(image.get())), size);
    char *bytes = record.pixels.data();
    // The fourth byte of each pixel carries no colour and its content is not dependable, so it is
    // set to opaque: offsets 3, 7, 11 and so on.
    for (qsizetype i = 3; i < size; i += 4)
        bytes[i] = char(0xff);
    record.width = monitor.width;
    record.height = monitor.height;
    return record;
}

} // namespace screen_capture
