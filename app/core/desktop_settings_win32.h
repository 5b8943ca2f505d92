#pragma once

#include <cstdint>
#include <optional>

// The desktop's appearance and motion settings on Windows, without Qt, so
// that the program's own window reads them the same way as the application.
namespace desktop_settings::win32 {

// The colour scheme of applications (the registry's AppsUseLightTheme):
// true for dark; nothing when it cannot be read.
std::optional<bool> readDark();

// What a read of AppsUseLightTheme says: 0 means dark applications, any
// other number light ones; a value that could not be read (missing, not a
// 32-bit number) says nothing.
inline std::optional<bool> darkFromAppsUseLightTheme(std::optional<std::uint32_t> value)
{
    if (!value)
        return std::nullopt;
    return *value == 0;
}

// Whether the system turned window animations off (the client-area
// animation parameter); nothing when it cannot be read.
std::optional<bool> readReduceMotion();

// Whether a window message announces a change of either setting
// (WM_SETTINGCHANGE for the colour set or the animation parameter, or the
// DWM's colorization change).
bool announcesChange(unsigned message, std::uintptr_t wparam, std::intptr_t lparam);

} // namespace desktop_settings::win32
