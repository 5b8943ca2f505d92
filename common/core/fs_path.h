#pragma once

#include <QString>

#include <filesystem>

namespace core::files {

// The path as the standard library's file-system path: UTF-16 on Windows,
// UTF-8 elsewhere, whatever the process's code page or locale.
inline std::filesystem::path fsPath(const QString &path) { return std::filesystem::path(path.toStdU16String()); }

} // namespace core::files
