// Packages through real files: notebooks, material and whole-library backups
// written, read back and merged into libraries on real stores.
#include "share_package.h"

#include "controller.h"
#include "core/files.h"
#include "package_files.h"
#include "share_package_fixture.h"
#include "storage.h"
#include "support/test_env.h"
#include "support/wait_task.h"

#include <QDirIterator>
#include <QRandomGenerator>
#include <QSet>

#include <map>

#include <gtest/gtest.h>

using json::Array;
using json::Object;
using json::Value;
using namespace package_fixture;
using wait_task::wait;

namespace {

// Points the application-support folder somewhere else for a while.
class Home {
public:
    // The old value is read in the initialiser list, before the body overwrites it. `path` is made
    // there too, while the previous home is still in force, so the variable only ever points at a
    // folder that freshDir has already returned.
    explicit Home(const QString &name) : _old(qgetenv("VELORA_HOME")), path(test_env::freshDir(name))
    {
        qputenv("VELORA_HOME", path.toUtf8());
    }
    // Puts back the value found at construction and leaves the folder on disk, so a test can still
    // read the sender's files after its home has ended. Homes may overlap: they are destroyed in
    // reverse order, and each restores what it found.
    ~Home() { qputenv("VELORA_HOME", _old); }

private:
    QByteArray _old;

public:
    const QString path;
};

// A controller on a real store in the current home, holding the given library.
struct Device {
    // Shared with the controller, which gets the same pointer. Its `directory` is also what
    // `reloaded()` uses to open a second, independent store on the same files.
    std::shared_ptr<FileLibraryStore> store;
    std::unique_ptr<NotesController> c;

    // The store is loaded even when a library is given; the given one then takes the place of what
    // was loaded. Without one, the device starts from whatever the current home holds, so a Home
    // must be in place before a Device is made. Marking the library changed and waiting for the
    // flush puts it on disk, which `reloaded()` depends on.
    explicit Device(std::optional<Library> library = std::nullopt)
    {
        store = FileLibraryStore::at(core::files::appSupportDir() + QStringLiteral("/library"));
        Library loaded = wait(store->load());
        c = std::make_unique<NotesController>(store, library ? std::move(*library) : std::move(loaded));
        c->changed();
        wait(c->flush());
    }
    // The live library inside the controller, by reference. Use `reloaded()` to check what was
    // really saved.
    Library &lib() { return c->libraryForTests(); }
    // The library as the store has it on disk now.
    Library reloaded() const { return wait(FileLibraryStore::at(store->directory)->load()); }

    // Reads the package completely before importing it, as the user's device would. There is no
    // flush here, so a test that calls `reloaded()` next also checks that the import has its
    // result on disk by the time its task ends.
    ImportResult receive(const QString &file, bool asCopies = false)
    {
        // A new id in the name gives each read its own workspace, so receiving the same file twice
        // cannot mix up the pictures unpacked by the two reads.
        const QString workspace = test_env::freshDir(QStringLiteral("read-") + models::newId());
        auto package = std::make_shared<const VeloraPackage>(wait(share_package::readPackage(file, workspace)));
        return wait(share_package::importPackage(*c, package, PackageFiles::imageRoot(), asCopies));
    }
};

// The pointer leads into `lib.studySets`, so it holds only while that library lives and its sets
// are not changed. Null when no set has the id; the callers here dereference at once and so must
// ask for a set that exists.
const Object *findSet(const Library &lib, const QString &id)
{
    for (const Value &v : lib.studySets)
        if (v.as_object().at("id") == json::val(id))
            return &v.as_object();
    return nullptr;
}

// Gives a null pointer when no notebook has the id. Several tests dereference the result directly,
// so the id must be one the library is sure to hold.
NotebookPtr findBook(const Library &lib, const QString &id)
{
    for (const NotebookPtr &nb : lib.notebooks)
        if (nb->id == id)
            return nb;
    return nullptr;
}

// Gathers the ids of folders, notebooks, pages and study groups into one set, taken before an
// import so that a copy's new ids can be checked against it. Study sets and strokes are not in it.
QSet<QString> allIds(const Library &lib)
{
    QSet<QString> ids;
    for (const NotebookFolder &f : lib.folders)
        ids.insert(f.id);
    for (const NotebookPtr &nb : lib.notebooks) {
        ids.insert(nb->id);
        for (const NotePagePtr &p : nb->pages)
            ids.insert(p->id);
    }
    for (const StudyGroup &g : lib.studyGroups)
        ids.insert(g.id);
    return ids;
}

// The value must hold a string; a null or a number makes `as_string` throw and so fails the test.
QString text(const Value &v) { return json::qstr(v.as_string()); }

// A page holds pointers to its strokes, and comparing those would compare addresses. Their JSON is
// compared by content instead, and in stroke order.
Array strokesOf(const NotePage &p)
{
    Array a;
    for (const InkStrokePtr &s : p.strokes)
        a.push_back(s->toJson());
    return a;
}

// The received-images folder a picture path lies in ("" when elsewhere).
QString receivedFolderOf(const std::optional<QString> &path)
{
    // The closing slash is part of the prefix, so a neighbouring folder whose name merely begins
    // like the root does not count as lying inside it.
    const QString root = PackageFiles::imageRoot() + QLatin1Char('/');
    if (!path || !path->startsWith(root))
        return QString();
    // Takes the first path part after the root: for `<root>/abc/p.png` the rest is `abc/p.png` and
    // the result is `abc`.
    return path->mid(root.size()).section(QLatin1Char('/'), 0, 0);
}

// Follows one notebook through all its stages: the manifest as written, the package as read, then
// two imports of the same file. The sender's own device already holds the ids and must make a
// copy; an empty device has them free and must keep them.
TEST(SharePackageNotebook, TravelsWithItsInkPicturesAndMaterialButNotItsRecordingOrFolder)
{
    Home home(QStringLiteral("notebook-sender"));
    Sample s = sample(home.path);
    const QString file = home.path + QStringLiteral("/out/Biología.velora");
    QDir().mkpath(home.path + QStringLiteral("/out"));
    const PackageWriteResult written =
        wait(share_package::writeNotebookPackage(s.library, *s.biology, file, QStringLiteral("  Ana María  ")));
    EXPECT_EQ(written.file, file);
    EXPECT_EQ(written.missingImages, 1); // the deleted picture of the third page

    const Object manifest = manifestOf(file);
    std::vector<std::string> keys;
    for (const auto &kv : manifest)
        keys.emplace_back(kv.key());
    // Comparing vectors pins the order of the keys as well as their names, so a key that is added,
    // dropped or moved fails here.
    EXPECT_EQ(keys, (std::vector<std::string>{"format", "version", "kind", "createdAt", "from", "notebooks",
                                              "studyPages", "studySets", "studyLinks"}));
    // The name was passed with two spaces on either side and must be stored trimmed.
    EXPECT_EQ(manifest.at("from"), "Ana María");
    const Object &book = manifest.at("notebooks").as_array()[0].as_object();
    EXPECT_TRUE(book.at("folderId").is_null());
    EXPECT_FALSE(book.contains("recordings"));
    // In the manifest a picture is a reference to an entry of the package, not a path of the
    // sender's device. The next page's picture file was deleted, so its reference is null.
    EXPECT_EQ(book.at("pages").as_array()[1].as_object().at("pdfImage"), "asset:a0");
    EXPECT_TRUE(book.at("pages").as_array()[2].as_object().at("pdfImage").is_null());
    EXPECT_EQ(manifest.at("studySets").as_array().size(), 1u); // only the sets of this notebook

    const VeloraPackage pkg = wait(share_package::readPackage(file, test_env::freshDir(QStringLiteral("nb-read"))));
    EXPECT_EQ(pkg.kind, PackageKind::notebook);
    EXPECT_EQ(pkg.from, QStringLiteral("Ana María"));
    EXPECT_EQ(pkg.title(), QStringLiteral("Biología celular"));
    EXPECT_EQ(pkg.pageCount(), 3);
    ASSERT_EQ(pkg.notebooks.size(), 1u);
    const Notebook &read = *pkg.notebooks[0];
    for (size_t i = 0; i < read.pages.size(); ++i)
        EXPECT_EQ(strokesOf(*read.pages[i]), strokesOf(*s.biology->pages[i])) << "page " << i;
    EXPECT_EQ(read.pages[0]->textBoxes[0]->toJson(), s.biology->pages[0]->textBoxes[0]->toJson());
    // Equal bytes, not just an equal image: the picture must not be encoded anew on its way.
    EXPECT_EQ(bytesOf(*read.pages[1]->pdfImage), bytesOf(s.picture));
    const Object &quizSources = pkg.studySets[0].as_object().at("sources").as_array()[0].as_object();
    // `current` says that the source still describes its page. It exists for the journey only: the
    // imported set must not contain it, as checked further down.
    EXPECT_EQ(quizSources.at("current"), true);

    // Received twice on the sender's own device: a copy beside the original.
    Device device(s.library);
    // The state of the original is kept as JSON before the import, so that any change the import
    // makes to it shows up in the comparison below.
    const Object before = s.biology->toJson();
    const QSet<QString> idsBefore = allIds(device.lib());
    const ImportResult result = device.receive(file);
    ASSERT_EQ(result.notebooks.size(), 1u);
    EXPECT_EQ(result.setsAdded, 1);
    const Library lib = device.reloaded();
    // The sample's two notebooks and the copy. The copy is expected at index 0, ahead of the ones
    // that were there.
    ASSERT_EQ(lib.notebooks.size(), 3u);
    EXPECT_EQ(findBook(lib, s.biology->id)->toJson(), before);
    const Notebook &copy = *lib.notebooks[0];
    EXPECT_EQ(copy.title, QStringLiteral("Biología celular (copia)"));
    EXPECT_FALSE(copy.folderId);
    EXPECT_TRUE(copy.recordings.empty());
    EXPECT_FALSE(idsBefore.contains(copy.id));
    for (const NotePagePtr &p : copy.pages)
        EXPECT_FALSE(idsBefore.contains(p->id));
    // The last page and the bookmarks refer to pages by id, so they must be rewritten to the
    // copy's new page ids; the old ones would point into the original notebook.
    EXPECT_EQ(copy.lastPageId, copy.pages[1]->id);
    EXPECT_EQ(copy.bookmarks, QStringList{copy.pages[1]->id});
    EXPECT_EQ(bytesOf(*copy.pages[1]->pdfImage), bytesOf(s.picture));
    EXPECT_FALSE(receivedFolderOf(copy.pages[1]->pdfImage).isEmpty());
    EXPECT_EQ(copy.pages[2]->pdfImage, std::nullopt); // its picture did not travel
    EXPECT_EQ(copy.pages[2]->pdfId, std::nullopt);
    // Losing the picture clears the path and the document id, but the status stays as it was sent.
    EXPECT_EQ(copy.pages[2]->pdfStatus, QStringLiteral("ready"));

    // The received set comes first in the list, like the received notebook.
    const Object &set = lib.studySets[0].as_object();
    EXPECT_EQ(set.at("bookId"), json::val(copy.id));
    EXPECT_EQ(set.at("received").as_object().at("from"), "Ana María");
    const Array &sources = set.at("sources").as_array();
    EXPECT_EQ(sources[0].as_object().at("id"), json::val(copy.pages[0]->id));
    EXPECT_EQ(sources[1].as_object().at("pdfImage"), json::val(*copy.pages[1]->pdfImage));
    EXPECT_FALSE(sources[0].as_object().contains("current"));
    // The signature must be the one computed from the copy's own page, so that the material counts
    // as matching the page it now belongs to.
    EXPECT_EQ(text(sources[1].as_object().at("signature")),
              StudyRepository::signature(*copy.pages[1], copy.pages[1]->allText()));
    // A selection is the JSON text of the owner's id, the activity and an id and signature pair
    // for each source. All of these but the activity change with a copy, so the text has to be
    // rebuilt after the new ids and signatures are known.
    EXPECT_EQ(text(set.at("selection")),
              QString::fromStdString(json::write(Array{json::val(copy.id), "Quiz",
                                                       Array{Array{sources[0].as_object().at("id"),
                                                                   sources[0].as_object().at("signature")},
                                                             Array{sources[1].as_object().at("id"),
                                                                   sources[1].as_object().at("signature")}}})));
    // The quiz items name their source pages too. One that still held the old page id would lead
    // back to the original notebook.
    for (const Value &i : set.at("result").as_object().at("items").as_array())
        EXPECT_NE(i.as_object().at("sourceIds").as_array()[0], json::val(s.p1));
    // Only the first two pages have study records. They must be filed under the copy's page ids,
    // signed for those pages, and still hold their one quiz item.
    for (int page : {0, 1}) {
        const Object &slot = lib.studyPages.at(json::str(copy.pages[size_t(page)]->id)).as_object();
        EXPECT_EQ(text(slot.at("signature")),
                  StudyRepository::signature(*copy.pages[size_t(page)], copy.pages[size_t(page)]->allText()));
        EXPECT_EQ(slot.at("bundle").as_object().at("quiz").as_object().at("items").as_array().size(), 1u);
    }

    // A device where the ids are free keeps them.
    Home other(QStringLiteral("notebook-receiver"));
    // Made after the second Home, so it opens an empty store there, although the package itself
    // still lies in the first home's folder.
    Device fresh;
    const ImportResult kept = fresh.receive(file);
    // Nothing clashes here, so the ids stay the same and the title gets no "(copia)".
    EXPECT_EQ(kept.notebooks[0]->id, s.biology->id);
    EXPECT_EQ(kept.notebooks[0]->title, s.biology->title);
    EXPECT_EQ(kept.notebooks[0]->pages[2]->id, s.p3);
}

// A single study set travels without its notebook. It is received on the very device it came from,
// the hardest case: the original set, notebook and pages are all there, and the arriving set must
// not attach itself to any of them.
TEST(SharePackageMaterial, ArrivesAsReceivedMaterialWithItsOwnIds)
{
    Home home(QStringLiteral("material"));
    Sample s = sample(home.path);
    const Object quiz = *findSet(s.library, QStringLiteral("set-quiz"));
    const QString file = home.path + QStringLiteral("/quiz.velora");
    EXPECT_EQ(wait(share_package::writeMaterialPackage(quiz, file, QStringLiteral("Ana"))).missingImages, 0);
    // The writer is given the set alone, without a library, so it has no pages to compare the
    // sources with and must not mark them as current.
    EXPECT_FALSE(manifestOf(file).at("studySets").as_array()[0].as_object().at("sources").as_array()[0].as_object().contains(
        "current"));

    Device device(s.library);
    const ImportResult result = device.receive(file);
    EXPECT_EQ(result.setsAdded, 1);
    EXPECT_TRUE(result.notebooks.empty());
    const Library lib = device.reloaded();
    // The sample's three sets and the new one, which is again at the front.
    ASSERT_EQ(lib.studySets.size(), 4u);
    const Object &set = lib.studySets[0].as_object();
    EXPECT_NE(set.at("id"), "set-quiz");
    // The notebook's title stays for display, but the link to a notebook must go, even though a
    // notebook with that id exists here.
    EXPECT_FALSE(set.contains("bookId"));
    EXPECT_EQ(set.at("bookTitle"), "Biología celular");
    // Eleven characters are exactly the bracket, the quote and `received:`. The set's own id
    // follows in the selection, so a set received this way cannot share a selection with material
    // made from local pages.
    EXPECT_EQ(text(set.at("selection")).left(11), QStringLiteral("[\"received:"));
    EXPECT_TRUE(text(set.at("selection")).contains(text(set.at("id"))));
    EXPECT_EQ(set.at("received").as_object().at("from"), "Ana");
    const Array &sources = set.at("sources").as_array();
    const Array &items = set.at("result").as_object().at("items").as_array();
    ASSERT_EQ(items.size(), 2u);
    // The sources get new ids and the items must be rewritten with them: item 0 still refers to
    // source 0 and item 1 to source 1, now by the new ids.
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_NE(sources[i].as_object().at("id"), json::val(i ? s.p2 : s.p1)); // never a local page
        EXPECT_EQ(items[i].as_object().at("sourceIds").as_array()[0], sources[i].as_object().at("id"));
    }
    EXPECT_EQ(bytesOf(text(sources[1].as_object().at("pdfImage"))), bytesOf(s.picture));
    EXPECT_EQ(findSet(lib, QStringLiteral("set-quiz"))->at("bookId"), json::val(s.biology->id)); // untouched

    // A set none of whose items can be verified adds nothing.
    Object unverifiable = quiz;
    // `unverifiable` is a copy, so `quiz` stays as it was. Each item now quotes words that its
    // page does not contain, which leaves the import nothing to keep.
    for (Value &i : unverifiable["result"].as_object()["items"].as_array())
        i.as_object()["evidence"] = "una cita que no está en la página";
    const QString bad = home.path + QStringLiteral("/bad.velora");
    wait(share_package::writeMaterialPackage(unverifiable, bad, QString()));
    EXPECT_EQ(device.receive(bad).setsAdded, 0);
    EXPECT_EQ(device.reloaded().studySets.size(), 4u);
}

// The expected library is built from the original by applying only the allowed differences, and
// then whole records are compared. A field that changes without being listed here therefore fails
// the test, including a field added later.
TEST(SharePackageBackup, RestoresEveryRecordIntoAnEmptyHomeWithOnlyTheStatedDifferences)
{
    // Declared outside the block because the comparison needs the sample after the sender's home
    // has ended. The block makes sure that the variable is restored before the receiver's home is
    // set up.
    Sample s;
    QString file;
    {
        Home home(QStringLiteral("backup-sender"));
        s = sample(home.path);
        // A value other than the default. Without it, finding "system" on the receiver at the end
        // would not show that settings stay behind.
        s.library.appAppearance = QStringLiteral("dark");
        file = home.path + QStringLiteral("/backup.velora");
        EXPECT_EQ(wait(share_package::writeBackupPackage(s.library, file, QStringLiteral("Ana"))).missingImages, 1);
    }
    const Library &original = s.library;
    Home home(QStringLiteral("backup-receiver"));
    Device device;
    const ImportResult result = device.receive(file);
    EXPECT_EQ(result.skipped, 0);
    EXPECT_EQ(result.setsAdded, 3);
    const Library lib = device.reloaded();

    // Notebooks: equal by id, without recordings, pictures under "received".
    ASSERT_EQ(lib.notebooks.size(), original.notebooks.size());
    // The notebooks are paired by position, so their order must survive the restore as well.
    for (size_t n = 0; n < original.notebooks.size(); ++n) {
        const Notebook &want = *original.notebooks[n];
        const Notebook &got = *lib.notebooks[n];
        Object expected = want.toJson();
        if (auto it = expected.find("recordings"); it != expected.end())
            expected.stable_erase(it);
        Array &pages = expected["pages"].as_array();
        for (size_t p = 0; p < pages.size(); ++p) {
            Object &page = pages[p].as_object();
            // The received path cannot be known beforehand. Its picture is checked by content and
            // place first, and only then is the path copied into the expected page.
            if (want.pages[p]->id == s.p2) {
                EXPECT_EQ(bytesOf(*got.pages[p]->pdfImage), bytesOf(s.picture));
                EXPECT_FALSE(receivedFolderOf(got.pages[p]->pdfImage).isEmpty());
                page["pdfImage"] = json::val(*got.pages[p]->pdfImage);
            } else if (want.pages[p]->id == s.p3) {
                page["pdfImage"] = nullptr;
                page["pdfId"] = nullptr;
            }
        }
        EXPECT_EQ(got.toJson(), expected) << want.title.toStdString();
    }
    // Folders flattened; groups, history and exam plans as they were.
    ASSERT_EQ(lib.folders.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(lib.folders[i].id, original.folders[i].id);
        EXPECT_EQ(lib.folders[i].title, original.folders[i].title);
        // In the sample the second folder lies inside the first; after the restore both stand at
        // the top.
        EXPECT_FALSE(lib.folders[i].parentId);
    }
    EXPECT_EQ(lib.studyGroups, original.studyGroups);
    EXPECT_EQ(lib.studyAttempts, original.studyAttempts);
    EXPECT_EQ(lib.reviewCards, original.reviewCards);
    EXPECT_EQ(lib.reviewDays, original.reviewDays);
    EXPECT_EQ(lib.examPlans, original.examPlans);
    // Study pages: the ones that still fit their pages, signed here; the one
    // whose page changed since, as it was.
    EXPECT_EQ(lib.studyPages.size(), 3u);
    // This page had changed after its study record was made. The record must come back untouched,
    // old signature included, since signing it here would pass it off as matching the page.
    EXPECT_EQ(lib.studyPages.at(json::str(s.p4)), original.studyPages.at(json::str(s.p4)));
    // `p1` is page 0 and `p2` is page 1 of the biology notebook. Source and signature are compared
    // with values computed from the restored page, the generated bundle and its date with the
    // original.
    for (const QString &id : {s.p1, s.p2}) {
        const NotePage &page = *findBook(lib, s.biology->id)->pages[id == s.p1 ? 0 : 1];
        const Object &slot = lib.studyPages.at(json::str(id)).as_object();
        const Object &was = original.studyPages.at(json::str(id)).as_object();
        EXPECT_EQ(slot.at("source").as_object(), StudyRepository::source(page, page.allText()));
        EXPECT_EQ(text(slot.at("signature")), StudyRepository::signature(page, page.allText()));
        EXPECT_EQ(slot.at("bundle"), was.at("bundle"));
        EXPECT_EQ(slot.at("createdAt"), was.at("createdAt"));
    }
    // Study sets: same ids; picture paths, current signatures and selections made here.
    ASSERT_EQ(lib.studySets.size(), original.studySets.size());
    for (size_t i = 0; i < original.studySets.size(); ++i) {
        Object expected = original.studySets[i].as_object();
        const Object &got = lib.studySets[i].as_object();
        Array pairs;
        for (Value &v : expected["sources"].as_array()) {
            Object &source = v.as_object();
            // Finds the restored page a source was made from. Both the id and the text must match:
            // where the page's text has changed since, the source is expected exactly as it was
            // sent, with its old signature.
            for (const NotebookPtr &nb : lib.notebooks)
                for (const NotePagePtr &p : nb->pages)
                    if (json::val(p->id) == source.at("id") && text(source.at("pageText")) == p->allText()) {
                        // Signed with the text stored in the source, not with the page's full
                        // text.
                        source["signature"] = json::val(StudyRepository::signature(*p, text(source.at("text"))));
                        if (p->pdfImage)
                            source["pdfImage"] = json::val(*p->pdfImage);
                    }
            // Collected after the update above, so the selection is built from the new signatures.
            // Taken earlier, the pairs would hold the sender's.
            pairs.push_back(Array{source.at("id"), source.at("signature")});
        }
        // A set belongs either to a notebook or to a group, and its selection begins with the id
        // of that owner.
        const Value owner = expected.contains("bookId") ? expected.at("bookId") : expected.at("groupId");
        expected["selection"] =
            json::val(QString::fromStdString(json::write(Array{owner, expected.at("activity"), pairs})));
        EXPECT_EQ(got, expected) << text(expected.at("id")).toStdString();
    }
    // Nothing of the device's own: settings, trash, recordings.
    EXPECT_EQ(lib.appAppearance, QStringLiteral("system"));
    EXPECT_TRUE(lib.displayName.isEmpty());
    EXPECT_TRUE(lib.trash.empty());
}

// A library whose study records the store keeps in files of their own
// travels in a package exactly as the library did before it went to disk.
// A record with what a restore makes anew on purpose taken out: every
// picture path (the copy lies in a folder of its own, under another name),
// every signature and selection dropped (made here, for the pages as they
// arrive), and the parent of every folder (missing folders arrive at the top).
Value withoutWhatARestoreRemakes(Value v)
{
    // Works on its own copy, since the value is passed by value, and goes down through objects and
    // arrays; other values come back unchanged. For example
    // `{"id":"1","signature":"s","pdfImage":"/a/x.png"}` becomes
    // `{"id":"1","pdfImage":"<picture>"}`.
    if (Object *o = v.if_object()) {
        for (const char *made : {"signature", "selection", "parentId"})
            if (auto it = o->find(made); it != o->end())
                o->stable_erase(it);
        for (auto &kv : *o) {
            // Only a string is replaced. A null stays null, so a picture that was lost on the way
            // still differs from one that arrived.
            if (kv.key() == "pdfImage" && kv.value().is_string())
                kv.value() = "<picture>";
            else
                kv.value() = withoutWhatARestoreRemakes(kv.value());
        }
    } else if (Array *a = v.if_array()) {
        for (Value &e : *a)
            e = withoutWhatARestoreRemakes(e);
    }
    return v;
}

// Every kind of record a library keeps comes back equal from a backup
// restored into an empty library, but for what a restore makes anew. The
// records a backup does not carry are the device's own: its settings, its
// trash, its class recordings.
TEST(SharePackageBackup, EveryKindOfRecordComesBackEqual)
{
    Sample s;
    QString file;
    {
        Home home(QStringLiteral("kinds-sender"));
        s = sample(home.path);
        // The sample's third page names a deleted picture, which would arrive as null and make the
        // notebooks differ. Writing the file again lets them be compared whole.
        writePng(*s.biology->pages[2]->pdfImage, Qt::blue); // every picture travels
        file = home.path + QStringLiteral("/backup.velora");
        EXPECT_EQ(wait(share_package::writeBackupPackage(s.library, file, QStringLiteral("Ana"))).missingImages, 0);
    }
    Home home(QStringLiteral("kinds-receiver"));
    Device device;
    const ImportResult result = device.receive(file);
    EXPECT_TRUE(result.leftOut.empty());
    const Object want = s.library.toJson();
    const Object got = device.reloaded().toJson();

    // Takes the recordings out of a copy of the notebooks. It is applied to both sides, because a
    // backup leaves them out by design.
    const auto notebooks = [](const Object &lib) {
        Value books = lib.at("notebooks");
        for (Value &b : books.as_array())
            if (auto it = b.as_object().find("recordings"); it != b.as_object().end())
                b.as_object().stable_erase(it);
        return books;
    };
    // One row for each kind of record a backup carries, with the way to get it from a library's
    // JSON. The names also fill `checked`, which the last loop of this test compares with the
    // library's actual keys.
    const struct {
        const char *kind;
        std::function<Value(const Object &)> of;
    } kinds[] = {
        {"notebooks", notebooks},
        {"folders", [](const Object &lib) { return lib.at("folders"); }},
        {"studyGroups", [](const Object &lib) { return lib.at("studyGroups"); }},
        {"examPlans", [](const Object &lib) { return lib.at("examPlans"); }},
        {"studyPages", [](const Object &lib) { return lib.at("studyPages"); }},
        {"studySets", [](const Object &lib) { return lib.at("studySets"); }},
        {"studyAttempts", [](const Object &lib) { return lib.at("studyAttempts"); }},
        {"reviewCards", [](const Object &lib) { return lib.at("reviewCards"); }},
        {"reviewDays", [](const Object &lib) { return lib.at("reviewDays"); }},
        {"askHistory", [](const Object &lib) { return lib.at("askHistory"); }},
        {"practiceDrafts", [](const Object &lib) { return lib.at("practiceDrafts"); }},
        {"studyLinks", [](const Object &lib) { return lib.at("studyLinks"); }},
    };
    QSet<QString> checked;
    for (const auto &k : kinds) {
        SCOPED_TRACE(k.kind);
        checked.insert(QLatin1String(k.kind));
        ASSERT_TRUE(want.contains(k.kind) && got.contains(k.kind));
        const Value sent = withoutWhatARestoreRemakes(k.of(want));
        // Two empty lists would be equal and prove nothing, so the sample has to hold at least one
        // record of every kind in the table.
        EXPECT_FALSE(sent.is_array() ? sent.as_array().empty() : sent.as_object().empty()) << "the sample holds some";
        EXPECT_EQ(withoutWhatARestoreRemakes(k.of(got)), sent);
    }
    // Every other key of the library is the device's own.
    const QSet<QString> devicesOwn{"version",     "recentColors",     "instantErase",  "appLanguage",
                                   "appAppearance", "displayName",    "pencilWidth",   "pencilOpacity",
                                   "seenReleaseNotes", "setupDone",   "pendingTours",  "readingTint",
                                   "studyLanguage", "mathGeneral",    "lastBackupAt",  "importChoices",
                                   "trash"};
    // A key added to the library fails here until someone decides where it belongs: in the table
    // above if backups carry it, or among the device's own if they do not.
    for (const auto &kv : want) {
        const QString key = json::qstr(std::string_view(kv.key()));
        EXPECT_TRUE(checked.contains(key) || devicesOwn.contains(key)) << key.toStdString();
    }
}

// What a restore cannot bring is named, with why; the rest arrives.
TEST(SharePackageBackup, ARestoreNamesWhatItLeftOutAndWhy)
{
    Sample s;
    QString file;
    {
        Home home(QStringLiteral("left-out-sender"));
        s = sample(home.path);
        // A set none of whose items quotes its pages.
        Object &quiz = s.library.studySets[0].as_object();
        for (Value &i : quiz["result"].as_object()["items"].as_array())
            i.as_object()["evidence"] = "una cita que no está en la página";
        // An attempt in a form this program does not write, and a draft of a set that is gone.
        s.library.studyAttempts.push_back(Object{{"id", "att-x"}, {"mode", "practica"}});
        // Drafts are kept under the id of their set, and no set has this id.
        s.library.practiceDrafts["set-borrado"] = Object{{"answers", Object()}, {"results", Object()}};
        file = home.path + QStringLiteral("/backup.velora");
        wait(share_package::writeBackupPackage(s.library, file, QStringLiteral("Ana")));
    }
    Home home(QStringLiteral("left-out-receiver"));
    Device device;
    const ImportResult result = device.receive(file);
    // Gives the count of the first entry with this kind and reason, or 0 when there is none. The
    // check that there are exactly three entries completes it: nothing beyond the three named
    // below may be reported.
    const auto named = [&](RecordKind kind, LeftOutReason reason) {
        for (const LeftOut &l : result.leftOut)
            if (l.kind == kind && l.reason == reason)
                return l.count;
        return 0;
    };
    EXPECT_EQ(result.leftOut.size(), 3u);
    EXPECT_EQ(named(RecordKind::attempt, LeftOutReason::unreadable), 1);
    EXPECT_EQ(named(RecordKind::studySet, LeftOutReason::notVerifiable), 1);
    // The quiz's drafts go with it, as does the one of the set that is gone.
    EXPECT_EQ(named(RecordKind::practiceDraft, LeftOutReason::withoutOwner), 2);
    const Library lib = device.reloaded();
    // One set fewer for the quiz, one attempt fewer for `att-x`, and no drafts at all: the two
    // counted above were the sample's own, which belonged to the quiz, and the one added here.
    EXPECT_EQ(lib.studySets.size(), s.library.studySets.size() - 1);
    EXPECT_EQ(lib.studyAttempts.size(), s.library.studyAttempts.size() - 1);
    EXPECT_TRUE(lib.practiceDrafts.empty());
    EXPECT_EQ(lib.askHistory, s.library.askHistory);
}

// Saves a library, loads it again and packs both the original and the loaded one. The records
// inside the two packages must be equal, for a whole backup and for a single notebook.
TEST(SharePackageBackup, ALibraryReadBackFromTheStoreWritesPackagesWithTheSameStudyRecords)
{
    Home home(QStringLiteral("stored-sender"));
    Sample s = sample(home.path);
    const QString dir = home.path + QStringLiteral("/library");
    {
        auto store = FileLibraryStore::at(dir);
        wait(store->save(s.library));
    }
    // Confirms that the store really did put study records into files of their own. Otherwise the
    // comparison below would pass without touching the case this test is for.
    ASSERT_FALSE(QDir(dir + QStringLiteral("/study")).entryList(QDir::Files).isEmpty());
    const Library reloaded = wait(FileLibraryStore::at(dir)->load());

    // Writes a package from the library, reads it back and returns its records as one JSON text to
    // compare. Every call uses the same file and the same workspace, so the calls must run one
    // after another.
    const auto studyOf = [&](const Library &lib, bool backup) {
        const QString file = home.path + QStringLiteral("/out.velora");
        if (backup)
            wait(share_package::writeBackupPackage(lib, file, QStringLiteral("Ana")));
        else
            wait(share_package::writeNotebookPackage(lib, *lib.notebooks[0], file, QStringLiteral("Ana")));
        // Read into the same workspace each time, so pictures get the same paths.
        const QString workspace = home.path + QStringLiteral("/read");
        // Clears what the previous call unpacked, so that each read starts from an empty
        // workspace.
        QDir(workspace).removeRecursively();
        const VeloraPackage pkg = wait(share_package::readPackage(file, workspace));
        json::Array notebooks;
        for (const NotebookPtr &book : pkg.notebooks)
            notebooks.push_back(book->toJson());
        json::Array days;
        for (const QString &day : pkg.reviewDays)
            days.push_back(json::val(day));
        return json::write(json::Object{{"studyPages", pkg.studyPages}, {"studySets", pkg.studySets},
                                        {"studyAttempts", pkg.studyAttempts}, {"reviewCards", pkg.reviewCards},
                                        {"reviewDays", days}, {"notebooks", notebooks}});
    };
    for (const bool backup : {true, false}) {
        SCOPED_TRACE(backup ? "backup" : "notebook");
        const std::string before = studyOf(s.library, backup);
        EXPECT_FALSE(s.library.studySets.empty());
        EXPECT_EQ(studyOf(reloaded, backup), before);
    }
}

// Receives one backup twice on a device that has lost part of its data. The first time only the
// missing records are added; the second time, as copies, everything comes again under new ids. The
// second half builds on the state the first one left.
TEST(SharePackageBackup, AddRestoresWhatIsMissingAndAddAsCopiesRestoresEverything)
{
    Home home(QStringLiteral("backup-again"));
    Sample s = sample(home.path);
    const QString file = home.path + QStringLiteral("/backup.velora");
    wait(share_package::writeBackupPackage(s.library, file, QString()));

    // This device lost a notebook, the group, a plan and a day of history.
    Library partial = s.library.clone();
    partial.notebooks.pop_back();
    partial.studyGroups.clear();
    partial.examPlans.clear();
    partial.reviewDays.removeLast();
    // Keeps the quiz as the only set on the device, so two of the backup's three sets are missing.
    Array onlyQuiz;
    for (const Value &v : partial.studySets)
        if (v.as_object().at("id") == "set-quiz")
            onlyQuiz.push_back(v);
    partial.studySets = onlyQuiz;
    Device device(partial);
    const ImportResult added = device.receive(file);
    // The biology notebook, which is still here. The lost one is the history notebook, the last in
    // the list, and it returns under its old id.
    EXPECT_EQ(added.skipped, 1);
    ASSERT_EQ(added.notebooks.size(), 1u);
    EXPECT_EQ(added.notebooks[0]->id, s.history->id);
    EXPECT_EQ(added.setsAdded, 2); // the group's set and the history set; the quiz is here already
    Library lib = device.reloaded();
    EXPECT_EQ(lib.notebooks.size(), 2u);
    EXPECT_EQ(findBook(lib, s.biology->id)->toJson(), s.biology->toJson());
    EXPECT_EQ(lib.studyGroups, s.library.studyGroups);
    EXPECT_EQ(lib.examPlans, s.library.examPlans);
    EXPECT_EQ(lib.reviewDays, s.library.reviewDays);
    EXPECT_EQ(lib.studySets.size(), 3u);

    // Everything again, as copies: every notebook and the group doubled.
    const QSet<QString> idsBefore = allIds(lib);
    const ImportResult copies = device.receive(file, true);
    EXPECT_EQ(copies.skipped, 0);
    ASSERT_EQ(copies.notebooks.size(), 2u);
    lib = device.reloaded();
    // The two already here and two copies.
    EXPECT_EQ(lib.notebooks.size(), 4u);
    for (const NotebookPtr &nb : copies.notebooks) {
        EXPECT_FALSE(idsBefore.contains(nb->id));
        EXPECT_TRUE(nb->title.endsWith(QStringLiteral(" (copia)")));
    }
    ASSERT_EQ(lib.studyGroups.size(), 2u);
    EXPECT_EQ(lib.studyGroups[1].title, QStringLiteral("Parcial (copia)"));
    // The copied group must list the copied notebooks, in the same order. With the old ids it
    // would be a second group over the originals.
    EXPECT_EQ(lib.studyGroups[1].notebookIds, (QStringList{copies.notebooks[0]->id, copies.notebooks[1]->id}));
    EXPECT_EQ(copies.setsAdded, 3); // every set now belongs to a copy
    // The exam plan and the attempt are here already and are not doubled, even when everything is
    // added as copies.
    EXPECT_EQ(lib.examPlans.size(), 1u);
    EXPECT_EQ(lib.studyAttempts.size(), 1u);
    // The questions asked of the notebook are the copy's too, its pages named by their new ids.
    const auto bioCopy = std::find_if(copies.notebooks.begin(), copies.notebooks.end(),
                                      [&](const NotebookPtr &nb) { return nb->title.startsWith(s.biology->title); });
    ASSERT_NE(bioCopy, copies.notebooks.end());
    // Questions are kept under `b:` and the notebook's id, so the copy needs an entry of its own
    // under its new id.
    const Value *asked = lib.askHistory.if_contains(json::str(QStringLiteral("b:") + (*bioCopy)->id));
    ASSERT_TRUE(asked && asked->is_array() && asked->as_array().size() == 1u);
    EXPECT_EQ(asked->as_array()[0].as_object().at("consulted"),
              (Array{json::val((*bioCopy)->pages[0]->id), json::val((*bioCopy)->pages[1]->id)}));
}

TEST(SharePackageBackup, ALongDenselyInkedNotebookReadsBackWithinTheReadersMemoryBounds)
{
    // 300 pages of 120 strokes of 40 points: about 45 MB of manifest text in
    // one notebook, which the reader's memory bounds must still take.
    Home home(QStringLiteral("backup-long"));
    Library library;
    NotebookPtr book = Notebook::fresh(QStringLiteral("Un año de apuntes"), 0xFF336699, std::nullopt);
    // Drops whatever pages a fresh notebook starts with, so that the count is exactly 300.
    book->pages.clear();
    QRandomGenerator random(11u); // a fixed start: the same data on every run
    // Dropping the low 8 of 32 bits leaves numbers below 16,777,216. The remainders below then
    // give x from 0 to 799.99, y from 0 to 1131.99 and pressure from 0 to 0.999.
    auto next = [&random] { return random.generate() >> 8; };
    for (int p = 0; p < 300; ++p) {
        NotePagePtr page = NotePage::fresh(p + 1);
        for (int k = 0; k < 120; ++k) {
            auto s = std::make_shared<InkStroke>();
            for (int i = 0; i < 40; ++i) {
                s->points.emplace_back(double(next() % 80000) / 100.0, double(next() % 113200) / 100.0);
                s->pressures.push_back(double(next() % 1000) / 1000.0);
                // Each stroke starts 1000 after the one before and its last point lies 312 after
                // its start, so the times rise through the whole page.
                s->times.push_back(1741170000000 + k * 1000 + i * 8);
            }
            page->strokes.push_back(s);
        }
        book->pages.push_back(page);
    }
    library.notebooks.push_back(book);
    const QString file = home.path + QStringLiteral("/long.velora");
    wait(share_package::writeBackupPackage(library, file, QString()));
    for (const Entry &e : entriesOf(file))
        if (e.name == "package.json.gz")
            ASSERT_GT(gunzip(e.data).size(), 40 << 20);

    const VeloraPackage read = wait(share_package::readPackage(file, home.path + QStringLiteral("/read")));
    ASSERT_EQ(read.notebooks.size(), 1u);
    const Notebook &back = *read.notebooks.front();
    ASSERT_EQ(back.pages.size(), 300u);
    EXPECT_EQ(back.pages.back()->strokes.size(), 120u);
    // The last stroke of the last page stands for the rest: it can only be right if the reader got
    // to the end of the notebook.
    EXPECT_EQ(back.pages.back()->strokes.back()->points, book->pages.back()->strokes.back()->points);
}

TEST(SharePackageBackup, ALargeLibraryReadsBackEveryNotebookAndPictureExactly)
{
    // Enough ink for a manifest of many compression blocks, notebooks encoded
    // side by side, and pictures of their own on many pages.
    Home home(QStringLiteral("backup-large"));
    Library library;
    std::map<QString, QByteArray> pictures; // page id -> picture bytes
    QRandomGenerator random(7u); // a fixed start: the same data on every run
    auto next = [&random] { return random.generate() >> 8; };
    for (int b = 0; b < 6; ++b) {
        NotebookPtr book = Notebook::fresh(QStringLiteral("Cuaderno %1").arg(b), 0xFF336699, std::nullopt);
        book->pages.clear();
        for (int p = 0; p < 8; ++p) {
            NotePagePtr page = NotePage::fresh(p + 1);
            page->recognizedText = QStringLiteral("página %1 «%2»\n").arg(p).arg(next());
            for (int k = 0; k < 120; ++k) {
                auto s = std::make_shared<InkStroke>();
                for (int i = 0; i < 40; ++i) {
                    s->points.emplace_back(double(next() % 80000) / 100.0, double(next() % 113200) / 100.0);
                    s->pressures.push_back(double(next() % 1000) / 1000.0);
                    s->times.push_back(1741170000000 + k * 1000 + i * 8);
                }
                s->width = 1 + double(next() % 40) / 10.0;
                page->strokes.push_back(s);
            }
            // Pages 0, 3 and 6 of each notebook get a picture, which makes 18 in all.
            if (p % 3 == 0) {
                // Width depends on the page and height on the notebook, so no two pictures have
                // the same size, and one that ends up on the wrong page cannot have the right
                // bytes.
                const QString path = writePng(home.path + QStringLiteral("/pictures/%1-%2.png").arg(b).arg(p),
                                              QColor::fromRgb(next() & 0xFFFFFF), QSize(30 + p, 40 + b));
                page->pdfId = QStringLiteral("doc-%1").arg(b);
                page->pdfImage = path;
                pictures[page->id] = bytesOf(path);
            }
            book->pages.push_back(page);
        }
        library.notebooks.push_back(book);
    }
    const QString file = home.path + QStringLiteral("/large.velora");
    EXPECT_EQ(wait(share_package::writeBackupPackage(library, file, QStringLiteral("Ana"))).missingImages, 0);

    // One gzip member that a plain inflater reads (as older readers do), many blocks long.
    for (const Entry &e : entriesOf(file))
        if (e.name == "package.json.gz")
            EXPECT_GT(gunzip(e.data).size(), 4 * (1 << 20));

    const VeloraPackage read =
        wait(share_package::readPackage(file, test_env::freshDir(QStringLiteral("backup-large-read"))));
    EXPECT_EQ(read.kind, PackageKind::backup);
    ASSERT_EQ(read.notebooks.size(), library.notebooks.size());
    size_t picturesSeen = 0;
    for (size_t n = 0; n < library.notebooks.size(); ++n) {
        const Notebook &want = *library.notebooks[n];
        const Notebook &got = *read.notebooks[n];
        ASSERT_EQ(got.pages.size(), want.pages.size());
        Object expected = want.toJson();
        Array &pages = expected["pages"].as_array();
        for (size_t p = 0; p < pages.size(); ++p) {
            const auto picture = pictures.find(want.pages[p]->id);
            // A page that had no picture must not get one from a neighbour.
            if (picture == pictures.end()) {
                EXPECT_FALSE(got.pages[p]->pdfImage.has_value());
                continue;
            }
            ASSERT_TRUE(got.pages[p]->pdfImage.has_value());
            EXPECT_EQ(bytesOf(*got.pages[p]->pdfImage), picture->second); // stored as it was
            pages[p].as_object()["pdfImage"] = json::val(*got.pages[p]->pdfImage);
            ++picturesSeen;
        }
        // Compared as written text, which also catches a change in the order of keys or in the way
        // a number is written.
        EXPECT_EQ(json::write(got.toJson()), json::write(expected)) << want.title.toStdString();
    }
    // All 18 pictures must have been compared in the loop above.
    EXPECT_EQ(picturesSeen, pictures.size());
}

TEST(SharePackageBackup, TextsFullOfBracketsQuotesAndEscapesReadBackExactly)
{
    // The reader finds a notebook's end and its pages by brackets outside
    // strings, many bytes at a time: a text's quotes, escapes and brackets
    // fall at every place in such a run of bytes here.
    Home home(QStringLiteral("backup-texts"));
    Library library;
    for (int b = 0; b < 2; ++b) {
        // The title ends in a backslash, which JSON writes as two, right before the closing quote.
        // A reader that took the second one and the quote for an escaped quote would run on past
        // the end of the string.
        NotebookPtr book = Notebook::fresh(QStringLiteral("«[{\"%1\"}]» \\").arg(b), 0xFF336699, std::nullopt);
        book->pages.clear();
        for (int p = 0; p < 3; ++p) {
            NotePagePtr page = NotePage::fresh(p + 1);
            for (int k = 0; k < 70; ++k)
                page->recognizedText += QString(k + p, QLatin1Char('x')) + QStringLiteral("\"[{,:}]\\\" \\\\\n\t]");
            for (int k = 0; k < 3; ++k) {
                const QString id = QStringLiteral("s%1-%2-%3").arg(b).arg(p).arg(k);
                page->strokes.push_back(stroke(id, PenStyle::ballpoint, 40 + k));
            }
            book->pages.push_back(page);
        }
        library.notebooks.push_back(book);
    }
    const QString file = home.path + QStringLiteral("/texts.velora");
    wait(share_package::writeBackupPackage(library, file, QStringLiteral("Ana")));
    const VeloraPackage read =
        wait(share_package::readPackage(file, test_env::freshDir(QStringLiteral("backup-texts-read"))));
    ASSERT_EQ(read.notebooks.size(), library.notebooks.size());
    for (size_t n = 0; n < library.notebooks.size(); ++n)
        EXPECT_EQ(json::write(read.notebooks[n]->toJson()), json::write(library.notebooks[n]->toJson()));
}

// Builds a notebook in which one picture is shown twice and others cannot travel, each for a
// different reason. A picture that cannot travel must not stop the package: its page arrives
// without it, and the result counts it.
TEST(SharePackageWriter, StoresEachPictureOnceAndCountsThoseThatCannotTravel)
{
    Home home(QStringLiteral("writer"));
    Sample s = sample(home.path);
    Notebook &book = *s.biology;
    // Two more pages show the same picture; others a picture too large, one
    // outside the application's folders and a file that is not a PNG.
    auto same = book.pages[1]->clone();
    same->id = QStringLiteral("same");
    const QString large = home.path + QStringLiteral("/pdf-imports/x/large.png");
    writePng(large, Qt::blue);
    // Opened for appending so that the PNG's content is kept. The file is then made one byte
    // larger than allowed, which leaves its size as the only reason to refuse it.
    QFile grow(large);
    ASSERT_TRUE(grow.open(QIODevice::Append));
    grow.resize(share_package::maxImageBytes + 1);
    grow.close();
    const QString outside = writePng(test_env::freshDir(QStringLiteral("../outside-home")) + QStringLiteral("/p.png"), Qt::green);
    const QString jpeg = home.path + QStringLiteral("/pdf-imports/x/photo.png");
    // The name ends in `.png` but the content is not a PNG, so the writer has to look at the
    // bytes. The length is given explicitly: 4 bytes and 10 characters.
    writeFile(jpeg, QByteArray("\xFF\xD8\xFF\xE0 not a png", 14));
    // The large picture is listed twice on purpose. Five pages lose their picture, but only four
    // different files are missing, and the count is of files.
    for (const QString &path : {large, outside, jpeg, large}) {
        auto p = book.pages[1]->clone();
        p->id = path;
        p->pdfImage = path;
        book.pages.push_back(p);
    }
    // Inserted after the loop, right behind the page it was cloned from. Pages 1 and 2 now share a
    // picture, and every page from index 3 on has one that cannot travel.
    book.pages.insert(book.pages.begin() + 2, same);

    const QString file = home.path + QStringLiteral("/p.velora");
    const PackageWriteResult r = wait(share_package::writeNotebookPackage(s.library, book, file, QString()));
    EXPECT_EQ(r.missingImages, 4); // deleted, too large, outside, not PNG; each once
    std::vector<QByteArray> names;
    for (const Entry &e : entriesOf(file))
        names.push_back(e.name);
    // Two pages show the picture, but the package holds it once, and both refer to the same entry.
    EXPECT_EQ(names, (std::vector<QByteArray>{"package.json.gz", "asset/a0"}));
    const Object manifest = manifestOf(file);
    const Array &pages = manifest.at("notebooks").as_array()[0].as_object().at("pages").as_array();
    EXPECT_EQ(pages[1].as_object().at("pdfImage"), "asset:a0");
    EXPECT_EQ(pages[2].as_object().at("pdfImage"), "asset:a0");
    for (size_t i = 3; i < pages.size(); ++i)
        EXPECT_TRUE(pages[i].as_object().at("pdfImage").is_null()) << i;
    EXPECT_EQ(manifest.at("from"), "");
}

// The writer decides for each source whether it still matches its page and marks it as current
// only then. The test reads the manifest itself, because the mark is gone once a set has been
// imported.
TEST(SharePackageWriter, MarksOnlySetsThatStillDescribeTheirPagesAsCurrent)
{
    Home home(QStringLiteral("current"));
    Sample s = sample(home.path);
    const QString file = home.path + QStringLiteral("/backup.velora");
    // Ten characters more than the 60 that are kept of a sender's name.
    QString name = QString(70, QLatin1Char('n'));
    wait(share_package::writeBackupPackage(s.library, file, name));
    const Object manifest = manifestOf(file);
    EXPECT_EQ(manifest.at("from"), json::val(QString(60, QLatin1Char('n'))));
    const Array &sets = manifest.at("studySets").as_array();
    for (const Value &v : sets) {
        // `set-old` is the one set whose page has changed since it was made. The check works both
        // ways: its sources must lack the mark, and those of all other sets must have it.
        const bool old = v.as_object().at("id") == "set-old";
        for (const Value &source : v.as_object().at("sources").as_array())
            EXPECT_EQ(source.as_object().contains("current"), !old) << text(v.as_object().at("id")).toStdString();
    }
    const Array &folders = manifest.at("folders").as_array();
    // A folder at the top has no `parentId` key at all, rather than a null one. The manifest still
    // tells which folder lies in which, although a restore into an empty library flattens them.
    EXPECT_FALSE(folders[0].as_object().contains("parentId"));
    EXPECT_EQ(folders[1].as_object().at("parentId"), json::val(s.library.folders[0].id));
    // The record is not lost: the restore into an empty home above gets it back unchanged, so the
    // package carries it outside `studyPages`, apart from the records that still fit their pages.
    EXPECT_FALSE(manifest.at("studyPages").as_object().contains(json::str(s.p4))); // changed since
}

} // namespace
