// The real file dialogs, driven as a person would: a name typed without its
// extension gets it from the dialog (which then asks before replacing a file
// of the final name); cancelling gives nothing.
#include "file_dialogs.h"

#include "support/test_env.h"
#include "support/wait_task.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

QFileDialog *shownDialog()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<QFileDialog *>(w); d && d->isVisible())
            return d;
    return nullptr;
}

const std::vector<file_dialogs::TypeGroup> kGroups{{QStringLiteral("Velora"), {QStringLiteral("velora")}}};

TEST(FileDialogs, SaveAddsTheExtensionItselfAndCancelGivesNothing)
{
    const QString dir = test_env::freshDir(QStringLiteral("dialogs"));
    auto task = file_dialogs::saveLocation(QStringLiteral("Velora copia 2025-03-05.velora"), kGroups);
    ASSERT_TRUE(test_env::waitUntil([] { return shownDialog() != nullptr; }));
    QFileDialog *dialog = shownDialog();
    EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("Velora (*.velora)")});
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), QStringLiteral("Velora copia 2025-03-05.velora"));
    dialog->setDirectory(dir);
    name->setText(QStringLiteral("notas"));
    QMetaObject::invokeMethod(dialog, "accept");
    EXPECT_EQ(wait_task::wait(std::move(task)), dir + QStringLiteral("/notas.velora"));

    auto cancelled = file_dialogs::saveLocation(QStringLiteral("x.velora"), kGroups);
    ASSERT_TRUE(test_env::waitUntil([] { return shownDialog() != nullptr; }));
    shownDialog()->reject();
    EXPECT_EQ(wait_task::wait(std::move(cancelled)), std::nullopt);
}

TEST(FileDialogs, OpenGivesTheChosenFile)
{
    const QString dir = test_env::freshDir(QStringLiteral("dialogs-open"));
    QFile f(dir + QStringLiteral("/clase.velora"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    auto task = file_dialogs::show({file_dialogs::Request::Kind::openOne, QString(), kGroups});
    ASSERT_TRUE(test_env::waitUntil([] { return shownDialog() != nullptr; }));
    QFileDialog *dialog = shownDialog();
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    dialog->setDirectory(dir);
    dialog->selectFile(dir + QStringLiteral("/clase.velora"));
    QMetaObject::invokeMethod(dialog, "accept");
    EXPECT_EQ(wait_task::wait(std::move(task)), QStringList{dir + QStringLiteral("/clase.velora")});
}

} // namespace
