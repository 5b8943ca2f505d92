#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class QIODevice;

// File-system foundations: the one atomic writer and the known folders.
namespace core::files {

// Writes data to "<target>.<id>.tmp" (or to the temporary path given, replacing
// a file left there), flushes and syncs it, renames it over target and syncs
// the folder. With privateFile the file is created readable and writable by
// the user alone (mode 0600). Throws IoError; on failure the temporary file is
// removed and target is untouched.
void writeAtomic(const QString &target, const QByteArray &data, bool privateFile = false,
                 const QString &temporary = QString());
// The same for a file that `write` writes into the device it is given as it
// makes it, so that it is never whole in memory; false from `write` fails the
// writing like a failed write.
void writeAtomic(const QString &target, const std::function<bool(QIODevice &out)> &write, bool privateFile = false,
                 const QString &temporary = QString());

// Reads a whole file; throws IoError when it cannot be read.
QByteArray readAll(const QString &path);

// Flushes the data of an open file (its descriptor, as QFile::handle gives
// it) to disk; false when that fails.
bool syncToDisk(int handle);

// Syncs a folder's entry list to disk (after renames and deletions).
void syncFolder(const QString &folder);

// The application-support folder: $VELORA_HOME when set, else the platform's
// per-user data folder. Created when missing (the one $VELORA_HOME names
// only when the folder it lies in is there).
QString appSupportDir();
// The asset folder beside the application library ($VELORA_ASSET_DIR overrides).
QString assetDir();

} // namespace core::files

namespace core::utf8 {
// Strict UTF-8 decoding: false when the bytes are not well-formed UTF-8.
bool decode(const QByteArray &bytes, QString &out);
} // namespace core::utf8
