/*
 * Asks Windows for the dark-mode and animation settings and recognises the window messages that
 * tell of a change in them. No state is kept: each read goes to the system again, and
 * announcesChange() only says that a new read is due.
 */
#include "core/desktop_settings_win32.h"

#include <windows.h>

#include <cwchar>

namespace desktop_settings::win32 {
namespace {
constexpr const wchar_t kThemeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr const wchar_t kThemeValue[] = L"AppsUseLightTheme";
constexpr const wchar_t kColorSetChange[] = L"ImmersiveColorSet";
} // namespace

std::optional<bool> readDark()
{
    DWORD light = 1;
    DWORD size = sizeof(light);
    // RRF_RT_REG_DWORD makes the call fail on a value of another type, so light counts only when
    // it holds a 32-bit number.
    const bool read = ::RegGetValueW(HKEY_CURRENT_USER, kThemeKey, kThemeValue, RRF_RT_REG_DWORD, nullptr, &light,
                                     &size) == ERROR_SUCCESS;
    return darkFromAppsUseLightTheme(read ? std::optional<std::uint32_t>(light) : std::nullopt);
}

std::optional<bool> readReduceMotion()
{
    BOOL animate = TRUE;
    if (!::SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &animate, 0))
        return std::nullopt;
    return animate == FALSE;
}

bool announcesChange(unsigned message, std::uintptr_t wparam, std::intptr_t lparam)
{
    if (message == WM_DWMCOLORIZATIONCOLORCHANGED)
        return true;
    if (message != WM_SETTINGCHANGE)
        return false;
    if (wparam == SPI_SETCLIENTAREAANIMATION)
        return true;
    // For WM_SETTINGCHANGE this is the name of the changed area, or null.
    const auto *area = reinterpret_cast<const wchar_t *>(lparam);
    return area && std::wcscmp(area, kColorSetChange) == 0;
}

} // namespace desktop_settings::win32
