/*
 * Builds model objects and JSON documents in memory and checks how they are read, repaired,
 * refused, written and queried. One richly filled library and its golden text anchor the writing
 * side. On the reading side, a small valid document is parsed afresh for a case, edited to break
 * or bend one rule, and passed to the model's readers. A page can also be read straight from its
 * text, and that path is held to whatever the document path gives. Random edits from fixed seeds
 * extend both kinds of reading beyond the listed cases. The title language, test clock, random
 * source and time zone are shared state, so tests that depend on them set them before creating
 * their values.
 */
#include "models.h"

#include "core/clock.h"
#include "core/json_read.h"
#include "support/test_env.h"
#include "build_paths.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <ctime>
#include <functional>
#include <limits>
#include <random>

namespace {

using json::Array;
using json::Object;
using json::Value;

// Removes the white space outside strings, so that a readable golden text can be
// compared byte for byte with the compact writer's output.
std::string minify(const QByteArray &text)
{
    std::string out;
    bool inString = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            out.push_back(c);
            // An escape is copied as a pair, so the quote in \" does not end the string. Without
            // this, the golden text's Hola \"mundo\" would flip the state too early and lose the
            // spaces that follow. The text must be well-formed JSON, since a backslash is taken to
            // have a character after it.
            if (c == '\\')
                out.push_back(text[++i]);
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
            out.push_back(c);
        } else if (c != ' ' && c != '\n' && c != '\r' && c != '\t') {
            out.push_back(c);
        }
    }
    return out;
}

// A failure to open the file is recorded with EXPECT_TRUE, which does not stop the caller. A
// missing data file therefore shows up as this failure first, followed by mismatches against
// whatever text was read.
std::string goldenText()
{
    QFile f((QString::fromUtf8(MODELS_TEST_DATA) + QStringLiteral("/library_full.json")));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return minify(f.readAll());
}

// Meant for texts known to hold an object at the top level. Tests that feed arbitrary text check
// is_object themselves before going further.
Object parseObject(std::string_view text) { return json::parse(text).as_object(); }
// Comparing two libraries through their written text covers the written fields at once, including
// key order and number form. What the writer leaves out cannot be seen this way.
std::string enc(const Library &lib) { return json::write(lib.toJson()); }

// Builds an instant from wall-clock fields in the current time zone, so expected values move with
// the machine's zone just as the read ones do. QTime stops at milliseconds, which is why the
// microseconds travel separately: local(2025, 3, 2, 10, 0, 0, 250, 123) is 10:00:00.250123.
core::DateTime local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0, int us = 0)
{
    return core::DateTime::fromLocal(QDate(y, mo, d), QTime(h, mi, s, ms), us);
}

// Pressures and times may be left out, which gives empty lists. When given, they need one entry
// per point, because the reader refuses a non-empty list of any other length and the golden
// library has to read back.
InkStrokePtr stroke(QString id, std::vector<QPointF> points, quint32 color, double width, PenStyle style,
                    std::vector<double> pressures = {}, std::vector<qint64> times = {})
{
    auto s = std::make_shared<InkStroke>();
    s->id = std::move(id);
    s->points = std::move(points);
    s->color = color;
    s->width = width;
    s->penStyle = style;
    s->pressures = std::move(pressures);
    s->times = std::move(times);
    return s;
}

// Edits a copy of the stroke and returns that, so the stroke passed in keeps its values even if
// something else holds the same pointer. It serves for the flags that stroke() has no parameter
// for.
InkStrokePtr with(InkStrokePtr base, const std::function<void(InkStroke &)> &edit)
{
    auto s = std::make_shared<InkStroke>(*base);
    edit(*s);
    return s;
}

// The library of tests/data/library_full.json, built through the model's own types.
Library fullLibrary()
{
    // What is set here must agree with the golden file key by key, so a change on one side needs
    // the same change on the other. The values differ from the defaults wherever the writer omits
    // a key at its default, such as setupDone, mathGeneral, readingTint or trash. Otherwise those
    // keys would not appear in the text at all.
    Library lib;
    auto p1 = std::make_shared<NotePage>();
    p1->id = "p-1";
    p1->title = QStringLiteral("Página 1");
    // The math field is an arbitrary JSON tree, so the sample mixes an integer, a real and a null
    // to show that each kind survives as it was.
    p1->math = parseObject(R"({"latex":"x^2 + 1","steps":[1,2.5,null]})");
    p1->createdAt = local(2025, 3, 1, 9, 15);
    p1->updatedAt = local(2025, 3, 2, 10, 0, 0, 500);
    p1->paper = PaperStyle::grid;
    p1->gridSpacing = 30.5;
    p1->recognizedText = QStringLiteral("Hola \"mundo\"\nadiós");
    p1->textFont = "serif";
    p1->pdfId = "imp-1";
    p1->pdfPage = 3;
    p1->pdfImage = "imports/imp-1/p3.png";
    p1->pdfText = "Texto del PDF";
    p1->pdfOcr = true;
    // The layout sets the page size from the aspect: the page is 1132 wide and 1132 / 1.5 =
    // 754.67, which the reading test expects as a height of 755.
    p1->applyLayout(PageLayout::full, 1.5);
    p1->visual = false;
    auto box = std::make_shared<InkTextBox>();
    box->id = "b-1";
    box->y = 120;
    box->text = "Caja";
    box->font = "monospace";
    box->language = "en";
    box->pending = {stroke("s-8", {{50, 130}}, 0xFF000000, 2, PenStyle::ballpoint)};
    box->originalInk = {stroke("s-9", {{60, 140}}, 0xFF000000, 4, PenStyle::pencil, {0.5}, {1740820500100})};
    p1->textBoxes = {box};
    // Start 0 and length 4 cover "Hola", the first four characters of recognizedText. The
    // converted stroke ids are given explicitly, so the reader has no reason to work them out
    // itself.
    p1->conversionStart = 0;
    p1->conversionLength = 4;
    p1->showOriginalInk = true;
    p1->convertedStrokeIds = {"s-1", "s-3"};
    p1->inkRevision = 7;
    p1->textInkRevision = 7;
    p1->textUpdatedAt = local(2025, 3, 2, 10);
    // Seven strokes with seven different pen styles, carrying values at the edges of what reading
    // accepts: width 100, pressures of exactly 0 and 1, two equal times in a row, a fully
    // transparent colour and a coordinate of 1e-7. Some have neither pressures nor times, so empty
    // lists are written too.
    p1->strokes = {
        stroke("s-1", {{10.5, 20.25}, {30, 40}}, 0xFF000000, 2.5, PenStyle::ballpoint, {0.5, 0.75},
               {1740820500000, 1740820500008}),
        stroke("s-2", {{100, 100}}, 0xFF3B82F6, 3, PenStyle::fountain),
        stroke("s-3", {{1, 2}, {3, 4}, {5, 6}}, 0xFF000000, 4, PenStyle::pencil, {0.3, 0.4, 0.9}, {10, 10, 20}),
        with(stroke("s-4", {{0, 0}, {50, 50}}, 0xFFFF0000, 6, PenStyle::calligraphy),
             [](InkStroke &s) { s.straight = true; }),
        with(stroke("s-5", {{10, 300}, {400, 300}}, 0x80FFEB3B, 18, PenStyle::brush),
             [](InkStroke &s) { s.marker = true; }),
        with(stroke("s-6", {{0.1, 0.2}, {1e-7, 3}}, 0, 0.5, PenStyle::dotted), [](InkStroke &s) { s.shape = true; }),
        stroke("s-7", {{20, 20}, {60, 20}}, 0xFFFFFFFF, 100, PenStyle::dashed, {1, 0}, {0, 5}),
    };

    auto p2 = std::make_shared<NotePage>();
    p2->id = "p-2";
    p2->title = QStringLiteral("Página 2");
    p2->createdAt = p2->updatedAt = local(2025, 3, 1, 9, 16);

    auto nb1 = std::make_shared<Notebook>();
    nb1->id = "nb-1";
    nb1->title = QStringLiteral("Biología");
    nb1->color = 0xFF3B82F6;
    // The folder has to be in lib.folders below, because reading refuses a notebook whose folder
    // does not exist. Here f-2 itself lies inside f-1.
    nb1->folderId = "f-2";
    nb1->createdAt = local(2025, 3, 1, 9, 15);
    nb1->pages = {p1, p2};
    AudioRecording r1;
    r1.id = "r-1";
    r1.file = "rec-1740820500000-7.m4a";
    // Recordings keep their start in milliseconds in the document, while DateTime counts
    // microseconds, hence the factor 1000. The file name must keep the form rec-number-number with
    // a known extension or the golden text would not read back.
    r1.startedAt = core::DateTime::fromMicros(1740820500000LL * 1000);
    r1.durationMs = 3600000;
    r1.transcript = {{0, "Hola a todos"}, {1500, QStringLiteral("hoy vemos la célula")}};
    AudioRecording r2;
    // This recording sets only its id, file and start, so the duration and transcript are written
    // from the type's own defaults.
    r2.id = "r-2";
    r2.file = "rec-1740820600000-8.wav";
    r2.startedAt = core::DateTime::fromMicros(1740820600000LL * 1000);
    nb1->recordings = {r1, r2};
    nb1->lastPageId = "p-2";
    nb1->lastReadAt = local(2025, 3, 2, 10, 0, 0, 250, 123);
    nb1->bookmarks = {"p-1"};
    nb1->kind = NotebookKind::math;

    auto p3 = std::make_shared<NotePage>();
    p3->id = "p-3";
    p3->title = "Diapositiva 1";
    p3->createdAt = local(2025, 1, 5);
    p3->updatedAt = local(2025, 1, 6, 12);
    p3->paper = PaperStyle::lines;
    p3->paperColor = 0xFFFFFFFF;
    p3->guideColor = 0xFF000000;
    p3->gridSpacing = 34;
    p3->pdfId = "imp-2";
    p3->pdfImage = "imports/imp-2/p0.png";
    p3->pdfStatus = "pending";
    p3->applyLayout(PageLayout::left, 0.5);
    p3->inkRevision = 12;
    auto nb2 = std::make_shared<Notebook>();
    nb2->id = "nb-2";
    nb2->title = "Historia";
    nb2->createdAt = local(2025, 1, 5);
    nb2->pages = {p3};

    lib.notebooks = {nb1, nb2};
    lib.folders = {{"f-1", "Semestre", std::nullopt}, {"f-2", "Ciencias", QString("f-1")}};
    // The group names nb-1 twice on purpose. Reading drops ids of unknown notebooks but keeps
    // repeats and their order, so the golden text must come back with all three entries.
    lib.studyGroups = {{"g-1", "Final", {"nb-1", "nb-2", "nb-1"}}};
    lib.recentColors = {0xFF000000, 0xFFFF0000};
    lib.instantErase = false;
    lib.appLanguage = "en";
    lib.appAppearance = "dark";
    lib.displayName = QStringLiteral("Ana María");
    lib.pencilWidth = 6.5;
    lib.pencilOpacity = 0.5;
    lib.seenReleaseNotes = "0.9.1";
    lib.setupDone = false;
    lib.pendingTours = {"library", "study"};
    lib.readingTint = "night";
    lib.studyLanguage = "source";
    lib.mathGeneral = false;
    lib.lastBackupAt = local(2025, 3, 3, 20, 30);
    // From here on, several fields hold JSON trees rather than typed records. Their content is
    // carried through as it stands, so the samples include nulls, nested lists, non-ASCII text and
    // a real as large as 1e21.
    lib.importChoices = parseObject(R"({"pdf":"top","docx":"full"})");
    lib.askHistory = parseObject(R"({"nb-1":[{"q":"¿Qué es?","a":"Una célula","at":1.5}]})");
    lib.practiceDrafts = parseObject(R"({"set-1":{"text":"borrador","n":null}})");
    lib.trash = json::parse(R"([{"id":"t-1","kind":"page","data":{"x":1},"deletedAt":"2025-03-04T08:00:00.000"}])")
                    .as_array();
    lib.studySets = json::parse(R"([{"id":"set-1","activity":"quiz","bookId":"nb-1","result":{"items":[]}}])")
                        .as_array();
    lib.studyPages = parseObject(R"({"p-1":{"summary":"s","score":1e21}})");
    lib.studyLinks = parseObject(R"({"p-1":["p-2"]})");
    lib.studyAttempts = json::parse(R"([{"id":"a-1","score":0.75}])").as_array();
    lib.reviewCards = parseObject(R"({"c-1":{"due":"2025-03-05","stability":2.5}})");
    lib.reviewDays = {"2025-03-01", "2025-03-02"};
    ExamPlan exam;
    exam.id = "e-1";
    exam.title = "Parcial";
    exam.date = local(2025, 6, 3);
    exam.notebookIds = {"nb-1"};
    exam.groupIds = {"g-1"};
    lib.examPlans = {exam};
    return lib;
}

// ---------------------------------------------------------------------------
// The library document as a whole

TEST(LibraryDocument, FullLibraryEncodesToTheGoldenText)
{
    // The whole text is compared byte for byte, so a reordered key, a real written as 1 instead of
    // 1.0 or a newly added key fails here. Such a change to the writer needs the golden file
    // updated with it.
    const std::string golden = goldenText();
    const Object doc = fullLibrary().toJson();
    EXPECT_EQ(json::write(doc), golden);
    // The other writer entry points give the same bytes.
    EXPECT_EQ(json::write(Value(doc)), golden);
    EXPECT_EQ(json::writeBytes(doc).toStdString(), golden);
    EXPECT_EQ(json::write(Array{doc}), "[" + golden + "]");
}

TEST(LibraryDocument, PageTextWrittenStraightIsTheTreeText)
{
    // There are two ways to write: building a JSON tree and encoding it, or appending text
    // directly. Both must give the same bytes, so a field added to toJson has to be added to
    // appendJson in the same place and form.
    Library lib = fullLibrary();
    // A few more forms of strokes: no pressures or times, a lone point, integral and tiny reals.
    auto odd = std::make_shared<InkStroke>();
    // These values tempt a hand-written number formatter into shortcuts: a negative zero must keep
    // its sign, 1e21 is written with an exponent, and 5e-324 is the smallest positive double.
    odd->points = {QPointF(3, -0.0), QPointF(1e21, 5e-324)};
    odd->penStyle = PenStyle::brush;
    odd->color = 0x7F00FF00;
    auto lone = std::make_shared<InkStroke>();
    // The sum 0.1 + 0.2 is 0.30000000000000004 and needs all its digits, while 1132 is a whole
    // number that must still be written as a real.
    lone->points = {QPointF(0.1 + 0.2, 1132)};
    lone->pressures = {1};
    lone->times = {0};
    lone->straight = true;
    lone->shape = true;
    NotePage &page = *lib.notebooks[1]->pages[0];
    page.strokes.push_back(odd);
    page.strokes.push_back(lone);
    // The pointer is kept because the page is shared with the library. It is compared as a page
    // without strokes first and gets its bad stroke only at the end of the test.
    auto empty = NotePage::fresh(9);
    lib.notebooks[1]->pages.push_back(empty);

    int pages = 0;
    for (const NotebookPtr &book : lib.notebooks) {
        for (const NotePagePtr &p : book->pages) {
            // The starting text shows that appendJson adds to the string it is given instead of
            // replacing it. Notebooks and libraries rely on that when they append their pages one
            // after another.
            std::string text = "kept";
            p->appendJson(text);
            EXPECT_EQ(text, "kept" + json::write(p->toJson())) << p->id.toStdString();
            ++pages;
        }
    }
    // Guards against a loop that compared nothing: the full library has three pages and one more
    // was added above.
    EXPECT_GE(pages, 3);
    // Notebooks and the whole library, their pages written straight, give the tree's text too.
    for (const NotebookPtr &book : lib.notebooks) {
        std::string text = "kept";
        book->appendJson(text);
        EXPECT_EQ(text, "kept" + json::write(book->toJson())) << book->id.toStdString();
    }
    std::string whole;
    lib.appendJson(whole);
    EXPECT_EQ(whole, json::write(lib.toJson()));

    // A value the writer refuses is refused alike.
    auto bad = std::make_shared<InkStroke>();
    // JSON has no form for NaN. This comes after the comparisons of the whole library, because the
    // page would make writing that library fail as well.
    bad->points = {QPointF(NAN, 1)};
    empty->strokes = {bad};
    std::string text;
    EXPECT_THROW(empty->appendJson(text), ArgumentError);
}

// A stroke's lists give back every value bit for bit, whether it fits their
// narrow form or not, and a value that does not fit moves the list to full
// values without changing those before it.
TEST(InkLists, GiveBackEveryValueBitForBit)
{
    // Doubles are compared by their bits since == treats 0.0 and -0.0 as equal and would let a
    // lost sign pass.
    const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
    struct PointCase {
        const char *name;
        std::vector<QPointF> values;
        bool wide;
    };
    // The narrow form of a point list holds whole hundredths up to 19999999.99 either side of
    // zero, that is 1999999999 hundredths; 20000000 is just outside. A value that would not come
    // back exactly, such as 0.001, 0.1 + 0.2 or -0.0, makes the list wide. Several cases put a
    // fitting point first, so the move to the wide form happens with values already stored.
    const PointCase points[] = {
        {"hundredths", {{10.5, 20.25}, {-3.07, 1131.99}, {0, 799.99}, {-19999999.99, 0.01}}, false},
        {"negative zero", {{10.5, 20.25}, {3, -0.0}}, true},
        {"a thousandth", {{10.5, 20.25}, {0.001, 1}}, true},
        {"a sum that is not a decimal", {{0.1 + 0.2, 1132}}, true},
        {"beyond the narrow range", {{1, 2}, {1e21, 5e-324}}, true},
        {"just beyond it", {{20000000, 1}}, true},
    };
    for (const PointCase &c : points) {
        // Points go in one at a time so that the change of form happens midway through filling, as
        // it does for a stroke that grows.
        PointList list;
        for (const QPointF &p : c.values)
            list.push_back(p);
        EXPECT_EQ(list.isWide(), c.wide) << c.name;
        // ASSERT rather than EXPECT, since the loop below indexes the list by the expected size
        // and must not run past a shorter one.
        ASSERT_EQ(list.size(), c.values.size()) << c.name;
        for (size_t i = 0; i < c.values.size(); ++i) {
            EXPECT_EQ(bits(list[i].x()), bits(c.values[i].x())) << c.name << " " << i;
            EXPECT_EQ(bits(list[i].y()), bits(c.values[i].y())) << c.name << " " << i;
        }
    }

    // Every hundredth in the narrow range, and every thousandth of a pressure,
    // keeps the narrow form (values either side of a rounding edge included).
    std::mt19937_64 rng(82);
    PointList hundredths;
    PressureList thousandths;
    // The smallest steps around zero and both ends of the range are added by hand, because the
    // random draw below is unlikely to hit them.
    for (long long k : {0LL, 1LL, -1LL, 5LL, -5LL, 1999999999LL, -1999999999LL})
        hundredths.push_back(QPointF(double(k) / 100, double(-k) / 100));
    for (int i = 0; i < 200000; ++i) {
        // The remainder lies between 0 and 3999999998, so taking away 1999999999 gives k from
        // -1999999999 to 1999999999, exactly the range the narrow form accepts. Using k / 7 for y
        // stays in range and gives it other digits than x.
        const long long k = (long long)(rng() % 3999999999ULL) - 1999999999LL;
        hundredths.push_back(QPointF(double(k) / 100, double(k / 7) / 100));
    }
    // Pressures run from 0 to 1, so these 1001 values are all the thousandths there are. Since
    // many are not exact in binary, the list must recognise k / 1000 as the nearest double and not
    // by exact arithmetic.
    for (int k = 0; k <= 1000; ++k)
        thousandths.push_back(double(k) / 1000);
    EXPECT_FALSE(hundredths.isWide());
    EXPECT_FALSE(thousandths.isWide());

    struct PressureCase {
        const char *name;
        std::vector<double> values;
        bool wide;
    };
    // The narrow form of a pressure list takes thousandths from 0 to 1. The value 0.4823 is too
    // fine, 1.001 is too large, and -0.0 would lose its sign. The wide list still has to return
    // 1.001 exactly; refusing such a pressure is left to the stroke reader.
    const PressureCase pressures[] = {
        {"thousandths", {0, 0.001, 0.523, 0.999, 1}, false},
        {"a finer value", {0.5, 0.4823}, true},
        {"above one", {0.5, 1.001}, true},
        {"negative zero", {-0.0}, true},
    };
    for (const PressureCase &c : pressures) {
        PressureList list(c.values);
        EXPECT_EQ(list.isWide(), c.wide) << c.name;
        ASSERT_EQ(list.size(), c.values.size()) << c.name;
        for (size_t i = 0; i < c.values.size(); ++i)
            EXPECT_EQ(bits(list[i]), bits(c.values[i])) << c.name << " " << i;
    }

    struct TimeCase {
        const char *name;
        std::vector<qint64> values;
        bool wide;
    };
    // Narrow times must not decrease and may span at most 0xFFFFFFFF milliseconds, which is
    // 4294967295 ms or about 49.7 days. One millisecond more, or a step back of a single
    // millisecond, needs the wide form. In the last case the difference between the final two
    // values does not fit a qint64 either.
    const TimeCase times[] = {
        {"a stroke's milliseconds", {1740820500000, 1740820500008, 1740820500017}, false},
        {"49 days apart", {1740820500000, 1740820500000 + 0xFFFFFFFFLL}, false},
        {"one more", {1740820500000, 1740820500000 + 0x100000000LL}, true},
        {"going back", {1740820500000, 1740820499999}, true},
        {"the extremes", {0, std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min()}, true},
    };
    for (const TimeCase &c : times) {
        TimeList list(c.values);
        EXPECT_EQ(list.isWide(), c.wide) << c.name;
        EXPECT_EQ(list.toVector(), c.values) << c.name;
    }

    // A copy is a list of its own; a cleared list starts again from its next value.
    TimeList a{5, 6};
    // Adding 1 after 6 goes back in time, so b turns wide. The original must keep both its values
    // and its narrow form, which fails if the copy shares storage with it.
    TimeList b = a;
    b.push_back(1);
    EXPECT_FALSE(a.isWide());
    EXPECT_TRUE(b.isWide());
    EXPECT_EQ(a.toVector(), (std::vector<qint64>{5, 6}));
    EXPECT_EQ(b.toVector(), (std::vector<qint64>{5, 6, 1}));
    // Clearing has to forget the first value and the wide form along with the entries. If either
    // stayed, 1 and 2 would be judged against the old contents and the list would remain wide.
    b.clear();
    b.push_back(1);
    b.push_back(2);
    EXPECT_FALSE(b.isWide());
    EXPECT_EQ(b.toVector(), (std::vector<qint64>{1, 2}));
}

// A page whose strokes mix values that fit the narrow lists and values that do
// not is read from its text and written back to the same bytes.
TEST(InkLists, MixedStrokesReadBackToTheSameText)
{
    // The text already has the writer's own key order and number forms, such as 1.0, -0.0 and
    // 1e+21, since otherwise it could not come back byte for byte. Each list has one value that
    // forces the wide form: the pressure 0.4823, the point with -0.0, and a last time 9179500000
    // ms after the first, beyond the 4294967295 ms limit.
    const std::string text = R"({"id":"s1","pressures":[0.5,0.4823,1.0],"points":[[10.5,20.25],[3.0,-0.0],)"
                             R"([0.30000000000000004,1e+21]],"color":4278190080,"width":2.5,"marker":false,)"
                             R"("penStyle":"ballpoint","straight":false,"shape":false,)"
                             R"("times":[1740820500000,1740820500008,1750000000000]})";
    const InkStrokePtr s = InkStroke::fromJson(parseObject(text));
    EXPECT_TRUE(s->points.isWide());
    EXPECT_TRUE(s->pressures.isWide());
    EXPECT_TRUE(s->times.isWide());
    EXPECT_EQ(json::write(s->toJson()), text);
}

TEST(LibraryDocument, GoldenTextReadsBackEqualAndReencodesIdentically)
{
    // Identical text after a round trip does not prove correct reading, since a reader and a
    // writer that swap two fields alike would cancel out. That is why single values are also
    // checked on the model below.
    const std::string golden = goldenText();
    const Library lib = Library::fromJson(parseObject(golden));
    EXPECT_EQ(enc(lib), golden);

    // A few values straight from the model, not through the writer.
    ASSERT_EQ(lib.notebooks.size(), 2u);
    const NotePage &p1 = *lib.notebooks[0]->pages[0];
    EXPECT_EQ(p1.strokes.size(), 7u);
    EXPECT_EQ(p1.strokes[0]->points[0], QPointF(10.5, 20.25));
    EXPECT_EQ(p1.strokes[0]->times, (std::vector<qint64>{1740820500000, 1740820500008}));
    EXPECT_EQ(p1.strokes[5]->points[1].x(), 1e-7);
    EXPECT_EQ(p1.strokes[6]->penStyle, PenStyle::dashed);
    EXPECT_TRUE(p1.strokes[4]->marker);
    EXPECT_EQ(p1.size(), QSizeF(1132, 755));
    EXPECT_EQ(p1.textBoxes[0]->originalInk[0]->pressures, std::vector<double>{0.5});
    EXPECT_EQ(p1.textUpdatedAt, local(2025, 3, 2, 10));
    EXPECT_EQ(lib.notebooks[0]->lastReadAt, local(2025, 3, 2, 10, 0, 0, 250, 123));
    EXPECT_EQ(lib.notebooks[0]->recordings[0].transcript[1].text, QStringLiteral("hoy vemos la célula"));
    EXPECT_EQ(lib.notebooks[0]->kind, NotebookKind::math);
    EXPECT_EQ(lib.notebooks[1]->folderId, std::nullopt);
    EXPECT_EQ(lib.folders[1].parentId, QString("f-1"));
    EXPECT_EQ(lib.studyGroups[0].notebookIds, (QStringList{"nb-1", "nb-2", "nb-1"}));
    EXPECT_EQ(lib.examPlans[0].date, local(2025, 6, 3));
    EXPECT_EQ(lib.pencilWidth, 6.5);
    EXPECT_FALSE(lib.setupDone);
    EXPECT_EQ(lib.studyPages, parseObject(R"({"p-1":{"summary":"s","score":1e21}})"));
}

TEST(LibraryDocument, OtherKeyOrderUnknownKeysAndNumberFormsReadAndReencodeInOurForm)
{
    // Notebook and page fields come in an unusual order, with some unknown keys, a null in place
    // of a list and numbers such as 2E1. The version is the real 1.0, which is accepted as version
    // 1.
    const char *input = R"({
      "examPlans": null, "future": {"x": 1}, "pencilOpacity": 1, "pencilWidth": 1e1,
      "notebooks": [{
        "pages": [{
          "strokes": [{"times": [1, 2], "shape": false, "color": 255, "width": 1, "points": [[1, 2E1], [3.0, 4e0]],
                       "unknown": true, "pressures": [1, 0.5e0], "id": "s", "penStyle": "brush"}],
          "updatedAt": "2025-01-02T03:04:05Z", "createdAt": "2025-01-02", "paper": "blank", "title": "T", "id": "p",
          "gridSpacing": 1e1, "textBoxes": [{"y": 100, "fontSize": 2e1, "id": "b", "extra": 1}]
        }],
        "createdAt": "2025-01-02T03:04", "folderId": null, "color": 1, "title": "N", "id": "n", "kind": "notes"
      }],
      "version": 1.0
    })";
    const Library lib = Library::fromJson(parseObject(input));
    // A date without a time means local midnight, and a time without a Z is local as well.
    const QString created = local(2025, 1, 2).toIso();
    // The Z marks 03:04:05 as UTC, and the count of microseconds is that same instant: 1735689600
    // seconds for the start of 2025 plus 97445 for one day, three hours, four minutes and five
    // seconds. The writer gives it in local time, so the expected text depends on the machine's
    // zone.
    const QString updated = core::DateTime::fromMicros(1735787045000000).toLocal().toIso();
    // Keys missing from the input appear with their defaults, in the writer's order, and unknown
    // keys are gone. The three dates are filled in by a single arg call, so the placeholders are
    // replaced together.
    const std::string expected = QStringLiteral(
        R"({"version":2,"notebooks":[{"id":"n","title":"N","color":1,"folderId":null,"createdAt":"%1",)"
        R"("pages":[{"id":"p","title":"T","createdAt":"%2","updatedAt":"%3","paper":"blank",)"
        R"("paperColor":4294967034,"guideColor":4292468957,"gridSpacing":10.0,"recognizedText":"",)"
        R"("textFont":"sans-serif","pdfId":null,"pdfPage":0,"pdfImage":null,"pdfText":"","pdfStatus":"ready",)"
        R"("pdfOcr":false,"textBoxes":[{"id":"b","x":40.0,"y":100.0,"width":720.0,"height":340.0,"text":"",)"
        R"("font":"sans-serif","fontSize":20.0,"language":"es","pending":[],"originalInk":[]}],)"
        R"("conversionStart":null,"conversionLength":0,"showOriginalInk":false,"convertedStrokeIds":[],)"
        R"("inkRevision":0,"textInkRevision":null,"textUpdatedAt":null,"strokes":[{"id":"s","pressures":[1.0,0.5],)"
        R"("points":[[1.0,20.0],[3.0,4.0]],"color":255,"width":1.0,"marker":false,"penStyle":"brush",)"
        R"("straight":false,"shape":false,"times":[1,2]}]}]}],"folders":[],"studyGroups":[],"recentColors":[],)"
        R"("instantErase":true,"appLanguage":"es","appAppearance":"system","displayName":"","pencilWidth":10.0,)"
        R"("pencilOpacity":1.0,"seenReleaseNotes":"","studySets":[],"studyPages":{},"studyAttempts":[],)"
        R"("reviewCards":{},"reviewDays":[],"examPlans":[]})")
                                     .arg(local(2025, 1, 2, 3, 4).toIso(), created, updated)
                                     .toStdString();
    EXPECT_EQ(enc(lib), expected);
}

TEST(LibraryDocument, EmptyLibraryWritesOnlyTheUnconditionalKeys)
{
    // Keys left at their defaults and absent here, such as trash, studyLinks, lastBackupAt or
    // setupDone, are written only when they hold something else. Changing a default, for instance
    // the pencil opacity of 0.68, changes this text.
    EXPECT_EQ(enc(Library::empty()),
              R"({"version":2,"notebooks":[],"folders":[],"studyGroups":[],"recentColors":[],"instantErase":true,)"
              R"("appLanguage":"es","appAppearance":"system","displayName":"","pencilWidth":4.0,"pencilOpacity":0.68,)"
              R"("seenReleaseNotes":"","studySets":[],"studyPages":{},"studyAttempts":[],"reviewCards":{},)"
              R"("reviewDays":[],"examPlans":[]})");
}

TEST(LibraryDocument, CloneIsIndependentOfTheOriginal)
{
    // The edits go down through notebook, page and text box, so a clone that copied only the outer
    // lists would change the original as well. The stroke list is emptied rather than a stroke
    // edited, so the test says nothing about whether the strokes themselves are shared.
    Library original = fullLibrary();
    Library copy = original.clone();
    copy.notebooks[0]->title = "Otro";
    copy.notebooks[0]->pages[0]->title = "Otra";
    copy.notebooks[0]->pages[0]->textBoxes[0]->text = "cambiado";
    copy.notebooks[0]->pages[0]->strokes.clear();
    EXPECT_EQ(enc(original), goldenText());
    // Compares the pointers, not the contents: the two libraries must own different page objects.
    EXPECT_NE(copy.notebooks[0]->pages[0], original.notebooks[0]->pages[0]);
}

// ---------------------------------------------------------------------------
// Reading failures

// A small valid document; each case edits it to break one rule.
const char *kBase = R"({
  "version": 2,
  "folders": [{"id": "f", "title": "F"}],
  "notebooks": [{
    "id": "n", "title": "N", "color": 4278190080, "folderId": "f", "createdAt": "2025-01-01T00:00:00.000",
    "pages": [{
      "id": "p", "title": "P", "createdAt": "2025-01-01T00:00:00.000", "updatedAt": "2025-01-01T00:00:00.000",
      "paper": "dots",
      "textBoxes": [{"id": "b", "y": 40, "fontSize": 22, "font": "serif", "language": "es"}],
      "strokes": [{"id": "s", "points": [[1, 2], [3, 4]], "color": 4278190080, "width": 2,
                   "times": [1, 2], "pressures": [0.5, 0.5]}]
    }],
    "recordings": [{"id": "r", "file": "rec-1-2.wav", "startedAt": 1000, "durationMs": 5}]
  }],
  "studyGroups": [{"id": "g", "title": "G", "notebookIds": ["n"]}]
})";

// These helpers return references into the document, so that an assignment in a case changes the
// document that is then read. They reach for the first element of each list and therefore depend
// on the base document having one.
Object &nb0(Object &d) { return d["notebooks"].as_array()[0].as_object(); }
Object &page0(Object &d) { return nb0(d)["pages"].as_array()[0].as_object(); }
Object &stroke0(Object &d) { return page0(d)["strokes"].as_array()[0].as_object(); }
Object &box0(Object &d) { return page0(d)["textBoxes"].as_array()[0].as_object(); }
Object &rec0(Object &d) { return nb0(d)["recordings"].as_array()[0].as_object(); }
// Lets a case give a JSON value as text. It is needed for 1e999, which is read as infinity, and is
// handy for nested lists too.
Value num(const char *text) { return json::parse(text); }

using Edit = std::function<void(Object &)>;

// The base text is parsed anew for each call, so one case's edit cannot leak into the next.
Library readEdited(const Edit &edit)
{
    Object doc = parseObject(kBase);
    edit(doc);
    return Library::fromJson(doc);
}

TEST(LibraryReading, BaseDocumentReads)
{
    // If the unedited document failed to read, the failure cases below would no longer show that
    // their own edit was the cause.
    const Library lib = readEdited([](Object &) {});
    EXPECT_EQ(lib.notebooks.size(), 1u);
    EXPECT_EQ(lib.notebooks[0]->pages[0]->strokes.size(), 1u);
}

TEST(LibraryReading, FormatErrorsCarryTheirSentence)
{
    // The sentence is part of the expected result, so a case also tells which rule was broken and
    // not just that reading failed. Changing a message in the model means changing it here.
    struct Case {
        const char *name;
        Edit edit;
        const char *sentence;
    };
    // Most cases sit just outside a limit: 4294967296 is one more than the largest 32-bit colour,
    // 7.9 and 160.5 lie either side of the grid range 8 to 160, and 100.5 is above the largest
    // width of 100. Colours must be integers, so even 1.0 is refused. A start of INT64_MAX
    // milliseconds overflows once multiplied by 1000. Ids are checked across kinds too, so a page
    // may not have a folder's id.
    const Case cases[] = {
        {"version 3", [](Object &d) { d["version"] = 3; }, "Formato de biblioteca no compatible"},
        {"no version", [](Object &d) { d.erase("version"); }, "Formato de biblioteca no compatible"},
        {"version as text", [](Object &d) { d["version"] = "2"; }, "Formato de biblioteca no compatible"},
        {"duplicate folder", [](Object &d) { d["folders"].as_array().push_back(parseObject(R"({"id":"f","title":"X"})")); },
         "Carpeta inválida"},
        {"empty folder id", [](Object &d) { d["folders"].as_array()[0].as_object()["id"] = ""; }, "Carpeta inválida"},
        {"notebook id of a folder", [](Object &d) { nb0(d)["id"] = "f"; }, "Cuaderno inválido"},
        {"empty notebook id", [](Object &d) { nb0(d)["id"] = ""; }, "Cuaderno inválido"},
        {"notebook without pages", [](Object &d) { nb0(d)["pages"] = Array(); }, "Cuaderno inválido"},
        {"notebook in a missing folder", [](Object &d) { nb0(d)["folderId"] = "zz"; },
         "La carpeta del cuaderno no existe"},
        {"page id of a folder", [](Object &d) { page0(d)["id"] = "f"; }, "Página duplicada o inválida"},
        {"page id of its notebook", [](Object &d) { page0(d)["id"] = "n"; }, "Página duplicada o inválida"},
        {"two pages with one id",
         [](Object &d) { nb0(d)["pages"].as_array().push_back(nb0(d)["pages"].as_array()[0]); },
         "Página duplicada o inválida"},
        {"empty page id", [](Object &d) { page0(d)["id"] = ""; }, "Página duplicada o inválida"},
        {"two groups with one id",
         [](Object &d) { d["studyGroups"].as_array().push_back(d["studyGroups"].as_array()[0]); },
         "Grupo de estudio inválido"},
        {"group id of a page", [](Object &d) { d["studyGroups"].as_array()[0].as_object()["id"] = "p"; },
         "Grupo de estudio inválido"},
        {"notebook colour too big", [](Object &d) { nb0(d)["color"] = std::int64_t(4294967296); }, "Color inválido"},
        {"notebook colour negative", [](Object &d) { nb0(d)["color"] = -1; }, "Color inválido"},
        {"notebook colour real", [](Object &d) { nb0(d)["color"] = 1.0; }, "Color inválido"},
        {"notebook colour missing", [](Object &d) { nb0(d).erase("color"); }, "Color inválido"},
        {"recent colour too big", [](Object &d) { d["recentColors"] = Array{0, std::int64_t(4294967296)}; },
         "Color inválido"},
        {"recording file name", [](Object &d) { rec0(d)["file"] = "clase.m4a"; }, "Grabación inválida"},
        {"recording file extension", [](Object &d) { rec0(d)["file"] = "rec-1-2.mp3"; }, "Grabación inválida"},
        {"recording file name with a line break", [](Object &d) { rec0(d)["file"] = "rec-1-2.wav\n"; },
         "Grabación inválida"},
        {"recording negative duration", [](Object &d) { rec0(d)["durationMs"] = -1; }, "Grabación inválida"},
        {"recording real start", [](Object &d) { rec0(d)["startedAt"] = 1000.5; }, "Grabación inválida"},
        {"recording start beyond microseconds", [](Object &d) { rec0(d)["startedAt"] = INT64_MAX; },
         "Grabación inválida"},
        {"grid spacing 7.9", [](Object &d) { page0(d)["gridSpacing"] = 7.9; }, "Separación de papel inválida"},
        {"grid spacing 160.5", [](Object &d) { page0(d)["gridSpacing"] = 160.5; }, "Separación de papel inválida"},
        {"grid spacing text", [](Object &d) { page0(d)["gridSpacing"] = "20"; }, "Separación de papel inválida"},
        {"grid spacing infinite", [](Object &d) { page0(d)["gridSpacing"] = num("1e999"); },
         "Separación de papel inválida"},
        {"paper colour 2^32", [](Object &d) { page0(d)["paperColor"] = std::int64_t(4294967296); }, "Color inválido"},
        {"guide colour -1", [](Object &d) { page0(d)["guideColor"] = -1; }, "Color inválido"},
        {"ink revision 1.5", [](Object &d) { page0(d)["inkRevision"] = 1.5; }, "Revisión de tinta inválida"},
        {"ink revision -1", [](Object &d) { page0(d)["inkRevision"] = -1; }, "Revisión de tinta inválida"},
        {"text ink revision -1", [](Object &d) { page0(d)["textInkRevision"] = -1; }, "Revisión de tinta inválida"},
        {"no points", [](Object &d) { stroke0(d)["points"] = Array(); }, "Trazo inválido"},
        {"width 0", [](Object &d) { stroke0(d)["width"] = 0; }, "Trazo inválido"},
        {"width 100.5", [](Object &d) { stroke0(d)["width"] = 100.5; }, "Trazo inválido"},
        {"width infinite", [](Object &d) { stroke0(d)["width"] = num("1e999"); }, "Trazo inválido"},
        {"point not finite", [](Object &d) { stroke0(d)["points"] = json::parse("[[1,2],[-1e999,4]]"); },
         "Punto inválido"},
        {"times decreasing", [](Object &d) { stroke0(d)["times"] = Array{5, 3}; }, "Tiempos del trazo inválidos"},
        {"times too few", [](Object &d) { stroke0(d)["times"] = Array{5}; }, "Tiempos del trazo inválidos"},
        {"times negative", [](Object &d) { stroke0(d)["times"] = Array{-1, 3}; }, "Tiempos del trazo inválidos"},
        {"one pressure for two points", [](Object &d) { stroke0(d)["pressures"] = Array{0.5}; }, "Presión inválida"},
        {"pressure above 1", [](Object &d) { stroke0(d)["pressures"] = Array{0.5, 1.01}; }, "Presión inválida"},
        {"pressure below 0", [](Object &d) { stroke0(d)["pressures"] = Array{-0.1, 0.5}; }, "Presión inválida"},
        {"stroke colour missing", [](Object &d) { stroke0(d).erase("color"); }, "Color inválido"},
        {"text box stroke", [](Object &d) { box0(d)["pending"] = json::parse(R"([{"points":[],"width":1}])"); },
         "Trazo inválido"},
        // The first failure in reading order wins: pages are read before recentColors,
        // and every record is read before ids are checked against each other.
        {"page before colours",
         [](Object &d) {
             // Both values are wrong, so the sentence received reveals which was looked at first.
             page0(d)["gridSpacing"] = 2;
             d["recentColors"] = Array{-1};
         },
         "Separación de papel inválida"},
        {"colours before id checks",
         [](Object &d) {
             // The id clashes with the folder's, which by itself would give the notebook sentence.
             // The colour sentence shows that the clash is looked for only after all the records
             // are read.
             nb0(d)["id"] = "f";
             d["recentColors"] = Array{-1};
         },
         "Color inválido"},
        {"points before width", [](Object &d) {
             stroke0(d)["points"] = json::parse("[[1e999,0]]");
             stroke0(d)["width"] = 0;
         },
         "Punto inválido"},
    };
    for (const Case &c : cases) {
        // A TypeError gets its own handler because it means the input was refused for the wrong
        // reason. An exception of another kind leaves the loop and fails the whole test.
        try {
            readEdited(c.edit);
            ADD_FAILURE() << c.name << ": read without failing";
        } catch (const TypeError &e) {
            ADD_FAILURE() << c.name << ": type error " << e.what();
        } catch (const FormatError &e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(c.sentence)) << c.name;
        }
    }
}

TEST(LibraryReading, MissingOrIllTypedRequiredKeysAreTypeErrors)
{
    struct Case {
        const char *name;
        Edit edit;
    };
    // These are failures of shape: a missing key, a value of the wrong JSON type, an unknown paper
    // or pen name, or a text that is no date. They raise TypeError, while a well-typed value that
    // breaks a rule raises FormatError. Whole reals do not pass for integers, as conversionStart
    // 1.0 shows, and neither do numbers for flags, as marker 1 shows.
    const Case cases[] = {
        {"no notebooks", [](Object &d) { d.erase("notebooks"); }},
        {"notebook not a map", [](Object &d) { d["notebooks"].as_array()[0] = 3; }},
        {"folders a map", [](Object &d) { d["folders"] = Object(); }},
        {"folder without title", [](Object &d) { d["folders"].as_array()[0].as_object().erase("title"); }},
        {"group id a number", [](Object &d) { d["studyGroups"].as_array()[0].as_object()["id"] = 4; }},
        {"group notebook id a number", [](Object &d) { d["studyGroups"].as_array()[0].as_object()["notebookIds"] = Array{1}; }},
        {"instantErase a text", [](Object &d) { d["instantErase"] = "yes"; }},
        {"displayName a number", [](Object &d) { d["displayName"] = 1; }},
        {"pencilWidth a text", [](Object &d) { d["pencilWidth"] = "4"; }},
        {"studySets element not a map", [](Object &d) { d["studySets"] = Array{1}; }},
        {"studyAttempts a map", [](Object &d) { d["studyAttempts"] = Object(); }},
        {"askHistory a list", [](Object &d) { d["askHistory"] = Array(); }},
        {"notebook without title", [](Object &d) { nb0(d).erase("title"); }},
        {"notebook createdAt not a date", [](Object &d) { nb0(d)["createdAt"] = "ayer"; }},
        {"notebook folderId a number", [](Object &d) { nb0(d)["folderId"] = 1; }},
        {"notebook without pages key", [](Object &d) { nb0(d).erase("pages"); }},
        {"recording not a map", [](Object &d) { nb0(d)["recordings"] = Array{1}; }},
        {"page without id", [](Object &d) { page0(d).erase("id"); }},
        {"page updatedAt missing", [](Object &d) { page0(d).erase("updatedAt"); }},
        {"page createdAt not a date", [](Object &d) { page0(d)["createdAt"] = "2025-13-01"; }},
        {"page paper unknown", [](Object &d) { page0(d)["paper"] = "wavy"; }},
        {"page paper missing", [](Object &d) { page0(d).erase("paper"); }},
        {"page without strokes", [](Object &d) { page0(d).erase("strokes"); }},
        {"page recognizedText a number", [](Object &d) { page0(d)["recognizedText"] = 5; }},
        {"page pdfPage real", [](Object &d) { page0(d)["pdfPage"] = 1.5; }},
        {"page pdfOcr a text", [](Object &d) { page0(d)["pdfOcr"] = "true"; }},
        {"page conversionStart real", [](Object &d) { page0(d)["conversionStart"] = 1.0; }},
        {"page convertedStrokeIds number", [](Object &d) { page0(d)["convertedStrokeIds"] = Array{1}; }},
        {"page textUpdatedAt not a date", [](Object &d) { page0(d)["textUpdatedAt"] = "pronto"; }},
        {"page textBoxes element a list", [](Object &d) { page0(d)["textBoxes"] = json::parse("[[]]"); }},
        {"text box without id", [](Object &d) { box0(d).erase("id"); }},
        {"text box width a text", [](Object &d) { box0(d)["width"] = "720"; }},
        {"stroke without points", [](Object &d) { stroke0(d).erase("points"); }},
        {"stroke point a text", [](Object &d) { stroke0(d)["points"] = json::parse(R"([["a",1]])"); }},
        {"stroke point of one number", [](Object &d) { stroke0(d)["points"] = json::parse("[[1]]"); }},
        {"stroke without width", [](Object &d) { stroke0(d).erase("width"); }},
        {"stroke real time", [](Object &d) { stroke0(d)["times"] = Array{1.5, 2}; }},
        {"stroke text pressure", [](Object &d) { stroke0(d)["pressures"] = Array{"a", 0.5}; }},
        {"stroke unknown pen style", [](Object &d) { stroke0(d)["penStyle"] = "marker"; }},
        {"stroke id a number", [](Object &d) { stroke0(d)["id"] = 7; }},
        {"stroke marker a number", [](Object &d) { stroke0(d)["marker"] = 1; }},
    };
    for (const Case &c : cases)
        EXPECT_THROW(readEdited(c.edit), TypeError) << c.name;
}

// ---------------------------------------------------------------------------
// Defaults, clamps and repairs of reading

TEST(LibraryReading, SettingsFallBackOrClamp)
{
    // The third member judges the library that was read, so a case can look at whichever field its
    // edit should have affected.
    struct Case {
        const char *name;
        Edit edit;
        std::function<bool(const Library &)> holds;
    };
    // These keys do not make reading fail when their value is unusable. Out-of-range numbers move
    // to the nearest limit, so pencil width 40 becomes 16 and opacity -1 becomes 0, whereas null
    // or infinity gives the default of 4. Unknown names fall back to a default or to empty, and
    // mixed lists keep only the entries of the right type.
    const Case cases[] = {
        {"appearance blue is system", [](Object &d) { d["appAppearance"] = "blue"; },
         [](const Library &l) { return l.appAppearance == "system"; }},
        {"appearance light", [](Object &d) { d["appAppearance"] = "light"; },
         [](const Library &l) { return l.appAppearance == "light"; }},
        {"language fr is es", [](Object &d) { d["appLanguage"] = "fr"; },
         [](const Library &l) { return l.appLanguage == "es"; }},
        {"language en", [](Object &d) { d["appLanguage"] = "en"; },
         [](const Library &l) { return l.appLanguage == "en" && l.effectiveStudyLanguage() == "en"; }},
        {"study language xx is empty", [](Object &d) { d["studyLanguage"] = "xx"; },
         [](const Library &l) { return l.studyLanguage.isEmpty() && l.effectiveStudyLanguage() == "es"; }},
        {"study language pt", [](Object &d) { d["studyLanguage"] = "pt"; },
         [](const Library &l) { return l.studyLanguage == "pt" && l.effectiveStudyLanguage() == "pt"; }},
        {"pencil width 40 is 16", [](Object &d) { d["pencilWidth"] = 40; },
         [](const Library &l) { return l.pencilWidth == 16; }},
        {"pencil width null is 4", [](Object &d) { d["pencilWidth"] = nullptr; },
         [](const Library &l) { return l.pencilWidth == 4; }},
        {"pencil width infinite is 4", [](Object &d) { d["pencilWidth"] = num("1e999"); },
         [](const Library &l) { return l.pencilWidth == 4; }},
        {"pencil opacity -1 is 0", [](Object &d) { d["pencilOpacity"] = -1; },
         [](const Library &l) { return l.pencilOpacity == 0; }},
        {"reading tint warm", [](Object &d) { d["readingTint"] = "warm"; },
         [](const Library &l) { return l.readingTint == "warm"; }},
        {"reading tint sepia is empty", [](Object &d) { d["readingTint"] = "sepia"; },
         [](const Library &l) { return l.readingTint.isEmpty(); }},
        {"setupDone 0 is true", [](Object &d) { d["setupDone"] = 0; }, [](const Library &l) { return l.setupDone; }},
        {"mathGeneral false", [](Object &d) { d["mathGeneral"] = false; },
         [](const Library &l) { return !l.mathGeneral; }},
        {"seenReleaseNotes number is empty", [](Object &d) { d["seenReleaseNotes"] = 3; },
         [](const Library &l) { return l.seenReleaseNotes.isEmpty(); }},
        {"pending tours as a set", [](Object &d) { d["pendingTours"] = json::parse(R"(["study",3,"study","library"])"); },
         [](const Library &l) { return l.pendingTours == QStringList{"study", "library"}; }},
        {"backup time not a date is none", [](Object &d) { d["lastBackupAt"] = "nunca"; },
         [](const Library &l) { return !l.lastBackupAt; }},
        {"import choices keep texts", [](Object &d) { d["importChoices"] = parseObject(R"({"a":"x","b":1,"c":"y"})"); },
         [](const Library &l) { return l.importChoices == parseObject(R"({"a":"x","c":"y"})"); }},
        {"trash entry with list data dropped",
         [](Object &d) {
             // Only the entry with id "2" survives. The first has a list as its data, the third
             // has a number as its id, and the last is not a map.
             d["trash"] = json::parse(R"([{"id":"1","kind":"page","data":[]},{"id":"2","kind":"page","data":{}},)"
                                      R"({"id":3,"kind":"page","data":{}},7])");
         },
         [](const Library &l) { return l.trash == json::parse(R"([{"id":"2","kind":"page","data":{}}])").as_array(); }},
        {"bad exam plans dropped",
         [](Object &d) {
             // One plan has a date that cannot be read, one entry is a bare number and one has a
             // number for its notebook list; all three are dropped whole. In e2 only the bad
             // element of groupIds goes.
             d["examPlans"] = json::parse(R"([{"id":"e","title":"T","date":"mañana"},5,)"
                                          R"({"id":"e2","title":"T2","date":"2025-06-03T23:30:00.000Z","groupIds":[1,"g"]},)"
                                          R"({"id":"e3","title":"T3","date":"2025-06-03","notebookIds":7}])");
         },
         [](const Library &l) {
             // The exam keeps the calendar day as written, at local midnight. Converting 23:30 UTC
             // to local time first would give 4 June in a zone such as Madrid's.
             return l.examPlans.size() == 1 && l.examPlans[0].id == "e2" && l.examPlans[0].date == local(2025, 6, 3)
                 && l.examPlans[0].groupIds == QStringList{"g"};
         }},
        {"review days keep texts", [](Object &d) { d["reviewDays"] = json::parse(R"(["2025-01-01",2,null])"); },
         [](const Library &l) { return l.reviewDays == QStringList{"2025-01-01"}; }},
        {"group drops unknown notebooks", [](Object &d) {
             // The base library has only the notebook "n", so "x" and "y" go while both mentions
             // of "n" stay in place.
             d["studyGroups"].as_array()[0].as_object()["notebookIds"] = json::parse(R"(["x","n","y","n"])");
         },
         [](const Library &l) { return l.studyGroups[0].notebookIds == QStringList{"n", "n"}; }},
        {"transcript line without integer t dropped",
         [](Object &d) { rec0(d)["transcript"] = json::parse(R"([{"t":1.5,"x":"a"},{"t":2,"x":"b"},{"x":"c"},4])"); },
         [](const Library &l) {
             // Only {"t":2,"x":"b"} has both an integer time and a text. The line with t 1.5 is
             // dropped rather than rounded.
             return l.notebooks[0]->recordings[0].transcript == std::vector<TranscriptLine>{{2, "b"}};
         }},
        {"recording without id gets one", [](Object &d) { rec0(d).erase("id"); },
         [](const Library &l) { return !l.notebooks[0]->recordings[0].id.isEmpty(); }},
        {"notebook kind unknown is notes", [](Object &d) { nb0(d)["kind"] = "poetry"; },
         [](const Library &l) { return l.notebooks[0]->kind == NotebookKind::notes; }},
        {"notebook bookmarks keep texts", [](Object &d) { nb0(d)["bookmarks"] = json::parse(R"(["p",1])"); },
         [](const Library &l) { return l.notebooks[0]->bookmarks == QStringList{"p"}; }},
        {"notebook lastPageId number is none", [](Object &d) { nb0(d)["lastPageId"] = 1; },
         [](const Library &l) { return !l.notebooks[0]->lastPageId; }},
        {"notebook lastReadAt not a date is none", [](Object &d) { nb0(d)["lastReadAt"] = "x"; },
         [](const Library &l) { return !l.notebooks[0]->lastReadAt; }},
        {"folder parent number is top level", [](Object &d) { d["folders"].as_array()[0].as_object()["parentId"] = 2; },
         [](const Library &l) { return !l.folders[0].parentId; }},
    };
    for (const Case &c : cases)
        EXPECT_TRUE(c.holds(readEdited(c.edit))) << c.name;
}

TEST(LibraryReading, VersionOneReadsAndWritesTwo)
{
    // Version 1 documents are still accepted, but the number is not carried along: anything
    // written is version 2.
    const Library lib = readEdited([](Object &d) { d["version"] = 1; });
    EXPECT_EQ(lib.toJson().at("version"), Value(2));
}

TEST(LibraryReading, FolderLoopsAndDanglingParentsMoveToTheTopLevel)
{
    struct Case {
        const char *name;
        const char *folders; // id:parent pairs, "-" for none
        const char *parents; // expected parents in list order
    };
    // Folders are repaired in list order, and each sees the clearings made before it. In "A:B
    // B:A", A leads to B and back to A, so A is cleared; B then leads to A, which now ends the
    // chain, and keeps its parent. In "D:A A:B B:A", D meets A twice and is cleared although it is
    // not in the loop itself. Listing a broken chain from the child up clears all of it, while
    // from the parent down only the first is cleared.
    const Case cases[] = {
        {"chain listed child first to a missing folder", "C:B B:A A:X", "- - -"},
        {"chain listed parent first to a missing folder", "A:X B:A C:B", "- A B"},
        {"two folders naming each other", "A:B B:A", "- A"},
        {"folder its own parent", "A:A B:A", "- A"},
        {"three-folder loop", "A:C B:A C:B", "- A B"},
        {"valid tree kept", "A:- B:A C:B D:A", "- A B A"},
        {"loop entered from outside", "D:A A:B B:A", "- - A"},
    };
    for (const Case &c : cases) {
        Array folders;
        for (const QString &pair : QString(c.folders).split(' ')) {
            Object f;
            f["id"] = json::str(pair.section(':', 0, 0));
            f["title"] = "t";
            // A folder at the top level has no parentId key at all, as in the base document.
            if (pair.section(':', 1) != "-")
                f["parentId"] = json::str(pair.section(':', 1));
            folders.push_back(f);
        }
        const Library lib = readEdited([&](Object &d) {
            d["folders"] = folders;
            // The base notebook lies in folder "f", which this list replaces. Left as it was, the
            // read would fail because that folder no longer exists.
            nb0(d)["folderId"] = nullptr;
        });
        QStringList got;
        for (const NotebookFolder &f : lib.folders)
            got.append(f.parentId.value_or("-"));
        EXPECT_EQ(got.join(' '), QString(c.parents)) << c.name;
    }
}

TEST(LibraryReading, FolderParentRepairMatchesTheRuleOnRandomForests)
{
    // The rule read literally: in list order, follow each folder's chain of
    // parents as they stand (earlier clearings included).
    const auto literally = [](std::vector<std::optional<int>> parents, int folders) {
        // This slow version is the reference for the model's own repair. It walks each chain in
        // full and writes into the same list it reads, so later folders see earlier clearings.
        for (int i = 0; i < folders; ++i) {
            std::vector<bool> met(size_t(folders), false);
            // The folder itself counts as met from the start, so a chain that comes back to it is
            // a loop, including the case of a folder that is its own parent.
            met[size_t(i)] = true;
            for (std::optional<int> p = parents[size_t(i)]; p;) {
                // The index is compared with the count first, because a missing parent has no
                // entry in met. Either outcome clears the folder where the walk began, not the one
                // where the trouble was found.
                if (*p >= folders || met[size_t(*p)]) {
                    parents[size_t(i)].reset();
                    break;
                }
                met[size_t(*p)] = true;
                p = parents[size_t(*p)];
            }
        }
        return parents;
    };
    std::mt19937 rng(7);
    for (int round = 0; round < 3000; ++round) {
        // One to nine folders are few enough that loops, shared parents and missing ids turn up
        // often across 3000 rounds.
        const int folders = 1 + int(rng() % 9);
        std::vector<std::optional<int>> parents(static_cast<size_t>(folders));
        Array list;
        for (int i = 0; i < folders; ++i) {
            const int pick = int(rng() % unsigned(folders + 2)); // a folder, a missing id or none
            // With three folders, pick runs from 0 to 4: 0 to 2 name a folder, 3 gives the parent
            // "f3", which is not in the list, and 4 leaves the folder without a parent.
            if (pick <= folders)
                parents[size_t(i)] = pick;
            Object f;
            f["id"] = "f" + std::to_string(i);
            f["title"] = "t";
            if (parents[size_t(i)])
                f["parentId"] = "f" + std::to_string(*parents[size_t(i)]);
            list.push_back(f);
        }
        const Library lib = readEdited([&](Object &d) {
            d["folders"] = list;
            nb0(d)["folderId"] = nullptr;
        });
        const std::vector<std::optional<int>> expected = literally(parents, folders);
        for (int i = 0; i < folders; ++i) {
            const std::optional<QString> want =
                expected[size_t(i)] ? std::optional<QString>(QStringLiteral("f%1").arg(*expected[size_t(i)])) : std::nullopt;
            // Stops at the first difference and names the round and folder. The seed is fixed, so
            // that round can be replayed.
            ASSERT_EQ(lib.folders[size_t(i)].parentId, want) << "round " << round << " folder " << i;
        }
    }
}

// ---------------------------------------------------------------------------
// Pages, strokes and text boxes read on their own

NotePagePtr readPage(const Edit &edit)
{
    // The whole base document is edited so that the same helpers work here, but only its first
    // page is read. Checks that need the library, such as ids shared with folders, do not take
    // part.
    Object doc = parseObject(kBase);
    edit(doc);
    return NotePage::fromJson(page0(doc));
}

TEST(PageReading, DefaultsAndClamps)
{
    struct Case {
        const char *name;
        Edit edit;
        std::function<bool(const NotePage &)> holds;
    };
    // The base page is 800 by 1132. A text box gets its size first and its position from what is
    // left: width 900 becomes 760, so x can be at most 800 - 760 = 40, and height 5000 becomes
    // 1132 - 40 = 1092. On a page 400 high the limit is 360. Line spacing depends on the paper, 34
    // for lines and 28 for dots, and aspect 0 means none while 10 becomes 4.
    const Case cases[] = {
        {"no grid spacing on lined paper", [](Object &d) { page0(d)["paper"] = "lines"; },
         [](const NotePage &p) { return p.gridSpacing == 34 && p.paper == PaperStyle::lines; }},
        {"no grid spacing on dotted paper", [](Object &) {}, [](const NotePage &p) { return p.gridSpacing == 28; }},
        {"null grid spacing on lined paper", [](Object &d) { page0(d)["paper"] = "lines"; page0(d)["gridSpacing"] = nullptr; },
         [](const NotePage &p) { return p.gridSpacing == 34; }},
        {"grid spacing 8", [](Object &d) { page0(d)["gridSpacing"] = 8; }, [](const NotePage &p) { return p.gridSpacing == 8; }},
        {"grid spacing 160", [](Object &d) { page0(d)["gridSpacing"] = 160.0; },
         [](const NotePage &p) { return p.gridSpacing == 160; }},
        {"paper colour 0", [](Object &d) { page0(d)["paperColor"] = 0; }, [](const NotePage &p) { return p.paperColor == 0; }},
        {"colours null give defaults", [](Object &d) { page0(d)["paperColor"] = nullptr; page0(d)["guideColor"] = nullptr; },
         [](const NotePage &p) { return p.paperColor == 0xFFFFFEFA && p.guideColor == 0xFFD9E0DD; }},
        {"text ink revision null", [](Object &d) { page0(d)["textInkRevision"] = nullptr; },
         [](const NotePage &p) { return !p.textInkRevision; }},
        {"ink revision 5", [](Object &d) { page0(d)["inkRevision"] = 5; }, [](const NotePage &p) { return p.inkRevision == 5; }},
        {"no text boxes key", [](Object &d) { page0(d).erase("textBoxes"); },
         [](const NotePage &p) { return p.textBoxes.empty(); }},
        {"width 5000 clamps", [](Object &d) { page0(d)["width"] = 5000; }, [](const NotePage &p) { return p.width == 3200; }},
        {"height 10 clamps", [](Object &d) { page0(d)["height"] = 10; }, [](const NotePage &p) { return p.height == 400; }},
        {"width text falls back", [](Object &d) { page0(d)["width"] = "wide"; }, [](const NotePage &p) { return p.width == 800; }},
        {"unknown font", [](Object &d) { page0(d)["textFont"] = "comic"; },
         [](const NotePage &p) { return p.textFont == "sans-serif"; }},
        {"monospace font", [](Object &d) { page0(d)["textFont"] = "monospace"; },
         [](const NotePage &p) { return p.textFont == "monospace"; }},
        {"unknown layout is centered", [](Object &d) { page0(d)["layout"] = "diagonal"; },
         [](const NotePage &p) { return p.layout.isEmpty(); }},
        {"layout top", [](Object &d) { page0(d)["layout"] = "top"; }, [](const NotePage &p) { return p.layout == "top"; }},
        {"aspect 10 clamps", [](Object &d) { page0(d)["materialAspect"] = 10; },
         [](const NotePage &p) { return p.materialAspect == 4.0; }},
        {"aspect 0 is none", [](Object &d) { page0(d)["materialAspect"] = 0; },
         [](const NotePage &p) { return !p.materialAspect; }},
        {"aspect text is none", [](Object &d) { page0(d)["materialAspect"] = "1"; },
         [](const NotePage &p) { return !p.materialAspect; }},
        {"visual 0 is true", [](Object &d) { page0(d)["visual"] = 0; }, [](const NotePage &p) { return p.visual; }},
        {"visual false", [](Object &d) { page0(d)["visual"] = false; }, [](const NotePage &p) { return !p.visual; }},
        {"pdf fields default", [](Object &) {},
         [](const NotePage &p) {
             // The base page has no pdf keys, so these are the values a page gets when it was not
             // made from a document.
             return !p.pdfId && !p.pdfImage && p.pdfPage == 0 && p.pdfText.isEmpty() && p.pdfStatus == "ready" && !p.pdfOcr;
         }},
        {"math not a map is empty", [](Object &d) { page0(d)["math"] = Array{1}; },
         [](const NotePage &p) { return p.math.empty(); }},
        {"stroke without id gets one", [](Object &d) { stroke0(d).erase("id"); },
         [](const NotePage &p) { return !p.strokes[0]->id.isEmpty(); }},
        {"width 100 accepted", [](Object &d) { stroke0(d)["width"] = 100; },
         [](const NotePage &p) { return p.strokes[0]->width == 100; }},
        {"empty times for two points", [](Object &d) { stroke0(d)["times"] = Array(); },
         [](const NotePage &p) { return p.strokes[0]->times.empty(); }},
        {"equal times accepted", [](Object &d) { stroke0(d)["times"] = Array{4, 4}; },
         [](const NotePage &p) { return p.strokes[0]->times == std::vector<qint64>{4, 4}; }},
        {"pressures 0 and 1 accepted", [](Object &d) { stroke0(d)["pressures"] = Array{0, 1}; },
         [](const NotePage &p) { return p.strokes[0]->pressures == std::vector<double>{0, 1}; }},
        {"null stroke options", [](Object &d) {
             // A null for any of these optional keys must read the same as the key being absent,
             // instead of being refused as a wrong type.
             for (const char *k : {"marker", "penStyle", "straight", "shape", "times", "pressures"})
                 stroke0(d)[k] = nullptr;
         },
         [](const NotePage &p) {
             const InkStroke &s = *p.strokes[0];
             return !s.marker && s.penStyle == PenStyle::ballpoint && !s.straight && !s.shape && s.times.empty()
                 && s.pressures.empty();
         }},
        {"box width 900 reads 760 and x 500 reads 40", [](Object &d) { box0(d)["width"] = 900; box0(d)["x"] = 500; },
         [](const NotePage &p) { return p.textBoxes[0]->width == 760 && p.textBoxes[0]->x == 40; }},
        {"box width 100 reads 320", [](Object &d) { box0(d)["width"] = 100; },
         [](const NotePage &p) { return p.textBoxes[0]->width == 320; }},
        {"box font size 50 reads 40", [](Object &d) { box0(d)["fontSize"] = 50; },
         [](const NotePage &p) { return p.textBoxes[0]->fontSize == 40; }},
        {"box font size infinite is 22", [](Object &d) { box0(d)["fontSize"] = num("1e999"); },
         [](const NotePage &p) { return p.textBoxes[0]->fontSize == 22; }},
        {"box language fr reads es", [](Object &d) { box0(d)["language"] = "fr"; },
         [](const NotePage &p) { return p.textBoxes[0]->language == "es"; }},
        {"box language en", [](Object &d) { box0(d)["language"] = "en"; },
         [](const NotePage &p) { return p.textBoxes[0]->language == "en"; }},
        {"box font unknown", [](Object &d) { box0(d)["font"] = 3; },
         [](const NotePage &p) { return p.textBoxes[0]->font == "sans-serif"; }},
        {"box height clamps to the page", [](Object &d) { box0(d)["height"] = 5000; },
         [](const NotePage &p) { return p.textBoxes[0]->height == 1092; }},
        {"box height clamps to a short page", [](Object &d) { page0(d)["height"] = 400; box0(d)["height"] = 500; },
         [](const NotePage &p) { return p.textBoxes[0]->height == 360 && p.textBoxes[0]->y == 40; }},
        {"box y clamps below the page", [](Object &d) { box0(d)["y"] = 2000; },
         [](const NotePage &p) { return p.textBoxes[0]->y == 1132 - 340; }},
        {"box defaults", [](Object &d) { box0(d) = parseObject(R"({"id":"b"})"); },
         [](const NotePage &p) {
             // The box was given nothing but its id, which is the one key it cannot do without.
             const InkTextBox &b = *p.textBoxes[0];
             return b.x == 40 && b.y == 40 && b.width == 720 && b.height == 340 && b.fontSize == 22 && b.text.isEmpty()
                 && b.font == "sans-serif" && b.language == "es" && b.pending.empty() && b.originalInk.empty();
         }},
    };
    for (const Case &c : cases)
        EXPECT_TRUE(c.holds(*readPage(c.edit))) << c.name;
}

TEST(PageReading, OlderPagesGetTheirConvertedStrokes)
{
    // The argument is put into the page text just before "strokes", so each one must end with a
    // comma. The stroke "m" is a marker and is expected to be left out of the list that gets
    // worked out.
    auto page = [](const char *extra) {
        QString text = QStringLiteral(
            R"({"id":"p","title":"P","createdAt":"2025-01-01","updatedAt":"2025-01-01","paper":"dots",%1)"
            R"("strokes":[{"id":"a","points":[[1,1]],"color":0,"width":1},)"
            R"({"id":"m","points":[[1,1]],"color":0,"width":1,"marker":true},)"
            R"({"id":"b","points":[[1,1]],"color":0,"width":1}]})")
                           .arg(QLatin1String(extra));
        return NotePage::fromJson(parseObject(text.toStdString()))->convertedStrokeIds;
    };
    // The list is filled in when there is recognised text, the text's ink revision equals the
    // page's, and no list is stored. Such a page was converted as a whole, so its strokes other
    // than markers count as converted: "a" and "b". A stored null is the same as no list, and
    // revision 0 is as good as 3.
    EXPECT_EQ(page(R"("recognizedText":"hola","inkRevision":3,"textInkRevision":3,)"), (QStringList{"a", "b"}));
    EXPECT_EQ(page(R"("recognizedText":"hola","inkRevision":0,"textInkRevision":0,"convertedStrokeIds":null,)"),
              (QStringList{"a", "b"}));
    // Any one condition missing leaves the list as it is.
    EXPECT_EQ(page(R"("recognizedText":"hola","inkRevision":3,"textInkRevision":2,)"), QStringList());
    EXPECT_EQ(page(R"("recognizedText":"","inkRevision":3,"textInkRevision":3,)"), QStringList());
    // The page revision is 0 here, but the text revision is absent, and an absent revision must
    // not be taken as equal to 0.
    EXPECT_EQ(page(R"("recognizedText":"hola","inkRevision":0,)"), QStringList());
    // A stored list is kept even though it names the marker stroke, which the rule itself would
    // not choose.
    EXPECT_EQ(page(R"("recognizedText":"hola","inkRevision":3,"textInkRevision":3,"convertedStrokeIds":["m"],)"),
              QStringList{"m"});
}

TEST(PageReading, FullPageOfAspectFourReadsBackWithTheMinimumHeight)
{
    NotePage page;
    page.id = "p";
    page.title = "P";
    // The layout gives a height of 1132 / 4 = 283 and does not apply the reader's minimum of 400.
    // This is a case where writing and reading back changes the page, while the aspect of 4 is
    // kept.
    page.applyLayout(PageLayout::full, 4.0);
    EXPECT_EQ(page.size(), QSizeF(1132, 283));
    const NotePagePtr back = NotePage::fromJson(page.toJson());
    EXPECT_EQ(back->size(), QSizeF(1132, 400));
    EXPECT_EQ(back->materialAspect, 4.0);
}

TEST(PageReading, PageWithinRangesRoundTripsExactly)
{
    // The counterpart of the case above: with its values inside the accepted ranges, a page comes
    // back unchanged.
    const NotePagePtr page = fullLibrary().notebooks[0]->pages[0];
    const std::string first = json::write(page->toJson());
    EXPECT_EQ(json::write(NotePage::fromJson(page->toJson())->toJson()), first);
}

// ---------------------------------------------------------------------------
// Pages read straight from their text

// Strokes without an id get the same new id from every reader.
class FixedNewIds {
public:
    // New ids are made from the clock and a random number, so both are pinned. Two readings of a
    // stroke without an id would otherwise differ and make their texts unequal. The object must
    // live as long as the readings being compared.
    FixedNewIds()
    {
        core::clock::setNowForTests([] { return qint64(7); });
        core::random::setForTests([](std::uint32_t) { return std::uint32_t(0); });
    }
    ~FixedNewIds()
    {
        // Empty functions take the replacements away again, even when an ASSERT leaves the test
        // early, so later tests do not inherit the fixed ids.
        core::clock::setNowForTests({});
        core::random::setForTests({});
    }
};

// The encoded page NotePage::fromJson makes of a text, or nothing when that fails.
std::optional<std::string> readThroughDocument(std::string_view text)
{
    try {
        const Value v = json::parse(text);
        // The result is the encoded text rather than the page, so two readings can be compared in
        // one step. A text whose top level is not an object counts as refused.
        if (v.is_object())
            return json::write(NotePage::fromJson(v.get_object())->toJson());
    } catch (const FormatError &) {
    } catch (const TypeError &) {
    }
    return std::nullopt;
}

// fromJsonText gives the page the document reading gives, or leaves the text to it.
void expectReadAlike(const std::string &text, bool direct = false)
{
    // The agreement is one-sided. A null page is a legitimate answer that hands the text over to
    // the document reading, but a page that is returned must be right. Callers pass direct when
    // the text is one that the fast path has to manage alone.
    const NotePagePtr page = NotePage::fromJsonText(text);
    const std::optional<std::string> expected = readThroughDocument(text);
    if (page) {
        ASSERT_TRUE(expected.has_value()) << "read a page the document reading refuses: " << text;
        EXPECT_EQ(json::write(page->toJson()), *expected) << text;
        // Each list is kept in the form (narrow or full) the document reading keeps it in.
        const NotePagePtr reference = NotePage::fromJson(json::parse(text).as_object());
        ASSERT_EQ(page->strokes.size(), reference->strokes.size()) << text;
        for (size_t i = 0; i < page->strokes.size(); ++i) {
            const InkStroke &a = *page->strokes[i];
            const InkStroke &b = *reference->strokes[i];
            EXPECT_EQ(a.points.isWide(), b.points.isWide()) << "stroke " << i << ": " << text;
            EXPECT_EQ(a.pressures.isWide(), b.pressures.isWide()) << "stroke " << i << ": " << text;
            EXPECT_EQ(a.times.isWide(), b.times.isWide()) << "stroke " << i << ": " << text;
        }
    }
    // Without this check, a direct reader that gave up on everything would pass unnoticed.
    if (direct) {
        EXPECT_TRUE(page) << "left to the document reading: " << text;
    }
}

std::string basePageWith(const Edit &edit)
{
    // Only the page is encoded, and by the writer, so numbers come out in its usual form: 1e2 in
    // an edit arrives as 100.0. A case about the spelling of a number or a key has to change the
    // text afterwards.
    Object doc = parseObject(kBase);
    edit(doc);
    return json::write(page0(doc));
}

TEST(PageTextReading, GivesTheDocumentReadersPageOrLeavesTheTextToIt)
{
    const FixedNewIds ids;
    // Read straight from the text.
    const std::string full = json::write(fullLibrary().notebooks[0]->pages[0]->toJson());
    expectReadAlike(full, true);
    // Takes off the outer braces and puts them back with white space around them, which the reader
    // must skip before, inside and after the object.
    expectReadAlike(" {\n " + full.substr(1, full.size() - 2) + " \n} ", true);
    const std::pair<const char *, Edit> taken[] = {
        {"numbers in every form", [](Object &d) {
             // The coordinates include the largest unsigned and the smallest signed 64-bit
             // integer. Points are reals, so both kinds of integer have to be converted and not
             // refused.
             stroke0(d)["points"] = num("[[1e2,-0.5],[18446744073709551615,-9223372036854775808]]");
             stroke0(d)["pressures"] = num("[0,1.0]");
             stroke0(d)["times"] = num("[0,18446744073709551]");
         }},
        {"null times and pressures", [](Object &d) { stroke0(d)["times"] = nullptr; stroke0(d)["pressures"] = nullptr; }},
        {"empty times and pressures", [](Object &d) { stroke0(d)["times"] = Array(); stroke0(d)["pressures"] = Array(); }},
        {"no id or options", [](Object &d) { stroke0(d) = parseObject(R"({"width":1,"points":[[0,0]],"color":0})"); }},
        {"no strokes in the list", [](Object &d) { page0(d)["strokes"] = Array(); }},
        {"strokes first", [](Object &d) {
             // The strokes are copied before the key is erased, and the new object starts with
             // them. This way the direct reader meets the strokes before the page's other fields.
             Value strokes = page0(d)["strokes"];
             page0(d).erase("strokes");
             Object reordered{{"strokes", strokes}};
             for (auto &e : page0(d))
                 reordered[e.key()] = e.value();
             page0(d) = reordered;
         }},
        {"unknown keys", [](Object &d) { stroke0(d)["extra"] = num(R"({"a":[1,{"b":null}]})"); page0(d)["x"] = 1; }},
    };
    for (const auto &[name, edit] : taken) {
        SCOPED_TRACE(name);
        expectReadAlike(basePageWith(edit), true);
    }
    // A key spelt with an escape is the same key.
    std::string escaped = basePageWith([](Object &) {});
    escaped.replace(escaped.find("\"points\""), 8, "\"\\u0070oints\"");
    expectReadAlike(escaped, true);

    // Failures and unusual forms: never a page the document reading would not give.
    const std::pair<const char *, Edit> others[] = {
        {"point of three numbers", [](Object &d) { stroke0(d)["points"] = num("[[1,2,3]]"); stroke0(d).erase("times"); stroke0(d).erase("pressures"); }},
        {"point of one number", [](Object &d) { stroke0(d)["points"] = num("[[1]]"); }},
        {"point not a list", [](Object &d) { stroke0(d)["points"] = num("[1,2]"); }},
        {"infinite point", [](Object &d) { stroke0(d)["points"] = num("[[1e999,2],[3,4]]"); }},
        {"no points", [](Object &d) { stroke0(d)["points"] = Array(); }},
        {"points missing", [](Object &d) { stroke0(d).erase("points"); }},
        {"width 0", [](Object &d) { stroke0(d)["width"] = 0; }},
        {"width 100.5", [](Object &d) { stroke0(d)["width"] = 100.5; }},
        {"width text", [](Object &d) { stroke0(d)["width"] = "2"; }},
        {"times falling", [](Object &d) { stroke0(d)["times"] = num("[2,1]"); }},
        {"times negative", [](Object &d) { stroke0(d)["times"] = num("[-1,1]"); }},
        {"times as reals", [](Object &d) { stroke0(d)["times"] = num("[1.0,2.0]"); }},
        {"times beyond int64", [](Object &d) { stroke0(d)["times"] = num("[1,18446744073709551615]"); }},
        {"one time for two points", [](Object &d) { stroke0(d)["times"] = num("[1]"); }},
        {"times a map", [](Object &d) { stroke0(d)["times"] = Object(); }},
        {"pressure above 1", [](Object &d) { stroke0(d)["pressures"] = num("[0.5,1.5]"); }},
        {"pressure text", [](Object &d) { stroke0(d)["pressures"] = num(R"([0.5,"1"])"); }},
        {"unknown pen", [](Object &d) { stroke0(d)["penStyle"] = "quill"; }},
        {"colour negative", [](Object &d) { stroke0(d)["color"] = -1; }},
        {"stroke not a map", [](Object &d) { page0(d)["strokes"] = num("[1]"); }},
        {"strokes a map", [](Object &d) { page0(d)["strokes"] = Object(); }},
        {"strokes missing", [](Object &d) { page0(d).erase("strokes"); }},
        {"page id missing", [](Object &d) { page0(d).erase("id"); }},
        {"bad paper", [](Object &d) { page0(d)["paper"] = "wavy"; }},
        {"bad revision", [](Object &d) { page0(d)["inkRevision"] = -1; }},
    };
    // No demand is made that these be read directly. A bad value may lead to a null page, but not
    // to a page where the document reading fails.
    for (const auto &[name, edit] : others) {
        SCOPED_TRACE(name);
        expectReadAlike(basePageWith(edit));
    }
    const std::string base = basePageWith([](Object &) {});
    // Trailing text, a list around the page, a missing brace and repeated keys must all be left
    // alone by the direct reader. Repeated keys appear in the page and inside a stroke, since
    // which value wins is a matter for the document reading.
    for (const std::string &text : {base + " x", "[" + base + "]", base.substr(0, base.size() - 1),
                                    std::string(R"({"id":"p","id":"p"})"),
                                    base.substr(0, base.size() - 1) + R"(,"strokes":[]})",
                                    std::string(base).insert(base.find("\"points\""), R"("width":3,)")}) {
        EXPECT_FALSE(NotePage::fromJsonText(text)) << text;
        expectReadAlike(text);
    }
}

// A stroke's numbers written in any form read straight from the text to the
// values, and the list forms, that the document reading gives.
TEST(PageTextReading, NumbersWrittenAnyWayKeepTheirValuesAndForm)
{
    const FixedNewIds ids;
    // Three points, times and pressures, so that the three-element lists of the cases can be
    // swapped in without breaking the rule of equal lengths.
    const std::string base = basePageWith([](Object &d) {
        stroke0(d)["points"] = num("[[1,2],[3,4],[5,6]]");
        stroke0(d)["times"] = num("[1,2,3]");
        stroke0(d)["pressures"] = num("[0.5,0.5,0.5]");
    });
    // The text with the value of the first "key" written as raw.
    const auto withList = [](std::string text, const char *key, const char *raw) {
        // The value begins after the key, its two quotes and the colon, hence the length plus 3;
        // for "points" that is 9 characters on. It relies on the compact text having no space
        // after the colon.
        const size_t at = text.find("\"" + std::string(key) + "\":") + std::strlen(key) + 3;
        size_t end = at;
        // Brackets are counted until the list that opened first is closed: for [[1,2],[3,4]] the
        // depth goes 1, 2, 1, 2, 1, 0. The test end == at lets the first step happen while the
        // depth is still 0. It suits lists of numbers, as brackets inside strings are not told
        // apart.
        for (int depth = 0; end == at || depth > 0; ++end)
            depth += text[end] == '[' ? 1 : text[end] == ']' ? -1 : 0;
        return text.replace(at, end - at, raw);
    };
    struct Case {
        const char *name;
        const char *points;
        const char *pressures;
        bool pointsWide, pressuresWide;
    };
    // What counts is the value, not its spelling: 10.50, 5E-1 and 0.1000000000000000000 all fit
    // the narrow form. The integer -0 is plain zero and fits too, whereas the real -0.0 has a sign
    // to keep and makes the list wide.
    const Case cases[] = {
        {"decimals written every way", "[[10.50,-0],[-19999999.99,0.050],[7,1131.9]]", "[0.0010,1.000,-0]", false, false},
        {"exponents", "[[1e2,1],[2,3],[4,5E-1]]", "[5E-1,0.5,1e0]", false, false},
        {"nineteen digits", "[[0.1000000000000000000,1],[2,3],[4,5]]", "[0.5000000000000000000,0.5,0.5]", false, false},
        {"just beyond the narrow range", "[[20000000,1],[2,3],[4,5]]", "[0.5,0.5,0.9999]", true, true},
        {"negative zero", "[[-0.0,1],[2,3],[4,5]]", "[-0.0,0.5,0.5]", true, true},
        {"finer than the narrow form", "[[0.001,1],[2,3],[4,5]]", "[0.4823,0.5,0.5]", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = withList(withList(base, "points", c.points), "pressures", c.pressures);
        expectReadAlike(text, true);
        const NotePagePtr page = NotePage::fromJsonText(text);
        ASSERT_TRUE(page);
        // The forms are also checked against fixed answers, since the comparison above would not
        // notice both readers being wrong in the same way.
        EXPECT_EQ(page->strokes[0]->points.isWide(), c.pointsWide);
        EXPECT_EQ(page->strokes[0]->pressures.isWide(), c.pressuresWide);
    }
}

TEST(PageTextReading, MutatedPagesReadAlikeOrAreLeftToTheDocumentReader)
{
    const FixedNewIds ids;
    const std::string page = json::write(fullLibrary().notebooks[0]->pages[0]->toJson());
    std::mt19937 rng(20251215);
    // Mostly characters that mean something in JSON, so that many edits change the structure or a
    // number, plus two bytes that are not valid UTF-8 there. The draws use the size less one to
    // leave out the closing null character.
    const char noise[] = "{}[]\",:0123456789.-eE+ntfalsu\\ \x80\xff";
    int direct = 0;
    for (int i = 0; i < 3000; ++i) {
        std::string text = page;
        const int edits = 1 + int(rng() % 3);
        for (int k = 0; k < edits; ++k) {
            // Mostly within the strokes, where the direct reader does its own work.
            const size_t from = rng() % 2 ? page.find("\"strokes\"") : 0;
            const size_t at = from + rng() % (text.size() - from);
            switch (rng() % 3) {
            case 0: text[at] = noise[rng() % (sizeof noise - 1)]; break;
            case 1: text.erase(at, 1 + rng() % 4); break;
            default: text.insert(at, 1, noise[rng() % (sizeof noise - 1)]); break;
            }
        }
        expectReadAlike(text);
        if (NotePage::fromJsonText(text))
            ++direct;
    }
    // Some mutated texts must still be read directly, or the comparison would have had no pages to
    // look at.
    EXPECT_GT(direct, 0);
}

// ---------------------------------------------------------------------------
// Page texts and visibility

TEST(PageText, AllTextJoinsMaterialTextAndBoxesByPosition)
{
    NotePage page;
    page.pdfText = " T ";
    auto box = [](QString text, double x, double y) {
        auto b = std::make_shared<InkTextBox>();
        b->text = std::move(text);
        b->x = x;
        b->y = y;
        return b;
    };
    // The boxes are stored out of order to show that their position decides: A at y 100 comes
    // before B at y 300. The pdf text loses its outer spaces, and a blank line separates the
    // parts.
    page.textBoxes = {box("B", 40, 300), box("A", 40, 100)};
    EXPECT_EQ(page.allText(), "T\n\nA\n\nB");

    page.recognizedText = "\n escrito \n";
    // Boxes go by y first and by x among equals, so "izquierda" at x 40 precedes "derecha" at x
    // 400, and "fin" comes last in spite of x 0. The box holding only spaces is skipped and leaves
    // no empty part.
    page.textBoxes = {box("derecha", 400, 100), box("  ", 40, 50), box("izquierda", 40, 100), box("fin", 0, 900)};
    EXPECT_EQ(page.allText(), "T\n\nescrito\n\nizquierda\n\nderecha\n\nfin");

    EXPECT_EQ(NotePage().allText(), "");
}

TEST(PageText, DisplayTextHidesTheConvertedRangeWhileTheInkShows)
{
    struct Case {
        bool showInk;
        bool converted;
        std::optional<qint64> start;
        qint64 length;
        const char *expected;
    };
    // With the ink showing, start 2 and length 2 leave "ab" + "ef". A range that cannot be right
    // hides the whole text, so the words are not shown beside the ink they came from: 5 + 3 = 8 is
    // past the 6 characters, and a missing start or a negative number is treated alike. An empty
    // range at the very end is valid and hides nothing.
    const Case cases[] = {
        {false, true, 2, 2, "abcdef"},    // ink hidden: the whole text
        {true, false, 2, 2, "abcdef"},    // nothing was converted
        {true, true, 2, 2, "abef"},       // third and fourth characters removed
        {true, true, 5, 3, ""},           // range past the end
        {true, true, 0, 6, ""},           // the whole text
        {true, true, 6, 0, "abcdef"},     // empty range at the end
        {true, true, std::nullopt, 2, ""},
        {true, true, -1, 2, ""},
        {true, true, 2, -1, ""},
    };
    for (const Case &c : cases) {
        NotePage page;
        page.recognizedText = "abcdef";
        page.showOriginalInk = c.showInk;
        if (c.converted)
            page.convertedStrokeIds = {"s"};
        page.conversionStart = c.start;
        page.conversionLength = c.length;
        EXPECT_EQ(page.displayText(), c.expected) << c.showInk << c.converted << c.start.value_or(-99) << c.length;
    }
}

TEST(PageText, ConvertedStrokesAreHiddenUnlessTheInkShows)
{
    NotePage page;
    page.strokes = {stroke("a", {{0, 0}}, 0, 1, PenStyle::ballpoint), stroke("b", {{0, 0}}, 0, 1, PenStyle::ballpoint),
                    stroke("c", {{0, 0}}, 0, 1, PenStyle::ballpoint)};
    // The flag alone decides whether converted strokes are hidden. The strokes stay on the page
    // and keep their order, and visibleStrokes agrees with isStrokeVisible in both states.
    page.convertedStrokeIds = {"b"};
    auto ids = [](const StrokeList &list) {
        QStringList out;
        for (const auto &s : list)
            out.append(s->id);
        return out;
    };
    EXPECT_EQ(ids(page.visibleStrokes()), (QStringList{"a", "c"}));
    EXPECT_FALSE(page.isStrokeVisible(*page.strokes[1]));
    page.showOriginalInk = true;
    EXPECT_EQ(ids(page.visibleStrokes()), (QStringList{"a", "b", "c"}));
    EXPECT_TRUE(page.isStrokeVisible(*page.strokes[1]));
}

// ---------------------------------------------------------------------------
// Notebooks, exam plans, library operations

TEST(NotebookModel, ResumePageAndUpdateTime)
{
    auto page = [](const char *id, core::DateTime updated) {
        auto p = std::make_shared<NotePage>();
        p->id = id;
        p->updatedAt = updated;
        return p;
    };
    Notebook nb;
    nb.createdAt = local(2025, 1, 1);
    nb.pages = {page("a", local(2025, 1, 2)), page("b", local(2025, 1, 5)), page("c", local(2025, 1, 5)),
                page("d", local(2025, 1, 3))};
    EXPECT_EQ(nb.resumePage()->id, "b"); // latest, earliest among equals
    // The last page read wins over the latest change, but only while it exists. An id that matches
    // no page falls back to the most recently updated one.
    nb.lastPageId = "d";
    EXPECT_EQ(nb.resumePage()->id, "d");
    nb.lastPageId = "gone";
    EXPECT_EQ(nb.resumePage()->id, "b");
    EXPECT_EQ(nb.updatedAt(), local(2025, 1, 5));
    // The notebook's update time is the latest among its pages, but not earlier than its own
    // creation, as a creation date after all the pages shows.
    nb.createdAt = local(2026, 1, 1);
    EXPECT_EQ(nb.updatedAt(), local(2026, 1, 1));
}

TEST(NotebookModel, FreshNotebookHasOneFreshPage)
{
    // The clock is set before the notebook is made, so notebook and page share one known instant.
    // The title language is set as well, because it decides the page's title and another test may
    // have changed it.
    test_env::FakeClock clock(1740820500000000);
    models::setTitleLanguage("es");
    const NotebookPtr nb = Notebook::fresh("Química", 0xFF112233, QString("f"));
    ASSERT_EQ(nb->pages.size(), 1u);
    const NotePage &p = *nb->pages[0];
    EXPECT_EQ(p.title, QStringLiteral("Página 1"));
    EXPECT_EQ(p.createdAt, core::DateTime::fromMicros(1740820500000000));
    EXPECT_EQ(p.updatedAt, p.createdAt);
    EXPECT_EQ(nb->createdAt, p.createdAt);
    EXPECT_EQ(nb->folderId, QString("f"));
    // Both ids start with the same microsecond, so only the random part tells them apart.
    EXPECT_NE(nb->id, p.id);
    EXPECT_TRUE(nb->id.startsWith("1740820500000000-"));
    EXPECT_EQ(p.paper, PaperStyle::dots);
    EXPECT_EQ(p.size(), QSizeF(800, 1132));
}

TEST(Identifiers, SameMicrosecondGivesDistinctIdsOfTheSystemForm)
{
    test_env::FakeClock clock(42);
    const QRegularExpression form(QStringLiteral("^42-[0-9]+$"));
    QSet<QString> ids;
    // The clock stands still, so the random part alone keeps the ids distinct. A thousand ids make
    // 499500 pairs over 2^30 = 1073741824 values, which is where the odds given below come from.
    for (int i = 0; i < 1000; ++i) {
        const QString id = models::newId();
        ASSERT_TRUE(form.match(id).hasMatch()) << id.toStdString();
        ASSERT_LT(id.section('-', 1).toLongLong(), 1LL << 30);
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 1000); // a collision has odds of about 1 in 2000 here
}

TEST(Titles, DefaultTitlesFollowTheTitleLanguage)
{
    models::setTitleLanguage("en");
    EXPECT_EQ(models::defaultPageTitle(3), "Page 3");
    EXPECT_EQ(NotePage::fresh(2)->title, "Page 2");
    // Besides checking Spanish, this puts the language back to the one that other tests in the
    // program would otherwise find changed.
    models::setTitleLanguage("es");
    EXPECT_EQ(models::defaultPageTitle(12), QStringLiteral("Página 12"));
}

TEST(Titles, LocalizedDefaultTitle)
{
    struct Case {
        const char *title;
        const char *language;
        const char *expected;
    };
    // A title is translated only when it is exactly the default word, one space and the digits 0
    // to 9. Anything before or after, even a line break, marks it as the user's own, and so do a
    // lower-case word or other scripts' digits. The digits are carried over as they are, so 007
    // keeps its zeros. Languages other than English get the Spanish words.
    const Case cases[] = {
        {"Diapositiva 12", "en", "Slide 12"},   {"Slide 4", "es", "Diapositiva 4"}, {"Slide 4", "fr", "Diapositiva 4"},
        {"Page 3", "es", "Página 3"},         {"Página 3", "en", "Page 3"},      {"Página 3", "es", "Página 3"},
        {"Página 3 bis", "en", "Página 3 bis"}, {"page 3", "es", "page 3"},        {"Page", "es", "Page"},
        {"Page 3a", "es", "Page 3a"},           {" Page 3", "es", " Page 3"},      {"Page 007", "es", "Página 007"},
        {"Page ٣", "es", "Page ٣"},           {"Página 3\n", "en", "Página 3\n"}, {"Slide 2\r\n", "es", "Slide 2\r\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(models::localizedDefaultTitle(QString::fromUtf8(c.title), c.language), QString::fromUtf8(c.expected))
            << c.title << " " << c.language;

    // Shown in the language of default titles, stored as they are.
    Library lib = fullLibrary();
    // Kept to show that asking for the title in another language does not rewrite the stored one.
    const QString stored = lib.notebooks[0]->pages[1]->title;
    models::setTitleLanguage(QStringLiteral("en"));
    EXPECT_EQ(lib.notebooks[0]->pages[1]->shownTitle(), "Page 2");
    EXPECT_EQ(lib.notebooks[1]->pages[0]->shownTitle(), "Slide 1");
    models::setTitleLanguage(QStringLiteral("es"));
    EXPECT_EQ(lib.notebooks[0]->pages[1]->shownTitle(), "Página 2");
    EXPECT_EQ(lib.notebooks[0]->pages[1]->title, stored);
}

TEST(ExamPlanModel, DaysLeftCountsCalendarDaysAcrossSummerTime)
{
    // Must come before the cases, because their dates are turned into instants in the zone that is
    // current when they are built.
    test_env::ScopedTimeZone madrid("Europe/Madrid");
    struct Case {
        core::DateTime exam;
        core::DateTime today;
        int expected;
    };
    // The count is of dates, not of 24-hour spans. From midnight on 30 March to midnight on 31
    // March is 23 hours, which whole-day division would make 0 instead of 1. From 23:30 on 25
    // October to 27 October is 25.5 hours, which would give 1 instead of 2. Past exams give
    // negative numbers.
    const Case cases[] = {
        {local(2025, 6, 3), local(2025, 6, 3, 0, 0), 0},
        {local(2025, 6, 3), local(2025, 6, 3, 23, 59, 59, 999), 0},
        {local(2025, 6, 3), local(2025, 6, 2, 23, 59), 1},
        {local(2025, 6, 3), local(2025, 6, 4, 0, 1), -1},
        // Summer time starts on 30 March 2025: that day has 23 hours.
        {local(2025, 3, 31), local(2025, 3, 30, 0, 0), 1},
        {local(2025, 3, 31), local(2025, 3, 29, 0, 0), 2},
        {local(2025, 4, 1), local(2025, 3, 29, 12, 0), 3},
        // Summer time ends on 26 October 2025: that day has 25 hours.
        {local(2025, 10, 27), local(2025, 10, 25, 23, 30), 2},
        {local(2025, 10, 26), local(2025, 10, 27, 0, 30), -1},
    };
    // The spring day really is short here, so a duration-based count would be off.
    ASSERT_EQ(local(2025, 3, 31).micros() - local(2025, 3, 30).micros(), 23LL * 3600 * 1000000);
    for (const Case &c : cases) {
        ExamPlan plan;
        plan.date = c.exam;
        EXPECT_EQ(plan.daysLeft(c.today), c.expected) << c.today.toIso().toStdString();
    }
}

TEST(ExamPlanModel, CoversStudySetsOfItsNotebooksAndGroups)
{
    ExamPlan plan;
    // Either match is enough: the second set below belongs to another notebook but to a listed
    // group. A bookId that is a number, or no keys at all, means not covered and is no error.
    plan.notebookIds = {"n1"};
    plan.groupIds = {"g1"};
    EXPECT_TRUE(plan.covers(parseObject(R"({"bookId":"n1"})")));
    EXPECT_TRUE(plan.covers(parseObject(R"({"bookId":"n2","groupId":"g1"})")));
    EXPECT_FALSE(plan.covers(parseObject(R"({"bookId":"n2","groupId":"g2"})")));
    EXPECT_FALSE(plan.covers(parseObject(R"({"bookId":1})")));
    EXPECT_FALSE(plan.covers(Object()));
}

TEST(LibraryModel, AddStudyAttemptKeepsTheNewestHundred)
{
    Library lib;
    for (int i = 0; i < 100; ++i) {
        Object a;
        a["n"] = i;
        lib.addStudyAttempt(a);
    }
    ASSERT_EQ(lib.studyAttempts.size(), 100u);
    // New attempts go to the front, so the list runs from newest to oldest.
    EXPECT_EQ(lib.studyAttempts.front().at("n"), Value(99));
    EXPECT_EQ(lib.studyAttempts.back().at("n"), Value(0));
    Object last;
    last["n"] = 100;
    // The 101st attempt pushes out the oldest, number 0, leaving 100 down to 1.
    lib.addStudyAttempt(last);
    ASSERT_EQ(lib.studyAttempts.size(), 100u);
    EXPECT_EQ(lib.studyAttempts.front().at("n"), Value(100));
    EXPECT_EQ(lib.studyAttempts.back().at("n"), Value(1));
}

TEST(LibraryModel, RecordingEndsDurationAfterItsStart)
{
    AudioRecording r;
    // The start is in microseconds and the duration in milliseconds: 1000000 + 2500 * 1000 =
    // 3500000.
    r.startedAt = core::DateTime::fromMicros(1000000);
    r.durationMs = 2500;
    EXPECT_EQ(r.endedAt(), core::DateTime::fromMicros(3500000));
    EXPECT_TRUE(AudioRecording::fileName().match("rec-17-3.wav").hasMatch());
    EXPECT_FALSE(AudioRecording::fileName().match("rec-17-3.wav.bak").hasMatch());
    // The pattern has to be anchored at the very end of the name. A plain $ in a regular
    // expression also matches before a final line break and would accept this one.
    EXPECT_FALSE(AudioRecording::fileName().match("rec-17-3.wav\n").hasMatch());
}

// ---------------------------------------------------------------------------
// Malformed input

TEST(LibraryReading, MalformedDocumentsFailCleanly)
{
    const std::string golden = goldenText();
    std::mt19937 rng(20250301);
    const char noise[] = "{}[]\",:0123456789.-eE+ntfalsu\\ \x80\xff";
    int read = 0, failed = 0;
    for (int i = 0; i < 4000; ++i) {
        std::string doc = golden;
        // Every fourth document is cut short at a random point, possibly down to nothing; the
        // others get one to four small edits anywhere in the text.
        if (i % 4 == 0) {
            doc.resize(rng() % doc.size());
        } else {
            const int edits = 1 + int(rng() % 4);
            for (int k = 0; k < edits; ++k) {
                const size_t at = rng() % doc.size();
                switch (rng() % 3) {
                case 0: doc[at] = noise[rng() % (sizeof noise - 1)]; break;
                case 1: doc.erase(at, 1 + rng() % 8); break;
                default: doc.insert(at, 1, noise[rng() % (sizeof noise - 1)]); break;
                }
                // Keeps the next edit from taking a remainder by a size of zero.
                if (doc.empty())
                    doc = "x";
            }
        }
        try {
            const Value v = json::parse(doc);
            // A mutated text can still be valid JSON without being an object. It is counted
            // neither as read nor as failed, because the library reader takes only objects.
            if (!v.is_object())
                continue;
            Library::fromJson(v.as_object());
            ++read;
        } catch (const json::SyntaxError &) {
            ++failed;
        } catch (const FormatError &) {
            ++failed;
        } catch (const TypeError &) {
            ++failed;
        }
        // Anything else escapes and fails the test.
    }
    // Both outcomes must occur. If all the documents failed, the edits would be too harsh to
    // exercise the model's reader, and if none did, they would show nothing about failures.
    EXPECT_GT(read, 0);
    EXPECT_GT(failed, 0);
}

} // namespace
