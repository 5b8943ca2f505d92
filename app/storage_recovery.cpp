#include "storage_recovery.h"

#include "core/clock.h"
#include "core/date_time.h"
#include "core/files.h"
#include "core/json_read.h"
#include "storage_internal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLockFile>
#include <QSet>
#include <QSysInfo>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

const QString LibraryInUseError::sentence = QStringLiteral(
    "Esta biblioteca ya está abierta en otra ventana de Velora. Sigue en esa ventana: esta no guardará nada.");

namespace {
QString openSentence(LibraryOpenError::Reason reason, const QString &folder)
{
    const QString shown = QDir::toNativeSeparators(folder);
    switch (reason) {
    case LibraryOpenError::Reason::noRights:
        return QStringLiteral("Velora no tiene permiso para escribir en la carpeta de tu biblioteca (%1). Revisa los "
                              "permisos de esa carpeta y vuelve a intentar.")
            .arg(shown);
    case LibraryOpenError::Reason::missingDisk:
        return QStringLiteral("No se encuentra la carpeta de tu biblioteca (%1). Si está en un disco externo o en una "
                              "carpeta de red, conéctalo y vuelve a intentar.")
            .arg(shown);
    case LibraryOpenError::Reason::newerFormat:
        break;
    }
    return QStringLiteral("La biblioteca de %1 se guardó con una versión más nueva de Velora. Actualiza Velora para "
                          "abrirla; no se cambió nada.")
        .arg(shown);
}

QString lockedSentence(const QString &host, const QDateTime &since)
{
    const QString when = since.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    if (host.isEmpty())
        return QStringLiteral("Esta biblioteca está abierta en otro equipo desde el %1, o Velora se cerró allí sin "
                              "soltarla. Si ya no la usas en ese equipo, puedes abrirla aquí.")
            .arg(when);
    return QStringLiteral("Esta biblioteca está abierta en el equipo «%1» desde el %2, o Velora se cerró allí sin "
                          "soltarla. Si ya no la usas en ese equipo, puedes abrirla aquí.")
        .arg(host, when);
}
} // namespace

LibraryOpenError::LibraryOpenError(Reason reason, const QString &folder)
    : FormatError(openSentence(reason, folder)), _reason(reason)
{
}

LibraryLockedElsewhereError::LibraryLockedElsewhereError(const QString &host, const QDateTime &since)
    : FormatError(lockedSentence(host, since)), _host(host), _since(since)
{
}

namespace storage_recovery {

using namespace storage;

// ---- the lock ----------------------------------------------------------------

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

// The computer this program runs on, as lock files name it.
QString thisComputer() { return QSysInfo::machineHostName(); }

// Whether a path is there; one this program may not look at counts as there
// (its rights are what stops it).
bool there(const QString &path)
{
    std::error_code ec;
    const fs::file_status status = fs::status(fsPath(path), ec);
    if (ec)
        return ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory;
    return status.type() != fs::file_type::not_found;
}

// Whether a folder that exists lets this program add files to it.
bool writable(const QString &folder)
{
    return QFileInfo(folder).isWritable();
}

// The reason a lock could not be taken, from what its file says of its owner.
[[noreturn]] void lockedBy(QLockFile &file, const QString &path)
{
    qint64 pid = 0;
    QString host, app;
    if (file.getLockInfo(&pid, &host, &app) && (host.isEmpty() || host == thisComputer()))
        throw LibraryInUseError(); // a program of this computer that runs (one that ended would be stale)
    throw LibraryLockedElsewhereError(host, QFileInfo(path).lastModified());
}

} // namespace

bool takeLock(const QString &directory)
{
    const QString path = lockPathOf(directory);
    HeldLock &held = heldLocks()[path];
    const bool fresh = !held.file;
    if (fresh) {
        try {
            const QString parent = QFileInfo(path).absolutePath();
            // A folder whose own folder is not there either is on a disk (or a
            // network folder) that is not connected: nothing is made in its place.
            if (!there(parent) && !there(QFileInfo(parent).absolutePath()))
                throw LibraryOpenError(LibraryOpenError::Reason::missingDisk, directory);
            std::error_code ec;
            fs::create_directories(fsPath(parent), ec);
            if (ec == std::errc::permission_denied || ec == std::errc::read_only_file_system ||
                (!ec && (!writable(parent) || (QFileInfo::exists(directory) && !writable(directory)))))
                throw LibraryOpenError(LibraryOpenError::Reason::noRights, directory);
            if (ec)
                throw IoError(QStringLiteral("No se pudo crear %1: %2").arg(parent, QString::fromStdString(ec.message())));
            auto file = std::make_shared<QLockFile>(path);
            // Only a lock whose program is gone is stale, however old it is.
            file->setStaleLockTime(0);
            if (!file->tryLock(0)) {
                if (file->error() == QLockFile::LockFailedError)
                    lockedBy(*file, path);
                if (file->error() == QLockFile::PermissionError)
                    throw LibraryOpenError(LibraryOpenError::Reason::noRights, directory);
                throw IoError(QStringLiteral("No se pudo bloquear %1").arg(path));
            }
            held.file = std::move(file);
        } catch (...) {
            heldLocks().remove(path);
            throw;
        }
    }
    ++held.users;
    return fresh;
}

void takeOverLock(const QString &directory)
{
    const QString path = lockPathOf(directory);
    if (heldLocks().value(path).file)
        return; // this program holds it
    QLockFile file(path);
    qint64 pid = 0;
    QString host, app;
    // A lock of this computer goes only when its program has ended (the next
    // load takes it over then); a program of this computer that runs keeps it.
    if (file.getLockInfo(&pid, &host, &app) && (host.isEmpty() || host == thisComputer()))
        return;
    file.removeStaleLockFile();
}

void releaseLock(const QString &directory)
{
    auto it = heldLocks().find(lockPathOf(directory));
    if (it != heldLocks().end() && --it->users <= 0)
        heldLocks().erase(it); // unlocks
}

// ---- the manifest slots ------------------------------------------------------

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

QString keptManifestName(int slot)
{
    return QStringLiteral("manifest-%1-unreadable-%2.json").arg(slot).arg(core::newId());
}

void setAsideManifest(const QString &directory, int slot, const QString &keptName)
{
    const QString target = directory + QLatin1Char('/') + manifestName(slot);
    if (!QFileInfo::exists(target))
        return;
    // Never write over a manifest this store could not read: keep it
    // beside the slots, where the clean-up still respects what it names.
    std::error_code ec;
    step(Step::setAside, target);
    fs::rename(fsPath(target), fsPath(directory + QLatin1Char('/') + keptName), ec);
    if (ec)
        throw IoError(QStringLiteral("No se pudo apartar %1: %2").arg(target, QString::fromStdString(ec.message())));
    core::files::syncFolder(directory);
}

namespace {

// Whether each slot of the library folder holds the manifest `known` has for
// it (no file for none).
bool slotsHold(const QString &directory, const SlotManifests &known)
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

} // namespace

// ---- what a cut-off save leaves ----------------------------------------------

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
        if (!isPageName(name))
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

std::optional<QString> setAsideCutOffPages(const QString &directory)
{
    const QString stamp = core::DateTime::now().toQDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = directory + QStringLiteral("/pages-unsaved-") + stamp;
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = directory + QStringLiteral("/pages-unsaved-") + stamp + QLatin1Char('-') + QString::number(n);
    std::error_code ec;
    fs::rename(fsPath(pagesDir(directory)), fsPath(target), ec);
    if (ec)
        return std::nullopt;
    core::files::syncFolder(directory);
    return target;
}

namespace {

// The file a write cut off before its rename was for: "<file>.<id>.tmp", an
// id of the atomic writer ("<digits>-<digits>"); empty for any other name.
QString temporaryFor(QStringView name)
{
    if (!name.endsWith(u".tmp"))
        return QString();
    const QStringView stem = name.chopped(4);
    const qsizetype dot = stem.lastIndexOf(u'.');
    if (dot <= 0)
        return QString();
    const QStringView id = stem.mid(dot + 1);
    const qsizetype dash = id.indexOf(u'-');
    if (dash <= 0 || !isDigits(id.left(dash)) || !isDigits(id.mid(dash + 1)))
        return QString();
    return stem.left(dot).toString();
}

void removeTemporariesIn(const QString &folder, bool (*forFile)(QStringView))
{
    std::error_code ec;
    for (fs::directory_iterator it(fsPath(folder), ec), end; !ec && it != end; it.increment(ec)) {
        const QString target = temporaryFor(QString::fromStdU16String(it->path().filename().u16string()));
        std::error_code type;
        if (!target.isEmpty() && forFile(target) && it->symlink_status(type).type() == fs::file_type::regular)
            fs::remove(it->path(), type);
    }
}

bool isManifestName(QStringView name) { return name == manifestName(0) || name == manifestName(1); }
bool isStudyFileName(QStringView name)
{
    return study::isChunkName(name) || study::isTextName(name) || study::isListName(name);
}

} // namespace

void removeTemporaries(const QString &directory, bool pagesToo)
{
    removeTemporariesIn(directory, &isManifestName);
    removeTemporariesIn(directory + QStringLiteral("/study"), &isStudyFileName);
    if (pagesToo)
        removeTemporariesIn(pagesDir(directory), [](QStringView name) { return isPageName(name); });
}

std::vector<storage::KeptManifest> keptManifests(const QString &directory)
{
    std::vector<KeptManifest> out;
    std::error_code ec;
    for (fs::directory_iterator it(fsPath(directory), ec), end; !ec && it != end; it.increment(ec)) {
        KeptManifest kept;
        kept.name = QString::fromStdU16String(it->path().filename().u16string());
        if (!isKeptManifestName(kept.name))
            continue;
        const QString path = directory + QLatin1Char('/') + kept.name;
        kept.written = QFileInfo(path).lastModified();
        try {
            const json::Value doc = json::parse(core::files::readAll(path));
            const json::Object &manifest = objectOr(&doc, kBadManifest);
            const json::Value *sequence = json_read::find(manifest, "sequence");
            if (const std::optional<std::int64_t> n = sequence ? json_read::asInt(*sequence) : std::nullopt; n && *n >= 0)
                kept.sequence = *n;
            kept.readable = storageVersionOf(manifest).has_value() && kept.sequence >= 0;
        } catch (...) {
            kept.readable = false;
        }
        out.push_back(std::move(kept));
    }
    return out;
}

namespace {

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
std::vector<const Block *> knownParts(const SlotManifests &known, Parts SlotManifest::*parts,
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
void removeReplaced(const QString &directory, const std::shared_ptr<const SlotManifest> &replaced,
                    const SlotManifests &known)
{
    using Block = BookBlock;
    using SlotManifest = SlotManifest;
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
                           const QSet<QString> *presentStudy, const SlotManifests &known)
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
                if (!isPageName(name))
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
            if (isPageName(name))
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
void removeUnusedPages(const QString &directory, const SlotManifests &known, bool study)
{
    // What "pages" and "study" hold: every entry's name, and the regular files of the store.
    QSet<QString> presentPages;
    QSet<QString> presentStudy;
    std::vector<std::pair<QString, fs::path>> pageFiles;
    std::vector<std::pair<QString, fs::path>> studyFiles;
    if (!listFiles(pagesDir(directory), &isPageName, presentPages, pageFiles))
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

bool cleanUpAfterSave(const QString &directory, const storage::SlotManifests &before, const storage::SlotManifests &after,
                      int slot, bool sweep)
{
    try {
        // Both slots are read back: the files are removed after what names
        // them on disk, not after what this store last wrote there.
        const bool asKnown = slotsHold(directory, after);
        if (!asKnown || sweep || keepsAManifest(directory)) {
            // A study file loses its last reference only when the manifest this
            // one replaced named other study files.
            const bool studySame =
                asKnown && before[size_t(slot)] && before[size_t(slot)]->study == after[size_t(slot)]->study;
            removeUnusedPages(directory, after, !studySame);
        } else {
            removeReplaced(directory, before[size_t(slot)], after);
        }
        return true;
    } catch (...) {
        // The save is done; unused files go at a later clean-up.
        return false;
    }
}

} // namespace storage_recovery
