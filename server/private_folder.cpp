/*
 * Checks or creates a folder that no user but the server's own may write to. A missing folder is
 * made together with its parents, and then a new and an old folder go through the same type, owner
 * and mode checks, with IoError for whatever fails.
 */
#include "private_folder.h"

#include "core/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace server {

void ensurePrivateFolder(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    struct stat st{};
    if (::stat(path.constData(), &st) != 0) {
        const QString parent = QFileInfo(folder).absolutePath();
        // EEXIST is accepted because another process may make the folder between the two calls.
        // The stat that follows fills st again, so the checks below judge what is there now,
        // whoever made it.
        if (errno != ENOENT || !QDir().mkpath(parent)
            || (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) || ::stat(path.constData(), &st) != 0)
            throw IoError(QStringLiteral("cannot create the folder %1").arg(folder));
    }
    if (!S_ISDIR(st.st_mode))
        throw IoError(QStringLiteral("%1 is not a folder").arg(folder));
    if (st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        throw IoError(QStringLiteral("the folder %1 can be written by other users (mode %2, owner %3): make it the "
                                     "server user's alone (chmod 700) or choose another folder")
                          .arg(folder)
                          .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'))
                          .arg(st.st_uid));
}

} // namespace server
