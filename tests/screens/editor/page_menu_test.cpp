/*
 * Drives the editor's page menu through a shown window, with a real controller and file store
 * behind it. Each test puts one notebook in the library, opens the editor on its first page and
 * then picks entries by key, either by clicking through the app bar or by calling runPageAction()
 * directly. Results are checked both on screen and in the notebook, whose pages the test and the
 * editor share through pointers. Dialogs and screens open some time after a click, so steps wait
 * for a widget to appear before using it. The controller must outlive the window, which fixes the
 * order of teardown.
 */
#include "screens/editor/page_menu.h"
#include "ui/components/elided_label.h"

#include "screens/editor/text_screen.h"
#include "tour/tour_overlay.h"

#include "controller.h"
#include "math/math_page_screen.h"
#include "screens/editor/editor_screen.h"
#include "storage.h"
#include "screens/study/study_screen.h"
#include "support/library_samples.h"
#include "support/test_env.h"
#include "support/wait_task.h"
#include "ui/components/anchored_popup.h"
#include "ui/components/app_button.h"
#include "ui/components/app_text_field.h"
#include "ui/components/menu_row.h"
#include "ui/components/snack_bar.h"
#include "ui/components/text_button.h"
#include "ui/components/text_controller.h"
#include "ui/components/app_text.h"
#include "ui/navigator.h"
#include "ui/overlay_host.h"
#include "ui/widget_fixture.h"

#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace {

using library_samples::makeNotebook;

// A short slanted line of two points. With x at 10 and 80 the strokes span 10 to 60 and 80 to 130,
// so they lie side by side without touching.
InkStrokePtr stroke(double x)
{
    auto s = std::make_shared<InkStroke>();
    s->points = {QPointF(x, 100), QPointF(x + 50, 140)};
    s->width = 3;
    return s;
}

// Looks the entry up in a freshly built list. A missing key fails the test and gives an empty
// entry, so the checks after it still run and fail with readable values.
page_menu::Entry entry(const EditorScreen &screen, const QString &key)
{
    for (const auto &e : screen.pageMenuEntries())
        if (e.key == key)
            return e;
    ADD_FAILURE() << "no entry " << key.toStdString();
    return {};
}

// Turns the menu into a list of plain strings in menu order, so that one comparison covers which
// entries exist, their order and whether they are enabled. A disabled "clear" becomes
// "clear(off)".
QStringList keys(const std::vector<page_menu::Entry> &list)
{
    QStringList out;
    for (const auto &e : list)
        out << e.key + (e.enabled ? QString() : QStringLiteral("(off)"));
    return out;
}

// An editor in a shown window over a controller on a real store.
class PageMenuTest : public UiTest {
protected:
    // The base class goes first because it provides the window that is resized here.
    void SetUp() override
    {
        UiTest::SetUp();
        window->resize(1100, 800);
    }
    // The window goes first, as the screens in it hold a reference to the controller. Pending
    // saves are then waited for while the controller still exists, and only after that is it
    // released. The check covers a test that ended before open() made a controller.
    void TearDown() override
    {
        window.reset();
        if (_controller)
            wait_task::wait(_controller->flush());
        _controller.reset();
        UiTest::TearDown();
    }

    // Builds the whole chain for one notebook: library, controller on an empty folder, navigator,
    // and the editor on the first page. It returns once the editor is visible and settled. The
    // notebook needs at least one page, since the front one is opened.
    EditorScreen *open(NotebookPtr book)
    {
        Library library;
        library.notebooks.push_back(std::move(book));
        _controller = std::make_unique<NotesController>(
            FileLibraryStore::at(test_env::freshDir(QStringLiteral("library"))), std::move(library));
        auto *home = new QWidget;
        nav = place(new core::Navigator(home), window->rect());
        (void)editor_screen::openEditor(home, *_controller, notebook(), notebook()->pages.front());
        auto *screen = qobject_cast<EditorScreen *>(nav->top());
        // An EXPECT and not an ASSERT, because an ASSERT returns without a value and cannot be
        // used in a function that returns one. The wait below therefore checks the pointer again.
        EXPECT_NE(screen, nullptr);
        EXPECT_TRUE(test_env::waitUntil([&] { return screen && screen->isVisible(); }));
        settle();
        return screen;
    }
    NotesController &ctl() { return *_controller; }
    // Reads the notebook from the controller's own library, so tests see what the editor works on.
    NotebookPtr notebook() { return ctl().library().notebooks[0]; }

    template<class W = QWidget>
    W *find(const QString &name) { return shownChild<W>(window.get(), name); }
    // Only shown widgets are found, so a hidden one fails here by name. The ASSERT leaves just
    // this helper; the calling test goes on.
    void click(const QString &name)
    {
        QWidget *w = find(name);
        ASSERT_NE(w, nullptr) << name.toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        settle();
    }
    // Opens the menu from the app bar and chooses the entry.
    void choose(const QString &key)
    {
        // The help row has a name of its own, while the others are "page-menu-" and the key:
        // "clear" is found as "page-menu-clear".
        const QString row = key == QLatin1String("help") ? QStringLiteral("menu-help") : QStringLiteral("page-menu-") + key;
        click(QStringLiteral("tour-menu"));
        ASSERT_TRUE(test_env::waitUntil([&] { return find(row) != nullptr; }));
        click(row);
    }
    // Empty when no snack bar is up, so it can be polled while waiting for a message.
    QString snackText()
    {
        SnackBar *bar = core::OverlayHost::of(window.get())->currentSnack();
        return bar ? bar->messageText()->shownText() : QString();
    }

    core::Navigator *nav = nullptr;

private:
    std::unique_ptr<NotesController> _controller;
};

TEST_F(PageMenuTest, EntriesFollowThePageCountBookmarksStrokesAndConvertedInk)
{
    EditorScreen *screen = open(makeNotebook(QStringLiteral("Física"), 1));
    // One page without strokes: no go-to, nothing to clear, nothing to delete.
    EXPECT_EQ(keys(screen->pageMenuEntries()),
              QStringList({"study", "read", "focus", "settings", "bookmark", "export", "text", "paper", "rename",
                           "clear(off)", "delete(off)", "help"}));
    // The menu shown from the app bar holds the same rows, disabled ones disabled.
    click(QStringLiteral("tour-menu"));
    ASSERT_NE(find(QStringLiteral("page-menu-delete")), nullptr);
    EXPECT_FALSE(find(QStringLiteral("page-menu-delete"))->isEnabled());
    // ... and look it: faded, and no hover under the pointer.
    const auto darkest = [](QWidget *w) {
        // Finds the darkest grey in a picture of the widget, from 0 for black to 255 for white.
        // For dark text on a light ground that is the ink of the letters, and a faded label gives
        // a higher number.
        const QImage image = w->grab().toImage();
        int out = 255;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                out = std::min(out, qGray(image.pixel(x, y)));
        return out;
    };
    // The rename row is enabled and serves as the measure. If its darkest grey were 30, a disabled
    // label would have to stay above 70.
    const int enabledInk = darkest(static_cast<MenuRow *>(find(QStringLiteral("page-menu-rename")))->labelText());
    for (const char *key : {"page-menu-clear", "page-menu-delete", "page-menu-rename"}) {
        SCOPED_TRACE(key);
        auto *row = static_cast<MenuRow *>(find(QString::fromLatin1(key)));
        ASSERT_NE(row, nullptr);
        const bool enabled = row->isEnabled();
        EXPECT_EQ(enabled, QLatin1String(key) == QLatin1String("page-menu-rename"));
        if (!enabled)
            EXPECT_GT(darkest(row->labelText()), enabledInk + 40);
        // Sent straight to the row, so the result does not depend on where the real pointer is.
        QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), row->mapToGlobal(QPointF(10, 10)));
        QApplication::sendEvent(row, &enter);
        settle();
        // The hover of an enabled row may take a moment to build up, so it is waited for. A
        // disabled row must still be at zero after settling.
        if (enabled)
            EXPECT_TRUE(test_env::waitUntil([&] { return row->hoverStrength() > 0; }));
        else
            EXPECT_EQ(row->hoverStrength(), 0);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(row, &leave);
    }
    EXPECT_EQ(find(QStringLiteral("page-menu-goto")), nullptr);
    EXPECT_TRUE(nothingCutOff(window.get()));
    // The menu is closed before the notebook changes, since choose() later opens it anew from the
    // app bar.
    QTest::keyClick(find(QStringLiteral("page-menu")), Qt::Key_Escape);
    settle();

    const NotebookPtr book = notebook();
    // The notebook is changed directly and the entries are asked for again. The second page brings
    // "goto" and enables "delete", the strokes enable "clear", the converted stroke brings
    // "original" and the bookmark brings "bookmarks".
    book->pages.push_back(NotePage::fresh(2));
    book->pages[0]->strokes = {stroke(10), stroke(80)};
    book->pages[0]->convertedStrokeIds = {book->pages[0]->strokes[0]->id};
    book->bookmarks = {book->pages[0]->id};
    const auto list = screen->pageMenuEntries();
    EXPECT_EQ(keys(list), QStringList({"study", "read", "focus", "settings", "bookmark", "goto", "bookmarks", "export",
                                       "text", "original", "paper", "rename", "clear", "delete", "help"}));
    // The page is bookmarked now, so the same key offers to remove the mark. The list of bookmarks
    // shows its count in the label.
    EXPECT_EQ(entry(*screen, QStringLiteral("bookmark")).label, QStringLiteral("Quitar marcador"));
    EXPECT_EQ(entry(*screen, QStringLiteral("bookmarks")).label, QStringLiteral("Marcadores (1)"));
    EXPECT_EQ(entry(*screen, QStringLiteral("original")).label, QStringLiteral("Mostrar manuscrito original"));

    // Showing the original ink flips the label and is saved as a change.
    const int changes = ctl().changeCount();
    choose(QStringLiteral("original"));
    EXPECT_TRUE(book->pages[0]->showOriginalInk);
    EXPECT_EQ(entry(*screen, QStringLiteral("original")).label, QStringLiteral("Ocultar manuscrito convertido"));
    EXPECT_GT(ctl().changeCount(), changes);

    // The writing settings and the paper settings open from the menu.
    for (const auto &[key, shown, closer] : {std::tuple{"settings", "writing-settings", Qt::Key_Escape},
                                            std::tuple{"paper", "paper-dialog", Qt::Key_Escape}}) {
        choose(QString::fromLatin1(key));
        // The name is copied into the lambda under its own name because a structured binding
        // cannot be captured directly in every C++ standard.
        ASSERT_TRUE(test_env::waitUntil([&, shown = shown] { return find(QString::fromLatin1(shown)) != nullptr; })) << key;
        QTest::keyClick(find(QString::fromLatin1(shown)), closer);
        EXPECT_TRUE(test_env::waitUntil([&, shown = shown] { return find(QString::fromLatin1(shown)) == nullptr; })) << key;
    }

    choose(QStringLiteral("focus"));
    EXPECT_TRUE(screen->_focusMode);
}

TEST_F(PageMenuTest, ClearAsksThenEmptiesThePageAndUndoBringsTheStrokesBack)
{
    NotebookPtr book = makeNotebook(QStringLiteral("Química"), 2);
    book->pages[0]->strokes = {stroke(10), stroke(80)};
    EditorScreen *screen = open(book);
    const NotePagePtr page = notebook()->pages[0];
    // The editor and the test hold the same page object, so strokes read through page are the ones
    // on screen.
    ASSERT_EQ(screen->_page, page);

    // Cancelling the confirmation keeps the strokes.
    choose(QStringLiteral("clear"));
    ASSERT_TRUE(test_env::waitUntil([&] { return find(QStringLiteral("confirm-delete-cancel")) != nullptr; }));
    click(QStringLiteral("confirm-delete-cancel"));
    EXPECT_TRUE(test_env::waitUntil([&] { return find(QStringLiteral("confirm-delete-dialog")) == nullptr; }));
    EXPECT_EQ(page->strokes.size(), 2u);

    choose(QStringLiteral("clear"));
    ASSERT_TRUE(test_env::waitUntil([&] { return find(QStringLiteral("confirm-delete-confirm")) != nullptr; }));
    click(QStringLiteral("confirm-delete-confirm"));
    // Emptying the page follows the confirmation some time later, so it is waited for and not
    // checked at once.
    ASSERT_TRUE(test_env::waitUntil([&] { return page->strokes.empty(); }));
    EXPECT_FALSE(entry(*screen, QStringLiteral("clear")).enabled); // nothing left to clear
    ASSERT_TRUE(ctl().canUndo(*page));
    // Undone through the controller, which keeps the history per page. Both strokes have to return
    // in one step, as clearing counts as a single change.
    ctl().undo(*page);
    EXPECT_EQ(page->strokes.size(), 2u);
}

TEST_F(PageMenuTest, DeletingTheFirstPageShowsTheSecondAndTheSnacksUndoBringsItBack)
{
    EditorScreen *screen = open(makeNotebook(QStringLiteral("Historia"), 3));
    const NotebookPtr book = notebook();
    // These pointers keep both pages alive, so the first can still be compared after it has left
    // the notebook.
    const NotePagePtr first = book->pages[0], second = book->pages[1];
    ASSERT_EQ(screen->_page, first);

    choose(QStringLiteral("delete"));
    ASSERT_TRUE(test_env::waitUntil([&] { return find(QStringLiteral("confirm-delete-confirm")) != nullptr; }));
    click(QStringLiteral("confirm-delete-confirm"));
    ASSERT_TRUE(test_env::waitUntil([&] { return book->pages.size() == 2; }));
    // The editor must move off the deleted page. The second page is now at index 0 and has to be
    // the one shown.
    EXPECT_EQ(screen->_page, second);
    EXPECT_EQ(book->pages[0], second);
    EXPECT_EQ(ctl().library().trash.size(), 1u);
    ASSERT_TRUE(test_env::waitUntil([&] { return snackText() == QStringLiteral("Movido a la papelera"); }));

    SnackBar *bar = core::OverlayHost::of(window.get())->currentSnack();
    ASSERT_NE(bar, nullptr);
    TextButton *undo = bar->actionButton();
    ASSERT_NE(undo, nullptr);
    QTest::mouseClick(undo, Qt::LeftButton, {}, undo->rect().center());
    ASSERT_TRUE(test_env::waitUntil([&] { return book->pages.size() == 3; }));
    // Compared by id, so it makes no difference whether the restored page is the same object or a
    // new one. It has to return to its old place at the front, and the trash must be empty again.
    EXPECT_EQ(book->pages[0]->id, first->id);
    EXPECT_TRUE(ctl().library().trash.empty());

    // A page that is the last one left cannot be deleted, even when asked directly.
    book->pages.resize(1);
    // The editor is moved to the page that remains, since cutting the list directly does not tell
    // it anything.
    screen->_select(book->pages[0]);
    // Goes round the disabled menu row to reach the action itself, which has to refuse before any
    // dialog opens. Waiting for the task makes sure the refusal is complete.
    wait_task::wait(screen->runPageAction(QStringLiteral("delete")));
    EXPECT_EQ(book->pages.size(), 1u);
    EXPECT_EQ(find(QStringLiteral("confirm-delete-dialog")), nullptr);
}

TEST_F(PageMenuTest, StudyOpensTheStudyScreenOnThisNotebook)
{
    EditorScreen *screen = open(makeNotebook(QStringLiteral("Física"), 2));
    (void)screen->runPageAction(QStringLiteral("study"));
    // The screen can be on top before its source is set, so both are waited for. Reading source()
    // too early would find it empty.
    ASSERT_TRUE(test_env::waitUntil([&] {
        auto *study = qobject_cast<StudyScreen *>(nav->top());
        return study && study->source().has_value();
    }));
    auto *study = qobject_cast<StudyScreen *>(nav->top());
    EXPECT_EQ(study->source()->id, notebook()->id);
    EXPECT_EQ(study->activity(), "Resumen");
    // Two selected ids for a notebook of two pages: the study starts with the whole notebook and
    // not just the open page.
    EXPECT_EQ(study->selectedIds().size(), 2);
}

TEST_F(PageMenuTest, AMathNotebooksMenuOpensItsPagesMathByName)
{
    NotebookPtr book = makeNotebook(QStringLiteral("Cálculo"), 2);
    // Set before the editor opens, so the screen is built for a math notebook from the start.
    book->kind = NotebookKind::math;
    EditorScreen *screen = open(book);
    // Asking for value(0) gives an empty string if the list is empty, so the check fails cleanly
    // instead of reading out of range.
    EXPECT_EQ(keys(screen->pageMenuEntries()).value(0), QStringLiteral("math"));
    EXPECT_EQ(entry(*screen, QStringLiteral("math")).label, QStringLiteral("Matemáticas de esta página"));
    (void)screen->runPageAction(QStringLiteral("math"));
    ASSERT_TRUE(test_env::waitUntil([&] { return qobject_cast<MathPageScreen *>(nav->top()) != nullptr; }));
    EXPECT_EQ(qobject_cast<MathPageScreen *>(nav->top())->page(), screen->_page);
}

TEST_F(PageMenuTest, RenameStoresTheTrimmedNameAndCancelChangesNothing)
{
    EditorScreen *screen = open(makeNotebook(QStringLiteral("Arte"), 2));
    const NotePagePtr page = notebook()->pages[0];
    const QString before = page->title;
    (void)screen;

    choose(QStringLiteral("rename"));
    ASSERT_TRUE(test_env::waitUntil([&] { return find(QStringLiteral("edit-title-cancel")) != nullptr; }));
    click(QStringLiteral("edit-title-cancel"));
    settle();
    EXPECT_EQ(page->title, before);

    choose(QStringLiteral("rename"));
    ASSERT_TRUE(test_env::waitUntil([&] { return find(QStringLiteral("edit-title-field")) != nullptr; }));
    // The named widget is a wrapper; the keys have to go to the line edit inside it.
    auto *edit = find(QStringLiteral("edit-title-field"))->findChild<QLineEdit *>();
    ASSERT_NE(edit, nullptr);
    edit->selectAll();
    // Typed over the selected text, so the field holds three blanks and nothing else. Trimmed,
    // that is an empty name, and the dialog stays open.
    QTest::keyClicks(edit, QStringLiteral("   "));
    click(QStringLiteral("edit-title-save"));
    EXPECT_NE(find(QStringLiteral("edit-title-dialog")), nullptr); // blanks are refused
    edit->selectAll();
    // The same dialog is used again after the refusal. The two blanks in front and the one behind
    // are dropped, which leaves "Repaso final".
    QTest::keyClicks(edit, QStringLiteral("  Repaso final "));
    click(QStringLiteral("edit-title-save"));
    ASSERT_TRUE(test_env::waitUntil([&] { return page->title == QStringLiteral("Repaso final"); }));
}

// The notebook title in the app bar renames the notebook.
TEST_F(PageMenuTest, TappingTheTitleRenamesTheNotebook)
{
    open(makeNotebook(QStringLiteral("Arte"), 2));
    click(QStringLiteral("editor-title"));
    ASSERT_TRUE(test_env::waitUntil([&] { return find(QStringLiteral("edit-title-field")) != nullptr; }));
    auto *edit = find(QStringLiteral("edit-title-field"))->findChild<QLineEdit *>();
    ASSERT_NE(edit, nullptr);
    // The field opens with the present title, which shows that it is the notebook and not the page
    // being renamed.
    EXPECT_EQ(edit->text(), QStringLiteral("Arte"));
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral(" Arte moderno "));
    click(QStringLiteral("edit-title-save"));
    ASSERT_TRUE(test_env::waitUntil([&] { return notebook()->title == QStringLiteral("Arte moderno"); }));
    // The title in the app bar is waited for separately, as the notebook can have its new name
    // before the label is updated.
    EXPECT_TRUE(test_env::waitUntil([&] {
        auto *label = find<ElidedLabel>(QStringLiteral("editor-notebook-title"));
        return label && label->text() == QStringLiteral("Arte moderno");
    }));
}

TEST_F(PageMenuTest, TextOpensTheTextScreenAndTheEditorTakesItsTextBack)
{
    EditorScreen *screen = open(makeNotebook(QStringLiteral("Lengua"), 2));
    const NotePagePtr page = notebook()->pages[0];
    // The change is reported to the controller so that there is something to save when the text
    // screen opens.
    page->recognizedText = QStringLiteral("antes");
    ctl().changed(*page);
    choose(QStringLiteral("text"));
    ASSERT_TRUE(test_env::waitUntil([&] { return qobject_cast<TextScreen *>(nav->top()) != nullptr; }));
    EXPECT_TRUE(ctl().saved()); // saved before the text screen opened
    auto *text = qobject_cast<TextScreen *>(nav->top());
    EXPECT_EQ(text->_page, page);
    text->textField()->selectAll();
    QTest::keyClicks(text->textField(), QStringLiteral("despues"));
    // Leaves the text screen by taking it off the navigator, after which the editor has to be on
    // top again.
    nav->removeRoute(text);
    ASSERT_TRUE(test_env::waitUntil([&] { return nav->top() == screen; }));
    settle();
    EXPECT_EQ(page->recognizedText, QStringLiteral("despues"));
    // The page and the editor's own text field are checked apart: a stale field would show the old
    // text even though the page holds the new one.
    EXPECT_EQ(screen->_textController->text(), QStringLiteral("despues"));
}

TEST_F(PageMenuTest, ToolsHelpListsTheToolsAndShowsTheTourAgain)
{
    EditorScreen *screen = open(makeNotebook(QStringLiteral("Arte"), 2));
    // No tour is waiting at the start, so the overlay seen later can only come from the button in
    // the help.
    EXPECT_TRUE(ctl().library().pendingTours.isEmpty()); // seen before
    choose(QStringLiteral("help"));
    ASSERT_TRUE(test_env::waitUntil([&] { return find(QStringLiteral("tools-help")) != nullptr; }));
    QStringList titles;
    for (auto *t : find(QStringLiteral("tools-help"))->findChildren<AppText *>())
        titles << t->text();
    EXPECT_TRUE(titles.contains(QStringLiteral("Esfero")));
    EXPECT_TRUE(titles.contains(QStringLiteral("Estudiar este cuaderno")));
    // One title plus two texts in each of 12 rows makes 1 + 24 = 25. Adding or removing a tool
    // changes this number.
    EXPECT_EQ(titles.size(), 1 + 12 * 2) << titles.join(u'|').toStdString(); // the header's title, then 12 rows
    EXPECT_TRUE(nothingCutOff(window.get()));

    click(QStringLiteral("tools-help-tour"));
    EXPECT_TRUE(test_env::waitUntil([&] { return find(QStringLiteral("tools-help")) == nullptr; }));
    TourOverlay *overlay = nullptr;
    // The overlay can exist before its card does, so both are waited for before the steps are
    // counted.
    ASSERT_TRUE(test_env::waitUntil([&] {
        overlay = window->findChild<TourOverlay *>();
        return overlay && overlay->card();
    }));
    // Every step's target is on screen: tool bar, pages, reading, study, menu.
    EXPECT_EQ(overlay->count(), 5);
    // Showing the tour again on request must not mark it as pending, or it would come up by itself
    // the next time.
    EXPECT_FALSE(ctl().library().pendingTours.contains(QStringLiteral("editor")));
    (void)screen;
}

// The open menu over the editor in both themes and both languages, under
// <build>/screenshots/page_menu/ for review.
TEST_F(PageMenuTest, Screenshots)
{
    const QString dir = qEnvironmentVariable("VELORA_TEST_BIN") + QStringLiteral("/screenshots/page_menu");
    ASSERT_TRUE(QDir().mkpath(dir));
    NotebookPtr book = makeNotebook(QStringLiteral("Física"), 3);
    book->pages[0]->strokes = {stroke(10), stroke(80)};
    book->pages[0]->convertedStrokeIds = {book->pages[0]->strokes[0]->id};
    book->bookmarks = {book->pages[0]->id};
    // Taller than the 800 from SetUp(), and set before open() because the navigator takes the
    // window's size at that moment.
    window->resize(1100, 900);
    open(book);
    // One editor serves all four rounds, so theme and language change under an open screen, and
    // every text in it has to follow.
    for (const bool dark : {false, true}) {
        for (const char *language : {"es", "en"}) {
            theme::install(dark ? theme::buildDarkTheme() : theme::buildLightTheme(), false);
            app_language::appLanguage().setValue(QString::fromLatin1(language));
            settle();
            click(QStringLiteral("tour-menu"));
            ASSERT_TRUE(test_env::waitUntil([&] { return find(QStringLiteral("page-menu")) != nullptr; }));
            settle();
            const QString file = QStringLiteral("%1/menu_%2_%3.png")
                                     .arg(dir, dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                          QLatin1String(language));
            EXPECT_TRUE(window->grab().toImage().save(file)) << file.toStdString();
            EXPECT_TRUE(nothingCutOff(window.get())) << file.toStdString();
            // The menu must be gone before the help is chosen, because choose() clicks the app bar
            // button to open it again.
            QTest::keyClick(find(QStringLiteral("page-menu")), Qt::Key_Escape);
            ASSERT_TRUE(test_env::waitUntil([&] { return find(QStringLiteral("page-menu")) == nullptr; }));

            choose(QStringLiteral("help"));
            ASSERT_TRUE(test_env::waitUntil([&] { return find(QStringLiteral("tools-help")) != nullptr; }));
            settle();
            const QString help = QStringLiteral("%1/tools_help_%2_%3.png")
                                     .arg(dir, dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                          QLatin1String(language));
            EXPECT_TRUE(window->grab().toImage().save(help)) << help.toStdString();
            EXPECT_TRUE(nothingCutOff(window.get())) << help.toStdString();
            // Closed at the end of the round, so the next picture of the menu has nothing lying
            // over it.
            QTest::keyClick(find(QStringLiteral("tools-help")), Qt::Key_Escape);
            ASSERT_TRUE(test_env::waitUntil([&] { return find(QStringLiteral("tools-help")) == nullptr; }));
        }
    }
}

} // namespace
