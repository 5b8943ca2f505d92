/*
 * Drives the editor screen the way a person does, with synthetic pen, touch, mouse and key events,
 * over a real navigator, controller and library folder on disk. The fixture's open() builds the
 * controller from a prepared library, and show() then opens a notebook through the navigator and
 * hands back the live screen. After each action a test lets the event loop run until the change
 * has landed, then compares the screen's own fields, the shared notebook objects and sometimes a
 * fresh load of the folder. open() has to come before show() and notebook(), and the window has to
 * be destroyed before the controller that its screen refers to.
 */
#include "screens/editor/editor_screen.h"

#include "controller.h"
#include "core/files.h"
#include "core/timers.h"
#include "screens/editor/ink_text_box.h"
#include "models.h"
#include "screens/editor/page_rail.h"
#include "screens/editor/page_viewer.h"
#include "storage.h"
#include "support/library_samples.h"
#include "support/semester_library.h"
#include "support/test_env.h"
#include "support/wait_task.h"
#include "ui/components/app_dialog.h"
#include "ui/components/app_text_field.h"
#include "ui/components/elided_label.h"
#include "ui/components/inline_message.h"
#include "ui/components/snack_bar.h"
#include "ui/components/text_button.h"
#include "ui/components/app_text.h"
#include "ui/navigator.h"
#include "ui/overlay_host.h"
#include "ui/theme.h"
#include "ui/widget_fixture.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QPaintEvent>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QThreadPool>

#include <algorithm>
#include <cmath>

namespace {

using editor_screen::LayoutClass;
using library_samples::makeNotebook;

// Events hold a plain pointer to their device, so one pen is made at the first call and kept for
// the whole run. Pressure is among its capabilities because the tests send tablet events with a
// pressure of 0.5.
const QPointingDevice &pen()
{
    static const QPointingDevice *device =
        new QPointingDevice(QStringLiteral("editor test pen"), 7101, QInputDevice::DeviceType::Stylus,
                            QPointingDevice::PointerType::Pen,
                            QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 2, QString(),
                            QPointingDeviceUniqueId::fromNumericId(7101));
    return *device;
}

// The same device is handed out on each call, so that a press, a move and a release sent in
// separate statements belong to one touch sequence.
QPointingDevice *touchScreen()
{
    static QPointingDevice *device = QTest::createTouchDevice();
    return device;
}

// Compared word for word with the banner's text, so the test that uses it depends on Spanish being
// the language in force.
const QString kSaveFailed = QStringLiteral("No se pudo guardar. Revisa el espacio libre y vuelve a intentar.");

// A shown window holding the real navigator, with a controller over a real
// store in a fresh library folder; the editor is opened as the library
// screen opens it.
class EditorTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        // 1100 is above the wide breakpoint of 900, so a test that does not resize starts with the
        // page rail shown. Tests that click a rail card count on this.
        window->resize(1100, 800);
    }
    void TearDown() override
    {
        window.reset(); // the screen goes before its controller
        // Pending writes end before the controller goes. The pointer is null when a test has
        // already called closeController(), and then there is nothing left to flush.
        if (_controller)
            wait_task::wait(_controller->flush());
        _controller.reset();
        UiTest::TearDown();
    }

    // Call this before ctl(), notebook() or show(), which all dereference the controller made
    // here. The library is moved in, but its notebooks are shared pointers, so a NotebookPtr a
    // test kept from before still points at the object the editor works on. The folder's path is
    // kept so that a test can open a second store over the same files.
    NotesController &open(Library library)
    {
        directory = test_env::freshDir(QStringLiteral("library"));
        _controller = std::make_unique<NotesController>(FileLibraryStore::at(directory), std::move(library));
        return *_controller;
    }
    NotesController &ctl() { return *_controller; }
    void closeController() { _controller.reset(); }
    NotebookPtr notebook(int i = 0) { return ctl().library().notebooks[size_t(i)]; }

    // Without a pageId the choice of page is left to openNotebook, which goes by the notebook's
    // lastPageId. The editor is taken from the top of the navigator and not constructed here, so
    // the path from the library to the editor is tested too. The task that openNotebook returns
    // ends when the editor is popped, and markClosed turns that into a flag.
    EditorScreen *show(const QString &notebookId, std::optional<QString> pageId = std::nullopt)
    {
        auto *home = new QWidget;
        nav = place(new core::Navigator(home), window->rect());
        (void)markClosed(editor_screen::openNotebook(home, ctl(), notebookId, pageId), closed);
        auto *screen = qobject_cast<EditorScreen *>(nav->top());
        EXPECT_NE(screen, nullptr);
        // The null check comes first in the condition, so if something other than an editor is on
        // top the test reports a failed wait instead of crashing here.
        EXPECT_TRUE(test_env::waitUntil([&] { return screen && screen->isVisible(); }));
        settle();
        return screen;
    }
    // Static, with both parameters taken by value, because the coroutine can outlive the fixture
    // that started it: its frame then holds its own share of the flag and does not touch the test
    // object.
    static QCoro::Task<void> markClosed(QCoro::Task<void> task, std::shared_ptr<bool> closed)
    {
        co_await std::move(task);
        *closed = true;
    }

    // The search starts at the window and not at the screen, so sheets and dialogs opened over the
    // editor are found as well.
    template<class W = QWidget>
    W *find(const QString &name) { return shownChild<W>(window.get(), name); }
    static void click(QWidget *w)
    {
        // A failed ASSERT returns from this helper alone. The test is marked as failed but goes
        // on, so a missing widget shows up here and again in the checks that follow.
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }
    // With no snack bar on show the result is an empty string, so a comparison with an expected
    // message fails cleanly.
    QString snackText()
    {
        SnackBar *bar = core::OverlayHost::of(window.get())->currentSnack();
        return bar ? bar->messageText()->shownText() : QString();
    }
    void resizeTo(QSize size)
    {
        window->resize(size);
        // The navigator was placed with a fixed rectangle, so it is given the new one by hand.
        // settle() then lets the layout finish before a test reads any geometry.
        nav->setGeometry(window->rect());
        settle();
    }

    // A pen stroke across the canvas, in page units.
    static void penStroke(EditorScreen *screen, QPointF from, QPointF to, int steps = 12)
    {
        InkCanvas *canvas = screen->canvas();
        // Page units become canvas pixels by the ratio of the two sizes. With a canvas 400 pixels
        // wide showing a page 800 units wide, sx is 0.5 and page x 100 is sent as pixel 50. The
        // ratio is read at each call, so the same page points hold at any window size or zoom.
        const double sx = canvas->width() / canvas->logical().width();
        const double sy = canvas->height() / canvas->logical().height();
        // Static, so time keeps moving forward from one stroke to the next as with a real pen.
        // Each event is 8 ms after the one before, the first one at 1008.
        static ulong stamp = 1000;
        auto send = [&](QEvent::Type type, QPointF page) {
            const QPointF at(page.x() * sx, page.y() * sy);
            const bool down = type != QEvent::TabletRelease;
            // The two button arguments differ: the first is the button that changed, the second
            // the buttons still held. A move therefore has no changed button but the left one
            // held, and a release has the left one changed and none held.
            QTabletEvent event(type, &pen(), at, canvas->mapToGlobal(at), 0.5, 0, 0, 0, 0, 0, Qt::NoModifier,
                               type == QEvent::TabletMove ? Qt::NoButton : Qt::LeftButton,
                               down ? Qt::LeftButton : Qt::NoButton);
            event.setTimestamp(stamp += 8);
            // sendEvent delivers at once, so the canvas has handled the event when the call
            // returns, while repaints and rebuilds that are queued still need settle().
            QApplication::sendEvent(canvas, &event);
        };
        send(QEvent::TabletPress, from);
        // The last step lands exactly on the end point, and the release repeats it. With the
        // default 12 steps a stroke from x 100 to x 400 moves 25 units at a time, and 14 events
        // are sent in all.
        for (int i = 1; i <= steps; ++i)
            send(QEvent::TabletMove, from + (to - from) * (double(i) / steps));
        send(QEvent::TabletRelease, to);
    }

    QString directory;
    // Set by show() and part of the window's widget tree, so it must not be used after
    // window.reset().
    core::Navigator *nav = nullptr;
    std::shared_ptr<bool> closed = std::make_shared<bool>(false);

private:
    std::unique_ptr<NotesController> _controller;
};

// ---- layout ---------------------------------------------------------------------------

TEST(EditorLayout, WidthBreakpointsAndTheFittedFrame)
{
    // Both sides of each breakpoint are tried. A breakpoint belongs to the larger class: 0 to 639
    // is compact, 640 to 899 medium, and 900 upwards wide.
    const struct {
        int width;
        LayoutClass layout;
    } widths[] = {{899, LayoutClass::medium}, {900, LayoutClass::wide},   {639, LayoutClass::compact},
                  {640, LayoutClass::medium}, {0, LayoutClass::compact}, {2400, LayoutClass::wide}};
    for (const auto &w : widths)
        EXPECT_EQ(editor_screen::layoutFor(w.width), w.layout) << w.width;

    // The expected frames keep 16 free above and below and 24 on each side, with the page's
    // proportions unchanged. In the first row 1000 - 32 leaves a height of 968, the width follows
    // as about 684.1, and centring puts x at about 157.9. In the second 448 - 48 leaves a width of
    // 400, the height is about 282.7 and y about 358.7. In the last the margins exceed the area,
    // so the height is held at 1 and the width is about 0.71.
    const struct {
        QSizeF area, page;
        QRectF frame;
    } fits[] = {
        // Height decides: (1000-32) high, 968 * 800/1132 wide, centred.
        {{1000, 1000}, {800, 1132}, {(1000 - 968 * 800.0 / 1132) / 2, 16, 968 * 800.0 / 1132, 968}},
        // Width decides on a wide page in a tall area.
        {{448, 1000}, {1132, 800}, {24, (1000 - 400 * 800.0 / 1132) / 2, 400, 400 * 800.0 / 1132}},
        // A tiny area still gives a frame of positive size.
        {{10, 10}, {800, 1132}, {(10 - 800.0 / 1132) / 2, (10 - 1) / 2.0, 800.0 / 1132, 1}},
    };
    for (const auto &f : fits) {
        const QRectF r = PageViewer::fitPage(f.area, f.page);
        EXPECT_NEAR(r.x(), f.frame.x(), 1e-9);
        EXPECT_NEAR(r.y(), f.frame.y(), 1e-9);
        EXPECT_NEAR(r.width(), f.frame.width(), 1e-9);
        EXPECT_NEAR(r.height(), f.frame.height(), 1e-9);
    }
}

TEST_F(EditorTest, TheRailAndItsToggleFromNineHundredThePagesSheetBelowAndAFrameInATinyWindow)
{
    Library library;
    library.notebooks.push_back(makeNotebook(QStringLiteral("Física"), 3));
    open(std::move(library));
    EditorScreen *screen = show(notebook()->id);

    const struct {
        int width;
        LayoutClass layout;
        bool rail;
    } rows[] = {{900, LayoutClass::wide, true},
                {899, LayoutClass::medium, false},
                {640, LayoutClass::medium, false},
                {639, LayoutClass::compact, false}};
    // One screen lives through all four widths, so this checks that an open editor changes its
    // layout while it is resized, not merely that it is built right for one width.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.width);
        resizeTo(QSize(row.width, 700));
        EXPECT_EQ(screen->width(), row.width);
        EXPECT_EQ(screen->layoutClass(), row.layout);
        EXPECT_EQ(screen->railSlot()->isVisible(), row.rail);
        EXPECT_TRUE(screen->previousArrow()->isVisible());
    }

    // Wide: "Ver páginas" closes and opens the rail.
    resizeTo(QSize(900, 700));
    // What this button does depends on the layout. The loop above ended at 639, where it would
    // open the sheet, so the window had to be widened again first.
    click(find(QStringLiteral("tour-pages")));
    settle();
    EXPECT_FALSE(screen->_railOpen);
    EXPECT_EQ(screen->railSlot()->width(), 0);
    click(find(QStringLiteral("tour-pages")));
    settle();
    EXPECT_EQ(screen->railSlot()->width(), EditorScreen::railWidth);

    // Narrower: it opens the pages sheet, whose rows switch pages.
    resizeTo(QSize(700, 700));
    click(find(QStringLiteral("tour-pages")));
    QWidget *row = find(QStringLiteral("pages-sheet-") + notebook()->pages[2]->id);
    ASSERT_NE(row, nullptr);
    click(row);
    EXPECT_TRUE(test_env::waitUntil([&] { return screen->_page == notebook()->pages[2]; }));

    // The bars take their share of these 10 pixels too, so the viewer has next to no room. The
    // minimum size in fitPage is what keeps the frame from collapsing.
    resizeTo(QSize(10, 10));
    const QRect frame = screen->viewer()->frame()->geometry();
    EXPECT_GT(frame.width(), 0);
    EXPECT_GT(frame.height(), 0);
}

TEST_F(EditorTest, TheRailShowsTheCurrentPageAndRendersOnlyThePreviewsInView)
{
    Library library;
    library.notebooks.push_back(makeNotebook(QStringLiteral("Derecho"), 40));
    open(std::move(library));
    EditorScreen *screen = show(notebook()->id, notebook()->pages[29]->id);
    PageRail *rail = screen->rail();
    EXPECT_TRUE(test_env::waitUntil([&] {
        // The range counts from zero and includes both ends. Being in range is not enough, as a
        // card may be partly visible: the bottom edge of card 29, measured in the viewport, must
        // lie inside it as well.
        const auto [first, last] = rail->shownRange();
        return first <= 29 && 29 <= last && rail->cardRect(29).bottom() <= rail->list()->viewport()->height();
    }));
    settle();
    const auto [first, last] = rail->shownRange();
    // Both ends belong to the range, hence the + 1. At most 6 of the 40 cards fit, and the number
    // of renders is then held to the cards in view, which rules out previews drawn for cards the
    // rail passed over on its way to page 30.
    EXPECT_LE(last - first + 1, 6);
    EXPECT_GT(rail->previewRenders(), 0);
    EXPECT_LE(rail->previewRenders(), last - first + 1) << "no preview of a card out of view";

    // Writing on the page draws the stroke onto its preview, and only it.
    const int before = rail->previewRenders();
    penStroke(screen, QPointF(100, 100), QPointF(300, 200));
    EXPECT_TRUE(test_env::waitUntil([&] { return rail->previewAdds() == 1; }));
    settle();
    // Checked again after settling, because the wait above stops at the first add and would not
    // notice a second one arriving just after it.
    EXPECT_EQ(rail->previewAdds(), 1);
    EXPECT_EQ(rail->previewRenders(), before);
    // Taking it back draws the preview again.
    screen->_undo();
    // A new stroke can be painted on top of an existing preview, but taking one away needs the
    // whole preview drawn again. Hence one more render here, where writing caused none.
    EXPECT_TRUE(test_env::waitUntil([&] { return rail->previewRenders() == before + 1; }));

    // A page added at the end is scrolled into view.
    screen->_addPage();
    // Indexes count from zero, so 40 is the page just added after the first 40.
    EXPECT_TRUE(test_env::waitUntil([&] { return rail->shownRange().second == 40; }));
}

// ---- a person's road ----------------------------------------------------------------------

TEST_F(EditorTest, WriteSwitchPagesAddBookmarkGoToAndFindTheStrokesOnDisk)
{
    Library library;
    library.notebooks.push_back(makeNotebook(QStringLiteral("Historia"), 5));
    open(std::move(library));
    const NotebookPtr book = notebook();
    book->lastPageId = book->pages[1]->id; // opened on the resume page
    EditorScreen *screen = show(book->id);
    ASSERT_EQ(screen->_page, book->pages[1]);
    EXPECT_EQ(find<ElidedLabel>(QStringLiteral("editor-notebook-title"))->text(), QStringLiteral("Historia"));
    EXPECT_EQ(find<ElidedLabel>(QStringLiteral("editor-page-title"))->text(), book->pages[1]->title);

    // Write with the pen: the stroke reaches the page and the colour the recent colours.
    penStroke(screen, QPointF(100, 100), QPointF(400, 180));
    // This has to stop the test on failure, because the lines below index the stroke. Its id is
    // kept and looked for again in the files at the end.
    ASSERT_EQ(book->pages[1]->strokes.size(), 1u);
    ASSERT_FALSE(ctl().library().recentColors.empty());
    EXPECT_EQ(ctl().library().recentColors.front(), screen->_color);
    const QString written = book->pages[1]->strokes[0]->id;

    // Arrows and the rail switch pages.
    click(screen->nextArrow());
    EXPECT_TRUE(test_env::waitUntil([&] { return screen->_page == book->pages[2]; }));
    click(screen->previousArrow());
    EXPECT_TRUE(test_env::waitUntil([&] { return screen->_page == book->pages[1]; }));
    QAbstractScrollArea *railList = screen->rail()->list();
    // cardRect gives viewport coordinates, and the viewport is the widget that receives the mouse
    // in a scroll area, so the click goes there. The card has to be in view for this, which the
    // five pages here allow.
    const QRect card = screen->rail()->cardRect(3);
    QTest::mouseClick(railList->viewport(), Qt::LeftButton, {}, card.center());
    EXPECT_TRUE(test_env::waitUntil([&] { return screen->_page == book->pages[3]; }));

    // A new page goes last, copies the paper of the last page and is shown.
    book->pages.back()->paper = PaperStyle::grid;
    click(find(QStringLiteral("editor-add-page")));
    ASSERT_EQ(book->pages.size(), 6u);
    EXPECT_EQ(screen->_page, book->pages[5]);
    EXPECT_EQ(book->pages[5]->paper, PaperStyle::grid);
    settle();
    EXPECT_FALSE(screen->nextArrow()->enabledArrow());
    EXPECT_TRUE(screen->previousArrow()->enabledArrow());

    // Undo and redo on the written page show in its canvas.
    screen->_select(book->pages[1]);
    settle();
    // The undo goes straight to the controller and not through the screen, so the canvas must
    // follow a change it did not start. The page is passed in because it is this page's last
    // change that is taken back, whichever page was written on since.
    ctl().undo(*book->pages[1]);
    settle();
    EXPECT_TRUE(screen->canvas()->page()->strokes.empty());
    ctl().redo(*book->pages[1]);
    settle();
    ASSERT_EQ(screen->canvas()->page()->strokes.size(), 1u);

    // Bookmarks stay in page order.
    screen->_select(book->pages[4]);
    // Page 5 is marked before page 2 on purpose. The expected list has them the other way round,
    // which a list that simply appended would fail.
    screen->_toggleBookmark();
    EXPECT_EQ(snackText(), QStringLiteral("Página marcada"));
    screen->_select(book->pages[1]);
    screen->_toggleBookmark();
    EXPECT_EQ(book->bookmarks, (QStringList{book->pages[1]->id, book->pages[4]->id}));
    EXPECT_TRUE(screen->_bookmarked());
    (void)screen->_showBookmarks();
    QWidget *mark = find(QStringLiteral("bookmark-") + book->pages[4]->id);
    ASSERT_NE(mark, nullptr);
    // The page at index 4 is shown to people as number 5, and the total is 6 since the page added
    // above.
    EXPECT_EQ(mark->findChild<ElidedLabel *>(QStringLiteral("sheet-row-subtitle"))->text(),
              QStringLiteral("Página 5 de 6"));
    click(mark);
    EXPECT_TRUE(test_env::waitUntil([&] { return screen->_page == book->pages[4]; }));
    // A second toggle on the same page removes its mark. Page 2 is left as the single bookmark,
    // and that is what the load from disk must show later.
    screen->_toggleBookmark();
    EXPECT_EQ(book->bookmarks, QStringList{book->pages[1]->id});

    // Go to "7 " on the now six-page notebook lands on the last page; letters do nothing.
    const struct {
        // Each row starts where the one before ended. "7 " is trimmed and clamped to index 5,
        // "abc" stays there, "0" is clamped up to index 0, and " 3" gives index 2. The long number
        // does not fit in 64 bits and must still count as too large, landing on index 5, and not
        // as text that is no number.
        const char *typed;
        int page;
    } goTo[] = {{"7 ", 5}, {"abc", 5}, {"0", 0}, {" 3", 2}, {"99999999999999999999999", 5}};
    screen->_select(book->pages[5]);
    for (const auto &g : goTo) {
        SCOPED_TRACE(g.typed);
        (void)screen->_goToPage();
        auto *field = find<AppTextField>(QStringLiteral("go-to-page-field"));
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->shownLabel(), QStringLiteral("Página (1 a 6)"));
        field->setText(QString::fromUtf8(g.typed));
        click(find(QStringLiteral("go-to-page-go")));
        // The dialog has to be gone before the next round, or find() could return the old field
        // instead of the new one.
        EXPECT_TRUE(test_env::waitUntil([&] { return !find(QStringLiteral("go-to-page-dialog")); }));
        settle();
        EXPECT_EQ(screen->_pageIndex(), g.page);
    }

    // The autosave writes the page files: a fresh load holds the stroke.
    EXPECT_TRUE(test_env::waitUntil([&] { return ctl().saved(); }));
    // A second store over the same folder reads the files themselves, so nothing still held in the
    // controller's memory can make the checks pass. No flush was asked for: the wait above ends
    // through the autosave alone.
    const Library stored = wait_task::wait(FileLibraryStore::at(directory)->load());
    const NotebookPtr read = stored.notebooks.front();
    ASSERT_EQ(read->pages.size(), 6u);
    ASSERT_EQ(read->pages[1]->strokes.size(), 1u);
    EXPECT_EQ(read->pages[1]->strokes[0]->id, written);
    EXPECT_EQ(read->bookmarks, QStringList{book->pages[1]->id});

    // Back pops the editor.
    click(find(QStringLiteral("editor-back")));
    EXPECT_TRUE(test_env::waitUntil([&] { return *closed; }));
}

TEST_F(EditorTest, AGoToOnAFivePageNotebookClampsSevenToTheLastPage)
{
    // The result counts from zero and is clamped to the notebook, so 7 of 5 pages gives 4, while 0
    // and -3 both give 0. Text that is not a whole number, "2.5" and the empty string included,
    // gives no index at all, which is different from the first page.
    const struct {
        const char *text;
        std::optional<int> index;
    } rows[] = {{"7 ", 4}, {"5", 4}, {"1", 0}, {"0", 0}, {"-3", 0}, {"2.5", std::nullopt},
                {"", std::nullopt}, {"x1", std::nullopt}};
    for (const auto &row : rows)
        EXPECT_EQ(EditorScreen::goToIndex(QString::fromUtf8(row.text), 5), row.index) << row.text;
}

TEST_F(EditorTest, TheEraserPutsNoColourIntoTheRecentColours)
{
    Library library;
    NotebookPtr book = makeNotebook(QStringLiteral("Química"), 1);
    library.notebooks.push_back(book);
    open(std::move(library));
    EditorScreen *screen = show(book->id);
    screen->_color = 0xFF112233;
    screen->_tool = InkTool::line;
    penStroke(screen, QPointF(100, 100), QPointF(500, 100));
    ASSERT_FALSE(ctl().library().recentColors.empty());
    EXPECT_EQ(ctl().library().recentColors.front(), 0xFF112233u);
    screen->setState([&] {
        screen->_tool = InkTool::eraser;
        screen->_color = 0xFF445566;
    });
    settle();
    // The eraser moves down at x 300 from y 60 to y 140 and meets the line, which lies at y 100,
    // halfway. The whole stroke goes and not just the part touched.
    penStroke(screen, QPointF(300, 60), QPointF(300, 140));
    EXPECT_TRUE(book->pages[0]->strokes.empty()) << "the eraser crossed the line";
    const auto &recent = ctl().library().recentColors;
    // The eraser was given a colour that no other stroke in the test uses, so finding it in the
    // list could only come from the erasing.
    EXPECT_EQ(std::find(recent.begin(), recent.end(), 0xFF445566u), recent.end());
}

// ---- zoom, pan and pointers ---------------------------------------------------------------

TEST_F(EditorTest, ZoomStaysWithinOneToFourAndResetsOnEveryPageSwitch)
{
    Library library;
    library.notebooks.push_back(makeNotebook(QStringLiteral("Arte"), 2));
    open(std::move(library));
    EditorScreen *screen = show(notebook()->id, notebook()->pages[0]->id);
    PageViewer *viewer = screen->viewer();
    const QRectF base = viewer->baseFrame();
    // The second argument multiplies the present zoom. 1 times 10 is held at 4, and below 4 times
    // 0.01 is 0.04, which is held at 1. The width is compared within 2 pixels because widget
    // geometry is in whole pixels.
    viewer->zoomAt(viewer->rect().center(), 10);
    EXPECT_DOUBLE_EQ(viewer->zoom(), 4);
    EXPECT_NEAR(viewer->frame()->width(), base.width() * 4, 2);
    viewer->zoomAt(viewer->rect().center(), 0.01);
    EXPECT_DOUBLE_EQ(viewer->zoom(), 1);
    EXPECT_EQ(viewer->transform(), QTransform()) << "at zoom 1 there is nothing to pan";

    viewer->zoomAt(QPointF(10, 10), 2.5);
    viewer->panBy(QPointF(-5000, -5000));
    const QTransform t = viewer->transform();
    EXPECT_DOUBLE_EQ(t.m11(), 2.5);
    // At 2.5 a viewer 800 wide has content 2000 wide. The pan of -5000 is stopped at 800 * (1 -
    // 2.5) = -1200, where the right edge of the content meets the right edge of the viewer.
    EXPECT_DOUBLE_EQ(t.dx(), viewer->width() * (1 - 2.5)) << "the content never leaves the box";
    click(screen->nextArrow());
    EXPECT_TRUE(test_env::waitUntil([&] { return screen->_pageIndex() == 1; }));
    EXPECT_EQ(screen->viewTransform(), QTransform());
}

// Each pen move is painted as it comes and repaints only the newest piece of
// the stroke, on the canvas and on the page's widgets under it, at zoom 1 (the
// page fitted, its shadow around it) as at zoom 3.
TEST_F(EditorTest, APenMoveRepaintsOnlyTheNewPieceOfTheStrokeAtEveryZoom)
{
    struct PaintLog : QObject {
        std::vector<std::pair<QObject *, QRect>> rects;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Paint) {
                // The rectangles of the region are logged one by one. Their bounding box would
                // turn two small repaints far apart into one large one and fail the size check
                // below. Returning false lets the widgets go on to paint as usual.
                for (const QRect &r : static_cast<QPaintEvent *>(event)->region())
                    rects.emplace_back(watched, r);
            }
            return false;
        }
    };
    Library library;
    library.notebooks.push_back(makeNotebook(QStringLiteral("Química"), 1));
    open(std::move(library));
    EditorScreen *screen = show(notebook()->id, notebook()->pages[0]->id);
    PageViewer *viewer = screen->viewer();
    InkCanvas *canvas = screen->canvas();
    penStroke(screen, {100, 100}, {300, 120}); // the empty page's hint goes
    ASSERT_TRUE(test_env::waitUntil([&] { return canvas->page()->strokes.size() == 1; }));
    // The page and what lies under it, up to the viewer; the bars around
    // them repaint for reasons of their own.
    std::vector<QWidget *> chain;
    // Walks up from the canvas and stops before the viewer's parent, so the viewer itself is
    // included. It relies on the canvas being somewhere inside the viewer.
    for (QWidget *w = canvas; w != viewer->parentWidget(); w = w->parentWidget())
        chain.push_back(w);
    for (const double zoom : {1.0, 3.0}) {
        SCOPED_TRACE(zoom);
        // zoomAt takes a factor, so the wanted zoom is divided by the present one: 1 / 1 in the
        // first round and 3 / 1 in the second.
        viewer->zoomAt(viewer->rect().center(), zoom / viewer->zoom());
        settle();
        ASSERT_DOUBLE_EQ(viewer->zoom(), zoom);
        // Paints the whole canvas once and lets pending repaints finish, so the full repaint that
        // a new zoom brings is over before anything is logged.
        canvas->grab();
        settle();
        // A stroke of 40 moves 4 pixels apart inside the part of the page on screen.
        const QRect shown = canvas->visibleRegion().boundingRect();
        // The stroke starts 20 pixels in and runs 40 * 4 = 160 to the right, so it needs 180
        // pixels. It must stay inside the visible part, since at zoom 3 much of the page is
        // clipped and moves out there would cause no paint.
        ASSERT_GE(shown.width(), 200);
        const QPointF from(shown.left() + 20, shown.top() + 100);
        // Starts beyond the stamps penStroke has used in this test, and is static so that the
        // second round goes on from the first. Unlike penStroke, the positions here are canvas
        // pixels, because the limits below are in pixels as well.
        static ulong stamp = 50000;
        auto send = [&](QEvent::Type type, QPointF at) {
            const bool down = type != QEvent::TabletRelease;
            QTabletEvent event(type, &pen(), at, canvas->mapToGlobal(at), 0.5, 0, 0, 0, 0, 0, Qt::NoModifier,
                               type == QEvent::TabletMove ? Qt::NoButton : Qt::LeftButton,
                               down ? Qt::LeftButton : Qt::NoButton);
            event.setTimestamp(stamp += 8);
            QApplication::sendEvent(canvas, &event);
        };
        send(QEvent::TabletPress, from);
        settle();
        // Logging starts after the press has settled and ends before the release, so what is
        // measured is the moves alone and not the work of beginning or finishing a stroke.
        PaintLog log;
        for (QWidget *w : chain)
            w->installEventFilter(&log);
        int unpainted = 0;
        for (int i = 1; i <= 40; ++i) {
            // An index is kept and not an iterator, because the vector may reallocate while paints
            // are logged. The search starts there, so a paint from an earlier move cannot count
            // for this one, and a move whose wait runs out adds to unpainted.
            const size_t before = log.rects.size();
            send(QEvent::TabletMove, from + QPointF(4 * i, 3 * std::sin(i / 3.0)));
            if (!test_env::waitUntil([&] {
                    return std::any_of(log.rects.begin() + long(before), log.rects.end(),
                                       [&](const auto &r) { return r.first == canvas; });
                }))
                ++unpainted;
        }
        for (QWidget *w : chain)
            w->removeEventFilter(&log);
        send(QEvent::TabletRelease, from + QPointF(160, 0));
        settle();
        EXPECT_EQ(unpainted, 0);
        ASSERT_FALSE(log.rects.empty());
        for (const auto &[widget, r] : log.rects) {
            // Three points 4 pixels apart with the pen's width around them (the
            // page's arrows, which may fade meanwhile, are 44 pixels); a whole
            // page or viewer is hundreds of pixels.
            EXPECT_LE(r.width(), 48) << widget->objectName().toStdString();
            EXPECT_LE(r.height(), 48) << widget->objectName().toStdString();
        }
    }
}

TEST_F(EditorTest, FingersPanAndPinchOnlyWhenTheRulesAllow)
{
    Library library;
    library.notebooks.push_back(makeNotebook(QStringLiteral("Latín"), 1));
    open(std::move(library));
    EditorScreen *screen = show(notebook()->id);

    // The permission table.
    const struct {
        // The rows amount to this rule: a pen on the page forbids panning whatever else is set, as
        // the last row shows. Without a pen it is allowed by pan mode, by text mode, by two
        // fingers, or by one finger when only the stylus writes.
        int touches, pens;
        bool stylusOnly, panMode, textMode, canPan;
    } rows[] = {
        {0, 0, false, false, false, false}, {1, 0, false, false, false, false}, {2, 0, false, false, false, true},
        {2, 1, false, false, false, false}, {1, 0, true, false, false, true},   {0, 0, false, true, false, true},
        {0, 0, false, false, true, true},   {1, 1, true, true, true, false},
    };
    for (const auto &r : rows) {
        screen->_touchPointers.clear();
        screen->_penPointers.clear();
        for (int i = 0; i < r.touches; ++i)
            screen->_touchPointers.insert(i);
        // Pen ids start at 100 so that they cannot coincide with the touch ids, which count from
        // 0.
        for (int i = 0; i < r.pens; ++i)
            screen->_penPointers.insert(100 + i);
        screen->_stylusOnly = r.stylusOnly;
        screen->_panMode = r.panMode;
        screen->_textMode = r.textMode;
        EXPECT_EQ(screen->_canPan(), r.canPan) << r.touches << r.pens << r.stylusOnly << r.panMode << r.textMode;
    }
    // The last row left a finger, a pen and all three modes set, which would spoil the real
    // touches below. Here the change goes through setState so that the widgets are rebuilt to
    // match, while the table only needed the fields that _canPan() reads.
    screen->setState([&] {
        screen->_touchPointers.clear();
        screen->_penPointers.clear();
        screen->_stylusOnly = screen->_panMode = screen->_textMode = false;
    });
    settle();

    // Real touches on the page: two spreading fingers zoom; the set follows them.
    QWidget *target = window->window();
    const QPoint c = screen->viewer()->mapTo(target, screen->viewer()->rect().center());
    // Touches are sent to the top-level window, so positions are mapped into it. Each statement
    // sends one event when its temporary object is destroyed, which makes both fingers act in the
    // same event. They start 80 pixels apart and end 160 apart, hence the zoom of 2.
    QTest::touchEvent(target, touchScreen()).press(0, c + QPoint(-40, 0)).press(1, c + QPoint(40, 0));
    settle();
    EXPECT_EQ(screen->_touchPointers.size(), 2);
    QTest::touchEvent(target, touchScreen()).move(0, c + QPoint(-80, 0)).move(1, c + QPoint(80, 0));
    settle();
    EXPECT_NEAR(screen->viewer()->zoom(), 2, 0.01);
    QTest::touchEvent(target, touchScreen()).release(0, c + QPoint(-80, 0)).release(1, c + QPoint(80, 0));
    settle();
    EXPECT_TRUE(screen->_touchPointers.isEmpty());
    EXPECT_TRUE(notebook()->pages[0]->strokes.empty()) << "two fingers write nothing";

    // One finger alone writes and does not move the page.
    const QTransform before = screen->viewTransform();
    // The page is still enlarged from the pinch, so there is room for it to move, and an unwanted
    // pan would show in the transform.
    QTest::touchEvent(target, touchScreen()).press(0, c);
    QTest::touchEvent(target, touchScreen()).move(0, c + QPoint(60, 30));
    QTest::touchEvent(target, touchScreen()).move(0, c + QPoint(120, 60));
    QTest::touchEvent(target, touchScreen()).release(0, c + QPoint(120, 60));
    settle();
    EXPECT_EQ(screen->viewTransform(), before);
    EXPECT_EQ(notebook()->pages[0]->strokes.size(), 1u);
}

// ---- last read, text mode, save banner ----------------------------------------------------

TEST_F(EditorTest, TheLastReadTimeIsWrittenAtMostEveryFiveMinutesForTheSamePage)
{
    // Installed before the notebook is opened, so that the first read time is already taken from
    // it. It counts in microseconds, while advanceMs takes milliseconds.
    test_env::FakeClock clock(1'760'000'000'000'000);
    Library library;
    library.notebooks.push_back(makeNotebook(QStringLiteral("Música"), 2));
    open(std::move(library));
    const NotebookPtr book = notebook();
    EditorScreen *screen = show(book->id, book->pages[1]->id);
    EXPECT_TRUE(test_env::waitUntil([&] { return book->lastPageId == book->pages[1]->id; }));
    const qint64 first = book->lastReadAt->micros();
    EXPECT_EQ(first, clock.now());

    // The times add up: 299 s after the first write nothing happens, 1 s more makes exactly 300
    // and writes, and the next 10 s count from that new time, so nothing is written.
    const struct {
        qint64 advanceSeconds;
        bool written;
    } steps[] = {{299, false}, {1, true}, {10, false}};
    qint64 last = first;
    for (const auto &step : steps) {
        SCOPED_TRACE(step.advanceSeconds);
        clock.advanceMs(step.advanceSeconds * 1000);
        const int changes = ctl().changeCount();
        const core::DateTime updated = book->pages[1]->updatedAt;
        screen->_select(book->pages[1]);
        if (step.written)
            last = clock.now();
        EXPECT_EQ(book->lastReadAt->micros(), last);
        EXPECT_EQ(ctl().changeCount(), changes + (step.written ? 1 : 0));
        EXPECT_EQ(book->pages[1]->updatedAt, updated) << "remembering changes no page";
    }
    // Another page is remembered at once.
    screen->_select(book->pages[0]);
    // Just 10 s have passed since the last write, so the five-minute limit would still hold this
    // back if it applied to a different page.
    EXPECT_EQ(book->lastPageId, book->pages[0]->id);
}

TEST_F(EditorTest, TextModeShowsThePageTextFieldInPlaceOfBoxesAndPanModeStopsWriting)
{
    Library library;
    NotebookPtr book = makeNotebook(QStringLiteral("Biología"), 2);
    book->pages[0]->recognizedText = QStringLiteral("Células");
    auto box = std::make_shared<InkTextBox>();
    box->y = 200;
    box->text = QStringLiteral("Mitosis");
    book->pages[0]->textBoxes.push_back(box);
    library.notebooks.push_back(book);
    open(std::move(library));
    EditorScreen *screen = show(book->id, book->pages[0]->id);

    ASSERT_EQ(screen->textBoxViews().size(), 1);
    InkTextBoxView *view = screen->textBoxViews().front();
    EXPECT_EQ(view->objectName(), QStringLiteral("text-box-") + box->id);
    // The page is 800 units wide, so this is the number of pixels per unit. The box was given no
    // width, and 720 units is what it must get by itself. The checks allow a few pixels for
    // rounding to whole ones.
    const double zoom = screen->viewer()->frame()->width() / 800.0;
    EXPECT_NEAR(view->geometry().y(), 200 * zoom, 1);
    EXPECT_NEAR(view->geometry().width(), 720 * zoom, 3);
    EXPECT_EQ(screen->pageTextField(), nullptr);

    screen->setState([&] { screen->_textMode = true; });
    settle();
    EXPECT_TRUE(screen->textBoxViews().isEmpty());
    QTextEdit *field = screen->pageTextField();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->objectName(), QStringLiteral("page-text-editor"));
    EXPECT_EQ(field->toPlainText(), QStringLiteral("Células"));
    EXPECT_FALSE(screen->canvas()->showText());
    EXPECT_TRUE(screen->canvas()->inputDisabled());
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral(" y tejidos"));
    // The typed text must already be in the page, with no need to leave the field or the mode
    // first.
    EXPECT_EQ(book->pages[0]->recognizedText, QStringLiteral("Células y tejidos"));
    // Switching pages loads the other page's text.
    screen->_select(book->pages[1]);
    settle();
    EXPECT_EQ(screen->pageTextField()->toPlainText(), QString());
    screen->setState([&] {
        screen->_textMode = false;
        screen->_panMode = true;
    });
    settle();
    EXPECT_EQ(screen->pageTextField(), nullptr);
    EXPECT_TRUE(screen->canvas()->inputDisabled());
    // The strokes are sent straight to the canvas, so it is the canvas itself that must refuse
    // them in pan mode.
    penStroke(screen, QPointF(100, 100), QPointF(300, 300));
    EXPECT_TRUE(book->pages[1]->strokes.empty());
}

TEST_F(EditorTest, AFailingSaveShowsTheBannerUntilRetryAfterTheCauseIsGone)
{
    Library library;
    library.notebooks.push_back(makeNotebook(QStringLiteral("Geografía"), 2));
    open(std::move(library));
    wait_task::wait(ctl().flush()); // the library folder exists
    EditorScreen *screen = show(notebook()->id);
    // Opening remembers the page: that save ends before the folder is broken.
    // The page files already stored are set aside and put back when mending,
    // as only changed pages are written again.
    wait_task::wait(ctl().flush());
    const QString pages = directory + QStringLiteral("/pages");
    const QString aside = directory + QStringLiteral("/pages-aside");
    ASSERT_TRUE(QDir().rename(pages, aside));
    // A plain file now has the folder's name, so no page file can be created beneath it and each
    // attempt to save a page fails.
    core::files::writeAtomic(pages, "not a folder");

    penStroke(screen, QPointF(100, 100), QPointF(300, 300));
    EXPECT_TRUE(test_env::waitUntil([&] { return ctl().saveError().has_value(); }));
    InlineMessage *banner = nullptr;
    // The condition assigns on purpose: it stores the banner when one is found and tests the
    // pointer in the same step.
    EXPECT_TRUE(test_env::waitUntil([&] { return (banner = find<InlineMessage>(QStringLiteral("save-banner"))); }));
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->messageText()->text(), kSaveFailed);
    // Still writable meanwhile.
    penStroke(screen, QPointF(100, 400), QPointF(300, 500));
    EXPECT_EQ(screen->_page->strokes.size(), 2u);
    EXPECT_TRUE(test_env::waitUntil([&] { return find<InlineMessage>(QStringLiteral("save-banner")) != nullptr; }));

    // Retry while still broken keeps it; after mending it goes and the data is on disk.
    click(find<InlineMessage>(QStringLiteral("save-banner"))->actionButton());
    wait_task::wait(ctl().flush()); // the retry has ended
    EXPECT_TRUE(ctl().saveError().has_value());
    ASSERT_NE(find<InlineMessage>(QStringLiteral("save-banner")), nullptr);
    // The file has to go first, since the folder cannot take its name back while something else
    // holds it.
    ASSERT_TRUE(QFile::remove(pages));
    ASSERT_TRUE(QDir().rename(aside, pages));
    click(find<InlineMessage>(QStringLiteral("save-banner"))->actionButton());
    EXPECT_TRUE(test_env::waitUntil([&] { return ctl().saved() && !find(QStringLiteral("save-banner")); }));
    const Library stored = wait_task::wait(FileLibraryStore::at(directory)->load());
    // Both strokes must be there, the one whose save failed and the one written while the banner
    // was up.
    EXPECT_EQ(stored.notebooks.front()->pages[screen->_pageIndex()]->strokes.size(), 2u);
}

// Every file under a folder with its size and time of last change.
QMap<QString, QPair<qint64, QDateTime>> filesUnder(const QString &folder)
{
    QMap<QString, QPair<qint64, QDateTime>> files;
    // Hidden files are included so that a temporary file with a leading dot counts too. Two such
    // maps are equal when no file was added, removed or changed in size or time, and a missing
    // folder gives an empty map.
    for (QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        const QFileInfo file(it.next());
        files.insert(file.filePath(), {file.size(), file.lastModified()});
    }
    return files;
}

TEST_F(EditorTest, ClosingTheEditorDuringASaveLeavesTheSaveWholeAndWritesNothingAfterwards)
{
    // 120 pages of 120 strokes make 14,400 strokes, enough for a save to be still under way when
    // the editor is closed a moment later.
    open(semester::makeLibrary({.notebooks = 1, .pagesPerNotebook = 120, .strokesPerPage = 120,
                                .textBoxesPerPage = 1, .pageTextChars = 400, .studySets = 0}));
    wait_task::wait(ctl().flush());
    const NotebookPtr book = notebook();
    show(book->id);
    wait_task::wait(ctl().flush()); // what opening changed
    // Every page changes: the save writes every page file anew.
    for (const NotePagePtr &page : book->pages) {
        // The title is set directly on the page, so the controller has to be told through
        // changed(). Otherwise the page would not count as changed and its file would not be
        // written again.
        page->title += QStringLiteral(" (corregida)");
        ctl().changed(page.get());
    }
    QStringList titles;
    for (const NotePagePtr &page : book->pages)
        titles << page->title;
    // The save's files are being written when the editor and its controller go,
    // as when leaving the notebook and the library together.
    QCoro::Task<void> saving = ctl().flush();
    // If the save had already ended, closing now would prove nothing, so the test stops here in
    // that case. The task is kept in a variable while the window and the controller are destroyed.
    ASSERT_FALSE(saving.isReady());
    window.reset();
    closeController();

    // The save was let finish: its manifest names every page, in a file inside the folder.
    const QMap<QString, QPair<qint64, QDateTime>> atClose = filesUnder(directory);
    const Library stored = wait_task::wait(FileLibraryStore::at(directory)->load());
    ASSERT_EQ(stored.notebooks.size(), 1u);
    QStringList storedTitles;
    for (const NotePagePtr &page : stored.notebooks.front()->pages)
        storedTitles << page->title;
    EXPECT_EQ(storedTitles, titles);
    // Links are resolved on both sides before comparing. The closing slash keeps a sibling folder
    // whose name merely begins with the same word from matching.
    const QString pages = QDir(directory + QStringLiteral("/pages")).canonicalPath() + u'/';
    int pageFiles = 0;
    for (auto it = atClose.constBegin(); it != atClose.constEnd(); ++it) {
        if (FileLibraryStore::isPageName(QFileInfo(it.key()).fileName())) {
            ++pageFiles;
            EXPECT_TRUE(QFileInfo(it.key()).canonicalFilePath().startsWith(pages)) << it.key().toStdString();
        }
    }
    // At least as many files as pages, and not exactly as many, because what matters is that no
    // page lacks its file. Extra page files do not fail the test.
    EXPECT_GE(pageFiles, int(titles.size()));

    // Nothing is written later: not by that save, nor by the one the closing
    // editor asked for, nor once the folder is gone.
    QThreadPool::globalInstance()->waitForDone();
    // The condition can never be met, so this simply runs the event loop for 300 ms and gives
    // delayed work the chance to do its writing.
    test_env::waitUntil([] { return false; }, 300);
    EXPECT_EQ(filesUnder(directory), atClose);
    // With the folder gone, a late write that creates its path would bring it back, which the last
    // check would see.
    ASSERT_TRUE(QDir(directory).removeRecursively());
    QThreadPool::globalInstance()->waitForDone();
    test_env::waitUntil([] { return false; }, 300);
    EXPECT_FALSE(QFileInfo::exists(directory));
}

// ---- screenshots ------------------------------------------------------------------------

TEST_F(EditorTest, ScreenshotsWideAndCompactInBothThemesAndLanguages)
{
    const QString dir = qEnvironmentVariable("VELORA_TEST_BIN") + QStringLiteral("/screenshots/editor");
    ASSERT_TRUE(QDir().mkpath(dir));
    Library library = semester::makeLibrary({.notebooks = 1, .pagesPerNotebook = 8, .strokesPerPage = 150,
                                             .textBoxesPerPage = 1, .pageTextChars = 300, .studySets = 0});
    // The pages are drawn without any PDF behind them, so the pictures depend on the paper, ink
    // and text alone.
    for (const NotePagePtr &page : library.notebooks.front()->pages)
        page->pdfId.reset(), page->pdfImage.reset();
    library.notebooks.front()->bookmarks = {library.notebooks.front()->pages[2]->id};
    open(std::move(library));
    const struct {
        const char *name;
        QSize size;
    } shots[] = {{"wide", {1280, 860}}, {"compact", {420, 860}}, {"medium", {760, 860}}};
    for (const Brightness b : {Brightness::light, Brightness::dark}) {
        for (const char *lang : {"es", "en"}) {
            // Theme and language are set before the window is made, so its widgets are built with
            // them from the start. Two themes, two languages and three sizes give 12 pictures.
            theme::install(b == Brightness::light ? theme::buildLightTheme() : theme::buildDarkTheme(), false);
            app_language::appLanguage().setValue(QLatin1String(lang));
            for (const auto &shot : shots) {
                SCOPED_TRACE(shot.name);
                // Each picture gets a new window, and the old one is destroyed at the end of the
                // round together with its editor. The controller stays the same throughout, so the
                // shots share one library.
                window = std::make_unique<QWidget>();
                window->setAutoFillBackground(true);
                window->resize(shot.size);
                window->show();
                ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
                EditorScreen *screen = show(notebook()->id, notebook()->pages[1]->id);
                ASSERT_NE(screen, nullptr);
                settle();
                const QString file =
                    QStringLiteral("%1/%2_%3_%4.png")
                        .arg(dir, QLatin1String(shot.name),
                             b == Brightness::light ? QStringLiteral("light") : QStringLiteral("dark"),
                             QLatin1String(lang));
                EXPECT_TRUE(window->grab().toImage().save(file)) << file.toStdString();
                EXPECT_TRUE(nothingCutOff(window.get())) << file.toStdString();
                const QRect frame = screen->viewer()->frame()->geometry();
                // A newly opened page is at zoom 1, where the fitted frame has to lie wholly
                // inside the viewer at each of the three sizes.
                EXPECT_TRUE(screen->viewer()->rect().contains(frame));
                window.reset();
            }
        }
    }
}

} // namespace
