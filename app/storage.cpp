#include "storage.h"

#include "core/clock.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/worker.h"
#include "storage_internal.h"
#include "storage_recovery.h"
#include "storage_study.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTimer>
#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <bit>
#include <latch>
#include <string>

using namespace storage;
using storage_study::sameJson;

namespace {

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

QString FileLibraryStore::setAsideNotice(const QString &folder)
{
    return QStringLiteral("Se encontraron páginas de un guardado que no llegó a terminar. Están a salvo en la carpeta %1.")
        .arg(QDir::toNativeSeparators(folder));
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

void FileLibraryStore::_takeLock()
{
    if (_locked)
        return;
    if (storage_recovery::takeLock(directory))
        _lockTaken = true;
    _locked = true;
}

void FileLibraryStore::_releaseLock()
{
    if (!_locked)
        return;
    _locked = false;
    storage_recovery::releaseLock(directory);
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

QCoro::Task<std::optional<FirstLook>>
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
    const bool recover = std::exchange(_lockTaken, false);
    QCoro::Task<std::shared_ptr<LookRead>> task =
        core::onWorker([folder, exists, recover, minimumPages, shown = std::move(shown)] {
            return std::make_shared<LookRead>(readFirstLook(folder, exists, recover, minimumPages, shown));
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
            QCoro::Task<std::shared_ptr<HeadsRead>> task = readHeads(directory, exists, std::exchange(_lockTaken, false));
            headsRead = co_await task;
        }
        // A manifest of a newer version: whatever the other slot holds, this
        // version writes nothing over a library it cannot read whole.
        if (headsRead->newerFormat[0] || headsRead->newerFormat[1])
            throw LibraryOpenError(LibraryOpenError::Reason::newerFormat, directory);
        _readError = headsRead->failed[0] || headsRead->failed[1];
        _loading = headsRead->newerPagesRead;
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
                _manifests[size_t(slot)] = slotManifest(std::move(head->manifest), head->version, files,
                                                        head->study ? head->study->names : QSet<QString>());
            } else {
                QCoro::Task<ManifestRead> task = assembleRead(head);
                ManifestRead read = co_await task;
                _manifests[size_t(slot)] =
                    slotManifest(std::move(read.manifest), read.version, read.files, read.studyNames);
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
    _loading.reset();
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
        _noteLoaded(headsRead, best->library, best->studyFiles);
        co_return std::move(best->library);
    }
    _setAsidePages.clear();
    if (!existed && storage_recovery::pagesHoldFiles(directory)) {
        if (!storage_recovery::leftByCutOffFirstSave(directory)) {
            existed = true; // files that no save of this store leaves alone: the load fails
        } else if (const std::optional<QString> aside = storage_recovery::setAsideCutOffPages(directory)) {
            // Page files without any manifest: a first save was cut off before
            // its manifest. Nothing names them, so they are kept, untouched,
            // in a folder of their own beside "pages", and the library starts empty.
            _setAsidePages = *aside;
        } else {
            existed = true; // could not set them aside: they must stay in the way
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

void FileLibraryStore::_noteLoaded(const std::shared_ptr<HeadsRead> &heads, const Library &library, bool studyFiles)
{
    _newerKept.reset();
    if (heads)
        for (const KeptManifest &kept : heads->kept)
            if (kept.readable && kept.sequence >= _sequence && (!_newerKept || kept.sequence > _newerKept->sequence))
                _newerKept = kept;
    _conversionDue = false;
    if (!studyFiles)
        for (const storage_study::Field &field : study::fields())
            _conversionDue = _conversionDue || (field.object && !(library.*field.object).empty()) ||
                             (field.array && !(library.*field.array).empty());
}

QCoro::Task<Library> FileLibraryStore::loadKept()
{
    auto self = shared_from_this();
    co_await _queue.acquire();
    TurnGuard turn{_queue};
    failWhenClosed(_closed);
    if (!_loaded || !_newerKept)
        throw IoError(QStringLiteral("No hay otra copia que abrir"));
    const KeptManifest kept = *_newerKept;
    QCoro::Task<ManifestRead> reading = readKept(directory, kept.name);
    ManifestRead read = co_await reading;
    // The manifest the library came from stays in its slot until the save
    // after next writes over it: a copy is kept aside now.
    if (_slot) {
        const QString from = directory + QLatin1Char('/') + manifestName(*_slot);
        const QString to = directory + QLatin1Char('/') + storage_recovery::keptManifestName(*_slot);
        QCoro::Task<bool> keeping = core::onWorker([from, to] {
            core::files::writeAtomic(to, core::files::readAll(from));
            return true;
        });
        co_await keeping;
    }
    _sequence = std::max(_sequence, read.sequence);
    _files = std::move(read.files);
    _study = std::move(read.study);
    _studyTaken = read.studyFiles;
    _studySection.reset();
    _sweepDue = true;
    _newerKept.reset();
    _conversionDue = false;
    _noteLoaded(nullptr, read.library, read.studyFiles);
    _seedEncoded(read.library);
    co_return std::move(read.library);
}

FileLibraryStore::Progress FileLibraryStore::loadProgress() const
{
    if (!_loading)
        return {};
    const int total = _loading->total;
    return {std::min(int(_loading->done), total), total};
}

FileLibraryStore::Progress FileLibraryStore::saveProgress() const
{
    if (!_saving)
        return {};
    const int total = _saving->total;
    return {std::min(int(_saving->done), total), total};
}

void FileLibraryStore::takeOverLock(const QString &directory) { storage_recovery::takeOverLock(directory); }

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

    // Taken now: the records around the pages as text, the study records'
    // chunks, and for each page either the file that holds it (when it is
    // the same as when last loaded or saved) or a copy to be encoded on the
    // worker.
    input->rest = _takeRest(library);
    _takeStudy(library, changedPages != nullptr, changedStudy);
    input->study = _study;
    bool told = false;
    const std::vector<bool> retake = _booksToTake(library, changedPages, told);
    _takeBooks(library, retake, told, *input);

    co_await _queue.acquire();
    TurnGuard turn{_queue};
    co_await _saveBody(*input);
}

QByteArray FileLibraryStore::_takeRest(Library &library)
{
    // The records around the notebooks are encoded again only when they
    // differ from the last save's.
    // The study records go in files of their own (see _takeStudy).
    Lend<std::vector<NotebookPtr>> lent(library.notebooks);
    Lend<json::Object> askHistory(library.askHistory);
    Lend<json::Object> practiceDrafts(library.practiceDrafts);
    Lend<json::Array> studySets(library.studySets);
    Lend<json::Object> studyPages(library.studyPages);
    Lend<json::Object> studyLinks(library.studyLinks);
    Lend<json::Array> studyAttempts(library.studyAttempts);
    Lend<json::Object> reviewCards(library.reviewCards);
    static_assert(study::kFieldCount == 7, "every study record is lent out above");
    if (!_rest || !sameRest(*_rest, library)) {
        json::Object rest = library.toJson();
        rest.stable_erase("notebooks");
        _restText = json::writeBytes(rest);
        _rest = library;
    }
    return _restText;
}

void FileLibraryStore::_takeStudy(const Library &library, bool toldPages, const storage_study::Changes *changedStudy)
{
    // The study records, chunk by chunk: a chunk that holds what it held at
    // the last save keeps its file. A save told which pages changed had no
    // other change since the last one than those and the study records it
    // is told of (the controller tells only then), so the others are not
    // compared again.
    if (!toldPages || !_studyTaken) {
        for (size_t f = 0; f < study::kFieldCount; ++f)
            _study[f] = study::take(study::fields()[f], library, _study[f]);
        _studyTaken = true;
        return;
    }
    if (changedStudy) {
        // Only the records named, and of those only the entries named.
        for (size_t f = 0; f < study::kFieldCount; ++f) {
            if (changedStudy->whole[f])
                _study[f] = study::take(study::fields()[f], library, _study[f]);
            else if (!changedStudy->keys[f].isEmpty())
                _study[f] = study::take(study::fields()[f], library, _study[f], &changedStudy->keys[f]);
        }
    }
    if (!checkToldSaves())
        return;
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

std::vector<bool> FileLibraryStore::_booksToTake(const Library &library, const QSet<QString> *changedPages, bool &told)
{
    // When the caller names the pages that changed since the last save and
    // every notebook holds the same pages as then, a notebook is taken again
    // only when it holds a named page or a page whose file that save had yet
    // to write; the others hand on their page lists as they were. Otherwise
    // every page is compared with its last copy: the work per unchanged page
    // is one lookup and one comparison.
    const size_t bookCount = library.notebooks.size();
    told = changedPages && _books.size() == bookCount;
    for (size_t b = 0; told && b < bookCount; ++b) {
        const std::vector<NotePagePtr> &pages = library.notebooks[b]->pages;
        const BookSnapshot &last = _books[b];
        told = last.book == library.notebooks[b].get() && last.pages.size() == pages.size() &&
               std::equal(pages.begin(), pages.end(), last.pages.begin(),
                          [](const NotePagePtr &p, const NotePage *q) { return p.get() == q; });
    }
    std::vector<bool> retake(bookCount, !told);
    if (!told)
        return retake;
    for (size_t b = 0; b < bookCount; ++b)
        retake[b] = _books[b].pending;
    for (const QString &id : *changedPages) {
        auto it = _encoded.constFind(id);
        if (it != _encoded.constEnd() && (*it)->book < bookCount)
            retake[(*it)->book] = true;
    }
    if (!checkToldSaves())
        return retake;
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
    return retake;
}

void FileLibraryStore::_takeBooks(const Library &library, const std::vector<bool> &retake, bool told, SaveInput &input)
{
    const quint64 pass = ++_savePass;
    const size_t bookCount = library.notebooks.size();
    // The page lists handed to the last save, by notebook: a list taken
    // again that comes out the same is handed on as it was, so that the
    // worker knows its notebook's part of the manifest is the same.
    QHash<const Notebook *, std::shared_ptr<const std::vector<SavePage>>> lastRefs;
    if (!told)
        for (const BookSnapshot &snap : _books)
            if (snap.book && snap.refs && !snap.pending)
                lastRefs.insert(snap.book, snap.refs);
    _books.resize(bookCount);

    qsizetype seen = 0;
    input.books.reserve(bookCount);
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
                    input.toCheck.emplace_back(page->id, entry);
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
        input.books.push_back(SaveBook{snap.recordText, snap.refs});
    }
    // Pages that are gone drop out.
    if (!told && seen != _encoded.size())
        _encoded.removeIf([pass](const auto &it) { return it.value()->pass != pass; });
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
        in.keptName = storage_recovery::keptManifestName(in.slot);
    const std::shared_ptr<const SlotManifest> &other = _manifests[size_t(1 - in.slot)];
    in.rewriteOther = _slotKnown[size_t(1 - in.slot)] && other && other->version == 2;
    in.progress = _saving = std::make_shared<WorkCount>();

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
    struct Counted {
        std::shared_ptr<WorkCount> &saving;
        ~Counted() { saving.reset(); }
    } counted{_saving};
    std::shared_ptr<SaveResult> result = co_await task;

    _sequence = sequence;
    _slot = slot;
    _slotKnown[size_t(slot)] = true;
    std::swap(_manifests[size_t(slot)], result->written);
    if (result->rewritten) {
        _sequence = sequence + 1;
        _slot = 1 - slot;
        _slotKnown[size_t(1 - slot)] = true;
        std::swap(_manifests[size_t(1 - slot)], result->rewritten);
    }
    _conversionDue = false;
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
