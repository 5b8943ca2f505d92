#pragma once

#include "core/json.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

struct Library;
struct NotePage;

// Connections between the pages of a study set: the request built from what
// is already saved for each page (its quotes and concept headings). Only
// reads the library; the requests and the saving are the repository's.
namespace connections {

// The saved material of a page in a language: the finished bundle of its
// slot, else the first part of an unfinished run; none otherwise.
std::optional<json::Object> savedPack(const Library &library, const QString &pageId, const QString &language);
// The same, in place in the library (none when there is none).
const json::Object *packIn(const Library &library, const QString &pageId, const QString &language);

// At most 5 distinct quotes of 40 to 300 units from the pack's evidence
// (summary, mind map, quiz, cards), white space collapsed; none for a value
// that is not a map.
QStringList packQuotes(const json::Value &pack);
QStringList packQuotes(const json::Object &pack);
// The pack's mind-map headings and key points, then its summary headings, of
// at least 3 units, trimmed, the first of each concept key.
QStringList packConcepts(const json::Value &pack);
QStringList packConcepts(const json::Object &pack);

struct Entry {
    QString id;
    QString title;
    const json::Object *pack = nullptr; // none: the page has no saved material
};
// The body of a connection request without its batch: the pages' quotes (at
// most 36,000 units in all) and their 60 most shared concepts; none when
// fewer than 2 pages have quotes.
std::optional<json::Object> connectionRequest(const QString &language, const std::vector<Entry> &entries,
                                              const QString &title);

// Up to 45 items: one group; more: groups of 30, the last one shorter.
// Works on any list built from a range of its iterators (std::vector, json::Array).
template <class List>
std::vector<List> connectionGroups(const List &items)
{
    std::vector<List> groups;
    if (items.size() <= 45) {
        groups.push_back(items);
        return groups;
    }
    for (size_t i = 0; i < items.size(); i += 30) {
        const size_t end = std::min<size_t>(items.size(), i + 30);
        groups.emplace_back(items.begin() + std::ptrdiff_t(i), items.begin() + std::ptrdiff_t(end));
    }
    return groups;
}

// At most 40 concepts (of at most 80 units, one per concept key) of the
// pages' saved material, the nearest earlier page first.
QStringList knownConcepts(const Library &library, const std::vector<std::shared_ptr<NotePage>> &pages,
                          const QString &language);

// One concept of the concept network: the label first met for its concept
// key, the pages it occurs on, the keys of the concepts related to it and the
// connections (copies) whose "from" side it is; each collection in insertion
// order, the first two without repeats.
struct ConceptNode {
    explicit ConceptNode(QString label) : label(std::move(label)) {}

    QString label;
    QStringList pages;
    QStringList related;
    std::vector<json::Object> links;

    // The number of pages times 2 plus the number of links.
    int score() const { return int(pages.size()) * 2 + int(links.size()); }
    void addPage(const QString &pageId);
    void addRelated(const QString &key);

private:
    QSet<QString> _pageSet, _relatedSet;
};

// The concepts that recur over the pages' saved material in the language:
// their mind-map headings and key points and summary headings (a key point
// relates to its heading, not to the page), joined by the saved connections
// of that language that rest on at least one of the pages. Only concepts on 2
// pages or more, or with a connection of their own, are kept, highest score
// first (equal scores in the order first met). Reads saved data only.
std::vector<ConceptNode> conceptNetwork(const Library &library, const std::vector<std::shared_ptr<NotePage>> &pages,
                                        const QString &language);

inline constexpr qsizetype quoteBudget = 36000;
inline constexpr int linksLimit = 200;

} // namespace connections
