#include "study/spaced_review.h"

#include "core/json_read.h"
#include "hash/stable_hash.h"
#include "models.h"
#include "study/connections.h"
#include "study/study_quality.h"
#include "study/study_validation.h"

#include <QHash>
#include <QSet>

#include <string>
#include <unordered_map>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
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

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
qint64 daysFromEpoch(int year, int month, int day)
{
    year -= month <= 2;
    const int era = (year >= 0 ? year : year - 399) / 400;
    const int yearOfEra = year - era * 400;
    const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return qint64(era) * 146097 + dayOfEra - 719468;
}

// A time in the form the card states are written in, "YYYY-MM-DDTHH:MM:SS.mmm"
// (three more digits when there are microseconds, "Z" for UTC), read digit by
// digit as DateTime::parse reads it; none for any other text (years before
// 1000 and midnight written as 24:00 included), which is left to it.
std::optional<core::DateTime> writtenTime(std::string_view text)
{
    const bool utc = !text.empty() && text.back() == 'Z';
    const size_t n = text.size() - (utc ? 1 : 0);
    if (n != 23 && n != 26)
        return std::nullopt;
    for (const auto &[at, c] : {std::pair(4, '-'), {7, '-'}, {10, 'T'}, {13, ':'}, {16, ':'}, {19, '.'}})
        if (text[size_t(at)] != c)
            return std::nullopt;
    bool ok = true;
    const auto number = [&](size_t from, size_t count) {
        int v = 0;
        for (size_t i = from; i < from + count; ++i) {
            const unsigned digit = unsigned(text[i]) - '0';
            ok &= digit <= 9;
            v = v * 10 + int(digit);
        }
        return v;
    };
    const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
    const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    const qint64 fraction = qint64(number(20, 3)) * 1000 + (n == 26 ? number(23, 3) : 0);
    static constexpr int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (!ok || year < 1000 || month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    if (day > monthDays[month - 1] + (month == 2 && leap ? 1 : 0))
        return std::nullopt;
    const qint64 days = daysFromEpoch(year, month, day);
    const qint64 micros = (qint64(hour) * 3600 + minute * 60 + second) * 1000000 + fraction;
    if (utc)
        return core::DateTime::fromMicros(days * 86400LL * 1000000 + micros, true);
    return core::DateTime::fromLocal(QDate::fromJulianDay(days + 2440588), QTime::fromMSecsSinceStartOfDay(int(micros / 1000)),
                                     int(micros % 1000));
}

std::optional<core::DateTime> timeOf(const json::Value *v)
{
    if (!v || !v->is_string())
        return std::nullopt;
    const std::string_view text = v->get_string();
    if (std::optional<core::DateTime> written = writtenTime(text))
        return written;
    // Other stored times are short ASCII texts too: widened on the stack, not copied to the heap.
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

// The values of an item that make its card, found in one pass over its keys
// that stops once all of them are found.
struct ItemTexts {
    const json::Value *question = nullptr;
    const json::Value *answer = nullptr;
    const json::Value *correctOptionId = nullptr;
    const json::Value *options = nullptr;
    bool quiz;

    ItemTexts(const json::Object &item, bool quiz) : quiz(quiz)
    {
        for (const boost::json::key_value_pair &entry : item) {
            const std::string_view key = entry.key();
            if (isKey(key, "question"))
                question = &entry.value();
            else if (!quiz && isKey(key, "answer"))
                answer = &entry.value();
            else if (quiz && isKey(key, "correctOptionId"))
                correctOptionId = &entry.value();
            else if (quiz && isKey(key, "options"))
                options = &entry.value();
            if (question && (quiz ? correctOptionId && options : answer != nullptr))
                break;
        }
    }

    // The stored text of the card's answer: a quiz item's correct option
    // text, or the item's "answer"; empty when there is none.
    std::string_view answerText() const
    {
        const auto text = [](const json::Value *v) { return v && v->is_string() ? std::string_view(v->get_string()) : std::string_view(); };
        if (!quiz)
            return text(answer);
        if (!correctOptionId || !options || !options->is_array())
            return {};
        for (const json::Value &option : options->get_array()) {
            const json::Object *o = option.if_object();
            if (!o)
                continue;
            const json::Value *id = nullptr, *optionText = nullptr;
            for (const boost::json::key_value_pair &entry : *o) {
                if (isKey(entry.key(), "id"))
                    id = &entry.value();
                else if (isKey(entry.key(), "text"))
                    optionText = &entry.value();
            }
            if (id && *id == *correctOptionId)
                return text(optionText);
        }
        return {};
    }
};

} // namespace

QString ReviewCard::answer() const { return json::qstr(ItemTexts(item, isQuiz).answerText()); }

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
        // The days met last, by their number's low bits: a queue's stored
        // times fall on a few hundred days, met again and again.
        Day &known = _days[size_t(day) & (std::size(_days) - 1)];
        if (known.day != day) {
            const qint64 offset = offsetOfMidnight(day);
            known = {day, offset, offset == offsetOfMidnight(day + 1)};
        }
        return known.steady ? wall - known.offset : t.micros();
    }

private:
    struct Day {
        qint64 day = std::numeric_limits<qint64>::min();
        qint64 offset = 0;
        bool steady = false; // the same offset at its midnight and the next
    };

    qint64 offsetOfMidnight(qint64 day)
    {
        auto it = _offsets.constFind(day);
        if (it == _offsets.constEnd())
            it = _offsets.insert(day, day * kDay - DateTime::fromLocal(QDate::fromJulianDay(day)).micros());
        return *it;
    }

    Day _days[256];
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

qint64 fingerprintHash(const QString &text)
{
    // Normalised into one string kept by the thread: a build of thousands of
    // new items allocates nothing for each.
    thread_local QString normalized;
    study_validation::normalizeEvidence(text, normalized);
    return stable_hash::hash64(normalized);
}

} // namespace

QString _fingerprint(const QString &text) { return stable_hash::keyOf(fingerprintHash(text)); }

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

// What an item's texts are known by between builds: two 64-bit hashes of its
// kind, question and answer, worked out side by side in one pass (two texts
// with the same 128 bits are not to be met in practice). Keeping these instead
// of the texts keeps the memory a build first touches small.
struct TextKey {
    quint64 a = 0;
    quint64 b = 0;

    friend bool operator==(const TextKey &, const TextKey &) = default;
};

quint64 finalMix(quint64 h)
{
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    return h ^ (h >> 33);
}

TextKey textKey(bool quiz, std::string_view question, std::string_view answer)
{
    constexpr quint64 k1 = 0x87c37b91114253d5ULL, k2 = 0x4cf5ad432745937fULL, k3 = 0x9e3779b97f4a7c15ULL,
                      k4 = 0xc2b2ae3d27d4eb4fULL;
    // The sizes start both lanes, so where the question ends is part of the key.
    quint64 a = (quint64(question.size()) << 1 | quint64(quiz)) * k3;
    quint64 b = (quint64(answer.size()) << 1 | quint64(quiz)) * k4 + k1;
    const auto step = [&](quint64 w) {
        a = std::rotl(a ^ (w * k1), 31) * k2;
        b = std::rotl(b + (w * k3), 27) * k4 + 0x52dce729;
    };
    for (std::string_view text : {question, answer}) {
        size_t i = 0;
        for (; i + 8 <= text.size(); i += 8) {
            quint64 w;
            std::memcpy(&w, text.data() + i, 8);
            step(w);
        }
        if (i < text.size()) {
            quint64 w = 0;
            std::memcpy(&w, text.data() + i, text.size() - i);
            step(w);
        }
    }
    return {finalMix(a), finalMix(b ^ a)};
}

// Whether an item gives a card, and its id, depend on its question and
// answer texts alone; working them out (the logistics check, the
// normalisation and the hash) is the slowest part of building the cards,
// and every display builds them again from sets that seldom change. So the
// outcome is kept per text (per thread, dropped when it grows large), in the
// order first met: a build meets the texts again in the same order, so each
// is first compared with the one that followed the last found, and only when
// that differs found in an open-addressed table. Every text that gives the
// same id is given the same card number, which holds where the card lies in
// the build that is running (so a build needs no table of its cards of its
// own, and the card map's ids are found through it).
class CardIds {
public:
    // Starts a build of that many items: drops what is kept when it has grown
    // large, and makes room where nothing is kept yet (the first build of a
    // thread would otherwise copy what it keeps each time it outgrows it).
    void begin(size_t items)
    {
        _next = 0;
        if (_entries.size() > limit || ++_build == 0) {
            _slots.clear();
            _entries.clear();
            _cardSlots.clear();
            _cardKeys.clear();
            _places.clear();
            _build = 1;
        }
        if (!_entries.empty())
            return;
        items = std::min(items, limit);
        _entries.reserve(items);
        _cardKeys.reserve(items);
        _places.reserve(items);
        if (2 * items > _slots.size())
            _slots.assign(std::bit_ceil(std::max<size_t>(2 * items, 1024)), Slot());
        if (2 * items > _cardSlots.size())
            _cardSlots.assign(std::bit_ceil(std::max<size_t>(2 * items, 1024)), Slot());
    }

    // The card of an item of that kind with these texts: 1 + its position
    // among the cards known, or 0 when the item gives none.
    quint32 of(bool quiz, std::string_view question, std::string_view answer)
    {
        const TextKey key = textKey(quiz, question, answer);
        if (_next < _entries.size() && _entries[_next].key == key)
            return _entries[_next++].card;
        if (2 * (_entries.size() + 1) > _slots.size())
            grow(_slots);
        const quint32 hash = quint32(key.a);
        const size_t mask = _slots.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            Slot &slot = _slots[i];
            if (slot.entry == 0) {
                slot = {hash, quint32(_entries.size() + 1)};
                const std::optional<qint64> id = work(question, answer);
                _entries.push_back({key, id ? add(quiz, *id) : 0});
                _next = _entries.size();
                return _entries.back().card;
            }
            if (slot.hash == hash && _entries[slot.entry - 1].key == key) {
                _next = slot.entry;
                return _entries[slot.entry - 1].card;
            }
        }
    }

    qint64 hash(quint32 card) const { return _cardKeys[card - 1].hash; }

    // The card with that kind and hash, 0 when none is known.
    quint32 find(bool quiz, qint64 hash) const
    {
        if (_cardSlots.empty())
            return 0;
        const quint32 key = cardSlotHash(quiz, hash);
        const size_t mask = _cardSlots.size() - 1;
        for (size_t i = key & mask;; i = (i + 1) & mask) {
            const Slot &slot = _cardSlots[i];
            if (slot.entry == 0)
                return 0;
            if (slot.hash == key && _cardKeys[slot.entry - 1] == CardKey{hash, quiz})
                return slot.entry;
        }
    }

    // Asks for the memory find() reads for that card: its first slot, or
    // (deep, once that slot has come) what the slot's entry names.
    void prefetchFind(bool quiz, qint64 hash, bool deep) const
    {
        if (_cardSlots.empty())
            return;
        const quint32 key = cardSlotHash(quiz, hash);
        const size_t mask = _cardSlots.size() - 1;
        if (!deep) {
            __builtin_prefetch(&_cardSlots[key & mask]);
            return;
        }
        for (size_t i = key & mask; _cardSlots[i].entry != 0; i = (i + 1) & mask)
            if (_cardSlots[i].hash == key) {
                __builtin_prefetch(&_cardKeys[_cardSlots[i].entry - 1]);
                __builtin_prefetch(&_places[_cardSlots[i].entry - 1]);
                return;
            }
    }

    // Where the card lies in the running build, or next, now its place, when
    // no item before gave that card; and whether it was placed.
    std::pair<size_t, bool> place(quint32 card, size_t next)
    {
        Place &place = _places[card - 1];
        if (place.build == _build)
            return {place.at, false};
        place = {_build, quint32(next)};
        return {next, true};
    }

    // Where the card lies in the running build, none when it is not in it.
    std::optional<size_t> placed(quint32 card) const
    {
        const Place &place = _places[card - 1];
        return place.build == _build ? std::optional<size_t>(place.at) : std::nullopt;
    }

private:
    static constexpr size_t limit = 200000;

    // Eight bytes, so that the tables of a large build stay small: the hash is
    // folded to 32 bits (a match is always confirmed by what it stands for).
    struct Slot {
        quint32 hash = 0;
        quint32 entry = 0; // 1 + the position in _entries (or, for cards, in _cardKeys); 0 for a free slot
    };
    struct Entry {
        TextKey key;
        quint32 card; // 0: the item gives no card
    };
    struct CardKey {
        qint64 hash;
        bool quiz;

        friend bool operator==(const CardKey &, const CardKey &) = default;
    };
    // Where a card lies in a build, and which build that is.
    struct Place {
        quint32 build = 0;
        quint32 at = 0;
    };

    static quint32 cardSlotHash(bool quiz, qint64 hash)
    {
        const quint64 h = quint64(hash) ^ quint64(quiz);
        return quint32(h ^ (h >> 32));
    }

    quint32 add(bool quiz, qint64 hash)
    {
        if (quint32 known = find(quiz, hash))
            return known;
        if (2 * (_cardKeys.size() + 1) > _cardSlots.size())
            grow(_cardSlots);
        const quint32 key = cardSlotHash(quiz, hash);
        const size_t mask = _cardSlots.size() - 1;
        size_t i = key & mask;
        while (_cardSlots[i].entry != 0)
            i = (i + 1) & mask;
        _cardKeys.push_back({hash, quiz});
        _places.emplace_back();
        _cardSlots[i] = {key, quint32(_cardKeys.size())};
        return quint32(_cardKeys.size());
    }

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
    static std::optional<qint64> work(std::string_view question, std::string_view answer)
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
            return std::nullopt;
        return fingerprintHash(texts);
    }

    std::vector<Slot> _slots; // a power of two long, at most half full
    std::vector<Entry> _entries;
    size_t _next = 0; // the entry after the last one found
    quint32 _build = 0;
    // The cards: found by kind and hash, and where each lies in the running build.
    std::vector<Slot> _cardSlots;
    std::vector<CardKey> _cardKeys;
    std::vector<Place> _places;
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
    bool quiz;
    quint32 scopes; // the set's scope list
    std::optional<QString> scope;
};

// Asking the processor for memory a few items ahead. Each item lies apart
// from the others, and so do its key table, each key, each text and each
// option of a quiz: a build that waits for each of them in turn spends most of
// its time waiting. Each step below only reads what the step before asked for
// (a prefetch never faults, so an address is asked for without reading it).
void prefetch(const void *at, int lines = 1)
{
    for (int line = 0; line < lines; ++line)
        __builtin_prefetch(static_cast<const char *>(at) + 64 * line);
}

// The key table of a map: its size and the first entries behind it (an
// entry takes 40 bytes, so an item's seven take five lines).
void prefetchTable(const json::Object &o, int lines)
{
    prefetch(reinterpret_cast<const char *>(&*o.begin()) - 16, lines);
}

void prefetchText(const json::Value &v)
{
    if (const boost::json::string *text = v.if_string())
        prefetch(text->data(), 2);
}

// Whether a key can be one a card reads: those are told apart by length
// before their text is compared, so other keys' texts are never read.
bool readKeyLength(size_t length) { return length == 8 || length == 6 || length == 15 || length == 7; }

const json::Array *optionsOf(const json::Object &item)
{
    for (const boost::json::key_value_pair &entry : item)
        if (isKey(entry.key(), "options"))
            return entry.value().if_array();
    return nullptr;
}

const json::Object *objectAt(const json::Array &items, size_t i)
{
    return i < items.size() ? items[i].if_object() : nullptr;
}

// The steps for the items of a list being read at `at`: the key table of a
// far item; the keys, texts and option list of a nearer one; for quizzes
// the options' tables, then their keys and texts.
void prefetchItems(const json::Array &items, size_t at, bool quiz)
{
    if (const json::Object *o = objectAt(items, at + 12))
        prefetchTable(*o, 5);
    if (const json::Object *o = objectAt(items, at + 7))
        for (const boost::json::key_value_pair &entry : *o) {
            if (!readKeyLength(entry.key().size()))
                continue;
            prefetch(entry.key().data());
            prefetchText(entry.value());
            if (const json::Array *list = entry.value().if_array())
                prefetch(reinterpret_cast<const char *>(list->data()) - 16, 2);
        }
    if (!quiz)
        return;
    if (const json::Object *o = objectAt(items, at + 4))
        if (const json::Array *options = optionsOf(*o))
            for (const json::Value &option : *options)
                if (const json::Object *p = option.if_object())
                    prefetchTable(*p, 3);
    if (const json::Object *o = objectAt(items, at + 2))
        if (const json::Array *options = optionsOf(*o))
            for (const json::Value &option : *options)
                if (const json::Object *p = option.if_object())
                    for (const boost::json::key_value_pair &entry : *p) {
                        prefetch(entry.key().data());
                        prefetchText(entry.value());
                    }
}

// The same for the card map read at `at`: the id and the state's key table
// of a far entry, then the state's keys and texts of a nearer one.
void prefetchStates(const boost::json::key_value_pair *entries, size_t size, size_t at)
{
    if (at + 20 < size) {
        const boost::json::key_value_pair &far = entries[at + 20];
        prefetch(far.key().data());
        if (const json::Object *o = far.value().if_object())
            prefetchTable(*o, 5);
    }
    if (at + 10 < size)
        if (const json::Object *o = entries[at + 10].value().if_object())
            for (const boost::json::key_value_pair &entry : *o) {
                prefetch(entry.key().data());
                if (const boost::json::string *text = entry.value().if_string())
                    prefetch(text->data());
            }
}

// The cards of the sets, merged by id, in order of first appearance.
void collect(const json::Array &studySets, ReviewIndex::Cards &out)
{
    // The items of each set that can give cards, their scope lists, and room
    // made for them all. List 0 is the empty one.
    std::vector<ReviewedSet> sets;
    sets.reserve(studySets.size());
    out.scopeLists.assign(1, QStringList());
    out.titles.assign(studySets.size(), QString());
    size_t most = 0;
    for (size_t at = 0; at < studySets.size(); ++at) {
        const json::Array *items = reviewedItems(studySets[at]);
        if (!items)
            continue;
        const json::Object &set = studySets[at].get_object();
        ReviewedSet reviewed{&set, items, at, false, 0, std::nullopt};
        reviewable(json_read::find(set, "activity"), reviewed.quiz);
        for (std::string_view key : {std::string_view("bookId"), std::string_view("groupId")}) {
            const json::Value *v = json_read::find(set, key);
            if (v && !v->is_null()) {
                if (v->is_string())
                    reviewed.scope = json::qstr(v->get_string());
                break;
            }
        }
        if (reviewed.scope) {
            reviewed.scopes = quint32(out.scopeLists.size());
            out.scopeLists.push_back(QStringList{*reviewed.scope});
        }
        out.titles[at] = firstText(set, "bookTitle", "groupTitle");
        sets.push_back(std::move(reviewed));
        most += items->size();
    }
    // Lists from here on are made for one card each (when it meets another
    // scope) and grow in place.
    const size_t ownLists = out.scopeLists.size();
    out.list.reserve(most);
    CardIds &ids = cardIds();
    ids.begin(most);
    for (const ReviewedSet &set : sets) {
        const json::Array &items = *set.items;
        for (size_t itemAt = 0; itemAt < items.size(); ++itemAt) {
            prefetchItems(items, itemAt, set.quiz);
            const json::Object *item = items[itemAt].if_object();
            if (!item)
                continue;
            const ItemTexts texts(*item, set.quiz);
            if (!texts.question || !texts.question->is_string())
                continue;
            const quint32 card = ids.of(set.quiz, texts.question->get_string(), texts.answerText());
            if (!card)
                continue;
            const auto [at, added] = ids.place(card, out.list.size());
            if (added) {
                ReviewIndex::Card c;
                c.hash = ids.hash(card);
                c.setAt = quint32(set.at);
                c.itemAt = quint32(itemAt);
                c.scopes = set.scopes;
                c.quiz = set.quiz;
                out.list.push_back(c);
                continue;
            }
            ReviewIndex::Card &held = out.list[at];
            if (!set.scope || out.scopeLists[held.scopes].contains(*set.scope))
                continue;
            if (held.scopes < ownLists) {
                QStringList own = out.scopeLists[held.scopes];
                held.scopes = quint32(out.scopeLists.size());
                out.scopeLists.push_back(std::move(own));
            }
            out.scopeLists[held.scopes] << *set.scope;
        }
    }
}

// A card id's kind and hash, when the text is an id as a card writes it.
std::optional<std::pair<bool, qint64>> idParts(std::string_view id)
{
    if (id.size() < 2 || (id[0] != 'q' && id[0] != 'c'))
        return std::nullopt;
    const bool negative = id[1] == '-';
    const std::string_view digits = id.substr(negative ? 2 : 1);
    if (digits.empty() || digits.size() > 16 || (digits[0] == '0' && digits.size() > 1))
        return std::nullopt;
    // Digits are looked up, not told apart by branches: in a hash written
    // in hexadecimal, letters and figures come in no order to be guessed.
    static constexpr auto values = [] {
        std::array<quint8, 256> out{};
        out.fill(0x10);
        for (int c = '0'; c <= '9'; ++c)
            out[size_t(c)] = quint8(c - '0');
        for (int c = 'a'; c <= 'f'; ++c)
            out[size_t(c)] = quint8(c - 'a' + 10);
        return out;
    }();
    quint64 magnitude = 0;
    unsigned refused = 0;
    for (char c : digits) {
        const unsigned digit = values[static_cast<unsigned char>(c)];
        refused |= digit;
        magnitude = magnitude << 4 | (digit & 15);
    }
    if (refused & 0x10)
        return std::nullopt;
    constexpr quint64 top = quint64(1) << 63;
    if (negative ? magnitude == 0 || magnitude > top : magnitude >= top)
        return std::nullopt;
    return std::pair(id[0] == 'q', negative ? qint64(0 - magnitude) : qint64(magnitude));
}

QString idOf(bool quiz, qint64 hash) { return stable_hash::keyOf(hash, quiz ? u"q" : u"c"); }

} // namespace

std::vector<ReviewCard> reviewCards(const json::Array &studySets, bool withItems)
{
    ReviewIndex::Cards found;
    collect(studySets, found);
    std::vector<ReviewCard> cards;
    cards.reserve(found.size());
    for (size_t i = 0; i < found.size(); ++i) {
        cards.push_back(found[i]);
        if (withItems)
            cards.back().item = reviewedPart((*reviewedItems(studySets[cards.back().setAt]))[cards.back().itemAt].get_object());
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

// The cards a queue is worked out from: a list of cards whose states are read
// from the card map as they are asked for.
class ListedCards {
public:
    ListedCards(const std::vector<ReviewCard> &cards, const json::Object &states) : _cards(cards), _states(states) {}

    size_t size() const { return _cards.size(); }
    const CardState *state(size_t i)
    {
        _last = stateOf(_states, _cards[i]);
        return _last ? &*_last : nullptr;
    }
    bool inExam(size_t i, const ExamPlan &exam) const { return _inExam(_cards[i], exam); }
    ReviewCard card(size_t i) const { return _cards[i]; }

private:
    const std::vector<ReviewCard> &_cards;
    const json::Object &_states;
    std::optional<CardState> _last;
};

// Whether each scope list of the cards holds one of the exam's notebooks or groups.
std::vector<char> coveredLists(const ReviewIndex::Cards &cards, const ExamPlan &exam)
{
    std::vector<char> covered;
    covered.reserve(cards.scopeLists.size());
    for (const QStringList &scopes : cards.scopeLists)
        covered.push_back(std::any_of(scopes.begin(), scopes.end(), [&](const QString &scope) {
            return exam.notebookIds.contains(scope) || exam.groupIds.contains(scope);
        }));
    return covered;
}

// The same from an index, with the states it read.
class IndexedCards {
public:
    explicit IndexedCards(const ReviewIndex &index) : _index(index) {}

    size_t size() const { return _index.cards.size(); }
    const CardState *state(size_t i) const { return _index.states.of(i); }
    bool inExam(size_t i, const ExamPlan &exam)
    {
        if (_covered.empty())
            _covered = coveredLists(_index.cards, exam);
        return _covered[_index.cards.list[i].scopes];
    }
    ReviewCard card(size_t i) const { return _index.cards[i]; }

private:
    const ReviewIndex &_index;
    std::vector<char> _covered;
};

struct Due {
    qint64 at; // moment in microseconds
    size_t card;
};

// The due cards, earliest first (equal moments in card order), then the
// first freshCount new ones; at most limit.
template <typename Cards>
std::vector<ReviewCard> queueOf(const Cards &cards, std::vector<Due> &due, const std::vector<size_t> &fresh,
                                size_t freshCount, size_t limit)
{
    const auto earlier = [](const Due &a, const Due &b) { return a.at != b.at ? a.at < b.at : a.card < b.card; };
    if (due.size() > limit) {
        std::nth_element(due.begin(), due.begin() + std::ptrdiff_t(limit), due.end(), earlier);
        due.resize(limit);
    }
    std::sort(due.begin(), due.end(), earlier);
    std::vector<ReviewCard> queue;
    queue.reserve(std::min(limit, due.size() + freshCount));
    for (const Due &d : due)
        queue.push_back(cards.card(d.card));
    for (size_t i = 0; i < freshCount && i < fresh.size() && queue.size() < limit; ++i)
        queue.push_back(cards.card(fresh[i]));
    return queue;
}

// Today's queue of the cards.
template <typename Cards>
std::vector<ReviewCard> dueTodayOf(Cards cards, const DateTime &now)
{
    Moments moments;
    const qint64 end = moments.of(_endOfDay(now));
    // Only the first new cards can be taken.
    std::vector<Due> due;
    std::vector<size_t> fresh;
    int seenToday = 0;
    for (size_t i = 0; i < cards.size(); ++i) {
        const CardState *state = cards.state(i);
        if (!state) {
            if (fresh.size() < size_t(newPerDay))
                fresh.push_back(i);
            continue;
        }
        if (_sameDay(state->first, now))
            ++seenToday;
        if (const qint64 at = moments.of(state->due); at < end)
            due.push_back({at, i});
    }
    return queueOf(cards, due, fresh, size_t(std::max(newPerDay - seenToday, 0)), todayLimit);
}

template <typename Cards>
std::vector<ReviewCard> dueForExamOf(Cards cards, const ExamPlan &exam, const DateTime &now)
{
    Moments moments;
    const qint64 end = moments.of(_endOfDay(now));
    const qint64 after = moments.of(midnight(exam.date.toLocal().date().addDays(1)));
    const int daysLeft = exam.daysLeft(now);
    std::vector<Due> due;
    // Every new card counts; no more than a queue holds can be taken.
    std::vector<size_t> fresh;
    qint64 freshCount = 0;
    int seenToday = 0;
    for (size_t i = 0; i < cards.size(); ++i) {
        if (!cards.inExam(i, exam))
            continue;
        const CardState *state = cards.state(i);
        if (!state) {
            if (fresh.size() < size_t(examLimit))
                fresh.push_back(i);
            ++freshCount;
            continue;
        }
        if (_sameDay(state->first, now))
            ++seenToday;
        const qint64 at = moments.of(state->due);
        if (at < end || (daysLeft <= 1 && after < at && !_sameDay(state->last, now)))
            due.push_back({at, i});
    }
    const qint64 met = freshCount + seenToday;
    const qint64 days = std::max(daysLeft + 1, 1);
    const qint64 share = (met + days - 1) / days;
    return queueOf(cards, due, fresh, size_t(std::max<qint64>(share - seenToday, 0)), examLimit);
}

} // namespace

std::vector<ReviewCard> dueToday(const std::vector<ReviewCard> &cards, const json::Object &states, const DateTime &now)
{
    return dueTodayOf(ListedCards(cards, states), now);
}

std::vector<ReviewCard> dueForExam(const std::vector<ReviewCard> &cards, const json::Object &states,
                                   const ExamPlan &exam, const DateTime &now)
{
    return dueForExamOf(ListedCards(cards, states), exam, now);
}

std::vector<ReviewCard> dueToday(const ReviewIndex &index, const DateTime &now)
{
    return dueTodayOf(IndexedCards(index), now);
}

std::vector<ReviewCard> dueForExam(const ReviewIndex &index, const ExamPlan &exam, const DateTime &now)
{
    return dueForExamOf(IndexedCards(index), exam, now);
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

QString ReviewIndex::Cards::id(size_t i) const { return spaced_review::idOf(list[i].quiz, list[i].hash); }

ReviewCard ReviewIndex::Cards::operator[](size_t i) const
{
    const Card &card = list[i];
    return ReviewCard{id(i), bool(card.quiz), json::Object(), titles[card.setAt], scopeLists[card.scopes], card.setAt,
                      card.itemAt};
}

std::optional<CardState> ReviewIndex::States::operator[](size_t i) const
{
    const CardState *state = of(i);
    return state ? std::optional<CardState>(*state) : std::nullopt;
}

ReviewIndex ReviewIndex::of(const json::Array &studySets, const json::Object &cardStates)
{
    ReviewIndex index;
    spaced_review::collect(studySets, index.cards);
    index.states.heldAt.assign(index.cards.size(), 0);
    index.states.held.reserve(std::min(index.cards.size(), cardStates.size()));
    // The card map is read in its own order: each id is read back into its
    // kind and hash and found among the cards of the build just made.
    const spaced_review::CardIds &ids = spaced_review::cardIds();
    const size_t size = cardStates.size();
    const boost::json::key_value_pair *entries = size ? &*cardStates.begin() : nullptr;
    // The ids first (their texts lie apart), then the cards they name, whose
    // places in the tables are asked for a few entries ahead.
    std::vector<std::optional<std::pair<bool, qint64>>> parts(size);
    for (size_t i = 0; i < size; ++i) {
        if (i + 32 < size)
            spaced_review::prefetch(entries[i + 32].key().data());
        parts[i] = spaced_review::idParts(entries[i].key());
    }
    for (size_t i = 0; i < size; ++i) {
        for (const auto &[ahead, deep] : {std::pair(size_t(8), false), {size_t(4), true}})
            if (i + ahead < size && parts[i + ahead])
                ids.prefetchFind(parts[i + ahead]->first, parts[i + ahead]->second, deep);
        spaced_review::prefetchStates(entries, size, i);
        const quint32 card = parts[i] ? ids.find(parts[i]->first, parts[i]->second) : 0;
        const std::optional<size_t> at = card ? ids.placed(card) : std::nullopt;
        if (!at)
            continue;
        ++index.stored;
        if (std::optional<CardState> state = CardState::tryParse(entries[i].value())) {
            index.states.held.push_back(std::move(*state));
            index.states.heldAt[*at] = quint32(index.states.held.size());
        }
    }
    return index;
}

bool ReviewIndex::reread(const QString &id, const json::Object &cardStates)
{
    const auto parts = spaced_review::idParts(id.toStdString());
    if (!parts)
        return false;
    for (size_t i = 0; i < cards.size(); ++i) {
        const Card &card = cards.list[i];
        if (card.hash != parts->second || bool(card.quiz) != parts->first)
            continue;
        const json::Value *stored = json_read::find(cardStates, id.toStdString());
        std::optional<CardState> state = stored ? CardState::tryParse(*stored) : std::nullopt;
        if (!state)
            states.heldAt[i] = 0;
        else if (states.heldAt[i])
            states.held[states.heldAt[i] - 1] = std::move(*state);
        else {
            states.held.push_back(std::move(*state));
            states.heldAt[i] = quint32(states.held.size());
        }
        return true;
    }
    return false;
}

ReviewIndex::Coverage ReviewIndex::coverage(const ExamPlan &exam) const
{
    const std::vector<char> covered = spaced_review::coveredLists(cards, exam);
    Coverage out;
    for (size_t i = 0; i < cards.size(); ++i) {
        if (!covered[cards.list[i].scopes])
            continue;
        ++out.cards;
        out.seen += states.heldAt[i] ? 1 : 0;
    }
    return out;
}
