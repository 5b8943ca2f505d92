/*
 * Runs a navigator inside a test window and checks its stack of pages: what pushing, popping,
 * replacing or destroying a route does to the depth, the page on top and the awaiting caller, and
 * how Escape, Tab and the transitions behave. Most tests push through collect, which stores the
 * awaited result and then raises a flag. An awaiter resumes from the event loop, so a test closes
 * the route and then waits for that flag before it reads the result. The last two tests need no
 * window and compare transition frames with worked numbers.
 */
#include "support/test_env.h"
#include "ui/widget_fixture.h"

#include "ui/navigator.h"
#include "ui/components/app_button.h"
#include "ui/components/icon_button.h"
#include "ui/page_transitions.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <functional>
#include <utility>

namespace {

// The fixture starts with one route, home, so depth() is 1 before a test pushes anything, and a
// test that closes all it opened ends at 1 again.
class NavigatorTest : public UiTest {
protected:
    void SetUp() override
    {
        // The base set-up runs first because the navigator is placed at the size of the window,
        // which belongs to the base fixture.
        UiTest::SetUp();
        home = new QWidget;
        home->setObjectName(QStringLiteral("home"));
        nav = place(new core::Navigator(home), window->rect());
    }

    QWidget *home = nullptr;
    core::Navigator *nav = nullptr;
};

// Turns an awaitable result into two plain variables a test can poll. A QCoro task starts at once
// and keeps running when the returned object is dropped, so callers ignore the return value. It
// writes through the raw pointers whenever the route closes, so both variables must still exist
// then. The flag is set after the value: whoever sees done can read *out.
template<class T>
QCoro::Task<> collect(QCoro::Task<std::optional<T>> task, std::optional<T> *out, bool *done)
{
    *out = co_await task;
    *done = true;
}

// A screen that opens a route and, when its result comes, writes it into its
// own label (a widget of its own); it must not do so once it is gone.
class Screen : public QWidget {
public:
    QString shown;
    // Points to a counter owned by the test, so the count can still be read after the screen has
    // been deleted.
    int *actionsAfterAwait = nullptr;

    QCoro::Task<> openPicker(QWidget *picker)
    {
        // The wait is bound to this screen, and alive tells whether it still exists on resuming.
        // Nothing may touch a member before that check, since the coroutine can outlive the object
        // it was called on.
        auto [alive, picked] = co_await core::awaitFor(this, core::Navigator::of(this)->push<QString>(picker));
        if (!alive)
            co_return;
        ++*actionsAfterAwait;
        // A picker closed without a QString leaves picked empty, which shows as "(none)" rather
        // than keeping the previous text.
        shown = picked.value_or(QStringLiteral("(none)"));
    }
};

TEST_F(NavigatorTest, PushCompletesWithThePoppedResult)
{
    std::optional<int> result;
    bool done = false;
    auto *page = new QWidget;
    collect(nav->push<int>(page), &result, &done);
    // The push takes effect before collect returns, so depth, top and visibility are checked
    // without waiting.
    EXPECT_EQ(nav->depth(), 2);
    EXPECT_EQ(nav->top(), page);
    EXPECT_TRUE(page->isVisible());
    EXPECT_FALSE(home->isVisible());

    // A QPointer turns null when its widget is deleted, which lets the wait below cover two things
    // that follow the pop: the awaiter resuming and the page being destroyed.
    QPointer<QWidget> gone(page);
    EXPECT_TRUE(nav->pop(42));
    EXPECT_TRUE(test_env::waitUntil([&] { return done && !gone; }));
    EXPECT_EQ(result, 42);
    EXPECT_EQ(nav->top(), home);
    EXPECT_TRUE(home->isVisible());

    // The home route stays whatever happens.
    EXPECT_FALSE(nav->pop(1));
    // Removing home is refused just as popping it is, so the stack cannot become empty by either
    // way.
    EXPECT_FALSE(nav->removeRoute(home));
    EXPECT_EQ(nav->depth(), 1);
}

TEST_F(NavigatorTest, EscapeClosesThePageOnTopAsItsBackButtonDoes)
{
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // Starts with a value so that finding nullopt later proves the awaiter wrote it, and not that
    // nothing happened.
    std::optional<int> result = 1;
    bool done = false;
    auto *page = new QWidget;
    collect(nav->push<int>(page), &result, &done);
    settle();
    // The keyboard goes to the page shown, wherever it was before.
    ASSERT_TRUE(page->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == page);
    through_window::key(window.get(), Qt::Key_Escape);
    EXPECT_TRUE(test_env::waitUntil([&] { return done; }));
    EXPECT_EQ(result, std::nullopt);
    EXPECT_EQ(nav->depth(), 1);
    // With nothing focused (a button that had the focus was disabled while it
    // worked), Escape reaches the window itself and still goes back.
    collect(nav->push<int>(new QWidget), &result, &done);
    settle();
    // The flag is still true from the first page; without this reset the wait below would succeed
    // before Escape had any effect.
    done = false;
    if (QWidget *focused = QApplication::focusWidget())
        focused->clearFocus();
    ASSERT_EQ(QApplication::focusWidget(), nullptr);
    // The key is sent straight to the window, as no widget has the focus to receive it.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_TRUE(test_env::waitUntil([&] { return done; }));
    EXPECT_EQ(nav->depth(), 1);
    // On the home route Escape does nothing.
    QTest::keyClick(home, Qt::Key_Escape);
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_TRUE(home->isVisible());
}

// A page holding an input of its own (a box being written) until Escape ends it.
class HoldingPage : public QWidget, public core::InputHolder {
public:
    bool holding = false;
    // Returns whether there was something to end and clears it in the same step: the first Escape
    // gets true and the page stays, the next gets false and the page may be left.
    bool endInput() override { return std::exchange(holding, false); }
};

// Each case prepares some input in progress and says how many Escapes it takes to leave. One
// Escape undoes one layer: the selection first, then the typing, then the page itself.
TEST_F(NavigatorTest, EscapeEndsWhatIsInProgressOnThePageBeforeItLeavesIt)
{
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    struct Case {
        const char *what;
        int escapesToLeave;                             // counting the last one, that leaves
        std::function<void(HoldingPage *page)> prepare; // the input in progress
    };
    const Case cases[] = {
        {"typing in a field", 2,
         [](HoldingPage *page) {
             auto *field = new QLineEdit(page);
             field->show();
             field->setFocus(Qt::MouseFocusReason);
             QTest::keyClicks(field, QStringLiteral("hola"));
         }},
        {"a selection in a field, then its typing", 3,
         [](HoldingPage *page) {
             auto *field = new QLineEdit(QStringLiteral("hola"), page);
             field->show();
             field->setFocus(Qt::MouseFocusReason);
             field->selectAll();
         }},
        {"a selection in a text of several lines, then its typing", 3,
         [](HoldingPage *page) {
             auto *text = new QPlainTextEdit(QStringLiteral("una línea\notra"), page);
             text->show();
             text->setFocus(Qt::MouseFocusReason);
             text->selectAll();
         }},
        {"an input the page holds", 2, [](HoldingPage *page) { page->holding = true; }},
        {"nothing", 1, [](HoldingPage *) {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<int> result = 1;
        bool done = false;
        auto *page = new HoldingPage;
        collect(nav->push<int>(page), &result, &done);
        settle();
        // Runs after the page is pushed and settled, because the input has to take the focus from
        // a page already on show.
        c.prepare(page);
        // Presses one Escape fewer than the count, and the page must survive each. With 3, i = 1
        // drops the selection and i = 2 ends the typing; the press after the loop leaves. With 1
        // the loop is skipped.
        for (int i = 1; i < c.escapesToLeave; ++i) {
            through_window::key(window.get(), Qt::Key_Escape);
            settle();
            ASSERT_EQ(nav->top(), page) << "left at Escape " << i;
        }
        EXPECT_FALSE(page->holding);
        // Only the cases that made a field have one to find; for the others findChild gives null
        // and the checks are skipped.
        if (auto *field = page->findChild<QLineEdit *>()) {
            EXPECT_FALSE(field->hasFocus());
            EXPECT_FALSE(field->hasSelectedText());
            EXPECT_EQ(field->text(), QStringLiteral("hola")); // what was typed stays
        }
        // Ending the input must remove both the focus and the selection, as a leftover of either
        // would cost another Escape.
        if (auto *text = page->findChild<QPlainTextEdit *>())
            EXPECT_FALSE(text->hasFocus() || text->textCursor().hasSelection());
        through_window::key(window.get(), Qt::Key_Escape);
        EXPECT_TRUE(test_env::waitUntil([&] { return done; }));
        EXPECT_EQ(nav->depth(), 1);
    }
}

TEST_F(NavigatorTest, EscapeOnAPageWithItsOwnBackArrowDoesWhatTheArrowDoes)
{
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // A page whose arrow asks before it leaves (here: counts the asks and
    // stays); a hidden arrow of an old bar and a disabled one are not its arrow.
    int asked = 0, stale = 0;
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    // Has the same icon and label as the real arrow and comes before it in the layout, so a search
    // that took the first match would raise stale instead of asked.
    auto *old = new IconButton(QStringLiteral("arrow_back"), QStringLiteral("Atrás"), [&] { ++stale; });
    auto *off = new IconButton(QStringLiteral("arrow_back"), QStringLiteral("Atrás"), [&] { ++stale; });
    auto *back = new IconButton(QStringLiteral("arrow_back"), QStringLiteral("Atrás"), [&] { ++asked; });
    auto *other = new IconButton(QStringLiteral("close"), QStringLiteral("Cerrar"), [&] { ++stale; });
    layout->addWidget(old);
    layout->addWidget(off);
    layout->addWidget(other);
    layout->addWidget(back);
    old->hide();
    off->setEnabled(false);
    auto *field = new QLineEdit(page);
    layout->addWidget(field);
    std::optional<int> result = 1;
    bool done = false;
    collect(nav->push<int>(page), &result, &done);
    settle();
    field->setFocus(Qt::MouseFocusReason);
    through_window::key(window.get(), Qt::Key_Escape); // ends the typing
    settle();
    EXPECT_EQ(asked, 0);
    through_window::key(window.get(), Qt::Key_Escape);
    settle();
    // The arrow's handler only counts and does not pop, so the page must still be on top: Escape
    // ran the handler instead of closing the route.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(stale, 0);
    ASSERT_EQ(nav->top(), page);
    EXPECT_FALSE(done);

    // Without a shown arrow the page is popped, as before.
    back->hide();
    // Of the three back arrows two are now hidden and one is disabled, so none qualifies and
    // Escape falls back to popping. The count of asks stays at 1.
    through_window::key(window.get(), Qt::Key_Escape);
    EXPECT_TRUE(test_env::waitUntil([&] { return done; }));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(stale, 0);
    EXPECT_EQ(nav->depth(), 1);
}

TEST_F(NavigatorTest, TabOnAPageFollowsItsReadingOrderNotTheOrderItsViewsWereMade)
{
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // Views made bottom rows first, and right before left in the top row:
    // Qt's own order would go from left to the middle row.
    auto *page = new QWidget;
    auto *rows = new QVBoxLayout(page);
    auto *top = new QHBoxLayout;
    rows->addLayout(top);
    // The fields are made without a parent; adding them to the page's layouts gives them one. The
    // names let the visited order be compared as text.
    const auto field = [](const char *name) {
        auto *f = new QLineEdit;
        f->setObjectName(QString::fromLatin1(name));
        return f;
    };
    QLineEdit *bottom = field("bottom");
    QLineEdit *right = field("right");
    QLineEdit *left = field("left");
    QLineEdit *middle = field("middle");
    rows->addWidget(middle);
    rows->addWidget(bottom);
    top->addWidget(right);
    // Inserted at position 0, left stands before right on screen although it was both made and
    // added after it.
    top->insertWidget(0, left);
    std::optional<int> result;
    bool done = false;
    collect(nav->push<int>(page), &result, &done);
    settle();
    left->setFocus(Qt::MouseFocusReason);
    // The forward list begins with the field already focused, so four Tabs over four fields give
    // five names, the last one wrapping round to left.
    QStringList forward{left->objectName()}, backward;
    for (int i = 0; i < 4; ++i) {
        through_window::key(window.get(), Qt::Key_Tab);
        forward << QApplication::focusWidget()->objectName();
    }
    EXPECT_EQ(forward, (QStringList{"left", "right", "middle", "bottom", "left"}));
    // Starts from left, where the Tabs ended, so the first step back wraps to bottom. The start is
    // not recorded here, hence four names and not five.
    for (int i = 0; i < 4; ++i) {
        through_window::key(window.get(), Qt::Key_Backtab, Qt::ShiftModifier);
        backward << QApplication::focusWidget()->objectName();
    }
    EXPECT_EQ(backward, (QStringList{"bottom", "middle", "right", "left"}));
}

TEST_F(NavigatorTest, PopWithoutAValueOrOfAnotherTypeGivesNone)
{
    // An empty any and one holding a QString must look the same to a caller that asked for an int:
    // no value, and no exception or hang. The 7 in result shows that it was overwritten.
    for (std::any value : {std::any(), std::any(QStringLiteral("text"))}) {
        std::optional<int> result = 7;
        bool done = false;
        collect(nav->push<int>(new QWidget), &result, &done);
        nav->pop(value);
        EXPECT_TRUE(test_env::waitUntil([&] { return done; }));
        EXPECT_FALSE(result.has_value());
    }
}

TEST_F(NavigatorTest, NestedRoutesReturnToTheirOwnCallers)
{
    // The first route's button opens a second route and pops itself with
    // that route's answer doubled.
    auto *first = new QWidget;
    auto *second = new QWidget;
    std::optional<int> outer, inner;
    bool outerDone = false, innerDone = false;
    auto *open = new AppButton(QStringLiteral("Importar"), [&] {
        // The coroutine takes what it needs as parameters and captures nothing. Parameters are
        // copied into the coroutine's frame, while captures would live in this temporary lambda,
        // which is gone once the call has returned at its first suspension.
        [](core::Navigator *nav, QWidget *first, QWidget *second, std::optional<int> *inner,
           bool *innerDone) -> QCoro::Task<> {
            QPointer<QWidget> self(first);
            *inner = co_await nav->push<int>(second);
            *innerDone = true;
            // Pops only if the first page still exists and the second gave a value. The caller of
            // the first route then gets 21 * 2 = 42.
            if (self && *inner)
                core::Navigator::of(self)->pop(**inner * 2);
        }(nav, first, second, &inner, &innerDone);
    });
    open->setObjectName(QStringLiteral("open-second"));
    (new QVBoxLayout(first))->addWidget(open);

    collect(nav->push<int>(first), &outer, &outerDone);
    QTest::mouseClick(first->findChild<AppButton *>(QStringLiteral("open-second")), Qt::LeftButton);
    EXPECT_EQ(nav->depth(), 3);
    EXPECT_EQ(core::Navigator::of(second), nav);
    // Answers just the inner push. The resumed coroutine then pops the first route, so waiting for
    // outerDone covers both results.
    core::Navigator::of(second)->pop(21);
    EXPECT_TRUE(test_env::waitUntil([&] { return outerDone; }));
    EXPECT_EQ(inner, 21);
    EXPECT_EQ(outer, 42);
    EXPECT_EQ(nav->depth(), 1);
}

TEST_F(NavigatorTest, RouteClosedWhileAwaitedGivesNone)
{
    struct Case {
        const char *name;
        std::function<void(core::Navigator *, QWidget *lower, QWidget *upper)> close;
    };
    const Case cases[] = {
        {"lower route removed under another",
         [](core::Navigator *n, QWidget *lower, QWidget *) { n->removeRoute(lower); }},
        {"lower route destroyed by its owner", [](core::Navigator *, QWidget *lower, QWidget *) { delete lower; }},
        {"top route destroyed", [](core::Navigator *, QWidget *, QWidget *upper) { delete upper; }},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        auto *lower = new QWidget;
        auto *upper = new QWidget;
        // Both start at 1 so that an empty result can come only from the closed route.
        std::optional<int> lowerResult = 1, upperResult = 1;
        bool lowerDone = false, upperDone = false;
        collect(nav->push<int>(lower), &lowerResult, &lowerDone);
        collect(nav->push<int>(upper), &upperResult, &upperDone);
        tc.close(nav, lower, upper);
        // Home, lower and upper made three; closing one leaves two at once, whichever of them went
        // and by whatever means.
        EXPECT_EQ(nav->depth(), 2);
        EXPECT_TRUE(test_env::waitUntil([&] { return lowerDone || upperDone; }));
        // Noted now because both flags are true after the next pop, and it would no longer be
        // known which route was closed first. It is true for the two cases that close lower and
        // false for the one that deletes upper.
        const bool lowerClosed = lowerDone;
        EXPECT_FALSE(lowerClosed ? lowerResult.has_value() : upperResult.has_value());
        // The route left is shown and can still be popped with a result.
        EXPECT_TRUE(nav->top()->isVisible());
        nav->pop(5);
        EXPECT_TRUE(test_env::waitUntil([&] { return lowerDone && upperDone; }));
        // The surviving route must get the 5: upper if lower was closed, lower otherwise. Closing
        // one route must not answer the other's caller.
        EXPECT_EQ(lowerClosed ? upperResult : lowerResult, 5);
        EXPECT_EQ(nav->depth(), 1);
    }
}

TEST_F(NavigatorTest, CallerGoneBeforeTheResultDoesNothing)
{
    int actions = 0;
    auto *screen = new Screen;
    screen->actionsAfterAwait = &actions;
    nav->push<>(screen);

    // Alive caller: the result lands in its view.
    auto *picker = new QWidget;
    screen->openPicker(picker);
    nav->pop(QStringLiteral("Claro"));
    EXPECT_TRUE(test_env::waitUntil([&] { return actions == 1; }));
    EXPECT_EQ(screen->shown, QStringLiteral("Claro"));

    // The caller's screen is destroyed while its picker is still open.
    auto *picker2 = new QWidget;
    screen->openPicker(picker2);
    // Removes the screen from beneath its picker, so the picker stays on top and can still be
    // popped with a value nobody is left to use.
    nav->removeRoute(screen);
    EXPECT_TRUE(test_env::waitUntil([&] { return nav->depth() == 2 && nav->top() == picker2; }));
    QTest::qWait(10); // the screen's deletion runs
    nav->pop(QStringLiteral("Oscuro"));
    QTest::qWait(20);
    // The count stays at 1 from the first picker: the second call did not get past its alive
    // check, so no member of the deleted screen was touched.
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(nav->depth(), 1);
}

TEST_F(NavigatorTest, NavigatorDestroyedWhileAwaitedGivesNone)
{
    std::optional<int> result = 3;
    bool done = false;
    collect(nav->push<int>(new QWidget), &result, &done);
    // Destroying the navigator must complete the awaits still pending, or done would never be set.
    // From here on the test reads only its own locals, as nav no longer points to a live object.
    delete nav;
    EXPECT_TRUE(test_env::waitUntil([&] { return done; }));
    EXPECT_FALSE(result.has_value());
}

TEST_F(NavigatorTest, RouteChangesAnimateWithThePageTransition)
{
    AppMotion::setAnimationsDisabled(false);
    std::optional<int> result;
    bool done = false;
    collect(nav->push<int>(new QWidget), &result, &done);
    // The transition is already running when the push returns, and likewise after the pop below;
    // the waits then cover its end.
    EXPECT_TRUE(nav->isTransitioning());
    EXPECT_TRUE(test_env::waitUntil([&] { return !nav->isTransitioning(); }, 3000));
    nav->pop(1);
    EXPECT_TRUE(nav->isTransitioning());
    EXPECT_TRUE(test_env::waitUntil([&] { return done && !nav->isTransitioning(); }, 3000));
    EXPECT_EQ(result, 1);

    AppMotion::setAnimationsDisabled(true);
    // Cleared because the first round left it true, which would make the last wait pass without
    // the second route's result.
    done = false;
    collect(nav->push<int>(new QWidget), &result, &done);
    // With animations disabled a route change is complete within the call, so no wait is needed to
    // see the navigator at rest.
    EXPECT_FALSE(nav->isTransitioning());
    nav->pop(2);
    EXPECT_FALSE(nav->isTransitioning());
    EXPECT_TRUE(test_env::waitUntil([&] { return done; }));
}

TEST_F(NavigatorTest, ReplaceKeepsThePlaceAndTheAwaiterOfTheRoute)
{
    std::optional<int> result;
    bool done = false;
    auto *first = new QWidget;
    collect(nav->push<int>(first), &result, &done);
    auto *above = new QWidget;
    (void)nav->push(above);
    auto *second = new QWidget;
    QPointer<QWidget> gone(first);

    // The replaced route was under another: the one on top stays on top.
    EXPECT_TRUE(nav->replaceRoute(first, second));
    // The replaced page is deleted, yet its route is not closed: the caller's await goes on, which
    // the next check on done confirms.
    EXPECT_TRUE(test_env::waitUntil([&] { return !gone; }));
    EXPECT_FALSE(done);
    // Still home, the replaced route and the one above: replacing neither adds nor drops a place.
    EXPECT_EQ(nav->depth(), 3);
    EXPECT_EQ(nav->top(), above);
    EXPECT_TRUE(nav->pop());
    EXPECT_EQ(nav->top(), second);
    EXPECT_TRUE(second->isVisible());

    // Popping the new page answers the push of the old one.
    EXPECT_TRUE(nav->pop(5));
    EXPECT_TRUE(test_env::waitUntil([&] { return done; }));
    EXPECT_EQ(result, 5);

    // Neither the home route nor an unknown page can be replaced.
    auto *stray = new QWidget;
    EXPECT_FALSE(nav->replaceRoute(home, stray));
    // The would-be replacement is a child of stray, so when the call refuses it, deleting stray
    // frees both.
    EXPECT_FALSE(nav->replaceRoute(stray, new QWidget(stray)));
    delete stray;
    EXPECT_EQ(nav->depth(), 1);
}

TEST_F(NavigatorTest, TransitionsSnapshotPagesLaidOutAtTheNavigatorsSize)
{
    // A page whose layout puts a dark strip along its right edge: a snapshot
    // taken before the page has its geometry is stretched and misses it.
    auto makePage = [] {
        auto *page = new QWidget;
        page->setAutoFillBackground(true);
        auto *row = new QHBoxLayout(page);
        row->setContentsMargins(0, 0, 0, 0);
        // The stretch takes all the free width and pushes the strip to the right edge, wherever
        // that edge is once the layout has run.
        row->addStretch();
        auto *strip = new QWidget;
        strip->setFixedWidth(10);
        strip->setAutoFillBackground(true);
        QPalette pal = strip->palette();
        pal.setColor(QPalette::Window, Qt::black);
        strip->setPalette(pal);
        row->addWidget(strip);
        return page;
    };
    AppMotion::setAnimationsDisabled(false);
    nav->setGeometry(0, 0, 700, 500);
    std::optional<int> result;
    bool done = false;
    collect(nav->push<int>(makePage()), &result, &done);
    // Samples both sides of the strip's left edge. At 700 wide, with one image pixel per unit, the
    // strip covers 690 to 699: x = 695 must be black and x = 685 must not. The size assertion ends
    // only this lambda, not the test.
    auto check = [&](const QPixmap &shot) {
        ASSERT_EQ(shot.deviceIndependentSize().toSize(), nav->size());
        const QImage img = shot.toImage();
        EXPECT_TRUE(colorNear(img.pixelColor(img.width() - 5, img.height() / 2), Qt::black));
        EXPECT_FALSE(colorNear(img.pixelColor(img.width() - 15, img.height() / 2), Qt::black));
    };
    auto *layer = nav->findChild<NavigatorTransition *>();
    ASSERT_TRUE(layer);
    // On a push, above() is the entering page, which has the strip. The page below is home,
    // without one, so only its size is compared.
    check(layer->above());
    EXPECT_EQ(layer->below().deviceIndependentSize().toSize(), nav->size());
    EXPECT_TRUE(test_env::waitUntil([&] { return !nav->isTransitioning(); }, 3000));

    // Leaving: the page underneath comes back at the navigator's size too,
    // also when the window changed size while it was covered.
    auto *lower = nav->top();
    collect(nav->push<int>(makePage()), &result, &done);
    EXPECT_TRUE(test_env::waitUntil([&] { return !nav->isTransitioning(); }, 3000));
    // Resizes while the lower page is covered. It has to be laid out again at 760 by 540 before
    // its snapshot, or its strip would miss the sample at x = 755.
    nav->setGeometry(0, 0, 760, 540);
    nav->pop(1);
    layer = nav->findChild<NavigatorTransition *>();
    ASSERT_TRUE(layer);
    // On a pop the roles are kept: below() is the page coming back and above() the one leaving.
    // Both came from makePage, so both can be checked for the strip.
    check(layer->below());
    check(layer->above());
    EXPECT_EQ(nav->top(), lower);
    EXPECT_TRUE(test_env::waitUntil([&] { return !nav->isTransitioning(); }, 3000));
    // The route left open completes here (its awaiter resumes from the event
    // loop), while its result's place still exists.
    done = false;
    nav->pop(0);
    EXPECT_TRUE(test_env::waitUntil([&] { return done; }));
}

// A route pushed with the fade-and-scale transition enters over the sweep and
// leaves over the standard duration with it; other routes keep the page
// transition both ways.
TEST_F(NavigatorTest, ARouteKeepsTheTransitionItWasPushedWithBothWays)
{
    AppMotion::setAnimationsDisabled(false);
    nav->setGeometry(0, 0, 700, 500);
    std::optional<int> result;
    bool done = false;
    const auto settled = [&] { return test_env::waitUntil([&] { return !nav->isTransitioning(); }, 10000); };
    // Pops the top route and waits until its awaiter has its result.
    const auto close = [&] {
        // The flag is shared by all the routes here, so it is cleared just before the pop; what
        // sets it next is the route being closed.
        done = false;
        nav->pop(0);
    };
    const auto closed = [&] { return test_env::waitUntil([&] { return done; }, 10000); };
    const struct {
        RouteTransition kind;
        int in, out;
    } cases[] = {
        {RouteTransition::page, AppMotion::sweep, AppMotion::sweep},
        {RouteTransition::fadeScale, AppMotion::sweep, AppMotion::standard},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.kind));
        auto *page = new QWidget;
        collect(nav->push<int>(page, c.kind), &result, &done);
        auto *layer = nav->findChild<NavigatorTransition *>();
        // A missing layer fails the expectation without ending the test, so the open routes are
        // still popped below while the variables their awaiters write to exist.
        EXPECT_TRUE(layer && layer->kind() == c.kind);
        auto *animation = layer ? layer->findChild<QVariantAnimation *>() : nullptr;
        // The duration is read from the running animation, so this must come before the wait for
        // it to end.
        EXPECT_TRUE(animation && animation->duration() == c.in);
        EXPECT_TRUE(settled());
        // A default route above it and back: the page transition.
        collect(nav->push<int>(new QWidget), &result, &done);
        layer = nav->findChild<NavigatorTransition *>();
        EXPECT_TRUE(layer && layer->kind() == RouteTransition::page);
        EXPECT_TRUE(settled());
        close();
        // The default route on top decides this transition, not the page it uncovers, so even in
        // the fade-and-scale case it is the page kind.
        layer = nav->findChild<NavigatorTransition *>();
        EXPECT_TRUE(layer && layer->kind() == RouteTransition::page);
        EXPECT_TRUE(closed());
        EXPECT_TRUE(settled());
        EXPECT_EQ(nav->top(), page);
        close();
        layer = nav->findChild<NavigatorTransition *>();
        EXPECT_TRUE(layer && layer->kind() == c.kind);
        animation = layer ? layer->findChild<QVariantAnimation *>() : nullptr;
        // Only the fade-and-scale case tells the two directions apart: it enters over sweep and
        // leaves over standard, while the page kind uses sweep both ways.
        EXPECT_TRUE(animation && animation->duration() == c.out);
        EXPECT_TRUE(closed());
        EXPECT_TRUE(settled());
    }
    // With reduced motion nothing animates.
    AppMotion::setAnimationsDisabled(true);
    collect(nav->push<int>(new QWidget, RouteTransition::fadeScale), &result, &done);
    EXPECT_FALSE(nav->isTransitioning());
    close();
    EXPECT_TRUE(closed());
}

TEST(FadeScaleTransition, FramesAlongTheRoute)
{
    AppMotion::setAnimationsDisabled(false);
    // Opacity grows evenly with progress, so it is 0.5 at half, while the scale runs from 0.96 to
    // 1 along a curve.
    const PageTransitionFrame start = FadeScaleTransition::build(0), half = FadeScaleTransition::build(0.5),
                              end = FadeScaleTransition::build(1);
    EXPECT_NEAR(start.opacity, 0, 1e-9);
    EXPECT_NEAR(start.scale, 0.96, 1e-9);
    EXPECT_NEAR(half.opacity, 0.5, 1e-9);
    // The standard curve is well past halfway at half the time.
    EXPECT_GT(half.scale, 0.98 + 0.01);
    EXPECT_LT(half.scale, 1.0);
    EXPECT_NEAR(end.opacity, 1, 1e-9);
    EXPECT_NEAR(end.scale, 1, 1e-9);
    for (const PageTransitionFrame &f : {start, half, end})
        EXPECT_EQ(f.dx, 0);
    AppMotion::setAnimationsDisabled(true);
    // With animations disabled even progress 0 gives a fully opaque page, so a page cannot stay
    // invisible for want of an animation.
    EXPECT_EQ(FadeScaleTransition::build(0).opacity, 1);
}

TEST(PaperPageTransitions, FramesAlongTheRoute)
{
    AppMotion::setAnimationsDisabled(false);
    struct Case {
        // The first is the page's own entry, which drives opacity and dx; the second is the
        // progress of a page covering it, which drives the scale.
        qreal progress, secondary;
        qreal opacity, dx, scale;
    };
    // At half of the entry the eased progress is 0.875, which is the opacity; the offset left is
    // 24 * (1 - 0.875) = 3. Half covered, the scale is 1 - 0.02 * 0.5 = 0.99.
    const Case cases[] = {
        {0, 0, 0, 24, 1},
        {0.5, 0, 0.875, 3, 1}, // ease-out-cubic: 1 - 0.5^3
        {1, 0, 1, 0, 1},
        {1, 0.5, 1, 0, 0.99}, // covered: linear in the covering progress
        {1, 1, 1, 0, 0.98},
    };
    for (const Case &c : cases) {
        const PageTransitionFrame f = PaperPageTransitions::buildTransitions(c.progress, c.secondary);
        EXPECT_NEAR(f.opacity, c.opacity, 1e-9) << c.progress << " " << c.secondary;
        EXPECT_NEAR(f.dx, c.dx, 1e-9) << c.progress << " " << c.secondary;
        EXPECT_NEAR(f.scale, c.scale, 1e-9) << c.progress << " " << c.secondary;
    }
    AppMotion::setAnimationsDisabled(true);
    // Combines the two extremes, not entered and fully covered, which in the table above give
    // opacity 0, offset 24 and scale 0.98. With animations disabled the page must be at rest
    // instead.
    const PageTransitionFrame still = PaperPageTransitions::buildTransitions(0, 1);
    EXPECT_EQ(still.opacity, 1);
    EXPECT_EQ(still.dx, 0);
    EXPECT_EQ(still.scale, 1);
}

} // namespace

