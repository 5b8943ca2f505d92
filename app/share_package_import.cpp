/*
 * Turns a received package into additions to the library, in two steps. Planning reads the library
 * and the package, gives each arriving notebook, page, group and study set the id it will have
 * here, and collects the new records in lists. Applying then adds those lists to the library, and
 * undoing takes them out again. The id maps tie the planning steps together: the notebook step
 * fills them first, and groups, study sets, links, drafts and histories look their references up
 * there. A preview stops after planning, while a real import first copies the pictures on a
 * worker, then applies, saves, and rolls back if the save reports an error.
 */
#include "share_package.h"

#include "controller.h"
#include "core/json_read.h"
#include "core/worker.h"
#include "file_removal.h"
#include "study/study_validation.h"
#include "study_repository.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <unordered_set>

using json::Array;
using json::Object;
using json::Value;
using json_read::find;

namespace share_package {

namespace {

// A study set whose "activity" is not exactly one of these texts is turned down by material().
const char *const kLabels[] = {"Resumen", "Quiz", "Tarjetas", "Mapa mental", "Glosario"};

QString nowIso() { return core::DateTime::now().toIso(); }

// A missing key and a value that is not text both give nullopt, so callers treat a wrong type like
// an absent field. An empty text is still returned as a value.
std::optional<QString> textAt(const Object &o, std::string_view key)
{
    const Value *v = find(o, key);
    if (v && v->is_string())
        return json::qstr(v->get_string());
    return std::nullopt;
}

// The text "id" of each map of a list.
QSet<QString> idsOf(const Array &list)
{
    QSet<QString> ids;
    for (const Value &v : list)
        if (const Object *o = v.if_object())
            if (auto id = textAt(*o, "id"))
                ids.insert(*id);
    return ids;
}

// A plain erase may move the last key into the gap. The stable form keeps the remaining keys in
// their order, and a missing key is simply ignored.
void stableErase(Object &o, std::string_view key)
{
    if (auto it = o.find(key); it != o.end())
        o.stable_erase(it);
}

// Rewrites the "sourceIds" of every item of an activity result through the map.
void remapItems(Object &result, const QHash<QString, QString> &ids)
{
    Value *items = result.if_contains("items");
    if (!items || !items->is_array())
        return;
    for (Value &i : items->get_array()) {
        Object *item = i.if_object();
        Value *sourceIds = item ? item->if_contains("sourceIds") : nullptr;
        if (!sourceIds || !sourceIds->is_array())
            continue;
        for (Value &id : sourceIds->get_array()) {
            if (!id.is_string())
                continue;
            // An id that is not in the map stays as it is, so a map with one entry changes the
            // references to that one page and nothing else.
            const auto it = ids.constFind(json::qstr(id.get_string()));
            if (it != ids.constEnd())
                id = json::val(*it);
        }
    }
}

// One import's working state; the library is only read until apply().
class Merge {
public:
    // Keeps references to the library and the package, not copies, so both must outlive this
    // object: apply() still reads the package. The package's picture paths go into a set because
    // keep() checks every picture against it.
    Merge(const Library &library, const VeloraPackage &package, QString imageRoot, bool addAsCopies)
        : _lib(library), _pkg(package), _imageRoot(std::move(imageRoot)), _backup(package.kind == PackageKind::backup),
          _asCopies(addAsCopies), _packageFiles(package.images.begin(), package.images.end())
    {
        _copyWord = library.appLanguage == QLatin1String("en") ? QStringLiteral("copy") : QStringLiteral("copia");
    }

    // The order matters. The used ids must be known before reserve() hands out the first one.
    // Groups need the notebook map, study sets need the page, notebook and group maps, links
    // compare against all three, and drafts need the map that the study sets fill. Review history,
    // questions and drafts are taken over from a backup only.
    void plan()
    {
        // The marker with the sender and the time ends up as "received" on each study set that
        // material() rebuilds. In a backup it stays unset, so those sets come back unmarked.
        if (!_backup)
            _marker = Object{{"from", json::val(_pkg.from)}, {"at", json::val(nowIso())}};
        _result.leftOut = _pkg.leftOut;
        collectUsedIds();
        planFolders();
        planNotebooks();
        planGroups();
        planStudyPages();
        planStudySets();
        planLinks();
        if (_backup) {
            planHistory();
            planAskHistory();
            planDrafts();
        }
    }

    // Adds what plan() found to the library it was planned for, and takes it back.
    void apply(Library &lib);
    void undo(Library &lib);

    const std::vector<std::pair<QString, QString>> &copies() const { return _copyList; }
    const QString &imageFolder() const { return _imageFolder; }
    ImportResult result() const { return _result; }

private:
    void collectUsedIds()
    {
        for (const QString &id : _lib.ids())
            _used.insert(id);
    }

    // The id itself when it is free here, else a new one; either way taken.
    QString reserve(const QString &id)
    {
        // If "a" is free, the first call returns "a" and the second one a new id, because the
        // first call took it. An empty id is always replaced.
        QString out = id;
        while (out.isEmpty() || _used.count(out))
            out = models::newId();
        _used.insert(out);
        return out;
    }

    // The copy of one of the package's pictures in this import's folder.
    Value keep(const Value *value)
    {
        // Null means that there is no picture to refer to, and callers then remove the field. A
        // path asked for twice gets the same copy, so a picture shared by a page and a study set
        // is copied once.
        if (!value || !value->is_string())
            return nullptr;
        const QString path = json::qstr(value->get_string());
        if (auto it = _copies.constFind(path); it != _copies.constEnd())
            return json::val(*it);
        if (!_packageFiles.contains(path))
            return nullptr; // only pictures this package brought
        // The folder's name is chosen when the first picture is met, and nothing is created on
        // disk here. Without pictures the name stays empty, which later tells the import that
        // there is no folder to make or remove.
        if (_imageFolder.isEmpty()) {
            do
                _imageFolder = _imageRoot + QLatin1Char('/') + models::newId();
            while (QFileInfo::exists(_imageFolder));
        }
        const QString copy = _imageFolder + QLatin1Char('/') + QFileInfo(path).fileName();
        _copies.insert(path, copy);
        _copyList.emplace_back(path, copy);
        return json::val(copy);
    }

    QString withCopyWord(const QString &title) const { return title + QStringLiteral(" (") + _copyWord + QLatin1Char(')'); }

    // A folder whose id the library has already is mapped to itself and keeps the title it has
    // here. The others are added, under a new id if theirs is taken by something else.
    void planFolders()
    {
        QSet<QString> here;
        for (const NotebookFolder &f : _lib.folders)
            here.insert(f.id);
        for (const NotebookFolder &f : _pkg.folders) {
            if (here.contains(f.id)) {
                _folderMap.insert(f.id, f.id);
                continue;
            }
            NotebookFolder folder{reserve(f.id), f.title, std::nullopt};
            _folderMap.insert(f.id, folder.id);
            _newFolders.push_back(std::move(folder));
        }
    }

    void planNotebooks()
    {
        QSet<QString> here;
        for (const NotebookPtr &nb : _lib.notebooks)
            here.insert(nb->id);
        for (const NotebookPtr &source : _pkg.notebooks) {
            // Only a backup that is not added as copies skips notebooks that are here already.
            // Such a notebook maps to its own id, so groups and plans can still refer to it. Its
            // pages go into _keptPages instead of _pageMap, so that their study slots are passed
            // over without being counted as left out.
            if (_backup && !_asCopies && here.contains(source->id)) {
                _notebookMap.insert(source->id, source->id);
                ++_result.skipped;
                for (const NotePagePtr &page : source->pages)
                    _keptPages.insert(page->id);
                continue;
            }
            // Works on a clone, since the ids, the title and the pictures are rewritten below. The
            // recordings do not come along.
            NotebookPtr nb = source->clone();
            nb->recordings.clear();
            nb->id = reserve(source->id);
            _notebookMap.insert(source->id, nb->id);
            // The sender's folder means something here only in a backup, and then only if the
            // package also brought that folder. Otherwise the notebook arrives outside any folder.
            nb->folderId.reset();
            if (_backup && source->folderId) {
                const auto it = _folderMap.constFind(*source->folderId);
                if (it != _folderMap.constEnd())
                    nb->folderId = *it;
            }
            // For example, if "n1" titled "Algebra" is here already, the arriving one gets a new
            // id and the title "Algebra (copia)", or "(copy)" when the app is in English.
            if (here.contains(source->id))
                nb->title = withCopyWord(nb->title);
            // A map of this notebook alone. If two notebooks of the package held the same page id,
            // the later one would replace the earlier in _pageMap, and bookmarks resolved there
            // could point into the wrong notebook.
            QHash<QString, QString> ownPages;
            for (const NotePagePtr &page : nb->pages) {
                const QString old = page->id;
                page->id = reserve(old);
                _pageMap.insert(old, page->id);
                ownPages.insert(old, page->id);
                const Value image = page->pdfImage ? json::val(*page->pdfImage) : Value(nullptr);
                const Value kept = keep(&image);
                page->pdfImage = kept.is_string() ? std::optional<QString>(json::qstr(kept.get_string())) : std::nullopt;
                // A document page whose picture did not arrive becomes an ordinary page. Without
                // its pdfId, studyPage() no longer demands a visual reading for it.
                if (page->pdfId && !page->pdfImage) {
                    page->pdfId.reset();
                    page->pdfStatus = QStringLiteral("ready");
                }
                // The pointer is not owned here. It stays valid because _result.notebooks holds
                // the notebook for as long as this object lives.
                _pagesByNewId.insert(page->id, page.get());
            }
            // The notebook's own references to its pages follow their new ids.
            if (nb->lastPageId)
                nb->lastPageId = ownPages.value(*nb->lastPageId, *nb->lastPageId);
            // Ids that belong to none of the notebook's own pages are left unchanged.
            for (QString &mark : nb->bookmarks)
                mark = ownPages.value(mark, mark);
            _result.notebooks.push_back(nb);
        }
    }

    void planGroups()
    {
        for (const StudyGroup &g : _pkg.studyGroups) {
            const bool exists = std::any_of(_lib.studyGroups.begin(), _lib.studyGroups.end(),
                                            [&](const StudyGroup &h) { return h.id == g.id; });
            // True when at least one of the group's notebooks arrives under another id. Notebooks
            // that the package did not bring do not count.
            const bool moved = std::any_of(g.notebookIds.begin(), g.notebookIds.end(), [&](const QString &id) {
                const auto it = _notebookMap.constFind(id);
                return it != _notebookMap.constEnd() && *it != id;
            });
            // A group that is here already is reused untouched, unless copies were asked for and
            // one of its notebooks was moved. With "g1" here and its "n1" arriving as "n9", adding
            // as copies makes a second group that holds "n9"; otherwise "g1" maps to itself and
            // the library's group stays as it is.
            if (exists && !(_asCopies && moved)) {
                _groupMap.insert(g.id, g.id);
                continue;
            }
            StudyGroup group{reserve(g.id), exists ? withCopyWord(g.title) : g.title, {}};
            // Notebooks that are not in the map are dropped, so a new group does not name
            // notebooks the package did not bring.
            for (const QString &id : g.notebookIds) {
                const auto it = _notebookMap.constFind(id);
                if (it != _notebookMap.constEnd())
                    group.notebookIds.append(*it);
            }
            _groupMap.insert(g.id, group.id);
            _newGroups.push_back(std::move(group));
        }
    }

    void planStudyPages()
    {
        // (The slots of pages of notebooks this library has already stay as they are here.)
        for (const auto &kv : _pkg.studyPages) {
            NotePage *page = arrivedPage(kv.key());
            if (!page) {
                // No arriving page has two possible reasons. If the page belongs to a skipped
                // notebook, the library's own slot stands and nothing is reported; otherwise the
                // slot has no owner and is counted as left out.
                if (!_keptPages.contains(json::qstr(std::string_view(kv.key()))))
                    leaveOut(_result.leftOut, RecordKind::studyPage, LeftOutReason::withoutOwner);
                continue;
            }
            if (auto entry = studyPage(kv.value().as_object(), *page, json::qstr(std::string_view(kv.key()))))
                _newStudyPages.emplace_back(page->id, std::move(*entry));
            else
                leaveOut(_result.leftOut, RecordKind::studyPage, LeftOutReason::notVerifiable);
        }
        // Slots that no longer described their page on the sender's side stay so.
        for (const auto &kv : _pkg.outdatedStudyPages) {
            NotePage *page = arrivedPage(kv.key());
            if (!page) {
                if (!_keptPages.contains(json::qstr(std::string_view(kv.key()))))
                    leaveOut(_result.leftOut, RecordKind::studyPage, LeftOutReason::withoutOwner);
                continue;
            }
            _newStudyPages.emplace_back(page->id, outdatedSlot(kv.value().as_object(), page->id,
                                                              json::qstr(std::string_view(kv.key()))));
        }
    }

    // The page, as it arrives, of a page id of the package.
    NotePage *arrivedPage(std::string_view packageId) const
    {
        // Goes from the package's id to the new id and from there to the page. Pages of skipped
        // notebooks are not in the first map and therefore give null.
        const auto newId = _pageMap.constFind(json::qstr(packageId));
        return newId == _pageMap.constEnd() ? nullptr : _pagesByNewId.value(*newId);
    }

    // A slot that did not describe its page any more, as stored but for the
    // page's new id and the pictures copied here.
    Object outdatedSlot(const Object &slot, const QString &pageId, const QString &oldId)
    {
        Object out = slot;
        // The slot no longer describes its page, so it must not carry a mark saying that it does.
        stableErase(out, "current");
        if (Value *source = out.if_contains("source"); source && source->is_object()) {
            Object &src = source->get_object();
            // The id is replaced only if the source really named this page; any other id is left
            // alone.
            if (textAt(src, "id") == oldId)
                src["id"] = json::val(pageId);
            const Value image = keep(find(src, "pdfImage"));
            if (image.is_null())
                stableErase(src, "pdfImage");
            else
                src["pdfImage"] = image;
        }
        if (Value *bundle = out.if_contains("bundle"); bundle && bundle->is_object())
            for (const auto &a : study_validation::activities)
                if (Value *result = bundle->get_object().if_contains(a.key); result && result->is_object())
                    remapItems(result->get_object(), QHash<QString, QString>{{oldId, pageId}});
        // Each variant is a slot of the same shape and goes through this same function. The result
        // is a finished new object before it replaces the value it was read from.
        if (Value *variants = out.if_contains("variants"); variants && variants->is_object())
            for (auto &kv : variants->get_object())
                if (const Object *variant = kv.value().if_object())
                    kv.value() = outdatedSlot(*variant, pageId, oldId);
        return out;
    }

    // Builds the slot anew around the arriving page instead of trusting the stored source and
    // signature. Missing or wrongly typed parts, a bundle that fails validation and any exception
    // all give nullopt, which the caller records as not verifiable.
    std::optional<Object> studyPage(const Object &entry, const NotePage &page, const QString &oldId)
    {
        try {
            const Value *source = find(entry, "source");
            const Value *text = source && source->is_object() ? find(source->get_object(), "text") : nullptr;
            const Value *bundle = find(entry, "bundle");
            if (!text || !text->is_string() || !bundle || !bundle->is_object())
                return std::nullopt;
            const QString studyText = json::qstr(text->get_string());
            // The source is made from the page with its new id and picture, together with the
            // study text stored in the package. The signature saved below comes from this source,
            // not from the sender.
            Object newSource = StudyRepository::source(page, studyText);
            Object copy = bundle->get_object();
            const QHash<QString, QString> ids{{oldId, page.id}};
            for (const auto &a : study_validation::activities)
                if (Value *result = copy.if_contains(a.key); result && result->is_object())
                    remapItems(result->get_object(), ids);
            // The item limit grows with the length of the text: three parts allow 15. The clamp
            // keeps at least one part, so a text that splits into nothing still gets 5, and 1000
            // parts set the ceiling at 5000.
            const qsizetype parts = std::clamp<qsizetype>(StudyRepository::splitText(studyText).size(), 1, 1000);
            study_validation::validateBundle(copy, newSource, int(5 * parts));
            const Value *visual = find(copy, "_visualText");
            if (page.pdfId && !(visual && visual->is_string()))
                return std::nullopt; // a document page needs its visual reading
            Object out;
            // The signature has to be read before the source is moved into the result on the next
            // step.
            out["signature"] = newSource.at("signature");
            out["source"] = std::move(newSource);
            out["bundle"] = std::move(copy);
            const Value *createdAt = find(entry, "createdAt");
            out["createdAt"] = createdAt && createdAt->is_string() ? *createdAt : json::val(nowIso());
            // The slot's other fields as stored (its language ...); of its
            // variants in other languages, those that described the page are
            // checked as it is, the others kept as they were.
            for (const auto &kv : entry) {
                const std::string_view key = kv.key();
                // The first four were set above and must not be overwritten by the sender's
                // values. "current" is dropped.
                if (key == "signature" || key == "source" || key == "bundle" || key == "createdAt" || key == "current")
                    continue;
                if (key != "variants" || !kv.value().is_object()) {
                    out[key] = kv.value();
                    continue;
                }
                Object variants;
                for (const auto &v : kv.value().get_object()) {
                    const Object *variant = v.value().if_object();
                    if (!variant)
                        continue;
                    const Value *current = find(*variant, "current");
                    // A variant marked as current has to pass the same checks as the slot itself.
                    // If it fails, that one variant is dropped and the slot still arrives.
                    // Variants without the mark are kept as outdated ones.
                    if (current && current->is_bool() && current->get_bool()) {
                        if (std::optional<Object> checked = studyPage(*variant, page, oldId))
                            variants[v.key()] = std::move(*checked);
                    } else {
                        variants[v.key()] = outdatedSlot(*variant, page.id, oldId);
                    }
                }
                out[key] = std::move(variants);
            }
            return out;
        } catch (...) {
            return std::nullopt;
        }
    }

    void planStudySets()
    {
        const QSet<QString> here = idsOf(_lib.studySets);
        for (const Value &v : _pkg.studySets) {
            const Object *set = v.if_object();
            if (!set)
                continue;
            const auto id = textAt(*set, "id");
            const bool exists = id && here.contains(*id);
            // True when the set names a notebook or group, under the given key, that arrives under
            // a different id. A missing field or an id that is not in the map counts as not moved.
            auto movedIn = [&](const char *key, const QHash<QString, QString> &map) {
                const auto value = textAt(*set, key);
                const auto it = value ? map.constFind(*value) : map.constEnd();
                return it != map.constEnd() && *it != *value;
            };
            const bool moved = movedIn("bookId", _notebookMap) || movedIn("groupId", _groupMap);
            // The library's own set stays. It is still mapped to itself, because planDrafts() uses
            // this map to find out which sets exist.
            if (_backup && exists && !moved) {
                _setMap.insert(*id, *id);
                continue;
            }
            // The id is kept only for a backup's set that the library lacks. In other cases the
            // set gets a new id, and the map below leads the drafts to it.
            if (auto rebuilt = material(*set, _backup && !exists)) {
                if (id)
                    _setMap.insert(*id, *textAt(*rebuilt, "id"));
                _newSets.push_back(std::move(*rebuilt));
            } else {
                leaveOut(_result.leftOut, RecordKind::studySet, LeftOutReason::notVerifiable);
            }
        }
        _result.setsAdded = int(_newSets.size());
    }

    // Rebuilds one study set for this library: source ids and pictures first, then the references
    // to them, then validation, and last the fields derived from the result. Any missing part or
    // exception gives nullopt, so a set arrives whole or not at all.
    std::optional<Object> material(const Object &packageSet, bool keepId)
    {
        try {
            Object set = packageSet;
            const auto activity = textAt(set, "activity");
            Value *sources = set.if_contains("sources");
            Value *result = set.if_contains("result");
            if (!activity || std::none_of(std::begin(kLabels), std::end(kLabels),
                                          [&](const char *l) { return *activity == QString::fromUtf8(l); })
                || !sources || !sources->is_array() || sources->get_array().empty() || !result || !result->is_object())
                return std::nullopt;

            QHash<QString, QString> sourceMap;
            // One source without a text id, title or text turns down the whole set, since the
            // result's items may refer to it.
            for (Value &s : sources->get_array()) {
                Object *source = s.if_object();
                if (!source || !textAt(*source, "id") || !textAt(*source, "title") || !textAt(*source, "text"))
                    return std::nullopt;
                const QString oldId = *textAt(*source, "id");
                // Material on its own comes without pages to point to, so its sources get fresh
                // ids. In the other kinds a source follows its page, and an id that is not in the
                // map stays as it was.
                const QString newId = _pkg.kind == PackageKind::material ? models::newId() : _pageMap.value(oldId, oldId);
                (*source)["id"] = json::val(newId);
                sourceMap.insert(oldId, newId);
                const Value image = keep(find(*source, "pdfImage"));
                if (image.is_null())
                    stableErase(*source, "pdfImage");
                else
                    (*source)["pdfImage"] = image;
                const Value *current = find(*source, "current");
                const bool wasCurrent = current && current->is_bool() && current->get_bool();
                stableErase(*source, "current");
                // Only a source that was current at the sender's side and whose page arrives in
                // this import gets a new signature and page text. Others keep the signature they
                // came with, so an outdated source is not made to look current.
                if (NotePage *page = wasCurrent ? _pagesByNewId.value(newId) : nullptr) {
                    // If the text from before the visual reading was stored, the signature is made
                    // from that text instead of the final one.
                    const Value *before = find(*source, "textBeforeVisual");
                    const Value &text = before ? *before : source->at("text");
                    (*source)["signature"] = json::val(StudyRepository::signature(*page, json::qstr(text.as_string())));
                    (*source)["pageText"] = json::val(page->allText());
                }
            }
            // Runs after the loop because an item may refer to any of the sources, so the map has
            // to be complete.
            remapItems(result->get_object(), sourceMap);
            if (Value *links = set.if_contains("links"); links && links->is_array()) {
                for (Value &l : links->get_array()) {
                    Object *link = l.if_object();
                    if (!link)
                        continue;
                    // The list is built anew: known source ids are translated, unknown ones and
                    // values that are not text are copied unchanged. A link without the field ends
                    // up with an empty list.
                    Array ids;
                    if (const Value *old = find(*link, "sourceIds"))
                        for (const Value &id : old->as_array())
                            ids.push_back(id.is_string() ? json::val(sourceMap.value(json::qstr(id.get_string()),
                                                                                      json::qstr(id.get_string())))
                                                         : id);
                    (*link)["sourceIds"] = std::move(ids);
                }
            }
            // Comes after the ids were rewritten, so that the result and its sources are checked
            // in the form in which they will be stored.
            study_validation::validate(result->get_object(), sources->get_array(), *activity);
            if (result->get_object().at("items").as_array().empty())
                return std::nullopt;

            // A set that names neither a notebook nor a group by title takes the title of its
            // result, or "Material" if that has none.
            if (!textAt(set, "bookTitle") && !textAt(set, "groupTitle")) {
                const auto title = textAt(result->get_object(), "title");
                set["bookTitle"] = json::val(title ? *title : QStringLiteral("Material"));
            }
            // Material on its own must not point to a notebook or group of the sender. In the
            // other kinds these ids follow their maps, and ids unknown there remain.
            if (_pkg.kind == PackageKind::material) {
                stableErase(set, "bookId");
                stableErase(set, "groupId");
            } else {
                if (auto book = textAt(set, "bookId"))
                    set["bookId"] = json::val(_notebookMap.value(*book, *book));
                if (auto group = textAt(set, "groupId"))
                    set["groupId"] = json::val(_groupMap.value(*group, *group));
            }
            if (!(keepId && textAt(set, "id")))
                set["id"] = json::val(models::newId());
            // A date that is missing or cannot be parsed is replaced by the present time; the
            // sender's text is kept otherwise.
            const auto createdAt = textAt(set, "createdAt");
            if (!createdAt || !core::DateTime::parse(*createdAt))
                set["createdAt"] = json::val(nowIso());

            // The owner is the notebook, else the group, else a name made from the set's own id.
            // This is why the id has to be settled further up.
            const auto book = textAt(set, "bookId");
            const auto group = textAt(set, "groupId");
            const QString owner = book ? *book
                : group                ? *group
                                       : QStringLiteral("received:") + *textAt(set, "id");
            // The key is derived from the final ids and signatures, so it is built last. A set of
            // notebook "n9" with one source gives the text ["n9","Quiz",[["p1","s1"]]], with null
            // in place of a missing signature.
            Array pairs;
            for (const Value &s : set.at("sources").as_array()) {
                const Value *signature = find(s.as_object(), "signature");
                pairs.push_back(Array{s.as_object().at("id"), signature ? *signature : Value(nullptr)});
            }
            set["selection"] = json::val(QString::fromStdString(
                json::write(Array{json::val(owner), json::val(*activity), std::move(pairs)})));
            if (_marker)
                set["received"] = *_marker;
            return set;
        } catch (...) {
            return std::nullopt;
        }
    }

    // Whatever the library has already wins: attempts and exam plans are compared by id, review
    // cards by key. An attempt without a text id is not taken over.
    void planHistory()
    {
        const QSet<QString> attempts = idsOf(_lib.studyAttempts);
        for (const Value &a : _pkg.studyAttempts)
            if (const Object *o = a.if_object())
                if (auto id = textAt(*o, "id"); id && !attempts.contains(*id))
                    _newAttempts.push_back(a);
        for (const auto &kv : _pkg.reviewCards)
            if (!_lib.reviewCards.contains(kv.key()))
                _newCards.emplace(kv.key(), kv.value());
        for (const ExamPlan &p : _pkg.examPlans) {
            if (std::any_of(_lib.examPlans.begin(), _lib.examPlans.end(), [&](const ExamPlan &e) { return e.id == p.id; }))
                continue;
            // The plan keeps its id, and its notebooks and groups are translated. With "n1" mapped
            // to "n9" and "n2" not in the package, the plan arrives with "n9" alone.
            ExamPlan plan{p.id, p.title, p.date, {}, {}};
            for (const QString &id : p.notebookIds)
                if (auto it = _notebookMap.constFind(id); it != _notebookMap.constEnd())
                    plan.notebookIds.append(*it);
            for (const QString &id : p.groupIds)
                if (auto it = _groupMap.constFind(id); it != _groupMap.constEnd())
                    plan.groupIds.append(*it);
            _newPlans.push_back(std::move(plan));
        }
    }

    // Questions asked of a notebook, a group or the whole library: under the
    // id the notebook or group has here, their pages' ids as they arrive.
    // History the library has for that scope already stays as it is.
    void planAskHistory()
    {
        for (const auto &kv : _pkg.askHistory) {
            // ("b:" and a notebook's id, "g:" and a group's, or "all".)
            const QString scope = json::qstr(std::string_view(kv.key()));
            // "b:n1" becomes "b:n9" if that notebook arrives as "n9". An id that is not in the map
            // keeps its scope, and "all" passes through unchanged.
            QString here = scope;
            if (scope.startsWith(QLatin1String("b:")))
                here = QStringLiteral("b:") + _notebookMap.value(scope.mid(2), scope.mid(2));
            else if (scope.startsWith(QLatin1String("g:")))
                here = QStringLiteral("g:") + _groupMap.value(scope.mid(2), scope.mid(2));
            if (_lib.askHistory.contains(json::str(here)))
                continue;
            Array list = kv.value().as_array();
            for (Value &exchange : list)
                if (Object *e = exchange.if_object()) {
                    // Page ids occur in three places of an exchange: the "page" of each citation,
                    // the "consulted" list, and the "pages" of each reused entry. All three have
                    // to follow _pageMap, or the answer would point to pages under their old ids.
                    if (Value *cites = e->if_contains("citations"); cites && cites->is_array())
                        for (Value &c : cites->get_array())
                            if (Object *cite = c.if_object())
                                remapText(cite->if_contains("page"), _pageMap);
                    remapTexts(e->if_contains("consulted"), _pageMap);
                    if (Value *reused = e->if_contains("reused"); reused && reused->is_array())
                        for (Value &r : reused->get_array())
                            if (Object *saved = r.if_object())
                                remapTexts(saved->if_contains("pages"), _pageMap);
                }
            _newAskHistory.emplace_back(here, std::move(list));
        }
    }

    // Draft answers of a study set that arrives (or is here already).
    void planDrafts()
    {
        for (const auto &kv : _pkg.practiceDrafts) {
            const auto set = _setMap.constFind(json::qstr(std::string_view(kv.key())));
            if (set == _setMap.constEnd()) {
                leaveOut(_result.leftOut, RecordKind::practiceDraft, LeftOutReason::withoutOwner);
                continue;
            }
            // A draft that the library already holds for this set is not replaced.
            if (!_lib.practiceDrafts.contains(json::str(*set)))
                _newDrafts.emplace_back(*set, kv.value().as_object());
        }
    }

    // Connections between pages are kept under a key made from their pages'
    // ids: those whose notebook, group or pages arrive under other ids do not
    // arrive (they are found again when the material is prepared).
    void planLinks()
    {
        for (const auto &kv : _pkg.studyLinks) {
            if (_lib.studyLinks.contains(kv.key()))
                continue;
            if (namesMovedId(kv.value())) {
                leaveOut(_result.leftOut, RecordKind::studyLinks, LeftOutReason::movedPages);
                continue;
            }
            _newLinks.emplace_back(json::qstr(std::string_view(kv.key())), kv.value().as_object());
        }
    }

    // Searches the value at any depth for a text that equals a moved id; object keys are not
    // looked at. With "p2" arriving as "p8", {"pages":["p1","p2"]} gives true. An id mapped to
    // itself does not count as moved.
    bool namesMovedId(const Value &v) const
    {
        if (const boost::json::string *text = v.if_string()) {
            const QString id = json::qstr(*text);
            for (const QHash<QString, QString> *map : {&_pageMap, &_notebookMap, &_groupMap})
                if (const auto it = map->constFind(id); it != map->constEnd() && *it != id)
                    return true;
            return false;
        }
        if (const Object *o = v.if_object())
            return std::any_of(o->begin(), o->end(), [&](const auto &kv) { return namesMovedId(kv.value()); });
        if (const Array *a = v.if_array())
            return std::any_of(a->begin(), a->end(), [&](const Value &e) { return namesMovedId(e); });
        return false;
    }

    // Accepts null, so the result of if_contains() can be passed on directly. Texts that are not
    // in the map stay as they are.
    static void remapText(Value *v, const QHash<QString, QString> &ids)
    {
        if (v && v->is_string())
            if (const auto it = ids.constFind(json::qstr(v->get_string())); it != ids.constEnd())
                *v = json::val(*it);
    }
    static void remapTexts(Value *v, const QHash<QString, QString> &ids)
    {
        if (v && v->is_array())
            for (Value &e : v->get_array())
                remapText(&e, ids);
    }

    const Library &_lib;
    const VeloraPackage &_pkg;
    QString _imageRoot;
    bool _backup;
    bool _asCopies;
    QSet<QString> _packageFiles;
    QString _copyWord;
    std::optional<Object> _marker;

    // Ids of every kind share this one set, so an arriving page cannot take an id that a notebook
    // or folder holds.
    std::unordered_set<QString> _used;
    QHash<QString, QString> _folderMap, _notebookMap, _pageMap, _groupMap, _setMap;
    QHash<QString, NotePage *> _pagesByNewId;
    QSet<QString> _keptPages; // the pages of the package's notebooks this library has already
    // The map answers repeated requests for a picture, and the list next to it holds the same
    // pairs for the copying on the worker.
    QHash<QString, QString> _copies;
    std::vector<std::pair<QString, QString>> _copyList;
    QString _imageFolder;

    ImportResult _result;
    std::vector<NotebookFolder> _newFolders;
    std::vector<StudyGroup> _newGroups;
    std::vector<std::pair<QString, Object>> _newStudyPages;
    std::vector<Object> _newSets;
    Array _newAttempts;
    Object _newCards;
    std::vector<ExamPlan> _newPlans;
    std::vector<std::pair<QString, Array>> _newAskHistory;
    std::vector<std::pair<QString, Object>> _newDrafts;
    std::vector<std::pair<QString, Object>> _newLinks;
    // For the undo.
    Array _oldAttempts;
    // Attempts and days are saved whole because apply() sorts and shortens them, so removing the
    // added entries would not bring back what was cut off.
    QStringList _oldDays;
};

void Merge::apply(Library &lib)
{
    // Has to happen before anything is changed, since undo() restores exactly these two values.
    _oldAttempts = lib.studyAttempts;
    _oldDays = lib.reviewDays;

    lib.folders.insert(lib.folders.end(), _newFolders.begin(), _newFolders.end());
    // Arriving notebooks go in front of the library's own, and so do study sets below, while
    // folders, groups and exam plans are added at the end.
    lib.notebooks.insert(lib.notebooks.begin(), _result.notebooks.begin(), _result.notebooks.end());
    lib.studyGroups.insert(lib.studyGroups.end(), _newGroups.begin(), _newGroups.end());
    for (const auto &[id, entry] : _newStudyPages)
        lib.studyPages[json::str(id)] = entry;
    Array sets;
    sets.reserve(_newSets.size() + lib.studySets.size());
    for (const Object &s : _newSets)
        sets.push_back(s);
    for (Value &s : lib.studySets)
        sets.push_back(std::move(s));
    lib.studySets = std::move(sets);
    for (const auto &kv : _newCards)
        lib.reviewCards[kv.key()] = kv.value();
    lib.examPlans.insert(lib.examPlans.end(), _newPlans.begin(), _newPlans.end());
    for (const auto &[scope, list] : _newAskHistory)
        lib.askHistory[json::str(scope)] = list;
    for (const auto &[set, draft] : _newDrafts)
        lib.practiceDrafts[json::str(set)] = draft;
    for (const auto &[key, links] : _newLinks)
        lib.studyLinks[json::str(key)] = links;

    // Merges both lists of days, removes duplicates, which sorting has made neighbours, and keeps
    // the last 800 in text order. With 805 different days the first five go.
    if (!_pkg.reviewDays.isEmpty()) {
        QStringList days = lib.reviewDays + _pkg.reviewDays;
        days.sort();
        days.erase(std::unique(days.begin(), days.end()), days.end());
        if (days.size() > 800)
            days = days.mid(days.size() - 800);
        lib.reviewDays = days;
    }
    if (!_newAttempts.empty()) {
        Array &attempts = lib.studyAttempts;
        for (const Value &a : _newAttempts)
            attempts.push_back(a);
        // An attempt without a text "finishedAt" counts as an empty text, which sorts behind every
        // other one and is therefore cut first.
        auto finished = [](const Value &a) {
            const Object *o = a.if_object();
            const auto t = o ? textAt(*o, "finishedAt") : std::nullopt;
            return t ? *t : QString();
        };
        std::vector<Value> sorted(attempts.begin(), attempts.end());
        // Orders by the text of "finishedAt", largest first. The sort is stable, so on a tie the
        // library's attempt stays ahead of the arriving one.
        std::stable_sort(sorted.begin(), sorted.end(),
                         [&](const Value &a, const Value &b) { return finished(a) > finished(b); });
        // With 95 attempts here and 10 arriving, the five at the end of the order are dropped,
        // whichever side they came from.
        if (sorted.size() > 100)
            sorted.resize(100);
        attempts = Array(sorted.begin(), sorted.end());
    }
}

// Takes back one earlier apply(); without it the saved attempts and days would be empty and would
// replace the library's own.
void Merge::undo(Library &lib)
{
    auto dropFolders = [&](std::vector<NotebookFolder> &list, const std::vector<NotebookFolder> &added) {
        for (const NotebookFolder &f : added)
            std::erase_if(list, [&](const NotebookFolder &x) { return x.id == f.id; });
    };
    dropFolders(lib.folders, _newFolders);
    // Notebooks are matched by the pointers that apply() inserted, not by id.
    for (const NotebookPtr &nb : _result.notebooks)
        std::erase(lib.notebooks, nb);
    for (const StudyGroup &g : _newGroups)
        std::erase_if(lib.studyGroups, [&](const StudyGroup &x) { return x.id == g.id; });
    for (const auto &[id, entry] : _newStudyPages)
        lib.studyPages.erase(json::str(id));
    for (const Object &set : _newSets) {
        // Removes the first set with this id and leaves the loop at once, because erasing
        // invalidates the iterator.
        const Value &id = set.at("id");
        for (auto it = lib.studySets.begin(); it != lib.studySets.end(); ++it) {
            const Object *o = it->if_object();
            if (o && o->contains("id") && o->at("id") == id) {
                lib.studySets.erase(it);
                break;
            }
        }
    }
    lib.studyAttempts = _oldAttempts;
    lib.reviewDays = _oldDays;
    // Erasing by key is enough for cards, questions, drafts and links: plan() picked only keys the
    // library did not have, so there is no earlier value to restore.
    for (const auto &kv : _newCards)
        lib.reviewCards.erase(kv.key());
    for (const ExamPlan &p : _newPlans)
        std::erase_if(lib.examPlans, [&](const ExamPlan &x) { return x.id == p.id; });
    for (const auto &[scope, list] : _newAskHistory)
        lib.askHistory.erase(json::str(scope));
    for (const auto &[set, draft] : _newDrafts)
        lib.practiceDrafts.erase(json::str(set));
    for (const auto &[key, links] : _newLinks)
        lib.studyLinks.erase(json::str(key));
}

// Copies the pictures into the import's folder; on failure the folder goes.
void copyImages(const QString &folder, const std::vector<std::pair<QString, QString>> &copies)
{
    // Without pictures the folder has no name, so nothing may be created.
    if (copies.empty())
        return;
    if (!QDir().mkpath(folder))
        throw IoError(QStringLiteral("No se pudo crear %1").arg(folder));
    for (const auto &[from, to] : copies) {
        QFile source(from);
        // QFile::copy() does not overwrite and returns false if the target exists. The exception
        // leaves earlier copies in place, and importPackage() then removes the whole folder.
        if (!source.copy(to))
            throw IoError(QStringLiteral("No se pudo copiar %1: %2").arg(from, source.errorString()));
    }
}

} // namespace

// A dry run that tells what an import would bring. The image root can be empty because the planned
// paths are never used for writing. importPackage() plans afresh, so newly made ids differ from
// those in this result.
ImportResult planImport(const Library &library, const VeloraPackage &package, bool addAsCopies)
{
    Merge merge(library, package, QString(), addAsCopies);
    merge.plan();
    return merge.result();
}

// The package is taken as a shared pointer by value, so it lives in the coroutine as long as the
// merge that refers to it. Pictures are copied before the library changes, and a failure at that
// stage leaves the library untouched.
QCoro::Task<ImportResult> importPackage(NotesController &controller, std::shared_ptr<const VeloraPackage> package,
                                        QString imageRoot, bool addAsCopies)
{
    // The controller may be destroyed while this coroutine is suspended. The guard then turns null
    // and has to be checked before the controller is used again.
    QPointer<NotesController> guard(&controller);
    Merge merge(controller.library(), *package, imageRoot, addAsCopies);
    merge.plan();

    const QString folder = merge.imageFolder();
    bool copied = false;
    std::exception_ptr failure;
    try {
        // The worker gets its own copies of the folder name and the list, so it does not touch the
        // merge from another thread.
        QCoro::Task<bool> task = core::onWorker([folder, copies = merge.copies()] {
            copyImages(folder, copies);
            return true;
        });
        copied = co_await std::move(task);
    } catch (...) {
        // C++ does not allow co_await inside a catch block, so the exception is kept and the
        // clean-up happens after it.
        failure = std::current_exception();
    }
    // A controller that disappeared during the copying is treated like a failed copy, so the
    // pictures are removed as well.
    if (!failure && !guard)
        failure = std::make_exception_ptr(FormatError(QStringLiteral("No se pudo completar la operación.")));
    if (failure) {
        if (!folder.isEmpty()) {
            QCoro::Task<void> removal = file_removal::removeTree(folder);
            co_await std::move(removal);
        }
        std::rethrow_exception(failure);
    }

    // By now the pictures are in their folder, so the paths the new pages and sets carry lead to
    // existing files.
    controller.changeAnything([&merge](Library &library) { merge.apply(library); });
    co_await controller.flush();
    // Without a controller the save can be neither questioned nor undone, so the planned result is
    // returned.
    if (!guard)
        co_return merge.result();
    // An error after the flush means that the import was not stored. The library in memory goes
    // back first and the pictures after it, so that no page refers to a removed file in between;
    // then the caller receives the error's text as an exception.
    if (const std::optional<QString> error = controller.saveError()) {
        controller.changeAnything([&merge](Library &library) { merge.undo(library); });
        if (copied && !folder.isEmpty()) {
            QCoro::Task<void> removal = file_removal::removeTree(folder);
            co_await std::move(removal);
        }
        throw FormatError(*error);
    }
    co_return merge.result();
}

} // namespace share_package
