// The monitor under the pointer, copied through GDI.
#include "screen_capture.h"

#include <windows.h>

#include <cstring>

namespace screen_capture {

// Copies the screen through a memory DC into a DIB section and from there into the record's own
// bytes, so the result needs no GDI object afterwards. A record returned without pixels means that
// some step failed.
CaptureRecord CaptureMonitorUnderCursor()
{
    CaptureRecord record;
    POINT cursor{};
    ::GetCursorPos(&cursor);
    HMONITOR monitor = ::MonitorFromPoint(cursor, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (!::GetMonitorInfoW(monitor, &info))
        return record;
    // The whole monitor, taskbar included, in physical pixels (the program is
    // per-monitor DPI aware); its origin may be negative.
    const RECT area = info.rcMonitor;
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    if (width <= 0 || height <= 0)
        return record;

    // The calls from here on can each give null; later steps test for it, and the cleanup at the
    // end frees just what was obtained.
    HDC screen = ::GetDC(nullptr);
    HDC memory = screen ? ::CreateCompatibleDC(screen) : nullptr;
    BITMAPINFO bitmapInfo{};
    bitmapInfo.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bitmapInfo.bmiHeader.biWidth = width;
    bitmapInfo.bmiHeader.biHeight = -height; // rows from the top
    bitmapInfo.bmiHeader.biPlanes = 1;
    bitmapInfo.bmiHeader.biBitCount = 32;
    bitmapInfo.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    HBITMAP dib = screen ? ::CreateDIBSection(screen, &bitmapInfo, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    if (dib && bits && memory) {
        // The DIB has to be selected out again before DeleteObject, which cannot delete a bitmap
        // still held by a DC.
        HGDIOBJ previous = ::SelectObject(memory, dib);
        // CAPTUREBLT takes layered (translucent) windows along.
        if (::BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY | CAPTUREBLT)) {
            // Widened before multiplying, so the product is not computed in int. Rows of 32-bit
            // pixels need no padding: 1920 by 1080 gives 1920 * 1080 * 4 = 8294400 bytes.
            const qsizetype size = qsizetype(width) * height * 4;
            record.pixels = QByteArray(static_cast<const char *>(bits), size);
            char *pixels = record.pixels.data();
            for (qsizetype i = 3; i < size; i += 4)
                pixels[i] = char(0xFF);
            record.width = width;
            record.height = height;
        }
        ::SelectObject(memory, previous);
    }
    if (dib)
        ::DeleteObject(dib);
    if (memory)
        ::DeleteDC(memory);
    if (screen)
        ::ReleaseDC(nullptr, screen);
    return record;
}

} // namespace screen_capture
