// The audio service: the command strings it sends for each operation (to a
// scripted sender), what it makes of the replies, the marks kept beside
// running recordings, deletion, and the time format.
#include "audio_service.h"
#include "windows/platform_advice.h"
#include "app_language.h"
#include "windows/windows_audio.h"

#include "core/errors.h"
#include "support/test_env.h"
#include "support/wait_task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <optional>
#include <set>

using wait_task::wait;

namespace {

// The advice of the system the tests run on.
const QString kMicrophone = platform_advice::microphone();
// Every later recorder command addresses the device by the alias given here, so the alias in all
// the recorder strings must match. The scripted sender compares whole commands, so a changed space
// is a different command.
const QString kOpen = QStringLiteral("open new type waveaudio alias velorarec");
// The figures depend on each other: 16000 samples a second × 1 channel × 16 bits (2 bytes) gives
// 32000 bytes a second, and one mono sample takes 2 bytes, the alignment. Changing one means
// working out the others again.
const QString kFormat = QStringLiteral(
    "set velorarec time format ms bitspersample 16 channels 1 samplespersec 16000 bytespersec 32000 alignment 2");
const QString kRecord = QStringLiteral("record velorarec");
const QString kClose = QStringLiteral("close velorarec");

// Makes the parent folder first, because QFile::open does not create folders. Returns the path so
// that a table entry or a declaration can make the file in passing. The tests look only at whether
// the file exists, not at its four bytes.
QString makeFile(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write("RIFF");
    return path;
}

QString inRecordings(const QString &name) { return AudioService::recordingsDir() + QLatin1Char('/') + name; }
// Paths stand in double quotes inside the commands, so expected strings must carry the quotes too.
QString quoted(const QString &text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

// A sender that logs every command and answers from a script: commands in
// `failing` get no reply, status items their entry in `replies`, the rest "".
// A successful save makes the file, as the device would.
class ScriptedMci : public Mci {
public:
    // Held through a shared_ptr because the service takes over the sender: the test keeps this
    // second handle to change the answers and read the log while the service runs.
    struct Script {
        QStringList log;
        // Matched against the whole command text, arguments included.
        std::set<QString> failing;
        // An entry holding nullopt means "no reply", which differs from having no entry: that
        // falls through to the empty reply.
        std::map<QString, std::optional<QString>> replies;
        bool saveMakesFile = true;
        QString recordInto;
    };
    explicit ScriptedMci(std::shared_ptr<Script> script) : _script(std::move(script)) {}

    std::optional<QString> send(const QString &command) override
    {
        // Logged before any answer is chosen, so a command that fails still appears in the log.
        // The device failure test counts on this.
        _script->log << command;
        if (_script->failing.count(command))
            return std::nullopt;
        // Looked up after `failing`, so a command present in both gets no reply.
        if (auto it = _script->replies.find(command); it != _script->replies.end())
            return it->second;
        // The prefix `save velorarec "` is 16 characters long, so mid(16) starts at the path and
        // chopped(1) drops the closing quote.
        if (command.startsWith(QStringLiteral("save velorarec \"")) && _script->saveMakesFile)
            makeFile(command.mid(16).chopped(1));
        return QString();
    }
    void recordInto(const QString &path) override { _script->recordInto = path; }

private:
    std::shared_ptr<Script> _script;
};

// Member order matters: `audio` is built from `script`, and members are initialised in the order
// they are declared.
struct Service {
    std::shared_ptr<ScriptedMci::Script> script = std::make_shared<ScriptedMci::Script>();
    WindowsAudioService audio{std::make_unique<ScriptedMci>(script)};
    // Empties the log as it returns it, so each call gives only the commands sent since the one
    // before.
    QStringList take() { return std::exchange(script->log, {}); }
};

// The sentence of the FormatError a task ends with, or none.
template <class T>
std::optional<QString> errorOf(QCoro::Task<T> task)
{
    // Only a FormatError becomes a value. Any other exception passes through and fails the test,
    // so nullopt means that the task ran to its end.
    try {
        wait(std::move(task));
    } catch (const FormatError &e) {
        return e.message();
    }
    return std::nullopt;
}

// ---- recording ------------------------------------------------------------------

TEST(PlatformAdvice, SendsAPersonOnlyToTheSystemItRunsOnInEitherLanguage)
{
    for (const QString &advice :
         {platform_advice::microphone(), platform_advice::noRecognizer(), platform_advice::noVoice()}) {
        app_language::appLanguage().setValue(QStringLiteral("en"));
        const QString english = app_language::translate(advice);
        // Spanish is set again before the checks, so the English setting does not outlast its own
        // pass of the loop.
        app_language::appLanguage().setValue(QStringLiteral("es"));
        // A translation equal to its source text is taken to mean that the English row is absent.
        EXPECT_NE(english, advice) << "no English row: " << advice.toStdString();
#ifndef Q_OS_WIN
        EXPECT_FALSE(advice.contains(QStringLiteral("Windows"))) << advice.toStdString();
        EXPECT_FALSE(english.contains(QStringLiteral("Windows"))) << english.toStdString();
#endif
    }
}

TEST(AudioServiceRecording, startSendsTheRecorderCommandsAndMarksTheRecordingWithItsOwner)
{
    // The test clock counts microseconds while the service reports milliseconds: ...123'456 µs
    // comes back as ...123 ms, the last three digits cut off.
    test_env::FakeClock clock(1'700'000'000'123'456);
    Service s;
    const QString name = QStringLiteral("rec-10-1.wav");
    EXPECT_EQ(wait(s.audio.start(name, {QStringLiteral("nb-1"), QStringLiteral("pg-2")})), 1'700'000'000'123);
    EXPECT_EQ(s.take(), (QStringList{kOpen, kFormat, kRecord}));
    // None of the three commands names a file, so the target path reaches the sender by this
    // separate call.
    EXPECT_EQ(s.script->recordInto, inRecordings(name));

    // The mark is read from disk while the recording is still running, which shows that start()
    // writes it and does not leave that to stop().
    QFile markFile(audio_service::openMarkPath(name));
    ASSERT_TRUE(markFile.open(QIODevice::ReadOnly));
    const auto mark = audio_service::decodeOpenMark(markFile.readAll());
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->file, name);
    EXPECT_EQ(mark->startedAt, 1'700'000'000'123);
    EXPECT_EQ(mark->owner.notebookId, QStringLiteral("nb-1"));
    EXPECT_EQ(mark->owner.pageId, QStringLiteral("pg-2"));

    clock.advanceMs(1200);
    EXPECT_EQ(wait(s.audio.stop()), 1200);
    // The save has to come before the close: a recorder closed without it loses its recording, as
    // the second-start test shows.
    EXPECT_EQ(s.take(), (QStringList{QStringLiteral("stop velorarec"),
                                     QStringLiteral("save velorarec ") + quoted(inRecordings(name)), kClose}));
    // The mark stays until the library is known to hold the recording.
    EXPECT_TRUE(QFileInfo::exists(audio_service::openMarkPath(name)));
}

TEST(AudioServiceRecording, stopGivesMinusOneForShortUnsavedOrMissingRecordings)
{
    struct Case {
        const char *what;
        qint64 elapsedMs;
        bool saveFails;
        bool fileMade;
        qint64 expected;
    };
    // The first two rows pin the limit: 500 ms is still too short, and 501 ms is the shortest
    // length that is kept. The last two are long enough, so only the failed save or the absent
    // file can give -1.
    const Case cases[] = {
        {"500 ms", 500, false, true, -1},
        {"501 ms", 501, false, true, 501},
        {"save without a reply", 5000, true, true, -1},
        {"no file after saving", 5000, false, false, -1},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        test_env::FakeClock clock(1'700'000'000'000'000);
        Service s;
        // Each case gets its own file name. With a shared one, the file made by the 501 ms case
        // would still be there for the case that needs no file after saving.
        const QString name = QStringLiteral("rec-20-%1.wav").arg(++n);
        s.script->saveMakesFile = c.fileMade;
        if (c.saveFails)
            s.script->failing.insert(QStringLiteral("save velorarec ") + quoted(inRecordings(name)));
        wait(s.audio.start(name));
        clock.advanceMs(c.elapsedMs);
        EXPECT_EQ(wait(s.audio.stop()), c.expected);
        // The recorder is closed in every case.
        EXPECT_EQ(s.take().last(), kClose);
    }
}

TEST(AudioServiceRecording, stopWithNothingRecordingGivesNoneAndSendsNothing)
{
    Service s;
    // None means that nothing was being recorded, unlike -1, which means that a recording ended
    // without a usable file.
    EXPECT_EQ(wait(s.audio.stop()), std::nullopt);
    EXPECT_TRUE(s.take().isEmpty());
}

TEST(AudioServiceRecording, aDeviceFailureClosesTheRecorderAndRaisesTheMicrophoneSentence)
{
    // Listed in the order start() sends them, so the index of the failing command also tells how
    // many were sent before it.
    const QString commands[] = {kOpen, kFormat, kRecord};
    for (int failing = 0; failing < 3; ++failing) {
        SCOPED_TRACE(failing);
        Service s;
        const QString name = QStringLiteral("rec-30-%1.wav").arg(failing);
        s.script->failing.insert(commands[failing]);
        EXPECT_EQ(errorOf(s.audio.start(name)), kMicrophone);
        // Takes the commands up to and including the failing one. With failing = 1 that is open
        // and format, followed by the close. The close is expected even when the open itself
        // failed.
        QStringList expected(commands, commands + failing + 1);
        expected << kClose;
        EXPECT_EQ(s.take(), expected);
        // A mark left here would stand for a recording that never began.
        EXPECT_FALSE(QFileInfo::exists(audio_service::openMarkPath(name)));
        EXPECT_EQ(wait(s.audio.stop()), std::nullopt); // still not recording
    }
}

TEST(AudioServiceRecording, aSecondStartDropsTheRunningRecordingUnsaved)
{
    Service s;
    wait(s.audio.start(QStringLiteral("rec-40-1.wav")));
    // Drops the first start's commands, so the next comparison sees only the second start.
    s.take();
    wait(s.audio.start(QStringLiteral("rec-40-2.wav")));
    // The running recorder gets a close with no stop or save before it, and its mark goes as well;
    // only the new recording keeps one.
    EXPECT_EQ(s.take(), (QStringList{kClose, kOpen, kFormat, kRecord}));
    EXPECT_FALSE(QFileInfo::exists(audio_service::openMarkPath(QStringLiteral("rec-40-1.wav"))));
    EXPECT_TRUE(QFileInfo::exists(audio_service::openMarkPath(QStringLiteral("rec-40-2.wav"))));
}

TEST(AudioServiceRecording, aBadNameFailsBeforeAnyCommand)
{
    Service s;
    // One name has an extension that is not recorded or played here, one climbs out of the folder,
    // and one lacks the numbered form. Deletion does accept .m4a, so the two checks differ.
    for (const QString &name : {QStringLiteral("rec-1-2.m4a"), QStringLiteral("../rec-1-2.wav"), QStringLiteral("x.wav")}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(errorOf(s.audio.start(name)), QStringLiteral("Grabación inválida"));
        EXPECT_EQ(errorOf(s.audio.play(name, 0)), QStringLiteral("Grabación inválida"));
        EXPECT_EQ(errorOf(s.audio.path(name)), QStringLiteral("Grabación inválida"));
    }
    // Checked once after the loop, so it covers all three operations for all three names.
    EXPECT_TRUE(s.take().isEmpty());
    // path() only builds the location: this test makes no such file, yet the answer is given.
    EXPECT_EQ(wait(s.audio.path(QStringLiteral("rec-1-2.wav"))), inRecordings(QStringLiteral("rec-1-2.wav")));
}

// ---- playback -------------------------------------------------------------------

TEST(AudioServicePlayback, opensOncePlaysFromThePositionAndReadsTheStatus)
{
    Service s;
    const QString a = QStringLiteral("rec-50-1.wav");
    const QString b = QStringLiteral("rec-50-2.wav");
    // With no file open, status() gives the default value without asking the device.
    EXPECT_EQ(wait(s.audio.status()), PlaybackStatus{});
    wait(s.audio.pause());
    EXPECT_TRUE(s.take().isEmpty()) << "nothing open: no command";

    // A negative position is raised to 0, so -300 plays from the start.
    wait(s.audio.play(a, -300));
    EXPECT_EQ(s.take(), (QStringList{QStringLiteral("open ") + quoted(inRecordings(a)) +
                                         QStringLiteral(" type waveaudio alias veloraplay"),
                                     QStringLiteral("set veloraplay time format milliseconds"),
                                     QStringLiteral("play veloraplay from 0")}));
    // The same file is still open, so neither the open nor the time format is sent again.
    wait(s.audio.play(a, 1500));
    EXPECT_EQ(s.take(), QStringList{QStringLiteral("play veloraplay from 1500")});

    auto &replies = s.script->replies;
    replies[QStringLiteral("status veloraplay position")] = QStringLiteral("1200");
    replies[QStringLiteral("status veloraplay mode")] = QStringLiteral("playing");
    replies[QStringLiteral("status veloraplay length")] = QStringLiteral("3000");
    // The fields are length, playing and position, which is not the order in which the device is
    // asked.
    EXPECT_EQ(wait(s.audio.status()), (PlaybackStatus{3000, true, 1200}));
    EXPECT_EQ(s.take(), (QStringList{QStringLiteral("status veloraplay position"), QStringLiteral("status veloraplay mode"),
                                     QStringLiteral("status veloraplay length")}));
    // Unusable replies fall back instead of raising an error: text that is no number and an absent
    // reply both count as 0, and the mode must equal "playing" exactly, so a trailing space means
    // not playing.
    replies[QStringLiteral("status veloraplay position")] = QStringLiteral("abc");
    replies[QStringLiteral("status veloraplay mode")] = QStringLiteral("playing ");
    replies[QStringLiteral("status veloraplay length")] = std::nullopt;
    EXPECT_EQ(wait(s.audio.status()), (PlaybackStatus{0, false, 0}));
    s.take();

    wait(s.audio.pause());
    EXPECT_EQ(s.take(), QStringList{QStringLiteral("pause veloraplay")});
    // Both files would use the alias veloraplay, so the first is closed before the second is
    // opened.
    wait(s.audio.play(b, 20));
    EXPECT_EQ(s.take(), (QStringList{QStringLiteral("close veloraplay"),
                                     QStringLiteral("open ") + quoted(inRecordings(b)) +
                                         QStringLiteral(" type waveaudio alias veloraplay"),
                                     QStringLiteral("set veloraplay time format milliseconds"),
                                     QStringLiteral("play veloraplay from 20")}));
}

TEST(AudioServicePlayback, aFileThatCannotBeOpenedLeavesNothingOpen)
{
    Service s;
    const QString a = QStringLiteral("rec-60-1.wav");
    const QString b = QStringLiteral("rec-60-2.wav");
    wait(s.audio.play(a, 0));
    // Only the open of the second file fails; the first has already been opened under the same
    // alias.
    s.script->failing.insert(QStringLiteral("open ") + quoted(inRecordings(b)) +
                             QStringLiteral(" type waveaudio alias veloraplay"));
    s.take();
    EXPECT_EQ(errorOf(s.audio.play(b, 0)), QStringLiteral("No se pudo abrir la grabación."));
    EXPECT_EQ(s.take().first(), QStringLiteral("close veloraplay"));
    // The first file was closed and the second never opened, so status() must not go on to ask the
    // device about either.
    EXPECT_EQ(wait(s.audio.status()), PlaybackStatus{});
    EXPECT_TRUE(s.take().isEmpty());
}

// ---- deletion -------------------------------------------------------------------

TEST(AudioServiceDelete, deletesARecordingOfEitherStoredExtensionWithItsMark)
{
    for (const QString &name : {QStringLiteral("rec-1717171717171717-5.wav"), QStringLiteral("rec-1717171717171717-6.m4a")}) {
        SCOPED_TRACE(name.toStdString());
        const QString path = makeFile(inRecordings(name));
        const QString mark = makeFile(audio_service::openMarkPath(name));
        // A second recording in the same folder shows that deletion removes the named file and not
        // its neighbours.
        const QString neighbour = makeFile(inRecordings(QStringLiteral("rec-1-1.wav")));
        EXPECT_EQ(errorOf(AudioService::instance().deleteRecording(name)), std::nullopt);
        EXPECT_FALSE(QFileInfo::exists(path));
        EXPECT_FALSE(QFileInfo::exists(mark));
        EXPECT_TRUE(QFileInfo::exists(neighbour));
    }
}

TEST(AudioServiceDelete, closesTheFileOpenForPlaybackAndAcceptsAMissingFile)
{
    Service s;
    const QString name = QStringLiteral("rec-70-1.wav");
    const QString path = makeFile(inRecordings(name));
    wait(s.audio.play(name, 0));
    s.take();
    // Deletion must release the file held for playback as well as remove it, so a close is
    // expected and status() then finds nothing open.
    EXPECT_EQ(errorOf(s.audio.deleteRecording(name)), std::nullopt);
    EXPECT_EQ(s.take(), QStringList{QStringLiteral("close veloraplay")});
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(wait(s.audio.status()), PlaybackStatus{});
    // Deleting again succeeds although the file is gone, and sends nothing because playback is
    // already closed.
    EXPECT_EQ(errorOf(s.audio.deleteRecording(name)), std::nullopt);
    EXPECT_TRUE(s.take().isEmpty());
}

TEST(AudioServiceDelete, refusesANameOutsideThePatternBeforeTouchingTheDisk)
{
    // Every name points at a file that exists, so a missing check would delete it.
    const QString home = test_env::home();
    const QString dir = AudioService::recordingsDir();
    struct Case {
        QString name;
        QString target;
    };
    // The newline row catches a pattern ending in `$`, which also matches before a final newline.
    // The upper-case row catches a match that ignores case. The empty name would lead to the
    // recordings folder itself, so the folder is its target.
    const Case cases[] = {
        {QStringLiteral("../victim"), makeFile(home + QStringLiteral("/victim"))},
        {QStringLiteral("../rec-1-2.wav"), makeFile(home + QStringLiteral("/rec-1-2.wav"))},
        {QStringLiteral("rec-1-2.wav\n"), makeFile(dir + QStringLiteral("/rec-1-2.wav\n"))},
        {QStringLiteral("rec-1-2.mp3"), makeFile(dir + QStringLiteral("/rec-1-2.mp3"))},
        {QStringLiteral("rec-1.wav"), makeFile(dir + QStringLiteral("/rec-1.wav"))},
        {QStringLiteral("REC-1-2.wav"), makeFile(dir + QStringLiteral("/REC-1-2.wav"))},
        {QStringLiteral(""), dir},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(errorOf(AudioService::instance().deleteRecording(c.name)), QStringLiteral("Grabación inválida"));
        EXPECT_TRUE(QFileInfo::exists(c.target));
    }
}

// ---- time format ----------------------------------------------------------------

TEST(AudioServiceTime, formatsMinutesBelowAnHourAndHoursFromOne)
{
    // Milliseconds are cut off, not rounded: 599999 stays at 9:59. The leading unit is not padded,
    // but minutes are once hours appear: 3723000 ms is 3600 + 120 + 3 seconds, giving 1:02:03.
    const std::pair<qint64, const char *> cases[] = {
        {0, "0:00"},         {999, "0:00"},          {65000, "1:05"},          {599999, "9:59"},
        {3599999, "59:59"},  {3600000, "1:00:00"},   {3723000, "1:02:03"},     {36000000, "10:00:00"},
    };
    for (const auto &[ms, text] : cases)
        EXPECT_EQ(audio_service::formatAudioTime(ms), QString::fromUtf8(text)) << ms;
}

} // namespace
