// A person's road through review and practice from the study tab on a real
// store, over study sets that the real study server made from a notebook
// page: a new exam, its card, its review up to the end view, a mock exam
// submitted, then the history; and what lands on disk.
#include "screens/study/daily_review.h"
#include "screens/study/exam_plans.h"
#include "study/review_screen_fixture.h"
#include "account_service.h"
#include "study_repository.h"
#include "study_service.h"
#include "screens/study/study_hub.h"
#include "screens/study/study_session.h"
#include "support/library_samples.h"
#include "support/study_server.h"
#include "support/wait_task.h"
#include "ui/components/app_button.h"
#include "ui/components/app_text_field.h"
#include "ui/components/app_top_bar.h"
#include "ui/components/section_header.h"
#include "ui/overlay_host.h"

#include <QCalendarWidget>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollArea>

namespace {

using core::DateTime;

// The material from which the study server makes its questions and cards. The tests read how many
// come out instead of fixing a number, so changing this text changes the counts they work with.
const QString pageText = QStringLiteral(
    "La mitosis es la división de una célula en dos células hijas idénticas. "
    "Durante la profase los cromosomas se condensan y se vuelven visibles. "
    "La metafase es la fase en la que los cromosomas se alinean en el centro de la célula. "
    "En la anafase las cromátidas hermanas se separan hacia los polos opuestos. "
    "La telofase es la etapa final, cuando se forman dos núcleos nuevos. "
    "La citocinesis divide el citoplasma y completa la formación de las dos células hijas. "
    "La meiosis, en cambio, produce cuatro células con la mitad de los cromosomas.");

// The notebook's quiz and flashcard sets, made as the study client makes
// them: its page sent to the study server, the reply validated.
json::Array serverSets(const Notebook &notebook)
{
    // Server, account and service live only within this function. Every task is awaited before the
    // return, and the sets handed back are plain JSON that does not need them.
    StudyServer server;
    auto account = accountServiceFor(server);
    const QString password = QStringLiteral("long-password-1");
    awaitTask(account->registerAccount(QStringLiteral("ana"), QStringLiteral("Ana"), password, true));
    awaitTask(account->login(QStringLiteral("ana"), password));
    StudyService service(*account);
    // Only the notebook's first page is sent, paired with the text above, and it becomes the
    // single source of both sets.
    const json::Object source = StudyRepository::source(*notebook.pages.front(), pageText);
    json::Object bundle = awaitTask(service.generatePage(source, QStringLiteral("es"), QStringLiteral("prep-1"), {}));
    json::Array sets;
    // One reply holds the results for both activities, under "quiz" and "cards"; the loop gives
    // each its own set with its own id. A key missing from the reply throws at bundle.at().
    for (const auto &[activity, key] : {std::pair{"Quiz", "quiz"}, std::pair{"Tarjetas", "cards"}}) {
        json::Object set{{"id", json::str(models::newId())},
                         {"bookId", json::str(notebook.id)},
                         {"bookTitle", json::str(notebook.title)},
                         {"activity", activity}};
        // The activity is part of what the key is made from, along with the notebook, the source
        // and the language, so it is worked out anew for each set.
        set["selection"] = json::str(StudyRepository::selectionKey(notebook.id, QString::fromUtf8(activity),
                                                                   json::Array{source}, QStringLiteral("es")));
        set["language"] = "es";
        set["sources"] = json::Array{source};
        set["createdAt"] = json::str(core::DateTime::now().toIso());
        set["result"] = bundle.at(key);
        sets.push_back(std::move(set));
    }
    return sets;
}

class ReviewRoad : public ReviewScreenTest {
protected:
    void waitForTop(const char *className)
    {
        // Matches the class by its meta-object name and also waits for the transition to end, as a
        // tap sent while two screens are moving could reach the wrong one.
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
    // A picture of the road at this step under <build>/screenshots/review/,
    // with the tab scrolled to the view of that name when one is given.
    void shoot(const QString &name, const QString &onTab = QString())
    {
        settle();
        // Scrolling is an extra: when the tab or the named view is not there, the picture is taken
        // as things stand.
        if (!onTab.isEmpty())
            if (auto *scroll = find<QScrollArea>(QStringLiteral("study-hub-scroll")))
                if (QWidget *w = find(onTab)) {
                    scroll->ensureWidgetVisible(w, 0, 24);
                    settle();
                }
        const QString dir = qEnvironmentVariable("VELORA_TEST_BIN") + QStringLiteral("/screenshots/review");
        QDir().mkpath(dir);
        // A picture that cannot be saved is reported as a failure, but the road goes on to its
        // end.
        EXPECT_TRUE(window->grab().save(dir + QStringLiteral("/road-") + name + QStringLiteral(".png")));
    }
    QString cardText(const char *name)
    {
        // Reads a label from the first exam card, trying both label types the card uses. No card
        // or no such label gives an empty text, which then fails the caller's comparison.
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

// One long walk in which each step builds on the last: the reviewed cards change the counts on the
// tab, the mock exam fills the history, and the end compares the file on disk with all of it.
// Steps cannot be moved or left out on their own.
TEST_F(ReviewRoad, ANewExamItsReviewAMockExamAndTheHistory)
{
    Library library;
    NotebookPtr biology = library_samples::makeNotebook(QStringLiteral("Biología"), 2);
    // Fixed before serverSets() copies it into the sets. The checklist's widget name and the
    // stored plan are checked against the same id.
    biology->id = QStringLiteral("nb-bio");
    library.notebooks = {biology, library_samples::makeNotebook(QStringLiteral("Historia"), 1)};
    library.studySets = serverSets(*biology);
    open(std::move(library));
    // What the server's sets give: quiz questions and flashcards of the page.
    const std::vector<ReviewCard> cards = spaced_review::reviewCards(lib().studySets);
    const json::Array questions = study_session::reviewQuestions(lib().studySets);
    const int quizCards = int(std::count_if(cards.begin(), cards.end(), [](const ReviewCard &c) { return c.isQuiz; }));
    // The walk needs at least one quiz question and one flashcard, so that the review loop passes
    // both kinds of card, and no more than 20 cards, as the counts below expect all of them.
    ASSERT_GE(quizCards, 1);
    ASSERT_GT(int(cards.size()), quizCards);
    ASSERT_LE(cards.size(), 20u);
    RecordProperty("cards", int(cards.size()));
    RecordProperty("quizQuestions", int(questions.size()));
    const int n = int(cards.size());
    const auto count = [](int k) { return k == 1 ? QStringLiteral("1 tarjeta para hoy") : QStringLiteral("%1 tarjetas para hoy").arg(k); };
    // Today's share of the new cards with the exam in five days.
    const int share = (n + 5) / 6;
    auto *column = new QVBoxLayout(home);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new StudyHub(*_controller));
    settle();
    // Without attempts the tab offers no history yet.
    EXPECT_EQ(find(QStringLiteral("study-history")), nullptr);
    // The daily review offers all the new cards at once; only the exam's plan spreads them over
    // days.
    EXPECT_EQ(shown(QStringLiteral("daily-review-count")), count(n));
    EXPECT_NE(find(QStringLiteral("exam-plans-empty")), nullptr);
    shoot(QStringLiteral("1-start"));

    // A new exam in five days on the notebook.
    QWidget *add = find<SectionHeader>(QStringLiteral("exam-plans-header"))->actionButton();
    QTest::mouseClick(add, Qt::LeftButton, {}, add->rect().center());
    settle();
    auto *edit = qobject_cast<QLineEdit *>(find<AppTextField>(QStringLiteral("exam-name"))->editor());
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    // Typed letter by letter as key events that carry only their text, so the "í" needs no key
    // code of its own.
    for (const QChar ch : QStringLiteral("Parcial de Biología")) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(edit, &press);
    }
    tap(QStringLiteral("checklist-tick-nb-bio"));
    tap(QStringLiteral("exam-date"));
    find<QCalendarWidget>(QStringLiteral("exam-date-calendar"))->setSelectedDate(now.date().addDays(5));
    tap(QStringLiteral("exam-date-ok"));
    // The date picker lies over the exam dialog. One modal left means that the picker has closed
    // and the dialog below is still open to be saved.
    ASSERT_TRUE(test_env::waitUntil([&] { return modals() == 1; }));
    shoot(QStringLiteral("2-new-exam"));
    tap(QStringLiteral("exam-save"));
    // Waits for the dialog to go and for the card to appear, since one does not tell that the
    // other has happened.
    ASSERT_TRUE(test_env::waitUntil([&] { return modals() == 0 && find(QStringLiteral("exam-card")); }));
    settle();
    shoot(QStringLiteral("3-exam-card"), QStringLiteral("exam-card"));
    EXPECT_EQ(cardText("exam-card-title"), "Parcial de Biología");
    EXPECT_EQ(cardText("exam-card-when"), app_language::shortDate(now.date().addDays(5)) + QStringLiteral(" · Faltan 5 días"));
    // The new cards spread over the six days up to the exam's.
    EXPECT_EQ(cardText("exam-card-counts"), QStringLiteral("0 de %1 preguntas vistas · %2 para hoy").arg(n).arg(share));

    // Its review: today's share, each card answered right and rated "Bien".
    tap(QStringLiteral("exam-card-review"));
    waitForTop("DailyReviewScreen");
    auto *review = qobject_cast<DailyReviewScreen *>(nav->top());
    EXPECT_EQ(find<AppTopBar>(QStringLiteral("app-top-bar"))->title(), "Parcial de Biología");
    ASSERT_EQ(review->_totalCount(), share);
    bool shot = false;
    // Ends when the review has no current card. Each rating moves on to the next, and a card has
    // to be answered or turned over before it can be rated.
    while (const ReviewCard *card = review->_card()) {
        if (card->isQuiz)
            choose(card->answer());
        else
            tap(QStringLiteral("review-show-answer"));
        if (!shot) {
            shoot(QStringLiteral("4-review"));
            shot = true;
        }
        tap(QStringLiteral("review-rate-good"));
    }
    shoot(QStringLiteral("5-review-done"));
    EXPECT_EQ(shown(QStringLiteral("review-done-count")),
              share == 1 ? QStringLiteral("1 tarjeta repasada") : QStringLiteral("%1 tarjetas repasadas").arg(share));
    EXPECT_EQ(shown(QStringLiteral("review-streak")), "Racha: 1 día");
    tap(QStringLiteral("review-back"));
    waitForHome();
    EXPECT_EQ(cardText("exam-card-counts"), QStringLiteral("%1 de %2 preguntas vistas · 0 para hoy").arg(share).arg(n));
    // The cards rated in the exam's review are the same ones the daily review counts: with 13
    // cards and a share of 3, it is left with 10.
    EXPECT_EQ(shown(QStringLiteral("daily-review-count")), count(n - share));
    EXPECT_EQ(shown(QStringLiteral("daily-review-streak")), "Racha: 1 día");

    // A mock exam over the notebook's quiz, submitted.
    clock->advanceMs(42'000);
    tap(QStringLiteral("exam-card-mock"));
    waitForTop("StudySessionScreen");
    auto *run = qobject_cast<StudySessionScreen *>(nav->top());
    const int asked = int(run->questions().size());
    ASSERT_EQ(asked, std::min(int(questions.size()), 20));
    clock->advanceMs(25'000);
    // Every question right but the first.
    for (int i = 0; i < asked; ++i) {
        run->_show(i);
        settle();
        const json::Object &q = run->questions()[size_t(i)].as_object();
        const QString right = json::qstr(q.at("correctOptionId").as_string());
        QString chosen;
        // For the first question this takes an option that is not the right one, the last such in
        // the list; for the others it takes the right one. The options are compared by id, so
        // their order does not matter.
        for (const json::Value &o : q.at("options").as_array())
            if ((json::qstr(o.at("id").as_string()) == right) == (i > 0))
                chosen = json::qstr(o.at("text").as_string());
        choose(chosen);
    }
    shoot(QStringLiteral("6-mock-exam"));
    // The loop ends on the last question, where this button hands in the exam.
    tap(QStringLiteral("exam-next"));
    ASSERT_TRUE(test_env::waitUntil([&] { return run->finished() && !run->saving(); }));
    settle();
    shoot(QStringLiteral("7-result"));
    EXPECT_EQ(shown(QStringLiteral("exam-score")), QStringLiteral("Resultado: %1/%2").arg(asked - 1).arg(asked));
    // The mastery note needs a share of 0.8. With one question wrong, 4 of 5 just reaches it and 3
    // of 4 does not.
    EXPECT_EQ(find(QStringLiteral("exam-mastery")) != nullptr, double(asked - 1) / asked >= 0.8);
    EXPECT_EQ(shown(QStringLiteral("exam-time")), "00:25");

    // The history holds the run.
    tap(QStringLiteral("exam-history"));
    waitForTop("StudyHistoryScreen");
    shoot(QStringLiteral("8-history"));
    int rows = 0;
    // findChildren() also returns hidden rows, so only the visible ones are counted.
    for (QWidget *row : window->findChildren<QWidget *>(QStringLiteral("history-attempt")))
        rows += row->isVisible();
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(StudyHistoryScreen::_title(lib().studyAttempts[0].as_object()),
              QStringLiteral("Examen · %1/%2").arg(asked - 1).arg(asked));
    // The history was opened on top of the exam, so going back shows the finished exam first and
    // home only after that.
    nav->pop();
    waitForTop("StudySessionScreen");
    tap(QStringLiteral("exam-back"));
    waitForHome();
    // The tab now leads to the same history.
    tap(QStringLiteral("study-history"));
    waitForTop("StudyHistoryScreen");
    EXPECT_NE(find(QStringLiteral("history-attempt")), nullptr);
    nav->pop();
    waitForHome();

    // On disk: the plan, the card's state, today's key and the attempt.
    ASSERT_TRUE(test_env::waitUntil([&] { return _controller->saved(); }));
    const Library stored = wait_task::wait(FileLibraryStore::at(directory)->load());
    ASSERT_EQ(stored.examPlans.size(), 1u);
    EXPECT_EQ(stored.examPlans[0].title, "Parcial de Biología");
    EXPECT_EQ(stored.examPlans[0].date, DateTime::fromLocal(now.date().addDays(5)));
    EXPECT_EQ(stored.examPlans[0].notebookIds, QStringList{"nb-bio"});
    // Only the cards that were rated have a state on disk; the rest of the n cards have no entry
    // yet.
    EXPECT_EQ(stored.reviewCards.size(), size_t(share));
    for (const auto &kv : stored.reviewCards) {
        const auto state = CardState::tryParse(kv.value());
        ASSERT_TRUE(state);
        EXPECT_LE(state->due, DateTime::fromLocal(now.date().addDays(4))); // no later than the exam's eve
    }
    // The day is stored once, however many cards were rated in it.
    EXPECT_EQ(stored.reviewDays, QStringList{"2026-05-13"});
    ASSERT_EQ(stored.studyAttempts.size(), 1u);
    EXPECT_EQ(stored.studyAttempts[0].as_object().at("seconds").as_int64(), 25);
    EXPECT_EQ(stored.studyAttempts[0].as_object().at("correct").as_int64(), asked - 1);
}

} // namespace
