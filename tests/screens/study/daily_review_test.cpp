/*
 * Drives the daily review screen and its home panel as a user would, and checks the outcome both
 * in the widgets shown and in the library behind them. Each fixture test fills a Library and moves
 * it into open(), so from then on the data is reached through lib(). Ratings land in the library's
 * reviewCards and reviewDays, which feed the counts, streaks and queues checked afterwards and, in
 * some tests, are read back from disk. Expected dates and intervals rest on the fixture's fixed
 * now, 10:00 on 13 May 2026. The label tests at the end open no screen and call the text functions
 * on times of their own.
 */
#include "screens/study/daily_review.h"

#include "share_package.h"
#include "study/review_screen_fixture.h"
#include "support/wait_task.h"
#include "trash.h"
#include "ui/components/app_top_bar.h"
#include "ui/components/inline_message.h"

#include <QVBoxLayout>

#include <functional>

namespace {

using core::DateTime;
using json::Array;
using json::Object;
// In microseconds, the unit addMicros() takes. One hour is 3,600,000,000, more than a 32-bit int
// holds, so the LL suffix has to stay on the first factor.
constexpr qint64 hour = 3600LL * 1000 * 1000;
constexpr qint64 day = 24 * hour;
using review_fixture::biologyCards;
using review_fixture::biologyQuiz;

// The one-page notebook the biology sets come from.
std::shared_ptr<Notebook> biologyNotebook()
{
    auto biology = std::make_shared<Notebook>();
    // The exam plans name this same id in notebookIds, and trashing this notebook takes the
    // biology sets' cards out of review, so the id must stay in step with the sets.
    biology->id = QStringLiteral("nb-bio");
    biology->title = QStringLiteral("Biología");
    biology->pages.push_back(NotePage::fresh(1));
    return biology;
}

// Adds shortcuts for the questions these tests keep asking: which rating buttons are up, what
// state a card has, and a review pushed on the navigator.
class DailyReviewTest : public ReviewScreenTest {
protected:
    // Looks up each rating button by object name, in the fixed order again to easy. Buttons that
    // don't exist are skipped, so the list can be compared whole: a wrong quiz answer gives just
    // "again", a hidden answer an empty list.
    QStringList offeredRatings()
    {
        QStringList out;
        for (const char *key : {"again", "hard", "good", "easy"})
            if (find(QStringLiteral("review-rate-") + QLatin1String(key)))
                out << QLatin1String(key);
        return out;
    }
    // The card must already have a state, since at() doesn't create one. The result is a copy and
    // doesn't follow later ratings, so call it again after each one.
    Object stateJson(const QString &id) { return lib().reviewCards.at(id.toStdString()).as_object(); }
    // Without a plan this is the daily run; with one it is the run for that exam. Use the returned
    // pointer only while the screen is on the navigator.
    DailyReviewScreen *review(std::optional<ExamPlan> exam = std::nullopt)
    {
        return push(new DailyReviewScreen(*_controller, std::move(exam)));
    }
};

TEST_F(DailyReviewTest, AnEmptyQueueEndsAtOnceAndThePanelSaysSo)
{
    Library library;
    library.studySets = {biologyCards()};
    open(std::move(library));
    // A good first rating puts a card's due time days ahead, so nothing is left for today. The
    // states are written straight into the library, past the screen, so no review day is recorded
    // and no streak can show below.
    for (const ReviewCard &card : spaced_review::reviewCards(lib().studySets))
        lib().reviewCards[card.id.toStdString()] = spaced_review::schedule(std::nullopt, Rating::good, now).toJson();
    auto *panel = place(new DailyReviewPanel(*_controller), QRect(0, 0, 600, 200));
    settle();
    EXPECT_EQ(shown("daily-review-count"), "Estás al día. Vuelve mañana.");
    EXPECT_EQ(find("daily-review-start"), nullptr);
    // Widgets are found by object name, so this panel has to go before the later check that no
    // "daily-review-count" exists.
    delete panel;

    DailyReviewScreen *screen = review();
    EXPECT_EQ(screen->_totalCount(), 0);
    EXPECT_NE(find("review-done"), nullptr);
    EXPECT_EQ(shown("review-done-count"), "0 tarjetas repasadas");
    EXPECT_EQ(find("review-streak"), nullptr); // no review day yet
    EXPECT_EQ(find<AppTopBar>("app-top-bar")->title(), "Repaso de hoy");
    tap("review-back");
    // Depth 1 is home alone. The pop may not be finished when tap() returns, hence the wait.
    EXPECT_TRUE(test_env::waitUntil([&] { return nav->depth() == 1; }));

    // A library without reviewable sets shows no panel at all.
    lib().studySets = {};
    auto *empty = place(new DailyReviewPanel(*_controller), QRect(0, 0, 600, 200));
    settle();
    EXPECT_EQ(find("daily-review-count"), nullptr);
    // A zero height lets the panel stay in a layout without taking up room.
    EXPECT_EQ(empty->sizeHint().height(), 0);
}

TEST_F(DailyReviewTest, SpaceShowsTheAnswerAndOneToFourRateThroughTheWindow)
{
    Library library;
    library.studySets = {biologyCards()};
    open(std::move(library));
    DailyReviewScreen *screen = review();
    // The keys below are sent to the window rather than to a widget, so it must be active first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    const QString first = screen->_card()->id;
    // Before the answer shows, a rating key does nothing.
    through_window::key(window.get(), Qt::Key_3);
    settle();
    EXPECT_EQ(screen->_card()->id, first);
    EXPECT_FALSE(lib().reviewCards.contains(first.toStdString()));
    through_window::key(window.get(), Qt::Key_Space);
    settle();
    EXPECT_EQ(offeredRatings(), (QStringList{"again", "hard", "good", "easy"}));
    through_window::key(window.get(), Qt::Key_1); // again: the card comes back
    settle();
    EXPECT_EQ(stateJson(first).at("lapses").as_int64(), 1);
    // Two cards were queued; "again" put the first one back, making the total 3, and the run moved
    // on to position 2.
    EXPECT_EQ(shown("review-position"), "2 / 3 · Biología");
    const QString second = screen->_card()->id;
    through_window::key(window.get(), Qt::Key_Space);
    settle();
    through_window::key(window.get(), Qt::Key_4); // easy
    settle();
    EXPECT_EQ(stateJson(second).at("lapses").as_int64(), 0);
    EXPECT_EQ(stateJson(second).at("reps").as_int64(), 1);
    // The queue was first, second, first again, so rating the second card brings the first one
    // back.
    EXPECT_EQ(screen->_card()->id, first);
}

// With cards A and B the run goes A again, B good, A again, A again. The first two "again" ratings
// each put A back, growing the total from 2 to 3 and then 4; the third doesn't, and the run ends.
TEST_F(DailyReviewTest, AgainPutsTheCardBackTwiceAndEveryRatingIsStored)
{
    Library library;
    library.studySets = {biologyCards()};
    open(std::move(library));
    DailyReviewScreen *screen = review();
    ASSERT_EQ(screen->_totalCount(), 2);
    const QString first = screen->_card()->id;
    EXPECT_EQ(shown("review-position"), "1 / 2 · Biología");

    QStringList positions;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(screen->_card()->id, first) << i;
        ASSERT_EQ(shown("review-question"), "¿Qué produce la mitocondria?");
        tap("review-show-answer");
        EXPECT_EQ(offeredRatings(), (QStringList{"again", "hard", "good", "easy"}));
        EXPECT_EQ(shown("review-interval-again"), "10 min");
        tap("review-rate-again");
        // An "again" counts as a repetition as well as a lapse, even on a card's first showing, so
        // both numbers rise together.
        EXPECT_EQ(stateJson(first).at("lapses").as_int64(), i + 1);
        EXPECT_EQ(stateJson(first).at("reps").as_int64(), i + 1);
        // Ratings are a minute apart, yet the label for "again" must read 10 min on every pass.
        clock->advanceMs(60'000);
        if (i < 2) {
            // The other card, then the first again; the count grows by the
            // card put back.
            positions << shown("review-position");
            ASSERT_NE(screen->_card(), nullptr);
            // True on the first pass only, where B is still waiting. On the second pass A itself
            // is next, so one position is noted instead of two: three in all.
            if (screen->_card()->id != first) {
                tap("review-show-answer");
                tap("review-rate-good");
                positions << shown("review-position");
            }
        }
    }
    // After the third "again" the card is done and does not come back.
    EXPECT_EQ(screen->_card(), nullptr);
    // Counts cards, not ratings: four ratings were given, but to two cards.
    EXPECT_EQ(screen->_doneCount(), 2);
    EXPECT_EQ(positions, (QStringList{"2 / 3 · Biología", "3 / 3 · Biología", "4 / 4 · Biología"}));
    EXPECT_EQ(shown("review-done-count"), "2 tarjetas repasadas");
    EXPECT_EQ(shown("review-streak"), "Racha: 1 día");
    EXPECT_EQ(lib().reviewDays, QStringList{"2026-05-13"});

    // Saved by the controller's autosave, as rated.
    ASSERT_TRUE(test_env::waitUntil([&] { return _controller->saved(); }));
    // Loads through a store newly made on the same directory, so this checks the file rather than
    // memory. Loading before saved() turns true could read an older state.
    const Library reloaded = wait_task::wait(FileLibraryStore::at(directory)->load());
    EXPECT_EQ(reloaded.reviewCards.at(first.toStdString()).as_object().at("lapses").as_int64(), 3);
}

// Choosing an option stands in for showing the answer, and the choice limits the ratings: a wrong
// one leaves just "again", a right one offers everything but "again".
TEST_F(DailyReviewTest, AQuizCardIsRatedByItsAnswer)
{
    Library library;
    library.studySets = {biologyQuiz()};
    open(std::move(library));
    DailyReviewScreen *screen = review();
    ASSERT_EQ(screen->_totalCount(), 1);
    EXPECT_EQ(screen->_options().size(), 3u);
    EXPECT_TRUE(offeredRatings().isEmpty());
    choose("Una proteína");
    EXPECT_EQ(find<InlineMessage>("review-verdict")->tone(), MessageTone::warning);
    EXPECT_EQ(offeredRatings(), QStringList{"again"});
    EXPECT_EQ(shown("review-explanation"), "Da dos células hijas idénticas.");
    // The grid is locked and marks the right option.
    for (AnswerTile *tile : find<AnswerGrid>("answer-grid")->tiles()) {
        // An empty onTap is what locks a tile. The right option is marked even though another one
        // was chosen.
        EXPECT_FALSE(tile->fields().onTap);
        EXPECT_EQ(tile->fields().correct, tile->fields().text == "La división de una célula");
    }
    tap("review-rate-again");
    // Back once more after "again": now answered right.
    ASSERT_NE(screen->_card(), nullptr);
    choose("La división de una célula");
    EXPECT_EQ(find<InlineMessage>("review-verdict")->tone(), MessageTone::success);
    EXPECT_EQ(offeredRatings(), (QStringList{"hard", "good", "easy"}));
    tap("review-rate-good");
    EXPECT_EQ(screen->_card(), nullptr);
}

// The exam is on 18 May, so intervals may not run past 00:00 on the 17th. An easy rating, 14 days
// without an exam, is cut to that moment.
TEST_F(DailyReviewTest, BeforeAnExamTheIntervalsStopAtItsEve)
{
    Library library;
    library.studySets = {biologyCards(1)};
    ExamPlan exam;
    exam.title = QStringLiteral("Parcial de Biología");
    exam.date = DateTime::fromLocal(now.date().addDays(5));
    exam.notebookIds = {"nb-bio"};
    library.examPlans = {exam};
    open(std::move(library));
    review();
    tap("review-show-answer");
    // 00:00 of the eve is 86 hours after 10:00 today: 4 days, not the model's 14.
    EXPECT_EQ(shown("review-interval-easy"), "4 días");
    // Good reads 4 días without an exam too, so the easy label above is the one that shows the cap
    // at work. Hard falls well before the eve and keeps its own interval.
    EXPECT_EQ(shown("review-interval-good"), "4 días");
    EXPECT_EQ(shown("review-interval-hard"), "1 día");
    tap("review-rate-easy");
    // The library holds a single card, so the first state is the one just rated.
    const auto state = CardState::tryParse(lib().reviewCards.begin()->value());
    ASSERT_TRUE(state);
    EXPECT_EQ(state->due, DateTime::fromLocal(now.date().addDays(4)));
    // The cap moves the due time alone. Stability keeps the uncapped value, 13.8206, which matches
    // the 14 days an easy rating gives without an exam.
    EXPECT_DOUBLE_EQ(state->stability, 13.8206);

    // Opened on the exam, the screen shows its title.
    lib().reviewCards.clear();
    popToHome();
    DailyReviewScreen *onExam = review(lib().examPlans.front());
    EXPECT_EQ(find<AppTopBar>("app-top-bar")->title(), "Parcial de Biología");
    EXPECT_EQ(onExam->_totalCount(), 1);
}

TEST_F(DailyReviewTest, TheDaysKeyIsStoredOnceAndTheListKeepsItsLast800)
{
    Library library;
    library.studySets = {biologyCards()};
    // Fills the list to its limit, oldest first: from 800 days ago up to yesterday, with today
    // still missing.
    for (int i = 800; i >= 1; --i)
        library.reviewDays << spaced_review::dayKey(now.addDays(-i));
    open(std::move(library));
    const QString oldest = lib().reviewDays.front();
    review();
    tap("review-show-answer");
    tap("review-rate-good");
    // Today's key would make 801, so the oldest goes. The list now runs from 799 days ago to
    // today.
    ASSERT_EQ(lib().reviewDays.size(), 800);
    EXPECT_EQ(lib().reviewDays.back(), "2026-05-13");
    EXPECT_NE(lib().reviewDays.front(), oldest);
    EXPECT_EQ(lib().reviewDays.front(), spaced_review::dayKey(now.addDays(-799)));
    tap("review-show-answer");
    tap("review-rate-good");
    // A second rating on the same day adds no key and so pushes none out.
    EXPECT_EQ(lib().reviewDays.size(), 800);
    EXPECT_EQ(lib().reviewDays.count("2026-05-13"), 1);
    // From 799 days ago to today without a gap is 800 days, so a streak can't be reported longer
    // than the list.
    EXPECT_EQ(shown("review-streak"), "Racha: 800 días");
}

TEST_F(DailyReviewTest, OpeningDropsTheStatesOfDeletedSetsAndKeepsThoseInTheTrash)
{
    Library library;
    // The order matters below: studySets[1] is the flashcard set, and cards[0] is the quiz's one
    // card, followed by the two flashcards.
    library.studySets = {biologyQuiz(), biologyCards()};
    open(std::move(library));
    const auto cards = spaced_review::reviewCards(lib().studySets);
    ASSERT_EQ(cards.size(), 3u);
    for (const ReviewCard &card : cards)
        lib().reviewCards[card.id.toStdString()] = spaced_review::schedule(std::nullopt, Rating::good, now).toJson();
    // No set has a card with this id, so opening a review must drop its state.
    lib().reviewCards["c-gone"] = spaced_review::schedule(std::nullopt, Rating::good, now).toJson();
    const Object before = lib().reviewCards;

    // The flashcards go to the trash; the quiz stays.
    const auto entry = Trash::trashMaterial(*_controller, lib().studySets[1].as_object());
    ASSERT_TRUE(entry);
    review();
    EXPECT_FALSE(lib().reviewCards.contains("c-gone"));
    // The quiz card's state and those of the two trashed flashcards. Opening a review must look in
    // the trash as well as in studySets before it drops a state.
    EXPECT_EQ(lib().reviewCards.size(), 3u);
    // Restored, the set keeps its progress.
    Trash::restoreFromTrash(*_controller, *entry);
    ASSERT_EQ(lib().studySets.size(), 2u);
    json::Object expected = before;
    expected.erase("c-gone");
    // Compares whole states, not just ids, so a restored card that came back with its progress
    // reset would fail here.
    EXPECT_EQ(lib().reviewCards, expected);
    popToHome();
    // The restored states are in force again: all three cards were rated good, so none is due
    // today.
    EXPECT_EQ(spaced_review::dueToday(spaced_review::reviewCards(lib().studySets), lib().reviewCards, now).size(), 0u);

    // Deleted for ever: the next opening drops its cards' states.
    lib().studySets.erase(lib().studySets.begin() + 1);
    review();
    EXPECT_EQ(lib().reviewCards.size(), 1u);
    EXPECT_TRUE(lib().reviewCards.contains(cards[0].id.toStdString()));
}

// Once the library has been saved whole, each save writes only what it is
// told changed: a rating must reach the disk as its card's state and the
// day's key, and the states dropped on opening as the card map without them.
TEST_F(DailyReviewTest, RatingsAndDroppedStatesReachTheDiskAfterTheFirstSave)
{
    Library library;
    library.studySets = {biologyCards()};
    library.reviewCards["c-gone"] = spaced_review::schedule(std::nullopt, Rating::good, now).toJson();
    open(std::move(library));
    _controller->changed(); // saved whole
    wait_task::wait(_controller->flush());
    // Reads the directory anew on each call, so it shows what has been written by then.
    const auto stored = [&] { return wait_task::wait(FileLibraryStore::at(directory)->load()); };
    // Makes sure the stale state really is on disk; otherwise its absence after the review opens
    // would prove nothing.
    ASSERT_TRUE(stored().reviewCards.contains("c-gone"));

    DailyReviewScreen *screen = review();
    ASSERT_TRUE(test_env::waitUntil([&] { return _controller->saved(); }));
    // No card has been rated yet, so opening the screen must by itself report the dropped states
    // for saving.
    EXPECT_FALSE(stored().reviewCards.contains("c-gone"));

    const std::string first = screen->_card()->id.toStdString();
    tap("review-show-answer");
    tap("review-rate-good");
    ASSERT_TRUE(test_env::waitUntil([&] { return _controller->saved(); }));
    const Library reloaded = stored();
    ASSERT_TRUE(reloaded.reviewCards.contains(first));
    // The whole state has to match the one in memory, not merely exist under the card's id.
    EXPECT_EQ(reloaded.reviewCards.at(first), lib().reviewCards.at(first));
    EXPECT_EQ(reloaded.reviewDays, QStringList{"2026-05-13"});
}

TEST_F(DailyReviewTest, ATrashedNotebooksCardsLeaveTheReviewsAndComeBackWithIt)
{
    Library library;
    // The library shares this notebook, so the pointer still names it after the library is moved
    // into open(), and trashNotebook() can be given it later.
    auto biology = biologyNotebook();
    library.notebooks.push_back(biology);
    library.studySets = {biologyQuiz(), biologyCards()};
    ExamPlan exam;
    exam.title = QStringLiteral("Parcial");
    exam.date = DateTime::fromLocal(now.date()); // today: every card not yet due after it
    exam.notebookIds = {QStringLiteral("nb-bio")};
    open(std::move(library));
    auto *panel = new DailyReviewPanel(*_controller);
    auto *l = new QVBoxLayout(home);
    l->addWidget(panel);
    l->addStretch(1);
    settle();
    // What each review offers now: the panel's count, the daily run's and the exam run's cards.
    auto offered = [&] {
        settle();
        QStringList out{find(QStringLiteral("daily-review-count")) ? shown(QStringLiteral("daily-review-count"))
                                                                    : QStringLiteral("no panel")};
        for (const std::optional<ExamPlan> &plan : {std::optional<ExamPlan>(), std::optional<ExamPlan>(exam)}) {
            // Each run is opened just to read its count and then closed, so the next one, and the
            // next call, starts from home.
            out << QString::number(review(plan)->_totalCount());
            popToHome();
        }
        return out;
    };
    // One quiz card and two flashcards, all new, so the panel and both runs agree.
    EXPECT_EQ(offered(), (QStringList{"3 tarjetas para hoy", "3", "3"}));
    const auto cards = spaced_review::reviewCards(lib().studySets);
    // Rated good, the card is due days from now: no longer part of today's run, and also past the
    // exam, which is today.
    lib().reviewCards[cards[0].id.toStdString()] = spaced_review::schedule(std::nullopt, Rating::good, now).toJson();

    const auto entry = Trash::trashNotebook(*_controller, *biology);
    ASSERT_TRUE(entry);
    EXPECT_EQ(offered(), (QStringList{"no panel", "0", "0"}));
    // Its cards keep their states in the trash.
    EXPECT_TRUE(lib().reviewCards.contains(cards[0].id.toStdString()));

    Trash::restoreFromTrash(*_controller, *entry);
    ASSERT_EQ(lib().notebooks.size(), 1u);
    // Back with their states: the card rated today waits for its day in both.
    EXPECT_EQ(offered(), (QStringList{"2 tarjetas para hoy", "2", "2"}));
    through_window::click(find(QStringLiteral("daily-review-start")));
    ASSERT_TRUE(test_env::waitUntil([&] { return qobject_cast<DailyReviewScreen *>(nav->top()) != nullptr; }));
    EXPECT_EQ(qobject_cast<DailyReviewScreen *>(nav->top())->_totalCount(), 2);
}

// The cards and states kept with the controller between displays are read
// again after each kind of change: the kept index always equals one read from
// the library as it is now, and differs from the one before the change.
TEST_F(DailyReviewTest, TheKeptCardsFollowEveryChange)
{
    // Each card as the index holds it: id, scopes and state (or "new").
    const auto described = [](const ReviewIndex &index) {
        QStringList out;
        // The two lists run in parallel: states[i] belongs to cards[i] and is empty for a card
        // that has never been rated.
        for (size_t i = 0; i < index.cards.size(); ++i)
            out << index.cards[i].id + QLatin1Char(' ') + index.cards[i].scopes.join(QLatin1Char(',')) + QLatin1Char(' ')
                    + (index.states[i] ? index.states[i]->due.toIso() + QLatin1Char('/') + QString::number(index.states[i]->reps)
                                       : QStringLiteral("new"));
        return out;
    };
    const auto backup = [](json::Array sets, json::Object states) {
        auto package = std::make_shared<VeloraPackage>();
        package->kind = PackageKind::backup;
        package->studySets = std::move(sets);
        package->reviewCards = std::move(states);
        return package;
    };
    // Taken from a separate copy of the quiz, which works because the fixture gives its card the
    // same id each time. A synced state has to carry that id to reach the library's card.
    const QString quizId = spaced_review::reviewCards(Array{biologyQuiz()}).at(0).id;
    const struct {
        const char *change;
        std::function<void()> make;
    } cases[] = {
        {"a card rated in the daily review",
         [&] {
             review();
             choose("La división de una célula");
             tap("review-rate-good");
             popToHome();
         }},
        {"a backup imported with a new set",
         [&] {
             wait_task::wait(share_package::importPackage(*_controller, backup(Array{biologyCards()}, {}),
                                                          test_env::freshDir(QStringLiteral("images")), false));
         }},
        {"another device's states synced from a backup",
         [&] {
             const Object state = spaced_review::schedule(std::nullopt, Rating::easy, now).toJson();
             // Brings no sets, just a state for a card the library already has, so the card list
             // stays as it was and only a state changes.
             wait_task::wait(share_package::importPackage(*_controller, backup({}, Object{{quizId.toStdString(), state}}),
                                                          test_env::freshDir(QStringLiteral("images")), false));
         }},
        {"the notebook trashed", [&] { ASSERT_TRUE(Trash::trashNotebook(*_controller, *lib().notebooks.at(0))); }},
        {"a set deleted", [&] { ASSERT_TRUE(Trash::trashMaterial(*_controller, lib().studySets.at(0).as_object())); }},
        {"a question edited in place",
         [&] {
             // Edits the live library through a reference, which by itself tells the controller
             // nothing; changed() below does. The description compared holds no question text, so
             // the case also expects a new wording to give the card a new id.
             Object &item = lib().studySets.at(0).as_object()["result"].as_object()["items"].as_array().at(0).as_object();
             item["question"] = "¿Qué divide a una célula en dos?";
             _controller->changed();
         }},
        {"a question edited and told as a change of its set alone",
         [&] {
             Object &item = lib().studySets.at(0).as_object()["result"].as_object()["items"].as_array().at(0).as_object();
             item["question"] = "¿Qué divide a una célula en dos?";
             // Same edit as above, reported by the narrower call, which must refresh the kept
             // index just as changed() does.
             _controller->changedStudySet();
         }},
    };
    // Every case opens a library of its own, so no change builds on the one before it.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.change);
        Library library;
        library.notebooks.push_back(biologyNotebook());
        library.studySets = {biologyQuiz()};
        open(std::move(library));
        // This first call also fills the kept index. Without it the later call would have nothing
        // stale to return and the test couldn't fail.
        const QStringList before = described(daily_review::reviewIndex(*_controller));
        ASSERT_EQ(before.size(), 1);
        c.make();
        json::Array storage;
        const QStringList read =
            described(ReviewIndex::of(daily_review::reviewedSets(lib(), storage), lib().reviewCards));
        // Guards the next check: if the change left the index as it was, a stale copy would pass
        // for a fresh one.
        EXPECT_NE(read, before);
        EXPECT_EQ(described(daily_review::reviewIndex(*_controller)), read);
        settle(); // screens popped go before their controller
    }
}

TEST_F(DailyReviewTest, ThePanelCountsTodaysCardsAndOpensTheReview)
{
    Library library;
    library.studySets = {biologyQuiz(), biologyCards()};
    // The two days before today. They already count as a streak of 2 although today has no rating
    // yet, and today's first rating makes it 3.
    library.reviewDays = {spaced_review::dayKey(now.addDays(-2)), spaced_review::dayKey(now.addDays(-1))};
    open(std::move(library));
    auto *panel = new DailyReviewPanel(*_controller);
    auto *box = new QWidget;
    auto *l = new QVBoxLayout(box);
    l->addWidget(panel);
    l->addStretch(1);
    home->setLayout(new QVBoxLayout);
    home->layout()->addWidget(box);
    settle();
    EXPECT_EQ(shown("daily-review-count"), "3 tarjetas para hoy");
    EXPECT_EQ(shown("daily-review-streak"), "Racha: 2 días");
    tap("daily-review-start");
    ASSERT_TRUE(test_env::waitUntil([&] { return qobject_cast<DailyReviewScreen *>(nav->top()) != nullptr; }));
    settle();
    // Two of the three cards, whichever kind comes.
    auto *screen = qobject_cast<DailyReviewScreen *>(nav->top());
    for (int i = 0; i < 2; ++i) {
        ASSERT_NE(screen->_card(), nullptr);
        // The order of the cards isn't assumed: a quiz card is answered right so that "good" is
        // offered, a flashcard just has its answer shown.
        if (screen->_card()->isQuiz)
            choose("La división de una célula");
        else
            tap("review-show-answer");
        tap("review-rate-good");
    }
    nav->pop();
    ASSERT_TRUE(test_env::waitUntil([&] { return nav->depth() == 1; }));
    settle();
    // The panel was built before the review and must have recounted by the time home shows again:
    // 3 less 2 leaves 1, which also takes the singular text.
    EXPECT_EQ(shown("daily-review-count"), "1 tarjeta para hoy");
    EXPECT_EQ(shown("daily-review-streak"), "Racha: 3 días");
}

TEST(DailyReviewLabels, IntervalAndStreakTextsInBothLanguages)
{
    const DateTime from = DateTime::fromLocal(QDate(2026, 6, 10), QTime(10, 0));
    // The labels must follow from the due time alone: stability is the same in every case.
    const auto after = [&](qint64 us) {
        CardState s;
        s.stability = 1;
        s.due = from.addMicros(us);
        return s;
    };
    // The pairs sit on either side of rounding edges. 35 hours is 1.46 days and reads 1 day, while
    // 36 is 1.5 and reads 2. From 45 days on months of 30 days fit: 45 / 30 = 1.5 gives 2 months,
    // 344 / 30 = 11.47 gives 11, and 345 / 30 = 11.5 rounds to 12, shown as 1 year. An hour
    // already reads as a day, not as 60 minutes.
    const struct {
        qint64 us;
        const char *es, *en;
    } cases[] = {
        {600LL * 1000 * 1000, "10 min", "10 min"},
        {59 * 1000 * 1000, "1 min", "1 min"},
        {hour, "1 día", "1 day"},
        {35 * hour, "1 día", "1 day"},
        {36 * hour, "2 días", "2 days"},
        {44 * day, "44 días", "44 days"},
        {45 * day, "2 meses", "2 months"},
        {344 * day, "11 meses", "11 months"},
        {345 * day, "1 año", "1 year"},
    };
    for (const char *language : {"es", "en"}) {
        // The language is set for the whole application, so it has to be put back after the loop:
        // the other tests expect Spanish texts.
        app_language::appLanguage().setValue(QLatin1String(language));
        const bool es = QLatin1String(language) == QLatin1String("es");
        for (const auto &c : cases)
            EXPECT_EQ(daily_review::intervalLabel(nullptr, after(c.us), from), QString::fromUtf8(es ? c.es : c.en))
                << c.us;
        EXPECT_EQ(daily_review::streakLabel(nullptr, 1), es ? "Racha: 1 día" : "Streak: 1 day");
        EXPECT_EQ(daily_review::streakLabel(nullptr, 12), es ? "Racha: 12 días" : "Streak: 12 days");
    }
    app_language::appLanguage().setValue(QStringLiteral("es"));
}

// On the days the clocks change the labels count real time, as on any day.
TEST(DailyReviewLabels, ClockChangeDaysGiveTheSameLabels)
{
    // Each zone is tried on a day that loses an hour and on one that gains one. Madrid changes in
    // the early morning, between the first two times below. Santiago changes at the midnight
    // ending the day listed, so 23:50 on 5 April happens twice there.
    const struct {
        const char *zone;
        QDate day;
    } days[] = {{"Europe/Madrid", QDate(2025, 3, 30)},
                {"Europe/Madrid", QDate(2025, 10, 26)},
                {"America/Santiago", QDate(2025, 9, 6)},
                {"America/Santiago", QDate(2025, 4, 5)}};
    for (const auto &d : days) {
        // Must come before fromLocal(), which reads the day and time in the zone now set. The zone
        // holds until the end of this pass.
        test_env::ScopedTimeZone zone(d.zone);
        SCOPED_TRACE(d.zone);
        for (const QTime at : {QTime(0, 30), QTime(22, 0), QTime(23, 50)}) {
            const DateTime now = DateTime::fromLocal(d.day, at);
            // Scheduled with no exam, so these are the plain intervals: 10 minutes, 4 days and 14
            // days. If they were counted in calendar days, a day of 23 or 25 hours could shift
            // them.
            const CardState again = spaced_review::schedule(std::nullopt, Rating::again, now);
            const CardState good = spaced_review::schedule(std::nullopt, Rating::good, now);
            const CardState easy = spaced_review::schedule(std::nullopt, Rating::easy, now);
            EXPECT_EQ(daily_review::_intervalText(again, now), "10 min");
            EXPECT_EQ(daily_review::_intervalText(good, now), "4 días");
            EXPECT_EQ(daily_review::_intervalText(easy, now), "14 días");
        }
    }
}

} // namespace
