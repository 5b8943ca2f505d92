#include "storage_internal.h"

#include "core/errors.h"
#include "core/files.h"
#include "storage_recovery.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <boost/json/monotonic_resource.hpp>

#include <algorithm>
#include <string>

// A save on its worker: the records around the pages checked, the pages and
// study chunks that changed written to files of their own, the manifest
// written into its slot, and what no manifest names any more cleaned up.
namespace storage {

StepHook &stepHook()
{
    static StepHook hook;
    return hook;
}

// The steps of the save running on this thread so far.
thread_local int saveSteps = 0;

// Tells the hook of the next step of a save that changes the library folder.
using Step = SaveStep;
void step(Step kind, const QString &path)
{
    ++saveSteps;
    if (const StepHook &hook = stepHook())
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

namespace {
// The files written so far by the save running on this thread, when it counts them.
thread_local WorkCount *savedFiles = nullptr;
} // namespace

void writeStep(const QString &path, const QByteArray &bytes)
{
    step(Step::writeFile, path);
    core::files::writeAtomic(path, bytes);
    if (savedFiles)
        ++savedFiles->done;
}

void removeStep(const fs::path &path, std::error_code &ec)
{
    step(Step::removeFile, QString::fromStdU16String(path.u16string()));
    fs::remove(path, ec);
}

std::shared_ptr<const SlotManifest> slotManifest(QByteArray bytes, int version,
                                                                   const QHash<QString, QString> &files,
                                                                   QSet<QString> studyNames)
{
    auto out = std::make_shared<SlotManifest>();
    out->bytes = std::move(bytes);
    out->version = version;
    auto block = std::make_shared<BookBlock>();
    for (const QString &name : files)
        block->files.insert(name);
    out->books.push_back(std::move(block));
    auto study = std::make_shared<study::ListFile>();
    study->names = std::move(studyNames);
    out->study.push_back(std::move(study));
    return out;
}

namespace {

// The records around the pages: checked and put in their stored form, or
// taken from the last check when they are the same.
std::shared_ptr<const CheckedRecords> checkRecords(const SaveInput &in)
{
    using Records = CheckedRecords;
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

void storedPageText(const NotePage &page, std::string &out)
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


} // namespace

namespace {

using Block = BookBlock;

// The study records: every chunk whose file is not known yet is checked and
// encoded before anything is written; the chunks so encoded are returned and
// noted in `out` with the study section that names every chunk.
std::vector<study::Encoded> encodeStudy(const SaveInput &in, SaveResult &out)
{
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
    return encoded;
}

// Writes the changed study chunks, their texts first, then the list files
// naming them. Chunk and text files are named by their content, so one that
// either manifest names is there already.
void writeStudyFiles(const SaveInput &in, const SaveResult &out,
                     const std::vector<study::Encoded> &encoded)
{
    if (encoded.empty() && (!out.section || out.section == in.section))
        return;
    QSet<QString> written;
    const auto known = [&](const QString &name) {
        for (const auto &manifest : in.manifests)
            if (manifest && study::names(manifest->study, name))
                return true;
        return written.contains(name);
    };
    const QString folder = in.directory + QStringLiteral("/study/");
    makeFolder(folder);
    const auto put = [&](const QString &name, std::string_view bytes) {
        if (known(name))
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

// Page files: every page that no page file is known to hold is checked and
// put in its stored form, one at a time into memory kept from page to page,
// and gets a new file when that text differs from its file. (A page that
// fails its check fails the save; files written before it are named by no
// manifest and go at a later clean-up.) A notebook handed in with the same
// map and page list as a manifest of either slot has takes that manifest's
// part as it is: the files it names are on disk. Any other part names a file
// handed in unchecked only when a manifest on disk names it; the page is
// checked otherwise.
class PageWriter {
public:
    PageWriter(const SaveInput &in, SaveResult &out)
        : _in(in), _out(out), _given(in.newNames.cbegin(), in.newNames.cend()),
          _pages(pagesDir(in.directory) + QLatin1Char('/'))
    {
        for (const auto &manifest : in.manifests)
            if (manifest)
                for (const std::shared_ptr<const Block> &block : manifest->books) {
                    if (block->refs)
                        _lastBlocks.insert(block->refs.get(), block);
                    _blocksOf[block->book].push_back(block.get());
                    _allBlocks.push_back(block.get());
                }
    }

    // Each notebook's part of the manifest, in order.
    std::vector<std::shared_ptr<const Block>> write()
    {
        makeFolder(_pages);
        const CheckedRecords::Stored &stored = *_out.records->stored;
        std::vector<std::shared_ptr<const Block>> blocks;
        blocks.reserve(_in.books.size());
        for (size_t b = 0; b < _in.books.size(); ++b) {
            const SaveBook &book = _in.books[b];
            const json::Object &map = stored.bookMaps[b];
            if (const auto last = _lastBlocks.constFind(book.pages.get());
                last != _lastBlocks.constEnd() && study::sameJson((*last)->map, map))
                blocks.push_back(*last);
            else
                blocks.push_back(writeBook(book, map));
        }
        return blocks;
    }

private:
    // Whether a manifest on disk names the page file (the notebook's own parts asked first).
    bool onDisk(const QString &book, const QString &name) const
    {
        const auto holds = [&](const Block *block) { return block->files.contains(name); };
        const auto it = _blocksOf.constFind(book);
        return (it != _blocksOf.constEnd() && std::any_of(it->begin(), it->end(), holds)) ||
               std::any_of(_allBlocks.begin(), _allBlocks.end(), holds);
    }

    // A fresh name for a page: the one given out with it when it was to be
    // checked, else one made here that no manifest and no other page of this
    // save holds.
    QString freshName(const SavePage &page) const
    {
        if (page.check)
            return _in.newNames.value(page.id);
        QString name;
        int n = 0;
        do
            name = _in.nameStem + QString::number(n++) + QStringLiteral(".json");
        while (_named.contains(name) || _given.contains(name) || onDisk(QString(), name));
        return name;
    }

    // The file that holds the page: its own when that holds its stored
    // text, else one written now.
    QString checkPage(const SavePage &page)
    {
        QString name = page.file;
        _pageText.clear();
        storedPageText(*page.copy, _pageText);
        const QByteArray text = QByteArray::fromRawData(_pageText.data(), qsizetype(_pageText.size()));
        const auto holds = [&](const QString &file) {
            return isPageName(file) && fileHolds(_pages + file, text);
        };
        if (!holds(name)) {
            const QString before = _in.checkedBefore.value(page.id);
            if (page.check && holds(before)) {
                name = before;
            } else {
                name = freshName(page);
                if (!isPageName(name))
                    throw FormatError(kBadReference);
                writeStep(_pages + name, text);
            }
        }
        _out.checked.insert(page.id, {page.copy, name});
        if (!page.check)
            _out.rechecked.insert(page.id);
        return name;
    }

    std::shared_ptr<const Block> writeBook(const SaveBook &book, const json::Object &map)
    {
        auto block = std::make_shared<Block>();
        if (const json::Value *id = map.if_contains("id"); id && id->is_string())
            block->book = json::qstr(id->get_string());
        bool encodedAny = false;
        _refs.clear();
        for (const SavePage &page : *book.pages) {
            QString name = page.file;
            if (!page.check && !isPageName(name))
                throw FormatError(kBadReference);
            if (page.check || !onDisk(block->book, name)) {
                encodedAny = true;
                name = checkPage(page);
            }
            _named.insert(name);
            block->files.insert(name);
            if (!_refs.empty())
                _refs += ',';
            _refs.append("{\"id\":").append(json::write(json::val(page.id)));
            _refs.append(",\"file\":").append(json::write(json::val(name))).append("}");
        }
        block->refs = encodedAny ? nullptr : book.pages;
        block->map = map;
        block->text = bookText(map, _refs);
        return block;
    }

    const SaveInput &_in;
    SaveResult &_out;
    QHash<const void *, std::shared_ptr<const Block>> _lastBlocks;
    QHash<QString, std::vector<const Block *>> _blocksOf; // by notebook id
    std::vector<const Block *> _allBlocks;
    QSet<QString> _named; // the names the new parts give so far
    QSet<QString> _given;
    const QString _pages;
    std::string _pageText;
    std::string _refs;
};

// The manifest's text: its notebooks' parts, the records around them and the study section.
std::string manifestText(qint64 sequence, const std::vector<std::shared_ptr<const Block>> &blocks,
                         const std::string &restText, const study::Section *section)
{
    std::string manifest = std::string("{\"storageVersion\":") + (section ? "4" : "2") +
                           ",\"sequence\":" + std::to_string(sequence) + ",\"library\":{\"notebooks\":[";
    size_t size = manifest.size() + restText.size() + (section ? section->text.size() : 0) + 32;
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
    if (section)
        manifest.append(",\"study\":").append(section->text);
    manifest += "}";
    return manifest;
}

} // namespace

SaveResult saveSync(const SaveInput &in)
{
    SaveResult out;
    saveSteps = 0;
    savedFiles = in.progress.get();
    struct Counted {
        ~Counted() { savedFiles = nullptr; }
    } counted;

    // The notebooks, folders, groups and settings around the pages, with every id.
    out.records = checkRecords(in);
    const std::vector<study::Encoded> encoded = encodeStudy(in, out);
    const bool rewriteOther = in.rewriteOther && out.section;
    if (in.progress) {
        // The files it may write: pages to check, study chunks with their texts and lists, manifests.
        int files = int(in.toCheck.size()) + (rewriteOther ? 2 : 1);
        for (const study::Encoded &e : encoded)
            files += 1 + int(e.texts.size());
        if (out.section && out.section != in.section)
            files += int(out.section->lists.size());
        in.progress->total = files;
    }
    std::vector<std::shared_ptr<const Block>> blocks = PageWriter(in, out).write();
    // The study files after the pages: a save that cannot write its pages writes nothing.
    writeStudyFiles(in, out, encoded);

    // The manifest, into the other slot.
    if (!in.keptName.isEmpty())
        storage_recovery::setAsideManifest(in.directory, in.slot, in.keptName);
    const auto writeManifest = [&](int slot, qint64 sequence) {
        const std::string text = manifestText(sequence, blocks, out.records->stored->restText, out.section.get());
        auto written = std::make_shared<SlotManifest>();
        written->bytes = QByteArray(text.data(), qsizetype(text.size()));
        written->version = out.section ? 4 : 2;
        writeStep(in.directory + QLatin1Char('/') + manifestName(slot), written->bytes);
        written->books = blocks;
        if (out.section)
            written->study = out.section->lists;
        return written;
    };
    out.written = writeManifest(in.slot, in.sequence);
    // A library whose study records go to files of their own for the first
    // time: the manifest the other slot holds still has them inline, and the
    // versions before study files would open it as the newest library they
    // can read, without this save's changes. It is written again too.
    if (rewriteOther)
        out.rewritten = writeManifest(1 - in.slot, in.sequence + 1);

    SlotManifests after = in.manifests;
    after[size_t(in.slot)] = out.written;
    if (out.rewritten)
        after[size_t(1 - in.slot)] = out.rewritten;
    out.cleaned = storage_recovery::cleanUpAfterSave(in.directory, in.manifests, after, in.slot,
                                                     in.sweep || bool(out.rewritten));
    return out;
}

} // namespace storage
