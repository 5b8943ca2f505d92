#pragma once

#include "core/json.h"
#include "study_service.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class NotesController;
enum class StudyRecord;
struct Library;
struct NotePage;
struct Notebook;
struct StudyGroup;

// What a study set is made from: one notebook, or the notebooks of a study
// group. Two sources are equal when their group ids and ids are (titles and
// pages are not compared).
struct StudySource {
    QString id;                     // the notebook id, or the group id
    QString title;                  // the notebook title, or the group title
    std::optional<QString> groupId; // the group id for a group, none for a notebook
    std::vector<std::shared_ptr<NotePage>> pages;

    StudySource(QString id, QString title, std::vector<std::shared_ptr<NotePage>> pages)
        : id(std::move(id)), title(std::move(title)), pages(std::move(pages))
    {
    }
    // The group's id and title, with the pages of the given notebooks, notebook
    // after notebook in the order given.
    static StudySource group(const StudyGroup &group, const std::vector<std::shared_ptr<Notebook>> &notebooks);

    friend bool operator==(const StudySource &a, const StudySource &b) { return a.groupId == b.groupId && a.id == b.id; }
};

// A preparation run ended because its caller asked it to stop before a request.
class PreparationStopped : public std::exception {
public:
    const char *what() const noexcept override { return "preparation stopped"; }
};

// The study material kept for pages, and the forms it is kept in: the page
// source (what one page sends for study), the page signature (whether the
// material still fits the page as it is now), the page slots of
// Library::studyPages (per language, with the parts of an unfinished page)
// and the study sets of Library::studySets. One per NotesController.
class StudyRepository : public QObject {
    Q_OBJECT

public:
    // The repository of a controller, made on first use and owned by it.
    static StudyRepository &of(NotesController &controller);

    NotesController &controller() const { return *_controller; }
    StudyService &service() { return _service; }

    // The page source of a page and the study text it sends: "id", "title",
    // "text" (the study text without list markers and symbol-font glyphs),
    // "inkRevision", "signature", "pageText", and for a document page read
    // visually "pdfId" and (when it has one) "pdfImage". A document page is
    // read visually when its reading is on and it has no usable text layer
    // (one written by the document with eight words or more that reads as
    // text): a scanned page, a slide of a few words.
    static json::Object source(const NotePage &page, const QString &text);

    // The compact JSON text that identifies the page's study state: the text,
    // the page's text, its ink revision and the pending ink of its text boxes
    // (and its picture for a document page read visually). The text counts as
    // the page source sends it. Equal texts mean the material still fits.
    static QString signature(const NotePage &page, const QString &text);

    // The text cut into parts of at most 18,000 UTF-16 code units, preferring
    // to end a part after white space in its second half and never between the
    // two halves of a surrogate pair. The parts joined give the text back; an
    // empty text gives none.
    static QStringList splitText(const QString &text);

    // The key under which a study set remembers what it was made from: the
    // compact JSON of [source id, activity, [[page id, signature], ...],
    // language]. Without a language, the older form that sets made before
    // sets kept their language carry.
    static QString selectionKey(const QString &sourceId, const QString &activity, const json::Array &pageSources,
                                const std::optional<QString> &language);

    // The study set of Library::studySets whose "id" is the given text, or
    // none. Inserting a set at the head of the list moves every element, so a
    // set held across an await is found again through this, by its id.
    static json::Object *findSet(Library &library, const QString &id);
    static const json::Object *findSet(const Library &library, const QString &id);

    // The page slot of a page for a language: the slot stored under the page id
    // when it is of that language, else that language's entry of its
    // "variants"; none otherwise.
    std::optional<json::Object> _slot(const QString &pageId, const QString &language) const;
    // The slot's "language", else the app language.
    QString _languageOf(const json::Object &slot) const;
    // Stores the slot as the page's slot for the language: in place of the
    // slot under the page id when that one is of the same language (its
    // variants kept), else among that slot's variants.
    void _store(const QString &pageId, const QString &language, json::Object slot);

    // ---- preparing material ----

    // The validated copy of the page's stored bundle in the language (default:
    // the effective study language) when it still fits the page source; none
    // otherwise. The stored slot is never changed here.
    std::optional<json::Object> cached(const json::Object &pageSource,
                                       const std::optional<QString> &language = std::nullopt) const;
    // The page's stored bundle in the effective study language (a copy), and
    // whether it is current for the page as it is now; none without one.
    std::optional<std::pair<json::Object, bool>> savedFor(const NotePage &page) const;
    // The "/study/page" requests the page still needs (0 when cached).
    int pendingRequests(const json::Object &pageSource) const;

    // The study set of the activity made from the chosen pages (their page
    // sources, in order): an existing set of the same selection, unchanged and
    // without any request, else a new one made page by page (cached pages
    // from the cache, the others part by part, each part stored and saved as
    // it arrives), connected when 3 or more pages are chosen, inserted first
    // in Library::studySets and saved. onConnecting is called when the
    // connection step starts, onProgress(done, total) after each page, onPart
    // after each part that was not taken from storage and each connection
    // request; shouldStop is asked before each request. Fails with a
    // FormatError sentence, the request routine's errors, or
    // PreparationStopped.
    QCoro::Task<json::Object> prepare(QString activity, StudySource source, json::Array pages,
                                      std::function<void()> onConnecting, std::function<void(int, int)> onProgress,
                                      std::function<void()> onPart, std::function<bool()> shouldStop);

    // The same pages' material as a set of another activity, made from the
    // cached bundles without any request: the set itself for its own activity,
    // an existing set of that selection, or a new one inserted first and saved;
    // none for another label or when a page's material no longer fits.
    QCoro::Task<std::optional<json::Object>> otherFormat(json::Object set, QString activity);

    // ---- connections between pages ----

    // Connects the pages of a study set again (or takes their saved
    // connections) and attaches them to the set, found again by its id once
    // the step is done, then saves. True when connections were attached; false
    // when the step gave none (fewer than 3 pages, no sign-in, a failed or
    // invalid reply, pages without quotes) or the set is gone meanwhile.
    QCoro::Task<bool> connectMaterial(json::Object set);
    // The "/study/connect" requests a preparation of these pages would send:
    // 0 for 2 pages or fewer or when their connections are saved, else the
    // number of page groups.
    int pendingConnections(const StudySource &source, const json::Array &pageSources) const;

    // The key of the saved connections of these pages: the stable key of
    // [source id, language, [page id, stable key of its signature], ...]; the
    // language defaults to the effective study language.
    QString _linksKey(const StudySource &source, const json::Array &pageSources,
                      const std::optional<QString> &language = std::nullopt) const;
    // The saved connections of the pages, requested group by group (each page
    // named with its notebook) when not saved yet and then saved under their
    // key (the caller saves the library).
    // None for fewer than 3 pages, and, quietly, when nothing was requested or
    // any request or reply failed. Throws PreparationStopped when shouldStop
    // answers true before a group's request.
    QCoro::Task<std::optional<json::Object>> _connections(StudySource source, json::Array pageSources, QString batch,
                                                          std::function<void()> onPart = {},
                                                          std::function<bool()> shouldStop = {});
    // Puts the saved connections on the set: its "links", and for a quiz or
    // flash-card set the verified connection items first in its items (earlier
    // connection items dropped). Throws the FormatError of a malformed item
    // before the set is changed.
    static void _attach(json::Object &set, const json::Object &saved, const json::Array &sources);

    // A page's bundle: cached, shared with a generation of the same page
    // already under way, or generated.
    QCoro::Task<json::Object> _page(json::Object pageSource, QString language, QString batch,
                                    std::function<QStringList()> knownConcepts, std::function<void()> onPart,
                                    std::function<bool()> shouldStop);
    // Requests the parts a page still lacks, storing and saving each, then
    // stores the merged bundle. Each request names the page with its notebook
    // ("Biología › Página 1") and carries the texts of the notebook's other
    // pages, the nearest first (at most 60 pages and 200,000 characters).
    QCoro::Task<json::Object> _generate(json::Object pageSource, QString language, QString batch,
                                        std::function<QStringList()> knownConcepts, std::function<void()> onPart,
                                        std::function<bool()> shouldStop);

    static constexpr qsizetype partLimit = 18000;

private:
    explicit StudyRepository(NotesController &controller);
    // The save awaited (the change itself went through a controller call that
    // told it); a save error fails with its text.
    QCoro::Task<void> _save();

    NotesController *_controller;
    StudyService _service;
    // Generations of one page under way, by the JSON of [page id, signature,
    // language]; callers asking for the same page share the one result.
    QHash<QString, QFuture<json::Object>> _inFlight;
};
