// The speech host on the real engines: espeak-ng speaks, pocketsphinx (with
// Debian's English model) recognises, a WAV file stands in for the sound card.
#include "support/spoken_wav.h"
#include "windows/platform_advice.h"
#include "support/test_env.h"
#include "support/wait_task.h"

#include "audio_service.h"
#include "core/errors.h"
#include "core/files.h"
#include "windows/child_process.h"
#include "windows/speech_engine.h"
#include "windows/speech_host/recognizer.h"
#include "windows/speech_host/wav.h"
#include "windows/windows_transcription.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <future>
#include <random>

namespace {

const QStringList kLecture = {
    QStringLiteral("The students opened their books and the teacher explained the history of the city."),
    QStringLiteral("After a short break, the class continued with a lesson about science and mathematics."),
    QStringLiteral("Please read the next chapter before the exam on Friday."),
};

// Remembers the processes the engine starts.
class WatchedEngine : public SpeechHostEngine {
public:
    std::vector<qint64> pids;
    std::shared_ptr<ChildProcess> transcribe(const QString &language, const QString &wavPath) override
    {
        auto process = SpeechHostEngine::transcribe(language, wavPath);
        pids.push_back(process->processId());
        return process;
    }
};

QString joined(const std::vector<TranscriptLine> &lines)
{
    QStringList texts;
    for (const TranscriptLine &line : lines)
        texts << line.text;
    return texts.join(u' ');
}

// Noise-like sound at a level, or near silence.
void append(std::vector<std::int16_t> &samples, int ms, int amplitude, std::mt19937 &random)
{
    std::uniform_int_distribution<int> noise(-amplitude, amplitude);
    for (int i = 0; i < ms * 16; ++i)
        samples.push_back(std::int16_t(noise(random)));
}

} // namespace

TEST(SpeechHost, OneVoicePerLanguage)
{
    speech_host::Synthesizer synth;
    ASSERT_TRUE(synth.start());
    EXPECT_TRUE(synth.selectVoice("es"));
    EXPECT_EQ(synth.voiceName(), "Spanish (Spain)");
    EXPECT_TRUE(synth.selectVoice("en"));
    EXPECT_EQ(synth.voiceName(), "English (America)");
    // A language without a voice, or a name that is not a language, keeps the voice there was.
    EXPECT_FALSE(synth.selectVoice("zz"));
    EXPECT_FALSE(synth.selectVoice("../es"));
    EXPECT_EQ(synth.voiceName(), "English (America)");
}

// The engine is started once per process: synthesizers made one after the
// other each start and speak the same sentence (a second shutdown of
// espeak-ng has been seen to block, and the start after it then fails).
TEST(SpeechHost, SpeaksAgainAndAgainInOneProcess)
{
    std::vector<std::vector<std::int16_t>> sounds;
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        speech_host::Synthesizer synth;
        ASSERT_TRUE(synth.start());
        ASSERT_TRUE(synth.selectVoice(run == 0 ? "en" : "es"));
        ASSERT_TRUE(synth.selectVoice("en"));
        std::vector<std::int16_t> sound;
        EXPECT_TRUE(synth.speak(kLecture[2].toStdString(), [&](const std::int16_t *samples, std::size_t count) {
            sound.insert(sound.end(), samples, samples + count);
            return true;
        }));
        // Over a second of sound.
        EXPECT_GT(sound.size(), std::size_t(synth.rate()));
        sounds.push_back(std::move(sound));
    }
    // The voice's breath noise is random; its timing is not.
    ASSERT_EQ(sounds.size(), 3u);
    EXPECT_EQ(sounds[0].size(), sounds[1].size());
    EXPECT_EQ(sounds[0].size(), sounds[2].size());
}

TEST(SpeechHost, BoundedWorkIsLeftBehindWhenItOutlastsItsBound)
{
    // Work that ends in time.
    std::shared_future<void> finished;
    bool ran = false;
    EXPECT_TRUE(speech_host::runBounded([&ran] { ran = true; }, std::chrono::seconds(10), &finished));
    EXPECT_TRUE(ran);
    EXPECT_EQ(finished.wait_for(std::chrono::seconds(0)), std::future_status::ready);

    // Work that blocks until let go: the caller is not held, and the work still ends later.
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> go = release->get_future().share();
    EXPECT_FALSE(speech_host::runBounded([go] { go.wait(); }, std::chrono::milliseconds(50), &finished));
    EXPECT_EQ(finished.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    release->set_value();
    EXPECT_EQ(finished.wait_for(std::chrono::seconds(20)), std::future_status::ready);
}

// Reading aloud into a WAV file that plays at a sound card's pace, quit with
// SIGTERM once its sound has begun: the host stops the speech, shuts the
// engine down and ends by itself, again and again.
TEST(SpeechHost, QuittingMidSentenceEndsTheHostEveryTime)
{
    const QString program = QFileInfo(core::files::assetDir()).absolutePath() + QStringLiteral("/velora-speech");
    const QString dir = test_env::freshDir(QStringLiteral("quit-speaking"));
    const QByteArray text = kLecture.join(u' ').toUtf8();
    for (int run = 0; run < 50; ++run) {
        SCOPED_TRACE(run);
        const QString output = dir + QStringLiteral("/spoken-%1.wav").arg(run);
        QProcess host;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VELORA_SPEECH_OUTPUT"), output);
        host.setProcessEnvironment(environment);
        host.setStandardErrorFile(QProcess::nullDevice());
        host.start(program, {QStringLiteral("speak"), QStringLiteral("en")});
        ASSERT_TRUE(host.waitForStarted());
        host.write(text);
        host.closeWriteChannel();
        // Sound has been played (past the 44-byte header).
        ASSERT_TRUE(test_env::waitUntil([&] { return QFileInfo(output).size() > 44; }));
        host.terminate();
        // A hang guard, generous for a loaded machine: a quit that blocks never ends.
        ASSERT_TRUE(host.waitForFinished(2000)) << "the host did not quit";
        // It ended by itself, stopped before the end of the text.
        EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(host.exitCode(), 1);
    }
}

TEST(SpeechHost, PhrasesEndAtPausesOfHalfASecond)
{
    std::mt19937 random(7);
    std::vector<std::int16_t> sound;
    append(sound, 1000, 20, random);
    append(sound, 1000, 8000, random); // speech from 1.0 s
    append(sound, 300, 20, random);    // too short a pause to end the phrase
    append(sound, 500, 8000, random);
    append(sound, 1000, 20, random);
    append(sound, 700, 6000, random); // speech from 3.8 s, until the end

    std::vector<speech_host::Phrase> phrases;
    speech_host::Segmenter segmenter(500, 30000);
    auto done = [&](speech_host::Phrase &&p) { phrases.push_back(std::move(p)); };
    // Pieces of odd sizes, as a sound device hands them over.
    for (std::size_t at = 0; at < sound.size(); at += 999)
        segmenter.feed(sound.data() + at, std::min<std::size_t>(999, sound.size() - at), done);
    ASSERT_EQ(phrases.size(), 1u);
    segmenter.finish(done);
    ASSERT_EQ(phrases.size(), 2u);
    // Each keeps about 200 ms before its speech and after it.
    EXPECT_NEAR(phrases[0].start / 16, 800, 30);
    EXPECT_NEAR(double(phrases[0].samples.size()) / 16, 200 + 1800 + 200, 40);
    EXPECT_NEAR(phrases[1].start / 16, 3600, 30);
    EXPECT_EQ(phrases[1].start + std::int64_t(phrases[1].samples.size()), std::int64_t(sound.size()));

    // A phrase that goes on longer than the limit is cut there and goes on in the next one.
    phrases.clear();
    speech_host::Segmenter cutting(500, 1000);
    std::vector<std::int16_t> talk;
    append(talk, 500, 20, random);
    append(talk, 2500, 8000, random);
    cutting.feed(talk.data(), talk.size(), done);
    cutting.finish(done);
    ASSERT_EQ(phrases.size(), 3u);
    EXPECT_EQ(phrases[1].start, phrases[0].start + std::int64_t(phrases[0].samples.size()));
    EXPECT_EQ(phrases[2].start + std::int64_t(phrases[2].samples.size()), std::int64_t(talk.size()));
}

TEST(SpeechHost, ReadsUnfinishedAndStereoWavFiles)
{
    const QString dir = test_env::freshDir(QStringLiteral("wavs"));
    // A writer that never finished: the data chunk still says 0 bytes.
    speech_host::WavWriter writer;
    const std::int16_t samples[] = {1, -2, 300, -400};
    ASSERT_TRUE(writer.open((dir + QStringLiteral("/a.wav")).toStdString(), 16000));
    ASSERT_TRUE(writer.append(samples, 4));
    ASSERT_TRUE(writer.close());
    QFile file(dir + QStringLiteral("/a.wav"));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.seek(40);
    file.write(QByteArray(4, '\0'));
    file.close();
    std::optional<speech_host::Samples> read = speech_host::readWav((dir + QStringLiteral("/a.wav")).toStdString());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->rate, 16000);
    EXPECT_EQ(read->data, (std::vector<std::int16_t>{1, -2, 300, -400}));

    // Two channels become their average.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray stereo = file.read(44);
    file.close();
    stereo[22] = 2;
    const std::int16_t pairs[] = {100, 300, -100, -301};
    stereo.append(reinterpret_cast<const char *>(pairs), sizeof pairs);
    QFile out(dir + QStringLiteral("/b.wav"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(stereo);
    out.close();
    read = speech_host::readWav((dir + QStringLiteral("/b.wav")).toStdString());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->data, (std::vector<std::int16_t>{200, -200}));

    EXPECT_FALSE(speech_host::readWav((dir + QStringLiteral("/missing.wav")).toStdString()));
}

TEST(SpeechHost, EnglishHasARecogniserAndSpanishDoesNot)
{
    WindowsTranscriptionService service(SpeechEngine::platform());
    EXPECT_EQ(wait_task::wait(service.available(QStringLiteral("en"))),
              (TranscriptionAvailability{QStringLiteral("ready"), QStringLiteral("en-US")}));
    EXPECT_EQ(wait_task::wait(service.available(QStringLiteral("es"))),
              (TranscriptionAvailability{QStringLiteral("unsupported"), QString()}));
}

TEST(SpeechHost, TranscribesASpokenRecordingIntoTimedLines)
{
    const QString name = QStringLiteral("rec-10-1.wav");
    const spoken_wav::Spoken spoken =
        spoken_wav::write(AudioService::recordingsDir() + u'/' + name, kLecture, "en", 1500);
    WindowsTranscriptionService service(SpeechEngine::platform());
    std::vector<std::pair<qint64, qint64>> progress;
    const std::vector<TranscriptLine> lines = wait_task::wait(
        service.transcribe(name, QStringLiteral("en-US"), [&](qint64 done, qint64 total) { progress.emplace_back(done, total); }),
        120000);

    ASSERT_EQ(lines.size(), std::size_t(kLecture.size())) << joined(lines).toStdString();
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_NEAR(double(lines[i].startMs), double(spoken.startsMs[i]), 400) << i;
    const double wer = spoken_wav::wordErrorRate(kLecture.join(u' '), joined(lines));
    std::printf("transcription word error rate: %.1f %% (%s)\n", 100 * wer, qPrintable(joined(lines)));
    RecordProperty("word_error_rate_percent", int(std::lround(100 * wer)));
    EXPECT_LT(wer, 0.5);

    ASSERT_FALSE(progress.empty());
    for (std::size_t i = 0; i < progress.size(); ++i) {
        EXPECT_NEAR(double(progress[i].second), double(spoken.durationMs), 2);
        if (i > 0) {
            EXPECT_GE(progress[i].first, progress[i - 1].first);
        }
    }
    EXPECT_NEAR(double(progress.back().first), double(spoken.durationMs), 20);
}

// A lecture read with pauses of 400 ms between its sentences, and a run of
// speech with no pause in it: each sentence comes back as a line of its own,
// and no line holds more than 15 seconds of speech.
TEST(SpeechHost, TranscriptionLinesEndAtShortPausesAndAfterFifteenSeconds)
{
    const QStringList sentences = {
        QStringLiteral("Today we talk about the water cycle."),
        QStringLiteral("The sun warms the water in the sea."),
        QStringLiteral("Warm water rises into the air as vapour."),
        QStringLiteral("High in the sky the vapour becomes small drops."),
        QStringLiteral("The drops form clouds over the land."),
        QStringLiteral("When the drops are heavy they fall as rain."),
        QStringLiteral("Rivers carry the rain back to the sea."),
        QStringLiteral("Write a short summary of the cycle for Monday."),
    };
    // One sentence without punctuation, read in one breath for over 20 seconds.
    QStringList breath;
    for (int i = 0; i < 6; ++i)
        breath << QStringLiteral("the teacher explains the history of the city and the students write it down");
    const struct {
        QString name;
        QStringList spoken;
        int gapMs;
    } recordings[] = {
        {QStringLiteral("rec-10-4.wav"), sentences, 400},
        {QStringLiteral("rec-10-5.wav"), {breath.join(u' ')}, 400},
    };
    WindowsTranscriptionService service(SpeechEngine::platform());
    for (const auto &r : recordings) {
        SCOPED_TRACE(r.name.toStdString());
        const spoken_wav::Spoken spoken =
            spoken_wav::write(AudioService::recordingsDir() + u'/' + r.name, r.spoken, "en", r.gapMs);
        const std::vector<TranscriptLine> lines =
            wait_task::wait(service.transcribe(r.name, QStringLiteral("en-US"), {}), 120000);
        QStringList shown;
        for (const TranscriptLine &line : lines)
            shown << QString::number(line.startMs) + u' ' + line.text;
        std::printf("%s\n", qPrintable(shown.join(u'\n')));
        ASSERT_FALSE(lines.empty());
        // Every sentence starts a line, within the sound kept before its first word.
        for (std::size_t i = 0; i < spoken.startsMs.size(); ++i) {
            const bool started = std::any_of(lines.begin(), lines.end(), [&](const TranscriptLine &line) {
                return std::abs(line.startMs - spoken.startsMs[i]) <= 300;
            });
            EXPECT_TRUE(started) << "no line starts at " << spoken.startsMs[i] << " ms";
        }
        // No line runs longer than 15 s (with the sound kept around its speech).
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const qint64 end = i + 1 < lines.size() ? lines[i + 1].startMs : spoken.durationMs;
            EXPECT_LE(end - lines[i].startMs, 15400) << "line " << i;
        }
        if (r.spoken.size() > 1)
            EXPECT_EQ(lines.size(), std::size_t(r.spoken.size()));
        else
            EXPECT_GE(spoken.durationMs - spoken.startsMs[0], 20000);
        // The recogniser's English model follows espeak-ng's voice only so far
        // (see docs/quality.md); what comes back is still mostly the right words.
        const double wer = spoken_wav::wordErrorRate(r.spoken.join(u' '), joined(lines));
        std::printf("word error rate: %.1f %%\n", 100 * wer);
        EXPECT_LT(wer, 0.65);
    }
}

TEST(SpeechHost, CancelStopsTheEngineAndKeepsTheLinesSoFar)
{
    const QString name = QStringLiteral("rec-10-2.wav");
    QStringList longer = kLecture + kLecture + kLecture;
    const spoken_wav::Spoken spoken =
        spoken_wav::write(AudioService::recordingsDir() + u'/' + name, longer, "en", 1000);
    WatchedEngine engine;
    WindowsTranscriptionService service(engine);
    // Cancelled once the first sentence is recognised.
    const qint64 firstEnd = spoken.startsMs[1] - 1000;
    bool cancelled = false;
    const std::vector<TranscriptLine> lines =
        wait_task::wait(service.transcribe(name, QStringLiteral("en-US"),
                                           [&](qint64 done, qint64) {
                                               if (done >= firstEnd && !cancelled) {
                                                   cancelled = true;
                                                   service.cancel();
                                               }
                                           }),
                        120000);
    ASSERT_TRUE(cancelled);
    EXPECT_GE(lines.size(), 1u);
    EXPECT_LT(lines.size(), std::size_t(longer.size()));
    ASSERT_EQ(engine.pids.size(), 1u);
    EXPECT_EQ(::kill(pid_t(engine.pids[0]), 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

TEST(SpeechHost, TranscriptionFailuresKeepThePartsSentences)
{
    WindowsTranscriptionService service(SpeechEngine::platform());
    const QString name = QStringLiteral("rec-10-3.wav");
    QFile file(AudioService::recordingsDir() + u'/' + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a recording");
    file.close();
    const struct {
        QString tag, message;
    } cases[] = {
        {QStringLiteral("es-ES"), platform_advice::noRecognizer()},
        {QStringLiteral("en-US"), QStringLiteral("No se pudo transcribir la grabación.")},
    };
    for (const auto &c : cases) {
        try {
            wait_task::wait(service.transcribe(name, c.tag, {}));
            ADD_FAILURE() << "no error for " << c.tag.toStdString();
        } catch (const PlatformError &e) {
            EXPECT_EQ(e.code(), "transcribe");
            EXPECT_EQ(e.message(), c.message);
        }
    }
}

TEST(SpeechHost, DictationListensOnceToTheInput)
{
    const QString dir = test_env::freshDir(QStringLiteral("dictation"));
    const QString sentence = kLecture[2];
    spoken_wav::write(dir + QStringLiteral("/said.wav"), {sentence, kLecture[0]}, "en", 2000);
    {
        // The first phrase only: it ends at the first pause of 1.5 s.
        test_env::ScopedEnv input("VELORA_DICTATION_INPUT", dir + QStringLiteral("/said.wav"));
        const QString text = wait_task::wait(windows_transcription::dictateOnWindows(QStringLiteral("en")), 60000);
        const double wer = spoken_wav::wordErrorRate(sentence, text);
        std::printf("dictation word error rate: %.1f %% (%s)\n", 100 * wer, qPrintable(text));
        EXPECT_LT(wer, 0.5);
        EXPECT_FALSE(text.contains(QStringLiteral("students")));
    }
    {
        // Nothing said in the first 8 seconds.
        speech_host::WavWriter writer;
        const std::vector<std::int16_t> silence(16000 * 12, 0);
        writer.open((dir + QStringLiteral("/silence.wav")).toStdString(), 16000);
        writer.append(silence.data(), silence.size());
        writer.close();
        test_env::ScopedEnv input("VELORA_DICTATION_INPUT", dir + QStringLiteral("/silence.wav"));
        EXPECT_EQ(wait_task::wait(windows_transcription::dictateOnWindows(QStringLiteral("en"))), QString());
    }
    const struct {
        QString input, language, message;
    } failures[] = {
        {QStringLiteral("velora-no-such-device"), QStringLiteral("en"), platform_advice::microphone()},
        {dir + QStringLiteral("/said.wav"), QStringLiteral("es"), platform_advice::noRecognizer()},
    };
    for (const auto &f : failures) {
        test_env::ScopedEnv input("VELORA_DICTATION_INPUT", f.input);
        try {
            wait_task::wait(windows_transcription::dictateOnWindows(f.language));
            ADD_FAILURE() << "no error for " << f.input.toStdString();
        } catch (const PlatformError &e) {
            EXPECT_EQ(e.code(), "dictate");
            EXPECT_EQ(e.message(), f.message);
        }
    }
}
