// The study tools' calls with the real home view: signed out, a call asks the
// user to sign in through the home view's dialog, against velora-server.
#include "account_screens_fixture.h"

#include "controller.h"
#include "core/errors.h"
#include "screens/home/home_hooks.h"
#include "screens/home/home_screen.h"
#include "screens/account/sign_in_dialog.h"
#include "storage.h"
#include "study_tools.h"
#include "ui/components/app_button.h"

namespace {

// Nobody signs in during SetUp, so the tests begin without a token and a study call has to go
// through the home view's sign-in hook.
class StudyToolsShellTest : public AccountScreensTest {
public:
    void SetUp() override
    {
        AccountScreensTest::SetUp();
        home_screen::startupSteps() = home_screen::StartupSteps{};
        controller = std::make_unique<NotesController>(FileLibraryStore::at(test_env::freshDir(QStringLiteral("lib"))),
                                                       Library::empty());
        homeView = new HomeScreen(*controller, false);
        (void)navigator->push(homeView);
    }
    void TearDown() override
    {
        navigator->deleteLater();
        AccountScreensTest::TearDown();
        home_screen::startupSteps() = home_screen::defaultStartupSteps();
    }

    // Counts log lines from any client, so a request sent directly by the owner counts as well.
    int studyRequestsLogged() { return int(server.log().filter(QStringLiteral("/study/")).size()); }

    std::unique_ptr<NotesController> controller;
    // Becomes null by itself when the view is deleted, which one test does by hand.
    QPointer<HomeScreen> homeView;
};

using Outcome = wait_task::Outcome<json::Object>;

// Starts the call without waiting for it, so that the test can work the dialog while the call is
// suspended. The outcome is shared with the running capture, so neither side depends on the
// other's lifetime.
std::shared_ptr<Outcome> keep(QCoro::Task<json::Object> task)
{
    auto out = std::make_shared<Outcome>();
    (void)wait_task::capture(std::move(task), out);
    return out;
}

// Read this only once done is set: with no error stored it answers "ok". Exceptions other than
// FormatError pass through and fail the test.
QString failureOf(const std::shared_ptr<Outcome> &out)
{
    try {
        if (out->error)
            std::rethrow_exception(out->error);
        return QStringLiteral("ok");
    } catch (const FormatError &e) {
        return e.message();
    }
}

} // namespace

TEST_F(StudyToolsShellTest, aCallSignedOutOpensTheSignInDialogAndGoesOutOnceSignedIn)
{
    ASSERT_TRUE(home_hooks::requestSignInHook);
    ASSERT_FALSE(AccountService::instance().token());
    const json::Object body{{"text", "Apuntes de clase"}};

    // What the server answers this call, asked by a signed-in person directly.
    QString expected;
    // Either a result or an error message will do here; the test only requires that the call made
    // through the dialog ends the same way.
    try {
        awaitTask(owner->request(QStringLiteral("/study/notes"), body));
        expected = QStringLiteral("ok");
    } catch (const FormatError &e) {
        expected = e.message();
    }
    const int before = studyRequestsLogged();
    // The one request so far is the direct one above, so the count is taken after it.
    ASSERT_EQ(before, 1);

    auto call = keep(StudyTools::instance()._call(QStringLiteral("notes"), body));
    ASSERT_NE(shown<SignInDialog>("sign-in-dialog"), nullptr);
    // The dialog is open and the call is still held back: nothing more has reached the server.
    EXPECT_EQ(studyRequestsLogged(), before);
    type("sign-in-username", QStringLiteral("owner"));
    type("sign-in-password", ownerPassword);
    click(find<AppButton>("sign-in-submit"));
    ASSERT_TRUE(test_env::waitUntil([&] { return call->done; }, 30000));
    EXPECT_EQ(failureOf(call), expected);
    EXPECT_EQ(studyRequestsLogged(), before + 1);
}

TEST_F(StudyToolsShellTest, closingTheDialogFailsWithTheSignInSentenceAndSendsNothing)
{
    const int before = studyRequestsLogged();
    auto call = keep(StudyTools::instance().ask(QStringLiteral("¿Qué es el ATP?"), json::Array(), QStringLiteral("es")));
    auto *dialog = shown<SignInDialog>("sign-in-dialog");
    ASSERT_NE(dialog, nullptr);
    // Closes the dialog with false as its result, as opposed to a completed sign-in.
    core::closeOverlay(dialog, std::any(false));
    ASSERT_TRUE(test_env::waitUntil([&] { return call->done; }));
    EXPECT_EQ(failureOf(call), QStringLiteral("Inicia sesión desde Mi perfil para usar Estudio."));
    EXPECT_EQ(studyRequestsLogged(), before);

    // With no home view there is no dialog: the call fails at once.
    delete homeView.data();
    ASSERT_FALSE(home_hooks::requestSignInHook);
    auto direct = keep(StudyTools::instance()._call(QStringLiteral("notes"), json::Object()));
    ASSERT_TRUE(test_env::waitUntil([&] { return direct->done; }));
    EXPECT_EQ(failureOf(direct), QStringLiteral("Inicia sesión desde Mi perfil para usar Estudio."));
    EXPECT_EQ(studyRequestsLogged(), before);
}
