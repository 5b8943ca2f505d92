/*
 * Exercises exam plans from the list of cards down to the saved file: countdown texts, the range
 * of dates, creating, editing and deleting, and the way from a card to a review or a mock exam.
 * Most tests build a Library, hand it to open() and then call section(), which puts the widget
 * under test into the window. They act through clicks and keys on named widgets and check both
 * what is shown and what lib() holds. Screen and library meet in the fixture's controller, so
 * open() has to come before section(). Dates hang on the fixture's `now`, here 13 May 2026.
 */
#include "screens/study/exam_plans.h"

#include "screens/study/daily_review.h"
#include "study/review_screen_fixture.h"
#include "screens/study/study_session.h"
#include "support/library_samples.h"
#include "support/wait_task.h"
#include "ui/components/anchored_popup.h"
#include "ui/components/app_button.h"
#include "ui/components/app_dialog.h"
#include "ui/components/app_text_field.h"
#include "ui/components/inline_message.h"
#include "ui/components/section_header.h"
#include "ui/components/snack_bar.h"
#include "ui/components/text_button.h"
#include "ui/overlay_host.h"

#include <QCalendarWidget>
#include <QKeyEvent>
#include <QLineEdit>

#include <map>

namespace {

using core::DateTime;
using review_fixture::biologyCards;
using review_fixture::biologyQuiz;

// Adds plan builders and lookups to the shared review fixture. The lookups that deal with cards
// settle() first, so that pending layout and rebuilds are done before widgets are searched.
class ExamPlansTest : public ReviewScreenTest {
protected:
    // A library with the notebooks "Biología" (id nb-bio, holding the sets)
    // and "Historia", and a study group.
    Library sample()
    {
        Library library;
        NotebookPtr biology = library_samples::makeNotebook(QStringLiteral("Biología"), 2);
        // A fixed id, since plans, tick names and study sets refer to the notebook by it.
        // "Historia" keeps the id it was made with, and tests read that from the library.
        biology->id = QStringLiteral("nb-bio");
        library.notebooks = {biology, library_samples::makeNotebook(QStringLiteral("Historia"), 1)};
        // The id comes back in the row's object name, "exam-group-g1".
        library.studyGroups = {StudyGroup{QStringLiteral("g1"), QStringLiteral("Parciales"), {}}};
        library.studySets = {biologyQuiz(), biologyCards()};
        return library;
    }
    // Counts days from the fixture's `now`: 0 is today and a negative number a past exam, so with
    // 13 May 2026 a value of -3 falls on 10 May. The default covers just the notebook that has
    // study sets.
    ExamPlan plan(const QString &title, int daysAway, QStringList notebooks = {"nb-bio"})
    {
        ExamPlan p;
        p.title = title;
        p.date = DateTime::fromLocal(now.date().addDays(daysAway));
        p.notebookIds = std::move(notebooks);
        return p;
    }
    // Call it once per test and after open(): `home` can hold a single layout, and the section
    // works on the controller. Once in the layout, the view is owned by its Qt parent.
    ExamPlansSection *section()
    {
        auto *column = new QVBoxLayout(home);
        auto *view = new ExamPlansSection(*_controller);
        column->addWidget(view);
        column->addStretch(1);
        settle();
        return view;
    }
    // Gives the titles from top to bottom as laid out, not in library order: the map sorts by each
    // card's y in window coordinates. Two cards at the same height would overwrite one another, so
    // this relies on the single column that section() builds.
    QStringList cardTitles()
    {
        settle();
        std::map<int, QString> byY;
        // Hidden cards are skipped, because a card can still be a child of the window without
        // being part of the list.
        for (auto *card : window->findChildren<_ExamCard *>())
            if (card->isVisible())
                byY[card->mapTo(window.get(), QPoint()).y()] = card->exam().title;
        QStringList out;
        for (const auto &[y, t] : byY)
            out << t;
        return out;
    }
    // Null when no visible card bears the title. With two cards of one title the first found would
    // win, so each test gives its plans different titles.
    _ExamCard *card(const QString &title)
    {
        settle();
        for (auto *c : window->findChildren<_ExamCard *>())
            if (c->isVisible() && c->exam().title == title)
                return c;
        return nullptr;
    }
    // The sheet's name field: typed into as a person would.
    void typeName(const QString &text)
    {
        auto *field = find<AppTextField>(QStringLiteral("exam-name"));
        // A failed ASSERT leaves only this helper; the test that called it goes on.
        ASSERT_NE(field, nullptr);
        auto *edit = qobject_cast<QLineEdit *>(field->editor());
        ASSERT_NE(edit, nullptr);
        edit->setFocus();
        // With everything selected, the first character replaces the old name. An empty `text`
        // would send no key and leave the name as it was.
        edit->selectAll();
        for (const QChar ch : text) {
            // Key code 0 with the character as text: the line edit inserts the event's text, so
            // accents and spaces need no key mapping.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(edit, &press);
        }
        settle();
    }
    // Without a message widget this gives an empty string, so a comparison with the expected
    // sentence fails instead of crashing.
    QString error()
    {
        auto *message = find<InlineMessage>(QStringLiteral("exam-error"));
        return message ? message->messageText()->shownText() : QString();
    }
    // Opens the sheet on the library's first plan; done turns true once the edit has completed.
    void editFirstPlan(bool *done)
    {
        // The lambda captures nothing and takes what it needs as parameters: those live in the
        // coroutine's frame, while the lambda object is gone when this function returns. The plan
        // is passed by value for the same reason, and `done` must point to something that outlives
        // the edit.
        auto edit = [](QWidget *context, NotesController *c, ExamPlan plan, bool *out) -> QCoro::Task<void> {
            QCoro::Task<void> editing = exam_plans::editExam(context, *c, plan);
            co_await std::move(editing);
            *out = true;
        };
        (void)edit(home, _controller.get(), lib().examPlans.front(), done);
        // QCoro tasks start at once, so by now the edit has run to its first suspension, and
        // dropping its task did not cancel it. settle() lets the sheet appear before the test
        // types into it.
        settle();
    }
    int modals() { return core::OverlayHost::of(window.get())->modalCount(); }
    // Polls the count instead of reading it once, as closing may need the event loop. In these
    // tests 1 means that just the sheet is left, 0 that it has closed too.
    void waitModals(int n) { EXPECT_TRUE(test_env::waitUntil([&] { return modals() == n; })); }
};

// Covers both sides of today: -1 is past, 0 is today and 1 is tomorrow, each with a wording of its
// own, while 5 shows the text that carries the number.
TEST_F(ExamPlansTest, CountdownTexts)
{
    const struct {
        int days;
        const char *es, *en;
    } cases[] = {{-3, "Ya pasó", "Past"}, {-1, "Ya pasó", "Past"}, {0, "Es hoy", "Today"},
                 {1, "Es mañana", "Tomorrow"}, {5, "Faltan 5 días", "5 days left"}};
    for (const char *language : {"es", "en"}) {
        app_language::appLanguage().setValue(QLatin1String(language));
        for (const auto &c : cases)
            EXPECT_EQ(exam_plans::examCountdown(nullptr, c.days),
                      QString::fromUtf8(QLatin1String(language) == QLatin1String("es") ? c.es : c.en));
    }
    // The language belongs to the whole process, and the other tests expect Spanish texts.
    app_language::appLanguage().setValue(QStringLiteral("es"));
}

// The last date to pick is the same day two years on; 29 February has none
// then, and the range must not end before two whole years.
TEST(ExamPlansPicker, TheLastDateIsTwoYearsOn)
{
    // 29 February 2028 plus two years gives 1 March 2030, not 28 February. The opposite case, 28
    // February 2030, stays on the 28th although 2032 has a 29th.
    const struct {
        QDate today, last;
    } cases[] = {
        {QDate(2026, 5, 13), QDate(2028, 5, 13)},
        {QDate(2028, 2, 29), QDate(2030, 3, 1)},
        {QDate(2027, 2, 28), QDate(2029, 2, 28)},
        {QDate(2030, 2, 28), QDate(2032, 2, 28)},
        {QDate(2026, 12, 31), QDate(2028, 12, 31)},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(exam_plans::_firstPickable(c.today), c.today);
        EXPECT_EQ(exam_plans::_lastPickable(c.today), c.last) << c.today.toString(Qt::ISODate).toStdString();
    }
}

// One pass through the sheet for a new exam. The steps build on each other: the date picked first
// and the name typed before the second refusal are what the last save stores.
TEST_F(ExamPlansTest, ANewPlanIsCheckedStoredTrimmedAndListedInDateOrder)
{
    Library library = sample();
    // 30 days on is 12 June, later than the 1 June picked below, so the new plan has to be listed
    // ahead of one that was stored before it.
    library.examPlans = {plan(QStringLiteral("Final"), 30)};
    open(std::move(library));
    section();
    EXPECT_EQ(cardTitles(), QStringList{"Final"});
    QWidget *add = find<SectionHeader>(QStringLiteral("exam-plans-header"))->actionButton();
    QTest::mouseClick(add, Qt::LeftButton, {}, add->rect().center());
    settle();
    ASSERT_NE(find(QStringLiteral("exam-sheet")), nullptr);
    EXPECT_EQ(shown(QStringLiteral("exam-sheet-title")), "Nuevo examen");
    // A new plan starts two weeks ahead: 13 May plus 14 days is 27 May, the day the calendar must
    // have selected as well.
    EXPECT_EQ(shown(QStringLiteral("exam-date-text")), app_language::fullDate(now.date().addDays(14)));

    // The calendar offers today up to the same day two years on.
    tap(QStringLiteral("exam-date"));
    auto *calendar = find<QCalendarWidget>(QStringLiteral("exam-date-calendar"));
    ASSERT_NE(calendar, nullptr);
    EXPECT_EQ(calendar->minimumDate(), QDate(2026, 5, 13));
    EXPECT_EQ(calendar->maximumDate(), QDate(2028, 5, 13));
    EXPECT_EQ(calendar->selectedDate(), QDate(2026, 5, 27));
    calendar->setSelectedDate(QDate(2026, 6, 1));
    tap(QStringLiteral("exam-date-ok"));
    // One modal left means the calendar is gone and the sheet still open, so its date text can be
    // read.
    waitModals(1);
    EXPECT_EQ(shown(QStringLiteral("exam-date-text")), app_language::fullDate(QDate(2026, 6, 1)));

    // The two refusals, in order.
    typeName(QStringLiteral("   "));
    // With a notebook ticked, the blank name is the single thing wrong; three spaces count as no
    // name.
    tap(QStringLiteral("checklist-tick-nb-bio"));
    tap(QStringLiteral("exam-save"));
    EXPECT_EQ(error(), "Escribe un nombre para el examen.");
    tap(QStringLiteral("checklist-tick-nb-bio")); // unticked again
    // Now the name is good and nothing is ticked, which leaves the other refusal. The spaces
    // around the name must be gone from the stored title.
    typeName(QStringLiteral("  Parcial de Biología  "));
    tap(QStringLiteral("exam-save"));
    EXPECT_EQ(error(), "Elige al menos un cuaderno o grupo.");
    // A refused save keeps the sheet open, so the steps below continue with the name and date
    // already entered.
    EXPECT_EQ(modals(), 1);

    // Historia, then Biología, then the group: kept in that order.
    const QString history = lib().notebooks[1]->id;
    tap(QStringLiteral("checklist-tick-") + history);
    tap(QStringLiteral("checklist-tick-nb-bio"));
    auto *groupRow = find(QStringLiteral("exam-group-g1"));
    ASSERT_NE(groupRow, nullptr);
    // Looked up inside the row, because the tick's own name carries no group id.
    QWidget *tick = groupRow->findChild<QWidget *>(QStringLiteral("exam-group-tick"));
    QTest::mouseClick(tick, Qt::LeftButton, {}, tick->rect().center());
    tap(QStringLiteral("exam-save"));
    waitModals(0);
    ASSERT_EQ(lib().examPlans.size(), 2u);
    // A new plan is appended, so the last one is the one just saved.
    const ExamPlan &added = lib().examPlans.back();
    EXPECT_EQ(added.title, "Parcial de Biología");
    EXPECT_EQ(added.date, DateTime::fromLocal(QDate(2026, 6, 1)));
    // Tick order, not library order: in the library Biología comes first.
    EXPECT_EQ(added.notebookIds, (QStringList{history, "nb-bio"}));
    EXPECT_EQ(added.groupIds, QStringList{"g1"});
    EXPECT_FALSE(added.id.isEmpty());
    // Listed before the later exam, whatever the library's order.
    EXPECT_EQ(cardTitles(), (QStringList{"Parcial de Biología", "Final"}));
    // Saved by the autosave.
    ASSERT_TRUE(test_env::waitUntil([&] { return _controller->saved(); }));
    const Library reloaded = wait_task::wait(FileLibraryStore::at(directory)->load());
    ASSERT_EQ(reloaded.examPlans.size(), 2u);
    EXPECT_EQ(reloaded.examPlans.back().title, "Parcial de Biología");
}

// A past date lies outside the range the calendar offers, so the sheet has to hold on to the
// stored date by itself.
TEST_F(ExamPlansTest, EditingAPastExamKeepsItsDateUnlessAnotherIsPicked)
{
    Library library = sample();
    library.examPlans = {plan(QStringLiteral("Pasado"), -3)};
    const QString id = library.examPlans.front().id;
    open(std::move(library));
    section();
    EXPECT_EQ(card(QStringLiteral("Pasado"))->findChild<ElidedLabel *>(QStringLiteral("exam-card-when"))->text(),
              app_language::shortDate(now.date().addDays(-3)) + QStringLiteral(" · Ya pasó"));
    bool done = false;
    editFirstPlan(&done);
    EXPECT_EQ(shown(QStringLiteral("exam-sheet-title")), "Editar examen");
    tap(QStringLiteral("exam-date"));
    // 10 May comes before the first day on offer, so the calendar opens on today. Cancelling must
    // not carry that day into the plan, which the date check at the end shows.
    EXPECT_EQ(find<QCalendarWidget>(QStringLiteral("exam-date-calendar"))->selectedDate(), now.date());
    tap(QStringLiteral("exam-date-cancel"));
    waitModals(1);
    typeName(QStringLiteral("Pasado (revisado)"));
    tap(QStringLiteral("exam-save"));
    ASSERT_TRUE(test_env::waitUntil([&] { return done; }));
    ASSERT_EQ(lib().examPlans.size(), 1u);
    // One plan with the same id: the edit changed the existing plan and did not add a second one.
    EXPECT_EQ(lib().examPlans.front().id, id);
    EXPECT_EQ(lib().examPlans.front().title, "Pasado (revisado)");
    EXPECT_EQ(lib().examPlans.front().date, DateTime::fromLocal(now.date().addDays(-3)));
    EXPECT_EQ(lib().examPlans.front().notebookIds, QStringList{"nb-bio"});
}

// An edited plan reaches the disk also when the library was saved whole before.
TEST_F(ExamPlansTest, AnEditedPlanIsSavedAfterTheFirstSave)
{
    Library library = sample();
    library.examPlans = {plan(QStringLiteral("Parcial"), 10)};
    open(std::move(library));
    _controller->changed(); // saved whole
    // Waiting here puts the old title on disk first, so the new one found later can only come from
    // a save made after the edit.
    wait_task::wait(_controller->flush());
    bool done = false;
    editFirstPlan(&done);
    typeName(QStringLiteral("Parcial final"));
    tap(QStringLiteral("exam-save"));
    // Both conditions are needed: after the flush saved() can already be true, so alone it might
    // pass before the edit has stored anything.
    ASSERT_TRUE(test_env::waitUntil([&] { return done && _controller->saved(); }));
    const Library reloaded = wait_task::wait(FileLibraryStore::at(directory)->load());
    ASSERT_EQ(reloaded.examPlans.size(), 1u);
    EXPECT_EQ(reloaded.examPlans.front().title, "Parcial final");
}

TEST_F(ExamPlansTest, CardsShowWhatIsSeenAndDueAndOpenTheReviewAndTheMockExam)
{
    Library library = sample();
    // No notebook here has the id "otro", so that plan finds no cards. The plans stand out of date
    // order, so the sorted titles below are the section's doing.
    library.examPlans = {plan(QStringLiteral("Sin material"), 3, {"otro"}), plan(QStringLiteral("Biología"), 4),
                         plan(QStringLiteral("Hoy"), 0), plan(QStringLiteral("Ayer"), -1)};
    open(std::move(library));
    // One of the three cards was rated yesterday and is due in 10 days.
    const auto cards = spaced_review::reviewCards(lib().studySets);
    ASSERT_EQ(cards.size(), 3u);
    // Written before section(), so that the cards work out their counts with it. cards[0] becomes
    // the one seen card; the other two have no state and count as new.
    lib().reviewCards[cards[0].id.toStdString()] =
        spaced_review::schedule(std::nullopt, Rating::easy, now.addDays(-1)).toJson();
    section();
    EXPECT_EQ(cardTitles(), (QStringList{"Ayer", "Hoy", "Sin material", "Biología"}));

    _ExamCard *none = card(QStringLiteral("Sin material"));
    EXPECT_EQ(shown(QStringLiteral("exam-card-none")),
              "Todavía no hay cuestionarios ni fichas de este material. Prepáralos en Estudio.");
    EXPECT_FALSE(none->findChild<AppButton *>(QStringLiteral("exam-card-review"))->isActive());
    EXPECT_FALSE(none->findChild<AppButton *>(QStringLiteral("exam-card-mock"))->isActive());

    // Four days left: the two new cards spread over five days give one today.
    _ExamCard *biology = card(QStringLiteral("Biología"));
    EXPECT_EQ(biology->seen(), 1);
    EXPECT_EQ(biology->examCardCount(), 3);
    // 2 / 5 rounds up to 1. The rated card falls due only after this exam and adds nothing today.
    EXPECT_EQ(biology->due(), 1);
    EXPECT_EQ(biology->findChild<AppText *>(QStringLiteral("exam-card-counts"))->shownText(),
              "1 de 3 preguntas vistas · 1 para hoy");
    EXPECT_EQ(biology->findChild<ElidedLabel *>(QStringLiteral("exam-card-when"))->colorRole(), ColorRole::accent);
    // The exam today takes every new card and the card due after it.
    EXPECT_EQ(card(QStringLiteral("Hoy"))->due(), 3);
    // Past: nothing due, "Repasar" off, the mock exam still there.
    _ExamCard *past = card(QStringLiteral("Ayer"));
    EXPECT_EQ(past->due(), 0);
    EXPECT_FALSE(past->findChild<AppButton *>(QStringLiteral("exam-card-review"))->isActive());
    EXPECT_TRUE(past->findChild<AppButton *>(QStringLiteral("exam-card-mock"))->isActive());
    EXPECT_EQ(past->findChild<ElidedLabel *>(QStringLiteral("exam-card-when"))->colorRole(), ColorRole::inkSoft);

    QWidget *review = biology->findChild<QWidget *>(QStringLiteral("exam-card-review"));
    QTest::mouseClick(review, Qt::LeftButton, {}, review->rect().center());
    auto *screen = qobject_cast<DailyReviewScreen *>(nav->top());
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(screen->exam().has_value());
    EXPECT_EQ(screen->exam()->title, "Biología");
    // The review holds as many cards as due() announced, not all three.
    EXPECT_EQ(screen->_totalCount(), 1);
    popToHome();

    // Looked up again after coming back, so nothing depends on `biology` outliving the visit to
    // the other screen.
    QWidget *mock = card(QStringLiteral("Biología"))->findChild<QWidget *>(QStringLiteral("exam-card-mock"));
    QTest::mouseClick(mock, Qt::LeftButton, {}, mock->rect().center());
    auto *exam = qobject_cast<StudySessionScreen *>(nav->top());
    ASSERT_NE(exam, nullptr);
    // Three review cards but one question, as a mock exam takes its questions from quizzes alone.
    ASSERT_EQ(exam->questions().size(), 1u);
    EXPECT_EQ(json::qstr(exam->questions()[0].as_object().at("bookTitle").as_string()), "Biología");
}

// A mock exam draws only on the quizzes of the notebooks and groups its exam covers.
TEST_F(ExamPlansTest, AMockExamDrawsOnlyOnItsExamsMaterial)
{
    Library library = sample();
    // Read now, because the library is moved into open() below.
    const QString history = library.notebooks[1]->id;
    // With this quiz each notebook contributes exactly one question, so one from the wrong
    // notebook would show up as an extra title.
    library.studySets.push_back(review_fixture::studySet(
        "Quiz", history, "Historia", review_fixture::biologyPages(),
        json::Array{review_fixture::quizItem("¿Qué produce la mitocondria?", {"La energía", "Una proteína"},
                                             "produce la energía de la célula", "p2")}));
    library.examPlans = {plan(QStringLiteral("Biología"), 4), plan(QStringLiteral("Historia"), 5, {history}),
                         plan(QStringLiteral("Ambos"), 6, {"nb-bio", history})};
    open(std::move(library));
    section();
    // One title per question, duplicates kept, so the lists check the number of questions as well
    // as their origin. Sorting makes the order in which they were drawn irrelevant.
    const auto titles = [&](const QString &exam) {
        QStringList out;
        for (const json::Value &q : card(exam)->questions())
            out << json::qstr(q.as_object().at("bookTitle").as_string());
        out.sort();
        return out;
    };
    EXPECT_EQ(titles(QStringLiteral("Biología")), QStringList{"Biología"});
    EXPECT_EQ(titles(QStringLiteral("Historia")), QStringList{"Historia"});
    EXPECT_EQ(titles(QStringLiteral("Ambos")), (QStringList{"Biología", "Historia"}));
}

TEST_F(ExamPlansTest, DeletingAsksFirstAndUndoBringsThePlanBack)
{
    Library library = sample();
    library.examPlans = {plan(QStringLiteral("Parcial"), 6)};
    open(std::move(library));
    const auto cards = spaced_review::reviewCards(lib().studySets);
    // Review progress belongs to the cards, not to the plan: this state must come through both the
    // deletion and the undo unchanged.
    lib().reviewCards[cards[1].id.toStdString()] = spaced_review::schedule(std::nullopt, Rating::good, now).toJson();
    // Copies rather than references, since the library changes underneath them.
    const json::Object states = lib().reviewCards;
    const ExamPlan before = lib().examPlans.front();
    section();

    const auto openMenu = [&] {
        tap(QStringLiteral("exam-card-menu"));
        EXPECT_NE(find(QStringLiteral("exam-card-actions")), nullptr);
    };
    // Cancelled: nothing changes.
    openMenu();
    tap(QStringLiteral("exam-card-delete"));
    auto *dialog = find<AppDialog>(QStringLiteral("confirm-delete-dialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->titleText()->shownText(), "¿Eliminar «Parcial»?");
    tap(QStringLiteral("confirm-delete-cancel"));
    waitModals(0);
    EXPECT_EQ(lib().examPlans.size(), 1u);

    openMenu();
    tap(QStringLiteral("exam-card-delete"));
    tap(QStringLiteral("confirm-delete-confirm"));
    // Library and list are polled separately, as neither is bound to have changed by the time the
    // click returns.
    ASSERT_TRUE(test_env::waitUntil([&] { return lib().examPlans.empty(); }));
    EXPECT_TRUE(test_env::waitUntil([&] { return cardTitles().isEmpty(); }));
    EXPECT_NE(find(QStringLiteral("exam-plans-empty")), nullptr);
    ASSERT_EQ(lib().trash.size(), 1u);
    EXPECT_EQ(lib().reviewCards, states);

    SnackBar *snack = core::OverlayHost::of(window.get())->currentSnack();
    ASSERT_NE(snack, nullptr);
    EXPECT_EQ(snack->messageText()->shownText(), "Movido a la papelera");
    QTest::mouseClick(snack->actionButton(), Qt::LeftButton, {}, snack->actionButton()->rect().center());
    ASSERT_TRUE(test_env::waitUntil([&] { return lib().examPlans.size() == 1; }));
    // Compared as a whole with the copy taken before the deletion, so undo has to bring back the
    // old plan and not a similar new one.
    EXPECT_EQ(lib().examPlans.front(), before);
    EXPECT_EQ(lib().reviewCards, states);
    EXPECT_EQ(cardTitles(), QStringList{"Parcial"});
}

} // namespace
