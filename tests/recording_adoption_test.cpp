// Recordings cut short by a crash: a recording process killed mid-class leaves
// a playable file that the next start adopts into its notebook, and the
// adoption's choices for every kind of mark it can find.
#include "recording_adoption.h"

#include "audio_service.h"
#include "controller.h"
#include "storage.h"
#include "trash.h"
#include "windows/wav_file.h"

#include "support/alsa_device.h"
#include "support/test_env.h"
#include "support/wait_task.h"
#include "build_paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>

using wait_task::wait;

namespace {

constexpr int kBytesPerMs = 32;

QString inRecordings(const QString &name) { return AudioService::recordingsDir() + QLatin1Char('/') + name; }

// A library on a real store with two notebooks of one page each.
struct Library2 {
    QString dir = test_env::freshDir(QStringLiteral("library")) + QStringLiteral("/library");
    std::shared_ptr<FileLibraryStore> store = FileLibraryStore::at(dir);
    std::unique_ptr<NotesController> controller;
    Library2()
    {
        QDir(AudioService::recordingsDir()).removeRecursively();
        controller = std::make_unique<NotesController>(store, wait(store->load()));
        controller->addNotebook(QStringLiteral("Física"), 0xFF336699, std::nullopt);
        controller->addNotebook(QStringLiteral("Historia"), 0xFF996633, std::nullopt);
        wait(controller->flush());
    }
    Notebook &book(int i) { return *controller->library().notebooks[size_t(i)]; }
    Library reload() { return wait(FileLibraryStore::at(dir)->load()); }
};

// A recording file of `ms` of sound whose header declares `declaredMs`, with its mark.
void leaveRecording(const QString &name, qint64 ms, qint64 declaredMs, qint64 startedAt, RecordingOwner owner)
{
    const auto head = wav_file::header({}, std::uint32_t(declaredMs * kBytesPerMs));
    QFile f(inRecordings(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char *>(head.data()), head.size());
    f.write(alsa_device::testSignal(int(ms * 16)));
    QFile mark(audio_service::openMarkPath(name));
    ASSERT_TRUE(mark.open(QIODevice::WriteOnly));
    mark.write(audio_service::encodeOpenMark({name, startedAt, std::move(owner)}));
}

TEST(RecordingAdoption, aRecordingProcessKilledMidClassLeavesAPlayableFileThatTheNextStartAdopts)
{
    const QByteArray input = alsa_device::testSignal(16000 * 12);
    alsa_device::TestDevice device(test_env::freshDir(QStringLiteral("alsa")), input);
    Library2 lib;
    Notebook &book = lib.book(1);
    const QString name = QStringLiteral("rec-1700000000000000-7.wav");

    QProcess child;
    child.setProcessEnvironment(QProcessEnvironment::systemEnvironment()); // VELORA_HOME and the device
    child.start(QString::fromUtf8(VELORA_AUDIO_CHILD), {name, book.id, book.pages.front()->id});
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_TRUE(test_env::waitUntil([&] { return child.canReadLine() || child.state() != QProcess::Running; }, 20000));
    const QByteArray line = child.readLine().trimmed();
    ASSERT_TRUE(line.startsWith("recording ")) << line.toStdString() << child.readAllStandardError().toStdString();
    const qint64 startedAt = line.mid(10).toLongLong();
    QElapsedTimer clock;
    clock.start();
    test_env::waitUntil([] { return false; }, 2000);
    ::kill(pid_t(child.processId()), SIGKILL);
    const qint64 elapsed = clock.elapsed();
    ASSERT_TRUE(child.waitForFinished(10000));

    // The file opens as a WAV file and holds about the two seconds recorded.
    const QByteArray file = alsa_device::fileBytes(inRecordings(name));
    const std::optional<wav_file::Layout> layout = alsa_device::wavLayout(file);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->format.rate, 16000);
    EXPECT_EQ(layout->dataOffset, 44);
    const qint64 soundMs = layout->presentBytes / kBytesPerMs;
    // All that was recorded up to the kill, less what the device still held.
    EXPECT_GE(soundMs, elapsed - 700);
    EXPECT_LE(soundMs, elapsed + 1000);
    EXPECT_GE(layout->declaredBytes, layout->presentBytes - 1000 * kBytesPerMs) << "header far behind the sound";
    EXPECT_TRUE(file.mid(44) == input.left(file.size() - 44));

    EXPECT_EQ(wait(recording_adoption::adoptInterrupted(*lib.controller)), 1);
    ASSERT_EQ(book.recordings.size(), 1u);
    EXPECT_EQ(book.recordings[0].file, name);
    EXPECT_EQ(book.recordings[0].startedAt.millis(), startedAt);
    EXPECT_EQ(book.recordings[0].durationMs, soundMs);
    EXPECT_TRUE(lib.book(0).recordings.empty());
    const Library saved = lib.reload();
    ASSERT_EQ(saved.notebooks[1]->recordings.size(), 1u);
    EXPECT_EQ(saved.notebooks[1]->recordings[0].file, name);
    EXPECT_FALSE(QFileInfo::exists(audio_service::openMarkPath(name)));
    const std::optional<wav_file::Layout> mended = alsa_device::wavLayout(alsa_device::fileBytes(inRecordings(name)));
    ASSERT_TRUE(mended);
    EXPECT_EQ(mended->declaredBytes, mended->presentBytes);

    // A second start finds nothing more to adopt.
    EXPECT_EQ(wait(recording_adoption::adoptInterrupted(*lib.controller)), 0);
    EXPECT_EQ(book.recordings.size(), 1u);
}

TEST(RecordingAdoption, addsOnlyWhatTheLibraryLacksAndDropsWhatCannotBeKept)
{
    Library2 lib;
    Notebook &physics = lib.book(0);
    Notebook &history = lib.book(1);
    const QString page = physics.pages.front()->id;
    const qint64 t = 1'700'000'000'000;

    // A recording the notebook already holds, and one in the trash.
    AudioRecording held;
    held.file = QStringLiteral("rec-1-1.wav");
    held.startedAt = core::DateTime::fromMicros(t * 1000);
    held.durationMs = 4000;
    AudioRecording trashed = held;
    trashed.id = models::newId();
    trashed.file = QStringLiteral("rec-1-2.wav");
    physics.recordings = {held, trashed};
    (void)Trash::trashRecording(*lib.controller, physics, physics.recordings[1]);
    ASSERT_EQ(physics.recordings.size(), 1u);
    wait(lib.controller->flush());

    leaveRecording(held.file, 4000, 4000, t, {physics.id, page});
    leaveRecording(trashed.file, 4000, 4000, t, {physics.id, page});
    // The page decides the notebook; the header is behind the sound.
    leaveRecording(QStringLiteral("rec-2-1.wav"), 3000, 1000, t - 60000, {history.id, page});
    // The page is gone: the notebook it began in.
    leaveRecording(QStringLiteral("rec-2-2.wav"), 1500, 1500, t + 5000, {history.id, QStringLiteral("gone")});
    // Too short to keep.
    leaveRecording(QStringLiteral("rec-3-1.wav"), 600, 600, t, {physics.id, page});
    // Neither notebook nor page exists any more: left for a later start.
    leaveRecording(QStringLiteral("rec-4-1.wav"), 2000, 2000, t, {QStringLiteral("x"), QStringLiteral("y")});
    // A mark without its file, and one that is not a mark.
    {
        QFile mark(audio_service::openMarkPath(QStringLiteral("rec-5-1.wav")));
        ASSERT_TRUE(mark.open(QIODevice::WriteOnly));
        mark.write(audio_service::encodeOpenMark({QStringLiteral("rec-5-1.wav"), t, {physics.id, page}}));
        QFile junk(audio_service::openMarkPath(QStringLiteral("rec-6-1.wav")));
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        junk.write("{\"file\":\"../rec-6-1.wav\",\"startedAt\":1}");
    }

    EXPECT_EQ(wait(recording_adoption::adoptInterrupted(*lib.controller)), 2);

    ASSERT_EQ(physics.recordings.size(), 2u);
    EXPECT_EQ(physics.recordings[0].file, QStringLiteral("rec-2-1.wav")) << "kept oldest first";
    EXPECT_EQ(physics.recordings[0].durationMs, 3000);
    EXPECT_EQ(physics.recordings[0].startedAt.millis(), t - 60000);
    EXPECT_EQ(physics.recordings[1].file, held.file);
    ASSERT_EQ(history.recordings.size(), 1u);
    EXPECT_EQ(history.recordings[0].file, QStringLiteral("rec-2-2.wav"));
    EXPECT_EQ(history.recordings[0].durationMs, 1500);
    EXPECT_EQ(lib.controller->library().trash.size(), 1u);
    EXPECT_EQ(lib.reload().notebooks[1]->recordings.size(), 1u);

    const std::optional<wav_file::Layout> mended = alsa_device::wavLayout(alsa_device::fileBytes(inRecordings(QStringLiteral("rec-2-1.wav"))));
    ASSERT_TRUE(mended);
    EXPECT_EQ(mended->declaredBytes, 3000 * kBytesPerMs);

    struct Left {
        const char *name;
        bool file;
        bool mark;
    };
    const Left left[] = {
        {"rec-1-1.wav", true, false}, {"rec-1-2.wav", true, false}, {"rec-2-1.wav", true, false},
        {"rec-2-2.wav", true, false}, {"rec-3-1.wav", false, false}, {"rec-4-1.wav", true, true},
        {"rec-5-1.wav", false, false}, {"rec-6-1.wav", false, false},
    };
    for (const Left &l : left) {
        SCOPED_TRACE(l.name);
        EXPECT_EQ(QFileInfo::exists(inRecordings(QString::fromUtf8(l.name))), l.file);
        EXPECT_EQ(QFileInfo::exists(audio_service::openMarkPath(QString::fromUtf8(l.name))), l.mark);
    }
}

} // namespace
