/*
 * Drives the screen that turns a page's ink into text, in a real window and navigator, with a
 * recognizer that answers from tables. The fixture's open() puts a notebook in a fresh store,
 * opens the screen on one page and returns once the model check has answered. Tests then alter the
 * shared page objects, the recognizer's tables or the file dialog's answer, press widgets by
 * object name, and compare the status line, the page text and the field. The window must go before
 * the controller, because the screen inside it works on that controller.
 */
#include "screens/editor/text_screen.h"

#include "app_language.h"
#include "controller.h"
#include "core/errors.h"
#include "file_dialogs.h"
#include "recognition_service.h"
#include "storage.h"
#include "support/library_samples.h"
#include "support/test_env.h"
#include "support/wait_task.h"
#include "ui/components/app_button.h"
#include "ui/components/text_button.h"
#include "ui/navigator.h"
#include "ui/widget_fixture.h"
#include "windows/child_process.h"

#include <qcoro/qcorosignal.h>

#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QTimer>

#include <map>

namespace {

using library_samples::makeNotebook;

// Goes through the event loop even for 0 ms, so a fake answer never arrives inside the call that
// asked for it. The timer lives in the coroutine frame and so outlasts the wait.
QCoro::Task<void> pause(int ms)
{
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    timer->start(ms);
    co_await qCoro(timer.get(), &QTimer::timeout);
}

// A short three-point line. With marker set it counts as highlighter, which conversion leaves out.
InkStrokePtr stroke(bool marker = false)
{
    auto s = std::make_shared<InkStroke>();
    s->points = {QPointF(40, 100), QPointF(140, 130), QPointF(200, 110)};
    s->width = 3;
    s->marker = marker;
    return s;
}

// Answers each page with its text from a table, after a pause; counts what it was asked.
class FakeRecognition : public DeviceRecognitionService {
public:
    // A page without a row is answered with an empty string, which the screen counts as a page
    // with no text.
    std::map<QString, QString> answers; // by page id
    // Mutable because recognize() is const in the interface but still has to note the call.
    mutable QStringList asked;          // page ids, in order
    int delayMs = 0;
    std::map<QString, int> checkDelays; // by language
    // A language without a row counts as downloaded, so a test lists only the models it wants
    // absent.
    std::map<QString, bool> models;

    QCoro::Task<QString> recognize(NotePagePtr page, QString) const override
    {
        // Noted before the pause, so a test can see that a page is in progress while its answer is
        // still pending.
        asked << page->id;
        const QString answer = answers.count(page->id) ? answers.at(page->id) : QString();
        QCoro::Task<void> waiting = pause(delayMs);
        co_await std::move(waiting);
        co_return answer;
    }
    QCoro::Task<bool> isModelDownloaded(QString language) const override
    {
        // Read before the wait: a slow check reports the table as it was when asked, not as it is
        // when the answer arrives.
        const bool ready = models.count(language) ? models.at(language) : true;
        QCoro::Task<void> waiting = pause(checkDelays.count(language) ? checkDelays.at(language) : 0);
        co_await std::move(waiting);
        co_return ready;
    }
};

// Each test calls open() first; notebook(), ctl() and nav mean nothing before that.
class TextScreenTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        window->resize(900, 1000);
        out = test_env::freshDir(QStringLiteral("text-out"));
    }
    void TearDown() override
    {
        // The installed answer captures this fixture, so it is taken out before the fixture goes.
        file_dialogs::setForTests({});
        // Order matters: the widgets go while the controller they refer to still exists, then
        // pending saves are written, and only then is the controller destroyed.
        window.reset();
        if (_controller)
            wait_task::wait(_controller->flush());
        _controller.reset();
        UiTest::TearDown();
    }

    // Opens the screen on the page with the given zero-based index, so 1 opens "Página 2". A
    // second call replaces the controller, so the window of the first must already be gone.
    TextScreen *open(NotebookPtr book, int pageIndex = 0)
    {
        Library library;
        library.notebooks.push_back(std::move(book));
        _controller = std::make_unique<NotesController>(
            FileLibraryStore::at(test_env::freshDir(QStringLiteral("library"))), std::move(library));
        auto *home = new QWidget;
        nav = place(new core::Navigator(home), window->rect());
        (void)text_screen::openText(home, *_controller, notebook(), notebook()->pages[size_t(pageIndex)], recognition);
        // Relies on the screen being on top of the navigator as soon as openText returns; only its
        // visibility and model check are waited for.
        auto *screen = qobject_cast<TextScreen *>(nav->top());
        EXPECT_NE(screen, nullptr);
        // _modelReady is an optional, so this waits for an answer of either kind; a model reported
        // as absent ends the wait too.
        EXPECT_TRUE(test_env::waitUntil([&] { return screen && screen->isVisible() && screen->_modelReady; }));
        settle();
        return screen;
    }
    NotesController &ctl() { return *_controller; }
    NotebookPtr notebook() { return ctl().library().notebooks[0]; }

    // Gives null when no shown widget has the name, which tests use to check that something is not
    // on screen.
    template<class W = QWidget>
    W *find(const QString &name) { return shownChild<W>(window.get(), name); }
    // Fails on a disabled widget, where a click would otherwise do nothing and the test would go
    // on. The ASSERTs leave only this helper, not the calling test.
    void press(const QString &name)
    {
        auto *w = find(name);
        ASSERT_NE(w, nullptr) << name.toStdString();
        ASSERT_TRUE(w->isEnabled()) << name.toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        settle();
    }
    // For conversions that start without the reconvert question. The wait ends at once if
    // _converting is not yet set, so a press that first opens the question needs another sign of
    // completion.
    void convert(TextScreen *screen)
    {
        press(QStringLiteral("convert-text"));
        ASSERT_TRUE(test_env::waitUntil([&] { return !screen->_converting; }, 10000));
    }
    // The save dialog answers with the file in `out` (none: cancelled) and notes what it was asked.
    void answer(std::optional<QString> name)
    {
        file_dialogs::setForTests([this, name](const file_dialogs::Request &request) {
            asked = request;
            return name ? QStringList{out + QLatin1Char('/') + *name} : QStringList{};
        });
    }

    // The screen is opened with this object, so it is a fixture member and outlives the window
    // reset in TearDown().
    FakeRecognition recognition;
    core::Navigator *nav = nullptr;
    QString out;
    file_dialogs::Request asked;

private:
    std::unique_ptr<NotesController> _controller;
};

// Each count picks its own singular or plural: 2 converted and 1 empty gives "2 converted pages"
// but "on 1 page; its previous text". Zero takes the plural, and with no empty pages the second
// sentence is left out.
TEST(TextScreenTexts, TheConversionSummaryGivesEachCountItsOwnNumberInBothLanguages)
{
    const struct {
        int converted, empty;
        const char *es, *en;
    } cases[] = {
        {1, 0, "1 página convertida. Revisa y corrige el resultado.", "1 converted page. Review and correct the result."},
        {2, 1,
         "2 páginas convertidas. Revisa y corrige el resultado. En 1 página no se obtuvo texto; su texto anterior se "
         "conserva.",
         "2 converted pages. Review and correct the result. No text was recognized on 1 page; its previous text was "
         "kept."},
        {0, 3,
         "0 páginas convertidas. Revisa y corrige el resultado. En 3 páginas no se obtuvo texto; su texto anterior se "
         "conserva.",
         "0 converted pages. Review and correct the result. No text was recognized on 3 pages; their previous text "
         "was kept."},
    };
    for (const auto &c : cases) {
        app_language::appLanguage().setValue(QStringLiteral("es"));
        EXPECT_EQ(text_screen::convertedMessage(c.converted, c.empty), QString::fromUtf8(c.es));
        app_language::appLanguage().setValue(QStringLiteral("en"));
        EXPECT_EQ(text_screen::convertedMessage(c.converted, c.empty), QString::fromUtf8(c.en));
    }
    // The language is shared by the whole process, and the other tests compare Spanish messages.
    app_language::appLanguage().setValue(QStringLiteral("es"));
}

TEST_F(TextScreenTest, ConvertingSkipsNonWritingInkCountsPagesAndKeepsTheTextAroundTheConvertedPart)
{
    NotebookPtr book = makeNotebook(QStringLiteral("Biología"), 3);
    book->pages[0]->strokes = {stroke(true)}; // marker only
    TextScreen *screen = open(book);
    press(QStringLiteral("convert-text"));
    EXPECT_EQ(screen->_status, QStringLiteral("No hay trazos de escritura para convertir. El resaltador y las líneas "
                                              "de regla se omiten."));
    // With only highlighter on the page the recognizer is not called at all, rather than called
    // and answered with nothing.
    EXPECT_TRUE(recognition.asked.isEmpty());

    // Three pages of ink, one of which gives no text: that page keeps its earlier text.
    const NotebookPtr nb = notebook();
    for (const NotePagePtr &p : nb->pages)
        p->strokes = {stroke()};
    // Spaces only, to show that the old text is kept exactly: neither trimmed nor overwritten by
    // the empty answer.
    nb->pages[1]->recognizedText = QStringLiteral("   ");
    // The second page has no row on purpose; it becomes the one page counted as without text.
    recognition.answers = {{nb->pages[0]->id, QStringLiteral("célula")}, {nb->pages[2]->id, QStringLiteral("mitosis")}};
    QTest::mouseClick(find(QStringLiteral("text-whole")), Qt::LeftButton, {}, QPoint(8, 8));
    settle();
    // Confirms that the click near the corner of the box really switched the scope before anything
    // depends on it.
    ASSERT_TRUE(screen->_whole);
    EXPECT_EQ(static_cast<AppButton *>(find(QStringLiteral("convert-text")))->fields().label,
              QStringLiteral("Convertir cuaderno"));
    convert(screen);
    // The page that yields nothing is asked too: 2 converted plus 1 empty makes 3 requests.
    EXPECT_EQ(recognition.asked.size(), 3);
    EXPECT_EQ(screen->_status, QStringLiteral("2 páginas convertidas. Revisa y corrige el resultado. En 1 página no "
                                              "se obtuvo texto; su texto anterior se conserva."));
    EXPECT_EQ(nb->pages[0]->recognizedText, QStringLiteral("célula"));
    EXPECT_EQ(nb->pages[1]->recognizedText, QStringLiteral("   "));
    EXPECT_EQ(screen->textField()->toPlainText(), QStringLiteral("célula"));
    // Equal revisions mean the text matches the current ink. The warning at the end of this test
    // comes from inkRevision moving ahead.
    EXPECT_EQ(nb->pages[0]->textInkRevision, nb->pages[0]->inkRevision);
    EXPECT_EQ(ctl().savedCount(), ctl().changeCount()); // each converted page saved

    // Typing around the converted part, then converting the one page again: asked first, and
    // only the converted part changes.
    QTest::mouseClick(find(QStringLiteral("text-whole")), Qt::LeftButton, {}, QPoint(8, 8));
    settle();
    QPlainTextEdit *field = screen->textField();
    // The typed prefix has 8 characters, so the converted word moves from 0–6 to 8–14. The screen
    // has to follow that range for the second conversion to replace only the word.
    field->moveCursor(QTextCursor::Start);
    QTest::keyClicks(field, QStringLiteral("Tema 2: "));
    field->moveCursor(QTextCursor::End);
    QTest::keyClicks(field, QStringLiteral(" (repasar)"));
    EXPECT_EQ(nb->pages[0]->recognizedText, QStringLiteral("Tema 2: célula (repasar)"));
    recognition.answers[nb->pages[0]->id] = QStringLiteral("núcleo");

    // The page already has text, so this press only opens the question. Keeping the text must
    // leave the page untouched although the recognizer has a new answer ready.
    press(QStringLiteral("convert-text"));
    ASSERT_TRUE(test_env::waitUntil([&] { return find(QStringLiteral("reconvert-keep")) != nullptr; }));
    press(QStringLiteral("reconvert-keep"));
    EXPECT_TRUE(test_env::waitUntil([&] { return find(QStringLiteral("reconvert-dialog")) == nullptr; }));
    EXPECT_EQ(nb->pages[0]->recognizedText, QStringLiteral("Tema 2: célula (repasar)"));

    press(QStringLiteral("convert-text"));
    ASSERT_TRUE(test_env::waitUntil([&] { return find(QStringLiteral("reconvert-yes")) != nullptr; }));
    press(QStringLiteral("reconvert-yes"));
    // The earlier summary began with "2", so a leading "1" marks the end of this conversion. A
    // false _converting could also mean that it had not started.
    ASSERT_TRUE(test_env::waitUntil([&] { return screen->_status && screen->_status->startsWith('1'); }, 10000));
    // Only characters 8–14 changed, "célula" to "núcleo"; the typed text on both sides stays.
    EXPECT_EQ(nb->pages[0]->recognizedText, QStringLiteral("Tema 2: núcleo (repasar)"));
    EXPECT_EQ(field->toPlainText(), nb->pages[0]->recognizedText);
    EXPECT_EQ(screen->_status, QStringLiteral("1 página convertida. Revisa y corrige el resultado."));

    // Ink drawn after the conversion: the warning shows.
    EXPECT_EQ(find(QStringLiteral("text-ink-changed")), nullptr);
    // Stands in for drawing: the revision moves past textInkRevision, and changed() tells the
    // screen to look again.
    nb->pages[0]->inkRevision += 1;
    ctl().changed(*nb->pages[0]);
    settle();
    EXPECT_NE(find(QStringLiteral("text-ink-changed")), nullptr);
}

TEST_F(TextScreenTest, StoppingDuringTheSecondPageDropsItsResult)
{
    NotebookPtr book = makeNotebook(QStringLiteral("Química"), 3);
    for (const NotePagePtr &p : book->pages)
        p->strokes = {stroke()};
    TextScreen *screen = open(book);
    const NotebookPtr nb = notebook();
    // Every page has an answer, so an empty second page at the end can only mean that its result
    // was dropped.
    for (const NotePagePtr &p : nb->pages)
        recognition.answers[p->id] = QStringLiteral("texto de ") + p->title;
    // Long enough to press stop while the second page is still waiting for its answer.
    recognition.delayMs = 150;
    screen->setState([&] { screen->_whole = true; });

    press(QStringLiteral("convert-text"));
    // Two requests mean that the first page is finished and the second is pending, the moment this
    // test needs.
    ASSERT_TRUE(test_env::waitUntil([&] { return recognition.asked.size() == 2; }));
    EXPECT_TRUE(screen->textField()->isReadOnly());
    press(QStringLiteral("text-stop"));
    // Stopping does not cut the pending request short: the screen shows an interim message, with
    // the button disabled, until that answer arrives and is discarded.
    EXPECT_EQ(screen->_status, QStringLiteral("Deteniendo… Se descartará el resultado pendiente."));
    EXPECT_FALSE(find(QStringLiteral("text-stop"))->isEnabled());
    ASSERT_TRUE(test_env::waitUntil([&] { return !screen->_converting; }));
    EXPECT_EQ(screen->_status, QStringLiteral("Conversión detenida. Se conserva 1 página completada."));
    // Still two: the third page was never sent to the recognizer.
    EXPECT_EQ(recognition.asked.size(), 2);
    EXPECT_FALSE(nb->pages[0]->recognizedText.isEmpty());
    EXPECT_TRUE(nb->pages[1]->recognizedText.isEmpty());
    EXPECT_FALSE(screen->textField()->isReadOnly());
}

TEST_F(TextScreenTest, CopyAndSaveFollowTheScopeWithTheSuggestedNames)
{
    NotebookPtr book = makeNotebook(QStringLiteral("Historia/Arte"), 3);
    TextScreen *screen = open(book, 1);
    // No text anywhere: nothing to copy or save.
    EXPECT_FALSE(find(QStringLiteral("copy-text"))->isEnabled());
    EXPECT_FALSE(find(QStringLiteral("save-text"))->isEnabled());

    screen->textField()->insertPlainText(QStringLiteral("La Ilustración: razón y ñandú")); // as typed
    EXPECT_TRUE(find(QStringLiteral("save-text"))->isEnabled());
    answer(QStringLiteral("una.txt"));
    press(QStringLiteral("save-text"));
    ASSERT_TRUE(test_env::waitUntil([&] { return !screen->_exporting; }));
    // The suggestion keeps the titles; the dialog makes it a safe file name.
    EXPECT_EQ(asked.suggestedName, QStringLiteral("Historia-Arte - Página 2.txt"));
    EXPECT_EQ(screen->_status, QStringLiteral("Archivo TXT guardado en la ubicación elegida."));
    QFile one(out + QStringLiteral("/una.txt"));
    ASSERT_TRUE(one.open(QIODevice::ReadOnly));
    // Compared as bytes: plain UTF-8 with no byte order mark and no newline added at the end.
    EXPECT_EQ(one.readAll(), QStringLiteral("La Ilustración: razón y ñandú").toUtf8());

    screen->setState([&] { screen->_whole = true; });
    answer(QStringLiteral("todo.txt"));
    press(QStringLiteral("save-text"));
    ASSERT_TRUE(test_env::waitUntil([&] { return !screen->_exporting; }));
    // For the whole notebook the name has no page part. The slash of the title is a hyphen here,
    // while the heading inside the file keeps it.
    EXPECT_EQ(asked.suggestedName, QStringLiteral("Historia-Arte.txt"));
    QFile all(out + QStringLiteral("/todo.txt"));
    ASSERT_TRUE(all.open(QIODevice::ReadOnly));
    // The title comes first, then each page under its own heading with a blank line between them.
    // Pages without text get a placeholder, so the numbering has no gaps.
    EXPECT_EQ(QString::fromUtf8(all.readAll()),
              QStringLiteral("Historia/Arte\n\nPágina 1\n[Sin texto]\n\nPágina 2\nLa Ilustración: razón y ñandú\n\n"
                             "Página 3\n[Sin texto]"));

    // The scope is still the whole notebook from the save above, so the copy covers all three
    // pages.
    press(QStringLiteral("copy-text"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), screen->_textToExport());

    // Cancelling the dialog is an ordinary outcome: it sets a status but no error.
    answer(std::nullopt);
    press(QStringLiteral("save-text"));
    ASSERT_TRUE(test_env::waitUntil([&] { return !screen->_exporting; }));
    EXPECT_EQ(screen->_status, QStringLiteral("Exportación cancelada. El texto sigue guardado en el cuaderno."));
    EXPECT_FALSE(screen->_error);
}

TEST_F(TextScreenTest, DictationGoesAtTheCursorAndFailuresFollowTheErrorRule)
{
    TextScreen *screen = open(makeNotebook(QStringLiteral("Física"), 1));
    QTest::keyClicks(screen->textField(), QStringLiteral("Fuerza, masa"));
    QTextCursor cursor = screen->textField()->textCursor();
    cursor.setPosition(6); // right after "Fuerza", before the comma
    screen->textField()->setTextCursor(cursor);
    screen->dictation = [](QString language) -> QCoro::Task<QString> {
        EXPECT_EQ(language, QStringLiteral("es"));
        co_return QStringLiteral(" y aceleración ");
    };
    press(QStringLiteral("dictate-text"));
    ASSERT_TRUE(test_env::waitUntil([&] { return !screen->_dictating; }));
    // The dictated text ends in a space, which is dropped before the comma.
    EXPECT_EQ(notebook()->pages[0]->recognizedText, QStringLiteral("Fuerza y aceleración, masa"));
    // The cursor ends after the inserted text: 6 plus the 14 characters of " y aceleración" is 20.
    EXPECT_EQ(screen->textField()->textCursor().position(), 20);
    EXPECT_EQ(screen->_status, QStringLiteral("Dictado añadido. Puedes corregirlo antes de continuar."));

    // The error type decides the message: a PlatformError shows its own text, a ProcessError the
    // line about the Android version, and another type such as FormatError a general one that
    // hides the detail.
    const struct {
        std::function<void()> raise;
        QString shown;
    } failures[] = {
        {[] { throw PlatformError(QStringLiteral("dictate"), QStringLiteral("El micrófono está bloqueado.")); },
         QStringLiteral("El micrófono está bloqueado.")},
        {[] { throw ProcessError(QStringLiteral("no engine")); },
         QStringLiteral("Esta función necesita la versión Android de Velora.")},
        {[] { throw FormatError(QStringLiteral("roto")); },
         QStringLiteral("No se pudo completar la operación. Tus apuntes se conservan; vuelve a intentar.")},
    };
    for (const auto &failure : failures) {
        // The co_return makes this a coroutine, so the exception is raised inside the task and
        // reaches the screen when it awaits the result, as a real failure would.
        screen->dictation = [&failure](QString) -> QCoro::Task<QString> {
            failure.raise();
            co_return QString();
        };
        press(QStringLiteral("dictate-text"));
        ASSERT_TRUE(test_env::waitUntil([&] { return !screen->_dictating; }));
        EXPECT_EQ(screen->_error, failure.shown);
        EXPECT_EQ(notebook()->pages[0]->recognizedText, QStringLiteral("Fuerza y aceleración, masa"));
    }
}

TEST_F(TextScreenTest, AStaleModelCheckIsDroppedAndLeavingTheForegroundSaves)
{
    // English answers 300 ms after being asked, long after a later Spanish check has finished.
    recognition.checkDelays = {{QStringLiteral("es"), 0}, {QStringLiteral("en-US"), 300}};
    TextScreen *screen = open(makeNotebook(QStringLiteral("Inglés"), 1));
    EXPECT_NE(find(QStringLiteral("text-model-ready")), nullptr);

    // English is checked slowly; Spanish again answers first and says "missing": the slow
    // English answer that comes later is dropped.
    auto *list = find<QComboBox>(QStringLiteral("text-language"));
    ASSERT_NE(list, nullptr);
    // setCurrentIndex() does not emit activated, which Qt keeps for choices made by the user, so
    // the signal is sent by hand.
    list->setCurrentIndex(1);
    emit list->activated(1);
    settle();
    // Here this means no value yet, not "absent": the check is still running.
    EXPECT_FALSE(screen->_modelReady);
    EXPECT_NE(find(QStringLiteral("text-model-checking")), nullptr);
    // Set before Spanish is chosen again, since the fake reads the table when asked. English stays
    // available, so a late English answer would turn the result to true.
    recognition.models[QStringLiteral("es")] = false;
    list->setCurrentIndex(0);
    emit list->activated(0);
    ASSERT_TRUE(test_env::waitUntil([&] { return screen->_modelReady.has_value(); }));
    // Longer than the 300 ms of the English check, so its answer has come in before the result is
    // compared.
    QTest::qWait(400);
    // Holds only for a stored false; an optional without a value would not be equal to it.
    EXPECT_EQ(screen->_modelReady, false);
    EXPECT_NE(find(QStringLiteral("text-model-download")), nullptr);
    EXPECT_FALSE(find(QStringLiteral("convert-text"))->isEnabled());

    QTest::keyClicks(screen->textField(), QStringLiteral("hello"));
    // Typing alone leaves the change unsaved; the save checked below follows the application
    // becoming inactive.
    EXPECT_FALSE(ctl().saved());
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    ASSERT_TRUE(test_env::waitUntil([&] { return ctl().saved(); }, 1000));
}

// The screen in both themes and both languages, under <build>/screenshots/text_screen/ for review:
// a page with converted text, material text and the warning that its ink changed, while converting.
TEST_F(TextScreenTest, Screenshots)
{
    const QString dir = qEnvironmentVariable("VELORA_TEST_BIN") + QStringLiteral("/screenshots/text_screen");
    ASSERT_TRUE(QDir().mkpath(dir));
    NotebookPtr book = makeNotebook(QStringLiteral("Biología celular: apuntes del segundo parcial"), 3);
    NotePagePtr page = book->pages[0];
    page->strokes = {stroke()};
    page->recognizedText = QStringLiteral("La célula es la unidad básica de la vida.\n\nOrgánulos: núcleo, "
                                          "mitocondria, ribosomas.");
    // One revision behind inkRevision, which brings up the warning about changed ink.
    page->textInkRevision = 1;
    page->inkRevision = 2;
    page->pdfId = QStringLiteral("doc");
    page->pdfText = QStringLiteral("Tema 3. La célula");
    page->pdfOcr = true;
    // Two themes, two languages and two widths give eight pictures, such as wide_dark_es.png for
    // 900 pixels.
    for (const bool dark : {false, true}) {
        for (const char *language : {"es", "en"}) {
            theme::install(dark ? theme::buildDarkTheme() : theme::buildLightTheme(), false);
            app_language::appLanguage().setValue(QString::fromLatin1(language));
            for (const int width : {900, 420}) {
                window = std::make_unique<QWidget>();
                window->setAutoFillBackground(true);
                window->resize(width, 1300);
                window->show();
                ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
                open(book);
                const QString file = QStringLiteral("%1/%2_%3_%4.png")
                                         .arg(dir, width > 600 ? QStringLiteral("wide") : QStringLiteral("narrow"),
                                              dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                              QLatin1String(language));
                EXPECT_TRUE(window->grab().toImage().save(file)) << file.toStdString();
                EXPECT_TRUE(nothingCutOff(window.get())) << file.toStdString();
                // Removes the screen before the next open() replaces the controller it uses.
                window.reset();
            }
        }
    }
}

} // namespace
