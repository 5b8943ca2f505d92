#include "core/files.h"

#include "core/clock.h"
#include "core/errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>
#include <optional>

#ifdef _WIN32
#include "core/files_windows.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <system_error>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace core::files {

namespace {
[[noreturn, maybe_unused]] void ioFail(const QString &what, const QString &path, int err)
{
    throw IoError(QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(err))));
}

// Writes the file through `write` into the open descriptor, unbuffered; the
// reason it failed, or nothing.
std::optional<QString> writeThrough(int fd, const std::function<bool(QIODevice &)> &write)
{
    QFile out;
    if (!out.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle))
        return out.errorString();
    if (write(out) && out.error() == QFileDevice::NoError)
        return std::nullopt;
    return out.error() != QFileDevice::NoError ? out.errorString() : QStringLiteral("el contenido no se pudo escribir");
}

#ifdef _WIN32
static_assert(windows::kCreateNew == CREATE_NEW && windows::kCreateAlways == CREATE_ALWAYS);
static_assert(windows::kMoveReplaceExisting == MOVEFILE_REPLACE_EXISTING
              && windows::kMoveWriteThrough == MOVEFILE_WRITE_THROUGH);

[[noreturn]] void windowsFail(const QString &what, const QString &path, DWORD err)
{
    throw IoError(QStringLiteral("%1 %2: %3")
                      .arg(what, path, QString::fromStdString(std::system_category().message(int(err)))));
}

// Writes the temporary file, flushes it to disk and renames it over the
// target in one write-through move.
void writeAtomicWindows(const QString &target, const QString &tmp, bool callerChoseTemporary,
                        const std::function<bool(QIODevice &)> &write)
{
    const std::wstring tmpPath = windows::nativePath(tmp);
    // Files under the user's profile are the user's alone by the folder's
    // access rules, which is what the private mode asks for.
    HANDLE file = ::CreateFileW(tmpPath.c_str(), GENERIC_WRITE, 0, nullptr,
                                windows::temporaryDisposition(callerChoseTemporary), FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        windowsFail(QStringLiteral("No se pudo crear"), tmp, ::GetLastError());
    // The descriptor owns the handle from here on: closing it closes both.
    const int fd = ::_open_osfhandle(intptr_t(file), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        const DWORD err = ::GetLastError();
        ::CloseHandle(file);
        ::DeleteFileW(tmpPath.c_str());
        windowsFail(QStringLiteral("No se pudo crear"), tmp, err);
    }
    if (const std::optional<QString> reason = writeThrough(fd, write)) {
        ::_close(fd);
        ::DeleteFileW(tmpPath.c_str());
        throw IoError(QStringLiteral("No se pudo escribir %1: %2").arg(tmp, *reason));
    }
    if (!::FlushFileBuffers(file)) {
        const DWORD err = ::GetLastError();
        ::_close(fd);
        ::DeleteFileW(tmpPath.c_str());
        windowsFail(QStringLiteral("No se pudo guardar"), tmp, err);
    }
    ::_close(fd);
    if (!::MoveFileExW(tmpPath.c_str(), windows::nativePath(target).c_str(), windows::replaceFlags())) {
        const DWORD err = ::GetLastError();
        ::DeleteFileW(tmpPath.c_str());
        windowsFail(QStringLiteral("No se pudo reemplazar"), target, err);
    }
}
#endif
} // namespace

bool syncToDisk(int handle)
{
#ifdef _WIN32
    return ::_commit(handle) == 0; // FlushFileBuffers on the descriptor's file
#else
    return ::fsync(handle) == 0;
#endif
}

void syncFolder(const QString &folder)
{
#ifdef _WIN32
    // Windows cannot flush a folder's entry list; the write-through move of
    // the atomic writer makes its rename durable instead.
    Q_UNUSED(folder);
#else
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#endif
}

void writeAtomic(const QString &target, const QByteArray &data, bool privateFile, const QString &temporary)
{
    writeAtomic(
        target, [&data](QIODevice &out) { return out.write(data) == data.size(); }, privateFile, temporary);
}

void writeAtomic(const QString &target, const std::function<bool(QIODevice &)> &write, bool privateFile,
                 const QString &temporary)
{
    const QString tmp =
        temporary.isEmpty() ? target + QLatin1Char('.') + core::newId() + QStringLiteral(".tmp") : temporary;
#ifdef _WIN32
    Q_UNUSED(privateFile);
    writeAtomicWindows(target, tmp, !temporary.isEmpty(), write);
#else
    const QByteArray tmpName = QFile::encodeName(tmp);
    const int exclusive = temporary.isEmpty() ? O_EXCL : O_TRUNC;
    const int fd = ::open(tmpName.constData(), O_WRONLY | O_CREAT | exclusive | O_CLOEXEC, privateFile ? 0600 : 0644);
    if (fd < 0)
        ioFail(QStringLiteral("No se pudo crear"), tmp, errno);
    if (const std::optional<QString> reason = writeThrough(fd, write)) {
        ::close(fd);
        ::unlink(tmpName.constData());
        throw IoError(QStringLiteral("No se pudo escribir %1: %2").arg(tmp, *reason));
    }
    if (::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        ::unlink(tmpName.constData());
        ioFail(QStringLiteral("No se pudo guardar"), tmp, err);
    }
    ::close(fd);
    if (::rename(tmpName.constData(), QFile::encodeName(target).constData()) != 0) {
        const int err = errno;
        ::unlink(tmpName.constData());
        ioFail(QStringLiteral("No se pudo reemplazar"), target, err);
    }
    syncFolder(QFileInfo(target).absolutePath());
#endif
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw IoError(QStringLiteral("No se pudo leer %1: %2").arg(path, f.errorString()));
    return f.readAll();
}

QString appSupportDir()
{
    const QString chosen = qEnvironmentVariable("VELORA_HOME");
    if (!chosen.isEmpty()) {
        // A folder named by the person is made only where its own folder is:
        // one on a disk that is not connected is not made on another one.
        QDir().mkdir(chosen);
        return chosen;
    }
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/velora");
    QDir().mkpath(dir);
    return dir;
}

QString assetDir()
{
    const QString env = qEnvironmentVariable("VELORA_ASSET_DIR");
    if (!env.isEmpty())
        return env;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/data/assets");
}

} // namespace core::files

namespace core::utf8 {
bool decode(const QByteArray &bytes, QString &out)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    out = decoder.decode(bytes);
    return !decoder.hasError();
}
} // namespace core::utf8
