// Renders the review screens (the daily review panel and screen, the exam
// plans with their sheet, an exam run with its result, the attempt history)
// in both themes and both languages to PNG files under
// <build>/screenshots/review/ for review.
#include "screens/study/daily_review.h"
#include "screens/study/exam_plans.h"
#include "study/review_screen_fixture.h"
#include "screens/study/study_session.h"
#include "support/library_samples.h"
#include "ui/components/anchored_popup.h"
#include "ui/overlay_host.h"

#include <QCalendarWidget>
#include <QDir>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

using review_fixture::biologyCards;
using review_fixture::biologyQuiz;

// Each test puts the review widgets into the fixture's window, drives them by taps and saves
// pictures on the way. A test's library lives through all four looks of inEveryLook(), so a body
// that changes it has to put it back itself.
class ReviewScreenshots : public ReviewScreenTest {
protected:
    // Expects suffix to be set, so it is called inside inEveryLook(). An ASSERT that fails here
    // leaves only this method: the body goes on with its next step. The check for cut-off texts
    // comes after the save, so the picture is there to look at when that check fails.
    void shoot(const QString &name)
    {
        settle();
        QTest::qWait(40);
        const QImage image = window->grab().toImage();
        ASSERT_FALSE(image.isNull());
        const QString dir = qEnvironmentVariable("VELORA_TEST_BIN") + QStringLiteral("/screenshots/review");
        // The result of mkpath() is not looked at; a folder that could not be made shows as the
        // failed save below.
        QDir().mkpath(dir);
        ASSERT_TRUE(image.save(dir + QLatin1Char('/') + name + suffix + QStringLiteral(".png")));
        EXPECT_TRUE(nothingCutOff(window.get())) << name.toStdString();
    }
    // Runs body once per theme and language, with the suffix set.
    template <class F>
    void inEveryLook(F body)
    {
        for (const bool dark : {false, true}) {
            for (const char *language : {"es", "en"}) {
                // The first look gives "-light-es", so shoot("daily-panel") writes
                // daily-panel-light-es.png; the last gives "-dark-en".
                suffix = QStringLiteral("-%1-%2").arg(dark ? "dark" : "light", language);
                theme::install(dark ? theme::buildDarkTheme() : theme::buildLightTheme(), false);
                app_language::appLanguage().setValue(QLatin1String(language));
                body();
                // A body may end with a screen still pushed, as the history does; the next look
                // has to start from the home widget again.
                popToHome();
            }
        }
    }
    // Closes anchored popups first, then the modal layers from the top down, and waits until the
    // overlay host counts none. A popup that is already closing is not closed twice.
    void closeModals()
    {
        for (auto *popup : window->findChildren<AnchoredPopup *>())
            if (!popup->isClosing())
                popup->close();
        // The loop ends only when topModal() gives null, so it needs close() to take the layer off
        // the top before it returns.
        while (core::ModalLayer *modal = core::OverlayHost::of(window.get())->topModal())
            modal->close();
        test_env::waitUntil([&] { return core::OverlayHost::of(window.get())->modalCount() == 0; });
    }
    // Works only while the navigator's top is a ScreenPage; with any other widget the cast gives
    // null and the assertion stops it. The scroll bar's maximum is right only once the page is
    // laid out, so call it after a settled step such as shoot().
    void scrollDown()
    {
        auto *page = qobject_cast<account_parts::ScreenPage *>(nav->top());
        ASSERT_NE(page, nullptr);
        page->scrollArea()->verticalScrollBar()->setValue(page->scrollArea()->verticalScrollBar()->maximum());
    }
    QString suffix;
};

// Two notebooks, a group, three cards and three exam plans: in five days, tomorrow, and two days
// ago.
Library planLibrary(const core::DateTime &now)
{
    Library library;
    NotebookPtr biology = library_samples::makeNotebook(QStringLiteral("Biología"), 2);
    // The study sets and two of the plans name the notebook by this id; with another id they would
    // not belong to it.
    biology->id = QStringLiteral("nb-bio");
    library.notebooks = {biology, library_samples::makeNotebook(QStringLiteral("Historia"), 1)};
    library.studyGroups = {StudyGroup{QStringLiteral("g1"), QStringLiteral("Parciales de primavera"), {}}};
    library.studySets = {biologyQuiz(), biologyCards()};
    const auto plan = [&](const char *title, int days, QStringList books) {
        ExamPlan p;
        p.title = QString::fromUtf8(title);
        p.date = core::DateTime::fromLocal(now.date().addDays(days));
        p.notebookIds = std::move(books);
        return p;
    };
    library.examPlans = {plan("Parcial de Biología", 5, {"nb-bio"}), plan("Historia moderna", 1, {"otro"}),
                         plan("Recuperación", -2, {"nb-bio"})};
    // One card gets a "good" given yesterday. A first "good" is due after 4 days, so this card has
    // been met and comes due three days from now, while the other two are still new.
    const auto cards = spaced_review::reviewCards(library.studySets);
    library.reviewCards[cards[0].id.toStdString()] =
        spaced_review::schedule(std::nullopt, Rating::good, now.addDays(-1)).toJson();
    return library;
}

// Ten answered exam questions on one page.
json::Array examQuestions()
{
    // The page grows with the questions: each fact is written into it word for word and then
    // serves as the quoted passage of its own question.
    QString text;
    json::Array items;
    const char *facts[] = {"la mitosis produce dos células hijas", "la meiosis produce cuatro células",
                           "el ADN se replica en la fase S", "los ribosomas fabrican proteínas",
                           "la mitocondria produce energía", "el núcleo guarda el ADN",
                           "la membrana regula el paso de sustancias", "los cloroplastos hacen la fotosíntesis",
                           "el citoplasma rodea los orgánulos", "la pared celular protege a la célula vegetal"};
    for (int i = 0; i < 10; ++i) {
        const QString fact = QString::fromUtf8(facts[i]);
        text += QStringLiteral("Sabemos que ") + fact + QStringLiteral(". ");
        items.push_back(review_fixture::quizItem(QStringLiteral("¿Es cierto que %1?").arg(fact),
                                                 {QStringLiteral("Sí, es cierto"), QStringLiteral("No, es falso"),
                                                  QStringLiteral("Solo a veces")},
                                                 fact, QStringLiteral("p1"), QStringLiteral("Lo dice la página.")));
    }
    const json::Object set = review_fixture::studySet("Quiz", "nb-bio", "Biología", {{"p1", "Célula", text}}, items);
    return study_session::reviewQuestions(json::Array{set});
}

TEST_F(ReviewScreenshots, DailyReview)
{
    Library library;
    library.studySets = {biologyQuiz(), biologyCards()};
    // Reviews on the last two days make a streak of 2 that still stands although nothing was
    // reviewed today.
    library.reviewDays = {spaced_review::dayKey(now.addDays(-2)), spaced_review::dayKey(now.addDays(-1))};
    open(std::move(library));
    auto *column = new QVBoxLayout(home);
    column->setContentsMargins(32, 32, 32, 32);
    column->addWidget(new DailyReviewPanel(*_controller));
    column->addStretch(1);
    // The ratings given in one look are written into the library. These copies, taken before the
    // first look, give every look the same queue and the same streak.
    const json::Object cardsBefore = lib().reviewCards;
    const QStringList daysBefore = lib().reviewDays;
    inEveryLook([&] {
        lib().reviewCards = cardsBefore;
        lib().reviewDays = daysBefore;
        window->resize(760, 720);
        shoot(QStringLiteral("daily-panel"));
        auto *screen = push(new DailyReviewScreen(*_controller, std::nullopt));
        shoot(QStringLiteral("daily-quiz"));
        choose(QStringLiteral("Una proteína"));
        shoot(QStringLiteral("daily-quiz-wrong"));
        tap(QStringLiteral("review-rate-again"));
        tap(QStringLiteral("review-show-answer"));
        shoot(QStringLiteral("daily-card-answer"));
        window->resize(420, 800);
        shoot(QStringLiteral("daily-card-answer-narrow"));
        window->resize(760, 720);
        // Rates whatever is left until the session has no card. On the first pass the flashcard's
        // answer is already open and its button gone, so the button is looked for before it is
        // tapped: tap() fails on a widget it cannot find.
        while (screen->_card()) {
            if (screen->_card()->isQuiz)
                choose(QStringLiteral("La división de una célula"));
            else if (find(QStringLiteral("review-show-answer")))
                tap(QStringLiteral("review-show-answer"));
            tap(screen->_card()->isQuiz ? QStringLiteral("review-rate-easy") : QStringLiteral("review-rate-good"));
        }
        shoot(QStringLiteral("daily-done"));
    });
}

TEST_F(ReviewScreenshots, ExamPlans)
{
    open(planLibrary(now));
    auto *column = new QVBoxLayout(home);
    column->setContentsMargins(32, 24, 32, 24);
    column->addWidget(new ExamPlansSection(*_controller));
    column->addStretch(1);
    inEveryLook([&] {
        window->resize(760, 900);
        shoot(QStringLiteral("exam-plans"));
        window->resize(400, 900);
        shoot(QStringLiteral("exam-plans-narrow"));
        window->resize(760, 900);
        (void)exam_plans::editExam(home, *_controller, lib().examPlans.front());
        // The result of editExam() is dropped and not waited for: the sheet stays open while the
        // test goes on.
        settle();
        shoot(QStringLiteral("exam-sheet-edit"));
        tap(QStringLiteral("exam-date"));
        shoot(QStringLiteral("exam-date-picker"));
        closeModals();
        (void)exam_plans::editExam(home, *_controller);
        settle();
        // The sheet was opened without a plan and nothing was filled in, so the picture shows how
        // saving is refused.
        tap(QStringLiteral("exam-save"));
        shoot(QStringLiteral("exam-sheet-new-refused"));
        closeModals();
        QTest::qWait(350);
        tap(QStringLiteral("exam-card-menu"));
        shoot(QStringLiteral("exam-card-menu"));
        closeModals();
        QTest::qWait(50);
        settle();
    });
}

TEST_F(ReviewScreenshots, ExamRunAndHistory)
{
    open(planLibrary(now));
    inEveryLook([&] {
        // With the list emptied, the attempt at index 0 further down is the one this look has just
        // finished.
        lib().studyAttempts = {};
        window->resize(760, 960);
        auto *run = push(new StudySessionScreen(*_controller, examQuestions()));
        // Answers nine of the ten questions, with "No, es falso" for the third and the sixth, and
        // leaves the tenth open for the missing-answers sheet.
        for (int i = 0; i < 9; ++i) {
            run->_show(i);
            settle();
            choose(i == 2 || i == 5 ? QStringLiteral("No, es falso") : QStringLiteral("Sí, es cierto"));
        }
        run->_show(4);
        settle();
        shoot(QStringLiteral("exam-running"));
        tap(QStringLiteral("exam-position"));
        shoot(QStringLiteral("exam-jump-sheet"));
        closeModals();
        // Hands in from the ninth question, not from the open one, so that the sheet's review
        // button has to lead to the tenth.
        run->_show(8);
        settle();
        (void)run->_submit();
        settle();
        shoot(QStringLiteral("exam-missing"));
        tap(QStringLiteral("exam-review"));
        // The answer grid lies under the sheet, so the sheet must be gone before the last option
        // is clicked.
        test_env::waitUntil([&] { return core::OverlayHost::of(window.get())->modalCount() == 0; });
        choose(QStringLiteral("Sí, es cierto"));
        // Moves the fake clock on by 61 seconds, so the run lasts over a minute without the test
        // waiting for it.
        clock->advanceMs(61'000);
        (void)run->_submit();
        // Waits for the save as well as for the result, since the history below copies the stored
        // attempt.
        test_env::waitUntil([&] { return run->finished() && !run->saving(); });
        shoot(QStringLiteral("exam-result"));
        scrollDown();
        shoot(QStringLiteral("exam-result-end"));
        tap(QStringLiteral("study-session-back"));
        test_env::waitUntil([&] { return nav->depth() == 1 && !nav->isTransitioning(); });

        // The history: a few earlier attempts, a review run with points among them.
        for (int i = 0; i < 5; ++i) {
            // A copy, not a reference: push_back() below may move the array's elements. Each copy
            // gets its own id, 4, 5, 6, 7 and again 4 correct answers, and an end one to five days
            // ago.
            json::Object a = lib().studyAttempts[0].as_object();
            a["id"] = json::str(models::newId());
            a["correct"] = 4 + i % 4;
            a["finishedAt"] = json::str(now.addDays(-(i + 1)).toIso());
            if (i == 1) {
                a["mode"] = "review";
                a["points"] = 6350;
                a["bestStreak"] = 4;
            }
            lib().studyAttempts.push_back(a);
        }
        push(new StudyHistoryScreen(*_controller));
        shoot(QStringLiteral("history"));
        QWidget *header = find(QStringLiteral("row-header"));
        QTest::mouseClick(header, Qt::LeftButton, {}, header->rect().center());
        settle();
        auto *question = find<AttemptQuestion>(QStringLiteral("attempt-question"));
        question->row()->setExpanded(true);
        settle();
        shoot(QStringLiteral("history-open"));
        lib().studyAttempts = {};
        // The attempts were emptied behind the controller's back; changed() tells the open history
        // screen about it.
        _controller->changed();
        settle();
        shoot(QStringLiteral("history-empty"));
    });
}

} // namespace
