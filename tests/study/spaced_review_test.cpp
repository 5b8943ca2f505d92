/*
 * Checks the spaced review without a library or a controller: reading and writing a card's state,
 * moving it by a rating, building cards from study sets, and choosing the queue for a day or an
 * exam. Small helpers build the JSON sets, cards and states. Sets go through reviewCards(), the
 * resulting ids are the keys of the state map, and the queue functions take both together with a
 * moment given as "now". Nothing here reads the real clock, but calendar days depend on the time
 * zone, so tests that need one hold a scoped zone while they run.
 */
#include "study/spaced_review.h"

#include "models.h"

#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <algorithm>
#include <limits>
#include <thread>

using json::Object;

namespace {

// A valid state in exactly the form toJson() writes, which the round trip below relies on. The
// times carry no "Z" and so are local, and "first" has microseconds to show that they are not
// lost. Tests take a copy and spoil single fields.
Object stored()
{
    return Object{{"s", 3.5},
                  {"d", 5.25},
                  {"due", "2025-03-08T10:00:00.000"},
                  {"last", "2025-03-05T10:00:00.000"},
                  {"first", "2025-03-01T09:30:00.000123"},
                  {"reps", 4},
                  {"lapses", 1}};
}

// Fields the schedule cannot do without make the whole state unreadable when they are wrong; the
// counts and an excessive difficulty are put right instead.
TEST(CardStateTryParse, readsAValidStateAndRefusesTheRest)
{
    const auto state = CardState::tryParse(stored());
    ASSERT_TRUE(state);
    EXPECT_EQ(state->stability, 3.5);
    EXPECT_EQ(state->reps, 4);
    EXPECT_EQ(state->first.toIso(), QStringLiteral("2025-03-01T09:30:00.000123"));
    EXPECT_EQ(state->toJson(), stored()); // the stored form round-trips

    const struct {
        // Stability has to be a number above zero, and the three times must be readable texts.
        // Difficulty has to be a number, but 42 passes because it is clamped. Counts of the wrong
        // type do not spoil a state.
        const char *key;
        json::Value value;
        bool valid;
    } changes[] = {
        {"s", 0, false},           {"s", -1.5, false},        {"s", "3", false},   {"d", nullptr, false},
        {"due", nullptr, false},   {"last", "ayer", false},   {"first", 5, false}, {"d", 42, true},
        {"reps", 2.0, true},       {"lapses", "uno", true},
    };
    for (const auto &c : changes) {
        // A fresh copy for each row, so that one field alone decides the result.
        Object o = stored();
        o[c.key] = c.value;
        EXPECT_EQ(CardState::tryParse(o).has_value(), c.valid) << c.key;
    }
    // Shows what the tolerated fields become: difficulty 42 is cut to 10, reps written as the
    // floating-point 2.0 is not taken as a count and becomes 1, and missing lapses become 0.
    Object loose = stored();
    loose["d"] = 42;
    loose["reps"] = 2.0;
    loose.erase("lapses");
    const auto clamped = CardState::tryParse(loose);
    ASSERT_TRUE(clamped);
    EXPECT_EQ(clamped->difficulty, 10);
    EXPECT_EQ(clamped->reps, 1);
    EXPECT_EQ(clamped->lapses, 0);
    EXPECT_FALSE(CardState::tryParse(json::Value("estado")));
}

// Stored times are read as the date parser reads them, whether written by
// this program or otherwise: the same moment, clock and refusals.
TEST(CardStateTryParse, storedTimesReadAsTheDateParserReadsThem)
{
    // Times without "Z" are local, so the zone decides their moment. In Madrid 02:30 on 30 March
    // 2025 does not exist and 02:30 on 26 October comes twice; both are in the list.
    test_env::ScopedTimeZone zone("Europe/Madrid");
    // Besides ordinary times the list has leap days (2000 is a leap year, 2100 and 2023 are not),
    // fields just out of range, years far back, and texts one character away from the usual form,
    // such as a space for the "T" or a small "z". No expected result is written down: the date
    // parser's answer is the measure.
    const char *texts[] = {
        "2025-03-08T10:00:00.000",    "2025-03-08T10:00:00.000Z",   "2024-02-29T23:59:59.999999",
        "2000-02-29T00:00:00.000",    "2100-02-29T00:00:00.000",    "2023-02-29T12:00:00.000",
        "2025-04-31T08:00:00.000",    "2025-12-31T23:59:59.999123Z", "1970-01-01T00:00:00.000Z",
        "1969-12-31T23:59:59.999",    "1600-03-01T00:00:00.000",    "0999-06-01T00:00:00.000",
        "2025-13-01T00:00:00.000",    "2025-00-10T00:00:00.000",    "2025-03-00T00:00:00.000",
        "2025-03-08T24:00:00.000",    "2025-03-08T23:60:00.000",    "2025-03-08T23:00:60.000",
        "2025-03-08T10:00:00.0a0",    "2025-03-08 10:00:00.000",    "2025-03-08T10:00:00.000+02:00",
        "2025-03-08T10:00:00.0001",   "2025-03-08T10:00:00.000z",   "+02025-03-08T10:00:00.00",
        "2025-03-30T02:30:00.000",    "2025-10-26T02:30:00.000",    "2025-03-08",
    };
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        Object o = stored();
        o["due"] = text;
        const auto state = CardState::tryParse(o);
        const auto parsed = core::DateTime::parse(QString::fromLatin1(text));
        // Both must refuse the same texts; after a shared refusal there is nothing left to
        // compare.
        ASSERT_EQ(state.has_value(), parsed.has_value());
        if (!parsed)
            continue;
        EXPECT_EQ(state->due, *parsed);
        // The moment alone would not show whether a time was taken as UTC or as local, which
        // decides the calendar day it is counted under and how it is written back.
        EXPECT_EQ(state->due.isUtc(), parsed->isUtc());
        EXPECT_EQ(state->due.micros(), parsed->micros());
        EXPECT_EQ(state->due.toIso(), parsed->toIso());
    }
}



// ---- scheduling ------------------------------------------------------------------

using core::DateTime;
using namespace spaced_review;

// Times are counted in microseconds, so a day here is 86,400,000,000 of them: always 24 hours,
// whatever the clocks do.
constexpr qint64 second = 1000 * 1000;
constexpr qint64 day = 86400 * second;

// A summer Wednesday in Madrid, far from any clock change.
const DateTime noon = DateTime::fromLocal(QDate(2025, 6, 11), QTime(12, 0));

// A state as it stands after a rating at "last": due follows from the stability, so 30 gives a due
// time 30 days after last. Tests choose how much time has passed by moving last, not the moment of
// the new rating.
CardState stateOf(double s, double d, const DateTime &last, const DateTime &first, qint64 reps = 3, qint64 lapses = 0)
{
    CardState c;
    c.stability = s;
    c.difficulty = d;
    c.due = last.addMicros(qint64(intervalDays(s)) * day);
    c.last = last;
    c.first = first;
    c.reps = reps;
    c.lapses = lapses;
    return c;
}

// The zone is a member, so it is set before each test's body and put back when that test's fixture
// is destroyed.
class SpacedReviewTest : public ::testing::Test {
protected:
    test_env::ScopedTimeZone zone{"Europe/Madrid"};
};

TEST_F(SpacedReviewTest, FirstRatingsStartFromTheGradesInitialState)
{
    const struct {
        Rating rating;
        double stability, difficulty;
        qint64 dueAfter;
        qint64 lapses;
    } cases[] = {
        {Rating::again, 0.4872, 7.6214, 600 * second, 1},
        {Rating::hard, 1.4003, 6.3916, 1 * day, 0},
        {Rating::good, 3.7145, 5.1618, 4 * day, 0},
        {Rating::easy, 13.8206, 3.932, 14 * day, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.rating));
        const CardState s = schedule(std::nullopt, c.rating, noon);
        EXPECT_DOUBLE_EQ(s.stability, c.stability);
        EXPECT_NEAR(s.difficulty, c.difficulty, 1e-12);
        EXPECT_EQ(s.due.micros() - noon.micros(), c.dueAfter);
        EXPECT_EQ(s.last, noon);
        EXPECT_EQ(s.first, noon);
        EXPECT_EQ(s.reps, 1);
        EXPECT_EQ(s.lapses, c.lapses);
    }
}

TEST_F(SpacedReviewTest, LaterRatingsFollowTheMemoryModel)
{
    // Four days after a first "good" (stability 3.7145, difficulty 5.1618); the
    // figures were worked out apart from this code.
    const DateTime first = noon.addDays(-4);
    const CardState old = stateOf(3.7145, 5.1618, first, first, 1);
    // The difficulties can be followed by hand: the grade shifts the old one by +2, +1, 0 or -1
    // times 0.8975, and the result is pulled 3.1 % towards 3.932. For "hard" that is 0.031 * 3.932
    // + 0.969 * (5.1618 + 0.8975) = 5.9933537. The days are the stability rounded, 14.81 giving
    // 15.
    const struct {
        Rating rating;
        double stability, difficulty;
        int days; // 0: again, 600 s
    } cases[] = {
        {Rating::again, 1.4332344897795595, 6.8630312, 0},
        {Rating::hard, 6.234966035075983, 5.9933537, 6},
        {Rating::good, 14.808100506496405, 5.1236762, 15},
        {Rating::easy, 35.61414825643041, 4.2539987, 36},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.rating));
        const CardState s = schedule(old, c.rating, noon);
        EXPECT_NEAR(s.stability, c.stability, 1e-9);
        EXPECT_NEAR(s.difficulty, c.difficulty, 1e-9);
        // A zero in the table stands for the ten minutes after "again"; the other rows are whole
        // days.
        EXPECT_EQ(s.due.micros() - noon.micros(), c.days ? c.days * day : 600 * second);
        // The first rating's time has to survive later ones, because the daily allowance of new
        // cards is counted by it.
        EXPECT_EQ(s.first, first);
        EXPECT_EQ(s.last, noon);
        EXPECT_EQ(s.reps, 2);
        EXPECT_EQ(s.lapses, c.rating == Rating::again ? 1 : 0);
    }
}

TEST_F(SpacedReviewTest, AgainNeverRaisesStabilityAndAClockSetBackCountsNoTime)
{
    // A lapse long after a short first interval: the post-lapse formula gives
    // 0.96, above the old stability, which therefore stays.
    const CardState weak = stateOf(0.4872, 7.6214, noon.addDays(-100), noon.addDays(-100), 1, 1);
    const CardState lapsed = schedule(weak, Rating::again, noon);
    // The lapse must not leave the card better known than before, so the smaller of the two
    // stabilities is kept.
    EXPECT_DOUBLE_EQ(lapsed.stability, 0.4872);
    // Worked out, this is 0.121892 + 0.969 * 9.4164, about 9.2464: harder than before, and still
    // below the limit of 10, so no clamping hides the formula.
    EXPECT_NEAR(lapsed.difficulty, 0.031 * 3.932 + 0.969 * (7.6214 + 2 * 0.8975), 1e-12);
    EXPECT_EQ(lapsed.lapses, 2);

    // The usual lapse: a card good for 30 days, failed after 10, falls to a stability of about 4.
    // The due time does not follow from that figure; after "again" it is ten minutes away.
    const CardState strong = stateOf(30, 5, noon.addDays(-10), noon.addDays(-40));
    const CardState again = schedule(strong, Rating::again, noon);
    EXPECT_LE(again.stability, 30);
    EXPECT_NEAR(again.stability, 4.0289259699848, 1e-9);
    EXPECT_NEAR(again.difficulty, 6.706247, 1e-9);
    EXPECT_EQ(again.due.micros() - noon.micros(), 600 * second);

    // Rated an hour before the stored last rating: retrievability 1, so a
    // "good" keeps the stability and the interval is the stability itself.
    const CardState ahead = stateOf(30, 5, noon.addMicros(3600 * second), noon.addDays(-40));
    // The elapsed time would be minus one hour and is counted as zero. Nothing can have been
    // forgotten in no time, so recalling the card proves nothing and its stability does not grow.
    EXPECT_DOUBLE_EQ(retrievability(0, 30), 1.0);
    const CardState good = schedule(ahead, Rating::good, noon);
    EXPECT_DOUBLE_EQ(good.stability, 30);
    // A "good" does not shift the difficulty, but the pull towards 3.932 still acts: 0.121892 +
    // 0.969 * 5 = 4.966892.
    EXPECT_NEAR(good.difficulty, 4.966892, 1e-9);
    EXPECT_EQ(good.due.micros() - noon.micros(), 30 * day);
    // Failing counts even when no time has passed: the same card drops from 30 to about 3.8.
    EXPECT_NEAR(schedule(ahead, Rating::again, noon).stability, 3.7995135538095868, 1e-9);
}

// One more than the largest qint64 would overflow, which is undefined for signed numbers in C++,
// so both counts stop there. That holds for each of the four ratings.
TEST_F(SpacedReviewTest, CountsStayAtTheLargestNumber)
{
    constexpr qint64 most = std::numeric_limits<qint64>::max();
    for (const Rating rating : {Rating::again, Rating::hard, Rating::good, Rating::easy}) {
        SCOPED_TRACE(int(rating));
        const CardState worn = stateOf(5, 5, noon.addDays(-3), noon.addDays(-90), most, most);
        const CardState next = schedule(worn, rating, noon);
        EXPECT_EQ(next.reps, most);
        EXPECT_EQ(next.lapses, most);
        // The largest count must also survive JSON. A double cannot hold this number exactly, so
        // it has to be written and read as an integer.
        const auto back = CardState::tryParse(next.toJson());
        ASSERT_TRUE(back);
        EXPECT_EQ(back->reps, most);
        // One below the limit still counts up by one and lands exactly on it.
        EXPECT_EQ(schedule(stateOf(5, 5, noon.addDays(-3), noon.addDays(-90), most - 1, 0), rating, noon).reps, most);
    }
}

// Rounds to the nearest day, and an exact half such as 2.5 goes down to 2, where std::round would
// give 3. The result is then kept within 1 and 365: 0.3 would round to 0 and becomes 1, and 500
// becomes 365.
TEST_F(SpacedReviewTest, IntervalsAreWholeDaysFromOneToAYear)
{
    const struct {
        double stability;
        int days;
    } cases[] = {{0.3, 1}, {1.4003, 1}, {2.5, 2}, {2.51, 3}, {3.7145, 4}, {364.6, 365}, {500, 365}};
    for (const auto &c : cases)
        EXPECT_EQ(intervalDays(c.stability), c.days) << c.stability;
}

TEST_F(SpacedReviewTest, DueTimesAddWholeDaysToTheInstantAcrossAClockChange)
{
    // Summer time starts on 30 March 2025 at 02:00: four 24-hour days after
    // 10:00 on the 29th is 11:00 on 2 April.
    const DateTime before = DateTime::fromLocal(QDate(2025, 3, 29), QTime(10, 0));
    const CardState s = schedule(std::nullopt, Rating::good, before);
    EXPECT_EQ(s.due.date(), QDate(2025, 4, 2));
    EXPECT_EQ(s.due.time(), QTime(11, 0));
    // The stored form reads back as the same state.
    const auto back = CardState::tryParse(s.toJson());
    // The due time is stored as local text, and reading it after the clock change must give back
    // the very same moment.
    ASSERT_TRUE(back);
    EXPECT_EQ(back->due.micros(), s.due.micros());
}

// scheduleBefore() first rates as schedule() does and may then bring the due time forward, so each
// row compares it with the plain result.
TEST_F(SpacedReviewTest, BeforeAnExamAnsweredCardsComeBackByItsEve)
{
    // A state that a "good" at no elapsed time keeps at 30 days.
    const CardState strong = stateOf(30, 5, noon, noon.addDays(-40));
    ASSERT_EQ(schedule(strong, Rating::good, noon).due.micros() - noon.micros(), 30 * day);
    const QDate today = noon.date();
    // An exam's date is the start of its day in local time; only the calendar day matters for the
    // eve.
    const auto exam = [&](int daysAway) {
        ExamPlan plan;
        plan.title = QStringLiteral("Parcial");
        plan.date = DateTime::fromLocal(today.addDays(daysAway));
        return plan;
    };
    const ExamPlan inTen = exam(10), inTwo = exam(2), tomorrow = exam(1), longAfter = exam(60);
    // The model would bring the card back in 30 days. An exam in 10 days pulls that to day 9 and
    // one in 2 days to tomorrow. With the exam tomorrow the eve is today, and a card just answered
    // is not asked again at once. An exam in 60 days has its eve after the model's due time, so
    // nothing moves.
    const struct {
        const char *name;
        const ExamPlan *plan;
        Rating rating;
        std::optional<QDate> movedTo; // none: the model's due stands
    } cases[] = {
        {"ten days away", &inTen, Rating::good, today.addDays(9)},
        {"in two days", &inTwo, Rating::good, today.addDays(1)},
        {"tomorrow: the eve is today", &tomorrow, Rating::good, std::nullopt},
        {"after the model's due", &longAfter, Rating::good, std::nullopt},
        {"again is never moved", &inTwo, Rating::again, std::nullopt},
        {"no exam", nullptr, Rating::easy, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const CardState plain = schedule(strong, c.rating, noon);
        const CardState moved = scheduleBefore(strong, c.rating, noon, c.plan);
        if (c.movedTo) {
            // A moved card is due from the start of the eve, not at the hour of the rating, so it
            // is there all that day.
            EXPECT_EQ(moved.due, DateTime::fromLocal(*c.movedTo));
        } else {
            EXPECT_EQ(moved.due, plain.due);
        }
        // Only the due time gives way to the exam. Stability and the last rating stay the model's
        // own, so later intervals are reckoned from true figures.
        EXPECT_EQ(moved.stability, plain.stability);
        EXPECT_EQ(moved.last, plain.last);
    }
}

// ---- cards from the study sets ----------------------------------------------------

Object quizItem(const char *question, const char *right, const char *wrong = "Otra cosa")
{
    // The right answer is the second option and is named by its id, so code that simply took the
    // first option would be caught.
    return Object{{"question", question},
                  {"options", json::Array{Object{{"id", "a"}, {"text", wrong}}, Object{{"id", "b"}, {"text", right}}}},
                  {"correctOptionId", "b"},
                  {"explanation", "Porque sí."}};
}

Object cardItem(const char *question, const char *answer) { return Object{{"question", question}, {"answer", answer}}; }

// The scope's fields, such as bookId or groupId with their titles, go to the top level of the set,
// while the items sit inside its result.
Object set(const char *activity, const Object &scope, json::Array items)
{
    Object o{{"id", "set"}, {"activity", activity}};
    for (const auto &kv : scope)
        o[kv.key()] = kv.value();
    o["result"] = Object{{"title", "t"}, {"notice", ""}, {"items", std::move(items)}};
    return o;
}

// A card is known by its kind and its text, ignoring case and extra white space, so the same
// question in several sets is one card that gathers all their scopes.
TEST_F(SpacedReviewTest, CardsAreMergedByTheirTextAcrossSets)
{
    const json::Array sets = {
        set("Quiz", Object{{"bookId", "nb1"}, {"bookTitle", "Biología"}},
            json::Array{quizItem("¿Qué es la mitosis?", "División celular"), quizItem("ABC", "def.")}),
        set("Resumen", Object{{"bookId", "nb1"}}, json::Array{cardItem("Resumen", "no es una tarjeta")}),
        // The same quiz question in a study group's set, written differently.
        set("Quiz", Object{{"groupId", "g1"}, {"groupTitle", "Parciales"}},
            json::Array{quizItem("¿qué es la  MITOSIS?", "división  celular"),
                        quizItem("¿Qué es la mitosis?", "Otra respuesta")}),
        // The same text as a flashcard stays a card of its own.
        set("Tarjetas", Object{{"groupId", "g1"}, {"groupTitle", "Parciales"}},
            json::Array{cardItem("¿Qué es la mitosis?", "División celular"), cardItem("abc", "DEF")}),
        set("Glosario", Object{{"bookId", 42}},
            json::Array{cardItem("Célula", "Unidad básica de la vida"), cardItem("ABC", "def")}),
    };
    const auto cards = reviewCards(sets);
    // Two from the first quiz, none from the summary, one from the group's quiz (its first
    // question is already known, its second has another answer), two flashcards, and one from the
    // glossary, whose "ABC" merges with the flashcard "abc".
    ASSERT_EQ(cards.size(), 6u);
    EXPECT_TRUE(cards[0].isQuiz);
    EXPECT_EQ(cards[0].scopes, (QStringList{"nb1", "g1"}));
    EXPECT_EQ(cards[0].sourceTitle, "Biología");
    EXPECT_EQ(cards[0].answer(), "División celular");
    // The id is the hash of the normalised question, a zero character and the answer.
    EXPECT_EQ(cards[1].id, "q-1cb5ffc7886cde78");
    EXPECT_EQ(cards[2].answer(), "Otra respuesta");
    EXPECT_EQ(cards[2].sourceTitle, "Parciales");
    EXPECT_FALSE(cards[3].isQuiz);
    // The id is a letter for the kind followed by the hash, so the same text gives the same hash
    // under "q" and "c". The minus in these ids is the sign of the hash, not a separator.
    EXPECT_EQ(cards[3].id.mid(1), cards[0].id.mid(1));
    EXPECT_EQ(cards[3].id.front(), 'c');
    EXPECT_EQ(cards[4].id, "c-1cb5ffc7886cde78");
    // A scope that is not a text counts as none; a card found again in
    // another set keeps its first source title.
    EXPECT_EQ(cards[4].scopes, QStringList{"g1"});
    EXPECT_EQ(cards[5].answer(), "Unidad básica de la vida");
    EXPECT_TRUE(cards[5].scopes.isEmpty());
    EXPECT_EQ(cards[5].sourceTitle, "");

    // Without items, the same cards for counting.
    const auto bare = reviewCards(sets, false);
    // Leaving the items out must change neither which cards there are nor their order, scopes or
    // kind.
    ASSERT_EQ(bare.size(), cards.size());
    for (size_t i = 0; i < bare.size(); ++i) {
        EXPECT_EQ(bare[i].id, cards[i].id);
        EXPECT_EQ(bare[i].scopes, cards[i].scopes);
        EXPECT_EQ(bare[i].isQuiz, cards[i].isQuiz);
        EXPECT_TRUE(bare[i].item.empty());
    }
    // Their items attached afterwards are those the cards were built with;
    // a card whose set is no longer there gets none.
    std::vector<ReviewCard> attached = bare;
    attachItems(attached, sets);
    for (size_t i = 0; i < attached.size(); ++i)
        EXPECT_EQ(attached[i].item, cards[i].item) << i;
    std::vector<ReviewCard> stale = bare;
    // Only the first two sets are left. The first card comes from the first of them and still
    // finds its item; the last came from the glossary and stays empty.
    attachItems(stale, json::Array(sets.begin(), sets.begin() + 2));
    EXPECT_FALSE(stale[0].item.empty());
    EXPECT_TRUE(stale.back().item.empty());
}

// The texts met are kept per thread between builds: cards built again after
// the sets were reordered, edited, cut or repeated are those a thread that met
// none of them builds.
TEST_F(SpacedReviewTest, CardsBuiltAgainAreThoseBuiltFresh)
{
    // Puts everything but the item into one text per card, so that a difference is readable in the
    // failure message. The places setAt and itemAt are included because they change when sets are
    // reordered, even if the cards stay the same.
    const auto described = [](const std::vector<ReviewCard> &cards) {
        QStringList out;
        for (const ReviewCard &c : cards)
            out << QStringLiteral("%1 %2 %3 %4/%5 %6")
                       .arg(c.id, c.scopes.join(QLatin1Char(',')), c.sourceTitle)
                       .arg(c.setAt)
                       .arg(c.itemAt)
                       .arg(c.isQuiz);
        return out;
    };
    const json::Value a = set("Quiz", Object{{"bookId", "nb1"}, {"bookTitle", "Biología"}},
                              json::Array{quizItem("¿Qué es la mitosis?", "División celular"), quizItem("¿Y la meiosis?", "Otra")});
    const json::Value b = set("Tarjetas", Object{{"groupId", "g1"}, {"groupTitle", "Parciales"}},
                              json::Array{cardItem("¿Qué es la  MITOSIS?", "división celular"), cardItem("ATP", "Energía")});
    // Edits a copy, so that both versions of the set can take part in the builds, even in the same
    // one.
    json::Value edited = b;
    edited.as_object()["result"].as_object()["items"].as_array()[1].as_object()["answer"] = "Moneda de energía";
    const json::Value c = set("Glosario", Object{{"bookId", "nb2"}}, json::Array{cardItem("Célula", "Unidad de la vida")});
    // The order of the builds matters: each runs on this thread after the ones before it, with
    // their texts still kept. An answer is edited, sets vanish and return, one build is empty, and
    // some hold the same set twice.
    const json::Array builds[] = {
        {a, b, c}, {c, a, b}, {a, edited, c}, {b}, {a, b, c, a, edited}, {}, {c, c, b, a},
    };
    int build = 0;
    for (const json::Array &sets : builds) {
        SCOPED_TRACE(++build);
        std::vector<ReviewCard> fresh;
        // A new thread for each build has met no text yet, which makes its cards the measure. It
        // is joined before the result is read, so nothing is shared while it runs.
        std::thread([&] { fresh = reviewCards(sets, false); }).join();
        EXPECT_EQ(described(reviewCards(sets, false)), described(fresh));
    }
}

// A card's id hashes its question and answer as Qt reads their UTF-8 text,
// in any script and with malformed bytes; an answer of white space alone
// (also outside ASCII) gives no card.
TEST_F(SpacedReviewTest, CardIdsReadTheTextsInAnyScript)
{
    // Some literals are split in two after a \x escape because the next letter is itself a
    // hexadecimal digit, and the escape would otherwise take it in.
    const struct {
        const char *question;
        const char *answer;
        bool card;
    } cases[] = {
        {"¿Qué es la Mitosis?", "División CELULAR ", true},   // Latin-1, two-byte sequences
        {"Τι είναι η ΜΊΤΩΣΗ;", "Κυτταρική διαίρεση", true},   // Greek: two bytes, past Latin-1
        {"Что такое МИТОЗ?", "Деление клетки", true},         // Cyrillic
        {"細胞分裂とは？", "  有糸分裂", true},                // three-byte sequences
        {"Energía 🔋", "ATP\xf0\x9f\xa7\xac", true},           // four-byte sequences
        {"caf\xc3", "bad \x80 byte", true},                   // a cut sequence, a lone continuation byte
        {"¿Barra?", "a\xc0\xaf" "b \xc1\xbf", true},           // overlong forms
        {"e\xcc\x81t\xc3\xa9 -\n", " \xcc\x81" "ABC", true},    // combining accents at the join
        {"¿Vacía?", " \xc2\xa0 ", false},                       // no-break space alone
        {"¿Vacía?", "\xe3\x80\x80", false},                     // ideographic space alone
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.question);
        const json::Array sets = {set("Tarjetas", Object{{"bookId", "nb1"}}, json::Array{cardItem(c.question, c.answer)})};
        std::vector<ReviewCard> cards;
        // In a thread of its own, so that nothing of these texts is known yet.
        std::thread([&] { cards = reviewCards(sets, false); }).join();
        // An answer that is nothing but white space leaves no card at all, rather than one with an
        // empty answer.
        if (!c.card) {
            EXPECT_TRUE(cards.empty());
            continue;
        }
        ASSERT_EQ(cards.size(), 1u);
        // The expected id is made from the untouched QString texts, so any levelling of case and
        // spaces is left to _fingerprint(). The zero character marks where the question ends, so
        // that moving a word from one text to the other gives a different id.
        EXPECT_EQ(cards[0].id, QLatin1Char('c')
                      + _fingerprint(QString::fromUtf8(c.question) + QChar(0) + QString::fromUtf8(c.answer)));
        // Built once more on the test's own thread: the id must not depend on which thread builds
        // the card.
        EXPECT_EQ(reviewCards(sets, false)[0].id, cards[0].id);
    }
}

TEST_F(SpacedReviewTest, ItemsThatAreNotUsableQuestionsGiveNoCard)
{
    // The id "z" belongs to none of the options, so the question has no right answer to show.
    Object noCorrect = quizItem("¿Sin respuesta correcta?", "x");
    noCorrect["correctOptionId"] = "z";
    Object numberAnswer = cardItem("¿Un número?", "x");
    numberAnswer["answer"] = 7;
    // Each entry is spoilt in its own way: items that are no objects, a question or an answer that
    // is no text, blank texts, a list that is no list, a set without a result, a set that is no
    // object. The question about the course's code is well formed and is left out all the same.
    // One good card in each of two sets shows that bad neighbours do no harm.
    const json::Array sets = {
        set("Quiz", Object{{"bookId", "nb"}},
            json::Array{json::Value("texto"), Object{{"question", 5}}, quizItem("   ", "x"),
                        quizItem("¿Cuál es el código del curso?", "MAT-101"), noCorrect, quizItem("¿Válida?", "Sí")}),
        set("Tarjetas", Object{{"bookId", "nb"}}, json::Array{cardItem("¿Vacía?", "  "), numberAnswer, cardItem("¿Buena?", "Sí")}),
        Object{{"activity", "Tarjetas"}, {"result", Object{{"items", "no es una lista"}}}},
        Object{{"activity", "Quiz"}},
        json::Value("no es un conjunto"),
    };
    const auto cards = reviewCards(sets);
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(json::qstr(cards[0].item.at("question").as_string()), "¿Válida?");
    EXPECT_EQ(json::qstr(cards[1].item.at("question").as_string()), "¿Buena?");
}

// ---- queues --------------------------------------------------------------------

ReviewCard card(const QString &id, QStringList scopes = {})
{
    // A bare card for the queue tests, which look only at the id and the scopes; the id serves as
    // the question too.
    ReviewCard c;
    c.id = id;
    c.item = Object{{"question", json::str(id)}, {"answer", "respuesta"}};
    c.scopes = std::move(scopes);
    return c;
}

QStringList ids(const std::vector<ReviewCard> &cards)
{
    QStringList out;
    for (const ReviewCard &c : cards)
        out << c.id;
    return out;
}

// The form kept in the state map, with stability and difficulty fixed at 5, because the queue
// tests vary only the three times. It overloads the stored() without arguments above.
Object stored(const DateTime &due, const DateTime &last, const DateTime &first)
{
    CardState s;
    s.stability = 5;
    s.difficulty = 5;
    s.due = due;
    s.last = last;
    s.first = first;
    return s.toJson();
}

// 40 flashcards "Pregunta i" / "Respuesta i" of the notebook nb1.
Object numberedCards()
{
    // Forty different texts give forty ids, enough for hashes with and without a minus sign to
    // turn up among them.
    json::Array items;
    for (int i = 0; i < 40; ++i)
        items.push_back(Object{{"question", json::str(QStringLiteral("Pregunta %1").arg(i))},
                               {"answer", json::str(QStringLiteral("Respuesta %1").arg(i))}});
    return set("Tarjetas", Object{{"bookId", "nb1"}}, items);
}

// Queues read from an index are those read from the card map.
TEST_F(SpacedReviewTest, AnIndexGivesTheQueuesOfTheCardMap)
{
    const json::Array sets = {numberedCards()};
    const std::vector<ReviewCard> cards = reviewCards(sets, false);
    Object states;
    // Every third card gets a state, fourteen in all. Cards 3, 15, 27 and 39 get one that cannot
    // be read; the others fall due from two days ago to two days ahead, and were first met today
    // if their number is even, yesterday if it is odd. The remaining cards are new.
    for (size_t i = 0; i < cards.size(); i += 3) // due, met today, later, and a state that cannot be read
        states[cards[i].id.toStdString()] = i % 4 == 3 ? Object{{"s", 0}}
                                                       : stored(noon.addDays(int(i % 5) - 2), noon.addDays(-1), noon.addDays(-int(i % 2)));
    ExamPlan exam;
    // An exam tomorrow makes today its eve, so the comparison takes in the last pass over cards
    // that are not due yet.
    exam.date = DateTime::fromLocal(noon.date().addDays(1));
    exam.notebookIds = {QStringLiteral("nb1")};
    const ReviewIndex index = ReviewIndex::of(sets, states);
    EXPECT_EQ(ids(dueToday(index, noon)), ids(dueToday(cards, states, noon)));
    EXPECT_EQ(ids(dueForExam(index, exam, noon)), ids(dueForExam(cards, states, exam, noon)));
    // Two empty queues would agree as well; this makes sure that there was something to compare.
    EXPECT_FALSE(ids(dueToday(index, noon)).isEmpty());
}

// The index finds a card's state only under the card's id as written: a key
// that reads as the same number written another way belongs to no card.
TEST_F(SpacedReviewTest, AnIndexReadsStatesOnlyUnderTheCardsOwnId)
{
    const json::Array sets = {numberedCards()};
    const std::vector<ReviewCard> cards = reviewCards(sets, false);
    // A card whose hash is negative and one whose hash is not, both written with letters.
    const auto pick = [&](bool negative) {
        // The id needs a letter among its digits, or the upper-case spelling below would be the
        // same key and the case would test nothing.
        const auto it = std::find_if(cards.begin(), cards.end(), [&](const ReviewCard &c) {
            return c.id.contains(QLatin1Char('-')) == negative && c.id.contains(QRegularExpression(QStringLiteral("[a-f]")));
        });
        return it == cards.end() ? size_t(0) : size_t(it - cards.begin());
    };
    for (const size_t at : {pick(true), pick(false)}) {
        const QString id = cards[at].id;
        // Where the digits of the hash begin: after the letter and the minus in an id like
        // "c-1cb5", after the letter alone in one like "c1cb5".
        const qsizetype digits = id.contains(QLatin1Char('-')) ? 2 : 1;
        const QString otherSign = digits == 2 ? id.left(1) + id.mid(2) : id.left(1) + QLatin1Char('-') + id.mid(1);
        // For an id such as "c-1cb5" the keys tried are "c-1CB5", "c-01cb5", "q-1cb5", "c1cb5",
        // one ending in "-0" and one with a leading space. A lookup that turned the key into a
        // number would take some of these for the card's own.
        const struct {
            QString key;
            bool found;
        } cases[] = {
            {id, true},
            {id.left(digits) + id.mid(digits).toUpper(), false},
            {id.left(digits) + QLatin1Char('0') + id.mid(digits), false},
            {QLatin1Char('q') + id.mid(1), false},
            {otherSign, false},
            {id.left(digits) + QStringLiteral("-0"), false},
            {QLatin1Char(' ') + id, false},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.key.toStdString());
            Object states;
            states[c.key.toStdString()] = stored(noon.addDays(-1), noon.addDays(-2), noon.addDays(-2));
            const ReviewIndex index = ReviewIndex::of(sets, states);
            ASSERT_EQ(index.cards.size(), cards.size());
            EXPECT_EQ(index.cards[at].id, id);
            // The count and the state at the card's own place are both checked: a stray key may
            // neither be counted nor land on a card.
            EXPECT_EQ(index.stored, c.found ? 1u : 0u);
            EXPECT_EQ(index.states[at].has_value(), c.found);
            EXPECT_EQ(ids(dueToday(index, noon)), ids(dueToday(cards, states, noon)));
        }
    }
}

// Checks the day's limits: at most 60 cards, due ones before new ones, and 20 first meetings a
// day, counting those already made today.
TEST_F(SpacedReviewTest, TodaysQueueTakesDueCardsThenTwentyNewOnesADay)
{
    const DateTime earlier = noon.addDays(-30);
    {
        // 25 new cards, 8 first met earlier today: 12 new ones go in.
        std::vector<ReviewCard> cards;
        Object states;
        for (int i = 0; i < 8; ++i) {
            // These cards are due in three days and so do not appear themselves, but their first
            // rating an hour ago uses up 8 of the 20 places.
            const QString id = QStringLiteral("seen%1").arg(i);
            cards.push_back(card(id));
            states[id.toStdString()] = stored(noon.addDays(3), noon.addMicros(-3600 * second), noon.addMicros(-3600 * second));
        }
        for (int i = 0; i < 25; ++i)
            cards.push_back(card(QStringLiteral("new%1").arg(i)));
        const auto queue = dueToday(cards, states, noon);
        ASSERT_EQ(queue.size(), 12u);
        EXPECT_EQ(queue.front().id, "new0");
        EXPECT_EQ(queue.back().id, "new11");
        // With 20 or more met today, none.
        for (int i = 0; i < 12; ++i)
            states[QStringLiteral("new%1").arg(i).toStdString()] = stored(noon.addDays(2), noon, noon);
        // Now 8 + 12 = 20 cards were met today. Thirteen are still new, yet no place is left for
        // them.
        EXPECT_EQ(dueToday(cards, states, noon).size(), 0u);
    }
    {
        // 70 due cards (stored in shuffled order) and 5 new: the 60 earliest, no new card.
        std::vector<ReviewCard> cards;
        Object states;
        for (int i = 0; i < 70; ++i) {
            // 37 and 70 have no common factor, so every number comes up once. Card k falls due k
            // hours after the earliest, which makes the right order that of the two-digit names.
            const int k = (i * 37) % 70; // a permutation of 0..69
            const QString id = QStringLiteral("due%1").arg(k, 2, 10, QLatin1Char('0'));
            cards.push_back(card(id));
            states[id.toStdString()] = stored(earlier.addMicros(k * 3600 * second), earlier, earlier);
        }
        for (int i = 0; i < 5; ++i)
            cards.push_back(card(QStringLiteral("new%1").arg(i)));
        const auto queue = dueToday(cards, states, noon);
        // The 60 places are filled by the cards longest overdue; the ten latest wait, and there is
        // no room for new cards.
        ASSERT_EQ(queue.size(), 60u);
        for (int i = 0; i < 60; ++i)
            EXPECT_EQ(queue[size_t(i)].id, QStringLiteral("due%1").arg(i, 2, 10, QLatin1Char('0')));
    }
    {
        // A stored state that cannot be read makes its card new again.
        std::vector<ReviewCard> cards = {card("broken"), card("fine")};
        Object states;
        // Stability 0 makes the state unreadable, so the card is treated as never met rather than
        // dropped, and it is queued again.
        states["broken"] = Object{{"s", 0}, {"d", 5}};
        states["fine"] = stored(noon.addDays(5), earlier, earlier);
        EXPECT_EQ(ids(dueToday(cards, states, noon)), QStringList{"broken"});
    }
}

// The calendar days on which clocks change, where today's end or start is
// not 24 hours from a midnight: the queue is the same as on any other day.
TEST(SpacedReviewZones, TodaysQueueFollowsTheCalendarDayOnClockChangeDays)
{
    const struct {
        const char *zone;
        QDate day;
        QTime firstTime; // the day's first local time
        const char *name;
    } days[] = {
        {"Europe/Madrid", QDate(2025, 3, 30), QTime(0, 0), "Madrid, 02:00 becomes 03:00"},
        {"Europe/Madrid", QDate(2025, 10, 26), QTime(0, 0), "Madrid, 03:00 becomes 02:00"},
        {"America/Santiago", QDate(2025, 9, 7), QTime(1, 0), "Santiago, the day begins at 01:00"},
        {"America/Santiago", QDate(2025, 9, 6), QTime(0, 0), "Santiago, the day ends at 24:00 = 01:00"},
        {"America/Santiago", QDate(2025, 4, 5), QTime(0, 0), "Santiago, 23:00 comes twice"},
    };
    for (const auto &d : days) {
        SCOPED_TRACE(d.name);
        test_env::ScopedTimeZone zone(d.zone);
        const DateTime dayStart = DateTime::fromLocal(d.day, d.firstTime);
        const DateTime lastMinute = DateTime::fromLocal(d.day, QTime(23, 59));
        // The end of a day is the first moment of the next, and is itself outside the day. In
        // Santiago on 6 September the following midnight does not exist, so the next day starts at
        // 01:00.
        const DateTime nextStart = _endOfDay(lastMinute);
        EXPECT_EQ(nextStart, DateTime::fromLocal(d.day.addDays(1)));
        EXPECT_EQ(dayKey(dayStart), d.day.toString(Qt::ISODate));
        const DateTime longAgo = dayStart.addDays(-20);
        // The same queue is expected at the day's first moment, at noon and in its last minute,
        // since what counts is the calendar day and not the hour.
        for (const DateTime &now : {dayStart, DateTime::fromLocal(d.day, QTime(12, 0)), lastMinute}) {
            SCOPED_TRACE(now.toIso().toStdString());
            std::vector<ReviewCard> cards = {card("late-today"), card("next-day"), card("overdue"),
                                             card("met-today"), card("met-yesterday")};
            Object states;
            // The states sit right at the day's edges. Due at 23:59 is in even when the day has
            // only begun; due at the next day's first moment is out. A first meeting at the day's
            // first moment uses one of the 20 places, and one a minute earlier belongs to
            // yesterday.
            states["late-today"] = stored(lastMinute, longAgo, longAgo);
            states["next-day"] = stored(nextStart, longAgo, longAgo);
            states["overdue"] = stored(dayStart.addMicros(-1), longAgo, longAgo);
            states["met-today"] = stored(nextStart.addDays(2), dayStart, dayStart);
            states["met-yesterday"] = stored(nextStart.addDays(2), dayStart.addMicros(-60 * second),
                                             dayStart.addMicros(-60 * second));
            for (int i = 0; i < 25; ++i)
                cards.push_back(card(QStringLiteral("new%1").arg(i)));
            const auto queue = dueToday(cards, states, now);
            ASSERT_EQ(queue.size(), 2u + 19u); // 19 new: one card was met today
            EXPECT_EQ(queue[0].id, "overdue");
            EXPECT_EQ(queue[1].id, "late-today");
            EXPECT_EQ(queue[2].id, "new0");
            EXPECT_EQ(queue.back().id, "new18");
            // The day before must be counted as a neighbour although a day with a clock change
            // does not last 24 hours.
            EXPECT_EQ(reviewStreak({dayKey(dayStart.addDays(-1)), dayKey(dayStart)}, now), 2);
        }
    }
}

// On the day the clocks change, at whatever time of day and by whatever
// amount, due cards are listed in the order of their moments.
TEST(SpacedReviewZones, DueCardsFollowTheirMomentsOnClockChangeDays)
{
    const struct {
        const char *zone;
        QDate day;
        const char *name;
    } days[] = {
        {"Pacific/Chatham", QDate(2026, 9, 27), "Chatham, 02:45 becomes 03:45"},
        {"Pacific/Chatham", QDate(2026, 4, 5), "Chatham, 03:45 becomes 02:45"},
        {"Australia/Lord_Howe", QDate(2026, 10, 4), "Lord Howe, 02:00 becomes 02:30"},
        {"Australia/Lord_Howe", QDate(2026, 4, 5), "Lord Howe, 02:00 becomes 01:30"},
        {"Europe/Madrid", QDate(2026, 3, 29), "Madrid, 02:00 becomes 03:00"},
    };
    for (const auto &d : days) {
        SCOPED_TRACE(d.name);
        test_env::ScopedTimeZone zone(d.zone);
        const DateTime longAgo = DateTime::fromLocal(d.day.addDays(-20), QTime(9, 0));
        // Every 7 minutes from 00:03 to 06:00, stored in shuffled order: no two are an hour or half an hour apart.
        std::vector<std::pair<qint64, QString>> expected;
        std::vector<ReviewCard> cards;
        Object states;
        // Fifty-two steps of 7 minutes run from 00:03 to 06:00, past each of the changes listed.
        // Neither 30 nor 60 is a multiple of 7, so a shift by the change never puts two due times
        // on the same moment and the order has no ties.
        const int count = 52;
        for (int i = 0; i < count; ++i) {
            const int k = (i * 23) % count; // a permutation of 0..51
            const DateTime due = DateTime::fromLocal(d.day, QTime(0, 3).addSecs(k * 7 * 60));
            const QString id = QStringLiteral("due-") + due.toIso();
            cards.push_back(card(id));
            // The due time goes through its text first, so the state holds what a stored file
            // would give back, also for hours that are skipped or come twice.
            states[id.toStdString()] = stored(*DateTime::parse(due.toIso()), longAgo, longAgo);
            expected.emplace_back(due.micros(), id);
        }
        // Sorted by the moment, not by the clock's reading, which jumps or repeats on these days.
        std::sort(expected.begin(), expected.end());
        QStringList order;
        for (const auto &e : expected)
            order << e.second;
        EXPECT_EQ(ids(dueToday(cards, states, DateTime::fromLocal(d.day, QTime(12, 0)))), order);
    }
}

// An exam's queue shares its new cards out over the days left, today included, holds at most 120
// cards, and on the eve also brings in cards that are not due.
TEST_F(SpacedReviewTest, AnExamsQueueSpreadsNewCardsAndTakesALastPass)
{
    const QDate today = noon.date();
    const auto examIn = [&](int days) {
        ExamPlan plan;
        plan.date = DateTime::fromLocal(today.addDays(days));
        plan.notebookIds = {"nb"};
        return plan;
    };
    std::vector<ReviewCard> cards;
    for (int i = 0; i < 130; ++i)
        cards.push_back(card(QStringLiteral("new%1").arg(i), {"nb"}));
    cards.push_back(card("other", {"nb2"}));
    const std::vector<ReviewCard> fifty(cards.begin(), cards.begin() + 50);
    EXPECT_EQ(dueForExam(fifty, {}, examIn(4), noon).size(), 10u); // ceiling(50 / 5)
    EXPECT_EQ(dueForExam(fifty, {}, examIn(0), noon).size(), 50u);
    EXPECT_EQ(dueForExam(cards, {}, examIn(0), noon).size(), 120u);
    // examCards() lists all the plan's cards without the limit of 120; only the card of the other
    // notebook is missing.
    EXPECT_EQ(examCards(cards, examIn(3)).size(), 130u);
    // Met earlier today, two of the share are taken already.
    Object states;
    states["new0"] = stored(noon.addDays(1), noon, noon);
    states["new1"] = stored(noon.addDays(1), noon, noon);
    // The share is reckoned from all fifty cards, not from the 48 still new, so cards met earlier
    // today count as part of it and a second session does not start a fresh share.
    const auto queue = dueForExam(fifty, states, examIn(4), noon);
    EXPECT_EQ(ids(queue).mid(0, 2), (QStringList{"new2", "new3"}));
    EXPECT_EQ(queue.size(), 8u); // ceiling(50 / 5) = 10, minus 2

    // The exam is tomorrow: a card answered yesterday and due in 10 days comes
    // in for a last pass; the same card answered today does not.
    const DateTime yesterday = noon.addDays(-1);
    const std::vector<ReviewCard> one = {card("c", {"nb"})};
    Object answeredYesterday, answeredToday;
    answeredYesterday["c"] = stored(noon.addDays(10), yesterday, noon.addDays(-9));
    answeredToday["c"] = stored(noon.addDays(10), noon.addMicros(-60 * second), noon.addDays(-9));
    EXPECT_EQ(ids(dueForExam(one, answeredYesterday, examIn(1), noon)), QStringList{"c"});
    EXPECT_TRUE(dueForExam(one, answeredToday, examIn(1), noon).empty());
    // Two days before the exam there is no last pass yet, so a card due in ten days stays out.
    EXPECT_TRUE(dueForExam(one, answeredYesterday, examIn(2), noon).empty());
}

TEST_F(SpacedReviewTest, TheExamOfACardIsTheEarliestComingOne)
{
    const QDate today = noon.date();
    const auto plan = [&](const char *title, int days, QStringList books, QStringList groups = {}) {
        ExamPlan p;
        p.title = QString::fromUtf8(title);
        p.date = DateTime::fromLocal(today.addDays(days));
        p.notebookIds = std::move(books);
        p.groupIds = std::move(groups);
        return p;
    };
    // The plan of yesterday would match and be the earliest, but it is over. Two plans fall on the
    // same day, one by group and one by notebook, to show that the order in the list settles a
    // tie.
    const std::vector<ExamPlan> plans = {plan("past", -1, {"nb"}), plan("later", 9, {"nb"}),
                                         plan("other", 2, {"x"}), plan("group", 5, {}, {"g"}),
                                         plan("same day", 5, {"nb"})};
    const ExamPlan *exam = examFor(card("c", {"nb", "g"}), plans, noon);
    ASSERT_NE(exam, nullptr);
    EXPECT_EQ(exam->title, "group"); // the first in the list of the two on the 5th
    EXPECT_EQ(examFor(card("c", {"nb"}), plans, noon)->title, "same day");
    // A card in none of the planned notebooks or groups has no exam, which is the null that
    // scheduleBefore() takes as "no exam".
    EXPECT_EQ(examFor(card("c", {"y"}), plans, noon), nullptr);
    // On the exam's own day it still counts.
    EXPECT_EQ(examFor(card("c", {"x"}), plans, noon.addDays(2))->title, "other");
}

TEST_F(SpacedReviewTest, StreaksCountBackFromTodayOrYesterday)
{
    const auto key = [&](int daysAgo) { return dayKey(noon.addDays(-daysAgo)); };
    // Today may still be missing without breaking the streak, but two days without a review end
    // it. An older run after a gap does not count, so days 5, 4 and 0 give 1. The list need not be
    // in order, and a text that is no date is passed over.
    const struct {
        QStringList days;
        int streak;
    } cases[] = {
        {{key(2), key(1), key(0)}, 3},
        {{key(2), key(1)}, 2},
        {{key(2)}, 0},
        {{}, 0},
        {{key(5), key(4), key(0)}, 1},
        {{key(0), key(3), key(1), "basura"}, 2},
    };
    for (const auto &c : cases)
        EXPECT_EQ(reviewStreak(c.days, noon), c.streak) << c.days.join(' ').toStdString();
    EXPECT_EQ(dayKey(DateTime::fromLocal(QDate(2025, 3, 5), QTime(23, 59))), "2025-03-05");
    // The year is filled up to four digits, so keys have the same length for early years too.
    EXPECT_EQ(dayKey(DateTime::fromLocal(QDate(812, 1, 9))), "0812-01-09");
}
} // namespace
