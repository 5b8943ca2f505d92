// Class recording in the editor, on the real audio service over the paced
// ALSA test device: the notice asked once per run, short recordings dropped
// with their file, kept ones saved with the library, the player bar with its
// clock and fade window, playing a tapped stroke, moving recordings to the
// trash, and an editor closing while it records.
#include "screens/editor/class_recording.h"
#include "screens/editor/recording_controls.h"
#include "windows/mci_alsa.h"
#include "windows/wav_file.h"
#include "windows/windows_audio.h"

#include "controller.h"
#include "core/clock.h"
#include "storage.h"
#include "support/alsa_device.h"
#include "support/library_samples.h"
#include "support/test_env.h"
#include "support/wait_task.h"
#include "ui/components/app_slider.h"
#include "screens/trash/trash_screen.h"
#include "ui/components/snack_bar.h"
#include "ui/components/text_button.h"
#include "ui/overlay_host.h"
#include "ui/widget_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using wait_task::wait;

namespace {

constexpr int kBytesPerMs = 32;

QString inRecordings(const QString &name) { return AudioService::recordingsDir() + QLatin1Char('/') + name; }

void pause(int ms) { test_env::waitUntil([] { return false; }, ms); }

void tap(QWidget *w)
{
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

struct ClassRecordingTest : UiTest {
    QByteArray input = alsa_device::testSignal(16000 * 12);
    std::unique_ptr<alsa_device::TestDevice> device;
    std::unique_ptr<WindowsAudioService> audio;
    std::unique_ptr<NotesController> controller;
    NotebookPtr notebook;
    QString directory;
    QStringList messages;
    // What the delete confirmation answers, and the titles it was asked with.
    bool confirmAnswer = true;
    QStringList confirmTitles;

    void SetUp() override
    {
        UiTest::SetUp();
        ClassRecording::setConsented(false);
        device = std::make_unique<alsa_device::TestDevice>(test_env::freshDir(QStringLiteral("alsa")), input);
        audio = std::make_unique<WindowsAudioService>(std::make_unique<AlsaMci>());
        directory = test_env::freshDir(QStringLiteral("library"));
        Library library = Library::empty();
        notebook = library_samples::makeNotebook(QStringLiteral("Física"), 2);
        library.notebooks.push_back(notebook);
        controller = std::make_unique<NotesController>(FileLibraryStore::at(directory), std::move(library));
    }
    void TearDown() override
    {
        core::clock::setNowForTests({});
        window.reset(); // editors go first, then what they stand on
        controller.reset();
        audio.reset();
        device.reset();
        ClassRecording::setConsented(false);
        UiTest::TearDown();
    }

    // An editor's recording controller, a child of the window.
    ClassRecording *editor(std::function<void()> playerOpened = {})
    {
        ClassRecording::Host host;
        host.context = window.get();
        host.pageId = [nb = notebook] { return nb->pages.front()->id; };
        host.showMessage = [this](const QString &text) { messages << text; };
        host.confirmDelete = [this](QWidget *, QString title, QString) -> QCoro::Task<bool> {
            confirmTitles << title;
            co_return confirmAnswer;
        };
        host.playerOpened = std::move(playerOpened);
        host.trashed = [this](const std::optional<json::Object> &entry) {
            trash_screen::showTrashed(window.get(), *controller, entry);
        };
        return new ClassRecording(*controller, notebook, host, *audio, window.get());
    }

    // A recording of `ms` of the test signal, already in the notebook.
    AudioRecording addRecording(const QString &file, qint64 startMs, qint64 ms)
    {
        EXPECT_TRUE(alsa_device::writeWav(inRecordings(file), input.left(ms * kBytesPerMs)));
        AudioRecording r;
        r.file = file;
        r.startedAt = core::DateTime::fromMicros(startMs * 1000);
        r.durationMs = ms;
        notebook->recordings.push_back(r);
        return r;
    }

    // Puts a control into the window as the editor's layouts do: shown
    // unless it hid itself.
    template<class W>
    W *put(W *w, QRect geometry)
    {
        w->setParent(window.get());
        w->setGeometry(geometry);
        if (!w->testAttribute(Qt::WA_WState_ExplicitShowHide))
            w->show();
        return w;
    }

    QWidget *consentButton(const char *name)
    {
        return shownChild(window.get(), QString::fromLatin1(name));
    }
};

TEST_F(ClassRecordingTest, theNoticeIsAskedOnceAShortRecordingIsDroppedAndALongerOneSaved)
{
    ClassRecording *first = editor();
    auto *record = put(new RecordControl(*first), QRect(0, 0, 120, 48));
    auto *listen = put(new ListenControl(*first), QRect(130, 0, 48, 48));
    EXPECT_EQ(record->toolTip(), QStringLiteral("Grabar la clase"));
    EXPECT_FALSE(listen->isVisible());

    // The recorded length comes from the clock, which the test moves: the
    // rule does not depend on how busy the machine is.
    qint64 nowMs = 1'710'000'000'000;
    core::clock::setNowForTests([&nowMs] { return nowMs * 1000; });

    // Cancelled: nothing records and the notice comes again.
    tap(record);
    tap(consentButton("record-consent-cancel"));
    settle();
    EXPECT_FALSE(first->recording());
    EXPECT_FALSE(ClassRecording::consented());
    tap(record);
    tap(consentButton("record-consent-accept"));
    ASSERT_TRUE(test_env::waitUntil([&] { return first->recording(); }));
    const QString dropped = *first->_recordingName();
    EXPECT_TRUE(audio_service::isRecordingName(dropped));
    EXPECT_TRUE(QFileInfo::exists(inRecordings(dropped)));
    EXPECT_EQ(record->toolTip(), QStringLiteral("Detener grabación"));
    EXPECT_TRUE(first->clockRunning());

    // 800 ms: dropped, its file deleted, nothing added.
    nowMs += 800;
    tap(record);
    ASSERT_TRUE(test_env::waitUntil([&] { return !first->recording(); }));
    EXPECT_EQ(std::exchange(messages, {}), QStringList{QStringLiteral("La grabación estaba vacía y no se guardó.")});
    EXPECT_TRUE(test_env::waitUntil([&] { return !QFileInfo::exists(inRecordings(dropped)); }));
    EXPECT_TRUE(notebook->recordings.empty());
    EXPECT_FALSE(first->clockRunning());

    // Another editor of the same run asks no more; the elapsed time runs on
    // the control, and the listen control stays hidden while recording.
    delete first;
    ClassRecording *second = editor();
    auto *record2 = put(new RecordControl(*second), QRect(0, 60, 120, 48));
    auto *listen2 = put(new ListenControl(*second), QRect(130, 60, 48, 48));
    const int changesBefore = controller->changeCount();
    tap(record2);
    tap(record2); // a second tap while the start is on its way starts nothing more:
                  // the one recording kept names the file that holds the sound
    ASSERT_TRUE(test_env::waitUntil([&] { return second->recording(); }, 2000));
    EXPECT_EQ(shownChild(window.get(), QStringLiteral("record-consent")), nullptr);
    const qint64 startMs = second->_recordingStart()->millis();
    EXPECT_EQ(startMs, nowMs);
    EXPECT_EQ(record2->shownTime(), QStringLiteral("0:00"));
    nowMs += 1000;
    ASSERT_TRUE(test_env::waitUntil([&] { return record2->shownTime() == QStringLiteral("0:01"); }));
    EXPECT_FALSE(listen2->isVisible());
    tap(record2);
    ASSERT_TRUE(test_env::waitUntil([&] { return !notebook->recordings.empty(); }));
    const AudioRecording kept = notebook->recordings.back();
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
    EXPECT_TRUE(audio_service::isRecordingName(kept.file));
    EXPECT_EQ(kept.durationMs, 1000); // exactly a second is kept
    EXPECT_EQ(kept.startedAt.millis(), startMs);
    EXPECT_GT(controller->changeCount(), changesBefore);
    EXPECT_TRUE(listen2->isVisible());
    EXPECT_EQ(record2->shownTime(), QString());
    EXPECT_EQ(QDir(AudioService::recordingsDir()).entryList({QStringLiteral("*.wav")}), QStringList{kept.file});

    // The library on disk holds it, and its file is a WAV file.
    wait(controller->flush());
    const Library stored = wait(FileLibraryStore::at(directory)->load());
    ASSERT_EQ(stored.notebooks.size(), 1u);
    ASSERT_EQ(stored.notebooks[0]->recordings.size(), 1u);
    EXPECT_EQ(stored.notebooks[0]->recordings[0], kept);
    EXPECT_TRUE(alsa_device::wavLayout(alsa_device::fileBytes(inRecordings(kept.file))));
}

TEST_F(ClassRecordingTest, thePlayerPlaysWithTheClockFadesTheInkAheadAndStopsAtTheEnd)
{
    const qint64 t0 = 1'700'000'000'000;
    const AudioRecording older = addRecording(QStringLiteral("rec-1-1.wav"), t0, 4000);
    const AudioRecording newest = addRecording(QStringLiteral("rec-1-2.wav"), t0 + 60000, 2000);
    int opened = 0;
    ClassRecording *rec = editor([&] { ++opened; });
    auto *bar = put(new PlayerBar(*rec), QRect(0, 200, 700, 80));
    auto *listen = put(new ListenControl(*rec), QRect(0, 0, 48, 48));
    EXPECT_FALSE(bar->isVisible());

    // Opening shows the newest recording at 0 with all ink solid.
    tap(listen);
    settle();
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(rec->_listening());
    EXPECT_TRUE(bar->isVisible());
    ASSERT_TRUE(rec->_playerRecording());
    EXPECT_EQ(rec->_playerRecording()->id, newest.id);
    EXPECT_EQ(rec->_playerStatus(), (PlaybackStatus{2000, false, 0}));
    EXPECT_EQ(bar->shownPosition(), QStringLiteral("0:00"));
    EXPECT_EQ(bar->shownDuration(), QStringLiteral("0:02"));
    EXPECT_TRUE(bar->shownLabel().endsWith(QStringLiteral(" · 0:02 · Toca un trazo para escuchar ese momento")));
    EXPECT_TRUE(shownChild(bar, QStringLiteral("player-choose")));
    EXPECT_EQ(rec->fade(), std::nullopt);
    EXPECT_FALSE(rec->clockRunning());

    // Play: the clock reads the device's position as it advances, and the
    // fade window starts at the moment being played.
    tap(shownChild(bar, QStringLiteral("player-play")));
    ASSERT_TRUE(test_env::waitUntil([&] { return rec->_playerStatus().playing; }));
    EXPECT_TRUE(rec->clockRunning());
    ASSERT_TRUE(test_env::waitUntil([&] { return rec->_playerStatus().position >= 600; }, 10000));
    const auto fade = rec->fade();
    ASSERT_TRUE(fade);
    EXPECT_EQ(fade->first, t0 + 60000 + rec->_playerStatus().position);
    EXPECT_EQ(fade->second, t0 + 62000);
    EXPECT_EQ(bar->slider()->value(), rec->_playerStatus().position);

    // Pause keeps the window; the clock stops.
    tap(shownChild(bar, QStringLiteral("player-play")));
    ASSERT_TRUE(test_env::waitUntil([&] { return !rec->_playerStatus().playing; }));
    EXPECT_FALSE(rec->clockRunning());
    const qint64 heldAt = rec->_playerStatus().position;
    pause(400);
    EXPECT_EQ(rec->_playerStatus().position, heldAt);
    EXPECT_TRUE(rec->fade());

    // Dragged while paused, the slider moves the shown time and keeps it
    // for the next play.
    AppSlider *slider = bar->slider();
    const QPoint from = slider->thumbCenter().toPoint();
    const QPoint to(int(slider->width() * 0.75), from.y());
    QTest::mousePress(slider, Qt::LeftButton, {}, from);
    QTest::mouseMove(slider, to);
    QTest::mouseRelease(slider, Qt::LeftButton, {}, to);
    EXPECT_FALSE(rec->_playerStatus().playing);
    EXPECT_NEAR(double(rec->_playerStatus().position), 1500.0, 150.0);
    EXPECT_EQ(bar->shownPosition(), QStringLiteral("0:01"));
    EXPECT_FALSE(wait(audio->status()).playing);

    // Played on from there, it reaches the end: the clock stops and the bar
    // offers play again, which starts over from 0.
    tap(shownChild(bar, QStringLiteral("player-play")));
    ASSERT_TRUE(test_env::waitUntil([&] { return rec->_playerStatus().playing; }));
    const qint64 resumedAt = wait(audio->status()).position;
    EXPECT_GE(resumedAt, 1450) << "did not resume from the dragged position";
    EXPECT_LE(resumedAt, 2000);
    ASSERT_TRUE(test_env::waitUntil([&] { return !rec->_playerStatus().playing; }, 10000))
        << "player " << rec->_playerStatus().position << " clock " << rec->clockRunning() << " device "
        << wait(audio->status()).position << (wait(audio->status()).playing ? " playing" : " stopped");
    EXPECT_FALSE(rec->clockRunning());
    EXPECT_EQ(rec->_playerStatus().position, 2000);
    EXPECT_EQ(bar->shownPosition(), QStringLiteral("0:02"));
    EXPECT_EQ(shownChild(bar, QStringLiteral("player-play"))->toolTip(), QStringLiteral("Reproducir"));
    tap(shownChild(bar, QStringLiteral("player-play")));
    ASSERT_TRUE(test_env::waitUntil([&] { return rec->_playerStatus().playing; }));
    EXPECT_LT(rec->_playerStatus().position, 1500);

    // Closing while playing pauses; reopening keeps the chosen recording at 0.
    tap(shownChild(bar, QStringLiteral("player-close")));
    ASSERT_TRUE(test_env::waitUntil([&] { return !rec->_playerStatus().playing; }));
    EXPECT_FALSE(bar->isVisible());
    EXPECT_FALSE(rec->clockRunning());
    EXPECT_FALSE(wait(audio->status()).playing);
    tap(listen);
    EXPECT_EQ(rec->_playerRecording()->id, newest.id);
    EXPECT_EQ(rec->_playerStatus(), (PlaybackStatus{2000, false, 0}));
    EXPECT_EQ(rec->fade(), std::nullopt);

    // Choosing the other recording while playing pauses and shows it at 0.
    tap(shownChild(bar, QStringLiteral("player-play")));
    ASSERT_TRUE(test_env::waitUntil([&] { return rec->_playerStatus().playing; }));
    tap(shownChild(bar, QStringLiteral("player-choose")));
    tap(shownChild(window.get(), QStringLiteral("player-recording-") + older.id));
    ASSERT_TRUE(test_env::waitUntil([&] { return rec->_playerRecording()->id == older.id; }));
    EXPECT_EQ(rec->_playerStatus(), (PlaybackStatus{4000, false, 0}));
    EXPECT_FALSE(wait(audio->status()).playing);
    EXPECT_EQ(bar->shownDuration(), QStringLiteral("0:04"));
}

TEST_F(ClassRecordingTest, aTappedStrokePlaysTheNewestRecordingThatHoldsIt)
{
    const qint64 t0 = 1'700'000'000'000;
    const AudioRecording older = addRecording(QStringLiteral("rec-2-1.wav"), t0, 11000);
    const AudioRecording newer = addRecording(QStringLiteral("rec-2-2.wav"), t0 + 5000, 6000);
    ClassRecording *rec = editor();
    wait(rec->_toggleListening());

    struct Case {
        const char *what;
        qint64 at;                // the stroke's first point time
        const AudioRecording *in; // none: in no recording
        qint64 from;
    };
    const Case cases[] = {
        {"1.5 s into the older only", t0 + 1500, &older, 0},
        {"10 s in, where both run: the newer", t0 + 10000, &newer, 3000},
        {"after both", t0 + 11001, nullptr, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        messages.clear();
        wait(rec->_pause());
        InkStroke stroke;
        stroke.points = {QPointF(1, 1), QPointF(2, 2)};
        stroke.times = {c.at, c.at + 40};
        wait(rec->_playStroke(stroke));
        if (!c.in) {
            EXPECT_EQ(messages, QStringList{QStringLiteral("Este trazo no se escribió durante una grabación.")});
            EXPECT_FALSE(rec->_playerStatus().playing);
            continue;
        }
        EXPECT_TRUE(messages.isEmpty());
        EXPECT_EQ(rec->_playerRecording()->id, c.in->id);
        EXPECT_TRUE(rec->_playerStatus().playing);
        EXPECT_EQ(rec->_playerStatus().position, c.from);
        const PlaybackStatus device = wait(audio->status());
        EXPECT_EQ(device.duration, c.in->durationMs);
        EXPECT_GE(device.position, c.from - 50);
        EXPECT_LE(device.position, c.from + 1000);
    }

    // A recording whose file is gone says so and changes nothing.
    QFile::remove(inRecordings(older.file));
    wait(rec->_pause());
    messages.clear();
    wait(rec->_play(older, 0));
    EXPECT_EQ(messages, QStringList{QStringLiteral("No se pudo abrir la grabación.")});
    EXPECT_EQ(rec->_playerRecording()->id, newer.id);
}

TEST_F(ClassRecordingTest, trashingTheLastRecordingClosesThePlayerAndHidesTheListenControl)
{
    const qint64 t0 = 1'700'000'000'000;
    const AudioRecording older = addRecording(QStringLiteral("rec-3-1.wav"), t0, 3000);
    const AudioRecording newer = addRecording(QStringLiteral("rec-3-2.wav"), t0 + 9000, 3000);
    ClassRecording *rec = editor();
    auto *bar = put(new PlayerBar(*rec), QRect(0, 200, 700, 80));
    auto *listen = put(new ListenControl(*rec), QRect(0, 0, 48, 48));
    tap(listen);
    tap(shownChild(bar, QStringLiteral("player-play")));
    ASSERT_TRUE(test_env::waitUntil([&] { return rec->_playerStatus().playing; }));

    // Declined: nothing moves.
    confirmAnswer = false;
    tap(shownChild(bar, QStringLiteral("player-delete")));
    settle();
    EXPECT_EQ(confirmTitles, QStringList{QStringLiteral("¿Eliminar esta grabación?")});
    EXPECT_EQ(notebook->recordings.size(), 2u);

    // The playing recording goes: playback pauses, the older one is shown.
    confirmAnswer = true;
    tap(shownChild(bar, QStringLiteral("player-delete")));
    ASSERT_TRUE(test_env::waitUntil([&] { return notebook->recordings.size() == 1; }));
    EXPECT_FALSE(wait(audio->status()).playing);
    EXPECT_EQ(rec->_playerRecording()->id, older.id);
    EXPECT_EQ(rec->_playerStatus(), (PlaybackStatus{3000, false, 0}));
    EXPECT_TRUE(bar->isVisible());
    EXPECT_FALSE(shownChild(bar, QStringLiteral("player-choose")));
    EXPECT_TRUE(core::OverlayHost::of(window.get())->currentSnack());

    tap(shownChild(bar, QStringLiteral("player-delete")));
    ASSERT_TRUE(test_env::waitUntil([&] { return notebook->recordings.empty(); }));
    settle();
    EXPECT_FALSE(rec->_listening());
    EXPECT_FALSE(bar->isVisible());
    EXPECT_FALSE(listen->isVisible());
    // Both wait in the trash with their files.
    ASSERT_EQ(controller->library().trash.size(), 2u);
    EXPECT_TRUE(QFileInfo::exists(inRecordings(older.file)));
    EXPECT_TRUE(QFileInfo::exists(inRecordings(newer.file)));
}

TEST_F(ClassRecordingTest, aRecordingTrashedAndBroughtBackKeepsItsTranscriptOnDisk)
{
    const AudioRecording added = addRecording(QStringLiteral("rec-4-1.wav"), 1'700'000'000'000, 3000);
    ClassRecording *rec = editor();
    auto *bar = put(new PlayerBar(*rec), QRect(0, 200, 700, 80));
    auto *listen = put(new ListenControl(*rec), QRect(0, 0, 48, 48));
    tap(listen);
    ASSERT_EQ(rec->_playerRecording()->id, added.id);
    // The transcript arrives after the player took its copy, as a
    // transcription that runs with the player open does.
    for (int i = 0; i < 4; ++i)
        notebook->recordings.back().transcript.push_back({i * 700, QStringLiteral("línea %1").arg(i + 1)});
    controller->changed();

    tap(shownChild(bar, QStringLiteral("player-delete")));
    ASSERT_TRUE(test_env::waitUntil([&] { return notebook->recordings.empty(); }));
    SnackBar *snack = core::OverlayHost::of(window.get())->currentSnack();
    ASSERT_NE(snack, nullptr);
    tap(snack->actionButton());
    ASSERT_EQ(notebook->recordings.size(), 1u);
    settle();
    // The headphones come back with the recording.
    EXPECT_TRUE(listen->isVisible());

    wait(controller->flush());
    const Library reloaded = wait(FileLibraryStore::at(directory)->load());
    ASSERT_EQ(reloaded.notebooks.size(), 1u);
    ASSERT_EQ(reloaded.notebooks[0]->recordings.size(), 1u);
    const auto &transcript = reloaded.notebooks[0]->recordings[0].transcript;
    ASSERT_EQ(transcript.size(), 4u);
    EXPECT_EQ(transcript[3].text, QStringLiteral("línea 4"));
    EXPECT_TRUE(reloaded.trash.empty());
}

TEST_F(ClassRecordingTest, anEditorClosingWhileItRecordsKeepsTheRecordingAndAFailedStartSaysWhy)
{
    ClassRecording::setConsented(true);
    ClassRecording *rec = editor();
    wait(rec->_toggleRecording());
    ASSERT_TRUE(rec->recording());
    const QString name = *rec->_recordingName();
    pause(1300);
    delete rec;
    ASSERT_TRUE(test_env::waitUntil([&] { return !notebook->recordings.empty(); }));
    EXPECT_EQ(notebook->recordings.back().file, name);
    EXPECT_GE(notebook->recordings.back().durationMs, 1000);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(wait(audio->stop()), std::nullopt) << "the device still records";

    // Without a microphone: the service's sentence, and nothing records.
    audio = std::make_unique<WindowsAudioService>(std::make_unique<AlsaMci>(QByteArrayLiteral("velora_no_such_device")));
    ClassRecording *deaf = editor();
    wait(deaf->_toggleRecording());
    EXPECT_FALSE(deaf->recording());
    EXPECT_FALSE(deaf->clockRunning());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("No se pudo usar el micrófono.")));
}

TEST_F(ClassRecordingTest, screenshotsOfTheControlsThePlayerBarAndTheNoticeInBothThemesAndLanguages)
{
    const QString dir = qEnvironmentVariable("VELORA_TEST_BIN") + QStringLiteral("/screenshots/recording");
    ASSERT_TRUE(QDir().mkpath(dir));
    const qint64 t0 = core::DateTime::fromLocal(QDate(2024, 3, 12), QTime(9, 5)).millis();
    addRecording(QStringLiteral("rec-4-1.wav"), t0, 3000);
    addRecording(QStringLiteral("rec-4-2.wav"), t0 + 3'600'000, 5000);
    ClassRecording::setConsented(true);

    for (const bool dark : {false, true}) {
        for (const char *lang : {"es", "en"}) {
            SCOPED_TRACE(std::string(dark ? "dark " : "light ") + lang);
            theme::install(dark ? theme::buildDarkTheme() : theme::buildLightTheme(), false);
            app_language::appLanguage().setValue(QLatin1String(lang));
            window = std::make_unique<QWidget>();
            window->setAutoFillBackground(true);
            window->resize(720, 460);
            window->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

            // The listening editor: idle record control, selected listen
            // control, the bar paused 1.2 s into the newest recording.
            ClassRecording *listening = editor();
            put(new RecordControl(*listening), QRect(12, 12, 48, 48));
            put(new ListenControl(*listening), QRect(60, 12, 48, 48));
            auto *bar = put(new PlayerBar(*listening), QRect(0, 80, 720, 80));
            wait(listening->_toggleListening());
            wait(listening->_seek(1200, true));
            // The recording editor: stop symbol and elapsed time.
            ClassRecording *recording = editor();
            auto *record = put(new RecordControl(*recording), QRect(12, 180, 120, 48));
            wait(recording->_toggleRecording());
            ASSERT_TRUE(recording->recording());
            settle();
            const AppColors colors = AppColorContext::colors(window.get());
            EXPECT_TRUE(colorNear(pixel(record, QPoint(8, 24)), colors.dangerSoft));
            EXPECT_TRUE(colorNear(pixel(bar, QPoint(4, 4)), colors.surfaceRaised));
            EXPECT_EQ(bar->shownPosition(), QStringLiteral("0:01"));
            const QString file = QStringLiteral("%1/controls_%2_%3.png")
                                     .arg(dir, dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                          QLatin1String(lang));
            EXPECT_TRUE(window->grab().toImage().save(file)) << file.toStdString();
            EXPECT_TRUE(nothingCutOff(window.get())) << file.toStdString();
            wait(recording->_toggleRecording());

            // The notice before the first recording of a run.
            ClassRecording::setConsented(false);
            ClassRecording *asking = editor();
            (void)asking->_toggleRecording();
            ASSERT_TRUE(shownChild(window.get(), QStringLiteral("record-consent")));
            const QString notice = QStringLiteral("%1/notice_%2_%3.png")
                                       .arg(dir, dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                            QLatin1String(lang));
            EXPECT_TRUE(window->grab().toImage().save(notice)) << notice.toStdString();
            EXPECT_TRUE(nothingCutOff(window.get())) << notice.toStdString();
            tap(consentButton("record-consent-cancel"));
            settle();
            ClassRecording::setConsented(true);
            window.reset();
        }
    }
}

} // namespace
