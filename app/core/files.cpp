/*
 * Replaces files so that a reader finds either the old content or the new, and supplies the
 * program's data and asset folders and a strict UTF-8 decoder. writeAtomic() writes a temporary
 * file, syncs it, renames it over the target and then syncs the folder; a failure before the
 * rename takes effect removes the temporary and throws IoError.
 */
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
#include <fcntl.h>
#include <unistd.h>

namespace core::files {

namespace {
// The caller passes errno as it was right after the failed call, because close() and unlink() may
// overwrite it.
[[noreturn]] void ioFail(const QString &what, const QString &path, int err)
{
    throw IoError(QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(err))));
}
} // namespace

void syncFolder(const QString &folder)
{
    // A new directory entry reaches the disk only when the folder itself is synced. Failure is
    // passed over, as the file is already in place by then.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

void writeAtomic(const QString &target, const QByteArray &data, bool privateFile, const QString &temporary)
{
    // The made-up name lies beside the target because rename() works only within one file system.
    const QString tmp =
        temporary.isEmpty() ? target + QLatin1Char('.') + core::newId() + QStringLiteral(".tmp") : temporary;
    const QByteArray tmpName = QFile::encodeName(tmp);
    // A made-up name must be new; a name the caller chose may be left from an earlier run and is
    // emptied.
    const int exclusive = temporary.isEmpty() ? O_EXCL : O_TRUNC;
    const int fd = ::open(tmpName.constData(), O_WRONLY | O_CREAT | exclusive | O_CLOEXEC, privateFile ? 0600 : 0644);
    if (fd < 0)
        ioFail(QStringLiteral("No se pudo crear"), tmp, errno);
    const char *p = data.constData();
    qsizetype left = data.size();
    // write() may take only part of the data, or be interrupted by a signal before taking any.
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int err = errno;
            ::close(fd);
            ::unlink(tmpName.constData());
            ioFail(QStringLiteral("No se pudo escribir"), tmp, err);
        }
        p += n;
        left -= n;
    }
    // Synced before the rename, or a power loss could leave the target's name on a file without
    // its content.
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
    QString dir = qEnvironmentVariable("VELORA_HOME");
    if (dir.isEmpty()) {
        dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/velora");
    }
    // Creates the folder with its parents; one that exists is left as it is.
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
    // out is overwritten in both cases; after a false it holds replacement characters where the
    // bytes were invalid.
    out = decoder.decode(bytes);
    return !decoder.hasError();
}
} // namespace core::utf8
