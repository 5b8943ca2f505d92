// The terms checkbox, the initials of names, and the profile screen against
// velora-server over TLS: from creating an account to the owner's approval
// and signing out, the preferences stored in the library on disk, and the
// screen without a controller.
#include "account_screens_fixture.h"

#include "screens/account/admin_users_screen.h"
#include "controller.h"
#include "models.h"
#include "screens/account/profile_screen.h"
#include "storage.h"
#include "support/semester_library.h"
#include "ui/appearance.h"
#include "ui/components/app_button.h"
#include "ui/components/app_text.h"
#include "ui/components/app_top_bar.h"
#include "ui/components/elided_label.h"
#include "ui/components/icon_button.h"
#include "ui/components/inline_message.h"
#include "ui/components/segmented_pills.h"
#include "ui/components/snack_bar.h"
#include "ui/components/status_pill.h"
#include "url_launcher.h"

#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <mutex>

namespace {

// Words are split at any run of whitespace, and a name without words gives an empty string. In the
// first case the third word, "lópez", adds nothing.
TEST(Initials, FirstGraphemeOfTheFirstTwoWordsUpperCased)
{
    // The last three names guard against cutting by QChar. The joined emoji is five UTF-16 units
    // and U+1D49C is two, so taking just the first unit would leave half a surrogate pair.
    const struct {
        QString name, initials;
    } cases[] = {
        {QStringLiteral("  ana   maría \t lópez  "), QStringLiteral("AM")},
        {QStringLiteral("ana"), QStringLiteral("A")},
        {QString(), QString()},
        {QStringLiteral(" \n "), QString()},
        {QStringLiteral("élan vital"), QStringLiteral("ÉV")},
        // A letter with a combining accent and a joined emoji are one character each.
        {QStringLiteral("e\u0301mile zola"), QStringLiteral("E\u0301Z")},
        {QStringLiteral("\U0001F469\u200D\U0001F393 ramos"), QStringLiteral("\U0001F469\u200D\U0001F393R")},
        {QStringLiteral("\U0001D49C lpha"), QStringLiteral("\U0001D49CL")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(profile_screen::_initials(c.name), c.initials) << c.name.toStdString();
}

// Swaps the web site and the launcher for test ones, so a click on the link adds its address to
// opened and starts no browser. What the checkbox asks for is collected in changes.
class TermsCheckboxTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        url_launcher::setWebSiteForTests(QStringLiteral("https://site.test/"));
        // The launcher captures the fixture, so TearDown has to remove it before the fixture is
        // destroyed. Returning true tells the caller that the address was opened.
        url_launcher::setLauncherForTests([this](const QUrl &url) {
            opened.append(url);
            return true;
        });
    }
    void TearDown() override
    {
        url_launcher::setLauncherForTests({});
        url_launcher::setWebSiteForTests(std::nullopt);
        UiTest::TearDown();
    }

    // Starts with an empty list of changes but leaves opened alone, so a test that makes several
    // boxes goes on counting their links together. The height comes from the box itself for the
    // width it is given, which leaves the sentence room to wrap.
    TermsCheckbox *make(bool value, bool enabled)
    {
        changes.clear();
        auto *box = new TermsCheckbox(value, enabled, [this](bool v) { changes.append(v); });
        place(box, QRect(10, 10, 420, box->heightForWidth(420)));
        return box;
    }

    // The point is in the widget's own coordinates, the same ones that boxRect() and linkRect()
    // use.
    static void tap(QWidget *w, QPointF at) { QTest::mouseClick(w, Qt::LeftButton, {}, at.toPoint()); }

    QList<bool> changes;
    QList<QUrl> opened;
};

// The checkbox reports the value it would like and leaves its own as it was. Starting from false,
// two taps therefore report true twice; only after setValue(true) does a tap report false.
TEST_F(TermsCheckboxTest, TheBoxAndTheSentenceToggleTheLinkOpensThePolicy)
{
    TermsCheckbox *box = make(false, true);
    const QRectF link = box->linkRect();
    // Everything below aims at the centre of this rectangle; an empty one would send the click to
    // a meaningless point.
    ASSERT_FALSE(link.isEmpty());

    tap(box, box->boxRect().center());
    // 14 pixels past the right edge of the box lands on the words before the link, so this tap
    // tests the sentence and not the box.
    tap(box, QPointF(box->boxRect().right() + 14, box->boxRect().center().y())); // on "Acepto la "
    EXPECT_EQ(changes, (QList<bool>{true, true})) << "the owner passes the value back in";
    EXPECT_FALSE(box->value());
    box->setValue(true);
    tap(box, box->boxRect().center());
    EXPECT_EQ(changes.last(), false);

    const int before = int(changes.size());
    tap(box, link.center());
    EXPECT_EQ(opened, (QList<QUrl>{QUrl(QStringLiteral("https://site.test/privacidad"))}));
    EXPECT_EQ(changes.size(), before) << "the link does not toggle";
}

// The clear box is the kit's tick box: it stands out from what is under it in
// both themes (an outline in the faint line colour all but vanished).
TEST_F(TermsCheckboxTest, TheClearBoxStandsOutInBothThemes)
{
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // The theme goes in before the box is made, and the window takes the same palette, so that
        // the box and what lies under it belong to one theme.
        theme::install(dark ? theme::buildDarkTheme() : theme::buildLightTheme(), false);
        window->setPalette(theme::current().palette);
        TermsCheckbox *box = make(false, true);
        settle();
        // The corner of the widget lies outside the tick box and gives the background colour to
        // compare with.
        const QColor under = pixel(box, QPoint(0, 0));
        // boxRect() is in the checkbox's coordinates while the grabbed image is the whole
        // window's, hence the translation. toAlignedRect() rounds outwards, so an outline on
        // fractional coordinates stays inside the area.
        const QRect area = box->boxRect().toAlignedRect().translated(box->mapTo(window.get(), QPoint()));
        EXPECT_GE(strongestContrast(window->grab().toImage(), area, under), 3.0);
        // Removed before the next pass puts another box in the same place.
        delete box;
    }
}

// Disabling stops both ways of toggling, the box and the sentence, while the policy can still be
// read.
TEST_F(TermsCheckboxTest, DisabledOnlyOpensTheLink)
{
    TermsCheckbox *box = make(false, false);
    tap(box, box->boxRect().center());
    tap(box, QPointF(box->boxRect().right() + 14, box->boxRect().center().y()));
    EXPECT_TRUE(changes.isEmpty());
    tap(box, box->linkRect().center());
    EXPECT_EQ(opened.size(), 1);
}

// The language changes under a box that already exists. The link has to be measured again for the
// English sentence: with the old rectangle, a tap on the new link could miss it or toggle the box.
TEST_F(TermsCheckboxTest, TheLinkFollowsTheLanguage)
{
    TermsCheckbox *box = make(false, true);
    const QRectF spanish = box->linkRect();
    app_language::appLanguage().setValue(QStringLiteral("en"));
    EXPECT_EQ(box->accessibleName(), QStringLiteral("I accept the Privacy Policy."));
    EXPECT_NE(box->linkRect(), spanish);
    tap(box, box->linkRect().center());
    EXPECT_EQ(opened.size(), 1);
    EXPECT_TRUE(changes.isEmpty());
}

} // namespace

namespace {

// Gives each test a library of its own on disk, with a controller over it, on top of the account
// server of the base fixture. Tests change the controller and then read the directory back to see
// what was really stored.
class ProfileScreenTest : public AccountScreensTest {
protected:
    void SetUp() override
    {
        AccountScreensTest::SetUp();
        // A fresh directory for every test, so nothing stored by an earlier one is read. The
        // result of the load is dropped: the controller starts from an empty library marked as set
        // up.
        store = FileLibraryStore::at(test_env::freshDir(QStringLiteral("profile")) + QStringLiteral("/library"));
        (void)awaitTask(store->load());
        Library library = Library::empty();
        library.setupDone = true;
        controller = std::make_unique<NotesController>(store, library);
    }
    void TearDown() override
    {
        // The controller goes first, while the rest of the fixture is still there. The appearance
        // is shared by the whole process, so a test that left it dark would pass that on to the
        // next one.
        controller.reset();
        appearance::appAppearance().setValue(appearance::ThemeMode::light);
        AccountScreensTest::TearDown();
    }

    // The controller may be null, which gives the screen without a library. The wait is needed
    // because a pushed screen is not necessarily visible at once.
    ProfileScreen *open(NotesController *with)
    {
        auto *screen = new ProfileScreen(with);
        navigator->pushRoute(screen);
        EXPECT_TRUE(test_env::waitUntil([&] { return screen->isVisible(); }));
        return screen;
    }

    // False both for a widget that does not exist and for one that is hidden, so the tests need
    // not know which of the two the screen does.
    bool visible(const char *name) const
    {
        QWidget *w = find(name);
        return w && w->isVisible();
    }

    // Empty when the line is missing or hidden, which keeps the text of a hidden message from
    // passing as shown.
    QString messageShown() const
    {
        auto *m = find<InlineMessage>("profile-message");
        return m && m->isVisible() ? m->messageText()->text() : QString();
    }

    // Whether the message line comes to show the text (a new view shows once the event loop runs).
    bool showsMessage(const QString &text) const
    {
        return test_env::waitUntil([&] { return messageShown() == text; });
    }

    StatusPill *statusPill() const { return find<StatusPill>("profile-status"); }

    // Waits out a call to the server. The result has to be asserted: false means the screen was
    // still busy after 30 seconds.
    static bool idle(ProfileScreen *screen) { return test_env::waitUntil([&] { return !screen->busy(); }, 30000); }

    // Loads through a second store on the same directory, so the answer comes from the files and
    // not from what the controller holds in memory. Changes still waiting to be saved are absent
    // until a flush.
    Library fromDisk() const { return awaitTask(FileLibraryStore::at(store->directory)->load()); }

    std::shared_ptr<FileLibraryStore> store;
    std::unique_ptr<NotesController> controller;
};

// One account is followed from end to end, each step starting from the state the one before left
// on the screen and on the server. The steps can't be reordered or run alone.
TEST_F(ProfileScreenTest, FromCreatingAnAccountToTheOwnersApprovalAndSigningOut)
{
    ProfileScreen *screen = open(controller.get());

    // Signed out: the sign-in form and nothing of an account.
    EXPECT_TRUE(visible("profile-login"));
    EXPECT_TRUE(visible("profile-forgot"));
    for (const char *name : {"profile-header", "profile-account", "profile-admin", "profile-sign-out"})
        EXPECT_FALSE(visible(name)) << name;
    auto *submit = find<AppButton>("profile-submit");
    EXPECT_EQ(submit->shownLabel(), QStringLiteral("Entrar"));

    // Creating an account: the name and the terms box; the button waits for the box.
    click(shown<SegmentedPillsBase>("profile-mode")->segment(1));
    EXPECT_TRUE(visible("profile-name"));
    EXPECT_TRUE(visible("terms-checkbox"));
    EXPECT_FALSE(visible("profile-forgot"));
    EXPECT_EQ(submit->shownLabel(), QStringLiteral("Crear mi cuenta"));
    type("profile-name", QStringLiteral("Eva Soto"));
    type("profile-username", QStringLiteral("eva"));
    type("profile-password", QStringLiteral("eva-password-1"));
    // All three fields are filled by now, so the unticked terms box is the one thing holding the
    // button back.
    EXPECT_FALSE(submit->isActive());
    auto *terms = find<TermsCheckbox>("terms-checkbox");
    QTest::mouseClick(terms, Qt::LeftButton, {}, terms->boxRect().center().toPoint());
    ASSERT_TRUE(screen->acceptedTerms());
    ASSERT_TRUE(submit->isActive());
    click(submit);
    EXPECT_TRUE(submit->isBusy()) << "a second press meets the spinner";
    EXPECT_FALSE(submit->isActive());
    ASSERT_TRUE(idle(screen));

    // Signed in, waiting for approval.
    ASSERT_TRUE(AccountService::instance().token());
    EXPECT_FALSE(visible("profile-login"));
    EXPECT_EQ(statusPill()->shownLabel(), QStringLiteral("Autorización pendiente"));
    EXPECT_EQ(statusPill()->tone(), StatusTone::warning);
    EXPECT_TRUE(showsMessage(QStringLiteral("Cuenta creada. Tu acceso está pendiente de autorización.")))
        << messageShown().toStdString();
    EXPECT_EQ(find<InlineMessage>("profile-message")->tone(), MessageTone::success);
    EXPECT_TRUE(visible("profile-pending"));
    EXPECT_TRUE(visible("profile-account"));
    EXPECT_TRUE(visible("profile-sign-out"));
    EXPECT_FALSE(visible("profile-admin"));
    EXPECT_FALSE(screen->registering());
    EXPECT_FALSE(screen->acceptedTerms());
    EXPECT_EQ(find<ElidedLabel>("profile-shown-name")->text(), QStringLiteral("Eva Soto"));

    // The owner approves on their own device, in the administration screen.
    auto *admin = new AdminUsersScreen(owner.get());
    navigator->pushRoute(admin);
    // Eva's card once the list has come and is shown (the list's call may
    // not have started yet when the screen is pushed).
    QWidget *evaRow = nullptr;
    // A card alone is not enough: the list must also have finished loading, since the actions
    // buttons take no tap while it loads. The card found is kept in evaRow for the click that
    // follows.
    ASSERT_TRUE(test_env::waitUntil(
        [&] {
            for (QWidget *card : window->findChildren<QWidget *>(QStringLiteral("admin-user")))
                if (card->isVisible() && card->property("username").toString() == QLatin1String("eva"))
                    evaRow = card;
            return !admin->loading() && evaRow;
        },
        30000));
    click(evaRow->findChild<IconButton *>(QStringLiteral("admin-user-actions")));
    tap("admin-action-approve");
    ASSERT_TRUE(test_env::waitUntil(
        [&] {
            // Waits for the list that is loaded again after the approval. The inner return decides
            // at Eva's entry; a list without her counts as not there yet.
            for (const json::Object &u : admin->users())
                if (json_read::stringIfText(u, "username") == QLatin1String("eva"))
                    return !admin->loading() && json_read::stringIfText(u, "status") == QLatin1String("approved");
            return false;
        },
        30000));
    navigator->pop();
    ASSERT_TRUE(test_env::waitUntil([&] { return navigator->top() == screen; }));

    // The profile knows only after "Actualizar estado".
    EXPECT_EQ(statusPill()->shownLabel(), QStringLiteral("Autorización pendiente"));
    tap("profile-refresh");
    ASSERT_TRUE(idle(screen));
    EXPECT_EQ(statusPill()->shownLabel(), QStringLiteral("Estudio autorizado"));
    EXPECT_EQ(statusPill()->tone(), StatusTone::success);
    EXPECT_FALSE(visible("profile-pending"));
    EXPECT_FALSE(visible("profile-message"));

    // Signing out brings back the form in sign-in mode, the box unticked, the password empty.
    tap("profile-sign-out");
    ASSERT_TRUE(idle(screen));
    EXPECT_FALSE(AccountService::instance().token());
    EXPECT_TRUE(visible("profile-login"));
    EXPECT_FALSE(screen->registering());
    EXPECT_FALSE(screen->acceptedTerms());
    EXPECT_TRUE(find<AppTextField>("profile-password")->text().isEmpty());

    // A wrong password: the server's sentence, the typed texts kept. The
    // page is scrolled only as far as the button, as a person scrolls to press it.
    retype("profile-username", QStringLiteral("owner"));
    retype("profile-password", QStringLiteral("not-the-password"));
    // Going to the top and then just far enough for the button, with no margin, gives a known
    // starting position. The check further down that the message comes into view then depends on
    // the page's own scrolling.
    screen->scrollArea()->verticalScrollBar()->setValue(0);
    screen->scrollArea()->ensureWidgetVisible(find("profile-submit"), 0, 0);
    tap("profile-submit");
    ASSERT_TRUE(idle(screen));
    EXPECT_TRUE(showsMessage(QStringLiteral("Usuario o contraseña incorrectos."))) << messageShown().toStdString();
    EXPECT_EQ(find<AppTextField>("profile-password")->text(), QStringLiteral("not-the-password"));
    // The sentence shows under the form: the page scrolls to it and to "Olvidé mi contraseña".
    for (const char *name : {"profile-message", "profile-forgot"})
        EXPECT_TRUE(test_env::waitUntil([&] { return inView(find(name), screen->scrollArea()); })) << name;

    // The owner sees the administration and reaches the list from it.
    retype("profile-password", ownerPassword);
    tap("profile-submit");
    ASSERT_TRUE(idle(screen));
    ASSERT_TRUE(visible("profile-admin"));
    tap("profile-admin-users");
    ASSERT_TRUE(test_env::waitUntil([&] { return qobject_cast<AdminUsersScreen *>(navigator->top()); }));
}

TEST_F(ProfileScreenTest, NameLanguageAndAppearanceAreStoredInTheLibraryOnDisk)
{
    // A notebook whose pages carry the default Spanish titles.
    models::setTitleLanguage(QStringLiteral("es"));
    NotebookPtr notebook = controller->addNotebook(QStringLiteral("Química"), 0xFF3366CC, std::nullopt);
    // The new notebook already has its first page, so this adds the second: pages.at(0) is "Página
    // 1" and pages.at(1) is the one shown as "Page 2" further down.
    controller->addPage(*notebook);
    // Without the flush, the read from disk on the next line could come before the notebook is
    // saved.
    awaitTask(controller->flush());
    const QString firstTitle = fromDisk().notebooks.at(0)->pages.at(0)->title;
    ASSERT_EQ(firstTitle, QStringLiteral("Página 1"));

    addUser(QStringLiteral("ana"), QStringLiteral("Ana"), QStringLiteral("ana-password-1"));
    awaitTask(AccountService::instance().login(QStringLiteral("ana"), QStringLiteral("ana-password-1")));
    ProfileScreen *screen = open(controller.get());
    auto *avatar = find<account_parts::Avatar>("profile-avatar");
    EXPECT_EQ(avatar->initials(), QStringLiteral("A"));
    EXPECT_EQ(find<ElidedLabel>("profile-shown-name")->text(), QStringLiteral("Ana"));

    // Spaces alone store nothing.
    type("profile-display-name", QStringLiteral("   "));
    tap("profile-save-name");
    ASSERT_TRUE(showsMessage(QStringLiteral("Introduce tu nombre."))) << messageShown().toStdString();
    EXPECT_TRUE(controller->library().displayName.isEmpty());

    // The name is stored trimmed; the field keeps what was typed.
    // (QTest types ASCII only.)
    find<AppTextField>("profile-display-name")->setText(QStringLiteral("  Ana María "));
    tap("profile-save-name");
    const QString saved = QStringLiteral("Nombre guardado en este dispositivo.");
    ASSERT_TRUE(showsMessage(saved)) << messageShown().toStdString();
    SnackBar *snack = core::OverlayHost::of(window.get())->currentSnack();
    ASSERT_NE(snack, nullptr);
    EXPECT_EQ(snack->messageText()->text(), saved);
    // No flush before this read, on purpose: once the message says the name is saved, it must
    // already be on disk.
    EXPECT_EQ(fromDisk().displayName, QStringLiteral("Ana María"));
    EXPECT_EQ(find<AppTextField>("profile-display-name")->text(), QStringLiteral("  Ana María "));
    EXPECT_EQ(avatar->initials(), QStringLiteral("AM"));
    EXPECT_EQ(find<ElidedLabel>("profile-shown-name")->text(), QStringLiteral("Ana María"));

    // English: stored, the default titles shown in English (and stored as
    // they were), then the whole screen follows.
    click(shown<SegmentedPillsBase>("profile-language")->segment(1));
    // As with the name, the disk is read right after this wait without a flush, so the language
    // has to be stored before the app switches to it.
    ASSERT_TRUE(test_env::waitUntil([&] { return app_language::appLanguage().value() == QLatin1String("en"); }));
    const Library english = fromDisk();
    EXPECT_EQ(english.appLanguage, QStringLiteral("en"));
    EXPECT_EQ(english.notebooks.at(0)->pages.at(0)->title, QStringLiteral("Página 1"));
    EXPECT_EQ(english.notebooks.at(0)->pages.at(1)->shownTitle(), QStringLiteral("Page 2"));
    // The bar is checked for null on each try because the screen may be between its old view and
    // the new one while the language changes.
    ASSERT_TRUE(test_env::waitUntil([&] { return screen->topBar() && screen->topBar()->title() == "My profile"; }));
    EXPECT_EQ(statusPill()->shownLabel(), QStringLiteral("Approval pending"));

    // Appearance and study language.
    click(shown<SegmentedPillsBase>("profile-appearance")->segment(2));
    ASSERT_TRUE(test_env::waitUntil([&] { return appearance::appAppearance().value() == appearance::ThemeMode::dark; }));
    EXPECT_EQ(fromDisk().appAppearance, QStringLiteral("dark"));
    auto *study = find<QComboBox>("profile-study-language");
    ASSERT_TRUE(study->isVisible());
    ASSERT_EQ(study->count(), 8);
    EXPECT_EQ(study->itemText(0), QStringLiteral("Same as the app"));
    // setCurrentIndex() does not emit activated(), which QComboBox keeps for a choice made by the
    // user, so the test emits it itself. Index 4 is French; index 0 follows the app's language.
    study->setCurrentIndex(4);
    emit study->activated(4);
    EXPECT_EQ(controller->library().studyLanguage, QStringLiteral("fr"));
    // Here the flush is needed: the choice is in the controller's library at once, but nothing has
    // waited for it to reach the disk.
    awaitTask(controller->flush());
    EXPECT_EQ(fromDisk().studyLanguage, QStringLiteral("fr"));

    // Scrolling the profile with the wheel over the closed drop-down scrolls
    // the page and leaves the stored study language alone.
    window->resize(window->width(), 420);
    settle();
    QScrollArea *page = nullptr;
    // Climbs from the drop-down to the nearest scroll area around it, which is the one its ignored
    // wheel events should reach.
    for (QWidget *up = study->parentWidget(); up && !page; up = up->parentWidget())
        page = qobject_cast<QScrollArea *>(up);
    ASSERT_NE(page, nullptr);
    page->ensureWidgetVisible(study, 0, 100);
    settle();
    study->clearFocus();
    const int before = page->verticalScrollBar()->value();
    const QPointF at = QPointF(study->rect().center());
    // The direction is picked so that the page has room to move. At the maximum, scrolling down
    // would change nothing and the check below would fail for the wrong reason.
    const int delta = before < page->verticalScrollBar()->maximum() ? -120 : 120; // down unless at the end
    QWheelEvent wheel(at, study->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // Sent straight to the drop-down and handled before the call returns, so the scroll position
    // can be compared at once. Qt passes a wheel event that a widget ignores on to its parent.
    QCoreApplication::sendEvent(study, &wheel);
    EXPECT_NE(page->verticalScrollBar()->value(), before) << "the page did not scroll";
    EXPECT_EQ(study->currentIndex(), 4);
    // Any change the wheel had made to the setting would be written by this flush, so the read
    // from disk can't miss it.
    awaitTask(controller->flush());
    EXPECT_EQ(controller->library().studyLanguage, QStringLiteral("fr"));
    EXPECT_EQ(fromDisk().studyLanguage, QStringLiteral("fr"));
}

// The semester library of 3,000 pages: switching the language writes the
// library's settings and no page, and the default page titles show in the
// new language.
TEST_F(ProfileScreenTest, SwitchingTheLanguageOfALibraryOf3000PagesWritesItsSettingsAlone)
{
    semester::Options options;
    // 120 notebooks of 25 pages make the 3,000. Strokes are few and short and there are no text
    // boxes, since it is the number of page files that matters here.
    options.notebooks = 120; // of 25 pages
    options.strokesPerPage = 6;
    options.pointsPerStroke = 20;
    options.textBoxesPerPage = 0;
    options.studySets = 4;
    Library library = semester::makeLibrary(options);
    library.setupDone = true;
    // Set explicitly so that the first switch, to English, is a real change.
    library.appLanguage = QStringLiteral("es");
    // The fixture's controller closes its store as it goes: a store of its own.
    controller.reset();
    store = FileLibraryStore::at(test_env::freshDir(QStringLiteral("profile-semester")) + QStringLiteral("/library"));
    (void)awaitTask(store->load());
    controller = std::make_unique<NotesController>(store, std::move(library));
    // The whole library is written before the hook is installed, so the files counted below come
    // from the language switch alone. An unsaved page left over from here would look like one
    // written by the switch.
    controller->changed();
    awaitTask(controller->flush());
    ASSERT_FALSE(controller->saveError()) << controller->saveError().value_or(QString()).toStdString();
    const NotePagePtr first = controller->library().notebooks.at(0)->pages.at(0);
    ASSERT_EQ(first->title, QStringLiteral("Página 1"));
    ProfileScreen *screen = open(controller.get());

    struct Switch {
        int segment;
        const char *title;
    };
    // There and back: to English and then to Spanish again, each pass with its own list of written
    // files.
    for (const Switch &to : {Switch{1, "Page 1"}, Switch{0, "Página 1"}}) {
        SCOPED_TRACE(to.title);
        QStringList written;
        std::mutex writing;
        // Only the steps that write a file are noted. The lock keeps the list whole if a save
        // calls the hook from another thread.
        FileLibraryStore::setStepHookForTests([&](int, FileLibraryStore::SaveStep kind, const QString &path) {
            std::lock_guard lock(writing);
            if (kind == FileLibraryStore::SaveStep::writeFile)
                written << path;
        });
        QWidget *language = shown<SegmentedPillsBase>("profile-language")->segment(to.segment);
        screen->scrollArea()->ensureWidgetVisible(language, 0, 0);
        through_window::click(language);
        ASSERT_TRUE(test_env::waitUntil([&] { return first->shownTitle() == QString::fromUtf8(to.title); }));
        // The flush comes before the hook is removed, so late writes are still counted. The hook
        // must be gone by the end of the pass, because it refers to the list and the mutex
        // declared inside the loop.
        awaitTask(controller->flush());
        FileLibraryStore::setStepHookForTests({});
        // Guards the next check, which an empty list would pass without proving anything.
        EXPECT_FALSE(written.isEmpty());
        EXPECT_TRUE(written.filter(QStringLiteral("/pages/")).isEmpty()) << written.join(u' ').toStdString();
        EXPECT_LE(written.size(), 3) << written.join(u' ').toStdString();
    }
    // After both switches the stored title is untouched; just the shown one followed the language.
    EXPECT_EQ(first->title, QStringLiteral("Página 1"));
}

// The fixture's own controller and store still exist but the screen is not given them, so the
// library on disk can show that nothing leaked into it.
TEST_F(ProfileScreenTest, WithoutAControllerPreferencesApplyAtOnceAndNothingIsStored)
{
    // Set to dark before the screen opens, so the selected index 2 below has to come from the
    // current mode and not from a default.
    appearance::appAppearance().setValue(appearance::ThemeMode::dark);
    open(nullptr);
    for (const char *name : {"profile-study-language", "profile-backup", "profile-back-up", "profile-trash"})
        EXPECT_FALSE(visible(name)) << name;
    EXPECT_FALSE(find<AppButton>("profile-save-name")->isActive());
    EXPECT_EQ(find<SegmentedPillsBase>("profile-appearance")->selectedIndex(), 2) << "the current theme mode";

    click(shown<SegmentedPillsBase>("profile-appearance")->segment(1));
    // Read straight after the click, with no wait: without a library there is no save to finish
    // first.
    EXPECT_EQ(appearance::appAppearance().value(), appearance::ThemeMode::light);
    click(shown<SegmentedPillsBase>("profile-language")->segment(1));
    EXPECT_EQ(app_language::appLanguage().value(), QStringLiteral("en"));
    EXPECT_EQ(fromDisk().appLanguage, Library::empty().appLanguage) << "nothing reached the library";
}

} // namespace
