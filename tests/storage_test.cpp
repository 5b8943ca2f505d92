// The library store on real folders: slots and sequences, page files,
// unreadable files, clean-up, and a writer killed at random moments.
#include "storage.h"
#include "storage_study.h"

#include "app_language.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/json.h"
#include "storage_fixture.h"
#include "support/test_env.h"
#include "support/wait_task.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThreadPool>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <sched.h>
#include <functional>
#include <set>

using wait_task::wait;
using namespace storage_fixture;

namespace {

const QString kUnreadable = QStringLiteral("No se pudieron leer las notas guardadas. Los archivos se han conservado.");

// The names once each, in order.
QStringList sorted(QStringList names)
{
    names.removeDuplicates();
    names.sort();
    return names;
}

// Makes a step's change and saves it, told of the pages and study entries
// the step names when the step says it is told. (A step may open the
// library in a new store.)
template <class Step>
void saveStep(std::shared_ptr<FileLibraryStore> &store, Library &lib, const Step &step)
{
    QSet<QString> pages;
    storage_study::Changes changes;
    step.change(lib, pages, changes);
    wait(step.told ? store->save(lib, &pages, &changes) : store->save(lib));
}

QStringList pageFiles(const QString &dir)
{
    return QDir(dir + QStringLiteral("/pages")).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

void setSequence(const QString &dir, int slot, std::int64_t sequence)
{
    json::Object m = readManifest(dir, slot);
    m["sequence"] = sequence;
    writeManifest(dir, slot, m);
}

QStringList namedFiles(const QString &dir, int slot)
{
    QStringList names;
    const json::Object manifest = readManifest(dir, slot);
    for (const json::Value &book : manifest.at("library").at("notebooks").as_array())
        for (const json::Value &ref : book.at("pages").as_array())
            names << json::qstr(ref.at("file").as_string());
    return names;
}

void writeLegacy(const QString &dir, int index, std::int64_t sequence, const Library &lib)
{
    json::Object o;
    o["sequence"] = sequence;
    o["library"] = lib.toJson();
    QDir().mkpath(dir);
    core::files::writeAtomic(dir + QStringLiteral("/notes-%1.json").arg(index), json::writeBytes(o));
}

// Slot 0 holds "slot0" (sequence 1), slot 1 holds "slot1" (sequence 2),
// whose first page has different text and so its own page file.
void makeTwoSlots(const QString &dir)
{
    auto store = storeAt(dir);
    Library lib = sample(QStringLiteral("slot0"));
    saveTo(store, lib);
    lib.displayName = QStringLiteral("slot1");
    lib.notebooks[0]->pages[0]->recognizedText = QStringLiteral("cambiado");
    saveTo(store, lib);
}

// A page file that slot 1 names and slot 0 does not.
QString fileOnlyInSlot1(const QString &dir)
{
    const QStringList zero = namedFiles(dir, 0);
    for (const QString &name : namedFiles(dir, 1))
        if (!zero.contains(name))
            return name;
    return QString();
}

void expectLoadFails(const QString &dir)
{
    auto store = storeAt(dir);
    try {
        (void)wait(store->load());
        ADD_FAILURE() << "load succeeded";
    } catch (const FormatError &e) {
        EXPECT_EQ(e.message(), kUnreadable);
    }
}

// ---- slots and sequences ----------------------------------------------------

struct SlotCase {
    const char *name;
    std::function<void(const QString &)> setup;
    QString expectName; // empty: the empty first-run library
    bool readError;
    int nextSlot;
    std::int64_t nextSequence;
};

TEST(FileLibraryStore, PicksTheSlotAndSequenceOfTheNextSave)
{
    const std::vector<SlotCase> cases = {
        {"no library folder", [](const QString &) {}, QString(), false, 0, 1},
        {"empty library folder", [](const QString &d) { QDir().mkpath(d); }, QString(), false, 0, 1},
        {"pages holding only a sub-folder", [](const QString &d) { QDir().mkpath(d + "/pages/sub"); }, QString(),
         false, 0, 1},
        {"both slots at sequence 4",
         [](const QString &d) {
             makeTwoSlots(d);
             setSequence(d, 0, 4);
             setSequence(d, 1, 4);
         },
         "slot0", false, 1, 5},
        {"slot 0 at 7, slot 1 at 8",
         [](const QString &d) {
             makeTwoSlots(d);
             setSequence(d, 0, 7);
             setSequence(d, 1, 8);
         },
         "slot1", false, 0, 9},
        {"slot 0 at 8, slot 1 at 7",
         [](const QString &d) {
             makeTwoSlots(d);
             setSequence(d, 0, 8);
             setSequence(d, 1, 7);
         },
         "slot0", false, 1, 9},
        {"newer slot names a page file that holds another id",
         [](const QString &d) {
             makeTwoSlots(d);
             const QString own = fileOnlyInSlot1(d);
             const QString other = namedFiles(d, 0).last();
             core::files::writeAtomic(d + "/pages/" + own, core::files::readAll(d + "/pages/" + other));
         },
         "slot0", true, 1, 2},
        {"older slot names a page file that holds another id",
         [](const QString &d) {
             makeTwoSlots(d);
             const QStringList one = namedFiles(d, 1);
             QString own;
             for (const QString &name : namedFiles(d, 0))
                 if (!one.contains(name))
                     own = name;
             core::files::writeAtomic(d + "/pages/" + own, core::files::readAll(d + "/pages/" + one.last()));
         },
         "slot1", true, 0, 3},
        {"older slot names a missing page file",
         [](const QString &d) {
             makeTwoSlots(d);
             json::Object m = readManifest(d, 0);
             m["library"].as_object()["notebooks"].as_array()[1].as_object()["pages"].as_array()[0].as_object()["file"] =
                 "page-1-1.json";
             writeManifest(d, 0, m);
         },
         "slot1", true, 0, 3},
        {"newer slot is cut-off JSON",
         [](const QString &d) {
             makeTwoSlots(d);
             const QByteArray text = core::files::readAll(manifestPath(d, 1));
             core::files::writeAtomic(manifestPath(d, 1), text.left(text.size() / 2));
         },
         "slot0", true, 1, 2},
        {"newer slot has storage version 3",
         [](const QString &d) {
             makeTwoSlots(d);
             json::Object m = readManifest(d, 1);
             m["storageVersion"] = 3;
             writeManifest(d, 1, m);
         },
         "slot0", true, 1, 2},
        {"newer slot has a negative sequence", [](const QString &d) {
             makeTwoSlots(d);
             setSequence(d, 1, -1);
         },
         "slot0", true, 1, 2},
        {"newer slot names a file outside the page name pattern",
         [](const QString &d) {
             makeTwoSlots(d);
             json::Object m = readManifest(d, 1);
             m["library"].as_object()["notebooks"].as_array()[0].as_object()["pages"].as_array()[0].as_object()["file"] =
                 "../manifest-0.json";
             writeManifest(d, 1, m);
         },
         "slot0", true, 1, 2},
        {"only notes-1.json at sequence 3",
         [](const QString &d) { writeLegacy(d, 1, 3, sample("legacy1")); }, "legacy1", false, 0, 4},
        {"both legacy files at sequence 2",
         [](const QString &d) {
             writeLegacy(d, 0, 2, sample("legacy0"));
             writeLegacy(d, 1, 2, sample("legacy1"));
         },
         "legacy0", false, 0, 3},
        {"legacy file with a negative sequence beside a readable one",
         [](const QString &d) {
             writeLegacy(d, 0, -1, sample("legacy0"));
             writeLegacy(d, 1, 5, sample("legacy1"));
         },
         "legacy1", true, 0, 6},
        {"a readable manifest wins over a legacy file with a higher sequence",
         [](const QString &d) {
             auto store = storeAt(d);
             Library lib = sample("manifest");
             saveTo(store, lib);
             writeLegacy(d, 0, 9, sample("legacy0"));
         },
         "manifest", false, 1, 2},
    };

    int n = 0;
    for (const SlotCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir = libraryDir(QStringLiteral("slots-%1").arg(n++));
        c.setup(dir);
        const QMap<QString, QByteArray> before = snapshot(dir);

        auto store = storeAt(dir);
        Library lib = wait(store->load());
        EXPECT_EQ(store->readError(), c.readError);
        if (c.expectName.isEmpty()) {
            EXPECT_TRUE(lib.notebooks.empty());
            EXPECT_FALSE(lib.setupDone);
        } else {
            EXPECT_EQ(lib.displayName, c.expectName);
            EXPECT_TRUE(lib.setupDone);
        }
        EXPECT_EQ(snapshot(dir), before) << "loading changed the folder";
        const QStringList loadedFiles = store->slot() ? namedFiles(dir, *store->slot()) : QStringList();

        lib.displayName = QStringLiteral("next");
        saveTo(store, lib);
        EXPECT_EQ(store->slot(), c.nextSlot);
        EXPECT_EQ(store->sequence(), c.nextSequence);
        const json::Object written = readManifest(dir, c.nextSlot);
        EXPECT_EQ(written.at("sequence").as_int64(), c.nextSequence);
        EXPECT_EQ(written.at("library").at("displayName").as_string(), "next");
        // The other slot, legacy files and the page files of the loaded
        // manifest stay as they were; a slot that could not be read is kept.
        const QString target = QStringLiteral("manifest-%1.json").arg(c.nextSlot);
        const QMap<QString, QByteArray> after = snapshot(dir);
        for (auto it = before.begin(); it != before.end(); ++it) {
            if (it.key() == target || (it.key().startsWith("pages/") && !loadedFiles.contains(it.key().mid(6))))
                continue;
            EXPECT_EQ(after.value(it.key()), it.value()) << it.key().toStdString();
        }
        const QStringList kept = QDir(dir).entryList({QStringLiteral("manifest-*-unreadable-*.json")}, QDir::Files);
        if (c.readError && before.contains(target)) {
            ASSERT_EQ(kept.size(), 1);
            EXPECT_EQ(after.value(kept.first()), before.value(target));
        } else {
            EXPECT_TRUE(kept.isEmpty());
        }

        auto again = storeAt(dir);
        EXPECT_EQ(documentOf(wait(again->load())), documentOf(lib));
        EXPECT_EQ(again->slot(), c.nextSlot);
    }
}

TEST(FileLibraryStore, FirstSaveWritesSlotZeroWithTheManifestLayout)
{
    const QString dir = libraryDir(QStringLiteral("layout"));
    auto store = storeAt(dir);
    Library lib = wait(store->load());
    lib = sample(QStringLiteral("Ana"));
    saveTo(store, lib);

    ASSERT_TRUE(QFileInfo::exists(manifestPath(dir, 0)));
    EXPECT_FALSE(QFileInfo::exists(manifestPath(dir, 1)));
    const QByteArray text = core::files::readAll(manifestPath(dir, 0));
    EXPECT_TRUE(text.startsWith(R"({"storageVersion":2,"sequence":1,"library":{"notebooks":[{"id":")")) << text.left(80).toStdString();

    // The manifest's library is the document with page references in place of pages.
    json::Object document = lib.toJson();
    json::Object manifestLibrary = readManifest(dir, 0).at("library").as_object();
    const QStringList files = pageFiles(dir);
    ASSERT_EQ(files.size(), 3);
    json::Array &books = manifestLibrary["notebooks"].as_array();
    for (size_t b = 0; b < books.size(); ++b) {
        json::Object &book = books[b].as_object();
        EXPECT_EQ((book.end() - 1)->key(), "pages");
        for (json::Value &ref : book["pages"].as_array()) {
            const QString file = json::qstr(ref.at("file").as_string());
            EXPECT_TRUE(files.contains(file));
            ref = json::parse(core::files::readAll(dir + "/pages/" + file));
        }
        const json::Value pages = book["pages"];
        book.stable_erase("pages");
        json::Object expected = document["notebooks"].as_array()[b].as_object();
        expected.stable_erase("pages");
        EXPECT_EQ(json::write(book), json::write(expected));
        EXPECT_EQ(json::write(pages), json::write(document["notebooks"].as_array()[b].at("pages")));
    }
    manifestLibrary.stable_erase("notebooks");
    document.stable_erase("notebooks");
    EXPECT_EQ(json::write(manifestLibrary), json::write(document));
}

// ---- files that cannot be read --------------------------------------------

TEST(FileLibraryStore, UnreadableFilesAreNeverOverwritten)
{
    const std::vector<std::pair<const char *, std::function<void(const QString &)>>> cases = {
        {"manifest cut off",
         [](const QString &d) {
             auto store = storeAt(d);
             Library lib = sample("x");
             saveTo(store, lib);
             const QByteArray text = core::files::readAll(manifestPath(d, 0));
             core::files::writeAtomic(manifestPath(d, 0), text.left(40));
         }},
        {"both manifests name a page file that is gone",
         [](const QString &d) {
             makeTwoSlots(d);
             QFile::remove(d + "/pages/" + namedFiles(d, 0).last());
         }},
        {"page file that is not UTF-8",
         [](const QString &d) {
             auto store = storeAt(d);
             Library lib = sample("x");
             saveTo(store, lib);
             core::files::writeAtomic(d + "/pages/" + namedFiles(d, 0).first(), "{\"id\":\"\xff\xfe\"}");
         }},
        {"page id named twice",
         [](const QString &d) {
             auto store = storeAt(d);
             Library lib = sample("x");
             saveTo(store, lib);
             json::Object m = readManifest(d, 0);
             json::Array &refs = m["library"].as_object()["notebooks"].as_array()[0].as_object()["pages"].as_array();
             refs[1] = refs[0];
             writeManifest(d, 0, m);
         }},
        {"library that fails validation",
         [](const QString &d) {
             auto store = storeAt(d);
             Library lib = sample("x");
             saveTo(store, lib);
             json::Object m = readManifest(d, 0);
             m["library"].as_object()["version"] = 3;
             writeManifest(d, 0, m);
         }},
        {"legacy file with a negative sequence", [](const QString &d) { writeLegacy(d, 0, -4, sample("x")); }},
        {"legacy file that is not JSON",
         [](const QString &d) {
             QDir().mkpath(d);
             core::files::writeAtomic(d + "/notes-1.json", "\xef\xbb\xbfnotes");
         }},
    };
    int n = 0;
    for (const auto &[name, setup] : cases) {
        SCOPED_TRACE(name);
        const QString dir = libraryDir(QStringLiteral("unreadable-%1").arg(n++));
        setup(dir);
        const QMap<QString, QByteArray> before = snapshot(dir);

        auto store = storeAt(dir);
        try {
            (void)wait(store->load());
            ADD_FAILURE() << "load succeeded";
        } catch (const FormatError &e) {
            EXPECT_EQ(e.message(), kUnreadable);
        }
        EXPECT_TRUE(store->readError());
        // A save on the failed store retries the load and writes nothing.
        Library other = sample(QStringLiteral("intruso"));
        EXPECT_THROW(saveTo(store, other), FormatError);
        expectLoadFails(dir);
        EXPECT_EQ(snapshot(dir), before);
    }
}

TEST(FileLibraryStore, PageFilesWithoutAnyManifestAreSetAsideAndTheLibraryStarts)
{
    // A first save cut off after its page files and before its manifest.
    const QString dir = libraryDir(QStringLiteral("orphans"));
    QDir().mkpath(dir + "/pages");
    core::files::writeAtomic(dir + "/pages/page-1-2.json", "{\"id\":\"1-2\"}");
    core::files::writeAtomic(dir + "/pages/page-1-2.json.77-1.tmp", "{\"id\":");
    const QMap<QString, QByteArray> orphans = snapshot(dir + "/pages");

    auto store = storeAt(dir);
    Library lib = wait(store->load());
    EXPECT_TRUE(lib.notebooks.empty());
    EXPECT_FALSE(lib.setupDone);
    const QStringList aside = QDir(dir).entryList({QStringLiteral("pages-unsaved-*")}, QDir::Dirs);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(snapshot(dir + "/" + aside.first()), orphans);
    // The home view tells the user where they are, in either language.
    const QString folder = QDir::toNativeSeparators(dir + "/" + aside.first());
    EXPECT_EQ(store->setAsidePages(), dir + "/" + aside.first());
    const QString notice = FileLibraryStore::setAsideNotice(store->setAsidePages());
    EXPECT_TRUE(notice.endsWith(folder + ".")) << notice.toStdString();
    app_language::appLanguage().setValue(QStringLiteral("en"));
    EXPECT_EQ(app_language::translate(notice),
              QStringLiteral("We found pages from a save that did not finish. They are safe in the folder %1.").arg(folder));
    app_language::appLanguage().setValue(QStringLiteral("es"));
    EXPECT_EQ(app_language::translate(notice), notice);

    lib = sample(QStringLiteral("nuevo"));
    saveTo(store, lib);
    EXPECT_EQ(wait(storeAt(dir)->load()).displayName, QStringLiteral("nuevo"));
    EXPECT_EQ(snapshot(dir + "/" + aside.first()), orphans);
}

TEST(FileLibraryStore, PageFilesThatNoCutOffFirstSaveLeavesFailTheLoad)
{
    // Without a manifest, only what a first save cut off before it can leave
    // is set aside; anything else in "pages" is kept where it is and the load
    // fails, as for any file that cannot be read.
    const std::vector<std::pair<const char *, std::function<void(const QString &)>>> cases = {
        {"a file of another name",
         [](const QString &pages) { core::files::writeAtomic(pages + "/notas.txt", "mías"); }},
        {"a folder", [](const QString &pages) { QDir().mkpath(pages + "/page-1-3.json"); }},
        {"page files of two saves an hour apart",
         [](const QString &pages) { core::files::writeAtomic(pages + "/page-3600000001-5.json", "{\"id\":\"b\"}"); }},
        {"a temporary file of another name",
         [](const QString &pages) { core::files::writeAtomic(pages + "/otro.json.1-1.tmp", "{"); }},
    };
    int n = 0;
    for (const auto &[name, extra] : cases) {
        SCOPED_TRACE(name);
        const QString dir = libraryDir(QStringLiteral("not-cut-off-%1").arg(n++));
        QDir().mkpath(dir + "/pages");
        core::files::writeAtomic(dir + "/pages/page-1-2.json", "{\"id\":\"a\"}");
        extra(dir + "/pages");
        const QMap<QString, QByteArray> before = snapshot(dir);
        expectLoadFails(dir);
        EXPECT_TRUE(snapshot(dir) == before) << "files were moved";
    }
}

TEST(FileLibraryStore, AnUnreadableManifestIsKeptWithThePagesItNames)
{
    const QString dir = libraryDir(QStringLiteral("kept"));
    {
        auto store = storeAt(dir);
        Library lib = sample(QStringLiteral("older"));
        saveTo(store, lib);
        // The newer library has a notebook of its own.
        lib.displayName = QStringLiteral("newer");
        NotebookPtr extra = Notebook::fresh(QStringLiteral("Química"), 0xFF000000, std::nullopt);
        extra->pages.front()->recognizedText = QStringLiteral("solo en el manifiesto nuevo");
        lib.notebooks.push_back(extra);
        saveTo(store, lib);
    }
    const QString onlyNewer = fileOnlyInSlot1(dir);
    ASSERT_FALSE(onlyNewer.isEmpty());
    const QByteArray newerPage = core::files::readAll(dir + "/pages/" + onlyNewer);
    // One damaged byte makes the newer manifest unreadable.
    QByteArray damaged = core::files::readAll(manifestPath(dir, 1));
    damaged[damaged.size() - 1] = ',';
    core::files::writeAtomic(manifestPath(dir, 1), damaged);

    auto store = storeAt(dir);
    Library lib = wait(store->load());
    EXPECT_EQ(lib.displayName, QStringLiteral("older"));
    EXPECT_TRUE(store->readError());
    for (int i = 0; i < 3; ++i) { // slot 1, slot 0, slot 1 again: every slot reused
        lib.notebooks[0]->pages[0]->recognizedText = QStringLiteral("edición %1").arg(i);
        saveTo(store, lib);
    }
    const QStringList kept = QDir(dir).entryList({QStringLiteral("manifest-1-unreadable-*.json")}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(core::files::readAll(dir + "/" + kept.first()), damaged);
    EXPECT_EQ(core::files::readAll(dir + "/pages/" + onlyNewer), newerPage);
    // What only the two good manifests named is still cleaned up: left are the
    // three pages, the previous text of the first page (the other slot) and
    // the two files the kept manifest names that nothing else does.
    EXPECT_EQ(pageFiles(dir).size(), 3 + 1 + 2);
}

// ---- page files -------------------------------------------------------------

TEST(FileLibraryStore, PageFilesAreWrittenOnlyForChangedTextAndRemovedOnceUnnamed)
{
    const QString dir = libraryDir(QStringLiteral("economy"));
    auto store = storeAt(dir);
    Library lib = sample(QStringLiteral("x"));
    // A full-width page of aspect 4 is 283 high in memory and stored as 400:
    // the stored form is what later saves compare with.
    lib.notebooks[1]->pages[0]->applyLayout(PageLayout::full, 4.0);
    ASSERT_EQ(lib.notebooks[1]->pages[0]->height, 283);
    saveTo(store, lib);
    const QStringList first = pageFiles(dir);
    ASSERT_EQ(first.size(), 3);

    saveTo(store, lib);
    EXPECT_EQ(pageFiles(dir), first) << "a save without changes wrote page files";
    EXPECT_TRUE(QFileInfo::exists(manifestPath(dir, 1)));

    const QString changedId = lib.notebooks[0]->pages[1]->id;
    const QString oldFile = namedFiles(dir, 1)[1];
    lib.notebooks[0]->pages[1]->title = QStringLiteral("Cambiada");
    saveTo(store, lib); // slot 0 names the new file, slot 1 the old one
    QStringList now = pageFiles(dir);
    EXPECT_EQ(now.size(), 4);
    EXPECT_TRUE(now.contains(oldFile));

    // Leftovers of other kinds stay whatever happens.
    core::files::writeAtomic(dir + "/pages/" + oldFile + ".5-5.tmp", "partial");
    core::files::writeAtomic(dir + "/pages/notes.txt", "mine");
    QDir().mkpath(dir + "/pages/page-9-9.json");
    saveTo(store, lib); // neither manifest names the old file any more
    now = pageFiles(dir);
    EXPECT_FALSE(now.contains(oldFile));
    EXPECT_TRUE(now.contains(oldFile + ".5-5.tmp"));
    EXPECT_TRUE(now.contains(QStringLiteral("notes.txt")));
    EXPECT_TRUE(QFileInfo(dir + "/pages/page-9-9.json").isDir());
    EXPECT_EQ(now.size(), 3 + 2);

    const Library loaded = wait(storeAt(dir)->load());
    EXPECT_EQ(loaded.notebooks[1]->pages[0]->height, 400);
    EXPECT_EQ(loaded.notebooks[0]->pages[1]->title, QStringLiteral("Cambiada"));
    EXPECT_EQ(loaded.notebooks[0]->pages[1]->id, changedId);
}

// The store remembers which file holds each page, not the page's text: an
// unchanged page keeps its file even when that file is in an older form, and
// a page whose stored text comes out the same (an edit taken back) writes nothing.
TEST(FileLibraryStore, APageKeepsItsFileUntilItsStoredTextChanges)
{
    const QString dir = libraryDir(QStringLiteral("keeps-file"));
    Library lib = sample(QStringLiteral("k"));
    saveTo(storeAt(dir), lib);
    const QString olderForm = namedFiles(dir, 0)[0];
    const QString edited = namedFiles(dir, 0)[1];
    // The same page written with spaces and a trailing line, as an older version might have.
    QByteArray text = core::files::readAll(dir + "/pages/" + olderForm);
    text.replace(",\"", ", \"").append('\n');
    core::files::writeAtomic(dir + "/pages/" + olderForm, text);

    auto store = storeAt(dir);
    Library loaded = wait(store->load());
    NotePage &page = *loaded.notebooks[0]->pages[1];
    ASSERT_EQ(page.id, lib.notebooks[0]->pages[1]->id);
    StrokeList same; // the same strokes as new objects, as an undo gives them back
    for (const auto &stroke : page.strokes)
        same.push_back(std::make_shared<InkStroke>(*stroke));
    page.strokes = same;
    saveTo(store, loaded);
    EXPECT_EQ(namedFiles(dir, 1), namedFiles(dir, 0)) << "a save without a change of text wrote page files";
    EXPECT_EQ(core::files::readAll(dir + "/pages/" + olderForm), text);

    page.title = QStringLiteral("Otra");
    saveTo(store, loaded);
    const QStringList now = namedFiles(dir, 0);
    EXPECT_EQ(now[0], olderForm);
    EXPECT_NE(now[1], edited);
    EXPECT_EQ(wait(storeAt(dir)->load()).notebooks[0]->pages[1]->title, QStringLiteral("Otra"));
}

TEST(FileLibraryStore, CleanUpDeletesNothingWhenAManifestNamesAMissingFile)
{
    const QString dir = libraryDir(QStringLiteral("missing"));
    auto store = storeAt(dir);
    Library lib = sample(QStringLiteral("x"));
    saveTo(store, lib);
    const QString stale = namedFiles(dir, 0)[0];
    lib.notebooks[0]->pages[0]->recognizedText = QStringLiteral("otra");
    saveTo(store, lib); // slot 1 names a new file; slot 0 still names the stale one
    QFile::remove(dir + "/pages/" + namedFiles(dir, 1)[1]); // a file both name, deleted by hand

    // A save fails before its manifest: the next one looks at every file of
    // the folder for its clean-up (its own new page file goes with it).
    FileLibraryStore::setStepHookForTests([](int, FileLibraryStore::SaveStep, const QString &path) {
        if (path.contains(QLatin1String("manifest-")))
            throw IoError(QStringLiteral("falla a propósito"));
    });
    lib.displayName = QStringLiteral("falla");
    EXPECT_THROW(saveTo(store, lib), IoError);
    FileLibraryStore::setStepHookForTests({});
    lib.notebooks[0]->pages[0]->recognizedText = QStringLiteral("tercera");
    saveTo(store, lib); // no manifest names the stale file now, but slot 1 names a missing one
    EXPECT_TRUE(pageFiles(dir).contains(stale));
    EXPECT_EQ(pageFiles(dir).size(), 4);
}

struct EditCase {
    const char *name;
    std::function<void(Library &)> apply;
    int newFiles;
};

TEST(FileLibraryStore, EveryKindOfPageEditReachesTheDiskAndOnlyItsPageIsWritten)
{
    // Pages are edited in place, as the screens do, with nothing telling the store.
    const std::vector<EditCase> cases = {
        {"page text", [](Library &l) { l.notebooks[0]->pages[0]->recognizedText += "!"; }, 1},
        {"text box edited in place", [](Library &l) { l.notebooks[1]->pages[0]->textBoxes[0]->text = "otra"; }, 1},
        {"text box stroke added",
         [](Library &l) { l.notebooks[1]->pages[0]->textBoxes[0]->pending.push_back(stroke(1, 1)); }, 1},
        {"stroke list replaced", [](Library &l) { l.notebooks[0]->pages[1]->strokes.push_back(stroke(50, 50)); }, 1},
        {"stroke list of equal length replaced",
         [](Library &l) { l.notebooks[0]->pages[1]->strokes = {stroke(5, 5)}; }, 1},
        {"math data", [](Library &l) { l.notebooks[0]->pages[1]->math["latex"] = "x^2"; }, 1},
        {"paper", [](Library &l) { l.notebooks[0]->pages[1]->paper = PaperStyle::grid; }, 1},
        {"import status", [](Library &l) {
             l.notebooks[0]->pages[1]->pdfId = "1-1";
             l.notebooks[0]->pages[1]->pdfStatus = "error";
         }, 1},
        {"converted range", [](Library &l) { l.notebooks[0]->pages[0]->conversionStart = 2; }, 1},
        {"new page", [](Library &l) { l.notebooks[1]->pages.push_back(NotePage::fresh(2)); }, 1},
        {"page moved to another notebook",
         [](Library &l) {
             l.notebooks[1]->pages.push_back(l.notebooks[0]->pages.back());
             l.notebooks[0]->pages.pop_back();
         },
         0},
        {"notebook title only", [](Library &l) { l.notebooks[0]->title = "Física II"; }, 0},
        {"page replaced by an equal copy", [](Library &l) {
             l.notebooks[0]->pages[1] = l.notebooks[0]->pages[1]->clone();
         }, 0},
    };
    int n = 0;
    for (const EditCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Edited right after a save, and right after a load.
        for (const bool afterLoad : {false, true}) {
            SCOPED_TRACE(afterLoad ? "after a load" : "after a save");
            const QString dir = libraryDir(QStringLiteral("edit-%1").arg(n++));
            auto store = storeAt(dir);
            Library lib = sample(QStringLiteral("x"));
            saveTo(store, lib);
            if (afterLoad) {
                store = storeAt(dir);
                lib = wait(store->load());
            }
            const QStringList before = pageFiles(dir);
            c.apply(lib);
            saveTo(store, lib);
            int added = 0;
            for (const QString &name : pageFiles(dir))
                added += before.contains(name) ? 0 : 1;
            EXPECT_EQ(added, c.newFiles);
            EXPECT_EQ(documentOf(wait(storeAt(dir)->load())), documentOf(lib));
        }
    }
}

TEST(FileLibraryStore, EveryChangeAroundTheNotebooksReachesTheDisk)
{
    // Changed in place after a save; the next save must see each change,
    // also one that only reorders a map's keys or flips the sign of a zero.
    const std::vector<std::pair<const char *, std::function<void(Library &)>>> cases = {
        {"setting", [](Library &l) { l.displayName = QStringLiteral("otra"); }},
        {"map keys reordered", [](Library &l) {
             l.importChoices.erase("a");
             l.importChoices["a"] = "1";
         }},
        {"zero turned negative", [](Library &l) { l.studyPages["p"].as_object()["score"] = -0.0; }},
        {"nested value", [](Library &l) { l.studySets[0].as_object()["items"].as_array()[1] = "tres"; }},
        {"list grown", [](Library &l) { l.studySets.push_back(json::Object{{"id", "s-2"}, {"items", json::Array()}}); }},
        {"bookmark", [](Library &l) { l.notebooks[1]->bookmarks.append(l.notebooks[1]->pages[0]->id); }},
        {"study group of both notebooks", [](Library &l) {
             l.studyGroups.push_back(StudyGroup{"g-1", "Grupo", {l.notebooks[0]->id, l.notebooks[1]->id}});
         }},
        {"notebook moved into a new folder", [](Library &l) {
             l.folders.push_back(NotebookFolder{"f-1", "Carpeta", std::nullopt});
             l.notebooks[1]->folderId = QStringLiteral("f-1");
         }},
        {"transcript line", [](Library &l) { l.notebooks[0]->recordings[0].transcript[0].text = QStringLiteral("dos"); }},
    };
    int n = 0;
    for (const auto &[name, apply] : cases) {
        SCOPED_TRACE(name);
        const QString dir = libraryDir(QStringLiteral("around-%1").arg(n++));
        auto store = storeAt(dir);
        Library lib = sample(QStringLiteral("x"));
        lib.importChoices = json::parse(R"({"a":"1","b":"2"})").as_object();
        lib.studyPages = json::parse(R"({"p":{"score":0.0}})").as_object();
        lib.studySets = json::parse(R"([{"id":"s-1","items":["uno","dos"]}])").as_array();
        AudioRecording recording;
        recording.file = QStringLiteral("rec-1-1.m4a");
        recording.durationMs = 1000;
        recording.transcript = {{0, QStringLiteral("uno")}};
        lib.notebooks[0]->recordings = {recording};
        saveTo(store, lib);
        apply(lib);
        saveTo(store, lib);
        EXPECT_EQ(documentOf(wait(storeAt(dir)->load())), documentOf(lib));
    }
}

TEST(FileLibraryStore, ASaveToldWhichPagesChangedStillWritesEverythingPending)
{
    const QString dir = libraryDir(QStringLiteral("told"));
    auto store = storeAt(dir);
    Library lib = sample(QStringLiteral("x"));
    saveTo(store, lib);
    NotePage &a = *lib.notebooks[0]->pages[0];
    NotePage &b = *lib.notebooks[0]->pages[1];
    NotePage &c = *lib.notebooks[1]->pages[0];
    const auto saveTold = [&](const QSet<QString> &changed) { wait(store->save(lib, &changed)); };
    const auto onDisk = [&] { return documentOf(wait(storeAt(dir)->load())); };

    // The named page is saved as it was when the save was asked for.
    a.recognizedText = QStringLiteral("uno");
    const QSet<QString> first{a.id};
    QCoro::Task<void> saving = store->save(lib, &first);
    a.recognizedText = QStringLiteral("dos");
    c.textBoxes[0]->text = QStringLiteral("otra");
    wait(std::move(saving));
    const Library loaded = wait(storeAt(dir)->load());
    EXPECT_EQ(loaded.notebooks[0]->pages[0]->recognizedText, QStringLiteral("uno"));
    EXPECT_EQ(loaded.notebooks[1]->pages[0]->textBoxes[0]->text, QStringLiteral("caja"));
    saveTold({a.id, c.id});
    EXPECT_EQ(onDisk(), documentOf(lib));

    // A save that fails leaves its page pending: the next one writes it
    // though it names no page. ("pages" is a file for the failing save.)
    const QString pages = dir + QStringLiteral("/pages");
    ASSERT_TRUE(QDir().rename(pages, pages + QStringLiteral("-aside")));
    core::files::writeAtomic(pages, "not a folder");
    b.strokes.push_back(stroke(70, 70));
    EXPECT_ANY_THROW(saveTold({b.id}));
    ASSERT_TRUE(QFile::remove(pages));
    ASSERT_TRUE(QDir().rename(pages + QStringLiteral("-aside"), pages));
    saveTold({});
    EXPECT_EQ(onDisk(), documentOf(lib));

    // Pages added, removed or moved need not be named.
    lib.notebooks[1]->pages.push_back(NotePage::fresh(2));
    lib.notebooks[1]->pages.push_back(lib.notebooks[0]->pages.back());
    lib.notebooks[0]->pages.pop_back();
    saveTold({});
    EXPECT_EQ(onDisk(), documentOf(lib));
}

TEST(FileLibraryStore, AnInvalidLibraryFailsTheSaveAndWritesNothing)
{
    const QString dir = libraryDir(QStringLiteral("invalid"));
    auto store = storeAt(dir);
    Library lib = sample(QStringLiteral("x"));
    saveTo(store, lib);
    const QMap<QString, QByteArray> before = snapshot(dir);

    const std::vector<std::pair<const char *, std::function<void(Library &)>>> breaches = {
        {"page id used twice",
         [](Library &l) { l.notebooks[1]->pages.push_back(l.notebooks[0]->pages[0]->clone()); }},
        {"folder that does not exist", [](Library &l) { l.notebooks[0]->folderId = "404-1"; }},
        // Only the records around an unchanged notebook change: its later
        // pages' ids still count.
        {"folder with the id of a later page",
         [](Library &l) { l.folders.push_back(NotebookFolder{l.notebooks[0]->pages[1]->id, "Carpeta", std::nullopt}); }},
        {"study group with the id of a later page",
         [](Library &l) { l.studyGroups.push_back(StudyGroup{l.notebooks[0]->pages[1]->id, "Grupo", {}}); }},
        {"later page's id used again in another notebook",
         [](Library &l) { l.notebooks[1]->pages.push_back(l.notebooks[0]->pages[1]->clone()); }},
        {"changed page with an empty stroke", [](Library &l) {
             auto s = std::make_shared<InkStroke>();
             s->width = 2;
             l.notebooks[0]->pages[0]->strokes.push_back(s);
         }},
    };
    for (const auto &[name, breach] : breaches) {
        SCOPED_TRACE(name);
        Library broken = lib.clone();
        breach(broken);
        EXPECT_THROW(saveTo(store, broken), FormatError);
        EXPECT_EQ(snapshot(dir), before);
        EXPECT_EQ(store->sequence(), 1);
    }
    // The store is still sound: the next save takes the next slot and sequence.
    saveTo(store, lib);
    EXPECT_EQ(store->slot(), 1);
    EXPECT_EQ(store->sequence(), 2);
}

// A value nested `levels` deep: lists around a number.
json::Value nested(int levels)
{
    json::Value v = 1;
    for (int i = 0; i < levels; ++i)
        v = json::Array{std::move(v)};
    return v;
}

TEST(FileLibraryStore, ANumberBeyondTheLargestDoubleLoadsAndSavesBack)
{
    // Values kept as they came (study sets, page math) may hold 1e999 from
    // outside; reading it must not make every later save fail.
    const QString dir = libraryDir(QStringLiteral("beyond-double"));
    {
        auto store = storeAt(dir);
        Library lib = sample(QStringLiteral("x"));
        saveTo(store, lib);
    }
    QByteArray manifest = core::files::readAll(manifestPath(dir, 0));
    ASSERT_TRUE(manifest.contains("\"studySets\":[]"));
    manifest.replace("\"studySets\":[]", "\"studySets\":[{\"id\":\"s1\",\"score\":1e999,\"low\":[-1e999]}]");
    core::files::writeAtomic(manifestPath(dir, 0), manifest);
    const QString pagePath = dir + "/pages/" + namedFiles(dir, 0).first();
    core::files::writeAtomic(pagePath, "{\"math\":{\"limit\":1e999}," + core::files::readAll(pagePath).mid(1));

    auto store = storeAt(dir);
    Library lib = wait(store->load());
    ASSERT_FALSE(store->readError());
    lib.displayName = QStringLiteral("editado");
    saveTo(store, lib);

    const Library back = wait(storeAt(dir)->load());
    EXPECT_EQ(back.displayName, QStringLiteral("editado"));
    ASSERT_EQ(back.studySets.size(), 1u);
    EXPECT_EQ(back.studySets[0].at("score").as_double(), INFINITY);
    EXPECT_EQ(back.studySets[0].at("low").at(0).as_double(), -INFINITY);
    EXPECT_EQ(back.notebooks[0]->pages[0]->math.at("limit").as_double(), INFINITY);
}

TEST(FileLibraryStore, NestingUpToTheReadersLimitSavesAndReloadsAndDeeperIsRefused)
{
    // The library's own values sit two levels down in a manifest (manifest,
    // library) and page math one level down in its page file.
    const struct {
        const char *name;
        int fileLevels;
        std::function<void(Library &, int)> nest;
    } places[] = {
        {"study sets in the manifest", json::kMaxDepth,
         [](Library &l, int fileLevels) {
             json::Object set;
             set["deep"] = nested(fileLevels - 4); // manifest, library, list, set
             l.studySets = json::Array{std::move(set)};
         }},
        {"page math in its page file", json::kMaxDepth,
         [](Library &l, int fileLevels) {
             l.notebooks[0]->pages[0]->math = json::Object{{"deep", nested(fileLevels - 2)}}; // page, math
         }},
    };
    int n = 0;
    for (const auto &place : places) {
        SCOPED_TRACE(place.name);
        const QString dir = libraryDir(QStringLiteral("depth-%1").arg(n++));
        auto store = storeAt(dir);
        Library lib = sample(QStringLiteral("x"));
        place.nest(lib, place.fileLevels);
        // (The library document with its pages inline is deeper than any of its files.)
        const auto sameContent = [](const Library &a, const Library &b) {
            return a.studySets == b.studySets && a.notebooks[0]->pages[0]->math == b.notebooks[0]->pages[0]->math;
        };
        saveTo(store, lib);
        const Library back = wait(storeAt(dir)->load());
        EXPECT_TRUE(sameContent(back, lib));

        const QMap<QString, QByteArray> before = snapshot(dir);
        place.nest(lib, place.fileLevels + 1);
        EXPECT_THROW(saveTo(store, lib), core::Error);
        EXPECT_TRUE(snapshot(dir) == before) << "the refused save wrote files";
        EXPECT_TRUE(sameContent(wait(storeAt(dir)->load()), back));
    }
}

TEST(FileLibraryStore, AManifestWithARepeatedKeyIsUnreadable)
{
    // A second "notebooks" at the end must not read as an empty library.
    const QString dir = libraryDir(QStringLiteral("repeated-key"));
    makeTwoSlots(dir);
    QByteArray manifest = core::files::readAll(manifestPath(dir, 1));
    ASSERT_TRUE(manifest.endsWith("}}"));
    manifest.insert(manifest.size() - 2, ",\"notebooks\":[]");
    core::files::writeAtomic(manifestPath(dir, 1), manifest);

    auto store = storeAt(dir);
    const Library lib = wait(store->load());
    EXPECT_TRUE(store->readError());
    EXPECT_EQ(lib.displayName, QStringLiteral("slot0"));
    EXPECT_EQ(lib.notebooks.size(), 2u);
}

TEST(FileLibraryStore, SavesRunOneAtATimeInTheOrderAsked)
{
    const QString dir = libraryDir(QStringLiteral("serial"));
    auto store = storeAt(dir);
    Library lib = sample(QStringLiteral("a"));
    Library broken = sample(QStringLiteral("broken"));
    broken.notebooks[0]->folderId = QStringLiteral("404-1");

    // Each save takes its library as it is when asked; a failure in the middle stops nothing.
    auto out = std::make_shared<std::vector<QString>>();
    auto track = [out](QCoro::Task<void> t, QString name) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
            out->push_back(name);
        } catch (...) {
            out->push_back(name + "!");
        }
    };
    std::vector<QCoro::Task<void>> tasks;
    tasks.push_back(track(store->save(lib), "a"));
    lib.displayName = QStringLiteral("b");
    lib.notebooks[0]->pages[0]->recognizedText = QStringLiteral("b");
    tasks.push_back(track(store->save(broken), "broken"));
    tasks.push_back(track(store->save(lib), "b"));
    lib.displayName = QStringLiteral("c");
    tasks.push_back(track(store->save(lib), "c"));
    lib.displayName = QStringLiteral("not saved");
    ASSERT_TRUE(test_env::waitUntil([&] { return out->size() == 4; }, 30000));
    EXPECT_EQ(*out, (std::vector<QString>{"a", "broken!", "b", "c"}));
    EXPECT_EQ(store->sequence(), 3);
    const Library loaded = wait(storeAt(dir)->load());
    EXPECT_EQ(loaded.displayName, QStringLiteral("c"));
    EXPECT_EQ(loaded.notebooks[0]->pages[0]->recognizedText, QStringLiteral("b"));
}

TEST(FileLibraryStore, ClosingLetsTheSaveBeingWrittenFinishAndFailsEveryLaterOne)
{
    const QString dir = libraryDir(QStringLiteral("close"));
    auto store = storeAt(dir);
    (void)wait(store->load());
    Library lib = sample(QStringLiteral("a"));
    auto out = std::make_shared<std::vector<QString>>();
    auto track = [out](QCoro::Task<void> t, QString name) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
            out->push_back(name);
        } catch (const IoError &) {
            out->push_back(name + "!");
        }
    };
    // "a" is being written when the store closes; "b" waits for its turn.
    std::vector<QCoro::Task<void>> tasks;
    tasks.push_back(track(store->save(lib), "a"));
    lib.displayName = QStringLiteral("b");
    tasks.push_back(track(store->save(lib), "b"));
    store->close();
    EXPECT_TRUE(store->closed());
    const QMap<QString, QByteArray> atClose = snapshot(dir);
    EXPECT_EQ(wait(storeAt(dir)->load()).displayName, QStringLiteral("a"));

    ASSERT_TRUE(test_env::waitUntil([&] { return out->size() == 2; }));
    EXPECT_EQ(*out, (std::vector<QString>{"a", "b!"}));
    lib.displayName = QStringLiteral("c");
    tasks.push_back(track(store->save(lib), "c"));
    tasks.push_back(track([](std::shared_ptr<FileLibraryStore> s) -> QCoro::Task<void> { (void)co_await s->load(); }(store),
                          "load"));
    ASSERT_TRUE(test_env::waitUntil([&] { return out->size() == 4; }));
    EXPECT_EQ(*out, (std::vector<QString>{"a", "b!", "c!", "load!"}));
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(snapshot(dir), atClose);
}

// ---- a writer killed at random moments ---------------------------------------

// Built beside this test program.
QString childProgram() { return QCoreApplication::applicationDirPath() + QStringLiteral("/store_child"); }

// The child prints "saving N" before each save of state N and "saved N" after it.
struct ChildLog {
    int lastSaving = -1;
    int lastSaved = -1;
};
ChildLog parseLog(const QByteArray &out)
{
    ChildLog log;
    for (const QByteArray &line : out.split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() != 2)
            continue;
        if (parts[0] == "saving")
            log.lastSaving = parts[1].toInt();
        else if (parts[0] == "saved")
            log.lastSaved = parts[1].toInt();
    }
    return log;
}

// Every part of the library belongs to the child's state `state` (0: none saved yet).
void expectWholeChildState(const Library &lib, int state)
{
    if (state == 0) {
        EXPECT_TRUE(lib.notebooks.empty());
        return;
    }
    ASSERT_EQ(lib.notebooks.size(), 3u);
    EXPECT_EQ(int(lib.notebooks[0]->pages.size()), 1 + state % 5);
    for (const NotePagePtr &page : lib.notebooks[0]->pages)
        EXPECT_EQ(page->recognizedText, QStringLiteral("estado %1").arg(state));
    EXPECT_EQ(int(lib.notebooks[1]->pages[0]->strokes.size()), state % 7);
    EXPECT_EQ(lib.notebooks[2]->pages[0]->recognizedText, QStringLiteral("sin cambios"));
    ASSERT_EQ(lib.studySets.size(), state % 2 ? 2u : 1u);
    for (const json::Value &set : lib.studySets) {
        EXPECT_EQ(set.at("state"), state);
        EXPECT_EQ(json::qstr(set.at("text").as_string()), QStringLiteral("estado %1 ").arg(state).repeated(200));
    }
    EXPECT_EQ(lib.reviewCards.at(QStringLiteral("c%1").arg(state % 300).toStdString()), state);
    EXPECT_EQ(lib.reviewCards.size(), size_t(std::min(state, 300)));
    EXPECT_TRUE(lib.studyPages.contains("fijo"));
}

TEST(FileLibraryStore, ALoadAfterTheWriterIsKilledGivesOneWholeSavedState)
{
    ASSERT_TRUE(QFileInfo::exists(childProgram())) << childProgram().toStdString();
    const QString home = test_env::freshDir(QStringLiteral("crash-home"));
    const QString dir = home + QStringLiteral("/library");
    QRandomGenerator random(20240611);
    int committed = 0; // the state on disk before each run (0: none yet)
    int killedMidSave = 0;

    for (int run = 0; run < 50; ++run) {
        SCOPED_TRACE(run);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VELORA_HOME"), home);
        child.setProcessEnvironment(env);
        child.start(childProgram(), {QStringLiteral("loop")});
        ASSERT_TRUE(child.waitForStarted());
        // Kill once the child has started saving, at a random moment after that.
        ASSERT_TRUE(test_env::waitUntil([&] { return child.bytesAvailable() > 0 || child.state() != QProcess::Running; }, 20000));
        QThread::usleep(random.bounded(150000));
        ::kill(pid_t(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(10000));
        const ChildLog log = parseLog(child.readAllStandardOutput());
        ASSERT_GE(log.lastSaving, 1) << child.readAllStandardError().toStdString();
        if (log.lastSaving != log.lastSaved)
            ++killedMidSave;
        // The killed writer left its lock behind; the load takes it over.
        EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral(".lock")));

        auto store = storeAt(dir);
        Library lib;
        ASSERT_NO_THROW(lib = wait(store->load()));
        const int state = lib.displayName.toInt();
        const int lastDone = log.lastSaved >= 0 ? log.lastSaved : committed;
        EXPECT_TRUE(state == lastDone || state == log.lastSaving)
            << "state " << state << " last saved " << lastDone << " saving " << log.lastSaving;
        EXPECT_FALSE(store->readError());
        committed = state;
        expectWholeChildState(lib, state);
    }
    // The kills must have hit saves in progress, not only the pauses between them.
    EXPECT_GT(killedMidSave, 5);
}


// A library of many pages, so the page files are read as many pieces of pooled work.
Library manyPages(int notebooks, int pagesEach)
{
    Library lib;
    for (int n = 0; n < notebooks; ++n) {
        NotebookPtr book = Notebook::fresh(QStringLiteral("Cuaderno %1").arg(n), 0xFF3366AA, std::nullopt);
        book->pages.clear();
        for (int p = 0; p < pagesEach; ++p) {
            NotePagePtr page = NotePage::fresh(p + 1);
            page->recognizedText = QStringLiteral("página %1.%2").arg(n).arg(p);
            page->strokes = {stroke(p, n)};
            book->pages.push_back(page);
        }
        lib.notebooks.push_back(book);
    }
    return lib;
}

// Bytes this process has read through read calls so far, from the kernel's count.
qint64 bytesReadByProcess()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

// A library that has been saved twice has both slots, which name mostly the
// same page files: a load reads each of those files once, not once a slot.
TEST(FileLibraryStore, APageFileThatBothSlotsNameIsReadOnce)
{
    const QString dir = libraryDir(QStringLiteral("read-once"));
    Library lib = manyPages(4, 10);
    for (const NotebookPtr &book : lib.notebooks)
        for (const NotePagePtr &page : book->pages) {
            auto line = std::make_shared<InkStroke>(*stroke(1, 1));
            for (int i = 0; i < 3000; ++i) {
                line->points.push_back(QPointF(i % 500, i / 7.0));
                line->times.push_back(1016 + i);
                line->pressures.push_back(0.5);
            }
            page->strokes.push_back(line);
        }
    auto writer = storeAt(dir);
    saveTo(writer, lib);
    lib.notebooks[0]->pages[0]->recognizedText = QStringLiteral("cambiado");
    saveTo(writer, lib);
    qint64 pageBytes = 0;
    for (const QString &name : pageFiles(dir))
        pageBytes += QFileInfo(dir + "/pages/" + name).size();
    const qint64 manifestBytes = QFileInfo(manifestPath(dir, 0)).size() + QFileInfo(manifestPath(dir, 1)).size();
    ASSERT_GT(pageBytes, 40 * 30000); // the pages are most of what there is to read

    const qint64 before = bytesReadByProcess();
    ASSERT_GE(before, 0) << "no read count in /proc/self/io";
    auto store = storeAt(dir);
    const Library loaded = wait(store->load());
    const qint64 read = bytesReadByProcess() - before;
    EXPECT_FALSE(store->readError());
    EXPECT_EQ(documentOf(loaded), documentOf(lib));
    EXPECT_GE(read, pageBytes);
    EXPECT_LT(read, pageBytes + manifestBytes + pageBytes / 10);
}

// The load runs on a pooled worker; it must finish even when the pool has a single thread,
// as it has on a machine with one processor: in this process with the pool cut to one
// thread, and in a program pinned to one processor.
TEST(FileLibraryStore, ALoadFinishesWithASinglePoolThread)
{
    const QString dir = libraryDir(QStringLiteral("one-thread"));
    Library lib = manyPages(6, 20);
    saveTo(storeAt(dir), lib);

    QThreadPool *pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    Library loaded;
    EXPECT_NO_THROW(loaded = wait(storeAt(dir)->load(), 20000));
    pool->setMaxThreadCount(threads);
    ASSERT_EQ(loaded.notebooks.size(), 6u);
    for (int n = 0; n < 6; ++n) {
        ASSERT_EQ(loaded.notebooks[n]->pages.size(), 20u);
        EXPECT_EQ(loaded.notebooks[n]->pages[19]->recognizedText, QStringLiteral("página %1.19").arg(n));
    }

    // The same library read by a program that may run on one processor only.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    int cpu = 0;
    while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &allowed))
        ++cpu;
    ASSERT_LT(cpu, CPU_SETSIZE);
    const QString home = QFileInfo(dir).path();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELORA_HOME"), home);
    child.setProcessEnvironment(env);
    child.setChildProcessModifier([cpu] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        sched_setaffinity(0, sizeof one, &one);
    });
    child.start(childProgram(), {QStringLiteral("count")});
    ASSERT_TRUE(child.waitForStarted());
    const bool finished = child.waitForFinished(30000);
    if (!finished)
        child.kill();
    ASSERT_TRUE(finished) << "the pinned program did not finish its load";
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
    EXPECT_EQ(child.readAllStandardOutput().trimmed(), QByteArray("pages 120"));
}

// ---- study records in files of their own -------------------------------------

QStringList studyFiles(const QString &dir)
{
    return QDir(dir + QStringLiteral("/study")).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// The chunk files a manifest names for one study record, through its list files.
QStringList chunksOf(const QString &dir, int slot, std::string_view record)
{
    QStringList names;
    const json::Object manifest = readManifest(dir, slot);
    for (const json::Value &list : manifest.at("study").at("lists").as_array()) {
        const json::Object l =
            json::parse(core::files::readAll(dir + "/study/" + json::qstr(list.as_string()))).as_object();
        if (l.at("record").as_string() == record)
            for (const json::Value &v : l.at("chunks").as_array())
                names << json::qstr(v.as_string());
    }
    return names;
}

// Names in `after` that `before` lacks, by their prefix ("study-", "list-", "text-").
QMap<QString, int> addedByKind(const QStringList &before, const QStringList &after)
{
    QMap<QString, int> out;
    for (const QString &name : after)
        if (!before.contains(name))
            ++out[name.left(name.indexOf(u'-') + 1)];
    return out;
}

void expectSameStudy(const Library &got, const Library &want)
{
    const json::Object a = got.toJson();
    const json::Object b = want.toJson();
    for (const char *key : kStudyKeys) {
        SCOPED_TRACE(key);
        ASSERT_EQ(a.contains(key), b.contains(key));
        if (b.contains(key))
            EXPECT_EQ(json::write(a.at(key)), json::write(b.at(key)));
    }
    EXPECT_EQ(documentOf(got), documentOf(want));
}

TEST(FileLibraryStore, StudyRecordsInAnOlderManifestOpenAndMoveToFilesOfTheirOwnLosingNothing)
{
    const QString dir = libraryDir(QStringLiteral("older-study"));
    Library lib = sample(QStringLiteral("x"));
    {
        auto store = storeAt(dir);
        saveTo(store, lib);
    }
    // The manifest as versions before study files wrote it: every record inline.
    addStudy(lib);
    json::Object manifest = readManifest(dir, 0);
    const json::Object document = lib.toJson();
    for (const char *key : kStudyKeys)
        manifest["library"].as_object()[key] = document.at(key);
    writeManifest(dir, 0, manifest);

    auto store = storeAt(dir);
    Library loaded = wait(store->load());
    ASSERT_FALSE(store->readError());
    expectSameStudy(loaded, lib);

    saveTo(store, loaded);
    const json::Object moved = readManifest(dir, 1);
    EXPECT_EQ(moved.at("storageVersion"), 4);
    EXPECT_TRUE(moved.at("library").at("studySets").as_array().empty());
    EXPECT_TRUE(moved.at("library").at("studyPages").as_object().empty());
    // The page's text is kept once, however many records hold it.
    const QStringList files = studyFiles(dir);
    const QStringList texts = files.filter(QRegularExpression(QStringLiteral("^text-")));
    ASSERT_EQ(texts.size(), 1);
    EXPECT_EQ(core::files::readAll(dir + "/study/" + texts[0]),
              QStringLiteral("La célula es la unidad básica de la vida. ").repeated(40).toUtf8());
    expectSameStudy(wait(storeAt(dir)->load()), lib);

    // Saves that change no study record write no study file; one changed set writes one chunk.
    const QMap<QString, QByteArray> study = snapshot(dir + "/study");
    loaded.displayName = QStringLiteral("otro nombre");
    saveTo(store, loaded);
    loaded.notebooks[0]->pages[0]->recognizedText = QStringLiteral("editada");
    const QSet<QString> changed{loaded.notebooks[0]->pages[0]->id};
    wait(store->save(loaded, &changed));
    EXPECT_EQ(snapshot(dir + "/study"), study);
    loaded.studySets[1].as_object()["note"] = "cambiada";
    saveTo(store, loaded);
    const QMap<QString, int> added = addedByKind(files, studyFiles(dir));
    EXPECT_EQ(added, (QMap<QString, int>{{"study-", 1}, {"list-", 1}}));
    saveTo(store, loaded); // the chunk no manifest names any more is gone
    EXPECT_EQ(studyFiles(dir).size(), files.size());
    // and so is the page file of the page's text before its edit.
    EXPECT_EQ(pageFiles(dir).size(), 3u);
    expectSameStudy(wait(storeAt(dir)->load()), loaded);
}

TEST(FileLibraryStore, AMissingOrDamagedStudyFileFailsItsManifestAndTheOtherSlotIsRead)
{
    const struct {
        const char *name;
        const char *kind; // the file of that kind only the second manifest names
        std::function<void(const QString &)> damage;
    } cases[] = {
        {"chunk missing", "study-", [](const QString &path) { QFile::remove(path); }},
        {"chunk cut short", "study-", [](const QString &path) { core::files::writeAtomic(path, core::files::readAll(path).chopped(2)); }},
        {"list missing", "list-", [](const QString &path) { QFile::remove(path); }},
        {"list cut short", "list-", [](const QString &path) { core::files::writeAtomic(path, core::files::readAll(path).chopped(2)); }},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir = libraryDir(QStringLiteral("damaged-study-%1").arg(n++));
        Library lib = sample(QStringLiteral("primero"));
        addStudy(lib);
        auto store = storeAt(dir);
        saveTo(store, lib);
        const Library first = lib;
        const QStringList firstFiles = studyFiles(dir);
        lib.studySets.push_back(json::Object{{"id", "set-3"}});
        lib.displayName = QStringLiteral("segundo");
        saveTo(store, lib);
        store->close();
        QStringList secondOnly;
        for (const QString &name : studyFiles(dir))
            if (!firstFiles.contains(name) && name.startsWith(QLatin1String(c.kind)))
                secondOnly << name;
        ASSERT_EQ(secondOnly.size(), 1);
        c.damage(dir + "/study/" + secondOnly[0]);

        auto again = storeAt(dir);
        const Library loaded = wait(again->load());
        EXPECT_TRUE(again->readError());
        EXPECT_EQ(loaded.displayName, QStringLiteral("primero"));
        expectSameStudy(loaded, first);
    }
}

// A second program on a library this one holds writes nothing and says why;
// once this one closes the library, the next program opens and saves it.
TEST(FileLibraryStore, ASecondProgramOnAHeldLibraryWritesNothingAndSaysWhy)
{
    ASSERT_TRUE(QFileInfo::exists(childProgram())) << childProgram().toStdString();
    const QString home = test_env::freshDir(QStringLiteral("held-home"));
    const QString dir = home + QStringLiteral("/library");
    auto store = storeAt(dir);
    (void)wait(store->load());
    Library lib = sample(QStringLiteral("primero"));
    saveTo(store, lib);
    const QMap<QString, QByteArray> before = snapshot(dir);

    const auto runChild = [&](const QStringList &args) {
        auto child = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VELORA_HOME"), home);
        child->setProcessEnvironment(env);
        child->start(childProgram(), args);
        EXPECT_TRUE(child->waitForFinished(30000));
        return child;
    };
    for (const QStringList &args : {QStringList{QStringLiteral("quit"), QStringLiteral("segundo")},
                                    QStringList{QStringLiteral("loop")}}) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        const auto child = runChild(args);
        EXPECT_EQ(child->exitCode(), 3);
        EXPECT_TRUE(QString::fromUtf8(child->readAllStandardError()).contains(LibraryInUseError::sentence));
        EXPECT_EQ(snapshot(dir), before);
    }
    // A save of this program still goes through.
    lib.displayName = QStringLiteral("sigue");
    saveTo(store, lib);

    store->close();
    const auto child = runChild({QStringLiteral("quit"), QStringLiteral("segundo")});
    EXPECT_EQ(child->exitCode(), 0) << child->readAllStandardError().toStdString();
    EXPECT_EQ(wait(storeAt(dir)->load()).displayName, QStringLiteral("segundo"));
}


// Every page and study file that a manifest of the folder names, the list
// files through which it names its study files included.
QSet<QString> namedByManifests(const QString &dir)
{
    QSet<QString> names;
    for (int slot = 0; slot < 2; ++slot) {
        if (!QFileInfo::exists(manifestPath(dir, slot)))
            continue;
        for (const QString &page : namedFiles(dir, slot))
            names.insert(page);
        const json::Object manifest = readManifest(dir, slot);
        if (!manifest.contains("study"))
            continue;
        for (const json::Value &list : manifest.at("study").at("lists").as_array()) {
            const QString name = json::qstr(list.as_string());
            names.insert(name);
            const json::Object l = json::parse(core::files::readAll(dir + "/study/" + name)).as_object();
            for (const char *key : {"chunks", "texts"})
                for (const json::Value &v : l.at(key).as_array())
                    names.insert(json::qstr(v.as_string()));
        }
    }
    return names;
}

// Page and study files that no manifest names (temporary files of cut-off writes aside).
QStringList unnamedFiles(const QString &dir)
{
    const QSet<QString> named = namedByManifests(dir);
    QStringList out;
    for (const QString &folder : {QStringLiteral("/pages"), QStringLiteral("/study")})
        for (const QString &name : QDir(dir + folder).entryList(QDir::Files | QDir::Hidden))
            if (!name.endsWith(QLatin1String(".tmp")) && !named.contains(name))
                out << name;
    return out;
}

void copyFolder(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(path);
        if (QFileInfo(path).isDir())
            QDir().mkpath(target);
        else
            ASSERT_TRUE(QFile::copy(path, target)) << target.toStdString();
    }
}

// A save cut off before each of its steps in turn, by the end of its program
// (a child killed there) or by a failure in this one, leaves a library that
// opens with either the old or the new content, whole; the next save after
// it leaves no file behind that no manifest names.
TEST(FileLibraryStore, ASaveCutOffBeforeEachOfItsStepsLeavesTheOldOrTheNewLibraryWhole)
{
    ASSERT_TRUE(QFileInfo::exists(childProgram())) << childProgram().toStdString();
    const auto runChild = [](const QString &home, int at) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VELORA_HOME"), home);
        child.setProcessEnvironment(env);
        child.start(childProgram(), {QStringLiteral("crash"), QString::number(at)});
        EXPECT_TRUE(child.waitForFinished(30000));
        return std::make_pair(child.exitCode(), parseLog(child.readAllStandardOutput()));
    };

    // The library at state 2 of the child, saved twice so that both slots are in use.
    const QString start = test_env::freshDir(QStringLiteral("steps-start"));
    for (int state = 1; state <= 2; ++state)
        ASSERT_EQ(runChild(start, 1000000).second.lastSaved, state);

    // Killed: the child saves state 3 and ends before step `at`.
    int steps = 0;
    std::set<int> outcomes;
    for (int at = 1; at < 200; ++at) {
        SCOPED_TRACE(at);
        const QString home = test_env::freshDir(QStringLiteral("steps-kill-%1").arg(at));
        copyFolder(start + "/library", home + "/library");
        const auto [code, log] = runChild(home, at);
        if (log.lastSaved == 3) { // the save has fewer steps
            EXPECT_EQ(code, 0);
            break;
        }
        ASSERT_EQ(code, 9);
        steps = at;
        auto store = storeAt(home + "/library");
        Library lib;
        ASSERT_NO_THROW(lib = wait(store->load()));
        EXPECT_FALSE(store->readError());
        const int state = lib.displayName.toInt();
        EXPECT_TRUE(state == 2 || state == 3) << state;
        outcomes.insert(state);
        expectWholeChildState(lib, state);
        lib.displayName = QStringLiteral("7");
        saveTo(store, lib);
        EXPECT_EQ(unnamedFiles(home + "/library"), QStringList());
    }
    // Pages, study chunks, texts and lists, the manifest and the clean-up:
    // the save has many steps, and being cut off before the manifest gives
    // the old library, after it the new one.
    EXPECT_GE(steps, 8);
    EXPECT_EQ(outcomes, (std::set<int>{2, 3}));

    // Failed: a save in this program fails at step `at`; then the same store saves again.
    const QString startDir = libraryDir(QStringLiteral("steps-fail-start"));
    Library old = sample(QStringLiteral("viejo"));
    addStudy(old);
    {
        auto store = storeAt(startDir);
        saveTo(store, old);
        old.displayName = QStringLiteral("viejo 2");
        saveTo(store, old);
    }
    const QByteArray oldDoc = documentOf(old);
    int failed = 0;
    for (int at = 1; at < 200; ++at) {
        SCOPED_TRACE(at);
        const QString dir = test_env::freshDir(QStringLiteral("steps-fail-%1").arg(at)) + "/library";
        copyFolder(startDir, dir);
        auto store = storeAt(dir);
        Library lib = wait(store->load());
        // Pages removed, added and changed, a set changed and one added, a page slot and review states.
        lib.notebooks[0]->pages.pop_back();
        lib.notebooks[1]->pages.push_back(NotePage::fresh(2));
        lib.notebooks[1]->pages[0]->recognizedText = QStringLiteral("nueva");
        lib.studySets[0].as_object()["note"] = "cambiada";
        lib.studySets.push_back(json::Object{{"id", "set-3"}, {"text", json::val(QStringLiteral("otra ").repeated(300))}});
        lib.studyPages["otra"] = json::Object{{"signature", "s2"}};
        lib.reviewCards.erase("card-7");
        lib.displayName = QStringLiteral("nuevo");
        const QByteArray newDoc = documentOf(lib);

        bool hit = false;
        FileLibraryStore::setStepHookForTests([&](int step, FileLibraryStore::SaveStep, const QString &) {
            if (step == at) {
                hit = true;
                throw IoError(QStringLiteral("falla a propósito"));
            }
        });
        bool threw = false;
        try {
            saveTo(store, lib);
        } catch (const IoError &) {
            threw = true;
        }
        FileLibraryStore::setStepHookForTests({});
        if (!hit)
            break;
        ++failed;
        // A failure in the clean-up does not fail the save; any other does.
        const QByteArray onDisk = documentOf(wait(storeAt(dir)->load()));
        EXPECT_TRUE(onDisk == (threw ? oldDoc : newDoc)) << onDisk.left(200).toStdString();
        saveTo(store, lib);
        EXPECT_EQ(documentOf(wait(storeAt(dir)->load())), newDoc);
        EXPECT_EQ(unnamedFiles(dir), QStringList());
    }
    EXPECT_GE(failed, 8);
}

// A manifest written by the version before list files, naming every study
// chunk and text itself, opens as it is, loses nothing, and its first save
// keeps every chunk file and adds only list files.
TEST(FileLibraryStore, AManifestThatNamesEveryStudyFileItselfOpensLosingNothingAndKeepsItsChunks)
{
    const QString dir = libraryDir(QStringLiteral("study-v3"));
    Library lib = sample(QStringLiteral("x"));
    addStudy(lib);
    {
        auto store = storeAt(dir);
        saveTo(store, lib);
    }
    // The study section in that form.
    json::Object manifest = readManifest(dir, 0);
    json::Object files;
    json::Array texts;
    for (const json::Value &list : manifest.at("study").at("lists").as_array()) {
        const QString name = json::qstr(list.as_string());
        const json::Object l = json::parse(core::files::readAll(dir + "/study/" + name)).as_object();
        json::Value &chunks = files[l.at("record").as_string()];
        if (chunks.is_null())
            chunks = json::Array();
        for (const json::Value &v : l.at("chunks").as_array())
            chunks.as_array().push_back(v);
        for (const json::Value &v : l.at("texts").as_array())
            texts.push_back(v);
        ASSERT_TRUE(QFile::remove(dir + "/study/" + name));
    }
    manifest["storageVersion"] = 3;
    manifest["study"] = json::Object{{"files", std::move(files)}, {"texts", std::move(texts)}};
    writeManifest(dir, 0, manifest);
    const QStringList before = studyFiles(dir);

    auto store = storeAt(dir);
    Library loaded = wait(store->load());
    ASSERT_FALSE(store->readError());
    expectSameStudy(loaded, lib);
    saveTo(store, loaded);
    EXPECT_EQ(readManifest(dir, 1).at("storageVersion"), 4);
    const QStringList after = studyFiles(dir);
    for (const QString &name : before)
        EXPECT_TRUE(after.contains(name)) << name.toStdString();
    const QMap<QString, int> added = addedByKind(before, after);
    EXPECT_EQ(added.keys(), QStringList{QStringLiteral("list-")});
    expectSameStudy(wait(storeAt(dir)->load()), lib);
    // Either slot alone opens the same library.
    QFile::remove(manifestPath(dir, 1));
    expectSameStudy(wait(storeAt(dir)->load()), lib);
}

// Many study records: the manifest names a few list files, and a save told
// which entries changed writes one chunk and one list file per changed entry,
// whatever the number of records; an entry it is not told of is not compared.
TEST(FileLibraryStore, ASaveToldWhichStudyEntriesChangedWritesOnlyTheirChunksAndLists)
{
    const QString dir = libraryDir(QStringLiteral("study-told"));
    Library lib = sample(QStringLiteral("x"));
    addStudy(lib);
    for (int i = 0; i < 600; ++i)
        lib.studyPages[QStringLiteral("p%1").arg(i).toStdString()] = json::Object{{"signature", i}};
    auto store = storeAt(dir);
    saveTo(store, lib);
    const json::Object manifest = readManifest(dir, 0);
    const size_t lists = manifest.at("study").at("lists").as_array().size();
    // Runs of about 64 chunks (at most 256), one list file each.
    EXPECT_GE(lists, 5u);
    EXPECT_LE(lists, 40u);
    EXPECT_LT(json::write(manifest.at("study")).size(), 40 * 50u);
    EXPECT_EQ(chunksOf(dir, 0, "studyPages").size(), 601);

    const QSet<QString> noPages;
    const struct {
        const char *name;
        std::function<void(Library &, storage_study::Changes &)> change;
        QMap<QString, int> added;
    } cases[] = {
        {"a set", [](Library &l, storage_study::Changes &c) {
             l.studySets[1].as_object()["note"] = "otra";
             c.mark("studySets", QStringLiteral("set-2"));
         }, {{"study-", 1}, {"list-", 1}}},
        {"a page slot and a link", [](Library &l, storage_study::Changes &c) {
             l.studyPages["p321"].as_object()["signature"] = "nueva";
             l.studyLinks["k2"] = json::Object{{"links", json::Array()}};
             c.mark("studyPages", QStringLiteral("p321"));
             c.mark("studyLinks", QStringLiteral("k2"));
         }, {{"study-", 2}, {"list-", 2}}},
        {"a review state", [](Library &l, storage_study::Changes &c) {
             l.reviewCards["card-3"].as_object()["n"] = 99;
             c.mark("reviewCards", QStringLiteral("card-3")); // kept in runs: the whole record is compared
         }, {{"study-", 1}, {"list-", 1}}},
        {"a page slot removed", [](Library &l, storage_study::Changes &c) {
             l.studyPages.stable_erase("p77");
             c.mark("studyPages", QStringLiteral("p77"));
         }, {{"list-", 1}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList before = studyFiles(dir);
        storage_study::Changes changes;
        c.change(lib, changes);
        wait(store->save(lib, &noPages, &changes));
        // (The file the other slot named is still there: compare with what this save added.)
        EXPECT_EQ(addedByKind(before, studyFiles(dir)), c.added);
        expectSameStudy(wait(storeAt(dir)->load()), lib);
    }

    // An entry changed but not told of is taken as the last save took it;
    // a save that names no pages compares everything.
    const test_env::ScopedEnv untoldAllowed("VELORA_CHECK_TOLD_SAVES", QString());
    lib.studySets[0].as_object()["note"] = "sin avisar";
    storage_study::Changes changes;
    changes.mark("studySets", QStringLiteral("set-2"));
    wait(store->save(lib, &noPages, &changes));
    EXPECT_NE(documentOf(wait(storeAt(dir)->load())), documentOf(lib));
    saveTo(store, lib);
    expectSameStudy(wait(storeAt(dir)->load()), lib);
}

// The test programs run every save told what changed with the full
// comparison beside it: a change nobody told of stops the program.
TEST(FileLibraryStore, ATestProgramStopsOnAChangeASaveWasNotToldOf)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QSet<QString> noPages;
    const storage_study::Changes none;
    const struct {
        const char *name;
        std::function<void(Library &)> change;
        const char *message;
    } cases[] = {
        {"a page", [](Library &l) { l.notebooks[0]->pages[0]->recognizedText += "!"; }, "the page"},
        {"a study set", [](Library &l) { l.studySets[0].as_object()["note"] = "otra"; }, "\"studySets\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DEATH(
            {
                Library lib = sample(QStringLiteral("x"));
                addStudy(lib);
                auto store = storeAt(libraryDir(QStringLiteral("untold")));
                (void)wait(store->load());
                saveTo(store, lib);
                saveTo(store, lib); // (the first writes every page: the second knows their files)
                c.change(lib);
                wait(store->save(lib, &noPages, &none));
            },
            c.message);
    }
}

// The study files a manifest names: its list files, and their chunks and texts.
QStringList studyNamed(const QString &dir, int slot)
{
    QStringList names;
    const json::Object manifest = readManifest(dir, slot);
    const json::Value *section = manifest.if_contains("study");
    if (!section)
        return names;
    for (const json::Value &list : section->at("lists").as_array()) {
        names << json::qstr(list.as_string());
        const json::Object l =
            json::parse(core::files::readAll(dir + "/study/" + json::qstr(list.as_string()))).as_object();
        for (const char *key : {"chunks", "texts"})
            for (const json::Value &v : l.at(key).as_array())
                names << json::qstr(v.as_string());
    }
    return names;
}

// Saves take the parts of the manifest and the study lists that did not
// change from the saves before, and clean up only what the manifest they
// replace named: through a run of changes of every kind, told and not, and a
// reopening, every save reads back whole and the folders hold exactly the
// files the two manifests name.
TEST(FileLibraryStore, ThroughEveryKindOfChangeTheFoldersHoldExactlyWhatTheManifestsName)
{
    const QString dir = libraryDir(QStringLiteral("exact-files"));
    Library lib = sample(QStringLiteral("x"));
    addStudy(lib);
    lib.notebooks.push_back(Notebook::fresh(QStringLiteral("Química"), 0xFF884422, std::nullopt));
    for (int i = 0; i < 200; ++i)
        lib.studyPages[QStringLiteral("p%1").arg(i).toStdString()] = json::Object{{"signature", i}};
    auto store = storeAt(dir);
    saveTo(store, lib);

    using Change = std::function<void(Library &, QSet<QString> &, storage_study::Changes &)>;
    const auto page = [](Library &l, int book, int index) -> NotePage & { return *l.notebooks[size_t(book)]->pages[size_t(index)]; };
    const struct {
        const char *name;
        bool told; // the save is told what changed, as the controller tells it
        Change change;
    } steps[] = {
        {"a page edited", true, [&](Library &l, QSet<QString> &p, storage_study::Changes &) {
             page(l, 0, 0).recognizedText = QStringLiteral("uno");
             p.insert(page(l, 0, 0).id);
         }},
        {"the same page again", true, [&](Library &l, QSet<QString> &p, storage_study::Changes &) {
             page(l, 0, 0).recognizedText = QStringLiteral("dos");
             p.insert(page(l, 0, 0).id);
         }},
        {"a page in another notebook", true, [&](Library &l, QSet<QString> &p, storage_study::Changes &) {
             page(l, 1, 0).strokes.push_back(stroke(40, 40));
             p.insert(page(l, 1, 0).id);
         }},
        {"a notebook left alone since the first save renamed", false, [](Library &l, QSet<QString> &, storage_study::Changes &) {
             l.notebooks[2]->title = QStringLiteral("Química II");
         }},
        {"a page moved to another notebook", false, [](Library &l, QSet<QString> &, storage_study::Changes &) {
             l.notebooks[2]->pages.push_back(l.notebooks[0]->pages.back());
             l.notebooks[0]->pages.pop_back();
         }},
        {"the moved page edited", true, [&](Library &l, QSet<QString> &p, storage_study::Changes &) {
             page(l, 2, 1).recognizedText = QStringLiteral("movida");
             p.insert(page(l, 2, 1).id);
         }},
        {"a set changed", true, [](Library &l, QSet<QString> &, storage_study::Changes &c) {
             l.studySets[0].as_object()["note"] = "otra";
             c.mark("studySets", QStringLiteral("set-1"));
         }},
        {"a page slot removed and a set added", true, [](Library &l, QSet<QString> &, storage_study::Changes &c) {
             l.studyPages.stable_erase("p150");
             l.studySets.push_back(json::Object{{"id", "set-3"}, {"note", "nueva"}});
             c.mark("studyPages", QStringLiteral("p150"));
             c.mark("studySets", QStringLiteral("set-3"));
         }},
        {"reopened, then a review state changed", true, [&](Library &l, QSet<QString> &, storage_study::Changes &c) {
             store = storeAt(dir);
             l = wait(store->load());
             l.reviewCards["card-7"].as_object()["n"] = 70;
             c.mark("reviewCards");
         }},
        {"a page edited after the reopening", true, [&](Library &l, QSet<QString> &p, storage_study::Changes &) {
             page(l, 1, 0).title = QStringLiteral("Título");
             p.insert(page(l, 1, 0).id);
         }},
        {"a notebook removed", false, [](Library &l, QSet<QString> &, storage_study::Changes &) {
             l.notebooks.erase(l.notebooks.begin());
         }},
        {"a notebook added in front", false, [](Library &l, QSet<QString> &, storage_study::Changes &) {
             l.notebooks.insert(l.notebooks.begin(), Notebook::fresh(QStringLiteral("Arte"), 0xFF112233, std::nullopt));
         }},
        {"nothing", true, [](Library &, QSet<QString> &, storage_study::Changes &) {}},
        {"every study set removed", false, [](Library &l, QSet<QString> &, storage_study::Changes &) {
             l.studySets = json::Array();
         }},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        saveStep(store, lib, step);
        EXPECT_EQ(documentOf(wait(storeAt(dir)->load())), documentOf(lib));
        EXPECT_EQ(sorted(pageFiles(dir)), sorted(namedFiles(dir, 0) + namedFiles(dir, 1)));
        EXPECT_EQ(sorted(studyFiles(dir)), sorted(studyNamed(dir, 0) + studyNamed(dir, 1)));
    }
}

// The clean-up goes by the manifests it reads back from both slots: a slot
// that changed on disk behind the store keeps every page file it names.
TEST(FileLibraryStore, ASlotChangedBehindTheStoreKeepsThePageFilesItNames)
{
    const QString dir = libraryDir(QStringLiteral("slot-behind"));
    auto store = storeAt(dir);
    Library lib = sample(QStringLiteral("x"));
    saveTo(store, lib);
    const QByteArray first = core::files::readAll(manifestPath(dir, 0));
    lib.notebooks[0]->pages[0]->recognizedText = QStringLiteral("dos");
    saveTo(store, lib);
    QStringList onlyFirst = namedFiles(dir, 0);
    for (const QString &name : namedFiles(dir, 1))
        onlyFirst.removeAll(name);
    ASSERT_EQ(onlyFirst.size(), 1); // the page's first file
    // Slot 1 holds the first manifest again.
    core::files::writeAtomic(manifestPath(dir, 1), first);
    lib.notebooks[0]->pages[0]->recognizedText = QStringLiteral("tres");
    saveTo(store, lib); // into slot 0
    EXPECT_TRUE(pageFiles(dir).contains(onlyFirst.front()));
    auto fresh = storeAt(dir);
    EXPECT_EQ(documentOf(wait(fresh->load())), documentOf(lib));
    EXPECT_FALSE(fresh->readError());
}

// Saves asked for while others wait their turn: a page added or changed goes
// as a copy in every waiting save, and a save asked for once the first of
// them has written it takes the file that one wrote. The waiting saves keep
// that file rather than write the page again; whatever they wrote (also when
// that file no longer holds the page for them), no save may name a page file
// that is gone.
// Through further saves, told and not, with study changes and without, and a
// reopening, every save reads back whole from its own manifest, and the
// folders hold exactly the files the manifests name.
TEST(FileLibraryStore, SavesAskedForWhileOthersWaitNameOnlyPageFilesThatStayOnDisk)
{
    using Change = std::function<void(Library &, QSet<QString> &, storage_study::Changes &)>;
    const Change addPage = [](Library &l, QSet<QString> &, storage_study::Changes &) {
        NotePagePtr added = NotePage::fresh(3);
        added->strokes = {stroke(70, 70)};
        l.notebooks[0]->pages.push_back(added);
    };
    const struct {
        const char *name;
        Change queued; // before the waiting saves are asked for
        Change late;   // after the late save is asked for, saved by one more save
        bool damage;   // the page file the first waiting save wrote changes before its manifest is written
        int pageWrites; // page files written from the first waiting save on
    } rows[] = {
        {"a page added", addPage, {}, false, 1},
        // The second waiting save writes the page again, the late one once more.
        {"a page added, its first file damaged", addPage, {}, true, 3},
        {"a page's ink changed, then changed again",
         [](Library &l, QSet<QString> &p, storage_study::Changes &) {
             l.notebooks[1]->pages[0]->strokes.push_back(stroke(50, 60));
             p.insert(l.notebooks[1]->pages[0]->id);
         },
         [](Library &l, QSet<QString> &p, storage_study::Changes &) {
             l.notebooks[1]->pages[0]->strokes.push_back(stroke(80, 90));
             p.insert(l.notebooks[1]->pages[0]->id);
         },
         false, 2},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString dir = libraryDir(QStringLiteral("waiting-saves"));
        Library lib = sample(QStringLiteral("x"));
        addStudy(lib);
        auto store = storeAt(dir);
        saveTo(store, lib);
        const auto expectWhole = [&] {
            auto fresh = storeAt(dir);
            EXPECT_EQ(documentOf(wait(fresh->load())), documentOf(lib));
            EXPECT_FALSE(fresh->readError());
            EXPECT_EQ(sorted(pageFiles(dir)), sorted(namedFiles(dir, 0) + namedFiles(dir, 1)));
            EXPECT_EQ(unnamedFiles(dir), QStringList());
        };

        // The second of the waiting saves holds its first step until the late
        // save has been asked for.
        std::atomic<int> manifests{0};
        std::atomic<bool> release{false};
        QString written; // the page file the first waiting save wrote last
        int pageWrites = 0;
        FileLibraryStore::setStepHookForTests([&](int step, FileLibraryStore::SaveStep kind, const QString &path) {
            if (step == 1 && manifests.load() == 1)
                while (!release.load())
                    QThread::msleep(1);
            if (kind == FileLibraryStore::SaveStep::writeFile && path.contains(QLatin1String("/pages/page-"))) {
                ++pageWrites;
                if (manifests.load() == 0)
                    written = path;
            }
            if (path.contains(QLatin1String("manifest-"))) {
                if (row.damage && manifests.load() == 0) {
                    QFile file(written);
                    ASSERT_TRUE(file.open(QIODevice::Append));
                    file.write(" ");
                }
                ++manifests;
            }
        });
        auto done = std::make_shared<int>(0);
        auto failed = std::make_shared<int>(0);
        auto track = [done, failed](QCoro::Task<void> t) -> QCoro::Task<void> {
            try {
                co_await std::move(t);
            } catch (...) {
                ++*failed;
            }
            ++*done;
        };
        std::vector<QCoro::Task<void>> tasks;
        QSet<QString> pages;
        storage_study::Changes changes;
        row.queued(lib, pages, changes);
        for (int i = 0; i < 3; ++i)
            tasks.push_back(track(store->save(lib)));
        EXPECT_TRUE(test_env::waitUntil([&] { return *done == 1; }));
        tasks.push_back(track(store->save(lib, &pages, &changes)));
        if (row.late) {
            QSet<QString> later;
            storage_study::Changes none;
            row.late(lib, later, none);
            tasks.push_back(track(store->save(lib, &later, &none)));
        }
        release = true;
        EXPECT_TRUE(test_env::waitUntil([&] { return *done == int(tasks.size()); }, 30000));
        FileLibraryStore::setStepHookForTests({});
        EXPECT_EQ(*failed, 0);
        EXPECT_EQ(pageWrites, row.pageWrites);
        expectWhole();

        // Further saves, each read back at once.
        const struct {
            const char *name;
            bool told;
            Change change;
        } further[] = {
            {"nothing changed", true, [](Library &, QSet<QString> &, storage_study::Changes &) {}},
            {"a set changed", true,
             [](Library &l, QSet<QString> &, storage_study::Changes &c) {
                 l.studySets[0].as_object()["note"] = "otra";
                 c.mark("studySets", QStringLiteral("set-1"));
             }},
            {"a bookmark set", false,
             [](Library &l, QSet<QString> &, storage_study::Changes &) {
                 l.notebooks[0]->bookmarks = QStringList{l.notebooks[0]->pages.back()->id};
             }},
            {"the last page of the first notebook written on", true,
             [](Library &l, QSet<QString> &p, storage_study::Changes &) {
                 l.notebooks[0]->pages.back()->strokes.push_back(stroke(15, 25));
                 p.insert(l.notebooks[0]->pages.back()->id);
             }},
            {"reopened, then a review state changed", true,
             [&](Library &l, QSet<QString> &, storage_study::Changes &c) {
                 store = storeAt(dir);
                 l = wait(store->load());
                 l.reviewCards["card-3"].as_object()["n"] = 33;
                 c.mark("reviewCards", QStringLiteral("card-3"));
             }},
            {"a page added after the reopening", false,
             [](Library &l, QSet<QString> &, storage_study::Changes &) {
                 l.notebooks[1]->pages.push_back(NotePage::fresh(2));
             }},
        };
        for (const auto &step : further) {
            SCOPED_TRACE(step.name);
            saveStep(store, lib, step);
            expectWhole();
        }
    }
}

} // namespace

namespace {
// The library without the strokes of the pages not named.
QByteArray documentWithInkOf(const Library &lib, const QStringList &inked)
{
    Library copy = lib;
    for (NotebookPtr &book : copy.notebooks) {
        book = std::make_shared<Notebook>(*book);
        for (NotePagePtr &page : book->pages) {
            page = page->clone();
            if (!inked.contains(page->id))
                page->strokes.clear();
        }
    }
    return documentOf(copy);
}
} // namespace

// A first look holds every page as its file does but for its ink, except the
// pages asked for whole; until a load completes no save is taken from it.
// No look is given where the load must tell (nothing there, a page file that
// does not read) or for a small library.
TEST(FileLibraryStore, AFirstLookHoldsEveryPageButItsInkAndNothingIsSavedBeforeTheLoad)
{
    const QString dir = libraryDir(QStringLiteral("first-look"));
    Library lib = sample(QStringLiteral("Ana"));
    saveTo(storeAt(dir), lib);
    lib.displayName = QStringLiteral("Bea"); // a second save: the look takes the newer slot
    saveTo(storeAt(dir), lib);
    const QString wholeId = lib.notebooks.front()->pages.back()->id;

    auto store = storeAt(dir);
    int asked = 0;
    std::optional<FileLibraryStore::FirstLook> look = wait(store->firstLook(3, [&](const Library &seen) {
        ++asked;
        EXPECT_EQ(documentOf(seen), documentWithInkOf(lib, {}));
        return QStringList{wholeId};
    }));
    ASSERT_TRUE(look);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(look->sequence, 2);
    EXPECT_EQ(look->slot, 1);
    EXPECT_EQ(documentOf(look->library), documentWithInkOf(lib, {wholeId}));

    const QMap<QString, QByteArray> before = snapshot(dir);
    EXPECT_THROW(saveTo(store, look->library), IoError);
    EXPECT_EQ(snapshot(dir), before);
    Library loaded = wait(store->load());
    EXPECT_EQ(documentOf(loaded), documentOf(lib));
    loaded.displayName = QStringLiteral("Carla");
    saveTo(store, loaded);
    store.reset();
    EXPECT_EQ(wait(storeAt(dir)->load()).displayName, QStringLiteral("Carla"));

    // No look: the page count under the limit, no manifest, a page file cut short.
    const QString cut = libraryDir(QStringLiteral("first-look-cut"));
    saveTo(storeAt(cut), lib);
    QDirIterator pages(cut + QStringLiteral("/pages"), QDir::Files);
    ASSERT_TRUE(pages.hasNext());
    QFile page(pages.next());
    ASSERT_TRUE(page.open(QIODevice::ReadWrite));
    page.resize(page.size() / 3);
    page.close();
    const struct {
        const char *name;
        QString dir;
        int minimumPages;
        bool readable;
    } cases[] = {
        {"under the limit", dir, 4, true},
        {"no manifest", libraryDir(QStringLiteral("first-look-none")), 0, true},
        {"a page cut short", cut, 0, false},
    };
    for (const auto &c : cases) {
        auto other = storeAt(c.dir);
        EXPECT_FALSE(wait(other->firstLook(c.minimumPages, nullptr))) << c.name;
        // Nothing was handed out: saves are taken as before (and fail as
        // before where the load fails).
        if (c.readable)
            EXPECT_NO_THROW(saveTo(other, lib)) << c.name;
        else
            EXPECT_THROW(saveTo(other, lib), FormatError) << c.name;
    }
}
