// The program's arguments from its UTF-16 command line, and its console.
#include "command_line.h"

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <io.h>
#include <iostream>

namespace {

// UTF-16 to UTF-8; null, empty or ill-formed input (an unpaired surrogate)
// gives "". An argument longer than 32767 units is cut there.
std::string WideToUtf8(const wchar_t *text)
{
    if (text == nullptr)
        return {};
    const int length = int(::wcsnlen(text, 32767));
    const int size = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return {};
    std::string out(std::size_t(size), '\0');
    if (::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, out.data(), size, nullptr, nullptr) == 0)
        return {};
    return out;
}

// Standard output and standard error reopened on the console the program
// now has.
void ReopenStreamsOnConsole()
{
    FILE *unused = nullptr;
    if (::freopen_s(&unused, "CONOUT$", "w", stdout) != 0)
        ::_dup2(::_fileno(stdout), 1);
    if (::freopen_s(&unused, "CONOUT$", "w", stderr) != 0)
        ::_dup2(::_fileno(stdout), 2);
    std::ios::sync_with_stdio();
}

} // namespace

std::vector<std::string> ReadCommandLineArguments(int, const char *const *)
{
    int count = 0;
    wchar_t **arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (arguments == nullptr)
        return {};
    std::vector<std::string> out;
    for (int i = 1; i < count; ++i)
        out.push_back(WideToUtf8(arguments[i]));
    ::LocalFree(arguments);
    return out;
}

void ConnectStandardStreams()
{
    // Streams the parent redirected to a file or a pipe stay where they go.
    const bool redirected = ::GetFileType(::GetStdHandle(STD_OUTPUT_HANDLE)) != FILE_TYPE_UNKNOWN;
    if (::AttachConsole(ATTACH_PARENT_PROCESS)) {
        if (!redirected)
            ReopenStreamsOnConsole();
    } else if (::IsDebuggerPresent() && ::AllocConsole()) {
        ReopenStreamsOnConsole();
    }
}
