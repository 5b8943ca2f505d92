/*
 * Builds one richly filled Library in memory for tests, and encodes and decodes package containers
 * byte by byte. sample() fills folders and notebooks first and study records afterwards, because
 * the records take ids, titles and text from the finished pages; small builders supply the
 * strokes, study items, slots and sets. In the second half entry() and container() produce the
 * layout that entriesOf() walks, and manifestOf() joins that walk with gunzip() and JSON parsing.
 * The helpers share no state, and they report problems through googletest checks, so they are
 * meant to be called inside a running test.
 */
#pragma once

// A library shaped for packages: nested folders, notebooks with strokes of
// every pen style, text boxes, document pages with and without their
// pictures, a recording, a study group, verified study material, history and
// an exam plan; pictures are real PNG files in the application-support folder.
#include "models.h"
#include "study/study_validation.h"
#include "study_repository.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <boost/json/serialize.hpp>

#include <ostream>

#include <gtest/gtest.h>

// Failures show JSON as text.
namespace boost::json {
// googletest finds these by argument-dependent lookup, so they must live in boost::json itself.
// Object and array need overloads of their own: with value's alone, googletest's generic template
// would be the closer match and print them its own way.
inline void PrintTo(const value &v, std::ostream *os) { *os << serialize(v); }
inline void PrintTo(const object &v, std::ostream *os) { *os << serialize(v); }
inline void PrintTo(const array &v, std::ostream *os) { *os << serialize(v); }
} // namespace boost::json

namespace package_fixture {

// Creates the parent folders first, since QImage::save does not. A failed save marks the test as
// failed but does not stop it; the path comes back either way, so the call can be assigned
// straight to a page's picture field.
inline QString writePng(const QString &path, QColor color, QSize size = QSize(40, 56))
{
    QDir().mkpath(QFileInfo(path).path());
    QImage image(size, QImage::Format_RGB32);
    // A new QImage of a given size holds uninitialised pixels; the fill makes the picture's
    // content the same on each run.
    image.fill(color);
    EXPECT_TRUE(image.save(path, "PNG")) << path.toStdString();
    return path;
}

// An unreadable file and an empty one both give an empty array, so a caller that cares about the
// difference must check for the file itself.
inline QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Points, times and pressures are parallel lists of three, so a point added to one needs a partner
// in the others. y places the stroke: with y = 100 the points lie at 100, 103.25 and 99.
inline InkStrokePtr stroke(const QString &id, PenStyle style, double y, bool marker = false, bool straight = false,
                           bool shape = false)
{
    auto s = std::make_shared<InkStroke>();
    s->id = id;
    s->points = {QPointF(40, y), QPointF(80.5, y + 3.25), QPointF(120.125, y - 1)};
    s->times = {1741170000000, 1741170000008, 1741170000016};
    s->pressures = {0.25, 0.5, 0.75};
    s->color = 0xFF1A237E;
    s->width = 2.4;
    s->penStyle = style;
    s->marker = marker;
    s->straight = straight;
    s->shape = shape;
    return s;
}

// The evidence should be words found in the text of the page named by pageId, since that page is
// the item's only source. The same heading also serves as the key point and inside the question.
inline json::Object studyItem(const QString &evidence, const QString &pageId, const QString &heading)
{
    json::Object o;
    // Puts in the text fields that the item leaves blank, so that the keys exist with an empty
    // string instead of being absent.
    for (const char *key : {"body", "answer", "explanation", "author", "work", "year"})
        o[key] = "";
    o["heading"] = json::val(heading);
    o["question"] = json::val(QStringLiteral("¿Qué dice el texto sobre %1?").arg(heading));
    o["evidence"] = json::val(evidence);
    // Must stay equal to the id of one of the options set below.
    o["correctOptionId"] = "a";
    o["sourceIds"] = json::Array{json::val(pageId)};
    o["keyPoints"] = json::Array{json::val(heading)};
    o["options"] = json::Array{json::Object{{"id", "a"}, {"text", "Sí"}}, json::Object{{"id", "b"}, {"text", "No"}}};
    return o;
}

inline json::Object activityResult(const QString &title, const json::Array &items)
{
    return json::Object{{"title", json::val(title)}, {"notice", ""}, {"items", items}};
}

// A page bundle whose items quote the page's text.
inline json::Object bundleFor(const QString &pageId, const QString &evidence, const QString &visual = QString())
{
    json::Object b;
    // Driven by the validator's own activity table, so an activity added there gets material here
    // too. The activity key doubles as the item's heading, which makes each item recognisable in a
    // failure.
    for (const auto &a : study_validation::activities)
        b[a.key] = activityResult(QStringLiteral("Material"), json::Array{studyItem(evidence, pageId, QLatin1String(a.key))});
    b["_model"] = "m-1";
    // Without a visual text the key is left out altogether, not stored empty.
    if (!visual.isEmpty())
        b["_visualText"] = json::val(visual);
    return b;
}

// The notebook pointers refer to the same objects that library.notebooks holds, so a change made
// through biology or history also changes the library. The page ids and the picture path are plain
// strings for looking things up.
struct Sample {
    Library library;
    NotebookPtr biology;  // in a nested folder; its second page is a document page with its picture
    NotebookPtr history;  // top level
    QString picture;      // the picture of the document page
    QString p1, p2, p3, p4;
};

// The one place that decides which text of a page counts for study; slotFor() and studySet() both
// go through it, so their signatures and sources describe the same text.
inline QString studyText(const NotePage &page) { return page.allText(); }

// Signature and source are computed from the page as it is at this moment. Finish the page before
// calling, or the stored slot will describe an earlier state of it.
inline json::Object slotFor(const NotePage &page, const json::Object &bundle)
{
    const QString text = studyText(page);
    return json::Object{{"signature", json::val(StudyRepository::signature(page, text))},
                        {"source", StudyRepository::source(page, text)},
                        {"bundle", bundle},
                        {"createdAt", "2025-03-04T18:00:00.000"},
                        {"language", "es"}};
}

// Pass either a book or a group: the book wins when both are given, and with a null book the group
// is dereferenced, so it must not be null. The choice also decides the title of the result.
// Sources follow the order of pages, which lets a caller reach a given page's source by index.
inline json::Object studySet(const QString &id, const Notebook *book, const StudyGroup *group, const char *activity,
                             const std::vector<const NotePage *> &pages, const json::Array &items)
{
    json::Object set;
    set["id"] = json::val(id);
    if (book) {
        set["bookId"] = json::val(book->id);
        set["bookTitle"] = json::val(book->title);
    } else {
        set["groupId"] = json::val(group->id);
        set["groupTitle"] = json::val(group->title);
    }
    set["activity"] = activity;
    set["selection"] = "[\"old\"]";
    set["language"] = "es";
    json::Array sources;
    for (const NotePage *p : pages)
        sources.push_back(StudyRepository::source(*p, studyText(*p)));
    set["sources"] = sources;
    set["createdAt"] = "2025-03-04T18:30:00.000";
    set["model"] = "m-1";
    set["schemaVersion"] = 2;
    set["result"] = activityResult(book ? book->title : group->title, items);
    return set;
}

// home: the application-support folder the pictures go into.
inline Sample sample(const QString &home)
{
    Sample s;
    Library &lib = s.library;
    lib.displayName = QStringLiteral("Ana");
    lib.appLanguage = QStringLiteral("es");
    lib.folders = {{QStringLiteral("1741170000000001-1"), QStringLiteral("Semestre 1"), std::nullopt},
                   {QStringLiteral("1741170000000002-2"), QStringLiteral("Biología"),
                    QStringLiteral("1741170000000001-1")}};

    // Goes into the second folder, whose parent is the first, so the notebook sits two levels
    // deep.
    auto bio = std::make_shared<Notebook>();
    bio->id = QStringLiteral("1741170000000010-10");
    bio->title = QStringLiteral("Biología celular");
    bio->color = 0xFF2E7D32;
    bio->folderId = lib.folders[1].id;
    // Microseconds here; the stroke times in stroke() are this value divided by 1000. The other
    // notebook, the pages and the recording derive their times from it.
    bio->createdAt = core::DateTime::fromMicros(1741170000000000);

    auto p1 = std::make_shared<NotePage>();
    p1->id = QStringLiteral("1741170000000011-11");
    p1->title = QStringLiteral("Página 1");
    p1->createdAt = bio->createdAt;
    p1->updatedAt = bio->createdAt.addMillis(5000);
    p1->paper = PaperStyle::grid;
    p1->recognizedText = QStringLiteral("La mitocondria produce energía para la célula.");
    int n = 0;
    // One stroke per pen style, 20 units apart: s0 at y = 100, s1 at 120, s2 at 140. The three
    // special strokes start at 300, which leaves room for ten styles before the rows would meet.
    for (PenStyle style : models::penStyles) {
        p1->strokes.push_back(stroke(QStringLiteral("s%1").arg(n), style, 100 + 20 * n));
        ++n;
    }
    p1->strokes.push_back(stroke(QStringLiteral("m"), PenStyle::ballpoint, 300, true));
    p1->strokes.push_back(stroke(QStringLiteral("l"), PenStyle::ballpoint, 320, false, true));
    p1->strokes.push_back(stroke(QStringLiteral("c"), PenStyle::pencil, 340, false, false, true));
    p1->inkRevision = 10;
    auto box = std::make_shared<InkTextBox>();
    box->id = QStringLiteral("box-1");
    box->y = 500;
    box->text = QStringLiteral("El ribosoma fabrica proteínas.");
    // A stroke held by the text box itself and not by the page's own stroke list.
    box->pending = {stroke(QStringLiteral("pending"), PenStyle::fountain, 520)};
    p1->textBoxes.push_back(box);

    // Starts as a copy of p1, so whatever is not replaced below, such as the paper, the dates and
    // the ink revision, carries over. Text boxes and recognised text are cleared so that p2's
    // study text does not repeat p1's.
    auto p2 = std::make_shared<NotePage>(*p1);
    p2->id = QStringLiteral("1741170000000012-12");
    p2->title = QStringLiteral("Diapositiva 1");
    p2->strokes = {stroke(QStringLiteral("p2s"), PenStyle::brush, 90)};
    p2->textBoxes.clear();
    p2->recognizedText.clear();
    p2->pdfId = QStringLiteral("1741170000000099-99");
    p2->pdfImage = writePng(home + QStringLiteral("/pdf-imports/1741170000000099-99/page-0.png"), QColor(200, 30, 30));
    p2->pdfText = QStringLiteral("La membrana plasmática regula el paso de sustancias.");
    p2->pdfStatus = QStringLiteral("ready");
    p2->pdfOcr = true; // its text recognised from the picture: the picture is read for study too

    // Copied from p2 after its document fields are set, so both pages share pdfId, status and the
    // OCR flag and count as pages of one document.
    auto p3 = std::make_shared<NotePage>(*p2);
    p3->id = QStringLiteral("1741170000000013-13");
    p3->title = QStringLiteral("Diapositiva 2");
    p3->pdfPage = 1;
    // Only the path is set and no picture is written for it, which gives the case of a page that
    // has document text but whose picture file is missing.
    p3->pdfImage = home + QStringLiteral("/pdf-imports/1741170000000099-99/page-1.png"); // deleted
    p3->pdfText = QStringLiteral("El núcleo guarda el ADN.");
    bio->pages = {p1, p2, p3};
    bio->lastPageId = p2->id;
    bio->bookmarks = {p2->id};
    AudioRecording rec;
    rec.id = QStringLiteral("rec-a");
    rec.file = QStringLiteral("rec-1741170000000000-5.wav");
    rec.startedAt = bio->createdAt;
    rec.durationMs = 60000;
    bio->recordings = {rec};

    auto hist = std::make_shared<Notebook>();
    hist->id = QStringLiteral("1741170000000020-20");
    hist->title = QStringLiteral("Historia");
    hist->color = 0xFF6A1B9A;
    hist->createdAt = bio->createdAt.addDays(1);
    auto p4 = std::make_shared<NotePage>();
    p4->id = QStringLiteral("1741170000000021-21");
    p4->title = QStringLiteral("Página 1");
    p4->createdAt = hist->createdAt;
    p4->updatedAt = hist->createdAt;
    p4->recognizedText = QStringLiteral("La revolución francesa comenzó en 1789.");
    hist->pages = {p4};

    lib.notebooks = {bio, hist};
    // Spans both notebooks, so whatever follows the group reaches the pages of each.
    lib.studyGroups = {{QStringLiteral("1741170000000030-30"), QStringLiteral("Parcial"), {bio->id, hist->id}}};

    // The quote begins with a small letter while the page text has "La mitocondria", so a
    // comparison that minds case would not find it. The slots for p2 and p4 differ from their
    // pages in the same way.
    json::Object first = slotFor(*p1, bundleFor(p1->id, QStringLiteral("la mitocondria produce energía")));
    json::Object english = slotFor(*p1, bundleFor(p1->id, QStringLiteral("la mitocondria produce energía")));
    english["language"] = "en"; // made while the study language was English
    // The variant is a whole slot of its own, nested under its language code. It has to be added
    // before the next line copies the slot into the library.
    first["variants"] = json::Object{{"en", english}};
    lib.studyPages[json::str(p1->id)] = first;
    lib.studyPages[json::str(p2->id)] =
        slotFor(*p2, bundleFor(p2->id, QStringLiteral("la membrana plasmática"), QStringLiteral("Un diagrama de la membrana.")));
    json::Object stale = slotFor(*p4, bundleFor(p4->id, QStringLiteral("la revolución francesa")));
    // Only the signature is replaced; source and bundle still fit the current page, so the
    // mismatch shows up by comparing signatures.
    stale["signature"] = "{\"version\":1,\"text\":\"antes\"}"; // the page changed since
    lib.studyPages[json::str(p4->id)] = stale;

    // The two items cite different pages of the same notebook, in the order of the set's sources.
    lib.studySets.push_back(studySet(QStringLiteral("set-quiz"), bio.get(), nullptr, "Quiz", {p1.get(), p2.get()},
                                     json::Array{studyItem(QStringLiteral("produce energía"), p1->id, QStringLiteral("q1")),
                                                 studyItem(QStringLiteral("regula el paso"), p2->id, QStringLiteral("q2"))}));
    // Takes its id and title from studyGroups[0], so the group must already be in the library. Its
    // sources come from two notebooks, though the single item cites only p4.
    lib.studySets.push_back(studySet(QStringLiteral("set-group"), nullptr, &lib.studyGroups[0], "Resumen",
                                     {p1.get(), p4.get()},
                                     json::Array{studyItem(QStringLiteral("comenzó en 1789"), p4->id, QStringLiteral("r1"))}));
    json::Object old = studySet(QStringLiteral("set-old"), hist.get(), nullptr, "Tarjetas", {p4.get()},
                                json::Array{studyItem(QStringLiteral("revolución francesa"), p4->id, QStringLiteral("c1"))});
    // The set has one page, so index 0 is p4's source. The quoted evidence still occurs in the
    // page's current text; just the stored copy of that text differs.
    old["sources"].as_array()[0].as_object()["pageText"] = "texto de antes"; // made before the page changed
    lib.studySets.push_back(old);

    // The figures agree with each other: 10:00 to 10:05 is 300 seconds, and answer "0" picks
    // option "a", the correct one of the single question, hence 1 of 1. Change them together.
    lib.studyAttempts.push_back(json::Object{
        {"id", "att-1"}, {"mode", "review"}, {"startedAt", "2025-03-05T10:00:00.000"},
        {"finishedAt", "2025-03-05T10:05:00.000"}, {"seconds", 300}, {"total", 1}, {"correct", 1},
        {"answers", json::Object{{"0", "a"}}},
        {"questions", json::Array{json::Object{{"question", "¿Qué produce la mitocondria?"},
                                               {"correctOptionId", "a"},
                                               {"options", json::Array{json::Object{{"id", "a"}, {"text", "Energía"}}}}}}}});
    // Consistent with one review so far: first and last are the same moment, reps is 1 and lapses
    // 0, and the card falls due two days later. Its day is also listed in reviewDays.
    lib.reviewCards["q1f2e3"] = json::Object{{"s", 2.5},
                                             {"d", 5.0},
                                             {"due", "2025-03-07T10:00:00.000"},
                                             {"last", "2025-03-05T10:00:00.000"},
                                             {"first", "2025-03-05T10:00:00.000"},
                                             {"reps", 1},
                                             {"lapses", 0}};
    lib.reviewDays = {QStringLiteral("2025-03-04"), QStringLiteral("2025-03-05")};
    ExamPlan exam;
    exam.id = QStringLiteral("exam-1");
    exam.title = QStringLiteral("Parcial de biología");
    exam.date = core::DateTime::fromLocal(QDate(2025, 4, 1));
    exam.notebookIds = {bio->id};
    // The group contains the biology notebook as well, so the plan reaches that notebook twice,
    // directly and through the group; code that gathers pages has to cope with the duplicate.
    exam.groupIds = {lib.studyGroups[0].id};
    lib.examPlans = {exam};
    lib.trash.push_back(json::Object{{"id", "t1"}, {"kind", "page"}, {"data", json::Object()}});
    // Questions asked of the notebook, as the ask screen keeps them.
    lib.askHistory[json::str(QStringLiteral("b:") + bio->id)] = json::Array{json::Object{
        {"q", "¿Qué produce la mitocondria?"},
        {"a", "Energía para la célula."},
        {"found", true},
        {"local", false},
        {"followUp", false},
        {"citations", json::Array{json::Object{{"page", json::val(p1->id)}, {"quote", "produce energía"}}}},
        {"consulted", json::Array{json::val(p1->id), json::val(p2->id)}},
        {"reused", json::Array{json::Object{{"label", "Mitocondria"},
                                            {"detail", "Produce energía."},
                                            {"kind", "glossary"},
                                            {"pages", json::Array{json::val(p1->id)}}}}}}};
    // Written answers begun on the quiz, as the practice screen keeps them.
    lib.practiceDrafts["set-quiz"] =
        json::Object{{"answers", json::Object{{"0", "La mitocondria"}}}, {"results", json::Object()}};
    // Connections found between the notebook's pages.
    lib.studyLinks["k-1741170000"] = json::Object{
        {"language", "es"},
        {"sourceId", json::val(bio->id)},
        {"createdAt", "2025-03-05T11:00:00.000"},
        {"links", json::Array{json::Object{{"from", "Mitocondria"},
                                           {"to", "Membrana"},
                                           {"label", "la energía cruza la membrana"},
                                           {"sourceIds", json::Array{json::val(p1->id), json::val(p2->id)}}}}},
        {"quiz", json::Array()},
        {"cards", json::Array()}};

    s.biology = bio;
    s.history = hist;
    s.picture = *p2->pdfImage;
    s.p1 = p1->id;
    s.p2 = p2->id;
    s.p3 = p3->id;
    s.p4 = p4->id;
    return s;
}

} // namespace package_fixture

// ---- package files by hand ------------------------------------------------------

#include "support/office_zip.h"

#include <zlib.h>

namespace package_fixture {

// The data is kept exactly as stored in the container, so an entry whose name ends in .gz still
// holds compressed bytes.
struct Entry {
    QByteArray name;
    QByteArray data;
};

// 15 asks zlib for the largest window and the added 16 for a gzip wrapper in place of the zlib
// one; gunzip() must use the same setting.
inline QByteArray gzip(const QByteArray &text) { return office_zip::deflateBytes(text, 15 + 16); }

inline QByteArray gunzip(const QByteArray &data)
{
    z_stream z{};
    inflateInit2(&z, 15 + 16);
    // zlib declares its input pointer as non-const, though inflate only reads from it.
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    z.avail_in = uInt(data.size());
    QByteArray out;
    char buf[65536];
    int r = Z_OK;
    // Each pass yields at most 65536 bytes, which are appended before the result is tested, so the
    // last piece is kept when the stream ends. Truncated data cannot loop forever: once no
    // progress is possible inflate returns Z_BUF_ERROR, and the check after the loop fails.
    while (r == Z_OK) {
        z.next_out = reinterpret_cast<Bytef *>(buf);
        z.avail_out = sizeof buf;
        r = inflate(&z, Z_NO_FLUSH);
        out.append(buf, qsizetype(sizeof buf - z.avail_out));
    }
    inflateEnd(&z);
    EXPECT_EQ(r, Z_STREAM_END);
    return out;
}

// Layout: two bytes of name length, the name, four bytes of data length, the data, both lengths
// with the high byte first. "package.json.gz" with 300 bytes of data takes 2 + 15 + 4 + 300 = 321
// bytes, its data length written as 00 00 01 2C. A declaredLength of zero or more is written in
// place of the real size, so a test can build an entry whose header disagrees with its data.
inline QByteArray entry(const QByteArray &name, const QByteArray &data, qint64 declaredLength = -1)
{
    QByteArray out;
    out.append(char(name.size() >> 8)).append(char(name.size() & 0xFF)).append(name);
    const quint32 n = quint32(declaredLength < 0 ? data.size() : declaredLength);
    for (int i = 3; i >= 0; --i)
        out.append(char((n >> (8 * i)) & 0xFF));
    return out + data;
}

inline QByteArray container(const std::vector<Entry> &entries)
{
    // The explicit length of 8 counts six letters and two bytes and keeps the literal's closing
    // null out of the file.
    QByteArray out("VELORA\x01\x0a", 8);
    for (const Entry &e : entries)
        out += entry(e.name, e.data);
    return out;
}

// Returns void because googletest's ASSERT macros require it. A failed assertion leaves only this
// function; the calling test goes on unless it checks for the failure.
inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// The entries of a package file, read by hand.
inline std::vector<Entry> entriesOf(const QString &path)
{
    const QByteArray bytes = bytesOf(path);
    std::vector<Entry> out;
    EXPECT_TRUE(bytes.startsWith(QByteArray("VELORA\x01\x0a", 8)));
    qsizetype p = 8;
    // Six bytes are the smallest possible entry, with an empty name and no data. Fewer left-over
    // bytes end the loop with p short of the file size, and a data length beyond the end carries p
    // past it; the final comparison reports both.
    while (p + 6 <= bytes.size()) {
        // char may be signed, so without the quint8 casts a byte of 0x80 or more would turn
        // negative and spoil the length.
        const int nameLength = (quint8(bytes[p]) << 8) | quint8(bytes[p + 1]);
        const QByteArray name = bytes.mid(p + 2, nameLength);
        p += 2 + nameLength;
        quint32 n = 0;
        for (int i = 0; i < 4; ++i)
            n = (n << 8) | quint8(bytes[p + i]);
        p += 4;
        out.push_back({name, bytes.mid(p, qsizetype(n))});
        p += qsizetype(n);
    }
    EXPECT_EQ(p, bytes.size());
    return out;
}

// Takes the first entry of that name. When there is none, the test is marked as failed and an
// empty object is returned, so the caller continues with no keys.
inline json::Object manifestOf(const QString &path)
{
    for (const Entry &e : entriesOf(path))
        if (e.name == "package.json.gz")
            return json::parse(gunzip(e.data)).as_object();
    ADD_FAILURE() << "no manifest in " << path.toStdString();
    return json::Object();
}

} // namespace package_fixture
