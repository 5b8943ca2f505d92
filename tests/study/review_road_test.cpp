// A person's road through review and practice, from the daily review panel
// and the exam plans section on a real store: a new exam, its card, its
// review up to the end view, a mock exam submitted, then the history; and
// what lands on disk.
#include "study/daily_review.h"
#include "study/exam_plans.h"
#include "study/review_screen_fixture.h"
#include "study_session.h"
#include "support/library_samples.h"
#include "support/wait_task.h"
#include "ui/components/app_button.h"
#include "ui/components/app_text_field.h"
#include "ui/components/app_top_bar.h"
#include "ui/components/section_header.h"
#include "ui/overlay_host.h"

#include <QCalendarWidget>
#include <QKeyEvent>
#include <QLineEdit>

namespace {

using core::DateTime;

class ReviewRoad : public ReviewScreenTest {
protected:
    void waitForTop(const char *className)
    {
        ASSERT_TRUE(test_env::waitUntil([&] {
            return nav->top() && nav->top()->inherits(className) && nav->top()->isVisible() && !nav->isTransitioning();
        }));
        settle();
    }
    void waitForHome()
    {
        ASSERT_TRUE(test_env::waitUntil([&] { return nav->depth() == 1 && !nav->isTransitioning(); }));
        settle();
    }
    int modals() { return core::OverlayHost::of(window.get())->modalCount(); }
    QString cardText(const char *name)
    {
        auto *card = find<_ExamCard>(QStringLiteral("exam-card"));
        if (!card)
            return QString();
        if (auto *t = card->findChild<AppText *>(QLatin1String(name)))
            return t->shownText();
        if (auto *l = card->findChild<ElidedLabel *>(QLatin1String(name)))
            return l->text();
        return QString();
    }
};

TEST_F(ReviewRoad, ANewExamItsReviewAMockExamAndTheHistory)
{
    Library library;
    NotebookPtr biology = library_samples::makeNotebook(QStringLiteral("Biología"), 2);
    biology->id = QStringLiteral("nb-bio");
    library.notebooks = {biology, library_samples::makeNotebook(QStringLiteral("Historia"), 1)};
    library.studySets = {review_fixture::biologyQuiz(), review_fixture::biologyCards()};
    open(std::move(library));
    auto *column = new QVBoxLayout(home);
    column->setContentsMargins(32, 24, 32, 24);
    column->setSpacing(24);
    column->addWidget(new DailyReviewPanel(*_controller));
    column->addWidget(new ExamPlansSection(*_controller));
    column->addStretch(1);
    settle();
    EXPECT_EQ(shown(QStringLiteral("daily-review-count")), "3 tarjetas para hoy");
    EXPECT_NE(find(QStringLiteral("exam-plans-empty")), nullptr);

    // A new exam in five days on the notebook.
    QWidget *add = find<SectionHeader>(QStringLiteral("exam-plans-header"))->actionButton();
    QTest::mouseClick(add, Qt::LeftButton, {}, add->rect().center());
    settle();
    auto *edit = qobject_cast<QLineEdit *>(find<AppTextField>(QStringLiteral("exam-name"))->editor());
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    for (const QChar ch : QStringLiteral("Parcial de Biología")) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(edit, &press);
    }
    tap(QStringLiteral("checklist-tick-nb-bio"));
    tap(QStringLiteral("exam-date"));
    find<QCalendarWidget>(QStringLiteral("exam-date-calendar"))->setSelectedDate(now.date().addDays(5));
    tap(QStringLiteral("exam-date-ok"));
    ASSERT_TRUE(test_env::waitUntil([&] { return modals() == 1; }));
    tap(QStringLiteral("exam-save"));
    ASSERT_TRUE(test_env::waitUntil([&] { return modals() == 0 && find(QStringLiteral("exam-card")); }));
    settle();
    EXPECT_EQ(cardText("exam-card-title"), "Parcial de Biología");
    EXPECT_EQ(cardText("exam-card-when"), app_language::shortDate(now.date().addDays(5)) + QStringLiteral(" · Faltan 5 días"));
    EXPECT_EQ(cardText("exam-card-counts"), "0 de 3 preguntas vistas · 1 para hoy"); // 3 new cards over 6 days

    // Its review: one card today, rated up to the end view.
    tap(QStringLiteral("exam-card-review"));
    waitForTop("DailyReviewScreen");
    auto *review = qobject_cast<DailyReviewScreen *>(nav->top());
    EXPECT_EQ(find<AppTopBar>(QStringLiteral("app-top-bar"))->title(), "Parcial de Biología");
    ASSERT_EQ(review->_totalCount(), 1);
    if (review->_card()->isQuiz)
        choose(QStringLiteral("La división de una célula"));
    else
        tap(QStringLiteral("review-show-answer"));
    tap(QStringLiteral("review-rate-good"));
    EXPECT_EQ(shown(QStringLiteral("review-done-count")), "1 tarjeta repasada");
    EXPECT_EQ(shown(QStringLiteral("review-streak")), "Racha: 1 día");
    tap(QStringLiteral("review-back"));
    waitForHome();
    EXPECT_EQ(cardText("exam-card-counts"), "1 de 3 preguntas vistas · 0 para hoy");
    EXPECT_EQ(shown(QStringLiteral("daily-review-count")), "2 tarjetas para hoy");
    EXPECT_EQ(shown(QStringLiteral("daily-review-streak")), "Racha: 1 día");

    // A mock exam over the notebook's quiz, submitted.
    clock->advanceMs(42'000);
    tap(QStringLiteral("exam-card-mock"));
    waitForTop("StudySessionScreen");
    auto *run = qobject_cast<StudySessionScreen *>(nav->top());
    ASSERT_EQ(run->questions().size(), 1u);
    clock->advanceMs(25'000);
    choose(QStringLiteral("La división de una célula"));
    tap(QStringLiteral("exam-next"));
    ASSERT_TRUE(test_env::waitUntil([&] { return run->finished() && !run->saving(); }));
    settle();
    EXPECT_EQ(shown(QStringLiteral("exam-score")), "Resultado: 1/1");
    EXPECT_NE(find(QStringLiteral("exam-mastery")), nullptr);
    EXPECT_EQ(shown(QStringLiteral("exam-time")), "00:25");

    // The history holds the run.
    tap(QStringLiteral("exam-history"));
    waitForTop("StudyHistoryScreen");
    int rows = 0;
    for (QWidget *row : window->findChildren<QWidget *>(QStringLiteral("history-attempt")))
        rows += row->isVisible();
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(StudyHistoryScreen::_title(lib().studyAttempts[0].as_object()), "Examen · 1/1");
    nav->pop();
    waitForTop("StudySessionScreen");
    tap(QStringLiteral("exam-back"));
    waitForHome();

    // On disk: the plan, the card's state, today's key and the attempt.
    ASSERT_TRUE(test_env::waitUntil([&] { return _controller->saved(); }));
    const Library stored = wait_task::wait(FileLibraryStore::at(directory)->load());
    ASSERT_EQ(stored.examPlans.size(), 1u);
    EXPECT_EQ(stored.examPlans[0].title, "Parcial de Biología");
    EXPECT_EQ(stored.examPlans[0].date, DateTime::fromLocal(now.date().addDays(5)));
    EXPECT_EQ(stored.examPlans[0].notebookIds, QStringList{"nb-bio"});
    EXPECT_EQ(stored.reviewCards.size(), 1u);
    const auto state = CardState::tryParse(stored.reviewCards.begin()->value());
    ASSERT_TRUE(state);
    EXPECT_LE(state->due, DateTime::fromLocal(now.date().addDays(4))); // no later than the exam's eve
    EXPECT_EQ(stored.reviewDays, QStringList{"2026-05-13"});
    ASSERT_EQ(stored.studyAttempts.size(), 1u);
    EXPECT_EQ(stored.studyAttempts[0].as_object().at("seconds").as_int64(), 25);
    EXPECT_EQ(stored.studyAttempts[0].as_object().at("correct").as_int64(), 1);
}

} // namespace
