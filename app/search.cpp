#include "search.h"

#include "models.h"
#include "text/text_analysis.h"

#include <QFuture>
#include <QMutex>
#include <QMutexLocker>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <array>
#include <unordered_map>

namespace search {

namespace {

constexpr qsizetype kMinQueryLength = 2;
constexpr size_t kMaxHits = 100;
constexpr qsizetype kContext = 60;
constexpr char16_t kEllipsis = u'\u2026';

using text_analysis::foldAppend;

// End (exclusive) of the source letter that starts at index i: a high
// surrogate with a following code unit is one letter of two units, as in the
// folding walk. Ending a range at i + 1 there would cut the pair in half.
qsizetype letterEnd(const QString &text, qsizetype i)
{
    return i + ((text.at(i).isHighSurrogate() && i + 1 < text.size()) ? 2 : 1);
}

bool splitsPair(const QString &text, qsizetype at)
{
    return at > 0 && at < text.size() && text.at(at - 1).isHighSurrogate() && text.at(at).isLowSurrogate();
}

// Each run of whitespace becomes one blank.
void appendCollapsed(QString &out, QStringView piece)
{
    bool inSpace = false;
    for (QChar c : piece) {
        if (c.isSpace()) {
            if (!inSpace)
                out.append(u' ');
            inSpace = true;
        } else {
            out.append(c);
            inSpace = false;
        }
    }
}

std::optional<std::pair<QString, TextRange>> excerptOf(const QString &text, const text_analysis::Folded &folded, const QString &q)
{
    if (q.isEmpty())
        return std::nullopt;
    const qsizetype p = folded.text.indexOf(q);
    if (p < 0)
        return std::nullopt;
    const qsizetype length = text.size();
    const qsizetype s = folded.map[size_t(p)];
    const qsizetype e = letterEnd(text, folded.map[size_t(p + q.size() - 1)]);

    qsizetype a = std::clamp<qsizetype>(s - kContext, 0, length);
    qsizetype b = std::clamp<qsizetype>(e + kContext, 0, length);
    if (a > 0) {
        const qsizetype blank = text.indexOf(u' ', a);
        if (blank >= 0 && blank < s)
            a = blank + 1;
    }
    if (b < length) {
        const qsizetype blank = text.lastIndexOf(u' ', b);
        if (blank > e)
            b = blank;
    }
    // A cut never leaves half of a surrogate pair behind.
    if (splitsPair(text, a))
        ++a;
    if (splitsPair(text, b))
        --b;

    QString excerpt;
    excerpt.reserve(b - a + 2);
    if (a > 0)
        excerpt.append(QChar(kEllipsis));
    appendCollapsed(excerpt, QStringView(text).mid(a, b - a));
    if (b < length)
        excerpt.append(QChar(kEllipsis));

    TextRange highlight;
    const text_analysis::Folded again = text_analysis::foldWithMap(excerpt);
    const qsizetype p2 = again.text.indexOf(q);
    if (p2 >= 0)
        highlight = {again.map[size_t(p2)], letterEnd(excerpt, again.map[size_t(p2 + q.size() - 1)])};
    return std::make_pair(std::move(excerpt), highlight);
}

// The fingerprint of a text a fold was made from: its length and a 64-bit hash,
// kept in place of a copy of the text.
struct Source {
    qsizetype length = -1;
    size_t hash = 0;
    static Source of(QStringView text) { return {text.size(), qHash(text, size_t(0x5eed))}; }
    bool operator==(const Source &) const = default;
};

// Where one folded text lies in the cache's store.
struct Slice {
    size_t at = 0;
    size_t length = 0;
};

// Folded page texts and material texts, kept from one search to the next and
// folded again only when their text changed. Only the folded texts are kept,
// back to back in one store (a search after a load would otherwise make and
// keep one allocation a page): the index map of a text, twice its size, is
// made when the text holds a hit. Entries of pages that no longer exist are
// dropped, and the store is compacted when most of it is no longer used.
struct PageFold {
    std::weak_ptr<NotePage> page;
    Source source;
    Slice folded;
};
struct MaterialFold {
    Source source;
    Slice folded;
    quint64 seen = 0;
};
struct FoldCache {
    QMutex mutex;
    std::vector<char16_t> store;
    size_t unused = 0; // units of the store no entry refers to
    std::unordered_map<const NotePage *, PageFold> pages;
    std::unordered_map<QString, MaterialFold> materials; // by study-set id
    quint64 generation = 0;
    // Until a library's texts have been folded in the background, a search
    // folds the pages it has no fold of into `scratch` and keeps nothing:
    // keeping them would make the first search write the whole store into
    // fresh memory, which costs far more than the folding itself.
    bool prepared = false;
    std::vector<char16_t> scratch;

    QStringView view(Slice slice) const { return QStringView(store.data() + slice.at, qsizetype(slice.length)); }
    // Replaces what `slice` holds with the fold of `text`.
    void fold(Slice &slice, QStringView text)
    {
        unused += slice.length;
        slice.at = store.size();
        foldAppend(text, store);
        slice.length = store.size() - slice.at;
    }
    void put(Slice &slice, QStringView folded)
    {
        unused += slice.length;
        slice.at = store.size();
        store.insert(store.end(), folded.utf16(), folded.utf16() + folded.size());
        slice.length = size_t(folded.size());
    }
    void compactIfMostlyUnused()
    {
        if (unused < 4096 || unused * 2 < store.size())
            return;
        std::vector<char16_t> next;
        next.reserve(store.size() - unused);
        const auto move = [&](Slice &slice) {
            const size_t at = next.size();
            next.insert(next.end(), store.begin() + long(slice.at), store.begin() + long(slice.at + slice.length));
            slice.at = at;
        };
        for (auto &entry : pages)
            move(entry.second.folded);
        for (auto &entry : materials)
            move(entry.second.folded);
        store = std::move(next);
        unused = 0;
    }
};

FoldCache &foldCache()
{
    static FoldCache *cache = new FoldCache; // lives for the whole process
    return *cache;
}

QStringView pageFold(FoldCache &cache, const NotePagePtr &page, QStringView text)
{
    if (!cache.prepared) {
        const auto kept = cache.pages.find(page.get());
        if (kept == cache.pages.end()) {
            cache.scratch.clear();
            foldAppend(text, cache.scratch);
            return QStringView(cache.scratch.data(), qsizetype(cache.scratch.size()));
        }
    }
    PageFold &entry = cache.pages[page.get()];
    const Source source = Source::of(text);
    if (entry.page.lock() != page || entry.source != source) {
        entry.page = page;
        entry.source = source;
        cache.fold(entry.folded, text);
    }
    return cache.view(entry.folded);
}

QStringView materialFold(FoldCache &cache, const QString &id, QStringView text)
{
    MaterialFold &entry = cache.materials[id];
    entry.seen = cache.generation;
    const Source source = Source::of(text);
    if (entry.source != source) {
        entry.source = source;
        cache.fold(entry.folded, text);
    }
    return cache.view(entry.folded);
}

// The excerpt of a text whose folded form is at hand: the index map is made
// only when the query occurs.
std::optional<std::pair<QString, TextRange>> excerptIfFound(const QString &text, QStringView folded, const QString &q)
{
    if (q.isEmpty() || folded.indexOf(q) < 0)
        return std::nullopt;
    return excerptOf(text, text_analysis::foldWithMap(text), q);
}

} // namespace

QFuture<void> foldInBackground(const Library &library)
{
    struct PageText {
        std::weak_ptr<NotePage> page;
        const NotePage *key;
        QString text;
        Slice folded;
    };
    struct MaterialText {
        QString id;
        QString text;
        Slice folded;
    };
    auto pages = std::make_shared<std::vector<PageText>>();
    auto materials = std::make_shared<std::vector<MaterialText>>();
    for (const NotebookPtr &notebook : library.notebooks)
        for (const NotePagePtr &page : notebook->pages)
            pages->push_back({page, page.get(), page->allText(), {}});
    for (const json::Value &value : library.studySets) {
        const json::Object *set = value.if_object();
        const json::Value *id = set ? set->if_contains("id") : nullptr;
        if (id && id->is_string())
            materials->push_back({json::qstr(id->get_string()), _materialText(*set), {}});
    }
    return QtConcurrent::run([pages, materials] {
        std::vector<char16_t> folded;
        const auto fold = [&](const QString &text, Slice &slice) {
            slice.at = folded.size();
            foldAppend(text, folded);
            slice.length = folded.size() - slice.at;
        };
        for (PageText &p : *pages)
            fold(p.text, p.folded);
        for (MaterialText &m : *materials)
            fold(m.text, m.folded);
        const auto view = [&](Slice slice) {
            return QStringView(folded.data() + slice.at, qsizetype(slice.length));
        };
        // What a search folded meanwhile, or a page gone since, stays as the search left it.
        FoldCache &cache = foldCache();
        QMutexLocker lock(&cache.mutex);
        if (cache.store.capacity() < cache.store.size() + folded.size())
            cache.store.reserve(std::max(cache.store.size() + folded.size(), cache.store.capacity() * 2));
        for (PageText &p : *pages) {
            const NotePagePtr page = p.page.lock();
            if (!page)
                continue;
            PageFold &entry = cache.pages[p.key];
            if (entry.page.lock() != page) {
                entry.page = page;
                entry.source = Source::of(p.text);
                cache.put(entry.folded, view(p.folded));
            }
        }
        for (MaterialText &m : *materials) {
            auto [it, added] = cache.materials.try_emplace(m.id);
            if (added) {
                it->second.source = Source::of(m.text);
                cache.put(it->second.folded, view(m.folded));
                it->second.seen = cache.generation;
            }
        }
        cache.prepared = true;
    });
}

std::optional<std::pair<QString, TextRange>> _excerpt(const QString &text, const QString &foldedQuery)
{
    return excerptOf(text, text_analysis::foldWithMap(text), foldedQuery);
}

QString _materialText(const json::Object &studySet)
{
    const auto result = studySet.find("result");
    if (result == studySet.end() || !result->value().is_object())
        return QString();
    const json::Object &resultMap = result->value().get_object();
    const auto items = resultMap.find("items");
    if (items == resultMap.end() || !items->value().is_array())
        return QString();
    QStringList parts;
    for (const json::Value &item : items->value().get_array()) {
        if (!item.is_object())
            continue;
        const json::Object &map = item.get_object();
        for (const char *key : {"heading", "question", "body", "answer"}) {
            const auto found = map.find(key);
            if (found != map.end() && found->value().is_string() && !found->value().get_string().empty())
                parts.append(json::qstr(found->value().get_string()));
        }
    }
    return parts.join(u'\n');
}

std::vector<SearchHit> searchLibrary(const Library &library, const QString &query)
{
    std::vector<SearchHit> hits;
    const QString q = text_analysis::fold(query.trimmed());
    if (q.size() < kMinQueryLength)
        return hits;

    FoldCache &cache = foldCache();
    QMutexLocker lock(&cache.mutex);
    ++cache.generation;

    bool full = false;
    for (const NotebookPtr &notebook : library.notebooks) {
        for (const NotePagePtr &page : notebook->pages) {
            const QString text = page->allText();
            auto found = excerptIfFound(text, pageFold(cache, page, text), q);
            if (!found)
                found = _excerpt(page->shownTitle(), q);
            if (found) {
                SearchHit hit;
                hit.page = page;
                hit.notebook = notebook;
                hit.excerpt = std::move(found->first);
                hit.highlight = found->second;
                hits.push_back(std::move(hit));
            }
            if (hits.size() >= kMaxHits) {
                full = true;
                break;
            }
        }
        if (full)
            break;
    }
    std::erase_if(cache.pages, [&](const auto &entry) {
        if (!entry.second.page.expired())
            return false;
        cache.unused += entry.second.folded.length;
        return true;
    });
    cache.compactIfMostlyUnused();
    if (full)
        return hits;

    bool allSetsSeen = true;
    for (const json::Value &value : library.studySets) {
        if (hits.size() >= kMaxHits) {
            allSetsSeen = false;
            break;
        }
        if (!value.is_object())
            continue;
        const json::Object &set = value.get_object();
        const QString text = _materialText(set);
        const auto id = set.find("id");
        std::optional<std::pair<QString, TextRange>> found;
        if (id != set.end() && id->value().is_string())
            found = excerptIfFound(text, materialFold(cache, json::qstr(id->value().get_string()), text), q);
        else
            found = _excerpt(text, q);
        if (found) {
            SearchHit hit;
            hit.material = set;
            hit.excerpt = std::move(found->first);
            hit.highlight = found->second;
            hits.push_back(std::move(hit));
        }
    }
    if (allSetsSeen) {
        std::erase_if(cache.materials, [&](const auto &entry) {
            if (entry.second.seen == cache.generation)
                return false;
            cache.unused += entry.second.folded.length;
            return true;
        });
        cache.compactIfMostlyUnused();
    }
    return hits;
}

} // namespace search
