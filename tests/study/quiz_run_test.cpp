/*
 * Plays the quiz game screen from its intro to its result on manual timers, tapping widgets by
 * object name and reading back the phase, the points, the texts and what reached the library on
 * disk. A typical test builds a library with quizSet(), hands it to open(), pushes the screen with
 * game() and walks it through start(), answer() and next(). The game's countdown and question
 * clock follow the manual timers, so points and haptic clicks can be compared exactly. open() has
 * to come before game(), which reads the library's first set.
 */
#include "screens/study/quiz_game.h"

#include "core/clock.h"
#include "core/timers.h"
#include "storage.h"
#include "study/review_screen_fixture.h"
#include "screens/study/study_session.h"
#include "support/study_server.h"
#include "support/wait_task.h"
#include "ui/components/app_button.h"
#include "ui/components/app_dialog.h"
#include "ui/components/app_top_bar.h"
#include "ui/components/empty_state.h"
#include "ui/components/inline_message.h"
#include "ui/components/status_pill.h"
#include "ui/components/text_button.h"
#include "ui/components/toggle_switch.h"
#include "ui/haptics.h"
#include "ui/overlay_host.h"

#include <QKeyEvent>

namespace {

using json::Array;
using json::Object;

// n questions on one page, "Pregunta N" with the options "Sí N" (right),
// "No N" and, with more options, "Otra N.k".
Object quizSet(int n, int options = 2, const QString &id = QStringLiteral("nb"))
{
    QString text;
    Array items;
    for (int i = 1; i <= n; ++i) {
        // The fact goes word for word into both the page text and the item's evidence. studySet()
        // throws when validation drops an item, so the two must stay in step.
        const QString fact = QStringLiteral("el dato número %1 es cierto").arg(i);
        text += QStringLiteral("Sabemos que ") + fact + QStringLiteral(". ");
        // The right option has to come first, because quizItem() numbers the options from "o0" and
        // names "o0" as the correct one.
        QStringList opts{QStringLiteral("Sí %1").arg(i), QStringLiteral("No %1").arg(i)};
        for (int k = 2; k < options; ++k)
            opts << QStringLiteral("Otra %1.%2").arg(i).arg(k);
        items.push_back(review_fixture::quizItem(QStringLiteral("Pregunta %1").arg(i), opts, fact, QStringLiteral("p1"),
                                                 QStringLiteral("Explicación %1").arg(i)));
    }
    return review_fixture::studySet("Quiz", id, "Datos", {{"p1", "Hoja", text}}, items);
}

// Adds to the review fixture a manual clock, a recorder for haptics and helpers that drive one
// run. The helpers that assert end only themselves on a failure, so the test body carries on after
// them.
class QuizRunTest : public ReviewScreenTest {
protected:
    void SetUp() override
    {
        ReviewScreenTest::SetUp();
        // Selection clicks are noted with the time at which they came, and every other kind just
        // as "impact". That lets a test check both how many clicks there were and the exact second
        // of each.
        haptics::setForTests([this](haptics::Kind k) {
            felt << (k == haptics::Kind::selectionClick ? QStringLiteral("click@%1").arg(timers->now())
                                                        : QStringLiteral("impact"));
        });
    }
    void TearDown() override
    {
        // The recorder captures this fixture, so it is taken out before the fixture goes away.
        haptics::setForTests({});
        ReviewScreenTest::TearDown();
    }

    // The game over the library's first set (or the questions given).
    QuizGame *game(bool withSet = true, bool record = false, std::optional<Array> questions = std::nullopt)
    {
        // Needs at least one set in the library, even when the caller passes its own questions or
        // asks for no set.
        const Object &set = lib().studySets.at(0).as_object();
        QuizGame::Fields f;
        // An optional tells "not given" from "given but empty": Array{} reaches the game as a run
        // without questions, while nullopt draws them from the first set.
        f.questions = questions ? *questions : study_session::reviewQuestions(Array{set});
        f.controller = _controller.get();
        f.title = QStringLiteral("Datos");
        if (withSet)
            f.studySet = set;
        f.recordAttempt = record;
        return push(new QuizGame(std::move(f)));
    }
    void start(QuizGame *g, bool timed = true)
    {
        // The switch is a toggle, so it is tapped only when the game's mode differs from the one
        // wanted; a blind tap could turn the clock off instead of on.
        if (g->timed() != timed)
            tap(QStringLiteral("quiz-timed"));
        tap(QStringLiteral("quiz-start"));
        // Three countdown steps of 700 ms, 2100 ms in all, bring up the first question with none
        // of its own time used.
        timers->advance(3 * QuizGame::countdownMs);
        settle();
        ASSERT_EQ(g->phase(), "question");
    }
    // Answers the shown question right or wrong by tapping its option.
    void answer(QuizGame *g, bool right)
    {
        // Goes by the option's text, since the options are shuffled and their position says
        // nothing. At index 0 with offset 2, a right answer taps "Sí 3".
        choose(QStringLiteral("%1 %2").arg(right ? "Sí" : "No").arg(g->index() + 1 + offset));
    }
    void next() { tap(QStringLiteral("quiz-next")); }
    // Plays a whole run from its first question: right answers where the mask says so.
    void play(QuizGame *g, const std::vector<bool> &right)
    {
        // The mask needs one entry per question of the run: a shorter one stops before the result
        // and fails the phase check below.
        for (bool r : right) {
            answer(g, r);
            next();
        }
        ASSERT_EQ(g->phase(), "result");
        // Entering the result may start a save, so the helper waits for it to end; callers can
        // then read the library and the disk straight away.
        test_env::waitUntil([&] { return !g->saving(); });
        settle();
    }
    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // Keys go to the focused widget, as real typing would, and to the window when nothing has
        // the focus.
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
        QTest::keyClick(target, Qt::Key(k), mods);
        settle();
    }
    qint64 bestScore()
    {
        // Looks the set up by id and not by position, because one test puts another set in front
        // of it. The result is -1 both when the set is missing and when it has no best score,
        // which keeps "nothing written" apart from a stored 0.
        for (const json::Value &v : lib().studySets)
            if (v.as_object().at("id") == json::Value(json::str(QStringLiteral("set-Quiz-nb"))))
                if (const json::Value *b = v.as_object().if_contains("bestScore"))
                    return b->as_int64();
        return -1;
    }

    // Made together with the fixture, thus before any game exists. The game is not handed these
    // timers, yet its countdown follows their advance().
    std::unique_ptr<core::timers::ManualTimers> timers = std::make_unique<core::timers::ManualTimers>();
    QStringList felt;
    int offset = 0; // the question number of index 0 in a replay
};

TEST_F(QuizRunTest, CountdownClockTimeOutAndFeedback)
{
    Library l;
    l.studySets.push_back(quizSet(2));
    open(std::move(l));
    QuizGame *g = game();
    EXPECT_EQ(shown(QStringLiteral("quiz-intro-count")), "2 preguntas");
    EXPECT_EQ(find<AppTopBar>(QStringLiteral("app-top-bar"))->title(), "Datos");
    tap(QStringLiteral("quiz-start"));
    // 3, 2 and 1 for 700 ms each, the first question 2.1 s after the start.
    QList<int> shownNumbers{g->countdown()};
    for (int i = 0; i < 2; ++i) {
        // Two steps are enough to see 2 and 1; the third, further down, ends the countdown and
        // shows the question.
        timers->advance(QuizGame::countdownMs);
        shownNumbers << g->countdown();
    }
    EXPECT_EQ(shownNumbers, (QList<int>{3, 2, 1}));
    EXPECT_EQ(g->phase(), "countdown");
    timers->advance(QuizGame::countdownMs);
    settle();
    EXPECT_EQ(g->phase(), "question");
    EXPECT_EQ(shown(QStringLiteral("quiz-question-text")), "Pregunta 1");
    EXPECT_NE(find(QStringLiteral("quiz-clock")), nullptr);

    // A right answer with 18 s left: 950 points.
    timers->advance(2000);
    answer(g, true);
    EXPECT_EQ(g->lastPoints(), 950);
    EXPECT_EQ(shown(QStringLiteral("quiz-feedback-title")), "¡Correcto!");
    EXPECT_EQ(shown(QStringLiteral("quiz-feedback-points")), "+950");
    // The whole list is compared, so this also shows that no click came in the first two seconds.
    EXPECT_EQ(felt, QStringList{"impact"});
    EXPECT_FALSE(g->timerActive());
    felt.clear();

    // The second question runs out of time: clicks at 5..1 s, the time-out at 0.
    next();
    EXPECT_EQ(find<AppButton>(QStringLiteral("quiz-next")), nullptr);
    // next() opens the second question without a new countdown, so its 20 s start at this moment.
    const qint64 begun = timers->now();
    timers->advance(20'000);
    settle();
    QStringList clicks;
    // On a 20 s clock, 5 s left is 15 s after the start and 1 s left is 19 s after it, which gives
    // five clicks. The exact match also rules out a sixth at the time-out.
    for (qint64 s = 15; s <= 19; ++s)
        clicks << QStringLiteral("click@%1").arg(begun + s * 1000);
    EXPECT_EQ(felt, clicks);
    EXPECT_TRUE(g->answered());
    EXPECT_TRUE(g->timedOut());
    // Answers are keyed by the question's zero-based index written as text, so "1" is the second
    // question. A time-out leaves an entry there too.
    EXPECT_EQ(g->chosen().at("1"), json::Value(""));
    EXPECT_EQ(g->streak(), 0);
    EXPECT_EQ(g->lastPoints(), 0);
    EXPECT_EQ(g->missed().size(), 1u);
    EXPECT_EQ(shown(QStringLiteral("quiz-feedback-title")), "Se acabó el tiempo");
    EXPECT_EQ(shown(QStringLiteral("quiz-right-answer")), "La respuesta correcta es «Sí 2».");
    EXPECT_EQ(find<AppButton>(QStringLiteral("quiz-next"))->shownLabel(), "Resultado");
    next();
    EXPECT_EQ(g->phase(), "result");
    // One right out of two is a share of 0.5, which still earns the middle verdict.
    EXPECT_EQ(shown(QStringLiteral("quiz-verdict")), "¡Buen avance!");
}

TEST_F(QuizRunTest, UntimedRunsHaveNoClockAndKeysChooseTheFirstFour)
{
    Library l;
    l.studySets.push_back(quizSet(2, 5));
    open(std::move(l));
    QuizGame *g = game();
    start(g, false);
    EXPECT_EQ(find(QStringLiteral("quiz-clock")), nullptr);
    // Three times the length of a timed question passes, and the run still waits for an answer.
    timers->advance(60'000);
    settle();
    EXPECT_FALSE(g->answered());
    EXPECT_TRUE(felt.isEmpty());
    // Enter does nothing before an answer; the fifth option has no key.
    key(Qt::Key_Return);
    key(Qt::Key_5);
    EXPECT_FALSE(g->answered());
    // The options are shuffled: find the key of the right one.
    const Array &options = g->questions()[0].as_object().at("options").as_array();
    int right = -1;
    // Only the first four positions are searched, as only they have a key.
    for (int i = 0; i < 4; ++i)
        if (options[size_t(i)].as_object().at("id") == json::Value("o0"))
            right = i;
    if (right < 0) { // the right option came fifth: answer wrong by key instead
        key(Qt::Key_1, Qt::KeypadModifier);
        EXPECT_EQ(g->lastPoints(), 0);
    } else {
        // The digit key codes follow one another, so position 2 becomes Key_3. The keypad modifier
        // shows that the number pad works like the top row.
        key(Qt::Key_1 + right, Qt::KeypadModifier);
        EXPECT_EQ(g->lastPoints(), 1000);
    }
    EXPECT_TRUE(g->answered());
    // Kept as a value of its own, so that a second key press can be checked to leave the first
    // answer in place.
    const json::Value chosen = g->chosen().at("0");
    key(Qt::Key_2);
    EXPECT_EQ(g->chosen().at("0"), chosen);
    key(Qt::Key_Enter);
    EXPECT_EQ(g->index(), 1);
    EXPECT_FALSE(g->answered());
}

TEST_F(QuizRunTest, BestScoreOnlyForTimedFullRunsThatBeatIt)
{
    Library l;
    l.studySets.push_back(quizSet(2));
    open(std::move(l));
    QuizGame *g = game();
    // A first timed run with 0 points writes nothing.
    start(g);
    play(g, {false, false});
    EXPECT_EQ(bestScore(), -1);
    EXPECT_EQ(find(QStringLiteral("quiz-record")), nullptr);
    EXPECT_EQ(shown(QStringLiteral("quiz-verdict")), "A repasar y revancha");

    // A replay of the missed questions never raises it.
    tap(QStringLiteral("quiz-missed"));
    timers->advance(3 * QuizGame::countdownMs);
    settle();
    EXPECT_TRUE(g->missedRun());
    // Both questions were missed, so the replay holds them in their old order and answer() needs
    // no offset.
    EXPECT_EQ(g->questions().size(), 2u);
    play(g, {true, true});
    EXPECT_EQ(bestScore(), -1);

    // A preparation inserts a set at the head meanwhile; the run still
    // raises its own set's score, on disk after the flush.
    lib().studySets.insert(lib().studySets.begin(), quizSet(1, 2, QStringLiteral("other")));
    tap(QStringLiteral("quiz-again"));
    timers->advance(3 * QuizGame::countdownMs);
    settle();
    EXPECT_FALSE(g->missedRun());
    play(g, {true, true});
    // No time passes on the manual clock while answering, so two right answers give the same 2100
    // points on each run. The replay scored too, but being a missed run it left the score at -1.
    EXPECT_EQ(bestScore(), 2100);
    EXPECT_TRUE(g->newRecord());
    EXPECT_NE(find(QStringLiteral("quiz-record")), nullptr);
    // The inserted set now sits at index 0. A game that wrote by the old position would have
    // marked this one.
    EXPECT_EQ(lib().studySets[0].as_object().if_contains("bestScore"), nullptr);
    const Library stored = awaitTask(FileLibraryStore::at(directory)->load());
    ASSERT_EQ(stored.studySets.size(), 2u);
    EXPECT_EQ(stored.studySets[1].as_object().at("bestScore"), json::Value(2100));

    // The same points again: no record.
    tap(QStringLiteral("quiz-again"));
    timers->advance(3 * QuizGame::countdownMs);
    settle();
    play(g, {true, true});
    // 2100 against a stored 2100 is no record: a run has to beat the best score, not equal it.
    EXPECT_FALSE(g->newRecord());
    EXPECT_EQ(find(QStringLiteral("quiz-record")), nullptr);
    EXPECT_EQ(shown(QStringLiteral("quiz-verdict")), "¡Dominio total!");
}

TEST_F(QuizRunTest, UntimedRunsNeverRaiseTheBestScore)
{
    Library l;
    l.studySets.push_back(quizSet(1));
    open(std::move(l));
    QuizGame *g = game();
    start(g, false);
    play(g, {true});
    EXPECT_EQ(g->points(), 1000);
    // The game was given its set and the run scored 1000 points, so it is the missing clock alone
    // that keeps the score from being written.
    EXPECT_EQ(bestScore(), -1);
}

TEST_F(QuizRunTest, RecordedRunsAreStoredOnceAndRetriedAfterAFailedSave)
{
    Library l;
    l.studySets.push_back(quizSet(3));
    open(std::move(l));
    QuizGame *g = game(false, true);
    EXPECT_EQ(shown(QStringLiteral("quiz-intro-count")), "3 preguntas");
    start(g);
    answer(g, true);
    next();
    answer(g, true);
    next();
    answer(g, false);
    // The store is broken between the last answer and the last next(), because the step to the
    // result is what starts the save. play() leaves no room for this, hence the run by hand.
    breakStore();
    next();
    ASSERT_TRUE(test_env::waitUntil([&] { return !g->saving(); }));
    settle();
    ASSERT_TRUE(g->saveError().has_value());
    auto *error = find<InlineMessage>(QStringLiteral("quiz-save-error"));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->messageText()->shownText(), *g->saveError());
    // The attempt is already in the library in memory although writing it failed. The retry has to
    // save this same entry and not add a second.
    ASSERT_EQ(lib().studyAttempts.size(), 1u);
    const QString firstId = g->attemptId();

    mendStore();
    QTest::mouseClick(error->actionButton(), Qt::LeftButton, {}, error->actionButton()->rect().center());
    ASSERT_TRUE(test_env::waitUntil([&] { return !g->saving(); }));
    settle();
    EXPECT_FALSE(g->saveError().has_value());
    EXPECT_EQ(find(QStringLiteral("quiz-save-error")), nullptr);
    const Library stored = awaitTask(FileLibraryStore::at(directory)->load());
    ASSERT_EQ(stored.studyAttempts.size(), 1u);
    const Object &a = stored.studyAttempts[0].as_object();
    QStringList keys;
    for (const auto &kv : a)
        keys << QString::fromStdString(std::string(kv.key()));
    // The list comparison is sensitive to order, so a key that is added, dropped or moved in the
    // stored attempt fails here.
    EXPECT_EQ(keys, (QStringList{"id", "mode", "startedAt", "finishedAt", "seconds", "answers", "questions", "total",
                                 "correct", "points", "bestStreak"}));
    EXPECT_EQ(a.at("id"), json::Value(json::str(firstId)));
    EXPECT_EQ(a.at("mode"), json::Value("review"));
    EXPECT_EQ(a.at("total"), json::Value(3));
    EXPECT_EQ(a.at("correct"), json::Value(2));
    // Right, right, wrong: the best streak stays at 2 although the last answer ended it.
    EXPECT_EQ(a.at("bestStreak"), json::Value(2));
    EXPECT_EQ(a.at("points"), json::Value(g->points()));
    // The stored questions carry their options in the order shown.
    EXPECT_EQ(a.at("questions"), json::Value(g->questions()));

    // "Repasar falladas" is recorded with the missed questions only, under a new id.
    tap(QStringLiteral("quiz-missed"));
    timers->advance(3 * QuizGame::countdownMs);
    settle();
    EXPECT_NE(g->attemptId(), firstId);
    // Only question 3 was missed. It is index 0 of the replay, so 0 + 1 + 2 gives its number for
    // answer().
    offset = 2;
    play(g, {true});
    ASSERT_EQ(lib().studyAttempts.size(), 2u);
    // New attempts go to the front: the replay is entry 0 with its single question, and the first
    // run moves to entry 1.
    EXPECT_EQ(lib().studyAttempts[0].as_object().at("total"), json::Value(1));
    EXPECT_EQ(lib().studyAttempts[1].as_object().at("id"), json::Value(json::str(firstId)));
}

TEST_F(QuizRunTest, RevanchaShufflesAgainAndLeavingAsksWhileRunning)
{
    Library l;
    l.studySets.push_back(quizSet(2, 4));
    open(std::move(l));
    QuizGame *g = game();
    // Each run draws its own order of options.
    std::vector<std::uint32_t> draws{0, 1, 0, 2, 1, 0};
    size_t drawn = 0;
    // The draws repeat when used up, and each is cut to the bound asked for: a 3 stays 3 under a
    // bound of 4 and becomes 1 under a bound of 2.
    core::random::setForTests([&](std::uint32_t bound) { return draws[drawn++ % draws.size()] % bound; });
    start(g);
    const json::Value firstOrder = g->questions()[0].as_object().at("options");
    play(g, {true, true});
    const QString firstId = g->attemptId();
    // The hook holds this vector by reference, so the new draws take effect at once. Its position
    // is not reset and goes on from where the first run stopped.
    draws = {3, 0, 0, 1, 1, 1};
    tap(QStringLiteral("quiz-again"));
    // The hook refers to local variables, so it is removed as soon as the second shuffle is done.
    core::random::setForTests({});
    EXPECT_EQ(g->phase(), "countdown");
    EXPECT_NE(g->questions()[0].as_object().at("options"), firstOrder);
    EXPECT_NE(g->attemptId(), firstId);

    // Leaving during the countdown asks first; "Continuar" goes on.
    tap(QStringLiteral("quiz-game-back"));
    settle();
    ASSERT_NE(find<AppDialog>(QStringLiteral("leave-dialog")), nullptr);
    tap(QStringLiteral("leave-continue"));
    EXPECT_EQ(nav->depth(), 2);
    // The clock kept running while asking.
    timers->advance(3 * QuizGame::countdownMs);
    settle();
    EXPECT_EQ(g->phase(), "question");
    // Escape goes back the same way: it asks too.
    through_window::key(window.get(), Qt::Key_Escape);
    settle();
    ASSERT_NE(find<AppDialog>(QStringLiteral("leave-dialog")), nullptr);
    EXPECT_EQ(nav->depth(), 2);
    tap(QStringLiteral("leave-confirm"));
    // The screen leaves with a transition, so the depth alone does not tell that it is over.
    EXPECT_TRUE(test_env::waitUntil([&] { return nav->depth() == 1 && !nav->isTransitioning(); }));
    settle();
    // game() was called without recording, so neither the finished run nor the abandoned one
    // leaves an attempt.
    EXPECT_TRUE(lib().studyAttempts.empty());
}

TEST_F(QuizRunTest, NoQuestionsShowOnlyTheEmptyState)
{
    Library l;
    l.studySets.push_back(quizSet(1));
    open(std::move(l));
    // The library does hold a question; the empty list passed here is what makes the game show its
    // empty state.
    game(false, true, Array{});
    auto *empty = find<EmptyState>(QStringLiteral("quiz-empty"));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->titleText()->shownText(), "Prepara un cuestionario para empezar.");
    EXPECT_EQ(find(QStringLiteral("quiz-start")), nullptr);
    // Nothing runs: leaving needs no question.
    tap(QStringLiteral("quiz-game-back"));
    EXPECT_TRUE(test_env::waitUntil([&] { return nav->depth() == 1; }));
}

TEST(QuizVerdict, ByTheShareOfRightAnswers)
{
    // The cases sit on both sides of the limits: 8 of 10 gets the top verdict and 7 of 10 does
    // not, 1 of 2 gets the middle one and 4 of 10 does not. A total of 0 has to give the lowest
    // verdict without dividing by it.
    const struct {
        int correct, total;
        const char *verdict;
    } cases[] = {{8, 10, "¡Dominio total!"}, {10, 10, "¡Dominio total!"}, {7, 10, "¡Buen avance!"},
                 {1, 2, "¡Buen avance!"},    {4, 10, "A repasar y revancha"}, {0, 0, "A repasar y revancha"}};
    for (const auto &c : cases)
        EXPECT_EQ(QuizGame::verdictFor(c.correct, c.total), QString::fromUtf8(c.verdict)) << c.correct << "/" << c.total;
}

TEST_F(QuizRunTest, TheHistorysQuickReviewPlaysTheQuizGameAndRecordsIt)
{
    Library l;
    l.studySets.push_back(quizSet(1));
    open(std::move(l));
    push(new StudyHistoryScreen(*_controller));
    auto *empty = find<EmptyState>(QStringLiteral("history-empty"));
    ASSERT_NE(empty, nullptr);
    ASSERT_NE(empty->actionButton(), nullptr);
    // With no attempts stored the history shows its empty state, and the button there is the way
    // into the quick review.
    QTest::mouseClick(empty->actionButton(), Qt::LeftButton, {}, empty->actionButton()->rect().center());
    ASSERT_TRUE(test_env::waitUntil([&] { return find<QuizGame>(QStringLiteral("quiz-game")) != nullptr; }));
    settle();
    QuizGame *g = find<QuizGame>(QStringLiteral("quiz-game"));
    EXPECT_EQ(find<AppTopBar>(QStringLiteral("app-top-bar"))->title(), "Repaso rápido");
    start(g);
    play(g, {true});
    ASSERT_EQ(lib().studyAttempts.size(), 1u);
    EXPECT_EQ(lib().studyAttempts[0].as_object().at("mode"), json::Value("review"));
}

} // namespace
