#include "core/date_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

using core::DateTime;

class DateTimeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        _tz = qEnvironmentVariable("TZ");
        qputenv("TZ", "Europe/Madrid");
        tzset();
    }
    void TearDown() override
    {
        qputenv("TZ", _tz.toUtf8());
        tzset();
    }
    QString _tz;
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

} // namespace
