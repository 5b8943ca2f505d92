#include "import/import_files.h"

#include "core/clock.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/worker.h"
#include "file_removal.h"

#include <QDir>
#include <QRegularExpression>

ImportFiles &ImportFiles::instance()
{
    static ImportFiles files;
    return files;
}

QString ImportFiles::root() { return core::files::appSupportDir() + QStringLiteral("/pdf-imports"); }

QString ImportFiles::newImportId() { return core::newId(); }

QCoro::Task<std::pair<QString, QString>> ImportFiles::create()
{
    const QString id = newImportId();
    const QString folder = root() + QLatin1Char('/') + id;
    QCoro::Task<bool> made = core::onWorker([folder] {
        if (!QDir().mkpath(folder))
            throw IoError(QStringLiteral("cannot create ") + folder);
        return true;
    });
    co_await made;
    co_return std::make_pair(id, folder);
}

QCoro::Task<QString> ImportFiles::writePage(QString folder, int n, QByteArray png)
{
    const QString temporary = folder + QStringLiteral("/page-%1.tmp").arg(n);
    const QString target = folder + QStringLiteral("/page-%1.png").arg(n);
    QCoro::Task<bool> written = core::onWorker([temporary, target, png] {
        core::files::writeAtomic(target, png, false, temporary);
        return true;
    });
    co_await written;
    co_return target;
}

bool ImportFiles::_valid(const QString &id)
{
    // Whole-text matches: "$" alone would also accept a trailing line break.
    static const QRegularExpression windowsId(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]+-[0-9]+")));
    static const QRegularExpression androidId(QRegularExpression::anchoredPattern(QStringLiteral("[a-f0-9-]{36}")));
    return windowsId.match(id).hasMatch() || androidId.match(id).hasMatch();
}

QCoro::Task<void> ImportFiles::discard(QString id)
{
    if (!_valid(id))
        co_return;
    co_await file_removal::removeTree(root() + QLatin1Char('/') + id);
}

namespace import_files {

QString importTitle(const QString &pathOrName)
{
    const qsizetype slash = std::max(pathOrName.lastIndexOf(QLatin1Char('/')), pathOrName.lastIndexOf(QLatin1Char('\\')));
    QString name = pathOrName.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        name.truncate(dot);
    name = name.trimmed();
    if (name.isEmpty())
        return QStringLiteral("Importado");
    return name.left(150);
}

} // namespace import_files
