#pragma once

#include "core/json.h"

#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

struct Library;
struct NotePage;
struct Notebook;
template <typename T>
class QFuture;

// Library search: every page text and title, and the text of prepared study
// material, case- and accent-insensitive (text_analysis::fold).

// Half-open range [start, end) in UTF-16 code units; (0, 0) highlights nothing.
struct TextRange {
    qsizetype start = 0;
    qsizetype end = 0;
    bool operator==(const TextRange &) const = default;
};

// One result: a page hit (page and notebook set) or a material hit (material
// set). Page hits point at the library's own objects; a list of hits is a
// snapshot, so whoever opens one later checks that its notebook and page
// still exist.
struct SearchHit {
    std::shared_ptr<NotePage> page;
    // The matching element of Library::studySets, copied: the library's array
    // may change under a stored list of hits.
    std::optional<json::Object> material;
    std::shared_ptr<Notebook> notebook;
    QString excerpt;
    TextRange highlight;
};

namespace search {

// At most 100 hits, page hits (in notebook and page order) before material
// hits; a query that folds to fewer than 2 code units gives none.
std::vector<SearchHit> searchLibrary(const Library &library, const QString &query);

// Folds the text of every page and study set of the library on a worker and
// keeps it for the searches that follow, so that the first search after a
// load need not fold the whole library (a search folds again only texts that
// changed since). The texts are taken now, on the caller's thread; the result
// ends when they are folded.
QFuture<void> foldInBackground(const Library &library);

// The excerpt around the first occurrence of an already folded query, with
// the match highlighted; nothing when the query does not occur in the text.
std::optional<std::pair<QString, TextRange>> _excerpt(const QString &text, const QString &foldedQuery);

// The searchable text of one study set: the non-empty strings under "heading",
// "question", "body" and "answer" of its result's items, one per line.
QString _materialText(const json::Object &studySet);

} // namespace search
