// Received files that are damaged, foreign, newer or made to do harm: each
// either fails with its sentence or reads safely, in bounded memory, writing
// nothing outside the reading's workspace; a failed import leaves the library
// on disk as it was.
#include "share_package.h"

#include "controller.h"
#include "core/files.h"
#include "package_files.h"
#include "share_package_fixture.h"
#include "storage.h"
#include "support/child_peak.h"
#include "support/office_zip.h"
#include "support/test_env.h"
#include "support/wait_task.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QImageReader>

#include <gtest/gtest.h>

#include <fstream>

using json::Array;
using json::Object;
using json::Value;
using namespace package_fixture;
using wait_task::wait;

namespace {

// The tests compare these sentences whole, so rewording one in the reader means changing it here
// too. In the first table kForeign answers a wrong magic or another format name, kNewer a version
// above 1, and kDamaged nearly all the rest. A notebook that its model refuses is the exception
// and keeps the model's own sentence.
const QString kDamaged = QStringLiteral("El archivo de Velora está dañado o incompleto.");
const QString kForeign = QStringLiteral("Este archivo no es de Velora.");
const QString kNewer = QStringLiteral("Actualiza Velora para abrir este archivo: se creó con una versión más nueva.");

// One small valid PNG that stands in wherever a package needs a real picture. Its bytes must stay
// the same from call to call, because the tests work out file offsets from png().size().
QByteArray png()
{
    // Built on the first call only. That call also writes p.png to disk, so it has to come before
    // a test takes its "before" snapshot of the home, or the new file would look like something
    // the reader wrote.
    static const QByteArray bytes = [] {
        const QString path = test_env::freshDir(QStringLiteral("png")) + QStringLiteral("/p.png");
        writePng(path, QColor(10, 120, 200), QSize(64, 64));
        return bytesOf(path);
    }();
    return bytes;
}

// A page in its JSON form, with no strokes. The two pdf fields move together: a null image leaves
// pdfId null as well, and any other value, even one that is no valid reference, gets the id
// "1741-1".
Object page(const QString &id, const Value &image = Value(nullptr))
{
    return Object{{"id", json::val(id)},     {"title", "Página 1"}, {"createdAt", "2025-03-05T10:00:00.000"},
                  {"updatedAt", "2025-03-05T10:00:00.000"}, {"paper", "dots"}, {"strokes", Array()},
                  {"pdfId", image.is_null() ? Value(nullptr) : Value("1741-1")}, {"pdfImage", image}};
}

Object notebook(const QString &id, const Array &pages)
{
    return Object{{"id", json::val(id)}, {"title", "Recibido"}, {"color", 4281558681},
                  {"folderId", nullptr},  {"createdAt", "2025-03-05T10:00:00.000"}, {"pages", pages}};
}

// A well-formed manifest that each case then spoils in one place. "notebook" brings one notebook
// whose single page refers to asset:a0, "material" brings one study set, and any other kind, such
// as "backup", gets neither list and is filled in by the caller.
Object manifest(const char *kind = "notebook")
{
    Object m{{"format", "velora-package"}, {"version", 1}, {"kind", kind}, {"createdAt", "2025-03-05T10:00:00.000"},
             {"from", "Ana"}};
    // Compared through string_view because == between two const char* would compare addresses, not
    // text.
    if (std::string_view(kind) == "notebook")
        m["notebooks"] = Array{notebook(QStringLiteral("n1"), Array{page(QStringLiteral("p1"), "asset:a0")})};
    if (std::string_view(kind) == "material")
        m["studySets"] = Array{Object{{"id", "s1"}, {"activity", "Quiz"}, {"sources", Array()}}};
    return m;
}

QByteArray gz(const Object &m) { return gzip(json::writeBytes(m)); }

// The manifest goes in as the first entry and the pictures after it. The tests that patch bytes at
// fixed offsets depend on that order; a case that needs another order calls container() itself.
QByteArray package(const Object &m, const std::vector<Entry> &images = {{"asset/a0", png()}})
{
    std::vector<Entry> entries{{"package.json.gz", gz(m)}};
    entries.insert(entries.end(), images.begin(), images.end());
    return container(entries);
}

// Packs the default manifest after `change` has edited it, together with the picture a0 it refers
// to, so the edit is the one difference from a package that reads. An edit may also replace the
// whole manifest, as the material cases do.
template <class F>
QByteArray withManifest(F change)
{
    Object m = manifest();
    change(m);
    return package(m);
}

// A reference into m, not a copy, so edits land in the manifest. It needs a notebook with at least
// one page and must not be kept across a change to the notebooks or pages lists, which may move
// their elements.
Object &firstPage(Object &m)
{
    return m["notebooks"].as_array()[0].as_object()["pages"].as_array()[0].as_object();
}

// A memory figure of this process from /proc/self/status, in bytes: "VmHWM"
// (the peak since the last reset) or "VmRSS" (now).
qint64 memory(const std::string &key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    // The kernel writes lines such as "VmRSS:    2048 kB". stoll skips the blanks and stops at the
    // unit, and the factor 1024 turns 2048 into 2,097,152 bytes. A key with no line gives 0.
    while (std::getline(status, line))
        if (line.rfind(key + ":", 0) == 0)
            return std::stoll(line.substr(key.size() + 1)) * 1024;
    return 0;
}
// Writing 5 to clear_refs makes Linux set VmHWM back to the present resident size. The temporary
// stream closes at the end of the statement, so the reset has happened before the next line runs.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Every file under a folder (but the reading workspaces) with its bytes.
std::map<QString, QByteArray> filesUnder(const QString &root, const QString &skip = QString())
{
    std::map<QString, QByteArray> out;
    // Hidden and system entries are listed too, so a leftover temporary file whose name starts
    // with a dot still shows up as a difference.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The empty check is needed because every string starts with the empty string; without it
        // the default `skip` would drop every file and any two snapshots would compare equal.
        if (skip.isEmpty() || !path.startsWith(skip))
            out[path] = bytesOf(path);
    }
    return out;
}

// The files of a home but the incoming package and the reading workspaces.
std::map<QString, QByteArray> outsideReading(const QString &root)
{
    // Workspaces are recognised by the prefix "ws-" alone. A test that gives its workspace another
    // name would see the reader's own pictures reported as files outside it.
    auto files = filesUnder(root, root + QStringLiteral("/ws-"));
    std::erase_if(files, [&](const auto &kv) { return kv.first.startsWith(root + QStringLiteral("/incoming/")); });
    return files;
}

// What came of one reading: either the package or the sentence of its refusal.
struct Outcome {
    QString error; // empty when it read
    std::optional<VeloraPackage> package;
};

// Writes the bytes to a file and reads them as a received package. Only FormatError counts as a
// refusal; any other exception leaves this function and fails the test, so a crash-like error
// can't pass for a proper sentence.
Outcome read(const QByteArray &bytes, const QString &workspace)
{
    const QString file = test_env::home() + QStringLiteral("/incoming/received.velora");
    writeFile(file, bytes);
    try {
        return Outcome{QString(), wait(share_package::readPackage(file, workspace))};
    } catch (const FormatError &e) {
        return Outcome{e.message(), std::nullopt};
    }
}

TEST(SharePackageHostile, RefusesForeignDamagedAndNewerFilesWithTheirSentence)
{
    const QByteArray good = package(manifest());
    QByteArray flippedManifest = good;
    // Counts through the container: 8 bytes of magic, 2 of name length, 15 for "package.json.gz"
    // and 4 of data length put the manifest's gzip data at offset 29. Thirty bytes further is past
    // the 10-byte gzip header, so the flip hits compressed data and not the container's own
    // fields.
    flippedManifest[8 + 2 + 15 + 4 + 30] = char(flippedManifest[8 + 2 + 15 + 4 + 30] ^ 0x5A);
    QByteArray longSize = good;
    // The length takes offsets 25 to 28 with its lowest byte last, so adding 16 at 28 raises the
    // claim by 16.
    longSize[8 + 2 + 15 + 3] = char(longSize[8 + 2 + 15 + 3] + 16); // the manifest claims 16 bytes more
    std::vector<Entry> many;
    // The <= is deliberate: it makes maxImages + 1 pictures, one more than the reader takes.
    for (int i = 0; i <= share_package::maxImages; ++i)
        many.push_back({"asset/a" + QByteArray::number(i), png()});
    QByteArray big = png();
    // Growing a real PNG keeps its signature at the front, so the size, one byte over the limit,
    // is what is left to refuse.
    big.resize(share_package::maxImageBytes + 1);

    // The rows run from the outside inwards: magic, format and version, container framing, gzip
    // and JSON, pictures, then the shape of the lists. Where a limit is tested, its permitted side
    // is in the next test: a name of 201 bytes fails here and one of 200 reads there, and likewise
    // 5,001 pictures against 5,000 and 7 bytes of PNG against 8.
    const struct {
        const char *name;
        QByteArray bytes;
        QString error;
    } cases[] = {
        {"a PDF", QByteArray("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n1 0 obj"), kForeign},
        {"a zip", QByteArray("PK\x03\x04\x14\x00\x00\x00\x08\x00", 10), kForeign},
        {"shorter than the magic", QByteArray("VELOR"), kForeign},
        {"another format name", withManifest([](Object &m) { m["format"] = "otra-cosa"; }), kForeign},
        {"a newer version", withManifest([](Object &m) { m["version"] = 2; }), kNewer},
        {"only the magic", container({}), kDamaged},
        {"version 0", withManifest([](Object &m) { m["version"] = 0; }), kDamaged},
        {"version as text", withManifest([](Object &m) { m["version"] = "1"; }), kDamaged},
        {"version as a real", withManifest([](Object &m) { m["version"] = 1.0; }), kDamaged},
        {"an unknown kind", withManifest([](Object &m) { m["kind"] = "everything"; }), kDamaged},
        {"a truncated manifest", good.left(8 + 2 + 15 + 4 + 20), kDamaged},
        {"a manifest longer than the file", longSize, kDamaged},
        {"a picture declared past the end", good + entry("asset/a1", png(), 0x7FFFFFFF), kDamaged},
        {"a corrupt manifest", flippedManifest, kDamaged},
        {"a manifest that is not JSON", container({{"package.json.gz", gzip("{\"format\": velora")}}), kDamaged},
        {"a manifest that is a list", container({{"package.json.gz", gzip("[1, 2]")}}), kDamaged},
        {"a manifest that is not UTF-8", container({{"package.json.gz", gzip("{\"format\":\"\xFF\xFE\"}")}}), kDamaged},
        {"a manifest followed by other data", container({{"package.json.gz", gzip(json::writeBytes(manifest()) + " x")}}),
         kDamaged},
        {"a manifest that is not gzip", container({{"package.json.gz", json::writeBytes(manifest())}}), kDamaged},
        {"no manifest", container({{"asset/a0", png()}}), kDamaged},
        {"an empty entry name", good + entry("", "x"), kDamaged},
        {"an entry name of 201 bytes", good + entry(QByteArray(201, 'n'), "x"), kDamaged},
        {"a JPEG picture", package(manifest(), {{"asset/a0", QByteArray("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10)}}),
         kDamaged},
        {"a picture of 7 bytes", package(manifest(), {{"asset/a0", png().left(7)}}), kDamaged},
        {"a picture twice", package(manifest(), {{"asset/a0", png()}, {"asset/a0", png()}}), kDamaged},
        {"a picture over 16 MiB", package(manifest(), {{"asset/a0", big}}), kDamaged},
        {"5,001 pictures", package(manifest(), many), kDamaged},
        {"two notebooks in a notebook package",
         withManifest([](Object &m) { m["notebooks"].as_array().push_back(m["notebooks"].as_array()[0]); }), kDamaged},
        {"a notebook without pages", withManifest([](Object &m) { m["notebooks"].as_array()[0].as_object()["pages"] = Array(); }),
         kDamaged},
        {"a page that is not a map", withManifest([](Object &m) { m["notebooks"].as_array()[0].as_object()["pages"] = Array{1}; }),
         kDamaged},
        {"a notebook that is not a map", withManifest([](Object &m) { m["notebooks"] = Array{"n1"}; }), kDamaged},
        {"notebooks that are not a list", withManifest([](Object &m) { m["notebooks"] = Object(); }), kDamaged},
        {"a material package without its set", withManifest([](Object &m) {
             // The edit swaps the default notebook manifest for a material one, then empties the
             // list that must hold its set.
             m = manifest("material");
             m["studySets"] = Array();
         }),
         kDamaged},
        {"sources that are not a list", withManifest([](Object &m) {
             m = manifest("material");
             m["studySets"].as_array()[0].as_object()["sources"] = "p1";
         }),
         kDamaged},
        {"a date that is a number", withManifest([](Object &m) { m["createdAt"] = 20250305; }), kDamaged},
        {"a notebook the model refuses", withManifest([](Object &m) { m["notebooks"].as_array()[0].as_object()["color"] = -1; }),
         QStringLiteral("Color inválido")},
        {"a refused notebook after a damaged list", withManifest([](Object &m) {
             // Two faults in one manifest. The colour alone would give "Color inválido", as the
             // row above shows, but the folders value that is no list decides the sentence.
             m["notebooks"].as_array()[0].as_object()["color"] = -1;
             m["folders"] = 3;
         }),
         kDamaged},
    };
    const QString root = test_env::home();
    // Taken once, before the first case, and compared after the last. A refused file that wrote
    // anything outside its workspace therefore shows up, though not which case did it.
    const auto before = outsideReading(root);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome out = read(c.bytes, test_env::freshDir(QStringLiteral("ws-refused")));
        EXPECT_EQ(out.error, c.error);
    }
    EXPECT_EQ(outsideReading(root), before) << "files appeared outside the workspace";
}

TEST(SharePackageHostile, ReadsWhatItSafelyCanAndTakesEntryNamesAsKeysOnly)
{
    const QByteArray good = package(manifest());
    // The offset just past the manifest entry: the same 29 bytes of framing plus the compressed
    // size. It is worked out from a second compression, so manifest() and gz() must give the same
    // result on each call.
    const qsizetype manifestEnd = 8 + 2 + 15 + 4 + gz(manifest()).size();
    QByteArray flippedPicture = good;
    // The picture's entry adds 2 bytes of name length, 8 for "asset/a0" and 4 of data length. A
    // PNG ends with a 12-byte IEND chunk, and the chunk before it with a 4-byte checksum, so 20
    // bytes from the end is still inside that chunk's data.
    const qsizetype inPixels = manifestEnd + 2 + 8 + 4 + png().size() - 20; // in the last data chunk
    flippedPicture[inPixels] = char(flippedPicture[inPixels] ^ 0x20);
    std::vector<Entry> fiveThousand;
    // Eight bytes are just the PNG signature. The reader takes a picture on that much and does not
    // decode it, which lets this test reach the count limit with a small file.
    for (int i = 0; i < share_package::maxImages; ++i)
        fiveThousand.push_back({"asset/a" + QByteArray::number(i), png().left(8)});
    QByteArray exactly16MiB = png();
    exactly16MiB.resize(share_package::maxImageBytes);
    Object backup = manifest("backup");
    // Of the three attempts only a3 is kept. a1 is a practice with none of the exam fields, and a2
    // differs from a3 in a single value: its answer is the number 1 where a3 has the text "a".
    backup["studyAttempts"] = Array{
        Object{{"id", "a1"}, {"mode", "practice"}},
        Object{{"id", "a2"}, {"mode", "exam"}, {"startedAt", "2025-03-05T10:00:00.000"}, {"finishedAt", "2025-03-05T10:01:00.000"},
               {"seconds", 60}, {"total", 1}, {"correct", 1}, {"answers", Object{{"0", 1}}}, {"questions", Array()}},
        Object{{"id", "a3"}, {"mode", "exam"}, {"startedAt", "2025-03-05T10:00:00.000"}, {"finishedAt", "2025-03-05T10:01:00.000"},
               {"seconds", 60}, {"total", 1}, {"correct", 1}, {"answers", Object{{"0", "a"}}}, {"questions", Array()}}};
    // The first day lacks the zero in its month and the second is a number, so only "2025-03-07"
    // is left.
    backup["reviewDays"] = Array{"2025-3-05", 20250306, "2025-03-07"};
    // Text that is no date is read as the present moment, whereas a number in the same field is
    // refused as damaged in the test above.
    backup["createdAt"] = "ayer";

    // Each case must read without error; `check` then looks at what was kept. It gets the
    // workspace too, since picture paths are expected to point into it.
    struct Case {
        const char *name;
        QByteArray bytes;
        std::function<void(const VeloraPackage &, const QString &workspace)> check;
    };
    const std::vector<Case> cases = {
        {"names that look like paths are skipped",
         package(manifest(), {{"../x", png()}, {"/etc/x", png()}, {"asset/../../x", png()}, {"asset/a0/../../y", png()},
                              {"asset/b1", png()}, {"asset/a123456", png()}, {"asset/a0", png()},
                              {QByteArray(200, 'n'), "ok"}}),
         [](const VeloraPackage &p, const QString &ws) {
             // Eight entries go in and one file comes out. Names with "..", an absolute path,
             // another letter or six digits are passed over, and the 200-byte name is allowed but
             // unused. The file is named after the key a0, never after a path in the package.
             EXPECT_EQ(QDir(ws).entryList(QDir::Files), QStringList{QStringLiteral("a0.png")});
             EXPECT_EQ(p.notebooks[0]->pages[0]->pdfImage, ws + QStringLiteral("/a0.png"));
         }},
        {"a file cut after the manifest has no pictures", good.left(manifestEnd),
         [](const VeloraPackage &p, const QString &) { EXPECT_EQ(p.notebooks[0]->pages[0]->pdfImage, std::nullopt); }},
        {"a flipped byte in a picture gives a picture that does not decode", flippedPicture,
         [](const VeloraPackage &p, const QString &) {
             // The damage is found when the picture is decoded, not when the package is read, so
             // the page keeps its path and whoever shows it must cope with a null image.
             ASSERT_TRUE(p.notebooks[0]->pages[0]->pdfImage);
             EXPECT_TRUE(QImageReader(*p.notebooks[0]->pages[0]->pdfImage).read().isNull());
         }},
        {"a manifest after the pictures, and a second one skipped",
         container({{"asset/a0", png()}, {"package.json.gz", gz(manifest())}, {"package.json.gz", gzip("[]")}}),
         [](const VeloraPackage &p, const QString &) { EXPECT_TRUE(p.notebooks[0]->pages[0]->pdfImage); }},
        {"5,000 pictures and one of exactly 16 MiB", package(manifest(), [&] {
             // Replaces the last of the 5,000 pictures instead of adding one, so both limits are
             // met exactly in a single package.
             auto e = fiveThousand;
             e.back().data = exactly16MiB;
             return e;
         }()),
         [](const VeloraPackage &p, const QString &) { EXPECT_EQ(p.images.size(), 5000); }},
        {"a plain path or an unknown key is no picture", withManifest([](Object &m) {
             // The second page is added before firstPage() is called, because growing the list
             // could leave an earlier reference dangling. Its asset:a7 has the right form but
             // names no picture in the package.
             m["notebooks"].as_array()[0].as_object()["pages"].as_array().push_back(page(QStringLiteral("p2"), "asset:a7"));
             firstPage(m)["pdfImage"] = "/etc/passwd";
         }),
         [](const VeloraPackage &p, const QString &) {
             EXPECT_EQ(p.notebooks[0]->pages[0]->pdfImage, std::nullopt);
             EXPECT_EQ(p.notebooks[0]->pages[1]->pdfImage, std::nullopt);
         }},
        {"a backup keeps only valid history and reads a bad date as now", package(backup, {}),
         [](const VeloraPackage &p, const QString &) {
             EXPECT_TRUE(p.notebooks.empty());
             ASSERT_EQ(p.studyAttempts.size(), 1u);
             EXPECT_EQ(p.studyAttempts[0].as_object().at("id"), "a3");
             EXPECT_EQ(p.reviewDays, QStringList{QStringLiteral("2025-03-07")});
             // Sixty seconds either way, in microseconds, leaves room for a slow run between the
             // reading and this check.
             EXPECT_LE(std::abs(p.createdAt.micros() - core::DateTime::now().micros()), 60'000'000);
         }},
    };
    const QString root = test_env::home();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString ws = test_env::freshDir(QStringLiteral("ws-safe"));
        const auto before = outsideReading(root);
        const Outcome out = read(c.bytes, ws);
        // Must stop the test on failure, since the next line dereferences a package that a refused
        // reading does not have.
        ASSERT_EQ(out.error, QString());
        c.check(*out.package, ws);
        EXPECT_EQ(outsideReading(root), before) << "files appeared outside the workspace";
    }
}

TEST(SharePackageHostile, ContentNestsNoDeeperThanTheLibraryTakesIn)
{
    // A map whose key "a" holds maps nested to `depth` levels in all.
    auto nested = [](int depth) {
        // For depth 3 the loop runs twice and gives {"a":{"a":{}}}: two openings, the innermost
        // {}, and depth - 1 = 2 closing braces.
        std::string text;
        for (int i = 1; i < depth; ++i)
            text += "{\"a\":";
        text += "{}" + std::string(size_t(depth - 1), '}');
        return json::parse(text);
    };
    // A notebook nests its page's math three levels down; the material list
    // nests a set's fields two levels down.
    auto withMath = [&](int depth) { return withManifest([&](Object &m) { firstPage(m)["math"] = nested(depth - 3); }); };
    auto withSetField = [&](int depth) {
        Object m = manifest("material");
        // Here the studySets list is level 1 and the set level 2, hence depth - 2.
        m["studySets"].as_array()[0].as_object()["extra"] = nested(depth - 2);
        return package(m, {});
    };
    const int limit = json::kMaxIntakeDepth;
    const struct {
        const char *name;
        QByteArray bytes;
        bool reads;
    } cases[] = {
        {"page math at the limit", withMath(limit), true},
        {"page math one past it", withMath(limit + 1), false},
        {"material at the limit", withSetField(limit), true},
        {"material one past it", withSetField(limit + 1), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome out = read(c.bytes, test_env::freshDir(QStringLiteral("ws-deep")));
        EXPECT_EQ(out.error, c.reads ? QString() : kDamaged);
        if (!c.reads || !out.package)
            continue;
        // Reading without an error is not enough: the deep content must still be there, so a
        // reader that quietly dropped it at the limit would fail.
        if (out.package->kind == PackageKind::material) {
            EXPECT_TRUE(out.package->studySets.at(0).as_object().contains("extra"));
        } else {
            EXPECT_FALSE(out.package->notebooks.at(0)->pages.at(0)->math.empty());
        }
    }
}

TEST(SharePackageHostile, AManifestInflatingPastItsLimitStopsThereInBoundedMemory)
{
    // 300 MiB of blanks inside the manifest, a few hundred KiB on disk.
    const QByteArray head("{\"format\":\"velora-package\",\"version\":1,\"kind\":\"backup\"");
    // The 15 + 16 is zlib's window setting for the largest window with a gzip wrapper. Blanks are
    // legal between JSON tokens, so the padding does not break the text; it only makes it long.
    const QByteArray out = office_zip::deflatedRepeats(15 + 16, head, " ", qint64(300) << 20, "}");
    // Makes sure the file itself is under 1 MiB, so that the memory measured below comes from
    // inflating and not from loading it.
    ASSERT_LT(out.size(), 1 << 20);

    // The order matters: the peak is reset first and the base read next, so the difference below
    // covers the reading alone and not what earlier tests used. Holding the whole text would add
    // 300 MiB against the 64 allowed.
    resetPeak();
    const qint64 base = memory("VmRSS");
    const Outcome result = read(container({{"package.json.gz", out}}), test_env::freshDir(QStringLiteral("ws-bomb")));
    EXPECT_EQ(result.error, kDamaged);
    EXPECT_LT(memory("VmHWM") - base, qint64(64) << 20) << "the reader held the inflated text";
}

TEST(SharePackageHostile, AManifestInTwoGzipMembersReadsUnlessAHeaderSetsReservedFlags)
{
    const QByteArray text = json::writeBytes(manifest());
    // The cut falls in the middle of the JSON text, so neither half parses alone and the reader
    // has to join the members before parsing.
    const qsizetype half = text.size() / 2;
    auto twoMembers = [&](char firstFlags, char secondFlags) {
        QByteArray first = gzip(text.left(half));
        QByteArray second = gzip(text.mid(half));
        // Byte 3 of a gzip header holds its flags, and the format reserves the top three bits
        // (0x20, 0x40 and 0x80). OR with 0 changes nothing, so the "plain" row has untouched
        // headers. Setting a flag in the second member shows that later headers are checked as
        // well as the first.
        first[3] = char(first[3] | firstFlags);
        second[3] = char(second[3] | secondFlags);
        return container({{"package.json.gz", first + second}, {"asset/a0", png()}});
    };
    const struct {
        const char *name;
        QByteArray bytes;
        QString error;
    } cases[] = {
        {"plain", twoMembers(0, 0), QString()},
        {"a reserved flag in the first header", twoMembers(0x20, 0), kDamaged},
        {"a reserved flag in the second header", twoMembers(0, char(0x80)), kDamaged},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome out = read(c.bytes, test_env::freshDir(QStringLiteral("ws-members")));
        EXPECT_EQ(out.error, c.error);
        if (out.package) {
            EXPECT_EQ(out.package->notebooks.size(), 1u);
        }
    }
}

TEST(SharePackageHostile, ANotebookReadsAlikeHoweverItsTextIsLaidOutAndFailsAsItsModelSays)
{
    // Three inked pages, the first with its picture.
    std::vector<QByteArray> pages;
    for (int i = 0; i < 3; ++i) {
        Object p = page(QStringLiteral("p%1").arg(i), i == 0 ? Value("asset:a0") : Value(nullptr));
        Array strokes;
        for (int k = 0; k < 4; ++k)
            strokes.push_back(stroke(QStringLiteral("s%1-%2").arg(i).arg(k), PenStyle::ballpoint, 40 + 10 * k)->toJson());
        p["strokes"] = std::move(strokes);
        pages.push_back(json::writeBytes(p));
    }
    // The notebook's text with its pages' texts joined by `between` in place of its empty list.
    auto book = [&](const std::vector<QByteArray> &list, const QByteArray &between = ",") {
        QByteArray text = json::writeBytes(notebook(QStringLiteral("n1"), Array()));
        // Splices the page texts in as they are. This relies on the writer giving compact text,
        // where the empty list is exactly "pages":[] with no blanks.
        text.replace("\"pages\":[]", "\"pages\":[" + QByteArrayList(list.begin(), list.end()).join(between) + "]");
        return text;
    };
    // Puts the notebook into the manifest as raw text: the notebooks key is taken out, the closing
    // brace chopped off, and the text added by hand. Going through json::Value would write the
    // notebook out afresh and lose the very layout under test.
    auto packageOf = [&](const QByteArray &notebookText) {
        Object m = manifest();
        m.erase("notebooks");
        QByteArray text = json::writeBytes(m);
        text.chop(1);
        text += ",\"notebooks\":[" + notebookText + "]}";
        return container({{"package.json.gz", gzip(text)}, {"asset/a0", png()}});
    };
    // A notebook's map with its pictures named by their file alone.
    auto shape = [](const Notebook &nb) {
        Object o = nb.toJson();
        for (Value &p : o["pages"].as_array())
            if (Value &image = p.as_object()["pdfImage"]; image.is_string())
                image = json::val(QFileInfo(json::qstr(image.get_string())).fileName());
        return o;
    };
    // The compact text is read first and becomes the reference. The checks on it below make sure
    // that it holds three pages, a picture and four strokes, so that the later equalities do not
    // compare empty notebooks.
    const Outcome plain = read(packageOf(book(pages)), test_env::freshDir(QStringLiteral("ws-layout")));
    ASSERT_EQ(plain.error, QString());
    const Object expected = shape(*plain.package->notebooks.at(0));
    EXPECT_EQ(plain.package->notebooks[0]->pages.size(), 3u);
    EXPECT_EQ(expected.at("pages").as_array()[0].as_object().at("pdfImage"), "a0.png");
    EXPECT_EQ(expected.at("pages").as_array()[2].as_object().at("strokes").as_array().size(), 4u);

    QByteArray spaced = book(pages, " ,\n  ");
    // Plain text replacement that knows nothing of JSON strings. It holds only while no value
    // contains these patterns: a title ending in a comma would be changed as well.
    spaced.replace(",\"", ",\n  \"").replace("\":", "\" : ").replace("[{", "[ {").replace("}]", "} ]");
    QByteArray pagesFirst = json::writeBytes(notebook(QStringLiteral("n1"), Array()));
    pagesFirst.replace(",\"pages\":[]", "");
    // Position 1 is just after the opening brace, so the pages come before the id, title and the
    // other keys the model also needs.
    pagesFirst.insert(1, "\"pages\":[" + QByteArrayList(pages.begin(), pages.end()).join(",") + "],");
    QByteArray escapedKey = book(pages);
    escapedKey.replace("\"pages\":", "\"pag\\u0065s\":");
    std::vector<QByteArray> otherReference = pages;
    Object second = json::parse(pages[1]).as_object();
    // The second page had a null picture, so a number that is treated as no picture gives the same
    // notebook as the plain text.
    second["pdfImage"] = 7;
    otherReference[1] = json::writeBytes(second);
    Object refused = json::parse(pages[2]).as_object();
    refused["gridSpacing"] = 5;
    QString modelSays;
    try {
        // The expected sentence is taken from the model itself, so the case follows any rewording.
        // It must not be empty, because an empty error in the table below means that the notebook
        // reads.
        NotePage::fromJson(refused);
    } catch (const FormatError &e) {
        modelSays = e.message();
    }
    ASSERT_FALSE(modelSays.isEmpty());
    QByteArray twice = book(pages);
    // An empty list is put before the real one. The text is still valid JSON, but the reader
    // refuses it instead of choosing between the two.
    twice.replace("{\"id\":\"n1\"", "{\"pages\":[],\"id\":\"n1\"");

    const struct {
        const char *name;
        QByteArray notebook;
        QString error; // empty: reads as the plain text does
    } cases[] = {
        {"spaced over many lines", spaced, QString()},
        {"its pages before its other keys", pagesFirst, QString()},
        {"its pages named with an escape", escapedKey, QString()},
        {"a picture reference that is a number", book(otherReference), QString()},
        {"a page the model refuses", book({pages[0], pages[1], json::writeBytes(refused)}), modelSays},
        {"its pages named twice", twice, kDamaged},
        {"a comma after the last page", book({pages[0], pages[1], pages[2] + ","}), kDamaged},
        {"a page that is not a map", book({pages[0], "[]", pages[2]}), kDamaged},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome out = read(packageOf(c.notebook), test_env::freshDir(QStringLiteral("ws-layout")));
        EXPECT_EQ(out.error, c.error);
        if (!c.error.isEmpty() || !out.package)
            continue;
        ASSERT_EQ(out.package->notebooks.size(), 1u);
        EXPECT_EQ(shape(*out.package->notebooks[0]), expected);
    }
}

// A gzip member of head, then `bytes` bytes of fill repeated, then tail,
// deflated as it is made: the inflated text is never held.
QByteArray gzipOfRepeats(const QByteArray &head, const QByteArray &fill, qint64 bytes, const QByteArray &tail)
{
    return office_zip::deflatedRepeats(15 + 16, head, fill, bytes, tail);
}

// Receives the file in a process of its own (package_child) and reads that
// process's peak memory before it ends; `said` is its one line.
child_peak::Run receiveInChild(const QString &file)
{
    // A separate process gives a peak that belongs to this reading alone, free of what the test
    // has already allocated. The program is looked for beside the test binary, so both must be
    // built into the same folder.
    child_peak::Run run =
        child_peak::run(QCoreApplication::applicationDirPath() + QStringLiteral("/package_child"), {file}, "\n");
    run.said = run.said.trimmed();
    return run;
}

TEST(SharePackageHostile, ManifestsHugeInStructureEndInBoundedMemory)
{
    // A library on disk for the child to receive into.
    const QString home = test_env::home();
    Sample s = sample(home);
    const QString dir = core::files::appSupportDir() + QStringLiteral("/library");
    {
        // The inner scope ends the controller once its flush is done, so this process no longer
        // has the library open when the child starts to work on it.
        NotesController controller(FileLibraryStore::at(dir), s.library.clone());
        controller.changed();
        wait(controller.flush());
        ASSERT_FALSE(controller.saveError());
    }
    // The manifest of a backup with one notebook, written up to the value
    // under `key`, which the fill makes 250 MB long (or `bytes`).
    auto bomb = [&](const char *key, const QByteArray &open, const QByteArray &fill, const QByteArray &close,
                    qint64 bytes = 250'000'000) {
        Object m = manifest("backup");
        m["notebooks"] = Array{notebook(QStringLiteral("n1"), Array{page(QStringLiteral("p1"), "asset:a0")})};
        QByteArray text = json::writeBytes(m);
        text.chop(1);
        text += ",\"" + QByteArray(key) + "\":" + open;
        return container({{"package.json.gz", gzipOfRepeats(text, fill, bytes, close + "}")},
                          {"asset/a0", png()}});
    };
    const QByteArray tiny = json::writeBytes(notebook(QStringLiteral("n"), Array{page(QStringLiteral("p"))}));
    // The fill sets how many values a reader would have to build: 250 MB of ",{}" is about 83
    // million maps, and of ",0" 125 million numbers. The list under an unknown key is the one row
    // that must still import, so its values have to be passed over without being kept.
    const struct {
        const char *name;
        QByteArray bytes;
        QByteArray said;
    } cases[] = {
        {"250 MB of {} in the study history", bomb("studyAttempts", "[{}", ",{}", "]"),
         "refused " + kDamaged.toUtf8()},
        {"250 MB of numbers under an unknown key", bomb("extra", "[0", ",0", "]"), "imported 1"},
        {"a name of one 250 MB string", bomb("from", "\"", "a", "\""), "refused " + kDamaged.toUtf8()},
        {"250 MB of {} as notebooks", bomb("notebooks", "[{}", ",{}", "]"), "refused " + kDamaged.toUtf8()},
        {"250 MB of one-page notebooks", bomb("notebooks", "[" + tiny, "," + tiny, "]"), "refused " + kDamaged.toUtf8()},
        {"a notebook of one list of 60 MB of numbers", bomb("notebooks", "[{\"x\":[0", ",0", "]}]", 60'000'000),
         "refused " + kDamaged.toUtf8()},
    };
    const QString file = home + QStringLiteral("/incoming/huge.velora");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LT(c.bytes.size(), 4 << 20);
        writeFile(file, c.bytes);
        // Taken afresh for each case, because the row that imports changes the library and the
        // refusals after it must be compared with that new state.
        const auto before = filesUnder(dir);
        const child_peak::Run run = receiveInChild(file);
        std::printf("%s: %lld ms, peak %lld MiB\n", c.name, run.millis, run.peakBytes >> 20);
        EXPECT_EQ(run.said, c.said);
        // A failed measurement that came back as 0 would pass the upper bound, so it is ruled out
        // first.
        EXPECT_GT(run.peakBytes, 0);
        // The limit is far below what building the values would cost: at only 16 bytes each, 83
        // million maps would already take about 1.3 GB.
        EXPECT_LT(run.peakBytes, qint64(512) << 20);
        if (c.said.startsWith("refused")) {
            EXPECT_EQ(filesUnder(dir), before) << "the library changed";
        }
    }
}

TEST(SharePackageHostile, AFailedImportLeavesTheLibraryOnDiskByteIdentical)
{
    const QString home = test_env::home();
    Sample s = sample(home);
    const QString file = home + QStringLiteral("/backup.velora");
    wait(share_package::writeBackupPackage(s.library, file, QString()));

    const QString dir = test_env::freshDir(QStringLiteral("failing")) + QStringLiteral("/library");
    auto store = FileLibraryStore::at(dir);
    Library loaded = wait(store->load());
    NotesController controller(store, s.library.clone());
    controller.changed();
    wait(controller.flush());
    ASSERT_FALSE(controller.saveError());
    // The state that must survive every failed import, taken once the library has been saved
    // without error.
    const Object inMemory = controller.library().toJson();

    const QString received = PackageFiles::imageRoot();
    // Each case breaks one step of the import and then repairs it, since all cases share the same
    // controller and folder. An empty `error` accepts any sentence, as long as there is one.
    struct Case {
        const char *name;
        std::function<void()> breakIt;
        std::function<void()> mendIt;
        QString error;
    };
    const Case cases[] = {
        // The save fails: "pages" cannot take new files (its files wait aside).
        {"the save fails",
         [&] {
             // The real folder is moved out of the library and a plain file takes its name, so
             // nothing can be created under "pages" while the page files themselves stay intact
             // for mendIt.
             ASSERT_TRUE(QDir().rename(dir + QStringLiteral("/pages"), dir + QStringLiteral("/../pages-aside")));
             core::files::writeAtomic(dir + QStringLiteral("/pages"), "not a folder");
         },
         [&] {
             QFile::remove(dir + QStringLiteral("/pages"));
             ASSERT_TRUE(QDir().rename(dir + QStringLiteral("/../pages-aside"), dir + QStringLiteral("/pages")));
         },
         QStringLiteral("No se pudo guardar. Revisa el espacio libre y vuelve a intentar.")},
        // The pictures cannot be copied: "received" is a file.
        {"the pictures cannot be copied",
         [&] {
             QDir(received).removeRecursively();
             core::files::writeAtomic(received, "not a folder");
         },
         [&] { QFile::remove(received); }, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.breakIt();
        // Taken after breakIt, so the damage done on purpose belongs to the baseline and only what
        // the import does can differ.
        const auto before = filesUnder(dir);
        auto package = std::make_shared<const VeloraPackage>(
            wait(share_package::readPackage(file, test_env::freshDir(QStringLiteral("ws-import")))));
        // Taken between reading and importing: the workspace's pictures are already on disk and
        // belong there, so any further file was left by the failed import. The library folder is
        // skipped because it has its own comparison.
        const auto withWorkspace = filesUnder(home, dir);
        QString error;
        try {
            wait(share_package::importPackage(controller, package, received, true));
        } catch (const core::Error &e) {
            error = e.message();
        }
        EXPECT_FALSE(error.isEmpty());
        if (!c.error.isEmpty()) {
            EXPECT_EQ(error, c.error);
        }
        EXPECT_EQ(filesUnder(dir), before);
        EXPECT_EQ(filesUnder(home, dir), withWorkspace) << "pictures were left behind";
        // The controller has to give up the imported notebooks too; otherwise its next save would
        // write to disk what the user was told had failed.
        EXPECT_EQ(controller.library().toJson(), inMemory);
        c.mendIt();
        wait(controller.flush()); // no autosave left running into the next case
    }
    wait(controller.flush());
    // A new store reads the mended folder from disk, which shows that the library is whole again
    // and that the flushes after the failures wrote nothing of the package.
    EXPECT_EQ(wait(FileLibraryStore::at(dir)->load()).toJson(), inMemory);
}

} // namespace
