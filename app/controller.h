#pragma once

#include "models.h"
#include "storage_study.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

class FileLibraryStore;

// The study records of the library, each kept by the store on its own; a
// change to one is told to the save by naming it (NotesController::changedStudy).
enum class StudyRecord { askHistory, practiceDrafts, studySets, studyPages, studyLinks, studyAttempts, reviewCards };

// The one holder of the user's library for the whole run. Every change ends
// with changed(), which counts it, notifies the screens (the updated()
// signal) and restarts the 350 ms autosave timer; flush() hands the library
// to the store. Keeps the per-page undo and redo of stroke lists, the recent
// colours and the operations on notebooks, pages, folders and study groups.
// When the application quits, pending changes are saved before it goes.
class NotesController : public QObject {
    Q_OBJECT

public:
    static constexpr int autosaveDelayMs = 350;
    static constexpr int undoLimit = 50;
    static constexpr int recentColorLimit = 8;
    // How long quitting waits for the last save.
    static constexpr int quitSaveTimeoutMs = 10000;

    NotesController(std::shared_ptr<FileLibraryStore> store, Library library, QObject *parent = nullptr);
    // Closes the store: a save still writing ends first, and nothing is
    // written into the library folder afterwards (changes not saved yet are
    // lost: flush before when they must be kept).
    ~NotesController() override;

    // The library to read. It changes only through the calls below, each of
    // which tells the save what it changed.
    const Library &library() const { return _library; }
    // Test seam: the library to set up in place, as a test's or benchmark's
    // fixture does, which then tells the save itself (changed(),
    // changedStudy(), ...). The program never calls it.
    Library &libraryForTests() { return _library; }
    FileLibraryStore &store() const { return *_store; }

    // ---- change and save ----
    // Marks the library changed (and the page updated, when given). A change
    // that names its page tells the next save that only that page's content
    // changed (besides pages added, removed or moved); one without a page
    // makes the next save compare every page.
    void changed(NotePage *page = nullptr);
    void changed(NotePage &page) { changed(&page); }
    // Marks the library changed in one study record only: the entry `key` of
    // the record, or every entry for an empty key. The next save compares
    // only the records and entries so named (when every change since the
    // last save named its page or record). The calls below name the record
    // for the common changes.
    void changedStudy(StudyRecord record, const QString &key = QString());
    // A study set (its material, glossary, result), every set for an empty id.
    void changedStudySet(const QString &id = QString()) { changedStudy(StudyRecord::studySets, id); }
    // A page's study material (its math, its reading bundle), every page's
    // for an empty id.
    void changedStudyPage(const QString &pageId = QString()) { changedStudy(StudyRecord::studyPages, pageId); }
    // The connections between pages (one entry, or all for an empty key).
    void changedStudyLinks(const QString &key = QString()) { changedStudy(StudyRecord::studyLinks, key); }
    // The review states of the cards (one card's, or all for an empty id).
    void changedReviewStates(const QString &cardId = QString()) { changedStudy(StudyRecord::reviewCards, cardId); }
    // The attempts at quizzes and sessions.
    void changedStudyAttempts() { changedStudy(StudyRecord::studyAttempts); }
    // The drafts of written practice answers (one, or all for an empty id).
    void changedPracticeDrafts(const QString &id = QString()) { changedStudy(StudyRecord::practiceDrafts, id); }
    // The questions asked of the notes and their answers.
    void changedAskHistory() { changedStudy(StudyRecord::askHistory); }
    // Marks the library changed outside its pages and study records only (its
    // exam plans, folders, settings ...): the next save compares neither every
    // page nor every study record (the records around them it always compares).
    void changedOutsidePages();

    // ---- the common changes, each told to the save by the call itself ----
    // Screens change these parts of the library through the calls below, not
    // through library(): a change made here cannot miss its tell.
    // Puts the set first in the study sets.
    void addStudySet(json::Object set);
    // Removes the study set of that id; whether there was one.
    bool removeStudySet(const QString &id);
    // Lets `change` change the study set of that id in place; told when it
    // answers true. False without such a set (`change` then never runs).
    bool changeStudySet(const QString &id, const std::function<bool(json::Object &)> &change);
    // Stores a card's review state after a rating, and the day among the
    // review days (the last reviewDayLimit kept).
    void rateCard(const QString &cardId, json::Value state, const QString &dayKey);
    static constexpr int reviewDayLimit = 800;
    // Keeps the review states of these cards alone; whether any went.
    bool keepReviewStates(const QSet<QString> &cardIds);
    // Puts the attempt first among the study attempts (the first 100 kept),
    // unless one of its id is stored; whether it was added.
    bool addStudyAttempt(const json::Object &attempt);
    // The practice draft of a set; none removes it. Whether anything changed.
    bool setPracticeDraft(const QString &setId, std::optional<json::Object> draft);
    // The questions asked in a scope with their answers; none removes them.
    void setAskHistory(const QString &scopeKey, std::optional<json::Array> exchanges);
    // The program's language. Default page titles follow it where they are
    // shown (NotePage::shownTitle): no page is written for it.
    void setAppLanguage(const QString &code);
    // Lets `change` change the library outside its pages and study records
    // (settings, notebooks' titles and bookmarks, exam plans ...), then tells
    // the save (changedOutsidePages).
    void changeOutsidePages(const std::function<void(Library &)> &change);

    // ---- study records made by the services ----
    // Each lets `change` change one record (the material of a page, the
    // connections between pages, the list of study sets), then tells the
    // save of the entry named.
    // The page's study material, null when it has none; left null, none is kept.
    void changeStudyPage(const QString &pageId, const std::function<void(json::Value &)> &change);
    // The connections between pages; key names the entry changed.
    void changeStudyLinks(const QString &key, const std::function<void(json::Object &)> &change);
    // The study sets as a list (a set taken out or put back at its place);
    // id names the set changed, every set for an empty id.
    void changeStudySets(const QString &id, const std::function<void(json::Array &)> &change);
    // A change anywhere in the library, pages included (a shared package
    // merged in or taken out again): the next save compares everything.
    void changeAnything(const std::function<void(Library &)> &change);
    // A change across the library that reaches a study record too (the
    // trash's restores): `change` gets the whole library, and the save is
    // told of the record's entry `key` (all of the record for an empty key).
    void changeLibrary(StudyRecord record, const QString &key, const std::function<void(Library &)> &change);

    // Saves when something changed since the last successful save; never fails.
    QCoro::Task<void> flush();
    // Stops notifying and cancels the pending autosave without saving.
    void dispose();
    bool disposed() const { return _disposed; }
    // Tells the screens that something they show changed outside the library
    // (an import's progress): updated() without a change to save.
    void notify() { _notify(); }

    // ---- a library whose pages are still being read ----
    // The library is a first look (FileLibraryStore::firstLook): its pages
    // hold every field but their strokes, and the store saves nothing until
    // takeLoaded or pagesFailed. Meanwhile flush waits for the pages.
    void setPagesPending() { _pagesPending = true; }
    bool pagesPending() const { return _pagesPending; }
    // Completes once the pages are in (true), or with false when their read
    // failed or the controller went.
    QCoro::Task<bool> pagesIn();
    // Takes the library as the store loaded it whole. From the manifest of
    // the first look (sameManifest), each of its pages gives its content to
    // the page of that id in this library, so that what holds a page or
    // notebook keeps it and a change of the records since stays; from
    // another one it replaces this library. A change that names no page
    // follows, not counted for saving: nothing differs from disk.
    void takeLoaded(Library loaded, bool sameManifest);
    // The read of the pages failed: flush never saves this library.
    void pagesFailed();
    // Takes another library of the store in place of this one (a copy it kept
    // aside, opened on request): the undo history goes, and the next save
    // writes it as the newest library.
    void replaceLibrary(Library library);

    int changeCount() const { return _changeCount; }
    // The changes that named no page. A change that names its page changed
    // that page's content alone (and added, removed or moved pages), so what
    // is worked out from the rest of the library holds while this stays.
    int libraryChangeCount() const { return _libraryChangeCount; }
    int savedCount() const { return _savedCount; }
    const std::optional<QString> &saveError() const { return _saveError; }
    bool saved() const { return _changeCount == _savedCount; }

    // ---- strokes and text of a page ----
    void replaceStrokes(NotePage &page, const StrokeList &strokes);
    void undo(NotePage &page);
    void redo(NotePage &page);
    bool canUndo(const NotePage &page) const;
    bool canRedo(const NotePage &page) const;
    void rememberColor(quint32 argb);
    void updateText(NotePage &page, const QString &text, std::optional<qint64> sourceRevision = std::nullopt);
    void applyConversion(NotePage &page, const QString &text, qint64 inkRevision, const QStringList &strokeIds);

    // ---- pages and notebooks ----
    NotePagePtr addPage(Notebook &notebook);
    void deletePage(Notebook &notebook, const NotePage &page);
    NotebookPtr addNotebook(const QString &title, quint32 color, const std::optional<QString> &folderId,
                            NotebookKind kind = NotebookKind::notes);
    // Puts a notebook made elsewhere (an import) first in the library.
    void putNotebookFirst(NotebookPtr notebook);
    void deleteNotebook(const Notebook &notebook);
    void moveNotebook(Notebook &notebook, const std::optional<QString> &folderId);
    void setNotebookKind(Notebook &notebook, NotebookKind kind);
    void renameNotebook(Notebook &notebook, const QString &title);
    // The cover colour, remembered among the recent colours too.
    void setNotebookColor(Notebook &notebook, quint32 argb);
    // The bookmarked pages of the notebook, in the order given.
    void setBookmarks(Notebook &notebook, QStringList pageIds);
    // The page last read in the notebook, and when.
    void rememberPageRead(Notebook &notebook, const QString &pageId, const core::DateTime &at);
    // Keeps a recording in the notebook; its recordings stay oldest first.
    void addRecording(Notebook &notebook, AudioRecording recording);
    // Takes the notebook's recording of that id out; false without one.
    bool removeRecording(Notebook &notebook, const QString &recordingId);
    // The transcript of the notebook's recording of that id; false without one.
    bool setTranscript(Notebook &notebook, const QString &recordingId, std::vector<TranscriptLine> lines);

    // ---- folders and study groups (found by id) ----
    NotebookFolder addFolder(const QString &title, const std::optional<QString> &parentId);
    void renameFolder(const NotebookFolder &folder, const QString &title);
    void moveFolder(const NotebookFolder &folder, const std::optional<QString> &parentId);
    void deleteFolder(const NotebookFolder &folder);
    StudyGroup addStudyGroup(const QString &title, const QStringList &notebookIds);
    void renameStudyGroup(const StudyGroup &group, const QString &title);
    void updateStudyGroupMembers(const StudyGroup &group, const QStringList &notebookIds);
    void deleteStudyGroup(const StudyGroup &group);

    // ---- import state ----
    // Some page has an import id and the PDF status "error" (the imports
    // themselves: import/importer.h).
    bool importFailed() const;

signals:
    // The library or the controller's state changed; screens refresh.
    void updated();

private:
    void _notify();
    // Counts a change and starts the autosave.
    void _count();
    void _checkFolder(const std::optional<QString> &folderId) const;
    void _dropHistory(const QString &pageId);
    void _saveBeforeQuit();
    QCoro::Task<void> _flushThen(std::shared_ptr<bool> done, std::function<void()> after);

    std::shared_ptr<FileLibraryStore> _store;
    Library _library;
    QTimer _timer;
    int _changeCount = 0;
    int _libraryChangeCount = 0;
    int _savedCount = 0;
    // The pages named by changed() since the last save was asked for; none
    // when some change named no page (and before the first save).
    std::optional<QSet<QString>> _changedPages;
    storage_study::Changes _changedStudy; // the study records named since then, with _changedPages
    bool _disposed = false;
    bool _pagesPending = false;
    bool _pagesFailed = false;
    std::vector<std::coroutine_handle<>> _pagesWaiters;
    void _pagesDone();
    std::optional<QString> _saveError;
    QHash<QString, std::vector<StrokeList>> _undo;
    QHash<QString, std::vector<StrokeList>> _redo;
};
