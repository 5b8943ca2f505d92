/*
 * Checks both directions between a typed page selection and page indices. Typed pages count from 1
 * and indices from 0, so the expected values are one apart. A selection that can't be read is
 * reported by an exception whose sentence is part of what is tested.
 */
#include "study/page_selection.h"

#include "core/errors.h"

#include <gtest/gtest.h>

namespace {

// The indices, or the failure's sentence.
QString parse(const char *text, int count)
{
    // Turns both outcomes into one string, so a single table can hold them; the "! " in front
    // marks a failure.
    try {
        QStringList out;
        for (int i : page_selection::parsePageSelection(QString::fromUtf8(text), count))
            out.append(QString::number(i));
        return out.join(QLatin1Char(' '));
    } catch (const FormatError &e) {
        return QStringLiteral("! ") + e.message();
    }
}

} // namespace

TEST(PageSelectionParse, readsNumbersAndRangesOrFailsWithItsSentence)
{
    const struct {
        const char *text;
        int count;
        const char *result;
    } cases[] = {
        {"3,1 ; 2", 5, "0 1 2"},
        {"2-2", 5, "1"},
        {"1 - 3", 5, "0 1 2"},
        {"  4 -\t5 ,1-2 ", 5, "0 1 3 4"},
        {"1,,3", 5, "0 2"},
        {"2-4, 3", 5, "1 2 3"},
        {"0003", 5, "2"},
        {"5-3", 5, "! Rango no válido: 5-3"},
        {"0", 5, "! La página 0 no existe (el cuaderno tiene 5)"},
        {"0-9", 5, "! La página 0 no existe (el cuaderno tiene 5)"},
        {"2-9", 5, "! La página 9 no existe (el cuaderno tiene 5)"},
        {"1-a", 5, "! Rango no válido: 1-a"},
        {"1-", 5, "! Rango no válido: 1-"},
        {"-2", 5, "! Rango no válido: -2"},
        {"1-2-3", 5, "! Rango no válido: 1-2-3"},
        {"١", 5, "! Rango no válido: ١"}, // Arabic-Indic digit: ASCII digits only
        {"1, x, 9", 5, "! Rango no válido: x"}, // left to right: the first bad token ends it
        {",", 5, "! Selecciona al menos una página."},
        {"  ", 5, "! Selecciona al menos una página."},
        {"1", 0, "! La página 1 no existe (el cuaderno tiene 0)"},
        // Beyond a 64-bit integer: the range sentence, not a reader's message.
        {"99999999999999999999", 5, "! Rango no válido: 99999999999999999999"},
        {"1-99999999999999999999", 5, "! Rango no válido: 1-99999999999999999999"},
        {"9223372036854775807", 5, "! La página 9223372036854775807 no existe (el cuaderno tiene 5)"},
    };
    // Overlaps are merged: "2-4, 3" gives 1 2 3, with index 2 once. Empty parts between separators
    // are skipped, but a selection with no page at all fails.
    for (const auto &c : cases)
        EXPECT_EQ(parse(c.text, c.count), QString::fromUtf8(c.result)) << c.text;
}

TEST(PageSelectionCompact, writesRunsOfConsecutivePages)
{
    const struct {
        QList<int> indices;
        const char *text;
    } cases[] = {
        {{0, 1, 2, 4}, "1-3, 5"},
        {{3, 4}, "4-5"},
        {{4, 0, 1, 1}, "1-2, 5"},
        {{7}, "8"},
        {{}, ""},
    };
    // Order and repeats in the input don't matter: 4, 0, 1, 1 becomes 0, 1, 4 and is written "1-2,
    // 5".
    for (const auto &c : cases)
        EXPECT_EQ(page_selection::compactPageSelection(c.indices), QLatin1String(c.text));
}
