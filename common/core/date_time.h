#pragma once

#include <QDate>
#include <QString>
#include <QTime>

#include <compare>
#include <cstdint>
#include <optional>

class QDateTime;

namespace core {

// A date-time with microseconds. A local time is kept as its wall-clock
// fields (date and time of day), so it reads back as it was written on any
// day, also in the hour skipped or repeated when the clocks change; a time
// read with a zone designator is kept as UTC. The stored form is ISO 8601
// with milliseconds always, microseconds only when not zero, and no zone for
// local times.
class DateTime {
public:
    DateTime() = default;
    // The moment that many microseconds after the epoch, as local fields (or UTC).
    static DateTime fromMicros(qint64 microsSinceEpoch, bool utc = false);
    static DateTime fromLocal(QDate date, QTime time = QTime(0, 0), int extraMicros = 0);
    // The current time from the clock seam.
    static DateTime now();
    // ISO 8601: "YYYY-MM-DD", optionally "T" or " " and "HH:MM[:SS[.fraction]]",
    // optionally "Z" or an offset "+HH:MM" / "+HHMM" / "+HH". None when it does not parse.
    static std::optional<DateTime> parse(QStringView text);

    // Microseconds since the epoch of this moment. A local time in the hour
    // the clocks skip counts with the offset before the change; one in the
    // repeated hour as its first occurrence, unless it was made from a moment.
    qint64 micros() const;
    qint64 millis() const;
    bool isUtc() const { return _utc; }
    DateTime toLocal() const { return _utc ? fromMicros(_fields, false) : *this; }

    QString toIso() const;
    QDateTime toQDateTime() const; // millisecond precision
    QDate date() const;             // calendar date in this time's zone
    QTime time() const;             // millisecond precision
    int microsecondOfMillisecond() const;

    // Elapsed time: the moment that much later, as local fields (or UTC).
    DateTime addMicros(qint64 us) const { return fromMicros(micros() + us, _utc); }
    DateTime addMillis(qint64 ms) const { return addMicros(ms * 1000); }
    // Same wall-clock time on a calendar day `days` away (local midnight stays midnight).
    DateTime addDays(int days) const;
    // Midnight of this time's calendar date.
    DateTime startOfDay() const;
    // Calendar days from this date to other's date (other - this), as QDate::daysTo.
    qint64 calendarDaysTo(const DateTime &other) const { return date().daysTo(other.date()); }

    friend bool operator==(const DateTime &a, const DateTime &b) { return a._fields == b._fields && a._utc == b._utc; }
    // Two local times, or two UTC times, by their fields; a local and a UTC time as moments.
    friend std::strong_ordering operator<=>(const DateTime &a, const DateTime &b)
    {
        if (a._utc == b._utc)
            return a._fields <=> b._fields;
        return a.micros() <=> b.micros();
    }

private:
    static constexpr qint64 kNoMoment = INT64_MIN;
    static DateTime fields(qint64 fields, bool utc)
    {
        DateTime d;
        d._fields = fields;
        d._utc = utc;
        return d;
    }

    // Date and time of day as microseconds from 1970-01-01T00:00 on the same
    // clock (for UTC times, microseconds since the epoch).
    qint64 _fields = 0;
    // For a local time made from a moment: that moment, which the fields alone
    // cannot tell in the repeated hour.
    qint64 _moment = kNoMoment;
    bool _utc = false;
};

} // namespace core
