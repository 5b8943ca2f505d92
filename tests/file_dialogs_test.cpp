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
#include <QAbstractItemView>
#include <QFileInfo>
#include <QLineEdit>
#include <QLocale>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Finds the dialog among the application's top-level windows, skipping hidden ones so that an
// earlier, closed dialog is not taken for the new one. Null means that none is up yet, which is
// why the tests poll it.
QFileDialog *shownDialog()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<QFileDialog *>(w); d && d->isVisible())
            return d;
    return nullptr;
}

// Extensions are given without a dot or star; the dialog turns this group into the filter "Velora
// (*.velora)".
const std::vector<file_dialogs::TypeGroup> kGroups{{QStringLiteral("Velora"), {QStringLiteral("velora")}}};

TEST(FileDialogs, SaveAddsTheExtensionItselfAndCancelGivesNothing)
{
    const QString dir = test_env::freshDir(QStringLiteral("dialogs"));
    // The call returns a task while the dialog is still open, so the test can work the dialog
    // first and collect the result afterwards.
    auto task = file_dialogs::saveLocation(QStringLiteral("Velora copia 2025-03-05.velora"), kGroups);
    ASSERT_TRUE(test_env::waitUntil([] { return shownDialog() != nullptr; }));
    QFileDialog *dialog = shownDialog();
    EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("Velora (*.velora)")});
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    // This is the object name of the field in Qt's own dialog; a native system dialog would have
    // no such child.
    auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), QStringLiteral("Velora copia 2025-03-05.velora"));
    dialog->setDirectory(dir);
    name->setText(QStringLiteral("notas"));
    // QFileDialog keeps accept protected, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(dialog, "accept");
    EXPECT_EQ(wait_task::wait(std::move(task)), dir + QStringLiteral("/notas.velora"));

    auto cancelled = file_dialogs::saveLocation(QStringLiteral("x.velora"), kGroups);
    ASSERT_TRUE(test_env::waitUntil([] { return shownDialog() != nullptr; }));
    shownDialog()->reject();
    // Cancelling gives an empty optional, which a caller can tell apart from any path.
    EXPECT_EQ(wait_task::wait(std::move(cancelled)), std::nullopt);
}

TEST(FileDialogs, OpenGivesTheChosenFile)
{
    const QString dir = test_env::freshDir(QStringLiteral("dialogs-open"));
    // The file has to exist beforehand, since the dialog in ExistingFile mode does not accept a
    // missing name.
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

TEST(FileDialogs, OpenWhereTheLastFileWasChosenAndListInTheAppsWords)
{
    // The app in Spanish (the toolkit's default locale), whatever the system's.
    QLocale::setDefault(QLocale(QLocale::Spanish));
    const QString dir = test_env::freshDir(QStringLiteral("dialogs-last"));
    ASSERT_TRUE(QDir(dir).mkpath(QStringLiteral("apuntes")));
    QFile f(dir + QStringLiteral("/clase.velora"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    auto task = file_dialogs::show({file_dialogs::Request::Kind::openOne, QString(), kGroups});
    ASSERT_TRUE(test_env::waitUntil([] { return shownDialog() != nullptr; }));
    QFileDialog *dialog = shownDialog();
    dialog->setDirectory(dir);
    // The folder's row: its type in the app's words, its date as the app writes dates.
    auto *view = dialog->findChild<QAbstractItemView *>(QStringLiteral("treeView"));
    ASSERT_NE(view, nullptr);
    // Reads the type and date columns (2 and 3) of the "apuntes" folder. The list is empty until
    // that row has appeared, so it can be polled.
    const auto row = [view]() -> QStringList {
        QAbstractItemModel *model = view->model();
        for (int r = 0; r < model->rowCount(view->rootIndex()); ++r)
            if (model->index(r, 0, view->rootIndex()).data().toString() == QLatin1String("apuntes"))
                return {model->index(r, 2, view->rootIndex()).data().toString(),
                        model->index(r, 3, view->rootIndex()).data().toString()};
        return {};
    };
    // Qt's file model reads folders in the background, so the row may arrive some time after
    // setDirectory.
    ASSERT_TRUE(test_env::waitUntil([&] { return !row().isEmpty(); }));
    EXPECT_EQ(row().value(0), QStringLiteral("Carpeta"));
    // The expected date uses the default locale set above, so both sides follow Spanish rules on
    // any system.
    EXPECT_EQ(row().value(1), QLocale().toString(QFileInfo(dir + QStringLiteral("/apuntes")).lastModified(), QLocale::ShortFormat));
    // The name typed, and Enter, as a person picks it.
    auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    QTest::keyClicks(name, QStringLiteral("clase.velora"));
    QTest::keyClick(name, Qt::Key_Return);
    // A failure ends the test here, because the rest depends on this choice having been
    // remembered.
    ASSERT_EQ(wait_task::wait(std::move(task)), QStringList{dir + QStringLiteral("/clase.velora")});

    // The next dialog, of another kind, opens in that folder; so does the
    // next request answered by a test.
    auto save = file_dialogs::saveLocation(QStringLiteral("copia.velora"), kGroups);
    ASSERT_TRUE(test_env::waitUntil([] { return shownDialog() != nullptr; }));
    // The folder comes from the file opened before, although this is a save dialog and was given
    // just a name.
    EXPECT_EQ(shownDialog()->directory().absolutePath(), dir);
    shownDialog()->reject();
    EXPECT_EQ(wait_task::wait(std::move(save)), std::nullopt);
    QString asked;
    // The reply writes to a local variable, so it must be removed before the test returns.
    file_dialogs::setForTests([&asked](const file_dialogs::Request &request) {
        asked = request.folder;
        return QStringList();
    });
    // The request names no folder, so the one the reply sees was filled in on the way.
    EXPECT_EQ(wait_task::wait(file_dialogs::show({})), QStringList());
    file_dialogs::setForTests({});
    EXPECT_EQ(asked, dir);
}

} // namespace
