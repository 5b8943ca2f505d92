// The real program with the real application library (data/app.so) under a
// private X server: the program's window code loads the library in this
// process so that the test can drive it by identifiers, and the `velora`
// program itself runs as a child process.
#include "runner/x_server.h"
#include "support/test_env.h"

#include "controller.h"
#include "engine_window.h"
#include "storage.h"
#include "support/test_pdfs.h"
#include "support/wait_task.h"
#include "ui/widget_fixture.h"
#include "build_paths.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QString libraryDir() { return test_env::home() + QStringLiteral("/library"); }

// Each test here starts with this, since whatever an earlier run saved under the home would
// otherwise be loaded again. It has to come before start() and before any seeding of the library
// folder.
void clearHome()
{
    QDir(test_env::home()).removeRecursively();
    QDir().mkpath(test_env::home());
}

// The library of the manifest with the highest sequence.
QJsonObject savedLibrary()
{
    QJsonObject best;
    // Starting at -1 lets a manifest with sequence 0 win, while one without a sequence reads as -1
    // and is passed over. With sequence 4 in slot 0 and 5 in slot 1, slot 0 is taken first and
    // then replaced; with the numbers swapped, slot 1 changes nothing.
    qint64 sequence = -1;
    for (int slot : {0, 1}) {
        QFile f(libraryDir() + QStringLiteral("/manifest-%1.json").arg(slot));
        // One slot is enough. When neither file opens, the result is an empty object, which
        // callers see through isEmpty().
        if (!f.open(QIODevice::ReadOnly))
            continue;
        // Text that does not parse gives an empty object here, so a damaged slot drops out through
        // its missing sequence.
        const QJsonObject manifest = QJsonDocument::fromJson(f.readAll()).object();
        if (manifest.value(QStringLiteral("sequence")).toInteger(-1) > sequence) {
            sequence = manifest.value(QStringLiteral("sequence")).toInteger();
            best = manifest.value(QStringLiteral("library")).toObject();
        }
    }
    return best;
}

// A text field of the first notebook's pages as saved.
QStringList savedPageField(const QString &key)
{
    // Holds the values of whichever key was asked for, in page order. A page whose file cannot be
    // opened adds no entry, so the list can be shorter than the notebook, while a page without the
    // key adds an empty string.
    QStringList titles;
    const QJsonObject library = savedLibrary();
    const QJsonArray notebooks = library.value(QStringLiteral("notebooks")).toArray();
    // Before anything is saved the list comes back empty, so a caller that polls simply finds no
    // match yet and tries again.
    if (notebooks.isEmpty())
        return titles;
    for (const QJsonValue &page : notebooks.first().toObject().value(QStringLiteral("pages")).toArray()) {
        const QString file = page.toObject().value(QStringLiteral("file")).toString();
        QFile f(libraryDir() + QStringLiteral("/pages/") + file);
        if (f.open(QIODevice::ReadOnly))
            titles << QJsonDocument::fromJson(f.readAll()).object().value(key).toString();
    }
    return titles;
}

QStringList savedPageTitles() { return savedPageField(QStringLiteral("title")); }

// The program's main window with data/app.so, in this process.
class InProcessProgram : public ::testing::Test {
protected:
    // Also runs after a failed ASSERT has left the test early, so a window never outlives its
    // test.
    void TearDown() override { stop(); }

    // A failed ASSERT leaves only this function, not the test that called it. That is why the
    // tests check with shown() that the expected page is there before they go on.
    void start(const QStringList &arguments = {})
    {
        runner::EngineProject project;
        project.applicationLibrary = QString::fromUtf8(VELORA_APP_SO);
        for (const QString &a : arguments)
            project.arguments.push_back(a.toStdString());
        window = std::make_unique<runner::EngineWindow>(std::move(project));
        ASSERT_TRUE(window->Create(QStringLiteral("Velora"), QPoint(10, 10), QSize(1100, 720)))
            << qPrintable(window->failure());
        ASSERT_TRUE(test_env::waitUntil([&] { return window->isVisible(); }, 10000));
    }

    void stop()
    {
        // Makes a second call harmless: a test may stop the program itself, and TearDown() calls
        // this again.
        if (!window)
            return;
        window->close();
        window.reset();
        // Runs the event loop for a moment so that events left over from the closed window are
        // handled before another start() in the same process.
        QTest::qWait(50);
    }

    // The one visible view with the identifier, waiting for it.
    QWidget *shown(const QString &name, int timeoutMs = 10000)
    {
        QWidget *found = nullptr;
        test_env::waitUntil(
            [&] {
                // Each poll counts afresh, because a view found in an earlier poll may have been
                // hidden or deleted since.
                found = nullptr;
                int count = 0;
                for (QWidget *w : window->findChildren<QWidget *>(name))
                    if (w->isVisible() && !w->testAttribute(Qt::WA_TransparentForMouseEvents)) {
                        // Views that let mouse events through are left out above, since a click
                        // sent by tap() could not land on them.
                        found = w;
                        ++count;
                    }
                // Two visible views with the same name count as not settled yet, so the polling
                // goes on until one is left.
                return count == 1;
            },
            timeoutMs);
        return found;
    }

    void tap(const QString &name)
    {
        QWidget *w = shown(name);
        ASSERT_NE(w, nullptr) << qPrintable(name);
        // Step pages slide in: wait until the view stays put.
        QPoint at = w->mapTo(window.get(), QPoint());
        test_env::waitUntil(
            [&] {
                // The pause gives a moving view time to change place between two readings. With x
                // at 400, then 120, 0 and 0, the first two comparisons differ and the third ends
                // the wait.
                QTest::qWait(60);
                // Measured against the window rather than the parent, so a view carried along by a
                // sliding ancestor also counts as moving.
                const QPoint now = w->mapTo(window.get(), QPoint());
                const bool still = now == at;
                at = now;
                return still;
            },
            3000);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }

    // Besides saving the picture, this checks that nothing in the window is cut off. Both checks
    // are EXPECTs, so a failed picture does not end the walk through the pages.
    void screenshot(const QString &name)
    {
        const QString dir = qEnvironmentVariable("VELORA_TEST_BIN") + QStringLiteral("/screenshots/startup");
        QDir().mkpath(dir);
        EXPECT_TRUE(window->grab().save(dir + QStringLiteral("/program-") + name + QStringLiteral(".png")));
        EXPECT_TRUE(nothingCutOff(window.get())) << name.toStdString();
    }

    // Null before start() and after stop(), which is what stop() tests for.
    std::unique_ptr<runner::EngineWindow> window;
};

TEST_F(InProcessProgram, AFirstStartWalksThroughSetupAndTheNextStartOpensHome)
{
    clearHome();
    start();
    ASSERT_NE(shown(QStringLiteral("setup")), nullptr) << "an empty home shows setup";
    screenshot(QStringLiteral("setup"));
    // Each tap() waits for its own view, so the order of these calls is the order in which the
    // steps must appear. A choice has to be tapped before the "next" that leaves its page.
    tap(QStringLiteral("setup-language-en"));
    tap(QStringLiteral("setup-next"));
    tap(QStringLiteral("setup-next"));
    tap(QStringLiteral("setup-appearance-dark"));
    tap(QStringLiteral("setup-next"));
    tap(QStringLiteral("setup-skip-account"));
    tap(QStringLiteral("setup-tour"));
    ASSERT_NE(shown(QStringLiteral("main-pages")), nullptr);
    screenshot(QStringLiteral("home"));

    // Read once, without polling: the result of setup has to be on disk by the time the home view
    // can be seen.
    const QJsonObject saved = savedLibrary();
    ASSERT_FALSE(saved.isEmpty());
    EXPECT_FALSE(saved.contains(QStringLiteral("setupDone"))) << "written only while false";
    EXPECT_EQ(saved.value(QStringLiteral("seenReleaseNotes")).toString(), QStringLiteral("0.9.2"));
    EXPECT_EQ(saved.value(QStringLiteral("appLanguage")).toString(), QStringLiteral("en"));
    EXPECT_EQ(saved.value(QStringLiteral("appAppearance")).toString(), QStringLiteral("dark"));
    EXPECT_EQ(saved.value(QStringLiteral("pendingTours")).toArray(),
              QJsonArray({"library", "editor", "study", "reading"}));

    stop();
    // The home is not cleared between the two runs, so this start reads what the first one saved.
    start();
    ASSERT_NE(shown(QStringLiteral("main-pages")), nullptr) << "setup is done: home at once";
    // Looks for the view whether visible or not, so a setup page that was built and then hidden
    // would fail too.
    EXPECT_EQ(window->findChild<QWidget *>(QStringLiteral("setup")), nullptr);
}

TEST_F(InProcessProgram, PdfPagesThatAnImportLeftWaitingAreMadeReadyAtStart)
{
    clearHome();
    const QString id = QStringLiteral("1700000000000000-42");
    const QString folder = test_env::home() + QStringLiteral("/pdf-imports/") + id;
    QDir().mkpath(folder);
    // The folder name is the id that the pages below carry in pdfId. The two PDF pages hold
    // different words, so that a mix-up of pages shows in the extracted text.
    test_pdfs::makePdf(folder + QStringLiteral("/original.pdf"), {{{600, 800}, "Garden"}, {{600, 800}, "Window"}});
    {
        // The block ends the test's own store before start(), so the program opens the folder by
        // itself.
        auto store = FileLibraryStore::at(libraryDir());
        Library library = wait_task::wait(store->load());
        // The two fields set next describe a finished setup, so the program does not stop at the
        // setup pages.
        library.setupDone = true;
        library.seenReleaseNotes = QStringLiteral("0.9.2");
        NotebookPtr notebook = Notebook::fresh(QStringLiteral("Tema 1"), 0xFF5277A6, std::nullopt);
        // A fresh notebook already has a page; without this the notebook would hold three pages
        // and the checks for two would fail.
        notebook->pages.clear();
        for (int i = 0; i < 2; ++i) {
            // Page numbers count from 1 and pdfPage from 0: the page with number 1 points at PDF
            // page 0, the one with "Garden".
            NotePagePtr page = NotePage::fresh(i + 1);
            page->pdfId = id;
            page->pdfPage = i;
            page->pdfStatus = QStringLiteral("pending");
            notebook->pages.push_back(page);
        }
        library.notebooks.push_back(notebook);
        wait_task::wait(store->save(library));
    }
    start();
    const QStringList ready{QStringLiteral("ready"), QStringLiteral("ready")};
    // Every poll reads the files again, so this waits for the saved state, not the state in
    // memory. Both pages must be ready at once for the lists to match.
    EXPECT_TRUE(test_env::waitUntil([&] { return savedPageField(QStringLiteral("pdfStatus")) == ready; }, 120000))
        << savedPageField(QStringLiteral("pdfStatus")).join(u' ').toStdString();
    const QStringList texts = savedPageField(QStringLiteral("pdfText"));
    // Must be fatal, because the next lines index both entries.
    ASSERT_EQ(texts.size(), 2);
    EXPECT_TRUE(texts[0].contains(QStringLiteral("Garden"))) << texts[0].toStdString();
    EXPECT_TRUE(texts[1].contains(QStringLiteral("Window"))) << texts[1].toStdString();
}

TEST_F(InProcessProgram, AFirstRunOnAnEnglishSystemTakesEnglishWithoutRewritingTheDefaultPageTitles)
{
    // A library from a first run that did not finish, with default titles in Spanish.
    clearHome();
    {
        auto store = FileLibraryStore::at(libraryDir());
        Library library = wait_task::wait(store->load());
        // Makes sure the empty folder loads as an unfinished setup, which the setup walk below
        // depends on.
        ASSERT_FALSE(library.setupDone);
        // Has to come before addNotebook() and addPage(), which give the new pages their default
        // titles.
        models::setTitleLanguage(QStringLiteral("es"));
        NotesController controller(store, library);
        NotebookPtr notebook = controller.addNotebook(QStringLiteral("Física"), 0xFF3366CC, std::nullopt);
        controller.addPage(*notebook);
        // Waits for the pending save, so the files are complete before the controller is disposed
        // of and the program reads them.
        wait_task::wait(controller.flush());
        controller.dispose();
    }
    // Checks the seed itself, so that the same comparison at the end tells what the program did to
    // the titles.
    ASSERT_EQ(savedPageTitles(), (QStringList{QStringLiteral("Página 1"), QStringLiteral("Página 2")}));
    start();
    ASSERT_NE(shown(QStringLiteral("setup")), nullptr);
    EXPECT_EQ(QLocale::system().language(), QLocale::English) << "LANG=en_US.UTF-8 for this program";
    // Straight to the end: nothing chooses a language on the way.
    tap(QStringLiteral("setup-next"));
    tap(QStringLiteral("setup-next"));
    tap(QStringLiteral("setup-next"));
    tap(QStringLiteral("setup-skip-account"));
    tap(QStringLiteral("setup-explore"));
    ASSERT_NE(shown(QStringLiteral("main-pages")), nullptr);
    EXPECT_EQ(savedLibrary().value(QStringLiteral("appLanguage")).toString(), QStringLiteral("en"));
    // Default titles show in the language of the day (NotePage::shownTitle):
    // the pages keep theirs as stored.
    EXPECT_EQ(savedPageTitles(), (QStringList{QStringLiteral("Página 1"), QStringLiteral("Página 2")}));
}

// The `velora` program as a person starts it.
class ProgramProcess : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Still running here means that a test ended early. The wait after kill() lets the process
        // be gone before the next test clears the home.
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(5000);
        }
    }

    void start()
    {
        // Starts from this process's environment, so the child inherits its display and home, then
        // changes only what matters below.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Forces a real X window; with a platform such as offscreen, xwininfo would find nothing.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // An inherited value could name another library, and the test is about the one the program
        // finds by itself.
        env.remove(QStringLiteral("VELORA_APP_LIBRARY"));
        program.setProcessEnvironment(env);
        program.start(QString::fromUtf8(VELORA_PROGRAM), {});
        ASSERT_TRUE(program.waitForStarted(5000));
    }

    bool windowShown()
    {
        return test_env::waitUntil(
            [&] {
                QProcess info;
                info.start(QStringLiteral("xwininfo"), {QStringLiteral("-name"), QStringLiteral("Velora")});
                info.waitForFinished(5000);
                // xwininfo fails while no window has this title, and reports another map state for
                // one that exists but is not mapped. Both keep the polling going.
                return info.exitCode() == 0 && info.readAllStandardOutput().contains("IsViewable");
            },
            15000);
    }

    QProcess program;
};

TEST_F(ProgramProcess, StartsWithItsOwnApplicationLibraryAndLeavesAnUnreadableLibraryAlone)
{
    clearHome();
    QDir().mkpath(libraryDir());
    QFile garbage(libraryDir() + QStringLiteral("/manifest-1.json"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("\x00\x01garbage");
    garbage.close();
    // Taken after the manifest is closed and before the program starts, so any difference later is
    // the program's doing.
    const auto before = test_env::filesUnder(test_env::home());

    start();
    ASSERT_TRUE(windowShown()) << program.readAllStandardError().constData();
    // Leaves time after the window appears for a late exit or a late write to happen.
    QTest::qWait(500);
    EXPECT_EQ(program.state(), QProcess::Running) << program.readAllStandardError().constData();
    program.terminate();
    // The files are compared after the program has been asked to end, so a write made on the way
    // out would be noticed as well.
    program.waitForFinished(5000);
    EXPECT_EQ(test_env::filesUnder(test_env::home()), before) << "nothing written next to an unreadable library";
    // The messages streamed into the checks above are evaluated only when a check fails, so on the
    // normal path the error output is still unread here.
    EXPECT_FALSE(program.readAllStandardError().contains("no entry point"));
}

} // namespace
