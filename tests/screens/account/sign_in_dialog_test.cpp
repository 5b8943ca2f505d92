// The sign-in dialog and the study access gate against velora-server over TLS.
#include "account_screens_fixture.h"

#include "account_service.h"
#include "controller.h"
#include "core/json_read.h"
#include "screens/account/profile_screen.h"
#include "screens/account/sign_in_dialog.h"
#include "storage.h"
#include "ui/components/app_button.h"
#include "ui/components/app_dialog.h"
#include "ui/components/app_text.h"
#include "ui/components/app_text_field.h"
#include "ui/components/inline_message.h"
#include "ui/components/segmented_pills.h"
#include "ui/components/text_button.h"
#include "ui/overlay_host.h"

#include <QLineEdit>
#include <QScrollBar>

namespace {

using Pending = wait_task::Outcome<bool>;

// Runs a task to its end in the background, keeping its result.
std::shared_ptr<Pending> keep(QCoro::Task<bool> task)
{
    // Held by both the background capture and the test, so the outcome stays valid whichever of
    // them finishes first. Tests poll done and then read value.
    auto out = std::make_shared<Pending>();
    (void)wait_task::capture(std::move(task), out);
    return out;
}

// Starts the dialog's task without waiting for its answer, so a test can work the form while the
// task is pending and look at the outcome afterwards.
class SignInDialogTest : public AccountScreensTest {
public:
    std::shared_ptr<Pending> open(bool registerMode)
    {
        // The call must have put the dialog under the window by the time it first suspends, since
        // the lookup follows without any wait.
        auto out = keep(sign_in_dialog::showSignInDialog(window.get(), registerMode));
        dialog = window->findChild<SignInDialog *>();
        EXPECT_NE(dialog, nullptr);
        return out;
    }

    // A missing widget counts as no error. Visibility is not considered, so an empty result means
    // the text itself is gone.
    QString shownError() const
    {
        auto *message = find<InlineMessage>("sign-in-error");
        return message ? message->messageText()->text() : QString();
    }

    // Not owned here: it points into the window's widget tree and is replaced by each open(). Use
    // it only while that dialog is up.
    SignInDialog *dialog = nullptr;
};

TEST_F(SignInDialogTest, RegisteringSignsInAndYieldsTrueWithThePendingStatus)
{
    auto result = open(true);
    auto *submit = find<AppButton>("sign-in-submit");
    EXPECT_EQ(submit->shownLabel(), QStringLiteral("Crear mi cuenta"));
    EXPECT_EQ(dialog->dialog()->titleText()->text(), QStringLiteral("Crea tu cuenta"));
    type("sign-in-name", QStringLiteral("Bea"));
    type("sign-in-username", QStringLiteral("bea"));
    type("sign-in-password", QStringLiteral("bea-password-1"));
    // The three text fields are already filled, so the terms are what still holds the button back.
    EXPECT_FALSE(submit->isActive()) << "disabled until the terms are accepted";

    auto *terms = find<TermsCheckbox>("terms-checkbox");
    // Aimed at the tick box itself, in the widget's own coordinates, because the centre of the
    // whole widget may lie outside the box.
    QTest::mouseClick(terms, Qt::LeftButton, {}, terms->boxRect().center().toPoint());
    EXPECT_TRUE(terms->value());
    EXPECT_TRUE(submit->isActive());
    click(submit);
    // Read straight after the click and before the wait below, as the busy state ends once the
    // server has answered.
    EXPECT_TRUE(submit->isBusy());
    EXPECT_FALSE(find<AppTextField>("sign-in-username")->editor()->isEnabled()) << "fields are off while busy";

    ASSERT_TRUE(test_env::waitUntil([&] { return result->done; }, 30000));
    // True means signed in, not allowed to study: the account's status is still pending, as the
    // checks below show.
    EXPECT_EQ(result->value, true);
    const auto &user = AccountService::instance().user();
    ASSERT_TRUE(user.has_value());
    EXPECT_EQ(json_read::stringIfText(*user, "status"), QStringLiteral("pending"));
    EXPECT_EQ(json_read::stringIfText(*user, "name"), QStringLiteral("Bea"));
}

TEST_F(SignInDialogTest, AWrongPasswordShowsTheServersSentenceAndKeepsTheDialog)
{
    // Registering through the service creates the account but opens no session, which is why the
    // token can still be expected empty after the failed attempt.
    awaitTask(AccountService::instance().registerAccount(QStringLiteral("bea"), QStringLiteral("Bea"),
                                                         QStringLiteral("bea-password-1"), true));
    auto result = open(false);
    EXPECT_EQ(find<AppButton>("sign-in-submit")->shownLabel(), QStringLiteral("Entrar"));
    // The fields of the other mode are hidden, not removed. One form serves both modes.
    EXPECT_FALSE(find<QWidget>("terms-checkbox")->isVisible());
    EXPECT_FALSE(find<QWidget>("sign-in-name")->isVisible());
    type("sign-in-username", QStringLiteral("bea"));
    type("sign-in-password", QStringLiteral("not-her-password"));
    click(find<AppButton>("sign-in-submit"));
    // Waits for the dialog to stop being busy and not for the result, because a refused attempt
    // leaves the task running.
    ASSERT_TRUE(test_env::waitUntil([&] { return !dialog->busy(); }, 30000));
    EXPECT_EQ(shownError(), QStringLiteral("Usuario o contraseña incorrectos."));
    // In a window too short for the whole form, the sentence and "Olvidé mi
    // contraseña" below it come into view together.
    QScrollArea *scroll = dialog->dialog()->scrollArea();
    // (Whether the form had to scroll depends on when the dialog took its
    // final height, so only what a person sees is checked.)
    for (const char *name : {"sign-in-error", "sign-in-forgot"})
        EXPECT_TRUE(test_env::waitUntil([&] { return inView(find<QWidget>(name), scroll); })) << name;
    EXPECT_FALSE(result->done);
    EXPECT_FALSE(AccountService::instance().token().has_value());

    // Another mode clears the error and keeps what was typed.
    auto *mode = find<SegmentedPillsBase>("sign-in-mode");
    // Segment 1 is registering and segment 0 signing in.
    click(mode->segment(1));
    EXPECT_TRUE(dialog->registerMode());
    EXPECT_TRUE(shownError().isEmpty());
    EXPECT_EQ(find<AppTextField>("sign-in-username")->text(), QStringLiteral("bea"));
    EXPECT_EQ(find<AppTextField>("sign-in-password")->text(), QStringLiteral("not-her-password"));
    click(mode->segment(0));

    // The right password signs in.
    auto *password = find<AppTextField>("sign-in-password");
    // The field still holds the wrong password, so it is emptied first to keep the new text from
    // joining the old.
    password->setText(QString());
    type("sign-in-password", QStringLiteral("bea-password-1"));
    click(find<AppButton>("sign-in-submit"));
    // This is the outcome of the one open() at the top: a single task spans the failed attempt and
    // the successful one.
    ASSERT_TRUE(test_env::waitUntil([&] { return result->done; }, 30000));
    EXPECT_EQ(result->value, true);
}

TEST_F(SignInDialogTest, ClosingWithoutSigningInYieldsFalse)
{
    // The lambdas capture nothing and receive the fixture as an argument, so the table can be
    // built before any dialog is open.
    struct Case {
        const char *name;
        std::function<void(SignInDialogTest &)> close;
    };
    const Case cases[] = {
        {"not now", [](SignInDialogTest &t) { t.click(t.find<TextButton>("sign-in-not-now")); }},
        {"escape", [](SignInDialogTest &t) {
             // The key goes to the top modal, not to the dialog's own widget.
             QTest::keyClick(t.topModal(), Qt::Key_Escape);
         }},
        {"a tap beside the dialog", [](SignInDialogTest &t) {
             // The modal reaches beyond the dialog box; (4, 4) is near its top left corner, beside
             // the box.
             QTest::mouseClick(t.topModal(), Qt::LeftButton, {}, QPoint(4, 4));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto result = open(false);
        c.close(*this);
        ASSERT_TRUE(test_env::waitUntil([&] { return result->done; }));
        EXPECT_EQ(result->value, false);
        // The result can be ready before the overlay is gone. Without this wait the next round's
        // findChild could pick up the dialog that is still closing.
        test_env::waitUntil([&] { return core::OverlayHost::of(window.get())->modalCount() == 0; });
    }
}

// Takes one account through the gate's cases in order: signed out, pending, revoked, approved, and
// approved but signing in on the way. Each block relies on the account state left by the one
// before.
TEST_F(SignInDialogTest, TheGateLetsOnlyApprovedUsersThrough)
{
    // The gate needs a controller, so it gets one with an empty library in a fresh folder; none of
    // the checks below look at notes.
    auto store = FileLibraryStore::at(test_env::freshDir(QStringLiteral("gate")) + QStringLiteral("/library"));
    NotesController controller(store, Library::empty());
    AccountService &account = AccountService::instance();
    auto gate = [&] {
        return keep(sign_in_dialog::ensureCanStudy(window.get(), controller));
    };
    // Empty while no access dialog exists, which lets the loop below poll it until the dialog
    // appears.
    auto accessTitle = [&]() -> QString {
        auto *d = find<AppDialog>("access-dialog");
        return d ? d->titleText()->text() : QString();
    };
    // Waits for the overlay to empty as well, so that the next lookup by name cannot meet the
    // dialog being closed.
    auto closeAccess = [&] {
        click(find<TextButton>("access-close"));
        test_env::waitUntil([&] { return core::OverlayHost::of(window.get())->modalCount() == 0; });
    };

    // Signed out: the sign-in dialog; closing it gives false and no second dialog.
    {
        auto out = gate();
        ASSERT_NE(window->findChild<SignInDialog *>(), nullptr);
        click(find<TextButton>("sign-in-not-now"));
        ASSERT_TRUE(test_env::waitUntil([&] { return out->done; }));
        EXPECT_EQ(out->value, false);
        // The refusal dialog is for people who are signed in but not approved. Declining to sign
        // in ends the gate without it.
        EXPECT_EQ(find<AppDialog>("access-dialog"), nullptr);
    }

    awaitTask(account.registerAccount(QStringLiteral("bea"), QStringLiteral("Bea"), QStringLiteral("bea-password-1"),
                                      true));
    awaitTask(account.login(QStringLiteral("bea"), QStringLiteral("bea-password-1")));
    const QString bea = idOf(QStringLiteral("bea"));
    ASSERT_FALSE(bea.isEmpty());

    // The order matters: pending is what registration leaves behind, while revoked has to be
    // produced from it inside the loop.
    const struct {
        const char *status;
        bool approve;
        const char *title;
    } refusals[] = {{"pending", false, "Autorización pendiente"}, {"revoked", false, "Acceso revocado"}};
    for (const auto &r : refusals) {
        SCOPED_TRACE(r.status);
        if (QLatin1String(r.status) == QLatin1String("revoked")) {
            // Access is granted and then withdrawn to arrive at revoked. The owner changes the
            // status on the server, so refresh is needed to bring it into the local user that the
            // next check reads.
            awaitTask(owner->authorize(bea, true));
            awaitTask(owner->authorize(bea, false));
            awaitTask(account.refresh());
        }
        EXPECT_EQ(json_read::stringIfText(*account.user(), "status"), QLatin1String(r.status));
        auto out = gate();
        ASSERT_TRUE(test_env::waitUntil([&] { return !accessTitle().isEmpty(); }));
        EXPECT_EQ(accessTitle(), QString::fromUtf8(r.title));
        // The refusal is not delivered while its dialog is open; the gate answers false once the
        // person closes it.
        EXPECT_FALSE(out->done);
        closeAccess();
        ASSERT_TRUE(test_env::waitUntil([&] { return out->done; }));
        EXPECT_EQ(out->value, false);
    }

    // Approved: straight through, also when signing in through the gate's dialog.
    awaitTask(owner->authorize(bea, true));
    // Approval also works from revoked, and again the local user has to be refreshed before the
    // gate is asked.
    awaitTask(account.refresh());
    {
        auto out = gate();
        ASSERT_TRUE(test_env::waitUntil([&] { return out->done; }));
        EXPECT_EQ(out->value, true);
        EXPECT_EQ(core::OverlayHost::of(window.get())->modalCount(), 0);
    }
    // Signing out ends the session but leaves the approval on the server, so the next sign-in
    // finds the account approved.
    awaitTask(account.logout());
    {
        auto out = gate();
        // Set by hand because gate() does not go through open(), which normally fills this
        // pointer.
        dialog = window->findChild<SignInDialog *>();
        ASSERT_NE(dialog, nullptr);
        type("sign-in-username", QStringLiteral("bea"));
        type("sign-in-password", QStringLiteral("bea-password-1"));
        click(find<AppButton>("sign-in-submit"));
        // The longer limit covers the server's answer to the sign-in. The same call then goes on
        // to admit the user, with no second request to study.
        ASSERT_TRUE(test_env::waitUntil([&] { return out->done; }, 30000));
        EXPECT_EQ(out->value, true);
        EXPECT_EQ(find<AppDialog>("access-dialog"), nullptr);
    }
}

} // namespace
