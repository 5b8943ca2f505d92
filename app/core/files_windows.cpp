/*
 * Chooses the flags for creating and moving files and builds native path text; it makes no system
 * call itself.
 */
#include "core/files_windows.h"

namespace core::files::windows {

namespace {
// MAX_PATH, terminator included.
constexpr qsizetype kClassicLimit = 260;
} // namespace

unsigned long temporaryDisposition(bool callerChoseTemporary)
{
    return callerChoseTemporary ? kCreateAlways : kCreateNew;
}

unsigned long replaceFlags() { return kMoveReplaceExisting | kMoveWriteThrough; }

std::wstring nativePath(const QString &path)
{
    QString native = path;
    native.replace(QLatin1Char('/'), QLatin1Char('\\'));
    if (native.size() >= kClassicLimit && !native.startsWith(QLatin1String("\\\\?\\"))) {
        const bool drive = native.size() > 2 && native[0].isLetter() && native[1] == QLatin1Char(':')
                           && native[2] == QLatin1Char('\\');
        if (drive)
            native.prepend(QLatin1String("\\\\?\\"));
        else if (native.startsWith(QLatin1String("\\\\")))
            native = QLatin1String("\\\\?\\UNC\\") + native.mid(2);
    }
    return native.toStdWString();
}

} // namespace core::files::windows
