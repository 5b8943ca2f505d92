// The Windows program: starts COM, opens the main window with the engine and
// runs the message loop until the window is closed.
#include "engine_embedding.h"
#include "engine_window.h"
#include "utils.h"

#include <objbase.h>
#include <windows.h>

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t *, int)
{
    if (!::AttachConsole(ATTACH_PARENT_PROCESS) && ::IsDebuggerPresent())
        OpenDebugConsole();

    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    engine::Project project(L"data");
    project.set_entry_point_arguments(ReadCommandLineArguments());

    EngineWindow window(project);
    if (!window.Create(L"Velora", Win32Window::Point{10, 10}, Win32Window::Size{1280, 720}))
        return EXIT_FAILURE;
    window.SetQuitWhenClosed(true);

    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }

    ::CoUninitialize();
    return EXIT_SUCCESS;
}
