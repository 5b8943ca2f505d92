// Renders the start-up screens (first-run setup, home, the error view and the
// sign-in dialog) in both themes and both languages to PNG files under
// <build>/screenshots/startup/ for review.
#include "shell_fixture.h"

#include "screens/home/announcements.h"
#include "app_version.h"
#include "screens/home/home_screen.h"
#include "main.h"
#include "onboarding/setup_screen.h"
#include "screens/account/sign_in_dialog.h"
#include "ui/overlay_host.h"

using namespace shell_test;

namespace {

class ShellScreenshots : public UiTest {
protected:
    void TearDown() override
    {
        root.reset();
        UiTest::TearDown();
    }

    // Closes the root view once its library is saved: a save still under way
    // would land in the fresh home the next start makes.
    void closeRoot()
    {
        if (root && root->controller())
            wait_task::wait(root->controller()->flush());
        root.reset();
    }

    // Starts the root view on a fresh home holding the library (none: nothing on disk).
    void start(std::optional<Library> library, QSize size)
    {
        closeRoot();
        clearHome();
        if (library)
            saveLibrary(*library);
        window->resize(size);
        root.reset(place(new TessaroApp, QRect(QPoint(), size)));
    }

    void waitFor(TessaroApp::Screen screen)
    {
        ASSERT_TRUE(test_env::waitUntil([&] { return root->screen() == screen; }, 10000));
    }

    void shoot(const QString &name)
    {
        QTest::qWait(30);
        const QImage image = window->grab().toImage();
        ASSERT_FALSE(image.isNull());
        // Nothing drawn outside the window: the image is not blank in its middle.
        EXPECT_NE(image.pixelColor(image.width() / 2, image.height() / 2).alpha(), 0);
        EXPECT_TRUE(nothingCutOff(window.get())) << name.toStdString();
        ASSERT_TRUE(image.save(screenshotDir() + QLatin1Char('/') + name + QStringLiteral(".png")));
        ++written;
    }

    std::unique_ptr<TessaroApp> root;
    int written = 0;
};

TEST_F(ShellScreenshots, SetupHomeErrorAndSignIn)
{
    for (const bool dark : {false, true}) {
        for (const char *language : {"es", "en"}) {
            const QString suffix = QStringLiteral("-%1-%2").arg(dark ? "dark" : "light", language);
            auto apply = [&] {
                theme::install(dark ? theme::buildDarkTheme() : theme::buildLightTheme(), false);
                app_language::appLanguage().setValue(QLatin1String(language));
            };
            Library fresh = sampleLibrary(false);
            fresh.appLanguage = QLatin1String(language);

            // The five setup steps, wide and (the first) narrow.
            start(fresh, QSize(1000, 720));
            waitFor(TessaroApp::Screen::setup);
            apply();
            auto *setup = root->findChild<SetupScreen *>();
            ASSERT_NE(setup, nullptr);
            for (int step = 0; step < SetupScreen::stepCount; ++step) {
                setup->_go(step);
                shoot(QStringLiteral("setup-step%1").arg(step) + suffix);
            }
            window->resize(400, 760);
            root->resize(400, 760);
            setup->_go(0);
            shoot(QStringLiteral("setup-step0-narrow") + suffix);

            // Home: rail with labels, rail without, bottom bar on the library and
            // on the study tab; the sign-in dialog over it. The release notes
            // and tours are seen, so that the home view itself shows.
            Library done = sampleLibrary(true);
            done.appLanguage = QLatin1String(language);
            done.seenReleaseNotes = app_version::text();
            done.pendingTours.clear();
            start(done, QSize(1100, 720));
            waitFor(TessaroApp::Screen::home);
            apply();
            auto *home = root->findChild<HomeScreen *>();
            ASSERT_NE(home, nullptr);
            const auto homeShown = [&] {
                const auto *notes = root->findChild<AnnouncementScreen *>();
                return home->isVisible() && !(notes && notes->isVisible())
                       && core::OverlayHost::of(home)->modalCount() == 0;
            };
            ASSERT_TRUE(test_env::waitUntil(homeShown));
            shoot(QStringLiteral("home-rail-labels") + suffix);
            window->resize(720, 720);
            root->resize(720, 720);
            EXPECT_TRUE(homeShown());
            shoot(QStringLiteral("home-rail") + suffix);
            window->resize(420, 780);
            root->resize(420, 780);
            EXPECT_TRUE(homeShown());
            shoot(QStringLiteral("home-bar") + suffix);
            home->selectTab(1);
            shoot(QStringLiteral("home-bar-study") + suffix);
            window->resize(1100, 720);
            root->resize(1100, 720);
            (void)sign_in_dialog::showSignInDialog(home, true);
            shoot(QStringLiteral("sign-in-register") + suffix);
            core::OverlayHost::of(home)->topModal()->close();
            (void)sign_in_dialog::showSignInDialog(home, false);
            shoot(QStringLiteral("sign-in-login") + suffix);
            core::OverlayHost::of(home)->topModal()->close();
            test_env::waitUntil([&] { return core::OverlayHost::of(home)->modalCount() == 0; });

            // The error view.
            closeRoot();
            clearHome();
            QDir().mkpath(libraryDir());
            QFile garbage(libraryDir() + QStringLiteral("/manifest-0.json"));
            ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
            garbage.write("not json");
            garbage.close();
            window->resize(1000, 720);
            root.reset(place(new TessaroApp, QRect(0, 0, 1000, 720)));
            waitFor(TessaroApp::Screen::error);
            apply();
            shoot(QStringLiteral("load-error") + suffix);
        }
    }
    EXPECT_EQ(written, 4 * 13);
}

} // namespace
