#include "study/spaced_review.h"

#include "core/json_read.h"

#include <algorithm>
#include <cmath>

namespace {

std::optional<core::DateTime> timeAt(const json::Object &o, std::string_view key)
{
    const json::Value *v = json_read::find(o, key);
    if (!v || !v->is_string())
        return std::nullopt;
    return core::DateTime::parse(json::qstr(v->get_string()));
}

std::optional<double> finiteAt(const json::Object &o, std::string_view key)
{
    const json::Value *v = json_read::find(o, key);
    if (!v || !json_read::isNumber(*v))
        return std::nullopt;
    const double d = json_read::toDouble(*v);
    return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}

} // namespace

std::optional<CardState> CardState::tryParse(const json::Value &value)
{
    const json::Object *o = value.if_object();
    if (!o)
        return std::nullopt;
    const auto s = finiteAt(*o, "s");
    const auto d = finiteAt(*o, "d");
    const auto due = timeAt(*o, "due");
    const auto last = timeAt(*o, "last");
    const auto first = timeAt(*o, "first");
    if (!s || *s <= 0 || !d || !due || !last || !first)
        return std::nullopt;
    CardState state;
    state.stability = *s;
    state.difficulty = std::clamp(*d, 1.0, 10.0);
    state.due = *due;
    state.last = *last;
    state.first = *first;
    const json::Value *reps = json_read::find(*o, "reps");
    const json::Value *lapses = json_read::find(*o, "lapses");
    state.reps = reps ? json_read::asInt(*reps).value_or(1) : 1;
    state.lapses = lapses ? json_read::asInt(*lapses).value_or(0) : 0;
    return state;
}

json::Object CardState::toJson() const
{
    json::Object o;
    o["s"] = stability;
    o["d"] = difficulty;
    o["due"] = json::val(due.toIso());
    o["last"] = json::val(last.toIso());
    o["first"] = json::val(first.toIso());
    o["reps"] = std::int64_t(reps);
    o["lapses"] = std::int64_t(lapses);
    return o;
}
