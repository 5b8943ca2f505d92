/*
 * Checks text_cleanup::withoutMarkers against a table of texts and their expected results. Markers
 * that open a line go together with the blank after them, and private-use, control and replacement
 * characters go wherever they stand, while words, numbering and line breaks stay. One loop cleans
 * each text, then cleans the result again.
 */
#include "import/text_cleanup.h"

#include <gtest/gtest.h>

namespace {

TEST(TextCleanup, dropsListMarkersAndSymbolFontGlyphsAndKeepsTheWords)
{
    const struct {
        const char *name;
        // What follows a sign decides whether it is a marker: "- Fase" loses its dash but "-5 °C"
        // keeps it, and "o" goes before a tab but stays in "o bien".
        QString text;
        // Compared exactly, blanks included: "  - Fase luminosa" keeps its two leading spaces, and
        // a line holding just a marker stays as an empty line, so the number of lines does not
        // change.
        QString plain;
    } cases[] = {
        {"private-use bullets of a Symbol font",
         QStringLiteral("\uF0B7\tLa célula\n\uF0B7\tEl núcleo"), QStringLiteral("La célula\nEl núcleo")},
        {"a private-use bullet with no blank after it", QStringLiteral("\uF095La luz"), QStringLiteral("La luz")},
        {"bullets, dashes and asterisks; numbers stay",
         QStringLiteral("• Citoplasma\n  - Fase luminosa\n* Fase oscura\n– Estroma\n1. Profase\na) Metafase"),
         QStringLiteral("Citoplasma\n  Fase luminosa\nFase oscura\nEstroma\n1. Profase\na) Metafase")},
        {"symbols and Wingdings letters that stand for bullets",
         QStringLiteral("▪ Agua\n➢ Luz\n✓ Hecho\n§ Membrana\nØ Núcleo\nü Listo"),
         QStringLiteral("Agua\nLuz\nHecho\nMembrana\nNúcleo\nListo")},
        {"markers one after another", QStringLiteral("• • ▪ doble"), QStringLiteral("doble")},
        {"a line of a marker alone", QStringLiteral("Título\n■\nTexto"), QStringLiteral("Título\n\nTexto")},
        {"Courier \"o\" bullets only before a tab", QStringLiteral("o\tRibosomas\no bien la luz"),
         QStringLiteral("Ribosomas\no bien la luz")},
        {"signs that are not markers", QStringLiteral("-5 °C y *nota*\n25 °C — 30 °C\nEl paso → la salida"),
         QStringLiteral("-5 °C y *nota*\n25 °C — 30 °C\nEl paso → la salida")},
        {"a glyph between letters leaves a blank", QStringLiteral("Agua\uF095luz y fin\uF0B7."),
         QStringLiteral("Agua luz y fin.")},
        {"replacement and control characters", QStringLiteral("a\uFFFDb\u0007c\r\nd"), QStringLiteral("a b c\r\nd")},
        {"delete and the second control block go, Latin-1 stays",
         QStringLiteral("a\u007Fb\u0080c\u009Fd\u00A0e\u00FF"), QStringLiteral("a b c d\u00A0e\u00FF")},
        {"private use beyond the first plane goes, other pairs stay",
         QStringLiteral("x") + QString::fromUcs4(U"\U000F0001") + QStringLiteral(" y ") + QString::fromUcs4(U"\U0001F600"),
         QStringLiteral("x y ") + QString::fromUcs4(U"\U0001F600")},
        {"a letter beyond the first plane opening a line", QString::fromUcs4(U"\U0001D465 = 2"),
         QString::fromUcs4(U"\U0001D465 = 2")},
        {"plain text", QStringLiteral("La mitocondria produce energía."), QStringLiteral("La mitocondria produce energía.")},
        {"empty", QString(), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString plain = text_cleanup::withoutMarkers(c.text);
        // QString compares null and empty as equal, so the "empty" row accepts either.
        EXPECT_EQ(plain, c.plain) << plain.toStdString();
        // Cleaning must be stable: "• • ▪ doble" has to lose all three markers in one pass, or
        // this second pass would change it again. A new row's expected text must therefore hold
        // nothing that would still be removed.
        EXPECT_EQ(text_cleanup::withoutMarkers(plain), plain);
    }
}

} // namespace
