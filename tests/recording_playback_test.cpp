// Playing recordings along the ink: which recording a tapped stroke was
// written in and where playback starts, and the recording label.
#include "recording_playback.h"

#include "models.h"
#include "support/test_env.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {

// Checks how a stroke's point times map to a recording and an offset in it, and how a recording's
// label reads in two locales. Both tests build their recordings from a start and a length in
// milliseconds, with a file name but no audio written. The first runs a table of strokes against
// two overlapping recordings; the second fixes the time zone before formatting.
AudioRecording recordingAt(qint64 startMs, qint64 durationMs, const char *file)
{
    AudioRecording r;
    r.file = QString::fromUtf8(file);
    r.startedAt = core::DateTime::fromMicros(startMs * 1000);
    r.durationMs = durationMs;
    return r;
}

TEST(RecordingPlayback, aStrokePlaysTheNewestRecordingThatSpansItFromTwoSecondsBefore)
{
    const qint64 t = 1'700'000'000'000;
    // Oldest first: A spans t..t+20 s, B spans t+10 s..t+30 s.
    const std::vector<AudioRecording> recordings = {recordingAt(t, 20000, "rec-1-1.wav"),
                                                    recordingAt(t + 10000, 20000, "rec-1-2.wav")};
    struct Case {
        const char *what;
        std::vector<qint64> times;
        std::optional<std::size_t> recording;
        qint64 position;
    };
    // Positions count from the chosen recording's start, less 2000 ms and not below 0: t + 15000
    // is 5000 into B, so 3000, while 1500 into A gives 0. A span includes its end, and a first
    // time before A gives nothing even when a later one is inside.
    const Case cases[] = {
        {"1.5 s in", {t + 1500, t + 1600}, 0, 0},
        {"8 s in", {t + 8000}, 0, 6000},
        {"in both: the newer", {t + 15000}, 1, 3000},
        {"at the very end", {t + 30000}, 1, 18000},
        {"1 ms after the end", {t + 30001}, std::nullopt, 0},
        {"before the first", {t - 1, t + 5000}, std::nullopt, 0},
        {"no point times", {}, std::nullopt, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        InkStroke stroke;
        // At least one point, so the case without times is still a stroke with ink.
        stroke.points = std::vector<QPointF>(std::max<std::size_t>(c.times.size(), 1), QPointF(1, 1));
        stroke.times = c.times;
        const auto moment = recording_playback::strokeMoment(recordings, stroke);
        // Stops on a mismatch, so c.recording holds a value wherever it is dereferenced below.
        ASSERT_EQ(moment.has_value(), c.recording.has_value());
        if (moment) {
            EXPECT_EQ(moment->recording, *c.recording);
            EXPECT_EQ(moment->positionMs, c.position);
        }
    }
    // A timed stroke with no recordings at all.
    InkStroke stroke;
    stroke.points = {QPointF(1, 1)};
    stroke.times = {t + 1000};
    EXPECT_EQ(recording_playback::strokeMoment({}, stroke), std::nullopt);
}

TEST(RecordingPlayback, theLabelShowsDateTimeOfDayAndLength)
{
    test_env::ScopedTimeZone zone("UTC");
    // 3,723,000 ms is 3600 + 120 + 3 seconds, hence 1:02:03.
    const AudioRecording r = recordingAt(1'700'000'000'000, 3'723'000, "rec-1-1.wav"); // 2023-11-14 22:13 UTC
    const QString spanish = recording_playback::recordingLabel(r, QLocale(QLocale::Spanish, QLocale::Spain));
    const QString english = recording_playback::recordingLabel(r, QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(spanish, QStringLiteral("14/11/23 22:13 · 1:02:03"));
    // The space before "PM" differs between locale data versions.
    EXPECT_TRUE(english.startsWith(QStringLiteral("11/14/23 10:13")) && english.endsWith(QStringLiteral("PM · 1:02:03")))
        << english.toStdString();
}

} // namespace
