#include "file_dialogs.h"

#include "app_language.h"

#include <QApplication>
#include <QFileDialog>
#include <QPointer>

#include <qcoro/qcorosignal.h>

namespace file_dialogs {

namespace {

Answer &testAnswer()
{
    static Answer answer;
    return answer;
}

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
    if (testAnswer())
        co_return testAnswer()(request);

    QPointer<QFileDialog> dialog = new QFileDialog(QApplication::activeWindow());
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
    co_return chosen;
}

QCoro::Task<std::optional<QString>> saveLocation(QString suggestedName, std::vector<TypeGroup> groups)
{
    Request request{Request::Kind::save, std::move(suggestedName), std::move(groups)};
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
