// Renders the profile tab (signed out, creating an account, waiting for
// approval, the owner), the recovery screen (both codes' sources, the done
// view, the recovery e-mail), the user administration (list, action sheet,
// code dialog) and the licence page in both themes and both languages to PNG
// files under <build>/screenshots/profile/ for review.
#include "account_screens_fixture.h"

#include "screens/account/admin_users_screen.h"
#include "controller.h"
#include "screens/account/licenses_page.h"
#include "models.h"
#include "screens/account/profile_screen.h"
#include "screens/account/recovery_screen.h"
#include "storage.h"
#include "ui/components/segmented_pills.h"
#include "ui/font_licenses.h"

#include <QDir>
#include <QScrollArea>
#include <QScrollBar>

namespace {

class ProfileScreenshots : public AccountScreensTest {
protected:
    // Saves the window as <name><suffix>.png. A failed ASSERT leaves only this method, and the
    // test body goes on with that picture missing from written.
    void shoot(const QString &name)
    {
        // Gives the event loop time for pending layout and painting before the window is grabbed.
        QTest::qWait(40);
        const QImage image = window->grab().toImage();
        ASSERT_FALSE(image.isNull());
        // VELORA_TEST_BIN has to be set. Unset, it reads as an empty string and the path would
        // start at the root.
        const QString dir = qEnvironmentVariable("VELORA_TEST_BIN") + QStringLiteral("/screenshots/profile");
        QDir().mkpath(dir);
        ASSERT_TRUE(image.save(dir + QLatin1Char('/') + name + suffix + QStringLiteral(".png")));
        // Checked after saving and with EXPECT, so a picture with cut-off content fails the test
        // but is still there to look at.
        EXPECT_TRUE(nothingCutOff(window.get())) << name.toStdString();
        ++written;
    }

    // Scrolls the top page's column to the end.
    void scrollDown()
    {
        // The cast gives null when the top route is not a ScreenPage, and the ASSERT then stops
        // before the scroll bar is touched.
        auto *page = qobject_cast<account_parts::ScreenPage *>(navigator->top());
        ASSERT_NE(page, nullptr);
        page->scrollArea()->verticalScrollBar()->setValue(page->scrollArea()->verticalScrollBar()->maximum());
    }

    void closeModals()
    {
        // Closes from the top down. The loop relies on topModal() no longer returning a layer once
        // it is closed, and the wait after it covers layers that take longer to go.
        while (QWidget *modal = topModal())
            static_cast<core::ModalLayer *>(modal)->close();
        test_env::waitUntil([&] { return modalCount() == 0; });
    }

    // Set anew for each theme and language, such as "-dark-en", so the four passes don't overwrite
    // each other's files.
    QString suffix;
    int written = 0;
};

TEST_F(ProfileScreenshots, ProfileRecoveryAndAdministration)
{
    // Done once, ahead of the loop, so the font licences are registered before any licence page is
    // built.
    font_licenses::registerFontLicenses();
    // Three accounts in different states give the list some variety. Bea gets no explicit state,
    // and the pending picture relies on her not being approved.
    addUser(QStringLiteral("bea"), QStringLiteral("Bea Ruiz"), QStringLiteral("bea-password-1"));
    addUser(QStringLiteral("carlos"), QStringLiteral("Carlos Gómez"), QStringLiteral("carlos-password-1"),
            QStringLiteral("approved"));
    addUser(QStringLiteral("dora"), QStringLiteral("Dora"), QStringLiteral("dora-password-1"), QStringLiteral("revoked"));
    auto store = FileLibraryStore::at(test_env::freshDir(QStringLiteral("shots")) + QStringLiteral("/library"));
    Library library = Library::empty();
    library.setupDone = true;
    NotesController controller(store, library);
    // One instance serves all four passes, so a session would carry over. Each pass has to end
    // signed out, because the next begins with the signed-out profile.
    AccountService &account = AccountService::instance();

    for (const bool dark : {false, true}) {
        for (const char *language : {"es", "en"}) {
            suffix = QStringLiteral("-%1-%2").arg(dark ? "dark" : "light", language);
            // Theme and language are set before the pass builds its screens, and the controller's
            // library is given the same choices so the two agree.
            theme::install(dark ? theme::buildDarkTheme() : theme::buildLightTheme(), false);
            app_language::appLanguage().setValue(QLatin1String(language));
            controller.libraryForTests().appLanguage = QLatin1String(language);
            controller.libraryForTests().appAppearance = dark ? QStringLiteral("dark") : QStringLiteral("light");

            // The profile as a page, signed out: sign in, then create an account.
            window->resize(900, 900);
            auto *profile = new ProfileScreen(&controller);
            navigator->pushRoute(profile);
            ASSERT_NE(shown("profile-login"), nullptr);
            shoot(QStringLiteral("profile-signed-out"));
            // Segment 1 is account creation and segment 0 is signing in. The form is put back to
            // signing in before the login below.
            click(shown<SegmentedPillsBase>("profile-mode")->segment(1));
            shoot(QStringLiteral("profile-create-account"));
            click(shown<SegmentedPillsBase>("profile-mode")->segment(0));

            // Waiting for approval, narrow; then the preferences further down.
            awaitTask(account.login(QStringLiteral("bea"), QStringLiteral("bea-password-1")));
            window->resize(420, 860);
            ASSERT_NE(shown("profile-pending"), nullptr);
            shoot(QStringLiteral("profile-pending"));
            scrollDown();
            shoot(QStringLiteral("profile-pending-end"));

            // The owner, wide.
            awaitTask(account.logout());
            awaitTask(account.login(QStringLiteral("owner"), ownerPassword));
            window->resize(1000, 900);
            ASSERT_NE(shown("profile-admin"), nullptr);
            shoot(QStringLiteral("profile-owner"));

            // The user administration: list, sheet, code dialog.
            auto *admin = new AdminUsersScreen;
            navigator->pushRoute(admin);
            // The list arrives asynchronously. Without this wait the picture could show it
            // loading, and users() below might not hold a second entry.
            ASSERT_TRUE(test_env::waitUntil([&] { return !admin->loading(); }, 30000));
            shoot(QStringLiteral("admin-users"));
            // A copy, so the same account is used for the sheet and the code dialog even if the
            // screen reloads its list in between.
            const auto users = admin->users();
            (void)admin->_actions(users.at(1));
            ASSERT_NE(shown("admin-actions-sheet"), nullptr);
            shoot(QStringLiteral("admin-actions"));
            // The sheet is closed first, so that the code confirmation is the only modal in its
            // picture.
            closeModals();
            (void)admin->_recovery(users.at(1));
            ASSERT_NE(shown("admin-code-confirm"), nullptr);
            shoot(QStringLiteral("admin-code-confirm"));
            tap("admin-code-generate");
            ASSERT_NE(shown("admin-code-dialog", 30000), nullptr);
            shoot(QStringLiteral("admin-code"));
            tap("admin-code-close");
            // Waits for the dialog to go and for loading to end, so that the sign-out below
            // doesn't hit a request still running.
            test_env::waitUntil([&] { return modalCount() == 0 && !admin->loading(); });

            // The non-owner's refusal.
            awaitTask(account.logout());
            // The administration screen stays open while the session changes to Bea. Loading it
            // again by hand then brings up the refusal.
            awaitTask(account.login(QStringLiteral("bea"), QStringLiteral("bea-password-1")));
            (void)admin->_load();
            ASSERT_NE(shown("admin-error", 30000), nullptr);
            shoot(QStringLiteral("admin-refused"));
            navigator->pop();

            // The recovery e-mail, signed in.
            auto *email = new RecoveryScreen(true, QString());
            navigator->pushRoute(email);
            ASSERT_TRUE(test_env::waitUntil([&] { return !email->busy(); }, 30000));
            shoot(QStringLiteral("recovery-email"));
            navigator->pop();
            awaitTask(account.logout());

            // Password recovery: by e-mail, with the administrator's code, done.
            window->resize(800, 900);
            auto *recovery = new RecoveryScreen(false, QStringLiteral("bea"));
            navigator->pushRoute(recovery);
            shoot(QStringLiteral("recovery-by-email"));
            click(shown<SegmentedPillsBase>("recovery-mode")->segment(0));
            // A reset with a five-letter password and no code typed yet has to leave a message,
            // which the picture then shows.
            retype("recovery-password", QStringLiteral("short"));
            retype("recovery-repeat", QStringLiteral("short"));
            tap("recovery-reset");
            ASSERT_TRUE(test_env::waitUntil([&] { return recovery->message().has_value(); }));
            shoot(QStringLiteral("recovery-admin-code"));
            // The code is issued through the owner object, as the app itself is signed out at this
            // point. Typing it in replaces the failed attempt.
            const QString code =
                json_read::stringIfText(awaitTask(owner->issueRecoveryCode(idOf(QStringLiteral("bea")))), "code");
            retype("recovery-code", code);
            // Bea's password is reset to the one she had. Any other would make her login fail in
            // the next pass.
            retype("recovery-password", QStringLiteral("bea-password-1"));
            retype("recovery-repeat", QStringLiteral("bea-password-1"));
            tap("recovery-reset");
            ASSERT_TRUE(test_env::waitUntil([&] { return recovery->done(); }, 30000));
            shoot(QStringLiteral("recovery-done"));
            navigator->pop();

            navigator->pushRoute(new LicensesPage);
            shoot(QStringLiteral("licenses"));
            // Goes back to the bottom route, removing this pass's profile page too, as the next
            // pass pushes a new one.
            while (navigator->depth() > 1)
                navigator->pop();
            test_env::waitUntil([&] { return navigator->depth() == 1; });
        }
    }
    // Two themes times two languages, with fifteen pictures each. Adding or removing a shoot()
    // call in the loop means changing the 15.
    EXPECT_EQ(written, 4 * 15);
}

} // namespace
