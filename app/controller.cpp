/*
 * Holds the notes library in memory, edits it and saves it. An editing method alters the library
 * and then reports the change, which notes what was touched and ends in _count; that restarts the
 * autosave timer, whose expiry runs flush. flush hands the store the library with the names of the
 * touched pages and records, and counts them as saved only on success. Pages may arrive after the
 * rest, through takeLoaded or pagesFailed, and saves wait for them. An edit that isn't reported
 * never schedules a save.
 */
#include "controller.h"

#include "core/date_time.h"
#include "core/errors.h"
#include "core/json_read.h"
#include "folders.h"
#include "storage.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>

#include <algorithm>
#include <utility>

namespace {
const QString kSaveFailed = QStringLiteral("No se pudo guardar. Revisa el espacio libre y vuelve a intentar.");
const QString kNoFolder = QStringLiteral("La carpeta no existe");
const QString kNoName = QStringLiteral("Escribe un nombre");
const QString kFolderInside = QStringLiteral("Una carpeta no puede ir dentro de sí misma");

// Returns the name without surrounding blanks, or throws when nothing else is left. Callers use it
// before they touch the library, so a refused name changes nothing.
QString requireName(const QString &title)
{
    const QString trimmed = title.trimmed();
    if (trimmed.isEmpty())
        throw ArgumentError(kNoName);
    return trimmed;
}
} // namespace

NotesController::NotesController(std::shared_ptr<FileLibraryStore> store, Library library, QObject *parent)
    : QObject(parent), _store(std::move(store)), _library(std::move(library))
{
    _timer.setSingleShot(true);
    _timer.setInterval(autosaveDelayMs);
    // A QCoro task starts at once and runs on after its Task object is dropped, so ignoring the
    // result doesn't cancel the save.
    connect(&_timer, &QTimer::timeout, this, [this] { (void)flush(); });
    if (auto *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &NotesController::_saveBeforeQuit);
}

NotesController::~NotesController()
{
    // What still waits for the pages ends without them.
    if (_pagesPending)
        pagesFailed();
    // Comes after pagesFailed, which has already made a flush that was waiting for the pages give
    // up.
    if (_store)
        _store->close();
}

namespace {
// Suspends a coroutine until _pagesDone resumes it. With ready true it doesn't suspend, and no
// handle is stored.
struct PagesAwaiter {
    bool ready;
    std::vector<std::coroutine_handle<>> &waiters;
    bool await_ready() const noexcept { return ready; }
    void await_suspend(std::coroutine_handle<> h) { waiters.push_back(h); }
    void await_resume() const noexcept {}
};
} // namespace

// Gives true once the pages are there and false if loading them failed. It waits only while they
// are pending, so after a failure the answer false comes at once.
QCoro::Task<bool> NotesController::pagesIn()
{
    co_await PagesAwaiter{!_pagesPending, _pagesWaiters};
    // (A controller going away resumes this in its destructor: its fields
    // are still there.)
    co_return !_pagesFailed;
}

// Takes in the pages read after the rest of the library. Once the pages are settled, by an earlier
// load or by pagesFailed, a further call is ignored.
void NotesController::takeLoaded(Library loaded, bool sameManifest)
{
    if (!_pagesPending)
        return;
    // With the same manifest only the contents are moved, by page id, into the NotePage objects
    // already in use. Pointers to them stay valid, and notebook changes made during the load are
    // kept. A page deleted meanwhile is never looked up, and one added meanwhile finds no match
    // and stays as it is.
    if (sameManifest) {
        QHash<QString, NotePagePtr> pages;
        for (const NotebookPtr &book : loaded.notebooks)
            for (NotePagePtr &page : book->pages)
                pages.insert(page->id, std::move(page));
        for (const NotebookPtr &book : _library.notebooks)
            for (const NotePagePtr &page : book->pages)
                if (NotePagePtr read = pages.take(page->id))
                    *page = std::move(*read);
    } else {
        _library = std::move(loaded);
    }
    _pagesPending = false;
    // Whatever was worked out from the library is now stale, so this count moves. Loading is no
    // edit, though: _changeCount stays, and no save is scheduled.
    ++_libraryChangeCount;
    _notify();
    _pagesDone();
}

void NotesController::pagesFailed()
{
    if (!_pagesPending)
        return;
    // Set before the waiters resume, because pagesIn reads it right then. It also makes later
    // flushes give up, so incomplete pages don't overwrite stored ones.
    _pagesFailed = true;
    _pagesDone();
}

void NotesController::replaceLibrary(Library library)
{
    _library = std::move(library);
    // The histories are keyed by page id; kept, they could put strokes of the old library into a
    // page of the new one.
    _undo.clear();
    _redo.clear();
    changed();
}

void NotesController::_pagesDone()
{
    _pagesPending = false;
    // The list is taken out first, since a resumed coroutine may run code that touches
    // _pagesWaiters while this loop is going.
    for (std::coroutine_handle<> waiter : std::exchange(_pagesWaiters, {}))
        waiter.resume();
}

// ---- change and save ------------------------------------------------------

void NotesController::changed(NotePage *page)
{
    // A page edit adds the page's id to the set for the next save. Without a page, anything may
    // have changed: the set is reset to no value, and ids are no longer collected until flush puts
    // an empty set back. Only this second case moves _libraryChangeCount.
    if (page) {
        page->updatedAt = core::DateTime::now();
        if (_changedPages)
            _changedPages->insert(page->id);
    } else {
        _changedPages.reset();
        ++_libraryChangeCount;
    }
    _count();
}

namespace {

// The store's name of each study record (as the library document names it).
std::string_view nameOf(StudyRecord record)
{
    switch (record) {
    case StudyRecord::askHistory:
        return "askHistory";
    case StudyRecord::practiceDrafts:
        return "practiceDrafts";
    case StudyRecord::studySets:
        return "studySets";
    case StudyRecord::studyPages:
        return "studyPages";
    case StudyRecord::studyLinks:
        return "studyLinks";
    case StudyRecord::studyAttempts:
        return "studyAttempts";
    case StudyRecord::reviewCards:
        return "reviewCards";
    }
    return {};
}

} // namespace

void NotesController::changedStudy(StudyRecord record, const QString &key)
{
    // (Kept also while some change named nothing: the next save then
    // compares every record anyway.) A study record is no page's content:
    // what is worked out from the library (the review cards among it) is
    // worked out again.
    _changedStudy.mark(nameOf(record), key);
    ++_libraryChangeCount;
    _count();
}

// For changes that edit no page's content, such as a title or a folder. It leaves _changedPages
// alone, so page edits already noted there stay noted.
void NotesController::changedOutsidePages()
{
    ++_libraryChangeCount;
    _count();
}

void NotesController::addStudySet(json::Object set)
{
    // Read before the set is moved into the library; afterwards it would be gone.
    const QString id = json_read::stringIfText(set, "id");
    _library.studySets.insert(_library.studySets.begin(), json::Value(std::move(set)));
    changedStudySet(id);
}

bool NotesController::removeStudySet(const QString &id)
{
    const json::Object *set = _library.studySet(id);
    if (!set)
        return false;
    // Compares addresses, not contents: studySet gave a pointer, and erase needs the matching
    // iterator. This relies on the pointer leading into this same array.
    auto at = std::find_if(_library.studySets.begin(), _library.studySets.end(),
                           [set](const json::Value &v) { return v.if_object() == set; });
    _library.studySets.erase(at);
    changedStudySet(id);
    return true;
}

bool NotesController::changeStudySet(const QString &id, const std::function<bool(json::Object &)> &change)
{
    json::Object *set = _library.studySet(id);
    if (!set)
        return false;
    // The callback returns false when it altered nothing, and then no save is scheduled. The
    // method still returns true, which only says that the set exists.
    if (change(*set))
        changedStudySet(id);
    return true;
}

void NotesController::rateCard(const QString &cardId, json::Value state, const QString &dayKey)
{
    _library.reviewCards[cardId.toStdString()] = std::move(state);
    QStringList &days = _library.reviewDays;
    // Each day is listed once, in the order of its first rating. When a new day exceeds
    // reviewDayLimit, the oldest entry goes.
    if (!days.contains(dayKey)) {
        days.append(dayKey);
        if (days.size() > reviewDayLimit)
            days.removeFirst();
    }
    // The day's key is no study record: the save compares it anyway.
    changedReviewStates(cardId);
}

bool NotesController::keepReviewStates(const QSet<QString> &cardIds)
{
    json::Object &states = _library.reviewCards;
    const size_t before = states.size();
    // The iterator advances only past entries that stay; after an erase, the returned one already
    // stands at the next entry to test.
    for (auto it = states.begin(); it != states.end();) {
        if (cardIds.contains(json::qstr(std::string_view(it->key()))))
            ++it;
        else
            it = states.erase(it);
    }
    // The loop only removes, so an equal size means that nothing changed and no save is needed.
    if (states.size() == before)
        return false;
    changedReviewStates();
    return true;
}

// Adds an attempt unless one with the same text id is stored, so handing in the same attempt twice
// keeps one. An attempt without a text id can't be compared and is added each time.
bool NotesController::addStudyAttempt(const json::Object &attempt)
{
    const json::Value *id = attempt.if_contains("id");
    const bool stored = id && id->is_string()
        && std::any_of(_library.studyAttempts.begin(), _library.studyAttempts.end(), [id](const json::Value &a) {
               const json::Object *o = a.if_object();
               const json::Value *other = o ? o->if_contains("id") : nullptr;
               return other && other->is_string() && other->get_string() == id->get_string();
           });
    if (stored)
        return false;
    _library.addStudyAttempt(attempt);
    changedStudyAttempts();
    return true;
}

// Without a draft the entry is erased, and false says that there was none. A given draft replaces
// the old one and counts as a change even if it is equal.
bool NotesController::setPracticeDraft(const QString &setId, std::optional<json::Object> draft)
{
    const std::string key = setId.toStdString();
    if (!draft) {
        if (!_library.practiceDrafts.erase(key))
            return false;
    } else {
        _library.practiceDrafts[key] = std::move(*draft);
    }
    changedPracticeDrafts(setId);
    return true;
}

void NotesController::setAskHistory(const QString &scopeKey, std::optional<json::Array> exchanges)
{
    if (exchanges)
        _library.askHistory[scopeKey.toStdString()] = std::move(*exchanges);
    else
        _library.askHistory.erase(scopeKey.toStdString());
    changedAskHistory();
}

void NotesController::setAppLanguage(const QString &code)
{
    _library.appLanguage = code;
    changedOutsidePages();
}

void NotesController::changeOutsidePages(const std::function<void(Library &)> &change)
{
    change(_library);
    changedOutsidePages();
}

void NotesController::changeStudyPage(const QString &pageId, const std::function<void(json::Value &)> &change)
{
    const std::string key = pageId.toStdString();
    // Indexing creates a null entry for a page that has none, so the callback has something to
    // fill. Leaving or setting it to null is how a callback removes the material.
    json::Value &material = _library.studyPages[key];
    try {
        change(material);
    } catch (...) {
        // A change that failed leaves no empty entry behind.
        if (material.is_null())
            _library.studyPages.erase(key);
        // The exception reaches the caller, and the change isn't reported, so this call schedules
        // no save.
        throw;
    }
    if (material.is_null())
        _library.studyPages.erase(key);
    changedStudyPage(pageId);
}

void NotesController::changeStudyLinks(const QString &key, const std::function<void(json::Object &)> &change)
{
    change(_library.studyLinks);
    changedStudyLinks(key);
}

void NotesController::changeStudySets(const QString &id, const std::function<void(json::Array &)> &change)
{
    change(_library.studySets);
    changedStudySet(id);
}

void NotesController::changeAnything(const std::function<void(Library &)> &change)
{
    change(_library);
    changed();
}

void NotesController::putNotebookFirst(NotebookPtr notebook)
{
    _library.notebooks.insert(_library.notebooks.begin(), std::move(notebook));
    // Reported without a page, which drops the page set for the next save, because the notebook
    // may bring pages that nobody has named.
    changed();
}

void NotesController::changeLibrary(StudyRecord record, const QString &key, const std::function<void(Library &)> &change)
{
    change(_library);
    changedStudy(record, key);
}

// The common end of the change reports. It is a count and not a flag so that flush can tell edits
// made during a save from those the save contains.
void NotesController::_count()
{
    ++_changeCount;
    _saveError.reset();
    // Starting a running timer restarts it, so a burst of edits leads to one save after the last
    // of them.
    _timer.start();
    _notify();
}

// Saves what changed since the last successful save, or returns at once if nothing did. The count
// and the names of the changes are taken before the save starts, so edits made while it runs
// belong to the next one.
QCoro::Task<void> NotesController::flush()
{
    _timer.stop();
    if (_changeCount == _savedCount)
        co_return;
    // The controller may be destroyed while this coroutine is suspended, so self has to be tested
    // after each wait before a field is touched.
    QPointer<NotesController> self(this);
    if (_pagesPending || _pagesFailed) {
        // Saved only with the pages in: a page without its strokes is never written.
        const bool in = co_await pagesIn();
        if (!in || !self)
            co_return;
        // Another flush may have waited for the pages too and saved these changes first.
        if (_changeCount == _savedCount)
            co_return;
    }
    // With _changeCount at 5 here and two edits during the save, success sets _savedCount to 5
    // while the count stands at 7, so the next flush still has work.
    const int target = _changeCount;
    // This copy keeps the store alive until the save ends, even if the controller goes away
    // meanwhile.
    std::shared_ptr<FileLibraryStore> store = _store;
    // The store takes the pages at once; later changes are named for the next save.
    const std::optional<QSet<QString>> changedPages = std::exchange(_changedPages, QSet<QString>());
    const storage_study::Changes changedStudy = std::exchange(_changedStudy, storage_study::Changes());
    bool ok = true;
    try {
        // A null pointer stands for "pages not named", unlike an empty set, which says that no
        // page was edited. Both pointers lead to locals of this coroutine, which live on until the
        // save has finished.
        QCoro::Task<void> saving = store->save(_library, changedPages ? &*changedPages : nullptr, &changedStudy);
        co_await std::move(saving);
    } catch (...) {
        // The exception ends here and becomes the message in _saveError. _savedCount stays behind,
        // so the changes still count as unsaved.
        ok = false;
    }
    if (!self)
        co_return;
    if (ok) {
        // Two flushes can overlap and finish out of order; the maximum keeps the count from going
        // back.
        _savedCount = std::max(_savedCount, target);
        _saveError.reset();
    } else {
        _saveError = kSaveFailed;
    }
    _notify();
}

void NotesController::_notify()
{
    if (!_disposed)
        emit updated();
}

// Cuts off the listeners, stops a pending autosave and turns off the save at quit. It saves
// nothing itself, so changes that must be kept need a flush first.
void NotesController::dispose()
{
    _disposed = true;
    _timer.stop();
    disconnect(this, &NotesController::updated, nullptr, nullptr);
}

QCoro::Task<void> NotesController::_flushThen(std::shared_ptr<bool> done, std::function<void()> after)
{
    // After this wait only the coroutine's own parameters are used, so it may end after the
    // controller. The flag is set before the callback, for the caller to read when the flush never
    // had to suspend.
    co_await flush();
    *done = true;
    after();
}

void NotesController::_saveBeforeQuit()
{
    // The event loop has ended: run a short one of our own until the last
    // changes are on disk or the time is up.
    if (_disposed)
        return;
    QEventLoop loop;
    // A save slower than the time limit ends after loop is gone; the guard is null by then, and
    // quit isn't called.
    QPointer<QEventLoop> guard(&loop);
    auto done = std::make_shared<bool>(false);
    (void)_flushThen(done, [guard] {
        if (guard)
            guard->quit();
    });
    // If the flush ended without suspending, quit came before exec and had no effect. Entering the
    // loop would then wait out the whole time limit.
    if (*done)
        return;
    QTimer::singleShot(quitSaveTimeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
}

// ---- strokes and text -------------------------------------------------------

void NotesController::replaceStrokes(NotePage &page, const StrokeList &strokes)
{
    std::vector<StrokeList> &history = _undo[page.id];
    // The strokes from before the change go on the undo history; beyond undoLimit the oldest state
    // is dropped.
    history.push_back(page.strokes);
    if (history.size() > size_t(undoLimit))
        history.erase(history.begin());
    // The redo states followed from the strokes being replaced and no longer fit after a new
    // change.
    _redo.remove(page.id);
    page.strokes = strokes;
    ++page.inkRevision;
    changed(page);
}

void NotesController::undo(NotePage &page)
{
    if (!canUndo(page))
        return;
    std::vector<StrokeList> &history = _undo[page.id];
    _redo[page.id].push_back(page.strokes);
    page.strokes = std::move(history.back());
    history.pop_back();
    // Undo raises the revision instead of going back to the former number: undoing at revision 4
    // gives 5. Text that recorded an older revision therefore doesn't pass for text of the present
    // ink.
    ++page.inkRevision;
    changed(page);
}

void NotesController::redo(NotePage &page)
{
    if (!canRedo(page))
        return;
    std::vector<StrokeList> &future = _redo[page.id];
    _undo[page.id].push_back(page.strokes);
    page.strokes = std::move(future.back());
    future.pop_back();
    ++page.inkRevision;
    changed(page);
}

bool NotesController::canUndo(const NotePage &page) const
{
    // constFind leaves the hash as it is, where indexing would add an empty history for each page
    // asked about.
    auto it = _undo.constFind(page.id);
    return it != _undo.constEnd() && !it->empty();
}

bool NotesController::canRedo(const NotePage &page) const
{
    auto it = _redo.constFind(page.id);
    return it != _redo.constEnd() && !it->empty();
}

// Keeps the latest colour first and each colour once: with A, B, C stored, using B gives B, A, C.
// A colour already in front changes nothing and schedules no save.
void NotesController::rememberColor(quint32 argb)
{
    std::vector<quint32> &colors = _library.recentColors;
    if (!colors.empty() && colors.front() == argb)
        return;
    colors.erase(std::remove(colors.begin(), colors.end(), argb), colors.end());
    colors.insert(colors.begin(), argb);
    if (colors.size() > size_t(recentColorLimit))
        colors.resize(size_t(recentColorLimit));
    changedOutsidePages();
}

void NotesController::updateText(NotePage &page, const QString &text, std::optional<qint64> sourceRevision)
{
    // A text without a source revision is a hand edit, and the range that holds the converted text
    // must follow it. A conversion has already set the range itself.
    if (!sourceRevision && page.conversionStart && text != page.recognizedText) {
        const QString &old = page.recognizedText;
        const qint64 oldLength = old.size();
        const qint64 newLength = text.size();
        qint64 prefix = 0;
        while (prefix < oldLength && prefix < newLength && old[prefix] == text[prefix])
            ++prefix;
        // The tail is compared only over what the head left, so no letter counts twice: from "aa"
        // to "aaa" the head takes 2 and the tail 0.
        qint64 suffix = 0;
        while (suffix < oldLength - prefix && suffix < newLength - prefix &&
               old[oldLength - 1 - suffix] == text[newLength - 1 - suffix])
            ++suffix;
        const qint64 start = *page.conversionStart;
        // The edit lies wholly before the range, which shifts by the change in length. In
        // "Hi\n\nabc" the range starts at 4; typing "Hey" leaves a common tail of 5, the edit ends
        // at 7 - 5 = 2, and the start becomes 5.
        if (start >= oldLength - suffix) {
            page.conversionStart = start + (newLength - oldLength);
        } else if (prefix < start + page.conversionLength) {
            // The edit reaches into the range, so the converted part can't be told apart any more
            // and is forgotten: "abc" made "abXc" in that text gives a prefix of 6, below the
            // range's end at 7. An edit behind the range skips both branches and keeps it.
            page.conversionStart.reset();
            page.conversionLength = 0;
        }
    }
    page.recognizedText = text;
    // Only a conversion knows which ink its text came from; a hand edit leaves the recorded
    // revision as it was.
    if (sourceRevision)
        page.textInkRevision = sourceRevision;
    page.textUpdatedAt = core::DateTime::now();
    changed(page);
}

// Puts converted text into the page: it replaces the result of the last conversion where that
// range is still known, and otherwise goes at the end. A blank result is ignored, so it can't wipe
// earlier text.
void NotesController::applyConversion(NotePage &page, const QString &text, qint64 inkRevision,
                                      const QStringList &strokeIds)
{
    if (text.trimmed().isEmpty())
        return;
    const QString &current = page.recognizedText;
    // The stored range is checked against the present text before it is cut: start 4 with length 3
    // needs at least 7 characters.
    const bool validRange = page.conversionStart && *page.conversionStart >= 0 &&
                            *page.conversionStart + page.conversionLength <= current.size();
    QString next;
    if (validRange) {
        const qint64 start = *page.conversionStart;
        // Only the converted range is exchanged; text before and after it is kept.
        next = current.left(start) + text + current.mid(start + page.conversionLength);
    } else {
        // A blank line separates the new text from what is there: after "Hi" the range starts at
        // 4, and on an empty page at 0.
        const QString prefix = current.isEmpty() ? QString() : current + QStringLiteral("\n\n");
        page.conversionStart = prefix.size();
        next = prefix + text;
    }
    page.conversionLength = text.size();
    page.convertedStrokeIds = strokeIds;
    page.showOriginalInk = false;
    // The range has to be set before this call. Passing the revision keeps updateText from
    // shifting it a second time.
    updateText(page, next, inkRevision);
}

// ---- pages and notebooks ----------------------------------------------------

NotePagePtr NotesController::addPage(Notebook &notebook)
{
    NotePagePtr page = NotePage::fresh(int(notebook.pages.size()) + 1);
    // The new page takes over the look of the last one but none of its content; in a notebook
    // without pages it keeps the defaults.
    if (!notebook.pages.empty()) {
        const NotePage &last = *notebook.pages.back();
        page->paper = last.paper;
        page->paperColor = last.paperColor;
        page->guideColor = last.guideColor;
        page->gridSpacing = last.gridSpacing;
        page->textFont = last.textFont;
    }
    notebook.pages.push_back(page);
    changed(*page);
    return page;
}

void NotesController::deletePage(Notebook &notebook, const NotePage &page)
{
    // The last page of a notebook is never removed.
    if (notebook.pages.size() <= 1)
        return;
    auto it = std::find_if(notebook.pages.begin(), notebook.pages.end(),
                           [&](const NotePagePtr &p) { return p.get() == &page; });
    if (it == notebook.pages.end())
        return;
    // Copied because the erase may destroy the object that page refers to, and the history is
    // dropped after it.
    const QString id = page.id;
    notebook.pages.erase(it);
    _dropHistory(id);
    changedOutsidePages();
}

NotebookPtr NotesController::addNotebook(const QString &title, quint32 color, const std::optional<QString> &folderId,
                                         NotebookKind kind)
{
    // Checked before anything is built, so an unknown folder throws and leaves the library as it
    // was.
    _checkFolder(folderId);
    NotebookPtr notebook = Notebook::fresh(title, color, folderId);
    notebook->kind = kind;
    if (kind == NotebookKind::math && !notebook->pages.empty())
        notebook->pages.front()->paper = PaperStyle::grid;
    _library.notebooks.insert(_library.notebooks.begin(), notebook);
    changedOutsidePages();
    return notebook;
}

void NotesController::deleteNotebook(const Notebook &notebook)
{
    auto it = std::find_if(_library.notebooks.begin(), _library.notebooks.end(),
                           [&](const NotebookPtr &n) { return n.get() == &notebook; });
    if (it == _library.notebooks.end())
        return;
    const NotebookPtr keep = *it; // the caller's reference stays valid while we finish
    _library.notebooks.erase(it);
    // The study groups refer to notebooks by id, so the id is taken out of them together with the
    // notebook.
    for (StudyGroup &group : _library.studyGroups) {
        const qsizetype at = group.notebookIds.indexOf(keep->id);
        if (at >= 0)
            group.notebookIds.removeAt(at);
    }
    for (const NotePagePtr &page : keep->pages)
        _dropHistory(page->id);
    changedOutsidePages();
}

void NotesController::moveNotebook(Notebook &notebook, const std::optional<QString> &folderId)
{
    _checkFolder(folderId);
    notebook.folderId = folderId;
    changedOutsidePages();
}

void NotesController::setNotebookKind(Notebook &notebook, NotebookKind kind)
{
    notebook.kind = kind;
    changedOutsidePages();
}

void NotesController::renameNotebook(Notebook &notebook, const QString &title)
{
    notebook.title = title;
    changedOutsidePages();
}

void NotesController::setNotebookColor(Notebook &notebook, quint32 argb)
{
    notebook.color = argb;
    rememberColor(argb);
    // Needed although rememberColor reports a change too, because that returns early when the
    // colour is already in front.
    changedOutsidePages();
}

void NotesController::setBookmarks(Notebook &notebook, QStringList pageIds)
{
    notebook.bookmarks = std::move(pageIds);
    changedOutsidePages();
}

void NotesController::rememberPageRead(Notebook &notebook, const QString &pageId, const core::DateTime &at)
{
    notebook.lastPageId = pageId;
    notebook.lastReadAt = at;
    changedOutsidePages();
}

void NotesController::addRecording(Notebook &notebook, AudioRecording recording)
{
    auto &recordings = notebook.recordings;
    const qint64 start = recording.startedAt.millis();
    // Keeps the recordings in order of their start: the new one goes before the first that starts
    // later, and so after those with an equal start. The start is read above, before the recording
    // is moved.
    auto at = std::find_if(recordings.begin(), recordings.end(),
                           [start](const AudioRecording &r) { return r.startedAt.millis() > start; });
    recordings.insert(at, std::move(recording));
    changedOutsidePages();
}

namespace {
// Gives the end iterator for an unknown id. The iterator holds only until the vector of recordings
// changes.
std::vector<AudioRecording>::iterator recordingOf(Notebook &notebook, const QString &id)
{
    return std::find_if(notebook.recordings.begin(), notebook.recordings.end(),
                        [&](const AudioRecording &r) { return r.id == id; });
}
} // namespace

bool NotesController::removeRecording(Notebook &notebook, const QString &recordingId)
{
    const auto it = recordingOf(notebook, recordingId);
    if (it == notebook.recordings.end())
        return false;
    notebook.recordings.erase(it);
    changedOutsidePages();
    return true;
}

bool NotesController::setTranscript(Notebook &notebook, const QString &recordingId, std::vector<TranscriptLine> lines)
{
    const auto it = recordingOf(notebook, recordingId);
    if (it == notebook.recordings.end())
        return false;
    it->transcript = std::move(lines);
    changedOutsidePages();
    return true;
}

// The histories are keyed by page id and don't go away with the page, so whoever deletes a page
// must call this.
void NotesController::_dropHistory(const QString &pageId)
{
    _undo.remove(pageId);
    _redo.remove(pageId);
}

// ---- folders and study groups -----------------------------------------------

void NotesController::_checkFolder(const std::optional<QString> &folderId) const
{
    // No folder id at all is valid and passes; only an id that names no folder throws.
    if (folderId && !folders::folderById(_library, folderId))
        throw ArgumentError(kNoFolder);
}

NotebookFolder NotesController::addFolder(const QString &title, const std::optional<QString> &parentId)
{
    _checkFolder(parentId);
    NotebookFolder folder{models::newId(), requireName(title), parentId};
    _library.folders.push_back(folder);
    changedOutsidePages();
    return folder;
}

void NotesController::renameFolder(const NotebookFolder &folder, const QString &title)
{
    const QString name = requireName(title);
    // Matched by id, because the caller may hold a copy such as the one addFolder returns. If the
    // folder is gone, nothing changes and no save is scheduled.
    for (NotebookFolder &f : _library.folders) {
        if (f.id == folder.id) {
            f.title = name;
            changedOutsidePages();
            return;
        }
    }
}

void NotesController::moveFolder(const NotebookFolder &folder, const std::optional<QString> &parentId)
{
    // Refused before anything is altered; a folder inside itself would make a ring without a top.
    if (!folders::canMoveFolder(_library, folder, parentId))
        throw ArgumentError(kFolderInside);
    for (NotebookFolder &f : _library.folders) {
        if (f.id == folder.id) {
            f.parentId = parentId;
            changedOutsidePages();
            return;
        }
    }
}

void NotesController::deleteFolder(const NotebookFolder &folder)
{
    auto it = std::find_if(_library.folders.begin(), _library.folders.end(),
                           [&](const NotebookFolder &f) { return f.id == folder.id; });
    if (it == _library.folders.end())
        return;
    // Both values are copied first, since the argument may refer to the very element that is
    // erased below.
    const QString id = it->id;
    const std::optional<QString> parent = it->parentId;
    // The contents move up one level instead of being deleted: with B inside A, deleting B puts
    // its notebooks and subfolders into A. If B had no parent, they end up without one too.
    for (const NotebookPtr &notebook : _library.notebooks)
        if (notebook->folderId == id)
            notebook->folderId = parent;
    for (NotebookFolder &f : _library.folders)
        if (f.parentId == id)
            f.parentId = parent;
    _library.folders.erase(std::find_if(_library.folders.begin(), _library.folders.end(),
                                        [&](const NotebookFolder &f) { return f.id == id; }));
    changedOutsidePages();
}

StudyGroup NotesController::addStudyGroup(const QString &title, const QStringList &notebookIds)
{
    StudyGroup group{models::newId(), requireName(title), notebookIds};
    _library.studyGroups.push_back(group);
    changedOutsidePages();
    return group;
}

void NotesController::renameStudyGroup(const StudyGroup &group, const QString &title)
{
    const QString name = requireName(title);
    for (StudyGroup &g : _library.studyGroups) {
        if (g.id == group.id) {
            g.title = name;
            changedOutsidePages();
            return;
        }
    }
}

void NotesController::updateStudyGroupMembers(const StudyGroup &group, const QStringList &notebookIds)
{
    for (StudyGroup &g : _library.studyGroups) {
        if (g.id == group.id) {
            // Replaces the whole list, so the caller must pass every member that is to stay.
            g.notebookIds = notebookIds;
            changedOutsidePages();
            return;
        }
    }
}

void NotesController::deleteStudyGroup(const StudyGroup &group)
{
    auto it = std::find_if(_library.studyGroups.begin(), _library.studyGroups.end(),
                           [&](const StudyGroup &g) { return g.id == group.id; });
    if (it == _library.studyGroups.end())
        return;
    _library.studyGroups.erase(it);
    changedOutsidePages();
}

// ---- import state -------------------------------------------------------------

bool NotesController::importFailed() const
{
    // Looks through the pages of all notebooks up to the first failed one. The status counts only
    // on a page that has a pdfId.
    for (const NotebookPtr &notebook : _library.notebooks)
        for (const NotePagePtr &page : notebook->pages)
            if (page->pdfId && page->pdfStatus == QLatin1String("error"))
                return true;
    return false;
}
