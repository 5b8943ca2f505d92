/*
 * Checks the trash of a notes library: taking items out, restoring them, expiring them after
 * thirty days and deleting them for ever together with the files that nothing else names. A
 * fixture puts a controller over a store in a fresh folder and fixes the clock and the time zone;
 * tests then edit the library in memory to stage conflicts. A trash call hands back the entry it
 * stored, or nothing when it refuses, and that entry is what a restore takes. States are compared
 * as JSON text. The last tests also flush the controller and read the folder through a new store,
 * to compare the disk with memory.
 */
#include "trash.h"

#include "controller.h"
#include "core/clock.h"
#include "core/errors.h"
#include "models.h"
#include "storage.h"
#include "support/library_samples.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QCoro/QCoroTask>

#include "support/wait_task.h"

#include <gtest/gtest.h>

#include <ctime>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace {

using core::DateTime;
using json::Array;
using json::Object;
using json::Value;
using library_samples::makeNotebook;
using library_samples::titles;

// One hour in the unit of DateTime::addMicros. The product is 3,600,000,000, too large for a
// 32-bit int, so the first factor is a long long and the whole multiplication runs in 64 bits.
constexpr qint64 hourMicros = 3600LL * 1000 * 1000;

// Waits half as long as the helper's default of 60 seconds. An exception thrown inside the task
// comes out here and fails the test that called it.
template <class T>
T await(QCoro::Task<T> task) { return wait_task::wait(std::move(task), 30000); }
// For a Task<void> overload resolution prefers the plain wait over the template, whose
// Outcome<void> would need a std::optional<void>, a type that cannot exist.
void awaitVoid(QCoro::Task<void> task) { wait_task::wait(std::move(task), 30000); }

QString text(const Value &v) { return json::qstr(v.as_string()); }
// The text serves as a snapshot. A copied Library would still share its notebooks with the
// controller through NotebookPtr, so it would follow later edits, while a string taken before an
// operation stays as it was.
std::string encoded(const Library &library) { return json::write(Value(library.toJson())); }
std::string encoded(const Object &o) { return json::write(Value(o)); }

// Gives the keys in the object's own order, so a comparison with a literal list checks the order
// in which they were written as well as their names.
std::vector<std::string> keysOf(const Object &o)
{
    std::vector<std::string> keys;
    for (const auto &m : o)
        keys.emplace_back(m.key());
    return keys;
}

QStringList textsOf(const Value &v)
{
    QStringList out;
    for (const Value &e : v.as_array())
        out << text(e);
    return out;
}

// Returns the first match, or null when no title fits. Tests use it where a notebook's index
// shifts as items leave and come back; their titles are distinct, so the first match is the one
// meant.
NotebookPtr byTitle(const Library &library, const QString &title)
{
    for (const NotebookPtr &n : library.notebooks)
        if (n->title == title)
            return n;
    return nullptr;
}

AudioRecording recording(const QString &file, qint64 durationMs, const DateTime &startedAt)
{
    AudioRecording r;
    r.file = file;
    r.durationMs = durationMs;
    // The detour over milliseconds drops the finer part: 5,000,400 µs gives 5,000 ms and then
    // 5,000,000 µs. Without it a start time could differ from the one read back, and comparisons
    // of whole libraries would fail.
    r.startedAt = DateTime::fromMicros(startedAt.millis() * 1000); // stored with millisecond precision
    return r;
}

// An absent argument leaves its key out altogether instead of storing a null, so the tests can see
// what title and detail an entry gets when the material names no notebook, no group or no
// activity.
Object studySet(const char *id, std::optional<const char *> bookTitle, std::optional<const char *> groupTitle,
                std::optional<const char *> activity)
{
    Object set;
    set["id"] = id;
    if (activity)
        set["activity"] = *activity;
    if (bookTitle)
        set["bookTitle"] = *bookTitle;
    if (groupTitle)
        set["groupTitle"] = *groupTitle;
    set["result"] = Object{{"items", Array{Object{{"heading", "h"}, {"body", "b"}}}}};
    return set;
}

// Creates the parent folders first, since QFile::open does not. The check is an EXPECT because an
// ASSERT returns without a value and so cannot stand in a function that returns one. Handing the
// path back lets calls fill an array directly.
QString makeFile(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write("x");
    return path;
}

// Each test runs in a time zone with summer time, on a fixed clock, with a
// controller over a real store in a fresh library folder.
class TrashTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        _tz = qgetenv("TZ");
        qputenv("TZ", "Europe/Madrid");
        // Makes the C library read TZ again; changing the variable alone need not affect
        // local-time conversions already set up for the former zone.
        tzset();
        clock = std::make_unique<test_env::FakeClock>(now.micros());
    }
    void TearDown() override
    {
        // The controller is destroyed while the fake clock is still installed, so nothing it does
        // on its way out sees the real time.
        _controller.reset();
        clock.reset();
        qputenv("TZ", _tz);
        tzset();
    }

public:
    // May be called again for each row of a table: the former controller is replaced, and
    // references obtained from ctl() or lib() before that are dead. A NotebookPtr taken from the
    // library before the move stays good, because the controller's list holds the same notebook;
    // many tests rely on this to watch a notebook after opening.
    NotesController &open(Library library)
    {
        directory = test_env::freshDir(QStringLiteral("library"));
        _controller = std::make_unique<NotesController>(FileLibraryStore::at(directory), std::move(library));
        return *_controller;
    }
    NotesController &ctl() { return *_controller; }
    // A controller on a store that loaded the folder first, as the program's own.
    NotesController &openLoaded(Library library)
    {
        directory = test_env::freshDir(QStringLiteral("library"));
        auto store = FileLibraryStore::at(directory);
        (void)wait_task::wait(store->load(), 30000);
        // The same store object has to go on into the controller, because the load was done for
        // its effect on that object. The library it returned is thrown away in favour of the one
        // passed in.
        _controller = std::make_unique<NotesController>(store, std::move(library));
        return *_controller;
    }
    // Edits through this reference bypass the controller. A test that needs them on disk has to
    // follow them with ctl().changed() or ctl().changedOutsidePages() before it flushes.
    Library &lib() { return _controller->libraryForTests(); }
    // Refers to the live entry and not to a copy, so a test can alter what the trash holds. The
    // reference must not be kept across a call that adds or removes entries. An index past the end
    // throws.
    Object &storedEntry(std::size_t i) { return lib().trash.at(i).as_object(); }
    void setNow(const DateTime &t) { clock->set(t.micros()); }

    // A summer Wednesday noon, far from any change of clocks.
    const DateTime now = DateTime::fromLocal(QDate(2026, 6, 10), QTime(12, 0));
    std::unique_ptr<test_env::FakeClock> clock;
    QString directory;

private:
    std::unique_ptr<NotesController> _controller;
    QByteArray _tz;
};

// ---- moving to the trash and back --------------------------------------------------

TEST_F(TrashTest, NotebookGoesToTheTrashAndComesBackToItsPlaceAndGroups)
{
    Library library;
    library.notebooks = {makeNotebook(QStringLiteral("Primero"), 1), makeNotebook(QStringLiteral("Física"), 12),
                         makeNotebook(QStringLiteral("Último"), 1)};
    // Pointer and id are taken now because the library is moved into the controller below and must
    // not be read afterwards.
    const NotebookPtr physics = library.notebooks[1];
    const QString last = library.notebooks[2]->id;
    // Física is in the first two groups and not in the third, which serves as a control: it must
    // come out of the round trip untouched and must not appear among the entry's groups.
    library.studyGroups = {{QStringLiteral("g1"), QStringLiteral("Ciencias"), {physics->id, last}},
                           {QStringLiteral("g2"), QStringLiteral("Examen"), {physics->id}},
                           {QStringLiteral("g3"), QStringLiteral("Otro"), {last}}};
    open(std::move(library));
    const std::string before = encoded(physics->toJson());
    const int changes = ctl().changeCount();

    const Object entry = *Trash::trashNotebook(ctl(), *physics);

    // Pins the layout of an entry, key order included. The payload under "data" differs by kind,
    // while the other keys describe the item for display and expiry.
    EXPECT_EQ(keysOf(entry), (std::vector<std::string>{"id", "kind", "title", "detail", "deletedAt", "data"}));
    EXPECT_EQ(text(entry.at("kind")), "notebook");
    EXPECT_EQ(text(entry.at("title")), "Física");
    EXPECT_EQ(text(entry.at("detail")), "12 páginas");
    EXPECT_EQ(text(entry.at("deletedAt")), now.toIso());
    const Object &data = entry.at("data").as_object();
    EXPECT_EQ(keysOf(data), (std::vector<std::string>{"book", "index", "groups"}));
    EXPECT_EQ(encoded(data.at("book").as_object()), before);
    // Física was the second of three notebooks, so its zero-based position 1 is what the restore
    // needs to put it back between the other two.
    EXPECT_EQ(data.at("index"), Value(1));
    EXPECT_EQ(textsOf(data.at("groups")), (QStringList{"g1", "g2"}));
    EXPECT_EQ(titles(lib()), (QStringList{"Primero", "Último"}));
    // Trashing a notebook also takes its id out of the groups. The group itself stays, even when
    // it is left empty like the second one here.
    EXPECT_EQ(lib().studyGroups[0].notebookIds, QStringList{last});
    EXPECT_TRUE(lib().studyGroups[1].notebookIds.isEmpty());
    ASSERT_EQ(lib().trash.size(), 1u);
    // The returned entry and the stored one are equal, and a new entry goes to the front of the
    // trash.
    EXPECT_EQ(lib().trash[0].as_object(), entry);
    EXPECT_GT(ctl().changeCount(), changes);

    // No value means the item went back as it was. A sentence comes back instead when the user has
    // to be told of a different outcome, such as a restore as a copy.
    EXPECT_EQ(Trash::restoreFromTrash(ctl(), entry), std::nullopt);
    EXPECT_EQ(titles(lib()), (QStringList{"Primero", "Física", "Último"}));
    EXPECT_EQ(encoded(lib().notebooks[1]->toJson()), before);
    // Membership is restored by appending: the first group held Física before Último and now holds
    // it after. The position within a group is not part of the entry.
    EXPECT_EQ(lib().studyGroups[0].notebookIds, (QStringList{last, physics->id}));
    EXPECT_EQ(lib().studyGroups[1].notebookIds, QStringList{physics->id});
    EXPECT_EQ(lib().studyGroups[2].notebookIds, QStringList{last});
    EXPECT_TRUE(lib().trash.empty());

    // The entry is gone: a second restore must not bring a second notebook back.
    try {
        // The copy held by the test is still complete, so the refusal has to come from the entry
        // no longer being in the trash.
        Trash::restoreFromTrash(ctl(), entry);
        ADD_FAILURE() << "restored twice";
    } catch (const FormatError &e) {
        EXPECT_EQ(e.message(), "Este elemento no se puede recuperar.");
    }
    EXPECT_EQ(lib().notebooks.size(), 3u);
}

TEST_F(TrashTest, PageTrashIsRefusedForAnOnlyPageAndDropsTheBookmark)
{
    Library library;
    library.notebooks = {makeNotebook(QStringLiteral("Solo"), 1), makeNotebook(QStringLiteral("Tres"), 3)};
    NotebookPtr three = library.notebooks[1];
    // Bookmarks the third page once and the second page twice, to show how many bookmarks of a
    // trashed page are removed.
    three->bookmarks = {three->pages[2]->id, three->pages[1]->id, three->pages[1]->id};
    open(std::move(library));
    const std::string before = encoded(lib());
    const int changes = ctl().changeCount();

    NotebookPtr solo = lib().notebooks[0];
    // A notebook must keep at least one page. The refusal returns nothing, and the two checks
    // after it make sure that neither the library nor the change count moved.
    EXPECT_EQ(Trash::trashPage(ctl(), *solo, *solo->pages[0]), std::nullopt);
    EXPECT_EQ(encoded(lib()), before);
    EXPECT_EQ(ctl().changeCount(), changes);

    const NotePagePtr middle = three->pages[1];
    // Encoded before the call, so that the payload and later the restored page can both be
    // compared with the page as it was.
    const std::string pageJson = encoded(middle->toJson());
    const std::optional<Object> entry = Trash::trashPage(ctl(), *three, *middle);
    ASSERT_TRUE(entry);
    EXPECT_EQ(text(entry->at("title")), middle->title);
    EXPECT_EQ(text(entry->at("detail")), "Tres");
    const Object &data = entry->at("data").as_object();
    EXPECT_EQ(keysOf(data), (std::vector<std::string>{"bookId", "bookTitle", "index", "page"}));
    EXPECT_EQ(text(data.at("bookId")), three->id);
    EXPECT_EQ(data.at("index"), Value(1));
    EXPECT_EQ(encoded(data.at("page").as_object()), pageJson);
    ASSERT_EQ(three->pages.size(), 2u);
    // Only the first bookmark of the page goes.
    EXPECT_EQ(three->bookmarks, (QStringList{three->pages[1]->id, middle->id}));

    EXPECT_EQ(Trash::restoreFromTrash(ctl(), *entry), std::nullopt);
    ASSERT_EQ(three->pages.size(), 3u);
    EXPECT_EQ(encoded(three->pages[1]->toJson()), pageJson);
    // The restore does not bring the dropped bookmark back: the list is the one left by the
    // trashing, with the third page at index 2 again.
    EXPECT_EQ(three->bookmarks, (QStringList{three->pages[2]->id, middle->id}));
}

TEST_F(TrashTest, TrashingAnItemAlreadyGoneDoesNothing)
{
    // A second press on a delete button reaches the trash with an item (or a
    // copy of it) that is already there.
    Library library;
    library.notebooks = {makeNotebook(QStringLiteral("Apuntes"), 3), makeNotebook(QStringLiteral("Viejo"), 3)};
    const NotebookPtr notes = library.notebooks[0];
    const NotebookPtr old = library.notebooks[1];
    notes->recordings = {recording(QStringLiteral("rec-1-1.wav"), 1000, now.addDays(-1))};
    library.studySets = {studySet("s1", "Apuntes", std::nullopt, "Quiz")};
    library.folders = {{QStringLiteral("f1"), QStringLiteral("Carpeta"), std::nullopt}};
    library.studyGroups = {{QStringLiteral("g1"), QStringLiteral("Grupo"), {notes->id}}};
    ExamPlan plan;
    plan.title = QStringLiteral("Final");
    plan.date = DateTime::fromLocal(QDate(2026, 7, 1));
    library.examPlans = {plan};
    open(std::move(library));
    // From here on the test holds its own pointers and copies. The second press needs an item to
    // pass after the first one has taken it out of the library, where a reference into a list
    // would no longer refer to it.
    const NotePagePtr page = notes->pages[1];
    const AudioRecording take = notes->recordings[0];
    const Object set = lib().studySets[0].as_object();
    const NotebookFolder folder = lib().folders[0];
    const StudyGroup group = lib().studyGroups[0];

    // The rows share one library and run in this order. The last one depends on the row before it,
    // which sends the notebook to the trash; its page then belongs to a notebook that the library
    // no longer lists.
    const std::vector<std::pair<const char *, std::function<std::optional<Object>()>>> presses = {
        {"page", [&] { return Trash::trashPage(ctl(), *notes, *page); }},
        {"recording", [&] { return Trash::trashRecording(ctl(), *notes, take); }},
        {"material", [&] { return Trash::trashMaterial(ctl(), set); }},
        {"folder", [&] { return Trash::trashFolder(ctl(), folder); }},
        {"group", [&] { return Trash::trashGroup(ctl(), group); }},
        {"exam", [&] { return Trash::trashExam(ctl(), plan); }},
        {"notebook", [&] { return Trash::trashNotebook(ctl(), *old); }},
        {"page of a notebook in the trash", [&] { return Trash::trashPage(ctl(), *old, *old->pages[0]); }},
    };
    std::vector<Object> entries;
    for (const auto &[label, press] : presses) {
        SCOPED_TRACE(label);
        // The last row has no successful first press, because its notebook is already in the trash
        // when its turn comes. It goes straight to the check that nothing happens.
        if (std::string(label) != "page of a notebook in the trash") {
            const std::optional<Object> first = press();
            ASSERT_TRUE(first);
            entries.push_back(*first);
        }
        const std::string before = encoded(lib());
        const int changes = ctl().changeCount();
        // The encoded library includes the trash, so a duplicate entry would show up in the
        // comparison below just as a changed list would.
        EXPECT_EQ(press(), std::nullopt);
        EXPECT_TRUE(encoded(lib()) == before) << "the library changed";
        EXPECT_EQ(ctl().changeCount(), changes);
    }

    // Everything comes back once.
    for (const Object &entry : entries)
        Trash::restoreFromTrash(ctl(), entry);
    // Seven rows produced an entry and those seven were restored. A duplicate stored by a second
    // press would still be lying here.
    EXPECT_TRUE(lib().trash.empty());
    EXPECT_EQ(lib().notebooks.size(), 2u);
    EXPECT_EQ(notes->pages.size(), 3u);
    EXPECT_EQ(notes->recordings.size(), 1u);
    EXPECT_EQ(lib().studySets.size(), 1u);
    EXPECT_EQ(lib().folders.size(), 1u);
    EXPECT_EQ(lib().studyGroups.size(), 1u);
    EXPECT_EQ(lib().examPlans.size(), 1u);
}

TEST_F(TrashTest, EntriesOfEachKindCarryTheirTitleDetailAndPayload)
{
    Library library;
    library.notebooks = {makeNotebook(QStringLiteral("Química"), 1)};
    NotebookPtr chem = library.notebooks[0];
    // The lengths probe the rounding of the minutes shown: 61,000 ms is just over a minute and
    // counts as 2, 60,000 ms is exactly 1, and 0 ms stays 0. Part of a minute counts as a whole
    // one.
    chem->recordings = {recording(QStringLiteral("rec-1-1.wav"), 61000, now.addDays(-3)),
                        recording(QStringLiteral("rec-1-2.wav"), 0, now.addDays(-2)),
                        recording(QStringLiteral("rec-1-3.m4a"), 60000, now.addDays(-1))};
    // One set names a notebook, one a group and one neither, which covers the sources of a
    // material's title: the notebook's title, the group's title or an empty text.
    library.studySets = {studySet("s1", "Química", std::nullopt, "Quiz"),
                         studySet("s2", std::nullopt, "Ciencias", "Resumen"),
                         studySet("s3", std::nullopt, std::nullopt, std::nullopt)};
    // The draft under "s2" belongs to a study set that gets trashed. The one under "s9" matches no
    // set and has to survive.
    library.practiceDrafts["s2"] = Object{{"answer", "borrador"}};
    library.practiceDrafts["s9"] = Object{{"answer", "otro"}};
    library.folders = {{QStringLiteral("f1"), QStringLiteral("Carpeta"), std::nullopt}};
    library.studyGroups = {{QStringLiteral("g1"), QStringLiteral("Uno"), {chem->id}},
                           {QStringLiteral("g0"), QStringLiteral("Vacío"), {}}};
    ExamPlan plan;
    plan.title = QStringLiteral("Final");
    plan.date = DateTime::fromLocal(QDate(2026, 7, 1));
    library.examPlans = {plan};
    open(std::move(library));

    struct Case {
        const char *label;
        // A function and not a ready entry, because the item is looked up when the row runs. By
        // then the rows before it have removed theirs.
        std::function<std::optional<Object>()> trash;
        const char *kind;
        QString title;
        QString detail;
        std::vector<std::string> payloadKeys;
    };
    // The index is captured by value, since the parameter is gone when the inner lambda is called.
    // Rows pass 0 each time: trashing the first recording moves the next one to the front, so the
    // three rows take 61 s, 0 ms and 60 s in turn.
    auto recordingAt = [&](int i) { return [&, i] { return Trash::trashRecording(ctl(), *chem, chem->recordings[std::size_t(i)]); }; };
    const std::vector<std::string> recordingKeys{"bookId", "recording", "startedAt"};
    // The order of the rows matters, as they work through one library. The materials, like the
    // recordings, are taken from the front of a list that gets shorter, and so are the two groups.
    // The group of one notebook checks the singular in its detail, the empty one the plural.
    const Case cases[] = {
        {"recording of 61 s", recordingAt(0), "recording", "Química", "2 min", recordingKeys},
        {"recording of 0 ms", recordingAt(0), "recording", "Química", "0 min", recordingKeys},
        {"recording of 60 s", recordingAt(0), "recording", "Química", "1 min", recordingKeys},
        {"material with a notebook title", [&] { return Trash::trashMaterial(ctl(), lib().studySets[0].as_object()); },
         "material", "Química", "Quiz", {"material", "index"}},
        {"material with a group title", [&] { return Trash::trashMaterial(ctl(), lib().studySets[0].as_object()); },
         "material", "Ciencias", "Resumen", {"material", "index"}},
        {"material with neither", [&] { return Trash::trashMaterial(ctl(), lib().studySets[0].as_object()); },
         "material", "", "", {"material", "index"}},
        {"folder", [&] { return Trash::trashFolder(ctl(), lib().folders[0]); }, "folder", "Carpeta", "",
         {"folder", "bookIds", "folderIds"}},
        {"group of one notebook", [&] { return Trash::trashGroup(ctl(), lib().studyGroups[0]); }, "group", "Uno",
         "1 cuaderno", {"group"}},
        {"empty group", [&] { return Trash::trashGroup(ctl(), lib().studyGroups[0]); }, "group", "Vacío",
         "0 cuadernos", {"group"}},
        {"exam plan", [&] { return Trash::trashExam(ctl(), lib().examPlans[0]); }, "exam", "Final", "", {"exam"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const std::size_t entries = lib().trash.size();
        // value() throws when the call refused, which ends the test here instead of reading an
        // entry that does not exist.
        const Object entry = c.trash().value();
        EXPECT_EQ(text(entry.at("kind")), c.kind);
        EXPECT_EQ(text(entry.at("title")), c.title);
        EXPECT_EQ(text(entry.at("detail")), c.detail);
        EXPECT_EQ(keysOf(entry.at("data").as_object()), c.payloadKeys);
        ASSERT_EQ(lib().trash.size(), entries + 1);
        EXPECT_EQ(lib().trash[0].as_object(), entry);
    }
    // Every item left its place; the draft of the trashed material went with it.
    EXPECT_TRUE(chem->recordings.empty());
    EXPECT_TRUE(lib().studySets.empty());
    EXPECT_TRUE(lib().folders.empty());
    EXPECT_TRUE(lib().studyGroups.empty());
    EXPECT_TRUE(lib().examPlans.empty());
    // The draft went with the study set of the same id, while the unrelated one is still there.
    EXPECT_EQ(keysOf(lib().practiceDrafts), std::vector<std::string>{"s9"});
}

TEST_F(TrashTest, RestoreFindsANewPlaceWhenTheOldOneIsGoneOrTaken)
{
    struct Case {
        const char *label;
        // Builds the library, trashes something, changes the library and returns the entry.
        std::function<Object(TrashTest &)> arrange;
        // What the restore is expected to return: the sentence for the user, or none when the item
        // came back without anything to report, even if it got a new id or lost its folder.
        std::optional<QString> message;
        std::function<void(TrashTest &, const Object &entry)> check;
    };
    const QString copyMessage = QStringLiteral("Ya había un cuaderno igual: se recuperó como copia.");
    const QString orphanMessage = QStringLiteral("Su cuaderno ya no existe: la página está en un cuaderno nuevo.");
    // A notebook of two pages with study material, a last page and bookmarks, sent to the trash.
    auto trashedNotebook = [](TrashTest &t, std::optional<QString> folder) {
        Library library;
        library.folders = {{QStringLiteral("f1"), QStringLiteral("Carpeta"), std::nullopt}};
        library.notebooks = {makeNotebook(QStringLiteral("Otro"), 1), makeNotebook(QStringLiteral("Bio"), 2, folder)};
        NotebookPtr bio = library.notebooks[1];
        // Last page and first bookmark both name the second page, so a copy with new page ids has
        // to translate them. The other bookmark names no page of the notebook and has no
        // translation.
        bio->lastPageId = bio->pages[1]->id;
        bio->bookmarks = {bio->pages[1]->id, QStringLiteral("no-such-page")};
        library.studyPages[json::str(bio->pages[0]->id)] = Object{{"summary", "célula"}};
        t.open(std::move(library));
        // Dereferencing is fine because the notebook has just been put in the library, so the
        // trash call has an item to take.
        return *Trash::trashNotebook(t.ctl(), *bio);
    };
    // Reads the ids from the entry, which keeps the original ones whatever the restore does to the
    // notebook it creates.
    auto pageIdOf = [](const Object &entry, std::size_t i) {
        return text(entry.at("data").at("book").at("pages").at(i).at("id"));
    };
    const Case cases[] = {
        {"notebook whose id came back meanwhile",
         [&](TrashTest &t) {
             Object entry = trashedNotebook(t, std::nullopt);
             // Rebuilds a notebook from the payload, with the same notebook id and page ids as the
             // one in the trash. The restore then finds them taken.
             t.lib().notebooks.push_back(Notebook::fromJson(entry.at("data").at("book").as_object()));
             return entry;
         },
         copyMessage,
         [&](TrashTest &t, const Object &entry) {
             // The stored index is 1. After the trashing the list was Otro alone, then the rebuilt
             // Bio was appended at 1; the restored copy is inserted at 1 and pushes the rebuilt
             // one to 2.
             ASSERT_EQ(t.lib().notebooks.size(), 3u);
             const NotebookPtr copy = t.lib().notebooks[1];
             EXPECT_EQ(copy->title, "Bio");
             EXPECT_NE(copy->id, text(entry.at("data").at("book").at("id")));
             ASSERT_EQ(copy->pages.size(), 2u);
             const QString old0 = pageIdOf(entry, 0), old1 = pageIdOf(entry, 1);
             const QString new0 = copy->pages[0]->id, new1 = copy->pages[1]->id;
             EXPECT_NE(new0, old0);
             EXPECT_NE(new1, old1);
             EXPECT_NE(new0, new1);
             // New page ids have the shape of two numbers joined by a hyphen.
             EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]+-[0-9]+$")).match(new0).hasMatch());
             EXPECT_EQ(copy->lastPageId, new1);
             // The bookmark of the second page was translated to its new id, and the one that
             // named no page was dropped.
             EXPECT_EQ(copy->bookmarks, QStringList{new1});
             // The material is filed under the copy's page and stays under the original's.
             EXPECT_TRUE(t.lib().studyPages.contains(json::str(old0)));
             EXPECT_EQ(t.lib().studyPages.at(json::str(new0)), t.lib().studyPages.at(json::str(old0)));
         }},
        {"notebook one of whose page ids is now a folder's",
         [&](TrashTest &t) {
             Object entry = trashedNotebook(t, std::nullopt);
             // Ids are checked across kinds: a folder holding the id of one page is enough for the
             // whole notebook to come back as a copy, with a new notebook id as well.
             t.lib().folders.push_back({pageIdOf(entry, 1), QStringLiteral("Choque"), std::nullopt});
             return entry;
         },
         copyMessage,
         [&](TrashTest &t, const Object &entry) {
             const NotebookPtr copy = byTitle(t.lib(), QStringLiteral("Bio"));
             ASSERT_TRUE(copy);
             EXPECT_NE(copy->id, text(entry.at("data").at("book").at("id")));
             EXPECT_NE(copy->pages[1]->id, pageIdOf(entry, 1));
         }},
        {"notebook whose folder is gone",
         [&](TrashTest &t) {
             Object entry = trashedNotebook(t, QStringLiteral("f1"));
             // Removes the folder while the notebook is in the trash, so the folder id in its
             // payload points at nothing. The notebook then returns outside a folder and keeps its
             // own id, and there is no message.
             t.ctl().deleteFolder(t.lib().folders[0]);
             return entry;
         },
         std::nullopt,
         [&](TrashTest &t, const Object &entry) {
             const NotebookPtr bio = byTitle(t.lib(), QStringLiteral("Bio"));
             ASSERT_TRUE(bio);
             EXPECT_EQ(bio->id, text(entry.at("data").at("book").at("id")));
             EXPECT_EQ(bio->folderId, std::nullopt);
         }},
        {"page whose id is taken",
         [&](TrashTest &t) {
             Library library;
             library.notebooks = {makeNotebook(QStringLiteral("Libro"), 3)};
             t.open(std::move(library));
             NotebookPtr book = t.lib().notebooks[0];
             Object entry = *Trash::trashPage(t.ctl(), *book, *book->pages[0]);
             // Gives a study group the id of the trashed page. Unlike a clash in a notebook this
             // yields no message: the page goes back to index 0 under a new id.
             t.lib().studyGroups.push_back({text(entry.at("data").at("page").at("id")), QStringLiteral("G"), {}});
             return entry;
         },
         std::nullopt,
         [&](TrashTest &t, const Object &entry) {
             NotebookPtr book = t.lib().notebooks[0];
             ASSERT_EQ(book->pages.size(), 3u);
             EXPECT_EQ(book->pages[0]->title, text(entry.at("data").at("page").at("title")));
             EXPECT_NE(book->pages[0]->id, text(entry.at("data").at("page").at("id")));
         }},
        {"page whose notebook is gone",
         [&](TrashTest &t) {
             Library library;
             library.notebooks = {makeNotebook(QStringLiteral("Otro"), 1), makeNotebook(QStringLiteral("Historia"), 2)};
             t.open(std::move(library));
             NotebookPtr history = t.lib().notebooks[1];
             Object entry = *Trash::trashPage(t.ctl(), *history, *history->pages[1]);
             // The notebook follows its page into the trash. It had two pages, so taking one was
             // allowed. The page's stored notebook id now matches nothing in the library.
             Trash::trashNotebook(t.ctl(), *history);
             return entry;
         },
         orphanMessage,
         [&](TrashTest &t, const Object &entry) {
             ASSERT_EQ(t.lib().notebooks.size(), 2u);
             // The page gets a new notebook at the front of the list. Its title comes from the one
             // stored with the page, its id is new, and the page keeps its own id because that is
             // still free.
             const NotebookPtr fresh = t.lib().notebooks[0];
             EXPECT_EQ(fresh->title, "Historia");
             EXPECT_EQ(fresh->color, 0xFF5277A6u);
             EXPECT_EQ(fresh->folderId, std::nullopt);
             EXPECT_NE(fresh->id, text(entry.at("data").at("bookId")));
             ASSERT_EQ(fresh->pages.size(), 1u);
             EXPECT_EQ(fresh->pages[0]->id, text(entry.at("data").at("page").at("id")));
         }},
        {"folder whose id is taken",
         [&](TrashTest &t) {
             Library library;
             library.folders = {{QStringLiteral("p"), QStringLiteral("Padre"), std::nullopt},
                                {QStringLiteral("f"), QStringLiteral("Hija"), QStringLiteral("p")}};
             t.open(std::move(library));
             Object entry = *Trash::trashFolder(t.ctl(), t.lib().folders[1]);
             t.lib().notebooks.push_back(makeNotebook(QStringLiteral("x"), 1));
             // A notebook takes over the folder's id, another clash between different kinds.
             t.lib().notebooks.back()->id = QStringLiteral("f");
             return entry;
         },
         std::nullopt,
         [&](TrashTest &t, const Object &) {
             ASSERT_EQ(t.lib().folders.size(), 2u);
             const NotebookFolder &restored = t.lib().folders[1];
             EXPECT_NE(restored.id, "f");
             EXPECT_EQ(restored.title, "Hija");
             // A new id for the folder does not affect its link to the parent, which still exists.
             EXPECT_EQ(restored.parentId, QStringLiteral("p"));
         }},
        {"folder whose parent is gone",
         [&](TrashTest &t) {
             Library library;
             library.folders = {{QStringLiteral("p"), QStringLiteral("Padre"), std::nullopt},
                                {QStringLiteral("f"), QStringLiteral("Hija"), QStringLiteral("p")}};
             t.open(std::move(library));
             Object entry = *Trash::trashFolder(t.ctl(), t.lib().folders[1]);
             // With the child gone the parent is the one folder left, at index 0. It goes to the
             // trash as well, so the child is restored at the top level.
             Trash::trashFolder(t.ctl(), t.lib().folders[0]);
             return entry;
         },
         std::nullopt,
         [&](TrashTest &t, const Object &) {
             ASSERT_EQ(t.lib().folders.size(), 1u);
             EXPECT_EQ(t.lib().folders[0].id, "f");
             EXPECT_EQ(t.lib().folders[0].parentId, std::nullopt);
         }},
        {"group whose id is taken and one of whose notebooks is gone",
         [&](TrashTest &t) {
             Library library;
             library.notebooks = {makeNotebook(QStringLiteral("A"), 1), makeNotebook(QStringLiteral("B"), 1)};
             library.studyGroups = {{QStringLiteral("g"), QStringLiteral("Grupo"),
                                     {library.notebooks[0]->id, library.notebooks[1]->id}}};
             t.open(std::move(library));
             // The group is trashed while both notebooks exist, so its payload names both. Then A
             // leaves the library and a folder takes the group's id.
             Object entry = *Trash::trashGroup(t.ctl(), t.lib().studyGroups[0]);
             Trash::trashNotebook(t.ctl(), *t.lib().notebooks[0]);
             t.lib().folders.push_back({QStringLiteral("g"), QStringLiteral("Carpeta g"), std::nullopt});
             return entry;
         },
         std::nullopt,
         [&](TrashTest &t, const Object &) {
             ASSERT_EQ(t.lib().studyGroups.size(), 1u);
             const StudyGroup &group = t.lib().studyGroups[0];
             EXPECT_NE(group.id, "g");
             EXPECT_EQ(group.title, "Grupo");
             // Notebooks that are no longer in the library are left out of the restored group, so
             // just B remains.
             EXPECT_EQ(group.notebookIds, QStringList{byTitle(t.lib(), QStringLiteral("B"))->id});
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const Object entry = c.arrange(*this);
        // Counted after the setup, because two of the arrangements or more leave a second entry in
        // the trash. One entry has to go and the others have to stay.
        const std::size_t entries = lib().trash.size();
        EXPECT_EQ(Trash::restoreFromTrash(ctl(), entry), c.message);
        EXPECT_EQ(lib().trash.size(), entries - 1);
        c.check(*this, entry);
        // What was restored reads back as a valid library.
        EXPECT_NO_THROW(Library::fromJson(json::parse(encoded(lib())).as_object()));
    }
}

TEST_F(TrashTest, StoredIndexIsClampedToTheList)
{
    struct Case {
        const char *label;
        std::optional<std::int64_t> index; // none: the key is removed
        int expectedPosition;              // -1: the end
    };
    // With three items in a list, 99 ends at position 2, -5 at 0 and 1 stays 1. A missing index
    // counts as 0 for notebooks and study sets, while a page goes to the end.
    const Case cases[] = {
        {"beyond the end", 99, -1},
        {"negative", -5, 0},
        {"inside", 1, 1},
        {"missing", std::nullopt, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        Library library;
        library.notebooks = {makeNotebook(QStringLiteral("A"), 3), makeNotebook(QStringLiteral("B"), 1),
                             makeNotebook(QStringLiteral("C"), 1)};
        library.studySets = {studySet("s1", "A", std::nullopt, "Quiz"), studySet("s2", "B", std::nullopt, "Quiz"),
                             studySet("s3", "C", std::nullopt, "Quiz")};
        open(std::move(library));
        NotebookPtr a = lib().notebooks[0];
        const QString pageId = a->pages[0]->id;
        // The items start at positions 1, 0 and 0: the second notebook, the first study set and
        // the first page. The stored numbers are overwritten below, so the row "inside" shows that
        // the set and the page go by the stored value and not by where they were.
        Trash::trashNotebook(ctl(), *lib().notebooks[1]);
        Trash::trashMaterial(ctl(), lib().studySets[0].as_object());
        Trash::trashPage(ctl(), *a, *a->pages[0]);
        for (Value &e : lib().trash) {
            Object &data = e.as_object().at("data").as_object();
            if (c.index)
                data["index"] = *c.index;
            else
                data.erase("index");
        }
        // A copy, since each restore takes an entry out of the list that the loop would otherwise
        // be walking.
        const Array entries = lib().trash;
        for (const Value &e : entries)
            Trash::restoreFromTrash(ctl(), e.as_object());

        // Turns the table's -1 into the last position, which is 2 for a size of 3.
        auto position = [](int expected, std::size_t size) { return expected < 0 ? size - 1 : std::size_t(expected); };
        ASSERT_EQ(lib().notebooks.size(), 3u);
        EXPECT_EQ(lib().notebooks[position(c.expectedPosition, 3)]->title, "B");
        ASSERT_EQ(lib().studySets.size(), 3u);
        EXPECT_EQ(text(lib().studySets[position(c.expectedPosition, 3)].at("id")), "s1");
        // A page without a stored index goes to the end of its notebook.
        ASSERT_EQ(a->pages.size(), 3u);
        // Without a stored index the page is expected at 2, the last of three places, where the
        // notebook and the study set were expected at 0.
        EXPECT_EQ(a->pages[c.index ? position(c.expectedPosition, 3) : 2]->id, pageId);
    }
}

TEST_F(TrashTest, RecordingsComeBackInStartOrderOnlyWhileTheirNotebookExists)
{
    Library library;
    library.notebooks = {makeNotebook(QStringLiteral("Clase"), 1), makeNotebook(QStringLiteral("Otra"), 1)};
    NotebookPtr lesson = library.notebooks[0];
    lesson->recordings = {recording(QStringLiteral("rec-1-1.wav"), 1000, now.addDays(-3)),
                          recording(QStringLiteral("rec-1-2.m4a"), 2000, now.addDays(-2)),
                          recording(QStringLiteral("rec-1-3.wav"), 3000, now.addDays(-1))};
    open(std::move(library));
    const Object middle = *Trash::trashRecording(ctl(), *lesson, lesson->recordings[1]);
    // The first recording began three days ago and the middle one two days ago, so one day added
    // to the first gives the start time stored in the entry.
    EXPECT_EQ(text(middle.at("data").at("startedAt")), lesson->recordings[0].startedAt.addDays(1).toIso());
    const Object first = *Trash::trashRecording(ctl(), *lesson, lesson->recordings[0]);
    ASSERT_EQ(lesson->recordings.size(), 1u);

    // The later recording is restored before the earlier one. Plain appending would leave them
    // behind the third and in the wrong order; the file names below show that they are placed by
    // start time.
    EXPECT_EQ(Trash::restoreFromTrash(ctl(), middle), std::nullopt);
    EXPECT_EQ(Trash::restoreFromTrash(ctl(), first), std::nullopt);
    QStringList files;
    for (const AudioRecording &r : lesson->recordings)
        files << r.file;
    EXPECT_EQ(files, (QStringList{"rec-1-1.wav", "rec-1-2.m4a", "rec-1-3.wav"}));

    // Recording first, notebook second: the recording's entry now names a notebook that is itself
    // in the trash. A recording gets no new notebook as a page does, so the restore is refused.
    const Object again = *Trash::trashRecording(ctl(), *lesson, lesson->recordings[2]);
    Trash::trashNotebook(ctl(), *lesson);
    const std::string before = encoded(lib());
    try {
        Trash::restoreFromTrash(ctl(), again);
        ADD_FAILURE() << "restored without its notebook";
    } catch (const FormatError &e) {
        EXPECT_EQ(e.message(), "Su cuaderno ya no existe. Recupera primero el cuaderno.");
    }
    // The snapshot includes the trash, so this also shows that the refused entry is still there
    // and can be restored once its notebook is back.
    EXPECT_EQ(encoded(lib()), before);
}

TEST_F(TrashTest, FolderRestoreTakesBackWhatIsStillInItsFormerParent)
{
    Library library;
    library.folders = {{QStringLiteral("p"), QStringLiteral("Padre"), std::nullopt},
                       {QStringLiteral("f"), QStringLiteral("Curso"), QStringLiteral("p")},
                       {QStringLiteral("y"), QStringLiteral("Tema"), QStringLiteral("f")},
                       {QStringLiteral("z"), QStringLiteral("Otro tema"), QStringLiteral("f")}};
    library.notebooks = {makeNotebook(QStringLiteral("X"), 1, QStringLiteral("f")),
                         makeNotebook(QStringLiteral("W"), 1, QStringLiteral("f")),
                         makeNotebook(QStringLiteral("Fuera"), 1, QStringLiteral("p"))};
    open(std::move(library));
    // Takes out the folder in the middle of the tree. The notebooks and folders directly inside it
    // are recorded in the entry and move up to its parent, here "p".
    const Object entry = *Trash::trashFolder(ctl(), lib().folders[1]);
    const Object &data = entry.at("data").as_object();
    EXPECT_EQ(textsOf(data.at("bookIds")),
              (QStringList{byTitle(lib(), QStringLiteral("X"))->id, byTitle(lib(), QStringLiteral("W"))->id}));
    EXPECT_EQ(textsOf(data.at("folderIds")), (QStringList{"y", "z"}));
    EXPECT_EQ(byTitle(lib(), QStringLiteral("X"))->folderId, QStringLiteral("p"));

    // Moved elsewhere since: these stay where they are now.
    ctl().moveNotebook(*byTitle(lib(), QStringLiteral("W")), std::nullopt);
    // After the trashing the folders are p, y and z, so index 2 is z. Like the notebook W it moves
    // to the top level and is no longer in the folder's former parent.
    ctl().moveFolder(lib().folders[2], std::nullopt);

    EXPECT_EQ(Trash::restoreFromTrash(ctl(), entry), std::nullopt);
    // The restored folder is appended after p, y and z instead of returning to its old index; its
    // link to the parent is what places it in the tree.
    EXPECT_EQ(lib().folders.back().id, "f");
    EXPECT_EQ(lib().folders.back().parentId, QStringLiteral("p"));
    // X was recorded in the entry and is still in the former parent, so it goes back in. Both
    // conditions are needed: W is recorded but has moved, and Fuera is in the parent but was not
    // recorded.
    EXPECT_EQ(byTitle(lib(), QStringLiteral("X"))->folderId, QStringLiteral("f"));
    EXPECT_EQ(byTitle(lib(), QStringLiteral("W"))->folderId, std::nullopt);
    EXPECT_EQ(byTitle(lib(), QStringLiteral("Fuera"))->folderId, QStringLiteral("p"));
    EXPECT_EQ(lib().folders[1].id, "y");
    EXPECT_EQ(lib().folders[1].parentId, QStringLiteral("f"));
    EXPECT_EQ(lib().folders[2].id, "z");
    EXPECT_EQ(lib().folders[2].parentId, std::nullopt);
}

TEST_F(TrashTest, EntriesThatCannotBeRestoredStayAndChangeNothing)
{
    struct Case {
        const char *label;
        // Damages the stored entry before the restore. The first two rows change the entry itself
        // and the rest change its payload, so a function gets both and uses one.
        std::function<void(Object &data, Object &entry)> spoil;
        const char *message; // FormatError sentence; none: a TypeError of the reader
    };
    const Case cases[] = {
        {"unknown kind", [](Object &, Object &e) { e["kind"] = "sticker"; }, "Este elemento no se puede recuperar."},
        {"data that is no map", [](Object &, Object &e) { e["data"] = Array{}; }, "Este elemento no se puede recuperar."},
        {"a page the page reader refuses",
         [](Object &d, Object &) { d["book"].as_object()["pages"].as_array()[0].as_object()["gridSpacing"] = 7.9; },
         "Separación de papel inválida"},
        {"a notebook without its pages", [](Object &d, Object &) { d["book"].as_object().erase("pages"); }, nullptr},
        {"a notebook with an empty page list", [](Object &d, Object &) { d["book"].as_object()["pages"] = Array{}; },
         "Cuaderno inválido"},
        {"no stored notebook", [](Object &d, Object &) { d.erase("book"); }, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        Library library;
        library.notebooks = {makeNotebook(QStringLiteral("A"), 1), makeNotebook(QStringLiteral("B"), 2)};
        open(std::move(library));
        Trash::trashNotebook(ctl(), *lib().notebooks[1]);
        Object &stored = storedEntry(0);
        c.spoil(stored["data"].is_object() ? stored["data"].as_object() : stored, stored);
        // Copied after the damage, so the entry passed to the restore is the same as the one in
        // the trash.
        const Object entry = stored;
        const std::string before = encoded(lib());
        try {
            Trash::restoreFromTrash(ctl(), entry);
            ADD_FAILURE() << "restored";
        } catch (const FormatError &e) {
            EXPECT_STREQ(e.what(), c.message ? c.message : "(a type error)");
        } catch (const TypeError &) {
            EXPECT_EQ(c.message, nullptr);
        }
        // A restore has to read the payload in full before it touches the library. If it removed
        // the entry or inserted a notebook first, a reader's exception would leave the change
        // behind, and this comparison would fail.
        EXPECT_EQ(encoded(lib()), before);
    }
}

// ---- time left and expiry ------------------------------------------------------------

TEST_F(TrashTest, DaysLeftCountsWholeDaysOfTheCalendar)
{
    struct Case {
        const char *label;
        DateTime clockAt;
        std::optional<QString> deletedAt; // none: the key is missing
        int daysLeft;
    };
    // Steps back whole calendar days first and then hours of clock time. For example ago(29, 13)
    // lies 29 days and 13 hours back, which leaves 11 of the 30 days' hours.
    const auto ago = [&](int days, int hours) { return now.addDays(-days).addMicros(-hours * hourMicros).toIso(); };
    // A started day does not count: 47 hours left give 1 and 11 hours give 0. The result stays
    // between 0 and 30, so an entry past its time shows 0 and one dated five days ahead shows 30.
    // A date that is missing or cannot be read counts as a full 30 days. In the last row 47 hours
    // of clock time give 2, because the clocks go forward on 29 March and two calendar days lie in
    // between.
    const Case cases[] = {
        {"deleted just now", now, now.toIso(), 30},
        {"60 hours left", now, ago(27, 12), 3},
        {"48 hours left", now, ago(28, 0), 2},
        {"47 hours left", now, ago(28, 1), 1},
        {"36 hours left", now, ago(28, 12), 1},
        {"24 hours left", now, ago(29, 0), 1},
        {"11 hours left", now, ago(29, 13), 0},
        {"expired a day ago", now, ago(31, 0), 0},
        {"deleted in the future", now, now.addDays(5).toIso(), 30},
        {"unreadable date", now, QStringLiteral("ayer"), 30},
        {"missing date", now, std::nullopt, 30},
        // 23 hours of clock time across the spring change are a whole day of the calendar.
        {"one calendar day across the clock change", DateTime::fromLocal(QDate(2026, 3, 28), QTime(12, 0)),
         DateTime::fromLocal(QDate(2026, 2, 27), QTime(12, 0)).toIso(), 1},
        {"two calendar days across the clock change", DateTime::fromLocal(QDate(2026, 3, 27), QTime(12, 0)),
         DateTime::fromLocal(QDate(2026, 2, 27), QTime(12, 0)).toIso(), 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // The rows about the clock change need a date of their own, so the clock is set anew for
        // each row.
        setNow(c.clockAt);
        Object entry{{"id", "1-1"}, {"kind", "exam"}, {"data", Object{}}};
        if (c.deletedAt)
            entry["deletedAt"] = json::val(*c.deletedAt);
        EXPECT_EQ(trash::trashDaysLeft(entry), c.daysLeft);
    }
}

TEST_F(TrashTest, ExpiryDeletesOnlyEntriesPastThirtyDays)
{
    struct Case {
        const char *label;
        DateTime deletedAt;
        bool expires;
    };
    // The limit itself is still kept: an entry exactly 30 days old stays, and one an hour older
    // goes.
    const Case cases[] = {
        {"31 days old", now.addDays(-31), true},
        {"30 days and an hour old", now.addDays(-30).addMicros(-hourMicros), true},
        {"exactly 30 days old", now.addDays(-30), false},
        {"29 days old", now.addDays(-29), false},
        {"deleted today", now, false},
    };
    Library library;
    for (const Case &c : cases) {
        ExamPlan plan;
        // The label travels as the exam's title, which is how an entry is matched to its row later
        // on, whatever its place in the trash.
        plan.title = QString::fromUtf8(c.label);
        plan.date = DateTime::fromLocal(QDate(2026, 7, 1));
        library.examPlans.push_back(plan);
    }
    open(std::move(library));
    // Takes the front plan until none is left. The entries get the fixed present as their date, so
    // the loop after this one overwrites it with the date of their row.
    while (!lib().examPlans.empty())
        Trash::trashExam(ctl(), lib().examPlans.front());
    for (Value &e : lib().trash) {
        Object &entry = e.as_object();
        for (const Case &c : cases)
            if (text(entry.at("title")) == QString::fromUtf8(c.label))
                entry["deletedAt"] = json::val(c.deletedAt.toIso());
    }
    // An entry whose date cannot be read has to stay, in line with the full 30 days it is shown
    // with. It has no title, so the list below falls back to its id.
    lib().trash.push_back(Object{{"id", "9-9"}, {"kind", "exam"}, {"deletedAt", "never"}, {"data", Object{}}});

    Trash::expireTrash(ctl());

    QStringList left;
    for (const Value &e : lib().trash)
        left << text(e.as_object().contains("title") ? e.at("title") : e.at("id"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(left.contains(QString::fromUtf8(c.label)), !c.expires);
    }
    EXPECT_TRUE(left.contains(QStringLiteral("9-9")));
}

// ---- deleting for ever --------------------------------------------------------------

TEST_F(TrashTest, PictureFolderKeysAreFoundInPathsAndAtAnyDepth)
{
    // A key is the kind of folder and its id, taken from a path with slashes, backslashes or a mix
    // of them. A path that stops at the id and names no file in it gives none, and neither does a
    // folder other than the two for pictures.
    const struct {
        QString path;
        std::optional<QString> key;
    } paths[] = {
        {QStringLiteral("/home/u/.local/share/velora/pdf-imports/1700-5/page-0.png"), QStringLiteral("pdf-imports/1700-5")},
        {QStringLiteral("C:\\Users\\u\\AppData\\velora\\pdf-imports\\1700-5\\page-3.png"), QStringLiteral("pdf-imports/1700-5")},
        {QStringLiteral("C:\\velora/received\\\\/42-7/img.png"), QStringLiteral("received/42-7")},
        {QStringLiteral("/velora/received/42-7"), std::nullopt},
        {QStringLiteral("/velora/recordings/42-7/x.png"), std::nullopt},
    };
    for (const auto &p : paths) {
        SCOPED_TRACE(p.path.toStdString());
        EXPECT_EQ(trash::_pictureFolder(p.path), p.key);
    }

    const Value value = json::parse(R"({"a":[{"b":{"pdfId":"1-1"}}],"pdfId":7,
        "strokes":[{"pdfId":"2-2"}],"x":{"pdfImage":"/v/received/3-3/p.png","strokes":{"pdfId":"4-4"}},
        "y":"pdf-imports/5-5/p.png","pdfImage":"nothing here"})");
    // Two keys come out. The nested "pdfId" gives the first, and the path under "pdfImage" the
    // second. The number 7 is no text, whatever lies below "strokes" is passed over, the path
    // under "y" has the wrong key, and the last "pdfImage" holds no such folder.
    EXPECT_EQ(trash::_pictureFolders(value), (QSet<QString>{"pdf-imports/1-1", "received/3-3"}));
}

class TrashFilesTest : public TrashTest {
protected:
    QString home() const { return test_env::home(); }
    QString importFolder(const QString &id) { return makeFile(home() + "/pdf-imports/" + id + "/page-0.png"); }
    QString receivedFolder(const QString &id) { return makeFile(home() + "/received/" + id + "/img-0.png"); }
    QString recordingFile(const QString &name) { return makeFile(home() + "/recordings/" + name); }
    // Builds a page that names a picture folder by id, by path, by both or by neither, as the two
    // ways have to be recognised separately.
    static NotePagePtr pictured(int number, std::optional<QString> pdfId, std::optional<QString> image)
    {
        NotePagePtr page = NotePage::fresh(number);
        page->pdfId = std::move(pdfId);
        page->pdfImage = std::move(image);
        return page;
    }
};

TEST_F(TrashFilesTest, FilesGoOnlyWhenNothingInTheLibraryOrTheTrashNamesThem)
{
    test_env::freshDir(QStringLiteral("pdf-imports"));
    test_env::freshDir(QStringLiteral("received"));
    test_env::freshDir(QStringLiteral("recordings"));
    const QString pdf = home() + "/pdf-imports/";
    const QString received = home() + "/received/";

    Library library;
    // The notebook to delete: its pages name six picture folders, it has three recordings.
    NotebookPtr doomed = makeNotebook(QStringLiteral("Borrar"), 1);
    // Each page stands for one situation: 100-1 and 200-1 are named nowhere else, 100-2 also by
    // the notebook that stays, 100-3 by another trash entry, and 100-4 and 200-2 by study data.
    doomed->pages = {pictured(1, QStringLiteral("100-1"), pdf + "100-1/page-0.png"),
                     pictured(2, QStringLiteral("100-2"), pdf + "100-2/page-0.png"),
                     pictured(3, QStringLiteral("100-3"), std::nullopt),
                     pictured(4, QStringLiteral("100-4"), std::nullopt),
                     pictured(5, std::nullopt, received + "200-1/img-0.png"),
                     pictured(6, std::nullopt, received + "200-2/img-0.png")};
    doomed->recordings = {recording(QStringLiteral("rec-1-1.m4a"), 1000, now),
                          recording(QStringLiteral("rec-1-2.wav"), 1000, now),
                          recording(QStringLiteral("rec-1-3.wav"), 1000, now)};
    // A notebook that stays and still shows pictures of folder 100-2.
    NotebookPtr kept = makeNotebook(QStringLiteral("Queda"), 1);
    kept->pages = {pictured(1, QStringLiteral("100-2"), pdf + "100-2/page-1.png")};
    library.notebooks = {doomed, kept};
    // Study data still naming folders 100-4 (by id) and 200-2 (by path).
    library.studyPages[json::str(kept->pages[0]->id)] =
        Object{{"sources", Array{Object{{"pdfId", "100-4"}, {"pdfImage", json::str(received + "200-2/img-9.png")}}}}};
    library.studyPages[json::str(doomed->pages[0]->id)] = Object{{"summary", "uno"}};
    library.studyPages[json::str(doomed->pages[1]->id)] = Object{{"summary", "dos"}};
    open(std::move(library));

    auto folderOf = [](const QString &file) { return QFileInfo(file).absolutePath(); };
    // For the first two the folder itself has to disappear, so its path is kept instead of that of
    // the file inside. The recordings are single files.
    const QString gone[] = {folderOf(importFolder("100-1")), folderOf(receivedFolder("200-1")),
                            recordingFile("rec-1-1.m4a"), recordingFile("rec-1-2.wav")};
    // Folder 100-9 is named by nothing at all and still has to stay: a deletion looks at what the
    // deleted entries name and does not sweep up strays.
    const QString stay[] = {importFolder("100-2"), importFolder("100-3"), importFolder("100-4"),
                            receivedFolder("200-2"), recordingFile("rec-1-3.wav"), importFolder("100-9")};

    const Object entry = *Trash::trashNotebook(ctl(), *doomed);
    // Another entry still names folder 100-3 and recording rec-1-3.wav.
    lib().trash.push_back(Object{{"id", "5-5"}, {"kind", "recording"}, {"deletedAt", json::str(now.toIso())},
                                 {"data", Object{{"bookId", "x"},
                                                 {"recording", Object{{"file", "rec-1-3.wav"}}},
                                                 {"page", Object{{"id", "p"}, {"pdfId", "100-3"}}}}}});
    // A page with the id of the deleted notebook's second page is back in the library.
    NotePagePtr twin = NotePage::fresh(2);
    // Shares the id of the deleted notebook's second page, so the study material filed under that
    // id is in use again and must survive the deletion.
    twin->id = doomed->pages[1]->id;
    kept->pages.push_back(twin);

    Trash::deleteForever(ctl(), Array{entry});

    EXPECT_EQ(lib().trash.size(), 1u);
    EXPECT_EQ(text(lib().trash[0].at("id")), "5-5");
    // The first page's id is used nowhere else, so its study material is removed with the
    // notebook.
    EXPECT_FALSE(lib().studyPages.contains(json::str(text(entry.at("data").at("book").at("pages").at(0).at("id")))));
    EXPECT_TRUE(lib().studyPages.contains(json::str(twin->id)));
    EXPECT_TRUE(lib().studyPages.contains(json::str(kept->pages[0]->id)));
    // Files may go some time after the call returns, hence the wait. Checking the survivors after
    // it gives a wrong deletion time to show.
    for (const QString &path : gone)
        EXPECT_TRUE(test_env::waitUntil([&] { return !QFileInfo::exists(path); })) << path.toStdString();
    for (const QString &path : stay)
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();

    // Once the last entry naming them goes, so do they; expiry takes the same road.
    storedEntry(0)["deletedAt"] = json::val(now.addDays(-31).toIso());
    Trash::expireTrash(ctl());
    EXPECT_TRUE(lib().trash.empty());
    // Index 1 is folder 100-3 and index 4 is the recording rec-1-3.wav, the two that only the
    // expired entry still named.
    EXPECT_TRUE(test_env::waitUntil([&] { return !QFileInfo::exists(stay[1]) && !QFileInfo::exists(stay[4]); }));
    for (const QString &path : {stay[0], stay[2], stay[3], stay[5]})
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
}

TEST_F(TrashFilesTest, NamesOutsideTheirPatternsDeleteNothing)
{
    test_env::freshDir(QStringLiteral("pdf-imports"));
    // Files placed where the names below would lead if they were joined to a folder as they are:
    // "../x" under pdf-imports gives x in the home folder, and "../victim.wav" under recordings
    // gives the second one.
    const QString victims[] = {makeFile(home() + "/x/keep.txt"), makeFile(home() + "/victim.wav"),
                               makeFile(home() + "/pdf-imports/keep.txt"), makeFile(home() + "/received/keep.txt")};
    // The same entry names this folder in the proper form. Its disappearance shows that the
    // deletion has run, so the files checked after it were really passed over.
    const QString sentinel = importFolder("300-1");
    Library library;
    library.notebooks = {makeNotebook(QStringLiteral("A"), 1)};
    open(std::move(library));
    // An entry as a damaged or hand-edited library could hold it.
    const Value entry = json::parse(QStringLiteral(R"({"id":"7-7","kind":"notebook","deletedAt":"%1","data":{
        "book":{"pages":[{"id":"a","pdfId":".."},{"id":"b","pdfId":"../x"},{"id":"c","pdfId":"300-1"},
                         {"id":"d","pdfImage":"%2/received/../x/p.png"},{"id":"e","pdfImage":"%2/pdf-imports/..\\x\\p.png"}],
                "recordings":[{"file":"../victim.wav"},{"file":"rec-1-1.wav/../../victim.wav"}]},
        "page":{"id":"f","pdfId":"1-1/../../x"}}})")
                                        .arg(now.toIso(), home())
                                        .toUtf8());
    lib().trash.push_back(entry);

    Trash::deleteForever(ctl(), Array{entry});

    EXPECT_TRUE(lib().trash.empty());
    EXPECT_TRUE(test_env::waitUntil([&] { return !QFileInfo::exists(sentinel); }));
    for (const QString &path : victims)
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
}

// ---- through the store ----------------------------------------------------------------

// Each kind of item put in the trash reaches the disk with the save after
// it, also once the store knows every file of the library (a save then
// compares only what it is told of).
TEST_F(TrashTest, EachKindPutInTheTrashReachesTheDiskAfterEarlierSaves)
{
    // A named lambda because two rows use it: the plain notebook and the one that comes back as a
    // copy.
    const auto trashN = [&] { Trash::trashNotebook(ctl(), *lib().notebooks[1]); };
    const struct {
        const char *label;
        // Called a second time after the restore in the rows that are purged, so it finds its item
        // by index. That works because the restore puts the item back where it was.
        std::function<void()> press;
        std::function<void()> meanwhile; // before the restore, or none
        int purgedSlots;                 // page slots gone with the purge; -1: not purged
    } rows[] = {
        {"page", [&] { Trash::trashPage(ctl(), *lib().notebooks[0], *lib().notebooks[0]->pages[1]); }, {}, 1},
        {"recording", [&] { Trash::trashRecording(ctl(), *lib().notebooks[0], lib().notebooks[0]->recordings[0]); }, {}, 0},
        {"material and its draft", [&] { Trash::trashMaterial(ctl(), lib().studySets[1].as_object()); }, {}, 0},
        {"folder", [&] { Trash::trashFolder(ctl(), lib().folders[0]); }, {}, 0},
        {"group", [&] { Trash::trashGroup(ctl(), lib().studyGroups[0]); }, {}, 0},
        {"exam", [&] { Trash::trashExam(ctl(), lib().examPlans[0]); }, {}, 0},
        {"notebook", trashN, {}, 2},
        // Restored as a copy: its pages' material is filed under the copy's page ids too.
        {"notebook whose id came back meanwhile", trashN,
         [&] {
             // Puts a notebook with the same ids into the library while the original is in the
             // trash, and then tells the controller, which does not see a direct edit.
             lib().notebooks.push_back(Notebook::fromJson(lib().trash[0].at("data").at("book").as_object()));
             ctl().changedOutsidePages();
         },
         -1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.label);
        Library library;
        library.folders = {{QStringLiteral("f"), QStringLiteral("Curso"), std::nullopt}};
        library.notebooks = {makeNotebook(QStringLiteral("M"), 3), makeNotebook(QStringLiteral("N"), 2, QStringLiteral("f"))};
        library.notebooks[0]->recordings = {recording(QStringLiteral("rec-1-1.wav"), 5000, now.addDays(-2))};
        library.studyGroups = {{QStringLiteral("g"), QStringLiteral("Grupo"), {library.notebooks[1]->id}}};
        ExamPlan plan;
        plan.title = QStringLiteral("Parcial");
        plan.date = DateTime::fromLocal(QDate(2026, 6, 30));
        library.examPlans = {plan};
        library.studySets = {studySet("s1", "N", std::nullopt, "Quiz"), studySet("s2", "M", std::nullopt, "Resumen")};
        library.practiceDrafts["s2"] = Object{{"answer", "borrador"}};
        for (const NotePagePtr &page : {library.notebooks[0]->pages[1], library.notebooks[1]->pages[0],
                                        library.notebooks[1]->pages[1]})
            library.studyPages[page->id.toStdString()] = Object{{"signature", "s"}};
        openLoaded(std::move(library));
        // The first save writes the library as it was passed in. The second follows a small change
        // outside the pages, so the press below meets a store that has already saved twice.
        ctl().changed();
        awaitVoid(ctl().flush());
        lib().displayName = QStringLiteral("segunda");
        ctl().changedOutsidePages();
        awaitVoid(ctl().flush());

        // Reads the folder through a new store object, so nothing the controller's own store
        // remembers can hide a file that was not written.
        const auto onDisk = [&] { return encoded(await(FileLibraryStore::at(directory)->load())); };
        row.press();
        ASSERT_EQ(lib().trash.size(), 1u);
        awaitVoid(ctl().flush());
        EXPECT_EQ(onDisk(), encoded(lib()));
        // Back from the trash; then in it again and deleted for ever, its
        // pages' study material with it.
        if (row.meanwhile) {
            row.meanwhile();
            awaitVoid(ctl().flush());
        }
        // Counted with the item in the trash. Its pages' study material is still filed at this
        // point, which is why the purge below can be measured against this number.
        const size_t pageSlots = lib().studyPages.size();
        Trash::restoreFromTrash(ctl(), lib().trash[0].as_object());
        awaitVoid(ctl().flush());
        EXPECT_EQ(onDisk(), encoded(lib()));
        // The copy has two pages with new ids and each gets its own slot beside the original's, so
        // three slots become five.
        if (row.meanwhile)
            EXPECT_EQ(lib().studyPages.size(), pageSlots + 2);
        if (row.purgedSlots < 0)
            continue;
        row.press();
        Trash::deleteForever(ctl(), lib().trash);
        awaitVoid(ctl().flush());
        EXPECT_TRUE(lib().trash.empty());
        EXPECT_EQ(onDisk(), encoded(lib()));
        // Of the three slots, purging the page of M leaves two and purging the notebook N leaves
        // one. The other rows own no page material and leave three.
        EXPECT_EQ(lib().studyPages.size(), pageSlots - size_t(row.purgedSlots));
    }
}

TEST_F(TrashTest, TrashedAndRestoredLibraryRoundTripsThroughTheStore)
{
    Library library;
    library.folders = {{QStringLiteral("f"), QStringLiteral("Curso"), std::nullopt}};
    library.notebooks = {makeNotebook(QStringLiteral("M"), 3), makeNotebook(QStringLiteral("N"), 4, QStringLiteral("f"))};
    NotebookPtr m = library.notebooks[0];
    NotebookPtr n = library.notebooks[1];
    m->recordings = {recording(QStringLiteral("rec-1-1.wav"), 5000, now.addDays(-2)),
                     recording(QStringLiteral("rec-1-2.m4a"), 7000, now.addDays(-1))};
    // Last page, bookmark, ink, group and exam plan all refer to N or its pages, so the round trip
    // covers the links as well as the items.
    n->lastPageId = n->pages[2]->id;
    n->bookmarks = {n->pages[3]->id};
    auto stroke = std::make_shared<InkStroke>();
    stroke->points = {{10.5, 20.25}, {30, 40}};
    stroke->times = {1, 2};
    stroke->width = 2.5;
    n->pages[1]->strokes = {stroke};
    library.studyGroups = {{QStringLiteral("g"), QStringLiteral("Grupo"), {n->id}}};
    ExamPlan plan;
    plan.title = QStringLiteral("Parcial");
    plan.date = DateTime::fromLocal(QDate(2026, 6, 30));
    plan.notebookIds = {n->id};
    library.examPlans = {plan};
    library.studySets = {studySet("s1", "N", std::nullopt, "Quiz"), studySet("s2", "M", std::nullopt, "Resumen")};
    open(std::move(library));
    const std::string original = encoded(lib());

    // Newest last: a restore in trash order (newest first) undoes them in reverse.
    Trash::trashNotebook(ctl(), *n);
    Trash::trashPage(ctl(), *m, *m->pages[1]);
    Trash::trashRecording(ctl(), *m, m->recordings[0]);
    Trash::trashMaterial(ctl(), lib().studySets[1].as_object());
    Trash::trashExam(ctl(), lib().examPlans[0]);
    // N, the one notebook in this folder, is already in the trash, so the folder's entry lists no
    // notebook. N's own payload remembers the folder and finds it again, because N is restored
    // after it.
    Trash::trashFolder(ctl(), lib().folders[0]);
    Trash::trashGroup(ctl(), lib().studyGroups[0]);
    ASSERT_EQ(lib().trash.size(), 7u);
    const std::string trashed = encoded(lib());

    awaitVoid(ctl().flush());
    // Comes from a new store, so the comparison shows that the entries and their payloads survive
    // being written and read.
    Library loaded = await(FileLibraryStore::at(directory)->load());
    EXPECT_EQ(encoded(loaded), trashed);

    // Restore from what the store gave back, save, and read it once more.
    NotesController second(FileLibraryStore::at(directory), std::move(loaded));
    // Copied because the restores shorten the list. The order is newest first: the group and the
    // folder are back before the notebook, which can then rejoin both.
    const Array entries = second.library().trash;
    for (const Value &e : entries)
        EXPECT_NO_THROW(Trash::restoreFromTrash(second, e.as_object()));
    // Equal to the text taken before anything was trashed, so positions, group membership and
    // links are as they were and the trash is empty.
    EXPECT_EQ(encoded(second.library()), original);
    awaitVoid(second.flush());
    EXPECT_EQ(encoded(await(FileLibraryStore::at(directory)->load())), original);
}

} // namespace
