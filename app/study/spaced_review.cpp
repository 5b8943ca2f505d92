#include "study/spaced_review.h"

#include "core/json_read.h"
#include "models.h"
#include "study/connections.h"
#include "study/study_quality.h"
#include "study_service.h"

#include <QHash>
#include <QSet>

#include <string>
#include <unordered_map>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

using core::DateTime;

namespace {

unsigned unitAt(std::string_view text, size_t i) { return static_cast<unsigned char>(text[i]); }
unsigned unitAt(QStringView text, size_t i) { return text[qsizetype(i)].unicode(); }

// Copies a short ASCII text (UTF-8 or UTF-16) into out, one unit a
// character; false when it is longer than out or not ASCII.
template <typename Text, typename Unit, size_t N>
bool copyAscii(Text text, Unit (&out)[N])
{
    if (size_t(text.size()) > N)
        return false;
    for (size_t i = 0; i < size_t(text.size()); ++i) {
        const unsigned c = unitAt(text, i);
        if (c >= 0x80)
            return false;
        out[i] = Unit(c);
    }
    return true;
}

// Whether a key is that name, compared inline: the loops over the keys of
// thousands of items and states call no library function for each key.
template <size_t N>
bool isKey(std::string_view key, const char (&name)[N])
{
    if (key.size() != N - 1)
        return false;
    for (size_t i = 0; i < N - 1; ++i)
        if (key[i] != name[i])
            return false;
    return true;
}

std::optional<core::DateTime> timeOf(const json::Value *v)
{
    if (!v || !v->is_string())
        return std::nullopt;
    // Stored times are short ASCII texts: widened on the stack, not copied to the heap.
    const std::string_view text = v->get_string();
    char16_t units[48];
    if (copyAscii(text, units))
        return core::DateTime::parse(QStringView(units, qsizetype(text.size())));
    return core::DateTime::parse(json::qstr(text));
}

std::optional<double> finiteOf(const json::Value *v)
{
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
    // One pass over the keys: a queue reads thousands of states.
    const json::Value *sv = nullptr, *dv = nullptr, *dueV = nullptr, *lastV = nullptr, *firstV = nullptr,
                      *repsV = nullptr, *lapsesV = nullptr;
    for (const boost::json::key_value_pair &entry : *o) {
        const std::string_view key = entry.key();
        const json::Value *v = &entry.value();
        if (isKey(key, "s"))
            sv = v;
        else if (isKey(key, "d"))
            dv = v;
        else if (isKey(key, "due"))
            dueV = v;
        else if (isKey(key, "last"))
            lastV = v;
        else if (isKey(key, "first"))
            firstV = v;
        else if (isKey(key, "reps"))
            repsV = v;
        else if (isKey(key, "lapses"))
            lapsesV = v;
    }
    const auto s = finiteOf(sv);
    const auto d = finiteOf(dv);
    if (!s || *s <= 0 || !d)
        return std::nullopt;
    const auto due = timeOf(dueV);
    const auto last = due ? timeOf(lastV) : std::nullopt;
    const auto first = last ? timeOf(firstV) : std::nullopt;
    if (!first)
        return std::nullopt;
    CardState state;
    state.stability = *s;
    state.difficulty = std::clamp(*d, 1.0, 10.0);
    state.due = *due;
    state.last = *last;
    state.first = *first;
    state.reps = repsV ? json_read::asInt(*repsV).value_or(1) : 1;
    state.lapses = lapsesV ? json_read::asInt(*lapsesV).value_or(0) : 0;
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

// The values of an item that make its card, found in one pass over its keys.
struct ItemTexts {
    const json::Value *question = nullptr;
    const json::Value *answer = nullptr;
    const json::Value *correctOptionId = nullptr;
    const json::Value *options = nullptr;

    explicit ItemTexts(const json::Object &item)
    {
        for (const boost::json::key_value_pair &entry : item) {
            const std::string_view key = entry.key();
            if (isKey(key, "question"))
                question = &entry.value();
            else if (isKey(key, "answer"))
                answer = &entry.value();
            else if (isKey(key, "correctOptionId"))
                correctOptionId = &entry.value();
            else if (isKey(key, "options"))
                options = &entry.value();
        }
    }

    // The stored text of the card's answer: a quiz item's correct option
    // text, or the item's "answer"; empty when there is none.
    std::string_view answerText(bool quiz) const
    {
        const auto text = [](const json::Value *v) { return v && v->is_string() ? std::string_view(v->get_string()) : std::string_view(); };
        if (!quiz)
            return text(answer);
        if (!correctOptionId || !options || !options->is_array())
            return {};
        for (const json::Value &option : options->get_array()) {
            const json::Object *o = option.if_object();
            const json::Value *id = o ? json_read::find(*o, "id") : nullptr;
            if (id && *id == *correctOptionId)
                return text(json_read::find(*o, "text"));
        }
        return {};
    }
};

} // namespace

QString ReviewCard::answer() const { return json::qstr(ItemTexts(item).answerText(isQuiz)); }

namespace spaced_review {

namespace {

constexpr qint64 kSecond = 1000 * 1000;
constexpr qint64 kDay = 86400 * kSecond;
constexpr double kFactor = 19.0 / 81.0;

int grade(Rating rating) { return int(rating) + 1; }

// One more, staying at the largest count there is.
qint64 saturatedNext(qint64 count) { return count < std::numeric_limits<qint64>::max() ? count + 1 : count; }

qint64 floorDiv(qint64 a, qint64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

qint64 wallMicros(const DateTime &t)
{
    return (t.date().toJulianDay() * kDay) + qint64(t.time().msecsSinceStartOfDay()) * 1000
        + t.microsecondOfMillisecond();
}

// The moments of many local times, as DateTime::micros gives them, with one
// time-zone lookup per calendar day met. A day whose midnight and next
// midnight have the same offset from UTC keeps it all day; a day where they
// differ holds a change (at whatever time of day) and its times are worked
// out one by one. A queue reads thousands of stored times, and each lookup
// costs microseconds.
class Moments {
public:
    qint64 of(const DateTime &t)
    {
        if (t.isUtc())
            return t.micros();
        const qint64 wall = wallMicros(t);
        const qint64 day = floorDiv(wall, kDay);
        const qint64 offset = offsetOfMidnight(day);
        if (offset != offsetOfMidnight(day + 1))
            return t.micros();
        return wall - offset;
    }

private:
    qint64 offsetOfMidnight(qint64 day)
    {
        auto it = _offsets.constFind(day);
        if (it == _offsets.constEnd())
            it = _offsets.insert(day, day * kDay - DateTime::fromLocal(QDate::fromJulianDay(day)).micros());
        return *it;
    }

    QHash<qint64, qint64> _offsets;
};

bool earlier(const DateTime &a, const DateTime &b) { return a.micros() < b.micros(); }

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
        next.reps = saturatedNext(state->reps);
        next.lapses = rating == Rating::again ? saturatedNext(state->lapses) : state->lapses;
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

namespace {

qint64 fingerprintHash(const QString &text) { return connections::stableHash(StudyService::normalizeEvidence(text)); }

} // namespace

QString _fingerprint(const QString &text) { return connections::stableKeyOf(fingerprintHash(text)); }

namespace {

// Appends the UTF-8 text to out as QString::fromUtf8 reads it: text of one-
// and two-byte sequences (the Latin scripts) is widened in place, anything
// else is left to Qt.
void appendUtf16(QString &out, std::string_view text)
{
    const qsizetype start = out.size();
    out.resize(start + qsizetype(text.size()));
    char16_t *o = reinterpret_cast<char16_t *>(out.data()) + start;
    qsizetype written = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            o[written++] = char16_t(c);
            continue;
        }
        const unsigned next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (c < 0xC2 || c > 0xDF || (next & 0xC0) != 0x80) {
            out.resize(start);
            out.append(json::qstr(text));
            return;
        }
        o[written++] = char16_t(((c & 0x1F) << 6) | (next & 0x3F));
        ++i;
    }
    out.resize(start + written);
}

// Whether an item gives a card, and its id, depend on its question and
// answer texts alone; working them out (the logistics check, the
// normalisation and the hash) is the slowest part of building the cards,
// and every display builds them again from sets that seldom change. So the
// outcome is kept per text (per thread, dropped when it grows large). The
// texts are kept one after another in the order first met: a build meets
// them again in the same order, so each is first compared with the one that
// followed the last found, and only when that differs found by a hash of
// both in an open-addressed table. Texts that give the same card share the
// entry of the first of them, which holds where the card lies in the build
// that is running (so a build needs no table of its cards of its own).
class CardIds {
public:
    struct Id {
        QString text; // empty: the item gives no card
        qint64 hash = 0; // the hash the text writes
    };

    // Starts a build of that many items: drops what is kept when it has grown
    // large, and makes room where nothing is kept yet (the first build of a
    // thread would otherwise copy what it keeps each time it outgrows it).
    void begin(size_t items)
    {
        ++_build;
        _next = 0;
        if (_ids.size() > limit) {
            _slots.clear();
            _cardSlots.clear();
            _keys.clear();
            _texts.clear();
            _ids.clear();
            _cards.clear();
            _cardIds.clear();
            _cardPlaces.clear();
            _cardCount = 0;
        }
        if (!_ids.empty())
            return;
        items = std::min(items, limit);
        _keys.reserve(items);
        _ids.reserve(items);
        _cards.reserve(items);
        _cardIds.reserve(items);
        _cardPlaces.reserve(items + 1);
        // Questions and answers of prepared material are seldom longer.
        _texts.reserve(items * 256);
        if (2 * items > _slots.size())
            _slots.assign(std::bit_ceil(std::max<size_t>(2 * items, 1024)), Slot());
        if (2 * items > _cardSlots.size())
            _cardSlots.assign(std::bit_ceil(std::max<size_t>(2 * items, 1024)), Slot());
    }

    // The entry of an item of that kind with these texts.
    size_t of(bool quiz, std::string_view question, std::string_view answer)
    {
        if (_next < _keys.size() && holds(_keys[_next], quiz, question, answer))
            return _next++;
        const quint32 hash = folded(std::hash<std::string_view>()(question)
                                    ^ (std::hash<std::string_view>()(answer) * 0x9e3779b97f4a7c15ULL) ^ quint64(quiz));
        if (2 * (_ids.size() + 1) > _slots.size())
            grow(_slots);
        const size_t mask = _slots.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            Slot &slot = _slots[i];
            if (slot.entry == 0) {
                slot = {hash, quint32(_ids.size() + 1)};
                _keys.push_back({_texts.size(), question.size(), answer.size(), quiz});
                _texts.append(question).append(answer);
                _ids.push_back(work(quiz, question, answer));
                _cards.push_back(cardOf(quiz, _ids.back()));
                _next = _ids.size();
                return _ids.size() - 1;
            }
            if (slot.hash == hash && holds(_keys[slot.entry - 1], quiz, question, answer)) {
                _next = slot.entry;
                return slot.entry - 1;
            }
        }
    }

    const Id &id(size_t entry) const { return _ids[entry]; }

    // Where the entry's card lies in the running build, or next, now its
    // place, when no item before gave that card; and whether it was placed.
    std::pair<size_t, bool> place(size_t entry, size_t next)
    {
        Card &card = _cardPlaces[_cards[entry]];
        if (card.build == _build)
            return {card.at, false};
        card = {_build, next};
        return {next, true};
    }

private:
    static constexpr size_t limit = 200000;

    // Eight bytes, so that the tables of a large build stay small: the hash is
    // folded to 32 bits (a match is always confirmed by what it stands for).
    struct Slot {
        quint32 hash = 0;
        quint32 entry = 0; // 1 + the position in _ids (or, for cards, in _cardPlaces); 0 for a free slot
    };
    // Where an entry's texts lie in _texts.
    struct Key {
        size_t at;
        size_t questionSize;
        size_t answerSize;
        bool quiz;
    };
    // Where a card lies in a build, and which build that is.
    struct Card {
        quint64 build = 0;
        size_t at = 0;
    };

    bool holds(const Key &key, bool quiz, std::string_view question, std::string_view answer) const
    {
        const std::string_view texts(_texts);
        return key.quiz == quiz && key.questionSize == question.size() && key.answerSize == answer.size()
            && texts.substr(key.at, question.size()) == question
            && texts.substr(key.at + question.size(), answer.size()) == answer;
    }

    // The card of an entry with that id: the same for every entry whose id has
    // the same kind and hash.
    size_t cardOf(bool quiz, const Id &id)
    {
        if (id.text.isEmpty())
            return 0; // never placed
        if (2 * (_cardCount + 1) > _cardSlots.size())
            grow(_cardSlots);
        const quint32 key = folded(quint64(id.hash) ^ quint64(quiz));
        const size_t mask = _cardSlots.size() - 1;
        for (size_t i = key & mask;; i = (i + 1) & mask) {
            Slot &slot = _cardSlots[i];
            if (slot.entry == 0) {
                slot = {key, quint32(++_cardCount)};
                _cardPlaces.resize(_cardCount + 1);
                _cardIds.push_back({quiz, id.hash});
                return _cardCount;
            }
            if (slot.hash == key && _cardIds[slot.entry - 1] == std::pair(quiz, id.hash))
                return slot.entry;
        }
    }

    static quint32 folded(quint64 hash) { return quint32(hash ^ (hash >> 32)); }

    static void grow(std::vector<Slot> &held)
    {
        std::vector<Slot> table(std::max<size_t>(1024, held.size() * 2));
        const size_t mask = table.size() - 1;
        for (const Slot &slot : held) {
            if (slot.entry == 0)
                continue;
            size_t i = slot.hash & mask;
            while (table[i].entry != 0)
                i = (i + 1) & mask;
            table[i] = slot;
        }
        held = std::move(table);
    }

    // The texts are read into one buffer kept by the thread, the question, a
    // zero and the answer, which is the text the id hashes: a build of
    // thousands of new items then makes no copies of them of its own.
    static Id work(bool quiz, std::string_view question, std::string_view answer)
    {
        thread_local QString texts;
        texts.resize(0);
        appendUtf16(texts, question);
        const qsizetype questionSize = texts.size();
        texts.append(QChar(0));
        appendUtf16(texts, answer);
        const QStringView both(texts);
        if (both.left(questionSize).trimmed().isEmpty() || both.sliced(questionSize + 1).trimmed().isEmpty()
            || study_quality::isLogisticsQuestion(QString::fromRawData(texts.constData(), questionSize)))
            return {};
        const qint64 hash = fingerprintHash(texts);
        return {connections::stableKeyOf(hash, quiz ? u"q" : u"c"), hash};
    }

    std::vector<Slot> _slots; // a power of two long, at most half full
    std::vector<Key> _keys;
    std::string _texts;
    std::vector<Id> _ids;
    std::vector<size_t> _cards; // per entry: its card, 1 + the position in _cardIds (0: none)
    size_t _next = 0; // the entry after the last one found
    quint64 _build = 0;
    // The cards: found by kind and hash, and where each lies in the running build.
    std::vector<Slot> _cardSlots;
    std::vector<std::pair<bool, qint64>> _cardIds;
    std::vector<Card> _cardPlaces; // by card, from 1
    size_t _cardCount = 0;
};

CardIds &cardIds()
{
    thread_local CardIds ids;
    return ids;
}

} // namespace

bool isLogisticsText(std::string_view question)
{
    thread_local std::unordered_map<std::string, bool> known;
    std::string key(question);
    auto it = known.find(key);
    if (it != known.end())
        return it->second;
    if (known.size() > 200000)
        known.clear();
    return known.emplace(std::move(key), study_quality::isLogisticsQuestion(json::qstr(question))).first->second;
}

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

// A copy of the keys of an item that the review reads.
json::Object reviewedPart(const json::Object &item)
{
    json::Object out;
    out.reserve(5);
    for (std::string_view key : {"question", "answer", "options", "correctOptionId", "explanation"})
        if (const json::Value *v = json_read::find(item, key))
            out.emplace(key, *v);
    return out;
}

// The item list of a set that can give cards, or null.
const json::Array *reviewedItems(const json::Value &setValue)
{
    const json::Object *set = setValue.if_object();
    bool quiz = false;
    if (!set || !reviewable(json_read::find(*set, "activity"), quiz))
        return nullptr;
    const json::Value *resultValue = json_read::find(*set, "result");
    const json::Object *result = resultValue ? resultValue->if_object() : nullptr;
    const json::Value *itemsValue = result ? json_read::find(*result, "items") : nullptr;
    return itemsValue ? itemsValue->if_array() : nullptr;
}

struct ReviewedSet {
    const json::Object *set;
    const json::Array *items;
    size_t at; // position in the sets given
};

} // namespace

std::vector<ReviewCard> reviewCards(const json::Array &studySets, bool withItems)
{
    // The items of each set that can give cards, and room made for them all.
    std::vector<ReviewedSet> sets;
    sets.reserve(studySets.size());
    size_t most = 0;
    for (size_t at = 0; at < studySets.size(); ++at) {
        const json::Array *items = reviewedItems(studySets[at]);
        if (!items)
            continue;
        sets.push_back({&studySets[at].get_object(), items, at});
        most += items->size();
    }
    std::vector<ReviewCard> cards;
    cards.reserve(most);
    CardIds &ids = cardIds();
    ids.begin(most);
    for (const auto &[set, items, setAt] : sets) {
        bool quiz = false;
        reviewable(json_read::find(*set, "activity"), quiz);
        std::optional<QString> scope;
        for (std::string_view key : {std::string_view("bookId"), std::string_view("groupId")}) {
            const json::Value *v = json_read::find(*set, key);
            if (v && !v->is_null()) {
                if (v->is_string())
                    scope = json::qstr(v->get_string());
                break;
            }
        }
        // One list for the set's cards, shared until a card meets another scope.
        const QStringList scopes = scope ? QStringList{*scope} : QStringList();
        const QString sourceTitle = firstText(*set, "bookTitle", "groupTitle");
        for (size_t itemAt = 0; itemAt < items->size(); ++itemAt) {
            const json::Object *item = (*items)[itemAt].if_object();
            if (!item)
                continue;
            const ItemTexts texts(*item);
            if (!texts.question || !texts.question->is_string())
                continue;
            const size_t entry = ids.of(quiz, texts.question->get_string(), texts.answerText(quiz));
            const CardIds::Id &id = ids.id(entry);
            if (id.text.isEmpty())
                continue;
            const auto [at, added] = ids.place(entry, cards.size());
            if (!added) {
                QStringList &held = cards[at].scopes;
                if (scope && !held.contains(*scope))
                    held << *scope;
                continue;
            }
            cards.push_back(ReviewCard{id.text, quiz, withItems ? reviewedPart(*item) : json::Object(), sourceTitle,
                                       scopes, setAt, itemAt});
        }
    }
    return cards;
}

void attachItems(std::vector<ReviewCard> &cards, const json::Array &studySets)
{
    for (ReviewCard &card : cards) {
        if (!card.item.empty() || card.setAt >= studySets.size())
            continue;
        const json::Array *items = reviewedItems(studySets[card.setAt]);
        const json::Object *item = items && card.itemAt < items->size() ? (*items)[card.itemAt].if_object() : nullptr;
        if (item)
            card.item = reviewedPart(*item);
    }
}

namespace {

struct Due {
    qint64 at; // moment in microseconds
    const ReviewCard *card;
};

const json::Value *storedOf(const json::Object &states, const ReviewCard &card)
{
    // Card ids are short ASCII texts: the key is written on the stack.
    char units[48];
    return copyAscii(QStringView(card.id), units) ? json_read::find(states, std::string_view(units, size_t(card.id.size())))
                                                   : json_read::find(states, card.id.toStdString());
}

std::optional<CardState> stateOf(const json::Object &states, const ReviewCard &card)
{
    const json::Value *v = storedOf(states, card);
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

namespace {

// Today's queue of the cards, stateAt(i) giving the i-th card's state.
template <typename StateAt>
std::vector<ReviewCard> dueTodayOf(const std::vector<ReviewCard> &cards, StateAt stateAt, const DateTime &now)
{
    Moments moments;
    const qint64 end = moments.of(_endOfDay(now));
    std::vector<Due> due;
    std::vector<const ReviewCard *> fresh;
    due.reserve(cards.size());
    fresh.reserve(cards.size());
    int seenToday = 0;
    for (size_t i = 0; i < cards.size(); ++i) {
        const ReviewCard &card = cards[i];
        const std::optional<CardState> &state = stateAt(i);
        if (!state) {
            fresh.push_back(&card);
            continue;
        }
        if (_sameDay(state->first, now))
            ++seenToday;
        if (const qint64 at = moments.of(state->due); at < end)
            due.push_back({at, &card});
    }
    return queueOf(due, fresh, size_t(std::max(newPerDay - seenToday, 0)), todayLimit);
}

template <typename StateAt>
std::vector<ReviewCard> dueForExamOf(const std::vector<ReviewCard> &cards, StateAt stateAt, const ExamPlan &exam,
                                     const DateTime &now)
{
    Moments moments;
    const qint64 end = moments.of(_endOfDay(now));
    const qint64 after = moments.of(midnight(exam.date.toLocal().date().addDays(1)));
    const int daysLeft = exam.daysLeft(now);
    std::vector<Due> due;
    std::vector<const ReviewCard *> fresh;
    int seenToday = 0;
    for (size_t i = 0; i < cards.size(); ++i) {
        const ReviewCard &card = cards[i];
        if (!_inExam(card, exam))
            continue;
        const std::optional<CardState> &state = stateAt(i);
        if (!state) {
            fresh.push_back(&card);
            continue;
        }
        if (_sameDay(state->first, now))
            ++seenToday;
        const qint64 at = moments.of(state->due);
        if (at < end || (daysLeft <= 1 && after < at && !_sameDay(state->last, now)))
            due.push_back({at, &card});
    }
    const qint64 met = qint64(fresh.size()) + seenToday;
    const qint64 days = std::max(daysLeft + 1, 1);
    const qint64 share = (met + days - 1) / days;
    return queueOf(due, fresh, size_t(std::max<qint64>(share - seenToday, 0)), examLimit);
}

// Reads each card's state from the card map as it is asked for.
struct StoredState {
    const std::vector<ReviewCard> &cards;
    const json::Object &states;
    std::optional<CardState> last;

    const std::optional<CardState> &operator()(size_t i)
    {
        last = stateOf(states, cards[i]);
        return last;
    }
};

// Gives the states an index read.
struct IndexedState {
    const ReviewIndex &index;

    const std::optional<CardState> &operator()(size_t i) const { return index.states[i]; }
};

} // namespace

std::vector<ReviewCard> dueToday(const std::vector<ReviewCard> &cards, const json::Object &states, const DateTime &now)
{
    return dueTodayOf(cards, StoredState{cards, states, std::nullopt}, now);
}

std::vector<ReviewCard> dueForExam(const std::vector<ReviewCard> &cards, const json::Object &states,
                                   const ExamPlan &exam, const DateTime &now)
{
    return dueForExamOf(cards, StoredState{cards, states, std::nullopt}, exam, now);
}

std::vector<ReviewCard> dueToday(const ReviewIndex &index, const DateTime &now)
{
    return dueTodayOf(index.cards, IndexedState{index}, now);
}

std::vector<ReviewCard> dueForExam(const ReviewIndex &index, const ExamPlan &exam, const DateTime &now)
{
    return dueForExamOf(index.cards, IndexedState{index}, exam, now);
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

ReviewIndex ReviewIndex::of(const json::Array &studySets, const json::Object &cardStates)
{
    ReviewIndex index;
    index.cards = spaced_review::reviewCards(studySets, false);
    index.states.reserve(index.cards.size());
    for (const ReviewCard &card : index.cards) {
        const json::Value *stored = spaced_review::storedOf(cardStates, card);
        index.states.push_back(stored ? CardState::tryParse(*stored) : std::nullopt);
        index.stored += stored ? 1 : 0;
    }
    return index;
}

bool ReviewIndex::reread(const QString &id, const json::Object &cardStates)
{
    for (size_t i = 0; i < cards.size(); ++i) {
        if (cards[i].id == id) {
            states[i] = spaced_review::stateOf(cardStates, cards[i]);
            return true;
        }
    }
    return false;
}
