#pragma once

#include <string>
#include <vector>

class QWidget;

namespace channel {

class BinaryMessenger;

// What the program hands the application library's entry point.
struct AppEntry {
    // The command-line arguments after the program name, in order, as UTF-8.
    std::vector<std::string> arguments;
    // The widget the application fills; it lives inside the main window.
    QWidget *hostView = nullptr;
    // The application's side of the messenger that carries the channels.
    BinaryMessenger *messenger = nullptr;
};

// The entry point that the application library exports under
// kAppEntryPointName; it sets the application up and returns 0, or returns
// another value when the application cannot start.
using AppEntryPoint = int (*)(const AppEntry *entry);
inline constexpr char kAppEntryPointName[] = "velora_app_main";

} // namespace channel
