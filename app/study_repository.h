#pragma once

#include "core/json.h"

#include <QString>
#include <QStringList>

struct Library;
struct NotePage;

// The study material kept for pages, and the forms it is kept in: the page
// source (what one page sends for study) and the page signature (whether the
// material still fits the page as it is now).
class StudyRepository {
public:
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

    // The study set of Library::studySets whose "id" is the given text, or
    // none. Inserting a set at the head of the list moves every element, so a
    // set held across an await is found again through this, by its id.
    static json::Object *findSet(Library &library, const QString &id);
    static const json::Object *findSet(const Library &library, const QString &id);

    static constexpr qsizetype partLimit = 18000;
};
