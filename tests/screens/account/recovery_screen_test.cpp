// Password recovery against velora-server over TLS: the local password
// rules, a reset with the administrator's code (reached from the sign-in
// dialog), and the whole road by e-mail with the codes read from the mails the
// server delivers to its outbox.
#include "account_screens_fixture.h"

#include "screens/account/recovery_screen.h"
#include "screens/account/sign_in_dialog.h"
#include "ui/components/app_button.h"
#include "ui/components/app_text.h"
#include "ui/components/elided_label.h"
#include "ui/components/inline_message.h"
#include "ui/components/segmented_pills.h"

namespace {

// Calls the static passwordProblem directly, so no window or server takes part. An empty optional
// means the pair is accepted.
TEST(RecoveryPasswordRules, EqualityFirstThenTwelveTo128Utf16Units)
{
    // Expected texts come from the screen's own constants, so the table checks which rule answers
    // and not how it is worded.
    const QString mismatch = RecoveryScreen::mismatch, length = RecoveryScreen::lengthRule;
    // One character above U+FFFF, which QString stores as a surrogate pair, so size() counts 2.
    // After ten letters it gives 10 + 2 = 12 units and passes; after 127 it gives 129 and fails.
    const QString pair = QStringLiteral("\U0001F600"); // two UTF-16 units
    // The rows sit on both sides of each limit: 11 and 12, 128 and 129. Two empty strings are
    // equal, so they pass the first rule and fail on length, 0 being below 12.
    const struct {
        QString password, repeated;
        std::optional<QString> problem;
    } cases[] = {
        {QStringLiteral("short"), QStringLiteral("shorter"), mismatch}, // mismatch wins over length
        {QString(11, 'a'), QString(11, 'a'), length},
        {QString(12, 'a'), QString(12, 'a'), std::nullopt},
        {QString(128, 'a'), QString(128, 'a'), std::nullopt},
        {QString(129, 'a'), QString(129, 'a'), length},
        {QString(12, 'a'), QString(12, 'A'), mismatch},
        // 11 characters but 12 units; 128 characters but 129 units.
        {QString(10, 'a') + pair, QString(10, 'a') + pair, std::nullopt},
        {QString(127, 'a') + pair, QString(127, 'a') + pair, length},
        {QString(), QString(), length},
    };
    // Lengths are printed on failure, as 128 and 129 repeated letters could not be told apart by
    // eye.
    for (const auto &c : cases)
        EXPECT_EQ(RecoveryScreen::passwordProblem(c.password, c.repeated), c.problem)
            << c.password.size() << " / " << c.repeated.size();
}

// Adds readers for the recovery screen's state to the account fixture. They look widgets up by
// object name at the moment of the call, so they follow whichever screen is open.
class RecoveryScreenTest : public AccountScreensTest {
protected:
    // Null when the top route is of another type, so it can be polled while a route change is
    // under way.
    RecoveryScreen *top() const { return qobject_cast<RecoveryScreen *>(navigator->top()); }

    // A missing message and a hidden one both give an empty string, even if the hidden label still
    // holds text. Comparing the result with a sentence therefore also proves that the sentence is
    // visible.
    QString shownMessage() const
    {
        auto *m = find<InlineMessage>("recovery-message");
        return m && m->isVisible() ? m->messageText()->text() : QString();
    }

    // Waits for the screen's step to end.
    static bool idle(RecoveryScreen *screen)
    {
        // False after 30 seconds, so callers assert on it. A screen that is not busy meets the
        // condition at the first look, which also suits refusals made locally, where no request
        // goes out.
        return test_env::waitUntil([&] { return !screen->busy(); }, 30000);
    }

    // Reads hidden fields too: after a successful reset the form is hidden and its fields are
    // still checked through here. The field must exist, as the result of find is not tested for
    // null.
    QString fieldText(const char *name) const { return find<AppTextField>(name)->text(); }

    // Three groups of four capitals or digits joined by hyphens, for example 0000-0000-0000. The
    // parentheses capture the code apart from the text around it.
    static inline const QRegularExpression codeInMail{QStringLiteral("([0-9A-Z]{4}-[0-9A-Z]{4}-[0-9A-Z]{4})")};
};

// One story whose steps build on each other: the fields filled in e-mail mode are carried into the
// administrator's mode, and the code spent there is tried again at the end.
TEST_F(RecoveryScreenTest, TheAdministratorsCodeFromTheSignInDialogWorksOnce)
{
    const QString id = addUser(QStringLiteral("bea"), QStringLiteral("Bea"), QStringLiteral("bea-password-1"),
                               QStringLiteral("approved"));

    // "Olvidé mi contraseña" closes the dialog and opens the recovery with the user name typed so far.
    (void)sign_in_dialog::showSignInDialog(window.get(), false);
    type("sign-in-username", QStringLiteral("bea"));
    tap("sign-in-forgot");
    // Both conditions are awaited because the dialog closing and the route appearing need not
    // happen in the same turn of the event loop.
    ASSERT_TRUE(test_env::waitUntil([&] { return top() && modalCount() == 0; }));
    RecoveryScreen *screen = top();
    EXPECT_FALSE(screen->signedIn());
    EXPECT_EQ(fieldText("recovery-username"), QStringLiteral("bea"));
    EXPECT_TRUE(screen->byEmail());
    ASSERT_NE(shown("recovery-email"), nullptr);

    // The passwords are checked here before anything is sent, the mismatch first.
    type("recovery-code", QStringLiteral("0000-0000-0000"));
    // "short" and "other" differ and are both 5 units long, so they break both rules; the mismatch
    // sentence proves which one is tested first.
    type("recovery-password", QStringLiteral("short"));
    type("recovery-repeat", QStringLiteral("other"));
    tap("recovery-reset");
    ASSERT_TRUE(idle(screen));
    EXPECT_EQ(shownMessage(), RecoveryScreen::mismatch);
    retype("recovery-repeat", QStringLiteral("short"));
    tap("recovery-reset");
    ASSERT_TRUE(idle(screen));
    EXPECT_EQ(shownMessage(), RecoveryScreen::lengthRule);
    // Shows that both refusals were local. It has to stand before the next resets, which do reach
    // the server and would leave this path in its log.
    EXPECT_FALSE(server.log().join('\n').contains(QStringLiteral("/recovery/reset")));

    // Switching to the administrator's code keeps what was typed and clears the message.
    click(shown<SegmentedPillsBase>("recovery-mode")->segment(0));
    EXPECT_FALSE(screen->byEmail());
    EXPECT_FALSE(screen->message().has_value());
    EXPECT_FALSE(find<QWidget>("recovery-email")->isVisible());
    EXPECT_EQ(fieldText("recovery-password"), QStringLiteral("short"));

    // A wrong code: the server's sentence, the form as it was.
    retype("recovery-password", QStringLiteral("bea-new-password-2"));
    retype("recovery-repeat", QStringLiteral("bea-new-password-2"));
    // The passwords now match and have 18 units, so the local rules pass and the request goes out
    // with the made-up code typed before the mode was switched.
    tap("recovery-reset");
    ASSERT_TRUE(idle(screen));
    EXPECT_EQ(shownMessage(), QStringLiteral("El código no es válido o ha caducado."));
    EXPECT_FALSE(screen->done());

    // The owner's code sets the new password; the fields empty and the done view shows.
    const QString code = json_read::stringIfText(awaitTask(owner->issueRecoveryCode(id)), "code");
    ASSERT_FALSE(code.isEmpty());
    // Just the code is replaced. The reset can succeed only if the refused attempt left both new
    // passwords in their fields.
    retype("recovery-code", code);
    tap("recovery-reset");
    ASSERT_TRUE(idle(screen));
    ASSERT_TRUE(screen->done()) << shownMessage().toStdString();
    for (const char *f : {"recovery-code", "recovery-password", "recovery-repeat"})
        EXPECT_TRUE(fieldText(f).isEmpty()) << f;
    EXPECT_NE(shown("recovery-done"), nullptr);
    EXPECT_FALSE(find<QWidget>("recovery-form")->isVisible());
    // The app's own session must still be empty here; the new password is then tried through
    // person(), not through this instance.
    EXPECT_FALSE(AccountService::instance().token()) << "the screen signs nobody in";
    EXPECT_NO_THROW(awaitTask(person()->login(QStringLiteral("bea"), QStringLiteral("bea-new-password-2"))));

    tap("recovery-back-to-sign-in");
    // Depth 1 means the recovery route is gone and the base route alone remains.
    ASSERT_TRUE(test_env::waitUntil([&] { return navigator->depth() == 1; }));

    // The same code a second time fails.
    auto *again = new RecoveryScreen(false, QStringLiteral("bea"));
    navigator->pushRoute(again);
    click(shown<SegmentedPillsBase>("recovery-mode")->segment(0));
    type("recovery-code", code);
    // A valid, matching pair, so the spent code is the one thing left to refuse. The server
    // answers it with the same sentence as a wrong code.
    type("recovery-password", QStringLiteral("bea-third-password-3"));
    type("recovery-repeat", QStringLiteral("bea-third-password-3"));
    tap("recovery-reset");
    ASSERT_TRUE(idle(again));
    EXPECT_FALSE(again->done());
    EXPECT_EQ(shownMessage(), QStringLiteral("El código no es válido o ha caducado."));
}

// The address has to be verified while signed in before it can serve for recovery when signed out.
// Both mailed codes are kept to the end for the search in the log.
TEST_F(RecoveryScreenTest, ByEmailFromVerifyingTheAddressToANewPassword)
{
    addUser(QStringLiteral("carla"), QStringLiteral("Carla"), QStringLiteral("carla-password-1"));
    AccountService &account = AccountService::instance();
    awaitTask(account.login(QStringLiteral("carla"), QStringLiteral("carla-password-1")));

    // Signed in: the status line says there is no address until the server answers otherwise.
    auto *verify = new RecoveryScreen(true, QString());
    navigator->pushRoute(verify);
    auto *status = find<ElidedLabel>("recovery-status");
    // The screen starts a step of its own on opening, so status and message are read after it has
    // ended.
    ASSERT_TRUE(idle(verify));
    EXPECT_EQ(status->text(), QStringLiteral("Sin correo verificado"));
    EXPECT_FALSE(verify->message().has_value()) << "the server delivers mail";

    // A wrong current password: the server's sentence.
    type("recovery-email", QStringLiteral("carla@example.com"));
    // In the signed-in form this field takes the current password, not a new one.
    type("recovery-password", QStringLiteral("wrong-password-0"));
    tap("recovery-start");
    ASSERT_TRUE(idle(verify));
    EXPECT_EQ(shownMessage(), QStringLiteral("La contraseña actual no es correcta."));

    // Counted before the request, so that the code is looked for among the mails that follow.
    // Counted later, a quick delivery could already be included.
    int mark = server.mails().size();
    retype("recovery-password", QStringLiteral("carla-password-1"));
    tap("recovery-start");
    ASSERT_TRUE(idle(verify));
    EXPECT_EQ(shownMessage(), QStringLiteral("Código enviado. Revisa tu correo y la carpeta de spam."));
    EXPECT_TRUE(fieldText("recovery-password").isEmpty());
    const QString verification = server.waitForMail(codeInMail, mark);
    ASSERT_FALSE(verification.isNull());
    type("recovery-code", verification);
    tap("recovery-verify");
    ASSERT_TRUE(idle(verify));
    EXPECT_EQ(shownMessage(), QStringLiteral("Correo verificado. Ya puedes usarlo para recuperar tu contraseña."));
    // The label found at the start is read again, so the status must be updated in place.
    EXPECT_EQ(status->text(), QStringLiteral("Correo verificado: carla@example.com"));
    EXPECT_TRUE(fieldText("recovery-code").isEmpty());
    navigator->pop();
    awaitTask(account.logout());

    // Signed out, by e-mail: a wrong address gets the same neutral sentence and no mail.
    const QString neutral = QStringLiteral(
        "Si el usuario y el correo verificado coinciden, recibirás un código. Revisa también la carpeta de spam.");
    auto *recovery = new RecoveryScreen(false, QStringLiteral("carla"));
    navigator->pushRoute(recovery);
    ASSERT_TRUE(test_env::waitUntil([&] { return top() == recovery; }));
    // One mark covers both requests below, the one with the wrong address and the one with the
    // right address.
    mark = server.mails().size();
    type("recovery-email", QStringLiteral("other@example.com"));
    tap("recovery-send-code");
    ASSERT_TRUE(idle(recovery));
    EXPECT_EQ(shownMessage(), neutral);
    retype("recovery-email", QStringLiteral("carla@example.com"));
    tap("recovery-send-code");
    ASSERT_TRUE(idle(recovery));
    EXPECT_EQ(shownMessage(), neutral);
    const QString code = server.waitForMail(codeInMail, mark);
    ASSERT_FALSE(code.isNull());
    // Checked after the right address's mail has arrived. If mark was 1, the count must now be 2,
    // although two requests were made.
    EXPECT_EQ(server.mails().size(), mark + 1) << "only the verified address gets a mail";

    type("recovery-code", code);
    type("recovery-password", QStringLiteral("carla-new-password-2"));
    type("recovery-repeat", QStringLiteral("carla-new-password-2"));
    tap("recovery-reset");
    ASSERT_TRUE(idle(recovery));
    ASSERT_TRUE(recovery->done()) << shownMessage().toStdString();
    EXPECT_NO_THROW(awaitTask(person()->login(QStringLiteral("carla"), QStringLiteral("carla-new-password-2"))));

    // Neither code ever reached the server's log.
    const QString log = server.log().join('\n');
    // Searched after both codes have been used, and without regard to case, so a lower-cased copy
    // would be found as well.
    EXPECT_FALSE(log.contains(verification, Qt::CaseInsensitive));
    EXPECT_FALSE(log.contains(code, Qt::CaseInsensitive));
}

// Runs against a second server with mail switched off. The account service is a single shared
// instance, so it is pointed at that server and has to be pointed back afterwards.
TEST_F(RecoveryScreenTest, WithoutMailDeliveryTheScreenSaysSoAndStaysUsable)
{
    StudyServer::Options options = ownerNamed(QStringLiteral("owner"));
    options.mail = false;
    StudyServer noMail(options);
    AccountService &account = AccountService::instance();
    // Address and certificate change together, because the TLS connection must trust the
    // certificate of the server it now reaches.
    account.setBaseUrlForTests(noMail.baseUrl());
    account.setCaCertificatesForTests({noMail.certificate()});
    // Registered through the redirected service, so the account exists on the server without mail.
    awaitTask(account.registerAccount(QStringLiteral("dani"), QStringLiteral("Dani"),
                                      QStringLiteral("dani-password-1"), true));
    awaitTask(account.login(QStringLiteral("dani"), QStringLiteral("dani-password-1")));

    auto *screen = new RecoveryScreen(true, QString());
    navigator->pushRoute(screen);
    ASSERT_TRUE(idle(screen));
    EXPECT_EQ(shownMessage(),
              QStringLiteral("El correo de recuperación aún no está configurado. Usa un código del administrador."));
    auto *start = find<AppButton>("recovery-start");
    // The missing delivery is reported by the message alone; the button and fields are not
    // switched off.
    EXPECT_TRUE(start->isActive());
    for (const char *f : {"recovery-email", "recovery-password", "recovery-code"})
        EXPECT_TRUE(find<AppTextField>(f)->fields().enabled) << f;
    // Signing out comes before the address is restored, so the request goes to the server that
    // opened the session. The restore matters because the instance outlives this test, while
    // noMail is destroyed at its end.
    awaitTask(account.logout());
    account.setBaseUrlForTests(server.baseUrl());
    account.setCaCertificatesForTests({server.certificate()});
}

} // namespace
