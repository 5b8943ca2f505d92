// Class recording inside the editor screen, on the paced ALSA test device:
// the controls in the screen, the player bar under the page ending the
// other modes, the canvas fading the ink ahead of the moment played and
// playing a tapped stroke only while the player is open, and a recording
// still running when the editor closes kept and saved.
#include "screens/editor/editor_screen.h"

#include "screens/editor/class_recording.h"
#include "controller.h"
#include "screens/editor/recording_controls.h"
#include "storage.h"

#include "support/alsa_device.h"
#include "support/library_samples.h"
#include "support/test_env.h"
#include "support/wait_task.h"
#include "ui/widget_fixture.h"

#include <QDir>

using wait_task::wait;

namespace {

struct EditorRecordingTest : UiTest {
    QByteArray input = alsa_device::testSignal(16000 * 8);
    std::unique_ptr<alsa_device::TestDevice> device;
    std::unique_ptr<NotesController> controller;
    NotebookPtr notebook;
    QString directory;

    void SetUp() override
    {
        UiTest::SetUp();
        window->resize(1100, 800);
        device = std::make_unique<alsa_device::TestDevice>(test_env::freshDir(QStringLiteral("alsa")), input);
        directory = test_env::freshDir(QStringLiteral("library"));
        Library library = Library::empty();
        notebook = library_samples::makeNotebook(QStringLiteral("Historia"), 1);
        library.notebooks.push_back(notebook);
        controller = std::make_unique<NotesController>(FileLibraryStore::at(directory), std::move(library));
    }
    void TearDown() override
    {
        window.reset();
        controller.reset();
        device.reset();
        ClassRecording::setConsented(false);
        UiTest::TearDown();
    }

    // A recording of `ms` of the test sound that began at startMs.
    AudioRecording addRecording(const QString &file, qint64 startMs, qint64 ms)
    {
        const QString path = AudioService::recordingsDir() + QLatin1Char('/') + file;
        EXPECT_TRUE(alsa_device::writeWav(path, input.left(ms * 32)));
        AudioRecording r;
        r.file = file;
        r.startedAt = core::DateTime::fromMicros(startMs * 1000);
        r.durationMs = ms;
        notebook->recordings.push_back(r);
        return r;
    }

    EditorScreen *open()
    {
        auto *screen = place(new EditorScreen(*controller, notebook), window->rect());
        settle();
        return screen;
    }

    static void tap(QWidget *w)
    {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }
};

TEST_F(EditorRecordingTest, thePlayerBarEndsTheOtherModesFadesTheInkAheadAndPlaysATappedStroke)
{
    const qint64 t0 = 1'700'000'000'000;
    const AudioRecording recording = addRecording(QStringLiteral("rec-7-1.wav"), t0, 6000);
    // A stroke written 4 s into the recording, across the page's middle.
    auto stroke = std::make_shared<InkStroke>();
    for (int i = 0; i <= 20; ++i) {
        stroke->points.push_back(QPointF(200 + i * 20, 400));
        stroke->times.push_back(t0 + 4000 + i * 10);
    }
    notebook->pages.front()->strokes.push_back(stroke);

    EditorScreen *screen = open();
    ClassRecording *rec = screen->classRecording();
    EXPECT_TRUE(shownChild(screen, QStringLiteral("record-button")));
    EXPECT_FALSE(screen->playerBar()->isVisible());
    screen->setState([screen] { screen->_textMode = true; });
    settle();

    tap(shownChild(screen, QStringLiteral("listen-button")));
    settle();
    EXPECT_FALSE(screen->_textMode);
    EXPECT_TRUE(screen->playerBar()->isVisible());
    EXPECT_EQ(screen->canvas()->fade(), std::nullopt);

    // A tap on the stroke plays from 2 s before it was written, and the ink
    // from that moment on is faded.
    InkCanvas *canvas = screen->canvas();
    const double scale = canvas->width() / canvas->logical().width();
    const QPoint onStroke = (QPointF(400, 400) * scale).toPoint();
    QTest::mouseClick(canvas, Qt::LeftButton, {}, onStroke);
    ASSERT_TRUE(test_env::waitUntil([&] { return rec->_playerStatus().playing; }));
    EXPECT_EQ(rec->_playerRecording()->id, recording.id);
    EXPECT_GE(rec->_playerStatus().position, 2000);
    settle();
    ASSERT_TRUE(canvas->fade());
    EXPECT_EQ(canvas->fade()->second, t0 + 6000);
    EXPECT_TRUE(canvas->isFaded(*stroke));
    const QString shots = qEnvironmentVariable("VELORA_TEST_BIN") + QStringLiteral("/screenshots/recording");
    QDir().mkpath(shots);
    EXPECT_TRUE(window->grab().save(shots + QStringLiteral("/editor_player_light_es.png")));
    // Once the player stands past the moment of the stroke, it is solid
    // again. The player is paused and moved there as a drag of the bar's
    // slider moves it, so the check does not wait on the machine to play two
    // seconds of sound in real time.
    wait(rec->_pause());
    wait(rec->_seek(4500, false));
    settle();
    ASSERT_TRUE(canvas->fade());
    EXPECT_EQ(canvas->fade()->first, t0 + 4500);
    EXPECT_FALSE(canvas->isFaded(*stroke));

    // With the player closed, a tap draws again instead of playing.
    tap(shownChild(screen, QStringLiteral("player-close")));
    ASSERT_TRUE(test_env::waitUntil([&] { return !rec->_playerStatus().playing; }));
    settle();
    EXPECT_FALSE(screen->playerBar()->isVisible());
    EXPECT_EQ(canvas->fade(), std::nullopt);
    const std::size_t before = notebook->pages.front()->strokes.size();
    const QPoint from = onStroke + QPoint(0, 100);
    QTest::mousePress(canvas, Qt::LeftButton, {}, from);
    for (int i = 1; i <= 10; ++i)
        QTest::mouseMove(canvas, from + QPoint(i * 8, i * 3));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, from + QPoint(80, 30));
    settle();
    EXPECT_FALSE(rec->_playerStatus().playing);
    EXPECT_EQ(notebook->pages.front()->strokes.size(), before + 1);
}

TEST_F(EditorRecordingTest, closingTheEditorWhileItRecordsKeepsTheRecordingOfThePageAndSavesIt)
{
    ClassRecording::setConsented(true);
    EditorScreen *screen = open();
    tap(shownChild(screen, QStringLiteral("record-button")));
    ASSERT_TRUE(test_env::waitUntil([&] { return screen->classRecording()->recording(); }));
    const QString name = *screen->classRecording()->_recordingName();
    EXPECT_FALSE(shownChild(screen, QStringLiteral("listen-button")));
    test_env::waitUntil([] { return false; }, 1300);

    delete screen;
    ASSERT_EQ(notebook->recordings.size(), 1u);
    EXPECT_EQ(notebook->recordings[0].file, name);
    EXPECT_GE(notebook->recordings[0].durationMs, 1000);
    wait(controller->flush());
    const Library stored = wait(FileLibraryStore::at(directory)->load());
    ASSERT_EQ(stored.notebooks[0]->recordings.size(), 1u);
    EXPECT_EQ(stored.notebooks[0]->recordings[0].file, name);
}

} // namespace
