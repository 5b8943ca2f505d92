#include "study/spaced_review.h"

#include "support/test_env.h"

#include <gtest/gtest.h>

using json::Object;

namespace {

Object stored()
{
    return Object{{"s", 3.5},
                  {"d", 5.25},
                  {"due", "2025-03-08T10:00:00.000"},
                  {"last", "2025-03-05T10:00:00.000"},
                  {"first", "2025-03-01T09:30:00.000123"},
                  {"reps", 4},
                  {"lapses", 1}};
}

TEST(CardStateTryParse, readsAValidStateAndRefusesTheRest)
{
    const auto state = CardState::tryParse(stored());
    ASSERT_TRUE(state);
    EXPECT_EQ(state->stability, 3.5);
    EXPECT_EQ(state->reps, 4);
    EXPECT_EQ(state->first.toIso(), QStringLiteral("2025-03-01T09:30:00.000123"));
    EXPECT_EQ(state->toJson(), stored()); // the stored form round-trips

    const struct {
        const char *key;
        json::Value value;
        bool valid;
    } changes[] = {
        {"s", 0, false},           {"s", -1.5, false},        {"s", "3", false},   {"d", nullptr, false},
        {"due", nullptr, false},   {"last", "ayer", false},   {"first", 5, false}, {"d", 42, true},
        {"reps", 2.0, true},       {"lapses", "uno", true},
    };
    for (const auto &c : changes) {
        Object o = stored();
        o[c.key] = c.value;
        EXPECT_EQ(CardState::tryParse(o).has_value(), c.valid) << c.key;
    }
    Object loose = stored();
    loose["d"] = 42;
    loose["reps"] = 2.0;
    loose.erase("lapses");
    const auto clamped = CardState::tryParse(loose);
    ASSERT_TRUE(clamped);
    EXPECT_EQ(clamped->difficulty, 10);
    EXPECT_EQ(clamped->reps, 1);
    EXPECT_EQ(clamped->lapses, 0);
    EXPECT_FALSE(CardState::tryParse(json::Value("estado")));
}

} // namespace
