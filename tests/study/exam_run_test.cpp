/*
 * Drives the exam screen and the attempt history through a window, using taps, key presses and a
 * clock that the tests advance by hand. An exam test opens a library, pushes the screen and picks
 * options; finishing puts an attempt into the library's `studyAttempts`, which is then saved to
 * the store. Saving goes on after the run has finished, so the tests wait for `saving()` to end
 * before they read the result from memory or from disk. The history test needs no run: it puts
 * hand-made attempts into the library and calls `changed()` to have the screen rebuilt.
 */
#include "screens/study/study_session.h"

#include "study/review_screen_fixture.h"
#include "support/wait_task.h"
#include "ui/components/app_button.h"
#include "ui/components/app_dialog.h"
#include "ui/components/app_top_bar.h"
#include "ui/components/empty_state.h"
#include "ui/components/inline_message.h"
#include "ui/components/progress_ring.h"
#include "ui/components/status_pill.h"
#include "ui/components/text_button.h"
#include "ui/overlay_host.h"

#include <QDir>
#include <QFile>

namespace {

using core::DateTime;
using json::Array;
using json::Object;

// Ten questions on one page, each "Pregunta N" with the right answer "Sí N".
Array tenQuestions()
{
    QString text;
    Array items;
    for (int i = 1; i <= 10; ++i) {
        // The same string goes into the page text and into the item, so what the item quotes can
        // be found word for word on page p1.
        const QString fact = QStringLiteral("el dato número %1 es cierto").arg(i);
        text += QStringLiteral("Sabemos que ") + fact + QStringLiteral(". ");
        items.push_back(review_fixture::quizItem(QStringLiteral("Pregunta %1").arg(i),
                                                 {QStringLiteral("Sí %1").arg(i), QStringLiteral("No %1").arg(i)}, fact,
                                                 QStringLiteral("p1"), QStringLiteral("Explicación %1").arg(i)));
    }
    // The items are wrapped in a stored study set first, so the screen receives questions in the
    // form `reviewQuestions` gives them, not the raw items.
    const Object set = review_fixture::studySet("Quiz", "nb", "Datos", {{"p1", "Hoja", text}}, items);
    return study_session::reviewQuestions(Array{set});
}

// Adds the exam's own steps to the review fixture, which supplies the window, the navigation, the
// controller, the clock and the store directory.
class ExamRunTest : public ReviewScreenTest {
protected:
    // The default argument is evaluated at each call, so two runs in one test don't share a
    // question list. An empty array gives the screen without questions.
    StudySessionScreen *exam(Array questions = tenQuestions())
    {
        return push(new StudySessionScreen(*_controller, std::move(questions)));
    }
    // Answers the questions shown from index `from` on, right for the first `right` of them.
    void answerAll(StudySessionScreen *s, int right)
    {
        // Goes through the whole list from index 0 and leaves the last question on screen. With
        // `right` = 8 it picks "Sí 1" to "Sí 8", then "No 9" and "No 10".
        for (int i = 0; i < int(s->questions().size()); ++i) {
            // The question has to be on screen before its option can be picked, hence the settle
            // between the two.
            s->_show(i);
            settle();
            choose(QStringLiteral("%1 %2").arg(i < right ? "Sí" : "No").arg(i + 1));
        }
    }
    // Gives null when no such dialog is found, so callers assert on the result before they use it.
    AppDialog *dialog(const QString &name) { return find<AppDialog>(name); }
    // A closing sheet or dialog may still be counted just after the tap, which is why the tests
    // poll for 0 instead of reading this once.
    int modals() { return core::OverlayHost::of(window.get())->modalCount(); }
};

// Finishing with gaps must open a dialog and store nothing; the way back from it leads to the
// first unanswered question.
TEST_F(ExamRunTest, SubmittingAsksForTheMissingAnswersFirst)
{
    open(Library());
    StudySessionScreen *s = exam();
    EXPECT_EQ(find<AppTopBar>(QStringLiteral("app-top-bar"))->title(), "Examen");
    // The clock counts up every second.
    EXPECT_EQ(find<SessionClock>(QStringLiteral("exam-clock"))->text(), "00:00");
    // 75,000 ms are 75 seconds, shown as 01:15. The label follows on a later tick, so the test
    // waits for it.
    clock->advanceMs(75'000);
    EXPECT_TRUE(test_env::waitUntil([&] { return find<SessionClock>(QStringLiteral("exam-clock"))->text() == "01:15"; }));
    // Every question but the 4th and the 7th.
    for (int i = 0; i < 10; ++i) {
        if (i == 3 || i == 6)
            continue;
        s->_show(i);
        settle();
        // Questions are indexed from 0 but their texts count from 1, so index 0 is answered with
        // "Sí 1".
        choose(QStringLiteral("Sí %1").arg(i + 1));
    }
    s->_show(9);
    settle();
    auto *next = find<AppButton>(QStringLiteral("exam-next"));
    // On the last question, index 9, the next button becomes the button that ends the run.
    EXPECT_EQ(next->shownLabel(), "Terminar y guardar intento");
    tap(QStringLiteral("exam-next"));
    AppDialog *missing = dialog(QStringLiteral("exam-missing-dialog"));
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->titleText()->shownText(), "Te faltan 2 preguntas");
    tap(QStringLiteral("exam-review"));
    EXPECT_TRUE(test_env::waitUntil([&] { return modals() == 0; }));
    settle();
    // Indexes 3 and 6 are open and the earlier one is chosen. The position label counts from 1, so
    // index 3 reads "4 / 10".
    EXPECT_EQ(s->index(), 3);
    EXPECT_EQ(find<TextButton>(QStringLiteral("exam-position"))->shownLabel(), "4 / 10");
    EXPECT_FALSE(s->finished());
    EXPECT_TRUE(lib().studyAttempts.empty());

    // The position button's sheet jumps to a question; "Anterior" goes back one.
    tap(QStringLiteral("exam-position"));
    ASSERT_NE(find(QStringLiteral("exam-jump-sheet")), nullptr);
    // Jump buttons are numbered from 1: number 7 is index 6, still unanswered and so tonal, while
    // number 8 has an answer and is primary.
    EXPECT_EQ(find<AppButton>(QStringLiteral("exam-jump-7"))->fields().variant, AppButtonVariant::tonal);
    EXPECT_EQ(find<AppButton>(QStringLiteral("exam-jump-8"))->fields().variant, AppButtonVariant::primary);
    tap(QStringLiteral("exam-jump-7"));
    EXPECT_TRUE(test_env::waitUntil([&] { return modals() == 0; }));
    EXPECT_EQ(s->index(), 6);
    tap(QStringLiteral("exam-previous"));
    EXPECT_EQ(s->index(), 5);
    s->_show(0);
    settle();
    // Index 0 has nothing before it, so the button is disabled there.
    EXPECT_FALSE(find<AppButton>(QStringLiteral("exam-previous"))->isActive());
}

// Follows one finished run through the result view, the attempt in memory and the copy on disk,
// then checks a second run with a lower score.
TEST_F(ExamRunTest, TheResultIsStoredOnceWithItsTimeAndMastery)
{
    open(Library());
    StudySessionScreen *s = exam();
    answerAll(s, 8);
    // An answer can be changed: the first one wrong, then right again.
    s->_show(0);
    settle();
    // The last choice counts. If the wrong pick stayed in force, the score below would be 7
    // instead of 8.
    choose(QStringLiteral("No 1"));
    choose(QStringLiteral("Sí 1"));
    clock->advanceMs(61'000);
    s->_show(9);
    settle();
    tap(QStringLiteral("exam-next"));
    // `finished()` can turn true while the save is still running, so both conditions are needed
    // before the store is read.
    ASSERT_TRUE(test_env::waitUntil([&] { return s->finished() && !s->saving(); }));
    settle();
    EXPECT_EQ(shown(QStringLiteral("exam-score")), "Resultado: 8/10");
    EXPECT_NE(find<StatusPill>(QStringLiteral("exam-mastery")), nullptr);
    EXPECT_EQ(shown(QStringLiteral("exam-time")), "01:01");
    EXPECT_DOUBLE_EQ(find<ProgressRing>(QStringLiteral("exam-ring"))->value(), 0.8);
    EXPECT_EQ(find(QStringLiteral("exam-save-error")), nullptr);
    ASSERT_EQ(lib().studyAttempts.size(), 1u);
    const Object &attempt = lib().studyAttempts[0].as_object();
    QStringList keys;
    for (const auto &kv : attempt)
        keys << json::qstr(std::string_view(kv.key()));
    // Comparing lists checks the order of the keys as well as their names. It also shows that an
    // exam attempt carries no `points` or `bestStreak`.
    EXPECT_EQ(keys, (QStringList{"id", "mode", "startedAt", "finishedAt", "seconds", "answers", "questions", "total",
                                 "correct"}));
    EXPECT_EQ(json::qstr(attempt.at("id").as_string()), s->attemptId());
    EXPECT_EQ(json::qstr(attempt.at("mode").as_string()), "exam");
    EXPECT_EQ(attempt.at("seconds").as_int64(), 61);
    EXPECT_EQ(attempt.at("total").as_int64(), 10);
    EXPECT_EQ(attempt.at("correct").as_int64(), 8);
    // Answers are keyed by the question's index written as text, and options are numbered from o0.
    // Key "9" is the tenth question, where `answerAll(s, 8)` picked "No 10", the second option.
    EXPECT_EQ(json::qstr(attempt.at("answers").as_object().at("9").as_string()), "o1");
    // `now` stays at the time the test began when the clock is advanced, so the end is `now` plus
    // the 61 seconds.
    EXPECT_EQ(json::qstr(attempt.at("startedAt").as_string()), now.toIso());
    EXPECT_EQ(json::qstr(attempt.at("finishedAt").as_string()), now.addMillis(61'000).toIso());
    // On disk after the run's own save.
    const Library reloaded = wait_task::wait(FileLibraryStore::at(directory)->load());
    EXPECT_EQ(reloaded.studyAttempts, lib().studyAttempts);
    // One result per question, the wrong ones marked.
    int right = 0;
    // The search also returns hidden widgets, so each one is counted only if it is visible and
    // right.
    for (auto *q : window->findChildren<AttemptQuestion *>())
        right += q->isVisible() && q->isRight();
    EXPECT_EQ(right, 8);

    // Seven of ten: no pill.
    popToHome();
    // Eight of ten earned the pill above, so this run tests the other side of the limit.
    StudySessionScreen *again = exam();
    answerAll(again, 7);
    (void)again->_submit();
    ASSERT_TRUE(test_env::waitUntil([&] { return again->finished() && !again->saving(); }));
    settle();
    EXPECT_EQ(shown(QStringLiteral("exam-score")), "Resultado: 7/10");
    EXPECT_EQ(find(QStringLiteral("exam-mastery")), nullptr);
    // Each finished run adds its own attempt; the first one is still there.
    EXPECT_EQ(lib().studyAttempts.size(), 2u);
}

// An attempt that can't be written stays in memory, and the retry writes that same attempt instead
// of building a new one.
TEST_F(ExamRunTest, AFailedSaveKeepsTheAttemptAndARetryAddsNoSecond)
{
    open(Library());
    StudySessionScreen *s = exam();
    answerAll(s, 10);
    clock->advanceMs(61'000);
    // The store has to fail before the submit, because submitting starts the save.
    breakStore();
    (void)s->_submit();
    ASSERT_TRUE(test_env::waitUntil([&] { return s->finished() && !s->saving(); }, 20000));
    settle();
    auto *error = find<InlineMessage>(QStringLiteral("exam-save-error"));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->messageText()->shownText(), "No se pudo guardar. Revisa el espacio libre y vuelve a intentar.");
    EXPECT_EQ(error->actionButton()->shownLabel(), "Reintentar guardado");
    ASSERT_EQ(lib().studyAttempts.size(), 1u);

    mendStore();
    // Time passes between the failure and the retry to show that the duration is fixed when the
    // run ends: it stays at 61 seconds and doesn't grow to 91.
    clock->advanceMs(30'000);
    QTest::mouseClick(error->actionButton(), Qt::LeftButton, {}, error->actionButton()->rect().center());
    // The end of saving alone would also be true after another failure, so the error must be gone
    // as well.
    ASSERT_TRUE(test_env::waitUntil([&] { return !s->saving() && !s->saveError(); }, 20000));
    settle();
    EXPECT_EQ(find(QStringLiteral("exam-save-error")), nullptr);
    EXPECT_EQ(lib().studyAttempts.size(), 1u);
    EXPECT_EQ(lib().studyAttempts[0].as_object().at("seconds").as_int64(), 61);
    EXPECT_EQ(shown(QStringLiteral("exam-time")), "01:01");
    const Library reloaded = wait_task::wait(FileLibraryStore::at(directory)->load());
    EXPECT_EQ(reloaded.studyAttempts.size(), 1u);
}

TEST_F(ExamRunTest, LeavingAsksOnceAnAnswerExists)
{
    open(Library());
    // The back arrow, and Escape sent to the window, go back the same way.
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "back arrow");
        // Taps the arrow or sends the key, depending on the pass, so both routes go through the
        // same checks below.
        auto back = [&] {
            if (escape)
                through_window::key(window.get(), Qt::Key_Escape);
            else
                tap(QStringLiteral("study-session-back"));
        };
        exam();
        // No answer yet: going back closes the run at once.
        back();
        // Depth 1 means that only the home screen is left on the stack.
        EXPECT_TRUE(test_env::waitUntil([&] { return nav->depth() == 1; }));
        EXPECT_EQ(modals(), 0);

        StudySessionScreen *s = exam();
        choose(QStringLiteral("Sí 1"));
        back();
        AppDialog *asking = dialog(QStringLiteral("leave-dialog"));
        ASSERT_NE(asking, nullptr);
        EXPECT_EQ(asking->titleText()->shownText(), "¿Salir sin terminar?");
        tap(QStringLiteral("leave-continue"));
        EXPECT_TRUE(test_env::waitUntil([&] { return modals() == 0; }));
        // Choosing to continue must keep the same screen object, and with it the answer already
        // given.
        EXPECT_EQ(nav->top(), s);
        back();
        tap(QStringLiteral("leave-confirm"));
        // The transition must also be over, since the next pass pushes a new screen right away.
        EXPECT_TRUE(test_env::waitUntil([&] { return nav->depth() == 1 && !nav->isTransitioning(); }));
        EXPECT_TRUE(lib().studyAttempts.empty());
        // The count covers the whole test so far, so neither leaving without an answer nor leaving
        // after the dialog may have reported a library change.
        EXPECT_EQ(_controller->changeCount(), 0);
    }
}

TEST_F(ExamRunTest, NoQuestionsShowTheEmptyState)
{
    open(Library());
    exam(Array());
    auto *empty = find<EmptyState>(QStringLiteral("exam-empty"));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->titleText()->shownText(), "Prepara un cuestionario para empezar.");
    // With no questions there is no run to time, so the clock isn't built either.
    EXPECT_EQ(find(QStringLiteral("exam-clock")), nullptr);
}

// The list is kept newest first and holds at most 100 attempts. The new one takes index 0, old-0
// to old-98 move down one place, and old-99 falls off the end.
TEST_F(ExamRunTest, TheHundredAndFirstAttemptDropsTheOldest)
{
    Library library;
    for (int i = 0; i < 100; ++i)
        library.studyAttempts.push_back(Object{{"id", json::str(QStringLiteral("old-%1").arg(i))}, {"mode", "exam"}});
    open(std::move(library));
    StudySessionScreen *s = exam();
    answerAll(s, 3);
    (void)s->_finish();
    ASSERT_TRUE(test_env::waitUntil([&] { return !s->saving(); }));
    ASSERT_EQ(lib().studyAttempts.size(), 100u);
    EXPECT_EQ(json::qstr(lib().studyAttempts[0].as_object().at("id").as_string()), s->attemptId());
    EXPECT_EQ(json::qstr(lib().studyAttempts[99].as_object().at("id").as_string()), "old-98");
}

// ---- history ----------------------------------------------------------------------------

Object attempt(const char *mode, int correct, int total, qint64 seconds, const DateTime &finished,
               std::optional<int> points = std::nullopt, Array questions = {}, Object answers = {})
{
    // The start is worked out from the end: 95 seconds means `finished` minus 95,000 ms. The
    // counts are not checked against the questions, so a test can ask for 3 right of a total of 0.
    Object a{{"id", json::str(models::newId())},
             {"mode", mode},
             {"startedAt", json::str(finished.addMillis(-seconds * 1000).toIso())},
             {"finishedAt", json::str(finished.toIso())},
             {"seconds", seconds},
             {"answers", std::move(answers)},
             {"questions", std::move(questions)},
             {"total", total},
             {"correct", correct}};
    // Both review fields are added together or not at all, so attempts made without points look
    // like exam attempts.
    if (points) {
        a["points"] = *points;
        a["bestStreak"] = 3;
    }
    return a;
}

// Takes one open history screen through a single attempt, thirteen attempts, unreadable attempts
// and none, changing the library underneath it each time.
TEST_F(ExamRunTest, TheHistoryListsEveryAttemptAndChartsTheNewestTen)
{
    const Array questions = tenQuestions();
    Library library;
    // The score says 7 of 10 but just two questions are stored, so the title must come from the
    // counts and the opened row from the questions. The 95 seconds read 01:35.
    library.studyAttempts.push_back(attempt("review", 7, 10, 95, now.addDays(-1), 6350,
                                            Array{questions[0], questions[1]}, Object{{"0", "o0"}, {"1", ""}}));
    open(std::move(library));
    push(new StudyHistoryScreen(*_controller));
    EXPECT_EQ(find(QStringLiteral("history-chart")), nullptr); // one attempt: no chart
    EXPECT_EQ(find<AppTopBar>(QStringLiteral("app-top-bar"))->title(), "Historial de intentos");
    const Object &only = lib().studyAttempts[0].as_object();
    EXPECT_EQ(StudyHistoryScreen::_title(only), "Repaso rápido · 7/10");
    EXPECT_EQ(StudyHistoryScreen::_subtitle(only), app_language::shortDate(now.date().addDays(-1))
                                                        + QStringLiteral(" · 01:35 · 6350 puntos"));

    // Opening the row shows each stored question with the stored answer.
    QWidget *header = find(QStringLiteral("row-header"));
    ASSERT_NE(header, nullptr);
    QTest::mouseClick(header, Qt::LeftButton, {}, header->rect().center());
    settle();
    QList<AttemptQuestion *> shownQuestions;
    for (auto *q : window->findChildren<AttemptQuestion *>())
        if (q->isVisible())
            shownQuestions << q;
    ASSERT_EQ(shownQuestions.size(), 2);
    EXPECT_TRUE(shownQuestions[0]->isRight());
    EXPECT_FALSE(shownQuestions[1]->isRight()); // timed out: ""
    shownQuestions[1]->row()->setExpanded(true);
    settle();
    auto *yours = shownQuestions[1]->findChild<shell_parts::PlainText *>(QStringLiteral("attempt-your-answer"));
    auto *right = shownQuestions[1]->findChild<shell_parts::PlainText *>(QStringLiteral("attempt-correct-answer"));
    ASSERT_TRUE(yours && right);
    // An empty answer leaves nothing after the label, while the right answer still comes from the
    // stored question.
    EXPECT_EQ(yours->text(), "Tu respuesta: ");
    EXPECT_EQ(right->text(), "Respuesta correcta: Sí 2");

    // Twelve attempts (values i/10 for the i-th newest): all listed, the newest ten charted oldest first.
    lib().studyAttempts.clear();
    // `10 - i % 11` gives 10 right for i = 0, 1 for i = 9, 0 for i = 10, and 10 again for i = 11.
    for (int i = 0; i < 12; ++i)
        lib().studyAttempts.push_back(attempt("exam", 10 - i % 11, 10, 60 + i, now.addDays(-i)));
    lib().studyAttempts.insert(lib().studyAttempts.begin(), attempt("exam", 3, 0, 1, now)); // a total of 0 counts as 1
    // The list was edited directly, so the screen learns of it only through this call.
    _controller->changed();
    settle();
    int rows = 0;
    for (auto *card : window->findChildren<QWidget *>(QStringLiteral("history-attempt")))
        rows += card->isVisible();
    EXPECT_EQ(rows, 13);
    ASSERT_NE(find(QStringLiteral("history-chart")), nullptr);
    // The ten newest are the attempt inserted at the front and those with i = 0 to 8; i = 9 to 11
    // are left out.
    const auto values = StudyHistoryScreen::_chartValues(lib().studyAttempts);
    ASSERT_EQ(values.size(), 10u);
    EXPECT_DOUBLE_EQ(values.front(), 0.2); // the 10th newest: the 9th made, 10 - 8 right
    EXPECT_DOUBLE_EQ(values.back(), 3.0);  // the newest: 3 of a total of 0
    EXPECT_EQ(StudyHistoryScreen::_title(lib().studyAttempts[1].as_object()), "Examen · 10/10");
    EXPECT_FALSE(StudyHistoryScreen::_subtitle(lib().studyAttempts[1].as_object()).contains("puntos"));

    // The chart's points: 100 % at the top, the newest at the right.
    EXPECT_EQ(_HistoryLine::point(0, 10, 1.0, QSizeF(90, 120)), QPointF(0, 0));
    // Ten points span nine gaps, so index 3 lies at 3/9 of 90 = 30. Height is measured from the
    // top: 0.25 gives 0.75 × 120 = 90, and a value above 1 is held at the top edge.
    EXPECT_EQ(_HistoryLine::point(9, 10, 0.25, QSizeF(90, 120)), QPointF(90, 90));
    EXPECT_EQ(_HistoryLine::point(3, 10, 3.0, QSizeF(90, 120)), QPointF(30, 0));

    // Attempts received in any shape show what can be read of them.
    lib().studyAttempts = Array{json::Value("basura"),
                                Object{{"mode", 5}, {"correct", "x"}, {"total", 2.5}, {"finishedAt", 3},
                                       {"seconds", "uno"}, {"points", "muchos"}, {"questions", "no"}, {"answers", Array{1}}},
                                Object{{"questions", Array{json::Value(4), Object{{"question", 7}, {"options", 3}}}},
                                       {"answers", Object{{"0", 9}}}}};
    _controller->changed();
    settle();
    // A mode that isn't text falls back to the quick-review name, and counts that aren't whole
    // numbers read as 0.
    EXPECT_EQ(StudyHistoryScreen::_title(lib().studyAttempts[1].as_object()), "Repaso rápido · 0/0");
    // The unreadable date leaves its place before the separator empty, the duration falls back to
    // zero, and the points are dropped.
    EXPECT_EQ(StudyHistoryScreen::_subtitle(lib().studyAttempts[1].as_object()), " · 00:00");
    // The rows open once the history has rebuilt for the new attempts. A
    // rebuild may still replace them while they open, so they are opened again
    // until the one readable question shows.
    const auto questionsShown = [&] {
        for (auto *row : window->findChildren<study_session::ExpandableRow *>())
            if (row->isVisible())
                row->setExpanded(true);
        QList<AttemptQuestion *> shown;
        for (auto *q : window->findChildren<AttemptQuestion *>())
            if (q->isVisible())
                shown << q;
        return shown;
    };
    // Of the two entries in the last attempt's list, the bare number is skipped and the object
    // counts as a question even though its fields have the wrong types.
    ASSERT_TRUE(test_env::waitUntil([&] { return questionsShown().size() == 1; }));
    for (AttemptQuestion *q : questionsShown())
        EXPECT_FALSE(q->isRight());

    // Nothing stored: the empty state.
    lib().studyAttempts.clear();
    _controller->changed();
    settle();
    EXPECT_NE(find(QStringLiteral("history-empty")), nullptr);
    EXPECT_EQ(find(QStringLiteral("history-chart")), nullptr);
}

} // namespace
