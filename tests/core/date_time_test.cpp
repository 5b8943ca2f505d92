#include "core/date_time.h"
#include "support/test_env.h"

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

} // namespace

