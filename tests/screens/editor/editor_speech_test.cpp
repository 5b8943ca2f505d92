// Speech inside the editor screen, driven through its controls: text mode
// from the tool bar, dictation into the page text (where the words go, a page
// switch while listening, failures), and the player bar's transcription with
// its progress, the transcript sheet, the transcript page, playing from a
// line and a closing editor cancelling a transcription whose lines so far
// are still saved. The microphone and the recogniser are stand-ins the test
// answers, so nothing here depends on how well an engine hears; playback
// runs on the paced ALSA test device.
#include "screens/editor/editor_screen.h"
#include "screens/editor/editor_toolbar.h"

#include "screens/editor/class_recording.h"
#include "controller.h"
#include "core/errors.h"
#include "windows/child_process.h"
#include "screens/editor/ink_text_box.h"
#include "screens/editor/recording_controls.h"
#include "storage.h"
#include "transcription_service.h"
#include "windows/platform_advice.h"

#include "support/alsa_device.h"
#include "support/library_samples.h"
#include "support/test_env.h"
#include "support/wait_task.h"
#include "ui/components/app_button.h"
#include "ui/components/app_text.h"
#include "ui/components/pressable.h"
#include "ui/components/snack_bar.h"
#include "ui/overlay_host.h"
#include "ui/theme.h"
#include "ui/widget_fixture.h"

#include <QDir>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTextCursor>

#include <qcoro/qcorotimer.h>

using wait_task::wait;

namespace {

// A microphone that hears what the test tells it, when the test says so.
struct Microphone {
    // One listening session. The error counts only once done is set, and then wins over the words.
    struct Turn {
        bool done = false;
        QString words;
        std::exception_ptr error;
    };
    // Shared, because a running listen() keeps its own pointer: a test can put a new Turn here
    // without touching the session already under way. A Turn that is done stays done, so a second
    // session needs a new one.
    std::shared_ptr<Turn> turn = std::make_shared<Turn>();
    QStringList languages;

    // The returned function points back at this Microphone, which must therefore outlive the
    // screen that holds it. The lambda is no coroutine itself: it notes the language and hands the
    // current turn to listen(), so nothing in the waiting coroutine refers to the lambda.
    EditorScreen::Dictate dictate()
    {
        return [this](QString language) -> QCoro::Task<QString> {
            languages << language;
            return listen(turn);
        };
    }
    // Static and given the turn by value, so the coroutine's frame owns all it needs over its
    // pauses. It looks at the turn every 5 ms and lets the event loop run in between, which is
    // what allows the test to act while the screen listens.
    static QCoro::Task<QString> listen(std::shared_ptr<Turn> turn)
    {
        while (!turn->done) {
            auto pause = QCoro::sleepFor(std::chrono::milliseconds(5));
            co_await std::move(pause);
        }
        // Thrown inside the coroutine, the error reaches whoever awaits the task, just as a
        // failing engine's would.
        if (turn->error)
            std::rethrow_exception(turn->error);
        co_return turn->words;
    }
    // Ends the current turn, but the words arrive only at listen()'s next look at it, so callers
    // must wait for the screen to stop dictating before checking the text.
    void say(const QString &words)
    {
        turn->words = words;
        turn->done = true;
    }
};

// A recogniser that reports progress and lines as the test says, and stops
// with the lines so far when cancelled.
class StandInTranscription : public TranscriptionService {
public:
    // Read when available() is called, so a test that wants another answer sets it before tapping
    // the transcribe button.
    TranscriptionAvailability availability{QStringLiteral("ready"), QStringLiteral("es-ES")};
    std::vector<TranscriptLine> lines;
    // Neither this flag nor cancelled is ever reset here: after one run ends, a further
    // transcribe() would return at once. Each test gets a new fixture and with it a new
    // recogniser.
    bool finish = false; // ends on its own once set
    bool cancelled = false;
    QStringList files;
    // Empty until transcribe() has been entered, so a filled callback tells the test that the run
    // has begun. The test then calls it to report progress.
    Progress progress;

    QCoro::Task<TranscriptionAvailability> available(QString) override
    {
        TranscriptionAvailability answer = availability;
        co_return answer;
    }
    QCoro::Task<bool> download(QString) override { co_return false; }
    // Notes the file, keeps the callback and then polls every 5 ms until finish or cancelled is
    // set. Both ends take the same way out: a cancelled run returns its lines as a normal result
    // and throws nothing.
    QCoro::Task<std::vector<TranscriptLine>> transcribe(QString name, QString, Progress report) override
    {
        files << name;
        progress = report;
        while (!finish && !cancelled) {
            auto pause = QCoro::sleepFor(std::chrono::milliseconds(5));
            co_await std::move(pause);
        }
        // Copied only after the wait, so the result is what the test has put in lines by the time
        // the run ends.
        std::vector<TranscriptLine> found = lines;
        co_return found;
    }
    // Only raises the flag. The run notices it at its next poll, so the result comes after this
    // call has returned.
    void cancel() override { cancelled = true; }
};

struct EditorSpeechTest : UiTest {
    QByteArray input = alsa_device::testSignal(16000 * 8);
    std::unique_ptr<alsa_device::TestDevice> device;
    std::unique_ptr<NotesController> controller;
    NotebookPtr notebook;
    QString directory;
    Microphone microphone;
    StandInTranscription recogniser;

    void SetUp() override
    {
        UiTest::SetUp();
        window->resize(1100, 800);
        device = std::make_unique<alsa_device::TestDevice>(test_env::freshDir(QStringLiteral("alsa")), input);
        directory = test_env::freshDir(QStringLiteral("library"));
        Library library = Library::empty();
        notebook = library_samples::makeNotebook(QStringLiteral("Historia"), 2);
        // Copies the pointer, not the notebook: what a test changes through its own pointer is
        // what the library holds, and the screen's changes show up here without a reload.
        library.notebooks.push_back(notebook);
        controller = std::make_unique<NotesController>(FileLibraryStore::at(directory), std::move(library));
    }
    void TearDown() override
    {
        // The order matters. The window goes first because the screen in it refers to the
        // controller; then pending saves are written, and only then may the controller and the
        // sound device go.
        window.reset();
        if (controller)
            wait(controller->flush());
        controller.reset();
        device.reset();
        UiTest::TearDown();
    }

    // A recording of `ms` of the test sound.
    AudioRecording addRecording(const QString &file, qint64 ms, std::vector<TranscriptLine> transcript = {})
    {
        const QString path = AudioService::recordingsDir() + QLatin1Char('/') + file;
        // 32 bytes of the signal make one millisecond, so 5000 ms take the first 160000 bytes.
        // left() stops at the signal's end, so a longer request would give a file shorter than its
        // durationMs.
        EXPECT_TRUE(alsa_device::writeWav(path, input.left(ms * 32)));
        AudioRecording r;
        r.file = file;
        // The same start for every recording, so two added by one test differ in their place in
        // the list and not in time.
        r.startedAt = core::DateTime::fromMicros(1'700'000'000'000'000);
        r.durationMs = ms;
        r.transcript = std::move(transcript);
        // Goes straight into the notebook without telling the controller, so tests call this
        // before open(). The returned value is a separate copy: a transcript saved later shows
        // only in notebook->recordings.
        notebook->recordings.push_back(r);
        return r;
    }

    EditorScreen *open()
    {
        auto *screen = place(new EditorScreen(*controller, notebook, notebook->pages[0]), window->rect());
        screen->setSpeechServices(microphone.dictate(), &recogniser);
        settle();
        return screen;
    }

    // Null when no such control is shown, which the tests also use to check that a control is
    // absent.
    template<class W = QWidget>
    W *find(const QString &name) { return shownChild<W>(window.get(), name); }
    void tap(const QString &name)
    {
        QWidget *w = find(name);
        // A fatal failure here leaves only this helper; the calling test goes on with its next
        // line.
        ASSERT_NE(w, nullptr) << name.toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        settle();
    }
    // Empty when there is no message, so waiting for an empty text means waiting for the message
    // to go.
    QString snackText()
    {
        SnackBar *bar = core::OverlayHost::of(window.get())->currentSnack();
        return bar ? bar->messageText()->shownText() : QString();
    }
    // Flushes and then loads through a new store on the same directory, so the result is what
    // reached the disk and not the notebook in memory. It takes the first notebook, the only one
    // the fixture makes.
    Notebook saved()
    {
        wait(controller->flush());
        const Library library = wait(FileLibraryStore::at(directory)->load());
        return *library.notebooks.front();
    }
};

TEST_F(EditorSpeechTest, thePageTextButtonTogglesTextModeEndingInkToTextAndShowsTheFontAndDictationControls)
{
    auto box = std::make_shared<InkTextBox>();
    notebook->pages[0]->textBoxes.push_back(box);
    notebook->pages[0]->recognizedText = QStringLiteral("Apuntes");
    EditorScreen *screen = open();
    // Ink to text picks the page's box as the active one, and panning is switched on as well, so
    // that text mode has three things to end: both modes and the active box.
    screen->_toggleInkToText(true);
    screen->setState([&] { screen->_panMode = true; });
    settle();
    ASSERT_EQ(screen->_activeBoxId, box->id);
    EXPECT_EQ(find(QStringLiteral("toolbar-font")), nullptr);
    EXPECT_EQ(find(QStringLiteral("toolbar-dictate")), nullptr);

    tap(QStringLiteral("toolbar-page-text"));
    EXPECT_TRUE(screen->_textMode);
    EXPECT_FALSE(screen->_inkToText);
    EXPECT_FALSE(screen->_panMode);
    EXPECT_EQ(screen->_activeBoxId, std::nullopt);
    EXPECT_TRUE(find<ToolbarButton>(QStringLiteral("toolbar-page-text"))->isSelected());
    ASSERT_NE(screen->pageTextField(), nullptr);
    EXPECT_EQ(window->focusWidget(), screen->pageTextField());
    EXPECT_EQ(screen->pageTextField()->toPlainText(), QStringLiteral("Apuntes"));
    // Only the views are gone in text mode; the box stays in the page and its view is back once
    // the mode ends.
    EXPECT_TRUE(screen->textBoxViews().isEmpty());
    EXPECT_NE(find(QStringLiteral("toolbar-font")), nullptr);
    EXPECT_NE(find(QStringLiteral("toolbar-dictate")), nullptr);

    // Typed text is the page's at once; the button turns the mode off again.
    QTest::keyClicks(screen->pageTextField(), QStringLiteral(" de clase"));
    // Checked without settling first: the page must already hold the text when the key events have
    // been handled.
    EXPECT_EQ(notebook->pages[0]->recognizedText, QStringLiteral("Apuntes de clase"));
    tap(QStringLiteral("toolbar-page-text"));
    EXPECT_FALSE(screen->_textMode);
    EXPECT_EQ(screen->pageTextField(), nullptr);
    EXPECT_FALSE(find<ToolbarButton>(QStringLiteral("toolbar-page-text"))->isSelected());
    EXPECT_EQ(find(QStringLiteral("toolbar-font")), nullptr);
    EXPECT_EQ(find(QStringLiteral("toolbar-dictate")), nullptr);
    EXPECT_EQ(screen->textBoxViews().size(), 1);
    EXPECT_EQ(saved().pages[0]->recognizedText, QStringLiteral("Apuntes de clase"));
}

TEST_F(EditorSpeechTest, dictatedWordsGoToTheCursorOrSelectionOfThePageText)
{
    EditorScreen *screen = open();
    tap(QStringLiteral("toolbar-page-text"));
    // A space is added only where words would run together. "abc" becomes "abc hola" with the
    // cursor at 3 + 1 + 4 = 8. In "abc." the words go in at 3 and get no space before the full
    // stop. In "uno dos tres" the selection 4 to 7 is "dos", whose neighbours are spaces already,
    // so the cursor ends at 4 + 4 = 8. An empty page gets the bare word.
    const struct {
        QString text;
        int start, end; // the field's selection; -1: the cursor left after the typed text
        QString result;
        int cursor;
    } cases[] = {
        {QStringLiteral("abc"), -1, -1, QStringLiteral("abc hola"), 8},
        {QStringLiteral("abc."), 3, 3, QStringLiteral("abc hola."), 8},
        {QStringLiteral("uno dos tres"), 4, 7, QStringLiteral("uno hola tres"), 8},
        {QString(), -1, -1, QStringLiteral("hola"), 4},
    };
    for (const auto &c : cases) {
        QTextEdit *field = screen->pageTextField();
        ASSERT_NE(field, nullptr);
        field->clear();
        QTest::keyClicks(field, c.text);
        ASSERT_EQ(notebook->pages[0]->recognizedText, c.text);
        if (c.start >= 0) {
            // textCursor() gives a copy, so the change takes effect only through setTextCursor().
            // Keeping the anchor selects from start to end; with both at 3 it is a plain cursor.
            QTextCursor cursor = field->textCursor();
            cursor.setPosition(c.start);
            cursor.setPosition(c.end, QTextCursor::KeepAnchor);
            field->setTextCursor(cursor);
        }
        // Needed before the tap: the turn of the case before is done and would answer at once,
        // leaving no listening state to check.
        microphone.turn = std::make_shared<Microphone::Turn>();
        tap(QStringLiteral("toolbar-dictate"));
        // While listening the text cannot be edited and neither control starts another.
        EXPECT_TRUE(screen->_dictating);
        EXPECT_TRUE(field->isReadOnly());
        EXPECT_FALSE(find(QStringLiteral("toolbar-dictate"))->isEnabled());
        EXPECT_FALSE(find(QStringLiteral("toolbar-page-text"))->isEnabled());
        microphone.say(QStringLiteral("hola"));
        ASSERT_TRUE(test_env::waitUntil([&] { return !screen->_dictating; }));
        settle();
        EXPECT_EQ(notebook->pages[0]->recognizedText, c.result) << c.text.toStdString();
        EXPECT_EQ(field->toPlainText(), c.result);
        EXPECT_EQ(field->textCursor().position(), c.cursor) << c.text.toStdString();
        EXPECT_FALSE(field->textCursor().hasSelection());
        EXPECT_FALSE(field->isReadOnly());
        EXPECT_TRUE(find(QStringLiteral("toolbar-dictate"))->isEnabled());
    }
    // One entry for each of the four cases, so a dictation started twice would show up here.
    EXPECT_EQ(microphone.languages, QStringList(4, QStringLiteral("es")));
    // The field was cleared for each case, so only the last result is left on the page.
    EXPECT_EQ(saved().pages[0]->recognizedText, QStringLiteral("hola"));
}

TEST_F(EditorSpeechTest, dictationOutlivesAPageSwitchAndFailuresLeaveTheTextAlone)
{
    notebook->pages[0]->recognizedText = QStringLiteral("abc");
    notebook->pages[1]->recognizedText = QStringLiteral("segunda");
    EditorScreen *screen = open();
    // Dictation from outside text mode turns it on first.
    screen->_dictatePage();
    settle();
    EXPECT_TRUE(screen->_textMode);
    EXPECT_TRUE(screen->_dictating);
    // Switched while the microphone still listens. The words belong to the page where dictation
    // began, so page 0 gets them although page 1 is on show by then.
    screen->_select(notebook->pages[1]);
    settle();
    microphone.say(QStringLiteral("hola"));
    ASSERT_TRUE(test_env::waitUntil([&] { return !screen->_dictating; }));
    settle();
    EXPECT_EQ(notebook->pages[0]->recognizedText, QStringLiteral("abc hola"));
    EXPECT_EQ(notebook->pages[1]->recognizedText, QStringLiteral("segunda"));
    EXPECT_EQ(screen->pageTextField()->toPlainText(), QStringLiteral("segunda"));

    // The kind of exception picks the message: a PlatformError gives the general one, a
    // ProcessError the one about the speech service.
    const struct {
        std::exception_ptr error;
        QString message;
    } failures[] = {
        {std::make_exception_ptr(PlatformError(QStringLiteral("dictate"), QString())),
         QStringLiteral("No se pudo dictar.")},
        {std::make_exception_ptr(ProcessError(QStringLiteral("velora-speech: not found"))),
         QStringLiteral("El dictado necesita un servicio de voz de Android.")},
    };
    for (const auto &f : failures) {
        microphone.turn = std::make_shared<Microphone::Turn>();
        microphone.turn->error = f.error;
        // Done before the tap, so listen() throws at once without a single pause.
        microphone.turn->done = true;
        tap(QStringLiteral("toolbar-dictate"));
        ASSERT_TRUE(test_env::waitUntil([&] { return !screen->_dictating; }));
        EXPECT_TRUE(test_env::waitUntil([&] { return snackText() == f.message; })) << snackText().toStdString();
        EXPECT_EQ(notebook->pages[1]->recognizedText, QStringLiteral("segunda"));
        // Dragged down, the message makes way for the next.
        if (SnackBar *bar = core::OverlayHost::of(window.get())->currentSnack()) {
            // The two positions alone make the drag: 195 pixels down, with no move event in
            // between.
            QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(20, 5));
            QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(20, 200));
        }
        // Fatal, because a message still on show would be the one snackText() reads in the next
        // round.
        ASSERT_TRUE(test_env::waitUntil([&] { return snackText().isEmpty(); }));
    }
}

TEST_F(EditorSpeechTest, transcribingFromThePlayerBarShowsProgressThenTheSheetMakesTheLastPageAndLinesPlay)
{
    const AudioRecording recording = addRecording(QStringLiteral("rec-9-1.wav"), 5000);
    EditorScreen *screen = open();
    tap(QStringLiteral("listen-button"));
    EXPECT_EQ(find(QStringLiteral("player-transcript")), nullptr);

    recogniser.lines = {{1200, QStringLiteral("la revolución")}, {3400, QStringLiteral("de mil ochocientos")}};
    tap(QStringLiteral("player-transcribe"));
    // The tap only starts the run; the callback being there shows that the recogniser has been
    // reached and can report.
    ASSERT_TRUE(test_env::waitUntil([&] { return bool(recogniser.progress); }));
    settle();
    EXPECT_TRUE(screen->_transcribing);
    EXPECT_EQ(recogniser.files, QStringList{recording.file});
    EXPECT_NE(find(QStringLiteral("player-transcribing")), nullptr);
    EXPECT_EQ(find(QStringLiteral("player-transcribe")), nullptr);
    // No value until the first report, which is different from a progress of 0.
    EXPECT_EQ(screen->_transcribeProgress, std::nullopt);
    // 1250 of 5000 ms is 0.25, which a double holds exactly, so the equality check below can be
    // strict.
    recogniser.progress(1250, 5000);
    settle();
    EXPECT_EQ(screen->_transcribeProgress, 0.25);

    recogniser.finish = true;
    ASSERT_TRUE(test_env::waitUntil([&] { return !screen->_transcribing; }));
    settle();
    EXPECT_EQ(snackText(), QStringLiteral("Transcripción lista."));
    EXPECT_EQ(find(QStringLiteral("player-transcribing")), nullptr);
    EXPECT_EQ(saved().recordings.at(0).transcript, recogniser.lines);

    // The sheet lists the lines; a tapped line plays from its moment.
    tap(QStringLiteral("player-transcript"));
    ASSERT_NE(find(QStringLiteral("transcript-sheet")), nullptr);
    ASSERT_NE(find(QStringLiteral("transcript-line-1")), nullptr);
    // Two lines are numbered 0 and 1, so there must be no 2.
    EXPECT_EQ(find(QStringLiteral("transcript-line-2")), nullptr);
    tap(QStringLiteral("transcript-line-1"));
    EXPECT_EQ(find(QStringLiteral("transcript-sheet")), nullptr);
    ClassRecording *rec = screen->classRecording();
    ASSERT_TRUE(test_env::waitUntil([&] { return rec->_playerStatus().playing; }));
    // The second line starts at 3400 ms. Playback has moved on by the time it is read, hence at
    // least and not equal; 1600 ms of the recording remain for the wait above to catch it playing.
    EXPECT_GE(rec->_playerStatus().position, 3400);

    // ... and its action makes the transcript the notebook's last page, shown.
    screen->_select(notebook->pages[0]);
    tap(QStringLiteral("player-transcript"));
    tap(QStringLiteral("transcript-make-page"));
    // The fixture's two pages and the new one, which is last and so has index 2.
    ASSERT_EQ(notebook->pages.size(), 3u);
    EXPECT_EQ(screen->_page, notebook->pages[2]);
    EXPECT_EQ(notebook->pages[2]->title,
              QStringLiteral(u"Transcripción ") + ClassRecording::_recordingLabel(notebook->recordings[0]));
    // Each line carries its start as minutes and seconds: 1200 ms gives 0:01 and 3400 ms gives
    // 0:03.
    EXPECT_EQ(notebook->pages[2]->recognizedText, QStringLiteral(u"[0:01] la revolución\n[0:03] de mil ochocientos"));
    EXPECT_EQ(saved().pages.size(), 3u);
}

TEST_F(EditorSpeechTest, closingTheEditorCancelsTheTranscriptionAndTheLinesSoFarReplaceTheOldOnes)
{
    addRecording(QStringLiteral("rec-9-2.wav"), 4000, {{0, QStringLiteral("antes")}});
    EditorScreen *screen = open();
    tap(QStringLiteral("listen-button"));
    recogniser.lines = {{800, QStringLiteral("primera frase")}};
    // A recording with lines shows them; transcribing again replaces them.
    EXPECT_NE(find(QStringLiteral("player-transcript")), nullptr);
    (void)screen->_transcribe(notebook->recordings[0]);
    ASSERT_TRUE(test_env::waitUntil([&] { return screen->_transcribing; }));

    delete screen;
    // Checked straight after the delete, so the cancel must come from the screen's destruction
    // itself and not from a later event.
    EXPECT_TRUE(recogniser.cancelled);
    // The recogniser returns its lines at its next poll, when the screen no longer exists. Saving
    // them must therefore not depend on the screen, and the test has to wait for it.
    ASSERT_TRUE(test_env::waitUntil([&] { return notebook->recordings[0].transcript == recogniser.lines; }));
    EXPECT_EQ(saved().recordings.at(0).transcript, recogniser.lines);
}

TEST_F(EditorSpeechTest, aLanguageWithoutARecogniserSaysSoAndStartsNothing)
{
    addRecording(QStringLiteral("rec-9-3.wav"), 3000);
    recogniser.availability = {QStringLiteral("unsupported"), QString()};
    EditorScreen *screen = open();
    tap(QStringLiteral("listen-button"));
    tap(QStringLiteral("player-transcribe"));
    EXPECT_TRUE(test_env::waitUntil([&] {
        return snackText() == platform_advice::noRecognizer();
    }));
    // transcribe() notes its file before anything else, so an empty list shows it was never
    // called.
    EXPECT_TRUE(recogniser.files.isEmpty());
    EXPECT_FALSE(screen->_transcribing);
    EXPECT_NE(find(QStringLiteral("player-transcribe")), nullptr);
}

TEST_F(EditorSpeechTest, screenshotsOfTextModeTheTranscriptionRingAndTheSheet)
{
    notebook->pages[0]->recognizedText = QStringLiteral("Causas de la revolución: crisis fiscal, ideas ilustradas.");
    addRecording(QStringLiteral("rec-9-5.wav"), 3000);
    // The player opens on the newest recording: this one, with lines.
    // A whole class of lines: the sheet's list scrolls.
    std::vector<TranscriptLine> lines;
    const QStringList said = {QStringLiteral("Hoy vemos las causas de la revolución francesa."),
                              QStringLiteral("Primero, la crisis fiscal de la monarquía."),
                              QStringLiteral("Después, las ideas de la Ilustración.")};
    // Ten times the three sentences, 9.3 s apart; the last starts at 1200 + 29 * 9300 = 270900 ms.
    // That is far beyond the 4000 ms of sound, which does not matter as no line is played here.
    for (int i = 0; i < 30; ++i)
        lines.push_back({1200 + i * 9300, said[i % 3]});
    addRecording(QStringLiteral("rec-9-4.wav"), 4000, lines);
    EditorScreen *screen = open();
    // With the variable unset the text is empty and the path would start at the root directory.
    const QString dir = qEnvironmentVariable("VELORA_TEST_BIN") + QStringLiteral("/screenshots/speech");
    ASSERT_TRUE(QDir().mkpath(dir));
    // Settles first so that the state just set is drawn. Its checks are not fatal, so one bad
    // picture does not keep the others from being taken.
    auto shot = [&](const QString &name) {
        settle();
        const QString file = dir + QLatin1Char('/') + name + QStringLiteral(".png");
        EXPECT_TRUE(window->grab().toImage().save(file)) << file.toStdString();
        EXPECT_TRUE(nothingCutOff(window.get())) << file.toStdString();
    };
    // Four rounds of three pictures. The buttons toggle, so each round has to leave the screen as
    // it found it, with text mode off, the sheet closed and the player closed.
    for (const Brightness b : {Brightness::light, Brightness::dark}) {
        for (const char *lang : {"es", "en"}) {
            theme::install(b == Brightness::light ? theme::buildLightTheme() : theme::buildDarkTheme(), false);
            app_language::appLanguage().setValue(QLatin1String(lang));
            const QString suffix = QStringLiteral("_%1_%2").arg(
                b == Brightness::light ? QStringLiteral("light") : QStringLiteral("dark"), QLatin1String(lang));
            tap(QStringLiteral("toolbar-page-text"));
            shot(QStringLiteral("text_mode") + suffix);
            tap(QStringLiteral("listen-button")); // ends text mode
            EXPECT_FALSE(screen->_textMode);
            // Sets the state by hand, with no recogniser running, so the ring stands still at 0.4
            // for the picture.
            screen->setState([&] {
                screen->_transcribing = true;
                screen->_transcribeProgress = 0.4;
            });
            shot(QStringLiteral("transcribing") + suffix);
            screen->setState([&] {
                screen->_transcribing = false;
                screen->_transcribeProgress.reset();
            });
            tap(QStringLiteral("player-transcript"));
            shot(QStringLiteral("transcript_sheet") + suffix);
            // The sheet has to go before the player's close button below is tapped.
            if (core::ModalLayer *layer = core::OverlayHost::of(window.get())->topModal())
                layer->close();
            tap(QStringLiteral("player-close"));
        }
    }
    // Compact: the player bar with its ring above the tool bar.
    window->resize(420, 800);
    // open() gave the screen the window's size of that moment, so the new one is passed on by
    // hand.
    screen->setGeometry(window->rect());
    tap(QStringLiteral("listen-button"));
    // The progress was reset in the last round and stays empty, so this picture shows the ring
    // without a value. Theme and language are also still the last round's, dark and English, as
    // the file names say.
    screen->setState([&] { screen->_transcribing = true; });
    shot(QStringLiteral("transcribing_compact_dark_en"));
    screen->setState([&] { screen->_transcribing = false; });
    tap(QStringLiteral("player-transcript"));
    shot(QStringLiteral("transcript_sheet_compact_dark_en"));
}

} // namespace
