#include "study/knowledge.h"

#include "models.h"
#include "search.h"
#include "study_service.h"

#include <QHash>

#include <algorithm>

using json::Array;
using json::Object;
using json::Value;

namespace knowledge {

namespace {

const QString kMathHeader = QStringLiteral("[Transcripción matemática / Math transcription]");
const QString kVisualHeader = QStringLiteral("[Visual transcription / Interpretación visual de la página]");

bool isSpace(QChar c) { return StudyService::isSpace(c); }

bool isBlank(const QString &text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return isSpace(c); });
}

QString withoutSpace(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        if (!isSpace(c))
            out += c;
    return out;
}

bool isOperator(char32_t c)
{
    switch (c) {
    case U'=': case U'+': case U'*': case U'/': case U'^': case U'<': case U'>': case 0x2264: case 0x2265:
    case 0x2260: case 0x2211: case 0x222B: case 0x221A: case 0x00B1: case 0x2192: case 0x00B7: case 0x00D7:
    case 0x00F7:
        return true;
    default:
        return false;
    }
}

bool isCjk(char32_t c)
{
    return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
           (c >= 0xF900 && c <= 0xFAFF);
}

// The code points of a text, each with its UTF-16 form.
std::vector<QString> codePoints(const QString &text)
{
    std::vector<QString> out;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
        out.push_back(text.mid(i, n));
        i += n;
    }
    return out;
}

char32_t codePointAt(const QString &text, qsizetype i, qsizetype *units)
{
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        *units = 2;
        return QChar::surrogateToUcs4(text[i], text[i + 1]);
    }
    *units = 1;
    return text[i].unicode();
}

bool isWordCodePoint(char32_t c) { return QChar::isLetterOrNumber(c); }

const QSet<QString> &stopWords()
{
    static const QSet<QString> words = [] {
        QSet<QString> s;
        for (const char *w :
             {"que", "qué", "como", "cómo", "cual", "cuál", "cuales", "cuáles", "para", "por", "con", "sin", "los",
              "las", "del", "una", "uno", "unos", "unas", "son", "sus", "mas", "más", "pero", "the", "and", "what",
              "how", "which", "are", "is", "of", "to", "in", "does", "do", "cuando", "cuándo", "donde", "dónde",
              "quien", "quién", "porque", "esto", "este", "esta", "ese", "esa", "hay", "tiene", "explica", "explicame",
              "define", "dime", "sobre", "entre", "why", "when", "where", "who", "explain", "about", "with", "from",
              "this"})
            s.insert(QString::fromUtf8(w));
        return s;
    }();
    return words;
}

// Non-overlapping occurrences of needle in haystack from the left, up to limit.
int occurrences(const QString &haystack, const QString &needle, int limit)
{
    int n = 0;
    qsizetype from = 0;
    while (n < limit) {
        const qsizetype at = haystack.indexOf(needle, from);
        if (at < 0)
            break;
        ++n;
        from = at + needle.size();
    }
    return n;
}

struct FoldedEntry {
    size_t hash;
    QString folded;
    QString compact;
};

QHash<QString, FoldedEntry> &foldedCache()
{
    static QHash<QString, FoldedEntry> cache;
    return cache;
}

void addTerm(QStringList &terms, const QString &term)
{
    if (!terms.contains(term))
        terms.append(term);
}

} // namespace

std::optional<QString> visualTextOf(const Library &library, const NotePage &page)
{
    if (!page.pdfId)
        return std::nullopt;
    const Value *stored = library.studyPages.if_contains(page.id.toStdString());
    if (!stored || !stored->is_object())
        return std::nullopt;
    const Object &slot = stored->get_object();
    if (const Value *source = slot.if_contains("source"); source && source->is_object()) {
        const Value *pageText = source->get_object().if_contains("pageText");
        if (!pageText || !pageText->is_string() || json::qstr(pageText->get_string()) != page.allText())
            return std::nullopt;
    }
    const Object *pack = nullptr;
    if (const Value *bundle = slot.if_contains("bundle"); bundle && bundle->is_object())
        pack = &bundle->get_object();
    else if (const Value *parts = slot.if_contains("parts");
             parts && parts->is_array() && !parts->get_array().empty() && parts->get_array()[0].is_object())
        pack = &parts->get_array()[0].get_object();
    if (!pack)
        return std::nullopt;
    const Value *visual = pack->if_contains("_visualText");
    if (!visual || !visual->is_string())
        return std::nullopt;
    const QString text = json::qstr(visual->get_string());
    if (isBlank(text))
        return std::nullopt;
    return text;
}

QString studyTextOf(const Library &library, const NotePage &page)
{
    const std::optional<QString> visual = visualTextOf(library, page);
    QString transcript;
    if (const Value *t = page.math.if_contains("transcript"); t && t->is_object()) {
        const Value *markdown = t->get_object().if_contains("markdown");
        if (markdown && markdown->is_string())
            transcript = json::qstr(markdown->get_string()).trimmed();
    }
    QString text = page.allText();
    auto append = [&text](const QString &header, const QString &body) {
        text = isBlank(text) ? header + QLatin1Char('\n') + body
                             : text + QStringLiteral("\n\n") + header + QLatin1Char('\n') + body;
    };
    if (!transcript.isEmpty())
        append(kMathHeader, transcript);
    if (visual)
        append(kVisualHeader, *visual);
    return text;
}

std::optional<std::pair<NotebookPtr, NotePagePtr>> findPage(const Library &library, const QString &pageId)
{
    for (const NotebookPtr &book : library.notebooks)
        for (const NotePagePtr &page : book->pages)
            if (page->id == pageId)
                return std::make_pair(book, page);
    return std::nullopt;
}

QString sourceLabel(const Notebook *notebook, const NotePage &page)
{
    return notebook ? notebook->title + QStringLiteral(" › ") + page.title : page.title;
}

QString conceptKey(const QString &text)
{
    const QString folded = search::foldForSearch(text);
    QString out;
    out.reserve(folded.size());
    bool gap = false;
    for (qsizetype i = 0; i < folded.size();) {
        qsizetype units = 1;
        const char32_t c = codePointAt(folded, i, &units);
        if (isWordCodePoint(c)) {
            if (gap && !out.isEmpty())
                out += QLatin1Char(' ');
            gap = false;
            out += QStringView(folded).mid(i, units);
        } else {
            gap = true;
        }
        i += units;
    }
    return out;
}

std::optional<QString> formulaOf(const QString &question)
{
    bool has = false;
    for (qsizetype i = 0; i < question.size() && !has;) {
        qsizetype units = 1;
        has = isOperator(codePointAt(question, i, &units));
        i += units;
    }
    if (!has)
        return std::nullopt;
    const QString term = withoutSpace(search::foldForSearch(question));
    if (term.size() <= 2)
        return std::nullopt;
    return term;
}

bool _isFormula(const QString &term)
{
    for (qsizetype i = 0; i < term.size();) {
        qsizetype units = 1;
        if (isOperator(codePointAt(term, i, &units)))
            return true;
        i += units;
    }
    return false;
}

QStringList queryTerms(const QString &question)
{
    QStringList terms;
    for (qsizetype i = 0; i < question.size();) {
        qsizetype units = 1;
        if (!isWordCodePoint(codePointAt(question, i, &units))) {
            i += units;
            continue;
        }
        const qsizetype start = i;
        while (i < question.size()) {
            const char32_t c = codePointAt(question, i, &units);
            if (!isWordCodePoint(c))
                break;
            i += units;
        }
        const QString token = question.mid(start, i - start);
        const QString folded = search::foldForSearch(token);

        const std::vector<QString> points = codePoints(folded);
        const bool cjk = std::any_of(points.begin(), points.end(), [](const QString &p) {
            return isCjk(p.size() == 2 ? QChar::surrogateToUcs4(p[0], p[1]) : char32_t(p[0].unicode()));
        });
        if (cjk) {
            if (points.size() == 1)
                addTerm(terms, folded);
            for (size_t k = 0; k + 1 < points.size(); ++k)
                addTerm(terms, points[k] + points[k + 1]);
            continue;
        }
        if (folded.size() > 2 && !stopWords().contains(folded)) {
            addTerm(terms, folded);
            continue;
        }
        const QString rest = token.mid(1);
        const bool innerCapital = token.size() >= 2 && rest != rest.toLower();
        const bool digits = !folded.isEmpty() && std::all_of(folded.begin(), folded.end(), [](QChar c) {
            return c >= QLatin1Char('0') && c <= QLatin1Char('9');
        });
        if (innerCapital || digits)
            addTerm(terms, folded);
    }
    if (const std::optional<QString> formula = formulaOf(question))
        addTerm(terms, *formula);
    return terms;
}

std::vector<std::pair<qsizetype, qsizetype>> passageRanges(const QString &text)
{
    std::vector<std::pair<qsizetype, qsizetype>> ranges;
    const qsizetype length = text.size();
    qsizetype start = 0;
    while (start < length) {
        qsizetype end = std::min(length, start + 1500);
        if (end < length) {
            for (qsizetype w = end; w > start + 750; --w) {
                if (isSpace(text[w])) {
                    end = w;
                    break;
                }
            }
        }
        ranges.emplace_back(start, end);
        if (end >= length)
            break;
        qsizetype next = start < end - 200 ? end - 200 : end;
        for (qsizetype w = next; w < end; ++w) {
            if (isSpace(text[w])) {
                next = w + 1;
                break;
            }
        }
        start = next;
    }
    return ranges;
}

std::pair<QString, QString> _folded(const QString &key, const QString &text)
{
    auto &cache = foldedCache();
    const size_t hash = qHash(text, 0);
    if (auto it = cache.constFind(key); it != cache.constEnd() && it->hash == hash)
        return {it->folded, it->compact};
    const QString folded = search::foldForSearch(text);
    const QString compact = withoutSpace(folded);
    if (cache.size() > 4000)
        cache.clear();
    cache.insert(key, FoldedEntry{hash, folded, compact});
    return {folded, compact};
}

qint64 _score(const QString &folded, const QString &compact, const QStringList &terms)
{
    qint64 score = 0;
    for (const QString &term : terms) {
        const bool formula = _isFormula(term);
        const int n = occurrences(formula ? compact : folded, term, 3);
        if (n > 0)
            score += n + (formula ? 4 : 1);
    }
    return score;
}

Retrieval retrieve(const Library &library, const std::vector<NotebookPtr> &notebooks, const QString &question)
{
    Retrieval out;
    out.notebooksScanned = int(notebooks.size());
    const QStringList terms = queryTerms(question);
    std::vector<Passage> candidates;
    for (const NotebookPtr &book : notebooks) {
        for (const NotePagePtr &page : book->pages) {
            const QString text = studyTextOf(library, *page);
            if (isBlank(text))
                continue;
            ++out.pagesWithText;
            if (terms.isEmpty())
                continue;
            const QString title = _folded(QStringLiteral("t") + page->id, page->title).first;
            const qint64 titleScore = _score(title, title, terms);
            const auto ranges = passageRanges(text);
            for (size_t k = 0; k < ranges.size(); ++k) {
                const auto [start, end] = ranges[k];
                const auto [folded, compact] =
                    _folded(page->id + QLatin1Char('#') + QString::number(k), text.mid(start, end - start));
                const qint64 s = _score(folded, compact, terms);
                if (s > 0)
                    candidates.push_back(Passage{book, page, start, end, text, titleScore + s});
            }
        }
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Passage &a, const Passage &b) { return a.score > b.score; });

    qsizetype used = 0;
    QStringList chosenPages;
    for (Passage &c : candidates) {
        const qsizetype size = c.end - c.start;
        if (used + size > budget)
            continue;
        if (!chosenPages.contains(c.page->id)) {
            if (chosenPages.size() >= pageLimit)
                continue;
            chosenPages.append(c.page->id);
        }
        used += size;
        out.passages.push_back(std::move(c));
    }

    for (const QString &id : chosenPages) {
        qsizetype covered = 0;
        const Passage *first = nullptr;
        for (const Passage &p : out.passages) {
            if (p.page->id != id)
                continue;
            if (!first)
                first = &p;
            covered += p.end - p.start;
        }
        if (!first)
            continue;
        const qsizetype length = first->text.size();
        if (length > 3000 || used + length - covered > budget)
            continue;
        Passage whole{first->notebook, first->page, 0, length, first->text, first->score};
        std::erase_if(out.passages, [&id](const Passage &p) { return p.page->id == id; });
        out.passages.push_back(std::move(whole));
        used = used + length - covered;
    }
    return out;
}

} // namespace knowledge

QString Retrieval::_joined(std::vector<Passage> passages)
{
    std::stable_sort(passages.begin(), passages.end(),
                     [](const Passage &a, const Passage &b) { return a.start < b.start; });
    QString out;
    qsizetype covered = 0;
    const QString gap = QStringLiteral("[…]");
    for (const Passage &p : passages) {
        const qsizetype from = std::max(p.start, covered);
        if (from >= p.end)
            continue;
        if (covered < from)
            out += out.isEmpty() ? gap + QLatin1Char('\n') : QLatin1Char('\n') + gap + QLatin1Char('\n');
        out += QStringView(p.text).mid(from, p.end - from);
        covered = p.end;
    }
    if (!passages.empty() && covered < passages.front().text.size())
        out += QLatin1Char('\n') + gap;
    return out;
}

Array Retrieval::sources() const
{
    QStringList order;
    QHash<QString, std::vector<Passage>> groups;
    for (const Passage &p : passages) {
        if (!groups.contains(p.page->id))
            order.append(p.page->id);
        groups[p.page->id].push_back(p);
    }
    Array out;
    for (const QString &id : order) {
        const std::vector<Passage> &group = groups[id];
        const Passage &first = group.front();
        Object source;
        source["id"] = json::val(id);
        source["title"] = json::val(knowledge::sourceLabel(first.notebook.get(), *first.page));
        source["text"] = json::val(_joined(group));
        out.push_back(std::move(source));
    }
    return out;
}

namespace knowledge {

std::vector<SavedConcept> savedConcepts(const Library &library)
{
    std::vector<SavedConcept> out;
    auto text = [](const Object &o, std::string_view key) {
        const Value *v = o.if_contains(key);
        return v && v->is_string() ? json::qstr(v->get_string()) : QString();
    };
    for (const auto &entry : library.studyPages) {
        const Object *slot = entry.value().if_object();
        const Value *bundle = slot ? slot->if_contains("bundle") : nullptr;
        if (!bundle || !bundle->is_object())
            continue;
        const QString pageId = QString::fromUtf8(entry.key().data(), qsizetype(entry.key().size()));
        for (const char *kind : {"summary", "mindMap"}) {
            const Value *result = bundle->get_object().if_contains(kind);
            const Value *items = result && result->is_object() ? result->get_object().if_contains("items") : nullptr;
            if (!items || !items->is_array())
                continue;
            for (const Value &v : items->get_array()) {
                const Object *item = v.if_object();
                if (!item)
                    continue;
                const Value *heading = item->if_contains("heading");
                const QString headingText =
                    heading && heading->is_string() ? json::qstr(heading->get_string()) : QString();
                if (!isBlank(headingText))
                    out.push_back({headingText.trimmed(), text(*item, "body").trimmed(), QString::fromLatin1(kind),
                                   {pageId}});
                if (std::string_view(kind) != "mindMap")
                    continue;
                const Value *points = item->if_contains("keyPoints");
                if (!points || !points->is_array())
                    continue;
                for (const Value &point : points->get_array()) {
                    if (!point.is_string())
                        continue;
                    const QString term = json::qstr(point.get_string());
                    if (!isBlank(term))
                        out.push_back({term.trimmed(), headingText, QStringLiteral("leaf"), {pageId}});
                }
            }
        }
    }
    for (const Value &v : library.studySets) {
        const Object *set = v.if_object();
        if (!set || text(*set, "activity") != QLatin1String("Glosario"))
            continue;
        const Value *result = set->if_contains("result");
        const Value *items = result && result->is_object() ? result->get_object().if_contains("items") : nullptr;
        if (!items || !items->is_array())
            continue;
        for (const Value &e : items->get_array()) {
            const Object *item = e.if_object();
            const Value *heading = item ? item->if_contains("heading") : nullptr;
            if (!heading || !heading->is_string())
                continue;
            QStringList pages;
            if (const Value *ids = item->if_contains("sourceIds"); ids && ids->is_array())
                for (const Value &id : ids->get_array())
                    if (id.is_string())
                        pages.append(json::qstr(id.get_string()));
            out.push_back({json::qstr(heading->get_string()), text(*item, "body"), QStringLiteral("glossary"), pages});
        }
    }
    return out;
}

std::vector<SavedConcept> savedAnswers(const Library &library, const QString &question, const QSet<QString> &pageIds)
{
    const QStringList terms = queryTerms(question);
    if (terms.isEmpty())
        return {};
    // ceil(0.6 n), at least 1
    const int need = std::max(1, int((6 * terms.size() + 9) / 10));
    struct Scored {
        SavedConcept saved;
        int score;
    };
    std::vector<Scored> found;
    QSet<QString> taken;
    for (SavedConcept &c : savedConcepts(library)) {
        if (c.kind == QLatin1String("leaf") || isBlank(c.body))
            continue;
        if (std::none_of(c.pages.begin(), c.pages.end(), [&](const QString &p) { return pageIds.contains(p); }))
            continue;
        const QString folded = search::foldForSearch(c.term);
        const QString compact = withoutSpace(folded);
        int matched = 0;
        for (const QString &t : terms)
            if ((_isFormula(t) ? compact : folded).contains(t))
                ++matched;
        if (matched < need)
            continue;
        const QString key = conceptKey(c.term) + QLatin1Char('|') + c.body;
        if (taken.contains(key))
            continue;
        taken.insert(key);
        const int score = matched * 10 + (c.kind == QLatin1String("glossary") ? 2 : 1);
        found.push_back({std::move(c), score});
    }
    std::stable_sort(found.begin(), found.end(), [](const Scored &a, const Scored &b) { return a.score > b.score; });
    std::vector<SavedConcept> out;
    for (size_t i = 0; i < found.size() && i < 3; ++i)
        out.push_back(std::move(found[i].saved));
    return out;
}

QStringList pagesNaming(const std::vector<SavedConcept> &concepts, const QString &term, const QSet<QString> &excluded)
{
    const QString key = conceptKey(term);
    if (key.size() < 3)
        return {};
    QStringList pages;
    for (const SavedConcept &c : concepts) {
        if (conceptKey(c.term) != key)
            continue;
        for (const QString &p : c.pages)
            if (!excluded.contains(p) && !pages.contains(p))
                pages.append(p);
    }
    return pages;
}

std::optional<QString> quoteLocation(const Library &library, const NotePage &page, const QString &quote)
{
    const QString text = search::foldForSearch(studyTextOf(library, page));
    QString q = search::foldForSearch(quote.trimmed());
    if (q.isEmpty())
        return std::nullopt;
    if (q.size() > 80)
        q.truncate(80);
    const qsizetype at = text.indexOf(q);
    if (at < 0)
        return std::nullopt;
    const qsizetype visual = text.indexOf(search::foldForSearch(kVisualHeader));
    if (visual >= 0 && at >= visual)
        return QStringLiteral("interpretación visual");
    const qsizetype length = visual >= 0 ? visual : text.size();
    if (length < 1500)
        return std::nullopt;
    const double r = double(at) / double(length);
    if (r < 0.34)
        return QStringLiteral("inicio de la página");
    if (r < 0.67)
        return QStringLiteral("mitad de la página");
    return QStringLiteral("final de la página");
}

} // namespace knowledge
