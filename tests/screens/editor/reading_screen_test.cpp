// The reading screen and its page study panel, offscreen on a real store:
// tints, keys, the pager, zoom, the panel's container and every way out; the
// panel's states on stored material.
#include "screens/editor/reading_screen.h"

#include "controller.h"
#include "import/import_files.h"
#include "paged_view.h"
#include "screens/editor/editor_screen.h"
#include "storage.h"
#include "study_repository.h"
#include "support/library_samples.h"
#include "support/test_env.h"
#include "support/wait_task.h"
#include "ui/components/app_button.h"
#include "ui/components/app_card.h"
#include "ui/components/app_slider.h"
#include "ui/components/app_text.h"
#include "ui/components/choice_chip.h"
#include "ui/components/icon_button.h"
#include "ui/components/inline_message.h"
#include "ui/components/section_header.h"
#include "ui/components/text_button.h"
#include "ui/navigator.h"
#include "ui/theme.h"
#include "ui/widget_fixture.h"

#include <QApplication>
#include <QDir>
#include <QScrollArea>

using json::Array;
using json::Object;
using library_samples::makeNotebook;
using Option = PageStudyPanel::OptionState;

namespace {

// Shared setup for the tests that need a live screen. A test calls open() to build a controller
// over a store on disk, then read() to push the reading screen on a navigator, and drives it with
// clicks and keys. The order matters because ctl(), book(), read() and store() all dereference the
// controller that open() creates.
class ReadingTest : public UiTest {
protected:
    // The base setup runs first because it provides the window that is resized here. Later numbers
    // rest on this 1100 by 800 size: the decode width of 1100, and a width above 900, where the
    // panel sits beside the pages.
    void SetUp() override
    {
        UiTest::SetUp();
        window->resize(1100, 800);
    }
    // Widgets go first, since the screens were built with a reference to the controller. The flush
    // is then waited for so that pending saves finish while the controller still exists. Tests
    // that loop over cases reset the controller themselves, hence the null check.
    void TearDown() override
    {
        window.reset();
        if (_controller)
            wait_task::wait(_controller->flush());
        _controller.reset();
        UiTest::TearDown();
    }

    // Builds a one-notebook library and hands it to a new controller whose store lives in the test
    // directory. The directory is kept in a member so that a test can open a second store on it
    // and read what was really saved. Calling this again destroys the previous controller, so any
    // navigator built on it must be deleted before.
    NotesController &open(int pages)
    {
        Library library;
        library.notebooks.push_back(makeNotebook(QStringLiteral("Historia"), pages));
        directory = test_env::freshDir(QStringLiteral("reading"));
        _controller = std::make_unique<NotesController>(FileLibraryStore::at(directory), std::move(library));
        return *_controller;
    }
    NotesController &ctl() { return *_controller; }
    NotebookPtr book() { return ctl().library().notebooks.front(); }

    // Pushes the reading screen on the page as the editor does; the result
    // lands in `returned` when it closes.
    ReadingScreen *read(int pageIndex, bool study = false)
    {
        // The home widget is the navigator's bottom route and also the context openReading starts
        // from, so the screen has something to return to when it closes.
        auto *home = new QWidget;
        nav = place(new core::Navigator(home), window->rect());
        // The result outlives the test: a route may close after it ended.
        auto result = std::make_shared<std::optional<NotePagePtr>>();
        // Each call replaces the shared slot, so a result from an earlier case cannot be mistaken
        // for this one. The slot stays empty until the screen closes, which is why tests wait on
        // has_value().
        returned = result;
        (void)keep(reading_screen::openReading(home, ctl(), book(), book()->pages[size_t(pageIndex)], study), result);
        // The cast happens straight after the call, with no event loop in between, so it relies on
        // openReading pushing its route before it first suspends. Only the visibility is waited
        // for.
        auto *screen = qobject_cast<ReadingScreen *>(nav->top());
        EXPECT_NE(screen, nullptr);
        EXPECT_TRUE(test_env::waitUntil([&] { return screen && screen->isVisible(); }));
        settle();
        return screen;
    }
    // A static function with parameters taken by value, so the coroutine frame owns both the task
    // and the slot. Nothing in it refers to the fixture, which may already be gone when the
    // awaited route closes.
    static QCoro::Task<void> keep(QCoro::Task<NotePagePtr> task, std::shared_ptr<std::optional<NotePagePtr>> into)
    {
        NotePagePtr page = co_await std::move(task);
        *into = page;
    }
    // The navigator is given its geometry by hand, so resizing the window alone would leave it at
    // the old size.
    void resizeTo(QSize size)
    {
        window->resize(size);
        nav->setGeometry(window->rect());
        settle();
    }
    // A null widget is reported as a failure, but ASSERT_NE only returns from this helper, so the
    // calling test carries on. The settle afterwards lets the effects of the click show before the
    // next check.
    static void click(QWidget *w)
    {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        settle();
    }
    // Looks among the shown widgets of the whole window, so menu entries such as the tints are
    // found too, wherever they are parented below it.
    template<class W = QWidget>
    W *find(const QString &name) { return shownChild<W>(window.get(), name); }

    // A page slot holding a bundle of the three sections the panel reads.
    void store(const NotePage &page, Object bundle)
    {
        // The signature is a fixed word that does not match the one worked out for a page, so
        // material stored this way counts as out of date. The warning test depends on that.
        Object slot{{"language", "es"}, {"signature", "old"}, {"bundle", std::move(bundle)}};
        StudyRepository::of(ctl())._store(page.id, QStringLiteral("es"), std::move(slot));
    }
    // Builds a question with three fixed options, a, b and c. A null correct id leaves the key out
    // altogether instead of storing an empty one, which gives the case of a question without a
    // known answer.
    static Object quizItem(const char *question, const char *correct, const char *explanation = "")
    {
        Object item{{"question", question},
                    {"options", Array{Object{{"id", "a"}, {"text", "Roma"}}, Object{{"id", "b"}, {"text", "Atenas"}},
                                      Object{{"id", "c"}, {"text", "Cartago"}}}},
                    {"explanation", explanation}};
        if (correct)
            item["correctOptionId"] = correct;
        return item;
    }
    // Mixes good entries with awkward ones on purpose: a plain string among the summary's objects,
    // a question without a correct id, and a card whose answer is the number 300. The panel has to
    // cope with them, and a later check compares the stored bundle with this same value.
    static Object sample()
    {
        return Object{
            {"summary", Object{{"items", Array{Object{{"heading", "La república"}, {"body", "Roma elegía cónsules."}},
                                                "no es un mapa"}}}},
            {"quiz", Object{{"items", Array{quizItem("¿Dónde gobernaban los cónsules?", "a", "Los cónsules eran romanos."),
                                             quizItem("¿Sin respuesta guardada?", nullptr)}}}},
            {"cards", Object{{"items", Array{Object{{"question", "¿Cónsul?"}, {"answer", "Magistrado"}},
                                              Object{{"question", "¿Senado?"}, {"answer", 300}}}}}}};
    }
    // The states of a question's options as drawn (each option carries its state).
    static std::vector<Option> states(PageStudyPanel *panel, int question)
    {
        std::vector<Option> out;
        for (int i = 0;; ++i) {
            auto *o = shownChild<Pressable>(panel, QStringLiteral("reading-option-%1-%2").arg(question).arg(i));
            if (!o)
                return out;
            const auto state = Option(o->property("optionState").toInt());
            // Checked for each option on every call: only an open option may react to a tap, so an
            // answered question cannot be answered again.
            EXPECT_EQ(o->hasOnTap(), state == Option::open);
            out.push_back(state);
        }
    }
    // Clicks the option whatever its state, so it also serves to show that a closed option ignores
    // a tap.
    static void choose(PageStudyPanel *panel, int question, int option)
    {
        click(shownChild<Pressable>(panel, QStringLiteral("reading-option-%1-%2").arg(question).arg(option)));
    }

    QString directory;
    core::Navigator *nav = nullptr;
    std::shared_ptr<std::optional<NotePagePtr>> returned = std::make_shared<std::optional<NotePagePtr>>();
    std::unique_ptr<NotesController> _controller;
};

} // namespace

// Covers the tint rules without any screen: how stored keys map to tints, and what each colour
// matrix does to sample pixels.
TEST(ReadingTint, KeysAndMatrices)
{
    struct KeyCase {
        const char *key;
        ReadingTint tint;
    };
    // Keys are matched exactly, case included, and anything unknown falls back to normal. So
    // "Night" and "sepia" read from a library give the plain page rather than an error.
    for (const KeyCase &c : {KeyCase{"", ReadingTint::normal}, KeyCase{"warm", ReadingTint::warm},
                             KeyCase{"night", ReadingTint::night}, KeyCase{"Night", ReadingTint::normal},
                             KeyCase{"sepia", ReadingTint::normal}}) {
        EXPECT_EQ(reading_tint::of(QString::fromLatin1(c.key)), c.tint) << c.key;
    }
    // The round trip guards the saved setting: a tint whose key did not map back to it would
    // change on the next load.
    for (ReadingTint t : reading_tint::all)
        EXPECT_EQ(reading_tint::of(reading_tint::keyOf(t)), t);
    // Normal has no matrix at all, so callers must check before dereferencing. The two tints below
    // do have one and are dereferenced directly.
    EXPECT_FALSE(reading_tint::matrixOf(ReadingTint::normal));

    struct ColourCase {
        ReadingTint tint;
        QRgb in;
        QRgb out;
    };
    const auto warm = *reading_tint::matrixOf(ReadingTint::warm);
    const auto night = *reading_tint::matrixOf(ReadingTint::night);
    // The expected values come from the matrix rows. For white under night, red is 255 * (0.471 -
    // 1.173 - 0.118) + 229 = 19.9, so 20; for black only the offset of 229 is left. Results
    // outside 0 to 255 are clamped, and the half transparent sample shows that alpha passes
    // through unchanged.
    for (const ColourCase &c : {
             ColourCase{ReadingTint::warm, qRgb(255, 255, 255), qRgb(255, 245, 217)},
             ColourCase{ReadingTint::night, qRgb(255, 255, 255), qRgb(20, 23, 25)},
             ColourCase{ReadingTint::night, qRgb(0, 0, 0), qRgb(229, 232, 234)},
             // A red ink: 0.471*200 - 1.173*30 - 0.118*30 + 229 = 284.5 -> 255, and so on.
             ColourCase{ReadingTint::night, qRgb(200, 30, 30), qRgb(255, 148, 150)},
             ColourCase{ReadingTint::warm, qRgba(0, 100, 200, 128), qRgba(0, 97, 167, 128)},
         }) {
        const QRgb got = reading_tint::apply(c.tint == ReadingTint::warm ? warm : night, c.in);
        // One step of slack per channel allows for rounding, while alpha must match exactly. The
        // input is printed in hexadecimal to tell which sample failed.
        EXPECT_NEAR(qRed(got), qRed(c.out), 1) << std::hex << c.in;
        EXPECT_NEAR(qGreen(got), qGreen(c.out), 1) << std::hex << c.in;
        EXPECT_NEAR(qBlue(got), qBlue(c.out), 1) << std::hex << c.in;
        EXPECT_EQ(qAlpha(got), qAlpha(c.out));
    }
    // The red ink stays the reddest channel: its hue is still recognisable.
    const QRgb red = reading_tint::apply(night, qRgb(200, 30, 30));
    EXPECT_GT(qRed(red), qGreen(red));
    EXPECT_GT(qRed(red), qBlue(red));
}

TEST(ReadingScreenRules, DecodeWidthWideAndZoom)
{
    // The width in device pixels is kept between 400 and 2400. So 300 is raised to 400, 1300 * 2 =
    // 2600 is cut to 2400, and 999 * 1.5 = 1498.5 comes out as 1499.
    for (auto [width, ratio, decode] : {std::tuple{1200, 1.0, 1200}, std::tuple{300, 1.0, 400},
                                        std::tuple{1300, 2.0, 2400}, std::tuple{999, 1.5, 1499}})
        EXPECT_EQ(reading_screen::decodeWidth(width, ratio), decode) << width << "x" << ratio;
    EXPECT_FALSE(reading_screen::isWide(899));
    EXPECT_TRUE(reading_screen::isWide(900));
    // A double tap doubles around the tapped point, which stays where it was.
    const QTransform zoom = reading_screen::doubleTapZoom(QPointF(120, 80));
    // The tapped point maps to itself, and a point 10 to its right ends 20 to its right: 120 + 2 *
    // 10 = 140. Without a point the scaling is around the origin, so (10, 10) goes to (20, 20).
    EXPECT_EQ(zoom.map(QPointF(120, 80)), QPointF(120, 80));
    EXPECT_EQ(zoom.map(QPointF(130, 80)), QPointF(140, 80));
    EXPECT_EQ(reading_screen::doubleTapZoom(std::nullopt).map(QPointF(10, 10)), QPointF(20, 20));
    EXPECT_DOUBLE_EQ(reading_screen::scaleOf(zoom), 2);
}

// Runs each key from a start page and checks where it lands, then leaves with Escape and checks
// the page handed back. The first and last pages and a notebook of one page are the edges, where
// the index must stay put.
TEST_F(ReadingTest, KeysTurnPagesWithinTheNotebookAndEscapeReturnsThePage)
{
    struct Case {
        int pages, start;
        Qt::Key key;
        int expected;
    };
    for (const Case &c : {Case{3, 0, Qt::Key_Left, 0}, Case{3, 0, Qt::Key_PageUp, 0}, Case{3, 0, Qt::Key_Right, 1},
                          Case{3, 1, Qt::Key_PageDown, 2}, Case{3, 1, Qt::Key_Space, 2}, Case{3, 2, Qt::Key_Right, 2},
                          Case{3, 2, Qt::Key_Space, 2}, Case{3, 2, Qt::Key_PageUp, 1}, Case{1, 0, Qt::Key_Right, 0},
                          Case{1, 0, Qt::Key_Left, 0}}) {
        SCOPED_TRACE(testing::Message() << c.pages << " pages from " << c.start << " key " << c.key);
        open(c.pages);
        ReadingScreen *screen = read(c.start);
        ASSERT_TRUE(screen);
        // A single page has nothing to turn to, so the pager is hidden and its buttons are not
        // checked. Otherwise a button is disabled exactly at the end it would run past.
        EXPECT_EQ(screen->pager()->isVisible(), c.pages > 1);
        if (c.pages > 1) {
            EXPECT_EQ(screen->previousButton()->isEnabled(), c.start >= 1);
            EXPECT_EQ(screen->nextButton()->isEnabled(), c.start < c.pages - 1);
        }
        // The event is sent by hand rather than through keyClick so that its accepted flag can be
        // read afterwards. A key event starts out accepted, and a widget that passes it on clears
        // the flag.
        QKeyEvent key(QEvent::KeyPress, c.key, Qt::NoModifier);
        QApplication::sendEvent(screen, &key);
        EXPECT_TRUE(key.isAccepted()); // consumed even when nothing turns
        settle();
        EXPECT_EQ(screen->_index, c.expected);
        EXPECT_EQ(screen->pageLine(), QStringLiteral("Página %1 de %2").arg(c.expected + 1).arg(c.pages));
        QTest::keyClick(screen, Qt::Key_Escape);
        ASSERT_TRUE(test_env::waitUntil([&] { return returned->has_value(); }));
        // Compares with the notebook's own page for the expected index, so the caller gets the
        // page last read and not the one the screen was opened on.
        EXPECT_EQ(**returned, book()->pages[size_t(c.expected)]);
        // Each case builds everything anew. Focus moves to the window so that it does not rest in
        // the tree about to be deleted, the navigator goes before the controller its screens use,
        // and the flush ends any save before the next case asks for the same directory name.
        window->setFocus();
        delete nav;
        nav = nullptr;
        wait_task::wait(ctl().flush());
        _controller.reset();
    }
}

TEST_F(ReadingTest, RepeatsAndOtherKeysPassOn)
{
    open(3);
    ReadingScreen *screen = read(0);
    // The last argument marks the event as an auto-repeat. A held key must not run through the
    // notebook, so the repeat is ignored even though Right is a key the screen handles, and the
    // index stays at 0.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(screen, &repeat);
    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    QApplication::sendEvent(screen, &other);
    settle();
    EXPECT_FALSE(repeat.isAccepted());
    EXPECT_FALSE(other.isAccepted());
    EXPECT_EQ(screen->_index, 0);
}

// Tells a jump from an animated turn by reading isAnimating() directly after the input, and checks
// that index, slider and position agree once the movement is over.
TEST_F(ReadingTest, TheSliderJumpsWhileButtonsAndKeysAnimateUnlessMotionIsOff)
{
    open(5);
    ReadingScreen *screen = read(0);
    // Animations must be on here, otherwise a jump and an animated turn would look the same.
    AppMotion::setAnimationsDisabled(false);
    screen->slider()->setValue(3);
    EXPECT_FALSE(screen->pages()->isAnimating());
    // The slider counts pages from 0, so value 3 is the fourth page. The pager's position is
    // already whole at this moment, which shows that no movement is under way.
    EXPECT_EQ(screen->pages()->position(), 3.0);
    EXPECT_EQ(screen->_index, 3);

    click(screen->previousButton());
    EXPECT_TRUE(screen->pages()->isAnimating());
    // The index is read only after the animation has ended. The slider must have followed the
    // button back from 3 to 2 as well, without starting a jump of its own.
    ASSERT_TRUE(test_env::waitUntil([&] { return !screen->pages()->isAnimating(); }));
    EXPECT_EQ(screen->_index, 2);
    EXPECT_EQ(screen->slider()->value(), 2);

    QTest::keyClick(screen, Qt::Key_Right);
    EXPECT_TRUE(screen->pages()->isAnimating());
    ASSERT_TRUE(test_env::waitUntil([&] { return !screen->pages()->isAnimating(); }));
    EXPECT_EQ(screen->_index, 3);

    // With motion off the same key lands at once, so the index can be checked without waiting.
    // Page 4 is the last of five, hence the disabled next button.
    AppMotion::setAnimationsDisabled(true);
    QTest::keyClick(screen, Qt::Key_Right);
    EXPECT_FALSE(screen->pages()->isAnimating());
    EXPECT_EQ(screen->_index, 4);
    EXPECT_FALSE(screen->nextButton()->isEnabled());
}

TEST_F(ReadingTest, ZoomStopsSwipingUntilItEndsAndATurnStartsUnzoomed)
{
    open(3);
    ReadingScreen *screen = read(0);
    ReadingPageItem *item = screen->item(0);
    // Mouse positions are in the item's coordinates, and the picture's centre is used so that the
    // tap falls on the page itself and not on the margin around it.
    const QPoint at = item->pictureRect().center().toPoint();
    QTest::mouseDClick(item, Qt::LeftButton, {}, at);
    settle();
    EXPECT_TRUE(screen->_zoomed);
    EXPECT_EQ(screen->_zoom.map(QPointF(at)), QPointF(at));
    EXPECT_DOUBLE_EQ(reading_screen::scaleOf(screen->_zoom), 2);
    EXPECT_FALSE(screen->pages()->swipeEnabled());

    // A drag pans the page and turns nothing.
    const QTransform before = screen->_zoom;
    // Ten moves of 20 pixels drag 200 to the left, which would be a swipe on an unzoomed page.
    // Here the transform must change while the index and the zoomed state stay the same.
    QTest::mousePress(item, Qt::LeftButton, {}, at);
    for (int i = 1; i <= 10; ++i)
        QTest::mouseMove(item, at - QPoint(20 * i, 0));
    QTest::mouseRelease(item, Qt::LeftButton, {}, at - QPoint(200, 0));
    settle();
    EXPECT_EQ(screen->_index, 0);
    EXPECT_NE(screen->_zoom, before);
    EXPECT_TRUE(screen->_zoomed);

    // A key still turns, and the new page starts unzoomed.
    QTest::keyClick(screen, Qt::Key_Right);
    settle();
    // Switching swiping off concerns the pointer only. The turn must also reset the transform and
    // switch swiping on again, or the next page would open enlarged and stuck.
    EXPECT_EQ(screen->_index, 1);
    EXPECT_FALSE(screen->_zoomed);
    EXPECT_TRUE(screen->_zoom.isIdentity());
    EXPECT_TRUE(screen->pages()->swipeEnabled());

    // The 1.02 rule, after a pinch.
    for (auto [scale, zoomed] : {std::pair{1.02, false}, std::pair{1.03, true}, std::pair{1.0, false}}) {
        screen->setZoom(QTransform::fromScale(scale, scale));
        EXPECT_EQ(screen->_zoomed, zoomed) << scale;
        EXPECT_EQ(screen->pages()->swipeEnabled(), !zoomed) << scale;
    }
    // Ctrl+wheel zooms within 1..4.
    ReadingPageItem *current = screen->item(1);
    // Each event is one wheel notch of 120. Twelve of them are enough to reach the upper limit, so
    // the scale must end at 4 and not go beyond it.
    for (int i = 0; i < 12; ++i) {
        QWheelEvent wheel(QPointF(at), current->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(current, &wheel);
    }
    EXPECT_NEAR(reading_screen::scaleOf(screen->_zoom), 4, 1e-9);
    EXPECT_TRUE(screen->_zoomed);
    // A second double tap goes back to 1.
    QTest::mouseDClick(current, Qt::LeftButton, {}, at);
    settle();
    EXPECT_FALSE(screen->_zoomed);
    EXPECT_TRUE(screen->_zoom.isIdentity());
}

// Uses the pointer alone: a long drag must turn one page and no more, and a single tap must hide
// the bars and a second one bring them back.
TEST_F(ReadingTest, ASwipeTurnsOnePageAndASingleTapFlipsTheBars)
{
    open(3);
    ReadingScreen *screen = read(0);
    ReadingPageItem *item = screen->item(0);
    const QPoint at = item->rect().center();
    // The drag covers 600 of the window's 1100 pixels, more than half its width, in small steps
    // with 5 ms between them, so the pager sees a real movement instead of one leap.
    QTest::mousePress(item, Qt::LeftButton, {}, at);
    for (int i = 1; i <= 10; ++i)
        QTest::mouseMove(item, at - QPoint(60 * i, 0), 5);
    QTest::mouseRelease(item, Qt::LeftButton, {}, at - QPoint(600, 0), 5);
    ASSERT_TRUE(test_env::waitUntil([&] { return !screen->pages()->isAnimating(); }));
    EXPECT_EQ(screen->_index, 1);

    // The current page waits for a possible double tap before it flips the bars.
    QTest::mouseClick(screen->item(1), Qt::LeftButton, {}, QPoint(4, 4));
    ASSERT_TRUE(test_env::waitUntil([&] { return !screen->_chrome; }));
    // The flag changes first and the bars may still be leaving, so their visibility is waited for
    // separately.
    ASSERT_TRUE(test_env::waitUntil([&] { return !screen->topBar()->isVisible() && !screen->pager()->isVisible(); }));
    QTest::mouseClick(screen->item(1), Qt::LeftButton, {}, QPoint(4, 4));
    ASSERT_TRUE(test_env::waitUntil([&] { return screen->_chrome && screen->topBar()->isVisible(); }));
}

// Opens the reader from the editor's own button and leaves it in each of three ways. The page is
// turned in between, because otherwise the editor would already show the expected page and the
// check would prove nothing.
TEST_F(ReadingTest, EveryWayOutReturnsThePageAndTheEditorShowsIt)
{
    for (const char *way : {"escape", "back", "write"}) {
        SCOPED_TRACE(way);
        open(4);
        auto *home = new QWidget;
        nav = place(new core::Navigator(home), window->rect());
        (void)editor_screen::openEditor(home, ctl(), book(), book()->pages[1]);
        auto *editor = qobject_cast<EditorScreen *>(nav->top());
        ASSERT_TRUE(editor);
        settle();
        click(shownChild<IconButton>(editor, QStringLiteral("tour-read")));
        ASSERT_TRUE(test_env::waitUntil([&] { return qobject_cast<ReadingScreen *>(nav->top()) != nullptr; }));
        auto *screen = qobject_cast<ReadingScreen *>(nav->top());
        ASSERT_TRUE(test_env::waitUntil([&] { return screen->isVisible(); }));
        EXPECT_EQ(screen->_index, 1);
        EXPECT_FALSE(screen->_study);
        QTest::keyClick(screen, Qt::Key_Right);
        settle();
        EXPECT_EQ(screen->_index, 2);
        if (QLatin1String(way) == QLatin1String("escape"))
            QTest::keyClick(screen, Qt::Key_Escape);
        else if (QLatin1String(way) == QLatin1String("back"))
            EXPECT_TRUE(nav->pop()); // a back request: the screen closes itself with its page
        else
            click(find(QStringLiteral("reading-write")));
        ASSERT_TRUE(test_env::waitUntil([&] { return nav->top() == editor; }));
        // The editor was opened on page index 1, so showing index 2 means the result of the
        // reading screen reached it. This is waited for on its own because the editor may take the
        // page up after it is back on top.
        ASSERT_TRUE(test_env::waitUntil([&] { return editor->_page == book()->pages[2]; }));
        delete nav;
        nav = nullptr;
        wait_task::wait(ctl().flush());
        _controller.reset();
    }
}

// With 300 pages, building each item up front would be costly. The counts are upper limits: at
// most two items built on opening in the middle, and at most one more after a turn.
TEST_F(ReadingTest, PagesAreDrawnOnlyAsTheyComeIntoView)
{
    open(300);
    ReadingScreen *screen = read(150);
    ASSERT_TRUE(test_env::waitUntil([&] { return screen->builtItems() >= 1; }));
    EXPECT_LE(screen->builtItems(), 2);
    QTest::keyClick(screen, Qt::Key_Right);
    ASSERT_TRUE(test_env::waitUntil([&] { return screen->item(151)->built(); }));
    EXPECT_LE(screen->builtItems(), 3);
}

// The imported picture is 3000 pixels wide, far more than the window, so a decode at its own size
// would be noticed. The page is pointed at the file before the screen opens, since the item picks
// its material when it is built.
TEST_F(ReadingTest, MaterialIsDecodedAtTheWindowsWidthNotItsOwn)
{
    open(1);
    const QString folder = ImportFiles::root() + QStringLiteral("/reading-test");
    ASSERT_TRUE(QDir().mkpath(folder));
    QImage big(3000, 4200, QImage::Format_RGB32);
    big.fill(Qt::white);
    ASSERT_TRUE(big.save(folder + QStringLiteral("/page-0.png")));
    NotePage &page = *book()->pages[0];
    page.pdfId = QStringLiteral("reading-test");
    page.pdfImage = folder + QStringLiteral("/page-0.png");
    page.pdfStatus = QStringLiteral("ready");
    ReadingScreen *screen = read(0);
    ASSERT_TRUE(test_env::waitUntil([&] { return screen->item(0)->built(); }));
    EXPECT_EQ(screen->item(0)->materialWidth(),
              reading_screen::decodeWidth(window->width(), screen->devicePixelRatioF()));
    // The literal pins the device pixel ratio to 1 as well: 1100 lies between the limits of 400
    // and 2400, so decodeWidth gives back the window's width.
    EXPECT_EQ(screen->item(0)->materialWidth(), 1100);
}

// Follows one tint choice through everything it touches: the screen's theme, the page's pixels,
// the study panel, the library's setting and the file on disk.
TEST_F(ReadingTest, NightDarkensTheScreenAndInvertsThePageAndStaysOnDisk)
{
    open(2);
    // White paper gives the pixel near the corner a known value, so the tinted colours can be
    // compared with the white samples of the matrix test: 20, 23, 25 for night and 255, 245, 217
    // for warm.
    book()->pages[0]->paperColor = 0xFFFFFFFF;
    ReadingScreen *screen = read(0);
    ReadingPageItem *item = screen->item(0);
    const QImage normal = item->picture();
    const QColor paper = normal.pixelColor(2, 2);
    EXPECT_EQ(paper, QColor(Qt::white));
    EXPECT_EQ(theme::of(screen)->brightness, Brightness::light);

    click(find(QStringLiteral("reading-tint")));
    click(find(QStringLiteral("reading-tint-night")));
    EXPECT_EQ(ctl().library().readingTint, QStringLiteral("night"));
    EXPECT_EQ(theme::of(screen)->brightness, Brightness::dark);
    EXPECT_EQ(theme::of(screen->item(0))->brightness, Brightness::dark);
    const QColor dark = item->picture().pixelColor(2, 2);
    EXPECT_NEAR(dark.red(), 20, 1);
    EXPECT_NEAR(dark.green(), 23, 1);
    EXPECT_NEAR(dark.blue(), 25, 1);
    // The dark page stands apart from what it lies on, as drawn.
    const auto pageAgainstBackdrop = [&] {
        settle();
        const QImage shot = screen->grab().toImage();
        const QRect box = item->pictureRect().toRect().translated(item->mapTo(screen, QPoint()));
        EXPECT_GT(box.left(), 40);
        const QColor page = shot.pixelColor(box.left() + 4, box.center().y());
        const QColor around = shot.pixelColor(box.left() / 2, box.center().y());
        return contrastRatio(page, around);
    };
    EXPECT_GE(pageAgainstBackdrop(), 1.4);
    // The study panel takes the night's dark colours too (its empty foot).
    click(screen->studyChip());
    ASSERT_TRUE(screen->panel());
    settle();
    const QImage withPanel = screen->grab().toImage();
    // This page has no stored material, so the panel's bottom left corner is free of content and
    // shows the plain background.
    const QPoint foot = screen->panel()->mapTo(screen, QPoint(8, screen->panel()->height() - 8));
    EXPECT_TRUE(colorNear(withPanel.pixelColor(foot), AppColorContext::colors(screen).background, 2));
    click(screen->studyChip());

    // The setting is the library's: on disk after the autosave, read back as night.
    wait_task::wait(ctl().flush());
    // A second store opened on the same directory reads the file itself, so the check does not
    // depend on what the controller holds in memory. The flush before it makes sure the save has
    // finished.
    Library again = wait_task::wait(FileLibraryStore::at(directory)->load());
    EXPECT_EQ(again.readingTint, QStringLiteral("night"));

    click(find(QStringLiteral("reading-tint")));
    click(find(QStringLiteral("reading-tint-warm")));
    EXPECT_EQ(theme::of(screen)->brightness, Brightness::light);
    const QColor warm = item->picture().pixelColor(2, 2);
    EXPECT_EQ(warm, QColor(255, 245, 217));

    click(find(QStringLiteral("reading-tint")));
    click(find(QStringLiteral("reading-tint-normal")));
    // Going back to normal must be saved too, or the tint chosen earlier would return at the next
    // load.
    wait_task::wait(ctl().flush());
    EXPECT_EQ(wait_task::wait(FileLibraryStore::at(directory)->load()).readingTint, QString());

    // In a dark application night keeps the theme, and the page still stands apart.
    theme::install(theme::buildDarkTheme(), false);
    click(find(QStringLiteral("reading-tint")));
    click(find(QStringLiteral("reading-tint-night")));
    EXPECT_EQ(theme::of(screen)->brightness, Brightness::dark);
    EXPECT_GE(pageAgainstBackdrop(), 1.4);
}

// The width decides where the panel goes, and 900 and 899 are the two sides of the limit. The same
// open screen is resized across it, so the panel must move rather than be placed once on opening.
TEST_F(ReadingTest, ThePanelSitsBesideFrom900AndBelowUnder)
{
    open(3);
    ReadingScreen *screen = read(0, true);
    EXPECT_TRUE(screen->_study);
    EXPECT_TRUE(screen->studyChip()->isSelected());
    for (auto [width, wide] : {std::pair{900, true}, std::pair{899, false}}) {
        SCOPED_TRACE(width);
        resizeTo(QSize(width, 800));
        const QRect box = screen->panelBox()->geometry();
        const QRect pages = screen->pages()->geometry();
        if (wide) {
            EXPECT_EQ(box.width(), reading_screen::panelWidth);
            // QRect::right() is the last column inside the rectangle, so the neighbour starts at
            // right() + 1. The same holds for bottom() below. The two boxes must touch without a
            // gap or an overlap.
            EXPECT_EQ(box.left(), pages.right() + 1);
            EXPECT_EQ(box.height(), pages.height());
        } else {
            EXPECT_EQ(box.height(), 368); // 0.46 of 800
            EXPECT_EQ(box.width(), width);
            EXPECT_EQ(box.top(), pages.bottom() + 1);
        }
        ASSERT_TRUE(screen->panel());
        EXPECT_EQ(screen->panel()->size(), wide ? QSize(400, box.height()) : QSize(width, 368));
    }
    // On, the chip is the full accent under onAccent; off, the bar shows through it.
    const auto chipFill = [&] {
        ChoiceChip *chip = screen->studyChip();
        return chip->grab().toImage().pixelColor(4, ChoiceChip::height / 2);
    };
    const AppColors c = AppColorContext::colors(screen);
    EXPECT_TRUE(colorNear(chipFill(), c.accent, 2));
    EXPECT_GE(contrastRatio(c.onAccent, c.accent), 4.5);
    // The chip closes the panel; the container keeps no panel.
    click(screen->studyChip());
    EXPECT_FALSE(chipFill() == c.accent);
    EXPECT_FALSE(screen->_study);
    EXPECT_FALSE(screen->panel());
    // The product is zero if either side has collapsed, so the check holds whichever way the box
    // was laid out. The pages then get back all the height between the bar and the pager.
    EXPECT_EQ(screen->panelBox()->height() * screen->panelBox()->width(), 0);
    EXPECT_EQ(screen->pages()->height(), 800 - reading_screen::barHeight - reading_screen::pagerHeight);
}

// Goes through three pages in turn: one without material, one with outdated but usable material,
// and one whose stored bundle is malformed.
TEST_F(ReadingTest, ThePanelShowsTheEmptyStateOrTheMaterialAndTheWarning)
{
    open(3);
    store(*book()->pages[1], sample());
    ReadingScreen *screen = read(0, true);
    PageStudyPanel *panel = screen->panel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(shownChild(panel, QStringLiteral("reading-empty")));
    EXPECT_EQ(shownChild<AppButton>(panel, QStringLiteral("reading-prepare"))->shownLabel(),
              QStringLiteral("Preparar esta página"));
    EXPECT_FALSE(shownChild(panel, QStringLiteral("reading-summary")));

    QTest::keyClick(screen, Qt::Key_Right);
    settle();
    // The panel is asked for again after each turn, because the pointer held from the previous
    // page may no longer be the current one.
    panel = screen->panel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->page(), book()->pages[1]);
    EXPECT_FALSE(shownChild(panel, QStringLiteral("reading-empty")));
    // The stored signature is not the page's: the material no longer matches.
    auto *stale = shownChild<InlineMessage>(panel, QStringLiteral("reading-stale"));
    ASSERT_TRUE(stale);
    EXPECT_EQ(stale->messageText()->shownText(), QStringLiteral("La página cambió desde que se preparó este material."));
    EXPECT_EQ(stale->actionButton()->shownLabel(), QStringLiteral("Preparar de nuevo"));
    for (const char *section : {"reading-summary", "reading-quiz", "reading-cards"})
        EXPECT_TRUE(shownChild(panel, QString::fromLatin1(section))) << section;

    // A bundle whose sections are not of the expected kind shows only the heading.
    store(*book()->pages[2], Object{{"summary", "texto"}, {"quiz", Object{{"items", "no"}}},
                                    {"cards", Object{{"items", Array{1, "dos"}}}}});
    QTest::keyClick(screen, Qt::Key_Right);
    settle();
    panel = screen->panel();
    EXPECT_TRUE(shownChild(panel, QStringLiteral("reading-panel-heading")));
    for (const char *gone : {"reading-summary", "reading-quiz", "reading-cards", "reading-empty"})
        EXPECT_FALSE(shownChild(panel, QString::fromLatin1(gone))) << gone;
}

// Covers the panel's own state, meaning the answers given and the cards turned. It lives only as
// long as the page is shown in the open panel and is kept apart from the stored material.
TEST_F(ReadingTest, OptionsTakeOneAnswerAndCardsTurnIndependently)
{
    open(2);
    store(*book()->pages[0], sample());
    ReadingScreen *screen = read(0, true);
    PageStudyPanel *panel = screen->panel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(states(panel, 0), (std::vector{Option::open, Option::open, Option::open}));
    EXPECT_FALSE(shownChild(panel, QStringLiteral("reading-explanation-0")));

    struct Case {
        int question, chosen;
        std::vector<Option> expected;
    };
    // Question 0: the right answer; question 1 has no correct id, so a choice is wrong.
    choose(panel, 0, 0);
    EXPECT_EQ(states(panel, 0), (std::vector{Option::right, Option::closed, Option::closed}));
    EXPECT_TRUE(shownChild(panel, QStringLiteral("reading-explanation-0")));
    // The first answer closed this option, so the tap changes nothing and the recorded answer
    // stays "a".
    choose(panel, 0, 1); // answered once only
    EXPECT_EQ(panel->_answers.value(0), QStringLiteral("a"));
    choose(panel, 1, 2);
    EXPECT_EQ(states(panel, 1), (std::vector{Option::closed, Option::closed, Option::wrong}));
    // The second question was built without an explanation, so none appears even after it is
    // answered. Its right option is not marked either, as there is no id to mark.
    EXPECT_FALSE(shownChild(panel, QStringLiteral("reading-explanation-1")));
    // Asks the rule directly, without widgets, for each possible choice when "a" is right.
    // Choosing index 2 gives 'a' + 2 = 'c', so a is shown as right, c as wrong and b just closed:
    // the right answer is revealed after a mistake too.
    for (const Case &c : {Case{0, 0, {Option::right, Option::closed, Option::closed}},
                          Case{0, 2, {Option::right, Option::closed, Option::wrong}},
                          Case{0, 1, {Option::right, Option::wrong, Option::closed}}}) {
        std::vector<Option> got;
        for (const char *id : {"a", "b", "c"})
            got.push_back(PageStudyPanel::optionState(QString(QChar('a' + c.chosen)), QStringLiteral("a"),
                                                      QString::fromLatin1(id)));
        EXPECT_EQ(got, c.expected) << c.chosen;
    }

    // The panel may build its cards again after an answer, so each card is
    // found afresh by its name rather than held.
    const auto card = [&](int n) {
        return shownChild<AppCard>(panel, QStringLiteral("reading-card-") + QString::number(n));
    };
    ASSERT_TRUE(card(0) && card(1));
    // Taps reach what the panel's scrolling column shows.
    const auto tap = [&](int n) {
        // The cards lie below the summary and the quiz, so they are scrolled into view before the
        // click, and the settle lets the new position take effect.
        shownChild<QScrollArea>(panel, QStringLiteral("reading-panel"))->ensureWidgetVisible(card(n));
        settle();
        // A press goes to the card's tappable surface, as the window routes it.
        click(card(n)->pressable());
    };
    const auto side = [&](int n) { return shownChild<AppText>(card(n), QStringLiteral("reading-card-side"))->text(); };
    const auto body = [&](int n) {
        // The text is read through the accessible name, so this also checks that a screen reader
        // is given the side now facing up.
        return shownChild<QWidget>(card(n), QStringLiteral("reading-card-text"))->accessibleName();
    };
    EXPECT_EQ(side(0), QStringLiteral("Pregunta"));
    EXPECT_EQ(card(0)->pressable()->semanticLabel(), QStringLiteral("Ver respuesta"));
    tap(0);
    EXPECT_EQ(side(0), QStringLiteral("Respuesta"));
    EXPECT_EQ(body(0), QStringLiteral("Magistrado"));
    EXPECT_EQ(card(0)->pressable()->semanticLabel(), QStringLiteral("Ver pregunta"));
    EXPECT_EQ(side(1), QStringLiteral("Pregunta"));
    tap(1);
    EXPECT_EQ(body(1), QStringLiteral("300")); // a number written out as text
    tap(0);
    EXPECT_EQ(side(0), QStringLiteral("Pregunta"));
    EXPECT_EQ(body(0), QStringLiteral("¿Cónsul?"));
    // Turning the first card back leaves the second on its answer, so each card keeps its own
    // side.
    EXPECT_EQ(side(1), QStringLiteral("Respuesta"));

    // Turning the page and back, or closing and opening the panel, forgets it all.
    QTest::keyClick(screen, Qt::Key_Right);
    QTest::keyClick(screen, Qt::Key_Left);
    settle();
    panel = screen->panel();
    // Coming back to the same page gives a fresh start: both records are empty and the options are
    // open again. The panel pointer is fetched anew for this.
    EXPECT_TRUE(panel->_answers.isEmpty());
    EXPECT_TRUE(panel->_flipped.isEmpty());
    EXPECT_EQ(states(panel, 0), (std::vector{Option::open, Option::open, Option::open}));
    choose(panel, 0, 1);
    // The first click closes the panel and the second opens it again, after an answer was given so
    // that there is something to forget.
    click(screen->studyChip());
    click(screen->studyChip());
    EXPECT_EQ(states(screen->panel(), 0), (std::vector{Option::open, Option::open, Option::open}));
    // The stored material is never changed by the panel.
    const auto saved = StudyRepository::of(ctl()).savedFor(*book()->pages[0]);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->first, sample());
}

// The names used by the tour steps must belong to widgets that are shown, or a step would have
// nothing to point at. Renaming one of those widgets therefore means changing its step as well.
TEST_F(ReadingTest, TheTourPointsAtTheTintTheChipAndTheWayBack)
{
    open(2);
    // The tour is marked as pending before the screen opens, since the opening screen is what
    // starts it.
    ctl().libraryForTests().pendingTours = {QStringLiteral("reading")};
    ReadingScreen *screen = read(0);
    for (const tour::TourStep &step : screen->_tour())
        EXPECT_TRUE(find(step.key)) << step.key.toStdString();
    // The entry disappears from the pending list once the tour has been taken up, so it is not
    // offered again. The next button then shows that the tour is really on screen and was not just
    // crossed off.
    ASSERT_TRUE(test_env::waitUntil([&] { return !ctl().library().pendingTours.contains(QStringLiteral("reading")); }));
    EXPECT_TRUE(find(QStringLiteral("tour-next")));
}
