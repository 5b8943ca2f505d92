/*
 * Builds notebook, material and backup packages from the library's data and writes each as one
 * binary file. A public writer first copies all it needs into a ManifestPlan on the calling
 * thread, while Assets replaces picture paths with "asset:aN" references; plan and picture list
 * then go through write() to a worker. There encodeManifest turns the plan into gzipped JSON and
 * writeContainer puts it in the file, followed by the pictures. The number N links the two halves:
 * it stands in the manifest and in the picture's entry name, so the picture list must keep its
 * order. Content over a size limit throws FormatError, file trouble throws IoError.
 */
#include "share_package.h"

#include "core/files.h"
#include "core/json_read.h"
#include "core/worker.h"
#include "package_gzip.h"
#include "share_package_internal.h"
#include "study_repository.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QHash>
#include <QSet>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <deque>
#include <exception>

using json::Array;
using json::Object;
using json::Value;
using json_read::find;

// ---- the package -------------------------------------------------------------

QString VeloraPackage::title() const
{
    switch (kind) {
    case PackageKind::backup:
        return QStringLiteral("Copia de seguridad");
    case PackageKind::material: {
        // Only the first study set names the package; an empty list or a first element that is no
        // object falls through to the fixed text.
        const Object *set = studySets.empty() ? nullptr : studySets.front().if_object();
        if (set) {
            // A string under "bookTitle" wins over "groupTitle", even when it is empty.
            if (const Value *v = find(*set, "bookTitle"); v && v->is_string())
                return json::qstr(v->get_string());
            if (const Value *v = find(*set, "groupTitle"); v && v->is_string())
                return json::qstr(v->get_string());
        }
        return QStringLiteral("Material");
    }
    case PackageKind::notebook:
        break;
    }
    return notebooks.empty() ? QString() : notebooks.front()->title;
}

// Adds n to the entry with the same kind and reason, or appends one, so the list holds at most one
// entry per pair: two calls with 2 and 3 for the same pair give one entry with the count 5.
void leaveOut(std::vector<LeftOut> &list, RecordKind kind, LeftOutReason reason, int n)
{
    // A zero or negative count adds no entry, so callers can pass a count without testing it
    // first.
    if (n <= 0)
        return;
    for (LeftOut &l : list)
        if (l.kind == kind && l.reason == reason) {
            l.count += n;
            return;
        }
    list.push_back(LeftOut{kind, reason, n});
}

int VeloraPackage::pageCount() const
{
    int n = 0;
    for (const NotebookPtr &nb : notebooks)
        n += int(nb->pages.size());
    return n;
}

namespace share_package {

QString tooLargeText() { return QStringLiteral("El archivo es demasiado grande."); }
QString notVeloraText() { return QStringLiteral("Este archivo no es de Velora."); }
QString newerVersionText()
{
    return QStringLiteral("Actualiza Velora para abrir este archivo: se creó con una versión más nueva.");
}
QString damagedText() { return QStringLiteral("El archivo de Velora está dañado o incompleto."); }

namespace {
// Indexed by the integer value of PackageKind, so the order here must follow the enum. A new kind
// needs a name here and a higher bound in kindFromName. The names are stored in the manifest's
// "kind".
const char *const kKindNames[] = {"notebook", "material", "backup"};
} // namespace

QString kindName(PackageKind kind) { return QLatin1String(kKindNames[int(kind)]); }

// Compares exactly, case included; an unknown name gives nullopt, which leaves the decision to the
// caller.
std::optional<PackageKind> kindFromName(QStringView name)
{
    for (int i = 0; i < 3; ++i)
        if (name == QLatin1String(kKindNames[i]))
            return PackageKind(i);
    return std::nullopt;
}

// Gives "" for null or for a value that is not a string. Blanks are trimmed before the cut, so
// leading ones do not use up the 60 code units.
QString _cleanName(const Value *value)
{
    if (!value || !value->is_string())
        return QString();
    return json::qstr(value->get_string()).trimmed().left(60);
}

// ---- writing -----------------------------------------------------------------

namespace {

const QByteArray kPngSignature("\x89PNG\r\n\x1a\n", 8);

// The pictures of one package being written: each distinct path once, keyed
// "a0", "a1", ... in the order of first reference.
class Assets {
public:
    // The canonical path is empty when the folder does not exist; taken() then refuses every
    // picture.
    Assets() : _root(QFileInfo(core::files::appSupportDir()).canonicalFilePath()) {}

    // Gives the reference for a picture path, or null when there is no path or the file may not be
    // packed. The path is looked up as it is written, so two spellings of one file get two keys. A
    // value that is null or not a string is not counted as missing.
    Value ref(const Value *value)
    {
        if (!value || !value->is_string())
            return nullptr;
        const QString path = json::qstr(value->get_string());
        if (auto it = _keys.constFind(path); it != _keys.constEnd())
            return json::val(QStringLiteral("asset:a") + QString::number(*it));
        // A refused path is remembered, so it counts once however often it is referenced and its
        // file is not examined again.
        if (!_missing.contains(path)) {
            // Once maxImages pictures are taken, further new paths are refused without looking at
            // the file; paths already taken still give their reference.
            const QString file = int(_paths.size()) < maxImages ? taken(path) : QString();
            if (!file.isEmpty()) {
                // The key is the index the file is about to get in _paths, so it must be read
                // before the push_back. The third picture gets 2 and is referenced as "asset:a2".
                _keys.insert(path, int(_paths.size()));
                _paths.push_back(file);
                return json::val(QStringLiteral("asset:a") + QString::number(_paths.size() - 1));
            }
            _missing.insert(path);
        }
        return nullptr;
    }
    Value ref(const Object &o, std::string_view key) { return ref(find(o, key)); }

    const std::vector<QString> &paths() const { return _paths; }
    int missing() const { return int(_missing.size()); }

private:
    // The file a package may hold for a path: a PNG file of at most 16 MiB in
    // the application's own folders (its resolved path), else "".
    QString taken(const QString &path) const
    {
        const QFileInfo info(path);
        // Fewer than 8 bytes cannot hold the PNG signature.
        if (!info.isFile() || info.size() < 8 || info.size() > maxImageBytes)
            return QString();
        // Links and ".." are resolved before the folder test, so what counts is where the file
        // really lies. The added slash keeps out a sibling folder whose name merely begins with
        // the root's name.
        const QString canonical = info.canonicalFilePath();
        if (_root.isEmpty() || !canonical.startsWith(_root + QLatin1Char('/')))
            return QString();
        QFile f(canonical);
        return f.open(QIODevice::ReadOnly) && f.read(8) == kPngSignature ? canonical : QString();
    }

    QString _root;
    std::vector<QString> _paths;
    QHash<QString, int> _keys;
    QSet<QString> _missing;
};

// A notebook to be written by the worker: a copy made on the UI thread, as
// the package holds it (each page's picture as its reference, no recordings,
// and "folderId" null where it goes to the top level).
struct BookPlan {
    NotebookPtr copy;
};

// The manifest as handed to the worker: the header, the notebooks, and the
// keys that follow them.
struct ManifestPlan {
    Object header;
    bool hasNotebooks = false;
    std::vector<BookPlan> books;
    Object rest;
};

// These keys come first in the manifest, and encodeManifest relies on there being at least one: it
// writes the opening brace with the first of them.
Object header(PackageKind kind, const QString &sender)
{
    Object o;
    o["format"] = "velora-package";
    o["version"] = version;
    o["kind"] = json::val(kindName(kind));
    o["createdAt"] = json::val(core::DateTime::now().toIso());
    const Value name = json::val(sender);
    o["from"] = json::val(_cleanName(&name));
    return o;
}

// Works on a clone because recordings, folder and picture paths are overwritten; the library's
// notebook and its pages must stay as they are.
BookPlan planBook(const Notebook &notebook, Assets &assets, bool topLevel)
{
    BookPlan plan;
    plan.copy = notebook.clone();
    plan.copy->recordings.clear();
    if (topLevel)
        plan.copy->folderId.reset();
    for (const NotePagePtr &page : plan.copy->pages) {
        const Value path = page->pdfImage ? json::val(*page->pdfImage) : Value(nullptr);
        const Value ref = assets.ref(&path);
        // A picture that was refused leaves the page with none, so no local path gets into the
        // package.
        page->pdfImage = ref.is_string() ? std::optional<QString>(json::qstr(ref.get_string())) : std::nullopt;
    }
    return plan;
}

using PageMap = QHash<QString, const NotePage *>;

// Whether a page slot (or one of its language variants) still describes the
// page as it is: its stored signature is the page's for its source text.
bool describes(const Object &slot, const NotePage &page)
{
    const Value *bundle = find(slot, "bundle");
    const Value *source = find(slot, "source");
    if (!bundle || !bundle->is_object() || !source || !source->is_object())
        return false;
    const Value *text = find(source->get_object(), "text");
    const Value *signature = find(slot, "signature");
    return text && text->is_string() && signature && signature->is_string()
        && json::qstr(signature->get_string()) == StudyRepository::signature(page, json::qstr(text->get_string()));
}

// A page slot as a package carries it: every field as stored, its source's
// picture (and each variant's) as a reference, each variant marked "current"
// when it still describes the page.
Object slotCopy(const Object &slot, const NotePage &page, Assets &assets)
{
    Object copy = slot;
    if (Value *source = copy.if_contains("source"); source && source->is_object())
        source->get_object()["pdfImage"] = assets.ref(source->get_object(), "pdfImage");
    if (Value *variants = copy.if_contains("variants"); variants && variants->is_object())
        for (auto &kv : variants->get_object())
            if (Object *variant = kv.value().if_object()) {
                const bool current = describes(*variant, page);
                *variant = slotCopy(*variant, page, assets);
                (*variant)["current"] = current;
            }
    return copy;
}

// The page slots of the given pages: those that still describe their page,
// and (for a backup) those that no longer do, kept as they are.
struct PageSlots {
    Object current;
    Object outdated;
};
// Sorts the slots of the given pages by describes(). An outdated slot that is not wanted is never
// copied, so its pictures take no key and do not count as missing.
PageSlots studyPagesOf(const Library &library, const std::vector<const NotePage *> &pages, Assets &assets,
                       bool withOutdated)
{
    PageSlots out;
    for (const NotePage *page : pages) {
        const Value *slot = find(library.studyPages, json::str(page->id));
        const Object *o = slot ? slot->if_object() : nullptr;
        if (!o)
            continue;
        if (describes(*o, *page))
            out.current[json::str(page->id)] = slotCopy(*o, *page, assets);
        else if (withOutdated)
            out.outdated[json::str(page->id)] = slotCopy(*o, *page, assets);
    }
    return out;
}

// A copy of a study set whose sources carry picture references, marked
// "current" where they still describe the page as it is.
Object materialJson(const Object &set, const PageMap &pages, Assets &assets)
{
    Object copy = set; // a deep copy
    Value *sources = copy.if_contains("sources");
    if (!sources || !sources->is_array())
        return copy;
    for (Value &s : sources->get_array()) {
        Object *source = s.if_object();
        if (!source)
            continue;
        const Value *id = find(*source, "id");
        const NotePage *page = id && id->is_string() ? pages.value(json::qstr(id->get_string())) : nullptr;
        // "textBeforeVisual" is preferred as the text to sign, with "text" used only where that
        // key is absent.
        const Value *text = find(*source, "textBeforeVisual");
        if (!text)
            text = find(*source, "text");
        if (page && text && text->is_string()) {
            // Both tests must hold: the signature must match for the source's text, and the stored
            // "pageText" must equal the page's whole text now.
            const Value *signature = find(*source, "signature");
            const Value *pageText = find(*source, "pageText");
            if (signature && signature->is_string() && pageText && pageText->is_string()
                && json::qstr(signature->get_string()) == StudyRepository::signature(*page, json::qstr(text->get_string()))
                && json::qstr(pageText->get_string()) == page->allText())
                (*source)["current"] = true;
        }
        (*source)["pdfImage"] = assets.ref(*source, "pdfImage");
    }
    return copy;
}

void appendKey(std::string &out, std::string_view key)
{
    out += '"';
    out += key; // the manifest's own keys need no escapes
    out += "\":";
}

// Encodes the manifest into gzip, notebook by notebook, on the worker: the
// gzip member's pieces in order.
std::vector<QByteArray> encodeManifest(ManifestPlan &plan)
{
    package_gzip::Writer gz;
    std::string text;
    text.reserve(1 << 20);
    // The limit is tested before the append, so text that would pass it never reaches the writer.
    // Flushing after each member keeps the buffer down to about one member's text.
    auto flush = [&] {
        if (gz.size() + text.size() > quint64(maxManifestBytes))
            throw FormatError(tooLargeText());
        gz.append(text);
        text.clear();
    };
    // The flag is shared by the calls for the header and the rest, so the brace is written once
    // and every later member starts with a comma.
    auto writeMembers = [&](const Object &o, bool &first) {
        for (const auto &kv : o) {
            text += first ? '{' : ',';
            first = false;
            appendKey(text, kv.key());
            json::writeTo(kv.value(), text);
            flush();
        }
    };

    bool first = true;
    writeMembers(plan.header, first);
    if (plan.hasNotebooks) {
        // The comma needs no test because the header's members have already been written.
        text += ",";
        appendKey(text, "notebooks");
        text += '[';
        // Notebooks are encoded side by side, a few at a time, and taken in
        // order as they are done.
        struct Encoded {
            std::string text;
            std::exception_ptr error;
        };
        // With a pool of its own, the blocking wait below does not depend on a free thread in the
        // global pool. It runs 1 to 4 notebooks at once: 8 cores give 4 threads.
        QThreadPool encoders;
        encoders.setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 1, 4));
        std::deque<QFuture<Encoded>> running;
        // The texts' memory goes round from one notebook to the next: fresh
        // memory is slow to come by.
        std::vector<std::string> spare;
        size_t started = 0;
        for (size_t i = 0; i < plan.books.size(); ++i) {
            // Starts tasks until the pool's limit is reached, so no more than that many encoded
            // texts wait at a time. With 6 notebooks and 4 threads, the first round starts 0 to 3
            // and takes 0, the next starts 4 and takes 1. The queue's front is therefore always
            // notebook i.
            while (started < plan.books.size() && running.size() < size_t(encoders.maxThreadCount())) {
                NotebookPtr book = std::move(plan.books[started++].copy);
                std::string buffer;
                if (!spare.empty()) {
                    buffer = std::move(spare.back());
                    spare.pop_back();
                }
                // The task owns its notebook and buffer and refers to nothing in this function.
                running.push_back(QtConcurrent::run(&encoders, [book = std::move(book), buffer = std::move(buffer)]() mutable {
                    Encoded out;
                    out.text = std::move(buffer);
                    out.text.clear();
                    // An exception travels back with the result and is thrown again on the thread
                    // that assembles the manifest, after the other tasks have finished.
                    try {
                        out.text.reserve(book->likelyTextSize());
                        book->appendJson(out.text);
                    } catch (...) {
                        out.error = std::current_exception();
                    }
                    return out;
                }));
            }
            Encoded done = running.front().takeResult();
            running.pop_front();
            if (done.error) {
                for (QFuture<Encoded> &f : running)
                    f.waitForFinished();
                std::rethrow_exception(done.error);
            }
            if (i)
                text += ',';
            // The pending bracket or comma must go out first, because the notebook's text is
            // appended to the writer directly and would otherwise land ahead of it.
            flush();
            // The notebook bypasses flush(), so the same limit is tested here.
            if (gz.size() + done.text.size() > quint64(maxManifestBytes)) {
                for (QFuture<Encoded> &f : running)
                    f.waitForFinished();
                throw FormatError(tooLargeText());
            }
            gz.append(done.text);
            spare.push_back(std::move(done.text));
        }
        text += ']';
    }
    writeMembers(plan.rest, first);
    text += '}';
    flush();
    return gz.finish();
}

// Writes the lowest bytes of the value, highest first: 300 in 2 bytes becomes 0x01 0x2C. Bits
// above the given width are dropped, so the value must fit.
void putBe(QByteArray &out, quint64 value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

// An entry is a 2-byte name length, the name, a 4-byte data length and then the data. That makes 6
// bytes besides name and data, the 6 that writeContainer counts.
QByteArray entryHeader(const QByteArray &name, qint64 length)
{
    QByteArray h;
    h.reserve(name.size() + 6);
    putBe(h, quint64(name.size()), 2);
    h.append(name);
    putBe(h, quint64(length), 4);
    return h;
}

[[noreturn]] void writeFailed(const QFile &file)
{
    throw IoError(QStringLiteral("No se pudo escribir %1: %2").arg(file.fileName(), file.errorString()));
}

void writeAll(QFile &out, const QByteArray &data)
{
    // A short write counts as a failure too.
    if (out.write(data) != data.size())
        writeFailed(out);
}

// Writes the container: magic, manifest, then the pictures in key order.
// Pictures beyond the file's size limit stay out (their references read as
// none) and count as missing.
PackageWriteResult writeContainer(ManifestPlan plan, QString file, std::vector<QString> images, int missing)
{
    // The manifest is encoded in full before the file is opened: its length must stand in front of
    // it, and one that is too large throws without touching an existing file.
    const std::vector<QByteArray> manifest = encodeManifest(plan);
    qint64 manifestSize = 0;
    for (const QByteArray &piece : manifest)
        manifestSize += piece.size();
    const QByteArray manifestName = QByteArrayLiteral("package.json.gz");
    // Magic, entry header and a 15-character name come to 29 bytes on top of the manifest.
    qint64 total = 8 + 6 + manifestName.size() + manifestSize;
    if (total > maxFileBytes)
        throw FormatError(tooLargeText());
    std::vector<qint64> sizes;
    for (size_t i = 0; i < images.size(); ++i) {
        const qint64 size = QFileInfo(images[i]).size();
        // 7 is the length of "asset/a", followed by the digits of the index: picture 12 takes 15
        // bytes plus its size.
        const qint64 entry = 6 + 7 + QByteArray::number(qulonglong(i)).size() + size;
        // The first picture that does not fit ends the list, even if a later one is smaller, so
        // the remaining indices still match their references. With 10 pictures and no room for
        // index 7, 3 more count as missing and 7 are written.
        if (total + entry > maxFileBytes) {
            missing += int(images.size() - i);
            images.resize(i);
            break;
        }
        total += entry;
        sizes.push_back(size);
    }

    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw IoError(QStringLiteral("No se pudo crear %1: %2").arg(file, out.errorString()));
    writeAll(out, QByteArray(magic, 8));
    writeAll(out, entryHeader(manifestName, manifestSize));
    for (const QByteArray &piece : manifest)
        writeAll(out, piece);
    for (size_t i = 0; i < images.size(); ++i) {
        QFile image(images[i]);
        if (!image.open(QIODevice::ReadOnly))
            throw IoError(QStringLiteral("No se pudo leer %1: %2").arg(images[i], image.errorString()));
        const QByteArray bytes = image.readAll();
        // The file was checked while the plan was made and may have changed since, so size and
        // signature are tested again on the bytes actually read.
        if (bytes.size() > maxImageBytes || !bytes.startsWith(kPngSignature))
            throw IoError(QStringLiteral("La imagen cambió mientras se escribía el paquete: %1").arg(images[i]));
        // The length is that of the bytes just read, so header and data agree even if the file's
        // size has changed since it was measured.
        writeAll(out, entryHeader(QByteArrayLiteral("asset/a") + QByteArray::number(qulonglong(i)), bytes.size()));
        writeAll(out, bytes);
    }
    // QFile buffers its output, so a full disk may show only at the flush or the close; both are
    // checked before success is reported.
    if (!out.flush())
        writeFailed(out);
    out.close();
    if (out.error() != QFileDevice::NoError)
        writeFailed(out);
    return PackageWriteResult{file, missing};
}

// Paths and count are taken out of the assets before the worker starts, so the worker shares
// nothing with them.
QCoro::Task<PackageWriteResult> write(ManifestPlan plan, const Assets &assets, QString file)
{
    std::vector<QString> images = assets.paths();
    const int missing = assets.missing();
    // Tasks are made before they are awaited: temporaries in an awaited
    // expression are not safe with this compiler.
    QCoro::Task<PackageWriteResult> task = core::onWorker(
        [plan = std::move(plan), file = std::move(file), images = std::move(images), missing]() mutable {
            return writeContainer(std::move(plan), file, std::move(images), missing);
        });
    co_return co_await std::move(task);
}

} // namespace

// The library is read in full before the first co_await; the worker sees only copies, so the
// library may change while the file is written.
QCoro::Task<PackageWriteResult> writeNotebookPackage(const Library &library, const Notebook &notebook, QString file,
                                                     QString sender)
{
    Assets assets;
    ManifestPlan plan;
    PageMap pages;
    std::vector<const NotePage *> pageList;
    for (const NotePagePtr &p : notebook.pages) {
        // Slots and sources are compared with the library's own pages, not with the clones, whose
        // picture paths are replaced by references.
        pages.insert(p->id, p.get());
        pageList.push_back(p.get());
    }
    plan.header = header(PackageKind::notebook, sender);
    plan.hasNotebooks = true;
    // Planned before the study pages and sets, so the notebook's own pictures get the lowest
    // numbers and are the last to fall to the picture or file limit.
    plan.books.push_back(planBook(notebook, assets, true));
    plan.rest["studyPages"] = studyPagesOf(library, pageList, assets, false).current;
    Array sets;
    for (const Value &v : library.studySets) {
        const Object *set = v.if_object();
        const Value *book = set ? find(*set, "bookId") : nullptr;
        // Only sets whose "bookId" is this notebook go along; sets without a string there are left
        // out.
        if (book && book->is_string() && json::qstr(book->get_string()) == notebook.id)
            sets.push_back(materialJson(*set, pages, assets));
    }
    plan.rest["studySets"] = std::move(sets);
    // The connections found between the notebook's pages.
    Object links;
    for (const auto &kv : library.studyLinks) {
        const Object *entry = kv.value().if_object();
        const Value *source = entry ? find(*entry, "sourceId") : nullptr;
        // Chosen by "sourceId" and copied under their original key.
        if (source && source->is_string() && json::qstr(source->get_string()) == notebook.id)
            links[kv.key()] = kv.value();
    }
    plan.rest["studyLinks"] = std::move(links);
    QCoro::Task<PackageWriteResult> task = write(std::move(plan), assets, std::move(file));
    co_return co_await std::move(task);
}

QCoro::Task<PackageWriteResult> writeMaterialPackage(const Object &studySet, QString file, QString sender)
{
    Assets assets;
    ManifestPlan plan;
    plan.header = header(PackageKind::material, sender);
    // The empty page map means no source gets a "current" mark here: there are no pages in this
    // package to compare with. The manifest has no "notebooks" key either.
    plan.rest["studySets"] = Array{materialJson(studySet, PageMap(), assets)};
    QCoro::Task<PackageWriteResult> task = write(std::move(plan), assets, std::move(file));
    co_return co_await std::move(task);
}

QCoro::Task<PackageWriteResult> writeBackupPackage(const Library &library, QString file, QString sender)
{
    Assets assets;
    ManifestPlan plan;
    PageMap pages;
    std::vector<const NotePage *> pageList;
    for (const NotebookPtr &nb : library.notebooks)
        for (const NotePagePtr &p : nb->pages) {
            // Pages of all notebooks are gathered before any set is copied, so a set whose sources
            // lie in several notebooks can have each of them matched.
            pages.insert(p->id, p.get());
            pageList.push_back(p.get());
        }
    plan.header = header(PackageKind::backup, sender);
    plan.hasNotebooks = true;
    // Notebooks keep their folder here, since the folders are written along with them.
    for (const NotebookPtr &nb : library.notebooks)
        plan.books.push_back(planBook(*nb, assets, false));
    Array folders;
    for (const NotebookFolder &f : library.folders)
        folders.push_back(f.toJson());
    plan.rest["folders"] = std::move(folders);
    Array groups;
    for (const StudyGroup &g : library.studyGroups)
        groups.push_back(g.toJson());
    plan.rest["studyGroups"] = std::move(groups);
    // One call fills both groups, so each slot lands in exactly one: current ones under
    // "studyPages", the others under "outdatedStudyPages".
    PageSlots pageSlots = studyPagesOf(library, pageList, assets, true);
    plan.rest["studyPages"] = std::move(pageSlots.current);
    Array sets;
    // Elements that are not objects are skipped; the other sets go along whether or not they
    // belong to a notebook.
    for (const Value &v : library.studySets)
        if (const Object *set = v.if_object())
            sets.push_back(materialJson(*set, pages, assets));
    plan.rest["studySets"] = std::move(sets);
    plan.rest["studyAttempts"] = library.studyAttempts;
    plan.rest["reviewCards"] = library.reviewCards;
    Array days;
    for (const QString &d : library.reviewDays)
        days.push_back(json::val(d));
    plan.rest["reviewDays"] = std::move(days);
    Array plans;
    for (const ExamPlan &e : library.examPlans)
        plans.push_back(e.toJson());
    plan.rest["examPlans"] = std::move(plans);
    // Read by the versions that know them; the others leave them alone.
    plan.rest["outdatedStudyPages"] = std::move(pageSlots.outdated);
    plan.rest["askHistory"] = library.askHistory;
    plan.rest["practiceDrafts"] = library.practiceDrafts;
    plan.rest["studyLinks"] = library.studyLinks;
    QCoro::Task<PackageWriteResult> task = write(std::move(plan), assets, std::move(file));
    co_return co_await std::move(task);
}

} // namespace share_package
