#pragma once

#include <optional>
#include <string>

// The system's multimedia command interface, without Qt: mciSendStringW of
// "winmm.dll", looked up on the first command and kept for the rest of the run.
namespace mci_win32 {

// Sends one command string; the reply text when the interface returns 0,
// none otherwise (also when the library or the function is missing).
std::optional<std::wstring> send(const std::wstring &command);

} // namespace mci_win32
