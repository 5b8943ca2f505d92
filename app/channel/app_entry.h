#pragma once

#include <string>
#include <vector>

class QWidget;

namespace channel {

class BinaryMessenger;

// What the program hands the application library's entry point.
//
// Lifetimes: the host view lives until the main window closes; the program
// then deletes it (and everything parented to it) before it destroys the
// channels' messenger, which lives as long as the main window. So every
// object of the application that holds a channel on the messenger ends with
// the host view: it is parented to the host view (directly or through its
// children), or dropped when the host view is destroyed (app_channels). Such
// an object never outlives the messenger. Objects parented to the main window
// itself (the overlay hosts) hold no channel.
struct AppEntry {
    // The command-line arguments after the program name, in order, as UTF-8.
    std::vector<std::string> arguments;
    // The widget the application fills; it lives inside the main window.
    QWidget *hostView = nullptr;
    // The application's side of the messenger that carries the channels;
    // valid for as long as the host view lives.
    BinaryMessenger *messenger = nullptr;
};

// The entry point that the application library exports under
// kAppEntryPointName; it sets the application up and returns 0, or returns
// another value when the application cannot start.
using AppEntryPoint = int (*)(const AppEntry *entry);
inline constexpr char kAppEntryPointName[] = "velora_app_main";

} // namespace channel
