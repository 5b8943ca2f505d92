/*
 * Represents a moment as one signed count of microseconds since the 1970 epoch plus a flag that
 * says whether its calendar fields are read in UTC or in local time. Calendar work goes through
 * QDateTime, which resolves only milliseconds, so the microseconds below that are split off before
 * the conversion and added back after it. Text goes out through toIso and comes in through parse,
 * which walks the string once with a shared position and yields nothing as soon as a part does not
 * fit.
 */
#include "core/date_time.h"

#include "core/clock.h"

#include <QDateTime>
#include <QTimeZone>

namespace core {

namespace {
// Rounds towards minus infinity, where plain division rounds towards zero. For -1500 and 1000 the
// quotient -1 has a remainder and the signs differ, so the result is -2; floorMod then gives 500.
// Moments before 1970 thus keep a microsecond part from 0 to 999.
qint64 floorDiv(qint64 a, qint64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
qint64 floorMod(qint64 a, qint64 b) { return a - floorDiv(a, b) * b; }
QDateTime qdt(qint64 micros, bool utc)
{
    return QDateTime::fromMSecsSinceEpoch(floorDiv(micros, 1000), utc ? Qt::UTC : Qt::LocalTime);
}
} // namespace

DateTime DateTime::fromMicros(qint64 us, bool utc)
{
    DateTime d;
    d._micros = us;
    d._utc = utc;
    return d;
}

DateTime DateTime::fromLocal(QDate date, QTime time, int extraMicros)
{
    const QDateTime t(date, time, Qt::LocalTime);
    return fromMicros(t.toMSecsSinceEpoch() * 1000 + extraMicros, false);
}

DateTime DateTime::now() { return fromMicros(clock::nowMicros(), false); }

qint64 DateTime::millis() const { return floorDiv(_micros, 1000); }

QDateTime DateTime::toQDateTime() const { return qdt(_micros, _utc); }
QDate DateTime::date() const { return toQDateTime().date(); }
QTime DateTime::time() const { return toQDateTime().time(); }
int DateTime::microsecondOfMillisecond() const { return int(floorMod(_micros, 1000)); }

// QDateTime moves the calendar date, so a local time keeps its clock reading even when a day in
// between has 23 or 25 hours. The conversion dropped the microseconds below the millisecond, hence
// their return in the sum.
DateTime DateTime::addDays(int days) const
{
    const QDateTime t = toQDateTime().addDays(days);
    return fromMicros(t.toMSecsSinceEpoch() * 1000 + microsecondOfMillisecond(), _utc);
}

DateTime DateTime::startOfDay() const
{
    if (_utc)
        return fromMicros(QDateTime(date(), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch() * 1000, true);
    return fromLocal(date());
}

QString DateTime::toIso() const
{
    const QDateTime t = toQDateTime();
    const QDate d = t.date();
    const QTime tm = t.time();
    QString s;
    s.reserve(32);
    const int y = d.year();
    // Years outside 0 to 9999 get a sign and six digits, the form parse expects after a sign; the
    // others get four digits and no sign.
    if (y < 0)
        s += QLatin1Char('-') + QString::number(-y).rightJustified(6, QLatin1Char('0'));
    else if (y > 9999)
        s += QLatin1Char('+') + QString::number(y).rightJustified(6, QLatin1Char('0'));
    else
        s += QString::number(y).rightJustified(4, QLatin1Char('0'));
    auto two = [](int v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); };
    s += QLatin1Char('-') + two(d.month()) + QLatin1Char('-') + two(d.day()) + QLatin1Char('T') + two(tm.hour())
        + QLatin1Char(':') + two(tm.minute()) + QLatin1Char(':') + two(tm.second()) + QLatin1Char('.')
        + QString::number(tm.msec()).rightJustified(3, QLatin1Char('0'));
    // Milliseconds are written even when zero, the three further digits only when needed: 5 ms and
    // 7 µs give ".005007", 5 ms alone ".005".
    const int us = microsecondOfMillisecond();
    if (us != 0)
        s += QString::number(us).rightJustified(3, QLatin1Char('0'));
    // A local time carries no zone mark, so parse reads it back as local time in the zone of the
    // machine that reads it.
    if (_utc)
        s += QLatin1Char('Z');
    return s;
}

std::optional<DateTime> DateTime::parse(QStringView text)
{
    const QString s = text.trimmed().toString();
    int i = 0;
    const int n = int(s.size());
    // Reads exactly `count` ASCII digits. On failure neither the position nor `out` changes.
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
    // The first dash decides the form: 2024-03-05 and 20240305 both pass, but 2024-0305 does not.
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
        if ((colon && eat(QLatin1Char(':'))) || (!colon && i < n && s[i].isDigit())) {
            if (!digits(2, second))
                return std::nullopt;
            if (eat(QLatin1Char('.')) || eat(QLatin1Char(','))) {
                int count = 0;
                qint64 v = 0;
                // Six digits are kept, the seventh rounds and later ones are only skipped:
                // .1234567 becomes 123457. Rounding .9999995 gives 1000000, a full second, which
                // the later addition carries over.
                while (i < n && s[i].isDigit() && s[i].unicode() < 128) {
                    if (count < 6) {
                        v = v * 10 + (s[i].unicode() - '0');
                    } else if (count == 6 && s[i].unicode() >= '5') {
                        v += 1; // round to the nearest microsecond
                    }
                    ++count;
                    ++i;
                }
                if (count == 0)
                    return std::nullopt;
                // Pads short fractions to microseconds, so .5 becomes 500000.
                for (int k = count; k < 6; ++k)
                    v *= 10;
                fracMicros = v;
            }
        }
        // Hour 24 is accepted only as exactly 24:00:00, the end of the day.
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
            // A text with an offset becomes a UTC moment; the offset itself is not kept.
            utc = true;
            offsetMinutes = osign * (oh * 60 + om);
        }
    }
    // Anything left over after the zone makes the whole text invalid.
    if (i != n)
        return std::nullopt;
    const qint64 secOfDay = qint64(hour) * 3600 + minute * 60 + second;
    if (utc) {
        const qint64 days = QDate(1970, 1, 1).daysTo(date);
        // The offset is subtracted to reach UTC: 1970-01-02T01:30+02:00 gives 86400 + 5400 - 7200
        // = 84600 seconds, 23:30 on the day before.
        const qint64 us = (days * 86400 + secOfDay - offsetMinutes * 60) * 1000000 + fracMicros;
        return fromMicros(us, true);
    }
    const QDateTime local(date, QTime(0, 0), Qt::LocalTime);
    const QDateTime t = local.addSecs(secOfDay);
    return fromMicros(t.toMSecsSinceEpoch() * 1000 + fracMicros, false);
}

} // namespace core
