// The library tour on the real home view: its steps find the library screen's
// buttons and search field and the navigation's tabs; screenshots of the
// steps in both themes and both languages under <build>/screenshots/tours/.
#include "shell_fixture.h"

#include "screens/home/home_screen.h"
#include "tour/tours.h"
#include "tour_names.h"
#include "ui/navigator.h"

using namespace shell_test;

namespace {

class HomeTour : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        clearHome();
        store = FileLibraryStore::at(libraryDir());
        controller = std::make_unique<NotesController>(store, sampleLibrary(true));
        // Only the tours of the start-up chain run.
        home_screen::StartupSteps steps;
        steps.runTour = home_screen::defaultStartupSteps().runTour;
        // The step table is shared state that outlives the test, so TearDown has to put the
        // defaults back for the tests that follow.
        home_screen::startupSteps() = steps;
    }
    void TearDown() override
    {
        // The view goes first: its HomeScreen was built on a reference to the controller, which
        // therefore has to outlive it.
        navigator.reset();
        controller.reset();
        home_screen::startupSteps() = home_screen::defaultStartupSteps();
        UiTest::TearDown();
    }

    std::shared_ptr<FileLibraryStore> store;
    std::unique_ptr<NotesController> controller;
    std::unique_ptr<core::Navigator> navigator;
};

TEST_F(HomeTour, TheLibraryTourPointsAtTheLibraryScreenAndTheTabs)
{
    const QString dir = qEnvironmentVariable("VELORA_TEST_BIN") + QStringLiteral("/screenshots/tours");
    QDir().mkpath(dir);
    const QStringList keys{QStringLiteral("tour-new-notebook"), QStringLiteral("tour-import"),
                           QStringLiteral("tour-search"), QStringLiteral("tour-study-tab"),
                           QStringLiteral("tour-profile-tab")};
    for (const bool dark : {false, true})
        for (const char *language : {"es", "en"}) {
            SCOPED_TRACE(QStringLiteral("%1 %2").arg(dark ? "dark" : "light", language).toStdString());
            theme::install(dark ? theme::buildDarkTheme() : theme::buildLightTheme(), false);
            app_language::appLanguage().setValue(QLatin1String(language));
            // A finished tour leaves the pending set, so without this refill the second round
            // would open no overlay.
            controller->libraryForTests().pendingTours = tour_names::all();
            navigator.reset();
            window->resize(1100, 720);
            auto *home = new HomeScreen(*controller, false);
            navigator.reset(place(new core::Navigator(home), QRect(0, 0, 1100, 720)));

            TourOverlay *overlay = nullptr;
            // An overlay without a card has not reached its first step yet, so finding the object
            // alone would be too early.
            ASSERT_TRUE(test_env::waitUntil([&] {
                overlay = window->findChild<TourOverlay *>();
                return overlay && overlay->card();
            }, 10000));
            // Steps without a visible target are dropped from the tour, so a smaller count means
            // that a key matched nothing on the home view.
            ASSERT_EQ(overlay->count(), keys.size()) << "a step lost its view";
            for (int i = 0; i < keys.size(); ++i) {
                ASSERT_TRUE(test_env::waitUntil([&] { return overlay->index() == i; }));
                // The spotlight lies on the step's view.
                QWidget *target = tour::findTarget(home, keys[i]);
                ASSERT_NE(target, nullptr) << keys[i].toStdString();
                // Target and overlay sit in different branches of the widget tree, so the centre
                // goes through global coordinates before it is compared with the spotlight.
                const QPointF centre = overlay->mapFromGlobal(target->mapToGlobal(QPointF(target->rect().center())));
                EXPECT_TRUE(overlay->current()->contains(centre)) << keys[i].toStdString();
                // Steps 1, 3 and 4 are pictured; with two themes and two languages that makes
                // twelve files.
                if (i == 0 || i == 2 || i == 3) {
                    UiTest::settle();
                    const QImage image = window->grab().toImage();
                    ASSERT_TRUE(image.save(dir + QStringLiteral("/home-tour-step%1-%2-%3.png")
                                                     .arg(i + 1)
                                                     .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                                          QLatin1String(language))));
                }
                // The last step gets no Right key, so the overlay is still open for the Return
                // below that finishes the tour.
                if (i + 1 < keys.size())
                    QTest::keyClick(overlay, Qt::Key_Right);
            }
            // Turns null when the overlay is deleted, which a raw pointer could not show.
            QPointer<TourOverlay> last = overlay;
            QTest::keyClick(overlay, Qt::Key_Return);
            ASSERT_TRUE(test_env::waitUntil([&] { return last.isNull(); }));
            EXPECT_FALSE(Tours::pending(*controller, QStringLiteral("library")));
        }
}

} // namespace
