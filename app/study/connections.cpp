/*
 * Finds the saved study material of pages and draws quotes and concepts from it. Everything starts
 * at packIn, which picks a page's pack for a language; packQuotes and packConcepts then reduce
 * that pack to short texts. On these rest the request for connections, the list of known concepts
 * and the concept network, which also reads the saved links. Concepts are matched by their concept
 * key, while the spelling met first is the one shown, so the order in which packs and items are
 * walked shapes the results.
 */
#include "study/connections.h"

#include "models.h"
#include "text/text_analysis.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cstdint>

using json::Array;
using json::Object;
using json::Value;

namespace connections {

namespace {

// Follows pack[key].items and gives null as soon as a step is missing or has the wrong type, so
// callers need one test only.
const Array *itemsOf(const Object &pack, std::string_view key)
{
    const Value *result = pack.if_contains(key);
    const Value *items = result && result->is_object() ? result->get_object().if_contains("items") : nullptr;
    return items && items->is_array() ? &items->get_array() : nullptr;
}

// A gap is only noted, and written as one space when the next visible character comes; leading and
// trailing white space thus vanishes: "  a \n b " becomes "a b".
QString collapsed(const QString &text)
{
    QString out;
    out.reserve(text.size());
    bool gap = false;
    for (QChar c : text) {
        if (text_analysis::isSpace(c)) {
            gap = true;
            continue;
        }
        if (gap && !out.isEmpty())
            out += QLatin1Char(' ');
        gap = false;
        out += c;
    }
    return out;
}

} // namespace

// The result points into library.studyPages, so it must not be kept across a change to the
// library; savedPack gives a copy for that.
const Object *packIn(const Library &library, const QString &pageId, const QString &language)
{
    const Value *stored = library.studyPages.if_contains(pageId.toStdString());
    if (!stored || !stored->is_object())
        return nullptr;
    const Object *slot = &stored->get_object();
    const Value *own = slot->if_contains("language");
    // A slot that names no language counts as being in the library's app language.
    const QString slotLanguage = own && own->is_string() ? json::qstr(own->get_string()) : library.appLanguage;
    // The slot itself holds one language; others lie under "variants" by language code. From here
    // on a variant is read just as the slot would be.
    if (slotLanguage != language) {
        const Value *variants = slot->if_contains("variants");
        const Value *variant =
            variants && variants->is_object() ? variants->get_object().if_contains(language.toStdString()) : nullptr;
        if (!variant || !variant->is_object())
            return nullptr;
        slot = &variant->get_object();
    }
    if (const Value *bundle = slot->if_contains("bundle"); bundle && bundle->is_object())
        return &bundle->get_object();
    const Value *parts = slot->if_contains("parts");
    if (parts && parts->is_array() && !parts->get_array().empty() && parts->get_array()[0].is_object())
        return &parts->get_array()[0].get_object();
    return nullptr;
}

std::optional<Object> savedPack(const Library &library, const QString &pageId, const QString &language)
{
    const Object *pack = packIn(library, pageId, language);
    return pack ? std::optional<Object>(*pack) : std::nullopt;
}

QStringList packQuotes(const Value &pack) { return pack.is_object() ? packQuotes(pack.get_object()) : QStringList(); }

QStringList packQuotes(const Object &pack)
{
    QStringList quotes;
    // The order matters: the search stops at 5 quotes, so evidence from the summary goes in before
    // that of the quiz or the cards.
    for (const char *key : {"summary", "mindMap", "quiz", "cards"}) {
        const Array *items = itemsOf(pack, key);
        if (!items)
            continue;
        for (const Value &v : *items) {
            const Value *evidence = v.is_object() ? v.get_object().if_contains("evidence") : nullptr;
            if (!evidence || !evidence->is_string())
                continue;
            const QString quote = collapsed(json::qstr(evidence->get_string()));
            // The length is measured after collapsing, so padding cannot bring a short quote up to
            // 40. Quotes out of range are skipped whole, not cut.
            if (quote.size() < 40 || quote.size() > 300 || quotes.contains(quote))
                continue;
            quotes.append(quote);
            if (quotes.size() == 5)
                return quotes;
        }
    }
    return quotes;
}

QStringList packConcepts(const Value &pack) { return pack.is_object() ? packConcepts(pack.get_object()) : QStringList(); }

QStringList packConcepts(const Object &pack)
{
    QStringList concepts;
    QSet<QString> keys;
    auto take = [&](const Value &v) {
        if (!v.is_string())
            return;
        const QString text = json::qstr(v.get_string()).trimmed();
        if (text.size() < 3)
            return;
        const QString key = text_analysis::conceptKey(text);
        if (keys.contains(key))
            return;
        keys.insert(key);
        concepts.append(text);
    };
    // The mind map goes first, so its spelling wins when a summary heading has the same concept
    // key.
    for (const char *kind : {"mindMap", "summary"}) {
        const Array *items = itemsOf(pack, kind);
        if (!items)
            continue;
        for (const Value &v : *items) {
            const Object *item = v.if_object();
            if (!item)
                continue;
            if (const Value *heading = item->if_contains("heading"))
                take(*heading);
            if (std::string_view(kind) != "mindMap")
                continue;
            if (const Value *points = item->if_contains("keyPoints"); points && points->is_array())
                for (const Value &p : points->get_array())
                    take(p);
        }
    }
    return concepts;
}

std::optional<Object> connectionRequest(const QString &language, const std::vector<Entry> &entries,
                                        const QString &title)
{
    Array sources;
    struct Concept {
        QString label;
        QStringList pages;
    };
    std::vector<Concept> concepts;
    QHash<QString, size_t> byKey;
    qsizetype total = 0;
    for (const Entry &entry : entries) {
        if (!entry.pack)
            continue;
        const Object &pack = *entry.pack;
        const QStringList quotes = packQuotes(pack);
        if (quotes.isEmpty())
            continue;
        const QString text = quotes.join(QLatin1Char('\n'));
        total += text.size();
        // The first page that would pass the budget ends the loop, and later, shorter pages are
        // not tried. A page gives at most 5 quotes of 300 units and 4 line breaks, 1,504 units, so
        // at least 23 pages with quotes fit (34,592 units).
        if (total > quoteBudget)
            break;
        sources.push_back(Object{{"id", json::val(entry.id)}, {"title", json::val(entry.title)}, {"text", json::val(text)}});
        for (const QString &c : packConcepts(pack)) {
            const QString key = text_analysis::conceptKey(c);
            auto it = byKey.constFind(key);
            if (it == byKey.constEnd()) {
                // The size before the push is the index of the new concept. Indices are kept
                // because the vector may move its elements as it grows.
                it = byKey.insert(key, concepts.size());
                concepts.push_back({c, {}});
            }
            QStringList &pages = concepts[*it].pages;
            if (!pages.contains(entry.id))
                pages.append(entry.id);
        }
    }
    // A connection needs two pages to join, and pages without quotes do not count.
    if (sources.size() < 2)
        return std::nullopt;
    // The sort comes before the cut to 60, so the most shared concepts stay; being stable, it
    // leaves equal ones in the order first met.
    std::stable_sort(concepts.begin(), concepts.end(),
                     [](const Concept &a, const Concept &b) { return a.pages.size() > b.pages.size(); });
    Array list;
    for (size_t i = 0; i < concepts.size() && i < 60; ++i) {
        Array pages;
        for (qsizetype p = 0; p < concepts[i].pages.size() && p < 20; ++p)
            pages.push_back(json::val(concepts[i].pages[p]));
        list.push_back(Object{{"label", json::val(concepts[i].label.left(80))}, {"pages", std::move(pages)}});
    }
    Object request;
    request["title"] = json::val(title);
    request["language"] = json::val(language);
    request["sources"] = std::move(sources);
    request["concepts"] = std::move(list);
    return request;
}

QStringList knownConcepts(const Library &library, const std::vector<NotePagePtr> &pages, const QString &language)
{
    QStringList out;
    QSet<QString> keys;
    // Walked from the back, so the last page given is taken as the nearest one and fills the 40
    // places first.
    for (auto it = pages.rbegin(); it != pages.rend(); ++it) {
        const Object *pack = packIn(library, (*it)->id, language);
        if (!pack)
            continue;
        for (const QString &c : packConcepts(*pack)) {
            // A long concept is passed over before its key is taken, so a shorter label with the
            // same key can still get in.
            if (c.size() > 80)
                continue;
            const QString key = text_analysis::conceptKey(c);
            if (keys.contains(key))
                continue;
            keys.insert(key);
            out.append(c);
            if (out.size() == 40)
                return out;
        }
    }
    return out;
}

// The set answers whether the page is already there; the list keeps the order of insertion. Both
// must change together, so pages are to be added through here.
void ConceptNode::addPage(const QString &pageId)
{
    if (!_pageSet.contains(pageId)) {
        _pageSet.insert(pageId);
        pages.append(pageId);
    }
}

void ConceptNode::addRelated(const QString &key)
{
    if (!_relatedSet.contains(key)) {
        _relatedSet.insert(key);
        related.append(key);
    }
}

// Works in three steps: nodes from each page's pack, then the saved links, then the choice and
// sorting of what to keep. Nodes are addressed by index throughout, since adding one may move the
// others in memory.
std::vector<ConceptNode> conceptNetwork(const Library &library, const std::vector<NotePagePtr> &pages,
                                        const QString &language)
{
    std::vector<ConceptNode> nodes;
    QHash<QString, size_t> byKey;       // concept key -> index in nodes
    QHash<QString, QString> keyOfLabel; // labels met so far, each folded once
    const auto keyOf = [&keyOfLabel](const QString &label) -> QString {
        auto it = keyOfLabel.constFind(label);
        if (it != keyOfLabel.cend())
            return *it;
        return *keyOfLabel.insert(label, text_analysis::conceptKey(label));
    };
    // The node of a label, made with it when its key has none yet.
    const auto nodeOf = [&](const QString &label, const QString &key) -> size_t {
        auto it = byKey.constFind(key);
        if (it != byKey.cend())
            return *it;
        nodes.emplace_back(label);
        byKey.insert(key, nodes.size() - 1);
        return nodes.size() - 1;
    };

    QSet<QString> pageIds;
    for (const NotePagePtr &page : pages) {
        if (!page)
            continue;
        // Noted before the pack is looked up: a page without a pack can still support a saved link
        // below.
        pageIds.insert(page->id);
        const Object *pack = packIn(library, page->id, language);
        if (!pack)
            continue;
        for (const QString &label : packConcepts(*pack))
            nodes[nodeOf(label, keyOf(label))].addPage(page->id);
        const Array *items = itemsOf(*pack, "mindMap");
        if (!items)
            continue;
        for (const Value &v : *items) {
            const Object *item = v.if_object();
            const Value *heading = item ? item->if_contains("heading") : nullptr;
            if (!heading || !heading->is_string())
                continue;
            const QString headingLabel = json::qstr(heading->get_string());
            const QString headingKey = keyOf(headingLabel);
            // No page is added here, as packConcepts has supplied those above. It skips headings
            // under 3 units, so a node made here may have no page, and is dropped at the end
            // unless something else supports it.
            const size_t head = nodeOf(headingLabel, headingKey);
            const Value *points = item->if_contains("keyPoints");
            if (!points || !points->is_array())
                continue;
            for (const Value &p : points->get_array()) {
                if (!p.is_string())
                    continue;
                const QString point = json::qstr(p.get_string());
                if (point.trimmed().size() < 3)
                    continue;
                const QString pointKey = keyOf(point);
                const size_t other = nodeOf(point, pointKey);
                // The relation is recorded on both sides, by key and not by index, so it stays
                // meaningful after nodes are dropped and sorted.
                nodes[head].addRelated(pointKey);
                nodes[other].addRelated(headingKey);
            }
        }
    }

    for (const auto &entry : library.studyLinks) {
        const Object *saved = entry.value().if_object();
        const Value *savedLanguage = saved ? saved->if_contains("language") : nullptr;
        // Unlike a page's slot, a saved set of links without a language is skipped, not taken to
        // be in the app language.
        if (!savedLanguage || !savedLanguage->is_string() || json::qstr(savedLanguage->get_string()) != language)
            continue;
        const Value *links = saved->if_contains("links");
        if (!links || !links->is_array())
            continue;
        for (const Value &v : links->get_array()) {
            const Object *link = v.if_object();
            const Value *from = link ? link->if_contains("from") : nullptr;
            const Value *to = link ? link->if_contains("to") : nullptr;
            if (!from || !from->is_string() || !to || !to->is_string())
                continue;
            // Only the source pages among those given count; a link resting wholly on other pages
            // is ignored.
            QStringList here;
            if (const Value *ids = link->if_contains("sourceIds"); ids && ids->is_array())
                for (const Value &id : ids->get_array())
                    if (id.is_string())
                        if (const QString pageId = json::qstr(id.get_string()); pageIds.contains(pageId))
                            here.append(pageId);
            if (here.isEmpty())
                continue;
            const QString fromLabel = json::qstr(from->get_string());
            const QString toLabel = json::qstr(to->get_string());
            const QString fromKey = keyOf(fromLabel);
            const QString toKey = keyOf(toLabel);
            const size_t a = nodeOf(fromLabel, fromKey);
            const size_t b = nodeOf(toLabel, toKey);
            for (const QString &pageId : here) {
                nodes[a].addPage(pageId);
                nodes[b].addPage(pageId);
            }
            nodes[a].addRelated(toKey);
            nodes[b].addRelated(fromKey);
            // The link is stored on its "from" side only. If it rests on one page and neither
            // concept occurs elsewhere, "from" is kept with a score of 1 × 2 + 1 = 3, while "to"
            // has one page and no link and is dropped.
            nodes[a].links.push_back(*link);
        }
    }

    std::vector<ConceptNode> kept;
    // A kept node's related keys may still name concepts dropped here, so a lookup by such a key
    // can find nothing.
    for (ConceptNode &node : nodes)
        if (node.pages.size() >= 2 || !node.links.empty())
            kept.push_back(std::move(node));
    std::stable_sort(kept.begin(), kept.end(),
                     [](const ConceptNode &x, const ConceptNode &y) { return x.score() > y.score(); });
    return kept;
}

} // namespace connections
