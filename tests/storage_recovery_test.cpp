// The store's crash recovery on real folders: what the version before study
// files makes of a converted library, manifests set aside by another version,
// locks left by another computer, libraries that cannot be opened, and what
// cut-off writes leave.
#include "storage.h"
#include "storage_fixture.h"

#include "core/files.h"
#include "core/json.h"
#include "support/test_env.h"
#include "support/wait_task.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace storage_fixture;

namespace {

// Whether the store of the version before study files had files of their own
// reads a slot's manifest, by that version's rules (its manifest reader, kept
// here as it was): a JSON object whose "storageVersion" is the number 2 and
// whose "sequence" is an integer of at least 0, with a "library" object whose
// "notebooks" are objects with "pages" lists of {"id", "file"} references,
// each a page file name that is there and holds the page of that id. When no
// manifest of a folder that holds one reads, that version's load fails, and
// every save it is asked for retries that load first: it writes nothing.
bool previousVersionReads(const QString &dir, int slot)
{
    try {
        const json::Value doc = json::parse(core::files::readAll(manifestPath(dir, slot)));
        const json::Object &manifest = doc.as_object();
        const json::Value *version = manifest.if_contains("storageVersion");
        const json::Value *sequence = manifest.if_contains("sequence");
        if (!version || !version->is_number() || version->to_number<double>() != 2 || !sequence ||
            !sequence->is_int64() || sequence->get_int64() < 0)
            return false;
        QSet<QString> seen;
        for (const json::Value &book : manifest.at("library").as_object().at("notebooks").as_array())
            for (const json::Value &ref : book.as_object().at("pages").as_array()) {
                const QString id = json::qstr(ref.at("id").as_string());
                const QString file = json::qstr(ref.at("file").as_string());
                if (!FileLibraryStore::isPageName(file) || seen.contains(id))
                    return false;
                seen.insert(id);
                const json::Value page = json::parse(core::files::readAll(dir + QStringLiteral("/pages/") + file));
                if (page.as_object().at("id") != ref.at("id"))
                    return false;
            }
        return true;
    } catch (...) {
        return false;
    }
}

// A library saved twice, both slots as the version before study files wrote
// them: the study records inline, "storageVersion" 2.
Library savedBeforeStudyFiles(const QString &dir)
{
    Library lib = sample(QStringLiteral("x"));
    {
        auto store = storeAt(dir);
        saveTo(store, lib);
        lib.displayName = QStringLiteral("y");
        saveTo(store, lib);
    }
    addStudy(lib);
    const json::Object document = lib.toJson();
    for (int slot : {0, 1}) {
        json::Object manifest = readManifest(dir, slot);
        for (const char *key : kStudyKeys)
            manifest["library"].as_object()[key] = document.at(key);
        writeManifest(dir, slot, manifest);
    }
    return lib;
}

bool strokeOn(const Library &lib, const InkStrokePtr &stroke)
{
    for (const NotebookPtr &book : lib.notebooks)
        for (const NotePagePtr &page : book->pages)
            for (const InkStrokePtr &s : page->strokes)
                if (s->id == stroke->id)
                    return true;
    return false;
}

// The first time a library's study records go to files of their own, both
// slots take the new kind of manifest: the version before study files, which
// read the slot left in its kind and so opened the library without the
// changes made since (and then wrote over them), finds no slot it reads, and
// so refuses the library and writes nothing.
TEST(StoreRecovery, ALibraryMovedToStudyFilesIsOneTheVersionBeforeThemRefusesSoItDropsNoChange)
{
    const QString dir = libraryDir(QStringLiteral("converted"));
    savedBeforeStudyFiles(dir);
    for (int slot : {0, 1})
        ASSERT_TRUE(previousVersionReads(dir, slot)) << slot;

    auto store = storeAt(dir);
    Library lib = wait(store->load());
    EXPECT_TRUE(store->conversionDue());
    const InkStrokePtr after = stroke(70, 70);
    lib.notebooks[0]->pages[0]->strokes.push_back(after);
    saveTo(store, lib);
    EXPECT_FALSE(store->conversionDue());
    for (int slot : {0, 1}) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(readManifest(dir, slot).at("storageVersion"), 4);
        EXPECT_FALSE(previousVersionReads(dir, slot));
    }
    EXPECT_EQ(readManifest(dir, 0).at("sequence"), 3);
    EXPECT_EQ(readManifest(dir, 1).at("sequence"), 4);

    // This version opens both slots whole, with the change.
    auto again = storeAt(dir);
    const Library reopened = wait(again->load());
    EXPECT_FALSE(again->readError());
    EXPECT_TRUE(strokeOn(reopened, after));
    EXPECT_EQ(documentOf(reopened), documentOf(lib));
    again.reset();
    json::Object older = readManifest(dir, 0);
    older["sequence"] = 9;
    writeManifest(dir, 0, older); // slot 0 read as the newer one
    EXPECT_EQ(documentOf(wait(storeAt(dir)->load())), documentOf(lib));
}

// Another version that could not read a slot's manifest set it aside and
// wrote its own library over the slot, from the other one: the library loaded
// lacks what the manifest set aside holds. The store says so, and opens that
// manifest when asked; the library it had loaded is kept aside in its turn.
TEST(StoreRecovery, AManifestSetAsideThatIsNotOlderThanTheLibraryLoadedIsOfferedAndOpensLosingNeither)
{
    const QString dir = libraryDir(QStringLiteral("kept"));
    Library lib = sample(QStringLiteral("antes"));
    const InkStrokePtr made = stroke(90, 90);
    {
        auto store = storeAt(dir);
        saveTo(store, lib);
        lib.displayName = QStringLiteral("después");
        lib.notebooks[1]->pages[0]->strokes.push_back(made);
        saveTo(store, lib);
    }
    const QString keptName = QStringLiteral("manifest-1-unreadable-5-6.json");
    ASSERT_TRUE(QFile::rename(manifestPath(dir, 1), dir + QLatin1Char('/') + keptName));
    json::Object theirs = readManifest(dir, 0);
    theirs["sequence"] = 2;
    theirs["library"].as_object()["displayName"] = "otra versión";
    writeManifest(dir, 1, theirs);

    auto store = storeAt(dir);
    const Library loaded = wait(store->load());
    EXPECT_EQ(loaded.displayName, QStringLiteral("otra versión"));
    ASSERT_TRUE(store->newerKept().has_value());
    EXPECT_EQ(store->newerKept()->name, keptName);
    EXPECT_EQ(store->newerKept()->sequence, 2);

    Library opened = wait(store->loadKept());
    EXPECT_EQ(opened.displayName, QStringLiteral("después"));
    EXPECT_TRUE(strokeOn(opened, made));
    EXPECT_FALSE(store->newerKept().has_value());
    saveTo(store, opened);
    saveTo(store, opened); // both slots written since

    auto again = storeAt(dir);
    const Library reopened = wait(again->load());
    EXPECT_EQ(documentOf(reopened), documentOf(opened));
    EXPECT_FALSE(again->newerKept().has_value());
    // The other version's library is kept aside, its page files with it.
    QStringList keptNames;
    for (const QString &name : QDir(dir).entryList({QStringLiteral("manifest-*-unreadable-*.json")}, QDir::Files)) {
        const json::Object kept = json::parse(core::files::readAll(dir + QLatin1Char('/') + name)).as_object();
        keptNames << json::qstr(kept.at("library").at("displayName").as_string());
        for (const json::Value &book : kept.at("library").at("notebooks").as_array())
            for (const json::Value &ref : book.at("pages").as_array())
                EXPECT_TRUE(QFileInfo::exists(dir + "/pages/" + json::qstr(ref.at("file").as_string())));
    }
    keptNames.sort();
    EXPECT_EQ(keptNames, (QStringList{QStringLiteral("después"), QStringLiteral("otra versión")}));
}

// A lock whose owner this computer cannot check (a program of another
// computer, on a folder both share) names that computer and when it took the
// library; it goes only when the person asks. A lock of a program of this
// computer that runs is never taken.
TEST(StoreRecovery, ALockOfAnotherComputerIsNamedAndTakenOverWhenAskedOneOfALiveProgramHereNever)
{
    const QString dir = libraryDir(QStringLiteral("foreign-lock"));
    {
        Library lib = sample(QStringLiteral("x"));
        saveTo(storeAt(dir), lib);
    }
    const QString lockPath = dir + QStringLiteral(".lock");
    {
        QFile lock(lockPath);
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        lock.write("4242\nvelora\notro-equipo\n");
        ASSERT_TRUE(lock.flush());
        const QDateTime since(QDate(2026, 3, 12), QTime(10, 15));
        ASSERT_TRUE(lock.setFileTime(since, QFileDevice::FileModificationTime));
    }
    const QString home = QFileInfo(dir).absolutePath();
    const auto before = snapshot(home);
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            (void)wait(storeAt(dir)->load());
            ADD_FAILURE() << "loaded";
        } catch (const LibraryLockedElsewhereError &e) {
            EXPECT_EQ(e.host(), QStringLiteral("otro-equipo"));
            EXPECT_EQ(e.since(), QDateTime(QDate(2026, 3, 12), QTime(10, 15)));
            EXPECT_EQ(e.message(), QStringLiteral("Esta biblioteca está abierta en el equipo «otro-equipo» desde el "
                                                  "2026-03-12 10:15, o Velora se cerró allí sin soltarla. Si ya no la "
                                                  "usas en ese equipo, puedes abrirla aquí."));
        }
        EXPECT_EQ(snapshot(home), before);
    }

    FileLibraryStore::takeOverLock(dir);
    {
        auto store = storeAt(dir);
        Library lib = wait(store->load());
        lib.displayName = QStringLiteral("aquí");
        saveTo(store, lib);
        QLockFile check(lockPath);
        qint64 pid = 0;
        QString host, app;
        ASSERT_TRUE(check.getLockInfo(&pid, &host, &app));
        EXPECT_EQ(host, QSysInfo::machineHostName());
        EXPECT_EQ(pid, QCoreApplication::applicationPid());
    }

    // A program of this computer holds it: asking changes nothing.
    QLockFile live(lockPath);
    live.setStaleLockTime(0);
    ASSERT_TRUE(live.tryLock(0));
    const auto held = snapshot(home);
    for (int attempt = 0; attempt < 2; ++attempt) {
        FileLibraryStore::takeOverLock(dir);
        EXPECT_THROW((void)wait(storeAt(dir)->load()), LibraryInUseError);
    }
    EXPECT_TRUE(live.isLocked());
    EXPECT_EQ(snapshot(home), held);
}

// A library that cannot be opened for a reason the person can act on says
// which, names its folder, and nothing is made or written.
TEST(StoreRecovery, ALibraryThatCannotBeOpenedSaysWhyAndNothingIsWritten)
{
    // A folder whose own folder is gone with it: a disk that is not connected.
    const QString unmounted = test_env::freshDir(QStringLiteral("unmounted")) + QStringLiteral("/disk");
    const QString missing = unmounted + QStringLiteral("/velora/library");
    try {
        (void)wait(storeAt(missing)->load());
        ADD_FAILURE() << "loaded";
    } catch (const LibraryOpenError &e) {
        EXPECT_EQ(e.reason(), LibraryOpenError::Reason::missingDisk);
        EXPECT_TRUE(e.message().contains(missing)) << e.message().toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(unmounted));

    // A slot written by a newer version: whatever the other slot holds.
    const QString dir = libraryDir(QStringLiteral("newer"));
    Library lib = sample(QStringLiteral("x"));
    saveTo(storeAt(dir), lib);
    json::Object newer = readManifest(dir, 0);
    newer["storageVersion"] = 5;
    newer["sequence"] = 2;
    writeManifest(dir, 1, newer);
    const auto before = snapshot(dir);
    auto store = storeAt(dir);
    try {
        (void)wait(store->load());
        ADD_FAILURE() << "loaded";
    } catch (const LibraryOpenError &e) {
        EXPECT_EQ(e.reason(), LibraryOpenError::Reason::newerFormat);
        EXPECT_EQ(e.message(), QStringLiteral("La biblioteca de %1 se guardó con una versión más nueva de Velora. "
                                              "Actualiza Velora para abrirla; no se cambió nada.")
                                   .arg(dir));
    }
    EXPECT_THROW(saveTo(store, lib), LibraryOpenError);
    EXPECT_EQ(snapshot(dir), before);
}

// Built beside this test program.
QString storeChild() { return QCoreApplication::applicationDirPath() + QStringLiteral("/store_child"); }

// A folder this program may not write in: the program says so. (The child
// loading it runs as a user without rights there; as root it gives them up.)
TEST(StoreRecovery, AFolderThisProgramMayNotWriteInSaysSoInsteadOfOpening)
{
    QTemporaryDir tmp(QDir::tempPath() + QStringLiteral("/velora-rights-XXXXXX"));
    ASSERT_TRUE(tmp.isValid());
    const QString home = tmp.path() + QStringLiteral("/home");
    const QString dir = home + QStringLiteral("/library");
    Library lib = sample(QStringLiteral("x"));
    saveTo(storeAt(dir), lib);
    const QFileDevice::Permissions readOnly = QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                              QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    for (const QString &folder : {tmp.path(), home, dir, dir + QStringLiteral("/pages")})
        ASSERT_TRUE(QFile::setPermissions(folder, readOnly));
    const auto before = snapshot(home);

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELORA_HOME"), home);
    child.setProcessEnvironment(env);
    if (::geteuid() == 0)
        child.setChildProcessModifier([] {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(7);
        });
    child.start(storeChild(), {QStringLiteral("count")});
    const bool finished = child.waitForFinished(30000);
    if (!finished && ::geteuid() == 0 && child.error() == QProcess::FailedToStart) {
        for (const QString &folder : {tmp.path(), home, dir, dir + QStringLiteral("/pages")})
            QFile::setPermissions(folder, readOnly | QFileDevice::WriteOwner);
        // A clone inside a folder only its owner may enter (mktemp -d): the
        // unprivileged user cannot reach the test program, so there is no
        // user without the right to run it as.
        GTEST_SKIP() << "the test program cannot be run as an unprivileged user from " << storeChild().toStdString();
    }
    ASSERT_TRUE(finished);
    EXPECT_EQ(child.exitCode(), 3);
    EXPECT_TRUE(QString::fromUtf8(child.readAllStandardError())
                    .contains(QStringLiteral("load failed: Velora no tiene permiso para escribir en la carpeta de tu "
                                             "biblioteca (%1). Revisa los permisos de esa carpeta y vuelve a intentar.")
                                  .arg(dir)));
    EXPECT_EQ(snapshot(home), before);
    for (const QString &folder : {tmp.path(), home, dir, dir + QStringLiteral("/pages")})
        QFile::setPermissions(folder, readOnly | QFileDevice::WriteOwner);
}

// What writes cut off by the end of a program leave (their temporary files)
// goes when the library is opened again, and only then: while another store
// of the program has it open, one of its saves may be writing them.
TEST(StoreRecovery, TemporaryFilesOfWritesCutOffGoWhenTheLibraryIsOpenedAgain)
{
    const QString dir = libraryDir(QStringLiteral("temporaries"));
    Library lib = sample(QStringLiteral("x"));
    addStudy(lib);
    saveTo(storeAt(dir), lib);
    const QString study = QDir(dir + QStringLiteral("/study")).entryList(QDir::Files).first();
    const QStringList leftovers{QStringLiteral("manifest-0.json.1765-42.tmp"), QStringLiteral("manifest-1.json.1766-7.tmp"),
                                QStringLiteral("pages/page-1-2.json.17-3.tmp"),
                                QStringLiteral("study/") + study + QStringLiteral(".18-4.tmp")};
    const QStringList others{QStringLiteral("manifest-0.json.tmp"), QStringLiteral("notas.txt.1-2.tmp"),
                             QStringLiteral("pages/page-1-2.json.x-3.tmp")};
    const auto leave = [&] {
        for (const QString &name : leftovers + others)
            core::files::writeAtomic(dir + QLatin1Char('/') + name, "{\"cortado\":");
    };
    leave();
    const auto present = [&](const QStringList &names) {
        QStringList out;
        for (const QString &name : names)
            if (QFileInfo::exists(dir + QLatin1Char('/') + name))
                out << name;
        return out;
    };

    auto open = storeAt(dir);
    const Library loaded = wait(open->load());
    EXPECT_EQ(documentOf(loaded), documentOf(lib));
    EXPECT_EQ(present(leftovers), QStringList());
    EXPECT_EQ(present(others), others);

    // Another store of this program while this one holds the library.
    leave();
    (void)wait(storeAt(dir)->load());
    EXPECT_EQ(present(leftovers), leftovers);
}

} // namespace
