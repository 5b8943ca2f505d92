// Speech into the note editor's pages: where dictated words go, dictation
// that outlives a page switch or fails, and transcription of a notebook's
// recording (with a service whose answers the test sets, and once end to end
// on the speech host, cancelled as a closing editor does).
#include "page_speech.h"

#include "audio_service.h"
#include "controller.h"
#include "core/errors.h"
#include "storage.h"
#include "transcription_service.h"
#include "windows/child_process.h"
#include "windows/speech_engine.h"
#include "windows/windows_transcription.h"
#include "windows/platform_advice.h"

#include "support/spoken_wav.h"
#include "support/test_env.h"
#include "support/wait_task.h"

#include <QDir>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

using wait_task::wait;

namespace {

// A library on a real store with one notebook of two pages and a recording.
struct Book {
    // Members initialise in declaration order, so dir has to stay above store, which opens the
    // library at this path. The freshDir call gives each Book its own directory.
    QString dir = test_env::freshDir(QStringLiteral("library")) + QStringLiteral("/library");
    std::shared_ptr<FileLibraryStore> store = FileLibraryStore::at(dir);
    std::unique_ptr<NotesController> controller;
    NotebookPtr notebook;
    Book()
    {
        // The controller starts from what the store loads. Only one page is added below, yet the
        // tests use page(1), so addNotebook has to supply the first page itself.
        controller = std::make_unique<NotesController>(store, wait(store->load()));
        notebook = controller->addNotebook(QStringLiteral("Historia"), 0xFF336699, std::nullopt);
        controller->addPage(*notebook);
        AudioRecording recording;
        recording.file = QStringLiteral("rec-1-1.wav");
        // "antes" marks the old transcript. Tests look for it to tell lines that were kept from
        // lines that were replaced.
        recording.transcript = {{0, QStringLiteral("antes")}};
        notebook->recordings.push_back(recording);
        // The recording was pushed straight into the notebook, not through the controller, so
        // changed() is called by hand before the flush.
        controller->changed();
        wait(controller->flush());
    }
    // at() throws on an index outside the notebook's pages, so a wrong page number fails the test
    // and does not read past the end.
    NotePagePtr page(int i) const { return notebook->pages.at(std::size_t(i)); }
    // The reference points into the recordings vector. It needs at least one recording and stays
    // good only until that vector grows or is replaced.
    const AudioRecording &recording() const { return notebook->recordings.front(); }
    // The notebook as the store has it now.
    Notebook saved()
    {
        // Flush comes first so that edits still held by the controller are written. The load after
        // it then compares stored data, not the objects the test already holds.
        wait(controller->flush());
        const Library library = wait(FileLibraryStore::at(dir)->load());
        for (const NotebookPtr &n : library.notebooks)
            if (n->id == notebook->id)
                return *n;
        // An id that the loaded library lacks gives a default-built Notebook instead of an error,
        // so a lost notebook shows up in the caller's checks on pages or recordings.
        return {};
    }
};

// Stands in for the note editor. The test sets open and current, and the hooks read both at the
// moment they are called, so a change made during a dictation is seen by it. The other members
// record what the dictation asked for. The hooks capture this, so an Editor has to outlive the
// task that uses them.
struct Editor {
    bool open = true;
    NotePagePtr current;
    std::vector<bool> dictating;
    // Empty until the text hook runs, which keeps "never touched" apart from "set to an empty
    // text". The int is the cursor position.
    std::optional<std::pair<QString, int>> field;
    // The flag is the hook's translate argument. The tests expect true with the app's own Spanish
    // sentences and false with advice text that is shown as it stands.
    std::vector<std::pair<QString, bool>> messages;

    page_speech::DictationHooks hooks()
    {
        // The hooks are filled by position, so their order here has to match the members of
        // DictationHooks.
        return {[this] { return open; }, [this] { return current; }, [this](bool on) { dictating.push_back(on); },
                [this](const QString &text, int cursor) { field = {text, cursor}; },
                [this](const QString &text, bool translate) { messages.emplace_back(text, translate); }};
    }
};

// Hands out one answer for dictation, when the test says so.
struct Microphone {
    // Shared so that a running dictation keeps its own outcome. A test can then put a new one here
    // for the next dictation without disturbing the first.
    std::shared_ptr<wait_task::Outcome<QString>> pending = std::make_shared<wait_task::Outcome<QString>>();
    page_speech::Dictate dictate()
    {
        return [this](QString) -> QCoro::Task<QString> {
            // The copy is taken before the first suspension. From then on the coroutine uses only
            // this local and no longer reads the closure or the Microphone.
            auto outcome = pending;
            // Polls every 5 ms and lets the event loop run in between. An outcome already marked
            // done skips the loop, so the answer comes without a pause.
            while (!outcome->done) {
                auto pause = QCoro::sleepFor(std::chrono::milliseconds(5));
                co_await std::move(pause);
            }
            // An error wins over a value, and the failure cases below fill in both. Without an
            // error the value has to be set before done, because it is dereferenced next.
            if (outcome->error)
                std::rethrow_exception(outcome->error);
            co_return *outcome->value;
        };
    }
};

// Answers from public fields the test fills in. No method suspends, so each call runs to its end
// at once. A transcription notes the call, sends the progress reports, runs the during callback if
// there is one, and then throws the error or returns the lines.
class FakeTranscription : public TranscriptionService {
public:
    // The tag handed out here should come back in calls, which shows that transcribe() gets the
    // service's answer and not the library's own language setting.
    TranscriptionAvailability availability{QStringLiteral("ready"), QStringLiteral("en-US")};
    std::vector<std::pair<qint64, qint64>> progress; // reported before the lines
    std::vector<TranscriptLine> lines;
    // Null means success. When set, it is thrown after the progress reports, so a failing run has
    // already shown some progress.
    std::exception_ptr error;
    std::vector<std::pair<QString, QString>> calls;
    std::function<void()> during; // runs while transcribing

    // Copies: g++ 12 moves from a member named in co_return.
    QCoro::Task<TranscriptionAvailability> available(QString) override
    {
        TranscriptionAvailability answer = availability;
        co_return answer;
    }
    QCoro::Task<bool> download(QString) override { co_return false; }
    QCoro::Task<std::vector<TranscriptLine>> transcribe(QString name, QString tag, Progress report) override
    {
        // Noted before anything can throw, so failed transcriptions count too and the size of
        // calls tells whether one was started at all.
        calls.emplace_back(name, tag);
        for (auto [done, total] : progress)
            report(done, total);
        if (during)
            during();
        if (error)
            std::rethrow_exception(error);
        std::vector<TranscriptLine> found = lines;
        co_return found;
    }
    void cancel() override {}
};

// The recording player's side of a transcription: the test sets open, and the hooks log the rest
// in call order. As with Editor, the hooks capture this and the object has to outlive the task.
struct Player {
    bool open = true;
    int pauses = 0;
    std::vector<bool> transcribing;
    // An empty entry is a progress report without a known fraction, which is different from 0.0.
    std::vector<std::optional<double>> progress;
    QStringList messages;

    page_speech::TranscriptionHooks hooks()
    {
        return {[this] { return open; },
                [this]() -> QCoro::Task<void> {
                    // Counts the request and returns without suspending, so the transcription goes
                    // straight on. A later test swaps this hook for one that closes the editor.
                    ++pauses;
                    co_return;
                },
                [this](bool on) { transcribing.push_back(on); },
                [this](std::optional<double> p) { progress.push_back(p); },
                [this](const QString &text) { messages << text; }};
    }
};

// Taken from platform_advice and not spelled out, so the expected messages follow a change in its
// wording.
const QString kNoRecognizer = platform_advice::noRecognizer();

} // namespace

TEST(PageSpeech, DictatedWordsGoWhereTheCursorOrSelectionWas)
{
    using page_speech::Insertion;
    // Each row gives the text, the selection, the spoken words and the expected text with its
    // cursor. Spoken words are trimmed, and a space is added only where a neighbour needs one:
    // "abc." at 3 gives "abc hola." with the cursor at 8, since no space goes before the full
    // stop. At the start of "abc" a space does follow, and the cursor lands after it, at 5.
    const struct {
        QString text;
        // A negative start means no known cursor, and the words go to the end even if end is 1.
        // Otherwise start..end is replaced, and 7..4 counts the same as 4..7: "dos" in "uno dos
        // tres" becomes "hola".
        int start, end;
        QString spoken;
        Insertion result;
    } cases[] = {
        {QStringLiteral("abc"), 3, 3, QStringLiteral("hola"), {QStringLiteral("abc hola"), 8}},
        {QStringLiteral("abc"), -1, -1, QStringLiteral(" hola \n"), {QStringLiteral("abc hola"), 8}},
        {QStringLiteral("abc."), 3, 3, QStringLiteral("hola"), {QStringLiteral("abc hola."), 8}},
        {QStringLiteral("abc."), -1, -1, QStringLiteral("hola"), {QStringLiteral("abc. hola"), 9}},
        {QString(), -1, -1, QStringLiteral("hola"), {QStringLiteral("hola"), 4}},
        {QStringLiteral("abc"), 0, 0, QStringLiteral("hola"), {QStringLiteral("hola abc"), 5}},
        {QStringLiteral("abc "), 4, 4, QStringLiteral("hola"), {QStringLiteral("abc hola"), 8}},
        {QStringLiteral("uno\ndos"), 4, 4, QStringLiteral("hola"), {QStringLiteral("uno\nhola dos"), 9}},
        {QStringLiteral("uno dos tres"), 4, 7, QStringLiteral("hola"), {QStringLiteral("uno hola tres"), 8}},
        {QStringLiteral("uno dos tres"), 7, 4, QStringLiteral("hola"), {QStringLiteral("uno hola tres"), 8}},
        {QStringLiteral("unodos, tres"), 3, 6, QStringLiteral("hola"), {QStringLiteral("uno hola, tres"), 8}},
        {QStringLiteral("a;b"), 1, 1, QStringLiteral("x"), {QStringLiteral("a x;b"), 3}},
        {QStringLiteral("a!b?c"), 3, 3, QStringLiteral("x"), {QStringLiteral("a!b x?c"), 5}},
        {QStringLiteral("abc"), -1, 1, QStringLiteral("hola"), {QStringLiteral("abc hola"), 8}},
        {QStringLiteral("abc"), 0, 3, QStringLiteral("hola"), {QStringLiteral("hola"), 4}},
        {QStringLiteral(u"año"), 1, 1, QStringLiteral(u"ñu"), {QStringLiteral(u"a ñu ño"), 5}},
    };
    // The text and range are printed with a mismatch, because the line number is the same for
    // every row.
    for (const auto &c : cases)
        EXPECT_EQ(page_speech::insertDictation(c.text, c.start, c.end, c.spoken), c.result)
            << c.text.toStdString() << " " << c.start << ".." << c.end;
}

TEST(PageSpeech, DictationStaysOnThePageWhereItBegan)
{
    Book book;
    // The page holds the same text that is passed to the dictation below, as it would when the
    // field shows the page.
    book.controller->updateText(*book.page(0), QStringLiteral("abc."));
    Editor editor;
    editor.current = book.page(0);
    Microphone microphone;
    // Started through captureVoid and not wait(), so the test gets control back while the
    // dictation is still listening. The outcome in run tells when it has ended.
    auto run = std::make_shared<wait_task::Outcome<bool>>();
    (void)wait_task::captureVoid(page_speech::dictateIntoPage(*book.controller, book.page(0), QStringLiteral("abc."), 3,
                                                              3, QStringLiteral("es"), editor.hooks(),
                                                              microphone.dictate()),
                                 run);
    EXPECT_EQ(editor.dictating, std::vector<bool>{true});

    // The user goes to the second page while the microphone listens.
    editor.current = book.page(1);
    // The value goes in before done, because done is what lets the polling coroutine read it.
    microphone.pending->value = QStringLiteral("hola");
    microphone.pending->done = true;
    ASSERT_TRUE(test_env::waitUntil([&] { return run->done; }));
    // Cursor 3 was fixed when the dictation began: "abc" + " hola" + "." on the first page,
    // although the second is now current.
    EXPECT_EQ(book.page(0)->recognizedText, QStringLiteral("abc hola."));
    EXPECT_TRUE(book.page(1)->recognizedText.isEmpty());
    EXPECT_FALSE(editor.field) << "the new page's text field is left alone";
    // The editor is still open, so it is told that listening ended even though it shows another
    // page.
    EXPECT_EQ(editor.dictating, (std::vector<bool>{true, false}));
    EXPECT_EQ(book.saved().pages.at(0)->recognizedText, QStringLiteral("abc hola."));

    // On the same page the field follows, cursor after the words.
    editor.current = book.page(0);
    // A new outcome is needed, since the old one is done and still holds "hola". This one is
    // complete before the dictation starts, so wait() can run it straight through.
    microphone.pending = std::make_shared<wait_task::Outcome<QString>>();
    microphone.pending->value = QStringLiteral("y adiós");
    microphone.pending->done = true;
    wait(page_speech::dictateIntoPage(*book.controller, book.page(0), QStringLiteral("abc hola."), -1, -1,
                                      QStringLiteral("es"), editor.hooks(), microphone.dictate()));
    EXPECT_EQ(book.page(0)->recognizedText, QStringLiteral("abc hola. y adiós"));
    // ASSERT, because the next line dereferences the field. Position 17 is the end of the text: 9
    // for "abc hola.", 1 for the added space and 7 for "y adiós".
    ASSERT_TRUE(editor.field);
    EXPECT_EQ(*editor.field, std::make_pair(QStringLiteral("abc hola. y adiós"), 17));
}

TEST(PageSpeech, DictationFailuresAndSilenceLeaveTheTextAsItWas)
{
    Book book;
    book.controller->updateText(*book.page(0), QStringLiteral("abc"));
    // A platform error with text is shown word for word, and one without text falls back to a
    // general sentence. A process error never shows its own technical text. Blank speech trims to
    // nothing and is no failure, so it expects no message.
    const struct {
        std::exception_ptr error;
        QString spoken;
        std::vector<std::pair<QString, bool>> messages;
    } cases[] = {
        {std::make_exception_ptr(PlatformError(QStringLiteral("dictate"), kNoRecognizer)), {}, {{kNoRecognizer, false}}},
        {std::make_exception_ptr(PlatformError(QStringLiteral("dictate"), QString())),
         {},
         {{QStringLiteral("No se pudo dictar."), true}}},
        {std::make_exception_ptr(ProcessError(QStringLiteral("velora-speech: not found"))),
         {},
         {{QStringLiteral("El dictado necesita un servicio de voz de Android."), true}}},
        {nullptr, QStringLiteral(" \n "), {}},
    };
    for (const auto &c : cases) {
        // A new Editor for each row, so that messages and on/off calls from an earlier row don't
        // mix into the comparison.
        Editor editor;
        editor.current = book.page(0);
        Microphone microphone;
        microphone.pending->error = c.error;
        microphone.pending->value = c.spoken;
        microphone.pending->done = true;
        wait(page_speech::dictateIntoPage(*book.controller, book.page(0), QStringLiteral("abc"), -1, -1,
                                          QStringLiteral("es"), editor.hooks(), microphone.dictate()));
        EXPECT_EQ(editor.messages, c.messages);
        // Listening is switched off after an error as well as after silence. Without that the
        // editor would go on showing a dictation that has ended.
        EXPECT_EQ(editor.dictating, (std::vector<bool>{true, false}));
        EXPECT_EQ(book.page(0)->recognizedText, QStringLiteral("abc"));
        EXPECT_FALSE(editor.field);
    }

    // An editor closed while listening: nothing is stored or shown.
    Editor closed;
    closed.current = book.page(0);
    Microphone microphone;
    auto run = std::make_shared<wait_task::Outcome<bool>>();
    (void)wait_task::captureVoid(page_speech::dictateIntoPage(*book.controller, book.page(0), QStringLiteral("abc"), -1,
                                                              -1, QStringLiteral("es"), closed.hooks(),
                                                              microphone.dictate()),
                                 run);
    // Closed only after the dictation has begun, so the open hook has to be asked again once the
    // words arrive.
    closed.open = false;
    microphone.pending->value = QStringLiteral("hola");
    microphone.pending->done = true;
    ASSERT_TRUE(test_env::waitUntil([&] { return run->done; }));
    EXPECT_EQ(book.page(0)->recognizedText, QStringLiteral("abc"));
    // No closing false here: once the editor is closed, its hooks are not called again, not even
    // to end the listening state.
    EXPECT_EQ(closed.dictating, std::vector<bool>{true});
}

TEST(PageSpeech, TranscriptionReplacesTheLinesAndSaysHowItWent)
{
    Book book;
    FakeTranscription service;
    // 500 of 2000 gives 0.25, and 3000 of 2000 would be 1.5 and is held at 1.0. A total of 0 gives
    // no fraction, so that report is dropped.
    service.progress = {{500, 2000}, {3000, 2000}, {100, 0}};
    service.lines = {{1200, QStringLiteral("hola")}, {65000, QStringLiteral("mundo")}};
    Player player;
    wait(page_speech::transcribeRecording(*book.controller, book.notebook, book.recording().id, service, player.hooks()));
    EXPECT_EQ(service.calls, (std::vector<std::pair<QString, QString>>{{QStringLiteral("rec-1-1.wav"), QStringLiteral("en-US")}}));
    EXPECT_EQ(player.pauses, 1);
    EXPECT_EQ(player.transcribing, (std::vector<bool>{true, false}));
    // None first, then each report with a total, clamped to 0..1.
    EXPECT_EQ(player.progress, (std::vector<std::optional<double>>{std::nullopt, 0.25, 1.0}));
    EXPECT_EQ(player.messages, QStringList{QStringLiteral("Transcripción lista.")});
    // Compared with the stored notebook, where the new lines have taken the place of "antes" and
    // were not added to it.
    EXPECT_EQ(book.saved().recordings.at(0).transcript, service.lines);

    // Nothing heard: the earlier lines go too.
    service.lines.clear();
    wait(page_speech::transcribeRecording(*book.controller, book.notebook, book.recording().id, service, player.hooks()));
    // The same Player serves both runs, so only the last message belongs to this one.
    EXPECT_EQ(player.messages.last(), QStringLiteral("No se reconoció voz en la grabación."));
    EXPECT_TRUE(book.saved().recordings.at(0).transcript.empty());

    // Failures keep the lines there are.
    book.notebook->recordings.front().transcript = {{0, QStringLiteral("antes")}};
    // The first two rows follow the dictation's rule: platform text as it stands, or a general
    // sentence when there is none. A format error shows no message but still has to end the
    // transcribing state.
    const struct {
        std::exception_ptr error;
        QStringList messages;
    } failures[] = {
        {std::make_exception_ptr(PlatformError(QStringLiteral("transcribe"), kNoRecognizer)), {kNoRecognizer}},
        {std::make_exception_ptr(PlatformError(QStringLiteral("transcribe"), QString())),
         {QStringLiteral("No se pudo transcribir la grabación.")}},
        {std::make_exception_ptr(FormatError(QStringLiteral("Grabación inválida"))), {}},
    };
    for (const auto &f : failures) {
        Player failing;
        service.error = f.error;
        wait(page_speech::transcribeRecording(*book.controller, book.notebook, book.recording().id, service,
                                              failing.hooks()));
        EXPECT_EQ(failing.messages, f.messages);
        EXPECT_EQ(failing.transcribing, (std::vector<bool>{true, false}));
        EXPECT_EQ(book.recording().transcript, (std::vector<TranscriptLine>{{0, QStringLiteral("antes")}}));
    }

    // No recogniser for the language: nothing starts.
    service.availability = {QStringLiteral("unsupported"), QString()};
    // Calls add up over the whole test, so the later checks compare with this count. The last
    // error is still set in the service, which does no harm to them, as a call is noted before it
    // throws.
    const std::size_t calls = service.calls.size();
    Player unsupported;
    wait(page_speech::transcribeRecording(*book.controller, book.notebook, book.recording().id, service,
                                          unsupported.hooks()));
    EXPECT_EQ(unsupported.messages, QStringList{kNoRecognizer});
    EXPECT_TRUE(unsupported.transcribing.empty());
    EXPECT_EQ(unsupported.pauses, 0);
    EXPECT_EQ(service.calls.size(), calls);

    // An editor closed while its player paused: nothing starts.
    service.availability = {QStringLiteral("ready"), QStringLiteral("en-US")};
    Player closing;
    auto hooks = closing.hooks();
    // The editor is open when the transcription is asked for and closed when the pause returns.
    // That makes the code look at open again after awaiting the pause, before it turns on the
    // transcribing state or calls the service.
    hooks.pauseIfPlaying = [&closing]() -> QCoro::Task<void> {
        closing.open = false;
        co_return;
    };
    wait(page_speech::transcribeRecording(*book.controller, book.notebook, book.recording().id, service, hooks));
    EXPECT_TRUE(closing.transcribing.empty());
    EXPECT_EQ(service.calls.size(), calls);
}

TEST(PageSpeech, TheTranscriptPageIsTheLastPageTitledInTheAppLanguage)
{
    Book book;
    // 1200 ms is cut down to 0:01. 3723000 ms is 3723 s, or 1 h 2 min 3 s, and prints as 1:02:03:
    // hours appear only when there are any, and minutes then take two digits.
    book.notebook->recordings.front().transcript = {{1200, QStringLiteral("hola")},
                                                    {3723000, QStringLiteral("fin de la clase")}};
    for (const auto &[language, title] :
         {std::pair{QStringLiteral("es"), QStringLiteral(u"Transcripción Clase 1")},
          std::pair{QStringLiteral("en"), QStringLiteral("Transcript Clase 1")}}) {
        // Set before the call, since the title's first word is chosen from the library's language
        // while the page is being made.
        book.controller->libraryForTests().appLanguage = language;
        const NotePagePtr page = page_speech::addTranscriptPage(*book.controller, *book.notebook, book.recording(),
                                                                QStringLiteral("Clase 1"));
        // Compares pointers: the page returned is the very object at the end of the notebook, not
        // a copy.
        EXPECT_EQ(book.notebook->pages.back(), page);
        EXPECT_EQ(page->title, title);
        EXPECT_EQ(page->recognizedText, QStringLiteral("[0:01] hola\n[1:02:03] fin de la clase"));
        EXPECT_EQ(page->paper, book.page(1)->paper);
    }
    const Notebook saved = book.saved();
    // Two pages from Book and one from each language. ASSERT, because pages.back() needs a page to
    // be there.
    ASSERT_EQ(saved.pages.size(), 4u);
    EXPECT_EQ(saved.pages.back()->title, QStringLiteral("Transcript Clase 1"));
}

TEST(PageSpeech, AClosingEditorCancelsAndTheLinesSoFarAreSaved)
{
    // An English class of nine sentences on the speech host; the editor
    // closes (and cancels) once the first sentence is recognised.
    Book book;
    const QStringList sentences = {
        QStringLiteral("The students opened their books and the teacher explained the history of the city."),
        QStringLiteral("After a short break, the class continued with a lesson about science and mathematics."),
        QStringLiteral("Please read the next chapter before the exam on Friday."),
    };
    // Written under the file name that Book gave its recording, so the service finds this audio.
    // The three sentences are spoken three times, which makes the nine that the line count is
    // checked against.
    const spoken_wav::Spoken spoken = spoken_wav::write(AudioService::recordingsDir() + QStringLiteral("/rec-1-1.wav"),
                                                        sentences + sentences + sentences, "en", 1000);
    book.controller->libraryForTests().appLanguage = QStringLiteral("en");
    WindowsTranscriptionService service(SpeechEngine::platform());
    Player player;
    auto hooks = player.hooks();
    // The second sentence's start less the 1000 ms passed to write() is where the first one ends.
    const qint64 firstEnd = spoken.startsMs[1] - 1000;
    hooks.setProgress = [&](std::optional<double> fraction) {
        player.progress.push_back(fraction);
        // The fraction times the duration gives the position in ms. A report without a fraction is
        // skipped, and testing open first makes the cancel happen once. Open is cleared before
        // cancel(), so whatever the cancel sets off already finds the editor closed.
        if (player.open && fraction && *fraction * double(spoken.durationMs) >= double(firstEnd)) {
            player.open = false;
            service.cancel();
        }
    };
    wait(page_speech::transcribeRecording(*book.controller, book.notebook, book.recording().id, service, hooks),
         120000);
    // If progress never got as far as the first sentence's end, the run was not cancelled and the
    // checks below would say nothing about a closing editor.
    ASSERT_FALSE(player.open) << "never cancelled";
    EXPECT_EQ(player.transcribing, std::vector<bool>{true});
    EXPECT_TRUE(player.messages.isEmpty());
    // Unlike a dictation, whose words are dropped when the editor closes, a cancelled
    // transcription keeps the lines recognised so far.
    const std::vector<TranscriptLine> lines = book.saved().recordings.at(0).transcript;
    ASSERT_GE(lines.size(), 1u);
    // Fewer than nine lines shows that the cancel cut the work short. The first line must also
    // differ from "antes" and start within 400 ms of the first spoken sentence.
    EXPECT_LT(lines.size(), 9u);
    EXPECT_NE(lines.front().text, QStringLiteral("antes"));
    EXPECT_NEAR(double(lines.front().startMs), double(spoken.startsMs[0]), 400);
}
