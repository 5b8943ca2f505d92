#include "study/knowledge.h"

#include "import/text_cleanup.h"

#include "models.h"
#include "text/text_analysis.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>

using json::Array;
using json::Object;
using json::Value;

namespace knowledge {

namespace {

const QString kMathHeader = QStringLiteral("[Transcripción matemática / Math transcription]");
const QString kVisualHeader = QStringLiteral("[Visual transcription / Interpretación visual de la página]");

using text_analysis::isSpace;

bool isBlank(const QString &text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return isSpace(c); });
}

// The pairs of adjacent units a folded text holds, each hashed to one of
// 1,024 bits. A term occurs in a text only if the text holds each of its
// pairs, so most texts without the term are passed over without a search.
using PairBits = std::array<quint64, 16>;

unsigned pairBit(char16_t a, char16_t b) { return (unsigned(a) * 31 + b) & 1023; }

PairBits pairsOf(QStringView text)
{
    PairBits bits{};
    const auto *t = reinterpret_cast<const char16_t *>(text.utf16());
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        const unsigned bit = pairBit(t[i], t[i + 1]);
        bits[bit >> 6] |= quint64(1) << (bit & 63);
    }
    return bits;
}

// A term of a question, made ready to be counted in many texts: the
// shifts of Horspool's search (by the low byte of each unit) and its pairs.
class Needle {
public:
    explicit Needle(const QString &term) : _term(term), _formula(text_analysis::isFormula(term))
    {
        const qsizetype m = term.size();
        _shift.fill(m);
        const auto *p = reinterpret_cast<const char16_t *>(term.utf16());
        for (qsizetype i = 0; i + 1 < m; ++i) {
            _shift[p[i] & 0xFF] = m - 1 - i;
            _pairs.push_back(pairBit(p[i], p[i + 1]));
        }
    }

    // Searched in a text without white space.
    bool formula() const { return _formula; }

    bool mayOccurIn(const PairBits &bits) const
    {
        return std::all_of(_pairs.begin(), _pairs.end(),
                           [&bits](unsigned bit) { return (bits[bit >> 6] >> (bit & 63)) & 1; });
    }

    // Non-overlapping occurrences in the text from the left, up to limit.
    int count(QStringView text, int limit) const
    {
        const qsizetype m = _term.size();
        if (m == 0)
            return limit;
        const auto *t = reinterpret_cast<const char16_t *>(text.utf16());
        const auto *p = reinterpret_cast<const char16_t *>(_term.utf16());
        const qsizetype n = text.size();
        const char16_t last = p[m - 1];
        const qsizetype lastShift = _shift[last & 0xFF];
        int found = 0;
        qsizetype i = 0;
        while (i + m <= n) {
            char16_t u = t[i + m - 1];
            while (u != last) {
                i += _shift[u & 0xFF];
                if (i + m > n)
                    return found;
                u = t[i + m - 1];
            }
            if (std::equal(p, p + m - 1, t + i)) {
                if (++found == limit)
                    return found;
                i += m;
            } else {
                i += lastShift;
            }
        }
        return found;
    }

private:
    QString _term;
    bool _formula;
    std::array<qsizetype, 256> _shift;
    std::vector<unsigned> _pairs;
};

// The score of a title: for each term found, the times it occurs (up to 3)
// and 1 more, or 4 more for a formula.
qint64 scoreOf(QStringView title, const std::vector<Needle> &needles)
{
    qint64 score = 0;
    for (const Needle &needle : needles)
        if (const int n = needle.count(title, 3); n > 0)
            score += n + (needle.formula() ? 4 : 1);
    return score;
}

// Whether a string held is still the one now in its place: the same units
// at the same place. While a copy is held, the units cannot change there
// (a change to a shared string makes a new one) nor be freed for another.
bool sameString(const QString &held, const QString &now)
{
    return held.size() == now.size() && held.constData() == now.constData();
}

bool sameText(const QString &a, const QString &b)
{
    return sameString(a, b) || (a.size() == b.size() && std::memcmp(a.constData(), b.constData(), size_t(a.size()) * sizeof(QChar)) == 0);
}

// The page's own strings its study text was made of (those allText joins),
// held: while the page's strings are still the very ones held, the study
// text is the same, and it need not be made and compared again. A page with
// a math transcript or a saved visual reading is compared by its study text.
class TextParts {
public:
    static TextParts of(const Library &library, const NotePage &page)
    {
        TextParts parts;
        if (hasMore(library, page))
            return parts;
        parts._held = true;
        parts._pdfText = page.pdfText;
        parts._recognizedText = page.recognizedText;
        parts._boxes.reserve(page.textBoxes.size());
        for (const InkTextBoxPtr &box : page.textBoxes)
            parts._boxes.push_back({box.get(), box->text, box->x, box->y});
        return parts;
    }

    bool sameIn(const Library &library, const NotePage &page) const
    {
        if (!_held || !sameString(_pdfText, page.pdfText) || !sameString(_recognizedText, page.recognizedText)
            || _boxes.size() != page.textBoxes.size() || hasMore(library, page))
            return false;
        for (size_t i = 0; i < _boxes.size(); ++i) {
            const Box &held = _boxes[i];
            const InkTextBox *box = page.textBoxes[i].get();
            if (held.box != box || !sameString(held.text, box->text) || held.x != box->x || held.y != box->y)
                return false;
        }
        return true;
    }

private:
    struct Box {
        const InkTextBox *box;
        QString text;
        double x, y;
    };

    // Whether the study text holds more than the page's text: a math
    // transcript, or a visual reading saved for a document page.
    static bool hasMore(const Library &library, const NotePage &page)
    {
        if (page.math.contains("transcript"))
            return true;
        return page.pdfId && !library.studyPages.empty() && library.studyPages.contains(page.id.toStdString());
    }

    bool _held = false;
    QString _pdfText;
    QString _recognizedText;
    std::vector<Box> _boxes;
};

// The folded windows of one page's study text and its folded title, with
// the texts they were made from, and the counts of the terms last searched
// in them.
struct PageFolds {
    std::weak_ptr<NotePage> page;
    TextParts parts;
    QString text;  // the study text the windows were cut from
    bool blank = false; // nothing but white space: no windows
    QString title; // the title
    QString foldedTitle;
    std::vector<std::pair<qsizetype, qsizetype>> ranges;
    std::vector<QString> folded;  // one per range
    std::vector<PairBits> pairs;  // of each folded window; made for the retrievals after the first
    quint64 made = 0;             // the retrieval that folded it
    std::vector<QString> compact; // the same without white space; empty until a formula is asked for
    // For each term searched (by its number in the cache), its count in each window.
    std::vector<quint32> terms;
    std::vector<quint8> counts; // terms.size() times ranges.size()
    quint64 used = 0;           // the retrieval that last read it
    size_t counted = 0;         // the units the cache counts for it (none when not kept)

    size_t units() const
    {
        size_t n = size_t(text.size() + title.size() + foldedTitle.size());
        for (const QString &f : folded)
            n += size_t(f.size());
        n += pairs.size() * sizeof(PairBits) / sizeof(char16_t);
        for (const QString &c : compact)
            n += size_t(c.size());
        return n;
    }
};

// The folds of the pages retrieval read, kept from one retrieval to the
// next (a question is seldom the last one asked, and a follow-up is asked
// with the question before it) up to a bound on the units held. When it is
// reached, the pages read longest ago make room; the pages of the retrieval
// under way are never dropped for one another (on a library larger than
// the bound, the pages met once it is full are folded each time instead, so
// a retrieval does not push out what the next one reads first).
class FoldCache {
public:
    static constexpr size_t limit = size_t(12) << 20;
    // Terms whose counts a page keeps; and terms numbered before all counts are dropped.
    static constexpr size_t termsPerPage = 32;
    static constexpr size_t termLimit = 4096;

    // The folds of the page under way, made again when its study text or
    // title changed.
    PageFolds &of(const Library &library, const NotePagePtr &page)
    {
        auto found = _pages.find(page.get());
        if (found != _pages.end()) {
            PageFolds &kept = found->second;
            if (!kept.page.expired() && !kept.page.owner_before(page) && !page.owner_before(kept.page)
                && sameText(kept.title, page->shownTitle())) {
                if (kept.parts.sameIn(library, *page)) {
                    kept.used = _round;
                    return kept;
                }
                if (sameText(kept.text, studyTextOf(library, *page))) {
                    kept.parts = TextParts::of(library, *page);
                    kept.used = _round;
                    return kept;
                }
            }
            _units -= kept.counted;
            _pages.erase(found);
        }
        PageFolds made = fold(library, page);
        const size_t units = made.units();
        if (!makeRoom(units)) {
            _spare = std::move(made);
            return _spare;
        }
        made.counted = units;
        _units += units;
        return _pages.insert_or_assign(page.get(), std::move(made)).first->second;
    }

    // The numbers of the terms, the same for as long as counts are kept.
    std::vector<quint32> termNumbers(const QStringList &terms)
    {
        if (_termNumbers.size() + size_t(terms.size()) > termLimit) {
            _termNumbers.clear();
            for (auto &entry : _pages) {
                entry.second.terms.clear();
                entry.second.counts.clear();
            }
        }
        std::vector<quint32> numbers;
        for (const QString &term : terms)
            numbers.push_back(_termNumbers.try_emplace(term, quint32(_termNumbers.size())).first->second);
        return numbers;
    }

    // The needle's count in each window of the page, searched once.
    const quint8 *counts(PageFolds &folds, const Needle &needle, quint32 number)
    {
        const size_t windows = folds.ranges.size();
        for (size_t t = 0; t < folds.terms.size(); ++t)
            if (folds.terms[t] == number)
                return folds.counts.data() + t * windows;
        if (folds.terms.size() >= termsPerPage) {
            folds.terms.clear();
            folds.counts.clear();
        }
        if (folds.terms.empty()) {
            folds.terms.reserve(8);
            folds.counts.reserve(8 * windows);
        }
        folds.terms.push_back(number);
        // The retrieval that folds a page searches every window anyway; the
        // pairs pay off for the terms of later ones.
        const bool filtered = folds.made != _round;
        if (filtered && folds.pairs.empty())
            makePairs(folds);
        for (size_t k = 0; k < windows; ++k) {
            int n = 0;
            if (needle.formula())
                n = needle.count(compact(folds, k), 3);
            else if (!filtered || needle.mayOccurIn(folds.pairs[k]))
                n = needle.count(folds.folded[k], 3);
            folds.counts.push_back(quint8(n));
        }
        return folds.counts.data() + (folds.terms.size() - 1) * windows;
    }

    void startRound() { ++_round; }
    void endRound() { dropGonePages(); }

private:
    // Drops the pages that no longer exist.
    void dropGonePages()
    {
        std::erase_if(_pages, [this](const auto &entry) {
            if (!entry.second.page.expired())
                return false;
            _units -= entry.second.counted;
            return true;
        });
    }

    void makePairs(PageFolds &folds)
    {
        folds.pairs.reserve(folds.folded.size());
        for (const QString &f : folds.folded)
            folds.pairs.push_back(pairsOf(f));
        recount(folds);
    }

    // Counts again the units of a kept page that grew.
    void recount(PageFolds &folds)
    {
        if (!folds.counted)
            return;
        const size_t units = folds.units();
        _units += units - folds.counted;
        folds.counted = units;
    }

    // The window's fold without white space, made once.
    const QString &compact(PageFolds &folds, size_t window)
    {
        if (folds.compact.empty()) {
            folds.compact.reserve(folds.folded.size());
            for (const QString &f : folds.folded)
                folds.compact.push_back(text_analysis::withoutSpace(f));
            recount(folds);
        }
        return folds.compact[window];
    }

    PageFolds fold(const Library &library, const NotePagePtr &page) const
    {
        PageFolds made;
        made.page = page;
        made.parts = TextParts::of(library, *page);
        made.text = studyTextOf(library, *page);
        made.used = _round;
        made.made = _round;
        made.blank = isBlank(made.text);
        if (made.blank)
            return made;
        const QString &text = made.text;
        made.title = page->shownTitle();
        made.foldedTitle = text_analysis::fold(made.title);
        made.ranges = passageRanges(text);
        made.folded.reserve(made.ranges.size());
        for (const auto &[start, end] : made.ranges)
            made.folded.push_back(text_analysis::fold(QString::fromRawData(text.constData() + start, end - start)));
        return made;
    }

    // Room for that many more units, made by dropping the pages read longest
    // ago, down to three quarters of the bound; false when even then there
    // is none.
    bool makeRoom(size_t more)
    {
        if (_units + more <= limit)
            return true;
        if (_fullRound == _round)
            return false;
        dropGonePages();
        if (_units + more <= limit)
            return true;
        std::vector<std::pair<quint64, const NotePage *>> old;
        for (const auto &[key, folds] : _pages)
            if (folds.used < _round)
                old.emplace_back(folds.used, key);
        std::sort(old.begin(), old.end());
        for (const auto &[used, key] : old) {
            if (_units + more <= limit / 4 * 3)
                break;
            const auto it = _pages.find(key);
            _units -= it->second.counted;
            _pages.erase(it);
        }
        if (_units + more <= limit)
            return true;
        _fullRound = _round;
        return false;
    }

    std::unordered_map<const NotePage *, PageFolds> _pages;
    PageFolds _spare; // the folds of a page not kept, until the next page
    std::unordered_map<QString, quint32> _termNumbers;
    size_t _units = 0;
    quint64 _round = 0;
    quint64 _fullRound = 0; // a round in which nothing more could be dropped
};

FoldCache &foldCache()
{
    static FoldCache *cache = new FoldCache; // lives for the whole process
    return *cache;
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
    // Pages imported before their text was cleaned on import still hold
    // symbol-font bullets and list markers.
    QString text = text_cleanup::withoutMarkers(page.allText());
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
    return notebook ? notebook->title + QStringLiteral(" › ") + page.shownTitle() : page.shownTitle();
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

Retrieval retrieve(const Library &library, const std::vector<NotebookPtr> &notebooks, const QString &question)
{
    Retrieval out;
    out.notebooksScanned = int(notebooks.size());
    const QStringList terms = text_analysis::queryTerms(question);
    // Scored windows, made passages once chosen.
    struct Candidate {
        const NotebookPtr *notebook;
        const NotePagePtr *page;
        qsizetype start, end;
        QString text;
        qint64 score;
    };
    std::vector<Candidate> candidates;
    FoldCache &cache = foldCache();
    std::vector<Needle> needles(terms.begin(), terms.end());
    const std::vector<quint32> numbers = cache.termNumbers(terms);
    cache.startRound();
    std::vector<qint64> scores;
    for (const NotebookPtr &book : notebooks) {
        for (const NotePagePtr &page : book->pages) {
            PageFolds &folds = cache.of(library, page);
            if (folds.blank)
                continue;
            ++out.pagesWithText;
            if (terms.isEmpty())
                continue;
            const size_t windows = folds.ranges.size();
            scores.assign(windows, 0);
            for (size_t t = 0; t < needles.size(); ++t) {
                const quint8 *counts = cache.counts(folds, needles[t], numbers[t]);
                for (size_t k = 0; k < windows; ++k)
                    if (counts[k] > 0)
                        scores[k] += counts[k] + (needles[t].formula() ? 4 : 1);
            }
            qint64 titleScore = -1;
            for (size_t k = 0; k < windows; ++k) {
                if (scores[k] <= 0)
                    continue;
                if (titleScore < 0)
                    titleScore = scoreOf(folds.foldedTitle, needles);
                candidates.push_back(Candidate{&book, &page, folds.ranges[k].first, folds.ranges[k].second, folds.text,
                                               titleScore + scores[k]});
            }
        }
    }
    cache.endRound();
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate &a, const Candidate &b) { return a.score > b.score; });

    qsizetype used = 0;
    QStringList chosenPages;
    for (Candidate &c : candidates) {
        const qsizetype size = c.end - c.start;
        if (used + size > budget)
            continue;
        const QString &id = (*c.page)->id;
        if (!chosenPages.contains(id)) {
            if (chosenPages.size() >= pageLimit)
                continue;
            chosenPages.append(id);
        }
        used += size;
        out.passages.push_back(Passage{*c.notebook, *c.page, c.start, c.end, std::move(c.text), c.score});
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
    const QStringList terms = text_analysis::queryTerms(question);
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
        const QString folded = text_analysis::fold(c.term);
        const QString compact = text_analysis::withoutSpace(folded);
        int matched = 0;
        for (const QString &t : terms)
            if ((text_analysis::isFormula(t) ? compact : folded).contains(t))
                ++matched;
        if (matched < need)
            continue;
        const QString key = text_analysis::conceptKey(c.term) + QLatin1Char('|') + c.body;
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
    const QString key = text_analysis::conceptKey(term);
    if (key.size() < 3)
        return {};
    QStringList pages;
    for (const SavedConcept &c : concepts) {
        if (text_analysis::conceptKey(c.term) != key)
            continue;
        for (const QString &p : c.pages)
            if (!excluded.contains(p) && !pages.contains(p))
                pages.append(p);
    }
    return pages;
}

std::optional<QString> quoteLocation(const Library &library, const NotePage &page, const QString &quote)
{
    const QString text = text_analysis::fold(studyTextOf(library, page));
    QString q = text_analysis::fold(quote.trimmed());
    if (q.isEmpty())
        return std::nullopt;
    if (q.size() > 80)
        q.truncate(80);
    const qsizetype at = text.indexOf(q);
    if (at < 0)
        return std::nullopt;
    const qsizetype visual = text.indexOf(text_analysis::fold(kVisualHeader));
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
