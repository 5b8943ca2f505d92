/*
 * Copies package files between the places a user picks and temporary folders, and clears out old
 * ones. A package coming in, whether from incomingPath or from the open dialog, goes through
 * _copyToTemp, so later work reads the copy and not the user's own file. Going out, outgoing()
 * gives a path to write the package to, and save() takes a written file to the chosen place. The
 * copying, sweeping and folder making run in core::onWorker lambdas that capture their values by
 * copy, and a step that fails there throws IoError through ioFail.
 */
#include "package_files.h"

#include "core/clock.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/fs_path.h"
#include "core/worker.h"
#include "file_dialogs.h"
#include "file_removal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <filesystem>
#include <system_error>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

using core::files::fsPath;

std::vector<file_dialogs::TypeGroup> veloraFiles() { return {{QStringLiteral("Velora"), {QStringLiteral("velora")}}}; }

[[noreturn]] void ioFail(const QString &what, const QString &path, const QString &why = QString())
{
    // The arg() overload taking several strings fills the places in one pass, so a path that
    // itself contains "%2" is left as it is.
    throw IoError(why.isEmpty() ? QStringLiteral("%1 %2").arg(what, path) : QStringLiteral("%1 %2: %3").arg(what, path, why));
}

// A new folder in the temporary folder whose name begins with prefix.
QString newTempFolder(const QString &prefix)
{
    // The constructor creates the folder at once, with the X's replaced by random characters, so
    // each call gets a folder of its own.
    QTemporaryDir dir(QDir::tempPath() + QLatin1Char('/') + prefix + QStringLiteral("XXXXXX"));
    if (!dir.isValid())
        ioFail(QStringLiteral("No se pudo crear una carpeta temporal en"), QDir::tempPath(), dir.errorString());
    // Without this the folder would be deleted when dir goes out of scope, before the caller could
    // use the path.
    dir.setAutoRemove(false);
    return dir.path();
}

// QFile::copy() refuses to overwrite, so "to" must not exist yet; both callers make a new name for
// it.
void copyFile(const QString &from, const QString &to)
{
    QFile source(from);
    if (!source.copy(to))
        ioFail(QStringLiteral("No se pudo copiar"), from, source.errorString());
}

// The entry's own modification time (a link's, not what it points to).
qint64 modifiedMs(const QFileInfo &entry)
{
#ifdef Q_OS_UNIX
    // lstat() describes a link itself, where stat() would follow it. If the call fails, the time
    // Qt reports is used.
    struct stat st;
    if (::lstat(QFile::encodeName(entry.absoluteFilePath()).constData(), &st) == 0)
        return qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
#endif
    return entry.lastModified().toMSecsSinceEpoch();
}

} // namespace

PackageFiles &PackageFiles::instance()
{
    static PackageFiles files;
    return files;
}

QString PackageFiles::imageRoot() { return core::files::appSupportDir() + QStringLiteral("/received"); }

QCoro::Task<void> PackageFiles::discardImages(QString id)
{
    // The whole id has to match, because it becomes part of a path that is deleted recursively:
    // "12-34" passes, "../12-34" does not.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]+-[0-9]+")));
    if (!pattern.match(id).hasMatch())
        co_return;
    QCoro::Task<void> removal = file_removal::removeTree(imageRoot() + QLatin1Char('/') + id);
    co_await std::move(removal);
}

QString PackageFiles::fileName(const QString &title)
{
    QString name = title;
    for (QChar &c : name) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == u'\\' || u == u'/' || u == u':' || u == u'*' || u == u'?' || u == u'"' || u == u'<'
            || u == u'>' || u == u'|')
            c = QLatin1Char('_');
    }
    // Control characters are "_" by now, so a leading tab stays as "_" while plain spaces at the
    // ends go.
    name = name.trimmed();
    if (name.isEmpty())
        name = QStringLiteral("Velora");
    // The extension is added later by outgoing(), so the finished name can reach 87 units.
    return name.left(80);
}

QCoro::Task<QString> PackageFiles::_copyToTemp(QString file)
{
    QCoro::Task<QString> task = core::onWorker([file] {
        const QString folder = newTempFolder(QStringLiteral("velora-in-"));
        const QString copy = folder + QStringLiteral("/received.velora");
        copyFile(file, copy);
        return copy;
    });
    co_return co_await std::move(task);
}

QCoro::Task<std::optional<QString>> PackageFiles::takeIncoming()
{
    const std::optional<QString> path = incomingPath;
    // Cleared before the first suspension, so a second call made while the copy runs finds
    // nothing. A path that is not a file is dropped as well.
    incomingPath.reset();
    if (!path || !QFileInfo(*path).isFile())
        co_return std::nullopt;
    QCoro::Task<QString> task = _copyToTemp(*path);
    co_return co_await std::move(task);
}

QCoro::Task<std::optional<QString>> PackageFiles::open()
{
    file_dialogs::Request request{file_dialogs::Request::Kind::openOne, QString(), veloraFiles(), {}};
    QCoro::Task<QStringList> dialog = file_dialogs::show(std::move(request));
    const QStringList chosen = co_await std::move(dialog);
    if (chosen.isEmpty())
        co_return std::nullopt;
    QCoro::Task<QString> task = _copyToTemp(chosen.front());
    co_return co_await std::move(task);
}

QCoro::Task<bool> PackageFiles::save(QString file)
{
    QCoro::Task<std::optional<QString>> dialog = file_dialogs::saveLocation(QFileInfo(file).fileName(), veloraFiles());
    std::optional<QString> chosen = co_await std::move(dialog);
    if (!chosen)
        co_return false;
    QString target = *chosen;
    // "Notas.VELORA" stays as it is; "Notas.zip" becomes "Notas.zip.velora".
    if (!target.endsWith(QStringLiteral(".velora"), Qt::CaseInsensitive))
        target += QStringLiteral(".velora");
    QCoro::Task<bool> task = core::onWorker([file, target] {
        // Copied beside the target first, so that a failed copy leaves an
        // existing file as it was.
        const QString part = target + QLatin1Char('.') + core::newId() + QStringLiteral(".tmp");
        copyFile(file, part);
        std::error_code error;
        // Both paths are in one folder, so the finished copy takes the target's place by a rename,
        // with no second copy of the data.
        std::filesystem::rename(fsPath(part), fsPath(target), error);
        if (error) {
            // Must come before ioFail(), which does not return; otherwise the ".tmp" file would
            // stay beside the target.
            QFile::remove(part);
            ioFail(QStringLiteral("No se pudo guardar"), target, QString::fromStdString(error.message()));
        }
        return true;
    });
    co_return co_await std::move(task);
}

QCoro::Task<QString> PackageFiles::outgoing(QString title)
{
    // Microseconds become milliseconds, the unit modifiedMs() returns.
    const qint64 now = core::clock::nowMicros() / 1000;
    const QString name = fileName(title) + QStringLiteral(".velora");
    QCoro::Task<QString> task = core::onWorker([now, name] {
        const QString root = QDir::tempPath() + QStringLiteral("/velora-out");
        QDir dir(root);
        if (dir.exists()) {
            // Leaving out "." and ".." matters: the loop deletes recursively, and they name the
            // root itself and the folder above it.
            const QFileInfoList entries =
                dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
            for (const QFileInfo &entry : entries) {
                // With now at 200000000 the limit is 113600000: an entry of exactly that time
                // stays, one a millisecond older goes.
                if (modifiedMs(entry) >= now - outgoingLifeSeconds * 1000)
                    continue;
                // A link goes itself, never what it points to.
                std::error_code error;
                std::filesystem::remove_all(fsPath(entry.absoluteFilePath()), error);
                if (error)
                    ioFail(QStringLiteral("No se pudo borrar"), entry.absoluteFilePath(),
                           QString::fromStdString(error.message()));
            }
        }
        // The id keeps packages with equal titles apart while the file name stays readable.
        const QString folder = root + QLatin1Char('/') + core::newId();
        if (!QDir().mkpath(folder))
            ioFail(QStringLiteral("No se pudo crear"), folder);
        return folder + QLatin1Char('/') + name;
    });
    co_return co_await std::move(task);
}

QCoro::Task<QString> PackageFiles::workspace()
{
    QCoro::Task<QString> task = core::onWorker([] { return newTempFolder(QStringLiteral("velora-read-")); });
    co_return co_await std::move(task);
}
