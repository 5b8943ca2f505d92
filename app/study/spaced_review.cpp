#include "study/spaced_review.h"

#include "core/json_read.h"
#include "models.h"
#include "study/connections.h"
#include "study/study_quality.h"
#include "study_service.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>

using core::DateTime;

namespace {

std::optional<core::DateTime> timeAt(const json::Object &o, std::string_view key)
{
    const json::Value *v = json_read::find(o, key);
    if (!v || !v->is_string())
        return std::nullopt;
    return core::DateTime::parse(json::qstr(v->get_string()));
}

std::optional<double> finiteAt(const json::Object &o, std::string_view key)
{
    const json::Value *v = json_read::find(o, key);
    if (!v || !json_read::isNumber(*v))
        return std::nullopt;
    const double d = json_read::toDouble(*v);
    return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}

} // namespace

std::optional<CardState> CardState::tryParse(const json::Value &value)
{
    const json::Object *o = value.if_object();
    if (!o)
        return std::nullopt;
    const auto s = finiteAt(*o, "s");
    const auto d = finiteAt(*o, "d");
    const auto due = timeAt(*o, "due");
    const auto last = timeAt(*o, "last");
    const auto first = timeAt(*o, "first");
    if (!s || *s <= 0 || !d || !due || !last || !first)
        return std::nullopt;
    CardState state;
    state.stability = *s;
    state.difficulty = std::clamp(*d, 1.0, 10.0);
    state.due = *due;
    state.last = *last;
    state.first = *first;
    const json::Value *reps = json_read::find(*o, "reps");
    const json::Value *lapses = json_read::find(*o, "lapses");
    state.reps = reps ? json_read::asInt(*reps).value_or(1) : 1;
    state.lapses = lapses ? json_read::asInt(*lapses).value_or(0) : 0;
    return state;
}

json::Object CardState::toJson() const
{
    json::Object o;
    o["s"] = stability;
    o["d"] = difficulty;
    o["due"] = json::val(due.toIso());
    o["last"] = json::val(last.toIso());
    o["first"] = json::val(first.toIso());
    o["reps"] = std::int64_t(reps);
    o["lapses"] = std::int64_t(lapses);
    return o;
}

namespace {

QString answerOf(const json::Object &item, bool quiz)
{
    if (!quiz)
        return json_read::stringIfText(item, "answer");
    const json::Value *correct = json_read::find(item, "correctOptionId");
    const json::Value *options = json_read::find(item, "options");
    if (!correct || !options || !options->is_array())
        return QString();
    for (const json::Value &option : options->get_array()) {
        const json::Object *o = option.if_object();
        if (!o)
            continue;
        const json::Value *id = json_read::find(*o, "id");
        if (id && *id == *correct)
            return json_read::stringIfText(*o, "text");
    }
    return QString();
}

} // namespace

QString ReviewCard::answer() const { return answerOf(item, isQuiz); }

namespace spaced_review {

namespace {

constexpr qint64 kSecond = 1000 * 1000;
constexpr qint64 kDay = 86400 * kSecond;
// Two times whose wall clocks lie further apart than this are in the same
// order as moments (clock changes move the wall clock by an hour or two).
constexpr qint64 kClockSlack = 3 * 3600 * kSecond;
constexpr double kFactor = 19.0 / 81.0;

int grade(Rating rating) { return int(rating) + 1; }

qint64 wallMicros(const DateTime &t)
{
    return (t.date().toJulianDay() * kDay) + qint64(t.time().msecsSinceStartOfDay()) * 1000
        + t.microsecondOfMillisecond();
}

// a before b as moments; the wall clocks decide without a time-zone lookup
// unless they are close.
bool earlier(const DateTime &a, const DateTime &b)
{
    if (a.isUtc() == b.isUtc()) {
        const qint64 d = wallMicros(a) - wallMicros(b);
        if (d < -kClockSlack)
            return true;
        if (d > kClockSlack)
            return false;
    }
    return a.micros() < b.micros();
}

DateTime midnight(QDate date) { return DateTime::fromLocal(date); }

QString keyOf(QDate d) { return QString::asprintf("%04d-%02d-%02d", d.year(), d.month(), d.day()); }

} // namespace

double _initialDifficulty(int g) { return std::clamp(weights[4] - (g - 3) * weights[5], 1.0, 10.0); }

double retrievability(double elapsedDays, double stability)
{
    return std::pow(1 + elapsedDays * kFactor / stability, -0.5);
}

int intervalDays(double stability)
{
    const double x = stability / kFactor * (std::pow(0.9, -2) - 1);
    return int(std::clamp(std::round(x), 1.0, 365.0));
}

CardState schedule(const std::optional<CardState> &state, Rating rating, const DateTime &now)
{
    const int g = grade(rating);
    const double *w = weights;
    CardState next;
    if (!state) {
        next.stability = w[g - 1];
        next.difficulty = _initialDifficulty(g);
        next.first = now;
        next.reps = 1;
        next.lapses = rating == Rating::again ? 1 : 0;
    } else {
        const double s = state->stability, d = state->difficulty;
        qint64 seconds = (now.micros() - state->last.micros()) / kSecond;
        if (seconds < 0)
            seconds = 0;
        const double r = retrievability(double(seconds) / 86400, s);
        if (rating == Rating::again) {
            const double f = w[11] * std::pow(d, -w[12]) * (std::pow(s + 1, w[13]) - 1) * std::exp((1 - r) * w[14]);
            next.stability = std::min(s, f);
        } else {
            const double hardPenalty = rating == Rating::hard ? w[15] : 1;
            const double easyBonus = rating == Rating::easy ? w[16] : 1;
            next.stability = s
                * (1 + std::exp(w[8]) * (11 - d) * std::pow(s, -w[9]) * (std::exp((1 - r) * w[10]) - 1) * hardPenalty
                       * easyBonus);
        }
        next.difficulty = std::clamp(w[7] * _initialDifficulty(4) + (1 - w[7]) * (d - w[6] * (g - 3)), 1.0, 10.0);
        next.first = state->first;
        next.reps = state->reps + 1;
        next.lapses = state->lapses + (rating == Rating::again ? 1 : 0);
    }
    next.last = now;
    next.due = rating == Rating::again ? now.addMicros(againSeconds * kSecond)
                                       : now.addMicros(intervalDays(next.stability) * kDay);
    return next;
}

CardState scheduleBefore(const std::optional<CardState> &state, Rating rating, const DateTime &now,
                         const ExamPlan *exam)
{
    CardState next = schedule(state, rating, now);
    if (!exam || rating == Rating::again)
        return next;
    const DateTime eve = midnight(exam->date.toLocal().date().addDays(-1));
    if (earlier(eve, next.due) && !earlier(eve, _endOfDay(now)))
        next.due = eve;
    return next;
}

QString _fingerprint(const QString &text) { return connections::stableKey(StudyService::normalizeEvidence(text)); }

namespace {

// The text of the first key that holds one, else "".
QString firstText(const json::Object &o, std::string_view a, std::string_view b)
{
    for (std::string_view key : {a, b})
        if (const json::Value *v = json_read::find(o, key); v && v->is_string())
            return json::qstr(v->get_string());
    return QString();
}

bool reviewable(const json::Value *activity, bool &quiz)
{
    if (!activity || !activity->is_string())
        return false;
    const std::string_view a = activity->get_string();
    quiz = a == "Quiz";
    return quiz || a == "Tarjetas" || a == "Glosario";
}

} // namespace

std::vector<ReviewCard> reviewCards(const json::Array &studySets)
{
    std::vector<ReviewCard> cards;
    QHash<QString, size_t> byId;
    for (const json::Value &setValue : studySets) {
        const json::Object *set = setValue.if_object();
        bool quiz = false;
        if (!set || !reviewable(json_read::find(*set, "activity"), quiz))
            continue;
        const json::Value *resultValue = json_read::find(*set, "result");
        const json::Object *result = resultValue ? resultValue->if_object() : nullptr;
        const json::Value *itemsValue = result ? json_read::find(*result, "items") : nullptr;
        const json::Array *items = itemsValue ? itemsValue->if_array() : nullptr;
        if (!items)
            continue;
        std::optional<QString> scope;
        for (std::string_view key : {std::string_view("bookId"), std::string_view("groupId")}) {
            const json::Value *v = json_read::find(*set, key);
            if (v && !v->is_null()) {
                if (v->is_string())
                    scope = json::qstr(v->get_string());
                break;
            }
        }
        const QString sourceTitle = firstText(*set, "bookTitle", "groupTitle");
        for (const json::Value &itemValue : *items) {
            const json::Object *item = itemValue.if_object();
            if (!item)
                continue;
            const json::Value *q = json_read::find(*item, "question");
            if (!q || !q->is_string())
                continue;
            const QString question = json::qstr(q->get_string());
            if (question.trimmed().isEmpty() || study_quality::isLogisticsQuestion(question))
                continue;
            const QString answer = answerOf(*item, quiz);
            if (answer.trimmed().isEmpty())
                continue;
            const QString id =
                (quiz ? QStringLiteral("q") : QStringLiteral("c")) + _fingerprint(question + QChar(0) + answer);
            const auto found = byId.constFind(id);
            if (found != byId.constEnd()) {
                QStringList &scopes = cards[*found].scopes;
                if (scope && !scopes.contains(*scope))
                    scopes << *scope;
                continue;
            }
            ReviewCard card;
            card.id = id;
            card.isQuiz = quiz;
            card.item = *item;
            card.sourceTitle = sourceTitle;
            if (scope)
                card.scopes << *scope;
            byId.insert(id, cards.size());
            cards.push_back(std::move(card));
        }
    }
    return cards;
}

namespace {

struct Due {
    qint64 at; // moment in microseconds
    const ReviewCard *card;
};

std::optional<CardState> stateOf(const json::Object &states, const ReviewCard &card)
{
    const std::string key = card.id.toStdString();
    const json::Value *v = json_read::find(states, key);
    return v ? CardState::tryParse(*v) : std::nullopt;
}

std::vector<ReviewCard> queueOf(std::vector<Due> &due, const std::vector<const ReviewCard *> &fresh, size_t freshCount,
                                size_t limit)
{
    std::sort(due.begin(), due.end(), [](const Due &a, const Due &b) { return a.at < b.at; });
    std::vector<ReviewCard> queue;
    queue.reserve(std::min(limit, due.size() + freshCount));
    for (const Due &d : due) {
        if (queue.size() == limit)
            return queue;
        queue.push_back(*d.card);
    }
    for (size_t i = 0; i < freshCount && i < fresh.size() && queue.size() < limit; ++i)
        queue.push_back(*fresh[i]);
    return queue;
}

} // namespace

std::vector<ReviewCard> dueToday(const std::vector<ReviewCard> &cards, const json::Object &states, const DateTime &now)
{
    const DateTime end = _endOfDay(now);
    std::vector<Due> due;
    std::vector<const ReviewCard *> fresh;
    int seenToday = 0;
    for (const ReviewCard &card : cards) {
        const std::optional<CardState> state = stateOf(states, card);
        if (!state) {
            fresh.push_back(&card);
            continue;
        }
        if (_sameDay(state->first, now))
            ++seenToday;
        if (earlier(state->due, end))
            due.push_back({state->due.micros(), &card});
    }
    return queueOf(due, fresh, size_t(std::max(newPerDay - seenToday, 0)), todayLimit);
}

std::vector<ReviewCard> dueForExam(const std::vector<ReviewCard> &cards, const json::Object &states,
                                   const ExamPlan &exam, const DateTime &now)
{
    const DateTime end = _endOfDay(now);
    const DateTime after = midnight(exam.date.toLocal().date().addDays(1));
    const int daysLeft = exam.daysLeft(now);
    std::vector<Due> due;
    std::vector<const ReviewCard *> fresh;
    int seenToday = 0;
    for (const ReviewCard &card : cards) {
        if (!_inExam(card, exam))
            continue;
        const std::optional<CardState> state = stateOf(states, card);
        if (!state) {
            fresh.push_back(&card);
            continue;
        }
        if (_sameDay(state->first, now))
            ++seenToday;
        if (earlier(state->due, end))
            due.push_back({state->due.micros(), &card});
        else if (daysLeft <= 1 && earlier(after, state->due) && !_sameDay(state->last, now))
            due.push_back({state->due.micros(), &card});
    }
    const qint64 met = qint64(fresh.size()) + seenToday;
    const qint64 days = std::max(daysLeft + 1, 1);
    const qint64 share = (met + days - 1) / days;
    return queueOf(due, fresh, size_t(std::max<qint64>(share - seenToday, 0)), examLimit);
}

std::vector<ReviewCard> examCards(const std::vector<ReviewCard> &cards, const ExamPlan &exam)
{
    std::vector<ReviewCard> out;
    for (const ReviewCard &card : cards)
        if (_inExam(card, exam))
            out.push_back(card);
    return out;
}

bool _inExam(const ReviewCard &card, const ExamPlan &exam)
{
    for (const QString &scope : card.scopes)
        if (exam.notebookIds.contains(scope) || exam.groupIds.contains(scope))
            return true;
    return false;
}

const ExamPlan *examFor(const ReviewCard &card, const std::vector<ExamPlan> &exams, const DateTime &now)
{
    const ExamPlan *best = nullptr;
    for (const ExamPlan &exam : exams) {
        if (exam.daysLeft(now) < 0 || !_inExam(card, exam))
            continue;
        if (!best || exam.date.date() < best->date.date())
            best = &exam;
    }
    return best;
}

QString dayKey(const DateTime &time) { return keyOf(time.date()); }

DateTime _endOfDay(const DateTime &time) { return midnight(time.toLocal().date().addDays(1)); }

bool _sameDay(const DateTime &a, const DateTime &b) { return a.toLocal().date() == b.toLocal().date(); }

int reviewStreak(const QStringList &days, const DateTime &now)
{
    const QSet<QString> keys(days.begin(), days.end());
    QDate day = now.toLocal().date();
    if (!keys.contains(keyOf(day)))
        day = day.addDays(-1);
    int streak = 0;
    while (keys.contains(keyOf(day))) {
        ++streak;
        day = day.addDays(-1);
    }
    return streak;
}

} // namespace spaced_review
