/*
 * Wraps one top-level window and routes its messages to a C++ object. Create passes the object to
 * CreateWindowW, WndProc stores it in the window's user data at WM_NCCREATE, and later messages
 * reach HandleMessage through that pointer. Windows share one registered class, which is dropped
 * when no Win32Window object is left. Derived classes hook in through OnCreated, OnDestroyed and
 * HandleMessage.
 */
#include "win32_window.h"

#include "core/desktop_settings_win32.h"
#include "engine_embedding.h"
#include "resource.h"

#include <dwmapi.h>

namespace {

constexpr const wchar_t kWindowClassName[] = L"VELORA_MAIN_WINDOW";
constexpr DWORD kUseImmersiveDarkMode = 20;

// Touched on the UI thread only.
int g_live_windows = 0;
// Kept in step with the class by the register and unregister functions, so a window created after
// the last one went registers it anew.
bool g_class_registered = false;

// The cast drops the fraction: 15 logical pixels at 120 DPI are 15 * 1.25 = 18.75, which gives 18.
int Scale(int source, double factor) { return static_cast<int>(source * factor); }

void EnableFullDpiSupportIfAvailable(HWND window)
{
    // The function is looked up at run time because older Windows 10 releases lack it, and linking
    // to it directly would keep the program from starting there. FreeLibrary gives back the
    // reference taken here.
    HMODULE user32 = ::LoadLibraryA("User32.dll");
    if (!user32)
        return;
    using EnableNonClientDpiScaling = BOOL(WINAPI *)(HWND);
    auto enable = reinterpret_cast<EnableNonClientDpiScaling>(
        reinterpret_cast<void *>(::GetProcAddress(user32, "EnableNonClientDpiScaling")));
    if (enable)
        enable(window);
    ::FreeLibrary(user32);
}

void UnregisterWindowClass()
{
    ::UnregisterClassW(kWindowClassName, nullptr);
    g_class_registered = false;
}

} // namespace

void Win32Window::RegisterWindowClassIfNeeded()
{
    if (g_class_registered)
        return;
    // WndProc is shared by all windows of this class; the object behind each one comes from its
    // user data.
    WNDCLASSW window_class{};
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = Win32Window::WndProc;
    window_class.cbClsExtra = 0;
    window_class.cbWndExtra = 0;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.hIcon = ::LoadIconW(window_class.hInstance, MAKEINTRESOURCEW(IDI_APP_ICON));
    window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    // With no brush the system does not paint the client area, which the content window is meant
    // to cover.
    window_class.hbrBackground = nullptr;
    window_class.lpszMenuName = nullptr;
    window_class.lpszClassName = kWindowClassName;
    ::RegisterClassW(&window_class);
    g_class_registered = true;
}

void ApplyTitleBarTheme(HWND window)
{
    // Three outcomes: dark, light, or unreadable, and the last leaves the title bar alone.
    const std::optional<bool> dark = desktop_settings::win32::readDark();
    if (!dark)
        return;
    const BOOL value = *dark ? TRUE : FALSE;
    ::DwmSetWindowAttribute(window, kUseImmersiveDarkMode, &value, sizeof(value));
}

Win32Window::Win32Window() { ++g_live_windows; }

Win32Window::~Win32Window()
{
    // Counted down first, so that Destroy sees 0 for the last object and unregisters the class.
    --g_live_windows;
    // By now the derived part is gone, so the base versions of OnDestroyed and HandleMessage run.
    // A derived class that needs its own cleanup has to call Destroy in its own destructor.
    Destroy();
}

bool Win32Window::Create(const std::wstring &title, const Point &origin, const Size &size)
{
    // Allows the same object to be created again; a window it still holds is destroyed first.
    Destroy();
    RegisterWindowClassIfNeeded();

    const POINT target_point = {static_cast<LONG>(origin.x), static_cast<LONG>(origin.y)};
    // The nearest monitor is used when the point lies outside all of them, so there is always a
    // DPI to scale by. 144 DPI gives 144 / 96.0 = 1.5, and a width of 1280 becomes 1920.
    HMONITOR monitor = ::MonitorFromPoint(target_point, MONITOR_DEFAULTTONEAREST);
    const UINT dpi = engine::GetDpiForMonitor(monitor);
    const double scale_factor = dpi / 96.0;

    // Passing this is what lets WndProc find the object. The style lacks WS_VISIBLE, so the window
    // stays hidden until Show.
    HWND window = ::CreateWindowW(kWindowClassName, title.c_str(), WS_OVERLAPPEDWINDOW, Scale(origin.x, scale_factor),
                                  Scale(origin.y, scale_factor), Scale(size.width, scale_factor),
                                  Scale(size.height, scale_factor), nullptr, nullptr, ::GetModuleHandleW(nullptr), this);
    if (!window)
        return false;
    ApplyTitleBarTheme(window);
    // A false result from OnCreated makes Create fail although the window exists; it then lives
    // until Destroy.
    return OnCreated();
}

// ShowWindow reports whether the window was visible before, so the first successful Show returns
// false.
bool Win32Window::Show() { return ::ShowWindow(window_handle_, SW_SHOWNORMAL) != 0; }

void Win32Window::Destroy()
{
    // Runs while the handle is still valid when Destroy is called directly. DestroyWindow then
    // sends WM_DESTROY, which enters Destroy again, so an override has to bear being called more
    // than once.
    OnDestroyed();
    if (window_handle_) {
        ::DestroyWindow(window_handle_);
        // The nested call finds the handle already null and skips DestroyWindow, which ends the
        // recursion.
        window_handle_ = nullptr;
    }
    if (g_live_windows == 0)
        UnregisterWindowClass();
}

void Win32Window::SetContent(HWND content)
{
    // Remembered for WM_SIZE and WM_ACTIVATE, which keep it filling the client area and holding
    // the focus.
    child_content_ = content;
    ::SetParent(content, window_handle_);
    const RECT frame = ClientArea();
    ::MoveWindow(content, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
    ::SetFocus(child_content_);
}

RECT Win32Window::ClientArea()
{
    RECT frame{};
    ::GetClientRect(window_handle_, &frame);
    return frame;
}

HWND Win32Window::Handle() { return window_handle_; }

void Win32Window::SetQuitWhenClosed(bool quit) { quit_on_close_ = quit; }

bool Win32Window::OnCreated() { return true; }

void Win32Window::OnDestroyed() {}

Win32Window *Win32Window::FromHandle(HWND window) noexcept
{
    // Null until WM_NCCREATE has stored the pointer; such early messages go to the default
    // procedure.
    return reinterpret_cast<Win32Window *>(::GetWindowLongPtrW(window, GWLP_USERDATA));
}

LRESULT CALLBACK Win32Window::WndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept
{
    // The earliest message that carries the creation parameters. It still goes on to
    // DefWindowProcW below, whose TRUE lets the creation continue.
    if (message == WM_NCCREATE) {
        auto *create = reinterpret_cast<CREATESTRUCTW *>(lparam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        auto *that = static_cast<Win32Window *>(create->lpCreateParams);
        EnableFullDpiSupportIfAvailable(window);
        // Set here, not after CreateWindowW returns, because messages sent during creation already
        // use the handle.
        that->window_handle_ = window;
    } else if (Win32Window *that = FromHandle(window)) {
        return that->HandleMessage(window, message, wparam, lparam);
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept
{
    switch (message) {
    case WM_DESTROY:
        // Cleared before Destroy, so that it does not destroy a window that is already going away.
        window_handle_ = nullptr;
        Destroy();
        if (quit_on_close_)
            ::PostQuitMessage(0);
        return 0;
    case WM_DPICHANGED: {
        // The system suggests a rectangle suited to the new DPI. Taking it changes the size, and
        // the resulting WM_SIZE fits the content.
        auto *rect = reinterpret_cast<RECT *>(lparam);
        ::SetWindowPos(window, nullptr, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top,
                       SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_SIZE: {
        const RECT rect = ClientArea();
        if (child_content_ != nullptr)
            ::MoveWindow(child_content_, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
        return 0;
    }
    case WM_ACTIVATE:
        if (child_content_ != nullptr)
            ::SetFocus(child_content_);
        return 0;
    case WM_DWMCOLORIZATIONCOLORCHANGED:
        ApplyTitleBarTheme(window);
        return 0;
    }
    return ::DefWindowProcW(window_handle_, message, wparam, lparam);
}
