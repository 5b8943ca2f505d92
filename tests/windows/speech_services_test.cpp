// The speech services over the speech engine's protocol, with shell scripts in
// place of the engine where an exact output, exit code or timing is needed.
#include "support/test_env.h"
#include "windows/platform_advice.h"
#include "support/wait_task.h"

#include "audio_service.h"
#include "core/errors.h"
#include "windows/child_process.h"
#include "windows/speech_engine.h"
#include "speech_service.h"
#include "windows/windows_speech.h"
#include "windows/windows_transcription.h"

#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The advice of the system the tests run on.
const QString kNoRecognizer = platform_advice::noRecognizer();
const QString kMicrophone = platform_advice::microphone();

// Every job runs `sh -c script`; the job, its language and its input are kept.
class ScriptedEngine : public SpeechEngine {
public:
    // Set this before the call that starts a job: run() hands the current text to the shell, so a
    // later change affects only the jobs that follow.
    QString script;
    QStringList jobs;
    QString input;

    std::shared_ptr<ChildProcess> speak(const QString &language, const QString &text) override
    {
        // The text is kept as it came and also goes to the script's standard input as UTF-8, so a
        // script such as `cat` can show what a real engine would read.
        input = text;
        return run(QStringLiteral("speak ") + language, text.toUtf8());
    }
    std::shared_ptr<ChildProcess> available(const QString &language) override
    {
        return run(QStringLiteral("available ") + language);
    }
    std::shared_ptr<ChildProcess> transcribe(const QString &language, const QString &wavPath) override
    {
        return run(QStringLiteral("transcribe ") + language + u' ' + wavPath);
    }
    std::shared_ptr<ChildProcess> dictate(const QString &language) override
    {
        return run(QStringLiteral("dictate ") + language);
    }

private:
    // Only speak passes input bytes. The other jobs leave stdinBytes at nullopt, which tells
    // ChildProcess that there is no input, as distinct from an empty one.
    std::shared_ptr<ChildProcess> run(const QString &job, std::optional<QByteArray> stdinBytes = std::nullopt)
    {
        // The job is noted before the start, so `jobs` counts each attempt, and an unchanged list
        // proves that a service never reached the engine.
        jobs << job;
        return ChildProcess::start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}, stdinBytes);
    }
};

// A recording of one second: 32,000 bytes of sound after a 44-byte header.
QString oneSecondRecording(const QString &name)
{
    // Apart from "RIFF" and the byte rate the header stays zero, so a duration can come only from
    // the rate at offset 28 and the file's size.
    QByteArray header(44, '\0');
    header.replace(0, 4, "RIFF");
    const quint32 byteRate = 32000;
    memcpy(header.data() + 28, &byteRate, 4);
    // The file goes into the recordings folder because the service is given a bare name and looks
    // it up there itself.
    QFile file(AudioService::recordingsDir() + u'/' + name);
    file.open(QIODevice::WriteOnly);
    // 32,000 bytes of sound at 32,000 bytes a second make 1000 ms, the total that progress
    // callbacks report. The QFile closes on return, so the whole recording is on disk before a
    // test uses the name.
    file.write(header + QByteArray(32000, '\0'));
    return name;
}

struct Progress {
    std::vector<std::pair<qint64, qint64>> calls;
    TranscriptionService::Progress callback()
    {
        // The callback keeps a pointer to this object, so the Progress must outlive the
        // transcription it is passed to.
        return [this](qint64 done, qint64 total) { calls.emplace_back(done, total); };
    }
};

} // namespace

TEST(TranscriptionService, DurationComesFromTheHeadersByteRate)
{
    const QString dir = test_env::freshDir(QStringLiteral("durations"));
    auto file = [&](const QString &name, qsizetype size, quint32 byteRate) {
        QByteArray bytes(size, '\0');
        // The rate fills bytes 28 to 31, so a buffer shorter than 32 bytes has no room for it.
        if (size >= 32)
            memcpy(bytes.data() + 28, &byteRate, 4);
        QFile f(dir + u'/' + name);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        // The path is returned and the file closed before _durationMs opens it, since the lambda
        // finishes before the outer call begins.
        return f.fileName();
    };
    EXPECT_EQ(WindowsTranscriptionService::_durationMs(file("a.wav", 44, 32000)), 0);
    EXPECT_EQ(WindowsTranscriptionService::_durationMs(file("b.wav", 32044, 32000)), 1000);
    // The 44 header bytes don't count as sound: (48044 - 44) * 1000 / 32000 = 1500.
    EXPECT_EQ(WindowsTranscriptionService::_durationMs(file("c.wav", 48044, 32000)), 1500);
    // One byte short of a header gives 0 although the rate at offset 28 is present and valid.
    EXPECT_EQ(WindowsTranscriptionService::_durationMs(file("d.wav", 43, 32000)), 0);
    // A rate of zero must give 0 and not a division by zero; a missing file gives 0 as well, so
    // callers get no error from a duration.
    EXPECT_EQ(WindowsTranscriptionService::_durationMs(file("e.wav", 32044, 0)), 0);
    EXPECT_EQ(WindowsTranscriptionService::_durationMs(dir + QStringLiteral("/missing.wav")), 0);
}

TEST(TranscriptionService, OutputBecomesLinesAndProgress)
{
    ScriptedEngine engine;
    WindowsTranscriptionService service(engine);
    const QString name = oneSecondRecording(QStringLiteral("rec-1-1.wav"));
    // Line feeds, carriage returns and both end lines; only well-formed
    // "<ms>\t<text>" lines count, and "#" lines never do.
    engine.script = QStringLiteral("printf '1200\\thola\\r\\nabc\\tx\\n\\tx\\n5\\t  \\n#3400\\r#x\\n#9\\t9\\n"
                                   "7\\t adiós \\tyo\\r'; printf '\\n40\\tfin'");
    Progress progress;
    const std::vector<TranscriptLine> lines =
        wait_task::wait(service.transcribe(name, QStringLiteral("en-US"), progress.callback()));
    // Lines stay in the order they were printed, not sorted by time. The text is trimmed at its
    // ends but keeps inner tabs, "7\t adiós \tyo\r" has its line feed in the next write and still
    // counts once, and "40\tfin" counts without any line end.
    EXPECT_EQ(lines, (std::vector<TranscriptLine>{{1200, QStringLiteral("hola")},
                                                  {7, QStringLiteral(u"adiós \tyo")},
                                                  {40, QStringLiteral("fin")}}));
    // Only "#3400" is a whole number after the "#"; "#x" and "#9\t9" are dropped. The position is
    // passed on unclamped, so it may exceed the 1000 ms total taken from the header.
    EXPECT_EQ(progress.calls, (std::vector<std::pair<qint64, qint64>>{{3400, 1000}}));
    // The engine gets the bare language, "en" for "en-US", and the full path of the recording.
    EXPECT_EQ(engine.jobs, QStringList{QStringLiteral("transcribe en ") + AudioService::recordingsDir() + u'/' + name});
}

TEST(TranscriptionService, ExitCodesDecideBetweenLinesAndFailures)
{
    ScriptedEngine engine;
    WindowsTranscriptionService service(engine);
    const QString name = oneSecondRecording(QStringLiteral("rec-1-2.wav"));
    const QString failed = QStringLiteral("No se pudo transcribir la grabación.");
    // Exit 3 fails even when lines were printed. Other non-zero codes fail only when no line
    // arrived: "5\tuno" with exit 1 is a result, while "#500" with exit 2 is a failure because
    // progress is not a line.
    const struct {
        QString script;
        std::vector<TranscriptLine> lines;
        QString error;
    } cases[] = {
        {QStringLiteral("exit 0"), {}, QString()},
        {QStringLiteral("printf '5\\tuno\\n'; exit 3"), {}, kNoRecognizer},
        {QStringLiteral("exit 1"), {}, failed},
        {QStringLiteral("printf '#500\\n'; exit 2"), {}, failed},
        {QStringLiteral("printf '5\\tuno\\n'; exit 1"), {{5, QStringLiteral("uno")}}, QString()},
    };
    for (const auto &c : cases) {
        engine.script = c.script;
        try {
            // The empty progress callback must be accepted even when the script prints a "#" line,
            // as the "#500" case does.
            EXPECT_EQ(wait_task::wait(service.transcribe(name, QStringLiteral("es"), {})), c.lines) << c.script.toStdString();
            // Reached only when nothing was thrown, so a case that expects an error fails here if
            // the service returns lines instead.
            EXPECT_TRUE(c.error.isEmpty()) << c.script.toStdString();
        } catch (const PlatformError &e) {
            EXPECT_EQ(e.code(), "transcribe");
            EXPECT_EQ(e.message(), c.error) << c.script.toStdString();
        }
    }
    // The first two fields leave out the recording's path, which follows the language.
    EXPECT_EQ(engine.jobs.last().section(u' ', 0, 1), QStringLiteral("transcribe es"));

    // Octal 377 is the byte 0xFF, which can't occur in UTF-8. The script exits with 0, so the
    // FormatError comes from the decoding and not from the exit code.
    engine.script = QStringLiteral("printf '1\\t\\377\\n'");
    EXPECT_THROW(wait_task::wait(service.transcribe(name, QStringLiteral("es"), {})), FormatError);
    // Counted after the job above, so the equality at the end shows that a name with the wrong
    // extension is refused before any process starts.
    const int jobs = int(engine.jobs.size());
    try {
        wait_task::wait(service.transcribe(QStringLiteral("rec-1-2.mp3"), QStringLiteral("es"), {}));
        FAIL() << "no error";
    } catch (const FormatError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Grabación inválida"));
    }
    EXPECT_EQ(engine.jobs.size(), jobs);
}

TEST(TranscriptionService, CancelAndReplacementEndWithTheLinesSoFar)
{
    ScriptedEngine engine;
    WindowsTranscriptionService service(engine);
    const QString name = oneSecondRecording(QStringLiteral("rec-1-3.wav"));

    // The first transcription is replaced by a second one: it ends with its
    // lines although it fails, and the second one can still be cancelled.
    engine.script = QStringLiteral("printf '10\\tprimera\\n'; sleep 0.5; exit 1");
    // The outcome is shared with the capture, which fills it in later; the test goes on at once
    // and can start the second transcription while the first is still sleeping.
    auto first = std::make_shared<wait_task::Outcome<std::vector<TranscriptLine>>>();
    (void)wait_task::capture(service.transcribe(name, QStringLiteral("es"), {}), first);
    // `exec` puts sleep in the shell's own process, so ending the child ends sleep too. Without it
    // sleep could live on and hold the output pipe open.
    engine.script = QStringLiteral("printf '20\\tsegunda\\n#800\\n'; exec sleep 30");
    Progress progress;
    auto second = std::make_shared<wait_task::Outcome<std::vector<TranscriptLine>>>();
    (void)wait_task::capture(service.transcribe(name, QStringLiteral("es"), progress.callback()), second);

    ASSERT_TRUE(test_env::waitUntil([&] { return first->done; }, 10000));
    ASSERT_FALSE(first->error);
    EXPECT_EQ(*first->value, (std::vector<TranscriptLine>{{10, QStringLiteral("primera")}}));

    // The script prints "#800" after its line, so a progress call proves that "segunda" has
    // already arrived. Cancelling earlier could end the job with no lines.
    ASSERT_TRUE(test_env::waitUntil([&] { return !progress.calls.empty(); }, 10000));
    service.cancel();
    // The limit is far below the 30 seconds of sleep, so the end can only come from cancel().
    ASSERT_TRUE(test_env::waitUntil([&] { return second->done; }, 5000));
    ASSERT_FALSE(second->error);
    EXPECT_EQ(*second->value, (std::vector<TranscriptLine>{{20, QStringLiteral("segunda")}}));
}

TEST(TranscriptionService, AvailabilityReadsTheTagOrIsUnsupported)
{
    ScriptedEngine engine;
    WindowsTranscriptionService service(engine);
    // Unsupported always goes with an empty tag, also when the engine printed one before failing.
    const TranscriptionAvailability unsupported{QStringLiteral("unsupported"), QString()};
    // Only the first line is read, and it is trimmed: "  en-US \nmore" gives "en-US". Success
    // without a tag counts as unsupported, just like a non-zero exit.
    const struct {
        QString script;
        TranscriptionAvailability result;
    } cases[] = {
        {QStringLiteral("printf '  en-US \\nmore\\n'"), {QStringLiteral("ready"), QStringLiteral("en-US")}},
        {QStringLiteral("exit 0"), unsupported},
        {QStringLiteral("printf 'en-US\\n'; exit 3"), unsupported},
        {QStringLiteral("exit 1"), unsupported},
    };
    for (const auto &c : cases) {
        engine.script = c.script;
        EXPECT_EQ(wait_task::wait(service.available(QStringLiteral("en"))), c.result) << c.script.toStdString();
    }
    EXPECT_EQ(engine.jobs.first(), QStringLiteral("available en"));

    // No program exists at this path, so each job fails at its start. Availability and download
    // turn that into a plain answer, while transcribe lets the ProcessError through.
    SpeechHostEngine missing(QStringLiteral("/nonexistent/velora-speech"));
    WindowsTranscriptionService noEngine(missing);
    EXPECT_EQ(wait_task::wait(noEngine.available(QStringLiteral("en"))), unsupported);
    EXPECT_FALSE(wait_task::wait(noEngine.download(QStringLiteral("en-US"))));
    EXPECT_THROW(wait_task::wait(noEngine.transcribe(oneSecondRecording(QStringLiteral("rec-1-4.wav")),
                                                     QStringLiteral("en-US"), {})),
                 ProcessError);
}

TEST(Dictation, ExitCodesGiveTheTextOrTheSentence)
{
    ScriptedEngine engine;
    // Output lines are joined by single spaces and trimmed. Silence with exit 0 is an empty text
    // and no error. Unlike a transcription, a dictation that exits with 1 loses the words already
    // printed.
    const struct {
        QString script, text, error;
    } cases[] = {
        {QStringLiteral("printf ' hola\\r\\nmundo \\n'"), QStringLiteral("hola mundo"), QString()},
        {QStringLiteral("exit 0"), QString(), QString()},
        {QStringLiteral("exit 3"), QString(), kNoRecognizer},
        {QStringLiteral("printf 'hola\\n'; exit 1"), QString(), kMicrophone},
    };
    for (const auto &c : cases) {
        engine.script = c.script;
        try {
            EXPECT_EQ(wait_task::wait(windows_transcription::dictateOnWindows(QStringLiteral("es"), engine)), c.text);
            EXPECT_TRUE(c.error.isEmpty()) << c.script.toStdString();
        } catch (const PlatformError &e) {
            EXPECT_EQ(e.code(), "dictate");
            EXPECT_EQ(e.message(), c.error) << c.script.toStdString();
        }
    }
    EXPECT_EQ(engine.jobs.first(), QStringLiteral("dictate es"));

    SpeechHostEngine missing(QStringLiteral("/nonexistent/velora-speech"));
    // The failed start reaches the caller as a ProcessError, not as the "dictate" PlatformError
    // that stands for exit codes.
    EXPECT_THROW(wait_task::wait(windows_transcription::dictateOnWindows(QStringLiteral("es"), missing)), ProcessError);
}

TEST(SpeechService, SpeaksTheJoinedPartsAndReportsItsOwnEnd)
{
    ScriptedEngine engine;
    WindowsSpeechService service(engine);
    int done = 0;
    service.onDone([&] { ++done; });

    // Nothing to say: no process at all.
    EXPECT_FALSE(wait_task::wait(service.speak({QString(), QStringLiteral(" \n ")}, QStringLiteral("es"))));
    // Still empty, so blank parts are sorted out before the engine is asked.
    EXPECT_TRUE(engine.jobs.isEmpty());

    // Parts that are not blank go as they are, joined by a full stop and an empty line.
    const QString dir = test_env::freshDir(QStringLiteral("spoken"));
    // `cat` ends only when its input is closed, so this speech finishes only if the text is
    // written and the pipe is then shut.
    engine.script = QStringLiteral("cat > ") + dir + QStringLiteral("/text");
    EXPECT_TRUE(wait_task::wait(service.speak({QStringLiteral(" Uno "), QStringLiteral("  "), QStringLiteral(u"Dos ñ")},
                                              QStringLiteral("es"))));
    EXPECT_EQ(engine.jobs, QStringList{QStringLiteral("speak es")});
    // The file is complete only after `cat` has ended, so the callback has to come before the read
    // below.
    ASSERT_TRUE(test_env::waitUntil([&] { return done == 1; }));
    EXPECT_FALSE(service.speaking());
    QFile spoken(dir + QStringLiteral("/text"));
    ASSERT_TRUE(spoken.open(QIODevice::ReadOnly));
    // " Uno " keeps its spaces, the blank part adds no separator of its own, and ".\n\n" stands
    // between the two that are left.
    EXPECT_EQ(QString::fromUtf8(spoken.readAll()), QStringLiteral(u" Uno .\n\nDos ñ"));

    // A speech that is stopped, or replaced by the next one, runs no callback;
    // one that fails on its own (no voice installed) runs it like any end.
    engine.script = QStringLiteral("exec sleep 30");
    EXPECT_TRUE(wait_task::wait(service.speak({QStringLiteral("uno")}, QStringLiteral("es"))));
    // Starting "dos" ends "uno" while it sleeps; neither that nor the stop() below may raise the
    // count.
    EXPECT_TRUE(wait_task::wait(service.speak({QStringLiteral("dos")}, QStringLiteral("en"))));
    EXPECT_TRUE(service.speaking());
    service.stop();
    EXPECT_FALSE(service.speaking());
    engine.script = QStringLiteral("exit 3");
    EXPECT_TRUE(wait_task::wait(service.speak({QStringLiteral("tres")}, QStringLiteral("es"))));
    // The two ends counted are those of the `cat` speech and of "tres", which exits with 3.
    ASSERT_TRUE(test_env::waitUntil([&] { return done == 2; }));
    // Leaves time for a late callback from "uno" or "dos"; without the pause the test could pass
    // before a wrong third call arrives.
    QTest::qWait(200);
    EXPECT_EQ(done, 2);
}

TEST(SpeechService, AnEngineThatCannotStartIsAPlatformError)
{
    SpeechHostEngine missing(QStringLiteral("/nonexistent/velora-speech"));
    WindowsSpeechService service(missing);
    try {
        wait_task::wait(service.speak({QStringLiteral("hola")}, QStringLiteral("es")));
        FAIL() << "no error";
    } catch (const PlatformError &e) {
        EXPECT_EQ(e.code(), "speech");
        // Here the failed start is turned into the advice about voices, under the code "speech",
        // where dictation and transcription let the ProcessError out.
        EXPECT_EQ(e.message(), platform_advice::noVoice());
    }
    // A failed start must not leave the service marked as speaking.
    EXPECT_FALSE(service.speaking());
}

TEST(SpeechService, SummarySpeechReadsEachSectionsTexts)
{
    // Each entry carries a different defect: blank key points, an entry that is no object, values
    // that are not strings, a list given as a string, and missing fields.
    const json::Value sections = json::parse(R"([
        {"heading": "A", "body": "", "keyPoints": ["B", "  "]},
        "not a section",
        {"body": " Cuerpo ", "keyPoints": [3, null, "C"], "extra": "x"},
        {"heading": 7, "body": "\n", "keyPoints": "D"},
        {"heading": "Solo"}
    ])");
    // Five entries give four texts: the string entry is skipped, but the section with nothing
    // readable stays as an empty string. Kept texts are joined by ". " and not trimmed, hence "
    // Cuerpo . C".
    EXPECT_EQ(speech_service::summarySpeech(sections.as_array()),
              (QStringList{QStringLiteral("A. B"), QStringLiteral(" Cuerpo . C"), QString(), QStringLiteral("Solo")}));
    EXPECT_TRUE(speech_service::summarySpeech(json::Array()).isEmpty());
}
