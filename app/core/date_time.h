#pragma once

#include <QDate>
#include <QString>
#include <QTime>

#include <compare>
#include <optional>

class QDateTime;

namespace core {

// A point in time with microseconds, kept as microseconds since the epoch and
// shown in local time (or UTC when it was read with a zone designator). The
// stored form is ISO 8601 with milliseconds always, microseconds only when not
// zero, and no zone for local times.
class DateTime {
public:
    DateTime() = default;
    static DateTime fromMicros(qint64 microsSinceEpoch, bool utc = false);
    static DateTime fromLocal(QDate date, QTime time = QTime(0, 0), int extraMicros = 0);
    // The current time from the clock seam.
    static DateTime now();
    // ISO 8601: "YYYY-MM-DD", optionally "T" or " " and "HH:MM[:SS[.fraction]]",
    // optionally "Z" or an offset "+HH:MM" / "+HHMM" / "+HH". None when it does not parse.
    static std::optional<DateTime> parse(QStringView text);

    qint64 micros() const { return _micros; }
    qint64 millis() const;
    bool isUtc() const { return _utc; }
    DateTime toLocal() const { return fromMicros(_micros, false); }

    QString toIso() const;
    QDateTime toQDateTime() const; // millisecond precision
    QDate date() const;             // calendar date in this time's zone
    QTime time() const;             // millisecond precision
    int microsecondOfMillisecond() const;

    DateTime addMicros(qint64 us) const { return fromMicros(_micros + us, _utc); }
    DateTime addMillis(qint64 ms) const { return addMicros(ms * 1000); }
    // Same wall-clock time on a calendar day `days` away (local midnight stays midnight).
    DateTime addDays(int days) const;
    // Local midnight of this time's calendar date.
    DateTime startOfDay() const;
    // Calendar days from this date to other's date (other - this), as QDate::daysTo.
    qint64 calendarDaysTo(const DateTime &other) const { return date().daysTo(other.date()); }

    friend bool operator==(const DateTime &a, const DateTime &b) { return a._micros == b._micros && a._utc == b._utc; }
    friend std::strong_ordering operator<=>(const DateTime &a, const DateTime &b) { return a._micros <=> b._micros; }

private:
    qint64 _micros = 0;
    bool _utc = false;
};

} // namespace core
