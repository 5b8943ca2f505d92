#pragma once

#include <string>
#include <vector>

// Opens a console for standard output and standard error.
void OpenDebugConsole();

// The command-line arguments after the program name, as UTF-8.
std::vector<std::string> ReadCommandLineArguments();

// UTF-16 to UTF-8; null, empty or invalid input gives "".
std::string WideToUtf8(const wchar_t *text);
