#pragma once

#include "core/json.h"
#include "core/json_read.h"

#include <QString>

#include <string_view>

// What the practice views (the flashcard deck, written answers) share to read
// a set's cards.
namespace practice_parts {

inline QString textOf(const json::Object &o, std::string_view key) { return json_read::stringIfText(o, key); }

// The card at i, or an empty card when there is none or it is not a map.
inline const json::Object &cardAt(const json::Array &items, int i)
{
    static const json::Object empty;
    const json::Object *o = i >= 0 && size_t(i) < items.size() ? items[size_t(i)].if_object() : nullptr;
    return o ? *o : empty;
}

} // namespace practice_parts
