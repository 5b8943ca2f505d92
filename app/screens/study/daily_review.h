#pragma once

#include "screens/account/account_parts.h"
#include "models.h"
#include "study/spaced_review.h"
#include "ui/rebuilt_section.h"

#include <QHash>
#include <QPointer>

#include <optional>
#include <vector>

class AnswerGrid;
class NotesController;
class QVBoxLayout;

// The daily review: the cards that spaced review has queued for today, or
// for one exam, one at a time; each rating is stored at once.
namespace daily_review {

// The time from now to the state's due, translated: "10 min", "1 día",
// "4 días", "11 meses", "1 año".
QString intervalLabel(QObject *context, const CardState &state, const core::DateTime &now);
// "Racha: 1 día", "Racha: 3 días", translated.
QString streakLabel(QObject *context, int days);

// The same texts in Spanish (views that translate on their own show these).
QString _intervalText(const CardState &state, const core::DateTime &now);
QString _streakText(int days);

// The study sets kept in the trash: their cards' review states stay, so that
// a restored set keeps its progress.
json::Array _trashedSets(const Library &library);

// The study sets whose cards the daily and exam reviews show: all but those
// of notebooks in the trash, which come back with their notebook. The
// library's own list when none is left out, else storage filled with copies.
const json::Array &reviewedSets(const Library &library, json::Array &storage);

// The index of the cards of reviewedSets and their states, kept with the
// controller and read again after the library changed (the controller counts
// every change that names no page: ratings, imports, trashed notebooks, study
// sets made, changed or deleted). Valid until the next such change.
const ReviewIndex &reviewIndex(NotesController &controller);
// Tells the kept index that the one change since the controller's library
// change count was countBefore was a new state of that card: the index reads that state
// again instead of everything. Anything else changed since, and the next
// reviewIndex reads everything.
void _rated(NotesController &controller, const QString &cardId, int countBefore);

} // namespace daily_review

// One review run over today's queue (no exam) or an exam's queue. A quiz
// card is answered by choosing an option, a flashcard by showing its answer;
// then a rating, each showing the interval it would give. A card answered
// "again" comes back at the end of the run, at most twice.
class DailyReviewScreen : public account_parts::ScreenPage {
    Q_OBJECT
public:
    static constexpr int maxWidth = 680;
    static constexpr int againRepeats = 2;

    DailyReviewScreen(NotesController &controller, std::optional<ExamPlan> exam, QWidget *parent = nullptr);

    const std::optional<ExamPlan> &exam() const { return _exam; }
    const std::vector<ReviewCard> &_queueOf() const { return _queue; }
    int _index() const { return _at; }
    int _doneCount() const { return _done; }
    int _totalCount() const { return _total; }
    // The card shown, or null at the end.
    const ReviewCard *_card() const;
    const json::Array &_options() const { return _shuffled; }

    // What a rating of the card would store now.
    CardState _next(const ReviewCard &card, Rating rating, const core::DateTime &now) const;
    // Chooses an option of the current quiz card (as a tap on it does).
    void _choose(const QString &optionId);
    // Shows the current flashcard's answer.
    void _reveal();
    // Stores the rating of the current card and goes on.
    void _rate(Rating rating);

protected:
    QString barTitle() const override;
    bool barTitleIsUserText() const override { return _exam.has_value(); }
    // The keys of flashcard programs: Space shows the answer; 1 to 4 rate
    // (again, hard, good, easy, those offered), or before the answer of a
    // quiz card choose its first four options.
    void keyPressEvent(QKeyEvent *e) override;

private:
    void _prepare();
    void _rebuild();
    QWidget *_question();
    QWidget *_quiz();
    QWidget *_flashcard();
    // The feedback under a revealed quiz card.
    void _fillQuizFeedback();
    QWidget *_ratings(const QList<Rating> &offered);
    QWidget *_finished();

    NotesController &_controller;
    std::optional<ExamPlan> _exam;
    std::vector<ReviewCard> _queue;
    int _at = 0;
    int _done = 0;
    int _total = 0;
    QHash<QString, int> _againCounts;
    std::optional<QString> _selected;
    bool _revealed = false;
    json::Array _shuffled;

    QList<Rating> _offered; // the ratings shown now
    QWidget *_body = nullptr;
    QPointer<AnswerGrid> _grid;
    QPointer<QWidget> _after;
};

// "Repaso de hoy" for the study tab: how many cards are due today and the
// streak, with "Repasar" while there is something to review. Shows nothing
// while the study sets hold no card.
class DailyReviewPanel : public RebuiltSection {
    Q_OBJECT
public:
    explicit DailyReviewPanel(NotesController &controller, QWidget *parent = nullptr);

protected:
    QWidget *build() override;

private:
    NotesController &_controller;
};
