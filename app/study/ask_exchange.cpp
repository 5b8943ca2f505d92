/*
 * Writes a conversation exchange as a JSON object and reads it back. Writing puts out the same
 * eight keys whatever their values. Reading insists only on a text "q": another value that is
 * missing or of the wrong type becomes empty or false, and a malformed list entry is dropped
 * alone, so one odd part does not lose the exchange.
 */
#include "study/ask_exchange.h"

#include "core/json_read.h"

using json::Array;
using json::Object;
using json::Value;

namespace {

Array stringArray(const QStringList &list)
{
    Array out;
    for (const QString &s : list)
        out.emplace_back(json::str(s));
    return out;
}

// Entries that are not text are skipped, so the result can be shorter than the stored array.
QStringList stringsOf(const Object &o, std::string_view key)
{
    QStringList out;
    const Value *v = json_read::find(o, key);
    if (v && v->is_array())
        for (const Value &e : v->get_array())
            if (e.is_string())
                out << json::qstr(e.get_string());
    return out;
}

bool isTrue(const Object &o, std::string_view key)
{
    const Value *v = json_read::find(o, key);
    return v && v->is_bool() && v->get_bool();
}

// The pointer leads into the object itself and holds only while that object is alive and
// unchanged.
const Array *listOf(const Object &o, std::string_view key)
{
    const Value *v = json_read::find(o, key);
    return v && v->is_array() ? &v->get_array() : nullptr;
}

} // namespace

Object AskExchange::toJson() const
{
    Object o;
    o["q"] = json::val(q);
    // An exchange without an answer is stored with empty text, so after a reload its answer is an
    // empty string and no longer none.
    o["a"] = json::val(a.value_or(QString()));
    o["found"] = found;
    o["local"] = local;
    o["followUp"] = followUp;
    Array cites;
    for (const auto &[page, quote] : citations)
        cites.emplace_back(Object{{"page", json::str(page)}, {"quote", json::str(quote)}});
    o["citations"] = std::move(cites);
    o["consulted"] = stringArray(consulted);
    Array concepts;
    for (const SavedConcept &c : reused)
        concepts.emplace_back(Object{{"label", json::str(c.term)},
                                     {"detail", json::str(c.body)},
                                     {"kind", json::str(c.kind)},
                                     {"pages", stringArray(c.pages)}});
    o["reused"] = std::move(concepts);
    return o;
}

std::optional<AskExchange> AskExchange::fromJson(const Value &value)
{
    const Object *o = value.if_object();
    // Each lookup tests the pointer before it, so a value that is not an object ends in the same
    // return as a missing "q".
    const Value *q = o ? json_read::find(*o, "q") : nullptr;
    if (!q || !q->is_string())
        return std::nullopt;
    AskExchange e;
    e.q = json::qstr(q->get_string());
    // The member starts as true; without this a stored exchange would come back as still awaited.
    e.pending = false;
    const Value *a = json_read::find(*o, "a");
    e.a = a && a->is_string() ? json::qstr(a->get_string()) : QString();
    e.found = isTrue(*o, "found");
    e.local = isTrue(*o, "local");
    e.followUp = isTrue(*o, "followUp");
    if (const Array *cites = listOf(*o, "citations"))
        for (const Value &c : *cites) {
            const Object *co = c.if_object();
            const Value *page = co ? json_read::find(*co, "page") : nullptr;
            const Value *quote = co ? json_read::find(*co, "quote") : nullptr;
            // A citation needs both its page and its quote; half a pair is dropped.
            if (page && page->is_string() && quote && quote->is_string())
                e.citations.emplace_back(json::qstr(page->get_string()), json::qstr(quote->get_string()));
        }
    e.consulted = stringsOf(*o, "consulted");
    if (const Array *concepts = listOf(*o, "reused"))
        for (const Value &c : *concepts) {
            const Object *co = c.if_object();
            const Value *label = co ? json_read::find(*co, "label") : nullptr;
            if (!label || !label->is_string())
                continue;
            e.reused.push_back(SavedConcept{json::qstr(label->get_string()), json_read::stringIfText(*co, "detail"),
                                            json_read::stringIfText(*co, "kind"), stringsOf(*co, "pages")});
        }
    return e;
}
