#include "file_dialogs.h"

#include "app_language.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QPointer>
#include <QStandardPaths>

#include <qcoro/qcorosignal.h>

namespace file_dialogs {

namespace {

Answer &testAnswer()
{
    static Answer answer;
    return answer;
}

// The folder of the last file chosen in a dialog of this run.
QString &lastFolder()
{
    static QString folder;
    return folder;
}

QString startFolder()
{
    if (!lastFolder().isEmpty() && QFileInfo(lastFolder()).isDir())
        return lastFolder();
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

void remember(const QStringList &chosen)
{
    if (!chosen.isEmpty())
        lastFolder() = QFileInfo(chosen.front()).absolutePath();
}

// What the dialog's list says a file is, in the app's language (the
// toolkit's own words are missing from some of its translations).
class TypeWords : public QFileIconProvider {
public:
    QString type(const QFileInfo &info) const override
    {
        if (info.isRoot())
            return app_language::tr(QStringLiteral("Unidad"));
        if (info.isDir())
            return app_language::tr(QStringLiteral("Carpeta"));
        const QString suffix = info.suffix();
        if (suffix.isEmpty())
            return app_language::tr(QStringLiteral("Archivo"));
        return app_language::tr(QStringLiteral("Archivo {0}")).replace(QLatin1String("{0}"), suffix.toUpper());
    }
};

// The list's sizes and dates written as the app writes them (the toolkit
// writes them in the system's language).
class AppLocaleColumns : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex &index, int role) const override
    {
        auto *files = qobject_cast<QFileSystemModel *>(sourceModel());
        if (!files || role != Qt::DisplayRole || (index.column() != 1 && index.column() != 3))
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        if (index.column() == 3)
            return QLocale().toString(files->lastModified(source), QLocale::ShortFormat);
        if (files->isDir(source))
            return QString();
        return QLocale().formattedDataSize(files->size(source));
    }
};

QStringList nameFilters(const std::vector<TypeGroup> &groups)
{
    QStringList filters;
    for (const TypeGroup &group : groups) {
        QStringList patterns;
        for (const QString &extension : group.extensions)
            patterns << QStringLiteral("*.") + extension;
        filters << QStringLiteral("%1 (%2)").arg(app_language::tr(group.label), patterns.join(u' '));
    }
    return filters;
}

} // namespace

void setForTests(Answer answer) { testAnswer() = std::move(answer); }

QCoro::Task<QStringList> show(Request request)
{
    request.folder = startFolder();
    if (testAnswer()) {
        const QStringList chosen = testAnswer()(request);
        remember(chosen);
        co_return chosen;
    }

    QPointer<QFileDialog> dialog = new QFileDialog(QApplication::activeWindow());
#ifndef Q_OS_WIN
    // Here the toolkit's own dialog, which follows the app's language; the
    // platform's would follow the system's. (Windows' dialog stays, in the
    // language the person chose for Windows.)
    static TypeWords words;
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setIconProvider(&words);
    dialog->setProxyModel(new AppLocaleColumns(dialog));
#endif
    dialog->setDirectory(request.folder);
    dialog->setNameFilters(nameFilters(request.groups));
    switch (request.kind) {
    case Request::Kind::openOne:
        dialog->setFileMode(QFileDialog::ExistingFile);
        break;
    case Request::Kind::openMany:
        dialog->setFileMode(QFileDialog::ExistingFiles);
        break;
    case Request::Kind::save:
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        // As the platform dialogs do, a name typed without an extension gets
        // the first one offered.
        if (!request.groups.empty() && !request.groups.front().extensions.isEmpty())
            dialog->setDefaultSuffix(request.groups.front().extensions.front());
        dialog->selectFile(request.suggestedName);
        break;
    }
    dialog->open();
    auto finished = qCoro(dialog.data(), &QFileDialog::finished);
    const int result = co_await std::move(finished);
    QStringList chosen;
    if (dialog) {
        if (result == QDialog::Accepted)
            chosen = dialog->selectedFiles();
        dialog->deleteLater();
    }
    remember(chosen);
    co_return chosen;
}

QCoro::Task<std::optional<QString>> saveLocation(QString suggestedName, std::vector<TypeGroup> groups)
{
    Request request{Request::Kind::save, std::move(suggestedName), std::move(groups), {}};
    QCoro::Task<QStringList> dialog = show(std::move(request));
    const QStringList chosen = co_await std::move(dialog);
    if (chosen.isEmpty())
        co_return std::nullopt;
    co_return chosen.front();
}

QString safeFileName(const QString &name)
{
    QString safe = name;
    for (QChar &c : safe)
        if (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control)
            c = u'-';
    return safe;
}

} // namespace file_dialogs
