/*
 * Moves library items into the trash list, brings them back and deletes them for good together
 * with their files. Each trashing method finds its item, packs it with its position or memberships
 * into a payload, stores that through _toTrash and then removes the item. restoreFromTrash looks
 * the entry up again by id, rebuilds the item according to its kind and drops the entry in the
 * same library change. deleteForever removes entries first and then discards recordings and
 * picture folders that nothing left in the library or trash refers to; expireTrash hands it the
 * entries that are past their date.
 */
#include "trash.h"

#include "audio_service.h"
#include "controller.h"
#include "count_text.h"
#include "core/errors.h"
#include "core/json_read.h"
#include "import/import_files.h"
#include "models.h"
#include "package_files.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <utility>

using json::Array;
using json::Object;
using json::Value;

namespace {

// Thrown when the entry is no longer in the trash, has no data map or names an unknown kind.
const QString unrestorable = QStringLiteral("Este elemento no se puede recuperar.");
// Colour of the notebook that takes in a restored page whose notebook is gone.
constexpr quint32 orphanNotebookColor = 0xFF5277A6;

Value text(const QString &s) { return json::val(s); }

// A JSON copy made by encoding and decoding, so nothing is shared with the source.
Object deepCopy(const Object &o) { return json::parse(json::write(Value(o))).as_object(); }

// A missing key and a value that is not text both give nullopt. An empty string is still a value,
// so callers that need a non-empty one must check for it.
std::optional<QString> textAt(const Object &o, std::string_view key)
{
    const Value *v = json_read::find(o, key);
    if (v && v->is_string())
        return json::qstr(v->get_string());
    return std::nullopt;
}

Array textList(const QStringList &items)
{
    Array out;
    for (const QString &s : items)
        out.emplace_back(json::str(s));
    return out;
}

// An absent key or a value that is not a list gives an empty set, and elements that are not text
// are passed over, so a damaged membership list costs memberships but does not stop a restore.
QSet<QString> textSet(const Object &o, std::string_view key)
{
    QSet<QString> out;
    if (const Value *v = json_read::find(o, key); v && v->is_array())
        for (const Value &e : v->get_array())
            if (e.is_string())
                out.insert(json::qstr(e.get_string()));
    return out;
}

// Where a stored "index" puts an item in a list of `size`: clamped; `missing` when absent or no integer.
std::size_t insertionPoint(const Object &data, std::size_t size, std::size_t missing)
{
    const Value *v = json_read::find(data, "index");
    const std::optional<std::int64_t> index = v ? json_read::asInt(*v) : std::nullopt;
    if (!index)
        return std::min(missing, size);
    // In a list of 3, a stored index of 7 becomes 3 (the end) and -2 becomes 0. The list may have
    // shrunk since the item was deleted, and an insertion past its end would be invalid.
    return std::size_t(std::clamp<std::int64_t>(*index, 0, std::int64_t(size)));
}

// Ids of the shared id space: notebooks, their pages, folders and study groups.
// The empty id counts as taken: no item may have it.
QSet<QString> usedIds(const Library &library)
{
    QSet<QString> ids = library.ids();
    ids.insert(QString());
    return ids;
}

// Compares addresses, not ids: a copy of a notebook is not held, even when its id matches one in
// the library.
bool holds(const Library &library, const Notebook &notebook)
{
    return std::any_of(library.notebooks.begin(), library.notebooks.end(),
                       [&](const NotebookPtr &n) { return n.get() == &notebook; });
}

NotebookPtr notebookById(const Library &library, const QString &id)
{
    for (const NotebookPtr &notebook : library.notebooks)
        if (notebook->id == id)
            return notebook;
    return nullptr;
}

bool hasFolder(const Library &library, const QString &id)
{
    return std::any_of(library.folders.begin(), library.folders.end(),
                       [&](const NotebookFolder &f) { return f.id == id; });
}

// Removes the first trash entry with that id; whether there was one.
bool removeEntry(Library &library, const QString &id)
{
    // Erasing invalidates the iterator, so the loop ends right there; a second entry with the same
    // id would stay.
    Array &entries = library.trash;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->is_object() && textAt(it->get_object(), "id") == id) {
            entries.erase(it);
            return true;
        }
    }
    return false;
}

// The pointer leads into the library's trash list and is valid until that list changes. Copy the
// object before removing entries.
const Object *storedEntry(const Library &library, const QString &id)
{
    for (const Value &v : library.trash)
        if (v.is_object() && textAt(v.get_object(), "id") == id)
            return &v.get_object();
    return nullptr;
}

// Declared ahead because objects, arrays and values call each other to walk nested JSON of any
// depth.
void collectPictureFolders(const Value &value, QSet<QString> &keys);

void collectPictureFolders(const Object &object, QSet<QString> &keys)
{
    for (const auto &member : object) {
        const std::string_view key = member.key();
        const Value &v = member.value();
        // Nothing below "strokes" is searched, so a picture reference stored there would not count
        // as one.
        if (key == "strokes")
            continue;
        // An imported PDF is known by its id, which gives the key "pdf-imports/" plus the id. A
        // picture gives its key through the folder in its path. Both forms must match for the same
        // folder, since _deleteUnusedFolders compares keys as text.
        if (key == "pdfId" && v.is_string()) {
            keys.insert(QStringLiteral("pdf-imports/") + json::qstr(v.get_string()));
        } else if (key == "pdfImage" && v.is_string()) {
            if (auto folder = trash::_pictureFolder(json::qstr(v.get_string())))
                keys.insert(*folder);
        } else {
            collectPictureFolders(v, keys);
        }
    }
}

void collectPictureFolders(const Array &array, QSet<QString> &keys)
{
    for (const Value &e : array)
        collectPictureFolders(e, keys);
}

// Text, numbers, booleans and null end the walk here.
void collectPictureFolders(const Value &value, QSet<QString> &keys)
{
    if (value.is_array())
        collectPictureFolders(value.get_array(), keys);
    else if (value.is_object())
        collectPictureFolders(value.get_object(), keys);
}

// The map under a key, or none when absent or of another type.
const Object *mapAt(const Object &o, std::string_view key)
{
    const Value *v = json_read::find(o, key);
    return v ? v->if_object() : nullptr;
}

// The recording file names an entry's data holds: those of "book" and "recording".
QSet<QString> recordingFiles(const Object &data)
{
    // A notebook entry carries a list of recordings and a recording entry a single one. Reading
    // both places lets the caller ignore the entry's kind; for other kinds the set is normally
    // empty.
    QSet<QString> files;
    auto add = [&](const Value &recording) {
        if (recording.is_object())
            if (auto file = textAt(recording.get_object(), "file"))
                files.insert(*file);
    };
    if (const Object *book = mapAt(data, "book"))
        if (const Value *list = json_read::find(*book, "recordings"); list && list->is_array())
            for (const Value &r : list->get_array())
                add(r);
    if (const Value *recording = json_read::find(data, "recording"))
        add(*recording);
    return files;
}

// ---- restoring, one kind each; every reader runs before the library changes ----

std::optional<QString> restoreNotebook(Library &library, const Object &data)
{
    // The ids are rewritten in a copy, so the stored entry keeps its original data if a later step
    // throws.
    Object book = deepCopy(json_read::requireMap(data, "book"));
    const QSet<QString> used = usedIds(library);
    std::optional<QString> message;

    // The old id of every page in the book, in order (non-text ids fail in the reader below).
    QStringList oldPageIds;
    if (const Value *pages = json_read::find(book, "pages"); pages && pages->is_array())
        for (const Value &p : pages->get_array())
            if (p.is_object())
                oldPageIds << textAt(p.get_object(), "id").value_or(QString());
    // The book comes back as a copy when its id or a page's id is in use, or when two of its pages
    // share one: ids a, b, a make a set of 2 against a list of 3. A missing id reads as the empty
    // string, which usedIds counts as taken.
    const bool taken = used.contains(textAt(book, "id").value_or(QString()))
        || std::any_of(oldPageIds.begin(), oldPageIds.end(), [&](const QString &id) { return used.contains(id); })
        || QSet<QString>(oldPageIds.begin(), oldPageIds.end()).size() != oldPageIds.size();

    QHash<QString, QString> newIds; // old page id -> new page id
    // One clash renews the id of the book and of each of its pages, not just the clashing one, so
    // the references between them have to be translated below.
    if (taken) {
        book["id"] = text(models::newId());
        if (Value *pages = book.if_contains("pages"); pages && pages->is_array()) {
            for (Value &p : pages->as_array()) {
                if (!p.is_object())
                    continue;
                Object &page = p.as_object();
                const QString fresh = models::newId();
                // The old id is read before it is overwritten. If two pages had the same old id,
                // the later one replaces the earlier in the map, and references to that id then
                // lead to the later page.
                if (auto old = textAt(page, "id"))
                    newIds.insert(*old, fresh);
                page["id"] = text(fresh);
            }
        }
        // The last page shown is carried over to its new id. If it named no page of the book, the
        // key is dropped rather than left pointing at another notebook's page.
        const std::optional<QString> last = textAt(book, "lastPageId");
        if (last && newIds.contains(*last))
            book["lastPageId"] = text(newIds.value(*last));
        else
            book.erase("lastPageId");
        // Bookmarks keep their order under the new ids; those that match no page of this book are
        // left out.
        if (Value *marks = book.if_contains("bookmarks"); marks && marks->is_array()) {
            Array kept;
            for (const Value &m : marks->get_array())
                if (m.is_string() && newIds.contains(json::qstr(m.get_string())))
                    kept.emplace_back(json::str(newIds.value(json::qstr(m.get_string()))));
            *marks = std::move(kept);
        }
        message = QStringLiteral("Ya había un cuaderno igual: se recuperó como copia.");
    }
    // If the folder was deleted in the meantime, the notebook comes back without one instead of
    // naming a folder that does not exist.
    if (auto folderId = textAt(book, "folderId"); folderId && !hasFolder(library, *folderId))
        book["folderId"] = nullptr;

    // The reader runs while the library is still untouched. If it throws, or the book turns out to
    // have no pages, nothing has been inserted and the entry stays in the trash.
    NotebookPtr notebook = Notebook::fromJson(book);
    if (notebook->pages.empty())
        throw FormatError(QStringLiteral("Cuaderno inválido"));

    for (auto it = newIds.cbegin(); it != newIds.cend(); ++it)
        if (const Value *material = library.studyPages.if_contains(json::str(it.key())))
            library.studyPages[json::str(it.value())] = *material;
    // Without a usable stored index the notebook goes to the front.
    const std::size_t at = insertionPoint(data, library.notebooks.size(), 0);
    library.notebooks.insert(library.notebooks.begin() + std::ptrdiff_t(at), notebook);
    // Groups deleted since are passed over, and the membership check avoids listing the notebook
    // twice. The id added is the notebook's present one, which for a copy is the new id.
    const QSet<QString> groups = textSet(data, "groups");
    for (StudyGroup &group : library.studyGroups)
        if (groups.contains(group.id) && !group.notebookIds.contains(notebook->id))
            group.notebookIds << notebook->id;
    return message;
}

std::optional<QString> restorePage(Library &library, const Object &data)
{
    Object stored = deepCopy(json_read::requireMap(data, "page"));
    // A clash renews the id silently; unlike a notebook, a page returns no message about it.
    if (auto id = textAt(stored, "id"); id && usedIds(library).contains(*id))
        stored["id"] = text(models::newId());
    // Parsed before a replacement notebook may be created, so a page that cannot be read does not
    // leave an empty notebook behind.
    NotePagePtr page = NotePage::fromJson(stored);

    std::optional<QString> message;
    NotebookPtr notebook = notebookById(library, textAt(data, "bookId").value_or(QString()));
    if (!notebook) {
        notebook = Notebook::fresh(textAt(data, "bookTitle").value_or(QString()), orphanNotebookColor, std::nullopt);
        // Any pages a fresh notebook starts with are removed, so the restored page is its only
        // one. The stored index is then clamped to 0, whatever it was.
        notebook->pages.clear();
        library.notebooks.insert(library.notebooks.begin(), notebook);
        message = QStringLiteral("Su cuaderno ya no existe: la página está en un cuaderno nuevo.");
    }
    // Without a stored index the page goes to the end, whereas a notebook or study set goes to the
    // front.
    const std::size_t at = insertionPoint(data, notebook->pages.size(), notebook->pages.size());
    notebook->pages.insert(notebook->pages.begin() + std::ptrdiff_t(at), page);
    return message;
}

void restoreMaterial(Library &library, const Object &data)
{
    // The set goes back as the JSON it was stored as, with its id unchanged; it is not read into a
    // type first.
    Object material = deepCopy(json_read::requireMap(data, "material"));
    const std::size_t at = insertionPoint(data, library.studySets.size(), 0);
    library.studySets.insert(library.studySets.begin() + std::ptrdiff_t(at), Value(std::move(material)));
}

void restoreRecording(Library &library, const Object &data)
{
    NotebookPtr notebook = notebookById(library, textAt(data, "bookId").value_or(QString()));
    // A recording cannot stand without its notebook and no substitute is made. The exception
    // leaves the entry in the trash, so it can be tried again once the notebook is back.
    if (!notebook)
        throw FormatError(QStringLiteral("Su cuaderno ya no existe. Recupera primero el cuaderno."));
    AudioRecording recording = AudioRecording::fromJson(json_read::requireMap(data, "recording"));
    notebook->recordings.push_back(std::move(recording));
    // Puts the recording back in order of its start time. Being stable, the sort places it after
    // existing recordings that started at the same moment.
    std::stable_sort(notebook->recordings.begin(), notebook->recordings.end(),
                     [](const AudioRecording &a, const AudioRecording &b) { return a.startedAt < b.startedAt; });
}

void restoreFolder(Library &library, const Object &data)
{
    NotebookFolder folder = NotebookFolder::fromJson(json_read::requireMap(data, "folder"));
    // The new id is chosen before the contents are moved back below, so they get the id the folder
    // will really have.
    if (usedIds(library).contains(folder.id))
        folder.id = models::newId();
    // Kept apart from folder.parentId, which is cleared when the parent no longer exists. The
    // loops below still need the original parent to recognise what the deletion moved there.
    const std::optional<QString> parent = folder.parentId;
    if (parent && !hasFolder(library, *parent))
        folder.parentId.reset();
    // If the folder lay in P and held notebooks n1 and n2, both went to P when it was deleted. If
    // n2 was then moved to Q, its folder is no longer P, so only n1 returns.
    const QSet<QString> bookIds = textSet(data, "bookIds");
    const QSet<QString> folderIds = textSet(data, "folderIds");
    // Deleting the folder moved exactly these into its parent; what moved elsewhere since stays.
    for (const NotebookPtr &notebook : library.notebooks)
        if (notebook->folderId == parent && bookIds.contains(notebook->id))
            notebook->folderId = folder.id;
    for (NotebookFolder &other : library.folders)
        if (other.parentId == parent && folderIds.contains(other.id))
            other.parentId = folder.id;
    // Added last, because the loops above still read folder.id and the move empties the object.
    // The folder also cannot be compared with itself that way.
    library.folders.push_back(std::move(folder));
}

void restoreGroup(Library &library, const Object &data)
{
    Object stored = deepCopy(json_read::requireMap(data, "group"));
    if (auto id = textAt(stored, "id"); id && usedIds(library).contains(*id))
        stored["id"] = text(models::newId());
    StudyGroup group = StudyGroup::fromJson(stored);
    // Notebooks that no longer exist are dropped from the group. One that was restored as a copy
    // has a new id and is therefore not recognised as a member.
    QStringList members;
    for (const QString &id : std::as_const(group.notebookIds))
        if (notebookById(library, id))
            members << id;
    group.notebookIds = members;
    library.studyGroups.push_back(std::move(group));
}

} // namespace

// ---- moving items to the trash --------------------------------------------------

json::Object Trash::_toTrash(NotesController &controller, TrashKind kind, const QString &title,
                             const QString &detail, const json::Object &payload)
{
    // The entry gets an id of its own, separate from the item's id inside "data". Restoring and
    // deleting find the entry by this outer id.
    Object entry;
    entry["id"] = text(models::newId());
    entry["kind"] = text(trash::trashKindName(kind));
    entry["title"] = text(title);
    entry["detail"] = text(detail);
    // This stamp starts the keeping time: trashDate reads it back, and the expiry is counted from
    // it.
    entry["deletedAt"] = text(core::DateTime::now().toIso());
    entry["data"] = deepCopy(payload);
    // Told with the item's removal that follows.
    controller.changeOutsidePages([&entry](Library &library) { library.trash.insert(library.trash.begin(), Value(entry)); });
    return entry;
}

// The notebook is matched by address, so a copy gives nullopt and changes nothing. The returned
// entry can be passed to restoreFromTrash to undo the deletion.
std::optional<json::Object> Trash::trashNotebook(NotesController &controller, const Notebook &notebook)
{
    const Library &library = controller.library();
    const auto it = std::find_if(library.notebooks.begin(), library.notebooks.end(),
                                 [&](const NotebookPtr &n) { return n.get() == &notebook; });
    if (it == library.notebooks.end())
        return std::nullopt;
    // The position is taken while the notebook is still in the list; restoreNotebook uses it to
    // put the notebook back in place.
    const std::size_t index = std::size_t(it - library.notebooks.begin());
    QStringList groups;
    // The notebook's own JSON goes under "book", and the groups that list it are noted separately,
    // so that restoring can add it to them again.
    for (const StudyGroup &group : library.studyGroups)
        if (group.notebookIds.contains(notebook.id))
            groups << group.id;
    Object payload;
    payload["book"] = notebook.toJson();
    payload["index"] = std::int64_t(index);
    payload["groups"] = textList(groups);
    Object entry = _toTrash(controller, TrashKind::notebook, notebook.title,
                            app_language::spanishCount(qint64(notebook.pages.size()), QStringLiteral("{0} página"),
                                                       QStringLiteral("{0} páginas")),
                            payload);
    // Removal comes after the entry is stored, so the item is in the trash before it leaves the
    // library. The notebook reference is not used after this call.
    controller.deleteNotebook(notebook);
    return entry;
}

std::optional<json::Object> Trash::trashPage(NotesController &controller, Notebook &notebook, const NotePage &page)
{
    // A notebook's last page cannot be trashed, so at least one page remains after the deletion.
    if (notebook.pages.size() < 2 || !holds(controller.library(), notebook))
        return std::nullopt;
    const auto it = std::find_if(notebook.pages.begin(), notebook.pages.end(),
                                 [&](const NotePagePtr &p) { return p.get() == &page; });
    if (it == notebook.pages.end())
        return std::nullopt;
    const NotePagePtr keep = *it; // the caller's reference outlives the removal
    Object payload;
    payload["bookId"] = text(notebook.id);
    // The title is stored as well, so that restorePage can name a new notebook if this one is gone
    // by then.
    payload["bookTitle"] = text(notebook.title);
    payload["index"] = std::int64_t(it - notebook.pages.begin());
    payload["page"] = page.toJson();
    Object entry = _toTrash(controller, TrashKind::page, page.shownTitle(), notebook.title, payload);
    // The bookmark is taken off before the page is deleted, so it does not point at a missing
    // page. The payload does not record it, and the page comes back unmarked.
    if (const qsizetype mark = notebook.bookmarks.indexOf(page.id); mark >= 0) {
        QStringList marks = notebook.bookmarks;
        marks.removeAt(mark);
        controller.setBookmarks(notebook, std::move(marks));
    }
    controller.deletePage(notebook, page);
    return entry;
}

std::optional<json::Object> Trash::trashMaterial(NotesController &controller, const json::Object &studySet)
{
    const Array &sets = controller.library().studySets;
    // Looks for the very object first and then for one with equal content. This order picks the
    // right one of two identical sets when the reference comes from the list, and still accepts a
    // copy.
    auto it = std::find_if(sets.begin(), sets.end(), [&](const Value &v) { return v.if_object() == &studySet; });
    if (it == sets.end())
        it = std::find_if(sets.begin(), sets.end(), [&](const Value &v) { return v.is_object() && v.get_object() == studySet; });
    if (it == sets.end())
        return std::nullopt;
    const Object set = studySet; // the reference may point into the list we edit
    const QString title = textAt(set, "bookTitle").value_or(textAt(set, "groupTitle").value_or(QString()));
    Object payload;
    payload["material"] = set;
    payload["index"] = std::int64_t(it - sets.begin());
    // Kept as an offset for the removal below, which works on the list the controller passes in.
    // Storing the entry changes the trash and not this list, so the offset still fits.
    const std::ptrdiff_t at = it - sets.begin();
    Object entry = _toTrash(controller, TrashKind::material, title, textAt(set, "activity").value_or(QString()), payload);
    const std::optional<QString> id = textAt(set, "id");
    controller.changeStudySets(id.value_or(QString()), [at](Array &list) { list.erase(list.begin() + at); });
    if (id)
        controller.setPracticeDraft(*id, std::nullopt);
    return entry;
}

std::optional<json::Object> Trash::trashRecording(NotesController &controller, Notebook &notebook,
                                                   const AudioRecording &recording)
{
    // All matching and storing works from copies, since a reference into notebook.recordings would
    // go bad when the recording is removed.
    const AudioRecording copy = recording; // the reference may point into the list we edit
    const auto &recordings = notebook.recordings;
    // An exact match is tried first, then one by id, so a copy made before the recording was
    // changed still finds it.
    auto it = std::find_if(recordings.begin(), recordings.end(), [&](const AudioRecording &r) { return r == copy; });
    if (it == recordings.end())
        it = std::find_if(recordings.begin(), recordings.end(), [&](const AudioRecording &r) { return r.id == copy.id; });
    if (it == recordings.end() || !holds(controller.library(), notebook))
        return std::nullopt;
    // What the notebook holds is what goes to the trash, whatever copy was given.
    const AudioRecording held = *it;
    // Rounds up to whole minutes: 61000 ms gives 120999 / 60000 = 2, and 60000 ms gives 119999 /
    // 60000 = 1. Zero or a negative length gives 0.
    const qint64 minutes = (std::max<qint64>(held.durationMs, 0) + 59999) / 60000;
    Object payload;
    payload["bookId"] = text(notebook.id);
    payload["recording"] = held.toJson();
    payload["startedAt"] = text(held.startedAt.toIso());
    Object entry = _toTrash(controller, TrashKind::recording, notebook.title,
                            QString::number(minutes) + QStringLiteral(" min"), payload);
    // The payload names the audio file, so recordingFilesInUse keeps counting it as used while the
    // entry is in the trash.
    controller.removeRecording(notebook, held.id);
    return entry;
}

std::optional<json::Object> Trash::trashFolder(NotesController &controller, const NotebookFolder &folder)
{
    // The caller's reference may lead into the library's folder list, which the deletion changes.
    const NotebookFolder copy = folder;
    const Library &library = controller.library();
    if (std::none_of(library.folders.begin(), library.folders.end(),
                     [&](const NotebookFolder &f) { return f.id == copy.id; }))
        return std::nullopt;
    // Only direct contents are noted. Folders and notebooks further down keep their own parent and
    // come along with it. This must happen before the deletion, after which nothing ties the
    // contents to this folder.
    QStringList bookIds;
    for (const NotebookPtr &notebook : library.notebooks)
        if (notebook->folderId == copy.id)
            bookIds << notebook->id;
    QStringList folderIds;
    for (const NotebookFolder &f : library.folders)
        if (f.parentId == copy.id)
            folderIds << f.id;
    Object payload;
    payload["folder"] = copy.toJson();
    payload["bookIds"] = textList(bookIds);
    payload["folderIds"] = textList(folderIds);
    Object entry = _toTrash(controller, TrashKind::folder, copy.title, QString(), payload);
    controller.deleteFolder(copy);
    return entry;
}

std::optional<json::Object> Trash::trashGroup(NotesController &controller, const StudyGroup &group)
{
    // Copied because the reference may lead into the list that deleteStudyGroup changes.
    const StudyGroup copy = group;
    const auto &groups = controller.library().studyGroups;
    if (std::none_of(groups.begin(), groups.end(), [&](const StudyGroup &g) { return g.id == copy.id; }))
        return std::nullopt;
    Object payload;
    // The stored group still lists its notebooks by id; restoreGroup sorts out the ones that have
    // since gone.
    payload["group"] = copy.toJson();
    Object entry = _toTrash(controller, TrashKind::group, copy.title,
                            app_language::spanishCount(qint64(copy.notebookIds.size()), QStringLiteral("{0} cuaderno"),
                                                       QStringLiteral("{0} cuadernos")),
                            payload);
    controller.deleteStudyGroup(copy);
    return entry;
}

std::optional<json::Object> Trash::trashExam(NotesController &controller, const ExamPlan &plan)
{
    const ExamPlan copy = plan;
    const auto &plans = controller.library().examPlans;
    auto it = std::find(plans.begin(), plans.end(), copy);
    if (it == plans.end())
        it = std::find_if(plans.begin(), plans.end(), [&](const ExamPlan &p) { return p.id == copy.id; });
    if (it == plans.end())
        return std::nullopt;
    // The iterator is turned into an index before the library is changed, and the removal uses
    // that index. It is not part of the payload, so a restored plan goes to the end of the list.
    const std::size_t at = std::size_t(it - plans.begin());
    Object payload;
    payload["exam"] = copy.toJson();
    Object entry = _toTrash(controller, TrashKind::exam, copy.title, QString(), payload);
    controller.changeOutsidePages(
        [at](Library &library) { library.examPlans.erase(library.examPlans.begin() + std::ptrdiff_t(at)); });
    return entry;
}

// ---- restoring -------------------------------------------------------------------

std::optional<QString> Trash::restoreFromTrash(NotesController &controller, const json::Object &entry)
{
    // Only an entry still in the trash comes back: one restored, deleted or
    // expired already must not bring its item back a second time.
    const std::optional<QString> id = textAt(entry, "id");
    // The given entry supplies only its id. What is restored comes from the library's own stored
    // entry, so an outdated or altered copy in the caller's hands has no effect.
    const Object *stored = id ? storedEntry(controller.library(), *id) : nullptr;
    if (!stored)
        throw FormatError(unrestorable);
    const Object kept = *stored; // removing the entry below frees the stored one
    // Points into kept, which must therefore live until the restore below has run.
    const Object *data = mapAt(kept, "data");
    const std::optional<TrashKind> kind = trash::trashKindOf(kept);
    if (!data || !kind)
        throw FormatError(unrestorable);

    std::optional<QString> message;
    // The item's return and the entry's removal form a single library change. Removal comes last,
    // so when a reader throws, the entry is still in the trash.
    const auto restore = [&](Library &library) {
        switch (*kind) {
        case TrashKind::notebook:
            message = restoreNotebook(library, *data);
            break;
        case TrashKind::page:
            message = restorePage(library, *data);
            break;
        case TrashKind::material:
            restoreMaterial(library, *data);
            break;
        case TrashKind::recording:
            restoreRecording(library, *data);
            break;
        case TrashKind::folder:
            restoreFolder(library, *data);
            break;
        case TrashKind::group:
            restoreGroup(library, *data);
            break;
        case TrashKind::exam:
            // The plan is read before push_back touches the list, so an unreadable one leaves it
            // as it was.
            library.examPlans.push_back(ExamPlan::fromJson(json_read::requireMap(*data, "exam")));
            break;
        }
        removeEntry(library, *id);
    };
    // The kind decides which study record the change is reported under. The id for a study set can
    // be read up front because restoreMaterial keeps it as stored.
    if (*kind == TrashKind::material)
        controller.changeLibrary(StudyRecord::studySets,
                                 textAt(json_read::requireMap(*data, "material"), "id").value_or(QString()), restore);
    else if (*kind == TrashKind::notebook)
        // A copy takes its pages' material under their new ids.
        controller.changeLibrary(StudyRecord::studyPages, QString(), restore);
    else
        controller.changeOutsidePages(restore);
    // Holds a note for the user when a notebook came back as a copy or a page went into a new
    // notebook; otherwise it is empty.
    return message;
}

// ---- deleting for ever ------------------------------------------------------------

void Trash::deleteForever(NotesController &controller, const json::Array &entries)
{
    const Array work = entries; // the caller's list may be Library::trash itself
    const Library &library = controller.library();
    // Taken once from the items still in the library. A page id found here belongs to something
    // live, so its study material has to stay even though a trash entry mentions the same id.
    const QSet<QString> used = usedIds(library);
    QStringList entryIds;
    QSet<QString> folderKeys;
    QSet<QString> files;
    for (const Value &value : work) {
        if (!value.is_object())
            continue;
        const Object &entry = value.get_object();
        // Stands in for an entry without a data map, so that such an entry is still removed by its
        // id while yielding no pages or files.
        static const Object noData;
        const Object *dataMap = mapAt(entry, "data");
        const Object &data = dataMap ? *dataMap : noData;

        // Study material of pages that no notebook, page, folder or group uses any more.
        std::vector<const Value *> pages;
        if (const Value *book = json_read::find(data, "book"); book && book->is_object())
            if (const Value *list = json_read::find(book->get_object(), "pages"); list && list->is_array())
                for (const Value &p : list->get_array())
                    pages.push_back(&p);
        if (const Value *page = json_read::find(data, "page"))
            pages.push_back(page);
        for (const Value *page : pages)
            if (page->is_object())
                if (auto pageId = textAt(page->get_object(), "id");
                    pageId && !used.contains(*pageId) && library.studyPages.contains(json::str(*pageId)))
                    controller.changeStudyPage(*pageId, [](Value &material) { material = nullptr; });

        // File names and folder keys are gathered now, because the entries holding them are
        // removed before anything is discarded.
        files.unite(recordingFiles(data));
        if (auto entryId = textAt(entry, "id"))
            entryIds << *entryId;
        collectPictureFolders(data, folderKeys);
    }
    // The entries must be gone before the two calls below. Both count whatever is still in the
    // trash as in use, so a file named only by these entries would otherwise be kept.
    controller.changeOutsidePages([&entryIds](Library &changed) {
        for (const QString &entryId : entryIds)
            removeEntry(changed, entryId);
    });
    _deleteUnusedRecordings(controller, files);
    _deleteUnusedFolders(controller, folderKeys);
}

void Trash::_deleteUnusedRecordings(NotesController &controller, const QSet<QString> &files)
{
    if (files.isEmpty())
        return;
    // Two entries, or an entry and a notebook, can name the same file; it is kept while any of
    // them remains.
    const QSet<QString> inUse = trash::recordingFilesInUse(controller.library());
    for (const QString &file : files) {
        if (inUse.contains(file))
            continue;
        // Not awaited; a bad name or a failing delete ends inside the task.
        (void)AudioService::instance().deleteRecording(file);
    }
}

void Trash::_deleteUnusedFolders(NotesController &controller, const QSet<QString> &keys)
{
    if (keys.isEmpty())
        return;
    const Library &library = controller.library();
    // Pages of live notebooks are read through their fields, everything else through its JSON. A
    // new part of the library that can refer to picture folders must be added to this list, or its
    // folders would be discarded while still needed.
    QSet<QString> inUse;
    for (const NotebookPtr &notebook : library.notebooks) {
        for (const NotePagePtr &page : notebook->pages) {
            if (page->pdfId)
                inUse.insert(QStringLiteral("pdf-imports/") + *page->pdfId);
            if (page->pdfImage)
                if (auto folder = trash::_pictureFolder(*page->pdfImage))
                    inUse.insert(*folder);
        }
    }
    collectPictureFolders(library.trash, inUse);
    collectPictureFolders(library.studySets, inUse);
    collectPictureFolders(library.studyPages, inUse);
    collectPictureFolders(library.studyLinks, inUse);
    collectPictureFolders(library.askHistory, inUse);
    collectPictureFolders(library.practiceDrafts, inUse);
    collectPictureFolders(library.studyAttempts, inUse);
    collectPictureFolders(library.reviewCards, inUse);

    for (const QString &key : keys) {
        if (inUse.contains(key))
            continue;
        // A key has the form "pdf-imports/id" or "received/id". An id that itself contains a slash
        // gives more than two parts, and such a key is left alone.
        const QStringList parts = key.split(QLatin1Char('/'));
        if (parts.size() != 2)
            continue;
        // Neither is awaited; both refuse ids outside their own patterns and ignore failures.
        if (parts[0] == QLatin1String("pdf-imports"))
            (void)ImportFiles::instance().discard(parts[1]);
        else
            (void)PackageFiles::instance().discardImages(parts[1]);
    }
}

void Trash::expireTrash(NotesController &controller)
{
    const core::DateTime now = core::DateTime::now();
    // Entries are copied out first, since deleteForever changes the trash list that this loop
    // walks. An entry that expires exactly now stays until a later call.
    Array expired;
    for (const Value &entry : controller.library().trash)
        if (entry.is_object() && trash::expiresAt(entry.get_object()) < now)
            expired.push_back(entry);
    if (!expired.empty())
        deleteForever(controller, expired);
}

// ---- entry fields ------------------------------------------------------------------

namespace trash {

namespace {
// Serves both directions, name for kind and kind for name. The names are saved in the entries, so
// renaming one makes older entries unrecognisable. A new kind needs a row here and a higher array
// size.
constexpr std::array<std::pair<TrashKind, const char *>, 7> kindNames{{
    {TrashKind::notebook, "notebook"},
    {TrashKind::page, "page"},
    {TrashKind::material, "material"},
    {TrashKind::recording, "recording"},
    {TrashKind::folder, "folder"},
    {TrashKind::group, "group"},
    {TrashKind::exam, "exam"},
}};
} // namespace

QString trashKindName(TrashKind kind)
{
    for (const auto &[k, name] : kindNames)
        if (k == kind)
            return QLatin1String(name);
    return QString();
}

// A missing or unknown name gives nullopt, and restoreFromTrash then refuses the entry.
std::optional<TrashKind> trashKindOf(const json::Object &entry)
{
    const std::optional<QString> name = textAt(entry, "kind");
    if (name)
        for (const auto &[k, n] : kindNames)
            if (*name == QLatin1String(n))
                return k;
    return std::nullopt;
}

core::DateTime trashDate(const json::Object &entry)
{
    // An entry whose date is missing or unreadable counts as deleted at the moment of asking, so
    // its expiry moves on with the clock.
    if (auto stored = textAt(entry, "deletedAt"))
        if (auto parsed = core::DateTime::parse(*stored))
            return *parsed;
    return core::DateTime::now();
}

core::DateTime expiresAt(const json::Object &entry) { return trashDate(entry).addDays(keepDays); }

int trashDaysLeft(const json::Object &entry)
{
    const core::DateTime end = expiresAt(entry);
    const core::DateTime now = core::DateTime::now().toLocal();
    if (end <= now)
        return 0;
    // Whole calendar days from now that still end before the expiry.
    qint64 days = now.calendarDaysTo(end.toLocal());
    // The calendar difference ignores the time of day. From Monday 10:00 to Thursday 09:00 it is
    // 3, but three days on is Thursday 10:00, past the end, so 2 remain.
    while (days > 0 && now.addDays(int(days)) > end)
        --days;
    // Below two days nothing is rounded up: 1 day 20 hours shows 1, and less than a full day shows
    // 0.
    if (days < 2)
        return int(days);
    constexpr qint64 hourMicros = 3600LL * 1000 * 1000;
    // What is left after the whole days counts as one more day from an hour upwards. 5 days 2
    // hours gives 6, 5 days 30 minutes gives 5. An item deleted a moment ago thus shows the full
    // keeping time rather than a day less.
    const qint64 beyond = end.micros() - now.addDays(int(days)).micros();
    if (beyond >= hourMicros)
        ++days;
    // A deletion date in the future, as after a clock change, would otherwise show more days than
    // the keeping time.
    return int(std::clamp<qint64>(days, 0, keepDays));
}

std::optional<QString> _pictureFolder(const QString &path)
{
    // Accepts both kinds of slash and needs another one after the folder name, so
    // "data/received/ab12/p1.png" gives "received/ab12", while "received/ab12" alone gives
    // nothing.
    static const QRegularExpression pattern(QStringLiteral("(pdf-imports|received)[\\\\/]+([^\\\\/]+)[\\\\/]"));
    const QRegularExpressionMatch m = pattern.match(path);
    if (!m.hasMatch())
        return std::nullopt;
    // Joined with a forward slash whatever the path used, so that keys from different paths
    // compare equal.
    return m.captured(1) + QLatin1Char('/') + m.captured(2);
}

QSet<QString> _pictureFolders(const json::Value &value)
{
    QSet<QString> keys;
    collectPictureFolders(value, keys);
    return keys;
}

// Covers the notebooks in the library as well as the entries in the trash, since a trashed
// recording or notebook can still be restored and needs its audio.
QSet<QString> recordingFilesInUse(const Library &library)
{
    QSet<QString> inUse;
    for (const NotebookPtr &notebook : library.notebooks)
        for (const AudioRecording &recording : notebook->recordings)
            inUse.insert(recording.file);
    for (const Value &entry : library.trash)
        if (entry.is_object())
            if (const Object *data = mapAt(entry.get_object(), "data"))
                inUse.unite(recordingFiles(*data));
    return inUse;
}

} // namespace trash
