#include "study/connections.h"

#include <gtest/gtest.h>

TEST(ConnectionsStableKey, hashesUtf16UnitsAndWritesTheSignedValueInLowerCaseHex)
{
    // Expected keys computed apart from this code (FNV-1a 64 over the UTF-16
    // units, read as signed). Accented letters hash by their units, so the
    // composed and decomposed forms differ; a surrogate pair is two units.
    const struct {
        QString text;
        const char *key;
    } cases[] = {
        {QString(), "-340d631b7bdddcdb"},
        {QStringLiteral("abc"), "-18e05de6fabea8b5"},
        {QStringLiteral("ab"), "89c4407b545986a"},
        {QStringLiteral("hola mundo"), "4715e08bd1edb56"},
        {QStringLiteral("\u00e9"), "-509b9bb379fd2c5c"},
        {QStringLiteral("e\u0301"), "88f4b07b53b19f3"},
        {QString::fromUtf8("\xF0\x9F\x98\x80"), "-1a1ba5f5dbe47728"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(connections::stableKey(c.text), QLatin1String(c.key)) << c.text.toStdString();
}
