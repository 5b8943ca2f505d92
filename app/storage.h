#pragma once

#include "core/errors.h"
#include "models.h"
#include "storage_study.h"
#include "storage_types.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <array>
#include <coroutine>
#include <deque>
#include <functional>
#include <latch>
#include <memory>
#include <optional>
#include <vector>

// Keeps the whole library on disk in the library folder: two manifest slots
// ("manifest-0.json", "manifest-1.json") written alternately with rising
// sequence numbers, and one page file per page in "pages", written anew only
// when the page's text changed. A save that is cut off leaves the previous
// manifest and all of its page files intact. Older single-document files
// ("notes-0.json", "notes-1.json") are still read, never written.
//
// One program at a time: the first load takes a lock on the folder (the file
// "<folder>.lock" beside it; one left by a program that ended without
// releasing it is taken over). While another program holds it, loads and
// saves fail with LibraryInUseError before anything is read or written.
// Stores of one program share its lock, which goes when the last one closes.
//
// Files that exist but cannot be read are never replaced: the load fails, and
// every later save retries that load and fails the same way.
//
// Loads and saves run one at a time in the order they were asked for. The
// heavy work (reading and decoding files, validating and writing a save) runs
// on background workers over copies; the store's fields are touched on the
// UI thread only.
class FileLibraryStore : public std::enable_shared_from_this<FileLibraryStore> {
public:
    // A store on the folder "library" of the application-support folder. Nothing is read yet.
    static QCoro::Task<std::shared_ptr<FileLibraryStore>> open();
    static std::shared_ptr<FileLibraryStore> at(const QString &directory);
    // Closes the store (see close).
    ~FileLibraryStore();

    // Closes the store: once it returns, nothing more is written into the
    // folder. A save whose files are being written is let finish first (it
    // stays whole on disk); loads and saves asked for later, or still
    // waiting for their turn, fail. Blocks only while that save writes.
    void close();
    bool closed() const { return _closed; }

    // The library folder.
    const QString directory;

    // A first look at the library for the first screen, taken before load()
    // and quicker: the library of the manifest load() would most likely
    // take, with every page as its file holds it but without its strokes,
    // except the pages `shown` names (given that library, on a worker),
    // which are read whole. None when no manifest is there, one cannot be
    // read, the library has fewer than minimumPages pages, or a page file
    // does not read: load() then tells what it holds. Takes the folder's
    // lock as load() does; reads nothing into the store. Until load()
    // completes, saves are refused: the look's pages are not to be written.
    using FirstLook = storage::FirstLook;
    QCoro::Task<std::optional<FirstLook>> firstLook(int minimumPages,
                                                    std::function<QStringList(const Library &)> shown);

    // Loads the library: the readable manifest with the higher sequence, else
    // a legacy file, else an empty library with setupDone false. Fails with
    // "No se pudieron leer las notas guardadas. Los archivos se han conservado."
    // when files exist and none of them can be read.
    QCoro::Task<Library> load();

    // Saves the library. It is taken at once, on the caller's thread (the
    // records around the pages encoded, each changed page copied; pages that
    // did not change since the last load or save keep their files), so later
    // edits do not reach this save. Completes when the manifest is
    // written and unused page files are removed; fails with what stopped it.
    // The library is not changed (its page lists are lent out for a moment
    // while the records around them are encoded).
    //
    // changedPages, when given, names every page whose content may have
    // changed since the last call of save (pages added, removed or moved need
    // not be named): the other pages are then not compared again, so the
    // work on the caller's thread does not grow with the library. Without
    // it every page is compared with its last copy. Pages a failed save
    // could not write are written by the next save either way. Naming the
    // pages also says that nothing else changed but records around the
    // pages: the study records are then not compared again.
    //
    // The study records (study sets, page slots, links, attempts, review
    // states, ask history, practice drafts) lie in chunk files of their own
    // (see storage_study.h), which list files name and the manifest names
    // those; a save writes only the chunks and lists that changed. A library whose manifest holds them inline, as
    // older versions wrote it, is read as it is and put in files by its
    // first save.
    //
    // changedStudy, with changedPages, names the study records changed since
    // the last call of save (see storage_study::Changes); the others are
    // then not compared again. Without it such a save compares none.
    QCoro::Task<void> save(Library &library, const QSet<QString> *changedPages = nullptr,
                           const storage_study::Changes *changedStudy = nullptr);

    // True when an existing manifest or legacy file could not be read during
    // the last load and the library came from another one.
    bool readError() const { return _readError; }
    // The folder into which the last load set aside the page files of a first
    // save cut off before its manifest (the library then starts empty), or an
    // empty text. The home view tells the user with setAsideNotice.
    const QString &setAsidePages() const { return _setAsidePages; }
    // The sentence (Spanish, to be shown through app_language::tr) that names that folder.
    static QString setAsideNotice(const QString &folder);

    // A manifest kept aside in the folder that this version reads and whose
    // sequence is not below that of the manifest the last load took: it may
    // hold changes the library loaded lacks (a version that could not read
    // it set it aside and wrote its own over its slot). None otherwise; the
    // home view offers to open it (loadKept).
    const std::optional<storage::KeptManifest> &newerKept() const { return _newerKept; }
    // Loads the library of newerKept() in place of the one loaded: the next
    // save writes it as the newest, and the manifest the last load took is
    // kept aside in its turn, so neither is lost. Fails as load() does.
    QCoro::Task<Library> loadKept();

    // After a load: the next save puts the study records, which the manifest
    // holds inline as versions before study files wrote them, in files of
    // their own (a file for every chunk and long text: a long save).
    bool conversionDue() const { return _conversionDue; }

    // How far the work under way is: the pages of the load being read and
    // their number, or the files of the save being written and the number it
    // expects to write; zeros when none runs.
    struct Progress {
        int done = 0;
        int total = 0;
    };
    Progress loadProgress() const;
    Progress saveProgress() const;

    // Removes a lock that LibraryLockedElsewhereError named for the library
    // folder, so that the next load takes it over. A lock of a program of
    // this computer is never removed: while that program runs the next load
    // fails with LibraryInUseError again.
    static void takeOverLock(const QString &directory);

    // Sequence and slot of the manifest last loaded or written.
    qint64 sequence() const { return _sequence; }
    std::optional<int> slot() const { return _slot; }
    bool loaded() const { return _loaded; }

    // Name checks: "page-<digits>-<digits>.json".
    static bool isPageName(QStringView name) { return storage::isPageName(name); }
    // Appends the text a save stores for the page: the page checked and
    // normalised as a load reads it, in compact JSON. Throws what the page's
    // reader or the JSON writer raise.
    static void storedPageText(const NotePage &page, std::string &out) { storage::storedPageText(page, out); }

    // For tests: called on a save's worker before each step that changes the
    // library folder (a folder made, a file written whole, renamed or
    // removed), with the step's number within that save from 1, its kind and the path
    // it changes. A hook that throws fails the save there; one that ends the
    // program leaves the folder as a crash before that step would. Set it
    // while no save runs.
    using SaveStep = storage::SaveStep;
    using StepHook = storage::StepHook;
    static void setStepHookForTests(StepHook hook);
    // For tests: called on a load's worker before it reads a page file whole
    // (not for a first look), with the page's id. Set it while no load runs.
    using PageReadHook = storage::PageReadHook;
    static void setPageReadHookForTests(PageReadHook hook);

    using SlotManifests = storage::SlotManifests;

private:
    explicit FileLibraryStore(QString directory);

    // FIFO turn-taking for the serial chain of loads and saves.
    class SerialQueue {
    public:
        struct Turn {
            SerialQueue &queue;
            bool await_ready() noexcept;
            void await_suspend(std::coroutine_handle<> h) { queue._waiting.push_back(h); }
            void await_resume() noexcept {}
        };
        Turn acquire() { return Turn{*this}; }
        void release();

    private:
        bool _busy = false;
        std::deque<std::coroutine_handle<>> _waiting;
    };
    // Releases the queue when a step ends, also by an exception.
    struct TurnGuard {
        SerialQueue &queue;
        ~TurnGuard() { queue.release(); }
    };

    QCoro::Task<Library> _loadSnapshots();
    // What the load notes beside the library: the slots' manifests it read,
    // the newer kept manifest, whether a conversion is due.
    void _noteLoaded(const std::shared_ptr<storage::HeadsRead> &heads, const Library &library, bool studyFiles);
    // Takes the folder's lock for this store (see storage_recovery::takeLock).
    void _takeLock();
    void _releaseLock();
    QCoro::Task<void> _saveBody(storage::SaveInput &input);
    // What save() takes on the caller's thread: the records around the
    // notebooks as text, the study records' chunks, which notebooks to take
    // again (`told`: only those the named pages lie in), and those notebooks.
    QByteArray _takeRest(Library &library);
    void _takeStudy(const Library &library, bool toldPages, const storage_study::Changes *changedStudy);
    std::vector<bool> _booksToTake(const Library &library, const QSet<QString> *changedPages, bool &told);
    void _takeBooks(const Library &library, const std::vector<bool> &retake, bool told, storage::SaveInput &input);
    void _seedEncoded(const Library &library);

    qint64 _sequence = 0;
    std::optional<int> _slot;
    bool _loaded = false;
    QHash<QString, QString> _files;       // page id -> page file name, as the last load found them
    SerialQueue _queue;
    bool _readError = false;
    QString _setAsidePages;
    // Whether each slot's manifest is one this store read or wrote; any other
    // file in a slot is kept under another name before the slot is reused.
    std::array<bool, 2> _slotKnown{false, false};
    QHash<QString, std::shared_ptr<storage::EncodedPage>> _encoded; // page id -> last copy and its file
    std::vector<storage::BookSnapshot> _books; // the notebooks as the last save took them, in order
    std::optional<Library> _rest;     // the library around its notebooks as the last save took it
    QByteArray _restText;             // and its text
    std::shared_ptr<const void> _replaced; // what the last save replaced, for the next save's worker to free
    quint64 _savePass = 0;
    bool _closed = false;
    bool _locked = false;
    bool _lookOnly = false; // a first look was handed out and no load has completed since
    std::shared_ptr<void> _readHeads; // the manifests a first look read, for the next load
    std::shared_ptr<std::latch> _writing; // counted down when the last save's worker has written
    std::shared_ptr<const storage::CheckedRecords> _records;
    SlotManifests _manifests;
    storage_study::AllChunks _study; // the study records as the last load or save took them
    bool _studyTaken = false;        // whether _study holds the library's records
    std::shared_ptr<const storage_study::Section> _studySection; // the study section the last save wrote
    bool _sweepDue = true; // the next save's clean-up looks at every file (see SaveInput::sweep)
    bool _lockTaken = false; // this store took the folder's lock afresh and has not yet cleaned up after a crash
    std::optional<storage::KeptManifest> _newerKept;
    bool _conversionDue = false;
    std::shared_ptr<storage::WorkCount> _loading; // the pages the load under way reads
    std::shared_ptr<storage::WorkCount> _saving;  // the files the save under way writes
};
