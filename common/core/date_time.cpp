/*
 * Converts between moments, wall-clock fields and ISO text. Calendar work runs on one count of
 * microseconds from 1970-01-01T00:00 on the value's own clock, which fieldsOf builds from a date
 * and a time of day, and dateOf and msecOfDay take apart. Zone rules matter only for local times:
 * fromMicros applies them going from moment to fields, and micros() has to search for the offset
 * going back, unless the moment was kept.
 */
#include "core/date_time.h"

#include "core/clock.h"

#include <QDateTime>

namespace core {

namespace {
// C++ division truncates toward zero, so an inexact quotient of operands with different signs is
// lowered by one. floorDiv(-1, 1000) is -1 and floorMod(-1, 1000) is 999, which puts times before
// 1970 on the right day with a time of day that is not negative.
qint64 floorDiv(qint64 a, qint64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
qint64 floorMod(qint64 a, qint64 b) { return a - floorDiv(a, b) * b; }

constexpr qint64 kDayMicros = 86400LL * 1000 * 1000;
constexpr qint64 kEpochJulianDay = 2440588; // 1970-01-01

QDate dateOf(qint64 fields) { return QDate::fromJulianDay(kEpochJulianDay + floorDiv(fields, kDayMicros)); }
// Milliseconds since midnight.
int msecOfDay(qint64 fields) { return int(floorMod(fields, kDayMicros) / 1000); }
// microsOfDay may reach a full day or more; the excess simply carries into the next date, which
// parse relies on for 24:00.
qint64 fieldsOf(QDate date, qint64 microsOfDay) { return (date.toJulianDay() - kEpochJulianDay) * kDayMicros + microsOfDay; }
} // namespace

DateTime DateTime::fromMicros(qint64 us, bool utc)
{
    if (utc)
        return fields(us, true);
    // QDateTime holds milliseconds only, so the rest is split off and added back to the fields:
    // 1234567 becomes 1234 ms and 567 microseconds.
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(floorDiv(us, 1000), Qt::LocalTime);
    DateTime d = fields(fieldsOf(t.date(), qint64(t.time().msecsSinceStartOfDay()) * 1000 + floorMod(us, 1000)), false);
    d._moment = us;
    return d;
}

DateTime DateTime::fromLocal(QDate date, QTime time, int extraMicros)
{
    return fields(fieldsOf(date, qint64(time.msecsSinceStartOfDay()) * 1000 + extraMicros), false);
}

DateTime DateTime::now() { return fromMicros(clock::nowMicros(), false); }

namespace {
// The local clock's offset from UTC at a moment, in microseconds: the local
// fields the moment shows less the moment. Reading a moment's fields has one
// answer; the other way round (mktime) guesses in the repeated hour from
// whatever it converted last, so it is not used.
qint64 offsetAt(qint64 us)
{
    const qint64 ms = floorDiv(us, 1000);
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
    // Both sides are whole milliseconds, so the difference is the pure offset: two hours ahead of
    // UTC, moment 0 shows 02:00 and gives 7200000000.
    return fieldsOf(t.date(), qint64(t.time().msecsSinceStartOfDay()) * 1000) - ms * 1000;
}
} // namespace

qint64 DateTime::micros() const
{
    if (_utc)
        return _fields;
    if (_moment != kNoMoment)
        return _moment;
    // The offsets a day before and a day after hold on either side of any
    // change near this time. With the offset before, the fields are either
    // the time's first occurrence (when the clocks go back, the offset before
    // is the larger one) or, when that moment does not show these fields, a
    // time after a change or in the skipped hour.
    const qint64 before = offsetAt(_fields - kDayMicros);
    // Example: clocks go from 02:00 (+1) to 03:00 (+2) at 01:00 UTC. For 02:30, early is 01:30
    // UTC, where +2 already holds, and late is 00:30 UTC, where +1 still holds; neither matches,
    // so early is returned and shows as 03:30.
    const qint64 early = _fields - before;
    if (offsetAt(early) == before)
        return early;
    const qint64 after = offsetAt(_fields + kDayMicros);
    const qint64 late = _fields - after;
    if (offsetAt(late) == after)
        return late;
    // In the hour the clocks skip: the offset before the change.
    return early;
}

qint64 DateTime::millis() const { return floorDiv(micros(), 1000); }

QDateTime DateTime::toQDateTime() const
{
    if (_utc)
        return QDateTime::fromMSecsSinceEpoch(floorDiv(_fields, 1000), Qt::UTC);
    // Goes through the moment rather than the fields, so a time in the skipped hour comes out as
    // the later time the clock really showed.
    return QDateTime::fromMSecsSinceEpoch(millis(), Qt::LocalTime);
}
QDate DateTime::date() const { return dateOf(_fields); }
QTime DateTime::time() const { return QTime::fromMSecsSinceStartOfDay(msecOfDay(_fields)); }
int DateTime::microsecondOfMillisecond() const { return int(floorMod(_fields, 1000)); }

// Moves the fields alone, so a change of the clocks in between does not shift the time of day. A
// kept moment is not carried over, and micros() finds the offset for the new day afresh.
DateTime DateTime::addDays(int days) const { return fields(_fields + days * kDayMicros, _utc); }

DateTime DateTime::startOfDay() const { return fields(_fields - floorMod(_fields, kDayMicros), _utc); }

QString DateTime::toIso() const
{
    const QDate d = date();
    const int ms = msecOfDay(_fields);
    QString s;
    s.reserve(32);
    const int y = d.year();
    if (y < 0)
        s += QLatin1Char('-') + QString::number(-y).rightJustified(6, QLatin1Char('0'));
    else if (y > 9999)
        s += QLatin1Char('+') + QString::number(y).rightJustified(6, QLatin1Char('0'));
    else
        s += QString::number(y).rightJustified(4, QLatin1Char('0'));
    auto two = [](int v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); };
    s += QLatin1Char('-') + two(d.month()) + QLatin1Char('-') + two(d.day()) + QLatin1Char('T') + two(ms / 3600000)
        + QLatin1Char(':') + two(ms / 60000 % 60) + QLatin1Char(':') + two(ms / 1000 % 60) + QLatin1Char('.')
        + QString::number(ms % 1000).rightJustified(3, QLatin1Char('0'));
    const int us = microsecondOfMillisecond();
    // These digits directly follow the three of the milliseconds: 1234567 in UTC ends in
    // "00:00:01.234567Z".
    if (us != 0)
        s += QString::number(us).rightJustified(3, QLatin1Char('0'));
    if (_utc)
        s += QLatin1Char('Z');
    return s;
}

std::optional<DateTime> DateTime::parse(QStringView text)
{
    const QStringView s = text.trimmed();
    int i = 0;
    const int n = int(s.size());
    // Moves i and sets out only when all count characters are ASCII digits; on failure both stay
    // as they were.
    auto digits = [&](int count, int &out) {
        if (i + count > n)
            return false;
        int v = 0;
        for (int k = 0; k < count; ++k) {
            const QChar c = s[i + k];
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
            v = v * 10 + (c.unicode() - '0');
        }
        out = v;
        i += count;
        return true;
    };
    auto eat = [&](QChar c) {
        if (i < n && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    };
    int sign = 1;
    int year = 0;
    if (eat(QLatin1Char('+'))) {
        if (!digits(6, year))
            return std::nullopt;
    } else if (eat(QLatin1Char('-'))) {
        sign = -1;
        if (!digits(6, year))
            return std::nullopt;
    } else if (!digits(4, year)) {
        return std::nullopt;
    }
    year *= sign;
    int month = 0, day = 0;
    // The first dash decides the form: "2024-01-31" and "20240131" both parse, while a date with
    // only one of the two dashes is refused.
    const bool dashed = eat(QLatin1Char('-'));
    if (!digits(2, month))
        return std::nullopt;
    if (dashed && !eat(QLatin1Char('-')))
        return std::nullopt;
    if (!digits(2, day))
        return std::nullopt;
    const QDate date(year, month, day);
    if (!date.isValid())
        return std::nullopt;
    int hour = 0, minute = 0, second = 0;
    qint64 fracMicros = 0;
    if (i < n && (s[i] == QLatin1Char('T') || s[i] == QLatin1Char('t') || s[i] == QLatin1Char(' '))) {
        ++i;
        if (!digits(2, hour))
            return std::nullopt;
        const bool colon = eat(QLatin1Char(':'));
        if (!digits(2, minute))
            return std::nullopt;
        // Seconds must follow the style of the minutes: a second colon after "10:30", or a bare
        // digit after "1030".
        if ((colon && eat(QLatin1Char(':'))) || (!colon && i < n && s[i].isDigit())) {
            if (!digits(2, second))
                return std::nullopt;
            if (eat(QLatin1Char('.')) || eat(QLatin1Char(','))) {
                int count = 0;
                qint64 v = 0;
                // isDigit also accepts digits of other scripts, whose codes would spoil the
                // arithmetic, hence the ASCII limit.
                while (i < n && s[i].isDigit() && s[i].unicode() < 128) {
                    if (count < 6) {
                        v = v * 10 + (s[i].unicode() - '0');
                    } else if (count == 6 && s[i].unicode() >= '5') {
                        // Only the seventh digit rounds; later ones are skipped. ".1234567" gives
                        // 123457, and ".9999995" gives 1000000, which carries into the next second
                        // when the fields are summed.
                        v += 1; // round to the nearest microsecond
                    }
                    ++count;
                    ++i;
                }
                if (count == 0)
                    return std::nullopt;
                // Scales a short fraction up to microseconds: ".5" becomes 500000.
                for (int k = count; k < 6; ++k)
                    v *= 10;
                fracMicros = v;
            }
        }
        // Hour 24 is accepted only as exactly 24:00, which ends up as midnight of the next date.
        if (hour > 24 || minute > 59 || second > 59 || (hour == 24 && (minute || second || fracMicros)))
            return std::nullopt;
    }
    bool utc = false;
    qint64 offsetMinutes = 0;
    if (i < n) {
        if (s[i] == QLatin1Char('Z') || s[i] == QLatin1Char('z')) {
            ++i;
            utc = true;
        } else if (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-')) {
            const int osign = s[i] == QLatin1Char('-') ? -1 : 1;
            ++i;
            int oh = 0, om = 0;
            if (!digits(2, oh))
                return std::nullopt;
            eat(QLatin1Char(':'));
            if (i < n)
                if (!digits(2, om))
                    return std::nullopt;
            utc = true;
            offsetMinutes = osign * (oh * 60 + om);
        }
    }
    // Text left over after the last recognised part makes the whole parse fail.
    if (i != n)
        return std::nullopt;
    const qint64 secOfDay = qint64(hour) * 3600 + minute * 60 + second;
    const qint64 written = fieldsOf(date, secOfDay * 1000000 + fracMicros);
    // The written time is ahead of UTC by its offset, so the offset is subtracted: 12:00+02:00 is
    // stored as 10:00 UTC.
    if (utc)
        return fields(written - offsetMinutes * 60 * 1000000, true);
    return fields(written, false);
}

} // namespace core
