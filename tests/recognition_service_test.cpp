// The recognition service: page text of a notebook, handwriting checks,
// text export through the save dialog seam, and the services it answers
// for itself.
#include "recognition_service.h"
#include "windows/platform_advice.h"

#include "app_language.h"
#include "channel/app_channels.h"
#include "core/errors.h"
#include "file_dialogs.h"
#include "support/test_env.h"
#include "support/wait_task.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// The text goes in as recognized text; a test that wants a text box adds it afterwards.
NotePagePtr page(const QString &title, const QString &text = {}, StrokeList strokes = {})
{
    auto p = std::make_shared<NotePage>();
    p->id = models::newId();
    p->title = title;
    p->recognizedText = text;
    p->strokes = std::move(strokes);
    return p;
}

// Without an edit this is a plain writing stroke of two points. The edit sets the one property a
// test is about; an empty function is skipped.
InkStrokePtr stroke(std::function<void(InkStroke &)> edit = {})
{
    auto s = std::make_shared<InkStroke>();
    s->points = {{10, 10}, {20, 30}};
    if (edit)
        edit(*s);
    return s;
}

// A file that cannot be opened and an empty file both give an empty array.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Answers the save dialog for as long as it lives and keeps the requests it was sent. The
// installed function holds this object's address, so the object must stay where it is; the
// destructor removes the function again.
class SaveDialog {
public:
    explicit SaveDialog(std::optional<QString> choice)
    {
        file_dialogs::setForTests([this, choice](const file_dialogs::Request &r) {
            requests.push_back(r);
            // No choice gives an empty list, which stands for a cancelled dialog.
            return choice ? QStringList{*choice} : QStringList();
        });
    }
    ~SaveDialog() { file_dialogs::setForTests({}); }
    std::vector<file_dialogs::Request> requests;
};

} // namespace

TEST(RecognitionService, NotebookTextJoinsTitlesAndPageTextsWithEmptyLines)
{
    Notebook notebook;
    notebook.title = "Biología";
    const NotePagePtr empty = page("Página 1");
    const NotePagePtr cells = page("Células", "  La célula es la unidad.\n");
    const NotePagePtr boxed = page("Tejidos");
    auto box = std::make_shared<InkTextBox>();
    box->text = "Epitelial";
    boxed->textBoxes.push_back(box);

    // With no pages only the title remains, with no empty lines after it.
    EXPECT_EQ(recognition_service::notebookText(notebook, {}), "Biología");
    EXPECT_EQ(recognition_service::notebookText(notebook, {empty}), "Biología\n\nPágina 1\n[Sin texto]");
    // Pages come as given, even from another notebook, in the given order.
    EXPECT_EQ(recognition_service::notebookText(notebook, {boxed, cells, empty}),
              "Biología\n\nTejidos\nEpitelial\n\nCélulas\nLa célula es la unidad.\n\nPágina 1\n[Sin texto]");

    // A default page title in the language of the day.
    app_language::appLanguage().setValue("en");
    // The page still stores "Página 1"; only the exported title and the placeholder follow the
    // language. Spanish is set again below because the language is shared with the other tests.
    EXPECT_EQ(recognition_service::notebookText(notebook, {empty}), "Biología\n\nPage 1\n[No text]");
    app_language::appLanguage().setValue("es");
}

TEST(RecognitionService, OnlyWritingStrokesCountAsRecognizableInk)
{
    EXPECT_FALSE(recognition_service::hasRecognizableInk(*page("a")));
    // Four strokes, each ruled out for a different reason: marker, straight, shape, no points.
    // Counting any one of them would make this true.
    EXPECT_FALSE(recognition_service::hasRecognizableInk(*page(
        "b", {},
        {stroke([](InkStroke &s) { s.marker = true; }), stroke([](InkStroke &s) { s.straight = true; }),
         stroke([](InkStroke &s) { s.shape = true; }), stroke([](InkStroke &s) { s.points.clear(); })})));
    // One writing stroke is enough, even beside a marker.
    EXPECT_TRUE(recognition_service::hasRecognizableInk(
        *page("c", {}, {stroke([](InkStroke &s) { s.marker = true; }), stroke()})));
}

TEST(RecognitionService, ModelsAreAlwaysReadyAndAPageWithoutWritingIsNotRendered)
{
    const DeviceRecognitionService &service = DeviceRecognitionService::instance();
    for (const char *language : {"es", "en", "fr", ""})
        EXPECT_TRUE(wait_task::wait(service.isModelDownloaded(language))) << language;
    wait_task::wait(service.downloadModel("de"));

    // No messenger is installed: any render would fail.
    app_channels::setMessenger(nullptr);
    const NotePagePtr markers = page("m", {}, {stroke([](InkStroke &s) { s.marker = true; })});
    // With no messenger a render would throw, so an empty result shows that the page was turned
    // away before rendering.
    EXPECT_EQ(wait_task::wait(service.recognize(markers, "es")), "");
    // The counterpart: a page with real writing does get as far as rendering, and the error
    // reaches the caller.
    EXPECT_THROW(wait_task::wait(service.recognize(page("w", {}, {stroke()}), "es")), PlatformError);
}

TEST(RecognitionService, ExportTextWritesUtf8WhereTheUserChose)
{
    const QString dir = test_env::freshDir("export");
    const QString target = dir + "/apuntes.txt";
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // Longer than the new text, so a write that failed to truncate would leave a tail and break
    // the comparison below.
    old.write("an older and longer file that is replaced");
    old.close();

    SaveDialog dialog(target);
    const QString text = "Mañana: «repaso» ✓\nLínea 2";
    EXPECT_TRUE(wait_task::wait(DeviceRecognitionService::instance().exportText("Tema 1/2\\3\t\x7f.txt", text)));
    EXPECT_EQ(readFile(target), text.toUtf8());
    // The target is the only file left in the folder, so no temporary file stays behind.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{"apuntes.txt"});

    ASSERT_EQ(dialog.requests.size(), 1u);
    const file_dialogs::Request &request = dialog.requests.front();
    EXPECT_EQ(request.kind, file_dialogs::Request::Kind::save);
    // The slash, the backslash, the tab and the delete character each become one hyphen, so the
    // last two give the pair before ".txt".
    EXPECT_EQ(request.suggestedName, "Tema 1-2-3--.txt");
    ASSERT_EQ(request.groups.size(), 1u);
    EXPECT_EQ(request.groups[0].label, "Texto");
    EXPECT_EQ(request.groups[0].extensions, QStringList{"txt"});
}

TEST(RecognitionService, ExportTextCancelledWritesNothingAndAFailedWriteReachesTheCaller)
{
    const QString dir = test_env::freshDir("export-cancel");
    {
        // The inner block ends this dialog before the next one is installed, since its destructor
        // clears the shared hook.
        SaveDialog cancelled(std::nullopt);
        EXPECT_FALSE(wait_task::wait(DeviceRecognitionService::instance().exportText("notas.txt", "texto")));
        EXPECT_TRUE(QDir(dir).isEmpty());
    }
    // A plain file stands where the target path needs a folder, so opening the target must fail.
    QFile blocker(dir + "/not-a-folder");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    SaveDialog blocked(dir + "/not-a-folder/notas.txt");
    EXPECT_THROW(wait_task::wait(DeviceRecognitionService::instance().exportText("notas.txt", "texto")), IoError);
}

TEST(RecognitionService, DictationGoesToTheSpeechRecogniserOfTheLanguage)
{
    // No recognition model for Spanish is installed here.
    try {
        wait_task::wait(recognition_service::dictate("es"));
        // Reached only if dictation ends without throwing, which would otherwise let the test pass
        // unnoticed.
        FAIL() << "no error";
    } catch (const PlatformError &e) {
        EXPECT_EQ(e.code(), "dictate");
        EXPECT_EQ(e.message(), platform_advice::noRecognizer());
    }
}
