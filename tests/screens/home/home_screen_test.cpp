// The home view: navigation by width, tab changes, the start-up chain and
// the hooks, on a real store.
#include "shell_fixture.h"

#include "audio_service.h"
#include "file_dialogs.h"
#include "screens/home/home_hooks.h"
#include "screens/home/home_screen.h"
#include "package_files.h"
#include "paged_view.h"
#include "screens/account/profile_screen.h"
#include "screens/account/sign_in_dialog.h"
#include "trash.h"
#include "ui/app_motion.h"
#include "ui/components/app_text.h"
#include "ui/components/pressable.h"
#include "ui/components/snack_bar.h"
#include "ui/navigator.h"
#include "ui/overlay_host.h"
#include "windows/wav_file.h"

#include <QCoroTimer>

#include <QPointer>

using namespace shell_test;

namespace {

// Both limits include their own value: 600 already has a rail and 840 already has labels, while
// 599.9 and 839.9 stay on the narrower side. The fractional widths would catch a layout that
// rounds before it compares.
TEST(HomeNavigation, RailFrom600WideLabelsFrom840)
{
    const struct {
        qreal width;
        bool rail, labels;
    } cases[] = {
        {320, false, false}, {599.9, false, false}, {600, true, false},
        {839.9, true, false}, {840, true, true},    {1600, true, true},
    };
    for (const auto &c : cases) {
        const home_screen::NavigationLayout l = home_screen::navigationFor(c.width);
        EXPECT_EQ(l.rail, c.rail) << c.width;
        EXPECT_EQ(l.railLabels, c.labels) << c.width;
    }
}

// A step of the start-up chain that a test completes when it likes.
struct Gate {
    bool open = false;
    // Polls the flag every 5 ms, so a waiting step goes on only while the test runs the event
    // loop, as waitUntil and qWait do. A gate that is already open lets the caller straight
    // through. The coroutine reads the member through this, so the gate must outlive the wait.
    QCoro::Task<void> wait()
    {
        while (!open)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    }
};

class HomeTest : public UiTest {
protected:
    // Puts a default-constructed StartupSteps in place of the real steps, so that a test fills in
    // just those it is about. Tests that need the real chain assign defaultStartupSteps()
    // themselves, before make().
    void SetUp() override
    {
        UiTest::SetUp();
        clearHome();
        Library library = sampleLibrary(true);
        store = FileLibraryStore::at(libraryDir());
        controller = std::make_unique<NotesController>(store, library);
        home_screen::startupSteps() = home_screen::StartupSteps{};
    }
    // The order matters: the home view refers to the controller, so the navigator goes first. The
    // steps are shared by the whole process and are put back for the tests that follow.
    void TearDown() override
    {
        navigator.reset();
        controller.reset();
        home_screen::startupSteps() = home_screen::defaultStartupSteps();
        UiTest::TearDown();
    }

    // The pointer returned is borrowed; the view goes away with navigator.reset(). The start-up
    // chain has not begun on return, since it waits for the first frame, so a test may still
    // change its locals before it next runs the event loop.
    HomeScreen *make(QSize size = QSize(1000, 700))
    {
        window->resize(size);
        auto *home = new HomeScreen(*controller, false);
        navigator.reset(place(new core::Navigator(home), QRect(QPoint(), size)));
        return home;
    }

    // make() gave the navigator a rectangle of its own, so it is resized together with the window.
    void resizeTo(int width)
    {
        window->resize(width, 700);
        navigator->resize(width, 700);
    }

    // Searches whatever navigation() returns at the moment, bar or rail, so ask again after a
    // width change. Null when no destination has that number.
    static QWidget *destination(HomeScreen *home, int tab)
    {
        for (auto *p : home->navigation()->findChildren<Pressable *>())
            if (p->property("homeTab").toInt() == tab)
                return p;
        return nullptr;
    }

    // A sideways swipe in small moves; restMs is how long the pointer rests before it lifts.
    // The events go to the pressed view, as the pointer's grab sends them;
    // the pointer moves over the screen while the pages move under it.
    static void swipe(QWidget *on, int dx, int restMs = 5)
    {
        // The start is kept in global coordinates and mapped back for each event, because the
        // pressed view itself moves with its page; a fixed local point would drift along with it.
        const QPoint start = on->mapToGlobal(on->rect().center());
        QTest::mousePress(on, Qt::LeftButton, {}, on->rect().center());
        const int steps = 8;
        // Multiplying before dividing makes the last move land exactly on dx: for -400 the offsets
        // are -50, -100 and so on to -400.
        for (int i = 1; i <= steps; ++i)
            QTest::mouseMove(on, on->mapFromGlobal(start + QPoint(dx * i / steps, 0)), 5);
        // QTest spends the delay before it sends the release, so a large restMs leaves the pointer
        // still for that long at the end of the drag.
        QTest::mouseRelease(on, Qt::LeftButton, {}, on->mapFromGlobal(start + QPoint(dx, 0)), restMs);
    }

    std::shared_ptr<FileLibraryStore> store;
    std::unique_ptr<NotesController> controller;
    // Owned here although the window shows it, so a test can end the home view early by resetting
    // it.
    std::unique_ptr<core::Navigator> navigator;
    // A member and not a local of the test, because the steps write to it and the home view may
    // live until TearDown, after the test's locals are gone.
    QStringList events;
};

// Walks up over both limits and then back to 599, so the change from rail to bar is covered as
// well as the one from bar to rail.
TEST_F(HomeTest, TheRailOrTheBarFollowTheWidth)
{
    HomeScreen *home = make(QSize(599, 700));
    const struct {
        int width;
        const char *navigation;
        bool labels;
    } cases[] = {{599, "home-bar", true}, {600, "home-rail", false}, {839, "home-rail", false},
                 {840, "home-rail", true}, {599, "home-bar", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        resizeTo(c.width);
        // Makes sure the new width has reached the home view before anything is measured against
        // it.
        ASSERT_EQ(home->width(), c.width);
        EXPECT_EQ(home->navigation()->objectName(), QLatin1String(c.navigation));
        EXPECT_TRUE(home->navigation()->isVisible());
        // Tour keys on the destinations of tabs 1 and 2.
        EXPECT_NE(home->navigation()->findChild<QWidget *>(QStringLiteral("tour-study-tab")), nullptr);
        EXPECT_NE(home->navigation()->findChild<QWidget *>(QStringLiteral("tour-profile-tab")), nullptr);
        const QWidget *pages = home->findChild<QWidget *>(QStringLiteral("main-pages"));
        // Beside the rail the pages start after its width and the divider. Above the bar the two
        // heights must add up to the whole view, with no gap or overlap.
        if (QLatin1String(c.navigation) == QLatin1String("home-rail"))
            EXPECT_EQ(pages->x(), home->navigation()->width() + 1) << "rail, one-unit divider, content";
        else
            EXPECT_EQ(pages->height() + home->navigation()->height(), home->height());
        // The table's labels count for the rail alone: at 599 the bar is marked true, yet
        // railLabels must be false, and at 840 both conditions hold.
        EXPECT_EQ(home->navigationLayout().railLabels, c.labels && QLatin1String(c.navigation) == QLatin1String("home-rail"));
    }
}

TEST_F(HomeTest, TabsChangeByTapAndBySwipeAndKeepTheirPages)
{
    // Real animation is needed here: the change list {1, 2} below comes from the pages gliding
    // past tab 1 on their way from 0 to 2.
    AppMotion::setAnimationsDisabled(false);
    HomeScreen *home = make();
    // Kept to compare by address at the end, which shows that the page was not built again while
    // other tabs were in view.
    QWidget *notes = home->tabPage(0);
    QList<int> changes;
    QObject::connect(home, &HomeScreen::tabChanged, [&](int t) { changes.append(t); });

    tap(destination(home, 2));
    ASSERT_TRUE(test_env::waitUntil([&] { return !home->pages()->isAnimating(); }));
    EXPECT_EQ(home->tab(), 2);
    EXPECT_EQ(changes, (QList<int>{1, 2})) << "the animation passes the study tab";
    EXPECT_TRUE(static_cast<Pressable *>(destination(home, 2))->isSemanticSelected());

    changes.clear();
    PagedView *pages = home->pages();
    swipe(home->tabPage(2), pages->width() / 3); // to the right: back one page
    ASSERT_TRUE(test_env::waitUntil([&] { return !pages->isAnimating(); }));
    EXPECT_EQ(home->tab(), 1);
    // Differs from the swipe before it in both distance and rest: a tenth of the width after 150
    // ms, against a third after 5 ms. The check does not tell which of the two keeps the page in
    // place.
    swipe(home->tabPage(1), -pages->width() / 10, 150); // short, and resting before the lift: stays
    ASSERT_TRUE(test_env::waitUntil([&] { return !pages->isAnimating(); }));
    EXPECT_EQ(home->tab(), 1);
    swipe(home->tabPage(1), pages->width() / 2);
    ASSERT_TRUE(test_env::waitUntil([&] { return !pages->isAnimating(); }));
    EXPECT_EQ(home->tab(), 0);
    EXPECT_EQ(home->tabPage(0), notes) << "pages live while other tabs are shown";
    EXPECT_EQ(pages->page(0)->x(), 0);
    // Pages out of view are hidden, so the keyboard cannot walk into them.
    EXPECT_TRUE(home->tabPage(0)->isVisible());
    EXPECT_FALSE(home->tabPage(1)->isVisible());
    EXPECT_FALSE(home->tabPage(2)->isVisible());
}

// The page follows the pointer, so the release may fall on the same control that took the press.
// The swipe has to take the press away from it, or the control would count a tap.
TEST_F(HomeTest, ASwipeThatStartsOnAControlDoesNotPressIt)
{
    HomeScreen *home = make();
    int taps = 0;
    auto *control = new Pressable(new QWidget, home->tabPage(0));
    control->setOnTap([&] { ++taps; });
    control->setGeometry(100, 100, 300, 200);
    control->show();
    swipe(control, -400);
    ASSERT_TRUE(test_env::waitUntil([&] { return !home->pages()->isAnimating(); }));
    EXPECT_EQ(home->tab(), 1);
    EXPECT_EQ(taps, 0);
    // Brings the control's page back into view; pages out of view are hidden and could not be
    // tapped.
    home->pages()->jumpTo(0);
    tap(control);
    EXPECT_EQ(taps, 1) << "a tap still taps";
}

// Two gates hold the announcement and the package apart, so the test can see which steps wait for
// which: notices and the tour come after the announcement, while the package is asked for without
// waiting for it.
TEST_F(HomeTest, TheStartUpChainRunsItsStepsInOrderOnceAfterTheFirstFrame)
{
    Gate announcement, incoming;
    // These lambdas are coroutines, and what they capture lives in the lambda object, not in the
    // coroutine's frame. A lambda must therefore outlive any run of it that is suspended.
    auto &steps = home_screen::startupSteps();
    steps.expireTrash = [&](NotesController &) { events << "expire"; };
    steps.announceRelease = [&](QWidget *, NotesController &) -> QCoro::Task<void> {
        events << "announce";
        co_await announcement.wait();
        events << "announced";
    };
    steps.checkNotices = [&](QWidget *) -> QCoro::Task<void> {
        events << "notices";
        co_return;
    };
    steps.runTour = [&](QWidget *, QString tour, std::function<bool()> onScreen) -> QCoro::Task<void> {
        events << QStringLiteral("tour %1 %2").arg(tour, onScreen() ? "shown" : "hidden");
        co_return;
    };
    steps.takeIncoming = [&]() -> QCoro::Task<std::optional<home_screen::IncomingPackage>> {
        events << "take";
        co_await incoming.wait();
        // No package came in, so the chain has nothing to hand to receivePackage, which this test
        // leaves unset.
        co_return std::nullopt;
    };

    HomeScreen *home = make();
    EXPECT_TRUE(events.isEmpty()) << "nothing before the first frame";
    // Both gates are still closed, so the chain can get no further than these three events.
    ASSERT_TRUE(test_env::waitUntil([&] { return events.size() >= 3; }));
    EXPECT_EQ(events, (QStringList{"expire", "announce", "take"})) << "the package is taken side by side";
    // A second paint must not start the chain again; a repeat would show up as extra events in the
    // final list.
    home->repaint();
    announcement.open = true;
    incoming.open = true;
    ASSERT_TRUE(test_env::waitUntil([&] { return events.size() >= 6; }));
    // The wait above ends at six events. This extra time gives a step that wrongly runs twice the
    // chance to appear.
    QTest::qWait(50);
    EXPECT_EQ(events, (QStringList{"expire", "announce", "take", "announced", "notices", "tour library shown"}))
        << "each step once, in order";
}

TEST_F(HomeTest, TheChainStopsWhenTheHomeViewGoesAway)
{
    Gate announcement;
    auto &steps = home_screen::startupSteps();
    steps.announceRelease = [&](QWidget *, NotesController &) -> QCoro::Task<void> { co_await announcement.wait(); };
    steps.checkNotices = [&](QWidget *) -> QCoro::Task<void> {
        events << "notices";
        co_return;
    };
    make();
    // Gives the chain time to reach the closed gate, so that the view is destroyed while the
    // announcement is suspended.
    QTest::qWait(50);
    navigator.reset();
    announcement.open = true;
    // Ten polls' worth of time: the suspended step finishes while its gate still exists, and a
    // chain that went on regardless would record its notices.
    QTest::qWait(50);
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(HomeTest, ALeftTabsTourDoesNotShowAndTheNewTabsTourStarts)
{
    Gate tourDelay;
    auto &steps = home_screen::startupSteps();
    // Asks onScreen after the delay, not at the start, so the answer reflects the tab shown by
    // then. The parameters are taken by value and so stay alive in the coroutine's frame across
    // the wait.
    steps.runTour = [&](QWidget *, QString tour, std::function<bool()> onScreen) -> QCoro::Task<void> {
        events << QStringLiteral("start %1").arg(tour);
        co_await tourDelay.wait();
        events << QStringLiteral("%1 %2").arg(tour, onScreen() ? "shown" : "not shown");
    };
    HomeScreen *home = make();
    ASSERT_TRUE(test_env::waitUntil([&] { return events.size() == 1; }));
    home->selectTab(1);
    tourDelay.open = true;
    // Two starts and two endings. Both tours wait at the same gate, and the first to start is the
    // first to go on.
    ASSERT_TRUE(test_env::waitUntil([&] { return events.size() == 4; }));
    EXPECT_EQ(events, (QStringList{"start library", "start study", "library not shown", "study shown"}));
}

TEST_F(HomeTest, TheIncomingPackageOpensOnTheFirstTabOrSaysWhyNot)
{
    struct Case {
        const char *name;
        home_screen::IncomingPackage incoming;
        QString snack;
    };
    const Case cases[] = {
        {"a package", {QStringLiteral("/tmp/copy/a.velora"), QString()}, QString()},
        {"a failure with its sentence", {std::nullopt, QStringLiteral("El archivo está dañado.")},
         QStringLiteral("El archivo está dañado.")},
        {"a failure without one", {std::nullopt, QString()}, QStringLiteral("No se pudo abrir el archivo recibido.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Gate taken;
        // Stays -1 if receivePackage never runs, so it cannot be mistaken for a tab.
        int tabWhenReceived = -1;
        QString received;
        auto &steps = home_screen::startupSteps();
        steps.takeIncoming = [&]() -> QCoro::Task<std::optional<home_screen::IncomingPackage>> {
            co_await taken.wait();
            co_return c.incoming;
        };
        // Declared before the lambda that captures it by reference and assigned by make() below;
        // the step reads it later, once the event loop runs.
        HomeScreen *home = nullptr;
        steps.receivePackage = [&](QWidget *, NotesController &, QString path) -> QCoro::Task<void> {
            tabWhenReceived = home->tab();
            received = path;
            co_return;
        };
        home = make();
        QTest::qWait(30);
        // Leaves the first tab while the package is still on its way. The 0 seen by receivePackage
        // then proves that the home view went back by itself, and the 2 after a failure proves
        // that it stayed.
        home->pages()->jumpTo(2);
        taken.open = true;
        if (c.incoming.path) {
            ASSERT_TRUE(test_env::waitUntil([&] { return !received.isEmpty(); }));
            EXPECT_EQ(received, *c.incoming.path);
            EXPECT_EQ(tabWhenReceived, 0);
        } else {
            ASSERT_TRUE(test_env::waitUntil([&] { return core::OverlayHost::of(home)->currentSnack() != nullptr; }));
            EXPECT_TRUE(received.isEmpty());
            EXPECT_EQ(home->tab(), 2);
            EXPECT_EQ(core::OverlayHost::of(home)->currentSnack()->messageText()->text(), c.snack);
            core::OverlayHost::of(home)->currentSnack()->deleteLater();
        }
        // The overlay host hangs on the window and would outlive the navigator, so it is deleted
        // too; the next case then starts without an old snack bar.
        navigator.reset();
        delete core::OverlayHost::of(window.get());
    }
}

// Unlike a failure reported by takeIncoming, a path to a file that is gone is dropped silently:
// neither a snack bar nor a dialog.
TEST_F(HomeTest, ANamedPackageThatNoLongerExistsDoesNothing)
{
    home_screen::startupSteps() = home_screen::defaultStartupSteps();
    PackageFiles::instance().incomingPath = test_env::home() + QStringLiteral("/gone.velora");
    HomeScreen *home = make();
    ASSERT_TRUE(test_env::waitUntil([] { return !PackageFiles::instance().incomingPath; })) << "taken once";
    QTest::qWait(50);
    EXPECT_EQ(core::OverlayHost::of(home)->currentSnack(), nullptr);
    EXPECT_EQ(core::OverlayHost::of(home)->modalCount(), 0);
}

TEST_F(HomeTest, TheHooksLiveWithTheHomeView)
{
    // Both start out empty, so what the later checks find was set by the views made here.
    EXPECT_FALSE(home_hooks::requestSignInHook);
    EXPECT_FALSE(home_hooks::goHomeHook);
    QStringList tours;
    home_screen::startupSteps().runTour = [&](QWidget *, QString tour, std::function<bool()>) -> QCoro::Task<void> {
        tours << tour;
        co_return;
    };
    HomeScreen *home = make();
    ASSERT_TRUE(home_hooks::requestSignInHook && home_hooks::goHomeHook);
    ASSERT_TRUE(test_env::waitUntil([&] { return tours.size() == 1; }));

    // Sign in: the dialog over the home view, its result handed back.
    auto out = std::make_shared<std::optional<bool>>();
    // The result goes in as a parameter and not as a capture: the lambda is a temporary that dies
    // at the end of this statement, while parameters are kept in the coroutine's frame until the
    // dialog closes. The call runs up to its first suspension, so the dialog can be looked up on
    // the next line.
    [](std::shared_ptr<std::optional<bool>> o) -> QCoro::Task<> { *o = co_await home_hooks::requestSignInHook(); }(out);
    auto *dialog = window->findChild<SignInDialog *>();
    ASSERT_NE(dialog, nullptr);
    core::closeOverlay(dialog, std::any(false));
    ASSERT_TRUE(test_env::waitUntil([&] { return out->has_value(); }));
    // The first star goes through the shared pointer, the second through the optional, whose
    // having a value means that the sign-in has ended.
    EXPECT_EQ(**out, false);

    // Go home: screens above close, the first tab comes back and its tour runs.
    home->pages()->jumpTo(2);
    (void)navigator->push(new QWidget);
    (void)navigator->push(new QWidget);
    // Drops tours begun by the jump to tab 2, so that last() below speaks of the return alone.
    tours.clear();
    home_hooks::goHomeHook();
    ASSERT_TRUE(test_env::waitUntil([&] { return navigator->depth() == 1 && home->tab() == 0; }));
    EXPECT_EQ(tours.last(), QStringLiteral("library"));
    tours.clear();
    home_hooks::goHomeHook();
    // Checked without running the event loop: on the first tab the hook starts the tour within the
    // call.
    EXPECT_EQ(tours, QStringList{"library"}) << "on the first tab the tour runs without a page change";

    // A second home view takes the hooks; the first one's end leaves them alone.
    auto *second = new HomeScreen(*controller, false);
    // The second view has no parent, so the holder owns it and decides when it ends. It takes the
    // hooks on construction, without ever being shown.
    auto holder = std::unique_ptr<QWidget>(second);
    navigator.reset();
    EXPECT_TRUE(home_hooks::requestSignInHook && home_hooks::goHomeHook);
    holder.reset();
    EXPECT_FALSE(home_hooks::requestSignInHook);
    EXPECT_FALSE(home_hooks::goHomeHook);
}

TEST_F(HomeTest, TheProfileTabBacksUpRestoresAndOpensTheTrash)
{
    std::vector<file_dialogs::Request> requests;
    const QString folder = test_env::freshDir(QStringLiteral("backups"));
    // Stands in for the system's dialogs and records each request. The save answer has no
    // extension, and the file is expected as copia.velora, so the ending is added by the code that
    // saves.
    file_dialogs::setForTests([&](const file_dialogs::Request &request) -> QStringList {
        requests.push_back(request);
        if (request.kind == file_dialogs::Request::Kind::save)
            return {folder + QStringLiteral("/copia")};
        return {}; // the restore's open dialog is cancelled
    });
    HomeScreen *home = make();
    home->pages()->jumpTo(2);
    QWidget *slot = findShown(window.get(), QStringLiteral("home-profile"));
    ASSERT_NE(slot, nullptr);
    auto *profile = slot->findChild<ProfileScreen *>();
    ASSERT_NE(profile, nullptr);
    ASSERT_TRUE(test_env::waitUntil([&] { return profile->isVisible(); }));
    EXPECT_EQ(profile->controller(), controller.get());
    EXPECT_EQ(findShown(window.get(), QStringLiteral("profile-screen-back"), 100), nullptr) << "a tab has no back arrow";

    // The backup goes through the save dialog; the status line then shows its date.
    auto *line = profile->findChild<AppText *>(QStringLiteral("profile-backup-line"));
    EXPECT_EQ(line->text(), QStringLiteral("Aún no tienes copia de seguridad."));
    tap(findShown(window.get(), QStringLiteral("profile-back-up")));
    // The file and the status line are waited for separately, because the line may change some
    // time after the file appears.
    ASSERT_TRUE(test_env::waitUntil([&] { return QFile::exists(folder + QStringLiteral("/copia.velora")); }, 30000));
    ASSERT_TRUE(test_env::waitUntil([&] { return line->text().startsWith(QStringLiteral("Última copia")); }, 30000));
    EXPECT_TRUE(controller->library().lastBackupAt.has_value());

    // Restoring asks for a package file to open.
    tap(findShown(window.get(), QStringLiteral("profile-restore")));
    // Request 0 was the backup's save dialog; request 1 is the restore's.
    ASSERT_TRUE(test_env::waitUntil([&] { return requests.size() == 2; }));
    EXPECT_EQ(requests[1].kind, file_dialogs::Request::Kind::openOne);
    ASSERT_FALSE(requests[1].groups.empty());
    EXPECT_EQ(requests[1].groups[0].extensions, QStringList{QStringLiteral("velora")});

    // The trash opens over the home view; its back arrow returns to the profile tab.
    tap(findShown(window.get(), QStringLiteral("profile-trash")));
    ASSERT_TRUE(test_env::waitUntil(
        [&] { return navigator->depth() == 2 && navigator->top()->objectName() == QLatin1String("trash-screen"); }));
    navigator->pop();
    ASSERT_TRUE(test_env::waitUntil([&] { return navigator->depth() == 1 && profile->isVisible(); }));
    EXPECT_EQ(home->tab(), 2);
    file_dialogs::setForTests({});
}

TEST_F(HomeTest, EachReturnToTheForegroundChecksTheNotices)
{
    int checks = 0;
    home_screen::startupSteps().checkNotices = [&](QWidget *) -> QCoro::Task<void> {
        ++checks;
        co_return;
    };
    make();
    // The chain's own check must be over before the signals are sent, or it could be mixed up with
    // theirs.
    ASSERT_TRUE(test_env::waitUntil([&] { return checks == 1; })); // the chain's check
    for (int i = 0; i < 2; ++i) {
        // Going inactive must add nothing. One check from the chain and one for each of the two
        // returns make 3.
        emit qApp->applicationStateChanged(Qt::ApplicationInactive);
        emit qApp->applicationStateChanged(Qt::ApplicationActive);
    }
    EXPECT_EQ(checks, 3);
}

TEST_F(HomeTest, OldTrashEntriesExpireAfterTheFirstFrame)
{
    home_screen::startupSteps() = home_screen::defaultStartupSteps();
    // The entry is made and dated back before make(), so the expiry step finds it old at its first
    // run.
    Trash::trashNotebook(*controller, *controller->library().notebooks.front());
    // Deleted long ago.
    controller->libraryForTests().trash.front().as_object()["deletedAt"] = "2000-01-01T10:00:00.000";
    ASSERT_EQ(controller->library().trash.size(), 1u);
    make();
    ASSERT_TRUE(test_env::waitUntil([&] { return controller->library().trash.empty(); }));
}

TEST_F(HomeTest, ARecordingCutShortByACrashJoinsItsNotebookAfterTheFirstFrame)
{
    home_screen::startupSteps() = home_screen::defaultStartupSteps();
    Notebook &book = *controller->library().notebooks.back();
    const QString name = QStringLiteral("rec-1700000000000000-1.wav");
    // Two seconds of sound whose header never heard of it, and the mark beside it.
    const auto head = wav_file::header({}, 0);
    QFile wav(AudioService::recordingsDir() + QLatin1Char('/') + name);
    ASSERT_TRUE(wav.open(QIODevice::WriteOnly));
    wav.write(reinterpret_cast<const char *>(head.data()), head.size());
    // The 64000 bytes must come out as 2000 ms, that is 32 bytes per millisecond. The length has
    // to be worked out from the file's size, since the header was written for no data.
    wav.write(QByteArray(64000, '\x11'));
    wav.close();
    QFile mark(audio_service::openMarkPath(name));
    ASSERT_TRUE(mark.open(QIODevice::WriteOnly));
    // The mark ties the file to a notebook and its first page; this is how the recovery knows
    // where the recording belongs.
    mark.write(audio_service::encodeOpenMark({name, 1'700'000'000'000, {book.id, book.pages.front()->id}}));
    mark.close();
    make();
    ASSERT_TRUE(test_env::waitUntil([&] { return !book.recordings.empty(); }));
    EXPECT_EQ(book.recordings.front().file, name);
    EXPECT_EQ(book.recordings.front().durationMs, 2000);
}

} // namespace
