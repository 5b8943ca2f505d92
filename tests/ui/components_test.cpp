/*
 * Exercises the UI components in a test window: a widget is placed at a fixed rectangle, gets
 * mouse, key, enter or focus events, and is then judged by callback counts, accessors and the
 * colour of single pixels compared with AppColors. pixel() takes either a point inside a given
 * widget or a point of the window. Sample points are worked out from the rectangles, so a changed
 * size or padding can move them onto other paint. Animations, theme, language and appearance are
 * application-wide switches, so a test sets them before the step that depends on them. Many loops
 * delete their widget at the end of a pass, because the next one goes to the same rectangle and
 * callbacks refer to locals of the pass.
 */
#include "support/test_env.h"
#include "ui/widget_fixture.h"

#include "core/timers.h"
#include "ui/components/app_button.h"
#include "ui/components/app_card.h"
#include "ui/components/app_slider.h"
#include "ui/components/app_text.h"
#include "ui/components/eyebrow.h"
#include "ui/components/hero_card.h"
#include "ui/components/icon_button.h"
#include "ui/components/inline_message.h"
#include "ui/components/pressable.h"
#include "ui/components/section_header.h"
#include "ui/components/segmented_pills.h"
#include "ui/components/status_pill.h"
#include "ui/components/steps_row.h"
#include "ui/components/text_button.h"
#include "ui/appearance.h"
#include "ui/navigator.h"
#include "ui/text_block.h"

#include <QEnterEvent>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace {

using Components = UiTest;

// --- AppButton ---------------------------------------------------------------

TEST_F(Components, ButtonRunsItsActionOnClickEnterAndSpace)
{
    int presses = 0;
    auto *b = place(new AppButton(QStringLiteral("Importar"), [&] { ++presses; }), QRect(20, 20, 200, 48));
    b->setObjectName(QStringLiteral("import-button"));
    // The lookup by object name starts at the window and searches its descendants, so finding the
    // same pointer also shows that the placed button belongs to that window.
    auto *found = window->findChild<AppButton *>(QStringLiteral("import-button"));
    ASSERT_EQ(found, b);

    QTest::mouseClick(found, Qt::LeftButton);
    EXPECT_EQ(presses, 1);

    // Keyboard: the button is reached with Tab, then Enter, Return or Space press it.
    EXPECT_TRUE(found->focusPolicy() & Qt::TabFocus);
    // A widget has keyboard focus only while its window is active, so without this wait the
    // hasFocus() check after Tab could fail for reasons unrelated to the button.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    through_window::key(window.get(), Qt::Key_Tab);
    ASSERT_TRUE(found->hasFocus());
    EXPECT_TRUE(found->isFocusHighlighted());
    // One press came from the mouse, and these three keys add one each, which gives the 4 checked
    // next. The letter key after them must leave the count at 4.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space})
        QTest::keyClick(found, key);
    EXPECT_EQ(presses, 4);
    QTest::keyClick(found, Qt::Key_A);
    EXPECT_EQ(presses, 4);
}

TEST_F(Components, BusyAndDisabledButtonsIgnorePresses)
{
    // One row per way a button can refuse presses. The opacity is how strongly the accent fill
    // covers the window background in the expected pixel.
    struct Case {
        const char *name;
        bool withAction;
        bool busy;
        bool enabled; // the widget
        qreal opacity; // of the fill
    };
    // Busy keeps the full fill even with no action, so busy takes priority over the faded look.
    // The 0.45 fill is expected for a button that is not busy and either lacks an action or is
    // disabled as a widget.
    const Case cases[] = {{"busy with an action", true, true, true, 1.0},
                          {"no action", false, false, true, 0.45},
                          {"busy without action", false, true, true, 1.0},
                          {"a disabled widget with an action", true, false, false, 0.45}};
    const AppColors c = AppColors::light();
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        int presses = 0;
        AppButton::Fields f{QStringLiteral("Guardar"), {}, QString(), tc.busy, AppButtonVariant::primary};
        if (tc.withAction)
            f.onPressed = [&] { ++presses; };
        auto *b = place(new AppButton(f), QRect(20, 100, 200, 48));
        b->setEnabled(tc.enabled);
        QTest::mouseClick(b, Qt::LeftButton);
        // Tab does not reach it, and keys find nothing to press.
        window->setFocus();
        // The keys go to the window, which was given focus first. If Tab did land on the button,
        // the Return and Space that follow would press it and presses would no longer be 0.
        QTest::keyClick(window.get(), Qt::Key_Tab);
        QTest::keyClick(window.get(), Qt::Key_Return);
        QTest::keyClick(window.get(), Qt::Key_Space);
        EXPECT_EQ(presses, 0);
        if (tc.enabled) { // a disabled widget keeps its policy; Qt skips it
            EXPECT_FALSE(b->focusPolicy() & Qt::TabFocus);
        }
        EXPECT_FALSE(b->hasFocus());
        // isActive() answers from the action and the busy flag alone. In the last row it is
        // therefore true (action set, not busy) although setEnabled(false) stops the widget from
        // receiving input.
        EXPECT_EQ(b->isActive(), tc.withAction && !tc.busy); // the fields; a disabled widget gets no presses
        // The pill's fill at its left end, away from label and spinner.
        EXPECT_TRUE(colorNear(pixel(b, QPoint(14, 24)), blend(c.accent, c.background, tc.opacity)));
        // The callback holds a reference to this pass's presses, so the button has to go before
        // that variable does. It also clears the rectangle for the next row.
        delete b;
    }
}

TEST_F(Components, BusyButtonKeepsItsWidthAndHidesItsLabel)
{
    auto *b = place(new AppButton(QStringLiteral("Importar archivo"), [] {}), QRect(20, 20, 240, 48));
    // Measured before the button becomes busy, so that the later comparison shows the busy state
    // reserving the same room. A button that shrank to its spinner would make its neighbours in a
    // layout jump.
    const int width = b->sizeHint().width();
    // Returns a number of pixels, not a yes or no. For an image 240 wide the scan covers x from 24
    // to 105, left of the centre by more than 14, so a spinner drawn in the label's colour is not
    // counted as text. The tolerance of 40 lets softened glyph edges count too.
    auto hasLabelInk = [&] {
        // Count label pixels (onAccent) outside the centre where the spinner goes.
        const QImage img = b->grab().toImage();
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 24; x < img.width() / 2 - 14; ++x)
                if (near(img.pixelColor(x, y), AppColors::light().onAccent, 40))
                    ++n;
        return n;
    };
    EXPECT_GT(hasLabelInk(), 0);
    b->setBusy(true);
    EXPECT_EQ(b->sizeHint().width(), width);
    EXPECT_EQ(hasLabelInk(), 0);
    // Leaving the busy state has to bring the label back, which shows that it was hidden and not
    // dropped.
    b->setBusy(false);
    EXPECT_GT(hasLabelInk(), 0);
}

TEST_F(Components, ButtonVariantsPaintTheirFill)
{
    const AppColors c = AppColors::light();
    // The ghost variant is expected to show the window background at rest, since it paints no fill
    // of its own until something such as a hover tints it.
    const std::pair<AppButtonVariant, QColor> cases[] = {{AppButtonVariant::primary, c.accent},
                                                         {AppButtonVariant::tonal, c.accentSoft},
                                                         {AppButtonVariant::ghost, c.background},
                                                         {AppButtonVariant::danger, c.danger}};
    for (const auto &[variant, fill] : cases) {
        auto *b = place(new AppButton(QStringLiteral("Eliminar"), [] {}, variant), QRect(20, 20, 200, 48));
        // The point (14, 24) is at half of the 48 pixel height and near the left end, inside the
        // pill but clear of the centred label. The variant is printed as a number because the loop
        // sets no trace name.
        EXPECT_TRUE(colorNear(pixel(b, QPoint(14, 24)), fill)) << int(variant);
        delete b;
    }
}

// --- Pressable and AppCard ------------------------------------------------------

TEST_F(Components, PressableScalesWhilePressedOnlyWhenAnimationsRun)
{
    // The first half needs the scale animation to run. The second half turns animations off and
    // expects a press to register without any change of scale.
    AppMotion::setAnimationsDisabled(false);
    int taps = 0;
    auto *p = place(new Pressable(new AppText(QStringLiteral("Cuadernos"))), QRect(20, 20, 200, 60));
    p->setOnTap([&] { ++taps; });
    QTest::mousePress(p, Qt::LeftButton);
    EXPECT_TRUE(p->isPressed());
    // The scale moves over time, so the test polls for up to 2000 ms instead of reading it once.
    // The 1e-6 margin absorbs floating-point error at the pressed end, while the way back has to
    // finish at exactly 1.0.
    EXPECT_TRUE(test_env::waitUntil([&] { return p->currentScale() <= Pressable::buttonScale + 1e-6; }, 2000));
    QTest::mouseRelease(p, Qt::LeftButton);
    EXPECT_FALSE(p->isPressed());
    EXPECT_TRUE(test_env::waitUntil([&] { return p->currentScale() == 1.0; }, 2000));
    EXPECT_EQ(taps, 1);

    AppMotion::setAnimationsDisabled(true);
    QTest::mousePress(p, Qt::LeftButton);
    EXPECT_TRUE(p->isPressed());
    EXPECT_EQ(p->currentScale(), 1.0);
    QTest::mouseRelease(p, Qt::LeftButton);
}

// A tap that opens another screen hides the one under the pointer: the
// pointer leaving while Qt walks the hidden views must not change their
// children (it crashed when the hover animation was made anew).
TEST_F(Components, TappingAHoveredPressableThatOpensAScreenHidesItSafely)
{
    AppMotion::setAnimationsDisabled(false);
    // Six pressables, each nested in a card widget of its own, give the hidden screen several
    // levels of children to walk. The navigator takes this page as its first screen.
    auto *home = new QWidget;
    auto *column = new QVBoxLayout(home);
    std::vector<Pressable *> cards;
    for (int i = 0; i < 6; ++i) {
        auto *card = new QWidget;
        auto *inner = new QVBoxLayout(card);
        auto *p = new Pressable(new AppText(QStringLiteral("Cuaderno %1").arg(i)));
        inner->addWidget(p);
        column->addWidget(card);
        cards.push_back(p);
    }
    auto *nav = place(new core::Navigator(home), window->rect());
    settle();
    int opened = 0;
    // QPointer becomes null when its object is destroyed, so this list can tell a child that
    // survived from one that was deleted. The plain pointer list taken afterwards cannot do that
    // alone.
    std::vector<QPointer<QObject>> beforeHiding;
    QObjectList afterHiding;
    for (Pressable *p : cards)
        p->setOnTap([nav, p, &opened, &beforeHiding, &afterHiding] {
            ++opened;
            // Both snapshots are taken inside the tap handler, directly before and after the push,
            // so they enclose the moment at which the old screen is hidden. Taken later, they
            // could also pick up changes from ordinary event processing.
            beforeHiding.assign(p->children().begin(), p->children().end());
            (void)nav->push<std::monostate>(new QWidget);
            afterHiding = p->children();
        });
    Pressable *target = cards[2];
    const QPoint at = target->rect().center();
    QTest::mouseMove(target, at);
    // The enter event carries the same spot in local, window and global coordinates. It is sent
    // straight to the widget, so the hover starts synchronously and does not depend on how the
    // platform reports pointer movement.
    QEnterEvent enter(at, target->mapTo(window.get(), at), target->mapToGlobal(at));
    QCoreApplication::sendEvent(target, &enter);
    QTest::qWait(40); // the hover tint is under way
    QTest::mouseClick(target, Qt::LeftButton, {}, at);
    // Depth 2 means the home page plus the pushed one. The wait comes before the visibility check
    // because a transition may still be running when the click returns.
    ASSERT_TRUE(test_env::waitUntil([&] { return nav->depth() == 2; }));
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(target->isVisible());
    // The same children, none deleted on the way (a new one can reuse a freed address).
    ASSERT_EQ(afterHiding.size(), qsizetype(beforeHiding.size()));
    for (const QPointer<QObject> &child : beforeHiding)
        EXPECT_TRUE(child && afterHiding.contains(child.data()));
    AppMotion::setAnimationsDisabled(true);
}

TEST_F(Components, PressableWithoutTapKeepsLongPressAndFocusButNoScale)
{
    AppMotion::setAnimationsDisabled(false);
    // Puts the long-press delay under the test's control: time passes only through advance(), so
    // the exact threshold can be checked without real waiting.
    core::timers::ManualTimers timers;
    int longPresses = 0;
    auto *p = place(new Pressable(new AppText(QStringLiteral("Cuadernos"))), QRect(20, 20, 200, 60));
    // With neither a tap nor a long press set, the area takes no focus. Setting the long press
    // alone is enough to make it reachable with Tab.
    EXPECT_EQ(p->focusPolicy(), Qt::NoFocus);
    p->setOnLongPress([&] { ++longPresses; });
    // Tab reaches it, so that the menu key can do what the long press does.
    EXPECT_EQ(p->focusPolicy(), Qt::TabFocus);
    QTest::mousePress(p, Qt::LeftButton);
    // Without a tap action a press is not shown as pressed, so nothing scales, yet the long-press
    // timer still starts.
    EXPECT_FALSE(p->isPressed());
    // Checks both sides of the limit: one millisecond short of longPressMs must not fire, and the
    // next millisecond must.
    timers.advance(Pressable::longPressMs - 1);
    EXPECT_EQ(longPresses, 0);
    timers.advance(1);
    EXPECT_EQ(longPresses, 1);
    QTest::mouseRelease(p, Qt::LeftButton);
    EXPECT_EQ(p->currentScale(), 1.0);

    // A long press on a tappable area does not also tap.
    int taps = 0;
    // The same widget now has both actions. Holding for the full time raises longPresses from 1 to
    // 2, and the release that follows must not be taken as a tap as well.
    p->setOnTap([&] { ++taps; });
    QTest::mousePress(p, Qt::LeftButton);
    timers.advance(Pressable::longPressMs);
    QTest::mouseRelease(p, Qt::LeftButton);
    EXPECT_EQ(longPresses, 2);
    EXPECT_EQ(taps, 0);
    // A short one taps.
    QTest::mouseClick(p, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
}

TEST_F(Components, ReleasingOutsideThePressableCancelsTheTap)
{
    int taps = 0;
    auto *p = place(new Pressable(new AppText(QStringLiteral("Cuadernos"))), QRect(20, 20, 200, 60));
    p->setOnTap([&] { ++taps; });
    QTest::mousePress(p, Qt::LeftButton, {}, QPoint(10, 10));
    // The point (400, 300) is well outside the 200 by 60 widget. Move and release are still sent
    // to it, as Qt does for the widget that received the press, so the pressable itself has to
    // notice that the pointer left.
    QTest::mouseMove(p, QPoint(400, 300));
    QTest::mouseRelease(p, Qt::LeftButton, {}, QPoint(400, 300));
    EXPECT_EQ(taps, 0);
}

TEST_F(Components, OnlyTheKeyboardShowsTheFocusBorder)
{
    // The focus checks below need an active window, because hasFocus() stays false in an inactive
    // one.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    auto *p = place(new Pressable(new AppText(QStringLiteral("Cuadernos"))), QRect(20, 20, 200, 60));
    p->setOnTap([] {});
    auto *other = place(new Pressable(new AppText(QStringLiteral("Estudio"))), QRect(20, 100, 200, 60));
    other->setOnTap([] {});
    through_window::click(p);
    EXPECT_FALSE(p->isFocusHighlighted());
    // Focus handed on by the toolkit while the pointer is in use (the view
    // that had it hidden after a click): no border.
    other->setFocus(Qt::TabFocusReason);
    // Checked first, because a widget without focus would pass the next line trivially. The focus
    // reason here is Tab although no key was pressed, so the reason alone must not bring up the
    // border.
    ASSERT_TRUE(other->hasFocus());
    EXPECT_FALSE(other->isFocusHighlighted());
    // Moved with Tab: the border, in the accent colour.
    through_window::key(window.get(), Qt::Key_Tab);
    // Focus was on the second pressable, so Tab wraps round to the first one.
    ASSERT_TRUE(p->hasFocus());
    EXPECT_TRUE(p->isFocusHighlighted());
    // The sample is the middle of the top edge, one pixel down, where the border runs. Polling
    // allows for a border that fades in, and the tolerance of 30 for its softened edge.
    EXPECT_TRUE(test_env::waitUntil([&] { return colorNear(pixel(p, QPoint(100, 1)), AppColors::light().accent, 30); }));
}

TEST_F(Components, TappableCardLiftsOnHoverAndInertCardDoesNot)
{
    const AppColors c = AppColors::light();
    struct Case {
        const char *name;
        bool tappable;
    };
    for (const Case &tc : {Case{"tappable", true}, Case{"inert", false}}) {
        SCOPED_TRACE(tc.name);
        int taps = 0;
        // Left empty for the inert case. The card treats an empty function as having no action and
        // then creates no inner pressable.
        std::function<void()> onTap;
        if (tc.tappable)
            onTap = [&] { ++taps; };
        auto *card = place(new AppCard(new AppText(QStringLiteral("Cuadernos")), onTap), QRect(100, 100, 300, 120));
        // The card's bottom edge is at y = 219, so this is the window point (250, 229), ten pixels
        // under the middle of the card. The resting shadow does not reach that far, so any
        // darkening there comes from the hover.
        const QPoint below = card->geometry().bottomLeft() + QPoint(150, 10);
        EXPECT_TRUE(colorNear(pixel(below), c.background, 1));
        QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), card->mapToGlobal(QPointF(10, 10)));
        // An inert card has no pressable, so the event goes to the card itself. That way the inert
        // case really receives a hover and has to ignore it.
        QWidget *target = card->pressable() ? static_cast<QWidget *>(card->pressable()) : card;
        QCoreApplication::sendEvent(target, &enter);
        const QColor shaded = pixel(below);
        if (tc.tappable) {
            EXPECT_TRUE(card->pressable()->isHovered());
            EXPECT_LT(shaded.lightness(), c.background.lightness() - 2) << qPrintable(shaded.name());
            QTest::mouseClick(card->pressable(), Qt::LeftButton);
            EXPECT_EQ(taps, 1);
            EXPECT_TRUE(card->pressable()->focusPolicy() & Qt::TabFocus);
        } else {
            EXPECT_EQ(card->pressable(), nullptr);
            EXPECT_TRUE(colorNear(shaded, c.background, 1));
            EXPECT_EQ(card->focusPolicy(), Qt::NoFocus);
        }
        // The card's own level-1 shadow sits just under its border.
        EXPECT_LT(pixel(card->geometry().bottomLeft() + QPoint(150, 2)).lightness(), c.background.lightness());
        delete card;
    }
}

TEST_F(Components, FlatControlsTakeAHoverTintAndInactiveOnesIgnoreThePointer)
{
    const AppColors c = AppColors::light();
    // Created ahead of the table because a row needs a pointer to its second segment. That segment
    // is not the selected one, so the sample point shows the plain track and not the thumb.
    auto *pills = new SegmentedPills<int>({{0, QStringLiteral("Hoy")}, {1, QStringLiteral("Semana")}}, 0, [](int) {});
    struct Case {
        const char *name;
        QWidget *view;
        Pressable *hovered;
        QPoint blank;     // a point of the control without content, in hovered
        QColor tint;      // what the hover mixes in there; invalid: no reaction at all
    };
    auto *busy = new AppButton(AppButton::Fields{QStringLiteral("Guardar"), [] {}, QString(), true,
                                                 AppButtonVariant::primary});
    auto *ghost = new AppButton(QStringLiteral("Cancelar"), [] {}, AppButtonVariant::ghost);
    // A primary button is already filled with accent, and mixing accent into accent changes
    // nothing, so its row expects the tint to be onAccent.
    auto *primary = new AppButton(QStringLiteral("Guardar"), [] {});
    // A null action makes the button inactive, although the widget itself stays enabled and still
    // receives the enter event.
    auto *disabled = new AppButton(QStringLiteral("Guardar"), nullptr);
    auto *icon = new IconButton(QStringLiteral("close"), QStringLiteral("Cerrar"), [] {});
    auto *text = new TextButton(QStringLiteral("Reintentar"), [] {});
    const Case cases[] = {
        {"ghost button", ghost, ghost, QPoint(14, 24), c.accent},
        {"primary button", primary, primary, QPoint(14, 24), c.onAccent},
        {"icon button", icon, icon, QPoint(6, 24), c.inkSoft},
        {"text button", text, text, QPoint(6, 24), c.accent},
        {"segment", pills, pills->segment(1), QPoint(10, 24), c.inkSoft},
        {"busy button", busy, busy, QPoint(14, 24), QColor()},
        {"disabled button", disabled, disabled, QPoint(14, 24), QColor()},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        // The widgets have no parent until this call, and each is deleted at the end of its own
        // pass, so they never overlap. The pills get 360 pixels for two segments of 180, and the
        // icon button is cut back to a square before any point is mapped.
        place(tc.view, QRect(100, 100, tc.view == pills ? 360 : 200, 48));
        if (tc.view == icon)
            icon->resize(48, 48);
        const QPoint inside = tc.hovered->mapTo(window.get(), tc.blank);
        const QPoint below = tc.view->geometry().bottomLeft() + QPoint(tc.view->width() / 2, 12);
        // Read before the enter event, because the expected hover colour is this one with the tint
        // mixed in, and the leave event has to bring exactly this colour back.
        const QColor before = pixel(inside);
        ASSERT_TRUE(colorNear(pixel(below), c.background, 0));
        QEnterEvent enter(QPointF(tc.blank), QPointF(tc.blank), tc.hovered->mapToGlobal(QPointF(tc.blank)));
        QCoreApplication::sendEvent(tc.hovered, &enter);
        EXPECT_TRUE(colorNear(pixel(below), c.background, 0)) << "no shadow under a flat control";
        if (tc.tint.isValid()) {
            // Full strength is expected straight after the event with no wait in between, so this
            // check relies on the hover not being animated here.
            EXPECT_EQ(tc.hovered->hoverStrength(), 1);
            EXPECT_TRUE(colorNear(pixel(inside), blend(tc.tint, before, Pressable::hoverTint), 2));
        } else {
            EXPECT_EQ(tc.hovered->hoverStrength(), 0);
            EXPECT_TRUE(colorNear(pixel(inside), before, 0));
        }
        // The tint leaves with the pointer, and an action taken away ends it too.
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(tc.hovered, &leave);
        EXPECT_TRUE(colorNear(pixel(inside), before, 0));
        delete tc.view;
    }
}

// Samples the spot two pixels under the card where the light theme shows a resting shadow, and
// expects the plain background there. The card's interior must still show the surface colour, so
// the card is set off by its fill alone.
TEST_F(Components, CardDropsItsShadowInTheDarkTheme)
{
    theme::install(theme::buildDarkTheme(), false);
    const AppColors c = AppColors::dark();
    auto *card = place(new AppCard(new AppText(QStringLiteral("Cuadernos"))), QRect(100, 100, 300, 120));
    EXPECT_TRUE(colorNear(pixel(card->geometry().bottomLeft() + QPoint(150, 2)), c.background, 1));
    EXPECT_TRUE(colorNear(pixel(card, QPoint(150, 60)), c.surface, 1));
}

TEST_F(Components, CardInAColumnTakesItsChildsHeightWithOrWithoutHeightForWidth)
{
    // A fixed-height child (no height for its width) and a wrapping text, each
    // in an inert card and in a tappable one, added to a column already on screen.
    auto *column = place(new QWidget, QRect(0, 0, 300, 600));
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    // The stretch takes up the spare height of the 600 pixel column. The cards are inserted in
    // front of it, so they keep the height they ask for instead of being pulled taller.
    layout->addStretch(1);
    for (const bool tappable : {false, true}) {
        SCOPED_TRACE(tappable);
        auto *fixed = new QWidget;
        fixed->setFixedHeight(64);
        auto *text = new AppText(QStringLiteral("Cuadernos"));
        // The null branch turns into an empty function, which makes the card inert. The margins of
        // 6 above and below are the 12 added to the child's 64 in the expected height of 76.
        auto *a = new AppCard(fixed, tappable ? std::function<void()>([] {}) : nullptr, QString(), QMargins(0, 6, 0, 6));
        auto *b = new AppCard(text, tappable ? std::function<void()>([] {}) : nullptr);
        layout->insertWidget(0, a);
        layout->insertWidget(1, b);
        EXPECT_TRUE(test_env::waitUntil([&] { return a->height() == 64 + 12; })) << a->height();
        // The second card uses the default padding of 16 on each side. Its text is therefore
        // measured at 300 - 32 = 268 pixels wide, and the result grows by 32 for the padding above
        // and below.
        EXPECT_EQ(b->height(), text->heightForWidth(300 - 32) + 32);
    }
}

// --- AppSlider -------------------------------------------------------------------

TEST_F(Components, SliderIsPaintedFromTheThemeAndShowsItsValueLabel)
{
    for (Brightness b : {Brightness::light, Brightness::dark}) {
        SCOPED_TRACE(b == Brightness::dark ? "dark" : "light");
        theme::install(b == Brightness::dark ? theme::buildDarkTheme() : theme::buildLightTheme(), false);
        const AppColors c = b == Brightness::dark ? AppColors::dark() : AppColors::light();
        window->setPalette(theme::current().palette);
        auto *panel = place(new QWidget, QRect(0, 0, 800, 600));
        // The panel paints its Window colour, set to c.surface below, so the samples next to the
        // track can be compared with a known colour.
        panel->setAutoFillBackground(true);
        QPalette pal = panel->palette();
        pal.setColor(QPalette::Window, c.surface);
        panel->setPalette(pal);
        // Exists to take the focus away from the slider, so that the focus ring can be compared
        // with an unfocused state.
        auto *other = new QLineEdit(panel);
        other->setGeometry(20, 300, 200, 30);
        other->show();
        auto *slider = new AppSlider(0, 30, panel);
        slider->setGeometry(100, 100, 320, 32);
        // Maps a step to the shown number: step 30 gives 12 + 2 * 30 = 72, and step 29 gives 70.
        slider->setValueLabel([](int k) { return QString::number(12 + 2 * k); });
        slider->show();

        // The thumb is a round accent disc that stands out from the surface;
        // the track is accent up to it and fainter after it.
        slider->setValue(15);
        const QPoint thumb = slider->thumbCenter().toPoint();
        // Value 15 is halfway through the range 0 to 30, so the thumb has to sit in the middle of
        // the 320 pixel width.
        EXPECT_EQ(thumb.x(), 160);
        EXPECT_TRUE(colorNear(pixel(slider, thumb), c.accent, 2));
        EXPECT_GE(contrastRatio(pixel(slider, thumb), c.surface), 3.0);
        EXPECT_TRUE(colorNear(pixel(slider, QPoint(60, 16)), c.accent, 2));
        // A point on the track beyond the thumb. It must differ from both accent and surface,
        // while twelve pixels higher, outside the thin track, the plain surface shows.
        const QColor rest = pixel(slider, QPoint(260, 16));
        EXPECT_FALSE(colorNear(rest, c.accent, 8));
        EXPECT_FALSE(colorNear(rest, c.surface, 8));
        EXPECT_TRUE(colorNear(pixel(slider, QPoint(260, 4)), c.surface, 1));

        // A press on the track moves the thumb there; while dragging, the
        // value's label floats above the thumb.
        QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(310, 16));
        // The press is 10 pixels short of the right edge and already gives the maximum, so the
        // track ends inside the widget and the press selects the end of the range.
        EXPECT_EQ(slider->value(), 30);
        QWidget *bubble = slider->valueBubble();
        ASSERT_NE(bubble, nullptr);
        EXPECT_EQ(slider->valueLabel(), QStringLiteral("72"));
        // The bubble's geometry is compared in window coordinates. With the slider's top at y =
        // 100, the bubble's bottom edge has to stay above 106, so it may overlap the slider by a
        // few pixels but not cover the thumb.
        const QPoint thumbInWindow = slider->mapTo(window.get(), slider->thumbCenter().toPoint());
        EXPECT_NEAR(bubble->geometry().center().x(), thumbInWindow.x(), 1);
        EXPECT_LT(bubble->geometry().bottom(), slider->mapTo(window.get(), QPoint(0, 0)).y() + 6);
        QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(310, 16));
        // The bubble exists only while it is shown, so the pointer fetched above must not be used
        // after the release.
        EXPECT_EQ(slider->valueBubble(), nullptr);

        // Keyboard focus: a ring around the thumb and the label; a click gives neither.
        const QPoint ring = slider->thumbCenter().toPoint() + QPoint(0, -13);
        other->setFocus(Qt::MouseFocusReason);
        const QColor unfocused = pixel(slider, ring);
        slider->setFocus(Qt::TabFocusReason);
        EXPECT_TRUE(colorNear(pixel(slider, ring), c.accent, 40));
        EXPECT_NE(slider->valueBubble(), nullptr);
        QTest::keyClick(slider, Qt::Key_Left);
        EXPECT_EQ(slider->valueLabel(), QStringLiteral("70"));
        other->setFocus(Qt::MouseFocusReason);
        EXPECT_EQ(slider->valueBubble(), nullptr);
        EXPECT_TRUE(colorNear(pixel(slider, ring), unfocused, 1));
        // Deleting the panel also deletes the slider and the line edit, so the second theme starts
        // with fresh widgets.
        delete panel;
    }
}

// --- SegmentedPills --------------------------------------------------------------

TEST_F(Components, SegmentPressReportsItsValueEvenWhenSelected)
{
    QList<QString> picked;
    using Pills = SegmentedPills<QString>;
    auto *pills = place(new Pills({{QStringLiteral("system"), QStringLiteral("Sistema")},
                                   {QStringLiteral("light"), QStringLiteral("Claro")},
                                   {QStringLiteral("dark"), QStringLiteral("Oscuro")}},
                                  QStringLiteral("light"), [&](const QString &v) { picked.append(v); }),
                        QRect(20, 20, 360, 48));
    // The last segment is pressed, then the one already selected, then the first by keyboard. All
    // three must reach the callback in that order, including the press that changes nothing.
    QTest::mouseClick(pills->segment(2), Qt::LeftButton);
    QTest::mouseClick(pills->segment(1), Qt::LeftButton);
    pills->segment(0)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(pills->segment(0), Qt::Key_Space);
    EXPECT_EQ(picked, (QList<QString>{"dark", "light", "system"}));
    // The value belongs to the caller: pressing does not move the thumb.
    EXPECT_EQ(pills->value(), QStringLiteral("light"));
    // The selected state exposed to assistive tools follows the value held by the control and not
    // the segment pressed last.
    EXPECT_TRUE(pills->segment(1)->isSemanticSelected());
    EXPECT_FALSE(pills->segment(2)->isSemanticSelected());
}

TEST_F(Components, ThumbSitsUnderTheSelectedSegment)
{
    // Alignment runs from -1 at the left to 1 at the right, so three options give -1, 0 and 1.
    // With a single option there is no span to divide, and the result has to be the centre.
    EXPECT_EQ(SegmentedPillsBase::thumbAlignment(0, 1), 0.0);
    const AppColors c = AppColors::light();
    for (int selected = 0; selected < 3; ++selected) {
        SCOPED_TRACE(selected);
        auto *pills = place(new SegmentedPills<int>({{0, QStringLiteral("Hoy")}, {1, QStringLiteral("Esta semana")},
                                                     {2, QStringLiteral("Cuadernos")}},
                                                    selected, {}),
                            QRect(20, 20, 360, 48));
        EXPECT_DOUBLE_EQ(pills->currentThumbAlignment(), -1.0 + selected);
        // Three segments share 360 pixels, so the samples are at x = 10, 130 and 250. Exactly the
        // selected one may show the thumb's colour.
        for (int i = 0; i < 3; ++i) {
            // Sample beside the label, inside the thumb's inset.
            const QColor px = pixel(pills, QPoint(120 * i + 10, 24));
            EXPECT_TRUE(colorNear(px, i == selected ? c.accentSoft : c.surfaceSunken)) << i;
        }
        delete pills;
    }
    // A single option: the thumb spans the whole track.
    auto *one = place(new SegmentedPills<int>({{0, QStringLiteral("Hoy")}}, 0, {}), QRect(20, 20, 360, 48));
    // The points 10 and 350 are close to both ends of the 360 pixel track, so the thumb must cover
    // the full width and not just surround the label.
    EXPECT_TRUE(colorNear(pixel(one, QPoint(10, 24)), c.accentSoft));
    EXPECT_TRUE(colorNear(pixel(one, QPoint(350, 24)), c.accentSoft));
}

TEST_F(Components, SegmentLabelsStayOnOneLineInsideTheirSegments)
{
    struct Case {
        int width;
        QStringList labels;
        bool whole; // every label shown in full
    };
    // Four tabs in 404 pixels leave about 101 each, and two in 150 leave about 75. The first rows
    // may shrink their text but must not lose a letter, while the last has to be cut.
    const Case cases[] = {
        // Four tabs in the column of a window 480 wide, in both languages.
        {404, {"Paso a paso", "Fórmulas", "Practicar", "Mi error"}, true},
        {404, {"Step by step", "Formulas", "Practice", "My mistake"}, true},
        // Too narrow even for the smallest size: cut with an ellipsis.
        {150, {"Iniciar sesión", "Crear cuenta"}, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.labels.join(u'|').toStdString());
        SegmentedPills<int>::Options options;
        for (int i = 0; i < k.labels.size(); ++i)
            options.emplace_back(i, k.labels[i]);
        auto *pills = place(new SegmentedPills<int>(options, 0, {}), QRect(20, 20, k.width, 48));
        settle();
        for (int i = 0; i < k.labels.size(); ++i) {
            const AppText *label = pills->segment(i)->label();
            // Maps the label into the coordinates of the control, the same ones the segment's
            // geometry uses, so that the two rectangles can be compared.
            const QRect inPills(label->mapTo(pills, QPoint()), label->size());
            const QRect segment = pills->segment(i)->geometry();
            EXPECT_TRUE(segment.contains(inPills)) << i;
            // The style actually used for painting, which can have a smaller font than
            // label-large. The line height is still expected to be that of label-large, so tabs
            // with shrunken text stay level with the others.
            const TextStyle painted = label->paintedStyle();
            // One line, as tall as the style's line: nothing wraps or is cut off.
            EXPECT_EQ(label->heightForWidth(label->width()), int(AppType::labelLarge().lineHeight)) << i;
            EXPECT_GE(label->height(), int(AppType::labelLarge().lineHeight)) << i;
            EXPECT_LE(TextBlock(label->paintedText(), painted).naturalWidth(), label->width()) << i;
            EXPECT_GE(painted.font.pixelSize(), 11) << i;
            if (k.whole)
                EXPECT_EQ(label->paintedText(), k.labels[i]);
            else
                EXPECT_TRUE(label->paintedText().endsWith(u'…')) << label->paintedText().toStdString();
        }
        delete pills;
    }
    // Where the label fits it keeps the label-large size.
    auto *roomy = place(new SegmentedPills<int>({{0, QStringLiteral("Hoy")}, {1, QStringLiteral("Semana")}}, 0, {}),
                        QRect(20, 20, 360, 48));
    settle();
    EXPECT_EQ(roomy->segment(1)->label()->paintedStyle().font.pixelSize(), AppType::labelLarge().font.pixelSize());
}

TEST_F(Components, ThumbSlidesToANewValue)
{
    AppMotion::setAnimationsDisabled(false);
    auto *pills = place(new SegmentedPills<int>({{0, QStringLiteral("Hoy")}, {1, QStringLiteral("Cuadernos")}}, 0, {}),
                        QRect(20, 20, 360, 48));
    // The value changes at once and only the thumb takes time. The first wait has to catch it
    // strictly between -1 and 1, which a plain jump would fail, and the second waits for it to
    // arrive at exactly 1.
    pills->setValue(1);
    EXPECT_EQ(pills->value(), 1);
    EXPECT_TRUE(test_env::waitUntil([&] {
        const qreal a = pills->currentThumbAlignment();
        return a > -1 && a < 1;
    }, 2000));
    EXPECT_TRUE(test_env::waitUntil([&] { return pills->currentThumbAlignment() == 1.0; }, 2000));
}

// --- Messages, pills, headings ------------------------------------------------------

TEST_F(Components, InlineMessageShowsItsActionOnlyWithALabel)
{
    struct Case {
        const char *name;
        QString label;
        bool withAction;
        bool button;
    };
    // The label decides whether there is a button: an action without a label gives none, since
    // there would be nothing to write on it.
    const Case cases[] = {{"label and action", QStringLiteral("Reintentar"), true, true},
                          {"action without label", QString(), true, false},
                          {"neither", QString(), false, false}};
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        int actions = 0;
        std::function<void()> act;
        if (tc.withAction)
            act = [&] { ++actions; };
        auto *m = place(new InlineMessage(QStringLiteral("No se pudieron importar las imágenes."), MessageTone::error,
                                          tc.label, act),
                        QRect(20, 20, 400, 120));
        // actionButton() returns null when no button was made, so the click below depends on the
        // same check.
        EXPECT_EQ(m->actionButton() != nullptr, tc.button);
        if (m->actionButton()) {
            QTest::mouseClick(m->actionButton(), Qt::LeftButton);
            EXPECT_EQ(actions, 1);
        }
        delete m;
    }
}

TEST_F(Components, InlineMessageTonesPaintTheirSoftFillAndIcon)
{
    const AppColors c = AppColors::light();
    const std::tuple<MessageTone, QColor, QColor> cases[] = {
        {MessageTone::info, c.accentSoft, c.accent},
        {MessageTone::success, c.successSoft, c.success},
        {MessageTone::warning, c.warningSoft, c.warning},
        {MessageTone::error, c.dangerSoft, c.danger},
    };
    for (const auto &[tone, fill, ink] : cases) {
        auto *m = place(new InlineMessage(QStringLiteral("Listo sin conexión"), tone), QRect(20, 20, 400, 80));
        // Eight pixels from the left edge and at half height, which is beside the icon and
        // therefore shows the plain fill.
        EXPECT_TRUE(colorNear(pixel(m, QPoint(8, 40)), fill)) << int(tone);
        // The icon (16..38, 16..38) is drawn in the tone's colour.
        const QImage img = m->grab().toImage().copy(16, 16, 22, 22);
        // Counts the pixels in the icon's 22 by 22 crop that are close to the tone's colour. More
        // than 10 are enough to prove the colour without tying the test to the shape of the icon.
        int inked = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                inked += near(img.pixelColor(x, y), ink, 20);
        EXPECT_GT(inked, 10) << int(tone);
        delete m;
    }
}

TEST_F(Components, StatusPillFillsWithItsToneAtTenPercent)
{
    const AppColors c = AppColors::light();
    auto *pill = place(new StatusPill(QStringLiteral("Guardando…"), StatusTone::warning), QRect(20, 20, 0, 0));
    // The width depends on the text, so the pill is placed with an empty size and then takes its
    // own size hint. The first sample is counted from the right end, where neither dot nor label
    // is drawn.
    pill->resize(pill->sizeHint());
    EXPECT_EQ(pill->height(), 32);
    EXPECT_TRUE(colorNear(pixel(pill, QPoint(pill->width() - 6, 16)), blend(c.warning, c.background, 0.10)));
    // The dot.
    EXPECT_TRUE(colorNear(pixel(pill, QPoint(15, 16)), c.warning));
}

TEST_F(Components, HeadingsAndLabelsTranslateAndUpperCase)
{
    int actions = 0;
    auto *header = place(new SectionHeader(QStringLiteral("Cuadernos"), QStringLiteral("Esta semana"),
                                           QStringLiteral("Ver todo"), [&] { ++actions; }),
                         QRect(20, 20, 500, 100));
    // A header built from a title alone has to leave out the optional parts, so both accessors
    // return null instead of empty widgets.
    auto *plain = place(new SectionHeader(QStringLiteral("Cuadernos")), QRect(20, 130, 500, 80));
    auto *eyebrow = place(new Eyebrow(QStringLiteral("Nuevo: trae tu material")), QRect(20, 220, 300, 22));
    EXPECT_EQ(header->eyebrowText()->shownText(), QStringLiteral("ESTA SEMANA"));
    EXPECT_EQ(eyebrow->shownText(), QStringLiteral("NUEVO: TRAE TU MATERIAL"));
    EXPECT_EQ(plain->actionButton(), nullptr);
    EXPECT_EQ(plain->eyebrowText(), nullptr);
    ASSERT_NE(header->actionButton(), nullptr);
    EXPECT_EQ(header->actionButton()->fields().variant, AppButtonVariant::ghost);
    QTest::mouseClick(header->actionButton(), Qt::LeftButton);
    EXPECT_EQ(actions, 1);

    // The widgets already on screen have to change in place. Upper-casing must come after
    // translation: "Esta semana" is looked up as written, becomes "This week" and is then shown as
    // "THIS WEEK".
    app_language::appLanguage().setValue(QStringLiteral("en"));
    EXPECT_EQ(header->eyebrowText()->shownText(), QStringLiteral("THIS WEEK"));
    EXPECT_EQ(header->titleText()->shownText(), QStringLiteral("Notebooks"));
    EXPECT_EQ(header->actionButton()->shownLabel(), QStringLiteral("Show all"));
    EXPECT_EQ(eyebrow->shownText(), QStringLiteral("NEW: BRING YOUR MATERIAL"));
}

TEST_F(Components, HeroCardRunsItsActionsAndNumbersItsSteps)
{
    int started = 0;
    auto *steps = new StepsRow({QStringLiteral("Elige páginas"), QStringLiteral("Practica con preguntas"),
                                QStringLiteral("Repasa cada día")});
    auto *start = new AppButton(QStringLiteral("Empieza aquí"), [&] { ++started; });
    start->setObjectName(QStringLiteral("hero-start"));
    auto *hero = new HeroCard(QStringLiteral("Cómo usar Velora"),
                              QStringLiteral("Convierte este cuaderno en resumen, cuestionario y fichas con IA."),
                              {start}, steps);
    auto *box = place(new QWidget, QRect(0, 0, 800, 600));
    auto *l = new QVBoxLayout(box);
    l->addWidget(hero);
    l->addStretch(1);
    // Lets pending layout work run, so that the hero card has its final geometry before it is
    // clicked and sampled.
    QTest::qWait(0);
    QTest::mouseClick(window->findChild<AppButton *>(QStringLiteral("hero-start")), Qt::LeftButton);
    EXPECT_EQ(started, 1);
    // An assertion and not an expectation, because the next check indexes into the list and must
    // not run if it is shorter.
    ASSERT_EQ(steps->stepTexts().size(), 3);
    // The steps follow each other on one line when there is room.
    EXPECT_LT(steps->stepTexts()[0]->mapTo(box, QPoint()).x(), steps->stepTexts()[1]->mapTo(box, QPoint()).x());
    EXPECT_TRUE(colorNear(pixel(hero, QPoint(6, hero->height() / 2)), AppColors::light().accentSoft));
}

// --- Language and appearance --------------------------------------------------------

TEST_F(Components, LanguageSwitchRetranslatesShownComponentsInPlace)
{
    auto *box = place(new QWidget, QRect(0, 0, 800, 600));
    auto *l = new QVBoxLayout(box);
    auto *text = new AppText(QStringLiteral("Importar"));
    auto *button = new AppButton(QStringLiteral("Guardar"), [] {});
    auto *pill = new StatusPill(QStringLiteral("Guardando…"), StatusTone::accent);
    auto *message = new InlineMessage(QStringLiteral("Listo sin conexión"), MessageTone::success,
                                      QStringLiteral("Reintentar"), [] {});
    auto *pills = new SegmentedPills<int>({{0, QStringLiteral("Claro")}, {1, QStringLiteral("Oscuro")}}, 0, {});
    auto *steps = new StepsRow({QStringLiteral("Elige páginas")});
    // The list type is spelled out because the pointers have different classes, and a plain braced
    // list could not deduce a common one.
    for (QWidget *w : std::initializer_list<QWidget *>{text, button, pill, message, pills, steps})
        l->addWidget(w);
    QTest::qWait(0);

    // Reads the texts anew from the same widget pointers on every call, so comparing the results
    // shows that the widgets were retranslated and not rebuilt.
    const auto shown = [&] {
        return QStringList{text->shownText(),
                           button->shownLabel(),
                           pill->shownLabel(),
                           message->messageText()->shownText(),
                           message->actionButton()->shownLabel(),
                           pills->segment(0)->shownLabel(),
                           pills->segment(1)->shownLabel(),
                           steps->stepTexts()[0]->shownText()};
    };
    const QStringList spanish{"Importar", "Guardar", "Guardando…", "Listo sin conexión",
                              "Reintentar", "Claro", "Oscuro", "Elige páginas"};
    EXPECT_EQ(shown(), spanish);
    // Kept from the Spanish label. A button that cached its measured text would still report this
    // width after "Guardar" has become "Save".
    const int buttonWidth = button->sizeHint().width();

    app_language::appLanguage().setValue(QStringLiteral("en"));
    EXPECT_EQ(shown(), (QStringList{"Import", "Save", "Saving…", "Ready offline", "Retry", "Light", "Dark",
                                    "Choose pages"}));
    EXPECT_NE(button->sizeHint().width(), buttonWidth); // re-measured for the new label
    EXPECT_EQ(button->semanticLabel(), QStringLiteral("Save"));

    // Going back has to restore the exact Spanish texts, so a component must keep its source
    // string and not overwrite it with the translation.
    app_language::appLanguage().setValue(QStringLiteral("es"));
    EXPECT_EQ(shown(), spanish);
}

TEST_F(Components, AppearanceSwitchRecoloursShownComponents)
{
    // Ties the theme to the appearance setting. It comes first because the test changes only that
    // setting from here on and expects the colours to follow.
    theme::followAppearance();
    appearance::appAppearance().setValue(appearance::ThemeMode::light);
    auto *card = place(new AppCard(new AppText(QStringLiteral("Cuadernos"))), QRect(100, 100, 300, 120));
    auto *button = place(new AppButton(QStringLiteral("Guardar"), [] {}), QRect(100, 300, 200, 48));
    EXPECT_TRUE(colorNear(pixel(card, QPoint(150, 100)), AppColors::light().surface));
    EXPECT_TRUE(colorNear(pixel(button, QPoint(14, 24)), AppColors::light().accent));

    appearance::appAppearance().setValue(appearance::ThemeMode::dark);
    // Read right after the switch with no wait, so the colours have to change at once in this
    // part. The window's own palette has to follow as well, not just the components.
    EXPECT_TRUE(colorNear(pixel(card, QPoint(150, 100)), AppColors::dark().surface));
    EXPECT_TRUE(colorNear(pixel(button, QPoint(14, 24)), AppColors::dark().accent));
    EXPECT_EQ(window->palette().color(QPalette::Window), AppColors::dark().background);

    // With animations on, the colours pass through the blend of both sets.
    AppMotion::setAnimationsDisabled(false);
    appearance::appAppearance().setValue(appearance::ThemeMode::light);
    EXPECT_EQ(AppColorContext::colors(card), AppColors::dark()); // the animation has not advanced yet
    // Set inside the polling function below when the card's colours equal neither complete set.
    // Without it, the wait would also accept a direct jump from dark to light.
    bool sawBlend = false;
    EXPECT_TRUE(test_env::waitUntil([&] {
        const AppColors now = AppColorContext::colors(card);
        if (!(now == AppColors::dark()) && !(now == AppColors::light()))
            sawBlend = true;
        return now == AppColors::light();
    }, 2000));
    EXPECT_TRUE(sawBlend);
    EXPECT_TRUE(colorNear(pixel(card, QPoint(150, 100)), AppColors::light().surface));
    // The setting belongs to the whole application, so it goes back to following the system once
    // the checks are done.
    appearance::appAppearance().setValue(appearance::ThemeMode::system);
}

} // namespace
