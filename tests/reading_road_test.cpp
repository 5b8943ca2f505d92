// A person's road to the reading screen from the home view against the real
// velora-server: the library's notebook, the editor, reading with the page
// study panel on a page prepared through the server, one never prepared and
// one changed after preparing; a tint kept on disk; back to the editor on the
// page read last. Then the screen's screenshots.
#include "account_screens_fixture.h"

#include "controller.h"
#include "screens/home/home_screen.h"
#include "screens/editor/editor_screen.h"
#include "screens/editor/reading_screen.h"
#include "screens/library/library_screen.h"
#include "storage.h"
#include "study/preparation_jobs.h"
#include "study_repository.h"
#include "screens/study/study_screen.h"
#include "tour/tours.h"
#include "ui/components/app_button.h"
#include "ui/components/app_card.h"
#include "ui/components/app_text.h"
#include "ui/components/inline_message.h"
#include "ui/components/snack_bar.h"
#include "ui/overlay_host.h"
#include "ui/components/text_button.h"
#include "ui/theme.h"
#include "build_paths.h"

#include <QDir>
#include <QFile>
#include <QLayout>
#include <QScrollArea>

using json::Array;
using json::Object;

namespace {

// mkpath also succeeds when the folder is already there, so each test can call this without
// checking first.
QString dirOf()
{
    const QString dir = qEnvironmentVariable("VELORA_TEST_BIN") + QStringLiteral("/screenshots/reading");
    QDir().mkpath(dir);
    return dir;
}

// SetUp leaves three pages in three states that the tests address by index: 0 is prepared and
// unchanged, 1 was never prepared, 2 was prepared and then edited. Reordering the pages changes
// what the panel checks and the pictures show.
class ReadingRoad : public AccountScreensTest {
public:
    void SetUp() override
    {
        AccountScreensTest::SetUp();
        // The startup steps are global, so they are emptied before HomeScreen is built below, and
        // TearDown puts the defaults back for whatever test runs next.
        home_screen::startupSteps() = home_screen::StartupSteps{};
        QFile f((QString::fromUtf8(STUDY_TEST_DATA) + QStringLiteral("/biologia_celular.txt")));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QStringList paragraphs = QString::fromUtf8(f.readAll()).split(QStringLiteral("\n\n"), Qt::SkipEmptyParts);
        Library library;
        book = Notebook::fresh(QStringLiteral("Biología"), 0xFF2E7D32, std::nullopt);
        // Pages that came with the fresh notebook go, so that indexes 0 to 2 are exactly the three
        // made here.
        book->pages.clear();
        for (int i = 0; i < 3; ++i) {
            NotePagePtr page = NotePage::fresh(i + 1);
            // Each page takes two paragraphs and the file's first one is skipped: page 0 gets
            // paragraphs 1 and 2, page 1 gets 3 and 4, page 2 gets 5 and 6. mid() past the end
            // yields fewer or none, so the text file needs seven paragraphs for three full pages.
            page->recognizedText = paragraphs.mid(1 + 2 * i, 2).join(u'\n');
            book->pages.push_back(page);
        }
        // The last page has to name one of the new pages; with the first one set, reading is
        // expected to open at index 0.
        book->lastPageId = book->pages[0]->id;
        library.notebooks.push_back(book);
        directory = test_env::freshDir(QStringLiteral("reading-road"));
        // The library is moved in, but book is a shared pointer to the same notebook, so later
        // edits through book reach the controller's pages too.
        controller = std::make_unique<NotesController>(FileLibraryStore::at(directory), std::move(library));
        homeView = new HomeScreen(*controller, false);
        (void)navigator->push(homeView);
        // Signing in comes before prepare(), whose job runs on the server.
        awaitTask(AccountService::instance().login(QStringLiteral("owner"), ownerPassword));
        // The first and third pages are prepared; the third then changes.
        prepare({book->pages[0], book->pages[2]});
        book->pages[2]->recognizedText += QStringLiteral("\nUna línea escrita después.");
        // The text was altered directly on the page object, so the controller has to be told. The
        // saved material was made from the shorter text and no longer matches.
        controller->changed(*book->pages[2]);
    }
    void TearDown() override
    {
        // deleteLater only queues the deletion for the event loop. It is asked for before the base
        // TearDown, while the controller the home view was built over still exists; that member
        // goes with the fixture object, after TearDown.
        navigator->deleteLater();
        AccountScreensTest::TearDown();
        home_screen::startupSteps() = home_screen::defaultStartupSteps();
    }
    // Runs one preparation to its end, so that the material is there when it returns. An ASSERT
    // that fails here leaves only this helper, not the test that called it.
    void prepare(const std::vector<NotePagePtr> &pages)
    {
        Array sources;
        // The sources hold just the pages asked for, each with its present text, while the
        // StudySource below is given the whole notebook.
        for (const NotePagePtr &p : pages)
            sources.push_back(StudyRepository::source(*p, p->allText()));
        const PreparationJobPtr job = awaitTask(PreparationJobs::of(*controller).start(
            QStringLiteral("Resumen"), StudyRepository::of(*controller), 0,
            StudySource(book->id, book->title, book->pages), sources));
        ASSERT_EQ(job->status, JobStatus::done) << job->error.value_or(QString()).toStdString();
        job->dismissed = true;
        PreparationJobs::of(*controller).dismiss();
    }
    // Null whenever another screen is on top, which is how the waits below notice that the reading
    // screen has come or gone.
    ReadingScreen *reader() const { return qobject_cast<ReadingScreen *>(navigator->top()); }
    PageStudyPanel *panel() const { return reader() ? reader()->panel() : nullptr; }
    // Finds the first visible child of that name, since findChildren also returns hidden ones. A
    // child scrolled out of view still counts as visible. Null means either no such child or no
    // panel at all, so a check that something is absent proves little unless the panel is known to
    // be open.
    template<class W = QWidget>
    W *inPanel(const QString &name) const
    {
        // Pending events are handled first, so the search sees the panel after its latest change.
        settle();
        PageStudyPanel *p = panel();
        if (!p)
            return nullptr;
        for (W *w : p->findChildren<W *>(name))
            if (w->isVisible())
                return w;
        return nullptr;
    }
    // The reading screen from the home view: the notebook, then its editor's
    // reading button.
    ReadingScreen *openReading()
    {
        homeView->selectTab(0);
        settle();
        click(shown("notebook-open"));
        // EXPECT rather than ASSERT, because ASSERT needs a function returning void. Callers
        // assert the returned pointer instead.
        EXPECT_TRUE(test_env::waitUntil([&] { return qobject_cast<EditorScreen *>(navigator->top()) != nullptr; }));
        editor = qobject_cast<EditorScreen *>(navigator->top());
        settle();
        click(shown("tour-read"));
        // Being on top of the navigator is not enough: the screen must also be visible before
        // anything on it is clicked.
        EXPECT_TRUE(test_env::waitUntil([&] { return reader() && reader()->isVisible(); }));
        settle();
        return reader();
    }
    // The message of the preparation made in SetUp stays out of the pictures.
    void quiet()
    {
        if (SnackBar *bar = core::OverlayHost::of(window.get())->currentSnack())
            bar->hide();
    }
    void turn(Qt::Key key)
    {
        // The key is sent straight to the reading screen, whichever widget has the focus, so that
        // screen must be on top when this is called.
        QTest::keyClick(reader(), key);
        settle();
    }

    QString directory;
    NotebookPtr book;
    std::unique_ptr<NotesController> controller;
    // The screens belong to the navigator, so these are guarded pointers that turn null when a
    // screen is deleted.
    QPointer<HomeScreen> homeView;
    QPointer<EditorScreen> editor;
};

} // namespace

// One continuous walk: every stage starts from the page, panel and screen the one before it left,
// so the stages cannot be reordered.
TEST_F(ReadingRoad, FromTheLibraryThroughThePanelsStatesATintAndBackToTheEditor)
{
    window->resize(1200, 900);
    ReadingScreen *screen = openReading();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->_index, 0);
    EXPECT_FALSE(screen->panel());
    click(shown("reading-study"));
    ASSERT_TRUE(test_env::waitUntil([&] { return panel() != nullptr; }));

    // The prepared page: its material, current, with no warning.
    EXPECT_FALSE(inPanel(QStringLiteral("reading-stale")));
    EXPECT_FALSE(inPanel(QStringLiteral("reading-empty")));
    for (const char *section : {"reading-summary", "reading-quiz", "reading-cards"})
        EXPECT_TRUE(inPanel(QString::fromLatin1(section))) << section;
    const auto saved = StudyRepository::of(*controller).savedFor(*book->pages[0]);
    ASSERT_TRUE(saved && saved->second);
    // The question is copied out, and options below refers into that copy, so it stays valid for
    // the rest of the test. It is the first quiz item, the one whose buttons are named
    // reading-option-0-N.
    const Object question = PageStudyPanel::_items(saved->first, "quiz").at(0);
    const QString correct = PageStudyPanel::textOf(question, "correctOptionId");
    const Array &options = question.at("options").as_array();
    // Ends as the last option that is not the correct one: with four options and the correct one
    // at index 1, wrong is 3. It stays -1 if there is no wrong option, and the assertion then
    // stops the test.
    int wrong = -1;
    for (std::size_t i = 0; i < options.size(); ++i)
        if (PageStudyPanel::textOf(options[i].as_object(), "id") != correct)
            wrong = int(i);
    ASSERT_GE(wrong, 0);
    // A wrong choice: it shows wrong, the correct one right, the others closed.
    click(inPanel<Pressable>(QStringLiteral("reading-option-0-%1").arg(wrong)));
    settle();
    int right = 0, wrongs = 0, closed = 0;
    for (std::size_t i = 0; i < options.size(); ++i) {
        auto *o = inPanel<Pressable>(QStringLiteral("reading-option-0-%1").arg(i));
        ASSERT_TRUE(o);
        // The button carries its state as an integer property, turned back into the enum here.
        // Each comparison below adds 0 or 1 to its count.
        const auto state = PageStudyPanel::OptionState(o->property("optionState").toInt());
        right += state == PageStudyPanel::OptionState::right;
        wrongs += state == PageStudyPanel::OptionState::wrong;
        closed += state == PageStudyPanel::OptionState::closed;
        // Once answered, the question takes no second choice, not even on the option already
        // chosen.
        EXPECT_FALSE(o->hasOnTap());
    }
    EXPECT_EQ(right, 1);
    EXPECT_EQ(wrongs, 1);
    // All options but the chosen one and the correct one: with four options, two are closed.
    EXPECT_EQ(closed, int(options.size()) - 2);
    auto *card = inPanel<AppCard>(QStringLiteral("reading-card-0"));
    ASSERT_TRUE(card);
    // The card may lie below the visible part of the panel, so it is scrolled into view for the
    // click and the picture.
    inPanel<QScrollArea>(QStringLiteral("reading-panel"))->ensureWidgetVisible(card);
    settle();
    click(card->pressable());
    settle();
    EXPECT_EQ(inPanel<AppText>(QStringLiteral("reading-card-side"))->text(), QStringLiteral("Respuesta"));
    quiet();
    EXPECT_TRUE(window->grab().save(dirOf() + QStringLiteral("/road_panel.png")));

    // The page never prepared: the offer to prepare it.
    turn(Qt::Key_Right);
    EXPECT_EQ(screen->_index, 1);
    ASSERT_TRUE(inPanel(QStringLiteral("reading-empty")));
    EXPECT_TRUE(inPanel<AppButton>(QStringLiteral("reading-prepare")));
    quiet();
    EXPECT_TRUE(window->grab().save(dirOf() + QStringLiteral("/road_empty.png")));

    // The page changed after preparing: the warning above its old material.
    turn(Qt::Key_Right);
    auto *stale = inPanel<InlineMessage>(QStringLiteral("reading-stale"));
    ASSERT_TRUE(stale);
    EXPECT_EQ(stale->messageText()->shownText(), QStringLiteral("La página cambió desde que se preparó este material."));
    EXPECT_TRUE(inPanel(QStringLiteral("reading-summary")));
    quiet();
    EXPECT_TRUE(window->grab().save(dirOf() + QStringLiteral("/road_stale.png")));

    // "Preparar de nuevo" opens the study screen on this one page.
    click(stale->actionButton());
    ASSERT_TRUE(test_env::waitUntil([&] { return qobject_cast<StudyScreen *>(navigator->top()) != nullptr; }));
    auto *study = qobject_cast<StudyScreen *>(navigator->top());
    // The screen can be on top before its page choice is filled in, so the mode is waited for
    // before the text is read.
    ASSERT_TRUE(test_env::waitUntil([&] { return study->pageMode() == QLatin1String("custom"); }));
    // Page numbers shown to the person count from one, so the page at index 2 is "3".
    EXPECT_EQ(study->customText(), QStringLiteral("3"));
    // The page is prepared directly, with the study screen still open, so that popping back must
    // show the reading panel with the new material.
    prepare({book->pages[2]});
    navigator->pop();
    ASSERT_TRUE(test_env::waitUntil([&] { return reader() != nullptr; }));
    // Both halves are needed: inPanel also gives null without a panel, so only a visible summary
    // makes the missing warning mean something.
    ASSERT_TRUE(test_env::waitUntil([&] { return inPanel(QStringLiteral("reading-summary")) && !inPanel(QStringLiteral("reading-stale")); }));

    // Night, kept in the library on disk.
    click(shown("reading-tint"));
    click(shown("reading-tint-night"));
    settle();
    EXPECT_EQ(theme::of(screen)->brightness, Brightness::dark);
    quiet();
    EXPECT_TRUE(window->grab().save(dirOf() + QStringLiteral("/road_night.png")));
    // The flush has to finish before the library is loaded again from the same directory, or the
    // tint might not be written yet.
    awaitTask(controller->flush());
    EXPECT_EQ(awaitTask(FileLibraryStore::at(directory)->load()).readingTint, QStringLiteral("night"));

    // Escape: the editor, on the page read last.
    QTest::keyClick(screen, Qt::Key_Escape);
    // Compared with the pointer kept by openReading: Escape must return to that same editor, not
    // open another one.
    ASSERT_TRUE(test_env::waitUntil([&] { return navigator->top() == editor; }));
    ASSERT_TRUE(test_env::waitUntil([&] { return editor->_page == book->pages[2]; }));
    quiet();
    EXPECT_TRUE(window->grab().save(dirOf() + QStringLiteral("/road_back_in_editor.png")));
}

TEST_F(ReadingRoad, WhatNextAfterAnImportReadsInTheEditorsReadingMode)
{
    window->resize(1200, 900);
    homeView->selectTab(0);
    settle();
    auto *library = homeView->findChild<LibraryScreen *>();
    ASSERT_TRUE(library);
    (void)library->_whatNext(book);
    auto *read = shown<AppCard>("next-read");
    ASSERT_TRUE(read);
    click(read->pressable());
    ASSERT_TRUE(test_env::waitUntil([&] { return reader() && reader()->isVisible(); }));
    EXPECT_EQ(reader()->_index, 0);
    EXPECT_EQ(navigator->depth(), 4); // the test's root, home, the editor, the reading screen
    // The index is read right after the key, with no settling between, so the page must turn
    // before keyClick returns.
    QTest::keyClick(reader(), Qt::Key_Right);
    EXPECT_EQ(reader()->_index, 1);
    QTest::keyClick(reader(), Qt::Key_Escape);
    ASSERT_TRUE(test_env::waitUntil([&] { return qobject_cast<EditorScreen *>(navigator->top()) != nullptr; }));
    // The editor member is filled only by openReading, which this test does not use, so the editor
    // is taken from the navigator.
    auto *editorShown = qobject_cast<EditorScreen *>(navigator->top());
    EXPECT_TRUE(test_env::waitUntil([&] { return editorShown->_page == book->pages[1]; }));
}

TEST_F(ReadingRoad, Screenshots)
{
    const QString dir = dirOf();
    window->resize(1200, 860);
    ReadingScreen *screen = openReading();
    ASSERT_TRUE(screen);
    // The pictures are of the navigator at the width, which may be narrower
    // than the screens beneath the reading screen let the window become.
    window->layout()->removeWidget(navigator);
    // Settles first, so the change just made is drawn, then hides any message before the navigator
    // alone is grabbed.
    const auto shot = [&](const QString &name) {
        settle();
        quiet();
        EXPECT_TRUE(navigator->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"))) << name.toStdString();
    };
    // Two themes, two languages, two widths and six states make 48 pictures, with names such as
    // normal_dark_en_480.png.
    for (const char *themeName : {"light", "dark"}) {
        theme::install(QLatin1String(themeName) == QLatin1String("dark") ? theme::buildDarkTheme()
                                                                         : theme::buildLightTheme(),
                       false);
        for (const char *lang : {"es", "en"}) {
            app_language::appLanguage().setValue(QString::fromLatin1(lang));
            for (int width : {1200, 480}) {
                window->resize(width, 860);
                // Out of the layout, the navigator no longer follows the window and is sized by
                // hand.
                navigator->setGeometry(0, 0, width, 860);
                settle();
                const QString tag = QStringLiteral("%1_%2_%3").arg(QLatin1String(themeName), QLatin1String(lang)).arg(width);
                // The round before ended on the third page with the panel open, so panel, tint and
                // page are all set back first.
                screen->setStudy(false);
                screen->_setTint(ReadingTint::normal);
                screen->_go(0);
                shot(QStringLiteral("normal_") + tag);
                screen->_setTint(ReadingTint::warm);
                shot(QStringLiteral("warm_") + tag);
                screen->_setTint(ReadingTint::night);
                shot(QStringLiteral("night_") + tag);
                screen->_setTint(ReadingTint::normal);
                screen->setStudy(true);
                shot(QStringLiteral("panel_") + tag);
                screen->_go(1);
                shot(QStringLiteral("empty_") + tag);
                screen->_go(2);
                shot(QStringLiteral("stale_") + tag);
            }
        }
    }
    // The tour, in both themes and languages.
    window->resize(1200, 860);
    // The last round left the width at 480; the tour is pictured at full width.
    navigator->setGeometry(0, 0, 1200, 860);
    screen->setStudy(false);
    screen->_go(0);
    for (const char *themeName : {"light", "dark"})
        for (const char *lang : {"es", "en"}) {
            theme::install(QLatin1String(themeName) == QLatin1String("dark") ? theme::buildDarkTheme()
                                                                             : theme::buildLightTheme(),
                           false);
            app_language::appLanguage().setValue(QString::fromLatin1(lang));
            // The tour is made pending again for each of the four rounds, before it is run.
            controller->libraryForTests().pendingTours = {QStringLiteral("reading")};
            (void)Tours::run(screen, *controller, QStringLiteral("reading"), [screen] { return screen->_tour(); }, 0);
            QWidget *next = shown("tour-next");
            ASSERT_TRUE(next);
            settle();
            quiet();
            EXPECT_TRUE(window->grab().save(dir + QStringLiteral("/tour_%1_%2.png").arg(QLatin1String(themeName), QLatin1String(lang))));
            QTest::keyClick(next, Qt::Key_Escape);
            // Clicks through whatever is left of the tour, so the next round finds its own button.
            // A button that still exists but is hidden also ends the loop.
            while (QWidget *n = find("tour-next")) {
                if (!n->isVisible())
                    break;
                click(n);
                settle();
            }
        }
}
