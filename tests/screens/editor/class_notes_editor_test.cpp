// Class notes and gaps reached from the editor's transcript sheet, against
// the real study server: the two buttons, the new pages shown after the
// current one, the gaps sheet, and screenshots in both themes and languages.
#include "screens/editor/editor_screen.h"

#include "study_tools_fixture.h"

#include "screens/study/class_notes.h"
#include "screens/editor/class_recording.h"
#include "core/date_time.h"
#include "core/json_read.h"
#include "ui/components/app_button.h"
#include "ui/components/tick_box.h"
#include "ui/theme.h"
#include "build_paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

namespace {

// The transcript of a class the team wrote: "[m:ss] text {mark}" lines.
std::vector<TranscriptLine> classTranscript(const QString &name)
{
    QFile f((QString::fromUtf8(STUDY_TEST_DATA) + QStringLiteral("/")) + name + QStringLiteral(".transcript"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    // For "[12:05] Hola {x}" the groups are 12, 05 and "Hola", which gives (12 * 60 + 5) * 1000 =
    // 725000 ms. The lazy third group stops before the trailing marks, so they never reach the
    // transcript. A line of another shape does not match and is skipped without an error.
    static const QRegularExpression line(QStringLiteral(R"(^\[(\d+):(\d\d)\] (.*?)(\s*\{\w+\})*$)"));
    std::vector<TranscriptLine> lines;
    for (const QString &raw : QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = line.match(raw);
        if (m.hasMatch())
            lines.push_back({(m.captured(1).toLongLong() * 60 + m.captured(2).toLongLong()) * 1000, m.captured(3)});
    }
    return lines;
}

// The notes a student wrote of that class, the points marked "+ " left out.
QString writtenNotes(const QString &name)
{
    QFile f((QString::fromUtf8(STUDY_TEST_DATA) + QStringLiteral("/")) + name + QStringLiteral(".notes"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    QStringList kept;
    for (const QString &line : QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts))
        if (!line.startsWith(QLatin1String("+ ")))
            kept << line;
    return kept.join(u'\n');
}

// Opens a real editor on a two-page notebook whose first page has notes, ink and a recording with
// its transcript. The tests drive it by tapping widgets by name and waiting for them to appear,
// since answers come from a server. SetUp keeps the first page's saved bytes before the editor
// exists, and both tests end by comparing the file with them.
class ClassNotesEditorTest : public StudyToolsTest {
protected:
    // Two pages; the first written during the recording, with its text.
    void SetUp() override
    {
        StudyToolsTest::SetUp();
        window->resize(1100, 800);
        // The second page lets the tests tell "inserted after the current page" from "added at the
        // end": a new page has to land at index 1, before this one.
        notebook = notebookWith(QStringLiteral("Biología"), {writtenNotes(QStringLiteral("clase_fotosintesis")),
                                                            QStringLiteral("Otra página")});
        page = notebook->pages[0];
        page->title = QStringLiteral("Fotosíntesis");
        // Grid is set here so the tests can check that generated pages take the paper of the page
        // they were made from.
        page->paper = PaperStyle::grid;
        AudioRecording recording;
        recording.file = QStringLiteral("rec-1-1.wav");
        recording.startedAt = core::DateTime::fromLocal(QDate(2026, 3, 2), QTime(9, 55));
        recording.durationMs = 1'800'000;
        recording.transcript = classTranscript(QStringLiteral("clase_fotosintesis"));
        notebook->recordings.push_back(recording);
        auto stroke = std::make_shared<InkStroke>();
        stroke->points = {QPointF(100, 100), QPointF(200, 120)};
        const qint64 start = recording.startedAt.millis();
        // Stroke times are absolute milliseconds. These two points fall 1 and 25 minutes into a 30
        // minute recording, so the ink lies inside it.
        stroke->times = {start + 60'000, start + 1'500'000};
        page->strokes = {stroke};
        Library library;
        library.notebooks.push_back(notebook);
        open(std::move(library), QStringLiteral("class-notes-editor"));
        controller->changed();
        userPage = pageBytes(page->id);
        // pageBytes returns nothing when no file holds the page. Without this stop, two empty
        // results would compare equal later and the byte check would prove nothing.
        ASSERT_FALSE(userPage.isEmpty());
        // The editor is made after the bytes were read, so a change it causes to the page file on
        // opening is caught too.
        screen = place(new EditorScreen(*controller, notebook, page), window->rect());
        settle();
    }
    void TearDown() override
    {
        // The editor holds a reference to the controller, so it goes before the base class cleans
        // up. If SetUp stopped early the pointer is still null and the delete does nothing.
        delete screen;
        StudyToolsTest::TearDown();
    }

    QByteArray pageBytes(const QString &id)
    {
        awaitTask(controller->flush());
        // The file is found by its content, not its name. The key has no space after the colon, so
        // it matches compact JSON only.
        const QByteArray key = QByteArrayLiteral("\"id\":\"") + id.toUtf8() + '"';
        for (QDirIterator it(directory, {QStringLiteral("page-*.json")}, QDir::Files, QDirIterator::Subdirectories);
             it.hasNext();) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly))
                if (const QByteArray bytes = f.readAll(); bytes.contains(key))
                    return bytes;
        }
        return {};
    }
    template <class W = QWidget>
    W *find(const QString &name) { return shownChild<W>(window.get(), name); }
    void tap(const QString &name)
    {
        QWidget *w = find(name);
        // A failed ASSERT leaves only this helper; the calling test carries on.
        ASSERT_NE(w, nullptr) << name.toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        settle();
    }
    void openSheet()
    {
        (void)screen->_showTranscript(notebook->recordings[0]);
        ASSERT_TRUE(test_env::waitUntil([&] { return find(QStringLiteral("transcript-sheet")) != nullptr; }));
    }
    // Taps the sheet's button and waits for the editor to show a new page.
    NotePagePtr newPageFrom(const QString &button)
    {
        // Taken before the tap, because the tap also settles and the page may already have changed
        // by the time it returns. On a timeout the old page is returned, as ASSERT cannot be used
        // in a function with a return value.
        const NotePagePtr before = screen->_page;
        tap(button);
        EXPECT_TRUE(test_env::waitUntil([&] { return screen->_page != before; }, 60'000)) << button.toStdString();
        return screen->_page;
    }

    NotebookPtr notebook;
    NotePagePtr page;
    QByteArray userPage;
    EditorScreen *screen = nullptr;
};

} // namespace

TEST_F(ClassNotesEditorTest, TheTranscriptSheetsButtonsMakePagesAfterTheCurrentOneAndShowThem)
{
    openSheet();
    AppButton *notesButton = find<AppButton>(QStringLiteral("transcript-class-notes"));
    ASSERT_NE(notesButton, nullptr);
    EXPECT_EQ(notesButton->fields().variant, AppButtonVariant::tonal);
    EXPECT_EQ(find<AppButton>(QStringLiteral("transcript-complete-notes"))->fields().variant, AppButtonVariant::tonal);

    const NotePagePtr notes = newPageFrom(QStringLiteral("transcript-class-notes"));
    EXPECT_EQ(find(QStringLiteral("transcript-sheet")), nullptr);
    ASSERT_EQ(notebook->pages.size(), 3u);
    EXPECT_EQ(notebook->pages[1], notes);
    EXPECT_EQ(notes->title,
              QStringLiteral("Apuntes de clase · ") + ClassRecording::_recordingLabel(notebook->recordings[0]));
    EXPECT_EQ(notes->paper, PaperStyle::grid);
    // Looks for a heading line without a bullet, directly followed by a point that ends in its
    // time, such as "• La luz (3:05)".
    EXPECT_TRUE(notes->recognizedText.contains(QRegularExpression(QStringLiteral("\n[^\n•]+\n• .+ \\(\\d+:\\d\\d\\)\n"))))
        << notes->recognizedText.toStdString();

    // From the user's page again: the gaps, one unticked.
    screen->_select(page);
    openSheet();
    tap(QStringLiteral("transcript-complete-notes"));
    ASSERT_TRUE(test_env::waitUntil([&] { return find(QStringLiteral("gaps-sheet")) != nullptr; }, 60'000));
    auto *sheet = find<GapsSheet>(QStringLiteral("gaps-sheet"));
    // The next lines read gaps 0 and 1, so fewer than two must end the test here.
    ASSERT_GE(sheet->gaps.size(), 2u);
    // Both texts are copied out now, so the checks below do not need the sheet to outlive the tap
    // on its add button.
    const QString left = json_read::stringIfText(sheet->gaps[0].get_object(), "point");
    const QString kept = json_read::stringIfText(sheet->gaps[1].get_object(), "point");
    // Rows start ticked: this tap takes gap 0 out, while gap 1 is added without being touched.
    tap(QStringLiteral("gap-row-0"));
    const NotePagePtr gaps = newPageFrom(QStringLiteral("gaps-add"));
    ASSERT_EQ(notebook->pages.size(), 4u);
    // The gaps were asked for from the user's page, so they go in at index 1 and push the earlier
    // notes to index 2.
    EXPECT_EQ(notebook->pages[1], gaps);
    EXPECT_EQ(notebook->pages[2], notes);
    EXPECT_EQ(gaps->title, QStringLiteral("Lo que faltó · Fotosíntesis"));
    EXPECT_TRUE(gaps->recognizedText.contains(QStringLiteral("\n• ") + kept + QStringLiteral(" ("))) << gaps->recognizedText.toStdString();
    EXPECT_FALSE(gaps->recognizedText.contains(left));
    EXPECT_EQ(gaps->paper, PaperStyle::grid);

    // Saved, and the user's page byte for byte as it was.
    EXPECT_EQ(pageBytes(page->id), userPage);
    // pageBytes above has flushed the controller, so the library read here includes both new
    // pages.
    const Library saved = onDisk();
    ASSERT_EQ(saved.notebooks.front()->pages.size(), 4u);
    EXPECT_EQ(saved.notebooks.front()->pages[1]->recognizedText, gaps->recognizedText);
}

TEST_F(ClassNotesEditorTest, screenshotsOfTheTranscriptSheetTheGapsSheetAndTheNewPages)
{
    const QString dir = qEnvironmentVariable("VELORA_TEST_BIN") + QStringLiteral("/screenshots/class-notes");
    ASSERT_TRUE(QDir().mkpath(dir));
    auto shot = [&](const QString &name) {
        // Pending layout and painting have to finish before the grab, or the image could show a
        // half-updated window.
        settle();
        const QString file = dir + QLatin1Char('/') + name + QStringLiteral(".png");
        EXPECT_TRUE(window->grab().toImage().save(file)) << file.toStdString();
        EXPECT_TRUE(nothingCutOff(window.get())) << file.toStdString();
    };
    for (const Brightness b : {Brightness::light, Brightness::dark}) {
        for (const char *lang : {"es", "en"}) {
            theme::install(b == Brightness::light ? theme::buildLightTheme() : theme::buildDarkTheme(), false);
            app_language::appLanguage().setValue(QLatin1String(lang));
            controller->libraryForTests().appLanguage = QLatin1String(lang);
            const QString suffix = QStringLiteral("_%1_%2").arg(
                b == Brightness::light ? QStringLiteral("light") : QStringLiteral("dark"), QLatin1String(lang));
            // The last round left the editor on its gaps page, so each round returns to the user's
            // page first. Pages are not removed between rounds: two more each time take the
            // notebook from 2 to 10.
            screen->_select(page);
            openSheet();
            shot(QStringLiteral("transcript_sheet") + suffix);
            const NotePagePtr notes = newPageFrom(QStringLiteral("transcript-class-notes"));
            shot(QStringLiteral("class_notes_page") + suffix);

            screen->_select(page);
            openSheet();
            tap(QStringLiteral("transcript-complete-notes"));
            ASSERT_TRUE(test_env::waitUntil([&] { return find(QStringLiteral("gaps-sheet")) != nullptr; }, 60'000));
            // Unticking the second row puts a ticked and an unticked row in the same picture.
            tap(QStringLiteral("gap-row-1"));
            shot(QStringLiteral("gaps_sheet") + suffix);
            const NotePagePtr gaps = newPageFrom(QStringLiteral("gaps-add"));
            shot(QStringLiteral("gaps_page") + suffix);
            EXPECT_NE(notes, gaps);
        }
    }
    // Holds after four rounds of generated pages, with theme and language switched in between.
    EXPECT_EQ(pageBytes(page->id), userPage);
}
