#pragma once

#include "core/date_time.h"
#include "core/json.h"

#include <optional>

// The memory state of one review card, as kept in the library's card map.
struct CardState {
    double stability = 0;  // days, above 0
    double difficulty = 1; // 1 to 10
    core::DateTime due;
    core::DateTime last;
    core::DateTime first;
    qint64 reps = 1;
    qint64 lapses = 0;

    // The state stored in a value, or none when the value is not a map, "s"
    // is not a finite number above 0, "d" is not finite, or "due", "last" or
    // "first" is not a date-time text. Difficulty is clamped to 1..10; "reps"
    // and "lapses" that are not integers read as 1 and 0.
    static std::optional<CardState> tryParse(const json::Value &value);
    // {"s", "d", "due", "last", "first", "reps", "lapses"}.
    json::Object toJson() const;
};
