#pragma once

#include <windows.h>

#include <string>

// A top-level window sized for the DPI of its monitor, with a title bar that
// follows the user's light or dark app setting, and at most one content window
// filling its client area.
class Win32Window {
public:
    struct Point {
        int x, y;
    };
    struct Size {
        int width, height;
    };

    Win32Window();
    virtual ~Win32Window();

    // Creates the hidden window; origin and size are in logical pixels (96 DPI).
    bool Create(const std::wstring &title, const Point &origin, const Size &size);
    bool Show();
    void Destroy();
    void SetContent(HWND content);
    RECT ClientArea();
    HWND Handle();
    void SetQuitWhenClosed(bool quit);

protected:
    virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;
    virtual bool OnCreated();
    virtual void OnDestroyed();

private:
    static void RegisterWindowClassIfNeeded();
    static LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;
    static Win32Window *FromHandle(HWND window) noexcept;

    bool quit_on_close_ = false;
    HWND window_handle_ = nullptr;
    HWND child_content_ = nullptr;
};

// Dark title bar when the user's apps use the dark theme; unchanged when the
// setting cannot be read.
void ApplyTitleBarTheme(HWND window);
