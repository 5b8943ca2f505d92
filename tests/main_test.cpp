// Start-up and the root view on real library folders.
#include "shell_fixture.h"

#include "app_version.h"
#include "screens/home/home_screen.h"
#include "main.h"
#include "onboarding/setup_screen.h"
#include "page_preview.h"
#include "screens/library/library_cards.h"
#include "screens/library/library_hooks.h"
#include "screens/library/library_screen.h"
#include "screens/home/shell_parts.h"
#include "core/json.h"
#include "storage.h"
#include "ui/appearance.h"
#include "ui/components/pressable.h"
#include "ui/components/app_text.h"
#include "ui/components/snack_bar.h"
#include "ui/components/text_button.h"
#include "ui/overlay_host.h"

#include <QDirIterator>
#include <QSysInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLockFile>
#include <QJsonObject>
#include <QThreadPool>

#include <condition_variable>
#include <mutex>

using namespace shell_test;

namespace {

// A gate the workers of a test wait at until it opens (once open, they pass).
class HeldGate {
public:
    void pass()
    {
        std::unique_lock lock(_mutex);
        _opened.wait(lock, [&] { return _open; });
    }
    void open()
    {
        {
            std::lock_guard lock(_mutex);
            _open = true;
        }
        _opened.notify_all();
    }

private:
    std::mutex _mutex;
    std::condition_variable _opened;
    bool _open = false;
};

TEST(PackageArgument, TheFirstArgumentEndingInVeloraInAnyCase)
{
    const struct {
        std::vector<std::string> arguments;
        std::optional<QString> package;
    } cases[] = {
        {{}, std::nullopt},
        {{"notes.pdf", "--flag", ""}, std::nullopt},
        {{"a.txt", "Apuntes.VELORA", "b.velora"}, QStringLiteral("Apuntes.VELORA")},
        {{"x.velora.txt", "/tmp/Ñandú ü.Velora"}, QStringLiteral("/tmp/Ñandú ü.Velora")},
        {{".velora"}, QStringLiteral(".velora")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(app_main::packageArgument(c.arguments), c.package);
}

// Paint rectangles a widget receives.
class PaintLog : public QObject {
public:
    QList<QRect> rects;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            rects << static_cast<QPaintEvent *>(event)->rect();
        return false;
    }
};

// The loading view fills the window while the library loads; its turning arc
// repaints its own square, not the whole view, on every frame.
TEST_F(UiTest, TheLoadingSpinnerRepaintsOnlyItsSquare)
{
    AppMotion::setAnimationsDisabled(false);
    auto *loading = place(new shell_parts::LoadingIndicator, window->rect());
    PaintLog log;
    loading->installEventFilter(&log);
    ASSERT_TRUE(test_env::waitUntil([&] { return log.rects.size() >= 6; }, 5000)) << "the spinner did not turn";
    const QRect square(loading->width() / 2 - 20, loading->height() / 2 - 20, 40, 40);
    for (const QRect &r : log.rects.mid(1))
        EXPECT_TRUE(square.contains(r)) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
    // The arc as painted in full is within that square too.
    const QImage whole = loading->grab().toImage();
    const QColor background = whole.pixelColor(0, 0);
    for (int y = 0; y < whole.height(); ++y)
        for (int x = 0; x < whole.width(); ++x)
            if (!square.contains(x, y))
                ASSERT_EQ(whole.pixelColor(x, y), background) << x << "," << y;
}

class RootTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        clearHome();
        setup_screen::setDeviceLocaleForTests(QLocale(QLocale::Spanish, QLocale::Spain));
        home_screen::startupSteps() = home_screen::defaultStartupSteps();
    }
    void TearDown() override
    {
        root.reset();
        app_main::setFirstLookPagesForTests(std::nullopt);
        setup_screen::setDeviceLocaleForTests(std::nullopt);
        appearance::appAppearance().setValue(appearance::ThemeMode::system);
        UiTest::TearDown();
    }

    TessaroApp *start()
    {
        // Made inside the window, as the program makes it: a library read
        // that ends before the constructor returns shows its notices there.
        root.reset(place(new TessaroApp(window.get()), window->rect()));
        return root.get();
    }

    bool waitFor(TessaroApp::Screen screen, int timeoutMs = 10000)
    {
        return test_env::waitUntil([&] { return root->screen() == screen; }, timeoutMs);
    }

    std::unique_ptr<TessaroApp> root;
};

TEST_F(RootTest, AnUnreadableLibraryShowsTheErrorViewWritesNothingAndRetryOpensHome)
{
    QDir().mkpath(libraryDir());
    QFile garbage(libraryDir() + QStringLiteral("/manifest-0.json"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("{\"storageVersion\": 1, \"sequence\": ");
    garbage.close();
    const auto before = test_env::filesUnder(core::files::appSupportDir());

    start();
    ASSERT_TRUE(waitFor(TessaroApp::Screen::error));
    EXPECT_EQ(root->controller(), nullptr);
    auto *sentence = root->findChild<AppText *>(QStringLiteral("load-error-text"));
    ASSERT_NE(sentence, nullptr);
    EXPECT_EQ(sentence->text(), TessaroApp::loadFailedSentence);
    app_language::appLanguage().setValue(QStringLiteral("en"));
    EXPECT_EQ(sentence->shownText(), QStringLiteral("We couldn't open your notes. The original files are kept; no "
                                                    "library will be created over them."));
    // A failing retry changes nothing either.
    tap(findShown(root.get(), QStringLiteral("load-retry")));
    ASSERT_TRUE(waitFor(TessaroApp::Screen::error));
    QTest::qWait(50);
    EXPECT_EQ(test_env::filesUnder(core::files::appSupportDir()), before);

    // Mended: the retry opens the library with a new store.
    QFile::remove(libraryDir() + QStringLiteral("/manifest-0.json"));
    saveLibrary(sampleLibrary(true));
    tap(findShown(root.get(), QStringLiteral("load-retry")));
    ASSERT_TRUE(waitFor(TessaroApp::Screen::home));
    ASSERT_NE(root->controller(), nullptr);
    EXPECT_EQ(root->controller()->library().notebooks.size(), 1u);
    EXPECT_NE(root->findChild<HomeScreen *>(), nullptr);
}

// Another program holds the library: the window says so, writes nothing, and
// opens the library once that program has let it go.
TEST_F(RootTest, ALibraryAnotherProgramHoldsIsNotOpenedAndTheWindowSaysWhy)
{
    saveLibrary(sampleLibrary(true));
    auto other = std::make_unique<QLockFile>(libraryDir() + QStringLiteral(".lock"));
    other->setStaleLockTime(0);
    ASSERT_TRUE(other->tryLock(0));
    const auto before = test_env::filesUnder(core::files::appSupportDir());

    start();
    ASSERT_TRUE(waitFor(TessaroApp::Screen::error));
    EXPECT_EQ(root->controller(), nullptr);
    auto *sentence = root->findChild<AppText *>(QStringLiteral("load-error-text"));
    ASSERT_NE(sentence, nullptr);
    EXPECT_EQ(sentence->text(), LibraryInUseError::sentence);
    app_language::appLanguage().setValue(QStringLiteral("en"));
    EXPECT_EQ(sentence->shownText(), QStringLiteral("This library is already open in another Velora window. Carry on in "
                                                    "that window: this one will not save anything."));
    QTest::qWait(50);
    EXPECT_EQ(test_env::filesUnder(core::files::appSupportDir()), before);

    other.reset();
    tap(findShown(root.get(), QStringLiteral("load-retry")));
    ASSERT_TRUE(waitFor(TessaroApp::Screen::home));
    EXPECT_EQ(root->controller()->library().notebooks.size(), 1u);
}

// A lock left on the library by a program of another computer (a folder
// both share): the window names that computer and when, and opens the
// library here only once the person confirms.
TEST_F(RootTest, ALibraryLockedOnAnotherComputerOpensHereOnlyOnceThePersonConfirms)
{
    saveLibrary(sampleLibrary(true));
    const QString lockPath = libraryDir() + QStringLiteral(".lock");
    const QDateTime since(QDate(2026, 3, 12), QTime(10, 15));
    {
        QFile lock(lockPath);
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        lock.write("4242\nvelora\nportatil-casa\n");
        ASSERT_TRUE(lock.flush());
        ASSERT_TRUE(lock.setFileTime(since, QFileDevice::FileModificationTime));
    }
    const auto before = test_env::filesUnder(core::files::appSupportDir());

    start();
    ASSERT_TRUE(waitFor(TessaroApp::Screen::error));
    auto *sentence = root->findChild<AppText *>(QStringLiteral("load-error-text"));
    ASSERT_NE(sentence, nullptr);
    EXPECT_EQ(sentence->text(), LibraryLockedElsewhereError(QStringLiteral("portatil-casa"), since).message());
    app_language::appLanguage().setValue(QStringLiteral("en"));
    EXPECT_EQ(sentence->shownText(), QStringLiteral("This library is open on the computer “portatil-casa” since "
                                                    "2026-03-12 10:15, or Velora closed there without letting it go. "
                                                    "If you no longer use it on that computer, you can open it here."));
    QCoreApplication::processEvents();
    window->grab().save(screenshotDir() + QStringLiteral("/locked-elsewhere-en.png"));
    app_language::appLanguage().setValue(QStringLiteral("es"));

    // Asked, and cancelled: nothing changes.
    through_window::click(findShown(root.get(), QStringLiteral("load-take-over")));
    QWidget *cancel = findShown(window.get(), QStringLiteral("take-over-cancel"));
    ASSERT_NE(cancel, nullptr);
    window->grab().save(screenshotDir() + QStringLiteral("/locked-elsewhere-confirm-es.png"));
    through_window::click(cancel);
    QTest::qWait(50);
    EXPECT_EQ(root->screen(), TessaroApp::Screen::error);
    EXPECT_EQ(test_env::filesUnder(core::files::appSupportDir()), before);

    // Confirmed: the library opens here, under this computer's lock.
    through_window::click(findShown(root.get(), QStringLiteral("load-take-over")));
    through_window::click(findShown(window.get(), QStringLiteral("take-over-confirm")));
    ASSERT_TRUE(waitFor(TessaroApp::Screen::home));
    QLockFile lock(lockPath);
    qint64 pid = 0;
    QString host, app;
    ASSERT_TRUE(lock.getLockInfo(&pid, &host, &app));
    EXPECT_EQ(host, QSysInfo::machineHostName());
}

// A library the program cannot open for a reason the person can act on says
// that reason, not the general sentence, and writes nothing.
TEST_F(RootTest, ALibraryOfANewerVersionSaysSoInsteadOfTheGeneralSentence)
{
    saveLibrary(sampleLibrary(true));
    const QString slot0 = libraryDir() + QStringLiteral("/manifest-0.json");
    json::Object newer = json::parse(core::files::readAll(slot0)).as_object();
    newer["storageVersion"] = 5;
    newer["sequence"] = 7;
    core::files::writeAtomic(libraryDir() + QStringLiteral("/manifest-1.json"), json::writeBytes(newer));
    const auto before = test_env::filesUnder(core::files::appSupportDir());

    start();
    ASSERT_TRUE(waitFor(TessaroApp::Screen::error));
    auto *sentence = root->findChild<AppText *>(QStringLiteral("load-error-text"));
    ASSERT_NE(sentence, nullptr);
    EXPECT_EQ(sentence->text(), LibraryOpenError(LibraryOpenError::Reason::newerFormat, libraryDir()).message());
    // The error view is built whole at once: with its retry shown, a take-over offer would be there too.
    ASSERT_NE(findShown(root.get(), QStringLiteral("load-retry")), nullptr);
    EXPECT_EQ(root->findChild<QWidget *>(QStringLiteral("load-take-over")), nullptr);
    app_language::appLanguage().setValue(QStringLiteral("en"));
    EXPECT_EQ(sentence->shownText(), QStringLiteral("The library in %1 was saved by a newer version of Velora. Update "
                                                    "Velora to open it; nothing was changed.")
                                         .arg(libraryDir()));
    app_language::appLanguage().setValue(QStringLiteral("es"));
    QTest::qWait(50);
    EXPECT_EQ(test_env::filesUnder(core::files::appSupportDir()), before);
}

// A manifest another version set aside, not older than the library opened:
// the home view offers it, and opens it when asked.
TEST_F(RootTest, ACopySetAsideByAnotherVersionIsOfferedOnTheHomeViewAndOpens)
{
    Library library = sampleLibrary(true);
    saveLibrary(library);
    library.notebooks.front()->title = QStringLiteral("Química II");
    saveLibrary(library);
    const QString dir = libraryDir();
    const QString kept = dir + QStringLiteral("/manifest-1-unreadable-5-6.json");
    ASSERT_TRUE(QFile::rename(dir + QStringLiteral("/manifest-1.json"), kept));
    json::Object theirs = json::parse(core::files::readAll(dir + QStringLiteral("/manifest-0.json"))).as_object();
    theirs["sequence"] = 2;
    core::files::writeAtomic(dir + QStringLiteral("/manifest-1.json"), json::writeBytes(theirs));

    start();
    ASSERT_TRUE(waitFor(TessaroApp::Screen::home));
    EXPECT_EQ(root->controller()->library().notebooks.front()->title, QStringLiteral("Química"));
    SnackBar *offer = nullptr;
    ASSERT_TRUE(test_env::waitUntil([&] {
        offer = core::OverlayHost::of(root.get())->currentSnack();
        return offer && offer->actionButton();
    }));
    EXPECT_EQ(offer->messageText()->text(), app_main::keptNotice(QFileInfo(kept).lastModified()));
    app_language::appLanguage().setValue(QStringLiteral("en"));
    QCoreApplication::processEvents();
    window->grab().save(screenshotDir() + QStringLiteral("/kept-copy-offered-en.png"));
    app_language::appLanguage().setValue(QStringLiteral("es"));

    through_window::click(offer->actionButton());
    ASSERT_TRUE(test_env::waitUntil(
        [&] { return root->controller()->library().notebooks.front()->title == QStringLiteral("Química II"); }));
    ASSERT_TRUE(waitFor(TessaroApp::Screen::home));
    ASSERT_TRUE(test_env::waitUntil([&] { return loadLibrary().notebooks.front()->title == QStringLiteral("Química II"); }));
}

// The first start of a library whose study records are held in its manifest,
// as versions before study files wrote them: they go to files of their own at
// once, and while that takes long the home view says so.
TEST_F(RootTest, ALongMoveOfTheStudyRecordsToFilesOfTheirOwnSaysWhatItDoesUntilItEnds)
{
    saveLibrary(sampleLibrary(true));
    const QString slot0 = libraryDir() + QStringLiteral("/manifest-0.json");
    json::Object manifest = json::parse(core::files::readAll(slot0)).as_object();
    json::Object &library = manifest["library"].as_object();
    library["askHistory"] = json::Object{{"b1", json::Array{json::Object{{"q", "¿Qué es?"}, {"a", "Una célula."}}}}};
    library["studyAttempts"] = json::Array{json::Object{{"id", "a1"}, {"mode", "exam"}}};
    core::files::writeAtomic(slot0, json::writeBytes(manifest));
    // The move's first file waits until released.
    auto gate = std::make_shared<HeldGate>();
    FileLibraryStore::setStepHookForTests([gate](int, FileLibraryStore::SaveStep kind, const QString &) {
        if (kind == FileLibraryStore::SaveStep::writeFile)
            gate->pass();
    });

    start();
    ASSERT_TRUE(waitFor(TessaroApp::Screen::home));
    ASSERT_TRUE(test_env::waitUntil([&] { return root->workNote() != nullptr; }, 10000));
    EXPECT_EQ(root->workNote()->title(), QStringLiteral("Actualizando tu biblioteca para esta versión de Velora…"));
    EXPECT_TRUE(root->workNote()->detail().startsWith(QStringLiteral("0 de "))) << root->workNote()->detail().toStdString();
    QCoreApplication::processEvents();
    window->grab().save(screenshotDir() + QStringLiteral("/converting-es.png"));
    gate->open();
    ASSERT_TRUE(test_env::waitUntil([&] { return root->workNote() == nullptr; }, 10000));
    FileLibraryStore::setStepHookForTests(nullptr);
    for (int slot : {0, 1}) {
        const json::Object written = json::parse(core::files::readAll(
            libraryDir() + QStringLiteral("/manifest-%1.json").arg(slot))).as_object();
        EXPECT_EQ(written.at("storageVersion"), 4) << slot;
    }
}

// The read started before the root view exists is the load the root view
// shows: it saw the library as it was when it ran. A retry reads again.
TEST_F(RootTest, TheRootShowsTheReadStartedBeforeItAndARetryReadsAgain)
{
    QDir().mkpath(libraryDir());
    QFile garbage(libraryDir() + QStringLiteral("/manifest-0.json"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("{\"storageVersion\": 2, \"sequence\": ");
    garbage.close();
    app_main::startLibraryRead();
    // The manifest is read on the pool with no turn of the event loop.
    QThreadPool::globalInstance()->waitForDone();
    QFile::remove(libraryDir() + QStringLiteral("/manifest-0.json"));
    saveLibrary(sampleLibrary(true));

    start();
    ASSERT_TRUE(waitFor(TessaroApp::Screen::error));
    EXPECT_EQ(root->controller(), nullptr);

    tap(findShown(root.get(), QStringLiteral("load-retry")));
    ASSERT_TRUE(waitFor(TessaroApp::Screen::home));
    ASSERT_NE(root->controller(), nullptr);
    EXPECT_EQ(root->controller()->library().notebooks.size(), 1u);
}

TEST_F(RootTest, AFirstRunTakesTheDeviceLanguageAndShowsTheDefaultPageTitlesInIt)
{
    const struct {
        QLocale device;
        const char *language;
        const char *firstTitle;
    } cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), "en", "Page 1"},
        {QLocale(QLocale::Spanish, QLocale::Mexico), "es", "Página 1"},
        {QLocale(QLocale::French, QLocale::France), "en", "Page 1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.language);
        clearHome();
        saveLibrary(sampleLibrary(false));
        setup_screen::setDeviceLocaleForTests(c.device);
        start();
        ASSERT_TRUE(waitFor(TessaroApp::Screen::setup));
        NotesController *controller = root->controller();
        EXPECT_EQ(controller->library().appLanguage, QLatin1String(c.language));
        EXPECT_EQ(app_language::appLanguage().value(), QLatin1String(c.language));
        const NotebookPtr &notebook = controller->library().notebooks.front();
        EXPECT_EQ(notebook->pages[0]->shownTitle(), QString::fromUtf8(c.firstTitle));
        EXPECT_EQ(notebook->pages[1]->shownTitle(), QString::fromUtf8(c.firstTitle).replace('1', '2'));
        EXPECT_EQ(controller->changeCount(), 0) << "nothing to save: the titles are shown, not rewritten";
        root.reset();
    }
    // A library whose setup is done keeps its language whatever the device says.
    clearHome();
    Library done = sampleLibrary(true);
    done.appLanguage = QStringLiteral("es");
    saveLibrary(done);
    start();
    ASSERT_TRUE(waitFor(TessaroApp::Screen::home));
    EXPECT_EQ(root->controller()->library().appLanguage, QStringLiteral("es"));
}

TEST_F(RootTest, TheLibrarysAppearanceAndLanguageApplyAtStart)
{
    Library library = sampleLibrary(true);
    library.appLanguage = QStringLiteral("en");
    library.appAppearance = QStringLiteral("dark");
    saveLibrary(library);
    start();
    ASSERT_TRUE(waitFor(TessaroApp::Screen::home));
    EXPECT_EQ(app_language::appLanguage().value(), QStringLiteral("en"));
    EXPECT_EQ(appearance::appAppearance().value(), appearance::ThemeMode::dark);
    EXPECT_EQ(QLocale().language(), QLocale::English);
}

// The library part of a manifest file, or an empty object.
QJsonObject manifestLibrary(int slot)
{
    QFile f(libraryDir() + QStringLiteral("/manifest-%1.json").arg(slot));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("library")).toObject();
}

TEST_F(RootTest, PagesSetAsideFromACutOffFirstSaveAreNamedOnTheHomeView)
{
    // A first save cut off before its manifest: the program starts as a first
    // run, and once setup is done the home view says where the pages are.
    QDir().mkpath(libraryDir() + QStringLiteral("/pages"));
    core::files::writeAtomic(libraryDir() + QStringLiteral("/pages/page-1-2.json"), "{\"id\":\"1-2\"}");
    start();
    ASSERT_TRUE(waitFor(TessaroApp::Screen::setup));
    const QStringList aside = QDir(libraryDir()).entryList({QStringLiteral("pages-unsaved-*")}, QDir::Dirs);
    ASSERT_EQ(aside.size(), 1);
    const QString folder = QDir::toNativeSeparators(libraryDir() + QLatin1Char('/') + aside.first());
    EXPECT_EQ(core::OverlayHost::of(root.get())->currentSnack(), nullptr) << "not during setup";

    auto *setup = root->findChild<SetupScreen *>();
    ASSERT_NE(setup, nullptr);
    setup->_go(4);
    tap(findShown(root.get(), QStringLiteral("setup-explore")));
    ASSERT_TRUE(waitFor(TessaroApp::Screen::home));
    SnackBar *notice = nullptr;
    ASSERT_TRUE(test_env::waitUntil([&] { return (notice = core::OverlayHost::of(root.get())->currentSnack()); }));
    EXPECT_EQ(notice->messageText()->text(), FileLibraryStore::setAsideNotice(libraryDir() + QLatin1Char('/') + aside.first()));
    EXPECT_TRUE(notice->messageText()->shownText().endsWith(folder + QLatin1Char('.')));
    app_language::appLanguage().setValue(QStringLiteral("en"));
    EXPECT_EQ(notice->messageText()->shownText(),
              QStringLiteral("We found pages from a save that did not finish. They are safe in the folder %1.").arg(folder));
    QCoreApplication::processEvents();
    window->grab().save(screenshotDir() + QStringLiteral("/home-set-aside-pages-en.png"));
    app_language::appLanguage().setValue(QStringLiteral("es"));
}

TEST_F(RootTest, AStudyServerThatDidNotStartIsToldOnceItFails)
{
    const QString state = test_env::freshDir(QStringLiteral("server")) + QStringLiteral("/server.state");
    core::files::writeAtomic(state, "starting\n");
    test_env::ScopedEnv named("VELORA_SERVER_STATE", state);
    start();
    ASSERT_TRUE(waitFor(TessaroApp::Screen::setup));
    EXPECT_EQ(core::OverlayHost::of(root.get())->currentSnack(), nullptr) << "nothing while the server starts";

    core::files::writeAtomic(state, "failed\n");
    SnackBar *notice = nullptr;
    ASSERT_TRUE(test_env::waitUntil([&] { return (notice = core::OverlayHost::of(root.get())->currentSnack()); }));
    EXPECT_EQ(notice->messageText()->text(), app_main::serverFailedSentence);
    app_language::appLanguage().setValue(QStringLiteral("en"));
    EXPECT_EQ(notice->messageText()->shownText(),
              QStringLiteral("The study server did not start: your account and studying are unavailable until you "
                             "open Velora again. The terminal says why."));
    app_language::appLanguage().setValue(QStringLiteral("es"));
}

TEST_F(RootTest, LeavingTheForegroundSavesPendingChangesAtOnce)
{
    saveLibrary(sampleLibrary(true));
    start();
    ASSERT_TRUE(waitFor(TessaroApp::Screen::home));
    NotesController *controller = root->controller();
    Library &library = controller->libraryForTests();
    // The home's first frame records the release notes as seen, a change of
    // its own. Its save goes first: on a slow machine that frame comes after
    // the autosave below, and its save would take the slot this test reads.
    ASSERT_TRUE(test_env::waitUntil(
        [&] { return library.seenReleaseNotes == app_version::text() && controller->saved(); }, 10000));

    library.displayName = QStringLiteral("Ana");
    controller->changed();
    // Another window becomes the active one.
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    // A change after leaving goes to the ordinary autosave.
    library.readingTint = QStringLiteral("warm");
    controller->changed();
    ASSERT_TRUE(test_env::waitUntil([&] { return controller->saved(); }, 10000));

    // One manifest holds the library exactly as it was when the window was left.
    bool leftAsItWas = false;
    for (int slot : {0, 1}) {
        const QJsonObject saved = manifestLibrary(slot);
        leftAsItWas |= saved.value(QStringLiteral("displayName")).toString() == QStringLiteral("Ana")
                       && saved.value(QStringLiteral("readingTint")).toString() != QStringLiteral("warm");
    }
    EXPECT_TRUE(leftAsItWas);
    EXPECT_EQ(loadLibrary().readingTint, QStringLiteral("warm"));
}

TEST_F(RootTest, ClosingRightAfterAChangeStillSavesIt)
{
    saveLibrary(sampleLibrary(true));
    start();
    ASSERT_TRUE(waitFor(TessaroApp::Screen::home));
    root->controller()->libraryForTests().displayName = QStringLiteral("Bea");
    root->controller()->changed();
    root.reset(); // the host view goes away before the autosave
    ASSERT_TRUE(test_env::waitUntil([] { return loadLibrary().displayName == QStringLiteral("Bea"); }, 10000));
}

// The first page file a load reads whole waits until released, and with it
// the load (the first look reads around it). One pool thread waits: the
// others stay free for the window's painting.
class HeldPageReads {
public:
    HeldPageReads()
    {
        FileLibraryStore::setPageReadHookForTests([state = _state](const QString &) {
            std::unique_lock lock(state->mutex);
            if (state->waiting++ == 0)
                state->opened.wait(lock, [&] { return state->released; });
        });
    }
    ~HeldPageReads()
    {
        release();
        FileLibraryStore::setPageReadHookForTests(nullptr);
    }
    void release()
    {
        {
            std::lock_guard lock(_state->mutex);
            _state->released = true;
        }
        _state->opened.notify_all();
    }
    int waiting() const
    {
        std::lock_guard lock(_state->mutex);
        return _state->waiting;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable opened;
        bool released = false;
        int waiting = 0;
    };
    std::shared_ptr<State> _state = std::make_shared<State>();
};

// Three notebooks whose every page holds ink of its own.
Library inkedLibrary()
{
    Library library = Library::empty();
    library.setupDone = true;
    library.seenReleaseNotes = app_version::text();
    const struct {
        const char *title;
        int pages;
    } books[] = {{"Química", 3}, {"Historia", 1}, {"Cálculo", 4}};
    int n = 0;
    for (const auto &b : books) {
        NotebookPtr book = Notebook::fresh(QString::fromUtf8(b.title), 0xFF3366CC, std::nullopt);
        for (int p = 1; p < b.pages; ++p)
            book->pages.push_back(NotePage::fresh(p + 1));
        for (const NotePagePtr &page : book->pages) {
            for (int k = 0; k <= n % 3; ++k) {
                auto stroke = std::make_shared<InkStroke>();
                stroke->points = {QPointF(40 + n, 60 + k * 20), QPointF(140.5, 90.25 + n)};
                stroke->width = 2;
                page->strokes.push_back(std::move(stroke));
            }
            ++n;
        }
        library.notebooks.push_back(std::move(book));
    }
    return library;
}

// Every page's stroke ids, notebook by notebook.
std::vector<QStringList> strokeIds(const Library &library)
{
    std::vector<QStringList> out;
    for (const NotebookPtr &book : library.notebooks)
        for (const NotePagePtr &page : book->pages) {
            QStringList ids;
            for (const InkStrokePtr &s : page->strokes)
                ids << s->id;
            out.push_back(ids);
        }
    return out;
}

QHash<QString, QByteArray> filesOf(const QString &folder)
{
    QHash<QString, QByteArray> out;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly))
            out.insert(f.fileName(), f.readAll());
    }
    return out;
}

// A large library shows its home view before the pages' ink is read: the
// first frame holds the true titles, page counts and dates, and the page the
// "Continuar" card draws with its ink. A save asked for meanwhile waits for
// the pages, and so does the last save of a window closed meanwhile: no page
// is written without its ink, and the change is kept.
TEST_F(RootTest, AHomeShownBeforeThePagesAreReadIsTrueAndASaveOrCloseMeanwhileLosesNothing)
{
    app_main::setFirstLookPagesForTests(2);
    const Library saved = inkedLibrary();
    saveLibrary(saved);
    const QHash<QString, QByteArray> before = filesOf(libraryDir());
    auto held = std::make_unique<HeldPageReads>();

    start();
    ASSERT_TRUE(waitFor(TessaroApp::Screen::home));
    NotesController *controller = root->controller();
    EXPECT_TRUE(controller->pagesPending());
    // The whole read starts once the first frame is on screen, and waits.
    ASSERT_TRUE(test_env::waitUntil([&] { return held->waiting() > 0; }, 10000));
    auto *library = root->findChild<LibraryScreen *>();
    ASSERT_NE(library, nullptr);
    QStringList captions;
    for (const NotebookPtr &book : saved.notebooks) {
        auto *card = qobject_cast<NotebookCard *>(library->grid()->card(book->id));
        ASSERT_NE(card, nullptr) << book->title.toStdString();
        EXPECT_EQ(card->look().title, book->title);
        captions << card->look().caption;
    }
    EXPECT_TRUE(captions[0].startsWith(QStringLiteral("3 páginas · "))) << captions[0].toStdString();
    EXPECT_TRUE(captions[1].startsWith(QStringLiteral("1 página · "))) << captions[1].toStdString();
    EXPECT_TRUE(captions[2].startsWith(QStringLiteral("4 páginas · "))) << captions[2].toStdString();
    auto *thumbnail = root->findChild<PageThumbnail *>(QStringLiteral("continue-thumbnail"));
    ASSERT_NE(thumbnail, nullptr);
    ASSERT_NE(thumbnail->page(), nullptr);
    EXPECT_FALSE(thumbnail->page()->strokes.empty());

    // A change saved now waits for the pages: nothing is written.
    controller->libraryForTests().displayName = QStringLiteral("Ana");
    controller->changed();
    (void)controller->flush();
    QTest::qWait(200);
    EXPECT_EQ(filesOf(libraryDir()), before);
    // The window goes; its last save still waits.
    root.reset();
    QTest::qWait(100);
    EXPECT_EQ(filesOf(libraryDir()), before);

    held->release();
    ASSERT_TRUE(test_env::waitUntil([] { return loadLibrary().displayName == QStringLiteral("Ana"); }, 10000));
    const Library reread = loadLibrary();
    EXPECT_EQ(strokeIds(reread), strokeIds(saved));
    // Every page file is the one it was: none was written again.
    const QHash<QString, QByteArray> after = filesOf(libraryDir());
    for (auto it = before.begin(); it != before.end(); ++it)
        if (it.key().contains(QStringLiteral("/pages/")))
            EXPECT_EQ(after.value(it.key()), it.value()) << it.key().toStdString();
    // And the home showed what the library holds.
    held.reset();
    start();
    ASSERT_TRUE(waitFor(TessaroApp::Screen::home));
    ASSERT_TRUE(test_env::waitUntil([&] { return !root->controller()->pagesPending(); }, 10000));
    library = root->findChild<LibraryScreen *>();
    for (int b = 0; b < 3; ++b)
        EXPECT_EQ(qobject_cast<NotebookCard *>(library->grid()->card(saved.notebooks[size_t(b)]->id))->look().caption,
                  captions[b]);
}

// A notebook tapped before its pages are in opens once they are, with its
// ink; meanwhile the loading indicator shows over the home view.
TEST_F(RootTest, ANotebookTappedBeforeItsPagesAreInOpensWithThem)
{
    app_main::setFirstLookPagesForTests(2);
    const Library saved = inkedLibrary();
    saveLibrary(saved);
    HeldPageReads held;
    std::optional<std::pair<QString, size_t>> opened; // the notebook's title and its strokes when it opened
    library_hooks::openEditor = [&](QWidget *, NotesController &, NotebookPtr notebook, NotePagePtr,
                                    bool) -> QCoro::Task<void> {
        size_t strokes = 0;
        for (const NotePagePtr &page : notebook->pages)
            strokes += page->strokes.size();
        opened = std::pair(notebook->title, strokes);
        co_return;
    };

    window->resize(1200, 1000); // the cards in view
    start();
    ASSERT_TRUE(waitFor(TessaroApp::Screen::home));
    ASSERT_TRUE(test_env::waitUntil([&] { return held.waiting() > 0; }, 10000));
    // A card the window shows.
    auto *library = root->findChild<LibraryScreen *>();
    NotebookPtr chemistry;
    QPoint at;
    for (const NotebookPtr &book : saved.notebooks) {
        auto *card = qobject_cast<NotebookCard *>(library->grid()->card(book->id));
        QWidget *cover = card ? card->cover() : nullptr;
        if (cover && cover->isVisible() && window->rect().contains(cover->mapTo(window.get(), cover->rect().center()))) {
            chemistry = book;
            at = cover->mapTo(window.get(), cover->rect().center());
            break;
        }
    }
    ASSERT_NE(chemistry, nullptr);
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, at);
    // At once, the note over the home view says the tap waits.
    ASSERT_NE(root->workNote(), nullptr);
    EXPECT_EQ(root->workNote()->title(), QStringLiteral("Abriendo tu biblioteca…"));
    EXPECT_EQ(root->workNote()->detail(), QStringLiteral("Lo que hagas ahora se hará en cuanto termine de abrir."));
    EXPECT_FALSE(opened);

    held.release();
    ASSERT_TRUE(test_env::waitUntil([&] { return opened.has_value(); }, 10000));
    size_t strokes = 0;
    for (const NotePagePtr &page : chemistry->pages)
        strokes += page->strokes.size();
    EXPECT_EQ(opened->first, chemistry->title);
    EXPECT_EQ(opened->second, strokes);
    EXPECT_TRUE(test_env::waitUntil([&] { return root->workNote() == nullptr; }, 10000));
    library_hooks::openEditor = nullptr;
}

// A notebook opened and a stroke drawn on it while the pages are still being
// read, then the window closed: it stays, says so, and closes once the pages
// are in and the stroke is drawn and saved.
TEST_F(RootTest, AStrokeDrawnAndTheWindowClosedBeforeThePagesAreInIsSavedBeforeItCloses)
{
    app_main::setFirstLookPagesForTests(2);
    const Library saved = inkedLibrary();
    saveLibrary(saved);
    auto held = std::make_unique<HeldPageReads>();
    window->resize(1200, 1000);
    start();
    ASSERT_TRUE(waitFor(TessaroApp::Screen::home));
    ASSERT_TRUE(test_env::waitUntil([&] { return held->waiting() > 0; }, 10000));
    QWidget *card = findShown(root.get(), QStringLiteral("continue-card"));
    ASSERT_NE(card, nullptr);
    QWindow *handle = window->windowHandle();
    QTest::mouseClick(handle, Qt::LeftButton, {}, card->mapTo(window.get(), card->rect().center()));
    // A stroke across the middle of the page the notebook opens on.
    const QPoint from = window->rect().center() - QPoint(120, 0);
    QTest::mousePress(handle, Qt::LeftButton, {}, from);
    for (int step = 1; step <= 8; ++step)
        QTest::mouseMove(handle, from + QPoint(step * 30, step % 2 ? 12 : 0));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, from + QPoint(240, 0));

    window->close();
    EXPECT_TRUE(window->isVisible());
    ASSERT_NE(root->workNote(), nullptr);
    EXPECT_EQ(root->workNote()->title(), QStringLiteral("Guardando lo que hiciste antes de cerrar…"));
    app_language::appLanguage().setValue(QStringLiteral("en"));
    root->workNote()->grab().save(screenshotDir() + QStringLiteral("/closing-while-opening-en.png"));
    EXPECT_EQ(root->workNote()->title(), QStringLiteral("Saving what you did before closing…"));
    app_language::appLanguage().setValue(QStringLiteral("es"));

    held->release();
    ASSERT_TRUE(test_env::waitUntil([&] { return !window->isVisible(); }, 10000));
    const Library reread = loadLibrary();
    const NotebookPtr latest = LibraryScreen::latestNotebookOf(saved);
    const NotePagePtr page = latest->resumePage();
    size_t before = page->strokes.size(), after = 0;
    for (const NotebookPtr &book : reread.notebooks)
        for (const NotePagePtr &p : book->pages)
            if (p->id == page->id)
                after = p->strokes.size();
    EXPECT_EQ(after, before + 1);
}

// A page of the manifest the home view was first shown from that does not
// read whole: as at any start, the other manifest's library is opened and
// the home view says a file could not be read.
TEST_F(RootTest, APageThatDoesNotReadAfterTheFirstFrameOpensTheOtherSavedLibrary)
{
    app_main::setFirstLookPagesForTests(2);
    Library library = inkedLibrary();
    saveLibrary(library);
    library.notebooks.front()->title = QStringLiteral("Química II");
    NotePagePtr changed = library.notebooks.front()->pages.front();
    const size_t strokesBefore = changed->strokes.size();
    changed->strokes.push_back(changed->strokes.front());
    saveLibrary(library);
    // The newer manifest's file of that page, its ink damaged and the rest kept.
    const QJsonObject manifest = QJsonDocument::fromJson([] {
        QFile f(libraryDir() + QStringLiteral("/manifest-1.json"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }()).object();
    const QString file = manifest.value(QStringLiteral("library")).toObject().value(QStringLiteral("notebooks"))
                             .toArray().first().toObject().value(QStringLiteral("pages")).toArray().first()
                             .toObject().value(QStringLiteral("file")).toString();
    QFile page(libraryDir() + QStringLiteral("/pages/") + file);
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    QByteArray bytes = page.readAll();
    page.close();
    const qsizetype ink = bytes.indexOf("\"points\":[[");
    ASSERT_GT(ink, 0);
    bytes.replace(ink + 11, 1, "x");
    ASSERT_TRUE(page.open(QIODevice::WriteOnly | QIODevice::Truncate));
    page.write(bytes);
    page.close();

    HeldPageReads held;
    start();
    ASSERT_TRUE(waitFor(TessaroApp::Screen::home));
    // First shown from the newer manifest.
    EXPECT_EQ(root->controller()->library().notebooks.front()->title, QStringLiteral("Química II"));
    held.release();
    ASSERT_TRUE(test_env::waitUntil([&] { return !root->controller()->pagesPending(); }, 10000));
    EXPECT_TRUE(root->readError());
    ASSERT_TRUE(test_env::waitUntil(
        [&] {
            auto *home = root->findChild<HomeScreen *>();
            return root->screen() == TessaroApp::Screen::home && home && home->isVisible() && home->readError();
        },
        10000));
    const Library &opened = root->controller()->library();
    EXPECT_EQ(opened.notebooks.front()->title, QStringLiteral("Química"));
    EXPECT_EQ(opened.notebooks.front()->pages.front()->strokes.size(), strokesBefore);
}

} // namespace
