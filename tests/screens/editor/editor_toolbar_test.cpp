// The editor's tool bar and writing settings, driven by object names on a
// real store: choosing tools (and their one-time hints), the pen, eraser and
// width menus with the pencil's own width, recent colours and the custom
// colour, the paper of the page the dialog was opened on, undo and redo, new
// text boxes and ink-to-text; with screenshots of the bar and its menus.
#include "screens/editor/editor_screen.h"
#include "screens/editor/editor_toolbar.h"

#include "controller.h"
#include "screens/editor/ink_controls.h"
#include "storage.h"
#include "text_font.h"
#include "support/library_samples.h"
#include "support/test_env.h"
#include "support/wait_task.h"
#include "ui/components/anchored_popup.h"
#include "ui/components/app_slider.h"
#include "ui/components/app_text.h"
#include "ui/components/snack_bar.h"
#include "ui/overlay_host.h"
#include "ui/theme.h"
#include "ui/widget_fixture.h"

#include <QApplication>
#include <QDir>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QPointingDevice>
#include <QTabletEvent>

namespace {

// The pen is built on first use and never deleted, because tablet events keep pointing to their
// device and every stroke of the run shares this one.
const QPointingDevice &pen()
{
    // The 1 and 2 after the capabilities are the number of contact points and of buttons. The
    // device reports position and pressure but no tilt, so strokes sent with it pass zeros for the
    // remaining axes.
    static const QPointingDevice *device =
        new QPointingDevice(QStringLiteral("tool bar test pen"), 7201, QInputDevice::DeviceType::Stylus,
                            QPointingDevice::PointerType::Pen,
                            QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 2, QString(),
                            QPointingDeviceUniqueId::fromNumericId(7201));
    return *device;
}

// Opens a real editor over a real controller and store in its own directory, and drives it by
// object name. A test calls open() or openPages() first, acts through tap(), longPress() or
// penStroke(), which all end with settle(), and then reads the screen, the canvas and the library.
// The window owns the screen while the controller is held here, so the window has to go first.
class ToolbarTest : public UiTest {
protected:
    void SetUp() override
    {
        // Has to come first: it leaves the window that the next line resizes.
        UiTest::SetUp();
        // At this width the bar sits above the page and the writing settings button is shown; the
        // placement test covers narrower windows.
        window->resize(1200, 820);
        directory = test_env::freshDir(QStringLiteral("library"));
    }
    void TearDown() override
    {
        // The screen in the window holds a reference to the controller, so the window is destroyed
        // before it. The flush in between lets pending writes finish before the controller goes.
        // The null check covers a test that ended before opening an editor.
        window.reset();
        if (controller)
            wait_task::wait(controller->flush());
        controller.reset();
        UiTest::TearDown();
    }

    // Takes the library as given and doesn't load it from the directory. Assigning the controller
    // destroys the one before it, so a test that opens a second editor must reset the window
    // first. The library needs at least one notebook, and page must be an index within it.
    EditorScreen *open(Library library, int page = 0)
    {
        controller = std::make_unique<NotesController>(FileLibraryStore::at(directory), std::move(library));
        NotebookPtr notebook = controller->library().notebooks.front();
        auto *screen = place(new EditorScreen(*controller, notebook, notebook->pages[size_t(page)]), window->rect());
        settle();
        return screen;
    }
    // One notebook with the given number of pages. The recent colours are in order, the newest
    // first.
    EditorScreen *openPages(int pages, std::vector<quint32> recent = {})
    {
        Library library = Library::empty();
        library.notebooks.push_back(library_samples::makeNotebook(QStringLiteral("Química"), pages));
        library.recentColors = std::move(recent);
        return open(std::move(library));
    }

    // Null means that no such widget is shown. The tests use this to check that a menu has closed
    // or that a button is missing in the current mode.
    template<class W = QWidget>
    W *find(const QString &name) { return shownChild<W>(window.get(), name); }
    // A failed ASSERT returns from this helper only, so the calling test goes on after a missing
    // widget. A tap that must have worked is therefore followed by a check in the test itself.
    void tap(const QString &name)
    {
        QWidget *w = find(name);
        ASSERT_NE(w, nullptr) << name.toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        settle();
    }
    void longPress(const QString &name)
    {
        QWidget *w = find(name);
        ASSERT_NE(w, nullptr) << name.toStdString();
        QTest::mousePress(w, Qt::LeftButton, {}, w->rect().center());
        // The wait runs the event loop with the button still down, so the long press timer can
        // fire. The extra 150 ms keep the release clearly behind the limit; an earlier release
        // would count as a tap.
        QTest::qWait(Pressable::longPressMs + 150);
        QTest::mouseRelease(w, Qt::LeftButton, {}, w->rect().center());
        settle();
    }
    // An empty text stands for no snack bar, so "no hint" is tested with isEmpty().
    QString snackText()
    {
        SnackBar *bar = core::OverlayHost::of(window.get())->currentSnack();
        return bar ? bar->messageText()->shownText() : QString();
    }
    // Hints close by themselves after 3 s.
    void waitForNoSnack()
    {
        // Waiting here keeps an old hint from being read as the next one. A hint that stays is
        // reported as a failure, but the test continues.
        EXPECT_TRUE(test_env::waitUntil([&] { return !core::OverlayHost::of(window.get())->currentSnack(); }));
        settle();
    }
    int modals() { return core::OverlayHost::of(window.get())->modalCount(); }
    // Closes the topmost layer only and does nothing without one. With a dialog open over a sheet
    // it takes two calls. The width and font menus are closed through AnchoredPopup instead.
    void closeModal()
    {
        if (core::ModalLayer *layer = core::OverlayHost::of(window.get())->topModal())
            layer->close();
        settle();
    }

    // A pen stroke across the canvas, in page units.
    static void penStroke(EditorScreen *screen, QPointF from, QPointF to)
    {
        InkCanvas *canvas = screen->canvas();
        // Canvas pixels per page unit, so strokes are given in page coordinates whatever size the
        // canvas has. On a canvas half as wide as its logical page, x = 100 is sent as 50.
        const double sx = canvas->width() / canvas->logical().width();
        const double sy = canvas->height() / canvas->logical().height();
        // Static, so time keeps rising from one stroke to the next. Each event comes 8 ms after
        // the one before, and no stroke starts earlier than the last one ended.
        static ulong stamp = 1000;
        auto send = [&](QEvent::Type type, QPointF page) {
            const QPointF at(page.x() * sx, page.y() * sy);
            const bool down = type != QEvent::TabletRelease;
            // The first button argument is the one that changed, the second the ones held down. A
            // move therefore changes none but holds the left one, and a release changes the left
            // one and holds none.
            QTabletEvent event(type, &pen(), at, canvas->mapToGlobal(at), 0.5, 0, 0, 0, 0, 0, Qt::NoModifier,
                               type == QEvent::TabletMove ? Qt::NoButton : Qt::LeftButton,
                               down ? Qt::LeftButton : Qt::NoButton);
            event.setTimestamp(stamp += 8);
            // sendEvent delivers at once, so the events of a stroke reach the canvas in order
            // without a running event loop.
            QApplication::sendEvent(canvas, &event);
        };
        send(QEvent::TabletPress, from);
        // Ten even steps, the last exactly at the end point. From (100, 100) to (300, 140) the
        // moves go by (20, 4), starting with (120, 104).
        for (int i = 1; i <= 10; ++i)
            send(QEvent::TabletMove, from + (to - from) * (i / 10.0));
        send(QEvent::TabletRelease, to);
        settle();
    }

    QString directory;
    std::unique_ptr<NotesController> controller;
};

// ---- choosing tools ---------------------------------------------------------------------

TEST_F(ToolbarTest, ToolsChosenByClickAndKeyboardWithEachHintOnceAndTheSelectedToolOpeningItsOptions)
{
    EditorScreen *screen = openPages(1);
    EditorToolbar *bar = screen->toolbar();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->toolButton(InkTool::pen)->isSelected());
    EXPECT_TRUE(snackText().isEmpty()) << "the initial pen shows no hint";

    // The pen comes last on purpose. It is the tool chosen at the start, so tapping it first would
    // open its options instead of choosing it. The loop also ends with the pen chosen, which the
    // next tap relies on.
    const struct {
        const char *key;
        InkTool tool;
        const char *hint;
    } tools[] = {{"tool-line", InkTool::line, "Línea recta"},
                 {"tool-marker", InkTool::marker, "Resaltador"},
                 {"tool-eraser", InkTool::eraser, "Borrador de trazos · mantener para configurar"},
                 {"tool-pen", InkTool::pen, "Esfero · mantener para elegir escritura"}};
    for (const auto &t : tools) {
        SCOPED_TRACE(t.key);
        tap(QString::fromUtf8(t.key));
        EXPECT_EQ(screen->_tool, t.tool);
        EXPECT_EQ(screen->canvas()->tool(), t.tool);
        EXPECT_TRUE(bar->toolButton(t.tool)->isSelected());
        EXPECT_EQ(snackText(), QString::fromUtf8(t.hint));
        EXPECT_EQ(modals(), 0);
        // The next row compares the whole hint text, and after the last row the test expects no
        // hint at all, so each one has to be gone first.
        waitForNoSnack();
    }

    // A tap on the chosen pen opens its options (with the seven styles), no hint.
    tap(QStringLiteral("tool-pen"));
    ASSERT_NE(find(QStringLiteral("tool-options")), nullptr);
    EXPECT_NE(find(QStringLiteral("pen-style-dashed")), nullptr);
    EXPECT_TRUE(snackText().isEmpty());
    closeModal();
    // The marker's options have no pen styles; the eraser's tap opens its menu and keeps the tool.
    tap(QStringLiteral("tool-marker"));
    // The first tap chose the marker, and only this second one opens its options. The eraser below
    // needs two taps for the same reason.
    tap(QStringLiteral("tool-marker"));
    ASSERT_NE(find(QStringLiteral("tool-options")), nullptr);
    EXPECT_EQ(find(QStringLiteral("pen-style-ballpoint")), nullptr);
    closeModal();
    tap(QStringLiteral("tool-eraser"));
    tap(QStringLiteral("tool-eraser"));
    EXPECT_NE(find(QStringLiteral("eraser-menu")), nullptr);
    closeModal();
    EXPECT_EQ(screen->_tool, InkTool::eraser);

    // With pan mode on, a tap on the chosen tool chooses it again: pan mode off, no sheet.
    tap(QStringLiteral("toolbar-pan"));
    EXPECT_TRUE(screen->_panMode);
    EXPECT_FALSE(bar->toolButton(InkTool::eraser)->isSelected());
    tap(QStringLiteral("tool-eraser"));
    EXPECT_FALSE(screen->_panMode);
    EXPECT_EQ(modals(), 0);
    EXPECT_TRUE(bar->toolButton(InkTool::eraser)->isSelected());

    // From the keyboard: focus and Space.
    QWidget *line = find(QStringLiteral("tool-line"));
    line->setFocus(Qt::TabFocusReason);
    QTest::keyClick(line, Qt::Key_Space);
    settle();
    EXPECT_EQ(screen->_tool, InkTool::line);
    waitForNoSnack();

    // A new editor shows the hints again.
    window.reset();
    window = std::make_unique<QWidget>();
    window->resize(1200, 820);
    window->show();
    NotebookPtr notebook = controller->library().notebooks.front();
    screen = place(new EditorScreen(*controller, notebook), window->rect());
    settle();
    tap(QStringLiteral("tool-line"));
    EXPECT_EQ(snackText(), QStringLiteral("Línea recta"));
}

// The editor has one current width for all its tools, and the library keeps a separate one for the
// pencil. Choosing the pencil copies the stored width into the editor, and a width change is
// written back only while the pencil is in use. The test follows both numbers through each switch.
TEST_F(ToolbarTest, PenMenuEraserMenuWidthMenuAndThePencilsOwnWidthReachingTheStrokes)
{
    EditorScreen *screen = openPages(1);
    // Written straight into the library and different from the 4 the editor starts with, so the
    // two widths can't be mistaken for each other.
    controller->libraryForTests().pencilWidth = 6;

    // The width menu: four values, the current one checked; the choice reaches the next stroke.
    tap(QStringLiteral("toolbar-width"));
    ASSERT_NE(find(QStringLiteral("width-menu")), nullptr);
    EXPECT_TRUE(find<Pressable>(QStringLiteral("width-option-4"))->isSemanticSelected());
    EXPECT_FALSE(find<Pressable>(QStringLiteral("width-option-11"))->isSemanticSelected());
    tap(QStringLiteral("width-option-11"));
    EXPECT_EQ(find(QStringLiteral("width-menu")), nullptr);
    // The screen's own width changes first; the stroke drawn next shows that it also reached the
    // canvas.
    EXPECT_EQ(screen->_width, 11);
    penStroke(screen, {100, 100}, {300, 140});
    ASSERT_FALSE(screen->_page->strokes.empty());
    EXPECT_EQ(screen->_page->strokes.back()->width, 11);
    EXPECT_EQ(controller->library().pencilWidth, 6) << "the ballpoint's width is not the pencil's";

    // The pen menu by long press: the pencil brings its stored width, from any tool or mode.
    tap(QStringLiteral("tool-marker"));
    // The marker is chosen and pan mode is on, so picking a pen style has to undo both to make the
    // pen usable.
    tap(QStringLiteral("toolbar-pan"));
    longPress(QStringLiteral("tool-pen"));
    ASSERT_NE(find(QStringLiteral("pen-menu")), nullptr);
    EXPECT_TRUE(find<Pressable>(QStringLiteral("pen-style-ballpoint"))->isSemanticSelected());
    tap(QStringLiteral("pen-style-pencil"));
    EXPECT_EQ(modals(), 0);
    EXPECT_EQ(screen->_penStyle, PenStyle::pencil);
    EXPECT_EQ(screen->_tool, InkTool::pen);
    EXPECT_FALSE(screen->_panMode);
    // The 6 stored above replaces the 11 chosen for the ballpoint.
    EXPECT_EQ(screen->_width, 6);
    // A width change with the pencil is stored as the pencil's width; the ballpoint keeps it.
    tap(QStringLiteral("toolbar-width"));
    tap(QStringLiteral("width-option-7"));
    EXPECT_EQ(controller->library().pencilWidth, 7);
    longPress(QStringLiteral("tool-pen"));
    tap(QStringLiteral("pen-style-ballpoint"));
    // Going back to the ballpoint doesn't restore its earlier 11. The current width simply stays,
    // here the 7 set with the pencil.
    EXPECT_EQ(screen->_width, 7);
    // Dismissing the pen menu changes nothing.
    longPress(QStringLiteral("tool-pen"));
    // Closed without a choice, so the style must still be the ballpoint.
    closeModal();
    EXPECT_EQ(screen->_penStyle, PenStyle::ballpoint);
    // Widths chosen with the marker never touch the pencil's.
    tap(QStringLiteral("tool-marker"));
    tap(QStringLiteral("toolbar-width"));
    tap(QStringLiteral("width-option-2"));
    EXPECT_EQ(controller->library().pencilWidth, 7);

    // The tool options of the pencil: its opacity, and a slider width outside the menu's four.
    tap(QStringLiteral("tool-pen"));
    // The marker was in use, so the first tap chooses the pen and this one opens its options.
    tap(QStringLiteral("tool-pen"));
    tap(QStringLiteral("pen-style-pencil"));
    // The marker left the width at 2. Choosing the pencil brings back its stored 7, and the sheet
    // stays open for the sliders below.
    EXPECT_EQ(screen->_width, 7);
    auto *opacity = find<AppSlider>(QStringLiteral("pencil-opacity-slider"));
    ASSERT_NE(opacity, nullptr) << "the pencil's options show its opacity";
    // The slider counts in percent and the library stores a fraction, so 40 becomes 0.4.
    opacity->setValue(40);
    EXPECT_DOUBLE_EQ(controller->library().pencilOpacity, 0.4);
    EXPECT_EQ(find<AppText>(QStringLiteral("pencil-opacity-label"))->shownText(), QStringLiteral("40%"));
    // The width slider counts in tenths, so 55 becomes 5.5, a value the four-step menu can't give.
    find<AppSlider>(QStringLiteral("width-slider"))->setValue(55);
    EXPECT_DOUBLE_EQ(screen->_width, 5.5);
    EXPECT_DOUBLE_EQ(controller->library().pencilWidth, 5.5);
    // The screen and the library have the new width at once; the canvas is checked only after the
    // editor has settled.
    settle();
    EXPECT_DOUBLE_EQ(screen->canvas()->strokeWidth(), 5.5);
    closeModal();
    tap(QStringLiteral("toolbar-width"));
    // A width of 5.5 equals none of the four values, and the menu must not mark the nearest one
    // instead.
    for (const char *key : {"width-option-2", "width-option-4", "width-option-7", "width-option-11"})
        EXPECT_FALSE(find<Pressable>(QString::fromUtf8(key))->isSemanticSelected()) << key;
    if (AnchoredPopup *popup = AnchoredPopup::containing(find(QStringLiteral("width-menu"))))
        popup->close();
    settle();

    // The eraser menu sets the erase moment and keeps the tool.
    EXPECT_TRUE(controller->library().instantErase);
    longPress(QStringLiteral("tool-eraser"));
    EXPECT_TRUE(find<Pressable>(QStringLiteral("eraser-instant"))->isSemanticSelected());
    tap(QStringLiteral("eraser-on-lift"));
    EXPECT_FALSE(controller->library().instantErase);
    // The long press came while the pen was chosen. Opening the eraser's menu and using it must
    // not switch to the eraser.
    EXPECT_EQ(screen->_tool, InkTool::pen);
    EXPECT_FALSE(screen->canvas()->instantErase());

    // Stored with the library.
    wait_task::wait(controller->flush());
    const Library stored = wait_task::wait(FileLibraryStore::at(directory)->load());
    EXPECT_DOUBLE_EQ(stored.pencilWidth, 5.5);
    EXPECT_DOUBLE_EQ(stored.pencilOpacity, 0.4);
    EXPECT_FALSE(stored.instantErase);
}

// ---- colours ----------------------------------------------------------------------------

TEST_F(ToolbarTest, RecentSwatchesForNoneSomeAndManyColoursAndASwatchMovingFrontOnlyWithTheNextStroke)
{
    // More colours than the bar has room for: it shows the first three, while the library keeps
    // all eight. The third one, 0xFF3168B0, is used below because it is the last one still
    // visible.
    const std::vector<quint32> eight{0xFF223D43, 0xFF19756B, 0xFF3168B0, 0xFFB74848,
                                     0xFF905CB2, 0xFFE7B839, 0xFF000000, 0xFF445566};
    // The row with eight colours has to stay last, because the checks after the loop go on with
    // the editor it opened.
    const struct {
        std::vector<quint32> recent;
        int shown;
    } cases[] = {{{}, 0}, {{0xFF19756B, 0xFF223D43}, 2}, {eight, 3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shown);
        // The old screen refers to the old controller, so the window is replaced before the
        // controller is reset and openPages() makes a new one.
        window.reset();
        window = std::make_unique<QWidget>();
        window->resize(1200, 820);
        window->show();
        controller.reset();
        EditorScreen *screen = openPages(1, c.recent);
        const QList<RecentSwatch *> swatches = screen->toolbar()->swatches();
        // Has to be an ASSERT, since the loop below indexes the list up to this count.
        ASSERT_EQ(swatches.size(), c.shown);
        for (int i = 0; i < c.shown; ++i) {
            EXPECT_EQ(swatches[i]->color(), c.recent[size_t(i)]);
            // The name carries the colour as a decimal number, not in hex: 0xFF223D43 gives
            // "recent-color-4280433987". A lookup by name has to build it the same way.
            EXPECT_EQ(swatches[i]->objectName(), QStringLiteral("recent-color-%1").arg(c.recent[size_t(i)]));
            EXPECT_EQ(swatches[i]->isSelected(), c.recent[size_t(i)] == screen->_color);
        }
    }
    EXPECT_EQ(find(QStringLiteral("recent-color-%1").arg(0xFF223D43u))->toolTip(),
              QStringLiteral("Color reciente #223d43"));

    // A tap only chooses the colour; it moves to the front when the next stroke is stored.
    EditorScreen *screen = qobject_cast<EditorScreen *>(find(QStringLiteral("editor-screen")));
    ASSERT_NE(screen, nullptr);
    tap(QStringLiteral("recent-color-%1").arg(0xFF3168B0u));
    EXPECT_EQ(screen->_color, 0xFF3168B0u);
    EXPECT_EQ(screen->toolbar()->swatches()[2]->color(), 0xFF3168B0u);
    EXPECT_TRUE(screen->toolbar()->swatches()[2]->isSelected());
    // The stored order is untouched by the tap; only the editor's current colour changed.
    EXPECT_EQ(controller->library().recentColors, eight);
    penStroke(screen, {100, 100}, {300, 100});
    EXPECT_EQ(screen->_page->strokes.back()->color, 0xFF3168B0u);
    EXPECT_EQ(controller->library().recentColors.front(), 0xFF3168B0u);
    EXPECT_EQ(screen->toolbar()->swatches()[0]->color(), 0xFF3168B0u);
    // The colour was already in the list, so it moves to the front instead of being added, and the
    // count stays at eight.
    EXPECT_EQ(controller->library().recentColors.size(), 8u);
}

// The icons are drawn in the chosen ink colour. Dark ink would vanish on a dark bar, so under the
// dark theme the icons take the theme's own ink and get the chosen colour back in the light one.
TEST_F(ToolbarTest, AThemeChangeWithTheEditorOpenRecoloursTheToolIcons)
{
    EditorScreen *screen = openPages(1);
    screen->_color = 0xFF1E363B; // dark ink, as most people write
    // The colour was set directly on the field, so an empty state change is needed to make the
    // editor show it.
    screen->setState({});
    settle();
    ToolbarButton *pen = screen->toolbar()->toolButton(InkTool::pen);
    auto *custom = find<ToolbarButton>(QStringLiteral("toolbar-custom-color"));
    ASSERT_TRUE(pen && custom);
    EXPECT_EQ(pen->iconColor(), QColor::fromRgba(0xFF1E363B));
    EXPECT_EQ(custom->iconColor(), QColor::fromRgba(0xFF1E363B));

    // Dark: nothing else refreshes the editor, yet no icon stays in dark ink.
    theme::install(theme::buildDarkTheme(), false);
    // Only pending events are handled here. The test does nothing that would rebuild the editor
    // itself, so the new colour must come from the theme change alone.
    QCoreApplication::processEvents();
    EXPECT_EQ(pen->iconColor(), AppColors::dark().ink);
    EXPECT_EQ(custom->iconColor(), AppColors::dark().ink);
    theme::install(theme::buildLightTheme(), false);
    QCoreApplication::processEvents();
    EXPECT_EQ(pen->iconColor(), QColor::fromRgba(0xFF1E363B));
}

// Unlike a tapped swatch, a colour accepted in the dialog goes to the front of the recent list
// without waiting for a stroke.
TEST_F(ToolbarTest, ACustomColourIsTheFirstSwatchAtOnceAndSurvivesARestart)
{
    EditorScreen *screen = openPages(1, {0xFF19756B});
    tap(QStringLiteral("toolbar-custom-color"));
    auto *dialog = find<InkColorDialog>(QStringLiteral("ink-color-content"));
    ASSERT_NE(dialog, nullptr);
    dialog->_selectExact(0xFF2A9D8F);
    dialog->useColor();
    settle();
    EXPECT_EQ(modals(), 0);
    // With one colour stored before, the new one makes two swatches: 0xFF2A9D8F first, then
    // 0xFF19756B.
    EXPECT_EQ(screen->_color, 0xFF2A9D8Fu);
    ASSERT_EQ(screen->toolbar()->swatches().size(), 2);
    EXPECT_EQ(screen->toolbar()->swatches()[0]->color(), 0xFF2A9D8Fu);
    EXPECT_EQ(screen->toolbar()->swatches()[0]->objectName(), QStringLiteral("recent-color-%1").arg(0xFF2A9D8Fu));
    // A cancelled dialog changes nothing.
    tap(QStringLiteral("toolbar-custom-color"));
    tap(QStringLiteral("ink-color-cancel"));
    EXPECT_EQ(screen->_color, 0xFF2A9D8Fu);

    wait_task::wait(controller->flush());
    // Window, then controller, so nothing of the running editor is left when the library is loaded
    // again. The screen and dialog pointers are invalid from here on.
    window.reset();
    controller.reset();
    const Library stored = wait_task::wait(FileLibraryStore::at(directory)->load());
    EXPECT_EQ(stored.recentColors, (std::vector<quint32>{0xFF2A9D8F, 0xFF19756B}));
}

// ---- paper, undo and redo ---------------------------------------------------------------

TEST_F(ToolbarTest, PaperSettingsGoToThePageTheyWereOpenedOnAndUndoRedoAreEnabledExactlyWhenTheyCanAct)
{
    EditorScreen *screen = openPages(3);
    NotebookPtr notebook = screen->notebook();
    screen->_select(notebook->pages[1]);
    settle();
    // Page 2 is the one shown when the dialog is applied, so its paper is kept to show that it
    // wasn't changed.
    const PaperStyle before = notebook->pages[2]->paper;
    tap(QStringLiteral("toolbar-paper"));
    auto *paper = find<PaperSettingsDialog>(QStringLiteral("paper-content"));
    ASSERT_NE(paper, nullptr);
    paper->setPaper(PaperStyle::grid);
    paper->setSpacing(40);
    // Changes the page under the open dialog. Applying must use the page the dialog was opened on,
    // not the one now shown.
    screen->_select(notebook->pages[2]);
    settle();
    tap(QStringLiteral("paper-apply"));
    EXPECT_EQ(notebook->pages[1]->paper, PaperStyle::grid);
    EXPECT_EQ(notebook->pages[1]->gridSpacing, 40);
    EXPECT_EQ(notebook->pages[2]->paper, before);
    EXPECT_EQ(screen->_page, notebook->pages[2]);

    // Undo and redo on the page shown, by the buttons and by the desktop's keys.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    auto *undo = find<ToolbarButton>(QStringLiteral("toolbar-undo"));
    auto *redo = find<ToolbarButton>(QStringLiteral("toolbar-redo"));
    // Each row is one action and the state expected after it; the rows build on each other, so
    // their order matters. With two strokes drawn, one undo leaves one stroke and both buttons
    // enabled, and a second leaves none with only redo enabled. Redo stays enabled at one stroke
    // because the second stroke is still undone.
    const struct {
        const char *step;
        bool undo, redo;
        size_t strokes;
    } steps[] = {{"", false, false, 0},          {"stroke", true, false, 1}, {"stroke", true, false, 2},
                 {"toolbar-undo", true, true, 1}, {"toolbar-undo", false, true, 0},
                 {"toolbar-redo", true, true, 1}, {"Ctrl+Z", false, true, 0},     {"Ctrl+Y", true, true, 1},
                 {"Ctrl+Z", false, true, 0},      {"Ctrl+Shift+Z", true, true, 1}};
    for (const auto &s : steps) {
        SCOPED_TRACE(s.step);
        // Each stroke starts 50 units lower than the one before, at y = 100 and then 150, so the
        // two differ.
        if (QLatin1String(s.step) == QLatin1String("stroke"))
            penStroke(screen, {100, 100 + 50.0 * screen->_page->strokes.size()}, {400, 120});
        else if (QLatin1String(s.step).startsWith(QLatin1String("Ctrl+")))
            QTest::keySequence(screen, QKeySequence(QString::fromLatin1(s.step)));
        else if (*s.step)
            tap(QString::fromUtf8(s.step));
        settle();
        EXPECT_EQ(undo->isEnabled(), s.undo);
        EXPECT_EQ(redo->isEnabled(), s.redo);
        EXPECT_EQ(screen->_page->strokes.size(), s.strokes);
    }
    // A page without history: both disabled.
    screen->_select(notebook->pages[0]);
    settle();
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_FALSE(redo->isEnabled());

    // Move and zoom, and fit.
    tap(QStringLiteral("toolbar-pan"));
    EXPECT_TRUE(screen->toolbar()->findChild<ToolbarButton *>(QStringLiteral("toolbar-pan"))->isSelected());
    // Sets a zoom directly, so that fitting has something to reset.
    screen->setViewTransform(QTransform::fromScale(2, 2));
    tap(QStringLiteral("toolbar-fit"));
    EXPECT_TRUE(screen->viewTransform().isIdentity());
    EXPECT_TRUE(screen->_panMode) << "fitting keeps pan mode";

    // The font menu shows only in text mode and sets the page's font.
    EXPECT_EQ(find(QStringLiteral("toolbar-font")), nullptr);
    tap(QStringLiteral("toolbar-page-text"));
    ASSERT_TRUE(screen->_textMode);
    tap(QStringLiteral("toolbar-font"));
    EXPECT_TRUE(find<Pressable>(QStringLiteral("font-option-sans-serif"))->isSemanticSelected());
    // The font is part of the stored page, so choosing one must count as a change and not just
    // alter the view.
    const int changes = controller->changeCount();
    tap(QStringLiteral("font-option-serif"));
    EXPECT_EQ(find(QStringLiteral("font-menu")), nullptr);
    EXPECT_EQ(notebook->pages[0]->textFont, QStringLiteral("serif"));
    EXPECT_GT(controller->changeCount(), changes);
    // The page text field takes the font at once.
    settle();
    QTextEdit *field = screen->pageTextField();
    ASSERT_NE(field, nullptr);
    // "serif" is a generic name that resolves to a real family, so the field is compared with the
    // resolved font and not with the word.
    EXPECT_EQ(field->font().family(), text_font::forFamily(QStringLiteral("serif"), 22, field).family());
}

// ---- writing settings and text boxes ----------------------------------------------------

TEST_F(ToolbarTest, NewTextBoxPositionsAndWhatTheyCopyFromThePagesLastBox)
{
    // The place depends on the last box in the list, not the lowest: its y plus its height plus
    // 20, kept between 40 and 772. So {40, 340} gives 400, {700, 340} would give 1060 and is held
    // at 772, and {10, 5} gives 35 and is raised to 40 even though an earlier box reaches down to
    // 700.
    const struct {
        std::vector<std::pair<double, double>> boxes; // y, height
        double y;
    } cases[] = {{{}, 40},
                 {{{0, 0}}, 40},
                 {{{700, 340}}, 772},
                 {{{40, 340}}, 400},
                 {{{400, 300}, {10, 5}}, 40},
                 {{{10, 5}, {400, 300}}, 720}};
    for (const auto &c : cases) {
        NotePage page;
        for (auto [y, h] : c.boxes) {
            auto box = std::make_shared<InkTextBox>();
            box->y = y;
            box->height = h;
            page.textBoxes.push_back(box);
        }
        EXPECT_EQ(editor_screen::newTextBoxY(page), c.y) << c.boxes.size();
    }

    EditorScreen *screen = openPages(1);
    NotePage &page = *screen->_page;
    // Set before the first box is made, because with no box to copy from it takes the page's font.
    page.textFont = QStringLiteral("serif");
    // The first box: the page's font, size 22, Spanish, active.
    screen->_newTextBox();
    ASSERT_EQ(page.textBoxes.size(), 1u);
    EXPECT_EQ(page.textBoxes[0]->y, 40);
    EXPECT_EQ(page.textBoxes[0]->font, QStringLiteral("serif"));
    EXPECT_EQ(page.textBoxes[0]->fontSize, 22);
    EXPECT_EQ(page.textBoxes[0]->language, QStringLiteral("es"));
    EXPECT_EQ(screen->_activeBoxId, page.textBoxes[0]->id);
    // Later boxes copy the last box, not the active one.
    page.textBoxes[0]->font = QStringLiteral("monospace");
    page.textBoxes[0]->fontSize = 30;
    page.textBoxes[0]->language = QStringLiteral("en");
    screen->_newTextBox();
    page.textBoxes[1]->fontSize = 18;
    // The first box, size 30, is active, and the last one has size 18. The third box getting 18
    // shows which of them was copied.
    screen->_activeBoxId = page.textBoxes[0]->id;
    screen->_newTextBox();
    ASSERT_EQ(page.textBoxes.size(), 3u);
    // New boxes are 340 high, so with the gap of 20 they follow at 40, 400 and 760, the last just
    // within the limit of 772.
    EXPECT_EQ(page.textBoxes[1]->y, 400);
    EXPECT_EQ(page.textBoxes[2]->y, 760);
    EXPECT_EQ(page.textBoxes[2]->fontSize, 18);
    EXPECT_EQ(page.textBoxes[2]->font, QStringLiteral("monospace"));
    EXPECT_EQ(page.textBoxes[2]->language, QStringLiteral("en"));
    EXPECT_EQ(screen->_activeBoxId, page.textBoxes[2]->id);
    settle();
    EXPECT_EQ(screen->textBoxViews().size(), 3);
}

namespace {

// A horizontal line of ink across the page at y.
InkStrokePtr inkLine(double y)
{
    auto stroke = std::make_shared<InkStroke>();
    // Wide enough to cross the place of a text box, so a box can avoid the line only by its height
    // on the page.
    stroke->points = {{60, y}, {740, y}};
    stroke->width = 3;
    return stroke;
}

} // namespace

// Boxes made by hand stack below the last box, whatever ink is there. Those the editor makes
// itself for ink-to-text look for a free strip of the page instead, and the test compares both on
// the same page.
TEST_F(ToolbarTest, ABoxMadeByTheEditorGoesWhereItCoversNoInk)
{
    // A box needs 340 units free of ink, tried first at 40 and then 23 below each line. With ink
    // at 60, 400 and 800, a box at 83 would reach 423 and cross the second line, while one at 423
    // ends at 763, above the third. With 60, 400, 700 and 1000 each gap is too small, and below
    // the last line is past the lowest place, so it falls back to 40.
    const struct {
        std::vector<double> lines; // ink across the page at these heights
        double y;
    } cases[] = {{{}, 40},
                 {{500}, 40},
                 {{120}, 143},
                 {{60, 200}, 223},
                 {{60, 400, 800}, 423},
                 {{60, 400, 700, 1000}, 40 /* nowhere free: the usual place */},
                 {{1000}, 40}};
    for (const auto &c : cases) {
        NotePage page;
        for (double y : c.lines)
            page.strokes.push_back(inkLine(y));
        EXPECT_EQ(editor_screen::freeTextBoxY(page), c.y) << c.lines.size();
    }

    // Ink to text on a written page, then on the next page: each box below the ink.
    EditorScreen *screen = openPages(2);
    NotebookPtr notebook = screen->notebook();
    // The ink is in place before ink-to-text is switched on, because the box's position is worked
    // out when it is made. 100 + 23 gives 123.
    controller->replaceStrokes(*notebook->pages[0], {inkLine(100)});
    controller->replaceStrokes(*notebook->pages[1], {inkLine(60), inkLine(150)});
    screen->_toggleInkToText(true);
    ASSERT_EQ(notebook->pages[0]->textBoxes.size(), 1u);
    EXPECT_EQ(notebook->pages[0]->textBoxes[0]->y, 123);
    // The mode stays on, so arriving at a page without a box creates one. Below the line at 60
    // there is no room before the one at 150, so it goes to 150 + 23 = 173.
    screen->_step(1);
    settle();
    ASSERT_EQ(notebook->pages[1]->textBoxes.size(), 1u);
    EXPECT_EQ(notebook->pages[1]->textBoxes[0]->y, 173);
    // Made by hand, a box keeps its usual place below the last box.
    screen->_newTextBox();
    // 173 + 340 + 20 = 533: counted from the box above and not from the ink.
    EXPECT_EQ(notebook->pages[1]->textBoxes[1]->y, 533);
}

TEST_F(ToolbarTest, WritingSettingsSwitchesBoxSettingsAndCreatingABox)
{
    EditorScreen *screen = openPages(2);
    NotebookPtr notebook = screen->notebook();
    screen->_select(notebook->pages[1]);
    settle();
    // The eraser is chosen before the sheet is opened, so the hint in it must be the eraser's.
    tap(QStringLiteral("tool-eraser"));
    tap(QStringLiteral("editor-writing-settings"));
    ASSERT_NE(find(QStringLiteral("writing-settings")), nullptr);
    EXPECT_EQ(find<AppText>(QStringLiteral("writing-hint"))->shownText(),
              QStringLiteral("El borrador elimina trazos completos"));
    EXPECT_FALSE(find(QStringLiteral("box-settings-button"))->isEnabled()) << "no box is active";

    // Stylus only: the canvas follows, the sheet stays.
    tap(QStringLiteral("stylus-only-switch"));
    EXPECT_TRUE(screen->_stylusOnly);
    EXPECT_TRUE(screen->canvas()->stylusOnly());
    EXPECT_EQ(modals(), 1);
    // Ink to text on a page without boxes: one at 40 with the page's font, active; the sheet stays.
    screen->_panMode = true;
    tap(QStringLiteral("ink-to-text-switch"));
    NotePage &page = *notebook->pages[1];
    ASSERT_EQ(page.textBoxes.size(), 1u);
    EXPECT_EQ(page.textBoxes[0]->y, 40);
    EXPECT_EQ(page.textBoxes[0]->font, page.textFont);
    EXPECT_EQ(screen->_activeBoxId, page.textBoxes[0]->id);
    EXPECT_TRUE(screen->_inkToText);
    EXPECT_FALSE(screen->_panMode);
    EXPECT_EQ(modals(), 1);
    EXPECT_TRUE(find(QStringLiteral("box-settings-button"))->isEnabled());
    tap(QStringLiteral("box-settings-button"));
    EXPECT_EQ(modals(), 2) << "the box's settings open over the sheet";
    // Two layers are open: this closes the box's settings and the next call the sheet, so the page
    // can be changed.
    closeModal();

    // Ink to text survives a page switch: the other page gets its box.
    closeModal();
    screen->_select(notebook->pages[0]);
    settle();
    ASSERT_EQ(notebook->pages[0]->textBoxes.size(), 1u);
    EXPECT_EQ(screen->_activeBoxId, notebook->pages[0]->textBoxes[0]->id);

    // Off: no box active, all boxes kept.
    tap(QStringLiteral("editor-writing-settings"));
    tap(QStringLiteral("ink-to-text-switch"));
    EXPECT_FALSE(screen->_inkToText);
    // The active box is optional, and switching off leaves it without a value instead of pointing
    // to a kept box.
    EXPECT_FALSE(screen->_activeBoxId.has_value());
    EXPECT_EQ(notebook->pages[0]->textBoxes.size(), 1u);
    // "Crear cuadro de texto" adds a box below and closes the sheet.
    tap(QStringLiteral("new-text-box-button"));
    EXPECT_EQ(modals(), 0);
    ASSERT_EQ(notebook->pages[0]->textBoxes.size(), 2u);
    // The page's first box is at 40, so the new one goes to 40 + 340 + 20 = 400.
    EXPECT_EQ(notebook->pages[0]->textBoxes[1]->y, 400);
    EXPECT_EQ(screen->_activeBoxId, notebook->pages[0]->textBoxes[1]->id);

    // The hint follows the tool and mode.
    const struct {
        InkTool tool;
        PenStyle style;
        bool pan;
        const char *es;
        const char *en;
    } hints[] = {
        {InkTool::pen, PenStyle::pencil, false, "Lápiz de grafito · mantén para ajustar formas",
         "Graphite pencil · hold to snap shapes"},
        {InkTool::line, PenStyle::ballpoint, false, "Arrastra para dibujar una línea recta", "Drag to draw a straight line"},
        {InkTool::marker, PenStyle::ballpoint, false, "Escribe libremente · guardado automático",
         "Write freely · saved automatically"},
        {InkTool::eraser, PenStyle::ballpoint, true, "Pellizca para ampliar · arrastra para mover",
         "Pinch to zoom · drag to move"},
    };
    for (const auto &h : hints) {
        // Plain assignments are enough here, because _writingHint() is called directly and no
        // widget has to be refreshed.
        screen->_tool = h.tool;
        screen->_penStyle = h.style;
        screen->_panMode = h.pan;
        EXPECT_EQ(screen->_writingHint(), QString::fromUtf8(h.es));
        // The language is shared by the whole application, so each row puts Spanish back before
        // the next one compares its Spanish text.
        app_language::appLanguage().setValue(QStringLiteral("en"));
        EXPECT_EQ(screen->_writingHint(), QString::fromUtf8(h.en));
        app_language::appLanguage().setValue(QStringLiteral("es"));
    }
}

// ---- placement and screenshots ----------------------------------------------------------

TEST_F(ToolbarTest, TheBarAboveThePageFrom640BelowItInCompactGoneInFocusModeAndScreenshots)
{
    EditorScreen *screen = openPages(2, {0xFF223D43, 0xFFB74848, 0xFF3168B0});
    EditorToolbar *bar = screen->toolbar();
    QWidget *row = find(QStringLiteral("editor-page-row"));
    // 640 and 639 are the two sides of the limit: at 640 the bar is still above the page, one
    // pixel less moves it below and hides the writing settings button.
    const struct {
        int width;
        bool above;
    } layouts[] = {{1200, true}, {640, true}, {639, false}};
    for (const auto &l : layouts) {
        window->resize(l.width, 820);
        // The screen was placed with a fixed rectangle, so the test gives it the window's new size
        // itself.
        screen->setGeometry(window->rect());
        settle();
        ASSERT_TRUE(bar->isVisible()) << l.width;
        EXPECT_EQ(bar->geometry().bottom() < row->geometry().top(), l.above) << l.width;
        EXPECT_EQ(find(QStringLiteral("editor-writing-settings")) != nullptr, l.width >= 640) << l.width;
    }
    screen->setState([&] { screen->_focusMode = true; });
    settle();
    EXPECT_FALSE(bar->isVisible());
    screen->setState([&] { screen->_focusMode = false; });
    settle();

    // VELORA_TEST_BIN must be set for this test. Without it the path would start at the root of
    // the file system.
    const QString dir = qEnvironmentVariable("VELORA_TEST_BIN") + QStringLiteral("/screenshots/toolbar");
    ASSERT_TRUE(QDir().mkpath(dir));
    window->resize(1200, 820);
    screen->setGeometry(window->rect());
    settle();
    // Settles before grabbing, so menus and rebuilt widgets are in the picture, and checks each
    // picture's window for cut-off content. This matters for both languages, whose texts differ in
    // length.
    auto shot = [&](const QString &name) {
        settle();
        const QString file = dir + QLatin1Char('/') + name + QStringLiteral(".png");
        EXPECT_TRUE(window->grab().toImage().save(file)) << file.toStdString();
        EXPECT_TRUE(nothingCutOff(window.get())) << file.toStdString();
    };
    // Four rounds of seven pictures each. Each round must close what it opened, or the next menu
    // would be drawn over it. Dark and English come last, which the compact picture after the loop
    // depends on.
    for (const Brightness b : {Brightness::light, Brightness::dark}) {
        for (const char *lang : {"es", "en"}) {
            theme::install(b == Brightness::light ? theme::buildLightTheme() : theme::buildDarkTheme(), false);
            app_language::appLanguage().setValue(QLatin1String(lang));
            const QString suffix = QStringLiteral("_%1_%2").arg(
                b == Brightness::light ? QStringLiteral("light") : QStringLiteral("dark"), QLatin1String(lang));
            // Starts each round with the pencil chosen and pan mode off, so a single tap on the
            // pen opens its options.
            screen->setState([&] {
                screen->_tool = InkTool::pen;
                screen->_penStyle = PenStyle::pencil;
                screen->_panMode = false;
            });
            shot(QStringLiteral("bar") + suffix);
            tap(QStringLiteral("tool-pen"));
            shot(QStringLiteral("tool_options") + suffix);
            closeModal();
            longPress(QStringLiteral("tool-pen"));
            shot(QStringLiteral("pen_menu") + suffix);
            closeModal();
            longPress(QStringLiteral("tool-eraser"));
            shot(QStringLiteral("eraser_menu") + suffix);
            closeModal();
            tap(QStringLiteral("toolbar-width"));
            shot(QStringLiteral("width_menu") + suffix);
            if (AnchoredPopup *popup = AnchoredPopup::containing(find(QStringLiteral("width-menu"))))
                popup->close();
            settle();
            tap(QStringLiteral("editor-writing-settings"));
            shot(QStringLiteral("writing_settings") + suffix);
            closeModal();
            // The font button exists only in text mode, so it is switched on for this picture and
            // off again at the end of the round.
            tap(QStringLiteral("toolbar-page-text"));
            tap(QStringLiteral("toolbar-font"));
            shot(QStringLiteral("font_menu") + suffix);
            if (AnchoredPopup *popup = AnchoredPopup::containing(find(QStringLiteral("font-menu"))))
                popup->close();
            tap(QStringLiteral("toolbar-page-text"));
        }
    }
    // Compact: the bar under the page.
    window->resize(420, 820);
    // Theme and language are still those of the last round, hence the name of the picture.
    screen->setGeometry(window->rect());
    shot(QStringLiteral("compact_dark_en"));
}

} // namespace
