/*
 * Pins down the folding of text, which lowers case and drops accents, and the query terms,
 * formulas and concept keys taken from text. foldWithMap returns the folded text with an index
 * into the source for each folded code unit, so that a place in the folded text leads back to the
 * original. fold has to give the same text without the map.
 */
#include "text/text_analysis.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// map has one entry for each unit of folded, not of text: entry i is the index in text where unit
// i came from.
struct FoldCase {
    const char *what;
    QString text;
    QString folded;
    std::vector<int> map;
};

TEST(FoldTest, FoldsCaseAndAccentsAndMapsBackToTheSource)
{
    // A letter that grows repeats its index, and a dropped mark leaves a gap: が becomes two units
    // that both map to 0, and after the decomposed é of Cafe the ! maps to 5, not 4. Both halves
    // of a surrogate pair map to its first unit.
    const FoldCase cases[] = {
        {"accented capital", u"Árbol"_s, u"arbol"_s, {0, 1, 2, 3, 4}},
        {"diaeresis", u"PINGÜINO"_s, u"pinguino"_s, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"tilde", u"Ñandú"_s, u"nandu"_s, {0, 1, 2, 3, 4}},
        {"cedilla", u"Ç"_s, u"c"_s, {0}},
        {"no canonical decomposition: only lower-cased", u"ßØŁ"_s, u"ßøł"_s, {0, 1, 2}},
        {"dotted capital I loses its dot", u"İz"_s, u"iz"_s, {0, 1}},
        {"Greek with tonos", u"ΆΘΗΝΑ"_s, u"αθηνα"_s, {0, 1, 2, 3, 4}},
        {"Cyrillic short i loses its breve", u"ЙОД"_s, u"иод"_s, {0, 1, 2}},
        {"kana keep their voicing mark (outside U+0300-U+036F)", u"がな"_s, u"か\u3099な"_s, {0, 0, 1}},
        {"decomposed accent is dropped without a map entry", u"Cafe\u0301!"_s, u"cafe!"_s, {0, 1, 2, 3, 5}},
        {"combining marks alone fold to nothing", u"\u0301\u0308"_s, u""_s, {}},
        {"whitespace and punctuation unchanged", u"  A\tB,\n¡C! "_s, u"  a\tb,\n¡c! "_s,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        // U+10400 DESERET CAPITAL LETTER LONG I and its lower case U+10428: two code units each.
        {"surrogate pair is one letter", u"x\U00010400Y"_s, u"x\U00010428y"_s,
         {0, 1, 1, 3}},
        {"Hangul syllables grow into their letters, then plain text follows", u"한글 OK"_s,
         u"\u1112\u1161\u11AB\u1100\u1173\u11AF ok"_s, {0, 0, 0, 1, 1, 1, 2, 3, 4}},
    };
    for (const FoldCase &c : cases) {
        const text_analysis::Folded f = text_analysis::foldWithMap(c.text);
        EXPECT_EQ(f.text, c.folded) << c.what;
        EXPECT_EQ(f.map, c.map) << c.what;
        EXPECT_EQ(text_analysis::fold(c.text), c.folded) << c.what;
    }
}

// The folding of Latin, Greek, Cyrillic and the rest up to U+07FF comes from
// a table made in one go; each letter must fold as it does on its own.
TEST(FoldTest, EveryLetterUpToU07FFFoldsAsItDoesAlone)
{
    int differ = 0;
    for (char16_t u = 0x80; u < 0x800; ++u) {
        const QString letter(QChar{u});
        QString alone;
        // Works out the expected letter without the table: Á decomposes to A and U+0301, is
        // lowered, and loses the mark, which leaves a. A combining mark alone leaves nothing.
        for (QChar c : letter.normalized(QString::NormalizationForm_D).toLower())
            if (c.unicode() < 0x0300 || c.unicode() > 0x036F)
                alone.append(c);
        if (text_analysis::fold(letter) != alone || text_analysis::foldWithMap(letter).text != alone) {
            ADD_FAILURE() << "U+" << QString::number(u, 16).toStdString();
            // Stops at the sixth difference, so a wrong table does not flood the output.
            if (++differ > 5)
                break;
        }
    }
}

TEST(FoldTest, BrokenSurrogatesStillGiveOneMapEntryPerFoldedUnit)
{
    // A high half at the end, a low half at the start, and a high half followed by an ordinary
    // letter.
    for (const QString &text : {u"a\xD800"_s, u"\xDC00z"_s, u"\xD800Z"_s}) {
        const text_analysis::Folded f = text_analysis::foldWithMap(text);
        ASSERT_EQ(f.map.size(), size_t(f.text.size()));
        for (int index : f.map)
            EXPECT_TRUE(index >= 0 && index < text.size());
    }
}

} // namespace

TEST(QueryTermsTest, keepsWordsNumbersInnerCapitalsCjkPairsAndTheFormula)
{
    // An inner capital saves a short word: pH gives "ph", but ph typed in lower case gives
    // nothing. Three CJK characters give two overlapping pairs, while a single one stands for
    // itself.
    const struct {
        const char *question;
        QStringList terms;
    } cases[] = {
        {"¿Qué es el pH?", {"ph"}},
        {"el ph", {}},
        {"x = 2y + 1", {"1", "x=2y+1"}},
        {"What is the DNA of cells?", {"dna", "cells"}},
        {"¿Cómo CoN el Mar?", {"con", "mar"}},
        {"agua, Agua y AGUA", {"agua"}},
        {"año 2024 y 7", {"ano", "2024", "7"}},
        {"水", {"水"}},
        {"光合作", {"光合", "合作"}},
        {"a+b", {"a+b"}},
        {"a + b", {"a+b"}}, // the words are dropped; the formula without white space stays
        {"que es esto", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(text_analysis::queryTerms(QString::fromUtf8(c.question)), c.terms) << c.question;
    // An operator with nothing after it makes no formula.
    EXPECT_EQ(text_analysis::formulaOf(QStringLiteral("1 =")), std::nullopt);
    EXPECT_EQ(text_analysis::formulaOf(QStringLiteral("sin fórmula")), std::nullopt);
    EXPECT_EQ(text_analysis::formulaOf(QStringLiteral("E ≤ MC²")), QStringLiteral("e≤mc²"));
}

TEST(ConceptKeyTest, foldsAndKeepsOnlyLettersAndNumbers)
{
    EXPECT_EQ(text_analysis::conceptKey(QStringLiteral("  Ciclo de KREBS (fase 2)! ")), QStringLiteral("ciclo de krebs fase 2"));
    // Case and accents do not count, so both spellings share one key.
    EXPECT_EQ(text_analysis::conceptKey(QStringLiteral("Fotosíntesis")), text_analysis::conceptKey(QStringLiteral("fotosintesis")));
    EXPECT_EQ(text_analysis::conceptKey(QStringLiteral("--")), QString());
}

