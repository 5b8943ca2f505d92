#pragma once

#include "core/json.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

struct Library;
struct NotePage;
struct Notebook;

// One concept found in saved study material.
struct SavedConcept {
    QString term; // the heading, key point or glossary term
    QString body; // its body; for a key point, the heading of the item that holds it
    QString kind; // "summary", "mindMap", "leaf" (a key point of a mind-map item) or "glossary"
    QStringList pages;
};

// One scored window of a page's study text.
struct Passage {
    std::shared_ptr<Notebook> notebook;
    std::shared_ptr<NotePage> page;
    qsizetype start = 0; // in the study text, inclusive
    qsizetype end = 0;   // exclusive
    QString text;        // the page's whole study text
    qint64 score = 0;
};

// The passages of the notes that best match a question.
struct Retrieval {
    std::vector<Passage> passages;
    int pagesWithText = 0;
    int notebooksScanned = 0;

    bool isEmpty() const { return passages.empty(); }
    // One map per page, in the order of its first passage: "id", "title"
    // ("<notebook> › <page>") and "text" (its passages joined).
    json::Array sources() const;
    // The passages of one page in text order, each overlap written once and
    // each gap marked "[…]".
    static QString _joined(std::vector<Passage> passages);
};

// The local, server-free knowledge of the notes: the study text of a page,
// retrieval of passages for a question (by its text_analysis::queryTerms) and
// the concepts of saved material (compared by text_analysis::conceptKey). It
// only reads the library; retrieval keeps the folds of the pages it read for the UI
// thread, up to a bound, and folds a page again when its text changed.
namespace knowledge {

// The page's text, then its math transcript, then its saved visual reading,
// each after a heading line.
QString studyTextOf(const Library &library, const NotePage &page);
// The saved visual reading of an imported document page, while it belongs to
// the page's current text; none otherwise.
std::optional<QString> visualTextOf(const Library &library, const NotePage &page);
// The first page with that id, notebooks and pages in library order.
std::optional<std::pair<std::shared_ptr<Notebook>, std::shared_ptr<NotePage>>> findPage(const Library &library,
                                                                                      const QString &pageId);
// "<notebook title> › <page title>", or the page title alone.
QString sourceLabel(const Notebook *notebook, const NotePage &page);
// Windows of up to 1,500 units, cut at white space, overlapping by at most 200.
std::vector<std::pair<qsizetype, qsizetype>> passageRanges(const QString &text);
// The passages of the notebooks that best match the question: at most 12
// pages and 18,000 units, short pages whole.
Retrieval retrieve(const Library &library, const std::vector<std::shared_ptr<Notebook>> &notebooks,
                   const QString &question);
// The concepts of the pages' finished material and of the glossaries.
std::vector<SavedConcept> savedConcepts(const Library &library);
// At most 3 saved concepts of the given pages whose terms hold enough of the
// question's terms.
std::vector<SavedConcept> savedAnswers(const Library &library, const QString &question, const QSet<QString> &pageIds);
// The pages of the concepts that share the term's concept key, without the
// excluded ones; none for a key shorter than 3 units.
QStringList pagesNaming(const std::vector<SavedConcept> &concepts, const QString &term, const QSet<QString> &excluded);
// Where a quote lies in its page: "interpretación visual", "inicio de la
// página", "mitad de la página" or "final de la página"; none when it is not
// found or the page is too short to place it.
std::optional<QString> quoteLocation(const Library &library, const NotePage &page, const QString &quote);

inline constexpr qsizetype budget = 18000;
inline constexpr int pageLimit = 12;

} // namespace knowledge
