#include "import/import_files.h"

#include "core/files.h"
#include "file_removal.h"

#include <QRegularExpression>

ImportFiles &ImportFiles::instance()
{
    static ImportFiles files;
    return files;
}

QString ImportFiles::root() { return core::files::appSupportDir() + QStringLiteral("/pdf-imports"); }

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
