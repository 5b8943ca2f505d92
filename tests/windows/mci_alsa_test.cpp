// The audio service on ALSA, through a paced test device that captures a
// prepared sound and plays into a file: a recording's file, header and
// samples, live header sizes while it runs, playback position and status as
// they advance, pause and seek, and the failures a user can meet.
#include "audio_service.h"
#include "windows/mci_alsa.h"
#include "windows/wav_file.h"

#include "core/errors.h"
#include "support/alsa_device.h"
#include "support/test_env.h"
#include "support/wait_task.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using wait_task::wait;

namespace {

constexpr int kRate = 16000;
constexpr int kBytesPerMs = 32;

QString inRecordings(const QString &name) { return AudioService::recordingsDir() + QLatin1Char('/') + name; }

void pause(int ms) { test_env::waitUntil([] { return false; }, ms); }

struct AlsaFixture : ::testing::Test {
    QByteArray input = alsa_device::testSignal(kRate * 12);
    alsa_device::TestDevice device{test_env::freshDir(QStringLiteral("alsa")), input};
    WindowsAudioService audio{std::make_unique<AlsaMci>()};
};

TEST_F(AlsaFixture, recordsThreeSecondsOfTheDeviceIntoAWavFileWhoseHeaderKeepsUp)
{
    const QString name = QStringLiteral("rec-100-1.wav");
    const QString path = inRecordings(name);
    wait(audio.start(name));
    QElapsedTimer clock;
    clock.start();

    // While it runs, the file on disk is already a whole WAV file.
    pause(1500);
    const std::optional<wav_file::Layout> live = alsa_device::wavLayout(alsa_device::fileBytes(path));
    ASSERT_TRUE(live);
    EXPECT_GT(live->declaredBytes, 500 * kBytesPerMs);
    EXPECT_LE(live->presentBytes - live->declaredBytes, 1000 * kBytesPerMs) << "sizes fell behind the sound";

    pause(1500);
    const qint64 elapsed = clock.elapsed();
    const std::optional<qint64> duration = wait(audio.stop());
    ASSERT_TRUE(duration);
    EXPECT_GE(*duration, 3000);
    EXPECT_NEAR(double(*duration), double(elapsed), 250.0);

    const QByteArray file = alsa_device::fileBytes(path);
    ASSERT_GE(file.size(), wav_file::headerSize);
    const auto *bytes = reinterpret_cast<const unsigned char *>(file.constData());
    EXPECT_EQ(file.left(4), "RIFF");
    EXPECT_EQ(file.mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(bytes[28] | bytes[29] << 8 | bytes[30] << 16, 32000) << "byte rate at offset 28";
    const std::optional<wav_file::Layout> layout = alsa_device::wavLayout(file);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->format.rate, kRate);
    EXPECT_EQ(layout->format.channels, 1);
    EXPECT_EQ(layout->format.bits, 16);
    EXPECT_EQ(layout->format.blockAlign(), 2);
    EXPECT_EQ(layout->dataOffset, 44);
    EXPECT_EQ(layout->declaredBytes, file.size() - 44);
    EXPECT_EQ(layout->presentBytes, file.size() - 44);
    const qint64 soundMs = layout->presentBytes / kBytesPerMs;
    EXPECT_NEAR(double(soundMs), double(*duration), 300.0);
    // The samples are the device's, in order, none lost or doubled.
    const QByteArray sound = file.mid(44);
    EXPECT_TRUE(sound == input.left(sound.size()));
}

TEST_F(AlsaFixture, playsBackWithPositionAndStatusAdvancingPausesAndSeeks)
{
    const QString name = QStringLiteral("rec-100-2.wav");
    const QByteArray sound = input.left(3 * kRate * 2);
    ASSERT_TRUE(alsa_device::writeWav(inRecordings(name), sound));

    // The device may start before play() has handed back: what was heard is
    // bounded above by the time since play was asked for, and below by the
    // time since it answered.
    QElapsedTimer asked;
    asked.start();
    wait(audio.play(name, 0));
    QElapsedTimer clock;
    clock.start();
    PlaybackStatus status = wait(audio.status());
    EXPECT_TRUE(status.playing);
    EXPECT_EQ(status.duration, 3000);
    qint64 last = status.position;
    for (int i = 0; i < 4; ++i) {
        pause(250);
        const qint64 elapsed = clock.elapsed();
        status = wait(audio.status());
        EXPECT_TRUE(status.playing);
        EXPECT_GE(status.position, last) << "position went back";
        // What was heard: behind the clock by at most the device's buffer, never ahead.
        EXPECT_LE(status.position, asked.elapsed() + 20);
        EXPECT_GE(status.position, elapsed - 500);
        last = status.position;
    }
    EXPECT_GE(last, 500);

    wait(audio.pause());
    const PlaybackStatus paused = wait(audio.status());
    EXPECT_FALSE(paused.playing);
    pause(400);
    EXPECT_EQ(wait(audio.status()), paused) << "a paused player stands still";

    wait(audio.play(name, 2500));
    status = wait(audio.status());
    EXPECT_TRUE(status.playing);
    EXPECT_GE(status.position, 2500);
    ASSERT_TRUE(test_env::waitUntil([&] { return !wait(audio.status()).playing; }, 5000)) << "never reached the end";
    EXPECT_EQ(wait(audio.status()), (PlaybackStatus{3000, false, 3000}));

    // The device got the file's sound from the start, then from 2.5 s on.
    const QByteArray played = device.played();
    const qint64 heard = paused.position * kBytesPerMs;
    ASSERT_GE(played.size(), heard);
    EXPECT_TRUE(played.left(heard) == sound.left(heard));
    EXPECT_TRUE(played.endsWith(sound.mid(2500 * kBytesPerMs))) << "the seek did not reach the device";
}

TEST_F(AlsaFixture, aMissingDeviceOrAnUnreadableFileFailsWithTheUsersSentence)
{
    WindowsAudioService deaf{std::make_unique<AlsaMci>(QByteArrayLiteral("velora_no_such_device"))};
    const QString name = QStringLiteral("rec-100-3.wav");
    try {
        wait(deaf.start(name));
        ADD_FAILURE() << "started without a device";
    } catch (const FormatError &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("No se pudo usar el micrófono.")));
    }
    EXPECT_FALSE(QFileInfo::exists(inRecordings(name)));
    EXPECT_EQ(wait(deaf.stop()), std::nullopt);

    for (const QByteArray &content : {QByteArray("not a wave file at all"), QByteArray()}) {
        QFile f(inRecordings(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        f.close();
        try {
            wait(audio.play(name, 0));
            ADD_FAILURE() << "played a file that is not a recording";
        } catch (const FormatError &e) {
            EXPECT_EQ(e.message(), QStringLiteral("No se pudo abrir la grabación."));
        }
        EXPECT_EQ(wait(audio.status()), PlaybackStatus{});
    }
}

} // namespace
