// Class notes and gaps in the real program, under a private X server, on a
// fresh application folder, against velora-server on loopback: the driver
// (road_driver.cpp, script "class-notes") opens the notebook, makes class
// notes and then the gaps of the first page from the transcript sheet of the
// notebook's recording, unticking one gap.
#include "road/road_program.h"
#include "runner/x_server.h"
#include "support/spoken_wav.h"
#include "support/study_server.h"
#include "support/test_env.h"

#include "account_service.h"
#include "controller.h"
#include "core/date_time.h"
#include "storage.h"
#include "build_paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>

#include <gtest/gtest.h>

namespace {

const QString kPassword = QStringLiteral("long-password-1");


QString studyText(const QString &name)
{
    QFile f((QString::fromUtf8(STUDY_TEST_DATA) + QStringLiteral("/")) + name);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    return QString::fromUtf8(f.readAll());
}

// The bytes of the page file under folder that holds the page of that id.
QByteArray pageBytes(const QString &folder, const QString &id)
{
    const QByteArray key = QByteArrayLiteral("\"id\":\"") + id.toUtf8() + '"';
    for (QDirIterator it(folder, {QStringLiteral("page-*.json")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly))
            if (const QByteArray bytes = f.readAll(); bytes.contains(key))
                return bytes;
    }
    return {};
}

// One road: the notebook's first page written during the recording, and the
// program that makes class notes and gaps from it.
struct Road {
    const char *language;  // the app's
    const char *appearance;
    QString lesson;        // the team's class ("<name>.transcript" and ".notes")
    QString pageTitle;
    bool spoken;           // the recording spoken by espeak-ng, transcribed by the program
    QString notesTitle, gapsTitle;
};

// The lines of one of the team's class transcripts: time and text, marks removed.
std::vector<TranscriptLine> lessonLines(const QString &lesson)
{
    static const QRegularExpression said(QStringLiteral(R"(^\[(\d+):(\d\d)\] (.*?)(\s*\{\w+\})*$)"));
    std::vector<TranscriptLine> lines;
    for (const QString &raw : studyText(lesson + QStringLiteral(".transcript")).split(u'\n', Qt::SkipEmptyParts))
        if (const QRegularExpressionMatch m = said.match(raw); m.hasMatch())
            lines.push_back({(m.captured(1).toLongLong() * 60 + m.captured(2).toLongLong()) * 1000, m.captured(3)});
    return lines;
}

void walk(const Road &road)
{
    XServer display;
    ASSERT_TRUE(display.ok());
    StudyServer server;
    QTemporaryDir dir;
    const QString home = dir.filePath(QStringLiteral("home"));
    const QString libraryDir = home + QStringLiteral("/library");
    const QString certificate = dir.filePath(QStringLiteral("server.pem"));
    ASSERT_TRUE(road_program::openLuciasAccount(server, kPassword, certificate));
    // One notebook: the notes of a class written during its recording, and a second page.
    QString firstId;
    QStringList spokenLines;
    {
        Library library = Library::empty();
        library.appLanguage = QLatin1String(road.language);
        library.appAppearance = QLatin1String(road.appearance);
        library.seenReleaseNotes = QStringLiteral("0.9.2");
        library.pendingTours.clear();
        auto book = std::make_shared<Notebook>();
        book->id = QStringLiteral("clase");
        book->title = QStringLiteral("Clase");
        QStringList notes;
        for (const QString &line : studyText(road.lesson + QStringLiteral(".notes")).split(u'\n', Qt::SkipEmptyParts))
            if (!line.startsWith(QLatin1String("+ ")))
                notes << line;
        NotePagePtr first = NotePage::fresh(1);
        first->title = road.pageTitle;
        first->recognizedText = notes.join(u'\n');
        first->paper = PaperStyle::lines;
        AudioRecording recording;
        recording.file = QStringLiteral("rec-1-1.wav");
        recording.startedAt = core::DateTime::fromLocal(QDate(2026, 3, 2), QTime(9, 55));
        const std::vector<TranscriptLine> lesson = lessonLines(road.lesson);
        if (road.spoken) {
            // The first twenty lines of the class, read with a second between them.
            for (size_t i = 0; i < lesson.size() && i < 20; ++i)
                spokenLines << lesson[i].text;
            ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/recordings")));
            const spoken_wav::Spoken spoken =
                spoken_wav::write(home + QStringLiteral("/recordings/") + recording.file, spokenLines, "en", 1000);
            recording.durationMs = spoken.durationMs;
        } else {
            recording.durationMs = 1'800'000;
            recording.transcript = lesson;
        }
        // Written from the first minute to near the end of the recording.
        auto stroke = std::make_shared<InkStroke>();
        stroke->points = {QPointF(100, 100), QPointF(300, 110)};
        stroke->times = {recording.startedAt.millis() + std::min<qint64>(60'000, recording.durationMs / 10),
                         recording.startedAt.millis() + recording.durationMs * 5 / 6};
        first->strokes = {stroke};
        book->recordings.push_back(recording);
        book->pages = {first, NotePage::fresh(2)};
        book->lastPageId = first->id;
        firstId = first->id;
        library.notebooks.push_back(book);
        NotesController controller(FileLibraryStore::at(libraryDir), std::move(library));
        controller.changed();
        awaitTask(controller.flush());
        ASSERT_FALSE(controller.saveError());
    }
    const QByteArray before = pageBytes(libraryDir, firstId);
    ASSERT_FALSE(before.isEmpty());

    const QString reportFile = dir.filePath(QStringLiteral("report.txt"));
    const road_program::Run run = road_program::run(
        (QString::fromUtf8(VELORA_BUILD_DIR) + QStringLiteral("/velora")), QString::fromUtf8(VELORA_ROAD_DRIVER), reportFile,
        {{QStringLiteral("VELORA_HOME"), home},
         {QStringLiteral("VELORA_SERVER_URL"), server.baseUrl()},
         {QStringLiteral("VELORA_SERVER_CERTIFICATE"), certificate},
         {QStringLiteral("VELORA_ROAD_SCRIPT"), QStringLiteral("class-notes")},
         {QStringLiteral("VELORA_ROAD_USER"), QStringLiteral("lucia:") + kPassword},
         {QStringLiteral("VELORA_ROAD_SHOTS"), (QString::fromUtf8(VELORA_BUILD_DIR) + QStringLiteral("/screenshots/class-notes"))}},
        500000);
    const QMap<QString, QString> &report = run.report;
    const std::string &context = run.context;
    ASSERT_TRUE(run.ended) << context;
    ASSERT_TRUE(report.contains(QStringLiteral("done"))) << report.value(QStringLiteral("failed")).toStdString() << context;
    EXPECT_EQ(report.value(QStringLiteral("notes-at")), QStringLiteral("1"));
    EXPECT_TRUE(report.value(QStringLiteral("notes-title")).startsWith(road.notesTitle));
    const int gaps = report.value(QStringLiteral("gaps")).toInt();
    EXPECT_GE(gaps, 2);
    EXPECT_EQ(report.value(QStringLiteral("gaps-at")), QStringLiteral("1"));
    EXPECT_EQ(report.value(QStringLiteral("gaps-lines")).toInt(), gaps - 1);

    // On disk: both pages after the first, on its paper; the first byte for byte as it was.
    const Library stored = awaitTask(FileLibraryStore::at(libraryDir)->load());
    const std::vector<NotePagePtr> &pages = stored.notebooks.at(0)->pages;
    ASSERT_EQ(pages.size(), 4u);
    EXPECT_EQ(pages[0]->id, firstId);
    EXPECT_TRUE(pages[1]->title.startsWith(road.gapsTitle + road.pageTitle)) << pages[1]->title.toStdString();
    EXPECT_TRUE(pages[2]->title.startsWith(road.notesTitle)) << pages[2]->title.toStdString();
    EXPECT_EQ(pages[1]->paper, PaperStyle::lines);
    EXPECT_EQ(pages[2]->paper, PaperStyle::lines);
    EXPECT_EQ(pageBytes(libraryDir, firstId), before);
    // The notes: a section heading with its points, each with its time; the
    // gaps: each with its time, the unticked one left off.
    static const QRegularExpression section(QStringLiteral("\n[^\n•]+\n• .+ \\(\\d+:\\d\\d\\)\n"));
    EXPECT_TRUE(pages[2]->recognizedText.contains(section)) << pages[2]->recognizedText.toStdString();
    static const QRegularExpression gapLine(QStringLiteral("^• .+ \\(\\d+:\\d\\d\\)$"));
    for (const QString &line : pages[1]->recognizedText.split(u'\n'))
        if (line.startsWith(QStringLiteral("• ")))
            EXPECT_TRUE(gapLine.match(line).hasMatch()) << line.toStdString();
    const QString left = report.value(QStringLiteral("gap-left"));
    ASSERT_FALSE(left.isEmpty());
    EXPECT_FALSE(pages[1]->recognizedText.contains(left));

    if (road.spoken) {
        // The program's own transcript of the recording: timed lines in order, mostly the words said.
        const std::vector<TranscriptLine> &heard = stored.notebooks.at(0)->recordings.at(0).transcript;
        EXPECT_EQ(report.value(QStringLiteral("transcribed")).toInt(), int(heard.size()));
        EXPECT_GE(heard.size(), size_t(spokenLines.size()) / 2);
        QStringList texts;
        for (size_t i = 0; i < heard.size(); ++i) {
            texts << heard[i].text;
            if (i > 0)
                EXPECT_GT(heard[i].startMs, heard[i - 1].startMs);
        }
        const double wer = spoken_wav::wordErrorRate(spokenLines.join(u' '), texts.join(u' '));
        std::printf("road transcript: %zu lines, word error rate %.1f %%\n", heard.size(), 100 * wer);
        EXPECT_LT(wer, 0.65);
    }
}

} // namespace

// In Spanish the class's transcript is written into the recording (the
// recogniser here has no Spanish model); in English the recording is spoken
// by espeak-ng and transcribed by the program.
TEST(ClassNotesRoad, aPersonMakesClassNotesAndTheGapsOfAPageFromTheTranscriptSheet)
{
    const Road roads[] = {
        {"es", "light", QStringLiteral("clase_fotosintesis"), QStringLiteral("Fotosíntesis"), false,
         QStringLiteral("Apuntes de clase · "), QStringLiteral("Lo que faltó · ")},
        {"en", "dark", QStringLiteral("class_supply_demand"), QStringLiteral("Supply and demand"), true,
         QStringLiteral("Class notes · "), QStringLiteral("What was missing · ")},
    };
    for (const Road &road : roads) {
        SCOPED_TRACE(road.language);
        walk(road);
    }
}
