#include "core/date_time.h"
#include "support/test_env.h"

#include <QDateTime>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

using core::DateTime;

class DateTimeTest : public ::testing::Test {
protected:
    test_env::ScopedTimeZone _madrid{"Europe/Madrid"};
};

TEST_F(DateTimeTest, IsoFormRoundTrips)
{
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"2024-03-05T10:20:30.000", "2024-03-05T10:20:30.000"},
        {"2024-03-05T10:20:30.123456", "2024-03-05T10:20:30.123456"},
        {"2024-03-05T10:20:30.1234", "2024-03-05T10:20:30.123400"},
        {"2024-03-05T10:20:30.120", "2024-03-05T10:20:30.120"},
        {"2024-03-05 10:20", "2024-03-05T10:20:00.000"},
        {"2024-03-05", "2024-03-05T00:00:00.000"},
        {"2024-03-05T09:20:30.5Z", "2024-03-05T09:20:30.500Z"},
        {"2024-03-05T10:20:30+02:00", "2024-03-05T08:20:30.000Z"},
        {"20240305T102030", "2024-03-05T10:20:30.000"},
    };
    for (const auto &c : cases) {
        auto d = DateTime::parse(QString::fromLatin1(c.in));
        ASSERT_TRUE(d.has_value()) << c.in;
        EXPECT_EQ(d->toIso(), QString::fromLatin1(c.out)) << c.in;
        EXPECT_EQ(DateTime::parse(d->toIso()), d) << c.in;
    }
}

TEST_F(DateTimeTest, RejectsWhatIsNotADate)
{
    for (const char *bad : {"", "2024", "2024-13-01", "2024-02-30", "yesterday", "2024-03-05T25:00", "2024-03-05X"})
        EXPECT_FALSE(DateTime::parse(QString::fromLatin1(bad)).has_value()) << bad;
}

TEST_F(DateTimeTest, CalendarDaysAcrossTheSpringChange)
{
    // 2024-03-31 has 23 hours in Madrid: midnight to midnight is still one day.
    const DateTime a = DateTime::fromLocal(QDate(2024, 3, 30));
    const DateTime b = DateTime::fromLocal(QDate(2024, 4, 1));
    EXPECT_EQ(a.calendarDaysTo(b), 2);
    EXPECT_LT((b.micros() - a.micros()), 2LL * 86400000000LL);
    EXPECT_EQ(a.addDays(2), b);
    EXPECT_EQ(b.startOfDay(), b);
}

// Local times are stored without a zone, so on the days the clocks change a
// time must keep the fields it was written with: a time in the skipped spring
// hour or the repeated autumn hour included, and whichever zone the machine is in.
TEST(DateTimeClockChange, LocalTimesKeepTheirWallClockFields)
{
    const struct {
        const char *zone;
        QDate spring;
        QDate autumn;
    } zones[] = {
        {"Europe/Madrid", QDate(2025, 3, 30), QDate(2025, 10, 26)},
        {"America/Los_Angeles", QDate(2025, 3, 9), QDate(2025, 11, 2)},
    };
    const QRegularExpression zoneless(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(\\d{3})?\\z"));
    for (const auto &z : zones) {
        test_env::ScopedTimeZone tz(z.zone);
        for (const QDate day : {z.spring, z.autumn}) {
            SCOPED_TRACE(std::string(z.zone) + " " + day.toString(Qt::ISODate).toStdString());
            // Texts as written: every ten minutes of the day, before, inside and after the change.
            for (int minute = 0; minute < 24 * 60; minute += 10) {
                const QString text = day.toString(Qt::ISODate)
                    + QStringLiteral("T%1:%2:07.123").arg(minute / 60, 2, 10, QLatin1Char('0')).arg(minute % 60, 2, 10, QLatin1Char('0'));
                for (const QString &written : {text, text + QStringLiteral("456")}) {
                    const auto read = DateTime::parse(written);
                    ASSERT_TRUE(read.has_value()) << written.toStdString();
                    EXPECT_EQ(read->toIso().toStdString(), written.toStdString());
                    EXPECT_EQ(read->addDays(1).toIso().mid(10).toStdString(), written.mid(10).toStdString()) << "a day later";
                }
            }
            // Times taken from the clock across the whole day: written without a zone, read back alike,
            // and still the same moment.
            const qint64 from = DateTime::fromLocal(day).addDays(-1).micros() + 22 * 3600000000LL;
            for (qint64 us = from; us < from + 28 * 3600000000LL; us += 600000000LL + 1) {
                const DateTime now = DateTime::fromMicros(us);
                const QString written = now.toIso();
                EXPECT_TRUE(zoneless.match(written).hasMatch()) << written.toStdString();
                EXPECT_EQ(DateTime::parse(written)->toIso().toStdString(), written.toStdString());
                EXPECT_EQ(now.micros(), us) << written.toStdString();
            }
        }
    }
}

// A local time in the hour the clocks repeat is its first occurrence, the
// same whatever the process converted just before (the C library's reverse
// conversion guesses there from its last call).
TEST(DateTimeClockChange, TheRepeatedHourIsItsFirstOccurrenceWhateverCameBefore)
{
    const struct {
        const char *zone;
        QDate day;
        QTime time;
        const char *first; // worked out from the zone's rules by hand
    } cases[] = {
        {"Europe/Madrid", QDate(2025, 10, 26), QTime(2, 30), "2025-10-26T00:30:00.000Z"},
        {"America/Santiago", QDate(2025, 4, 5), QTime(23, 30), "2025-04-06T02:30:00.000Z"},
        {"Pacific/Chatham", QDate(2026, 4, 5), QTime(3, 0), "2026-04-04T13:15:00.000Z"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.zone);
        test_env::ScopedTimeZone tz(c.zone);
        const qint64 expected = DateTime::parse(QString::fromLatin1(c.first))->micros();
        const DateTime repeated = DateTime::fromLocal(c.day, c.time);
        // Converted after a local time before the change and after one after it, each way round.
        const QDateTime dayBefore(c.day.addDays(-1), QTime(12, 0), Qt::LocalTime);
        const QDateTime dayAfter(c.day.addDays(1), QTime(12, 0), Qt::LocalTime);
        for (const QDateTime &last : {dayBefore, dayAfter, dayBefore}) {
            SCOPED_TRACE(last.toString(Qt::ISODate).toStdString());
            static_cast<void>(last.toMSecsSinceEpoch());
            EXPECT_EQ(repeated.micros(), expected);
            EXPECT_EQ(DateTime::parse(repeated.toIso())->micros(), expected);
        }
        // The second occurrence, taken from the clock, keeps its moment.
        EXPECT_EQ(DateTime::fromMicros(expected + 3600000000LL).micros(), expected + 3600000000LL);
        EXPECT_EQ(DateTime::fromMicros(expected + 3600000000LL).toIso(), repeated.toIso());
    }
}

} // namespace

