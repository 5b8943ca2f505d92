/*
 * Drives sheets, dialogs and snack messages in a real test window and checks how they size
 * themselves, hold focus, stack and end. A modal test opens its overlay through collect(), a
 * coroutine that runs until the overlay has to be waited for, so the layer can be looked up on the
 * next line. When the overlay ends, collect() stores the value, or nullopt for a dismissal, and
 * after that sets the flag, so the result can be read once the flag is seen. Snack tests have no
 * such wait: they read state and reason from the returned handle and move time by hand through
 * ManualTimers.
 */
#include "support/test_env.h"
#include "ui/widget_fixture.h"

#include "ui/overlay_host.h"
#include "core/timers.h"
#include "ui/components/app_button.h"
#include "ui/components/app_dialog.h"
#include "ui/components/app_text.h"
#include "ui/components/snack_bar.h"
#include "ui/components/text_button.h"

#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

using Overlays = UiTest;

// Awaits an overlay's result into *out and marks *done.
template<class T>
QCoro::Task<> collect(QCoro::Task<std::optional<T>> task, std::optional<T> *out, bool *done)
{
    *out = co_await task;
    *done = true;
}

// The fixed height sets both minimum and maximum, so the sheet's layout can neither stretch nor
// squeeze the content and the panel's height can be computed exactly. The widget has no parent
// yet; it is returned from a sheet builder, which places it.
QWidget *tallContent(int height)
{
    auto *w = new QWidget;
    w->setFixedHeight(height);
    return w;
}

// Opens one sheet whose content is too tall and one that fits, and compares the panel with the
// window and with the scroll range.
TEST_F(Overlays, SheetIsAtMostEightyFivePercentOfTheWindowAndScrolls)
{
    struct Case {
        const char *name;
        int contentHeight;
        bool capped;
    };
    // The tall case passes the cap by far with 2000 px. The short one needs 48 + 120 + 24 = 192
    // px, which has to stay under 85% of the window for its branch to hold.
    for (const Case &tc : {Case{"tall", 2000, true}, Case{"short", 120, false}}) {
        SCOPED_TRACE(tc.name);
        std::optional<int> result;
        bool done = false;
        collect(core::showAppSheet<int>(window.get(), [&](QWidget *) { return tallContent(tc.contentHeight); }),
                &result, &done);
        // The layer is needed for the scroll area and for the Escape key below; the panel is the
        // visible part of it.
        core::ModalLayer *layer = core::OverlayHost::of(window.get())->topModal();
        ASSERT_NE(layer, nullptr);
        const QRect panel = layer->panel()->geometry();
        EXPECT_LE(panel.height(), int(window->height() * 0.85));
        // QRect::bottom() is top + height - 1 on both sides, so equality means the panel sits
        // flush with the window's last row.
        EXPECT_EQ(panel.bottom(), window->rect().bottom());
        QScrollBar *bar = layer->scrollArea()->verticalScrollBar();
        if (tc.capped) {
            EXPECT_EQ(panel.height(), int(window->height() * 0.85));
            // A scroll bar maximum above 0 means the content is taller than the viewport, so the
            // part beyond the cap can still be reached.
            EXPECT_GT(bar->maximum(), 0);
        } else {
            // Handle area (48) + content + bottom padding (24).
            EXPECT_EQ(panel.height(), 48 + tc.contentHeight + 24);
            EXPECT_EQ(bar->maximum(), 0);
        }
        // The key goes straight to the layer, so the outcome doesn't depend on which widget has
        // the focus. Escape closes without a value, hence the empty optional.
        QTest::keyClick(layer, Qt::Key_Escape);
        EXPECT_TRUE(test_env::waitUntil([&] { return done; }));
        EXPECT_FALSE(result.has_value());
    }
}

TEST_F(Overlays, SheetCompletesWithTheValueItIsClosedWith)
{
    std::optional<QString> result;
    bool done = false;
    collect(core::showAppSheet<QString>(window.get(),
                                        [](QWidget *sheet) {
                                            // The builder receives the sheet because the button
                                            // has to name the overlay it closes. The value handed
                                            // over is a QString, the type showAppSheet was asked
                                            // for.
                                            auto *b = new AppButton(QStringLiteral("Claro"), [sheet] {
                                                core::closeOverlay(sheet, QStringLiteral("light"));
                                            });
                                            b->setObjectName(QStringLiteral("pick-light"));
                                            return b;
                                        }),
            &result, &done);
    // The sheet lives in the window's own object tree, so a search from the window finds the
    // button inside it.
    auto *pick = window->findChild<AppButton *>(QStringLiteral("pick-light"));
    ASSERT_NE(pick, nullptr);
    // The page below takes no clicks while the sheet is up: the scrim covers it.
    EXPECT_EQ(window->childAt(10, 10), core::OverlayHost::of(window.get())->topModal());
    // The click runs the button's callback, and with it closeOverlay(), before this call returns.
    // That makes the next check meaningful: the value has been given, but the waiting coroutine
    // hasn't been resumed yet.
    QTest::mouseClick(pick, Qt::LeftButton);
    EXPECT_FALSE(done); // the caller resumes from the event loop
    EXPECT_TRUE(test_env::waitUntil([&] { return done; }));
    EXPECT_EQ(result, QStringLiteral("light"));
    // The sheet's widgets may outlast the result by a while, so their removal is polled separately
    // instead of being expected as soon as done is set.
    EXPECT_TRUE(test_env::waitUntil([&] { return !window->findChild<AppButton *>(QStringLiteral("pick-light")); }));
}

// Both ways of leaving without a choice must give an empty result.
TEST_F(Overlays, ScrimTapAndHandleDragDismissTheSheet)
{
    for (const char *how : {"scrim", "drag"}) {
        SCOPED_TRACE(how);
        // Starts as 0, not empty, so the check at the end proves that the dismissal really wrote
        // nullopt.
        std::optional<int> result = 0;
        bool done = false;
        collect(core::showAppSheet<int>(window.get(), [](QWidget *) { return tallContent(200); }), &result, &done);
        core::ModalLayer *layer = core::OverlayHost::of(window.get())->topModal();
        if (QByteArray(how) == "scrim") {
            // The panel is 48 + 200 + 24 = 272 px tall and stands at the bottom, so a point 20 px
            // below the layer's top edge hits the scrim and not the sheet.
            QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(400, 20));
        } else {
            QWidget *frame = layer->panel();
            // y = 20 lies within the 48 px handle area, where a drag can start. The move to y =
            // 200 pulls it 180 px down, and the release ends the gesture.
            QTest::mousePress(frame, Qt::LeftButton, {}, QPoint(frame->width() / 2, 20));
            QTest::mouseMove(frame, QPoint(frame->width() / 2, 200));
            QTest::mouseRelease(frame, Qt::LeftButton, {}, QPoint(frame->width() / 2, 200));
        }
        EXPECT_TRUE(test_env::waitUntil([&] { return done; }));
        EXPECT_FALSE(result.has_value());
    }
}

TEST_F(Overlays, DialogClosesWithAnActionsValueAndKeepsFocusInside)
{
    auto *below = place(new AppButton(QStringLiteral("Importar"), [] {}), QRect(20, 20, 200, 48));
    std::optional<bool> result;
    bool done = false;
    // The buttons have to exist before the dialog that contains them, so their callbacks capture
    // this variable by reference. It is filled in below, before a click can read it.
    QWidget *dialogRef = nullptr;
    auto *ok = new AppButton(QStringLiteral("Eliminar"), [&] { core::closeOverlay(dialogRef, true); },
                             AppButtonVariant::danger);
    auto *cancel = new AppButton(QStringLiteral("Cancelar"), [&] { core::closeOverlay(dialogRef); },
                                 AppButtonVariant::ghost);
    auto *dialog = new AppDialog(QStringLiteral("Eliminar"), new AppText(QStringLiteral("Listo sin conexión")),
                                 {cancel, ok});
    dialogRef = dialog;
    collect(core::showAppDialog<bool>(window.get(), dialog), &result, &done);
    // Centred, no wider than 560.
    EXPECT_LE(dialog->width(), 560);
    // One pixel of tolerance, since halving whole-number widths rounds differently for odd and
    // even sizes.
    EXPECT_NEAR(dialog->geometry().center().x(), window->width() / 2, 1);

    // Asks for the focus on a button of the page beneath, as tabbing there would. The open dialog
    // must not let it keep the focus.
    below->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(below->hasFocus());
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_TRUE(test_env::waitUntil([&] { return done; }));
    // Comparing the optional itself with true fails both for an empty result and for false, so
    // this also shows that the value came from the danger button.
    EXPECT_EQ(result, true);
}

TEST_F(Overlays, TabGoesRoundASheetInReadingOrderAndNeverBelowIt)
{
    // QApplication::focusWidget() is null while the application has no active window, so the names
    // collected below depend on this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    auto *below = place(new QLineEdit, QRect(20, 20, 200, 30));
    below->setObjectName(QStringLiteral("below"));
    std::optional<int> result;
    bool done = false;
    // Made bottom first: Qt's own order would start at the lower field.
    collect(core::showAppSheet<int>(window.get(),
                                    [](QWidget *) {
                                        auto *content = new QWidget;
                                        auto *l = new QVBoxLayout(content);
                                        // Each field is inserted at position 0: "second" goes in
                                        // alone, then "first" pushes it down. On screen "first" is
                                        // on top although it was created last.
                                        for (const char *name : {"second", "first"}) {
                                            auto *field = new QLineEdit;
                                            field->setObjectName(QString::fromLatin1(name));
                                            l->insertWidget(0, field);
                                        }
                                        return content;
                                    }),
            &result, &done);
    core::ModalLayer *layer = core::OverlayHost::of(window.get())->topModal();
    ASSERT_NE(layer, nullptr);
    settle();
    QStringList visited;
    // Two fields and three presses: the third has to wrap round to "first" instead of reaching the
    // line edit under the sheet.
    for (int i = 0; i < 3; ++i) {
        through_window::key(window.get(), Qt::Key_Tab);
        // A missing focus widget is recorded as an empty name, so losing the focus shows up in the
        // comparison below instead of crashing here.
        visited << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString());
    }
    EXPECT_EQ(visited, (QStringList{"first", "second", "first"}));
    // Shift+Tab arrives in Qt as Key_Backtab. From "first" it wraps the other way, to "second".
    through_window::key(window.get(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("second"));
    QTest::keyClick(layer, Qt::Key_Escape);
    EXPECT_TRUE(test_env::waitUntil([&] { return done; }));
}

TEST_F(Overlays, ADialogAndASheetGrowAndShrinkWithTheirContentAfterOpening)
{
    // A dialog whose message appears after it opened (a refused sign-in).
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    auto *message = new AppText(QString());
    // A hidden widget takes no room in its layout, so closedHeight is measured without the
    // message.
    message->hide();
    column->addWidget(new AppText(QStringLiteral("Listo sin conexión")));
    column->addWidget(message);
    auto *dialog = new AppDialog(QStringLiteral("Eliminar"), body, {new AppButton(QStringLiteral("Cancelar"), [] {})});
    std::optional<bool> result;
    bool done = false;
    collect(core::showAppDialog<bool>(window.get(), dialog), &result, &done);
    settle();
    const int closedHeight = dialog->height();
    // Six repeats make the text wrap over several lines, enough for the growth of more than 60 px
    // expected next.
    message->setText(QString(QStringLiteral("No se pudo completar la operación. ")).repeated(6));
    message->show();
    ASSERT_TRUE(test_env::waitUntil([&] { return dialog->height() > closedHeight + 60; })) << dialog->height();
    EXPECT_TRUE(nothingCutOff(window.get()));
    message->hide();
    // Hiding the message must bring back the exact first height, so no leftover space may remain.
    EXPECT_TRUE(test_env::waitUntil([&] { return dialog->height() == closedHeight; })) << dialog->height();
    core::closeOverlay(dialog);
    ASSERT_TRUE(test_env::waitUntil([&] { return done; }));

    // A sheet whose content grows.
    auto *content = new QWidget;
    content->setFixedHeight(100);
    std::optional<int> sheetResult;
    bool sheetDone = false;
    collect(core::showAppSheet<int>(window.get(), [&](QWidget *) { return content; }), &sheetResult, &sheetDone);
    settle();
    QWidget *frame = core::OverlayHost::of(window.get())->topModal()->panel();
    const int small = frame->height();
    // 120 px more content must make the frame exactly 120 px taller: with 48 px above and 24 px
    // below it, 172 px becomes 292 px.
    content->setFixedHeight(220);
    EXPECT_TRUE(test_env::waitUntil([&] { return frame->height() == small + 120; })) << frame->height();
}

TEST_F(Overlays, WindowClosedUnderAnOpenSheetEndsTheWait)
{
    // Starts with a value, so an empty result at the end shows that closing the window completed
    // the wait.
    std::optional<int> result = 1;
    bool done = false;
    collect(core::showAppSheet<int>(window.get(), [](QWidget *) { return tallContent(100); }), &result, &done);
    window.reset();
    EXPECT_TRUE(test_env::waitUntil([&] { return done; }));
    EXPECT_FALSE(result.has_value());
}

TEST_F(Overlays, SnackLeavesAfterFiveSecondsUnlessItCarriesAnAction)
{
    // Time passes only through advance(), so the limits can be tested to the millisecond without
    // waiting. It is set up before the first message starts its countdown.
    core::timers::ManualTimers timers;
    auto host = core::OverlayHost::of(window.get());
    auto first = core::showAppSnack(window.get(), QStringLiteral("Marcador quitado"), QStringLiteral("bookmark"));
    ASSERT_NE(host->currentSnack(), nullptr);
    EXPECT_EQ(first->state(), core::SnackHandle::State::shown);
    EXPECT_EQ(host->currentSnack()->messageText()->shownText(), QStringLiteral("Marcador quitado"));
    EXPECT_EQ(host->currentSnack()->actionButton(), nullptr);
    const QRect bar = host->currentSnack()->geometry();
    // height() - 1 is the window's last row and 16 the gap below the bar: in a window 600 px high
    // the bar's last row is 583.
    EXPECT_EQ(bar.bottom(), window->height() - 1 - 16);

    int undos = 0;
    auto withAction = core::showAppSnack(window.get(), QStringLiteral("Marcador quitado"), QString(),
                                         QStringLiteral("Deshacer"), [&] { ++undos; });
    auto third = core::showAppSnack(window.get(), QStringLiteral("Listo sin conexión"));
    EXPECT_EQ(withAction->state(), core::SnackHandle::State::queued);
    EXPECT_EQ(host->queuedSnacks(), 2);

    // One millisecond short of the limit, then the last one: the message may leave neither early
    // nor late.
    timers.advance(4999);
    EXPECT_EQ(first->state(), core::SnackHandle::State::shown);
    timers.advance(1);
    EXPECT_EQ(first->state(), core::SnackHandle::State::closed);
    EXPECT_EQ(first->reason(), core::SnackHandle::Reason::timeout);
    EXPECT_EQ(withAction->state(), core::SnackHandle::State::shown);

    // The message with an action does not hold the next one back for ever:
    // with a message waiting, it gives way after its own 5 s.
    timers.advance(4999);
    EXPECT_EQ(withAction->state(), core::SnackHandle::State::shown);
    EXPECT_EQ(third->state(), core::SnackHandle::State::queued);
    timers.advance(1);
    EXPECT_EQ(withAction->reason(), core::SnackHandle::Reason::timeout);
    EXPECT_EQ(third->state(), core::SnackHandle::State::shown);
    timers.advance(5000);
    EXPECT_EQ(third->state(), core::SnackHandle::State::closed);
    EXPECT_EQ(host->currentSnack(), nullptr);

    // Alone, it stays until its action is taken; a message that comes later
    // waits 5 s behind it.
    auto alone = core::showAppSnack(window.get(), QStringLiteral("Marcador quitado"), QString(),
                                    QStringLiteral("Deshacer"), [&] { ++undos; });
    // With nothing queued behind it, a message with an action outlives the usual 5 s by far.
    timers.advance(60'000);
    EXPECT_EQ(alone->state(), core::SnackHandle::State::shown);
    auto later = core::showAppSnack(window.get(), QStringLiteral("Listo sin conexión"));
    timers.advance(4000);
    EXPECT_EQ(later->state(), core::SnackHandle::State::queued);
    TextButton *action = host->currentSnack()->actionButton();
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->shownLabel(), QStringLiteral("Deshacer"));
    // Taking the action closes the message at once and brings up the next one, though only 4 of
    // its 5 s have passed. The count of 1 also shows that the earlier timeout did not run its own
    // undo.
    QTest::mouseClick(action, Qt::LeftButton);
    EXPECT_EQ(undos, 1);
    EXPECT_EQ(alone->reason(), core::SnackHandle::Reason::action);
    EXPECT_EQ(later->state(), core::SnackHandle::State::shown);
}

TEST_F(Overlays, ASnackNeverCoversADialogOrSheetOpenedAfterItButOneShownOverThemIsOnTop)
{
    core::timers::ManualTimers timers;
    core::showAppSnack(window.get(), QStringLiteral("Movido a la papelera"), QString(),
                       QStringLiteral("Deshacer"), [] {});
    auto *host = core::OverlayHost::of(window.get());
    // A QPointer turns null when the bar is deleted, so the later comparison with the current bar
    // never uses a dangling address.
    QPointer<SnackBar> before = host->currentSnack();
    ASSERT_NE(before, nullptr);
    // childAt() returns the deepest widget at a point, often a label inside the bar, so a
    // descendant counts as the bar itself. Whatever covers the bar's centre is returned instead
    // and gives false.
    const auto onTop = [&](QWidget *w) {
        const QPoint at = w->mapTo(window.get(), w->rect().center());
        QWidget *hit = window->childAt(at);
        return hit && (hit == w || w->isAncestorOf(hit));
    };
    EXPECT_TRUE(onTop(before));
    std::optional<int> result;
    bool done = false;
    collect(core::showAppSheet<int>(window.get(), [](QWidget *) { return tallContent(300); }), &result, &done);
    settle();
    ASSERT_NE(host->topModal(), nullptr);
    EXPECT_FALSE(onTop(before)) << "the earlier message stays under the sheet";

    // A message shown while the sheet is open is above it.
    QTest::mouseClick(before->actionButton(), Qt::LeftButton);
    // The click above was sent directly to the button, so it works even though the sheet covers
    // it. It ends the first message and lets this one take its place.
    core::showAppSnack(window.get(), QStringLiteral("Listo sin conexión"));
    // The current bar may be null between two messages, so that is tested before it is compared
    // with the old one.
    ASSERT_TRUE(test_env::waitUntil([&] { return host->currentSnack() && host->currentSnack() != before; }));
    EXPECT_TRUE(onTop(host->currentSnack()));
}

TEST_F(Overlays, SnackWithAnActionCanBeDismissed)
{
    core::timers::ManualTimers timers;
    int undos = 0;
    auto host = core::OverlayHost::of(window.get());
    auto a = core::showAppSnack(window.get(), QStringLiteral("Marcador quitado"), QString(),
                                QStringLiteral("Deshacer"), [&] { ++undos; });
    auto b = core::showAppSnack(window.get(), QStringLiteral("Listo sin conexión"));
    auto c = core::showAppSnack(window.get(), QStringLiteral("Guardando…"));
    c->dismiss(); // a queued message can be dropped before it shows
    EXPECT_EQ(c->state(), core::SnackHandle::State::closed);

    // Dragging the message down dismisses it without its action.
    SnackBar *bar = host->currentSnack();
    // Presses near the top of the bar and moves 40 px down; the release completes the dismissal.
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(40, 10));
    QTest::mouseMove(bar, QPoint(40, 50));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(40, 50));
    EXPECT_EQ(a->reason(), core::SnackHandle::Reason::dismissed);
    EXPECT_EQ(undos, 0);
    EXPECT_EQ(b->state(), core::SnackHandle::State::shown);
    // Once b has timed out nothing follows it: c was dropped while queued, so it never gets a
    // turn, and its reason is still the dismissal.
    timers.advance(5000);
    EXPECT_EQ(b->state(), core::SnackHandle::State::closed);
    EXPECT_EQ(c->reason(), core::SnackHandle::Reason::dismissed);
    EXPECT_EQ(host->queuedSnacks(), 0);
}

TEST_F(Overlays, SnackFollowsTheLanguage)
{
    core::timers::ManualTimers timers;
    core::showAppSnack(window.get(), QStringLiteral("Marcador quitado"), QString(), QStringLiteral("Deshacer"),
                       [] {});
    SnackBar *bar = core::OverlayHost::of(window.get())->currentSnack();
    // The bar is already on screen when the language changes, so it has to translate its Spanish
    // source texts again by itself; nothing here shows it a second time.
    app_language::appLanguage().setValue(QStringLiteral("en"));
    EXPECT_EQ(bar->messageText()->shownText(), QStringLiteral("Bookmark removed"));
    EXPECT_EQ(bar->actionButton()->shownLabel(), QStringLiteral("Undo"));
}

} // namespace
