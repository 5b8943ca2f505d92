// Sending and receiving packages as a person does: progress, the missing
// pictures question, the save and open dialogs (a stand-in answers), the
// preview sheet and the summary; package files in their temporary folders.
#include "screens/share/share_flow.h"

#include "app_language.h"
#include "controller.h"
#include "core/files.h"
#include "core/timers.h"
#include "file_dialogs.h"
#include "screens/share/package_preview.h"
#include "share_package.h"
#include "share_package_fixture.h"
#include "storage.h"
#include "support/test_env.h"
#include "support/wait_task.h"
#include "ui/components/app_button.h"
#include "ui/components/app_dialog.h"
#include "ui/components/app_text.h"
#include "ui/components/inline_message.h"
#include "ui/components/snack_bar.h"
#include "ui/overlay_host.h"
#include "ui/theme.h"
#include "ui/widget_fixture.h"

#include <QDirIterator>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using json::Object;
using json::Value;
using namespace package_fixture;
using wait_task::wait;

namespace {

// Puts the share flow on a real store and controller while taking away what a test cannot answer.
// TMPDIR points to a fresh folder, so whatever the flow leaves behind can be listed, and file
// dialogs are replaced by a function fed from the queue in answers. A test pushes its answers
// first, runs the flow, then looks at requests, the snack message and tempFiles().
class ShareFlowTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        // Kept so that TearDown can put the variable back; it belongs to the whole process, and
        // tests that run later would otherwise write into this test's folder.
        _oldTmp = qgetenv("TMPDIR");
        tmp = test_env::freshDir(QStringLiteral("tmp"));
        qputenv("TMPDIR", tmp.toUtf8());
        // Each dialog request is recorded, then answered with the front of the queue. An empty
        // queue gives an empty list, which the flow takes as a cancelled dialog, so a test cancels
        // simply by pushing no answer.
        file_dialogs::setForTests([this](const file_dialogs::Request &r) {
            requests.push_back(r);
            if (answers.empty())
                return QStringList();
            QStringList a = answers.front();
            answers.pop_front();
            return a;
        });
        home = test_env::freshDir(QStringLiteral("device"));
        sample = package_fixture::sample(home);
        // The third page's picture is here too, so nothing is missing.
        writePng(*sample.biology->pages[2]->pdfImage, Qt::yellow);
        store = FileLibraryStore::at(home + QStringLiteral("/library"));
        // Loading is awaited before the controller gets the store, and the changed() and flush()
        // pair below finishes the first save, so no write of the initial library is still running
        // when the test body starts.
        wait(store->load());
        controller = std::make_unique<NotesController>(store, sample.library);
        controller->changed();
        wait(controller->flush());
    }
    void TearDown() override
    {
        // The installed function captures this fixture, so it has to be taken out before the
        // fixture is destroyed.
        file_dialogs::setForTests({});
        qputenv("TMPDIR", _oldTmp);
        controller.reset();
        UiTest::TearDown();
    }

    core::OverlayHost *host() { return core::OverlayHost::of(window.get()); }
    // An empty string means that no snack message is up, so comparing with QString() checks that
    // the flow stayed silent.
    QString snack()
    {
        SnackBar *bar = host()->currentSnack();
        return bar ? bar->messageText()->shownText() : QString();
    }
    // Gives null when no child has that name, and the tests use this to check absence as well as
    // presence. The lookup goes through window at the moment of the call, so it follows a test
    // that replaces the window.
    template <class W = AppButton>
    W *find(const char *name)
    {
        return window->findChild<W *>(QLatin1String(name));
    }
    void click(const char *name)
    {
        AppButton *b = find(name);
        // A fatal assertion leaves just this helper: the failure is recorded, but the calling test
        // goes on with its next line.
        ASSERT_NE(b, nullptr) << name;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // Every file left in the temporary folder.
    QStringList tempFiles() const
    {
        QStringList out;
        // Folders are listed along with files, so an empty folder left behind also makes the list
        // non-empty. Paths are relative to tmp: cutting tmp.size() + 1 characters removes the
        // folder and its slash.
        QDirIterator it(tmp, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            out.append(it.next().mid(tmp.size() + 1));
        return out;
    }
    // Runs one of the package writers to its end and returns the path. The package goes under
    // home, not tmp, so it does not show up in tempFiles().
    QString packageOf(const std::function<QCoro::Task<PackageWriteResult>(QString)> &write, const QString &name)
    {
        const QString file = home + QLatin1Char('/') + name;
        wait(write(file));
        return file;
    }
    // A temporary copy of a package, as the open dialog or the command line hands one over.
    QString incomingCopy(const QString &file)
    {
        // takeIncoming() picks up the path set here and its result is dereferenced at once, so the
        // file must exist. What comes back is the copy that receivePackage() is handed and later
        // clears away; the package at the given path is left for further copies.
        PackageFiles::instance().incomingPath = file;
        return *wait(PackageFiles::instance().takeIncoming());
    }

    QString tmp;
    QString home;
    Sample sample;
    std::shared_ptr<FileLibraryStore> store;
    std::unique_ptr<NotesController> controller;
    // Every dialog request since SetUp in order, so a test can tell both what was offered and that
    // no dialog opened at all.
    std::vector<file_dialogs::Request> requests;
    // Consumed from the front, one entry per dialog; each entry is the full list of paths that
    // dialog returns.
    std::deque<QStringList> answers;

private:
    QByteArray _oldTmp;
};

TEST_F(ShareFlowTest, ABackupIsOfferedUnderItsDateAndSavedWithTheExtension)
{
    // The clock stands still at a known local time. The suggested name takes its date from it, and
    // lastBackupAt can be compared for equality with now() further down only because time does not
    // move in between.
    test_env::FakeClock clock(core::DateTime::fromLocal(QDate(2025, 3, 5), QTime(9, 30)).micros());
    const QString chosen = home + QStringLiteral("/Mis copias/copia de marzo");
    // The dialog is replaced, so nobody has made this folder; it must exist before the package can
    // be saved into it.
    QDir().mkpath(QFileInfo(chosen).path());
    // The answer has no extension on purpose. The package is read back below from the same path
    // with .velora added, which shows that the flow completes the name itself.
    answers.push_back({chosen});
    const bool saved = wait(share_flow::backUpLibrary(window.get(), *controller));
    EXPECT_TRUE(saved);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, file_dialogs::Request::Kind::save);
    EXPECT_EQ(requests[0].suggestedName, QStringLiteral("Velora copia 2025-03-05.velora"));
    ASSERT_EQ(requests[0].groups.size(), 1u);
    EXPECT_EQ(requests[0].groups[0].extensions, QStringList{QStringLiteral("velora")});
    const VeloraPackage pkg =
        wait(share_package::readPackage(chosen + QStringLiteral(".velora"), test_env::freshDir(QStringLiteral("r"))));
    EXPECT_EQ(pkg.kind, PackageKind::backup);
    EXPECT_EQ(pkg.from, QStringLiteral("Ana")); // the library's name: nobody is signed in
    EXPECT_EQ(controller->library().lastBackupAt, core::DateTime::now());
    EXPECT_EQ(snack(), QStringLiteral("Copia guardada"));
    EXPECT_EQ(host()->modalCount(), 0); // the progress dialog closed
    // The filter looks for the text with its slash, so the velora-out folder itself is not
    // counted. The two hits are the folder made inside it for this package and the package file in
    // that folder.
    EXPECT_TRUE(tempFiles().filter(QStringLiteral("velora-out/")).size() == 2); // its folder and the package stay

    // Cancelled: nothing changes.
    controller->libraryForTests().lastBackupAt.reset();
    // The answer queue is empty by now, so the save dialog counts as cancelled. lastBackupAt was
    // cleared just before; otherwise the date from the first backup would still be there and the
    // check below could not tell the two runs apart.
    EXPECT_FALSE(wait(share_flow::backUpLibrary(window.get(), *controller)));
    EXPECT_EQ(controller->library().lastBackupAt, std::nullopt);
}

TEST_F(ShareFlowTest, MissingPicturesAreAskedAboutAndCancellingSavesNothing)
{
    app_language::appLanguage().setValue(QStringLiteral("en"));
    // Both document pages have lost their picture now.
    QFile::remove(sample.picture);
    // SetUp wrote this picture so that the other tests are not asked about it; with both files
    // gone the question has to count two pages.
    QFile::remove(*sample.biology->pages[2]->pdfImage);
    // The task is kept instead of awaited: it stops at the question, and waiting for it here would
    // hang because the click that answers it comes later in this same function.
    auto task = share_flow::shareNotebook(window.get(), *controller, sample.biology);
    ASSERT_TRUE(test_env::waitUntil([&] { return find<AppDialog>("missing-images") != nullptr; }));
    AppDialog *dialog = find<AppDialog>("missing-images");
    EXPECT_EQ(dialog->titleText()->shownText(), QStringLiteral("Missing images"));
    auto *text = qobject_cast<AppText *>(dialog->content());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->shownText(), QStringLiteral("2 PDF pages have no image on this device. They will go with their text only."));
    EXPECT_EQ(find("missing-images-go-on")->shownLabel(), QStringLiteral("Send anyway"));
    click("missing-images-cancel");
    // The false result comes from the question, not from a save dialog: requests is still empty
    // afterwards.
    EXPECT_FALSE(wait(std::move(task)));
    EXPECT_TRUE(requests.empty()) << "no save dialog after Cancel";

    // Going on saves the notebook without them.
    answers.push_back({home + QStringLiteral("/notebook.VELORA")});
    // The saved name pushed above ends in .VELORA. The file is later found under exactly that
    // name, so the extension is recognised whatever its case and is not added a second time.
    auto again = share_flow::shareNotebook(window.get(), *controller, sample.biology);
    ASSERT_TRUE(test_env::waitUntil([&] { return find("missing-images-go-on") != nullptr; }));
    click("missing-images-go-on");
    EXPECT_TRUE(wait(std::move(again)));
    EXPECT_EQ(requests.back().suggestedName, QStringLiteral("Biología celular.velora"));
    EXPECT_TRUE(QFileInfo::exists(home + QStringLiteral("/notebook.VELORA")));
    EXPECT_EQ(snack(), QStringLiteral("File saved"));
}

TEST_F(ShareFlowTest, TheProgressDialogCannotBeDismissed)
{
    auto progress = share_flow::_openProgress(window.get(), QStringLiteral("Abriendo archivo…"));
    ASSERT_EQ(host()->modalCount(), 1);
    core::ModalLayer *layer = host()->topModal();
    // A point in the corner of the layer, away from the dialog in its middle, where a click would
    // close a modal that can be dismissed.
    QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(4, 4));
    QTest::keyClick(layer, Qt::Key_Escape);
    // The condition cannot come true, so this just lets 50 ms pass. A dialog that was wrongly
    // closing gets the time to do so before the count is checked again.
    test_env::waitUntil([] { return false; }, 50);
    EXPECT_EQ(host()->modalCount(), 1);
    share_flow::_closeProgress(progress);
    // The layer may take a few event turns to go, so its removal is waited for rather than checked
    // at once.
    ASSERT_TRUE(test_env::waitUntil([&] { return host()->modalCount() == 0; }));
    share_flow::_closeProgress(progress); // already closed: nothing happens
}

TEST_F(ShareFlowTest, AFileThatIsNotAPackageIsRefusedAndItsCopiesGo)
{
    const QString pdf = home + QStringLiteral("/apuntes.velora");
    // The name has the right extension but the content starts like a PDF, so the refusal has to
    // come from reading the file, not from its name.
    writeFile(pdf, "%PDF-1.7\n");
    answers.push_back({pdf});
    wait(share_flow::openPackageFile(window.get(), *controller));
    EXPECT_EQ(requests.at(0).kind, file_dialogs::Request::Kind::openOne);
    EXPECT_EQ(snack(), QStringLiteral("Este archivo no es de Velora."));
    // The flow works on a copy in the temporary folder. On refusal that copy and its folder must
    // go; the paths still there are printed when the check fails.
    EXPECT_TRUE(tempFiles().isEmpty()) << tempFiles().join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(QFileInfo::exists(pdf)) << "the chosen file itself stays";
}

TEST(ShareFlowTexts, ARestoredBackupCountsNotebooksWithTheirOwnNumberInBothLanguages)
{
    VeloraPackage backup;
    backup.kind = PackageKind::backup;
    // Restored and skipped choose singular or plural independently. With {2, 1} the Spanish text
    // takes the plural "Se restauraron 2 cuadernos" and the singular "1 ya estaba", so one shared
    // plural switch would fail here. With skipped at 0 the second half is left out.
    const struct {
        int restored, skipped;
        const char *es, *en;
    } cases[] = {
        {1, 0, "Se restauró 1 cuaderno", "Restored 1 notebook"},
        {2, 1, "Se restauraron 2 cuadernos; 1 ya estaba en este dispositivo",
         "Restored 2 notebooks; 1 was already on this device"},
        {1, 3, "Se restauró 1 cuaderno; 3 ya estaban en este dispositivo",
         "Restored 1 notebook; 3 were already on this device"},
    };
    for (const auto &c : cases) {
        // The backup summary needs only the number of notebooks, so empty ones are enough.
        ImportResult result;
        for (int i = 0; i < c.restored; ++i)
            result.notebooks.push_back(std::make_shared<Notebook>());
        result.skipped = c.skipped;
        app_language::appLanguage().setValue(QStringLiteral("es"));
        EXPECT_EQ(share_flow::_summary(backup, result), QString::fromUtf8(c.es));
        app_language::appLanguage().setValue(QStringLiteral("en"));
        EXPECT_EQ(share_flow::_summary(backup, result), QString::fromUtf8(c.en));
    }
    // The language is shared by the whole process, and later tests compare Spanish texts, so it is
    // put back before leaving.
    app_language::appLanguage().setValue(QStringLiteral("es"));
}

// What a receive left out is named after what it brought, each kind with its
// count and why.
TEST(ShareFlowTexts, WhatAReceiveLeftOutIsNamedWithWhyInBothLanguages)
{
    VeloraPackage backup;
    backup.kind = PackageKind::backup;
    ImportResult result;
    result.notebooks = {std::make_shared<Notebook>(), std::make_shared<Notebook>()};
    // Kind, reason and count of each entry. The sentence lists them in this order, and the count
    // picks the form of the noun: 20 gives "materiales", 1 gives "intento".
    result.leftOut = {{RecordKind::studySet, LeftOutReason::notVerifiable, 20},
                      {RecordKind::attempt, LeftOutReason::unreadable, 1},
                      {RecordKind::practiceDraft, LeftOutReason::withoutOwner, 2}};
    EXPECT_EQ(share_flow::_summary(backup, result),
              QStringLiteral("Se restauraron 2 cuadernos. No llegaron: 20 materiales (no se pudo comprobar con sus "
                             "páginas); 1 intento (formato que Velora no lee); 2 borradores de práctica (sin su "
                             "cuaderno o material)."));
    app_language::appLanguage().setValue(QStringLiteral("en"));
    EXPECT_EQ(share_flow::_summary(backup, result),
              QStringLiteral("Restored 2 notebooks. Did not arrive: 20 materials (could not be checked against their "
                             "pages); 1 attempt (a form Velora does not read); 2 practice drafts (without its notebook "
                             "or material)."));
    app_language::appLanguage().setValue(QStringLiteral("es"));
}

TEST_F(ShareFlowTest, ABackupWhoseNotebooksAreAllHereRestoresWhatIsMissing)
{
    // The backup is written from the library that the controller already holds, so on receiving it
    // both notebooks are found to be here.
    const QString file = packageOf(
        [&](QString f) { return share_package::writeBackupPackage(sample.library, f, QStringLiteral("Ana")); },
        QStringLiteral("backup.velora"));
    auto task = share_flow::receivePackage(window.get(), *controller, incomingCopy(file));
    ASSERT_TRUE(test_env::waitUntil([&] { return find<PackagePreview>("package-preview") != nullptr; }));
    auto *preview = find<PackagePreview>("package-preview");
    EXPECT_EQ(preview->alreadyHere(), 2);
    EXPECT_EQ(preview->caption(), QStringLiteral("Copia de seguridad"));
    // What "Restaurar lo que falta" brings: nothing, everything is here.
    EXPECT_EQ(preview->countsLine(), QStringLiteral("0 cuadernos · 0 Materiales"));
    EXPECT_EQ(preview->leftOutLine(), QString());
    EXPECT_EQ(preview->senderLine(), QStringLiteral("De: Ana"));
    EXPECT_EQ(find("package-add")->shownLabel(), QStringLiteral("Restaurar lo que falta"));
    EXPECT_EQ(find("package-add-as-copies")->shownLabel(), QStringLiteral("Restaurar todo, con copias"));
    EXPECT_TRUE(find<InlineMessage>("package-backup-notice")->messageText()->shownText().startsWith(
        QStringLiteral("2 cuadernos ya están en este dispositivo")));
    // The plain button brings what is missing, which is nothing here, so the summary reads 0
    // restored and 2 skipped. Zero takes the plural form, and the library still has its two
    // notebooks.
    click("package-add");
    wait(std::move(task));
    EXPECT_EQ(snack(), QStringLiteral("Se restauraron 0 cuadernos; 2 ya estaban en este dispositivo"));
    EXPECT_EQ(controller->library().notebooks.size(), 2u);
    // A finished receive removes the incoming copy together with its folder.
    EXPECT_TRUE(tempFiles().isEmpty()) << tempFiles().join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(share_flow::_receiving());
}

TEST_F(ShareFlowTest, ReceivedNotebooksAndMaterialAreSummed)
{
    const QString notebook = packageOf(
        [&](QString f) { return share_package::writeNotebookPackage(sample.library, *sample.history, f, QString()); },
        QStringLiteral("historia.velora"));
    // A copy of the study set, so the changes below reach the package and not the library of the
    // sample.
    Object unverifiable = sample.library.studySets[0].as_object();
    // Every item now quotes evidence that is on no page. The preview still counts the 2 items in
    // the package, because it shows what was sent; the check against the pages comes on adding,
    // drops both, and gives the summary that nothing could be verified.
    for (Value &i : unverifiable["result"].as_object()["items"].as_array())
        i.as_object()["evidence"] = "nada de esto está en la página";
    const QString material = packageOf(
        [&](QString f) { return share_package::writeMaterialPackage(unverifiable, f, QString()); },
        QStringLiteral("quiz.velora"));

    const struct {
        QString file;
        QString caption;
        QString counts;
        QString summary;
    } cases[] = {
        {notebook, QStringLiteral("Te enviaron un cuaderno"), QStringLiteral("1 páginas · 1 Materiales"),
         QStringLiteral("Cuaderno agregado: «Historia»")},
        {material, QStringLiteral("Te enviaron material de estudio"), QStringLiteral("Quiz · 2 elementos"),
         QStringLiteral("El material no tenía elementos verificables.")},
    };
    core::timers::ManualTimers timers; // snack messages close when the test says
    for (const auto &c : cases) {
        SCOPED_TRACE(c.caption.toStdString());
        auto task = share_flow::receivePackage(window.get(), *controller, incomingCopy(c.file));
        ASSERT_TRUE(test_env::waitUntil([&] { return find<PackagePreview>("package-preview") != nullptr; }));
        auto *preview = find<PackagePreview>("package-preview");
        EXPECT_EQ(preview->caption(), c.caption);
        EXPECT_EQ(preview->countsLine(), c.counts);
        EXPECT_EQ(preview->senderLine(), QString()); // no sender: no line
        // The button for adding as copies belongs to backups that overlap with this library; a
        // notebook or a material offers one way to add.
        EXPECT_EQ(find("package-add-as-copies"), nullptr);
        click("package-add");
        wait(std::move(task));
        EXPECT_EQ(snack(), c.summary);
        // Lets the snack message run out, so the next round reads its own message and not the one
        // from this round.
        timers.advance(core::OverlayHost::snackMs);
        // The closed sheet must really be gone: the next round looks it up by the same name and
        // could otherwise find the old one.
        ASSERT_TRUE(test_env::waitUntil([&] { return find<PackagePreview>("package-preview") == nullptr; }));
    }
    // The library already had a notebook titled Historia, so the received one is stored beside it
    // under a new title and at the front. The snack message above still used the title it was sent
    // with.
    EXPECT_EQ(controller->library().notebooks.front()->title, QStringLiteral("Historia (copia)"));
}

TEST_F(ShareFlowTest, AReceiveWhoseScreenIsGoneEndsQuietlyAndOneAtATime)
{
    const QString file = packageOf(
        [&](QString f) { return share_package::writeNotebookPackage(sample.library, *sample.history, f, QString()); },
        QStringLiteral("historia.velora"));
    // A separate child widget stands for the screen, so it can be deleted while window, which
    // holds the overlay host, lives on for the checks.
    auto *screen = new QWidget(window.get());
    screen->show();
    const QString copy = incomingCopy(file);
    const QString second = incomingCopy(file);
    // Started but not awaited: the receive is under way, which the flag confirms, and the steps
    // below act on it in the middle.
    auto task = share_flow::receivePackage(screen, *controller, copy);
    EXPECT_TRUE(share_flow::_receiving());

    // A second receive while this one runs is ignored and its file untouched.
    wait(share_flow::receivePackage(window.get(), *controller, second));
    EXPECT_TRUE(QFileInfo::exists(second));
    // An ignored receive leaves its file to the caller, so the test removes the copy and then its
    // folder. Otherwise the check for an empty temporary folder at the end would count them.
    QFile::remove(second);
    QDir().rmdir(QFileInfo(second).path());

    delete screen; // gone before the preview would open
    wait(std::move(task));
    EXPECT_EQ(find<PackagePreview>("package-preview"), nullptr);
    EXPECT_EQ(snack(), QString());
    // Nothing was imported either: with no screen there is no preview and so no consent to add.
    EXPECT_EQ(controller->library().notebooks.size(), 2u);
    EXPECT_TRUE(tempFiles().isEmpty()) << tempFiles().join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(share_flow::_receiving());
}

// The sheets and dialogs of packages in both themes and languages, as PNG
// files under <build>/screenshots/packages/ for review.
TEST_F(ShareFlowTest, Screenshots)
{
    const QString dir = qEnvironmentVariable("VELORA_TEST_BIN") + QStringLiteral("/screenshots/packages");
    QDir().mkpath(dir);
    // Builds the package for one kind of preview. A material has no notebooks and a single study
    // set; a backup has both notebooks and all sets; for a notebook both are put in and the last,
    // history, is taken out again, which leaves biology.
    auto packageOfKind = [&](PackageKind kind) {
        auto p = std::make_shared<VeloraPackage>();
        p->kind = kind;
        p->from = QStringLiteral("Ana María");
        p->createdAt = core::DateTime::fromLocal(QDate(2025, 3, 5), QTime(18, 40));
        if (kind != PackageKind::material)
            p->notebooks = {sample.biology, sample.history};
        if (kind == PackageKind::notebook)
            p->notebooks.pop_back();
        p->studySets = kind == PackageKind::material ? json::Array{sample.library.studySets[0]} : sample.library.studySets;
        return std::shared_ptr<const VeloraPackage>(p);
    };
    struct Shot {
        const char *name;
        std::function<void(QWidget *)> open;
    };
    const std::vector<Shot> shots = {
        {"preview_notebook", [&](QWidget *w) {
             auto pkg = packageOfKind(PackageKind::notebook);
             core::showAppSheet<PackageChoice>(w, [pkg](QWidget *) { return new PackagePreview(pkg, 0); });
         }},
        {"preview_material", [&](QWidget *w) {
             auto pkg = packageOfKind(PackageKind::material);
             core::showAppSheet<PackageChoice>(w, [pkg](QWidget *) { return new PackagePreview(pkg, 0); });
         }},
        {"preview_backup", [&](QWidget *w) {
             auto pkg = packageOfKind(PackageKind::backup);
             core::showAppSheet<PackageChoice>(w, [pkg](QWidget *) { return new PackagePreview(pkg, 0); });
         }},
        {"preview_backup_present", [&](QWidget *w) {
             auto pkg = packageOfKind(PackageKind::backup);
             // The number is the count of notebooks already on the device. With 2 the sheet shows
             // the variant for a backup that overlaps, where the shot before it passes 0.
             core::showAppSheet<PackageChoice>(w, [pkg](QWidget *) { return new PackagePreview(pkg, 2); });
         }},
        {"preview_backup_left_out", [&](QWidget *w) {
             auto pkg = packageOfKind(PackageKind::backup);
             // What the import would bring, given to the sheet ahead of the import, so the line on
             // what is left out appears. One count is 1 and the other 100, to show the singular
             // and a wide number.
             auto plan = std::make_shared<ImportResult>();
             plan->notebooks = pkg->notebooks;
             plan->setsAdded = 2;
             plan->leftOut = {{RecordKind::studySet, LeftOutReason::notVerifiable, 1},
                              {RecordKind::attempt, LeftOutReason::unreadable, 100}};
             core::showAppSheet<PackageChoice>(w, [pkg, plan](QWidget *) { return new PackagePreview(pkg, 0, plan); });
         }},
        {"progress", [](QWidget *w) { share_flow::_openProgress(w, QStringLiteral("Preparando archivo…")); }},
        {"missing_images", [&](QWidget *w) {
             // These two files are removed to bring up the question and written again at the end
             // of the round, since the other shots and the next theme and language use the same
             // sample.
             QFile::remove(sample.picture);
             QFile::remove(*sample.biology->pages[2]->pdfImage);
             (void)share_flow::backUpLibrary(w, *controller);
             test_env::waitUntil([&] { return find<AppDialog>("missing-images") != nullptr; });
         }},
    };
    int written = 0;
    for (const Brightness b : {Brightness::light, Brightness::dark}) {
        for (const char *lang : {"es", "en"}) {
            // Theme and language are set before the window is made, so the widgets are built with
            // them from the start.
            theme::install(b == Brightness::light ? theme::buildLightTheme() : theme::buildDarkTheme(), false);
            app_language::appLanguage().setValue(QLatin1String(lang));
            for (const Shot &shot : shots) {
                SCOPED_TRACE(shot.name);
                // A fresh window for each shot, so no sheet, dialog or snack message of the
                // previous one is in the picture.
                window = std::make_unique<QWidget>();
                window->setAutoFillBackground(true);
                window->resize(720, 760);
                window->show();
                ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
                shot.open(window.get());
                QTest::qWait(30);
                const QImage image = window->grab().toImage();
                const QString file = QStringLiteral("%1/%2_%3_%4.png")
                                         .arg(dir, QLatin1String(shot.name),
                                              b == Brightness::light ? QStringLiteral("light") : QStringLiteral("dark"),
                                              QLatin1String(lang));
                ASSERT_TRUE(image.save(file));
                EXPECT_TRUE(nothingCutOff(window.get()));
                ++written;
                // Closes whatever the shot left open before the pictures are written back, so a
                // question still on screen does not outlive its round.
                window.reset();
                writePng(sample.picture, QColor(200, 30, 30));
                writePng(*sample.biology->pages[2]->pdfImage, Qt::yellow);
            }
        }
    }
    // Two themes times two languages: with 7 shots this is 28 files.
    EXPECT_EQ(written, int(shots.size()) * 4);
}

// A title becomes a file name by turning each refused character into one underscore, trimming the
// ends, falling back to Velora when nothing is left and cutting at 80 characters. "1/2" gives
// "1_2", and a tab or line break counts as refused too. Accents and the middle dot stay.
TEST(ShareFlowNames, FileNamesLoseWhatFileSystemsRefuse)
{
    const struct {
        QString title;
        QString name;
    } cases[] = {
        {QStringLiteral("Biología: tema 1/2"), QStringLiteral("Biología_ tema 1_2")},
        {QStringLiteral("a\\b*c?d\"e<f>g|h\ti\nj"), QStringLiteral("a_b_c_d_e_f_g_h_i_j")},
        {QStringLiteral("   "), QStringLiteral("Velora")},
        {QString(100, QLatin1Char('x')), QString(80, QLatin1Char('x'))},
        {QStringLiteral("  Historia · Quiz  "), QStringLiteral("Historia · Quiz")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(share_flow::fileName(c.title), c.name) << c.title.toStdString();
}

} // namespace
