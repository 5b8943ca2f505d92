#pragma once

// Pieces of the library store shared by its sources: the store itself
// (storage.cpp), reading (storage_read.cpp), saving (storage_save.cpp) and
// crash recovery (storage_recovery.cpp). Only those include this header.

#include "core/errors.h"
#include "core/fs_path.h"
#include "core/json.h"
#include "storage_study.h"
#include "storage_types.h"

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <array>
#include <atomic>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <tuple>
#include <vector>

namespace storage {

namespace fs = std::filesystem;
namespace study = storage_study;
using core::files::fsPath;

inline const QString kUnreadableLibrary =
    QStringLiteral("No se pudieron leer las notas guardadas. Los archivos se han conservado.");
inline const QString kBadManifest = QStringLiteral("Manifiesto inválido");
inline const QString kBadReference = QStringLiteral("Referencia de página inválida");
inline const QString kInconsistentReference = QStringLiteral("Referencia de página inconsistente");
inline const QString kMissingReference = QStringLiteral("Referencia de página inexistente");
inline const QString kBadSequence = QStringLiteral("Secuencia inválida");

inline QString manifestName(int slot) { return QStringLiteral("manifest-%1.json").arg(slot); }
inline QString legacyName(int index) { return QStringLiteral("notes-%1.json").arg(index); }
inline QString pagesDir(const QString &directory) { return directory + QStringLiteral("/pages"); }

bool isDigits(QStringView s);

// Texts and lists compared by value, with a shortcut for the common case of
// a copy that still shares its data: a save compares every page with its last
// copy, and reading long page texts again would cost more than all the rest.
template <class T>
bool same(const T &a, const T &b)
{
    return a.size() == b.size() && (a.constData() == b.constData() || a == b);
}

[[noreturn]] inline void fail(const QString &message) { throw FormatError(message); }

inline const json::Object &objectOr(const json::Value *v, const QString &message)
{
    if (!v || !v->is_object())
        fail(message);
    return v->get_object();
}

// A page with its id in the shared id space and nothing else: stands in for a
// page while the records around the pages are read or checked.
json::Object stubPage(const json::Value &id);

// Whether a manifest's "storageVersion" is one this store reads: 2, or 3 and
// 4 for a manifest whose study records are in their own files (named in the
// manifest, or in list files that it names).
std::optional<int> storageVersionOf(const json::Object &manifest);
// The study section of a manifest: none for version 2, required for versions 3 and 4.
const json::Object *studySectionOf(const json::Object &manifest, int version);

struct WorkCount {
    std::atomic<int> done{0};
    std::atomic<int> total{0};
};

// ---- reading (storage_read.cpp) ---------------------------------------------

struct ManifestRead {
    QByteArray manifest; // the manifest file as read
    int version = 2;     // its "storageVersion"
    qint64 sequence = 0;
    Library library;
    QHash<QString, QString> files;
    study::AllChunks study;  // the study records' chunks as read
    QSet<QString> studyNames; // the study files the manifest names
    bool studyFiles = false;  // the study records came from their own files
};

struct PageRef {
    QString id;
    QString file;
};

struct PageRead {
    PageRef ref;
    NotePagePtr page;
    std::exception_ptr error;
};

// A slot's manifest, read and checked, with stand-ins for its pages.
struct ManifestHead {
    QByteArray manifest; // the manifest file as read
    int version = 2;     // its "storageVersion"
    qint64 sequence = 0;
    json::Value library; // the library document, each page a stand-in
    std::vector<PageRead> pages; // the page references in order, still to be read
    std::optional<study::Read> study; // the study records of a manifest that keeps them in their own files
};

PageReadHook &pageReadHook();

// Throws the failure of the first page of a manifest that did not read.
void throwFirstPageError(const ManifestHead &head);

// Starts reading the page files of a manifest in parallel on the thread pool
// (no pooled task waits for another, so this finishes on a pool of one
// thread), each failure kept with its page; callable from any thread. A page
// that `readAlready` gives the same file was read whole with the other slot (a
// page file is never rewritten under its name) and is skipped.
// Each page read counts in `counted`, when given (its total set here).
QFuture<void> startPageReads(const QString &directory, const std::shared_ptr<ManifestHead> &head,
                             QHash<QString, QString> readAlready, std::shared_ptr<WorkCount> counted = nullptr);
QCoro::Task<void> readPages(QString directory, std::shared_ptr<ManifestHead> head,
                            QHash<QString, QString> readAlready);

// Both slots' manifests, read on a worker, the newer one first in `order`
// (at equal sequences slot 0), with its pages already being read.
struct HeadsRead {
    std::array<std::shared_ptr<ManifestHead>, 2> heads; // none for a missing or unreadable manifest
    std::array<bool, 2> failed = {false, false};
    std::array<int, 2> order = {0, 1};
    std::array<bool, 2> exists = {false, false}; // the slots whose manifest was there
    std::array<bool, 2> newerFormat = {false, false}; // the slots whose manifest a newer version wrote
    QFuture<void> newerPages; // the reads of heads[order[0]]'s pages, when that one was read
    std::shared_ptr<WorkCount> newerPagesRead = std::make_shared<WorkCount>(); // of those, read so far
    std::vector<KeptManifest> kept; // the manifests kept aside in the folder
};

// Reads the manifests of the slots that exist and starts reading the newer
// one's pages from the worker, so that the page reads do not wait for a turn
// of the event loop.
// With `recover` (the folder's lock was just taken), what writes cut off by
// the end of a program left is removed first (storage_recovery::removeTemporaries).
QCoro::Task<std::shared_ptr<HeadsRead>> readHeads(QString directory, std::array<bool, 2> exists, bool recover);

// Puts the library of a manifest whose pages were read together, on a worker.
QCoro::Task<ManifestRead> assembleRead(std::shared_ptr<ManifestHead> head);
// Reads a manifest kept aside in the library folder, with its pages.
QCoro::Task<ManifestRead> readKept(QString directory, QString name);

// The first look at the newer manifest of the two (see
// firstLook), on a worker. Where none is given because of
// what the manifests hold, the manifests read are handed to load() with the
// newer one's pages already being read, as load() itself starts.
struct LookRead {
    std::optional<FirstLook> look;
    std::shared_ptr<HeadsRead> heads;
};

LookRead readFirstLook(const QString &directory, std::array<bool, 2> exists, bool recover, int minimumPages,
                       const std::function<QStringList(const Library &)> &shown);

struct LegacyRead {
    qint64 sequence = 0;
    Library library;
};

LegacyRead readLegacySync(const QString &path);

// ---- saving (storage_save.cpp) ----------------------------------------------

StepHook &stepHook();
// Tells the hook of the next step of a save that changes the library folder.
using Step = SaveStep;
void step(Step kind, const QString &path);
void makeFolder(const QString &folder);
void writeStep(const QString &path, const QByteArray &bytes);
void removeStep(const fs::path &path, std::error_code &ec);

// A page as a save takes it. Unchecked, `file` held the page as it is when
// the save was asked for; the worker still encodes the page when no manifest
// on disk names that file by then (a save that waited for its turn behind
// others may find it gone). Checked, the page is encoded and compared with
// `file` (a file that held it before, or empty), and written anew when that
// does not hold it.
struct SavePage {
    QString id;
    QString file;
    NotePagePtr copy; // the page as taken
    bool check = false;
};

struct SaveBook {
    QByteArray book; // the notebook's map without its pages
    std::shared_ptr<const std::vector<SavePage>> pages;
};

struct SaveResult {
    // Study chunks this save put in files: the chunk, its file and its texts.
    std::vector<std::tuple<study::ChunkPtr, QString, QStringList>> studyFiles;
    std::shared_ptr<const study::Section> section; // the study section this save wrote
    // Pages encoded and checked by this save: page id -> (copy handed in, the file that holds it).
    QHash<QString, std::pair<NotePagePtr, QString>> checked;
    // Pages handed in unchecked whose file no manifest named any more, by id.
    QSet<QString> rechecked;
    std::shared_ptr<const CheckedRecords> records;
    std::shared_ptr<const SlotManifest> written; // the manifest this save wrote
    std::shared_ptr<const SlotManifest> rewritten; // the same written again into the other slot (see SaveInput::rewriteOther)
    bool cleaned = false; // the files no manifest names any more were removed
};

// Validates a save, writes its changed pages and its manifest, and removes
// page files that no manifest names any more. Runs on a worker.
SaveResult saveSync(const SaveInput &in);

// A slot's manifest as a load read it: every page file it names in one
// block, and every study file in one list.
std::shared_ptr<const SlotManifest> slotManifest(QByteArray bytes, int version, const QHash<QString, QString> &files,
                                                 QSet<QString> studyNames);


// The records around the pages as last checked: when a save hands in the
// same texts and page ids, their check and stored form are taken from here.
struct CheckedRecords {
    QByteArray rest;
    std::vector<QByteArray> books;
    // Each notebook's page list as handed in, and its page ids: a list handed
    // in again holds the same ids.
    std::vector<std::shared_ptr<const std::vector<SavePage>>> refs;
    std::vector<std::shared_ptr<const QStringList>> pageIds;
    struct Stored {
        std::string restText;               // stored form of the rest
        std::vector<json::Object> bookMaps; // stored form of each notebook, without pages
    };
    std::shared_ptr<const Stored> stored;
};

// A notebook's part of a manifest as a save wrote it: what it was made of,
// its text and the page files it names. A later save of the same notebook
// map and page list (one whose pages all named their files as handed in)
// takes it as it is.
struct BookBlock {
    std::shared_ptr<const std::vector<SavePage>> refs; // null when some page was encoded
    QString book;        // the notebook's id (empty in the one block of a manifest a load read)
    json::Object map;    // the notebook's stored map, without pages
    std::string text;    // its map with the page references
    QSet<QString> files; // the page files it names
};

// A manifest file as this store last read or wrote it, with the files it
// names: the page files by notebook and the study files by list file (a
// manifest a load read names all of either in one block).
struct SlotManifest {
    QByteArray bytes;
    int version = 2; // its "storageVersion"
    std::vector<std::shared_ptr<const BookBlock>> books;
    std::vector<study::ListPtr> study;
    bool namesPage(const QString &name) const
    {
        return std::any_of(books.begin(), books.end(), [&](const auto &book) { return book->files.contains(name); });
    }
};

struct EncodedPage {
    NotePagePtr copy;
    QString file; // the page file that holds copy in its stored form; empty until a save checked it
    QString before; // while file is empty: the last file known to hold the page, which may hold it still
    quint64 pass = 0; // the last save that met the page
    size_t book = 0;  // the notebook that held it then (its place in the library)
};

// A notebook as the last save took it: which notebook and pages (by
// identity), its record and that record's text, and its page list as handed
// to that save.
struct BookSnapshot {
    const Notebook *book = nullptr;
    std::vector<const NotePage *> pages;
    Notebook record; // without pages
    QByteArray recordText;
    std::shared_ptr<const std::vector<SavePage>> refs;
    bool pending = false; // some page went as a copy, its file not known yet
};

struct SaveInput {
    QByteArray rest;
    std::vector<SaveBook> books;
    // The pages to check, with their entries when taken.
    std::vector<std::pair<QString, std::shared_ptr<const EncodedPage>>> toCheck;
    // Filled when the save's turn comes.
    QString directory;
    qint64 sequence = 0;
    int slot = 0;
    QString keptName; // where an unknown file in the target slot goes; empty: overwrite
    QHash<QString, QString> newNames; // page id -> a fresh page file name, for each page to check
    // Page id -> the file that the save before this one checked the page
    // into, when it took the same copy (this save was asked for before that
    // one wrote it).
    QHash<QString, QString> checkedBefore;
    QString nameStem; // where the worker's own fresh page file names begin
    std::shared_ptr<const CheckedRecords> records;
    SlotManifests manifests; // the slots as this store knows them
    std::shared_ptr<const void> replaced;      // what the last save replaced, freed with the input
    study::AllChunks study;            // the study records' chunks
    std::shared_ptr<const study::Section> section; // the study section the last save wrote
    // Whether the clean-up looks at every file of "pages" and "study"; else
    // it removes what the replaced manifest alone named.
    bool sweep = true;
    // The other slot holds a manifest with the study records inline, which
    // versions before study files read: a save that puts them in files
    // writes its manifest into that slot too, with the next sequence, so that
    // no slot holds a library those versions would open as the newest.
    bool rewriteOther = false;
    std::shared_ptr<WorkCount> progress; // the files written and to write

};

} // namespace storage
