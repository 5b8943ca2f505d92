#include "storage_internal.h"

#include "core/errors.h"
#include "core/files.h"
#include "core/json_read.h"
#include "core/worker.h"
#include "storage_recovery.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QtConcurrent/QtConcurrentMap>
#include <qcoro/qcorofuture.h>

#include <boost/json/monotonic_resource.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>

#if defined(Q_OS_UNIX)
#include <sys/mman.h>
#endif

// Reading the library folder: the manifests of both slots, the page files
// they name (in parallel, each once), a first look without the pages' ink,
// and the legacy single-document files.
namespace storage {

bool isDigits(QStringView s)
{
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

bool isPageName(QStringView name)
{
    if (!name.startsWith(u"page-") || !name.endsWith(u".json"))
        return false;
    const QStringView id = name.mid(5, name.size() - 10);
    const qsizetype dash = id.indexOf(u'-');
    return dash > 0 && isDigits(id.left(dash)) && isDigits(id.mid(dash + 1));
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

namespace {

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

} // namespace

PageReadHook &pageReadHook()
{
    static PageReadHook hook;
    return hook;
}

namespace {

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

} // namespace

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

namespace {

// A manifest of a kind that a newer version writes: its "storageVersion" a
// whole number above those this version reads.
struct NewerFormat {};

bool isNewerFormat(const json::Object &manifest)
{
    const json::Value *version = json_read::find(manifest, "storageVersion");
    if (!version || !json_read::isNumber(*version))
        return false;
    const double v = json_read::toDouble(*version);
    return v > 4 && v == std::floor(v);
}

// Reads a manifest of the library folder (a slot's, or one kept aside), on a
// worker, with its study files.
ManifestHead readManifestHead(const QString &directory, const QString &name, study::ReadCache &studyCache)
{
    using json_read::find;
    ManifestHead out;
    out.manifest = core::files::readAll(directory + QLatin1Char('/') + name);
    json::Value doc = json::parse(out.manifest);
    if (!doc.is_object())
        fail(kBadManifest);
    json::Object &manifest = doc.get_object();
    const std::optional<int> version = storageVersionOf(manifest);
    if (!version && isNewerFormat(manifest))
        throw NewerFormat{};
    if (!version)
        fail(kBadManifest);
    out.version = *version;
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
            if (!isPageName(r.file))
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

} // namespace

// Throws the failure of the first page of a manifest that did not read.
void throwFirstPageError(const ManifestHead &head)
{
    for (const PageRead &r : head.pages)
        if (r.error)
            std::rethrow_exception(r.error);
}

namespace {

// The library of a manifest whose pages were read: built around stand-ins,
// which then give their places to the pages. On a worker.
ManifestRead assembleManifest(ManifestHead &head)
{
    throwFirstPageError(head);
    ManifestRead out;
    out.manifest = std::move(head.manifest);
    out.version = head.version;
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

} // namespace

QFuture<void> startPageReads(const QString &directory, const std::shared_ptr<ManifestHead> &head,
                             QHash<QString, QString> readAlready, std::shared_ptr<WorkCount> counted)
{
    if (counted)
        counted->total = int(head->pages.size());
    auto scratch = std::make_shared<ReadScratchPool>();
    const QString pages = pagesDir(directory) + QLatin1Char('/');
    // (The lambda holds the head, whose page list the reads fill.)
    return QtConcurrent::map(head->pages, [pages, scratch, readAlready, head, counted](PageRead &r) {
        if (readAlready.value(r.ref.id) != r.ref.file) {
            if (const PageReadHook &hook = pageReadHook())
                hook(r.ref.id);
            readPage(pages, r, *scratch);
        }
        if (counted)
            ++counted->done;
    });
}

QCoro::Task<void> readPages(QString directory, std::shared_ptr<ManifestHead> head,
                            QHash<QString, QString> readAlready)
{
    QFuture<void> reads = startPageReads(directory, head, std::move(readAlready));
    co_await reads;
}

namespace {

// Reads the manifests of the slots that exist, on a worker, and notes the
// manifests kept aside.
std::shared_ptr<HeadsRead> readManifestHeads(const QString &directory, std::array<bool, 2> exists, bool recover)
{
    auto out = std::make_shared<HeadsRead>();
    out->exists = exists;
    // (The pages' temporary files stay where no manifest names the pages:
    // a first save cut off before its manifest is set aside whole.)
    if (recover)
        storage_recovery::removeTemporaries(directory, exists[0] || exists[1]);
    study::ReadCache studyCache; // study files both slots name are read once
    for (int slot = 0; slot < 2; ++slot) {
        if (!exists[size_t(slot)])
            continue;
        try {
            out->heads[size_t(slot)] =
                std::make_shared<ManifestHead>(readManifestHead(directory, manifestName(slot), studyCache));
        } catch (const NewerFormat &) {
            out->failed[size_t(slot)] = true;
            out->newerFormat[size_t(slot)] = true;
        } catch (...) {
            out->failed[size_t(slot)] = true;
        }
    }
    out->kept = storage_recovery::keptManifests(directory);
    // A kept manifest counts as one this version reads when its study files
    // read and every page file it names is there.
    for (KeptManifest &kept : out->kept) {
        if (!kept.readable)
            continue;
        try {
            const ManifestHead head = readManifestHead(directory, kept.name, studyCache);
            const QString pages = pagesDir(directory) + QLatin1Char('/');
            kept.readable = std::all_of(head.pages.begin(), head.pages.end(),
                                        [&](const PageRead &r) { return QFileInfo::exists(pages + r.ref.file); });
        } catch (...) {
            kept.readable = false;
        }
    }
    if (out->heads[0] && out->heads[1] && out->heads[1]->sequence > out->heads[0]->sequence)
        out->order = {1, 0};
    return out;
}

} // namespace

QCoro::Task<std::shared_ptr<HeadsRead>> readHeads(QString directory, std::array<bool, 2> exists, bool recover)
{
    // (Tasks are made before they are awaited: g++ 12 destroys temporaries
    // of a co_await expression twice.)
    QCoro::Task<std::shared_ptr<HeadsRead>> task = core::onWorker([directory, exists, recover] {
        std::shared_ptr<HeadsRead> out = readManifestHeads(directory, exists, recover);
        if (const std::shared_ptr<ManifestHead> &newer = out->heads[size_t(out->order[0])])
            out->newerPages = startPageReads(directory, newer, {}, out->newerPagesRead);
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

namespace {

// A page file's text up to its strokes, closed as a page without strokes:
// the store writes a page's strokes last. Reads the file's end and its
// beginning up to the strokes, not the strokes (nearly all of a page's
// bytes). None when the file does not end with the strokes or holds none.
std::optional<std::string> pageWithoutStrokes(const QString &path, QByteArray &bytes)
{
    constexpr std::string_view key = "\"strokes\":[";
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw IoError(QStringLiteral("No se pudo leer %1: %2").arg(path, f.errorString()));
    const qint64 size = f.size();
    if (!f.seek(std::max<qint64>(0, size - 64)))
        return std::nullopt;
    const QByteArray tail = f.read(64).trimmed();
    if (!tail.endsWith("]}") || !f.seek(0))
        return std::nullopt;
    // The beginning in growing steps: most pages' fields before their strokes take a few kilobytes.
    qint64 step = 16 << 10;
    bytes.clear();
    for (;;) {
        const qsizetype searchFrom = std::max<qsizetype>(0, bytes.size() - qsizetype(key.size()));
        const QByteArray more = f.read(step);
        if (more.isEmpty())
            return std::nullopt;
        bytes += more;
        const qsizetype at = bytes.indexOf(QByteArrayView(key.data(), qsizetype(key.size())), searchFrom);
        if (at >= 0) {
            std::string head(bytes.constData(), size_t(at) + key.size());
            head += "]}";
            return head;
        }
        step *= 2;
    }
}

} // namespace

LookRead readFirstLook(const QString &directory, std::array<bool, 2> exists, bool recover, int minimumPages,
                       const std::function<QStringList(const Library &)> &shown)
{
    LookRead out;
    std::shared_ptr<HeadsRead> heads = readManifestHeads(directory, exists, recover);
    const int slot = heads->order[0];
    std::shared_ptr<ManifestHead> newer = heads->heads[size_t(slot)];
    if (heads->failed[0] || heads->failed[1] || !newer || newer->pages.size() < size_t(std::max(0, minimumPages))) {
        // load() tells what these hold.
        if (newer)
            heads->newerPages = startPageReads(directory, newer, {}, heads->newerPagesRead);
        out.heads = std::move(heads);
        return out;
    }
    ManifestHead &head = *newer;
    const QString pages = pagesDir(directory) + QLatin1Char('/');
    try {
        QByteArray bytes;
        for (PageRead &r : head.pages) {
            const std::optional<std::string> text = pageWithoutStrokes(pages + r.ref.file, bytes);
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
        out.look = FirstLook{std::move(read.library), read.sequence, slot};
    } catch (...) {
        out.look.reset();
    }
    return out;
}

QCoro::Task<ManifestRead> readKept(QString directory, QString name)
{
    QCoro::Task<std::shared_ptr<ManifestHead>> reading = core::onWorker([directory, name] {
        study::ReadCache studyCache;
        return std::make_shared<ManifestHead>(readManifestHead(directory, name, studyCache));
    });
    std::shared_ptr<ManifestHead> head = co_await reading;
    QCoro::Task<void> pages = readPages(directory, head, {});
    co_await pages;
    QCoro::Task<ManifestRead> assembling = assembleRead(head);
    co_return co_await assembling;
}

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

} // namespace storage
