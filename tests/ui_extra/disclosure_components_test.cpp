// Save indicator (with a real store), notices button, source info button,
// menu heading and top bar, driven as a person would.
#include "support/test_env.h"
#include "support/wait_task.h"
#include "ui/widget_fixture.h"

#include "controller.h"
#include "ui/overlay_host.h"
#include "storage.h"
#include "ui/components/anchored_popup.h"
#include "ui/components/app_button.h"
#include "ui/components/app_text.h"
#include "ui/components/app_top_bar.h"
#include "ui/components/inline_message.h"
#include "ui/components/menu_heading.h"
#include "ui/components/notices_button.h"
#include "ui/components/pulse.h"
#include "ui/components/save_indicator.h"
#include "ui/components/source_info_button.h"
#include "ui/components/type_badge.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

// Fixture that puts one component at a time into the shared test window, sends it clicks and keys,
// and reads back its state, texts, sizes or painted pixels. Tests of saving call makeController
// first, so that the widget watches a controller whose saves really reach a folder on disk; the
// others leave the controller null. Sheets are looked up through the window's overlay host, popups
// as descendants of the window itself. Views hold a raw controller pointer, so they have to be
// gone before the controller is.
class Disclosure : public UiTest {
protected:
    // A controller on a real store in a fresh folder, loaded and saved once.
    void makeController(const QString &name)
    {
        // Kept as a member because some tests later put a file at dir + "/pages" to make saves
        // fail, and one loads the library again from the same folder.
        dir = test_env::freshDir(name) + QStringLiteral("/library");
        store = FileLibraryStore::at(dir);
        Library lib = wait_task::wait(store->load());
        // The loaded library moves into the controller here, so from now on it is read and changed
        // only through the controller.
        controller = std::make_unique<NotesController>(store, std::move(lib));
        // Later tests count on this notebook: the failed-save test reaches for notebooks[0] and
        // its pages[0], and expects exactly one notebook when it rereads the folder.
        controller->addNotebook(QStringLiteral("Química"), 0xFF1B6E64, std::nullopt);
        wait_task::wait(controller->flush());
    }
    // The base TearDown runs last. It finds the window pointer already empty, which is harmless,
    // reports stray windows noted during the test, and restores the language and animation setting
    // that tests here change.
    void TearDown() override
    {
        window.reset(); // views before the controller they watch
        controller.reset();
        UiTest::TearDown();
    }

    // Null when no modal layer is open; the tests read that as the sign that a sheet has closed or
    // that a popup was used instead.
    core::ModalLayer *topModal() { return core::OverlayHost::of(window.get())->topModal(); }
    // Searches the topmost layer only, by type and object name. Null can mean that no layer is
    // open or that the layer has no such child, so callers assert on the result before using it.
    template<class W>
    W *inOverlay(const QString &name)
    {
        core::ModalLayer *layer = topModal();
        return layer ? layer->findChild<W *>(name) : nullptr;
    }
    // Sends the click straight to the widget at its own centre, without the window choosing a
    // target. It therefore works even where another view covers the widget, and proves nothing
    // about whether a pointer could reach it. The widget must not be null.
    void click(QWidget *w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }

    QString dir;
    std::shared_ptr<FileLibraryStore> store;
    // Stays null in tests that never call makeController; resetting it in TearDown is then a
    // no-op.
    std::unique_ptr<NotesController> controller;
};

// ---- save indicator ---------------------------------------------------------------

TEST_F(Disclosure, SaveIndicatorGoesFromSavingToSavedAndPulsesOncePerSave)
{
    makeController(QStringLiteral("saving"));
    auto *indicator = place(new SaveIndicator(controller.get()), QRect(10, 10, 300, 48));
    EXPECT_EQ(indicator->status(), SaveIndicator::Status::saved);
    EXPECT_EQ(indicator->shownStatus(), QStringLiteral("Guardado en este dispositivo"));
    EXPECT_EQ(indicator->iconName(), QStringLiteral("offline_pin"));

    // SetUp switched animations off, and this test watches the pulse, so they go on before the
    // first change is announced.
    AppMotion::setAnimationsDisabled(false);
    // The checks below follow with no turn of the event loop, so the indicator has to switch to
    // saving within the call to changed().
    controller->changed();
    EXPECT_EQ(indicator->status(), SaveIndicator::Status::saving);
    EXPECT_EQ(indicator->shownStatus(), QStringLiteral("Guardando…"));
    EXPECT_EQ(indicator->iconName(), QStringLiteral("sync"));
    EXPECT_TRUE(indicator->pulse()->isActive());
    // activeRuns counts the runs started so far, not those running now: it stays at 1 during the
    // first save and reaches 2 only with the change made after that save has finished.
    EXPECT_EQ(indicator->pulse()->activeRuns(), 1);
    controller->changed(); // still saving: no second pulse
    EXPECT_EQ(indicator->pulse()->activeRuns(), 1);

    ASSERT_TRUE(test_env::waitUntil([&] { return indicator->status() == SaveIndicator::Status::saved; }, 10000));
    EXPECT_FALSE(indicator->pulse()->isActive());
    // Equal counters mean that no change is still waiting to be saved.
    EXPECT_EQ(controller->changeCount(), controller->savedCount());
    controller->changed(); // the next save pulses again
    EXPECT_EQ(indicator->pulse()->activeRuns(), 2);
    ASSERT_TRUE(test_env::waitUntil([&] { return indicator->status() == SaveIndicator::Status::saved; }, 10000));
}

TEST_F(Disclosure, SaveIndicatorFailedSaveRetriesFromItsSheet)
{
    makeController(QStringLiteral("failing"));
    auto *indicator = place(new SaveIndicator(controller.get()), QRect(10, 10, 300, 48));
    // A file where the page folder must be: the next save cannot write its pages.
    const QString pages = dir + QStringLiteral("/pages");
    // The folder has to go first, because a file cannot be created under a name that a directory
    // holds.
    ASSERT_TRUE(QDir(pages).removeRecursively());
    {
        // Opening for writing creates the file. The inner scope closes it again before the save is
        // triggered, so what blocks the save is the file's presence and not an open handle.
        QFile blocker(pages);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    controller->changed(controller->library().notebooks[0]->pages[0].get());
    ASSERT_TRUE(test_env::waitUntil([&] { return indicator->status() == SaveIndicator::Status::failed; }, 10000));
    EXPECT_EQ(indicator->shownStatus(), QStringLiteral("No se guardó"));
    EXPECT_EQ(indicator->iconName(), QStringLiteral("error_outline"));
    EXPECT_TRUE(indicator->toolTip().startsWith(QStringLiteral("No se guardó\n")));

    click(indicator);
    auto *message = inOverlay<InlineMessage>(QStringLiteral("save-error"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->tone(), MessageTone::error);
    // Dereferencing the optional error relies on the failed status awaited above. The sheet has to
    // show the controller's own text, not a general one.
    EXPECT_EQ(message->messageText()->text(), *controller->saveError());
    auto *retry = inOverlay<AppButton>(QStringLiteral("save-retry"));
    ASSERT_NE(retry, nullptr);

    // Retrying while the folder is still blocked fails again.
    click(retry);
    // Retry closes its sheet within the click, with no wait, whether or not the new save will
    // succeed.
    EXPECT_EQ(topModal(), nullptr);
    // The status waited for next is the same one the first failure left behind. Polling at once
    // could be satisfied by that old failure if the retry had not yet changed it, so the retry
    // gets some time first.
    QTest::qWait(200);
    ASSERT_TRUE(test_env::waitUntil([&] { return indicator->status() == SaveIndicator::Status::failed; }, 10000));

    ASSERT_TRUE(QFile::remove(pages));
    // The first retry closed the sheet, so it is opened anew and the button looked up again; the
    // earlier pointer belonged to the closed sheet.
    click(indicator);
    retry = inOverlay<AppButton>(QStringLiteral("save-retry"));
    ASSERT_NE(retry, nullptr);
    click(retry);
    ASSERT_TRUE(test_env::waitUntil([&] { return indicator->status() == SaveIndicator::Status::saved; }, 10000));
    EXPECT_FALSE(controller->saveError().has_value());
    EXPECT_EQ(controller->changeCount(), controller->savedCount());
    // What the indicator calls saved is on disk.
    const Library reread = wait_task::wait(FileLibraryStore::at(dir)->load());
    EXPECT_EQ(reread.notebooks.size(), 1u);
}

TEST_F(Disclosure, SaveIndicatorNewChangeClearsTheError)
{
    makeController(QStringLiteral("cleared"));
    auto *indicator = place(new SaveIndicator(controller.get()), QRect(10, 10, 300, 48));
    const QString pages = dir + QStringLiteral("/pages");
    ASSERT_TRUE(QDir(pages).removeRecursively());
    {
        QFile blocker(pages);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    controller->changed();
    ASSERT_TRUE(test_env::waitUntil([&] { return indicator->status() == SaveIndicator::Status::failed; }, 10000));
    // The blocking file is still in place, so the error gives way to saving because of the new
    // change itself and not because a save got through.
    controller->changed();
    EXPECT_EQ(indicator->status(), SaveIndicator::Status::saving);
    EXPECT_EQ(indicator->shownStatus(), QStringLiteral("Guardando…"));
    ASSERT_TRUE(QFile::remove(pages));
    ASSERT_TRUE(test_env::waitUntil([&] { return indicator->status() == SaveIndicator::Status::saved; }, 10000));
}

TEST_F(Disclosure, SaveIndicatorBackupLineInTooltipAndSheet)
{
    makeController(QStringLiteral("backup"));
    auto *indicator = place(new SaveIndicator(controller.get()), QRect(10, 10, 300, 48));
    struct Case {
        const char *name;
        std::optional<core::DateTime> backup;
        const char *language;
        QString line;
    };
    // Built from local time, so that the expected day, the 14th, does not depend on the time zone
    // of the machine running the test.
    const core::DateTime dec14 = core::DateTime::fromLocal(QDate(2026, 12, 14), QTime(9, 30));
    const Case cases[] = {
        {"never", std::nullopt, "es", QStringLiteral("Aún no tienes copia de seguridad.")},
        {"never, English", std::nullopt, "en", QStringLiteral("You don't have a backup yet.")},
        {"dated", dec14, "es", QStringLiteral("Última copia de seguridad: 14 dic 2026")},
        {"dated, English", dec14, "en", QStringLiteral("Last backup: Dec 14, 2026")},
    };
    // One indicator goes through all the cases, so a switch of language or backup date has to
    // reach a widget that already exists. Each case must also close its sheet, or the next lookup
    // would find the old one.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        app_language::appLanguage().setValue(QLatin1String(c.language));
        // The date is written directly into the library, so changed() has to follow for the
        // controller to announce it. The wait then lets the status return to saved before the
        // texts are compared.
        controller->libraryForTests().lastBackupAt = c.backup;
        controller->changed();
        ASSERT_TRUE(test_env::waitUntil([&] { return indicator->status() == SaveIndicator::Status::saved; }, 10000));
        EXPECT_EQ(indicator->backupLine(), c.line);
        // The tooltip has two lines, status first. For the dated Spanish case that is "Guardado en
        // este dispositivo", a line break, then "Última copia de seguridad: 14 dic 2026".
        EXPECT_EQ(indicator->toolTip(), indicator->shownStatus() + QLatin1Char('\n') + c.line);
        click(indicator);
        auto *title = inOverlay<AppText>(QStringLiteral("save-sheet-status"));
        auto *line = inOverlay<AppText>(QStringLiteral("save-sheet-backup"));
        ASSERT_NE(title, nullptr);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(title->shownText(), indicator->shownStatus());
        EXPECT_EQ(line->shownText(), c.line);
        QTest::keyClick(topModal(), Qt::Key_Escape);
        EXPECT_EQ(topModal(), nullptr);
    }
}

TEST_F(Disclosure, SaveIndicatorShowsItsTextOnlyWhenWideAndNotCompact)
{
    makeController(QStringLiteral("compact"));
    struct Case {
        const char *name;
        bool compact;
        int windowWidth;
        bool label;
    };
    // The breakpoint is inclusive: a window 600 wide shows the text and one of 599 does not.
    // Compact wins over width, so even 800 shows the icon alone.
    const Case cases[] = {
        {"wide", false, 800, true},
        {"at the breakpoint", false, 600, true},
        {"narrow", false, 599, false},
        {"compact", true, 800, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        window->resize(c.windowWidth, 400);
        auto *indicator = place(new SaveIndicator(controller.get(), c.compact), QRect(10, 10, 300, 48));
        QTest::qWait(1);
        EXPECT_EQ(indicator->showsLabel(), c.label);
        // Compares two booleans: wider than 60 exactly when the text is shown. The icon alone
        // comes to 44. Since place() asked for a width of 300, the narrow cases pass only if the
        // indicator shrinks itself afterwards.
        EXPECT_EQ(indicator->width() > 60, c.label); // icon alone: 20 + 2 * 12
        EXPECT_TRUE(indicator->toolTip().startsWith(QStringLiteral("Guardado en este dispositivo\n")));
        delete indicator;
    }
    // Crossing the breakpoint while shown brings the text back.
    window->resize(500, 400);
    auto *indicator = place(new SaveIndicator(controller.get()), QRect(10, 10, 300, 48));
    EXPECT_FALSE(indicator->showsLabel());
    window->resize(700, 400);
    // Nothing runs between the resize and this check, so the indicator has to respond while the
    // window is being resized.
    EXPECT_TRUE(indicator->showsLabel());
    EXPECT_GT(indicator->width(), 60);
}

// ---- notices button -------------------------------------------------------------------

TEST_F(Disclosure, NoticesButtonCountsItsNotesAndTakesNoSpaceWithoutThem)
{
    auto *none = new NoticesButton({});
    auto *column = new QWidget;
    auto *l = new QVBoxLayout(column);
    l->addWidget(none);
    place(column, QRect(0, 0, 400, 300));
    // Showing the column also shows its children unless they were hidden explicitly, so an empty
    // notices button has to hide itself.
    EXPECT_FALSE(none->isVisible());
    EXPECT_EQ(none->sizeHint().height() <= 0 || none->height() == 0, true);
    EXPECT_EQ(none->button(), nullptr);

    auto *one = place(new NoticesButton({QStringLiteral("Usa solo páginas con texto.")}), QRect(10, 10, 400, 300));
    EXPECT_EQ(one->shownLabel(), QStringLiteral("Avisos (1)"));
    app_language::appLanguage().setValue(QStringLiteral("en"));
    EXPECT_EQ(one->shownLabel(), QStringLiteral("Notices (1)"));
}

TEST_F(Disclosure, NoticesButtonTogglesItsPanelAndClosesOnATapOutside)
{
    // Stands clear of the notices column, which ends at x = 430 and y = 390, so a click on it
    // counts as a tap elsewhere.
    auto *outside = place(new AppButton(QStringLiteral("Guardar"), [] {}), QRect(500, 400, 120, 48));
    const QStringList notes{QStringLiteral("Cuestionario"), QStringLiteral("Una nota sin traducción.")};
    auto *notices = new NoticesButton(notes);
    auto *column = new QWidget;
    auto *l = new QVBoxLayout(column);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(notices);
    // The stretch takes the spare height of the column. Without it the notices widget could be
    // given all 380 pixels even when closed, and the height comparisons below would mean nothing.
    l->addStretch(1);
    place(column, QRect(10, 10, 420, 380));
    const int closedHeight = notices->height();
    EXPECT_FALSE(notices->isOpen());

    click(notices->button());
    EXPECT_TRUE(notices->isOpen());
    // Half a turn is the open position. It can be read right after the click because animations
    // are off in this test.
    EXPECT_EQ(notices->chevronTurns(), 0.5);
    EXPECT_EQ(notices->button()->property("expanded").toBool(), true);
    // Lets the layout make room for the panel before its position and size are measured.
    QTest::qWait(1);
    QWidget *panel = notices->panel();
    ASSERT_TRUE(panel->isVisible());
    EXPECT_GT(notices->height(), closedHeight);
    EXPECT_LE(panel->height(), NoticesButton::panelMaxHeight);
    EXPECT_EQ(panel->mapTo(notices, QPoint(0, 0)).y(), notices->button()->height() + 8);
    EXPECT_EQ(panel->width(), notices->width()); // full width

    // A tap on the panel keeps it open; a tap elsewhere closes it.
    QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_TRUE(notices->isOpen());
    // This click is delivered to another widget, so the notices button has to notice presses that
    // are not addressed to it.
    click(outside);
    EXPECT_FALSE(notices->isOpen());
    QTest::qWait(1);
    EXPECT_EQ(notices->height(), closedHeight);

    // The button toggles both ways.
    click(notices->button());
    click(notices->button());
    EXPECT_FALSE(notices->isOpen());
    EXPECT_EQ(notices->chevronTurns(), 0);
}

TEST_F(Disclosure, NoticesButtonTranslatesItsNotes)
{
    auto *notices = place(new NoticesButton({QStringLiteral("Cuestionario"), QStringLiteral("Texto propio")}),
                          QRect(10, 10, 420, 380));
    click(notices->button());
    // The line widgets are fetched once and read again after the language switch, so they have to
    // be retranslated in place. The first note has a translation, while the second has none and
    // must come through unchanged.
    auto lines = notices->panel()->findChildren<QWidget *>(QStringLiteral("notice-line"));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0]->accessibleName(), QStringLiteral("• Cuestionario"));
    app_language::appLanguage().setValue(QStringLiteral("en"));
    EXPECT_EQ(lines[0]->accessibleName(), QStringLiteral("• Quiz"));
    EXPECT_EQ(lines[1]->accessibleName(), QStringLiteral("• Texto propio"));
}

// ---- source info button -----------------------------------------------------------------

TEST_F(Disclosure, SourceInfoIsASheetBelow600AndAPopupFrom600)
{
    struct Case {
        int width;
        bool sheet;
    };
    for (const Case &c : {Case{599, true}, Case{600, false}}) {
        SCOPED_TRACE(c.width);
        window->resize(c.width, 500);
        auto *button = place(new SourceInfoButton(QStringLiteral("Página 3"), QStringLiteral("La célula es la unidad")),
                             QRect(40, 60, 48, 48));
        EXPECT_EQ(button->toolTip(), QStringLiteral("Ver fuente"));
        click(button);
        // Searched for in both cases, because the sheet case also has to show that no popup was
        // created beside it.
        AnchoredPopup *popup = window->findChild<AnchoredPopup *>();
        if (c.sheet) {
            ASSERT_NE(topModal(), nullptr);
            EXPECT_EQ(topModal()->kind(), core::ModalLayer::Kind::sheet);
            EXPECT_EQ(popup, nullptr);
            ASSERT_NE(topModal()->findChild<QWidget *>(QStringLiteral("source-panel")), nullptr);
            QTest::keyClick(topModal(), Qt::Key_Escape);
        } else {
            EXPECT_EQ(topModal(), nullptr);
            ASSERT_NE(popup, nullptr);
            ASSERT_NE(popup->findChild<QWidget *>(QStringLiteral("source-panel")), nullptr);
            // Under the button, from its left edge.
            const QPoint corner = popup->panel()->mapTo(window.get(), QPoint(0, 0));
            EXPECT_EQ(corner, QPoint(40, 60 + 48));
            EXPECT_EQ(popup->panel()->width(), SourceInfoButton::panelWidth);
            EXPECT_GE(popup->panel()->height(), 48);
            QTest::keyClick(popup, Qt::Key_Escape);
            // The popup is removed on a later turn of the event loop, so it may still be found
            // right after Escape.
            QTest::qWait(1);
            EXPECT_EQ(window->findChild<AnchoredPopup *>(), nullptr);
        }
        delete button;
    }
}

TEST_F(Disclosure, SourcePanelQuotesAndOpensTheOriginalAfterClosing)
{
    struct Case {
        const char *name;
        int width;
        QString quote;
        bool withOpen;
    };
    const Case cases[] = {
        {"popup with open", 800, QStringLiteral("La célula es la unidad"), true},
        {"sheet with open", 500, QStringLiteral("La célula es la unidad"), true},
        {"popup without open", 800, QString(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        window->resize(c.width, 600);
        // Both variables are captured by reference in the callback handed to the button, so the
        // button has to be deleted before this pass of the loop ends.
        int opened = 0;
        bool closedFirst = false;
        std::function<void()> onOpen;
        if (c.withOpen)
            onOpen = [&] {
                ++opened;
                const AnchoredPopup *popup = window->findChild<AnchoredPopup *>();
                // Evaluated at the moment the original is opened. A popup may still exist then,
                // provided it is already closing; a sheet must no longer be the top layer.
                closedFirst = topModal() == nullptr && (!popup || popup->isClosing());
            };
        auto *button = place(new SourceInfoButton(QStringLiteral("Página 3"), c.quote, onOpen), QRect(40, 60, 48, 48));
        click(button);
        QWidget *panel = nullptr;
        // Sheet and popup both hold a view of this name under the window, so one search serves
        // either form.
        ASSERT_TRUE(test_env::waitUntil([&] {
            panel = window->findChild<QWidget *>(QStringLiteral("source-panel"));
            return panel != nullptr;
        }));
        auto *quote = panel->findChild<QWidget *>(QStringLiteral("source-quote"));
        ASSERT_NE(quote, nullptr);
        EXPECT_EQ(quote->accessibleName(), QStringLiteral("«") + c.quote + QStringLiteral("»"));
        EXPECT_EQ(panel->findChild<QWidget *>(QStringLiteral("source-chip"))->accessibleName(),
                  QStringLiteral("Página 3"));
        auto *open = panel->findChild<AppButton *>(QStringLiteral("source-open"));
        EXPECT_EQ(open != nullptr, c.withOpen);
        if (open) {
            EXPECT_EQ(open->shownLabel(), QStringLiteral("Abrir original"));
            click(open);
            // The callback may come after the click has returned, so it is waited for.
            ASSERT_TRUE(test_env::waitUntil([&] { return opened == 1; }));
            EXPECT_TRUE(closedFirst);
        } else {
            QTest::keyClick(window->findChild<AnchoredPopup *>(), Qt::Key_Escape);
        }
        QTest::qWait(1);
        EXPECT_EQ(window->findChild<QWidget *>(QStringLiteral("source-panel")), nullptr);
        delete button;
    }
}

// ---- menu heading and top bar ---------------------------------------------------------------

TEST_F(Disclosure, MenuHeadingIsATranslatedHeadingThatIgnoresTaps)
{
    auto *heading = place(new MenuHeading(QStringLiteral("Elegir color")), QRect(10, 10, 300, 48));
    EXPECT_EQ(heading->shownTitle(), QStringLiteral("Elegir color"));
    EXPECT_TRUE(heading->testAttribute(Qt::WA_TransparentForMouseEvents));
    // Qt keeps this interface in its own cache, so it must not be deleted here. It is asked again
    // after the language switch to show that the name follows the title.
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(heading);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::Heading);
    EXPECT_TRUE(colorNear(pixel(heading, QPoint(150, 2)), AppColors::light().accentSoft));
    app_language::appLanguage().setValue(QStringLiteral("en"));
    EXPECT_EQ(heading->shownTitle(), QStringLiteral("Choose color"));
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Choose color"));
}

TEST_F(Disclosure, TopBarCollapsesWhenScrolledAndExpandsAtTheTop)
{
    auto *screen = new QWidget;
    auto *l = new QVBoxLayout(screen);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    int backs = 0;
    auto *back = new AppButton(QStringLiteral("Atrás"), [&backs] { ++backs; }, AppButtonVariant::ghost);
    auto *badge = new TypeBadge(QStringLiteral("Quiz"));
    auto *bar = new AppTopBar(QStringLiteral("Biología: parcial 2"), {badge}, back);
    auto *scroll = new QScrollArea;
    auto *content = new QWidget;
    // Far taller than the window, so the scroll range exceeds the distance over which the bar
    // shrinks.
    content->setMinimumHeight(3000);
    scroll->setWidget(content);
    l->addWidget(bar);
    l->addWidget(scroll, 1);
    bar->follow(scroll);
    place(screen, QRect(0, 0, 800, 600));

    EXPECT_EQ(bar->currentHeight(), AppTopBar::expandedHeight);
    EXPECT_FALSE(bar->isCollapsed());
    EXPECT_FALSE(bar->showsBorder());
    EXPECT_EQ(bar->titleStyle().font.pixelSize(), AppType::headline().font.pixelSize());
    EXPECT_EQ(bar->titleRect().left(), 20);
    const QColor bg = AppColors::light().background;
    // The bar's bottom row is where its border is drawn: background colour while expanded, line
    // colour once collapsed.
    EXPECT_TRUE(colorNear(pixel(bar, QPoint(400, bar->height() - 1)), bg));

    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    EXPECT_EQ(bar->currentHeight(), AppTopBar::collapsedHeight);
    EXPECT_TRUE(bar->isCollapsed());
    EXPECT_EQ(bar->titleStyle().font.pixelSize(), AppType::titleMedium().font.pixelSize());
    // 64 from the left, or clear of a back button wider than an icon.
    EXPECT_EQ(bar->titleRect().left(), std::max(64, back->geometry().right() + 1 + 12));
    EXPECT_EQ(bar->titleRect().bottom(), AppTopBar::collapsedHeight - 16);
    QTest::qWait(1);
    EXPECT_TRUE(colorNear(pixel(bar, QPoint(400, bar->height() - 1)), AppColors::light().line));

    // Part way: collapsed from 64 down.
    scroll->verticalScrollBar()->setValue(40);
    EXPECT_EQ(bar->currentHeight(), 64);
    EXPECT_TRUE(bar->isCollapsed());
    // One pixel less of scrolling leaves the bar just above 64, which still counts as expanded.
    scroll->verticalScrollBar()->setValue(39);
    EXPECT_FALSE(bar->isCollapsed());

    scroll->verticalScrollBar()->setValue(0);
    EXPECT_EQ(bar->currentHeight(), AppTopBar::expandedHeight);
    EXPECT_FALSE(bar->showsBorder());
    QTest::qWait(1);
    EXPECT_TRUE(colorNear(pixel(bar, QPoint(400, bar->height() - 1)), bg));

    // The back button sits at the start of the tool-bar row and works; the
    // actions sit at its end.
    EXPECT_LT(back->geometry().left(), 16);
    EXPECT_EQ(badge->geometry().size(), QSize(32, 32));
    // With the bar 800 wide, the badge has to start beyond x = 752; being 32 wide, it ends close
    // to the right edge.
    EXPECT_GT(badge->geometry().left(), bar->width() - 48);
    EXPECT_LE(badge->geometry().right(), bar->width());
    // The actions lie within the part of the bar that remains when it is collapsed, so scrolling
    // does not cut them off.
    EXPECT_LT(badge->geometry().bottom(), AppTopBar::collapsedHeight);
    click(back);
    EXPECT_EQ(backs, 1);
}

TEST_F(Disclosure, TopBarTitleNeverCoversTheBackButtonOrTheActions)
{
    // Leading and actions that paint nothing: any ink in their boxes is the title's.
    auto item = [](int w) {
        auto *v = new QWidget;
        v->setFixedSize(w, 48);
        return v;
    };
    // Each width gets its own bar and items. The wider leading view takes more of the row, so the
    // long title has to start further right.
    for (int leadingWidth : {48, 96}) {
        SCOPED_TRACE(leadingWidth);
        auto *leading = item(leadingWidth);
        auto *action = item(48);
        auto *bar = place(new AppTopBar(QStringLiteral("Biología: parcial 2, repaso de todo el temario del semestre"),
                                        {action}, leading),
                          QRect(0, 0, 600, AppTopBar::expandedHeight));
        const QColor bg = AppColors::light().background;
        // Steps through the whole range one pixel at a time, setting the offset directly, so an
        // overlap at some height part way is caught as well as one at either end.
        for (int offset = 0; offset <= AppTopBar::expandedHeight - AppTopBar::collapsedHeight; ++offset) {
            bar->setScrollOffset(offset);
            const QImage shot = bar->grab().toImage();
            int inked = 0, titleInk = 0;
            // The boxes of leading and action are used as coordinates in the bar's picture. That
            // holds while both are direct children of the bar and the picture has one pixel per
            // widget unit.
            for (QWidget *w : {leading, action})
                for (int y = w->geometry().top(); y <= w->geometry().bottom(); ++y)
                    for (int x = w->geometry().left(); x <= w->geometry().right(); ++x)
                        inked += !near(shot.pixelColor(x, y), bg, 2);
            // Samples two columns, x = 200 and x = 300, over the full height. That is enough to
            // tell whether a title is painted, not where it begins or ends.
            for (int y = 0; y < shot.height(); ++y)
                titleInk += !near(shot.pixelColor(300, y), bg, 2) || !near(shot.pixelColor(200, y), bg, 2);
            EXPECT_EQ(inked, 0) << "height " << bar->height();
            // The title has to be visible near full height and once collapsed. At the heights
            // between, only the overlap check above applies.
            if (bar->height() > AppTopBar::expandedHeight - 16 || bar->isCollapsed()) {
                EXPECT_GT(titleInk, 0) << "height " << bar->height(); // the title is there
            }
        }
        delete bar;
    }
}

} // namespace
