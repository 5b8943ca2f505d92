// Handwriting text boxes driven as a person would: a pen and a finger on the
// pad, the menu, the dialogs and the handles, with a recogniser whose answers
// the test hands out and a clock the test moves.
#include "screens/editor/ink_text_box.h"

#include "core/timers.h"
#include "ink_canvas.h"
#include "recognition_service.h"
#include "support/handwriting.h"
#include "support/test_env.h"
#include "text_font.h"
#include "ui/components/app_button.h"
#include "ui/components/app_text.h"
#include "ui/components/icon_button.h"
#include "ui/overlay_host.h"
#include "ui/widget_fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointingDevice>
#include <QSlider>
#include <QTabletEvent>
#include <QTest>

#include <coroutine>

namespace {

// An answer the test gives later.
template <class T>
struct Later {
    // Filled by finish(), whereas fail() fills error instead; the awaiter reads one of the two
    // once done is set.
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    // The coroutine suspended on this answer, or null. There is room for one, so an answer must
    // not be awaited twice at the same time.
    std::coroutine_handle<> waiter;

    // Resumes the waiting coroutine inside this call. What the view does with the answer has
    // happened when finish() returns, which is why tests check the box right after it without
    // waiting.
    void finish(T v)
    {
        value = std::move(v);
        resume();
    }
    void fail()
    {
        error = std::make_exception_ptr(PlatformError("pdf_page", "no"));
        resume();
    }
    // Sets done first and empties waiter before resuming, so the handle cannot be resumed a second
    // time. With nobody waiting it just marks the answer as given, and a later co_await goes on
    // without suspending.
    void resume()
    {
        done = true;
        if (auto h = std::exchange(waiter, nullptr))
            h.resume();
    }
    // Holds the answer by shared pointer, so it outlives the test's list of requests being cleared
    // while a coroutine is still suspended on it.
    struct Awaiter {
        std::shared_ptr<Later> later;
        bool await_ready() const noexcept { return later->done; }
        void await_suspend(std::coroutine_handle<> h) noexcept { later->waiter = h; }
        // Runs after finish() or fail(), so when there is no error there is a value to read. An
        // error is thrown again here, inside the awaiting coroutine, as a failing platform call
        // would do.
        T await_resume()
        {
            if (later->error)
                std::rethrow_exception(later->error);
            return *later->value;
        }
    };
};

// Records each call with its arguments and leaves the answer to the test. Recognition stays open
// until a test answers it; readiness checks are answered with true at once unless deferChecks is
// set.
class FakeRecognizer : public DeviceRecognitionService {
public:
    struct Request {
        NotePagePtr page;
        QString language;
        std::shared_ptr<Later<QString>> answer;
    };
    struct Check {
        QString language;
        std::shared_ptr<Later<bool>> answer;
    };

    // Stores the request before suspending, so a test finds it in requests as soon as the view has
    // asked, in call order.
    QCoro::Task<QString> recognize(NotePagePtr page, QString language) const override
    {
        auto answer = std::make_shared<Later<QString>>();
        requests.push_back({page, language, answer});
        typename Later<QString>::Awaiter awaiter{answer};
        co_return co_await awaiter;
    }
    QCoro::Task<bool> isModelDownloaded(QString language) const override
    {
        auto answer = std::make_shared<Later<bool>>();
        checks.push_back({language, answer});
        // Answered before it is awaited, so the coroutine does not suspend and the view knows that
        // it is ready by the time open() returns.
        if (!deferChecks)
            answer->finish(true);
        typename Later<bool>::Awaiter awaiter{answer};
        co_return co_await awaiter;
    }

    // Has to be set before open(), because the view makes its first check there.
    bool deferChecks = false;
    // Mutable because the overridden service methods are const but have to record their calls.
    mutable std::vector<Request> requests;
    mutable std::vector<Check> checks;
};

// One pen for the whole run, left undeleted on purpose of lifetime: events refer to their device,
// so it must outlast them. It declares pressure, which the tablet events carry.
const QPointingDevice &pen()
{
    static const QPointingDevice *device = new QPointingDevice(
        "box test pen", 7001, QInputDevice::DeviceType::Stylus, QPointingDevice::PointerType::Pen,
        QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 2, QString(),
        QPointingDeviceUniqueId::fromNumericId(7001));
    return *device;
}

QPointingDevice *touchScreen()
{
    static QPointingDevice *device = QTest::createTouchDevice();
    return device;
}

// A new object on each call. Stroke lists hold pointers, so tests can tell one stroke from another
// even when the points are equal.
InkStrokePtr someStroke()
{
    auto s = std::make_shared<InkStroke>();
    s->points = {{10, 10}, {30, 40}};
    return s;
}

// Shown when the recogniser answers with nothing but blanks.
const QString kEmpty = "No se reconoció texto. La tinta se conserva; puedes seguir escribiendo o reintentar.";
// Shown when the recogniser throws.
const QString kFailed = "No se pudo convertir. La tinta está guardada; pulsa Convertir para reintentar.";

// Puts one box view in the test window, with a fake recogniser, hand-moved timers and counters in
// place of the page that would own the box. Tests change the shared box, send input to the view
// and read both.
class InkTextBoxTest : public UiTest {
public:
    void SetUp() override
    {
        UiTest::SetUp();
        box = std::make_shared<InkTextBox>();
        box->x = 40;
        box->y = 100;
        box->width = 720;
        box->height = 340;
    }
    // The view is a child of the window but owned by a unique_ptr. If the window went first it
    // would delete its child and leave the pointer dangling, so the view goes before the base
    // class cleans up.
    void TearDown() override
    {
        view.reset();
        UiTest::TearDown();
    }

    // The view gets the same box object as the test, so changes on either side are seen by the
    // other. The callbacks count calls and do nothing else.
    InkTextBoxView::Fields fields(bool active = true, bool autoConvert = true)
    {
        InkTextBoxView::Fields f;
        f.box = box;
        f.pageSize = QSizeF(800, 1132);
        f.active = active;
        f.autoConvert = autoConvert;
        f.onChanged = [this] { ++changes; };
        f.onSelect = [this] { ++selects; };
        f.onDone = [this] { ++dones; };
        f.onDelete = [this] { ++deletes; };
        f.recognition = &recognizer;
        return f;
    }
    void open(InkTextBoxView::Fields f)
    {
        // The new view is built before reset() deletes the old one, so for a moment both hold the
        // same box. An open view does not have to be closed before the next open().
        view.reset(new InkTextBoxView(std::move(f), window.get()));
        // The widget is as large as the box but stands at a fixed place; later changes to the
        // box's x and y are read from the box, not from the widget.
        view->setGeometry(40, 10, int(box->width), int(box->height));
        view->show();
        QCoreApplication::processEvents();
    }
    void open(bool active = true, bool autoConvert = true) { open(fields(active, autoConvert)); }

    // Pen input on the pad, in pad units (one unit a pixel here).
    void tablet(QEvent::Type type, QPointF at)
    {
        InkCanvas *pad = view->pad();
        const bool down = type != QEvent::TabletRelease;
        // Qt separates the button that changed from the buttons held. A press has left in both, a
        // move changes none but holds left, and a release changes left and holds none.
        QTabletEvent e(type, &pen(), at, pad->mapToGlobal(at), down ? 0.5 : 0, 0, 0, 0, 0, 0, Qt::NoModifier,
                       type == QEvent::TabletMove ? Qt::NoButton : Qt::LeftButton,
                       down ? Qt::LeftButton : Qt::NoButton);
        // Stamps rise by 10 with each event, so the points of a stroke come in order of time,
        // independent of the hand-moved timers.
        e.setTimestamp(ulong(stamp += 10));
        QApplication::sendEvent(pad, &e);
    }
    void penDown(QPointF at = {20, 20}) { tablet(QEvent::TabletPress, at); }
    void penUp(QPointF at = {60, 70})
    {
        // A way point before the end gives the stroke a middle; for the default end (60, 70) it is
        // (40, 45).
        tablet(QEvent::TabletMove, (at + QPointF(20, 20)) / 2);
        tablet(QEvent::TabletMove, at);
        tablet(QEvent::TabletRelease, at);
    }
    void write(QPointF from = {20, 20}, QPointF to = {60, 70})
    {
        penDown(from);
        penUp(to);
    }

    // Opens the box menu by a click and triggers the entry with this object name. Whatever the
    // entry opens, such as a dialog, is there when the call returns. A failed assertion leaves
    // this helper but not the test.
    void menu(const char *value)
    {
        QTest::mouseClick(view->menuButton(), Qt::LeftButton);
        QMenu *items = view->openMenu();
        ASSERT_TRUE(items);
        QAction *action = items->findChild<QAction *>(value);
        ASSERT_TRUE(action) << value;
        action->trigger();
        items->close();
        QCoreApplication::processEvents();
    }
    // The panel of the top dialog, or null. The layer around it, which takes taps beside the
    // dialog, is the panel's parent.
    QWidget *modal() const
    {
        core::ModalLayer *layer = core::OverlayHost::of(window.get())->topModal();
        return layer ? layer->panel() : nullptr;
    }
    template <class W>
    W *inModal(const char *name) const
    {
        QWidget *panel = modal();
        return panel ? panel->findChild<W *>(name) : nullptr;
    }
    // Insists on an active button, so a test cannot pass by clicking a disabled one. The second
    // round of events handles what the first one left queued.
    void press(AppButton *button)
    {
        ASSERT_TRUE(button);
        ASSERT_TRUE(button->isActive());
        QTest::mouseClick(button, Qt::LeftButton);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    FakeRecognizer recognizer;
    // Time stands still until a test calls advance(), which makes exact limits such as 999 and
    // 1000 testable.
    core::timers::ManualTimers timers;
    InkTextBoxPtr box;
    // Declared after the recogniser, timers and box it uses, so even without the reset in TearDown
    // it would be destroyed before them.
    std::unique_ptr<InkTextBoxView> view;
    int changes = 0, selects = 0, dones = 0, deletes = 0;
    qint64 stamp = 1000;
};

} // namespace

TEST_F(InkTextBoxTest, ConvertsOneSecondAfterThePenLiftsAndEachPenDownRestartsTheWait)
{
    open();
    EXPECT_EQ(view->ready(), true);
    EXPECT_EQ(view->statusText(), "Automático al hacer una pausa");
    EXPECT_FALSE(view->convertButton()->isActive()) << "nothing to convert yet";

    write();
    // One finished stroke means one pending entry and one change notice.
    ASSERT_EQ(box->pending.size(), 1u);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(view->conversionScheduled());
    timers.advance(600);
    EXPECT_TRUE(recognizer.requests.empty());

    penDown({100, 20}); // the second stroke, before the second has passed
    // Pen down cancels the running wait instead of pausing it: the 600 already passed do not count
    // later.
    EXPECT_FALSE(view->conversionScheduled());
    timers.advance(5000);
    EXPECT_TRUE(recognizer.requests.empty()) << "nothing converts while the pen is down";
    penUp({140, 70});
    ASSERT_EQ(box->pending.size(), 2u);
    // Checks the limit from both sides, counted from the lift of the second stroke: nothing after
    // 999, one request after 1000.
    timers.advance(999);
    EXPECT_TRUE(recognizer.requests.empty());
    timers.advance(1);
    ASSERT_EQ(recognizer.requests.size(), 1u);

    // Copied before the answer arrives, because a successful conversion moves the strokes from
    // pending to originalInk.
    const StrokeList written = box->pending;
    const FakeRecognizer::Request &request = recognizer.requests.front();
    EXPECT_EQ(request.page->strokes, written);
    EXPECT_EQ(request.language, "es");
    EXPECT_TRUE(view->converting());
    EXPECT_EQ(view->statusText(), "Convirtiendo…");
    EXPECT_FALSE(view->convertButton()->isActive());

    request.answer->finish("  hola \n\t mundo\n");
    EXPECT_EQ(box->text, "hola mundo");
    EXPECT_TRUE(box->pending.empty());
    EXPECT_EQ(box->originalInk, written);
    // Two strokes and one conversion make three; the conversion changes text and ink together and
    // reports once.
    EXPECT_EQ(changes, 3);
    EXPECT_FALSE(view->converting());
    EXPECT_FALSE(view->conversionScheduled());
}

TEST_F(InkTextBoxTest, ResultsAreAppendedWithOneBlankAndTheInkIsKept)
{
    // Blanks inside the result collapse to one, and blanks at the end of the old text give way to
    // a single one: "Título \n\n " and "dos" become "Título dos". Blanks at the start of the old
    // text stay, as with "  sangría", unless the text is nothing but blanks; then the result
    // stands alone.
    const struct {
        const char *before, *result, *after;
    } cases[] = {
        {"", "uno", "uno"},
        {"  \n\t", "uno", "uno"},
        {"Título", "dos tres", "Título dos tres"},
        {"Título \n\n ", "dos", "Título dos"},
        {"  sangría", "\nlínea uno\n\nlínea dos ", "  sangría línea uno línea dos"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.before);
        // Each case counts from zero, so a single request is expected every time.
        recognizer.requests.clear();
        const InkStrokePtr earlier = someStroke();
        box->text = c.before;
        box->originalInk = {earlier};
        box->pending.clear();
        open();
        write();
        timers.advance(1000);
        ASSERT_EQ(recognizer.requests.size(), 1u);
        const StrokeList converted = box->pending;
        recognizer.requests.back().answer->finish(c.result);
        EXPECT_EQ(box->text, c.after);
        ASSERT_EQ(box->originalInk.size(), 2u);
        // The new ink goes behind the ink of earlier conversions, as the same stroke objects.
        EXPECT_EQ(box->originalInk[0], earlier);
        EXPECT_EQ(box->originalInk[1], converted[0]);
    }
}

TEST_F(InkTextBoxTest, AResultThatArrivesAfterTheBoxMovedOnIsDropped)
{
    struct Case {
        const char *name;
        std::function<void(InkTextBoxTest &)> meanwhile;
        bool rescheduled; // the conditions still allow a new conversion
    };
    // Each entry changes one condition while an answer is still open. Language and text are
    // changed directly on the shared box, without telling the view, so the view has to compare the
    // box with what it asked for when the answer comes in.
    const std::vector<Case> cases = {
        {"more ink", [](InkTextBoxTest &t) { t.write({200, 20}, {240, 80}); }, true},
        {"a pen is down", [](InkTextBoxTest &t) { t.penDown({300, 20}); }, false},
        {"another language", [](InkTextBoxTest &t) { t.box->language = "en"; }, true},
        {"the text changed", [](InkTextBoxTest &t) { t.box->text = "otro"; }, true},
        {"left the box",
         [](InkTextBoxTest &t) {
             auto f = t.view->fields();
             f.active = false;
             t.view->setFields(f);
         },
         false},
        {"a dialog is open", [](InkTextBoxTest &t) { t.menu("edit"); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        recognizer.requests.clear();
        box->text = "antes";
        box->language = "es";
        box->pending.clear();
        box->originalInk.clear();
        open();
        write();
        timers.advance(1000);
        ASSERT_EQ(recognizer.requests.size(), 1u);
        c.meanwhile(*this);
        // Taken after the change, because some cases add ink or replace the text themselves; the
        // late answer must not alter that state.
        const StrokeList pendingNow = box->pending;
        const QString textNow = box->text;
        recognizer.requests.front().answer->finish("resultado");
        EXPECT_EQ(box->text, textNow);
        EXPECT_EQ(box->pending, pendingNow);
        EXPECT_TRUE(box->originalInk.empty());
        // Dropping an answer still has to end the converting state, or the box could not convert
        // again.
        EXPECT_FALSE(view->converting());
        EXPECT_EQ(view->conversionScheduled(), c.rescheduled);
        // A dialog left open would lie over the next case's view. The panel's parent is the layer,
        // which is what has to be closed.
        if (QWidget *open = modal())
            static_cast<core::ModalLayer *>(open->parentWidget())->close();
        QCoreApplication::processEvents();
        // Lets the wait of a rescheduled case run out while its view is still there; the request
        // it makes is cleared at the start of the next case.
        timers.advance(1000);
    }
}

TEST_F(InkTextBoxTest, EmptyAndFailedRecognitionKeepTheInkAndSayWhy)
{
    open();
    write();
    timers.advance(1000);
    // An answer of blanks counts as empty. The ink stays pending, so nothing written is lost.
    recognizer.requests.back().answer->finish(" \n ");
    EXPECT_EQ(view->message(), kEmpty);
    EXPECT_EQ(view->statusText(), kEmpty);
    EXPECT_EQ(box->pending.size(), 1u);
    EXPECT_TRUE(box->text.isEmpty());

    write({100, 20}, {120, 90}); // writing clears the message and tries again
    EXPECT_FALSE(view->message().has_value());
    timers.advance(1000);
    ASSERT_EQ(recognizer.requests.size(), 2u);
    recognizer.requests.back().answer->fail();
    EXPECT_EQ(view->message(), kFailed);
    EXPECT_EQ(box->pending.size(), 2u);
    EXPECT_FALSE(view->conversionScheduled()) << "a failure waits for the user";
    EXPECT_TRUE(view->convertButton()->isActive());

    // Removing the last pending stroke keeps the message.
    const int before = changes;
    menu("undo-ink");
    // Undo takes away one of two strokes and reports one change, and the failure message stays.
    EXPECT_EQ(box->pending.size(), 1u);
    EXPECT_EQ(changes, before + 1);
    EXPECT_EQ(view->message(), kFailed);

    press(view->convertButton()); // retry by hand
    // The third request comes from the button alone, since no wait was running after the failure.
    ASSERT_EQ(recognizer.requests.size(), 3u);
    recognizer.requests.back().answer->finish("listo");
    EXPECT_EQ(box->text, "listo");
    EXPECT_FALSE(view->message().has_value());
}

TEST_F(InkTextBoxTest, WithoutAutoConvertOnlyTheButtonConverts)
{
    open(true, false);
    EXPECT_EQ(view->statusText(), "Pulsa Convertir cuando termines");
    EXPECT_FALSE(view->convertButton()->isActive());
    write();
    EXPECT_FALSE(view->conversionScheduled());
    timers.advance(5000);
    EXPECT_TRUE(recognizer.requests.empty());
    ASSERT_TRUE(view->convertButton()->isActive());
    press(view->convertButton());
    ASSERT_EQ(recognizer.requests.size(), 1u);
    EXPECT_FALSE(view->convertButton()->isActive()) << "disabled while converting";
    recognizer.requests.back().answer->finish("hecho");
    EXPECT_EQ(box->text, "hecho");
    EXPECT_FALSE(view->convertButton()->isActive()) << "no pending ink left";

    // Turning automatic conversion on with ink waiting schedules it.
    write();
    // Starts from the view's current fields, so that autoConvert is the one thing that differs.
    auto f = view->fields();
    f.autoConvert = true;
    view->setFields(f);
    EXPECT_TRUE(view->conversionScheduled());
}

TEST_F(InkTextBoxTest, NothingIsScheduledUntilTheLatestReadinessCheckAnswers)
{
    recognizer.deferChecks = true;
    // Ink is waiting and automatic conversion is on, so the open readiness check is the one
    // condition that holds the conversion back.
    box->pending = {someStroke()};
    open();
    ASSERT_EQ(recognizer.checks.size(), 1u);
    // An empty value means not known yet, unlike false, which means the recogniser has said no.
    // Neither of them enables the button.
    EXPECT_FALSE(view->ready().has_value());
    EXPECT_FALSE(view->convertButton()->isActive());
    EXPECT_FALSE(view->conversionScheduled());

    // A new language starts a new check; the older answer no longer counts.
    box->language = "en";
    // The fields passed are the same and just the shared box has a new language, so the view has
    // to remember which language it last checked.
    view->setFields(view->fields());
    ASSERT_EQ(recognizer.checks.size(), 2u);
    EXPECT_EQ(recognizer.checks[1].language, "en");
    // The answer for the old language arrives late and must not make the box ready for the new
    // one.
    recognizer.checks[0].answer->finish(true);
    EXPECT_FALSE(view->ready().has_value());
    recognizer.checks[1].answer->finish(true);
    EXPECT_EQ(view->ready(), true);
    EXPECT_TRUE(view->conversionScheduled());

    menu("check");
    ASSERT_EQ(recognizer.checks.size(), 3u);
    // Counts the checks started, not answered: opening, the language change and the menu entry.
    EXPECT_EQ(view->checks(), 3);
    recognizer.checks[2].answer->finish(false);
    EXPECT_EQ(view->ready(), false);
    EXPECT_FALSE(view->convertButton()->isActive());
}

TEST_F(InkTextBoxTest, TheCorrectionDialogStoresTheTextExactlyAsTyped)
{
    box->text = "texto reconocido";
    box->pending = {someStroke()};
    open();
    EXPECT_TRUE(view->conversionScheduled());
    menu("edit");
    // While a dialog for the box is open the box is blocked, and the running wait is cancelled
    // with it.
    EXPECT_TRUE(view->blocked());
    EXPECT_FALSE(view->conversionScheduled());
    auto *field = inModal<QPlainTextEdit>("box-edit-field");
    ASSERT_TRUE(field);
    EXPECT_EQ(field->toPlainText(), "texto reconocido");
    // The dialog shows the text in the box's own font, as the page does.
    EXPECT_EQ(field->font().family(), text_font::forFamily(box->font, box->fontSize, nullptr).family());

    // Blanks and line ends are kept here, whereas recognised text has them collapsed: a correction
    // is stored as it stands.
    field->setPlainText("  Texto corregido \n\n");
    press(inModal<AppButton>("box-edit-save"));
    EXPECT_FALSE(modal());
    EXPECT_TRUE(view->blocked()) << "the field is kept a moment";
    // Saving closes the dialog at once but takes effect 250 later, tested from both sides with 249
    // and 1. Until then the box keeps its old text and stays blocked.
    timers.advance(249);
    EXPECT_EQ(box->text, "texto reconocido");
    timers.advance(1);
    EXPECT_EQ(box->text, "  Texto corregido \n\n");
    EXPECT_FALSE(view->blocked());
    EXPECT_EQ(changes, 1);
    // Once unblocked, the ink that was pending all along is scheduled again.
    EXPECT_TRUE(view->conversionScheduled());

    menu("edit");
    inModal<QPlainTextEdit>("box-edit-field")->setPlainText("descartado");
    press(inModal<AppButton>("box-edit-cancel"));
    // Waits as long as a save would take, so that a discarded text could have shown up.
    timers.advance(250);
    EXPECT_EQ(box->text, "  Texto corregido \n\n");
    EXPECT_EQ(changes, 1);
}

TEST_F(InkTextBoxTest, DeletingAsksFirstAndADismissedQuestionKeepsTheBox)
{
    box->pending = {someStroke()};
    open();
    menu("delete");
    EXPECT_TRUE(view->blocked());
    ASSERT_TRUE(modal());
    // A tap beside the dialog dismisses it.
    QTest::mouseClick(modal()->parentWidget(), Qt::LeftButton, {}, QPoint(3, 3));
    // A dismissed question and the cancel button have the same outcome: no delete call and a box
    // that is no longer blocked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(modal());
    EXPECT_EQ(deletes, 0);
    EXPECT_FALSE(view->blocked());
    EXPECT_TRUE(view->conversionScheduled());

    menu("delete");
    press(inModal<AppButton>("box-delete-cancel"));
    EXPECT_EQ(deletes, 0);
    EXPECT_FALSE(view->blocked());

    menu("delete");
    press(inModal<AppButton>("box-delete-confirm"));
    EXPECT_EQ(deletes, 1);
    // After the confirmation the view stays blocked and schedules nothing, although ink is
    // pending, since its owner has been told to remove the box.
    EXPECT_TRUE(view->blocked());
    EXPECT_FALSE(view->conversionScheduled());
}

TEST_F(InkTextBoxTest, MovingAndResizingStayOnThePage)
{
    struct Case {
        const char *name;
        QSizeF page;
        QRectF box;
        QPointF move, resize;
        QRectF moved, resized;
    };
    // Sizes stay between 320 by 300 and a width of 760, and boxes stay on the page. Past the
    // edges, x is held at 0 and y at 1132 - 340 = 792, while 400 - 200 = 200 is raised to 320. At
    // the right and bottom, a box at (300, 800) can grow to 800 - 300 = 500 and 1132 - 800 = 332.
    // On a page of 300 by 250 the least size wins over the page, and the box stays at (0, 0).
    const std::vector<Case> cases = {
        {"inside", {800, 1132}, {40, 100, 400, 340}, {10, -20}, {30, 40}, {50, 80, 400, 340}, {40, 100, 430, 380}},
        {"past the edges", {800, 1132}, {40, 100, 400, 340}, {-500, 2000}, {-200, -200},
         {0, 792, 400, 340}, {40, 100, 320, 300}},
        {"at the widest", {2000, 2000}, {0, 0, 700, 340}, {0, 0}, {500, 0}, {0, 0, 700, 340}, {0, 0, 760, 340}},
        {"at the right and bottom", {800, 1132}, {300, 800, 400, 300}, {0, 0}, {300, 300},
         {300, 800, 400, 300}, {300, 800, 500, 332}},
        {"wider than the page", {300, 250}, {0, 0, 320, 300}, {50, 50}, {40, 40}, {0, 0, 320, 300},
         {0, 0, 320, 300}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case runs twice from the same starting box, so the move cannot affect the resize.
        for (bool resize : {false, true}) {
            box->x = c.box.x();
            box->y = c.box.y();
            box->width = c.box.width();
            box->height = c.box.height();
            auto f = fields();
            f.pageSize = c.page;
            open(f);
            if (resize)
                view->resizeBy(c.resize);
            else
                view->moveBy(c.move);
            EXPECT_EQ(QRectF(box->x, box->y, box->width, box->height), resize ? c.resized : c.moved);
        }
    }
}

TEST_F(InkTextBoxTest, HandlesDragWithAMouseAndTapWithoutMoving)
{
    open(false);
    BoxHandle *header = view->header();
    // Sends the events to the widget around the handle's child, which is the one that takes the
    // drag. The movement comes in two steps, for {30, 20} at {15, 10} and then in full.
    const auto drag = [&](BoxHandle *handle, QPoint by) {
        QWidget *surface = handle->child()->parentWidget();
        const QPoint start(surface->width() / 2, surface->height() / 2);
        QTest::mousePress(surface, Qt::LeftButton, {}, start);
        QTest::mouseMove(surface, start + by / 2);
        QTest::mouseMove(surface, start + by);
        QTest::mouseRelease(surface, Qt::LeftButton, {}, start + by);
    };
    drag(header, {30, 20});
    EXPECT_EQ(QPointF(box->x, box->y), QPointF(40, 100)) << "an inactive box does not move";
    // A drag on an inactive box does nothing at all: it does not move the box and does not count
    // as a tap that selects it.
    EXPECT_EQ(selects, 0);
    QTest::mouseClick(header->child()->parentWidget(), Qt::LeftButton);
    EXPECT_EQ(selects, 1);
    // A scroll area receives mouse input on its viewport, which Qt gives this object name.
    QTest::mouseClick(view->textArea()->findChild<QWidget *>("qt_scrollarea_viewport"), Qt::LeftButton);
    EXPECT_EQ(selects, 2);

    open(true);
    drag(view->header(), {30, 20});
    // The box started at (40, 100), so a drag by {30, 20} ends at (70, 120). The resize below
    // takes 720 by 340 to 690 by 390 in the same way.
    EXPECT_EQ(QPointF(box->x, box->y), QPointF(70, 120));
    EXPECT_EQ(selects, 2) << "a drag is no tap";
    drag(view->resizeHandle(), {-30, 50});
    EXPECT_EQ(QSizeF(box->width, box->height), QSizeF(690, 390));
    // How often a drag reports depends on its number of steps, so the exact count is left open.
    EXPECT_GT(changes, 0);
    QTest::mouseClick(view->doneButton(), Qt::LeftButton);
    EXPECT_EQ(dones, 1);
}

TEST_F(InkTextBoxTest, AFingerDoesNotWriteOrHoldTheWaitWhenOnlyThePenWrites)
{
    box->pending = {someStroke()};
    auto f = fields();
    f.stylusOnly = true;
    open(f);
    ASSERT_TRUE(view->conversionScheduled());
    timers.advance(600);
    InkCanvas *pad = view->pad();
    // The touch sequence is a temporary object and sends its event when it is destroyed at the end
    // of the statement.
    QTest::touchEvent(pad, touchScreen()).press(0, QPoint(100, 40));
    EXPECT_TRUE(view->conversionScheduled()) << "the finger does not stop the count";
    // A finger that may not write is not counted among the pad's pointers, which is why it does
    // not hold back the conversion.
    EXPECT_TRUE(view->padPointers().isEmpty());
    QTest::touchEvent(pad, touchScreen()).move(0, QPoint(160, 60));
    QTest::touchEvent(pad, touchScreen()).release(0, QPoint(160, 60));
    EXPECT_EQ(box->pending.size(), 1u) << "no ink from the finger";
    // Lifting it starts the wait afresh.
    timers.advance(600);
    EXPECT_TRUE(recognizer.requests.empty());
    // 600 before the touch and 600 after it made no request; 600 + 400 after the lift does, so the
    // count began again at the lift.
    timers.advance(400);
    EXPECT_EQ(recognizer.requests.size(), 1u);
}

TEST_F(InkTextBoxTest, TheSettingsSheetWritesEachChoiceIntoTheBox)
{
    box->fontSize = 22.4;
    open();
    menu("font");
    auto *font = inModal<QComboBox>("ink-text-font");
    auto *size = inModal<QSlider>("ink-text-size");
    auto *language = inModal<QComboBox>("ink-text-language");
    auto *sizeLabel = inModal<AppText>("ink-text-size-label");
    ASSERT_TRUE(font && size && language && sizeLabel);
    EXPECT_EQ(font->currentText(), "Estándar");
    EXPECT_EQ(font->itemText(2), "Monoespaciada");
    // The slider holds whole numbers, so 22.4 is shown as 22 there and in the label.
    EXPECT_EQ(size->value(), 22);
    EXPECT_EQ(sizeLabel->text(), "Tamaño de fuente: 22");
    EXPECT_EQ(language->currentText(), "Español");

    font->setCurrentIndex(1);
    // QComboBox sends activated when a user chooses, not for setCurrentIndex(), so the test sends
    // it itself.
    emit font->activated(1);
    EXPECT_EQ(box->font, "serif");
    size->setValue(31);
    EXPECT_EQ(box->fontSize, 31);
    EXPECT_EQ(sizeLabel->text(), "Tamaño de fuente: 31");
    const int checksBefore = view->checks();
    language->setCurrentIndex(1);
    emit language->activated(1);
    EXPECT_EQ(box->language, "en");
    EXPECT_EQ(view->checks(), checksBefore + 1) << "a new writing language is checked";
    // One change each for font, size and language.
    EXPECT_EQ(changes, 3);
    emit language->activated(-1); // no choice
    EXPECT_EQ(box->language, "en");
    EXPECT_EQ(changes, 3);
}

// An empty box, resting or written in, shows the ink under it; one with text
// or pending ink is a white card.
TEST_F(InkTextBoxTest, AnEmptyBoxLetsTheInkUnderItShow)
{
    // The page under the box: black ink everywhere.
    auto *ink = new QWidget(window.get());
    QPalette black = ink->palette();
    black.setColor(QPalette::Window, Qt::black);
    ink->setPalette(black);
    ink->setAutoFillBackground(true);
    ink->setGeometry(0, 0, 2000, 2000);
    // Created and shown before open() makes the view, so as an earlier sibling it lies under the
    // view.
    ink->show();
    // Grabs the whole window and gives the grey level at the centre of one part of the box: 0 is
    // black and 255 white, so the result includes whatever shines through.
    const auto under = [&](const char *part) {
        QWidget *w = QString(part) == "pad" ? static_cast<QWidget *>(view->pad()) : view->findChild<QWidget *>(part);
        EXPECT_TRUE(w) << part;
        // EXPECT_TRUE does not stop the lambda, so a part that is not found must not be
        // dereferenced here.
        const QPoint at = w ? w->mapTo(window.get(), w->rect().center()) : QPoint();
        return qGray(window->grab().toImage().pixel(at));
    };
    for (const bool active : {false, true}) {
        SCOPED_TRACE(active ? "active" : "resting");
        box->text.clear();
        box->pending.clear();
        open(active);
        // Below 200 means that the black underneath shows, without fixing how see-through the box
        // is; a filled box has to give exactly 255.
        EXPECT_LT(under("box-text"), 200) << "an empty box shows the ink";
        if (active)
            EXPECT_LT(under("pad"), 200);
        // A box that holds text or ink is a white card again.
        box->text = QStringLiteral("  ");
        // The text is just blanks here, so this covers a box that holds pending ink but no
        // readable text.
        box->pending = {someStroke()};
        open(active);
        EXPECT_EQ(under("box-text"), 255);
        box->pending.clear();
        box->text = QStringLiteral("hola");
        open(active);
        EXPECT_EQ(under("box-text"), 255);
    }
}

// The box in its states, and its sheet and dialogs, in both themes and both
// languages, under <build>/screenshots/ink_text_box/ for review.
TEST_F(InkTextBoxTest, Screenshots)
{
    // VELORA_TEST_BIN has to be set: an unset variable reads as empty, and the path would then
    // begin at the root directory.
    const QString dir = qEnvironmentVariable("VELORA_TEST_BIN") + "/screenshots/ink_text_box";
    QDir().mkpath(dir);
    struct Shot {
        const char *name;
        std::function<void(InkTextBoxTest &)> arrange;
    };
    // Fills the box before opening it, so the view shows the state from its first paint.
    const auto prepare = [](InkTextBoxTest &t, bool active, bool withText, bool withInk) {
        t.box->text = withText ? "La fotosíntesis convierte la luz en energía química." : "";
        t.box->pending = withInk ? handwriting::wordStrokes("clorofila", {24, 92}, 56, 2.5) : StrokeList();
        t.open(active);
    };
    const std::vector<Shot> shots = {
        {"writing", [&](InkTextBoxTest &t) { prepare(t, true, true, true); }},
        {"empty", [&](InkTextBoxTest &t) { prepare(t, true, false, false); }},
        {"converting",
         [&](InkTextBoxTest &t) {
             prepare(t, true, true, true);
             // Runs out the pause so that a request is made, and leaves it unanswered: the box
             // stays in its converting state for the picture.
             t.timers.advance(1000);
         }},
        {"not_recognised",
         [&](InkTextBoxTest &t) {
             prepare(t, true, false, true);
             t.timers.advance(1000);
             t.recognizer.requests.back().answer->finish("");
         }},
        {"inactive_pending", [&](InkTextBoxTest &t) { prepare(t, false, true, true); }},
        {"settings",
         [&](InkTextBoxTest &t) {
             prepare(t, true, true, false);
             t.menu("font");
         }},
        {"correction",
         [&](InkTextBoxTest &t) {
             prepare(t, true, true, false);
             t.menu("edit");
         }},
        {"delete",
         [&](InkTextBoxTest &t) {
             prepare(t, true, true, true);
             t.menu("delete");
         }},
    };
    int written = 0;
    for (const bool dark : {false, true}) {
        for (const char *language : {"es", "en"}) {
            for (const Shot &shot : shots) {
                SCOPED_TRACE(shot.name);
                // The view has to go before its parent window is replaced, for the same reason as
                // in TearDown.
                view.reset();
                window = std::make_unique<QWidget>();
                window->resize(800, 600);
                window->setAutoFillBackground(true);
                window->show();
                ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
                theme::install(dark ? theme::buildDarkTheme() : theme::buildLightTheme(), false);
                app_language::appLanguage().setValue(language);
                // The shots that answer a request take the last one in the list, so earlier
                // requests are cleared away first.
                recognizer.requests.clear();
                box = std::make_shared<InkTextBox>();
                box->width = 720;
                box->height = 460;
                shot.arrange(*this);
                view->move(40, 40);
                // Lets the move, layout and any dialog settle before the picture is taken.
                QTest::qWait(20);
                const QImage image = window->grab().toImage();
                const QString file = QString("%1/%2_%3_%4.png")
                                         .arg(dir, shot.name, dark ? "dark" : "light", language);
                ASSERT_TRUE(image.save(file)) << file.toStdString();
                EXPECT_TRUE(nothingCutOff(window.get())) << file.toStdString();
                ++written;
                // The card is white in both themes (see-through only while empty).
                if (!modal() && QLatin1String(shot.name) != QLatin1String("empty")) {
                    // Checked without a dialog, because a modal layer lies over the card and could
                    // change the colour seen there.
                    EXPECT_EQ(image.pixelColor(view->mapTo(window.get(), QPoint(view->width() / 2, 60))),
                              QColor(Qt::white));
                }
                if (QWidget *open = modal())
                    static_cast<core::ModalLayer *>(open->parentWidget())->close();
                QCoreApplication::processEvents();
            }
        }
    }
    // Eight shots in two themes and two languages make 32 pictures.
    EXPECT_EQ(written, int(shots.size()) * 4);
}
