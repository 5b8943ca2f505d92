#pragma once

#include "core/json.h"
#include "study_service.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <exception>
#include <memory>
#include <optional>
#include <vector>

class NotesController;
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
    // "text", "inkRevision", "signature", "pageText", and for a document page
    // read visually "pdfId" and (when it has one) "pdfImage".
    static json::Object source(const NotePage &page, const QString &text);

    // The compact JSON text that identifies the page's study state: the text,
    // the page's text, its ink revision and the pending ink of its text boxes
    // (and its picture for a document page read visually). Equal texts mean the
    // material still fits.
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

    static constexpr qsizetype partLimit = 18000;

private:
    explicit StudyRepository(NotesController &controller);

    NotesController *_controller;
    StudyService _service;
    // Generations of one page under way, by the JSON of [page id, signature,
    // language]; callers asking for the same page share the one result.
    QHash<QString, QFuture<json::Object>> _inFlight;
};
