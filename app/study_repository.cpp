/*
 * Prepares study material from notebook pages through the account service and keeps it in the
 * controller's library. A preparation turns each page into a bundle with one result per activity,
 * taken from the library when the page's signature still matches and generated part by part
 * otherwise; the bundles' items then become a study set, joined by connections between pages when
 * there are three or more. Signatures and selection keys are JSON texts compared whole, and they
 * decide what is reused and what is asked for again. Changes go through the controller and are
 * then flushed, so a later run picks up from what was stored. Two calls for the same page,
 * signature and language share one running generation.
 */
#include "study_repository.h"

#include "account_service.h"
#include "controller.h"
#include "core/date_time.h"
#include "hash/stable_hash.h"
#include "import/text_cleanup.h"
#include "models.h"
#include "study/connections.h"
#include "study/knowledge.h"
#include "study/study_quality.h"
#include "study/study_validation.h"
#include "text/text_analysis.h"

#include <QPromise>
#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <limits>

using json::Array;
using json::Object;
using json::Value;

namespace {

// Whether an imported page's text layer can stand for the page: written by
// the document, not recognised from its picture, and reading as text (eight
// words or more, letters for at least half of its visible characters). Such a
// page is studied from its text alone: its picture read as well would give
// every sentence twice.
bool hasUsableTextLayer(const NotePage &page)
{
    if (page.pdfOcr)
        return false;
    const QString text = text_cleanup::withoutMarkers(page.pdfText);
    // A word here is a run of two or more letters, so a lone "y" adds a letter but no word, and a
    // digit or sign ends the run: "a1bc" counts one word. The loop goes over UTF-16 units, so a
    // character outside the basic plane counts as two visible units and no letter.
    int words = 0;
    qsizetype letters = 0, visible = 0, run = 0;
    for (const QChar c : text) {
        if (c.isLetter()) {
            ++letters;
            ++run;
            ++visible;
            continue;
        }
        if (run >= 2)
            ++words;
        run = 0;
        if (!c.isSpace())
            ++visible;
    }
    // The loop counts a word when something other than a letter follows it, so a text that ends in
    // a letter still has its last run open here.
    if (run >= 2)
        ++words;
    // With 80 visible characters, 40 letters pass and 39 do not. An empty text has no words and
    // fails on the first condition.
    return words >= 8 && letters * 2 >= visible;
}

// A document page whose picture is sent to be read: its reading is on and its
// text layer cannot stand for it (a scanned page, a slide of few words).
bool readsVisually(const NotePage &page) { return page.pdfId.has_value() && page.visual && !hasUsableTextLayer(page); }

constexpr int notebookPageLimit = 60;
constexpr qsizetype notebookTextLimit = 200'000;

// A page's name in what the server writes: its notebook's name, " › " and
// its own ("Biología › Página 1"), so that two notebooks' "Página 1" are told
// apart; the title alone for a page no notebook holds.
QString pageLabel(const Library &library, const QString &pageId, const QString &title)
{
    const auto found = knowledge::findPage(library, pageId);
    return found ? knowledge::sourceLabel(found->first.get(), *found->second) : title;
}

// The texts of the other pages of the page's notebook, sent with it: from
// them the server tells what repeats across pages and which terms say most
// about this one. The nearest pages are taken first, at most 60, and kept in
// notebook order; when their texts pass 200,000 characters together, the
// longest are cut to one length so that the whole fits.
QStringList notebookTexts(const Library &library, const QString &pageId)
{
    const auto found = knowledge::findPage(library, pageId);
    if (!found)
        return {};
    const Notebook &book = *found->first;
    const auto &pages = book.pages;
    const qsizetype count = qsizetype(pages.size());
    qsizetype at = 0;
    while (at < count && pages[size_t(at)]->id != pageId)
        ++at;
    std::vector<std::pair<qsizetype, QString>> chosen; // (place in the notebook, text)
    // Works outwards from the page, the following side first: from place 5 it tries 6, 4, 7, 3 and
    // so on. Pages without text are passed over and take none of the 60 places. The limit is
    // tested again inside, because the first page of a pair may fill the last place.
    for (qsizetype step = 1; step < count && qsizetype(chosen.size()) < notebookPageLimit; ++step) {
        for (const qsizetype i : {at + step, at - step}) {
            if (i < 0 || i >= count || qsizetype(chosen.size()) >= notebookPageLimit)
                continue;
            QString text = text_cleanup::withoutMarkers(pages[size_t(i)]->allText()).trimmed();
            if (!text.isEmpty())
                chosen.emplace_back(i, std::move(text));
        }
    }
    // The pages were gathered by distance, so sorting by place brings back the notebook's order.
    std::sort(chosen.begin(), chosen.end(), [](const auto &a, const auto &b) { return a.first < b.first; });

    std::vector<qsizetype> lengths;
    qsizetype total = 0;
    for (const auto &entry : chosen) {
        lengths.push_back(entry.second.size());
        total += entry.second.size();
    }
    // The largest possible value means no text is cut, which holds whenever the total is within
    // the limit.
    qsizetype cut = std::numeric_limits<qsizetype>::max();
    if (total > notebookTextLimit) {
        // The largest length L with the sum of min(length, L) within the limit.
        std::sort(lengths.begin(), lengths.end());
        // Goes from the shortest text up, sharing what is left of the limit evenly among the texts
        // not yet counted. For lengths 20,000, 80,000 and 150,000 the shares are 66,666, then
        // 90,000, then 100,000: the first two fit whole, the third does not, so the cut is 100,000
        // and the sum exactly 200,000. The order matters, since a short text leaves its unused
        // share to the longer ones.
        qsizetype shorter = 0;
        const qsizetype n = qsizetype(lengths.size());
        for (qsizetype k = 0; k < n; ++k) {
            const qsizetype even = (notebookTextLimit - shorter) / (n - k);
            if (lengths[size_t(k)] > even) {
                cut = even;
                break;
            }
            shorter += lengths[size_t(k)];
        }
    }
    QStringList texts;
    for (auto &[place, text] : chosen) {
        if (text.size() > cut) {
            // Cutting between the two halves of a surrogate pair would leave half a character at
            // the end, so the cut moves back by one unit.
            qsizetype end = cut;
            if (end > 0 && text[end - 1].isHighSurrogate())
                --end;
            text.truncate(end);
        }
        texts.append(std::move(text));
    }
    return texts;
}

} // namespace

// Puts the pages of the given notebooks one after another, in the order given. That order matters
// later: prepare takes the pages before the current one as the source of already known concepts.
// Setting groupId is what makes makeSet write group keys instead of notebook keys.
StudySource StudySource::group(const StudyGroup &group, const std::vector<NotebookPtr> &notebooks)
{
    std::vector<NotePagePtr> pages;
    for (const NotebookPtr &book : notebooks)
        pages.insert(pages.end(), book->pages.begin(), book->pages.end());
    StudySource source(group.id, group.title, std::move(pages));
    source.groupId = group.id;
    return source;
}

StudyRepository::StudyRepository(NotesController &controller)
    : QObject(&controller), _controller(&controller), _service(AccountService::instance())
{
}

// Looks for a repository among the controller's direct children and makes one when there is none.
// The constructor sets the controller as parent, so the next call finds the same object and the
// controller deletes it. Sharing one object matters because _inFlight can join equal requests only
// within one repository.
StudyRepository &StudyRepository::of(NotesController &controller)
{
    if (auto *existing = controller.findChild<StudyRepository *>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new StudyRepository(controller);
}

// Builds a text such as ["b1","Quiz",[["p1","..."]],"es"]. The pages' order is part of it, so the
// same pages in another order make another selection. A missing id or signature is written as
// null, and without a language the array has three elements, a form prepare also looks for.
QString StudyRepository::selectionKey(const QString &sourceId, const QString &activity, const Array &pageSources,
                                      const std::optional<QString> &language)
{
    Array pages;
    pages.reserve(pageSources.size());
    for (const Value &p : pageSources) {
        const Object *o = p.if_object();
        const Value *id = o ? o->if_contains("id") : nullptr;
        const Value *sig = o ? o->if_contains("signature") : nullptr;
        pages.push_back(Array{id ? *id : Value(nullptr), sig ? *sig : Value(nullptr)});
    }
    Array key{json::val(sourceId), json::val(activity), std::move(pages)};
    if (language)
        key.push_back(json::val(*language));
    return QString::fromStdString(json::write(key));
}

// A page's entry holds one language at its top level and the others under "variants", keyed by
// language. With "es" on top and "en" among the variants, asking for "en" gives the inner object
// and asking for "fr" gives none. The result is a copy, so it stays valid when the library changes
// during an await.
std::optional<Object> StudyRepository::_slot(const QString &pageId, const QString &language) const
{
    const Object &pages = _controller->library().studyPages;
    const Value *stored = pages.if_contains(pageId.toStdString());
    if (!stored || !stored->is_object())
        return std::nullopt;
    const Object &slot = stored->get_object();
    if (_languageOf(slot) == language)
        return slot;
    const Value *variants = slot.if_contains("variants");
    if (!variants || !variants->is_object())
        return std::nullopt;
    const Value *variant = variants->get_object().if_contains(language.toStdString());
    if (!variant || !variant->is_object())
        return std::nullopt;
    return variant->get_object();
}

// A slot without a language text counts as written in the app's language, so the answer for such a
// slot changes when that setting does.
QString StudyRepository::_languageOf(const Object &slot) const
{
    const Value *language = slot.if_contains("language");
    return language && language->is_string() ? json::qstr(language->get_string()) : _controller->library().appLanguage;
}

namespace {

// Whether the page is in a notebook or in the trash (from where it can come back).
bool pageHeld(const Library &library, const QString &pageId)
{
    // Live notebooks are searched first, then the trash, where an entry's "data" may hold a single
    // "page" or a whole "book" with its "pages". Trash entries of another shape are skipped.
    for (const NotebookPtr &book : library.notebooks)
        for (const NotePagePtr &page : book->pages)
            if (page->id == pageId)
                return true;
    const auto idIs = [&pageId](const Value &page) {
        const Object *o = page.if_object();
        const Value *id = o ? o->if_contains("id") : nullptr;
        return id && id->is_string() && json::qstr(id->get_string()) == pageId;
    };
    for (const Value &entry : library.trash) {
        const Object *e = entry.if_object();
        const Value *data = e ? e->if_contains("data") : nullptr;
        if (!data || !data->is_object())
            continue;
        if (const Value *page = data->get_object().if_contains("page"); page && idIs(*page))
            return true;
        if (const Value *book = data->get_object().if_contains("book"); book && book->is_object())
            if (const Value *list = book->get_object().if_contains("pages"); list && list->is_array())
                for (const Value &page : list->get_array())
                    if (idIs(page))
                        return true;
    }
    return false;
}

} // namespace

// Writes one language's slot and leaves the other languages alone. If the top level holds another
// language, the slot goes among its variants, replacing one of the same language. Otherwise it
// takes the top level and carries the existing variants over: storing "es" over an "es" entry that
// has an "en" variant keeps "en". Within its language the slot is replaced whole, so fields the
// caller leaves out are gone afterwards.
void StudyRepository::_store(const QString &pageId, const QString &language, Object slot)
{
    // A page deleted for good while its material was being made keeps none.
    if (!pageHeld(_controller->library(), pageId))
        return;
    slot["language"] = json::val(language);
    _controller->changeStudyPage(pageId, [&](Value &stored) {
        if (stored.is_object() && _languageOf(stored.get_object()) != language) {
            Object &current = stored.get_object();
            const Value *old = current.if_contains("variants");
            Object variants = old && old->is_object() ? old->get_object() : Object();
            variants[language.toStdString()] = std::move(slot);
            current["variants"] = std::move(variants);
            return;
        }
        if (stored.is_object()) {
            const Value *variants = stored.get_object().if_contains("variants");
            if (variants && variants->is_object() && !variants->get_object().empty())
                slot["variants"] = *variants;
        }
        stored = std::move(slot);
    });
}

// Writes down what a page's material depends on, as one text. cached, pendingRequests and
// _generate compare it with the stored one, so changing the fields written here, or "version",
// makes pages with stored material count as changed and their material is asked for again.
QString StudyRepository::signature(const NotePage &page, const QString &text)
{
    Object o;
    o["version"] = 1;
    // The picture enters the signature just for pages that are read from it, so a page studied
    // from its text keeps its signature when its picture changes. While the picture is still
    // absent null is written, and the signature changes once it arrives.
    if (readsVisually(page)) {
        o["visualVersion"] = 1;
        o["pdfImage"] = page.pdfImage ? json::val(*page.pdfImage) : json::Value(nullptr);
    }
    o["text"] = json::val(text_cleanup::withoutMarkers(text));
    o["pageText"] = json::val(page.allText());
    o["inkRevision"] = std::int64_t(page.inkRevision);
    // Strokes still pending in a text box are written out in full, so adding or removing one
    // changes the signature even when the page's text stays the same.
    Array pending;
    for (const InkTextBoxPtr &box : page.textBoxes) {
        if (box->pending.empty())
            continue;
        Array strokes;
        strokes.reserve(box->pending.size());
        for (const InkStrokePtr &s : box->pending)
            strokes.emplace_back(s->toJson());
        Array entry;
        entry.emplace_back(json::val(box->id));
        entry.emplace_back(std::move(strokes));
        pending.emplace_back(std::move(entry));
    }
    o["pendingInk"] = std::move(pending);
    return QString::fromStdString(json::write(o));
}

// Builds the page description the rest of the work runs on. The given text may differ from the
// page's own, which is why "pageText" is kept beside "text". A "pdfId" marks a page to be read
// from its picture; one with "pdfId" and no "pdfImage" is not ready, and _generate refuses it.
Object StudyRepository::source(const NotePage &page, const QString &text)
{
    Object o;
    o["id"] = json::val(page.id);
    o["title"] = json::val(page.shownTitle());
    const QString plain = text_cleanup::withoutMarkers(text);
    o["text"] = json::val(plain);
    o["inkRevision"] = std::int64_t(page.inkRevision);
    o["signature"] = json::val(signature(page, plain));
    o["pageText"] = json::val(page.allText());
    if (readsVisually(page)) {
        o["pdfId"] = json::val(*page.pdfId);
        if (page.pdfImage)
            o["pdfImage"] = json::val(*page.pdfImage);
    }
    return o;
}

const Object *StudyRepository::findSet(const Library &library, const QString &id) { return library.studySet(id); }

Object *StudyRepository::findSet(Library &library, const QString &id) { return library.studySet(id); }

// Cuts a text into consecutive pieces that joined together give it back exactly; an empty text
// gives no pieces. A cut falls after the last whitespace found between half the limit and the
// limit, or at the limit when there is none. With a limit of 10 and a space at position 8, the
// first part is positions 0 to 8 and the next starts at 9.
QStringList StudyRepository::splitText(const QString &text)
{
    QStringList parts;
    const qsizetype n = text.size();
    qsizetype c = 0;
    while (c < n) {
        const qsizetype b = c + partLimit;
        qsizetype end = n;
        if (b < n) {
            end = b;
            for (qsizetype p = b; p > c + partLimit / 2; --p) {
                if (text_analysis::isSpace(text[p])) {
                    end = p + 1;
                    break;
                }
            }
            // A cut made at the limit can fall inside a surrogate pair. The first half then goes
            // to the next part, which starts at the new end, so nothing is lost.
            if (text[end - 1].isHighSurrogate())
                --end;
        }
        parts.append(text.mid(c, end - c));
        c = end;
    }
    return parts;
}

// Names the saved connections of a list of pages by source, language and each page's signature, or
// its text when it has no signature. The activity is left out on purpose of use: a quiz and a set
// of cards made from the same pages find the same record. Signatures are hashed one by one first,
// because they contain whole page texts.
QString StudyRepository::_linksKey(const StudySource &source, const Array &pageSources,
                                   const std::optional<QString> &language) const
{
    Array key{json::val(source.id), json::val(language.value_or(_controller->library().effectiveStudyLanguage()))};
    for (const Value &p : pageSources) {
        const Object *o = p.if_object();
        const Value *id = o ? o->if_contains("id") : nullptr;
        const Value *signature = o ? o->if_contains("signature") : nullptr;
        if (!signature || !signature->is_string())
            signature = o ? o->if_contains("text") : nullptr;
        const QString signed_ = signature && signature->is_string() ? json::qstr(signature->get_string()) : QString();
        key.push_back(Array{id ? *id : Value(nullptr), json::val(stable_hash::key(signed_))});
    }
    return stable_hash::key(QString::fromStdString(json::write(key)));
}

// Gives the number of requests _connections would make at most: one per group, and a group that
// yields no request is skipped there. Two pages or fewer, or a saved record, mean none.
int StudyRepository::pendingConnections(const StudySource &source, const Array &pageSources) const
{
    if (pageSources.size() <= 2)
        return 0;
    const Value *saved = _controller->library().studyLinks.if_contains(_linksKey(source, pageSources).toStdString());
    if (saved && saved->is_object())
        return 0;
    return int(connections::connectionGroups(pageSources).size());
}

// Asks for the connections between pages, group by group, and saves them as one record. None is
// returned for fewer than three pages, when a request fails, or when no group yields a request.
// The arguments are taken by value because the coroutine goes on using them after its awaits.
QCoro::Task<std::optional<Object>> StudyRepository::_connections(StudySource source, Array pageSources, QString batch,
                                                                 std::function<void()> onPart,
                                                                 std::function<bool()> shouldStop)
{
    if (pageSources.size() < 3)
        co_return std::nullopt;
    const std::string key = _linksKey(source, pageSources).toStdString();
    if (const Value *saved = _controller->library().studyLinks.if_contains(key); saved && saved->is_object())
        co_return saved->get_object();

    const QString language = _controller->library().effectiveStudyLanguage();
    Object result;
    result["language"] = json::val(language);
    result["sourceId"] = json::val(source.id);
    result["createdAt"] = json::val(core::DateTime::now().toIso());
    Array links, quiz, cards;
    bool any = false;
    for (const Array &group : connections::connectionGroups(pageSources)) {
        // Checked before a request and not during one. The answers to earlier groups are dropped
        // on a stop, since the record is written after the last group.
        if (shouldStop && shouldStop())
            throw PreparationStopped();
        std::optional<Object> request;
        {
            // Read from the library and used at once, before any await.
            std::vector<connections::Entry> entries;
            for (const Value &p : group) {
                const Object *page = p.if_object();
                const Value *idValue = page ? page->if_contains("id") : nullptr;
                if (!idValue || !idValue->is_string())
                    continue;
                const QString id = json::qstr(idValue->get_string());
                const Value *title = page->if_contains("title");
                const QString label = pageLabel(_controller->library(), id,
                                                title && title->is_string() ? json::qstr(title->get_string()) : QString());
                entries.push_back({id, label, connections::packIn(_controller->library(), id, language)});
            }
            request = connections::connectionRequest(language, entries, source.title);
        }
        if (!request)
            continue;
        Object reply;
        // (No co_return inside a handler: g++ 12 then destroys the try
        // block's temporaries a second time.)
        bool failed = false;
        // A malformed answer or a network failure means "no connections" rather than an error, so
        // prepare still delivers the set made from the pages. Other exceptions go through to the
        // caller.
        try {
            reply = co_await _service.connect(std::move(*request), batch);
        } catch (const FormatError &) {
            failed = true;
        } catch (const NetworkError &) {
            failed = true;
        }
        if (failed)
            co_return std::nullopt;
        if (onPart)
            onPart();
        for (auto [list, name] : {std::pair{&links, "links"}, std::pair{&quiz, "quiz"}, std::pair{&cards, "cards"}})
            for (const Value &v : reply.at(name).as_array())
                list->push_back(v);
        any = true;
    }
    if (!any)
        co_return std::nullopt;
    result["links"] = std::move(links);
    result["quiz"] = std::move(quiz);
    result["cards"] = std::move(cards);

    _controller->changeStudyLinks(QString::fromStdString(key), [&](Object &saved) {
        // Room is made before the new record goes in, so with a limit of 3 and three records
        // saved, one leaves and the count is 3 again. A record without a "createdAt" text reads as
        // "" and therefore goes before the dated ones.
        while (saved.size() >= size_t(connections::linksLimit) && !saved.empty()) {
            // The entry with the smallest "createdAt" text goes first.
            auto oldest = saved.end();
            std::string oldestAt;
            for (auto it = saved.begin(); it != saved.end(); ++it) {
                const Object *entry = it->value().if_object();
                const Value *at = entry ? entry->if_contains("createdAt") : nullptr;
                const std::string text = at && at->is_string() ? std::string(at->get_string()) : std::string();
                if (oldest == saved.end() || text < oldestAt) {
                    oldest = it;
                    oldestAt = text;
                }
            }
            saved.erase(oldest);
        }
        // Copied and not moved, because the same result is returned below.
        saved[key] = result;
    });
    // (The entries that made room for it go with it: a save takes the record's entries as they are.)
    co_return result;
}

// Puts the saved connection items for the set's activity in front of its own items and stores the
// links with it. Items marked "link" from before are dropped first, so attaching again does not
// double them. Whatever can be rejected is checked before the set is written to, so a FormatError
// leaves it as it was; otherFormat relies on that.
void StudyRepository::_attach(Object &set, const Object &saved, const Array &sources)
{
    Value *resultValue = set.if_contains("result");
    if (!resultValue || !resultValue->is_object())
        throw FormatError(QStringLiteral("Material inválido"));
    Object &result = resultValue->get_object();
    Array own;
    if (const Value *items = result.if_contains("items"); items && items->is_array()) {
        for (const Value &item : items->get_array()) {
            const Value *link = item.is_object() ? item.get_object().if_contains("link") : nullptr;
            if (!(link && link->is_bool() && link->get_bool()))
                own.push_back(item);
        }
    }
    const Value *activity = set.if_contains("activity");
    const QString label = activity && activity->is_string() ? json::qstr(activity->get_string()) : QString();
    Array extra;
    auto listOf = [&saved](const char *key) {
        const Value *v = saved.if_contains(key);
        return v && v->is_array() ? v->get_array() : Array();
    };
    if (label == QLatin1String("Quiz"))
        extra = listOf("quiz");
    else if (label == QLatin1String("Tarjetas"))
        extra = listOf("cards");
    const Value *title = result.if_contains("title");
    // The items are wrapped as a result of their own so that they can be validated apart from the
    // set's. They are read back from this object and not from the original list, so what
    // validation leaves in it is what gets kept. An activity other than "Quiz" and "Tarjetas" has
    // nothing to validate here.
    Object fresh{{"title", title ? *title : Value("")}, {"notice", ""}, {"items", extra}};
    if (!extra.empty())
        study_validation::validate(fresh, sources, label);

    Array items;
    for (const Value &item : fresh.at("items").as_array())
        if (study_quality::isStudyItem(item))
            items.push_back(item);
    for (Value &item : own)
        items.push_back(std::move(item));
    result["items"] = std::move(items);
    set["links"] = listOf("links");
}

// Adds connections to a set that already exists, using the pages stored in its "sources". False
// means there were no connections to add or the set is no longer in the library; a failed save is
// thrown instead.
QCoro::Task<bool> StudyRepository::connectMaterial(Object set)
{
    Array sources;
    if (const Value *list = set.if_contains("sources"); list && list->is_array())
        for (const Value &s : list->get_array())
            if (const Object *o = s.if_object(); o && o->if_contains("id") && o->at("id").is_string())
                sources.push_back(s);
    // Gives the first of the two keys that holds a text, so a notebook's set is read by its
    // "bookId" and a group's by its "groupId", and the same goes for the titles.
    auto text = [&set](const char *first, const char *second) {
        for (const char *key : {first, second})
            if (const Value *v = set.if_contains(key); v && v->is_string())
                return json::qstr(v->get_string());
        return QString();
    };
    const StudySource source(text("bookId", "groupId"), text("bookTitle", "groupTitle"), {});
    const Value *idValue = set.if_contains("id");
    const QString setId = idValue && idValue->is_string() ? json::qstr(idValue->get_string()) : QString();

    const QString batch = QStringLiteral("link-") + models::newId();
    const std::optional<Object> saved = co_await _connections(source, sources, batch);
    if (!saved)
        co_return false;
    // The set may have been changed or deleted during the await, so the connections go into the
    // library's current set with that id and not into the copy passed in.
    const bool found = _controller->changeStudySet(setId, [&](Object &current) {
        _attach(current, *saved, sources);
        return true;
    });
    if (!found)
        co_return false;
    co_await _save();
    co_return true;
}

// ---- preparing material ----

namespace {

const QString kInvalidChoice = QStringLiteral("Selecciona páginas y opciones válidas.");
const QString kMissingText = QStringLiteral("Revisa las páginas seleccionadas: falta texto.");
const QString kImageNotReady =
    QStringLiteral("Espera a que termine la importación del PDF. Su imagen es necesaria para leer los diagramas.");

// A missing key and a value that is not text both read as "". Where that differs from a stored
// empty text, the callers ask hasText as well.
QString textOf(const Object &o, std::string_view key)
{
    const Value *v = o.if_contains(key);
    return v && v->is_string() ? json::qstr(v->get_string()) : QString();
}

bool hasText(const Object &o, std::string_view key)
{
    const Value *v = o.if_contains(key);
    return v && v->is_string();
}

// Whether the text at `key` is `utf8`, compared as stored: a selection key
// holds its pages' texts, and every set of the library is looked at.
bool textIs(const Object &o, std::string_view key, std::string_view utf8)
{
    const Value *v = o.if_contains(key);
    return v && v->is_string() && std::string_view(v->get_string()) == utf8;
}

bool isActivity(const QString &label)
{
    for (const study_validation::Activity &a : study_validation::activities)
        if (label == QLatin1String(a.label))
            return true;
    return false;
}

// The name under which a bundle holds this activity's result, or null for an unknown label.
// prepare has already checked the label when it calls this; otherFormat tests for null itself.
const char *bundleKeyOf(const QString &label)
{
    for (const study_validation::Activity &a : study_validation::activities)
        if (label == QLatin1String(a.label))
            return a.key;
    return nullptr;
}

// 5 items per part of the page's text, the part count clamped to 1..1000.
int itemLimitFor(const Object &pageSource)
{
    // A text of three parts allows 15 items. A page read from its picture alone has no parts, and
    // the lower bound still gives it 5. The figure has to agree with the limits in _generate, or
    // cached would reject bundles that were accepted when made.
    const qsizetype parts = StudyRepository::splitText(textOf(pageSource, "text")).size();
    return 5 * int(std::clamp<qsizetype>(parts, 1, 1000));
}

Object emptyResult(const QString &title) { return Object{{"title", json::val(title)}, {"notice", ""}, {"items", Array()}}; }

void addModel(QStringList &models, const Object &bundle)
{
    // Names are kept once, in order of first appearance. A bundle made by two models carries both
    // in one text, which counts as a single name here.
    const QString model = hasText(bundle, "_model") ? textOf(bundle, "_model") : QStringLiteral("unknown");
    if (!models.contains(model))
        models.append(model);
}

// Appends the visible items of the bundle's result for the activity to the
// set's items, and its notice as a "title: notice" line.
void takeActivity(const Object &bundle, const char *key, const QString &pageTitle, Array &items, QStringList &notices)
{
    const Value *result = bundle.if_contains(key);
    if (!result || !result->is_object())
        return;
    if (const Value *list = result->get_object().if_contains("items"); list && list->is_array())
        for (const Value &item : list->get_array())
            if (study_quality::isStudyItem(item))
                items.push_back(item);
    const QString notice = textOf(result->get_object(), "notice");
    if (!notice.isEmpty())
        notices.append(pageTitle + QStringLiteral(": ") + notice);
}

// A study set with its keys in their order.
Object makeSet(const StudySource &source, const QString &activity, const QString &selection, const QString &language,
               Array sources, const QStringList &models, const QStringList &notices, Array items)
{
    Object set;
    set["id"] = json::val(models::newId());
    // Just one of the two pairs of keys is written, and connectMaterial and otherFormat later tell
    // a group's set from a notebook's by which of them is there.
    if (source.groupId) {
        set["groupId"] = json::val(*source.groupId);
        set["groupTitle"] = json::val(source.title);
    } else {
        set["bookId"] = json::val(source.id);
        set["bookTitle"] = json::val(source.title);
    }
    set["activity"] = json::val(activity);
    set["selection"] = json::val(selection);
    set["language"] = json::val(language);
    set["sources"] = std::move(sources);
    set["createdAt"] = json::val(core::DateTime::now().toIso());
    set["model"] = json::val(models.join(QStringLiteral(", ")));
    set["schemaVersion"] = 2;
    set["result"] = Object{{"title", json::val(source.title)},
                           {"notice", json::val(notices.join(QLatin1Char('\n')))},
                           {"items", std::move(items)}};
    return set;
}

} // namespace

// Waits for the controller to write the library and turns a save error into an exception, so a
// preparation stops instead of going on with unsaved material. Nothing is undone: the change stays
// in the library in memory.
QCoro::Task<void> StudyRepository::_save()
{
    co_await _controller->flush();
    if (const std::optional<QString> &error = _controller->saveError())
        throw FormatError(*error);
}

// Gives the page's finished bundle when it can be used as it is: same language, same signature,
// and still passing validation. A slot holding just "parts" from an interrupted run has no bundle
// and gives none.
std::optional<Object> StudyRepository::cached(const Object &pageSource, const std::optional<QString> &language) const
{
    const QString lang = language.value_or(_controller->library().effectiveStudyLanguage());
    const std::optional<Object> slot = _slot(textOf(pageSource, "id"), lang);
    if (!slot)
        return std::nullopt;
    const Value *signature = slot->if_contains("signature");
    const Value *own = pageSource.if_contains("signature");
    const Value *bundle = slot->if_contains("bundle");
    if (!signature || !own || *signature != *own || !bundle || !bundle->is_object())
        return std::nullopt;
    // A page read from its picture needs a bundle that carries the text read there; one without it
    // is not reused.
    if (pageSource.contains("pdfId") && !hasText(bundle->get_object(), "_visualText"))
        return std::nullopt;
    // Validation runs on a copy, so the library's entry is untouched and the caller gets the
    // validated form.
    Object copy = bundle->get_object();
    try {
        study_validation::validateBundle(copy, pageSource, itemLimitFor(pageSource));
    } catch (const FormatError &) {
        return std::nullopt;
    }
    return copy;
}

// Returns the stored bundle and whether it still fits the page, so outdated material can be shown
// as such. Without a stored bundle there is no result at all.
std::optional<std::pair<Object, bool>> StudyRepository::savedFor(const NotePage &page) const
{
    const std::optional<Object> slot = _slot(page.id, _controller->library().effectiveStudyLanguage());
    const Value *bundle = slot ? slot->if_contains("bundle") : nullptr;
    if (!bundle || !bundle->is_object())
        return std::nullopt;
    QString text = page.allText();
    // The material may have been made from a text other than the page's present one. If the page
    // signed with that saved text still gives the slot's signature, nothing has changed since and
    // the saved text is used for the check. Otherwise the page's current text stands.
    if (const Value *source = slot->if_contains("source"); source && source->is_object()) {
        const Value *saved = source->get_object().if_contains("text");
        if (saved && saved->is_string()) {
            const QString savedText = json::qstr(saved->get_string());
            if (textOf(*slot, "signature") == signature(page, savedText) && hasText(*slot, "signature"))
                text = savedText;
        }
    }
    return std::make_pair(bundle->get_object(), cached(source(page, text)).has_value());
}

// Estimates the requests _generate still has to make. A page of four parts with one stored under
// the same signature gives 3, and a page with a picture and no text needs 1. Stored parts are
// counted without being validated, so one that _generate rejects adds requests beyond this number.
int StudyRepository::pendingRequests(const Object &pageSource) const
{
    if (cached(pageSource))
        return 0;
    const QString text = textOf(pageSource, "text");
    const int needed = !text.trimmed().isEmpty() ? int(splitText(text).size()) : pageSource.contains("pdfImage") ? 1 : 0;
    int stored = 0;
    const std::optional<Object> slot = _slot(textOf(pageSource, "id"), _controller->library().effectiveStudyLanguage());
    if (slot) {
        const Value *signature = slot->if_contains("signature");
        const Value *own = pageSource.if_contains("signature");
        const Value *parts = slot->if_contains("parts");
        if (signature && own && *signature == *own && parts && parts->is_array())
            stored = int(parts->get_array().size());
    }
    return std::clamp(needed - stored, 0, needed);
}

// Takes the first of three ways that applies: the stored bundle, a generation of the same page
// already running, or a new one.
QCoro::Task<Object> StudyRepository::_page(Object pageSource, QString language, QString batch,
                                           std::function<QStringList()> knownConcepts, std::function<void()> onPart,
                                           std::function<bool()> shouldStop)
{
    if (std::optional<Object> bundle = cached(pageSource, language))
        co_return std::move(*bundle);
    const Value *signature = pageSource.if_contains("signature");
    const QString key = QString::fromStdString(json::write(
        Array{json::val(textOf(pageSource, "id")), signature ? *signature : Value(nullptr), json::val(language)}));
    // A caller that joins gets the running call's bundle or its exception. Its own knownConcepts,
    // onPart and shouldStop are not used, so if the first caller stops, this one is stopped with
    // it.
    if (_inFlight.contains(key)) {
        QFuture<Object> running = _inFlight.value(key);
        co_return co_await running;
    }
    QPromise<Object> promise;
    promise.start();
    // Registered before the first await, since another call may arrive during it and has to find
    // this entry.
    _inFlight.insert(key, promise.future());
    std::exception_ptr failure;
    Object bundle;
    try {
        QCoro::Task<Object> generating =
            _generate(pageSource, language, batch, std::move(knownConcepts), std::move(onPart), std::move(shouldStop));
        bundle = co_await std::move(generating);
    } catch (...) {
        failure = std::current_exception();
    }
    // The entry goes before the promise is finished, so a waiter that calls again after a failure
    // starts a new generation instead of getting the old failure back. The exception was caught
    // above so that this clean-up and the finish below happen on both outcomes.
    _inFlight.remove(key);
    if (failure)
        promise.setException(failure);
    else
        promise.addResult(bundle);
    promise.finish();
    if (failure)
        std::rethrow_exception(failure);
    co_return bundle;
}

// Makes a page's bundle one text part at a time and stores the parts as they come, so a run that
// was stopped or failed continues after the last good one. When the parts are complete they are
// merged into a bundle, which replaces them in the slot.
QCoro::Task<Object> StudyRepository::_generate(Object pageSource, QString language, QString batch,
                                               std::function<QStringList()> knownConcepts,
                                               std::function<void()> onPart, std::function<bool()> shouldStop)
{
    if (pageSource.contains("pdfId") && !pageSource.contains("pdfImage"))
        throw FormatError(kImageNotReady);
    const QString pageId = textOf(pageSource, "id");
    const QString title = textOf(pageSource, "title");
    QStringList parts = splitText(textOf(pageSource, "text"));
    // A page with a picture and no text still needs one request, so it gets a single empty part to
    // carry the picture.
    if (parts.isEmpty() && pageSource.contains("pdfImage"))
        parts.append(QString());

    Array stored;
    // Parts stored under another signature belong to an earlier state of the page and are ignored,
    // so a changed page starts from its first part.
    if (const std::optional<Object> slot = _slot(pageId, language)) {
        const Value *signature = slot->if_contains("signature");
        const Value *storedParts = slot->if_contains("parts");
        if (signature && *signature == pageSource.at("signature") && storedParts && storedParts->is_array())
            stored = storedParts->get_array();
    }

    std::optional<std::pair<QString, QStringList>> context; // the page's label, its notebook's texts
    for (qsizetype i = 0; i < parts.size(); ++i) {
        Object partSource = pageSource;
        partSource["text"] = json::val(parts[i]);
        // The picture goes with the first part alone; sent with the others it would be read again
        // for each of them. This is also why the picture's text is taken from the first stored
        // part when merging.
        if (i > 0)
            partSource.erase("pdfImage");
        if (size_t(i) < stored.size()) {
            if (stored[size_t(i)].is_object()) {
                Object copy = stored[size_t(i)].get_object();
                try {
                    study_validation::validateBundle(copy, partSource, 5);
                    continue;
                } catch (const FormatError &) {
                    // A stored part that no longer passes is asked for again
                    // below: no failure to report.
                }
            }
            // Drops the rejected part and those after it, so that the new result is appended at
            // position i. With three parts stored and the second rejected, one is left and the
            // second and third are asked for again.
            stored.resize(size_t(i));
        }
        // The parts finished before a stop are already saved, so the next run does not ask for
        // them again.
        if (shouldStop && shouldStop())
            throw PreparationStopped();
        Object result;
        if (!parts[i].trimmed().isEmpty() || partSource.contains("pdfImage")) {
            const QStringList concepts = knownConcepts ? knownConcepts() : QStringList();
            // Gathered once per page and not before a request is needed, so a run whose parts are
            // all stored does not collect the notebook's texts.
            if (!context)
                context.emplace(pageLabel(_controller->library(), pageId, title),
                                notebookTexts(_controller->library(), pageId));
            // The label with the notebook's name goes into the request alone. The stored source
            // and the merged results keep the page's plain title.
            Object named = partSource;
            named["title"] = json::val(context->first);
            QCoro::Task<Object> request = _service.generatePage(named, language, batch, concepts, context->second);
            result = co_await std::move(request);
        } else {
            // A part of nothing but whitespace, with no picture, is not worth a request. It gets
            // empty results so that stored parts and text parts keep the same positions.
            for (const study_validation::Activity &a : study_validation::activities)
                result[a.key] = emptyResult(title);
        }
        study_validation::validateBundle(result, partSource, 5);
        stored.push_back(std::move(result));
        if (onPart)
            onPart();
        // Saved after each new part, so an interruption loses at most the one being made. The slot
        // written here has no "bundle": one stored earlier for this language is gone from this
        // point, and savedFor finds none until the last part is merged.
        _store(pageId, language,
               Object{{"signature", pageSource.at("signature")}, {"source", pageSource}, {"parts", stored}});
        co_await _save();
    }

    Object bundle;
    QStringList models;
    Object first = !stored.empty() && stored[0].is_object() ? stored[0].get_object() : Object();
    for (const char *key : {"_visualText", "_visualModel"})
        if (hasText(first, key))
            bundle[key] = first.at(key);
    for (const Value &part : stored)
        addModel(models, part.as_object());
    bundle["_model"] = json::val(models.join(QStringLiteral(", ")));
    // Items and notices are joined in the order of the parts, so they follow the page's text.
    for (const study_validation::Activity &a : study_validation::activities) {
        QStringList notices;
        Array items;
        for (const Value &part : stored) {
            const Object &result = part.as_object().at(a.key).as_object();
            const QString notice = textOf(result, "notice");
            if (!notice.isEmpty())
                notices.append(notice);
            for (const Value &item : result.at("items").as_array())
                items.push_back(item);
        }
        bundle[a.key] = Object{{"title", json::val(title)},
                               {"notice", json::val(notices.join(QLatin1Char('\n')))},
                               {"items", std::move(items)}};
    }
    // The merged bundle may hold 5 items per part, 15 for three parts. It is checked against the
    // whole page source here, while the parts were checked against their own piece of text.
    study_validation::validateBundle(bundle, pageSource, 5 * int(std::max<qsizetype>(1, parts.size())));
    _store(pageId, language,
           Object{{"signature", pageSource.at("signature")}, {"source", pageSource}, {"bundle", bundle},
                  {"createdAt", json::val(core::DateTime::now().toIso())}});
    co_await _save();
    co_return bundle;
}

// Makes a study set for one activity from the chosen pages, or returns the one already made from
// the same selection. Stopping or failing partway adds no set, but the page material finished by
// then stays in the library, so a second attempt has less to ask for.
QCoro::Task<Object> StudyRepository::prepare(QString activity, StudySource source, Array pages,
                                             std::function<void()> onConnecting,
                                             std::function<void(int, int)> onProgress, std::function<void()> onPart,
                                             std::function<bool()> shouldStop)
{
    const Library &library = _controller->library();
    const QString language = library.effectiveStudyLanguage();
    if (pages.empty() || !isActivity(activity))
        throw FormatError(kInvalidChoice);
    // All pages are checked before the first request, so an invalid selection is refused without
    // spending any.
    for (const Value &p : pages) {
        const Object *page = p.if_object();
        if (!page || !hasText(*page, "id") || !hasText(*page, "text") || !page->contains("signature"))
            throw FormatError(kInvalidChoice);
        if (textOf(*page, "text").trimmed().isEmpty() && !page->contains("pdfImage"))
            throw FormatError(kMissingText);
    }

    const QString selection = selectionKey(source.id, activity, pages, language);
    // A set whose selection names no language counts as one in the app's language, so that shorter
    // key is accepted just when the study language is the app's.
    const std::optional<QString> older =
        language == library.appLanguage ? std::optional<QString>(selectionKey(source.id, activity, pages, std::nullopt))
                                        : std::nullopt;
    const std::string selectionText = selection.toStdString();
    const std::string olderText = older ? older->toStdString() : std::string();
    for (const Value &v : library.studySets) {
        const Object *set = v.if_object();
        if (set && (textIs(*set, "selection", selectionText) || (older && textIs(*set, "selection", olderText))))
            co_return *set;
    }

    const QString batch = QStringLiteral("prep-") + models::newId();
    Array sources;
    QStringList models;
    QStringList notices;
    Array items;
    const char *key = bundleKeyOf(activity);
    const int total = int(pages.size());
    for (int j = 0; j < total; ++j) {
        const Object pageSource = pages[size_t(j)].as_object();
        const QString pageId = textOf(pageSource, "id");
        // The concepts of the source's pages before this one.
        std::vector<NotePagePtr> earlier;
        // For pages A, B and C, preparing C collects A and B. A page missing from the source would
        // collect all three, and the equal sizes checked below give that away.
        for (const NotePagePtr &page : source.pages) {
            if (page->id == pageId)
                break;
            earlier.push_back(page);
        }
        if (earlier.size() == source.pages.size())
            earlier.clear(); // the page is not in the source
        // The concepts are looked up when a request is about to be made, so they include what the
        // earlier pages produced during this same preparation. The pages and language are captured
        // by value because the function is kept across awaits.
        std::function<QStringList()> known = [this, earlier, language] {
            return connections::knownConcepts(_controller->library(), earlier, language);
        };
        QCoro::Task<Object> paging = _page(pageSource, language, batch, known, onPart, shouldStop);
        const Object bundle = co_await std::move(paging);
        sources.push_back(study_validation::sourceWithVisual(pageSource, bundle));
        addModel(models, bundle);
        takeActivity(bundle, key, textOf(pageSource, "title"), items, notices);
        // Pages whose bundle was already stored count too, so the progress reaches the total in
        // either case.
        if (onProgress)
            onProgress(j + 1, total);
    }

    // The same minimum of three pages as in _connections. The call is made even when the
    // connections turn out to be saved already.
    if (total >= 3 && onConnecting)
        onConnecting();
    QCoro::Task<std::optional<Object>> connecting = _connections(source, pages, batch, onPart, shouldStop);
    const std::optional<Object> saved = co_await std::move(connecting);

    Object set = makeSet(source, activity, selection, language, sources, models, notices, std::move(items));
    if (saved)
        _attach(set, *saved, sources);
    _controller->addStudySet(set);
    QCoro::Task<void> saving = _save();
    co_await std::move(saving);
    co_return set;
}

// Makes a set for another activity from the pages of an existing one without asking the server.
// Since a bundle holds the results of all activities, stored bundles are enough; none is returned
// when the activity is unknown, no page source is usable, or a page has no valid bundle.
QCoro::Task<std::optional<Object>> StudyRepository::otherFormat(Object set, QString activity)
{
    if (textOf(set, "activity") == activity)
        co_return set;
    const char *key = bundleKeyOf(activity);
    if (!key)
        co_return std::nullopt;
    const Library &library = _controller->library();
    const QString language = hasText(set, "language") ? textOf(set, "language") : library.appLanguage;

    Array pageSources;
    if (const Value *list = set.if_contains("sources"); list && list->is_array()) {
        for (const Value &v : list->get_array()) {
            const Object *s = v.if_object();
            if (!s || !hasText(*s, "id"))
                continue;
            // Rebuilds the page source as it was before the picture's text was merged in: the
            // three added fields are left out and "text" gets its earlier value back. The
            // selection key, the cached bundle's validation and the connections key are all worked
            // out from this plain form.
            Object page;
            for (const auto &entry : *s)
                if (entry.key() != "textBeforeVisual" && entry.key() != "visualText" && entry.key() != "visualModel")
                    page.emplace(entry.key(), entry.value());
            if (const Value *before = s->if_contains("textBeforeVisual"))
                page["text"] = *before;
            pageSources.push_back(std::move(page));
        }
    }
    if (pageSources.empty())
        co_return std::nullopt;

    const std::optional<QString> groupId =
        hasText(set, "groupId") ? std::optional<QString>(textOf(set, "groupId")) : std::nullopt;
    StudySource source(groupId ? *groupId : textOf(set, "bookId"),
                       hasText(set, "groupTitle") ? textOf(set, "groupTitle") : textOf(set, "bookTitle"), {});
    source.groupId = groupId;

    const QString selection = selectionKey(source.id, activity, pageSources, language);
    const std::string selectionText = selection.toStdString();
    for (const Value &v : library.studySets)
        if (const Object *existing = v.if_object(); existing && textIs(*existing, "selection", selectionText))
            co_return *existing;

    Array sources;
    QStringList models;
    QStringList notices;
    Array items;
    for (const Value &v : pageSources) {
        const Object &pageSource = v.get_object();
        // One page without a usable bundle ends the attempt. Nothing has been added to the library
        // by then, so there is nothing to take back.
        const std::optional<Object> bundle = cached(pageSource, language);
        if (!bundle)
            co_return std::nullopt;
        sources.push_back(study_validation::sourceWithVisual(pageSource, *bundle));
        addModel(models, *bundle);
        takeActivity(*bundle, key, textOf(pageSource, "title"), items, notices);
    }
    Object made = makeSet(source, activity, selection, language, sources, models, notices, std::move(items));
    const std::string linksKey = _linksKey(source, pageSources, language).toStdString();
    // Connections are added when a record for these pages exists and are not asked for here. Since
    // _connections saves none for fewer than three pages, smaller sets go without.
    if (const Value *saved = library.studyLinks.if_contains(linksKey); saved && saved->is_object()) {
        try {
            _attach(made, saved->get_object(), sources);
        } catch (const FormatError &) {
            // Kept without connections: _attach changes nothing when it fails.
        }
    }
    _controller->addStudySet(made);
    QCoro::Task<void> saving = _save();
    co_await std::move(saving);
    co_return made;
}
