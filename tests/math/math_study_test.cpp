// The math study screen, step by step and the formula review on a real
// store, and their screenshots under <build>/screenshots/math-study/.
#include "math/math_study.h"

#include "app_language.h"
#include "controller.h"
#include "math/math_page_screen.h"
#include "math/math_text.h"
#include "storage.h"
#include "hash/stable_hash.h"
#include "ui/components/app_button.h"
#include "ui/components/app_card.h"
#include "ui/components/app_text.h"
#include "ui/components/text_button.h"
#include "ui/components/elided_label.h"
#include "ui/components/inline_message.h"
#include "ui/components/linear_progress.h"
#include "ui/components/pressable.h"
#include "ui/components/status_pill.h"
#include "ui/components/text_controller.h"
#include "ui/navigator.h"
#include "ui/theme.h"
#include "ui/components/empty_state.h"
#include "ui/widget_fixture.h"

#include "support/test_env.h"
#include "support/wait_task.h"

#include <QComboBox>
#include <algorithm>
#include <functional>
#include <optional>
#include <string_view>
#include <QDir>

#include <gtest/gtest.h>

namespace {

// Sends a left click to the middle of w itself, so callers pass the widget that handles the press,
// such as a card's pressable(). The assertion on null leaves only this helper: the failure is
// recorded and the calling test goes on.
void tap(QWidget *w)
{
    ASSERT_TRUE(w);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

json::Object obj(const QString &text) { return json::parse(text.toStdString()).as_object(); }

// A page explained with the given exercises and formulas (JSON lists).
json::Object explained(const QString &markdown, const QString &exercises, const QString &formulas)
{
    // %1 is written as a JSON string, so quotes and backslashes in the markdown survive, while %3
    // and %4 go in raw and must already be JSON lists. The source is the fingerprint of this same
    // markdown, which makes the explanation match its transcript. A transcript changed later no
    // longer matches, and the page counts as pending again.
    return obj(QStringLiteral(R"({"transcript":{"markdown":%1,"uncertainties":[],"inkRevision":0,"edited":true,"at":"x"},)"
                              R"("explanation":{"source":"%2","general":true,"result":{"exercises":%3,"formulas":%4},"at":"x"}})")
                   .arg(QString::fromStdString(json::write(json::val(markdown))), stable_hash::fingerprint(markdown), exercises,
                        formulas));
}

const QString kExercise = QStringLiteral(
    R"({"title":"Ecuación lineal","statement":"Resuelve $2x + 3 = 11$.","unknown":"$x$","steps":[)"
    R"({"latex":"2x = 8","explanation":"Se resta $3$ en ambos lados.","origin":"notes"},)"
    R"({"latex":"x = 4","explanation":"Se divide entre $2$ en ambos lados.","origin":"notes"}],"result":"$x = 4$","issues":[]})");

// Each test gets a library in a fresh directory, a controller over it, and a navigator once open()
// is called. Tests often write straight into the pages' math objects, which notifies nobody, so
// they then call open() or rebuild() to see the change.
class MathStudyTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        store = FileLibraryStore::at(test_env::freshDir(QStringLiteral("math-study")) + QStringLiteral("/library"));
        controller = std::make_unique<NotesController>(store, wait_task::wait(store->load()));
    }
    // The navigator goes first, so its screens are destroyed while the controller they refer to
    // and the base fixture's window still exist.
    void TearDown() override
    {
        navigator.reset();
        UiTest::TearDown();
    }

    // The kind is set after the notebook is created, and it is what makes the study screen take it
    // in. The new notebook already has one page, so one addPage() gives pages[0] and pages[1].
    NotebookPtr addMath(const QString &title)
    {
        NotebookPtr book = controller->addNotebook(title, 0xFF336699, std::nullopt);
        book->kind = NotebookKind::math;
        return book;
    }

    // Shows a new study screen in a new navigator and returns it. The previous navigator is
    // deleted, so pointers to widgets from an earlier open() must not be used afterwards.
    MathStudyScreen *open(QSize size = QSize(900, 1300))
    {
        window->resize(size);
        navigator.reset(place(new core::Navigator(new QWidget), QRect(QPoint(), size)));
        (void)math_study::openMathStudy(navigator.get(), *controller);
        settle();
        return navigator->findChild<MathStudyScreen *>();
    }
    // Returns the first widget of type W with this object name that is not hidden below the
    // navigator, or null. Hidden widgets are skipped, so a null result also serves to check that a
    // part is not shown. isVisibleTo() asks about the chain up to the navigator only, not whether
    // the window is on screen.
    template<class W = QWidget>
    W *find(const QString &name) const
    {
        for (W *w : navigator->findChildren<W *>(name))
            if (w->isVisibleTo(navigator.get()))
                return w;
        return nullptr;
    }

    // Members are destroyed in reverse order, so the navigator goes before the controller it shows
    // and the controller before its store.
    std::shared_ptr<FileLibraryStore> store;
    std::unique_ptr<NotesController> controller;
    std::unique_ptr<core::Navigator> navigator;
};

} // namespace

TEST_F(MathStudyTest, theEmptyStateKeepsItsPartsApartWhenItsTitleWraps)
{
    // No math notebook is added, so each width opens on the empty state. The narrowest comes last
    // because the check after the loop looks at the screen it leaves open.
    for (const int width : {900, 480, 360}) {
        SCOPED_TRACE(width);
        open(QSize(width, 900));
        auto *empty = find<EmptyState>(QStringLiteral("math-study-empty"));
        ASSERT_NE(empty, nullptr);
        // The drawing, the title and the text, top to bottom, none over another.
        std::vector<QWidget *> parts;
        // Only direct children are compared: a nested widget lies inside its parent and would
        // count as an overlap.
        for (QWidget *w : empty->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            if (w->isVisible())
                parts.push_back(w);
        // With fewer than the three expected parts the loop below would have too little to compare
        // and could pass without showing anything.
        ASSERT_GE(parts.size(), 3u);
        // Children are listed in the order they were added, which need not be their order on
        // screen, so they are sorted by y.
        std::sort(parts.begin(), parts.end(), [](QWidget *a, QWidget *b) { return a->y() < b->y(); });
        // bottom() is y + height - 1: a part at y 10 with height 40 ends at 49, and the next
        // passes from y 49 on but fails at 48.
        for (size_t i = 1; i < parts.size(); ++i)
            EXPECT_LE(parts[i - 1]->geometry().bottom(), parts[i]->y()) << i;
        // A wrapped label must be at least as tall as its text needs at its current width, or its
        // last lines would be cut off.
        for (AppText *text : {empty->titleText(), empty->bodyText()})
            EXPECT_GE(text->height(), text->heightForWidth(text->width()));
    }
    // At width 1000 the title needs fewer lines, so being taller than that shows that it really
    // wrapped and that the loop tested the wrapped case.
    EXPECT_GT(find<EmptyState>(QStringLiteral("math-study-empty"))->titleText()->height(),
              find<EmptyState>(QStringLiteral("math-study-empty"))->titleText()->heightForWidth(1000))
        << "the title wraps at 360";
}

TEST_F(MathStudyTest, notebooksFilterPendingPagesAndTheExerciseList)
{
    // None, one and two math notebooks.
    open();
    EXPECT_TRUE(find(QStringLiteral("math-study-empty")));
    EXPECT_FALSE(find(QStringLiteral("math-study-tabs")));

    NotebookPtr algebra = addMath(QStringLiteral("Álgebra"));
    // The explanation is built from the page's own markdown, so the page is up to date: its
    // exercise is listed and nothing is pending.
    algebra->pages.front()->math = explained(QStringLiteral("$2x + 3 = 11$"), u'[' + kExercise + u']', QStringLiteral("[]"));
    open();
    EXPECT_FALSE(find(QStringLiteral("math-study-empty")));
    // With a single math notebook there is nothing to choose between, so the notebook filter is
    // left out.
    EXPECT_FALSE(find(QStringLiteral("math-study-notebook")));
    EXPECT_FALSE(find(QStringLiteral("math-study-pending")));
    EXPECT_TRUE(find(QStringLiteral("math-item-0")));
    EXPECT_EQ(find<ElidedLabel>(QStringLiteral("math-item-caption"))->text(),
              QStringLiteral("Álgebra › %1 · 2 pasos").arg(algebra->pages.front()->title));

    // A page without anything to read never counts; one with text does, and so
    // does an explained page whose transcript changed.
    NotebookPtr physics = addMath(QStringLiteral("Física"));
    // Only this second page gets a text box. The notebook's first page stays blank, and the
    // pending count of 1 below shows that it is not counted.
    controller->addPage(*physics);
    auto box = std::make_shared<InkTextBox>();
    box->text = QStringLiteral("v = d/t");
    physics->pages.back()->textBoxes.push_back(box);
    MathStudyScreen *screen = open();
    ASSERT_TRUE(find(QStringLiteral("math-study-notebook")));
    EXPECT_EQ(find<InlineMessage>(QStringLiteral("math-study-pending"))->messageText()->text(),
              QStringLiteral("1 página aún no está explicada. Ábrela para leerla en LaTeX y explicar sus procedimientos."));
    // The explanation still carries the fingerprint of "$2x + 3 = 11$", so this new transcript
    // makes it outdated. Pending goes from 1 to 2 and the old exercise leaves the list. The change
    // goes through the controller, so the open screen follows without another open().
    math_data::saveMathTranscript(*controller, *algebra->pages.front(), QStringLiteral("$2x + 3 = 12$"));
    settle();
    EXPECT_TRUE(find<InlineMessage>(QStringLiteral("math-study-pending"))->messageText()->text().startsWith(QStringLiteral("2 ")));
    EXPECT_FALSE(find(QStringLiteral("math-item-0")));
    EXPECT_TRUE(find(QStringLiteral("math-no-exercises")));

    // The filter keeps one notebook's pages.
    auto *combo = find<QComboBox>(QStringLiteral("math-study-notebook"));
    // One entry for each of the two notebooks, plus one for no filter.
    EXPECT_EQ(combo->count(), 3);
    // Looked up by notebook id, so the test does not depend on the order of the entries.
    const int physicsIndex = combo->findData(physics->id);
    combo->setCurrentIndex(physicsIndex);
    // QComboBox emits activated only when the user picks an entry, not on setCurrentIndex(), so
    // the signal is sent by hand.
    emit combo->activated(physicsIndex);
    settle();
    EXPECT_EQ(screen->_filter, physics->id);
    EXPECT_TRUE(find<InlineMessage>(QStringLiteral("math-study-pending"))->messageText()->text().startsWith(QStringLiteral("1 ")));

    // "Abrir la primera" opens the page screen; closing it rebuilds the study screen.
    tap(find<InlineMessage>(QStringLiteral("math-study-pending"))->actionButton());
    settle();
    auto *pageScreen = navigator->findChild<MathPageScreen *>();
    ASSERT_TRUE(pageScreen);
    // The first pending page within the filter is the one with the text box; the blank page before
    // it is passed over.
    EXPECT_EQ(pageScreen->page(), physics->pages.back());
    math_data::saveMathTranscript(*controller, *physics->pages.back(), QStringLiteral("$v = \\frac{d}{t}$"));
    // Only the explanation part is taken from the helper. It is built from the same markdown as
    // the transcript just saved, so the fingerprints match and the page is no longer pending.
    physics->pages.back()->math["explanation"] = explained(QStringLiteral("$v = \\frac{d}{t}$"), QStringLiteral("[]"), QStringLiteral("[]"))
                                                     .at("explanation");
    navigator->removeRoute(pageScreen);
    settle();
    // This holds because the filter is still on the second notebook. The changed page of the first
    // one is still unexplained, but lies outside the filter.
    EXPECT_FALSE(find(QStringLiteral("math-study-pending")));
}

TEST_F(MathStudyTest, stepByStepShowsOneStepAtATime)
{
    NotebookPtr algebra = addMath(QStringLiteral("Álgebra"));
    // Has no steps and no title, but a result and a units check, for the case of zero steps at the
    // end of the test.
    const QString bare = QStringLiteral(R"({"title":"","result":"$5$","unitsCheck":"Sin unidades."})");
    algebra->pages.front()->math = explained(QStringLiteral("$x$"), u'[' + kExercise + u',' + bare + u']', QStringLiteral("[]"));
    open();
    tap(find<AppCard>(QStringLiteral("math-item-0"))->pressable());
    settle();
    auto *steps = navigator->findChild<StepByStepScreen *>();
    ASSERT_TRUE(steps);
    // Reads all that changes with the step count at once: the count text, the bar, and whether the
    // result, the next button and the restart button show. A bar without a value reads as -1,
    // which cannot be mistaken for 0.0.
    const auto state = [&] {
        return std::tuple{find<ElidedLabel>(QStringLiteral("math-steps-count"))->text(),
                          find<LinearProgress>(QStringLiteral("math-steps-progress"))->value().value_or(-1),
                          find(QStringLiteral("math-result")) != nullptr, find(QStringLiteral("math-steps-next")) != nullptr,
                          find(QStringLiteral("math-steps-restart")) != nullptr};
    };
    EXPECT_EQ(state(), std::tuple(QStringLiteral("0 de 2 pasos"), 0.0, false, true, false));
    tap(find<AppButton>(QStringLiteral("math-steps-next")));
    settle();
    // One of two steps is 1 / 2 = 0.5, which a double holds exactly, so comparing with == is sound
    // here.
    EXPECT_EQ(state(), std::tuple(QStringLiteral("1 de 2 pasos"), 0.5, false, true, false));
    // Step names count from 0, so after one step math-step-0 is shown and math-step-1 is not.
    EXPECT_TRUE(find(QStringLiteral("math-step-0")));
    EXPECT_FALSE(find(QStringLiteral("math-step-1")));
    // Jumps from 1 to 2 of 2 in one go. At the last step the result appears and the restart button
    // takes the place of the next button.
    tap(find<AppButton>(QStringLiteral("math-steps-all")));
    settle();
    EXPECT_EQ(state(), std::tuple(QStringLiteral("2 de 2 pasos"), 1.0, true, false, true));
    tap(find<AppButton>(QStringLiteral("math-steps-restart")));
    settle();
    EXPECT_EQ(state(), std::tuple(QStringLiteral("0 de 2 pasos"), 0.0, false, true, false));
    // The next exercise opens a screen with the same object names, so this one is closed first and
    // find() cannot return its widgets.
    navigator->removeRoute(steps);
    settle();

    // An exercise without steps: both numbers 0, a full bar, its result, only "Empezar de nuevo".
    tap(find<AppCard>(QStringLiteral("math-item-1"))->pressable());
    settle();
    // The share of steps would be 0 / 0 here; the bar must read 1.0 and the result must show at
    // once.
    EXPECT_EQ(state(), std::tuple(QStringLiteral("0 de 0 pasos"), 1.0, true, false, true));
    EXPECT_TRUE(find(QStringLiteral("math-units")));
    EXPECT_FALSE(find(QStringLiteral("math-steps-all")));
}

// The first page explains two formulas and the second repeats one of them. Three entries make two
// cards, because entries with the same LaTeX are joined, and the joined card belongs to the first
// page.
TEST_F(MathStudyTest, formulaReviewOneCardPerLatexDueStatesAndReveal)
{
    NotebookPtr algebra = addMath(QStringLiteral("Álgebra"));
    controller->addPage(*algebra);
    // In this raw string the doubled backslash is JSON's escape, so the parsed LaTeX is v =
    // \frac{d}{t}.
    const QString velocity = QStringLiteral(R"({"name":"Velocidad","latex":"v = \\frac{d}{t}","meaning":"Distancia entre tiempo.","origin":"notes"})");
    const QString area = QStringLiteral(R"({"name":"Área","latex":"A = \\pi r^2","origin":"ai"})");
    algebra->pages[0]->math = explained(QStringLiteral("$a$"), QStringLiteral("[]"), u'[' + velocity + u',' + area + u']');
    algebra->pages[1]->math = explained(QStringLiteral("$b$"), QStringLiteral("[]"), u'[' + velocity + u']');
    MathStudyScreen *screen = open();
    // The tab is set directly, and only rebuild() makes the screen show it.
    screen->_tab = QStringLiteral("formulas");
    screen->rebuild();
    settle();
    // Found again at each use: a library save that lands later rebuilds the
    // screen, and with it the review.
    const auto review = [&] { return navigator->findChild<FormulaReview *>(); };
    ASSERT_TRUE(review());
    // A copy, so it stays usable after a rebuild has replaced the review it came from.
    const auto pairs = review()->pairs();
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].page, algebra->pages[0]);
    EXPECT_EQ(find<ElidedLabel>(QStringLiteral("math-review-count"))->text(), QStringLiteral("2 fórmulas para hoy"));
    EXPECT_EQ(find<MathMarkdown>(QStringLiteral("math-review-name"))->text(), QStringLiteral("Velocidad"));
    EXPECT_FALSE(find(QStringLiteral("math-review-formula")));
    tap(find<AppButton>(QStringLiteral("math-review-show")));
    settle();
    EXPECT_TRUE(find(QStringLiteral("math-review-formula")));
    EXPECT_FALSE(find(QStringLiteral("math-review-show")));

    // Due states: none, rejected and past are due; a future one is not.
    const core::DateTime now = core::DateTime::now();
    // The empty string means no stored state at all, and {"s":"x"} is one that cannot be read. The
    // last two differ only in the due date, so that date alone decides between them.
    const struct {
        QString state;
        bool due;
    } cases[] = {
        {QString(), true},
        {QStringLiteral(R"({"s":"x"})"), true},
        {QStringLiteral(R"({"s":1.0,"d":5.0,"due":"2000-01-01T00:00:00","last":"2000-01-01T00:00:00","first":"2000-01-01T00:00:00"})"), true},
        {QStringLiteral(R"({"s":1.0,"d":5.0,"due":"2999-01-01T00:00:00","last":"2000-01-01T00:00:00","first":"2000-01-01T00:00:00"})"), false},
    };
    for (const auto &c : cases) {
        // The trailing underscore keeps this from hiding the review() lambda, which is called
        // further down in the same loop.
        json::Object review_;
        if (!c.state.isEmpty())
            review_[FormulaReview::_key(pairs[0].formula).toStdString()] = json::parse(c.state.toStdString());
        // Replaces the whole review object, so no state is left over from the case before. due()
        // is asked directly and reads the page at that moment, so no rebuild is needed.
        algebra->pages[0]->math["review"] = review_;
        EXPECT_EQ(review()->due(pairs[0], now), c.due) << c.state.toStdString();
    }
    // Both formulas in the future: the success message and "Repasar igualmente".
    json::Object both;
    for (const auto &p : pairs)
        both[FormulaReview::_key(p.formula).toStdString()] = json::parse(cases[3].state.toStdString());
    // Both states go on the first page because both cards belong to it: one formula appears only
    // there, and the other appears there first.
    algebra->pages[0]->math["review"] = both;
    // Writing into the page does not notify the screen, so the review is rebuilt by hand to drop
    // the cards that are no longer due.
    review()->rebuild();
    settle();
    EXPECT_EQ(find<InlineMessage>(QStringLiteral("math-review-done"))->messageText()->text(),
              QStringLiteral("Repasaste todas tus fórmulas (2). Vuelven cuando toque."));
    // Reviewing anyway brings back both cards although neither is due, so the count is 2 again.
    tap(find<AppButton>(QStringLiteral("math-review-anyway")));
    settle();
    EXPECT_EQ(find<ElidedLabel>(QStringLiteral("math-review-count"))->text(), QStringLiteral("2 fórmulas para hoy"));
}

// Follows ratings from the buttons to the page they are stored in, then to the files. Velocidad is
// on both pages and Área only on the second, so their states must land on different pages.
TEST_F(MathStudyTest, ratingsStoreTheNextStateInTheFirstPageAndMoveOn)
{
    NotebookPtr algebra = addMath(QStringLiteral("Álgebra"));
    controller->addPage(*algebra);
    const QString velocity = QStringLiteral(R"({"name":"Velocidad","latex":"v = \\frac{d}{t}","origin":"notes"})");
    const QString area = QStringLiteral(R"({"name":"Área","latex":"A = \\pi r^2","origin":"ai"})");
    algebra->pages[0]->math = explained(QStringLiteral("$a$"), QStringLiteral("[]"), u'[' + velocity + u']');
    algebra->pages[1]->math = explained(QStringLiteral("$b$"), QStringLiteral("[]"), u'[' + velocity + u',' + area + u']');
    open();
    // Picks a tab by its position, 0 for the steps and 1 for the formulas. value() gives null for
    // a missing index, which tap() reports as a failure.
    const auto tab = [&](int index) {
        tap(find(QStringLiteral("math-study-tabs"))->findChildren<TextButton *>().value(index));
        settle();
    };
    tab(1);
    const auto name = [&] { return find<MathMarkdown>(QStringLiteral("math-review-name"))->text(); };
    const auto count = [&] { return find<ElidedLabel>(QStringLiteral("math-review-count"))->text(); };
    // Reads the stored state from a formula that has only its LaTeX filled in, as the name and the
    // rest play no part in finding it.
    const auto stateOf = [&](const NotePagePtr &page, const QString &latex) {
        MathFormula f;
        f.latex = latex;
        return FormulaReview::_state(*page, f);
    };
    // Call this only while the formula is hidden: the first tap needs the show button, and the
    // rating buttons exist only after it.
    const auto rate = [&](const char *rating) {
        tap(find<AppButton>(QStringLiteral("math-review-show")));
        settle();
        tap(find<AppButton>(QLatin1String(rating)));
        settle();
    };
    // The four ratings show only once the formula shows.
    EXPECT_FALSE(find(QStringLiteral("math-review-ratings")));
    tap(find<AppButton>(QStringLiteral("math-review-show")));
    settle();
    for (const char *rating : {"math-review-again", "math-review-hard", "math-review-good", "math-review-easy"})
        EXPECT_TRUE(find<AppButton>(QLatin1String(rating))) << rating;
    EXPECT_EQ(find<AppButton>(QStringLiteral("math-review-again"))->fields().variant, AppButtonVariant::ghost);
    EXPECT_EQ(find<AppButton>(QStringLiteral("math-review-easy"))->fields().variant, AppButtonVariant::tonal);

    // "Bien": the state lives in the first page that explains the formula, due a day or more later;
    // the formula hides again and the next due one is current.
    const core::DateTime before = core::DateTime::now();
    tap(find<AppButton>(QStringLiteral("math-review-good")));
    settle();
    const auto good = stateOf(algebra->pages[0], QStringLiteral("v = \\frac{d}{t}"));
    ASSERT_TRUE(good);
    // 86,400,000 ms is one day, with one second of slack. The reference time was taken before the
    // tap, so time spent in the test cannot make the check fail.
    EXPECT_GE(good->due.millis() - before.millis(), 86'400'000 - 1'000);
    // The second page explains the same formula, but a copy of the state there would give one card
    // two due dates.
    EXPECT_FALSE(algebra->pages[1]->math.contains("review"));
    EXPECT_EQ(name(), QStringLiteral("Área"));
    EXPECT_EQ(count(), QStringLiteral("1 fórmula para hoy"));
    EXPECT_TRUE(find(QStringLiteral("math-review-show")));

    // "Otra vez" on the last due formula: due ten minutes later, the success message until then.
    const core::DateTime again = core::DateTime::now();
    rate("math-review-again");
    const auto later = stateOf(algebra->pages[1], QStringLiteral("A = \\pi r^2"));
    ASSERT_TRUE(later);
    // Ten minutes are 600,000 ms. The 5,000 ms either way allow for the taps and settling between
    // reading the clock and storing the rating.
    EXPECT_NEAR(double(later->due.millis() - again.millis()), 600'000.0, 5'000.0);
    ASSERT_TRUE(find(QStringLiteral("math-review-done")));

    // Review anyway: each rating moves on in collection order and wraps round,
    // also across the screen's rebuilds after each change.
    tap(find<AppButton>(QStringLiteral("math-review-anyway")));
    settle();
    // Área was rated last, yet reviewing anyway begins with the first card in collection order.
    EXPECT_EQ(name(), QStringLiteral("Velocidad"));
    rate("math-review-easy");
    EXPECT_EQ(name(), QStringLiteral("Área"));
    rate("math-review-hard");
    EXPECT_EQ(name(), QStringLiteral("Velocidad"));
    // One repetition from "good" and one from "easy". A count of 2 shows that the second rating
    // built on the stored state instead of starting a new one.
    EXPECT_EQ(stateOf(algebra->pages[0], QStringLiteral("v = \\frac{d}{t}"))->reps, 2);
    // Leaving the tab and coming back starts afresh: nothing is due.
    tab(0);
    tab(1);
    EXPECT_TRUE(find(QStringLiteral("math-review-done")));

    // The autosave writes the states into the page files.
    wait_task::wait(controller->flush());
    // Loads the library again from disk after the flush, so the checks below see what was written
    // and not the controller's objects in memory.
    const Library stored = wait_task::wait(store->load());
    ASSERT_EQ(stored.notebooks.size(), 1u);
    EXPECT_TRUE(stateOf(stored.notebooks[0]->pages[0], QStringLiteral("v = \\frac{d}{t}")));
    EXPECT_TRUE(stateOf(stored.notebooks[0]->pages[1], QStringLiteral("A = \\pi r^2")));
}

TEST_F(MathStudyTest, screenshots)
{
    const QString dir = QString::fromLocal8Bit(qgetenv("VELORA_TEST_BIN")) + QStringLiteral("/screenshots/math-study");
    QDir().mkpath(dir);
    NotebookPtr algebra = addMath(QStringLiteral("Álgebra"));
    // A second math notebook makes the notebook filter appear in the pictures.
    addMath(QStringLiteral("Física"));
    controller->addPage(*algebra);
    const QString formulas = QStringLiteral(
        R"([{"name":"Velocidad media","latex":"v = \\frac{d}{t}","meaning":"La velocidad es la distancia entre el tiempo.","origin":"notes"}])");
    algebra->pages[0]->math = explained(QStringLiteral("$a$"), u'[' + kExercise + u']', formulas);
    auto box = std::make_shared<InkTextBox>();
    // Text on a page without an explanation makes the pending message appear too.
    box->text = QStringLiteral("x² = 9");
    algebra->pages[1]->textBoxes.push_back(box);
    int written = 0;
    // Renders the whole window to a file named after the view, width, theme and language. The
    // assertion leaves only this lambda, so the loop goes on after a failed save and the count at
    // the end falls short.
    const auto shot = [&](const QString &name, bool dark, const char *language, int width) {
        settle();
        QImage img(window->size(), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        window->render(&img);
        const QString file = QStringLiteral("%1/%2_%3_%4_%5.png")
                                 .arg(dir, name, width > 600 ? QStringLiteral("wide") : QStringLiteral("narrow"),
                                      dark ? QStringLiteral("dark") : QStringLiteral("light"), QLatin1String(language));
        ASSERT_TRUE(img.save(file)) << file.toStdString();
        ++written;
    };
    for (const bool dark : {false, true}) {
        // The theme, and the language below, are set before open(), so each screen is built with
        // them from the start.
        theme::install(dark ? theme::buildDarkTheme() : theme::buildLightTheme(), false);
        for (const char *language : {"es", "en"}) {
            app_language::appLanguage().setValue(QString::fromLatin1(language));
            for (const int width : {1200, 480}) {
                MathStudyScreen *screen = open(QSize(width, 1100));
                shot(QStringLiteral("steps_tab"), dark, language, width);
                screen->_tab = QStringLiteral("formulas");
                screen->rebuild();
                shot(QStringLiteral("formulas_tab"), dark, language, width);
                // No review state is stored for this formula, so it is due and its show button is
                // there.
                tap(find<AppButton>(QStringLiteral("math-review-show")));
                shot(QStringLiteral("review_revealed"), dark, language, width);
                // Back to the steps tab, as the exercise card tapped below is shown there.
                screen->_tab = QStringLiteral("steps");
                screen->rebuild();
                settle();
                tap(find<AppCard>(QStringLiteral("math-item-0"))->pressable());
                settle();
                tap(find<AppButton>(QStringLiteral("math-steps-next")));
                shot(QStringLiteral("step_by_step"), dark, language, width);
            }
        }
    }
    // Two themes, two languages, two widths and four pictures each: 2 x 2 x 2 x 4 = 32.
    EXPECT_EQ(written, 32);
}

// The check card's neutral marks: a page whose last step could not be
// decided, and a step that only carries an earlier error. Neither is painted
// as an error; the pill and the comments follow the language.
TEST_F(MathStudyTest, neutralCheckMarksScreenshots)
{
    const QString dir = QString::fromLocal8Bit(qgetenv("VELORA_TEST_BIN")) + QStringLiteral("/screenshots/math-study");
    QDir().mkpath(dir);
    // One math notebook is enough to get past the empty state; its page needs no content, because
    // the check tab is filled in by hand.
    addMath(QStringLiteral("Álgebra"));
    // A step of a check's reply.
    const auto step = [](bool ok, const char *latex, const QString &comment) {
        json::Object o;
        o["ok"] = ok;
        o["latex"] = latex;
        o["comment"] = json::val(comment);
        return o;
    };
    const auto undecided = [&](bool english) {
        json::Object unchecked = step(false, "a = \\log_2 16",
                                      english ? QStringLiteral("This step could not be checked; check it yourself.")
                                              : QStringLiteral("No se pudo comprobar este paso; revísalo tú."));
        // Sets this step apart from a wrong one: both have ok false, but with checked false it
        // gets the neutral mark and not the danger fill.
        unchecked["checked"] = false;
        json::Object r;
        r["verdict"] = "undecided";
        r["steps"] = json::Array{step(true, "a = 8 \\sin 30^\\circ",
                                      english ? QStringLiteral("Degrees: $\\sin 30^\\circ = \\tfrac{1}{2}$.")
                                              : QStringLiteral("Grados: $\\sin 30^\\circ = \\tfrac{1}{2}$.")),
                                 unchecked};
        r["correction"] = "";
        return r;
    };
    const auto carried = [&](bool english) {
        json::Object follows = step(false, "x + 1 = 17",
                                    english ? QStringLiteral("This step follows from the one before, but it carries the error of step 2.")
                                            : QStringLiteral("Este paso se sigue del anterior, pero arrastra el error del paso 2."));
        // The step has ok false like the one before it, but this field makes it a carried error,
        // so only the earlier step is painted as wrong.
        follows["follows"] = 1;
        json::Object r;
        r["verdict"] = "partial";
        r["steps"] = json::Array{step(true, "2x = 8", english ? QStringLiteral("Subtract 3 on both sides.")
                                                            : QStringLiteral("Se resta 3 en ambos lados.")),
                                 step(false, "x = 16", english ? QStringLiteral("It should be $x = 4$: divide by 2.")
                                                               : QStringLiteral("Debería ser $x = 4$: se divide entre 2.")),
                                 follows};
        // Counted from 0, so 1 is the step x = 16, which the comments shown to the user call step
        // 2.
        r["firstError"] = 1;
        r["correction"] = json::val(english ? QStringLiteral("Divide both sides by $2$: $x = 4$.")
                                            : QStringLiteral("Divide ambos lados entre $2$: $x = 4$."));
        return r;
    };
    const struct {
        const char *name;
        const char *statement, *work;
        // Builds the reply for a language, true for English, because the comments are part of the
        // reply and are not translated by the screen.
        std::function<json::Object(bool)> result;
        const char *neutral;         // the step shown with a neutral mark
        // Counted from 0, like the names of the step boxes.
        int neutralStep;
        std::optional<int> marked;   // the step on the danger fill
    } cards[] = {{"check_undecided", "$a = 8 \\sin 30^\\circ$", "a = 8 \\sin 30^\\circ\na = \\log_2 16", undecided,
                  "math-check-unchecked", 1, std::nullopt},
                 {"check_carried", "$2x + 3 = 11$", "2x = 8\nx = 16\nx + 1 = 17", carried, "math-check-carried", 2, 1}};
    int written = 0;
    for (const bool dark : {false, true}) {
        theme::install(dark ? theme::buildDarkTheme() : theme::buildLightTheme(), false);
        // Read after the theme is installed, since the fill is compared with the colour of the
        // theme in use.
        const QColor danger = theme::current().colors->dangerSoft;
        for (const char *language : {"es", "en"}) {
            // string_view compares the characters; comparing two const char pointers with == would
            // compare addresses.
            const bool english = language == std::string_view("en");
            app_language::appLanguage().setValue(QString::fromLatin1(language));
            for (const auto &card : cards) {
                SCOPED_TRACE(std::string(card.name) + (dark ? " dark " : " light ") + language);
                MathStudyScreen *screen = open(QSize(900, 1450));
                screen->_tab = QStringLiteral("check");
                screen->rebuild();
                settle();
                ASSERT_TRUE(screen->_checkState);
                screen->_checkState->statement->setText(QString::fromUtf8(card.statement));
                screen->_checkState->work->setText(QString::fromUtf8(card.work));
                // The reply is put straight into the screen's state, so no check has to be
                // requested; the rebuild below draws it.
                screen->_checkState->result = card.result(english);
                screen->rebuild();
                settle();
                auto *pill = find<StatusPill>(QStringLiteral("math-check-verdict"));
                ASSERT_TRUE(pill);
                // Only the undecided card has its neutral step at 1, so this picks that card for
                // the check of the pill's text.
                if (card.neutralStep == 1)
                    EXPECT_EQ(pill->shownLabel(), english ? QStringLiteral("Could not be checked")
                                                          : QStringLiteral("No se pudo comprobar"));
                // Step boxes are numbered from 0 without gaps, so the first name not found ends
                // the loop.
                for (int i = 0;; ++i) {
                    QWidget *box = find(QStringLiteral("math-check-step-%1").arg(i));
                    if (!box)
                        break;
                    const QImage image = box->grab().toImage();
                    // Samples the middle of the box two pixels below its top edge, to read the
                    // fill and not the text. An empty marked equals no index, so for the undecided
                    // card every step must be free of the danger colour.
                    EXPECT_EQ(image.pixelColor(image.width() / 2, 2) == danger, card.marked == i) << i;
                    EXPECT_EQ(box->findChild<QWidget *>(QLatin1String(card.neutral)) != nullptr, i == card.neutralStep) << i;
                    EXPECT_EQ(box->findChild<QWidget *>(QStringLiteral("math-check-wrong")) != nullptr, card.marked == i) << i;
                }
                QImage img(window->size(), QImage::Format_ARGB32_Premultiplied);
                img.fill(Qt::transparent);
                window->render(&img);
                const QString file = QStringLiteral("%1/%2_%3_%4.png")
                                         .arg(dir, QLatin1String(card.name), dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                              QLatin1String(language));
                ASSERT_TRUE(img.save(file)) << file.toStdString();
                ++written;
            }
        }
    }
    // Two themes, two languages and two cards: 2 x 2 x 2 = 8.
    EXPECT_EQ(written, 8);
}
