// NotesController on a real store: autosave, save errors, undo and redo,
// text conversion ranges, and the notebook, folder and group operations.
#include "controller.h"

#include "core/errors.h"
#include "core/files.h"
#include "core/json_read.h"
#include "storage.h"
#include "support/test_env.h"
#include "support/wait_task.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using wait_task::wait;

namespace {

// Compared word for word with what saveError returns, so a change of the sentence in the
// controller has to be made here too.
const QString kSaveFailed = QStringLiteral("No se pudo guardar. Revisa el espacio libre y vuelve a intentar.");

// The number shifts the points, so strokes made with different numbers lie in different places: 1
// gives a stroke from (1, 1) to (5, 3).
InkStrokePtr stroke(int i)
{
    auto s = std::make_shared<InkStroke>();
    s->points = {QPointF(i, i), QPointF(i + 4, i + 2)};
    s->width = 2;
    return s;
}

// A controller on a store in a fresh folder, with a single notebook that is already saved. The
// controller is declared last and so is destroyed first, before the fixture lets go of the store.
struct Fixture {
    QString dir;
    std::shared_ptr<FileLibraryStore> store;
    std::unique_ptr<NotesController> c;

    explicit Fixture(const QString &name)
    {
        dir = test_env::freshDir(name) + QStringLiteral("/library");
        store = FileLibraryStore::at(dir);
        Library lib = wait(store->load());
        c = std::make_unique<NotesController>(store, std::move(lib));
        c->addNotebook(QStringLiteral("Cuaderno"), 0xFF336699, std::nullopt);
        // Saves the new notebook now, so that nothing is pending when a test begins: the store's
        // sequence and the change count then move only through what the test itself does.
        wait(c->flush());
    }
    // Looked up again at each call. Once another notebook is put first this returns that one, so a
    // test that adds notebooks must keep its own reference to the first.
    Notebook &book() { return *c->library().notebooks.front(); }
    NotePage &page() { return *book().pages.front(); }
    // Saves, then the library read back from the store is the one held.
    void savedAsHeld(const char *step)
    {
        wait(c->flush());
        // Both libraries are written out as JSON bytes, so one comparison covers everything that
        // toJson writes, whichever field the step changed.
        EXPECT_EQ(json::writeBytes(wait(FileLibraryStore::at(dir)->load()).toJson()), json::writeBytes(c->library().toJson()))
            << step;
    }
};

// ---- autosave -----------------------------------------------------------------

TEST(NotesController, ABurstOfChangesSavesOnce350MsAfterTheLast)
{
    Fixture f(QStringLiteral("burst"));
    // The sequence goes up by one with a save, so it shows both that no save ran and how many did.
    const qint64 sequence = f.store->sequence();
    QSignalSpy notified(f.c.get(), &NotesController::updated);
    QElapsedTimer clock;
    for (int i = 0; i < 10; ++i) {
        f.c->libraryForTests().displayName = QString::number(i);
        // Started just before each change, so after the loop it measures from the last one.
        // Starting it after the change could make the delay look shorter than it was.
        clock.start();
        f.c->changed();
        // The condition is never true, so this simply lets 100 ms pass. Ten rounds take about a
        // second, far more than 350 ms: a timer that was not started afresh by each change would
        // save within the loop.
        test_env::waitUntil([] { return false; }, 100);
        EXPECT_EQ(f.store->sequence(), sequence) << "saved during the burst, after change " << i;
    }
    EXPECT_EQ(notified.count(), 10);
    EXPECT_FALSE(f.c->saved());
    ASSERT_TRUE(test_env::waitUntil([&] { return f.c->saved(); }, 3000));
    const qint64 after = clock.elapsed();
    // The save timer is a coarse timer: it may fire up to 5% early.
    EXPECT_GE(after, 330);
    // The lower bound is 350 ms less 5%, which is 332.5, rounded down. The upper one is wide,
    // since a busy machine may run the timer late.
    EXPECT_LT(after, 1500);
    EXPECT_EQ(f.store->sequence(), sequence + 1);
    // savedCount is the change count that the last save reached, not a number of saves: one save
    // covers all ten changes.
    EXPECT_EQ(f.c->savedCount(), f.c->changeCount());
    EXPECT_EQ(wait(FileLibraryStore::at(f.dir)->load()).displayName, QStringLiteral("9"));
}

// Changes told by record and entry reach the disk with the pages named
// alongside them; a change that names nothing has the next save compare
// every record, so an entry changed without being told goes with it.
TEST(NotesController, StudyChangesToldByEntryAreSavedAndAChangeThatNamesNothingSavesEverything)
{
    Fixture f(QStringLiteral("study-told"));
    Library &lib = f.c->libraryForTests();
    // The starting state is put in directly and told by a bare changed(), so both sets and the
    // page entry are on disk before single entries are named.
    lib.studySets = json::Array{json::Object{{"id", "a"}, {"n", 1}}, json::Object{{"id", "b"}, {"n", 1}}};
    lib.studyPages["p"] = json::Object{{"n", 1}};
    f.c->changed();
    wait(f.c->flush());
    const auto onDisk = [&] { return json::writeBytes(wait(FileLibraryStore::at(f.dir)->load()).toJson()); };

    // Three changes, each told in its own way, wait for one save. Naming the later ones must not
    // make the save forget the earlier ones.
    lib.studySets[1].as_object()["n"] = 2;
    f.c->changedStudySet(QStringLiteral("b"));
    f.page().recognizedText = QStringLiteral("texto");
    f.c->changed(f.page());
    lib.studyPages["p"].as_object()["n"] = 2;
    f.c->changedStudyPage(QStringLiteral("p"));
    wait(f.c->flush());
    EXPECT_EQ(onDisk(), json::writeBytes(lib.toJson()));

    lib.studySets[0].as_object()["n"] = 3; // not told
    // This set is told by name and the other is not. Saving only what was named would leave the 3
    // of set a off the disk; the bare changed() that follows has to widen the save even though an
    // entry was named first.
    lib.studySets[1].as_object()["n"] = 3;
    f.c->changedStudySet(QStringLiteral("b"));
    f.c->changed();
    wait(f.c->flush());
    EXPECT_EQ(onDisk(), json::writeBytes(lib.toJson()));
    // Every record a change can name is one the store keeps (its name there
    // is known).
    for (const StudyRecord record : {StudyRecord::askHistory, StudyRecord::practiceDrafts, StudyRecord::studySets,
                                     StudyRecord::studyPages, StudyRecord::studyLinks, StudyRecord::studyAttempts,
                                     StudyRecord::reviewCards})
        EXPECT_NO_THROW(f.c->changedStudy(record)) << int(record);
}

// Each common change is made and told by one call, so it reaches the disk at
// the next save (the test programs stop at a change the save was not told
// of); a call that finds nothing to change tells nothing.
TEST(NotesController, TheCommonChangesAreMadeAndToldByOneCall)
{
    Fixture f(QStringLiteral("common-changes"));
    NotesController &c = *f.c;
    const Library &lib = c.library();
    const auto savedAsHeld = [&f](const char *step) { f.savedAsHeld(step); };
    // The call passed in must return false and leave the change count alone. A count that moved
    // would start a save with nothing to write.
    const auto toldNothing = [&](const char *step, const std::function<bool()> &call) {
        const int before = c.changeCount();
        EXPECT_FALSE(call()) << step;
        EXPECT_EQ(c.changeCount(), before) << step;
    };

    c.addStudySet(json::Object{{"id", "a"}, {"n", 1}});
    c.addStudySet(json::Object{{"id", "b"}, {"n", 1}});
    // Stops the test here if the sets are not there, because the next line reads the first one.
    ASSERT_EQ(lib.studySets.size(), 2u);
    EXPECT_EQ(json_read::stringIfText(lib.studySets[0].as_object(), "id"), QStringLiteral("b")); // put first
    savedAsHeld("sets added");
    EXPECT_TRUE(c.changeStudySet(QStringLiteral("a"), [](json::Object &set) {
        set["n"] = 2;
        return true;
    }));
    // changeStudySet returns whether the set was found, and the callback returns whether it
    // changed anything. Here the set exists and stays as it was, so the result is true and is
    // negated to suit toldNothing.
    toldNothing("a set left as it was", [&] {
        return !c.changeStudySet(QStringLiteral("b"), [](json::Object &) { return false; });
    });
    toldNothing("no such set", [&] {
        return c.changeStudySet(QStringLiteral("x"), [](json::Object &) {
            ADD_FAILURE() << "changed a set that is not there";
            return true;
        });
    });
    savedAsHeld("a set changed");
    EXPECT_TRUE(c.removeStudySet(QStringLiteral("a")));
    toldNothing("a set removed twice", [&] { return c.removeStudySet(QStringLiteral("a")); });
    savedAsHeld("a set removed");

    c.rateCard(QStringLiteral("c1"), json::Object{{"due", "2026-12-18"}}, QStringLiteral("2026-12-17"));
    c.rateCard(QStringLiteral("c2"), json::Object{{"due", "2026-12-19"}}, QStringLiteral("2026-12-17"));
    // Two cards rated on the same day leave that day in the list once.
    EXPECT_EQ(lib.reviewDays, QStringList{QStringLiteral("2026-12-17")});
    savedAsHeld("cards rated");
    // The argument lists the cards whose state stays, so this drops c1 and keeps c2.
    EXPECT_TRUE(c.keepReviewStates({QStringLiteral("c2")}));
    EXPECT_EQ(lib.reviewCards.size(), 1u);
    toldNothing("every state kept", [&] { return c.keepReviewStates({QStringLiteral("c2")}); });
    savedAsHeld("a state dropped");

    EXPECT_TRUE(c.addStudyAttempt(json::Object{{"id", "t1"}, {"correct", 3}}));
    // Attempts are told apart by id alone: the second t1 is refused although its result differs
    // from the first.
    toldNothing("an attempt stored twice", [&] { return c.addStudyAttempt(json::Object{{"id", "t1"}, {"correct", 4}}); });
    EXPECT_EQ(lib.studyAttempts.size(), 1u);
    EXPECT_TRUE(c.setPracticeDraft(QStringLiteral("b"), json::Object{{"answers", json::Object{{"0", "x"}}}}));
    // No value means remove, and removing a draft that does not exist is no change.
    toldNothing("no draft to remove", [&] { return c.setPracticeDraft(QStringLiteral("a"), std::nullopt); });
    c.setAskHistory(QStringLiteral("b:n1"), json::Array{json::Object{{"question", "¿Qué?"}}});
    savedAsHeld("an attempt, a draft and a question");
    // The draft and the questions are on disk by now, so the removal has to take them off it and
    // not just out of memory.
    EXPECT_TRUE(c.setPracticeDraft(QStringLiteral("b"), std::nullopt));
    c.setAskHistory(QStringLiteral("b:n1"), std::nullopt);
    EXPECT_TRUE(lib.practiceDrafts.empty());
    EXPECT_TRUE(lib.askHistory.empty());
    savedAsHeld("the draft and the questions removed");

    c.changeOutsidePages([](Library &l) { l.displayName = QStringLiteral("Ana"); });
    c.setAppLanguage(QStringLiteral("en"));
    EXPECT_EQ(lib.appLanguage, QStringLiteral("en"));
    c.renameNotebook(f.book(), QStringLiteral("Física"));
    c.setNotebookColor(f.book(), 0xFF112233);
    // Giving a notebook a colour also puts that colour first among the recent ones.
    EXPECT_EQ(lib.recentColors.front(), 0xFF112233u);
    savedAsHeld("settings and a notebook's title and colour");
}

TEST(NotesController, TheServicesChangesAreMadeAndToldByOneCall)
{
    Fixture f(QStringLiteral("service-changes"));
    NotesController &c = *f.c;
    const Library &lib = c.library();
    const auto savedAsHeld = [&f](const char *step) { f.savedAsHeld(step); };
    const QString pageId = f.page().id;

    // A notebook's reading: its bookmarks and the page last read.
    c.addPage(f.book());
    const QString second = f.book().pages.back()->id;
    // The bookmarks are given against the order of the pages, and that order has to be kept as it
    // is.
    c.setBookmarks(f.book(), {second, pageId});
    const core::DateTime read = core::DateTime::fromMicros(1'800'000'000'000'000);
    c.rememberPageRead(f.book(), second, read);
    EXPECT_EQ(f.book().bookmarks, (QStringList{second, pageId}));
    EXPECT_EQ(f.book().lastReadAt, read);
    savedAsHeld("bookmarks and the page read");

    // Recordings stay oldest first, whatever order they come in.
    const auto recording = [](qint64 startMs) {
        AudioRecording r;
        r.file = QStringLiteral("rec-%1-1.m4a").arg(startMs);
        // The start is given in milliseconds and the date wants microseconds, hence the factor of
        // 1000.
        r.startedAt = core::DateTime::fromMicros(startMs * 1000);
        r.durationMs = 60'000;
        return r;
    };
    // The late recording starts 300,000 ms, five minutes, after the early one. It is added first
    // and still has to end up second.
    AudioRecording late = recording(1'800'000'300'000), early = recording(1'800'000'000'000);
    c.addRecording(f.book(), late);
    c.addRecording(f.book(), early);
    ASSERT_EQ(f.book().recordings.size(), 2u);
    EXPECT_EQ(f.book().recordings[0].id, early.id);
    // The recording is found by its id. It sits at index 1 by now, so a position remembered from
    // when it was added would be wrong.
    EXPECT_TRUE(c.setTranscript(f.book(), late.id, {TranscriptLine{0, QStringLiteral("Hola")}}));
    EXPECT_EQ(f.book().recordings[1].transcript.size(), 1u);
    savedAsHeld("recordings and a transcript");
    const int before = c.changeCount();
    // An id that no recording has returns false from both calls, and the change count taken above
    // must not move.
    EXPECT_FALSE(c.setTranscript(f.book(), QStringLiteral("none"), {}));
    EXPECT_FALSE(c.removeRecording(f.book(), QStringLiteral("none")));
    EXPECT_EQ(c.changeCount(), before) << "nothing to change tells nothing";
    EXPECT_TRUE(c.removeRecording(f.book(), early.id));
    savedAsHeld("a recording removed");

    // The study records the services make.
    c.changeStudyPage(pageId, [](json::Value &material) {
        EXPECT_TRUE(material.is_null()) << "a page without material";
        material = json::Object{{"language", "es"}};
    });
    // The callback gets the whole record, while the key names the entry to save. The two must
    // agree: an entry changed under another key would not have been told.
    c.changeStudyLinks(QStringLiteral("k"), [](json::Object &links) { links["k"] = json::Object{{"n", 1}}; });
    c.changeStudySets(QStringLiteral("s"), [](json::Array &sets) { sets.push_back(json::Object{{"id", "s"}}); });
    EXPECT_TRUE(lib.studyPages.contains(pageId.toStdString()));
    savedAsHeld("a page's material, a connection and a set");
    // Setting the value to null is how a page's material is removed.
    c.changeStudyPage(pageId, [](json::Value &material) { material = nullptr; });
    // The callback is handed null and leaves it null, so a page that had no material must not gain
    // an empty entry.
    c.changeStudyPage(QStringLiteral("other"), [](json::Value &) {});
    EXPECT_TRUE(lib.studyPages.empty()) << "a page left without material keeps no entry";
    // Only the set is named, but the callback adds to the trash as well, and the comparison below
    // requires both to be on disk.
    c.changeLibrary(StudyRecord::studySets, QStringLiteral("s"), [](Library &l) {
        l.studySets.clear();
        l.trash.push_back(json::Object{{"id", "t"}, {"kind", "exam"}, {"data", json::Object()}});
    });
    savedAsHeld("a material removed and a set taken with the trash");

    // A notebook made elsewhere goes first; a change of anything compares everything.
    NotebookPtr imported = Notebook::fresh(QStringLiteral("Importado"), 0xFF3366CC, std::nullopt);
    c.putNotebookFirst(imported);
    EXPECT_EQ(lib.notebooks.front(), imported);
    // The notebook from the fixture is now the last one. Its page is changed without being named,
    // so the save has to compare everything to find it.
    c.changeAnything([](Library &l) { l.notebooks.back()->pages.front()->recognizedText = QStringLiteral("otro"); });
    savedAsHeld("a notebook put first and a page changed");
}

TEST(NotesController, FlushWithNothingChangedNeitherSavesNorNotifies)
{
    Fixture f(QStringLiteral("idle"));
    const qint64 sequence = f.store->sequence();
    QSignalSpy notified(f.c.get(), &NotesController::updated);
    wait(f.c->flush());
    EXPECT_EQ(f.store->sequence(), sequence);
    EXPECT_EQ(notified.count(), 0);
}

TEST(NotesController, AFailedSaveSetsTheSentenceUntilTheNextChangeAndASaveClearsIt)
{
    Fixture f(QStringLiteral("failing"));
    // The library folder cannot take new page files: "pages" is a file now
    // (permission bits do not stop a test running as root).
    const QString pages = f.dir + QStringLiteral("/pages");
    // An ordinary file can take the name only once the folder is gone.
    ASSERT_TRUE(QDir(pages).removeRecursively());
    core::files::writeAtomic(pages, "not a folder");

    // This changes a page, so the next save has a page file to write and runs into the obstacle.
    f.c->updateText(f.page(), QStringLiteral("texto nuevo"));
    const int target = f.c->changeCount();
    // Made after the change, so the one notification counted below is that of the failed save.
    QSignalSpy notified(f.c.get(), &NotesController::updated);
    wait(f.c->flush());
    EXPECT_EQ(f.c->saveError(), kSaveFailed);
    // A failed save does not count its changes as saved, so they stay pending for the next one.
    EXPECT_LT(f.c->savedCount(), target);
    EXPECT_EQ(notified.count(), 1);

    f.c->rememberColor(0xFFAA0000);
    EXPECT_FALSE(f.c->saveError()) << "the next change clears the sentence before any save";

    // With the obstacle gone the next save can make its folder again. The only change told since
    // the failure is a colour, so the page's text arrives only if the failed save's changes were
    // kept.
    ASSERT_TRUE(QFile::remove(pages));
    wait(f.c->flush());
    EXPECT_FALSE(f.c->saveError());
    EXPECT_EQ(f.c->savedCount(), f.c->changeCount());
    EXPECT_EQ(wait(FileLibraryStore::at(f.dir)->load()).notebooks[0]->pages[0]->recognizedText,
              QStringLiteral("texto nuevo"));
}

TEST(NotesController, ChangesMadeDuringASaveStayUnsaved)
{
    Fixture f(QStringLiteral("during"));
    f.c->libraryForTests().displayName = QStringLiteral("primero");
    f.c->changed();
    const int target = f.c->changeCount();
    // Shared with the coroutine, so the flag exists for as long as either side needs it.
    auto first = std::make_shared<bool>(false);
    // The lambda captures nothing and takes what it needs as parameters, because a coroutine
    // copies its parameters into its own frame, whereas captures stay in the lambda object.
    auto run = [](NotesController *c, std::shared_ptr<bool> done) -> QCoro::Task<void> {
        co_await c->flush();
        *done = true;
    };
    (void)run(f.c.get(), first);
    // run has gone as far as the first wait inside flush and returned. The save already has its
    // content, so this change comes in the middle of it.
    f.c->libraryForTests().displayName = QStringLiteral("segundo");
    f.c->changed();
    ASSERT_TRUE(test_env::waitUntil([&] { return *first; }));
    // The save counts only the changes it started with. If it took the current count at its end,
    // the second change would pass for saved and never be written.
    EXPECT_EQ(f.c->savedCount(), target);
    EXPECT_FALSE(f.c->saved());
    EXPECT_EQ(wait(FileLibraryStore::at(f.dir)->load()).displayName, QStringLiteral("primero"));
    wait(f.c->flush());
    EXPECT_TRUE(f.c->saved());
}

TEST(NotesController, DisposeStopsNotificationsAndThePendingSave)
{
    Fixture f(QStringLiteral("dispose"));
    QSignalSpy notified(f.c.get(), &NotesController::updated);
    const qint64 sequence = f.store->sequence();
    f.c->changed();
    f.c->dispose();
    // Longer than the 350 ms of the autosave, so a timer still running would have saved by now.
    test_env::waitUntil([] { return false; }, 600);
    EXPECT_EQ(f.store->sequence(), sequence) << "the pending autosave ran after dispose";
    f.c->updateText(f.page(), QStringLiteral("tarde"));
    // The one notification belongs to the change made before dispose; the edit after it reaches no
    // listener.
    EXPECT_EQ(notified.count(), 1);
}

TEST(NotesController, QuittingSavesThePendingChanges)
{
    // Built beside this test program.
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/store_child");
    const QString home = test_env::freshDir(QStringLiteral("quit-home"));
    // Both runs use the same home, so the second starts from the library that the first one saved.
    // The counts must stay at three notebooks and one study set, with the new name in place of the
    // old.
    for (const QString &name : {QStringLiteral("primera salida"), QStringLiteral("segunda salida")}) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VELORA_HOME"), home);
        child.setProcessEnvironment(env);
        child.start(program, {QStringLiteral("quit"), name});
        // waitForFinished also returns false when the program could not be started, so the message
        // gives the reason and the path.
        ASSERT_TRUE(child.waitForFinished(20000)) << child.errorString().toStdString() << " " << program.toStdString();
        EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
        const Library lib = wait(FileLibraryStore::at(home + QStringLiteral("/library"))->load());
        EXPECT_EQ(lib.displayName, name);
        EXPECT_EQ(lib.notebooks.size(), 3u);
        EXPECT_EQ(lib.notebooks[0]->pages[0]->recognizedText, name);
        ASSERT_EQ(lib.studySets.size(), 1u);
        EXPECT_EQ(json::qstr(lib.studySets[0].at("name").as_string()), name);
    }
}

// ---- strokes: undo and redo ------------------------------------------------------

TEST(NotesController, UndoAndRedoWalkFiftyStrokeListsBackAndForth)
{
    Fixture f(QStringLiteral("undo"));
    NotePage &page = f.page();
    // states[i] is the stroke list after i changes, and states[0] is the page as it began.
    std::vector<StrokeList> states{page.strokes};
    for (int i = 1; i <= 51; ++i) {
        StrokeList next = page.strokes;
        next.push_back(stroke(i));
        f.c->replaceStrokes(page, next);
        states.push_back(next);
    }
    // Each new stroke list raises the ink revision by one.
    EXPECT_EQ(page.inkRevision, 51);
    EXPECT_FALSE(f.c->canRedo(page));

    // 51 changes were made but 50 lists are kept, so undoing leads from states[50] back to
    // states[1]. states[0] is out of reach.
    for (int i = 50; i >= 1; --i) {
        ASSERT_TRUE(f.c->canUndo(page)) << i;
        f.c->undo(page);
        EXPECT_EQ(page.strokes, states[size_t(i)]);
    }
    EXPECT_FALSE(f.c->canUndo(page)) << "the oldest list fell off at 50";
    const int changes = f.c->changeCount();
    f.c->undo(page);
    EXPECT_EQ(f.c->changeCount(), changes) << "an undo with nothing to undo counts no change";
    EXPECT_EQ(page.strokes, states[1]);

    // Redoing starts from states[1], so the first list it brings back is states[2] and the last is
    // states[51].
    for (int i = 2; i <= 51; ++i) {
        ASSERT_TRUE(f.c->canRedo(page)) << i;
        f.c->redo(page);
        EXPECT_EQ(page.strokes, states[size_t(i)]);
    }
    EXPECT_FALSE(f.c->canRedo(page));
    // The revision goes forward for an undo and a redo too: 50 of each on top of 51 give 151. The
    // undo that found nothing to undo added none.
    EXPECT_EQ(page.inkRevision, 51 + 100);

    // A new stroke list after an undo clears what could be redone.
    f.c->undo(page);
    f.c->undo(page);
    ASSERT_TRUE(f.c->canRedo(page));
    // Two undos from states[51] led to states[49]. The new list follows that one, so undoing it
    // returns there and not to the newer lists that were given up.
    f.c->replaceStrokes(page, {stroke(99)});
    EXPECT_FALSE(f.c->canRedo(page));
    f.c->undo(page);
    EXPECT_EQ(page.strokes, states[49]);
}

TEST(NotesController, StrokeChangesSavedAfterUndoAreTheUndoneOnes)
{
    Fixture f(QStringLiteral("undo-save"));
    f.c->replaceStrokes(f.page(), {stroke(1)});
    f.c->replaceStrokes(f.page(), {stroke(1), stroke(2)});
    wait(f.c->flush());
    // The longer list is already saved here. The undo has to count as a change of its own, or the
    // flush would find nothing to do and leave two strokes on disk.
    f.c->undo(f.page());
    wait(f.c->flush());
    EXPECT_EQ(wait(FileLibraryStore::at(f.dir)->load()).notebooks[0]->pages[0]->strokes.size(), 1u);
}

TEST(NotesController, RecentColoursKeepEightNewestFirstWithoutRepeats)
{
    Fixture f(QStringLiteral("colors"));
    for (quint32 c = 1; c <= 8; ++c)
        f.c->rememberColor(0xFF000000 | c);
    // A reference to the list itself, so the checks below see later changes without fetching it
    // again.
    std::vector<quint32> &colors = f.c->libraryForTests().recentColors;
    EXPECT_EQ(colors.front(), 0xFF000008u);

    const int changes = f.c->changeCount();
    f.c->rememberColor(0xFF000008);
    EXPECT_EQ(f.c->changeCount(), changes) << "the first colour again is no change";

    // A known colour is moved, not added again: 3 leaves its place between 4 and 2, and the list
    // still has eight entries.
    f.c->rememberColor(0xFF000003); // moves to the front
    EXPECT_EQ(colors, (std::vector<quint32>{0xFF000003, 0xFF000008, 0xFF000007, 0xFF000006, 0xFF000005, 0xFF000004,
                                            0xFF000002, 0xFF000001}));
    f.c->rememberColor(0xFF000009); // a ninth colour pushes the oldest out
    EXPECT_EQ(colors.size(), 8u);
    EXPECT_EQ(colors.front(), 0xFF000009u);
    // Colour 1 was the oldest and fell out, which leaves 2 at the end. Colour 3 was saved by its
    // move to the front.
    EXPECT_EQ(colors.back(), 0xFF000002u);
}

// ---- text and converted ranges ---------------------------------------------------

TEST(NotesController, EditingTheTextKeepsTheConvertedRangeInStep)
{
    // start and length are what is expected after the edit; a dropped range has no start and
    // length 0. In XYbc two characters take the place of one before the range, so the start goes
    // from 1 to 1 + 2 - 1 = 2.
    struct Case {
        QString text;
        std::optional<qint64> start;
        qint64 length;
    };
    // "abc" with the converted range at 1, length 1 (the b).
    const std::vector<Case> cases = {
        {"Xabc", 2, 1},  // edit before the range moves it
        {"aXc", std::nullopt, 0}, // edit inside drops it
        {"abcX", 1, 1},  // edit after keeps it
        {"c", std::nullopt, 0},   // deletion across it drops it
        {"XYbc", 2, 1},  // replacing the text before it moves it by the difference
        {"aXYc", std::nullopt, 0}, // replacing the range itself drops it
        {"abc", 1, 1},   // no edit
        {"aabc", 2, 1},  // a repeated letter: the insertion counts as before the range
    };
    Fixture f(QStringLiteral("ranges"));
    NotePage &page = f.page();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // The page is set up anew in each round, because the case before it has moved or dropped
        // the range.
        page.recognizedText = QStringLiteral("abc");
        page.conversionStart = 1;
        page.conversionLength = 1;
        page.textInkRevision = 4;
        const int changes = f.c->changeCount();
        f.c->updateText(page, c.text);
        EXPECT_EQ(page.recognizedText, c.text);
        EXPECT_EQ(page.conversionStart, c.start);
        EXPECT_EQ(page.conversionLength, c.length);
        // An edit without an ink revision is typed text, so the revision that the text was last
        // read from stays.
        EXPECT_EQ(page.textInkRevision, 4);
        EXPECT_TRUE(page.textUpdatedAt.has_value());
        // Counted in every row, even in the one where the text stays abc.
        EXPECT_EQ(f.c->changeCount(), changes + 1);
    }
    // A text recognised from the ink replaces the whole text without moving the range.
    page.recognizedText = QStringLiteral("abc");
    page.conversionStart = 1;
    // The same edit as in the first row, which moved the start to 2. With an ink revision given,
    // the start stays at 1.
    f.c->updateText(page, QStringLiteral("Xabc"), 9);
    EXPECT_EQ(page.conversionStart, 1);
    EXPECT_EQ(page.textInkRevision, 9);
}

TEST(NotesController, ApplyConversionAppendsOrReplacesTheConvertedText)
{
    struct Case {
        const char *name;
        QString before;
        std::optional<qint64> start;
        qint64 length;
        QString text;
        QString after;
        qint64 afterStart;
    };
    // Intro has 5 characters and the blank line adds 2, so the appended text starts at 7. In the
    // fourth row a range from 2 with length 5 would end at 7, beyond the 3 characters of abc, so
    // it is not used and the text goes to 3 + 2 = 5.
    const std::vector<Case> cases = {
        {"appended after a blank line", "Intro", std::nullopt, 0, "nuevo texto", "Intro\n\nnuevo texto", 7},
        {"first text of the page", "", std::nullopt, 0, " hola ", " hola ", 0},
        {"range replaced", "Intro\n\nviejo", 7, 5, "nuevo", "Intro\n\nnuevo", 7},
        {"range past the end appends", "abc", 2, 5, "x", "abc\n\nx", 5},
        {"negative range appends", "abc", -1, 1, "x", "abc\n\nx", 5},
    };
    Fixture f(QStringLiteral("convert"));
    NotePage &page = f.page();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        page.recognizedText = c.before;
        page.conversionStart = c.start;
        page.conversionLength = c.length;
        // Set to true in each round, so that finding it false afterwards shows that the conversion
        // turned it off.
        page.showOriginalInk = true;
        f.c->applyConversion(page, c.text, 12, {QStringLiteral("s1"), QStringLiteral("s2")});
        EXPECT_EQ(page.recognizedText, c.after);
        EXPECT_EQ(page.conversionStart, c.afterStart);
        // The length counts the text as given. The blanks round hola are kept, so its range is 6
        // long.
        EXPECT_EQ(page.conversionLength, c.text.size());
        EXPECT_EQ(page.convertedStrokeIds, (QStringList{"s1", "s2"}));
        EXPECT_FALSE(page.showOriginalInk);
        EXPECT_EQ(page.textInkRevision, 12);
    }
    const int changes = f.c->changeCount();
    // Neither the revision 13 nor the empty list of strokes is taken over when the text is blank.
    f.c->applyConversion(page, QStringLiteral(" \n\t"), 13, {});
    EXPECT_EQ(f.c->changeCount(), changes) << "blank recognised text changes nothing";
    EXPECT_EQ(page.textInkRevision, 12);
}

// ---- pages and notebooks ----------------------------------------------------------

TEST(NotesController, PagesAndNotebooks)
{
    Fixture f(QStringLiteral("pages"));
    // Kept as a reference because the notebook added further down goes to the front, and f.book()
    // would then return that one.
    Notebook &book = f.book();
    book.pages.front()->paper = PaperStyle::lines;
    book.pages.front()->gridSpacing = 40;
    book.pages.front()->textFont = QStringLiteral("serif");
    // Gives the page something to undo. Without it, the check after the deletion would hold even
    // if the history had been left behind.
    f.c->replaceStrokes(*book.pages.front(), {stroke(1)});

    const NotePagePtr added = f.c->addPage(book);
    EXPECT_EQ(book.pages.size(), 2u);
    EXPECT_EQ(book.pages.back(), added);
    EXPECT_EQ(added->title, QStringLiteral("Página 2"));
    // The new page takes its paper, spacing and font from the page already in the notebook.
    EXPECT_EQ(added->paper, PaperStyle::lines);
    EXPECT_EQ(added->gridSpacing, 40);
    EXPECT_EQ(added->textFont, QStringLiteral("serif"));

    // A shared pointer keeps the page alive after the deletion, so that it can still be asked
    // about its history.
    const NotePagePtr first = book.pages.front();
    f.c->deletePage(book, *first);
    ASSERT_EQ(book.pages.size(), 1u);
    EXPECT_FALSE(f.c->canUndo(*first)) << "a deleted page's history goes with it";
    const int changes = f.c->changeCount();
    f.c->deletePage(book, *book.pages.front());
    EXPECT_EQ(book.pages.size(), 1u) << "a notebook keeps its only page";
    EXPECT_EQ(f.c->changeCount(), changes);

    const NotebookPtr math = f.c->addNotebook(QStringLiteral("Cálculo"), 0xFF000001, std::nullopt, NotebookKind::math);
    EXPECT_EQ(f.c->library().notebooks.front(), math) << "new notebooks go first";
    EXPECT_EQ(math->kind, NotebookKind::math);
    EXPECT_EQ(math->pages.front()->paper, PaperStyle::grid);
    // Changing the kind does not touch pages that exist: the first page keeps the grid it got as a
    // maths notebook.
    f.c->setNotebookKind(*math, NotebookKind::notes);
    EXPECT_EQ(math->kind, NotebookKind::notes);
    EXPECT_EQ(math->pages.front()->paper, PaperStyle::grid);

    // Deleting a notebook takes its first membership out of every group.
    const StudyGroup group = f.c->addStudyGroup(QStringLiteral(" Parcial "), {math->id, book.id, math->id});
    EXPECT_EQ(group.title, QStringLiteral("Parcial"));
    f.c->replaceStrokes(*math->pages.front(), {stroke(2)});
    const NotePagePtr mathPage = math->pages.front();
    f.c->deleteNotebook(*math);
    EXPECT_EQ(f.c->library().notebooks.size(), 1u);
    // The group held math, book, math. Only the first math goes, so one id stays that no longer
    // belongs to a notebook.
    EXPECT_EQ(f.c->library().studyGroups.front().notebookIds, (QStringList{book.id, math->id}));
    EXPECT_FALSE(f.c->canUndo(*mathPage));

    wait(f.c->flush());
    const Library saved = wait(FileLibraryStore::at(f.dir)->load());
    ASSERT_EQ(saved.notebooks.size(), 1u);
    EXPECT_EQ(saved.notebooks[0]->pages.size(), 1u);
    EXPECT_EQ(saved.notebooks[0]->pages[0]->id, book.pages[0]->id);
    // After saving and loading, the leftover id is gone as well, since that notebook is not in the
    // library.
    EXPECT_EQ(saved.studyGroups.front().notebookIds, QStringList{book.id});
}

TEST(NotesController, ChangedMarksTheGivenPageUpdated)
{
    Fixture f(QStringLiteral("updated"));
    // Time stands still until the clock is advanced, so the date of the page can be compared
    // exactly.
    test_env::FakeClock clock(1'700'000'000'000'000);
    NotePage &page = f.page();
    f.c->changed(page);
    EXPECT_EQ(page.updatedAt.micros(), clock.now());
    clock.advanceMs(5000);
    f.c->changed();
    // A change that names no page leaves the date alone. It stays at the first moment, 5000 ms or
    // 5,000,000 microseconds behind the clock.
    EXPECT_EQ(page.updatedAt.micros(), clock.now() - 5'000'000);
    // Stops the autosave that the two changes have started, so it does not run on after the test.
    f.c->dispose();
}

// ---- folders and study groups -----------------------------------------------------

TEST(NotesController, RuleBreakingArgumentsRaiseTheirSentenceAndChangeNothing)
{
    Fixture f(QStringLiteral("errors"));
    NotesController &c = *f.c;
    const NotebookFolder a = c.addFolder(QStringLiteral("A"), std::nullopt);
    // B lies inside A, which the rows below need in order to try moving a folder into its own
    // child.
    const NotebookFolder b = c.addFolder(QStringLiteral("B"), a.id);
    const StudyGroup g = c.addStudyGroup(QStringLiteral("G"), {});
    const std::optional<QString> missing = QStringLiteral("404-1");

    // Each call is wrapped so that it runs inside the try block below. Moving a folder to a
    // missing one gives the same sentence as moving it into itself, unlike the other calls with a
    // missing folder.
    const std::vector<std::tuple<const char *, std::function<void()>, QString>> cases = {
        {"notebook into a missing folder", [&] { c.addNotebook("X", 0, missing); }, "La carpeta no existe"},
        {"notebook moved to a missing folder", [&] { c.moveNotebook(f.book(), missing); }, "La carpeta no existe"},
        {"folder under a missing folder", [&] { c.addFolder("X", missing); }, "La carpeta no existe"},
        {"folder with a blank name", [&] { c.addFolder("  ", std::nullopt); }, "Escribe un nombre"},
        {"folder renamed blank", [&] { c.renameFolder(a, "\t"); }, "Escribe un nombre"},
        {"group with no name", [&] { c.addStudyGroup("", {}); }, "Escribe un nombre"},
        {"group renamed blank", [&] { c.renameStudyGroup(g, " "); }, "Escribe un nombre"},
        {"folder into itself", [&] { c.moveFolder(a, a.id); }, "Una carpeta no puede ir dentro de sí misma"},
        {"folder into its child", [&] { c.moveFolder(a, b.id); }, "Una carpeta no puede ir dentro de sí misma"},
        {"folder into a missing folder", [&] { c.moveFolder(a, missing); },
         "Una carpeta no puede ir dentro de sí misma"},
    };
    for (const auto &[name, call, sentence] : cases) {
        SCOPED_TRACE(name);
        // The whole library is compared, so a call that changes something before it finds its
        // argument wrong is caught, and not just one that counts a change.
        const QByteArray before = json::writeBytes(c.library().toJson());
        const int changes = c.changeCount();
        try {
            call();
            ADD_FAILURE() << "no error";
        } catch (const ArgumentError &e) {
            EXPECT_EQ(e.message(), sentence);
        }
        EXPECT_EQ(c.changeCount(), changes);
        EXPECT_EQ(json::writeBytes(c.library().toJson()), before);
    }
    c.moveFolder(b, std::nullopt); // the top level is always allowed
    // Folders keep the order in which they were made, so index 1 is B, and it has no parent any
    // more.
    EXPECT_FALSE(c.library().folders[1].parentId);
}

TEST(NotesController, FolderAndGroupOperations)
{
    Fixture f(QStringLiteral("folders"));
    NotesController &c = *f.c;
    const NotebookFolder top = c.addFolder(QStringLiteral(" Carrera "), std::nullopt);
    EXPECT_EQ(top.title, QStringLiteral("Carrera"));
    const NotebookFolder a = c.addFolder(QStringLiteral("Año 1"), top.id);
    const NotebookFolder sub = c.addFolder(QStringLiteral("Parciales"), a.id);
    const NotebookPtr inA = c.addNotebook(QStringLiteral("Álgebra"), 1, a.id);
    const NotebookPtr inSub = c.addNotebook(QStringLiteral("Examen"), 2, sub.id);

    c.renameFolder(a, QStringLiteral("  Primer año "));
    // a is a copy from before the renaming, so the new title has to be read from the library.
    EXPECT_EQ(c.library().folders[1].title, QStringLiteral("Primer año"));
    c.moveNotebook(*inSub, top.id);
    EXPECT_EQ(inSub->folderId, top.id);
    // Put back into the inner folder, so the next deletion also has a notebook that lies one level
    // further down.
    c.moveNotebook(*inSub, sub.id);

    // Deleting a folder moves what it holds directly to its parent.
    c.deleteFolder(a);
    ASSERT_EQ(c.library().folders.size(), 2u);
    EXPECT_EQ(inA->folderId, top.id);
    EXPECT_EQ(c.library().folders[1].id, sub.id);
    // The inner folder moves up to the parent of the deleted one, while the notebook inside it
    // keeps its folder: only what lay directly in the deleted folder is moved.
    EXPECT_EQ(c.library().folders[1].parentId, top.id);
    EXPECT_EQ(inSub->folderId, sub.id);
    // This folder had no parent, so what it held ends up at the top level, without a folder.
    c.deleteFolder(top);
    EXPECT_FALSE(inA->folderId);
    EXPECT_FALSE(c.library().folders[0].parentId);

    const StudyGroup g = c.addStudyGroup(QStringLiteral("Final"), {inA->id});
    c.renameStudyGroup(g, QStringLiteral(" Final de junio "));
    // The given list replaces the members and their order; it is not added to what was there.
    c.updateStudyGroupMembers(g, {inSub->id, inA->id});
    ASSERT_EQ(c.library().studyGroups.size(), 1u);
    EXPECT_EQ(c.library().studyGroups[0].title, QStringLiteral("Final de junio"));
    EXPECT_EQ(c.library().studyGroups[0].notebookIds, (QStringList{inSub->id, inA->id}));
    c.deleteStudyGroup(g);
    EXPECT_TRUE(c.library().studyGroups.empty());

    wait(c.flush());
    const Library saved = wait(FileLibraryStore::at(f.dir)->load());
    EXPECT_EQ(json::write(saved.toJson()), json::write(c.library().toJson()));
}

TEST(NotesController, ImportFailedWhenAnImportedPageFailed)
{
    Fixture f(QStringLiteral("import"));
    NotePage &page = f.page();
    EXPECT_FALSE(f.c->importFailed());
    // The fields are set directly, with no change told, so importFailed has to look at the pages
    // when it is called. It needs both an import id and the status error: either one alone gives
    // false.
    page.pdfStatus = QStringLiteral("error");
    EXPECT_FALSE(f.c->importFailed()) << "no import id";
    page.pdfId = QStringLiteral("1-2");
    EXPECT_TRUE(f.c->importFailed());
    page.pdfStatus = QStringLiteral("pending");
    EXPECT_FALSE(f.c->importFailed());
}

} // namespace
