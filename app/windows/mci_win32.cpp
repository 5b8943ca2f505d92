/*
 * Hands one command string to winmm and turns the answer into an optional. A failed lookup and a
 * refused command both come back empty, so callers cannot tell them apart.
 */
#include "windows/mci_win32.h"

#include <windows.h>

#include <array>

namespace mci_win32 {
namespace {

// MCIERROR mciSendStringW(LPCWSTR command, LPWSTR reply, UINT replyLength, HWND callback)
using SendString = DWORD(WINAPI *)(LPCWSTR, LPWSTR, UINT, HWND);

SendString bound()
{
    // A null result is kept as well, so a failed lookup is not retried. The library stays loaded
    // because the kept pointer leads into it.
    static const SendString function = []() -> SendString {
        HMODULE library = ::LoadLibraryW(L"winmm.dll");
        if (!library)
            return nullptr;
        return reinterpret_cast<SendString>(reinterpret_cast<void *>(::GetProcAddress(library, "mciSendStringW")));
    }();
    return function;
}

} // namespace

std::optional<std::wstring> send(const std::wstring &command)
{
    const SendString sendString = bound();
    if (!sendString)
        return std::nullopt;
    constexpr UINT replyUnits = 256;
    std::array<wchar_t, replyUnits> reply{};
    if (sendString(command.c_str(), reply.data(), replyUnits, nullptr) != 0)
        return std::nullopt;
    reply.back() = L'\0';
    return std::wstring(reply.data());
}

} // namespace mci_win32
