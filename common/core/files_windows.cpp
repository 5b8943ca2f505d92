/*
 * Works out path text and flag values for the Windows atomic writer without calling the system
 * itself. Short paths only get their separators turned; long absolute ones also get the prefix
 * that lifts the classic length limit.
 */
#include "core/files_windows.h"

#include <QDir>

namespace core::files::windows {

namespace {
// MAX_PATH, terminator included.
constexpr qsizetype kClassicLimit = 260;
} // namespace

unsigned long temporaryDisposition(bool callerChoseTemporary)
{
    // A generated name must be new, so a clash fails instead of overwriting a file.
    return callerChoseTemporary ? kCreateAlways : kCreateNew;
}

unsigned long replaceFlags() { return kMoveReplaceExisting | kMoveWriteThrough; }

std::wstring nativePath(const QString &path)
{
    QString native = path;
    native.replace(QLatin1Char('/'), QLatin1Char('\\'));
    if (native.size() >= kClassicLimit && !native.startsWith(QLatin1String("\\\\?\\"))) {
        // Windows takes a prefixed path as it stands: "." and ".." are
        // resolved here, and repeated separators dropped.
        const auto cleaned = [](QString p) {
            p = QDir::cleanPath(p.replace(QLatin1Char('\\'), QLatin1Char('/')));
            return p.replace(QLatin1Char('/'), QLatin1Char('\\'));
        };
        // "C:\dir" becomes "\\?\C:\dir" and "\\server\share" becomes "\\?\UNC\server\share"; a
        // relative path matches neither form and stays unprefixed.
        const bool drive = native.size() > 2 && native[0].isLetter() && native[1] == QLatin1Char(':')
                           && native[2] == QLatin1Char('\\');
        if (drive)
            native = QLatin1String("\\\\?\\") + cleaned(native);
        else if (native.startsWith(QLatin1String("\\\\")))
            native = QLatin1String("\\\\?\\UNC\\") + cleaned(native.mid(2));
    }
    return native.toStdWString();
}

} // namespace core::files::windows
