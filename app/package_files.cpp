#include "package_files.h"

#include "core/files.h"
#include "file_removal.h"

#include <QRegularExpression>

PackageFiles &PackageFiles::instance()
{
    static PackageFiles files;
    return files;
}

QString PackageFiles::imageRoot() { return core::files::appSupportDir() + QStringLiteral("/received"); }

QCoro::Task<void> PackageFiles::discardImages(QString id)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]+-[0-9]+")));
    if (!pattern.match(id).hasMatch())
        co_return;
    co_await file_removal::removeTree(imageRoot() + QLatin1Char('/') + id);
}
