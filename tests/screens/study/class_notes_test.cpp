// Class notes and gaps: the reference text of a page, the notes page's text,
// the new page's place and paper, and runs against the real study server
// (velora-server on loopback) on a real store, with the gaps sheet driven
// through its rows and buttons.
#include "screens/study/class_notes.h"

#include "study_tools_fixture.h"

#include "audio_service.h"
#include "core/date_time.h"
#include "core/json_read.h"
#include "screens/share/share_flow.h"
#include "study_tools.h"
#include "ui/components/app_button.h"
#include "ui/components/pressable.h"
#include "ui/components/tick_box.h"
#include "build_paths.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

using json::Array;
using json::Object;

// A stroke whose points were drawn at these moments (ms since the epoch).
InkStrokePtr strokeAt(std::vector<qint64> times)
{
    // Points and times run in parallel: one point for each moment, with x growing by 1 from 10. An
    // empty list gives a stroke with neither, which the "ink without times" case uses.
    auto stroke = std::make_shared<InkStroke>();
    for (size_t i = 0; i < times.size(); ++i)
        stroke->points.push_back(QPointF(10.0 + double(i), 20));
    // Moved only after the loop, which still reads the list's size.
    stroke->times = std::move(times);
    return stroke;
}

// A local time on the one day the recordings of these tests start, so subtracting a recording's
// start gives an offset into its audio: at(10, 0) against a 9:55 start is 300,000 ms.
qint64 at(int hour, int minute)
{
    return core::DateTime::fromLocal(QDate(2026, 3, 2), QTime(hour, minute)).millis();
}

// One line a minute, "minuto N", for that many minutes.
std::vector<TranscriptLine> everyMinute(int minutes)
{
    // Line m starts at m * 60,000 ms, so 60 minutes give starts from 0 to 3,540,000 and the number
    // in the text is also the minute it was spoken.
    std::vector<TranscriptLine> lines;
    for (int m = 0; m < minutes; ++m)
        lines.push_back({m * 60'000LL, QStringLiteral("minuto %1").arg(m)});
    return lines;
}

// The minutes ("minuto N") a reference text holds.
QList<int> minutesIn(const QString &reference)
{
    // Numbers are kept in the order of the text and duplicates are not merged, so comparing with
    // range() also catches lines that are repeated or out of order.
    QList<int> out;
    static const QRegularExpression word(QStringLiteral("minuto (\\d+)"));
    for (auto it = word.globalMatch(reference); it.hasNext();)
        out << it.next().captured(1).toInt();
    return out;
}

// Both ends are included: range(0, 30) holds 31 numbers. It is empty when `to` is below `from`.
QList<int> range(int from, int to)
{
    QList<int> out;
    for (int i = from; i <= to; ++i)
        out << i;
    return out;
}

// The transcript of a class the team wrote: "[m:ss] text {mark}" lines.
std::vector<TranscriptLine> classTranscript(const QString &name)
{
    QFile f((QString::fromUtf8(STUDY_TEST_DATA) + QStringLiteral("/")) + name + QStringLiteral(".transcript"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    // Groups 1 to 3 are minutes, two-digit seconds and text. The text group is lazy, so marks in
    // braces at the end of the line go to the last group and are dropped: "[12:05] Hola {x}"
    // yields "Hola".
    static const QRegularExpression line(QStringLiteral(R"(^\[(\d+):(\d\d)\] (.*?)(\s*\{\w+\})*$)"));
    std::vector<TranscriptLine> lines;
    // Skipping empty parts matters: the newline that ends the file would otherwise give an empty
    // line, which the pattern refuses.
    for (const QString &raw : QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = line.match(raw);
        // An EXPECT because gtest's fatal ASSERT cannot be used in a function that returns a
        // value. A line that does not match is reported as a failure and still goes in, with time
        // 0 and no text.
        EXPECT_TRUE(m.hasMatch()) << raw.toStdString();
        // Minutes and seconds become milliseconds: 12:05 is (12 * 60 + 5) * 1000 = 725,000.
        lines.push_back({(m.captured(1).toLongLong() * 60 + m.captured(2).toLongLong()) * 1000, m.captured(3)});
    }
    return lines;
}

// Reads the student's notes for a class. Lines starting with "+ " are the ones an incomplete set
// lacks: they are left out when `complete` is false, and kept without their two-character prefix
// when it is true. Blank lines are dropped both ways.
QString classNotes(const QString &name, bool complete)
{
    QFile f((QString::fromUtf8(STUDY_TEST_DATA) + QStringLiteral("/")) + name + QStringLiteral(".notes"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    QStringList kept;
    for (const QString &line : QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
        if (!line.startsWith(QLatin1String("+ ")))
            kept << line;
        else if (complete)
            kept << line.mid(2);
    }
    return kept.join(u'\n');
}

} // namespace

TEST(ClassNotesReference, KeepsTheLinesSpokenFiveMinutesEitherSideOfThePagesInk)
{
    AudioRecording recording;
    // Transcript times count from this start, while stroke times are moments since the epoch. Ink
    // at 10:00 is therefore minute 5 of the recording, and its window opens at minute 0.
    recording.startedAt = core::DateTime::fromLocal(QDate(2026, 3, 2), QTime(9, 55));
    recording.transcript = everyMinute(60); // 9:55 to 10:54
    // The last three cases expect the whole transcript: with no strokes, or strokes without times,
    // there is no window to cut by, and ink from a day later (86,400,000 ms) has a window that
    // holds no line at all. The stroke at 10:30 is minute 35, hence minutes 30 to 40.
    const struct {
        const char *name;
        StrokeList strokes;
        QList<int> minutes;
    } cases[] = {
        // Written from 10:00 to 10:20: spoken from 9:55 (minute 0) to 10:25 (minute 30), bounds included.
        {"written 10:00-10:20", {strokeAt({at(10, 0), at(10, 5)}), strokeAt({at(10, 12), at(10, 20)})}, range(0, 30)},
        {"strokes in any order", {strokeAt({at(10, 20)}), strokeAt({at(10, 0)})}, range(0, 30)},
        {"one stroke at 10:30", {strokeAt({at(10, 30)})}, range(30, 40)},
        {"no ink", {}, range(0, 59)},
        {"ink without times", {strokeAt({})}, range(0, 59)},
        {"written the next day", {strokeAt({at(10, 0) + 86'400'000})}, range(0, 59)},
    };
    for (const auto &c : cases) {
        NotePage page;
        page.strokes = c.strokes;
        EXPECT_EQ(minutesIn(class_notes::referenceText(page, recording)), c.minutes) << c.name;
    }

    // One millisecond past the bound is out; the lines read "[m:ss] text", then "[h:mm:ss] text".
    NotePage page;
    // Ink at 300,000 ms into the recording gives the window 0 to 600,000, so the lines at -1 and
    // 600,001 fall out and those exactly on the bounds stay.
    page.strokes = {strokeAt({at(10, 0)})};
    recording.transcript = {{-1, QStringLiteral("antes")}, {0, QStringLiteral("inicio")},
                            {600'000, QStringLiteral("fin")}, {600'001, QStringLiteral("después")}};
    EXPECT_EQ(class_notes::referenceText(page, recording), QStringLiteral("[0:00] inicio\n[10:00] fin"));
    // Without ink both lines are kept, which leaves only the time format to check: 725 s reads
    // 12:05, and 3,730 s passes the hour and reads 1:02:10.
    page.strokes.clear();
    recording.transcript = {{725'000, QStringLiteral("a")}, {3'730'000, QStringLiteral("b")}};
    EXPECT_EQ(class_notes::referenceText(page, recording), QStringLiteral("[12:05] a\n[1:02:10] b"));
}

TEST(ClassNotesReference, AReferenceOverEighteenThousandUnitsIsItsFirstEighteenThousand)
{
    AudioRecording recording;
    recording.startedAt = core::DateTime::fromLocal(QDate(2026, 3, 2), QTime(9, 0));
    for (int i = 0; i < 2 * 60 * 6; ++i) // two hours, a line every 10 s
        recording.transcript.push_back({i * 10'000LL, QStringLiteral("La frase número %1 de la clase de hoy.").arg(i)});
    // The expected text is built here line by line and uncut, so that the result can be compared
    // with its exact beginning.
    QStringList whole;
    for (const TranscriptLine &l : recording.transcript)
        whole << QLatin1Char('[') + audio_service::formatAudioTime(l.startMs) + QStringLiteral("] ") + l.text;
    const QString full = whole.join(u'\n');
    // If the transcript fitted the limit, left(18'000) would return all of it and the comparison
    // below would say nothing about the cut.
    ASSERT_GT(full.size(), 18'000);
    // A page without ink, so no time window shortens the transcript before the length limit
    // applies.
    NotePage page;
    const QString reference = class_notes::referenceText(page, recording);
    // The cut is by length alone, counted in UTF-16 units as QString does, and may fall in the
    // middle of a line.
    EXPECT_EQ(reference, full.left(18'000));
    // Exactly 18,000 stays whole.
    recording.transcript = {{0, QString(18'000 - 7, u'x')}};
    // The "[0:00] " in front takes 7 units, which is why the text is 18,000 - 7 long: the two
    // together land exactly on the limit.
    EXPECT_EQ(class_notes::referenceText(page, recording).size(), 18'000);
}

TEST(ClassNotesText, SectionsThenKeyTermsExamAndTasksOnceEachWithTheirTimes)
{
    const auto point = [](const char *text, const char *evidence) {
        Object p{{"text", text}};
        if (evidence)
            p["evidence"] = evidence;
        return p;
    };
    // The evidence strings cover the ways a minute can be found or not: a mark at the start, no
    // evidence at all, a mark after leading spaces, and a mark that comes after other words and so
    // gives the task no minute.
    const Object first = json::parse(R"({
        "sections": [{"heading": "Fotosíntesis", "points": [
            {"text": "Luz en energía química", "evidence": "[12:05] La fotosíntesis transforma la luz."},
            {"text": "En los cloroplastos"}]}],
        "keyTerms": [{"term": "Clorofila", "definition": "El pigmento verde."}],
        "examFlags": [{"text": "Las dos fases", "evidence": "  [1:02:10] Esto entra en el examen."}],
        "tasks": [{"text": "Informe para el lunes", "evidence": "sin marca [3:00]"}]})")
                             .as_object();
    Object second;
    // The plain string among the sections stands for a malformed item in a reply; the expected
    // texts show it skipped without disturbing the section before it.
    second["sections"] = Array{Object{{"heading", "Ciclo de Calvin"},
                                      {"points", Array{point("La rubisco fija CO2", "[15:40] La rubisco fija el CO2.")}}},
                               "not a section"};
    // "CLOROFILA" repeats a term of the first reply in another case. With both replies the first
    // spelling and definition win; with this reply alone it is the first, so it is listed.
    second["keyTerms"] = Array{Object{{"term", "CLOROFILA"}, {"definition", "Otra definición."}},
                               Object{{"term", "Rubisco"}, {"definition", "La enzima que fija el carbono."}}};
    second["tasks"] = Array{point("Leer el capítulo 4", "[16:00] Lean el capítulo 4.")};

    // Replies are merged by kind, not one after the other: all sections come first, then terms,
    // exam and tasks. A block with nothing in it loses its heading, as the exam block does in the
    // English case. The language flag changes only the fixed headings and the closing; the title
    // and the reply's own words go through as given.
    const struct {
        const char *name;
        std::vector<Object> replies;
        bool english;
        QString text;
    } cases[] = {
        {"two replies in Spanish",
         {first, second},
         false,
         QStringLiteral("Apuntes de clase · 2 mar\n"
                        "\nFOTOSÍNTESIS\n"
                        "• Luz en energía química (12:05)\n"
                        "• En los cloroplastos\n"
                        "\nCICLO DE CALVIN\n"
                        "• La rubisco fija CO2 (15:40)\n"
                        "\nTÉRMINOS CLAVE\n"
                        "• Clorofila: El pigmento verde.\n"
                        "• Rubisco: La enzima que fija el carbono.\n"
                        "\nIMPORTANTE PARA EL EXAMEN\n"
                        "• Las dos fases (1:02:10)\n"
                        "\nTAREAS Y FECHAS\n"
                        "• Informe para el lunes\n"
                        "• Leer el capítulo 4 (16:00)\n"
                        "\nHecho con IA a partir de la transcripción. Revísalo con la grabación.")},
        {"English headings and closing",
         {second},
         true,
         QStringLiteral("Apuntes de clase · 2 mar\n"
                        "\nCICLO DE CALVIN\n"
                        "• La rubisco fija CO2 (15:40)\n"
                        "\nKEY TERMS\n"
                        "• CLOROFILA: Otra definición.\n"
                        "• Rubisco: La enzima que fija el carbono.\n"
                        "\nTASKS AND DATES\n"
                        "• Leer el capítulo 4 (16:00)\n"
                        "\nMade with AI from the transcript. Check it against the recording.")},
        {"an empty reply",
         {Object{}},
         false,
         QStringLiteral("Apuntes de clase · 2 mar\n\nHecho con IA a partir de la transcripción. Revísalo con la grabación.")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(class_notes::classNotesText(c.replies, c.english, QStringLiteral("Apuntes de clase · 2 mar")), c.text)
            << c.name;

    // The minute of a line: a time mark opening the trimmed evidence.
    const struct {
        const char *evidence;
        QString line;
    } marks[] = {
        {"[12:05] x", QStringLiteral("Punto (12:05)")},  {" [1:02:10] x", QStringLiteral("Punto (1:02:10)")},
        {"12:05 x", QStringLiteral("Punto")},           {"[12:5] x", QStringLiteral("Punto")},
        {"x [12:05]", QStringLiteral("Punto")},         {"", QStringLiteral("Punto")},
    };
    // The mark needs its brackets, two digits for the seconds and the first place in the trimmed
    // evidence. "[12:5] x" and "x [12:05]" each miss one of these and leave the point as it was.
    for (const auto &m : marks)
        EXPECT_EQ(class_notes::_withMinute(QStringLiteral("Punto"), QString::fromUtf8(m.evidence)), m.line) << m.evidence;
}

TEST(ClassNotesPage, TheNewPageFollowsTheGivenPageOnItsPaper)
{
    const auto store = test_env::freshDir(QStringLiteral("insert-library"));
    NotebookPtr notebook = notebookWith(QStringLiteral("Bio"), {QStringLiteral("uno"), QStringLiteral("dos"),
                                                               QStringLiteral("tres")});
    // This refers to the page itself, not to the vector's slot that points to it, so it can still
    // be read after the insertion below shifts the slots.
    NotePage &second = *notebook->pages[1];
    // Paper, colours and spacing are set here by hand so that the checks below can tell values
    // copied from this page from those of a new one.
    second.paper = PaperStyle::grid;
    second.paperColor = 0xFF102030;
    second.guideColor = 0xFF405060;
    second.gridSpacing = 40;
    Library library;
    library.notebooks.push_back(notebook);
    NotesController controller(FileLibraryStore::at(store), std::move(library));
    // The page is found by its id: "dos" is at index 1, so the new page goes to index 2 and "tres"
    // moves to 3.
    const NotePagePtr made =
        class_notes::_insertTextPage(controller, *notebook, second, QStringLiteral("Lo que faltó · dos"), QStringLiteral("texto"));
    // Fatal, because the next line reads index 2.
    ASSERT_EQ(notebook->pages.size(), 4u);
    EXPECT_EQ(notebook->pages[2], made);
    EXPECT_EQ(made->title, QStringLiteral("Lo que faltó · dos"));
    EXPECT_EQ(made->recognizedText, QStringLiteral("texto"));
    EXPECT_TRUE(made->textUpdatedAt);
    EXPECT_EQ(made->paper, PaperStyle::grid);
    EXPECT_EQ(made->paperColor, 0xFF102030u);
    EXPECT_EQ(made->guideColor, 0xFF405060u);
    EXPECT_EQ(made->gridSpacing, 40);
    // The look is copied but not the identity: with a shared id, later lookups by id could not
    // tell the two pages apart.
    EXPECT_NE(made->id, second.id);
    // A page no longer in the notebook: the new page goes first.
    NotePage gone = second;
    // Only the id differs from the real page, so the lookup is the one thing that can fail here.
    gone.id = QStringLiteral("gone");
    const NotePagePtr first = class_notes::_insertTextPage(controller, *notebook, gone, QStringLiteral("t"), QStringLiteral("x"));
    EXPECT_EQ(notebook->pages.front(), first);
    EXPECT_EQ(notebook->pages.size(), 5u);
    // Lets the pending saves finish while the controller is still alive.
    awaitTask(controller.flush());
}

namespace {

// Passes connections through to the study server. Once `due` holds, the
// next bytes a client sends, or its next connection, stop the server first,
// so that the request meets a server that is gone.
class StoppingRelay {
public:
    // The stop action and its condition come from the test. The relay has no idea what a request
    // is; it only asks `due` at each new connection and each time client bytes arrive.
    StoppingRelay(quint16 target, std::function<void()> stop, std::function<bool()> due)
        : _target(target), _stop(std::move(stop)), _due(std::move(due))
    {
        // No port is given, so the system picks a free one; baseUrl() reads it back.
        EXPECT_TRUE(_listener.listen(QHostAddress::LocalHost));
        QObject::connect(&_listener, &QTcpServer::newConnection, [this] {
            // One signal may stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket *in = _listener.nextPendingConnection())
                accept(in);
        });
    }
    // The scheme is https although the relay handles plain TCP: it passes the encrypted bytes on
    // unread, and the TLS session is between the client and the study server.
    QString baseUrl() const { return QStringLiteral("https://127.0.0.1:%1").arg(_listener.serverPort()); }
    // Counts every client connection accepted, including those that arrive after the server has
    // been stopped.
    int connections = 0;

private:
    // Runs the stop action at most once. Emptying `_stop` also keeps `_due` from being asked
    // again, which matters because the test's condition reads the server that its stop action
    // destroys.
    void stopIfDue()
    {
        if (_stop && _due()) {
            _stop();
            _stop = {};
        }
    }

    void accept(QTcpSocket *in)
    {
        ++connections;
        // Comes before the outgoing connection is made, so that a client connecting once the stop
        // is due finds nothing at the target port.
        stopIfDue();
        // A child of the client's socket, so deleting that one deletes both.
        auto *out = new QTcpSocket(in);
        // Holds what the client sends before the outgoing connection is up. It is shared by two
        // handlers, one that fills it and one that sends it, and lives as long as they do.
        auto pending = std::make_shared<QByteArray>();
        QObject::connect(in, &QTcpSocket::readyRead, out, [this, in, out, pending] {
            // Must come before the bytes are read and forwarded; otherwise the server would
            // receive the very request it is meant to miss.
            stopIfDue();
            if (out->state() == QAbstractSocket::ConnectedState)
                out->write(in->readAll());
            else
                *pending += in->readAll();
        });
        // Sends the held bytes first; whatever arrives from now on is written straight through, so
        // the order is kept.
        QObject::connect(out, &QTcpSocket::connected, in, [out, pending] { out->write(*pending); });
        QObject::connect(out, &QTcpSocket::readyRead, in, [in, out] { in->write(out->readAll()); });
        // The server's close ends the client's side once what it sent has been passed on.
        QObject::connect(out, &QTcpSocket::disconnected, in, [in, out] {
            // Any bytes left are handed over before closing. disconnectFromHost() waits until
            // written data has gone out, so the client gets the end of the answer.
            in->write(out->readAll());
            in->disconnectFromHost();
        });
        // A close by the server is left to the handler above, which ends the client's side gently.
        // Other errors, such as a refused connection, drop the client at once so that it does not
        // wait for an answer that cannot come.
        QObject::connect(out, &QTcpSocket::errorOccurred, in, [in](QAbstractSocket::SocketError error) {
            if (error != QAbstractSocket::RemoteHostClosedError)
                in->abort();
        });
        QObject::connect(in, &QTcpSocket::disconnected, in, [in] { in->deleteLater(); });
        // Started last, when all the handlers are in place.
        out->connectToHost(QHostAddress::LocalHost, _target);
    }

    QTcpServer _listener;
    quint16 _target;
    std::function<void()> _stop;
    std::function<bool()> _due;
};

class ClassNotesRunTest : public StudyToolsTest {
protected:
    // A notebook of three pages; the middle one written from 10:00 to 10:20
    // on a recording started at 9:55, with its typed text.
    void SetUp() override
    {
        StudyToolsTest::SetUp();
        notebook = notebookWith(QStringLiteral("Biología"), {QStringLiteral("portada"), QString(), QStringLiteral("final")});
        page = notebook->pages[1];
        page->paper = PaperStyle::lines;
        page->paperColor = 0xFFFAF0E0;
        // Against the 9:55 start these times give a window from minute 0 to minute 30 of the
        // recording.
        page->strokes = {strokeAt({at(10, 0), at(10, 2)}), strokeAt({at(10, 20)})};
        recording.file = QStringLiteral("rec-1-1.wav");
        recording.startedAt = core::DateTime::fromLocal(QDate(2026, 3, 2), QTime(9, 55));
        // 3,000,000 ms is 50 minutes, the length shown in makeNotes' default label.
        recording.durationMs = 3'000'000;
        // The notebook gets its own copy. Tests must therefore put the transcript in
        // notebook->recordings[0]; a change to `recording` after this would not reach it.
        notebook->recordings.push_back(recording);
    }
    // Hands the notebook to the controller, has it saved and keeps the bytes of the user's page as
    // the baseline. What a test sets on the page before this call is part of the baseline; what it
    // sets afterwards is not.
    void openLibrary(const QString &language = QStringLiteral("es"))
    {
        Library library;
        library.appLanguage = language;
        library.notebooks.push_back(notebook);
        open(std::move(library), QStringLiteral("class-notes-library"));
        controller->changed();
        userPage = pageBytes(page->id);
        // Two empty byte arrays are equal, so without this check a page that was never found on
        // disk would pass every later "unchanged" comparison.
        ASSERT_FALSE(userPage.isEmpty());
    }

    // The bytes of the page file on disk that holds the page of that id.
    QByteArray pageBytes(const QString &id)
    {
        // Pending changes are written first, so the files show what the controller holds now.
        awaitTask(controller->flush());
        // A plain search in the raw bytes: it relies on the JSON being written without a space
        // after the colon, and returns the whole file untouched for a byte-for-byte comparison.
        const QByteArray key = QByteArrayLiteral("\"id\":\"") + id.toUtf8() + '"';
        for (QDirIterator it(directory, {QStringLiteral("page-*.json")}, QDir::Files, QDirIterator::Subdirectories);
             it.hasNext();) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly)) {
                const QByteArray bytes = f.readAll();
                if (bytes.contains(key))
                    return bytes;
            }
        }
        // No file holds that id; the caller sees an empty array.
        return {};
    }
    // Counts from the start of the server's log, so a test that makes several runs sees a running
    // total. It needs a live server and cannot be called once the relay test has reset it.
    int requests(const char *route)
    {
        int n = 0;
        for (const QString &line : server->log())
            n += line.contains(QLatin1String("POST /study/") + QLatin1String(route));
        return n;
    }
    template <class W = QWidget>
    W *find(const QString &name) { return shownChild<W>(window.get(), name); }
    void tap(const QString &name)
    {
        QWidget *w = find(name);
        // A fatal check here leaves only this helper; the test that called it goes on, with the
        // failure recorded.
        ASSERT_NE(w, nullptr) << name.toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        settle();
    }

    // Runs the whole task to its end and returns the new page, or null when none was made. The
    // label becomes the end of the page's title.
    NotePagePtr makeNotes(const QString &label = QStringLiteral("2 mar · 9:55 · 50 min"))
    {
        return awaitTask(class_notes::makeClassNotes(home, controller.get(), notebook, page, notebook->recordings[0], label));
    }

    NotebookPtr notebook;
    NotePagePtr page;
    AudioRecording recording;
    // The bytes of the page's file as openLibrary() left them, before any run.
    QByteArray userPage;
};

} // namespace

TEST_F(ClassNotesRunTest, ClassNotesGoAfterThePageWithSectionsTimesAndTheTeachersCues)
{
    notebook->recordings[0].transcript = classTranscript(QStringLiteral("clase_fotosintesis"));
    openLibrary();
    const NotePagePtr made = makeNotes();
    ASSERT_TRUE(made);
    EXPECT_EQ(requests("notes"), 1);
    ASSERT_EQ(notebook->pages.size(), 4u);
    EXPECT_EQ(notebook->pages[2], made);
    EXPECT_EQ(made->title, QStringLiteral("Apuntes de clase · 2 mar · 9:55 · 50 min"));
    EXPECT_EQ(made->paper, PaperStyle::lines);
    EXPECT_EQ(made->paperColor, 0xFFFAF0E0u);
    const QString text = made->recognizedText;
    EXPECT_TRUE(text.startsWith(made->title + QStringLiteral("\n\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\nIMPORTANTE PARA EL EXAMEN\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\nTAREAS Y FECHAS\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\nTÉRMINOS CLAVE\n"))) << text.toStdString();
    // The multiline option lets ^ and $ match at each line, so one bullet ending in a minute, such
    // as "(12:05)", is enough.
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("^• .+ \\(\\d+:\\d\\d\\)$"),
                                                 QRegularExpression::MultilineOption)))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("\nHecho con IA a partir de la transcripción. Revísalo con la grabación.")));
    // Saved; the user's page is byte for byte as it was.
    EXPECT_EQ(pageBytes(page->id), userPage);
    const Library saved = onDisk();
    ASSERT_EQ(saved.notebooks.front()->pages.size(), 4u);
    EXPECT_EQ(saved.notebooks.front()->pages[2]->recognizedText, text);

    // An empty transcript: nothing sent, nothing made, nothing said.
    notebook->recordings[0].transcript.clear();
    EXPECT_FALSE(makeNotes());
    // Still the one request of the first run: the empty transcript is caught before anything is
    // sent.
    EXPECT_EQ(requests("notes"), 1);
    EXPECT_EQ(snackText(), QString());
}

TEST_F(ClassNotesRunTest, ATwoPartTranscriptSendsTwoRequestsInOrderAndAStoppedServerEndsTheRunWithNoPage)
{
    // Two parts: the first about photosynthesis, the second about supply and demand.
    std::vector<TranscriptLine> lines;
    // Repeats the class until the splitter itself reports two parts, so the test does not depend
    // on the size of a part. Times come from the line's index, 20 s apart, because repeating the
    // original ones would make time run backwards at each copy.
    while (study_tools::transcriptParts(lines).size() < 2)
        for (const TranscriptLine &l : classTranscript(QStringLiteral("clase_fotosintesis")))
            lines.push_back({qint64(lines.size()) * 20'000, l.text});
    // The second class starts 20 s after the last line of the first, which keeps the times rising
    // across the join.
    const qint64 secondPart = qint64(lines.size()) * 20'000;
    for (const TranscriptLine &l : classTranscript(QStringLiteral("class_supply_demand")))
        lines.push_back({secondPart + l.startMs, l.text});
    // Adding the second class must not open a third part, or the request count below would no
    // longer be two.
    ASSERT_EQ(study_tools::transcriptParts(lines).size(), 2);
    notebook->recordings[0].transcript = lines;
    openLibrary();
    const NotePagePtr made = makeNotes();
    ASSERT_TRUE(made);
    EXPECT_EQ(requests("notes"), 2);
    // The first part's sections come before the second's.
    const QString text = made->recognizedText;
    // Case is ignored because section headings are written in capitals.
    const qsizetype plants = text.indexOf(QStringLiteral("fotosíntesis"), 0, Qt::CaseInsensitive);
    const qsizetype market = text.indexOf(QStringLiteral("demand"), 0, Qt::CaseInsensitive);
    // A word that is missing gives -1. This check rules that out for the first word, and the next
    // one then rules it out for the second.
    EXPECT_GE(plants, 0) << text.toStdString();
    EXPECT_GT(market, plants) << text.toStdString();

    // Again through a relay that stops the server before the second request
    // (the client keeps its connection: the request meets a closed one, and
    // the client's try on a fresh one meets no server).
    const QByteArray before = pageBytes(page->id);
    // The log still holds the requests of the run above. The stop falls due only when the count
    // passes this number, that is, once the first request of the new run has been logged; the
    // second is the one that finds no server.
    const qsizetype answered = server->log().filter(QStringLiteral("/study/notes")).size();
    // From the moment the stop runs, `server` is null, so nothing below may read its log.
    StoppingRelay relay(server->port(), [this] { server.reset(); },
                        [this, answered] { return server->log().filter(QStringLiteral("/study/notes")).size() > answered; });
    AccountService::instance().setBaseUrlForTests(relay.baseUrl());
    EXPECT_FALSE(makeNotes());
    EXPECT_EQ(relay.connections, 2);
    EXPECT_TRUE(snackShows(QStringLiteral("No se pudo conectar. Comprueba Internet e inténtalo de nuevo.")));
    EXPECT_EQ(notebook->pages.size(), 4u);
    EXPECT_EQ(pageBytes(page->id), before);
    // `before` was read after the successful run, so this also shows that adding the notes left
    // the user's page alone.
    EXPECT_EQ(before, userPage);
}

TEST_F(ClassNotesRunTest, GapsAreChosenInTheSheetAndOnlyTheChosenOnesGoOnTheNewPage)
{
    notebook->recordings[0].transcript = classTranscript(QStringLiteral("clase_fotosintesis"));
    // The incomplete notes give the server something to find. They are set before openLibrary() so
    // that the baseline bytes include them.
    page->recognizedText = classNotes(QStringLiteral("clase_fotosintesis"), false);
    openLibrary();

    // Not awaited yet: the task stops at the sheet until someone answers it, so the test must work
    // the sheet first and collect the result afterwards.
    QCoro::Task<NotePagePtr> running =
        class_notes::completeNotes(home, controller.get(), notebook, page, notebook->recordings[0]);
    // The sheet appears only after a real server has answered, hence the long limit of 60 s.
    ASSERT_TRUE(test_env::waitUntil([&] { return find(QStringLiteral("gaps-sheet")) != nullptr; }, 60'000));
    auto *sheet = find<GapsSheet>(QStringLiteral("gaps-sheet"));
    // Two are needed: one to leave out and at least one to keep.
    ASSERT_GE(sheet->gaps.size(), 2u);
    EXPECT_EQ(requests("gaps"), 1);
    // Every gap chosen at first, each showing its reason and the time it was said.
    const int count = int(sheet->gaps.size());
    EXPECT_EQ(sheet->selected().size(), count);
    for (int i = 0; i < count; ++i) {
        const Object &gap = sheet->gaps[size_t(i)].get_object();
        const QString evidence = json_read::stringIfText(gap, "evidence");
        ASSERT_TRUE(study_tools::quotedMinute(evidence)) << evidence.toStdString();
        EXPECT_EQ(find<TickBox>(QStringLiteral("gap-tick-%1").arg(i))->state(), TickState::ticked);
    }
    // A copy, because it is still needed after the sheet has closed.
    const Object second = sheet->gaps[1].get_object();
    // Unticking the second leaves it off; the tick box and the row both toggle.
    tap(QStringLiteral("gap-row-1"));
    EXPECT_EQ(find<TickBox>(QStringLiteral("gap-tick-1"))->state(), TickState::clear);
    // Two clicks bring the first gap back to ticked, so only the second is off and the selection
    // is count - 1.
    tap(QStringLiteral("gap-tick-0"));
    tap(QStringLiteral("gap-tick-0"));
    EXPECT_EQ(sheet->selected().size(), count - 1);
    tap(QStringLiteral("gaps-add"));
    const NotePagePtr made = awaitTask(std::move(running));
    ASSERT_TRUE(made);
    EXPECT_EQ(notebook->pages[2], made);
    EXPECT_EQ(made->title, QStringLiteral("Lo que faltó · ") + page->title);
    const QStringList lines = made->recognizedText.split(u'\n');
    // The four extra lines are the title, a blank line, another blank line and the closing: with 3
    // gaps and one left out, 2 + 4 = 6.
    ASSERT_EQ(lines.size(), count - 1 + 4);
    EXPECT_EQ(lines[0], made->title);
    EXPECT_EQ(lines[1], QString());
    // Skips the title and blank line at the top and the blank line and closing at the bottom,
    // leaving just the chosen gaps.
    for (int i = 2; i < lines.size() - 2; ++i)
        EXPECT_TRUE(lines[i].contains(QRegularExpression(QStringLiteral("^• .+ \\(\\d+:\\d\\d\\)$")))) << lines[i].toStdString();
    EXPECT_FALSE(made->recognizedText.contains(json_read::stringIfText(second, "point")));
    EXPECT_EQ(lines.last(), QStringLiteral("Comparado con IA contra la grabación de la clase. Tus apuntes originales no cambian."));
    EXPECT_EQ(pageBytes(page->id), userPage);
    EXPECT_EQ(onDisk().notebooks.front()->pages.size(), 4u);
}

TEST_F(ClassNotesRunTest, GapsEndWithoutAPageWhenThereIsNothingToSendFindOrKeep)
{
    notebook->recordings[0].transcript = classTranscript(QStringLiteral("clase_fotosintesis"));
    openLibrary();
    // Each call starts a new run with whatever text the page has at that moment, so the steps
    // below change the text and call it again.
    const auto complete = [&] {
        return class_notes::completeNotes(home, controller.get(), notebook, page, notebook->recordings[0]);
    };
    // A page without text: no request.
    EXPECT_FALSE(awaitTask(complete()));
    EXPECT_EQ(requests("gaps"), 0);
    EXPECT_TRUE(snackShows(QStringLiteral("Esta página no tiene texto. Convierte primero tu escritura a texto desde "
                                          "las opciones de la página.")));
    // Complete notes: nothing missing.
    page->recognizedText = classNotes(QStringLiteral("clase_fotosintesis"), true);
    EXPECT_FALSE(awaitTask(complete()));
    // The first request of this test: the run without text sent none. Here the comparison was made
    // and came back with nothing missing, so no sheet opens.
    EXPECT_EQ(requests("gaps"), 1);
    EXPECT_TRUE(snackShows(QStringLiteral("Tus apuntes ya cubren lo importante de la clase.")));
    // The sheet cancelled, or every gap unticked: no page.
    page->recognizedText = classNotes(QStringLiteral("clase_fotosintesis"), false);
    // Both ways of leaving the sheet must end the task with no page; a task left waiting would
    // hang the await below.
    for (bool cancel : {true, false}) {
        QCoro::Task<NotePagePtr> running = complete();
        ASSERT_TRUE(test_env::waitUntil([&] { return find(QStringLiteral("gaps-sheet")) != nullptr; }, 60'000));
        auto *sheet = find<GapsSheet>(QStringLiteral("gaps-sheet"));
        if (cancel) {
            tap(QStringLiteral("gaps-cancel"));
        } else {
            // Every gap starts ticked, so one tap on each row clears them all.
            for (int i = 0; i < int(sheet->gaps.size()); ++i)
                tap(QStringLiteral("gap-row-%1").arg(i));
            EXPECT_FALSE(find<AppButton>(QStringLiteral("gaps-add"))->isActive());
            tap(QStringLiteral("gaps-add")); // disabled: stays open
            EXPECT_NE(find(QStringLiteral("gaps-sheet")), nullptr);
            // With nothing chosen the add button does not answer, so the sheet is closed from
            // outside, as an overlay dismissed without an answer.
            core::closeOverlay(sheet);
        }
        EXPECT_FALSE(awaitTask(std::move(running)));
    }
    EXPECT_EQ(notebook->pages.size(), 3u);
    // The baseline was taken before the texts above were set in memory, so equality shows that
    // none of these runs wrote the page back.
    EXPECT_EQ(pageBytes(page->id), userPage);
}

TEST_F(ClassNotesRunTest, InEnglishTheRequestsTitlesHeadingsAndClosingsAreEnglish)
{
    QStringList said;
    for (const TranscriptLine &l : classTranscript(QStringLiteral("class_supply_demand")))
        said << l.text;
    notebook->recordings[0].transcript = classTranscript(QStringLiteral("class_supply_demand"));
    page->recognizedText = classNotes(QStringLiteral("class_supply_demand"), false);
    page->title = QStringLiteral("Markets");
    // The language is set on the library, and both runs below take it from there.
    openLibrary(QStringLiteral("en"));

    const NotePagePtr notes = makeNotes(QStringLiteral("Mar 2 · 9:55"));
    ASSERT_TRUE(notes);
    EXPECT_EQ(notes->title, QStringLiteral("Class notes · Mar 2 · 9:55"));
    EXPECT_TRUE(notes->recognizedText.contains(QStringLiteral("\nIMPORTANT FOR THE EXAM\n"))) << notes->recognizedText.toStdString();
    EXPECT_TRUE(notes->recognizedText.endsWith(QStringLiteral("\nMade with AI from the transcript. Check it against the recording.")));

    QCoro::Task<NotePagePtr> running =
        class_notes::completeNotes(home, controller.get(), notebook, page, notebook->recordings[0]);
    ASSERT_TRUE(test_env::waitUntil([&] { return find(QStringLiteral("gaps-sheet")) != nullptr; }, 60'000));
    auto *sheet = find<GapsSheet>(QStringLiteral("gaps-sheet"));
    // The server wrote its reasons in the request's language.
    const QString why = json_read::stringIfText(sheet->gaps[0].get_object(), "why");
    // An empty reason would pass the next check as well, since it has no Spanish letters either.
    EXPECT_FALSE(why.isEmpty());
    EXPECT_FALSE(why.contains(QRegularExpression(QStringLiteral("[áéíóúñ¿]")))) << why.toStdString();
    // Nothing was unticked, so all the gaps go on the page.
    tap(QStringLiteral("gaps-add"));
    const NotePagePtr gaps = awaitTask(std::move(running));
    ASSERT_TRUE(gaps);
    EXPECT_EQ(gaps->title, QStringLiteral("What was missing · Markets"));
    EXPECT_TRUE(gaps->recognizedText.endsWith(
        QStringLiteral("\n\nCompared with AI against the class recording. Your original notes are unchanged.")));
    // Both follow the page: the later one right after it.
    EXPECT_EQ(notebook->pages[2], gaps);
    // The notes were inserted first, at index 2; the gaps page then took that place and pushed
    // them to 3.
    EXPECT_EQ(notebook->pages[3], notes);
    EXPECT_EQ(pageBytes(page->id), userPage);
}
