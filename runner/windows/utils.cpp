/*
 * Gives a windowed program a console for its output and turns its UTF-16 command line into UTF-8
 * strings.
 */
#include "utils.h"

#include "engine_embedding.h"

#include <io.h>
#include <shellapi.h>
#include <windows.h>

#include <cstdio>
#include <iostream>

void OpenDebugConsole()
{
    // Fails when the process already has a console; the streams are then left as they are.
    if (!::AllocConsole())
        return;
    FILE *unused;
    if (freopen_s(&unused, "CONOUT$", "w", stdout))
        _dup2(_fileno(stdout), 1);
    if (freopen_s(&unused, "CONOUT$", "w", stderr))
        _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio();
    engine::ResyncOutputStreams();
}

std::vector<std::string> ReadCommandLineArguments()
{
    int argc = 0;
    wchar_t **argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (argv == nullptr)
        return {};
    std::vector<std::string> arguments;
    // Index 0 is the program name. An argument that is not valid UTF-16 becomes "" but keeps its
    // place in the list.
    for (int i = 1; i < argc; ++i)
        arguments.push_back(WideToUtf8(argv[i]));
    ::LocalFree(argv);
    return arguments;
}

std::string WideToUtf8(const wchar_t *text)
{
    if (text == nullptr)
        return std::string();
    // Text beyond 32767 units is cut off. Because an explicit length is passed, the sizes below
    // count no terminator.
    const int length = static_cast<int>(wcsnlen_s(text, 32767));
    // The first call measures and the second one writes: "é" is one UTF-16 unit but needs 2 bytes.
    // With WC_ERR_INVALID_CHARS a lone surrogate makes the call fail with 0 instead of being
    // replaced.
    const int size = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, nullptr, 0, nullptr, nullptr);
    if (size == 0)
        return std::string();
    std::string out(static_cast<size_t>(size), '\0');
    const int written =
        ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, out.data(), size, nullptr, nullptr);
    if (written == 0)
        return std::string();
    return out;
}
