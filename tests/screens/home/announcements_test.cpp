// The release announcement: its order on libraries with and without
// notebooks, the coming-soon screen after "Ver lo que viene", the tour offer,
// and screenshots of the announcement and notices screens.
#include "account_screens_fixture.h"

#include "screens/home/announcements.h"
#include "app_language.h"
#include "controller.h"
#include "notices.h"
#include "screens/home/notices_screen.h"
#include "storage.h"
#include "core/files.h"
#include "tour/tours.h"
#include "tour_names.h"
#include "ui/theme.h"

#include <QDir>

namespace {

// Runs the announcement over a real store and controller, on the window, navigator and home of the
// base fixture. Tests prepare the library through libraryForTests(), call announce() with the
// buttons to press, and then check what the library recorded.
class AnnouncementsTest : public AccountScreensTest {
public:
    void SetUp() override
    {
        AccountScreensTest::SetUp();
        store = FileLibraryStore::at(test_env::freshDir(QStringLiteral("announce")) + QStringLiteral("/library"));
        controller = std::make_unique<NotesController>(store, Library::empty());
    }
    void TearDown() override
    {
        // The controller is shut down and destroyed while the base fixture's widgets still exist.
        controller->dispose();
        controller.reset();
        AccountScreensTest::TearDown();
    }

    // Runs the announcement and answers what shows, in order, with the given
    // identifiers; notes each screen or sheet as it appears.
    QStringList announce(const QStringList &answers)
    {
        QStringList shownSteps;
        bool done = false;
        // Takes everything as parameters because a coroutine's frame does not keep the lambda's
        // captures alive. The references stay valid since announce() waits for done before it
        // returns.
        auto run = [](QWidget *home, NotesController &c, bool &done) -> QCoro::Task<void> {
            QCoro::Task<void> announcing = announcements::announceRelease(home, c);
            co_await std::move(announcing);
            done = true;
        };
        (void)run(home, *controller, done);
        for (const QString &answer : answers) {
            QWidget *button = nullptr;
            // Stops on the named button or on the end of the announcement, so an announcement that
            // shows nothing does not run into the time limit.
            const bool found = test_env::waitUntil([&] {
                // Cleared on every poll, so a button found earlier but hidden since then is not
                // kept.
                button = nullptr;
                for (QWidget *w : window->findChildren<QWidget *>(answer))
                    if (w->isVisible())
                        button = w;
                return button != nullptr || done;
            });
            // The remaining answers are given up, and the shorter list makes the caller's
            // comparison fail or, where nothing should show, pass.
            if (!found || !button)
                break;
            // Read before the click, which may close the screen. A step that leaves home on top of
            // the navigator is not a route of its own and is noted as "offer".
            if (QWidget *top = navigator->top(); top && top != home)
                shownSteps << top->objectName();
            else
                shownSteps << QStringLiteral("offer");
            click(button);
            test_env::waitUntil([&] { return !button->isVisible(); });
        }
        EXPECT_TRUE(test_env::waitUntil([&] { return done; }));
        return shownSteps;
    }

    std::shared_ptr<FileLibraryStore> store;
    std::unique_ptr<NotesController> controller;
};

} // namespace

TEST(AnnouncementTexts, EveryLineOfTheAnnouncementsAndTheHomeToursHasItsEnglishRow)
{
    QStringList texts;
    // Collects each text that these screens can show, including the footnote and section titles,
    // which are optional.
    for (const AnnouncementScreen::Fields &f : {announcements::whatsNew(), announcements::comingSoon()}) {
        texts << f.title << f.headline << f.intro;
        if (f.footnote)
            texts << *f.footnote;
        for (const auto &section : f.sections) {
            if (section.title)
                texts << *section.title;
            for (const auto &row : section.rows)
                texts << row.title << row.text;
        }
    }
    for (const auto &tour : {HomeTourKeys::libraryTour(), HomeTourKeys::studyTour()})
        for (const tour::TourStep &step : tour)
            texts << step.title << step.body;
    // The table is keyed by the source text, so a text edited on a screen without its row being
    // edited too is found here.
    QSet<QString> keys;
    for (const auto &[key, english] : app_language::englishTexts())
        keys.insert(key);
    // Empty texts need no translation. EXPECT rather than ASSERT, so one run lists every text
    // without a row.
    for (const QString &text : texts)
        EXPECT_TRUE(text.isEmpty() || keys.contains(text)) << "no English row: " << text.toStdString();
}

TEST_F(AnnouncementsTest, WithNotebooksWhatsNewThenComingSoonThenTheOffer)
{
    // One notebook is enough to get the full sequence; an empty library gets only the offer, as
    // the next test shows.
    controller->addNotebook(QStringLiteral("Química"), 0xFF3366CC, std::nullopt);
    // Already pending before the offer adds the tours, so a total of 4 below shows that "study"
    // was not added twice.
    controller->libraryForTests().pendingTours = {QStringLiteral("study")};
    const QStringList steps =
        announce({QStringLiteral("whats-new-coming"), QStringLiteral("coming-soon-close"), QStringLiteral("offer-tour")});
    EXPECT_EQ(steps, (QStringList{"whats-new", "coming-soon", "offer"}));
    EXPECT_EQ(controller->library().seenReleaseNotes, QStringLiteral("0.9.2"));
    // Each of the four tours once.
    EXPECT_EQ(controller->library().pendingTours.size(), 4);
    for (const QString &name : tour_names::all())
        EXPECT_TRUE(controller->library().pendingTours.contains(name)) << name.toStdString();

    // The same version again: nothing shows, nothing changes.
    controller->libraryForTests().pendingTours.clear();
    // The announcement ends by itself, so announce() leaves its loop at the first answer. Had the
    // offer come up, it would have been pressed and listed.
    EXPECT_TRUE(announce({QStringLiteral("offer-tour")}).isEmpty());
    EXPECT_TRUE(controller->library().pendingTours.isEmpty());
}

TEST_F(AnnouncementsTest, WithoutNotebooksOnlyTheOfferAndSkippingKeepsWhatWasPending)
{
    // An older version than the one recorded below, so the announcement is due although the
    // library has seen one before.
    controller->libraryForTests().seenReleaseNotes = QStringLiteral("0.9.1");
    controller->libraryForTests().pendingTours = {QStringLiteral("reading")};
    EXPECT_EQ(announce({QStringLiteral("offer-tour-skip")}), QStringList{"offer"});
    // Skipping the offer still records the version, so the offer does not return for the same
    // release.
    EXPECT_EQ(controller->library().seenReleaseNotes, QStringLiteral("0.9.2"));
    // "reading" neither disappears nor gains company: skipping adds no tours and clears none.
    EXPECT_EQ(controller->library().pendingTours, QStringList{"reading"});

    // "Empezar" closes what's new without the coming-soon screen; from the profile nothing is recorded.
    controller->libraryForTests().seenReleaseNotes = QStringLiteral("0.9.1");
    bool done = false;
    // showWhatsNew() gets no controller, unlike announceRelease(), so it is given nothing to
    // record the version in.
    auto run = [](QWidget *home, bool &done) -> QCoro::Task<void> {
        QCoro::Task<void> showing = announcements::showWhatsNew(home);
        co_await std::move(showing);
        done = true;
    };
    (void)run(home, done);
    tap("whats-new-start");
    ASSERT_TRUE(test_env::waitUntil([&] { return done; }));
    // Only home is left, so closing this way did not open the coming-soon screen.
    EXPECT_EQ(navigator->depth(), 1);
    EXPECT_EQ(controller->library().seenReleaseNotes, QStringLiteral("0.9.1"));
}

TEST_F(AnnouncementsTest, ScreenshotsOfTheAnnouncementAndNoticesScreens)
{
    // Declared before the notice center, so the folder and its cache file outlast the object that
    // uses them.
    QTemporaryDir cache;
    // The notices of an earlier run, from the cache.
    core::files::writeAtomic(cache.filePath(QStringLiteral("n.json")), R"({"seen":["a"],"seenUpdate":"","notices":[
        {"id":"a","created":1765000000000,"title":"Mantenimiento el sábado","body":"El servidor no estará disponible de 8:00 a 10:00.","titleEn":"Maintenance on Saturday","bodyEn":"The server will be down from 8:00 to 10:00.","linkUrl":null,"linkLabel":null},
        {"id":"b","created":0,"title":"Encuesta","body":"Cuéntanos cómo estudias.","titleEn":null,"bodyEn":null,"linkUrl":"https://velora.test/encuesta","linkLabel":"Responder"}],
        "update":{"version":"1.0.0","url":"https://velora.test/descargar"}})");
    NoticeCenter center([file = cache.filePath(QStringLiteral("n.json"))]() -> QCoro::Task<std::optional<QString>> {
        co_return file;
    }, &AccountService::instance());
    // No notices route on this server: the screen shows its offline line over an empty list.
    const QString dir = qEnvironmentVariable("VELORA_TEST_BIN") + QStringLiteral("/screenshots/tours");
    QDir().mkpath(dir);
    window->resize(900, 700);
    // Three screens in two themes and two languages make twelve pictures, named like
    // whats-new-dark-es.png.
    for (const bool dark : {false, true})
        for (const char *language : {"es", "en"}) {
            theme::install(dark ? theme::buildDarkTheme() : theme::buildLightTheme(), false);
            app_language::appLanguage().setValue(QLatin1String(language));
            const QString suffix = QStringLiteral("-%1-%2").arg(dark ? "dark" : "light", language);
            // The short wait lets the event loop lay out and paint the pushed screen before it is
            // grabbed. A failed ASSERT leaves only this lambda, and the test goes on.
            const auto shoot = [&](const QString &name) {
                QTest::qWait(60);
                ASSERT_TRUE(window->grab().toImage().save(dir + QLatin1Char('/') + name + suffix + QStringLiteral(".png")));
            };
            navigator->pushRoute(new AnnouncementScreen(announcements::whatsNew()));
            shoot(QStringLiteral("whats-new"));
            navigator->pop();
            navigator->pushRoute(new AnnouncementScreen(announcements::comingSoon()));
            shoot(QStringLiteral("coming-soon"));
            navigator->pop();
            auto *notices = new NoticesScreen(center);
            navigator->pushRoute(notices);
            // The picture must show the result and not the loading state; the generous limit
            // leaves time for the request to fail.
            ASSERT_TRUE(test_env::waitUntil([&] { return !notices->loading(); }, 20000));
            shoot(QStringLiteral("notices"));
            navigator->pop();
            // Waits until home is alone again, so the next theme and language start without an old
            // screen underneath.
            test_env::waitUntil([&] { return navigator->depth() == 1; });
        }
}
