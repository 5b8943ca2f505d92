#pragma once

#include <QString>

#include <string>

// What the atomic writer hands the Windows file calls, kept apart from the
// calls themselves so that it can be checked on any system. The numbers are
// the Windows constants of the same names (checked against <windows.h> where
// the writer is built for Windows).
namespace core::files::windows {

inline constexpr unsigned long kCreateNew = 1;    // CREATE_NEW
inline constexpr unsigned long kCreateAlways = 2; // CREATE_ALWAYS
inline constexpr unsigned long kMoveReplaceExisting = 0x1; // MOVEFILE_REPLACE_EXISTING
inline constexpr unsigned long kMoveWriteThrough = 0x8;    // MOVEFILE_WRITE_THROUGH

// CreateFileW's disposition for the temporary file: a fresh "<target>.<id>.tmp"
// must not exist yet; a temporary path chosen by the caller replaces whatever
// an earlier attempt left there.
unsigned long temporaryDisposition(bool callerChoseTemporary);

// MoveFileExW's flags for the final rename: replace the target, and return
// only once the rename is on disk.
unsigned long replaceFlags();

// The path for the wide file calls: "/" turned into "\", and an absolute path
// too long for the classic limit (260 units with its terminator) prefixed
// "\\?\" (a network path "\\server\share\..." as "\\?\UNC\server\share\..."), with
// its "." and ".." resolved (Windows takes a prefixed path as it stands).
std::wstring nativePath(const QString &path);

} // namespace core::files::windows
