// First-run setup driven by its identifiers, on a real store.
#include "shell_fixture.h"

#include "account_service.h"
#include "core/json_read.h"
#include "onboarding/setup_screen.h"
#include "screens/account/profile_screen.h"
#include "screens/home/shell_parts.h"
#include "screens/account/sign_in_dialog.h"
#include "support/study_server.h"
#include "ui/appearance.h"
#include "ui/components/app_button.h"
#include "ui/components/app_text.h"
#include "ui/components/app_text_field.h"
#include "ui/components/hero_card.h"
#include "ui/components/pressable.h"
#include "ui/overlay_host.h"

#include <QKeyEvent>

using namespace shell_test;

namespace {

TEST(DeviceLanguage, SpanishInAnyRegionElseEnglish)
{
    // The region plays no part: Spain, Argentina and the Latin American es_419 all give "es". A
    // language that is neither Spanish nor English, such as Portuguese, falls to "en", and so does
    // the C locale, which names no language at all.
    const struct {
        QLocale locale;
        const char *language;
    } cases[] = {
        {QLocale(QLocale::Spanish, QLocale::Spain), "es"},
        {QLocale(QLocale::Spanish, QLocale::Argentina), "es"},
        {QLocale(QStringLiteral("es_419")), "es"},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), "en"},
        {QLocale(QLocale::Portuguese, QLocale::Brazil), "en"},
        {QLocale::c(), "en"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(setup_screen::languageOf(c.locale), QLatin1String(c.language)) << c.locale.name().toStdString();
}

// Each test starts from a sample library saved to disk, a controller loaded from it and Spanish as
// the language. The screen itself is built by make(), so a test can first prepare what the screen
// will read.
class SetupTest : public UiTest {
protected:
    void SetUp() override
    {
        // The order matters: the home folder is emptied before the sample library is written, and
        // the store is opened and loaded only after that, so the controller starts from exactly
        // this library.
        UiTest::SetUp();
        clearHome();
        saveLibrary(sampleLibrary(false));
        store = FileLibraryStore::at(libraryDir());
        controller = std::make_unique<NotesController>(store, wait_task::wait(store->load()));
        app_language::appLanguage().setValue(QStringLiteral("es"));
    }
    void TearDown() override
    {
        // The screen was built with a reference to the controller, so it has to go before the
        // controller does.
        setup.reset();
        controller.reset();
        // The appearance is a value outside the fixture, so a test that taps the dark card would
        // otherwise leave it dark for the tests that follow.
        appearance::appAppearance().setValue(appearance::ThemeMode::system);
        UiTest::TearDown();
    }

    SetupScreen *make(SetupScreen::SignIn signIn = {})
    {
        // The new screen is built before reset() deletes the previous one, so a pointer returned
        // by an earlier make() is dangling afterwards. Deleting at once also keeps lookups by name
        // from finding widgets of the old screen.
        setup.reset(place(new SetupScreen(*controller, [this] { ++done; }, std::move(signIn)), window->rect()));
        return setup.get();
    }

    // Searches the whole window rather than the setup screen, so the same helper also reaches the
    // fields of a dialog opened over it.
    QWidget *shown(const char *name) { return findShown(window.get(), QLatin1String(name)); }
    void tapShown(const char *name) { tap(shown(name)); }

    std::shared_ptr<FileLibraryStore> store;
    std::unique_ptr<NotesController> controller;
    std::unique_ptr<SetupScreen> setup;
    // Counts the calls of the screen's end callback. Tests wait for an exact count, so one that
    // builds several screens has to set it back to zero.
    int done = 0;
};

TEST_F(SetupTest, AWalkThroughTheStepsSavesTheChoices)
{
    // Both passes share one controller and one store, so whatever the first pass changed is put
    // back by hand: the counter, the appearance and the setup flag here, the language at the end
    // of the loop.
    for (const char *finish : {"setup-explore", "setup-tour"}) {
        SCOPED_TRACE(finish);
        done = 0;
        controller->libraryForTests().appAppearance = QStringLiteral("system");
        controller->libraryForTests().setupDone = false;
        make();
        EXPECT_EQ(setup->step(), 0);
        EXPECT_EQ(window->findChild<QWidget *>(QStringLiteral("setup-back")), nullptr) << "none on the first step";
        tapShown("setup-language-en");
        EXPECT_EQ(app_language::appLanguage().value(), QStringLiteral("en"));
        tapShown("setup-next");
        tapShown("setup-next");
        ASSERT_EQ(setup->step(), 2);
        // This holds in the second pass only because the library's appearance was put back to
        // "system" after the first pass had saved "dark".
        EXPECT_TRUE(static_cast<Pressable *>(shown("setup-appearance-system"))->isSemanticSelected());
        tapShown("setup-appearance-dark");
        EXPECT_EQ(appearance::appAppearance().value(), appearance::ThemeMode::dark);
        EXPECT_TRUE(static_cast<Pressable *>(shown("setup-appearance-dark"))->isSemanticSelected());
        EXPECT_FALSE(static_cast<Pressable *>(shown("setup-appearance-system"))->isSemanticSelected());
        tapShown("setup-next");
        ASSERT_EQ(setup->step(), 3);
        ASSERT_NE(shown("signed-out"), nullptr);
        tapShown("setup-skip-account");
        ASSERT_EQ(setup->step(), 4);
        EXPECT_EQ(core::OverlayHost::of(window.get())->modalCount(), 0) << "no dialog";
        tapShown(finish);
        ASSERT_TRUE(test_env::waitUntil([&] { return done == 1; }));

        // Read from disk after the callback and with no further wait, so the choices must already
        // be stored when the screen reports its end.
        const Library saved = loadLibrary();
        EXPECT_TRUE(saved.setupDone);
        EXPECT_EQ(saved.seenReleaseNotes, QStringLiteral("0.9.2"));
        EXPECT_EQ(saved.appLanguage, QStringLiteral("en"));
        EXPECT_EQ(saved.appAppearance, QStringLiteral("dark"));
        // Only the final button differs between the passes: "setup-tour" queues the four tours in
        // this order, "setup-explore" leaves the list empty.
        EXPECT_EQ(saved.pendingTours, QLatin1String(finish) == QLatin1String("setup-tour")
                                          ? QStringList({"library", "editor", "study", "reading"})
                                          : QStringList());
        EXPECT_EQ(saved.notebooks.front()->pages[0]->title, QStringLiteral("Página 1")) << "titles stay as stored";
        EXPECT_EQ(saved.notebooks.front()->pages[0]->shownTitle(), QStringLiteral("Page 1")) << "and show in the language";
        // The next pass taps the English card again, and that check proves something only if the
        // language is Spanish before the tap.
        app_language::appLanguage().setValue(QStringLiteral("es"));
    }
}

TEST_F(SetupTest, EnglishTranslatesEverythingButTheGreetingAndTheLanguageCards)
{
    make();
    // The button and the progress indicator are looked up once, before the language changes, and
    // read again after it, so both have to relabel themselves in place instead of being replaced.
    auto *next = static_cast<AppButton *>(shown("setup-next"));
    QWidget *progress = shown("setup-progress");
    EXPECT_EQ(next->shownLabel(), QStringLiteral("Continuar"));
    EXPECT_EQ(progress->accessibleName(), QStringLiteral("Paso 1 de 5"));
    tapShown("setup-language-en");
    EXPECT_EQ(next->shownLabel(), QStringLiteral("Continue"));
    EXPECT_EQ(progress->accessibleName(), QStringLiteral("Step 1 of 5"));
    EXPECT_EQ(static_cast<Pressable *>(shown("setup-language-es"))->semanticLabel(), QStringLiteral("Español"));
    auto *greeting = setup->stepPage()->findChild<shell_parts::PlainText *>(QStringLiteral("setup-title"));
    ASSERT_NE(greeting, nullptr);
    EXPECT_EQ(greeting->text(), QStringLiteral("¡Hola! · Hello!"));
    // Further steps are in English.
    tapShown("setup-next");
    // The step's texts are compared by what they show, and one match among them is enough.
    bool english = false;
    for (AppText *t : setup->stepPage()->findChildren<AppText *>())
        english |= t->shownText() == QStringLiteral("This is how Velora works");
    EXPECT_TRUE(english);
    EXPECT_EQ(shown("setup-progress")->accessibleName(), QStringLiteral("Step 2 of 5"));
}

TEST_F(SetupTest, BackGoesOneStepBackFromStepOneOn)
{
    make();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(setup.get(), &escape);
    // A QKeyEvent starts out accepted, so false here means that it was explicitly ignored, which
    // leaves Escape to whatever else handles it.
    EXPECT_FALSE(escape.isAccepted()) << "not intercepted on the first step";
    tapShown("setup-next");
    tapShown("setup-next");
    EXPECT_TRUE(setup->forward());
    QKeyEvent back(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(setup.get(), &back);
    EXPECT_TRUE(back.isAccepted());
    EXPECT_EQ(setup->step(), 1);
    EXPECT_FALSE(setup->forward()) << "the old step leaves to the right";
    tapShown("setup-back");
    EXPECT_EQ(setup->step(), 0);
    // The steps run from 0 to 4. After a target past the end and one before the start, the screen
    // still stands on step 0.
    setup->_go(7);
    setup->_go(-1);
    EXPECT_EQ(setup->step(), 0);
}

TEST_F(SetupTest, AFinalButtonPressedAgainWhileSavingRunsTheEndAgain)
{
    make();
    setup->_go(4);
    tapShown("setup-tour");
    tapShown("setup-explore"); // before the first save has ended
    // Neither press is dropped: each runs the end once, which makes two callbacks.
    ASSERT_TRUE(test_env::waitUntil([&] { return done == 2; }));
    ASSERT_TRUE(test_env::waitUntil([&] { return controller->saved(); }));
    EXPECT_TRUE(loadLibrary().pendingTours.isEmpty()) << "the last choice stands";
}

TEST_F(SetupTest, SigningInOnTheAccountStepGreetsWithoutLeavingIt)
{
    StudyServer server;
    AccountService &account = AccountService::instance();
    // The service is one instance for the whole process, so it is pointed at the local server with
    // its certificate, and any session is ended before the screen is built and again at the end.
    account.setBaseUrlForTests(server.baseUrl());
    account.setCaCertificatesForTests({server.certificate()});
    awaitTask(account.logout());

    make(sign_in_dialog::showSignInDialog);
    setup->_go(3);
    tapShown("setup-register");
    auto *dialog = window->findChild<SignInDialog *>();
    ASSERT_NE(dialog, nullptr);
    // The name is typed with spaces around it, and the greeting further down expects "Bea" without
    // them.
    QTest::keyClicks(static_cast<AppTextField *>(shown("sign-in-name"))->editor(), QStringLiteral("  Bea "));
    QTest::keyClicks(static_cast<AppTextField *>(shown("sign-in-username"))->editor(), QStringLiteral("bea"));
    QTest::keyClicks(static_cast<AppTextField *>(shown("sign-in-password"))->editor(), QStringLiteral("bea-password-1"));
    auto *terms = window->findChild<TermsCheckbox *>();
    QTest::mouseClick(terms, Qt::LeftButton, {}, terms->boxRect().center().toPoint());
    tapShown("sign-in-submit");

    ASSERT_NE(findShown(window.get(), QStringLiteral("signed-in"), 30000), nullptr);
    // The dialog closes once its account refresh is back (the step is shown again with what it
    // brought); logging out before that would race the refresh, which the server can answer 401
    // after the logout, ending the session twice.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->findChild<SignInDialog *>() == nullptr; }, 30000));
    // Looked up again instead of keeping the first result, because the refresh shows the step anew
    // and the earlier widget may be gone.
    QWidget *signedIn = findShown(window.get(), QStringLiteral("signed-in"), 30000);
    ASSERT_NE(signedIn, nullptr);
    EXPECT_EQ(setup->step(), 3);
    auto *hero = signedIn->findChild<HeroCard *>();
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(hero->titleText()->text(), QStringLiteral("¡Hola, Bea!"));
    tapShown("setup-next");
    EXPECT_EQ(setup->step(), 4);
    awaitTask(account.logout());
}

} // namespace
