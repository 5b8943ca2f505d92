#include "storage.h"

#include "core/clock.h"
#include "core/date_time.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/fs_path.h"
#include "core/json_read.h"
#include "core/worker.h"
#include "storage_study.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QFile>
#include <QLockFile>
#include <QTimer>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <boost/json/monotonic_resource.hpp>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

#if defined(Q_OS_UNIX)
#include <sys/mman.h>
#endif

namespace fs = std::filesystem;
namespace study = storage_study;
using storage_study::sameJson;

namespace {

const QString kUnreadableLibrary =
    QStringLiteral("No se pudieron leer las notas guardadas. Los archivos se han conservado.");
const QString kBadManifest = QStringLiteral("Manifiesto inválido");
const QString kBadReference = QStringLiteral("Referencia de página inválida");
const QString kInconsistentReference = QStringLiteral("Referencia de página inconsistente");
const QString kMissingReference = QStringLiteral("Referencia de página inexistente");
const QString kBadSequence = QStringLiteral("Secuencia inválida");

QString manifestName(int slot) { return QStringLiteral("manifest-%1.json").arg(slot); }
QString legacyName(int index) { return QStringLiteral("notes-%1.json").arg(index); }
QString pagesDir(const QString &directory) { return directory + QStringLiteral("/pages"); }

using core::files::fsPath;

bool isDigits(QStringView s)
{
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// "manifest-<slot>-unreadable-<id>.json": a slot's manifest that could not be
// read, kept under this name when its slot was written again.
bool isKeptManifestName(QStringView name)
{
    static const QString prefix0 = QStringLiteral("manifest-0-unreadable-");
    static const QString prefix1 = QStringLiteral("manifest-1-unreadable-");
    if (!name.startsWith(prefix0) && !name.startsWith(prefix1))
        return false;
    if (!name.endsWith(u".json"))
        return false;
    const QStringView id = name.mid(prefix0.size(), name.size() - prefix0.size() - 5);
    const qsizetype dash = id.indexOf(u'-');
    return dash > 0 && isDigits(id.left(dash)) && isDigits(id.mid(dash + 1));
}

// Texts and lists compared by value, with a shortcut for the common case of
// a copy that still shares its data: a save compares every page with its last
// copy, and reading long page texts again would cost more than all the rest.
template <class T>
bool same(const T &a, const T &b)
{
    return a.size() == b.size() && (a.constData() == b.constData() || a == b);
}

// ---- reading ------------------------------------------------------------

struct ManifestRead {
    QByteArray manifest; // the manifest file as read
    qint64 sequence = 0;
    Library library;
    QHash<QString, QString> files;
    study::AllChunks study;  // the study records' chunks as read
    QSet<QString> studyNames; // the study files the manifest names
    bool studyFiles = false;  // the study records came from their own files
};

[[noreturn]] void fail(const QString &message) { throw FormatError(message); }

const json::Object &objectOr(const json::Value *v, const QString &message)
{
    if (!v || !v->is_object())
        fail(message);
    return v->get_object();
}

// A page with its id in the shared id space and nothing else: stands in for a
// page while the records around the pages are read or checked.
json::Object stubPage(const json::Value &id)
{
    static const json::Object stub = [] {
        json::Object o;
        o["id"] = "";
        o["title"] = "";
        o["createdAt"] = "2000-01-01T00:00:00.000";
        o["updatedAt"] = "2000-01-01T00:00:00.000";
        o["paper"] = "dots";
        o["strokes"] = json::Array();
        return o;
    }();
    json::Object o = stub;
    o["id"] = id;
    return o;
}

// Memory that reading page files reuses from one file to the next: the file's
// bytes and, for a page decoded whole, a block its document is built in
// (allocated at the first such page). A load reads hundreds of
// files of similar size; reusing the memory keeps it paged in once instead of
// faulting fresh pages in for every file.
struct ReadScratch {
    QByteArray bytes;
    std::unique_ptr<unsigned char[]> block;
    size_t blockSize = 0;
};

// The scratch memory of one load, handed to its readers one at a time.
class ReadScratchPool {
public:
    std::unique_ptr<ReadScratch> take()
    {
        std::lock_guard lock(_mutex);
        if (_free.empty())
            return std::make_unique<ReadScratch>();
        std::unique_ptr<ReadScratch> out = std::move(_free.back());
        _free.pop_back();
        return out;
    }
    void give(std::unique_ptr<ReadScratch> scratch)
    {
        std::lock_guard lock(_mutex);
        _free.push_back(std::move(scratch));
    }

private:
    std::mutex _mutex;
    std::vector<std::unique_ptr<ReadScratch>> _free;
};

// Reads a whole file into bytes, reusing their capacity.
void readInto(const QString &path, QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw IoError(QStringLiteral("No se pudo leer %1: %2").arg(path, f.errorString()));
    const qint64 size = f.size();
    bytes.resize(qsizetype(size));
    qint64 done = 0;
    while (done < size) {
        const qint64 n = f.read(bytes.data() + done, size - done);
        if (n <= 0)
            break;
        done += n;
    }
    bytes.resize(qsizetype(done));
    if (!f.atEnd())
        bytes += f.readAll(); // the file grew while it was read
}

struct PageRef {
    QString id;
    QString file;
};

struct PageRead {
    PageRef ref;
    NotePagePtr page;
    std::exception_ptr error;
};

// Has the system provide the memory of [from, from + size) now, in one call,
// where it can; memory it already provided is skipped. Without the call
// (another system, an older kernel) the memory is faulted in when first used.
void faultIn(char *from, size_t size)
{
#if defined(MADV_POPULATE_WRITE)
    constexpr uintptr_t pageMask = 4096 - 1;
    // The range provided so far on this thread: a heap's blocks come one
    // after another, so each call usually extends it.
    thread_local uintptr_t providedFrom = 0;
    thread_local uintptr_t providedEnd = 0;
    uintptr_t start = reinterpret_cast<uintptr_t>(from) & ~pageMask;
    const uintptr_t end = (reinterpret_cast<uintptr_t>(from) + size + pageMask) & ~pageMask;
    if (start >= providedFrom && start <= providedEnd) {
        if (end <= providedEnd)
            return;
        start = providedEnd;
    } else {
        providedFrom = start;
    }
    ::madvise(reinterpret_cast<void *>(start), end - start, MADV_POPULATE_WRITE);
    providedEnd = end;
#else
    (void)from;
    (void)size;
#endif
}

// Makes room for about `bytes` of small allocations on this thread's heap at
// once. A page's strokes are thousands of small blocks; a worker thread's heap
// grows by one system call per page of memory for blocks like these, and those
// calls serialise all threads of the process (a load on eight threads took
// twice the CPU time). A block taken from the heap and given back leaves it
// grown, so the page's own blocks only fault their memory in.
//
// That holds while the allocator takes such a block from the heap and keeps
// it when given back. glibc maps blocks from 128 KiB up on their own and trims
// a heap's free top from 128 KiB up, until a mapped block is freed: then both
// limits rise, to its size and twice that (mallopt(3)). So one mapped block of
// 4 MiB is freed first, as a running program soon does anyway; without it
// every page would grow the heap, have it trimmed and fault it in again.
//
// The block's memory is also faulted in here, in one call, before the page's
// blocks are carved from it: touched one page of memory at a time, as the
// allocator does, each of those pages costs a fault of its own, and those
// faults were nearly half the CPU time of a load.
void growThreadHeap(size_t bytes)
{
    static std::once_flag limitsRaised;
    std::call_once(limitsRaised, [] {
        void *volatile mapped = std::malloc(4 << 20); // volatile: kept although unused
        std::free(mapped);
    });
    const size_t size = std::min(bytes, size_t(2) << 20);
    void *volatile block = std::malloc(size);
    if (block)
        faultIn(static_cast<char *>(block), size);
    std::free(block);
}

// Decodes a page file whole and builds the page; the id must be the reference's.
NotePagePtr decodePage(std::string_view text, const QString &id, ReadScratch &scratch)
{
    // A parsed page takes about three times its text; more comes from the heap.
    const size_t want = text.size() * 4 + 4096;
    if (scratch.blockSize < want) {
        scratch.block.reset();
        scratch.block.reset(new unsigned char[want]);
        scratch.blockSize = want;
    }
    boost::json::monotonic_resource arena(scratch.block.get(), scratch.blockSize);
    const json::Value value = json::parse(text, boost::json::storage_ptr(&arena));
    if (!value.is_object())
        fail(kInconsistentReference);
    const json::Value *pageId = json_read::find(value.get_object(), "id");
    if (!pageId || !pageId->is_string() || json::qstr(pageId->get_string()) != id)
        fail(kInconsistentReference);
    return NotePage::fromJson(value.get_object());
}

FileLibraryStore::PageReadHook &pageReadHook()
{
    static FileLibraryStore::PageReadHook hook;
    return hook;
}

// Reads and builds one page file; the id must be the reference's.
void readPage(const QString &pages, PageRead &out, ReadScratchPool &scratchPool)
{
    std::unique_ptr<ReadScratch> scratch = scratchPool.take();
    try {
        readInto(pages + out.ref.file, scratch->bytes);
        growThreadHeap(size_t(scratch->bytes.size()));
        const std::string_view text(scratch->bytes.constData(), size_t(scratch->bytes.size()));
        // Read straight from the text, with no document in between; what that
        // reader leaves aside (a bad file, or an unusual one) is decoded whole,
        // which also gives the failure.
        out.page = NotePage::fromJsonText(text);
        if (!out.page)
            out.page = decodePage(text, out.ref.id, *scratch);
        else if (out.page->id != out.ref.id)
            fail(kInconsistentReference);
    } catch (...) {
        out.error = std::current_exception();
    }
    scratchPool.give(std::move(scratch));
}

// A slot's manifest, read and checked, with stand-ins for its pages.
struct ManifestHead {
    QByteArray manifest; // the manifest file as read
    qint64 sequence = 0;
    json::Value library; // the library document, each page a stand-in
    std::vector<PageRead> pages; // the page references in order, still to be read
    std::optional<study::Read> study; // the study records of a manifest that keeps them in their own files
};

// Whether a manifest's "storageVersion" is one this store reads: 2, or 3 and
// 4 for a manifest whose study records are in their own files (named in the
// manifest, or in list files that it names).
std::optional<int> storageVersionOf(const json::Object &manifest)
{
    const json::Value *version = json_read::find(manifest, "storageVersion");
    if (!version || !json_read::isNumber(*version))
        return std::nullopt;
    const double v = json_read::toDouble(*version);
    if (v == 2)
        return 2;
    if (v == 3 || v == 4)
        return int(v);
    return std::nullopt;
}

// The study section of a manifest: none for version 2, required for versions 3 and 4.
const json::Object *studySectionOf(const json::Object &manifest, int version)
{
    const json::Value *section = json_read::find(manifest, "study");
    if (version == 2) {
        if (section)
            fail(kBadManifest);
        return nullptr;
    }
    if (!section || !section->is_object())
        fail(kBadManifest);
    return &section->get_object();
}

// Reads one slot's manifest, on a worker, with its study files.
ManifestHead readManifestHead(const QString &directory, int slot, study::ReadCache &studyCache)
{
    using json_read::find;
    ManifestHead out;
    out.manifest = core::files::readAll(directory + QLatin1Char('/') + manifestName(slot));
    json::Value doc = json::parse(out.manifest);
    if (!doc.is_object())
        fail(kBadManifest);
    json::Object &manifest = doc.get_object();
    const std::optional<int> version = storageVersionOf(manifest);
    if (!version)
        fail(kBadManifest);
    if (const json::Object *section = studySectionOf(manifest, *version))
        out.study = study::read(directory, *section, studyCache);
    const json::Value *seqValue = find(manifest, "sequence");
    const std::optional<std::int64_t> sequence = seqValue ? json_read::asInt(*seqValue) : std::nullopt;
    if (!sequence || *sequence < 0)
        fail(kBadManifest);
    json::Value *libraryValue = manifest.if_contains("library");
    if (!libraryValue || !libraryValue->is_object())
        fail(kBadManifest);
    json::Object &library = libraryValue->get_object();
    json::Value *notebooks = library.if_contains("notebooks");
    if (!notebooks || !notebooks->is_array())
        fail(kBadManifest);

    QSet<QString> seen;
    for (json::Value &book : notebooks->get_array()) {
        if (!book.is_object())
            fail(kBadManifest);
        json::Value *list = book.get_object().if_contains("pages");
        if (!list || !list->is_array())
            fail(kBadManifest);
        for (json::Value &ref : list->get_array()) {
            if (!ref.is_object())
                fail(kBadManifest);
            const json::Value *idValue = find(ref.get_object(), "id");
            const json::Value *fileValue = find(ref.get_object(), "file");
            if (!idValue || !idValue->is_string() || !fileValue || !fileValue->is_string())
                fail(kBadManifest);
            PageRef r{json::qstr(idValue->get_string()), json::qstr(fileValue->get_string())};
            if (!FileLibraryStore::isPageName(r.file))
                fail(kBadReference);
            if (seen.contains(r.id))
                fail(kInconsistentReference);
            seen.insert(r.id);
            ref = stubPage(*idValue);
            out.pages.push_back(PageRead{std::move(r), {}, {}});
        }
    }
    out.sequence = *sequence;
    out.library = std::move(*libraryValue);
    return out;
}

// Throws the failure of the first page of a manifest that did not read.
void throwFirstPageError(const ManifestHead &head)
{
    for (const PageRead &r : head.pages)
        if (r.error)
            std::rethrow_exception(r.error);
}

// The library of a manifest whose pages were read: built around stand-ins,
// which then give their places to the pages. On a worker.
ManifestRead assembleManifest(ManifestHead &head)
{
    throwFirstPageError(head);
    ManifestRead out;
    out.manifest = std::move(head.manifest);
    out.sequence = head.sequence;
    if (head.study) {
        // The study records go back into the document before it is read.
        json::Object &library = head.library.get_object();
        for (size_t f = 0; f < study::kFieldCount; ++f)
            if (!head.study->values[f].is_null())
                library[study::fields()[f].name] = std::move(head.study->values[f]);
        out.study = std::move(head.study->chunks);
        out.studyNames = std::move(head.study->names);
        out.studyFiles = true;
        head.study.reset();
    }
    out.library = Library::fromJson(head.library.get_object());
    head.library = nullptr;
    size_t k = 0;
    for (const NotebookPtr &book : out.library.notebooks) {
        for (NotePagePtr &page : book->pages) {
            out.files.insert(head.pages[k].ref.id, head.pages[k].ref.file);
            page = std::move(head.pages[k].page);
            ++k;
        }
    }
    return out;
}

// Starts reading the page files of a manifest in parallel on the thread pool
// (no pooled task waits for another, so this finishes on a pool of one
// thread), each failure kept with its page; callable from any thread. A page
// that `readAlready` gives the same file was read whole with the other slot (a
// page file is never rewritten under its name) and is skipped.
QFuture<void> startPageReads(const QString &directory, const std::shared_ptr<ManifestHead> &head,
                             QHash<QString, QString> readAlready)
{
    auto scratch = std::make_shared<ReadScratchPool>();
    const QString pages = pagesDir(directory) + QLatin1Char('/');
    // (The lambda holds the head, whose page list the reads fill.)
    return QtConcurrent::map(head->pages, [pages, scratch, readAlready, head](PageRead &r) {
        if (readAlready.value(r.ref.id) == r.ref.file)
            return;
        if (const FileLibraryStore::PageReadHook &hook = pageReadHook())
            hook(r.ref.id);
        readPage(pages, r, *scratch);
    });
}

QCoro::Task<void> readPages(QString directory, std::shared_ptr<ManifestHead> head,
                            QHash<QString, QString> readAlready)
{
    QFuture<void> reads = startPageReads(directory, head, std::move(readAlready));
    co_await reads;
}

// Both slots' manifests, read on a worker, the newer one first in `order`
// (at equal sequences slot 0), with its pages already being read.
struct HeadsRead {
    std::array<std::shared_ptr<ManifestHead>, 2> heads; // none for a missing or unreadable manifest
    std::array<bool, 2> failed = {false, false};
    std::array<int, 2> order = {0, 1};
    std::array<bool, 2> exists = {false, false}; // the slots whose manifest was there
    QFuture<void> newerPages; // the reads of heads[order[0]]'s pages, when that one was read
};

// Reads the manifests of the slots that exist, on a worker.
std::shared_ptr<HeadsRead> readManifestHeads(const QString &directory, std::array<bool, 2> exists)
{
    auto out = std::make_shared<HeadsRead>();
    out->exists = exists;
    study::ReadCache studyCache; // study files both slots name are read once
    for (int slot = 0; slot < 2; ++slot) {
        if (!exists[size_t(slot)])
            continue;
        try {
            out->heads[size_t(slot)] = std::make_shared<ManifestHead>(readManifestHead(directory, slot, studyCache));
        } catch (...) {
            out->failed[size_t(slot)] = true;
        }
    }
    if (out->heads[0] && out->heads[1] && out->heads[1]->sequence > out->heads[0]->sequence)
        out->order = {1, 0};
    return out;
}

// Reads the manifests of the slots that exist and starts reading the newer
// one's pages from the worker, so that the page reads do not wait for a turn
// of the event loop.
QCoro::Task<std::shared_ptr<HeadsRead>> readHeads(QString directory, std::array<bool, 2> exists)
{
    // (Tasks are made before they are awaited: g++ 12 destroys temporaries
    // of a co_await expression twice.)
    QCoro::Task<std::shared_ptr<HeadsRead>> task = core::onWorker([directory, exists] {
        std::shared_ptr<HeadsRead> out = readManifestHeads(directory, exists);
        if (const std::shared_ptr<ManifestHead> &newer = out->heads[size_t(out->order[0])])
            out->newerPages = startPageReads(directory, newer, {});
        return out;
    });
    std::shared_ptr<HeadsRead> heads = co_await task;
    co_return heads;
}

// Puts the library of a manifest whose pages were read together, on a worker.
QCoro::Task<ManifestRead> assembleRead(std::shared_ptr<ManifestHead> head)
{
    QCoro::Task<std::shared_ptr<ManifestRead>> assembled =
        core::onWorker([head] { return std::make_shared<ManifestRead>(assembleManifest(*head)); });
    std::shared_ptr<ManifestRead> read = co_await assembled;
    co_return std::move(*read);
}

// A page file's text up to its strokes, closed as a page without strokes:
// the store writes a page's strokes last. None when the file does not end
// with them.
std::optional<std::string> pageWithoutStrokes(std::string_view text)
{
    constexpr std::string_view key = "\"strokes\":[";
    const size_t at = text.find(key);
    size_t end = text.size();
    while (end > 0 && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    if (at == std::string_view::npos || end < 2 || text.substr(end - 2, 2) != "]}")
        return std::nullopt;
    std::string head(text.substr(0, at + key.size()));
    head += "]}";
    return head;
}

// The first look at the newer manifest of the two (see
// FileLibraryStore::firstLook), on a worker. Where none is given because of
// what the manifests hold, the manifests read are handed to load() with the
// newer one's pages already being read, as load() itself starts.
struct LookRead {
    std::optional<FileLibraryStore::FirstLook> look;
    std::shared_ptr<HeadsRead> heads;
};

LookRead readFirstLook(const QString &directory, std::array<bool, 2> exists, int minimumPages,
                       const std::function<QStringList(const Library &)> &shown)
{
    LookRead out;
    std::shared_ptr<HeadsRead> heads = readManifestHeads(directory, exists);
    const int slot = heads->order[0];
    std::shared_ptr<ManifestHead> newer = heads->heads[size_t(slot)];
    if (heads->failed[0] || heads->failed[1] || !newer || newer->pages.size() < size_t(std::max(0, minimumPages))) {
        // load() tells what these hold.
        if (newer)
            heads->newerPages = startPageReads(directory, newer, {});
        out.heads = std::move(heads);
        return out;
    }
    ManifestHead &head = *newer;
    const QString pages = pagesDir(directory) + QLatin1Char('/');
    try {
        QByteArray bytes;
        for (PageRead &r : head.pages) {
            readInto(pages + r.ref.file, bytes);
            const std::optional<std::string> text =
                pageWithoutStrokes(std::string_view(bytes.constData(), size_t(bytes.size())));
            r.page = text ? NotePage::fromJsonText(*text) : nullptr;
            if (!r.page || r.page->id != r.ref.id)
                return out;
        }
        ManifestRead read = assembleManifest(head);
        // The pages the first screen shows whole are read whole.
        const QStringList whole = shown ? shown(read.library) : QStringList();
        ReadScratchPool scratch;
        for (const NotebookPtr &book : read.library.notebooks) {
            for (NotePagePtr &page : book->pages) {
                if (!whole.contains(page->id))
                    continue;
                PageRead r{PageRef{page->id, read.files.value(page->id)}, {}, {}};
                readPage(pages, r, scratch);
                if (r.error)
                    return out;
                page = std::move(r.page);
            }
        }
        out.look = FileLibraryStore::FirstLook{std::move(read.library), read.sequence, slot};
    } catch (...) {
        out.look.reset();
    }
    return out;
}

struct LegacyRead {
    qint64 sequence = 0;
    Library library;
};

LegacyRead readLegacySync(const QString &path)
{
    json::Value doc = json::parse(core::files::readAll(path));
    if (!doc.is_object())
        throw TypeError(QStringLiteral("notes"));
    const json::Object &o = doc.get_object();
    const std::int64_t sequence = json_read::requireInt(o, "sequence");
    if (sequence < 0)
        fail(kBadSequence);
    LegacyRead out;
    out.sequence = sequence;
    out.library = Library::fromJson(json_read::requireMap(o, "library"));
    return out;
}

// Whether "pages" holds a regular file directly (links and folders do not count).
bool pagesHoldFiles(const QString &directory)
{
    std::error_code ec;
    for (fs::directory_iterator it(fsPath(pagesDir(directory)), ec), end; !ec && it != end; it.increment(ec)) {
        if (it->symlink_status(ec).type() == fs::file_type::regular)
            return true;
    }
    return false;
}

// Whether what "pages" holds is what a first save cut off before its manifest
// leaves: regular files only, each a page file or the temporary file of one,
// with names made within one save (a save names all of its page files at once,
// so their times lie close together).
bool leftByCutOffFirstSave(const QString &directory)
{
    constexpr qint64 oneSaveMicros = 60LL * 1000 * 1000;
    qint64 earliest = INT64_MAX;
    qint64 latest = INT64_MIN;
    bool any = false;
    std::error_code ec;
    fs::directory_iterator it(fsPath(pagesDir(directory)), ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        if (it->symlink_status(ec).type() != fs::file_type::regular)
            return false;
        QString name = QString::fromStdU16String(it->path().filename().u16string());
        // "<page file>.<id>.tmp": a write that did not reach its rename.
        if (name.endsWith(u".tmp")) {
            const qsizetype json = name.indexOf(u".json.");
            if (json < 0)
                return false;
            const QStringView id = QStringView(name).mid(json + 6, name.size() - json - 10);
            const qsizetype dash = id.indexOf(u'-');
            if (dash <= 0 || !isDigits(id.left(dash)) || !isDigits(id.mid(dash + 1)))
                return false;
            name.truncate(json + 5);
        }
        if (!FileLibraryStore::isPageName(name))
            return false;
        bool ok = false;
        const qint64 micros = QStringView(name).mid(5, name.indexOf(u'-', 5) - 5).toLongLong(&ok);
        if (!ok)
            return false;
        earliest = std::min(earliest, micros);
        latest = std::max(latest, micros);
        any = true;
    }
    return !ec && any && latest - earliest <= oneSaveMicros;
}

// ---- saving -------------------------------------------------------------

FileLibraryStore::StepHook &stepHook()
{
    static FileLibraryStore::StepHook hook;
    return hook;
}

// The steps of the save running on this thread so far.
thread_local int saveSteps = 0;

// Tells the hook of the next step of a save that changes the library folder.
using Step = FileLibraryStore::SaveStep;
void step(Step kind, const QString &path)
{
    ++saveSteps;
    if (const FileLibraryStore::StepHook &hook = stepHook())
        hook(saveSteps, kind, path);
}

void makeFolder(const QString &folder)
{
    if (QFileInfo::exists(folder))
        return;
    step(Step::makeFolder, folder);
    if (!QDir().mkpath(folder))
        throw IoError(QStringLiteral("No se pudo crear %1").arg(folder));
}

void writeStep(const QString &path, const QByteArray &bytes)
{
    step(Step::writeFile, path);
    core::files::writeAtomic(path, bytes);
}

void removeStep(const fs::path &path, std::error_code &ec)
{
    step(Step::removeFile, QString::fromStdU16String(path.u16string()));
    fs::remove(path, ec);
}

// Sets a member aside for the length of a scope and puts it back.
template <class T>
struct Lend {
    T &slot;
    T held;
    explicit Lend(T &s) : slot(s), held(std::move(s)) { slot = T(); }
    ~Lend() { slot = std::move(held); }
};

bool sameBox(const InkTextBox &a, const InkTextBox &b)
{
    return same(a.id, b.id) && a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height &&
           a.fontSize == b.fontSize && same(a.text, b.text) && a.font == b.font && a.language == b.language &&
           a.pending == b.pending && a.originalInk == b.originalInk;
}

// Whether two pages hold the same content. Strokes are immutable and
// compared by identity; everything else by value. Keep in step with the
// fields of NotePage.
bool samePage(const NotePage &a, const NotePage &b)
{
    if (!(same(a.id, b.id) && same(a.title, b.title) && a.createdAt == b.createdAt && a.updatedAt == b.updatedAt &&
          a.paper == b.paper && a.paperColor == b.paperColor && a.guideColor == b.guideColor &&
          a.gridSpacing == b.gridSpacing && same(a.recognizedText, b.recognizedText) &&
          same(a.textFont, b.textFont) && a.pdfId == b.pdfId && a.pdfImage == b.pdfImage && a.pdfPage == b.pdfPage &&
          same(a.pdfText, b.pdfText) && same(a.pdfStatus, b.pdfStatus) && a.pdfOcr == b.pdfOcr &&
          a.width == b.width && a.height == b.height && same(a.layout, b.layout) &&
          a.materialAspect == b.materialAspect && a.visual == b.visual && a.conversionStart == b.conversionStart &&
          a.conversionLength == b.conversionLength && a.showOriginalInk == b.showOriginalInk &&
          same(a.convertedStrokeIds, b.convertedStrokeIds) && a.inkRevision == b.inkRevision &&
          a.textInkRevision == b.textInkRevision && a.textUpdatedAt == b.textUpdatedAt && a.strokes == b.strokes))
        return false;
    if (a.textBoxes.size() != b.textBoxes.size())
        return false;
    for (size_t i = 0; i < a.textBoxes.size(); ++i)
        if (!sameBox(*a.textBoxes[i], *b.textBoxes[i]))
            return false;
    return a.math == b.math;
}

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

// Whether two libraries hold the same records around their notebooks. Keep
// in step with the fields of Library.
bool sameRest(const Library &a, const Library &b)
{
    const auto sameReal = [](double x, double y) { return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y); };
    return a.folders == b.folders && a.studyGroups == b.studyGroups && a.recentColors == b.recentColors &&
           a.instantErase == b.instantErase && same(a.appLanguage, b.appLanguage) &&
           same(a.appAppearance, b.appAppearance) && same(a.displayName, b.displayName) &&
           sameReal(a.pencilWidth, b.pencilWidth) && sameReal(a.pencilOpacity, b.pencilOpacity) &&
           same(a.seenReleaseNotes, b.seenReleaseNotes) && a.setupDone == b.setupDone &&
           same(a.pendingTours, b.pendingTours) && same(a.readingTint, b.readingTint) &&
           same(a.studyLanguage, b.studyLanguage) && a.mathGeneral == b.mathGeneral &&
           a.lastBackupAt == b.lastBackupAt && sameJson(a.importChoices, b.importChoices) &&
           sameJson(a.askHistory, b.askHistory) && sameJson(a.practiceDrafts, b.practiceDrafts) &&
           sameJson(a.trash, b.trash) && sameJson(a.studySets, b.studySets) && sameJson(a.studyPages, b.studyPages) &&
           sameJson(a.studyLinks, b.studyLinks) && sameJson(a.studyAttempts, b.studyAttempts) &&
           sameJson(a.reviewCards, b.reviewCards) && same(a.reviewDays, b.reviewDays) && a.examPlans == b.examPlans;
}

// Whether two page lists without pages to check name the same pages and files.
bool sameRefs(const std::vector<SavePage> &a, const std::vector<SavePage> &b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const SavePage &x, const SavePage &y) {
        return !x.check && !y.check && same(x.id, y.id) && same(x.file, y.file);
    });
}

// Whether two notebooks hold the same record around their pages. Keep in
// step with the fields of Notebook.
bool sameRecord(const Notebook &a, const Notebook &b)
{
    return same(a.id, b.id) && same(a.title, b.title) && a.color == b.color && a.folderId == b.folderId &&
           a.createdAt == b.createdAt && a.recordings == b.recordings && a.lastPageId == b.lastPageId &&
           a.lastReadAt == b.lastReadAt && a.bookmarks == b.bookmarks && a.kind == b.kind;
}

} // namespace

// The records around the pages as last checked: when a save hands in the
// same texts and page ids, their check and stored form are taken from here.
struct FileLibraryStore::CheckedRecords {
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
struct FileLibraryStore::BookBlock {
    std::shared_ptr<const std::vector<SavePage>> refs; // null when some page was encoded
    QString book;        // the notebook's id (empty in the one block of a manifest a load read)
    json::Object map;    // the notebook's stored map, without pages
    std::string text;    // its map with the page references
    QSet<QString> files; // the page files it names
};

namespace {
struct SaveResult {
    // Study chunks this save put in files: the chunk, its file and its texts.
    std::vector<std::tuple<study::ChunkPtr, QString, QStringList>> studyFiles;
    std::shared_ptr<const study::Section> section; // the study section this save wrote
    // Pages encoded and checked by this save: page id -> (copy handed in, the file that holds it).
    QHash<QString, std::pair<NotePagePtr, QString>> checked;
    // Pages handed in unchecked whose file no manifest named any more, by id.
    QSet<QString> rechecked;
    std::shared_ptr<const FileLibraryStore::CheckedRecords> records;
    std::shared_ptr<const FileLibraryStore::SlotManifest> written; // the manifest this save wrote
    bool cleaned = false; // the files no manifest names any more were removed
};
} // namespace

// A manifest file as this store last read or wrote it, with the files it
// names: the page files by notebook and the study files by list file (a
// manifest a load read names all of either in one block).
struct FileLibraryStore::SlotManifest {
    QByteArray bytes;
    std::vector<std::shared_ptr<const BookBlock>> books;
    std::vector<study::ListPtr> study;
    bool namesPage(const QString &name) const
    {
        return std::any_of(books.begin(), books.end(), [&](const auto &book) { return book->files.contains(name); });
    }
};

namespace {
std::shared_ptr<const FileLibraryStore::SlotManifest> slotManifest(QByteArray bytes,
                                                                   const QHash<QString, QString> &files,
                                                                   QSet<QString> studyNames)
{
    auto out = std::make_shared<FileLibraryStore::SlotManifest>();
    out->bytes = std::move(bytes);
    auto block = std::make_shared<FileLibraryStore::BookBlock>();
    for (const QString &name : files)
        block->files.insert(name);
    out->books.push_back(std::move(block));
    auto study = std::make_shared<study::ListFile>();
    study->names = std::move(studyNames);
    out->study.push_back(std::move(study));
    return out;
}
} // namespace

struct FileLibraryStore::EncodedPage {
    NotePagePtr copy;
    QString file; // the page file that holds copy in its stored form; empty until a save checked it
    QString before; // while file is empty: the last file known to hold the page, which may hold it still
    quint64 pass = 0; // the last save that met the page
    size_t book = 0;  // the notebook that held it then (its place in the library)
};

// A notebook as the last save took it: which notebook and pages (by
// identity), its record and that record's text, and its page list as handed
// to that save.
struct FileLibraryStore::BookSnapshot {
    const Notebook *book = nullptr;
    std::vector<const NotePage *> pages;
    Notebook record; // without pages
    QByteArray recordText;
    std::shared_ptr<const std::vector<SavePage>> refs;
    bool pending = false; // some page went as a copy, its file not known yet
};

struct FileLibraryStore::SaveInput {
    QByteArray rest;
    std::vector<SaveBook> books;
    // The pages to check, with their entries when taken.
    std::vector<std::pair<QString, std::shared_ptr<const FileLibraryStore::EncodedPage>>> toCheck;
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
    std::shared_ptr<const FileLibraryStore::CheckedRecords> records;
    FileLibraryStore::SlotManifests manifests; // the slots as this store knows them
    std::shared_ptr<const void> replaced;      // what the last save replaced, freed with the input
    storage_study::AllChunks study;            // the study records' chunks
    std::shared_ptr<const storage_study::Section> section; // the study section the last save wrote
    // Whether the clean-up looks at every file of "pages" and "study"; else
    // it removes what the replaced manifest alone named.
    bool sweep = true;
};

namespace {

// Validates a save, writes its changed pages and its manifest, and removes
// page files that no manifest names any more. Runs on a worker.
SaveResult saveSync(const FileLibraryStore::SaveInput &in);
void removeUnusedPages(const QString &directory, const FileLibraryStore::SlotManifests &known, bool study);
void removeReplaced(const QString &directory, const std::shared_ptr<const FileLibraryStore::SlotManifest> &replaced,
                    const FileLibraryStore::SlotManifests &known);
bool keepsAManifest(const QString &directory);
bool slotsHold(const QString &directory, const FileLibraryStore::SlotManifests &known);
std::shared_ptr<const FileLibraryStore::SlotManifest> slotManifest(QByteArray bytes,
                                                                   const QHash<QString, QString> &files,
                                                                   QSet<QString> studyNames);

} // namespace

// ---- FileLibraryStore ---------------------------------------------------

QString FileLibraryStore::setAsideNotice(const QString &folder)
{
    return QStringLiteral("Se encontraron páginas de un guardado que no llegó a terminar. Están a salvo en la carpeta %1.")
        .arg(QDir::toNativeSeparators(folder));
}

bool FileLibraryStore::isPageName(QStringView name)
{
    if (!name.startsWith(u"page-") || !name.endsWith(u".json"))
        return false;
    const QStringView id = name.mid(5, name.size() - 10);
    const qsizetype dash = id.indexOf(u'-');
    return dash > 0 && isDigits(id.left(dash)) && isDigits(id.mid(dash + 1));
}

FileLibraryStore::FileLibraryStore(QString dir) : directory(std::move(dir)) {}

void FileLibraryStore::setStepHookForTests(StepHook hook) { stepHook() = std::move(hook); }
void FileLibraryStore::setPageReadHookForTests(PageReadHook hook) { pageReadHook() = std::move(hook); }
FileLibraryStore::~FileLibraryStore() { close(); }

void FileLibraryStore::close()
{
    _closed = true;
    if (_writing)
        _writing->wait();
    _writing.reset();
    _releaseLock();
}

const QString LibraryInUseError::sentence = QStringLiteral(
    "Esta biblioteca ya está abierta en otra ventana de Velora. Sigue en esa ventana: esta no guardará nada.");

namespace {

// The folder locks this program holds, by lock file, with the number of
// stores that use each. Touched on the UI thread only.
struct HeldLock {
    std::shared_ptr<QLockFile> file;
    int users = 0;
};

QHash<QString, HeldLock> &heldLocks()
{
    static QHash<QString, HeldLock> locks;
    return locks;
}

QString lockPathOf(const QString &directory)
{
    return QDir::cleanPath(QFileInfo(directory).absoluteFilePath()) + QStringLiteral(".lock");
}

} // namespace

void FileLibraryStore::_takeLock()
{
    if (_locked)
        return;
    const QString path = lockPathOf(directory);
    HeldLock &held = heldLocks()[path];
    if (!held.file) {
        const QString parent = QFileInfo(path).absolutePath();
        auto file = std::make_shared<QLockFile>(path);
        // Only a lock whose program is gone is stale, however old it is.
        file->setStaleLockTime(0);
        if (!QDir().mkpath(parent) || !file->tryLock(0)) {
            const bool inUse = file->error() == QLockFile::LockFailedError;
            heldLocks().remove(path);
            if (inUse)
                throw LibraryInUseError();
            throw IoError(QStringLiteral("No se pudo bloquear %1").arg(path));
        }
        held.file = std::move(file);
    }
    ++held.users;
    _locked = true;
}

void FileLibraryStore::_releaseLock()
{
    if (!_locked)
        return;
    _locked = false;
    auto it = heldLocks().find(lockPathOf(directory));
    if (it != heldLocks().end() && --it->users <= 0)
        heldLocks().erase(it); // unlocks
}

namespace {
void failWhenClosed(bool closed)
{
    if (closed)
        throw IoError(QStringLiteral("La biblioteca está cerrada"));
}
} // namespace

std::shared_ptr<FileLibraryStore> FileLibraryStore::at(const QString &dir)
{
    return std::shared_ptr<FileLibraryStore>(new FileLibraryStore(dir));
}

QCoro::Task<std::shared_ptr<FileLibraryStore>> FileLibraryStore::open()
{
    co_return at(core::files::appSupportDir() + QStringLiteral("/library"));
}

bool FileLibraryStore::SerialQueue::Turn::await_ready() noexcept
{
    if (queue._busy)
        return false;
    queue._busy = true;
    return true;
}

void FileLibraryStore::SerialQueue::release()
{
    if (_waiting.empty()) {
        _busy = false;
        return;
    }
    // The turn passes straight to the next step, resumed from the event loop.
    std::coroutine_handle<> next = _waiting.front();
    _waiting.pop_front();
    QTimer::singleShot(0, QCoreApplication::instance(), [next] { next.resume(); });
}

QCoro::Task<Library> FileLibraryStore::load()
{
    auto self = shared_from_this();
    co_await _queue.acquire();
    TurnGuard turn{_queue};
    failWhenClosed(_closed);
    Library library = co_await _loadSnapshots();
    _seedEncoded(library);
    _lookOnly = false;
    co_return library;
}

QCoro::Task<std::optional<FileLibraryStore::FirstLook>>
FileLibraryStore::firstLook(int minimumPages, std::function<QStringList(const Library &)> shown)
{
    auto self = shared_from_this();
    failWhenClosed(_closed);
    _takeLock();
    std::array<bool, 2> exists = {false, false};
    for (int slot = 0; slot < 2; ++slot)
        exists[size_t(slot)] = QFileInfo::exists(directory + QLatin1Char('/') + manifestName(slot));
    if (!exists[0] && !exists[1]) {
        _readHeads = std::make_shared<HeadsRead>(); // load() then finds none either
        co_return std::nullopt;
    }
    const QString folder = directory;
    QCoro::Task<std::shared_ptr<LookRead>> task = core::onWorker([folder, exists, minimumPages, shown = std::move(shown)] {
        return std::make_shared<LookRead>(readFirstLook(folder, exists, minimumPages, shown));
    });
    std::shared_ptr<LookRead> read = co_await task;
    if (read->look && !_loaded)
        _lookOnly = true;
    _readHeads = std::move(read->heads);
    co_return std::move(read->look);
}

QCoro::Task<Library> FileLibraryStore::_loadSnapshots()
{
    _takeLock();
    _readError = false;
    _slotKnown = {false, false};
    _manifests = {};
    bool existed = false;

    struct Best {
        qint64 sequence;
        Library library;
        QHash<QString, QString> files;
        std::optional<int> slot;
        study::AllChunks study = {};
        bool studyFiles = false;
    };
    std::optional<Best> best;

    // Both manifests first; then the newer one is read whole, and the other
    // one only checked: its pages that the newer one names with the same file
    // were read already, and reading every page twice made a start twice as
    // long. The newer one failing, the other one is read whole.
    // (A first look that gave none leaves the manifests it read.)
    std::shared_ptr<HeadsRead> headsRead = std::static_pointer_cast<HeadsRead>(std::exchange(_readHeads, nullptr));
    std::array<bool, 2> exists = {false, false};
    for (int slot = 0; slot < 2; ++slot)
        exists[size_t(slot)] =
            headsRead ? headsRead->exists[size_t(slot)]
                      : QFileInfo::exists(directory + QLatin1Char('/') + manifestName(slot));
    existed = exists[0] || exists[1];
    if (existed) {
        if (!headsRead) {
            QCoro::Task<std::shared_ptr<HeadsRead>> task = readHeads(directory, exists);
            headsRead = co_await task;
        }
        _readError = headsRead->failed[0] || headsRead->failed[1];
    }
    for (const int slot : headsRead ? headsRead->order : std::array<int, 2>{0, 1}) {
        std::shared_ptr<ManifestHead> head = headsRead ? std::move(headsRead->heads[size_t(slot)]) : nullptr;
        if (!head)
            continue;
        try {
            if (slot == headsRead->order[0]) {
                co_await headsRead->newerPages;
            } else {
                QCoro::Task<void> reading = readPages(directory, head, best ? best->files : QHash<QString, QString>());
                co_await reading;
            }
            if (best) {
                throwFirstPageError(*head);
                QHash<QString, QString> files;
                for (const PageRead &r : head->pages)
                    files.insert(r.ref.id, r.ref.file);
                _manifests[size_t(slot)] = slotManifest(std::move(head->manifest), files,
                                                        head->study ? head->study->names : QSet<QString>());
            } else {
                QCoro::Task<ManifestRead> task = assembleRead(head);
                ManifestRead read = co_await task;
                _manifests[size_t(slot)] = slotManifest(std::move(read.manifest), read.files, read.studyNames);
                best = Best{read.sequence, std::move(read.library), std::move(read.files), slot,
                            std::move(read.study), read.studyFiles};
            }
            _slotKnown[size_t(slot)] = true;
        } catch (...) {
            _readError = true;
        }
    }
    if (!best) {
        for (int index = 0; index < 2; ++index) {
            const QString path = directory + QLatin1Char('/') + legacyName(index);
            if (!QFileInfo::exists(path))
                continue;
            existed = true;
            try {
                QCoro::Task<std::shared_ptr<LegacyRead>> task =
                    core::onWorker([path] { return std::make_shared<LegacyRead>(readLegacySync(path)); });
                std::shared_ptr<LegacyRead> read = co_await task;
                if (!best || read->sequence > best->sequence)
                    best = Best{read->sequence, std::move(read->library), {}, std::nullopt, {}, false};
            } catch (...) {
                _readError = true;
            }
        }
    }
    if (best) {
        _sequence = best->sequence;
        _slot = best->slot;
        _files = std::move(best->files);
        // Study records read from their own files are known chunk by chunk;
        // records that came inline are taken whole by the next save.
        _study = std::move(best->study);
        _studyTaken = best->studyFiles;
        _studySection.reset();
        _sweepDue = true;
        _loaded = true;
        co_return std::move(best->library);
    }
    _setAsidePages.clear();
    if (!existed && pagesHoldFiles(directory) && !leftByCutOffFirstSave(directory)) {
        existed = true; // files that no save of this store leaves alone: the load fails
    } else if (!existed && pagesHoldFiles(directory)) {
        // Page files without any manifest: a first save was cut off before its
        // manifest. Nothing names them, so they are kept, untouched, in a
        // folder of their own beside "pages", and the library starts empty.
        const QString stamp = core::DateTime::now().toQDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        QString target = directory + QStringLiteral("/pages-unsaved-") + stamp;
        for (int n = 2; QFileInfo::exists(target); ++n)
            target = directory + QStringLiteral("/pages-unsaved-") + stamp + QLatin1Char('-') + QString::number(n);
        std::error_code ec;
        fs::rename(fsPath(pagesDir(directory)), fsPath(target), ec);
        if (ec) {
            existed = true; // could not set them aside: they must stay in the way
        } else {
            core::files::syncFolder(directory);
            _setAsidePages = target;
        }
    }
    if (existed)
        throw FormatError(kUnreadableLibrary);
    _sequence = 0;
    _slot.reset();
    _files.clear();
    _study = {};
    _studyTaken = false;
    _studySection.reset();
    _loaded = true;
    Library empty = Library::empty();
    empty.setupDone = false;
    co_return empty;
}

void FileLibraryStore::_seedEncoded(const Library &library)
{
    _encoded.clear();
    _books.clear();
    for (const NotebookPtr &book : library.notebooks) {
        for (const NotePagePtr &page : book->pages) {
            auto it = _files.constFind(page->id);
            if (it == _files.constEnd())
                continue;
            auto entry = std::make_shared<EncodedPage>();
            entry->copy = page->clone();
            entry->file = *it;
            _encoded.insert(page->id, std::move(entry));
        }
    }
}

namespace {

// With VELORA_CHECK_TOLD_SAVES set (the test programs set it), a save told
// which pages and study records changed compares everything else too, and
// stops the program when it finds a change it was not told of: a caller
// that changes the library without naming what it changed would otherwise
// lose that change on disk until some later save compares everything.
bool checkToldSaves()
{
    return !qEnvironmentVariableIsEmpty("VELORA_CHECK_TOLD_SAVES");
}

} // namespace

QCoro::Task<void> FileLibraryStore::save(Library &library, const QSet<QString> *changedPages,
                                         const storage_study::Changes *changedStudy)
{
    auto self = shared_from_this();
    if (_lookOnly)
        throw IoError(QStringLiteral("Las páginas aún no se han leído")); // a first look holds no strokes
    auto input = std::make_shared<SaveInput>();

    // Taken now: the records around the pages as text, and for each page
    // either the file that holds it (when it is the same as when last loaded
    // or saved) or a copy to be encoded on the worker.
    {
        // The records around the notebooks are encoded again only when they
        // differ from the last save's.
        // The study records go in files of their own (below).
        Lend<std::vector<NotebookPtr>> lent(library.notebooks);
        Lend<json::Object> askHistory(library.askHistory);
        Lend<json::Object> practiceDrafts(library.practiceDrafts);
        Lend<json::Array> studySets(library.studySets);
        Lend<json::Object> studyPages(library.studyPages);
        Lend<json::Object> studyLinks(library.studyLinks);
        Lend<json::Array> studyAttempts(library.studyAttempts);
        Lend<json::Object> reviewCards(library.reviewCards);
        if (!_rest || !sameRest(*_rest, library)) {
            json::Object rest = library.toJson();
            rest.stable_erase("notebooks");
            _restText = json::writeBytes(rest);
            _rest = library;
        }
        input->rest = _restText;
    }
    static_assert(study::kFieldCount == 7, "every study record is lent out above");

    // The study records, chunk by chunk: a chunk that holds what it held at
    // the last save keeps its file. A save told which pages changed had no
    // other change since the last one than those and the study records it
    // is told of (the controller tells only then), so the others are not
    // compared again.
    if (!changedPages || !_studyTaken) {
        for (size_t f = 0; f < study::kFieldCount; ++f)
            _study[f] = study::take(study::fields()[f], library, _study[f]);
        _studyTaken = true;
    } else {
        if (changedStudy) {
            // Only the records named, and of those only the entries named.
            for (size_t f = 0; f < study::kFieldCount; ++f) {
                if (changedStudy->whole[f])
                    _study[f] = study::take(study::fields()[f], library, _study[f]);
                else if (!changedStudy->keys[f].isEmpty())
                    _study[f] = study::take(study::fields()[f], library, _study[f], &changedStudy->keys[f]);
            }
        }
        if (checkToldSaves()) {
            for (size_t f = 0; f < study::kFieldCount; ++f) {
                const study::Chunks all = study::take(study::fields()[f], library, _study[f]);
                if (all == _study[f])
                    continue;
                // The first entry that differs, for whoever reads the report.
                for (size_t k = 0; k < all.size(); ++k) {
                    if (k < _study[f].size() && all[k] == _study[f][k])
                        continue;
                    qWarning("Changed but not told: %s", json::write(json::Value(all[k]->entries)).substr(0, 300).c_str());
                    break;
                }
                qFatal("A save was not told of a change of the study record \"%s\"", study::fields()[f].name);
            }
        }
    }
    input->study = _study;

    const quint64 pass = ++_savePass;
    const size_t bookCount = library.notebooks.size();

    // When the caller names the pages that changed since the last save and
    // every notebook holds the same pages as then, a notebook is taken again
    // only when it holds a named page or a page whose file that save had yet
    // to write; the others hand on their page lists as they were. Otherwise
    // every page is compared with its last copy: the work per unchanged page
    // is one lookup and one comparison.
    bool told = changedPages && _books.size() == bookCount;
    for (size_t b = 0; told && b < bookCount; ++b) {
        const std::vector<NotePagePtr> &pages = library.notebooks[b]->pages;
        const BookSnapshot &last = _books[b];
        told = last.book == library.notebooks[b].get() && last.pages.size() == pages.size() &&
               std::equal(pages.begin(), pages.end(), last.pages.begin(),
                          [](const NotePagePtr &p, const NotePage *q) { return p.get() == q; });
    }
    std::vector<bool> retake(bookCount, !told);
    // The page lists handed to the last save, by notebook: a list taken
    // again that comes out the same is handed on as it was, so that the
    // worker knows its notebook's part of the manifest is the same.
    QHash<const Notebook *, std::shared_ptr<const std::vector<SavePage>>> lastRefs;
    if (!told)
        for (const BookSnapshot &snap : _books)
            if (snap.book && snap.refs && !snap.pending)
                lastRefs.insert(snap.book, snap.refs);
    if (told) {
        for (size_t b = 0; b < bookCount; ++b)
            retake[b] = _books[b].pending;
        for (const QString &id : *changedPages) {
            auto it = _encoded.constFind(id);
            if (it != _encoded.constEnd() && (*it)->book < bookCount)
                retake[(*it)->book] = true;
        }
        if (checkToldSaves()) {
            for (size_t b = 0; b < bookCount; ++b) {
                if (retake[b])
                    continue;
                for (const NotePagePtr &page : library.notebooks[b]->pages) {
                    const auto it = _encoded.constFind(page->id);
                    if (it == _encoded.constEnd() || samePage(*(*it)->copy, *page))
                        continue;
                    // Which of its fields changed, for whoever reads the report.
                    const json::Object before = (*it)->copy->toJson(), now = page->toJson();
                    for (const auto &field : now)
                        if (!before.contains(field.key()) || before.at(field.key()) != field.value())
                            qWarning("Changed but not told: \"%s\"", std::string(field.key()).c_str());
                    qFatal("A save was not told of a change of the page \"%s\"", qPrintable(page->id));
                }
            }
        }
    }
    _books.resize(bookCount);

    qsizetype seen = 0;
    input->books.reserve(bookCount);
    for (size_t b = 0; b < bookCount; ++b) {
        const NotebookPtr &book = library.notebooks[b];
        BookSnapshot &snap = _books[b];
        {
            Lend<std::vector<NotePagePtr>> lent(book->pages);
            if (snap.recordText.isNull() || !sameRecord(snap.record, *book)) {
                snap.record = *book;
                json::Object map = book->toJson();
                map.stable_erase("pages");
                snap.recordText = json::writeBytes(map);
            }
        }
        if (retake[b]) {
            auto refs = std::make_shared<std::vector<SavePage>>();
            refs->reserve(book->pages.size());
            snap.book = book.get();
            snap.pages.clear();
            snap.pending = false;
            for (const NotePagePtr &page : book->pages) {
                std::shared_ptr<EncodedPage> &entry = _encoded[page->id];
                if (!entry || !samePage(*entry->copy, *page)) {
                    QString before = entry ? (entry->file.isEmpty() ? entry->before : entry->file) : QString();
                    entry = std::make_shared<EncodedPage>();
                    entry->copy = page->clone();
                    entry->before = std::move(before);
                }
                entry->book = b;
                if (entry->pass != pass) {
                    entry->pass = pass;
                    ++seen;
                }
                const bool check = entry->file.isEmpty();
                if (check) {
                    input->toCheck.emplace_back(page->id, entry);
                    snap.pending = true;
                }
                refs->push_back(SavePage{page->id, check ? entry->before : entry->file, entry->copy, check});
                snap.pages.push_back(page.get());
            }
            const auto last = lastRefs.constFind(book.get());
            if (!snap.pending && last != lastRefs.constEnd() && sameRefs(**last, *refs))
                snap.refs = *last;
            else
                snap.refs = std::move(refs);
        }
        input->books.push_back(SaveBook{snap.recordText, snap.refs});
    }
    // Pages that are gone drop out.
    if (!told && seen != _encoded.size())
        _encoded.removeIf([pass](const auto &it) { return it.value()->pass != pass; });

    co_await _queue.acquire();
    TurnGuard turn{_queue};
    co_await _saveBody(*input);
}

QCoro::Task<void> FileLibraryStore::_saveBody(SaveInput &in)
{
    // The caller keeps the input alive until this completes.
    failWhenClosed(_closed);
    if (!_loaded)
        (void)co_await _loadSnapshots();

    in.directory = directory;
    in.sequence = _sequence + 1;
    in.slot = _slot == 0 ? 1 : 0;
    in.records = _records;
    in.manifests = _manifests;
    in.section = _studySection;
    // The first save after a load, and the one after a failed save, look at
    // every file for the clean-up.
    in.sweep = _sweepDue;
    _sweepDue = true;
    if (!_slotKnown[size_t(in.slot)])
        in.keptName = QStringLiteral("manifest-%1-unreadable-%2.json").arg(in.slot).arg(core::newId());

    // A fresh name for every page whose text may differ from its file: none
    // that either manifest names or that this save gave out already.
    QSet<QString> used;
    const auto taken = [&](const QString &name) {
        return used.contains(name) || (_manifests[0] && _manifests[0]->namesPage(name)) ||
               (_manifests[1] && _manifests[1]->namesPage(name));
    };
    for (const auto &[id, entry] : std::as_const(in.toCheck)) {
        QString name;
        do
            name = QStringLiteral("page-") + core::newId() + QStringLiteral(".json");
        while (taken(name));
        used.insert(name);
        in.newNames.insert(id, name);
        if (!entry->file.isEmpty())
            in.checkedBefore.insert(id, entry->file);
    }
    in.nameStem = QStringLiteral("page-") + core::newId();

    // (Tasks are made before they are awaited: g++ 12 destroys temporaries
    // of a co_await expression twice.)
    // The input moves to the worker, which also frees it.
    const qint64 sequence = in.sequence;
    const int slot = in.slot;
    in.replaced = std::move(_replaced);
    auto work = std::make_shared<const SaveInput>(std::move(in));
    // close() waits for the worker to end its writing.
    failWhenClosed(_closed);
    _writing = std::make_shared<std::latch>(1);
    QCoro::Task<std::shared_ptr<SaveResult>> task =
        core::onWorker([work = std::move(work), writing = _writing] {
            struct Written {
                std::latch &latch;
                ~Written() { latch.count_down(); }
            } written{*writing};
            return std::make_shared<SaveResult>(saveSync(*work));
        });
    std::shared_ptr<SaveResult> result = co_await task;

    _sequence = sequence;
    _slot = slot;
    _slotKnown[size_t(slot)] = true;
    std::swap(_manifests[size_t(slot)], result->written);
    std::swap(_records, result->records);
    for (auto &[chunk, file, texts] : result->studyFiles) {
        chunk->file = std::move(file);
        chunk->texts = std::move(texts);
    }
    result->studyFiles.clear();
    _studySection = std::move(result->section);
    _sweepDue = !result->cleaned;
    // Pages checked by this save need no check next time, unless they changed since.
    for (auto it = result->checked.constBegin(); it != result->checked.constEnd(); ++it) {
        auto entry = _encoded.constFind(it.key());
        if (entry != _encoded.constEnd() && (*entry)->copy == it.value().first)
            (*entry)->file = it.value().second;
    }
    // A notebook whose page list named a file that was gone is taken again
    // by the next save, with the file this one wrote.
    for (const QString &id : std::as_const(result->rechecked)) {
        auto entry = _encoded.constFind(id);
        if (entry != _encoded.constEnd() && (*entry)->book < _books.size())
            _books[(*entry)->book].pending = true;
    }
    // The maps and lists replaced grow with the library: the next save's
    // worker frees them.
    _replaced = std::move(result);
}

namespace {

// The records around the pages: checked and put in their stored form, or
// taken from the last check when they are the same.
std::shared_ptr<const FileLibraryStore::CheckedRecords> checkRecords(const FileLibraryStore::SaveInput &in)
{
    using Records = FileLibraryStore::CheckedRecords;
    auto records = std::make_shared<Records>();
    const std::shared_ptr<const Records> &last = in.records;
    records->rest = in.rest;
    // The page ids of each notebook: a page list handed in again is the same
    // list, and only the others are looked at.
    bool unchanged = last && same(last->rest, records->rest) && last->books.size() == in.books.size();
    records->books.reserve(in.books.size());
    records->refs.reserve(in.books.size());
    records->pageIds.reserve(in.books.size());
    for (size_t b = 0; b < in.books.size(); ++b) {
        const SaveBook &book = in.books[b];
        records->books.push_back(book.book);
        records->refs.push_back(book.pages);
        std::shared_ptr<const QStringList> ids;
        if (last && b < last->refs.size() && last->refs[b] == book.pages) {
            ids = last->pageIds[b];
        } else {
            auto list = std::make_shared<QStringList>();
            list->reserve(qsizetype(book.pages->size()));
            for (const SavePage &page : *book.pages)
                *list << page.id;
            if (last && b < last->pageIds.size() && *last->pageIds[b] == *list)
                ids = last->pageIds[b];
            else
                ids = std::move(list);
        }
        unchanged = unchanged && ids == last->pageIds[b] && same(last->books[b], book.book);
        records->pageIds.push_back(std::move(ids));
    }
    if (unchanged) {
        records->stored = last->stored;
        return records;
    }

    // A notebook whose map and page ids are those of the last check keeps its
    // stored map, and of its pages only the first one is checked again: its
    // other pages' ids were unique then among the pages and notebooks that
    // are still the same, and are looked up below against every other id.
    // So the work grows with what changed, not with the library.
    const bool sameBooks = last && last->books.size() == in.books.size();
    std::vector<bool> kept(in.books.size(), false);
    if (sameBooks)
        for (size_t b = 0; b < in.books.size(); ++b)
            kept[b] = records->pageIds[b] == last->pageIds[b] && same(last->books[b], in.books[b].book) &&
                      !records->pageIds[b]->isEmpty();

    // The manifest holds the library one level down and each notebook three
    // (manifest, library, list): read with those limits, what is written
    // here reads back within the parser's limit for the whole manifest.
    // Page files are written whole, so the writer's own limit covers them.
    json::Value restValue = json::parse(in.rest, json::kMaxDepth - 1);
    if (!restValue.is_object())
        throw TypeError(QStringLiteral("library"));
    json::Object skeleton;
    json::Array books;
    for (size_t b = 0; b < in.books.size(); ++b) {
        const SaveBook &book = in.books[b];
        json::Value map = kept[b] ? json::Value(last->stored->bookMaps[b]) : json::parse(book.book, json::kMaxDepth - 3);
        if (!map.is_object())
            throw TypeError(QStringLiteral("notebooks"));
        json::Array stubs;
        if (kept[b]) {
            stubs.push_back(stubPage(json::val(records->pageIds[b]->first())));
        } else {
            for (const SavePage &page : *book.pages)
                stubs.push_back(stubPage(json::val(page.id)));
        }
        map.get_object()["pages"] = std::move(stubs);
        books.push_back(std::move(map));
    }
    skeleton["notebooks"] = std::move(books);
    for (auto &entry : restValue.get_object())
        skeleton[entry.key()] = std::move(entry.value());

    Library library = Library::fromJson(skeleton);
    if (std::find(kept.begin(), kept.end(), true) != kept.end()) {
        // The pages of kept notebooks left out of the check above against
        // every id it saw.
        const QSet<QString> ids = library.ids();
        for (size_t b = 0; b < kept.size(); ++b)
            if (kept[b])
                for (qsizetype i = 1; i < records->pageIds[b]->size(); ++i)
                    if (ids.contains(records->pageIds[b]->at(i)))
                        throw FormatError(QStringLiteral("Página duplicada o inválida"));
    }
    auto stored = std::make_shared<Records::Stored>();
    // The rest is written without the notebooks (each is written below, if at all).
    const std::vector<NotebookPtr> notebooks = std::exchange(library.notebooks, {});
    json::Value rest = library.toJson();
    rest.get_object().stable_erase("notebooks");
    stored->restText = json::write(rest);
    for (size_t b = 0; b < notebooks.size(); ++b) {
        if (kept[b]) {
            stored->bookMaps.push_back(last->stored->bookMaps[b]);
            continue;
        }
        json::Object map = notebooks[b]->toJson();
        map.stable_erase("pages");
        stored->bookMaps.push_back(std::move(map));
    }
    records->stored = std::move(stored);
    return records;
}

} // namespace

void FileLibraryStore::storedPageText(const NotePage &page, std::string &out)
{
    // The page is read back as a load reads it, so a save holds only what a
    // load accepts; the tree for that lives in memory kept from page to page.
    thread_local std::unique_ptr<unsigned char[]> block;
    thread_local size_t blockSize = 0;
    size_t points = 0;
    for (const InkStrokePtr &stroke : page.strokes)
        points += stroke->points.size();
    // About 90 bytes of tree per point (its pair, pressure and time); more comes from the heap.
    const size_t want = std::min<size_t>(points * 96 + 65536, size_t(16) << 20);
    if (blockSize < want) {
        block.reset();
        block.reset(new unsigned char[want]);
        blockSize = want;
    }
    NotePagePtr stored;
    {
        boost::json::monotonic_resource arena(block.get(), blockSize);
        stored = NotePage::fromJson(page.toJson(boost::json::storage_ptr(&arena)));
    }
    stored->appendJson(out);
}

namespace {

// Whether a page file holds exactly this text (a missing or unreadable one does not).
bool fileHolds(const QString &path, const QByteArray &text)
{
    QFile f(path);
    if (f.size() != text.size() || !f.open(QIODevice::ReadOnly))
        return false;
    return f.readAll() == text;
}

// A notebook's part of the manifest: its stored map with the page references appended.
std::string bookText(const json::Object &map, std::string_view refs)
{
    std::string text = json::write(map);
    text.pop_back();
    if (text.size() > 1)
        text += ',';
    text.append("\"pages\":[").append(refs).append("]}");
    return text;
}

SaveResult saveSync(const FileLibraryStore::SaveInput &in)
{
    using Block = FileLibraryStore::BookBlock;
    SaveResult out;
    saveSteps = 0;

    // The notebooks, folders, groups and settings around the pages, with every id.
    out.records = checkRecords(in);

    // The study records: every chunk whose file is not known yet is checked
    // and encoded before anything is written. Chunk and text files are named
    // by their content, so one that either manifest names is there already.
    QSet<QString> written;
    const auto knownStudy = [&](const QString &name) {
        for (const auto &manifest : in.manifests)
            if (manifest && study::names(manifest->study, name))
                return true;
        return written.contains(name);
    };
    std::vector<study::Encoded> encoded;
    QHash<const study::Chunk *, std::pair<QString, QStringList>> fresh;
    bool anyStudy = false;
    for (size_t f = 0; f < study::kFieldCount; ++f) {
        for (const study::ChunkPtr &chunk : in.study[f]) {
            anyStudy = true;
            if (chunk->file.isEmpty() && !fresh.contains(chunk.get())) {
                study::Encoded e = study::encode(study::fields()[f], *chunk);
                QStringList texts = e.texts.keys();
                texts.sort();
                fresh.insert(chunk.get(), {e.file, texts});
                out.studyFiles.emplace_back(chunk, e.file, std::move(texts));
                encoded.push_back(std::move(e));
            }
        }
    }
    // The study section: the last save's when it named the same chunks, else
    // made again from it (only the runs of chunks that changed get new list files).
    if (anyStudy && encoded.empty() && in.section && in.section->chunks == in.study)
        out.section = in.section;
    else if (anyStudy)
        out.section = std::make_shared<const study::Section>(study::section(in.study, fresh, in.section.get()));

    // Page files: every page that no page file is known to hold is checked
    // and put in its stored form, one at a time into memory kept from page to
    // page, and gets a new file when that text differs from its file. (A page
    // that fails its check fails the save; files written before it are named
    // by no manifest and go at a later clean-up.) A notebook handed in with
    // the same map and page list as a manifest of either slot has takes that
    // manifest's part as it is: the files it names are on disk. Any other
    // part names a file handed in unchecked only when a manifest on disk
    // names it; the page is checked otherwise.
    QHash<const void *, std::shared_ptr<const Block>> lastBlocks;
    QHash<QString, std::vector<const Block *>> blocksOf; // by notebook id
    std::vector<const Block *> allBlocks;
    for (const auto &manifest : in.manifests)
        if (manifest)
            for (const std::shared_ptr<const Block> &block : manifest->books) {
                if (block->refs)
                    lastBlocks.insert(block->refs.get(), block);
                blocksOf[block->book].push_back(block.get());
                allBlocks.push_back(block.get());
            }
    const auto onDisk = [&](const QString &book, const QString &name) {
        const auto holds = [&](const Block *block) { return block->files.contains(name); };
        const auto it = blocksOf.constFind(book);
        return (it != blocksOf.constEnd() && std::any_of(it->begin(), it->end(), holds)) ||
               std::any_of(allBlocks.begin(), allBlocks.end(), holds);
    };
    // A fresh name for a page: the one given out with it when it was to be
    // checked, else one made here that no manifest and no other page of this
    // save holds.
    QSet<QString> named; // the names the new parts give so far
    QSet<QString> given(in.newNames.cbegin(), in.newNames.cend());
    const auto freshName = [&](const SavePage &page) {
        if (page.check)
            return in.newNames.value(page.id);
        QString name;
        int n = 0;
        do
            name = in.nameStem + QString::number(n++) + QStringLiteral(".json");
        while (named.contains(name) || given.contains(name) || onDisk(QString(), name));
        return name;
    };
    const QString pages = pagesDir(in.directory) + QLatin1Char('/');
    makeFolder(pages);
    std::string pageText;
    std::string refs;
    const FileLibraryStore::CheckedRecords::Stored &stored = *out.records->stored;
    std::vector<std::shared_ptr<const Block>> blocks;
    blocks.reserve(in.books.size());
    for (size_t b = 0; b < in.books.size(); ++b) {
        const SaveBook &book = in.books[b];
        const json::Object &map = stored.bookMaps[b];
        if (const auto last = lastBlocks.constFind(book.pages.get());
            last != lastBlocks.constEnd() && study::sameJson((*last)->map, map)) {
            blocks.push_back(*last);
            continue;
        }
        auto block = std::make_shared<Block>();
        if (const json::Value *id = map.if_contains("id"); id && id->is_string())
            block->book = json::qstr(id->get_string());
        bool encodedAny = false;
        refs.clear();
        for (const SavePage &page : *book.pages) {
            QString name = page.file;
            if (!page.check && !FileLibraryStore::isPageName(name))
                throw FormatError(kBadReference);
            if (page.check || !onDisk(block->book, name)) {
                encodedAny = true;
                pageText.clear();
                FileLibraryStore::storedPageText(*page.copy, pageText);
                const QByteArray text = QByteArray::fromRawData(pageText.data(), qsizetype(pageText.size()));
                const auto holds = [&](const QString &file) {
                    return FileLibraryStore::isPageName(file) && fileHolds(pages + file, text);
                };
                if (!holds(name)) {
                    const QString before = in.checkedBefore.value(page.id);
                    if (page.check && holds(before)) {
                        name = before;
                    } else {
                        name = freshName(page);
                        if (!FileLibraryStore::isPageName(name))
                            throw FormatError(kBadReference);
                        writeStep(pages + name, text);
                    }
                }
                out.checked.insert(page.id, {page.copy, name});
                if (!page.check)
                    out.rechecked.insert(page.id);
            }
            named.insert(name);
            block->files.insert(name);
            if (!refs.empty())
                refs += ',';
            refs.append("{\"id\":").append(json::write(json::val(page.id)));
            refs.append(",\"file\":").append(json::write(json::val(name))).append("}");
        }
        block->refs = encodedAny ? nullptr : book.pages;
        block->map = map;
        block->text = bookText(map, refs);
        blocks.push_back(std::move(block));
    }

    // The changed study chunks, their texts first, then the list files
    // naming them (after the pages: a save that cannot write its pages
    // writes nothing).
    if (!encoded.empty() || (out.section && out.section != in.section)) {
        const QString folder = in.directory + QStringLiteral("/study/");
        makeFolder(folder);
        const auto put = [&](const QString &name, std::string_view bytes) {
            if (knownStudy(name))
                return;
            writeStep(folder + name, QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size())));
            written.insert(name);
        };
        for (const study::Encoded &e : encoded)
            for (auto it = e.texts.constBegin(); it != e.texts.constEnd(); ++it)
                put(it.key(), it.value());
        for (const study::Encoded &e : encoded)
            put(e.file, e.text);
        // A list file the last section holds is there already.
        QSet<const study::ListFile *> had;
        if (in.section)
            for (const study::ListPtr &list : in.section->lists)
                had.insert(list.get());
        for (const study::ListPtr &list : out.section->lists)
            if (!had.contains(list.get()))
                put(list->name, list->text);
    }
    // The manifest, into the other slot.
    const std::string &restText = stored.restText;
    std::string manifest = std::string("{\"storageVersion\":") + (anyStudy ? "4" : "2") +
                           ",\"sequence\":" + std::to_string(in.sequence) + ",\"library\":{\"notebooks\":[";
    size_t size = manifest.size() + restText.size() + (out.section ? out.section->text.size() : 0) + 32;
    for (const auto &block : blocks)
        size += block->text.size() + 1;
    manifest.reserve(size);
    for (size_t b = 0; b < blocks.size(); ++b) {
        if (b)
            manifest += ',';
        manifest += blocks[b]->text;
    }
    manifest += ']';
    if (restText == "{}")
        manifest += "}";
    else
        manifest.append(",").append(restText, 1, std::string::npos);
    if (out.section)
        manifest.append(",\"study\":").append(out.section->text);
    manifest += "}";

    const QString target = in.directory + QLatin1Char('/') + manifestName(in.slot);
    if (!in.keptName.isEmpty() && QFileInfo::exists(target)) {
        // Never write over a manifest this store could not read: keep it
        // beside the slots, where the clean-up still respects what it names.
        std::error_code ec;
        step(Step::setAside, target);
        fs::rename(fsPath(target), fsPath(in.directory + QLatin1Char('/') + in.keptName), ec);
        if (ec)
            throw IoError(QStringLiteral("No se pudo apartar %1: %2").arg(target, QString::fromStdString(ec.message())));
        core::files::syncFolder(in.directory);
    }
    QByteArray manifestBytes(manifest.data(), qsizetype(manifest.size()));
    writeStep(target, manifestBytes);
    auto writtenManifest = std::make_shared<FileLibraryStore::SlotManifest>();
    writtenManifest->bytes = std::move(manifestBytes);
    writtenManifest->books = std::move(blocks);
    if (out.section)
        writtenManifest->study = out.section->lists;
    out.written = std::move(writtenManifest);

    try {
        FileLibraryStore::SlotManifests known = in.manifests;
        known[size_t(in.slot)] = out.written;
        // Both slots are read back: the files are removed after what names
        // them on disk, not after what this store last wrote there.
        const bool asKnown = slotsHold(in.directory, known);
        if (!asKnown || in.sweep || keepsAManifest(in.directory)) {
            // A study file loses its last reference only when the manifest this
            // one replaced named other study files.
            const bool studySame = asKnown && in.manifests[size_t(in.slot)] &&
                                   in.manifests[size_t(in.slot)]->study == out.written->study;
            removeUnusedPages(in.directory, known, !studySame);
        } else {
            removeReplaced(in.directory, in.manifests[size_t(in.slot)], known);
        }
        out.cleaned = true;
    } catch (...) {
        // The save is done; unused files go at a later clean-up.
    }
    return out;
}

// Whether each slot of the library folder holds the manifest `known` has for
// it (no file for none).
bool slotsHold(const QString &directory, const FileLibraryStore::SlotManifests &known)
{
    for (int slot = 0; slot < 2; ++slot) {
        const QString path = directory + QLatin1Char('/') + manifestName(slot);
        const auto &manifest = known[size_t(slot)];
        if (!manifest) {
            if (QFileInfo::exists(path))
                return false;
            continue;
        }
        QFile file(path);
        if (file.size() != manifest->bytes.size() || !file.open(QIODevice::ReadOnly) || file.readAll() != manifest->bytes)
            return false;
    }
    return true;
}

// Whether the library folder holds a manifest kept aside as unreadable (the
// files it names are kept).
bool keepsAManifest(const QString &directory)
{
    std::error_code ec;
    for (fs::directory_iterator it(fsPath(directory), ec), end; !ec && it != end; it.increment(ec))
        if (isKeptManifestName(QString::fromStdU16String(it->path().filename().u16string())))
            return true;
    return bool(ec);
}

// Whether any of `blocks` holds `name` in its set `names`: the blocks are
// asked in order (a name is mostly found in the first ones), or, when nearly
// every name is asked (as after a load, whose manifest names everything in
// one block), all of their names are put in one set first.
template <class Block>
class NamedBy {
public:
    NamedBy(std::vector<const Block *> blocks, QSet<QString> Block::*names, qsizetype asked)
        : _blocks(std::move(blocks)), _names(names)
    {
        if (asked <= 4096)
            return;
        _all.emplace();
        for (const Block *block : _blocks)
            _all->unite(block->*_names);
    }
    bool operator()(const QString &name) const
    {
        if (_all)
            return _all->contains(name);
        return std::any_of(_blocks.begin(), _blocks.end(), [&](const Block *b) { return (b->*_names).contains(name); });
    }

private:
    std::vector<const Block *> _blocks;
    QSet<QString> Block::*_names;
    std::optional<QSet<QString>> _all;
};

// The parts of the known manifests, those that `replaced` does not hold first
// (a name that lost one part is most often found in the part that took its place).
template <class Block, class Parts>
std::vector<const Block *> knownParts(const FileLibraryStore::SlotManifests &known, Parts FileLibraryStore::SlotManifest::*parts,
                                      const QSet<const Block *> &replaced)
{
    std::vector<const Block *> first, then;
    QSet<const Block *> seen;
    for (const auto &manifest : known)
        if (manifest)
            for (const auto &part : (*manifest).*parts)
                if (!seen.contains(part.get())) {
                    seen.insert(part.get());
                    (replaced.contains(part.get()) ? then : first).push_back(part.get());
                }
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

// Removes the files that the manifest a save replaced named and that
// neither manifest names now. Only the parts of that manifest that neither
// manifest holds are looked at, so the work grows with what changed. The
// files left by a save that failed, or by a program that ended in a save,
// are not among them: the sweep after a load or a failed save finds those.
void removeReplaced(const QString &directory, const std::shared_ptr<const FileLibraryStore::SlotManifest> &replaced,
                    const FileLibraryStore::SlotManifests &known)
{
    using Block = FileLibraryStore::BookBlock;
    using SlotManifest = FileLibraryStore::SlotManifest;
    if (!replaced)
        return;
    std::error_code ec;

    // Page files.
    QSet<const Block *> replacedBooks;
    for (const auto &block : replaced->books)
        replacedBooks.insert(block.get());
    std::vector<const Block *> knownBooks = knownParts<Block>(known, &SlotManifest::books, replacedBooks);
    const QSet<const Block *> keptBooks(knownBooks.begin(), knownBooks.end());
    std::vector<const Block *> gone;
    qsizetype asked = 0;
    for (const Block *block : replacedBooks)
        if (!keptBooks.contains(block)) {
            gone.push_back(block);
            asked += block->files.size();
        }
    const NamedBy<Block> pageNamed(std::move(knownBooks), &Block::files, asked);
    for (const Block *block : gone)
        for (const QString &name : block->files)
            if (!pageNamed(name))
                removeStep(fsPath(pagesDir(directory) + QLatin1Char('/') + name), ec);

    // Study files: a list file that a known manifest names holds what it held.
    QSet<const study::ListFile *> replacedLists;
    for (const study::ListPtr &list : replaced->study)
        replacedLists.insert(list.get());
    std::vector<const study::ListFile *> knownLists =
        knownParts<study::ListFile>(known, &SlotManifest::study, replacedLists);
    QSet<QString> keptLists;
    for (const study::ListFile *list : knownLists)
        keptLists.insert(list->name);
    std::vector<const study::ListFile *> goneLists;
    asked = 0;
    for (const study::ListPtr &list : replaced->study)
        if (list->name.isEmpty() || !keptLists.contains(list->name)) {
            goneLists.push_back(list.get());
            asked += list->names.size();
        }
    const NamedBy<study::ListFile> studyNamed(std::move(knownLists), &study::ListFile::names, asked);
    const QString folder = directory + QStringLiteral("/study/");
    for (const study::ListFile *list : goneLists) {
        if (!list->name.isEmpty() && !studyNamed(list->name))
            removeStep(fsPath(folder + list->name), ec);
        for (const QString &name : list->names)
            if (!keptLists.contains(name) && !studyNamed(name))
                removeStep(fsPath(folder + name), ec);
    }
}

// The page files and the study files that either slot's manifest names.
// Throws on a manifest that cannot be read or names a missing or ill-named file.
struct Referenced {
    QSet<QString> pages;
    QSet<QString> study;
};
Referenced referencedFiles(const QString &directory, const QSet<QString> &presentPages,
                           const QSet<QString> *presentStudy, const FileLibraryStore::SlotManifests &known)
{
    // Without the study files present (their clean-up is not due), the
    // study names are not needed.
    Referenced names;
    const auto keepStudy = [&](const QSet<QString> &study) {
        if (!presentStudy)
            return;
        for (const QString &name : study) {
            if (!presentStudy->contains(name))
                fail(kMissingReference);
            names.study.insert(name);
        }
    };
    const auto keepLists = [&](const std::vector<study::ListPtr> &lists) {
        for (const study::ListPtr &list : lists) {
            if (!list->name.isEmpty())
                keepStudy({list->name});
            keepStudy(list->names);
        }
    };
    for (int slot = 0; slot < 2; ++slot) {
        const QString path = directory + QLatin1Char('/') + manifestName(slot);
        if (!QFileInfo::exists(path))
            continue;
        const QByteArray bytes = core::files::readAll(path);
        // A manifest still as this store read or wrote it need not be decoded again.
        if (const auto &manifest = known[size_t(slot)]; manifest && same(manifest->bytes, bytes)) {
            for (const auto &block : manifest->books) {
                for (const QString &name : block->files) {
                    if (!presentPages.contains(name))
                        fail(kMissingReference);
                    names.pages.insert(name);
                }
            }
            keepLists(manifest->study);
            continue;
        }
        const json::Value doc = json::parse(bytes);
        const json::Object &manifest = objectOr(&doc, kBadManifest);
        const std::optional<int> version = storageVersionOf(manifest);
        if (!version)
            fail(kBadManifest);
        if (const json::Object *section = studySectionOf(manifest, *version))
            keepStudy(study::namesIn(directory, *section));
        const json::Object &library = objectOr(json_read::find(manifest, "library"), kBadManifest);
        const json::Value *notebooks = json_read::find(library, "notebooks");
        if (!notebooks || !notebooks->is_array())
            fail(kBadManifest);
        for (const json::Value &book : notebooks->get_array()) {
            const json::Value *refs = json_read::find(objectOr(&book, kBadManifest), "pages");
            if (!refs || !refs->is_array())
                fail(kBadManifest);
            for (const json::Value &ref : refs->get_array()) {
                const json::Value *file = json_read::find(objectOr(&ref, kBadManifest), "file");
                if (!file || !file->is_string())
                    fail(kBadManifest);
                const QString name = json::qstr(file->get_string());
                if (!FileLibraryStore::isPageName(name))
                    fail(kBadReference);
                if (!presentPages.contains(name))
                    fail(kMissingReference);
                names.pages.insert(name);
            }
        }
    }
    return names;
}

// Page file names found anywhere in the text of a kept unreadable manifest.
void scanPageNames(const QByteArray &text, QSet<QString> &names)
{
    qsizetype from = 0;
    while ((from = text.indexOf("page-", from)) >= 0) {
        qsizetype end = from + 5;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9')
            ++end;
        if (end < text.size() && text[end] == '-') {
            ++end;
            while (end < text.size() && text[end] >= '0' && text[end] <= '9')
                ++end;
        }
        if (text.mid(end, 5) == ".json") {
            const QString name = QString::fromLatin1(text.mid(from, end + 5 - from));
            if (FileLibraryStore::isPageName(name))
                names.insert(name);
        }
        from += 5;
    }
}

// The regular files of a folder that `wanted` accepts, by name, and the names of all of its entries.
bool listFiles(const QString &folder, bool (*wanted)(QStringView), QSet<QString> &present,
               std::vector<std::pair<QString, fs::path>> &files)
{
    std::error_code ec;
    for (fs::directory_iterator it(fsPath(folder), ec), end; it != end; it.increment(ec)) {
        if (ec)
            return false;
        const QString name = QString::fromStdU16String(it->path().filename().u16string());
        present.insert(name);
        if (it->symlink_status(ec).type() == fs::file_type::regular && wanted(name))
            files.emplace_back(name, it->path());
    }
    return !ec;
}

bool isStudyName(QStringView name)
{
    return study::isChunkName(name) || study::isTextName(name) || study::isListName(name);
}

// Removes the page files, and with `study` the study files, that neither
// manifest names.
void removeUnusedPages(const QString &directory, const FileLibraryStore::SlotManifests &known, bool study)
{
    // What "pages" and "study" hold: every entry's name, and the regular files of the store.
    QSet<QString> presentPages;
    QSet<QString> presentStudy;
    std::vector<std::pair<QString, fs::path>> pageFiles;
    std::vector<std::pair<QString, fs::path>> studyFiles;
    if (!listFiles(pagesDir(directory), &FileLibraryStore::isPageName, presentPages, pageFiles))
        return;
    if (study && QFileInfo::exists(directory + QStringLiteral("/study")) &&
        !listFiles(directory + QStringLiteral("/study"), &isStudyName, presentStudy, studyFiles))
        return;

    Referenced keep = referencedFiles(directory, presentPages, study ? &presentStudy : nullptr, known);
    std::error_code ec;
    for (fs::directory_iterator it(fsPath(directory), ec), end; it != end; it.increment(ec)) {
        if (ec)
            return;
        const QString name = QString::fromStdU16String(it->path().filename().u16string());
        if (isKeptManifestName(name)) {
            const QByteArray text = core::files::readAll(directory + QLatin1Char('/') + name);
            scanPageNames(text, keep.pages);
            study::scanNames(directory, text, keep.study);
        }
    }
    if (ec)
        return;

    // No sync afterwards: a removal lost in a crash is done again by a later clean-up.
    for (const auto &[name, path] : pageFiles) {
        if (!keep.pages.contains(name))
            removeStep(path, ec);
    }
    for (const auto &[name, path] : studyFiles) {
        if (!keep.study.contains(name))
            removeStep(path, ec);
    }
}

} // namespace
