#pragma once

#include "core/date_time.h"
#include "core/json.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <string_view>
#include <vector>

struct ExamPlan;

// The four answers to a review card, in grade order (again 1 ... easy 4).
enum class Rating { again, hard, good, easy };

// The memory state of one review card, as kept in the library's card map.
struct CardState {
    double stability = 0;  // days, above 0
    double difficulty = 1; // 1 to 10
    core::DateTime due;
    core::DateTime last;
    core::DateTime first;
    qint64 reps = 1;
    qint64 lapses = 0;

    // The state stored in a value, or none when the value is not a map, "s"
    // is not a finite number above 0, "d" is not finite, or "due", "last" or
    // "first" is not a date-time text. Difficulty is clamped to 1..10; "reps"
    // and "lapses" that are not integers read as 1 and 0.
    static std::optional<CardState> tryParse(const json::Value &value);
    // {"s", "d", "due", "last", "first", "reps", "lapses"}.
    json::Object toJson() const;
};

// One reviewable question of the prepared study sets: a quiz question or a
// flashcard (also a glossary entry), keyed by a hash of its question and
// answer so that the same text is one card in every set and on every device.
struct ReviewCard {
    QString id;
    bool isQuiz = false;
    json::Object item; // a copy of the study item
    QString sourceTitle;
    QStringList scopes; // notebook and study-group ids of every set holding the card, no repeats
    // Where reviewCards found the card's item: the set's position in the sets
    // it was given and the item's in that set's list (for attachItems).
    size_t setAt = 0;
    size_t itemAt = 0;

    // A quiz card's correct option text, else the item's "answer"; "" when
    // there is none.
    QString answer() const;
};

// The cards of a library's study sets (without their items) and the stored
// state of each, read once: the queues asked of an unchanged library (the
// study tab's panel and exam cards on every display) are worked out from it
// without reading the sets or the card map again. A card is kept as its id's
// hash and where its item lies (its id is written when it is asked for), and
// only the cards the map holds a readable state for keep one.
struct ReviewIndex {
    // One card: reviewCards' id, kind, set and item position, and its scopes.
    struct Card {
        qint64 hash = 0; // the id's hash part
        quint32 setAt = 0;
        quint32 itemAt = 0;
        quint32 scopes : 31 = 0; // a position in Cards::scopeLists
        quint32 quiz : 1 = 0;
    };
    struct Cards {
        std::vector<Card> list;
        std::vector<QStringList> scopeLists;
        std::vector<QString> titles; // the source title of each set, by its position

        size_t size() const { return list.size(); }
        bool empty() const { return list.empty(); }
        QString id(size_t i) const;
        // The card as reviewCards(studySets, false) gives it.
        ReviewCard operator[](size_t i) const;
    };
    struct States {
        std::vector<quint32> heldAt; // per card: 1 + the position of its state in held, 0 for none
        std::vector<CardState> held;

        const CardState *of(size_t i) const { return heldAt[i] ? &held[heldAt[i] - 1] : nullptr; }
        // The card's state, none for a new card.
        std::optional<CardState> operator[](size_t i) const;
    };

    Cards cards;
    States states;
    size_t stored = 0; // cards whose id the card map holds (readable or not)

    // The cards of the sets as spaced_review::reviewCards(studySets, false)
    // gives them, with their states in the card map.
    static ReviewIndex of(const json::Array &studySets, const json::Object &cardStates);
    // Reads the state of the card with that id again from the card map (after
    // it was rated); false when the index holds no such card.
    bool reread(const QString &id, const json::Object &cardStates);

    // How many cards an exam covers, and how many of those have a state.
    struct Coverage {
        int cards = 0;
        int seen = 0;
    };
    Coverage coverage(const ExamPlan &exam) const;
};

// Review scheduling on the FSRS-4.5 memory model, and the review queues built
// from the library's study sets. Pure functions of the values passed in: the
// current time is always an argument and nothing is saved here.
namespace spaced_review {

// FSRS-4.5's published default weights w0 .. w16.
inline constexpr double weights[17] = {0.4872, 1.4003, 3.7145, 13.8206, 5.1618, 1.2298, 0.8975, 0.031, 1.6474,
                                       0.1367, 1.0461, 2.1072, 0.0793, 0.3246, 1.587,  0.2272, 2.8755};
// A card answered "again" comes back this much later.
inline constexpr qint64 againSeconds = 600;
inline constexpr int todayLimit = 60;
inline constexpr int newPerDay = 20;
inline constexpr int examLimit = 120;

// One review step; none as state is the card's first rating.
CardState schedule(const std::optional<CardState> &state, Rating rating, const core::DateTime &now);
// schedule(), then: before an exam, a card answered anything but "again" is
// due no later than 00:00 of the exam's eve, unless the eve is today or past.
CardState scheduleBefore(const std::optional<CardState> &state, Rating rating, const core::DateTime &now,
                         const ExamPlan *exam);
// Whole days from 1 to 365 for a stability, rounded half away from zero.
int intervalDays(double stability);
double retrievability(double elapsedDays, double stability);
double _initialDifficulty(int grade);
// The card id's hash part: the stable key of the text's normalised form.
QString _fingerprint(const QString &text);

// study_quality::isLogisticsQuestion of a stored (UTF-8) question, kept per
// text: the lists built on every display meet the same questions again.
bool isLogisticsText(std::string_view question);

// The cards of every "Quiz", "Tarjetas" and "Glosario" set, merged by id, in
// order of first appearance. Items that are not usable questions (no
// question, course logistics, no answer) give no card. Without items the
// cards carry everything but their item (for views that only count them).
std::vector<ReviewCard> reviewCards(const json::Array &studySets, bool withItems = true);
// Gives cards built by reviewCards(studySets, false) the items they would have
// had with them, read from the same sets (unchanged since): a queue of a few
// cards needs no copy of every item.
void attachItems(std::vector<ReviewCard> &cards, const json::Array &studySets);
// Today's queue: cards due before the end of today (earliest first), then
// new cards up to 20 first seen per day; at most 60.
std::vector<ReviewCard> dueToday(const std::vector<ReviewCard> &cards, const json::Object &states,
                                 const core::DateTime &now);
// One exam's queue: its due cards, a last pass before the exam, and its new
// cards spread over the days left; at most 120.
std::vector<ReviewCard> dueForExam(const std::vector<ReviewCard> &cards, const json::Object &states,
                                   const ExamPlan &exam, const core::DateTime &now);
// The same queues from an index (with the states it read).
std::vector<ReviewCard> dueToday(const ReviewIndex &index, const core::DateTime &now);
std::vector<ReviewCard> dueForExam(const ReviewIndex &index, const ExamPlan &exam, const core::DateTime &now);
std::vector<ReviewCard> examCards(const std::vector<ReviewCard> &cards, const ExamPlan &exam);
bool _inExam(const ReviewCard &card, const ExamPlan &exam);
// The coming exam (today or later) with the earliest date that covers the
// card, the first in list order among equal dates; null when none.
const ExamPlan *examFor(const ReviewCard &card, const std::vector<ExamPlan> &exams, const core::DateTime &now);

// "YYYY-MM-DD" of the calendar date.
QString dayKey(const core::DateTime &time);
// Local midnight at the start of the next calendar day.
core::DateTime _endOfDay(const core::DateTime &time);
bool _sameDay(const core::DateTime &a, const core::DateTime &b);
// Consecutive review days ending today, or yesterday when today has none yet.
int reviewStreak(const QStringList &days, const core::DateTime &now);

} // namespace spaced_review
