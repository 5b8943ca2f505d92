/*
 * Checks the library search from the inside out: first the excerpt cut around a match, then the
 * text gathered from a study set, then whole searches over a library. The table-driven tests
 * compare results with hand-worked positions counted in UTF-16 code units. The SearchTest tests
 * fill a shared in-memory library through addPage and addSet, call searchLibrary, and compare the
 * hits by page pointer, excerpt and highlight. The last three tests search, edit the same objects
 * and search again, so the order of folding, editing and searching matters there.
 */
#include "search.h"

#include "models.h"

#include "support/test_env.h"
#include "text/text_analysis.h"

#include <QFuture>

#include <gtest/gtest.h>

#include <ostream>

// Readable failure messages.
inline void PrintTo(const TextRange &r, std::ostream *os) { *os << '(' << r.start << ", " << r.end << ')'; }

using namespace Qt::Literals::StringLiterals;

namespace {

// U+10400 DESERET CAPITAL LETTER LONG I: one letter, two code units, with a
// lower-case form (U+10428) that is two code units as well.
const QString kDeseretUpper = u"\U00010400"_s;
// Queries reach _excerpt already folded, so this form, not the upper-case one, has to match
// kDeseretUpper in the text.
const QString kDeseretLower = u"\U00010428"_s;

struct ExcerptCase {
    const char *what;
    QString text;
    QString query; // folded already
    QString excerpt;
    // Half-open, in code units of the excerpt rather than of the text, so a leading ellipsis
    // counts as one unit. Equal ends mean there is nothing to highlight.
    TextRange highlight;
};

QString repeat(const QString &piece, int times) { return piece.repeated(times); }

TEST(ExcerptTest, CutsAtWordsCollapsesWhitespaceAndHighlights)
{
    // In the second case the match covers 200 to 205, so the window is 140 to 265. The first blank
    // from 140 on is at 144, so the excerpt starts at 145 and keeps 55 units before the match;
    // with the ellipsis the highlight starts at 56. Behind the match the blanks fall at 205, 210
    // and so on to 265, where the excerpt ends.
    const QString words = repeat(u"word "_s, 40); // blanks at 4, 9, ..., 199
    const QString ellipsis = u"…"_s;
    // The last case has 40 pairs (80 units) and an x, so the match starts at 81 and the window at
    // 21, the second half of a pair. The cut moves on to 22, which leaves 29 pairs: 1 for the
    // ellipsis, 58 for the pairs and 1 for the x put the highlight at 60. In the case with two
    // blanks in the query the match is made on the raw text, so an excerpt still comes back, only
    // with the empty range.
    const ExcerptCase cases[] = {
        {"short text: all of it, whitespace collapsed, no ellipsis", u"Hola\n\n  mundo\u00A0\tÁrbol"_s,
         u"arbol"_s, u"Hola mundo Árbol"_s, {11, 16}},
        {"match 200 units into a paragraph: cut after a blank before s-60 and at the last blank before e+60",
         words + u"Árbol "_s + words, u"arbol"_s,
         ellipsis + repeat(u"word "_s, 11) + u"Árbol "_s + repeat(u"word "_s, 11) + u"word"_s + ellipsis,
         {56, 61}},
        {"no blank between a and s: starts inside a word", repeat(u"x"_s, 100) + u"arbol"_s, u"arbol"_s,
         ellipsis + repeat(u"x"_s, 60) + u"arbol"_s, {61, 66}},
        {"no blank after e: ends inside a word", u"arbol"_s + repeat(u"y"_s, 100), u"arbol"_s,
         u"arbol"_s + repeat(u"y"_s, 60) + ellipsis, {0, 5}},
        {"first occurrence only", u"Uno dos UNO"_s, u"uno"_s, u"Uno dos UNO"_s, {0, 3}},
        {"two blanks in the query: the collapsed excerpt no longer matches", u"uno  dos"_s, u"o  d"_s,
         u"uno dos"_s, {0, 0}},
        {"Greek", u"Η ΑΘΗΝΑ είναι"_s, u"αθηνα"_s, u"Η ΑΘΗΝΑ είναι"_s, {2, 7}},
        {"kana with voicing mark", u"ひらがなカタカナ"_s, text_analysis::fold(u"がな"_s), u"ひらがなカタカナ"_s, {2, 4}},
        {"match ends in a surrogate pair: the highlight takes the whole pair",
         u"ab "_s + kDeseretUpper + kDeseretUpper + u" cd"_s, u"b "_s + kDeseretLower, u"ab "_s + kDeseretUpper + kDeseretUpper + u" cd"_s,
         {1, 5}},
        {"window edge inside a surrogate pair moves past its second half", repeat(kDeseretUpper, 40) + u"xarbol"_s,
         u"arbol"_s, ellipsis + repeat(kDeseretUpper, 29) + u"xarbol"_s, {60, 65}},
    };
    for (const ExcerptCase &c : cases) {
        const auto found = search::_excerpt(c.text, c.query);
        // Stops the test here on a miss, because the next lines dereference the optional.
        ASSERT_TRUE(found.has_value()) << c.what;
        EXPECT_EQ(found->first, c.excerpt) << c.what;
        EXPECT_EQ(found->second, c.highlight) << c.what;
    }
}

TEST(ExcerptTest, NothingWhenTheQueryIsAbsentOrEmpty)
{
    EXPECT_FALSE(search::_excerpt(u"Árbol"_s, u"arboles"_s).has_value());
    // An empty query counts as no match, although an empty string could be found at position 0 of
    // the text.
    EXPECT_FALSE(search::_excerpt(u"Árbol"_s, u""_s).has_value());
    EXPECT_FALSE(search::_excerpt(u""_s, u"ar"_s).has_value());
}

json::Object studySet(const QString &id, json::Value result)
{
    json::Object set;
    set["id"] = json::val(id);
    set["activity"] = "Resumen";
    // A null result leaves the key out altogether, which is how the tests build a set that has no
    // result yet.
    if (!result.is_null())
        set["result"] = std::move(result);
    return set;
}

// The last case lists its keys out of order: heading, body and answer must still come out in that
// sequence, item after item. The empty question adds no blank line and the unknown key "other" is
// ignored. Malformed shapes give an empty text instead of an error.
TEST(MaterialTextTest, CollectsItemStringsInKeyOrder)
{
    struct Case {
        const char *what;
        const char *result; // JSON, or nullptr for no "result"
        QString text;
    };
    const Case cases[] = {
        {"no result", nullptr, u""_s},
        {"result is not a map", R"(["x"])", u""_s},
        {"items is not a list", R"({"items":{"heading":"x"}})", u""_s},
        {"items without strings", R"({"items":[{"heading":1,"question":null,"body":["b"]},"loose",3]})", u""_s},
        {"keys in fixed order, empty strings skipped, one line each",
         R"({"items":[{"answer":"A1","body":"B1","question":"","heading":"H1","other":"x"},{"question":"Q2"}]})",
         u"H1\nB1\nA1\nQ2"_s},
    };
    for (const Case &c : cases) {
        const json::Value result = c.result ? json::parse(c.result) : json::Value();
        EXPECT_EQ(search::_materialText(studySet(u"s"_s, result)), c.text) << c.what;
    }
}

// A library to search: notebooks with one page each by default.
class SearchTest : public ::testing::Test {
protected:
    // Puts the text on the first page of a new notebook and returns that same page object, so a
    // test can edit it later and the library sees the change.
    NotePagePtr addPage(const QString &notebookTitle, const QString &text, const QString &title = u"Página 1"_s)
    {
        NotebookPtr nb = Notebook::fresh(notebookTitle, 0xFF2E7D6B, std::nullopt);
        nb->pages.front()->recognizedText = text;
        nb->pages.front()->title = title;
        library.notebooks.push_back(nb);
        return nb->pages.front();
    }
    // Builds the smallest set that has searchable text: one item with only a heading. Tests that
    // edit the heading later walk the same result, items, 0, heading path.
    void addSet(const QString &id, const QString &heading)
    {
        json::Object item;
        item["heading"] = json::val(heading);
        json::Array items;
        items.push_back(std::move(item));
        json::Object result;
        result["items"] = std::move(items);
        library.studySets.push_back(studySet(id, std::move(result)));
    }
    Library library;
};

TEST_F(SearchTest, ShortOrEmptyQueriesFindNothing)
{
    addPage(u"Biología"_s, u"a la ar árbol"_s);
    // The page contains the letter a, so a one-letter query would match if it were let through.
    // The length is judged after trimming and folding: the bare combining accents leave no letter,
    // and the accented Á leaves one.
    for (const QString &query : {u""_s, u"a"_s, u"  a  "_s, u"\u0301\u0301\u0301"_s, u"Á\u0301"_s})
        EXPECT_TRUE(search::searchLibrary(library, query).empty()) << query.toStdString();
    // Two letters are enough once the blanks around them are trimmed. In "a la ar árbol" the first
    // "ar" stands at 5 to 7, ahead of the one in "árbol".
    const auto hits = search::searchLibrary(library, u"  ar  "_s);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].highlight, (TextRange{5, 7}));
}

TEST_F(SearchTest, MatchesIgnoringCaseAndAccents)
{
    const NotePagePtr accented = addPage(u"A"_s, u"El Árbol"_s);
    const NotePagePtr plain = addPage(u"B"_s, u"el arbol"_s);
    const NotePagePtr other = addPage(u"C"_s, u"Ñandú"_s);
    struct Case {
        QString query;
        std::vector<NotePagePtr> pages;
    };
    const Case cases[] = {
        {u"arbol"_s, {accented, plain}},
        {u"ÁRBOL"_s, {accented, plain}},
        {u"ÑAN"_s, {other}},
        {u"nandu"_s, {other}},
    };
    for (const Case &c : cases) {
        const auto hits = search::searchLibrary(library, c.query);
        // Must stop on a mismatch, since the loop indexes c.pages with positions taken from hits.
        // The pages are expected in library order.
        ASSERT_EQ(hits.size(), c.pages.size()) << c.query.toStdString();
        for (size_t i = 0; i < hits.size(); ++i) {
            EXPECT_EQ(hits[i].page, c.pages[i]) << c.query.toStdString();
            EXPECT_FALSE(hits[i].material.has_value());
        }
    }
}

// The second page has the word in its title and twice in its text, yet gives a single hit, taken
// from the first place in the text. The title is used only for the page whose text lacks the word.
TEST_F(SearchTest, PageHitsComeFromTheTextElseFromTheTitle)
{
    const NotePagePtr titleOnly = addPage(u"Física"_s, u"Vectores y fuerzas"_s, u"Cinemática"_s);
    const NotePagePtr both = addPage(u"Química"_s, u"La cinemática de reacciones, cinemática otra vez"_s,
                                     u"Cinemática química"_s);
    library.notebooks.back()->folderId = u"folder-1"_s; // folders play no part

    const auto hits = search::searchLibrary(library, u"cinematica"_s);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].page, titleOnly);
    EXPECT_EQ(hits[0].notebook, library.notebooks[0]);
    EXPECT_EQ(hits[0].excerpt, u"Cinemática"_s);
    EXPECT_EQ(hits[0].highlight, (TextRange{0, 10}));
    EXPECT_EQ(hits[1].page, both);
    EXPECT_EQ(hits[1].notebook, library.notebooks[1]);
    EXPECT_EQ(hits[1].excerpt, u"La cinemática de reacciones, cinemática otra vez"_s);
    EXPECT_EQ(hits[1].highlight, (TextRange{3, 13}));
}

TEST_F(SearchTest, PageTextIncludesTextBoxes)
{
    const NotePagePtr page = addPage(u"A"_s, u""_s);
    auto box = std::make_shared<InkTextBox>();
    box->text = u"  Mitocondria  "_s;
    page->textBoxes.push_back(box);
    const auto hits = search::searchLibrary(library, u"mitocondria"_s);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].excerpt, u"Mitocondria"_s);
}

// The limit of 100 covers both kinds together and pages are served first: 70 pages leave room for
// 30 of the 50 sets, while 150 pages leave room for none.
TEST_F(SearchTest, PagesFirstThenMaterialUpToOneHundredHits)
{
    struct Case {
        int pages;
        int sets;
        size_t pageHits;
        size_t materialHits;
    };
    const Case cases[] = {{150, 10, 100, 0}, {70, 50, 70, 30}, {3, 2, 3, 2}, {0, 120, 0, 100}};
    for (const Case &c : cases) {
        // The cases share one fixture, so without this reset the pages and sets of earlier cases
        // would be counted again.
        library = Library();
        for (int i = 0; i < c.pages; ++i)
            addPage(u"N%1"_s.arg(i), u"célula %1"_s.arg(i));
        addPage(u"Sin"_s, u"nada que ver"_s);
        for (int i = 0; i < c.sets; ++i)
            addSet(u"set-%1"_s.arg(i), u"La CÉLULA %1"_s.arg(i));
        library.studySets.push_back(studySet(u"empty"_s, json::Value())); // never matches

        const auto hits = search::searchLibrary(library, u"celula"_s);
        ASSERT_EQ(hits.size(), c.pageHits + c.materialHits) << c.pages << "/" << c.sets;
        for (size_t i = 0; i < hits.size(); ++i) {
            const bool pageHit = i < c.pageHits;
            EXPECT_EQ(hits[i].page != nullptr, pageHit) << i;
            EXPECT_EQ(hits[i].notebook != nullptr, pageHit) << i;
            EXPECT_EQ(hits[i].material.has_value(), !pageHit) << i;
        }
        if (c.materialHits > 0) {
            const SearchHit &first = hits[c.pageHits];
            EXPECT_EQ(json::qstr(first.material->at("id").as_string()), u"set-0"_s);
            EXPECT_EQ(first.excerpt, u"La CÉLULA 0"_s);
            EXPECT_EQ(first.highlight, (TextRange{3, 9}));
        }
    }
}

// Folded texts are kept between searches; an edit must still be seen.
TEST_F(SearchTest, SeesEditsMadeBetweenSearches)
{
    const NotePagePtr page = addPage(u"A"_s, u"primera versión"_s);
    addSet(u"set-1"_s, u"resumen viejo"_s);
    // These two searches come before the edits so that the old texts have already been folded once
    // when they change.
    ASSERT_EQ(search::searchLibrary(library, u"primera"_s).size(), 1u);
    ASSERT_EQ(search::searchLibrary(library, u"viejo"_s).size(), 1u);

    // The page object and the set's id stay the same through these edits, so a fold looked up by
    // either alone would give the old text.
    page->recognizedText = u"segunda versión"_s;
    library.studySets[0].as_object()["result"].as_object()["items"].as_array()[0].as_object()["heading"] =
        "resumen nuevo";
    EXPECT_TRUE(search::searchLibrary(library, u"primera"_s).empty());
    EXPECT_TRUE(search::searchLibrary(library, u"viejo"_s).empty());
    const auto hits = search::searchLibrary(library, u"segunda"_s);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].excerpt, u"segunda versión"_s);
    EXPECT_EQ(search::searchLibrary(library, u"nuevo"_s).size(), 1u);

    // A page replaced by a new object with the same text is still found.
    library.notebooks[0]->pages[0] = page->clone();
    library.notebooks[0]->pages[0]->recognizedText = u"tercera versión"_s;
    const auto again = search::searchLibrary(library, u"tercera"_s);
    ASSERT_EQ(again.size(), 1u);
    // The hit has to point at the clone now in the notebook, not at the page it replaced.
    EXPECT_EQ(again[0].page, library.notebooks[0]->pages[0]);
}

// Texts folded in the background after a load serve the searches that follow;
// what changed after they were taken is folded again.
TEST_F(SearchTest, FoldingInTheBackgroundKeepsEveryResultAndLaterEditsWin)
{
    const NotePagePtr kept = addPage(u"A"_s, u"La Célula y su membrana"_s);
    const NotePagePtr edited = addPage(u"B"_s, u"primera versión"_s);
    addSet(u"set-1"_s, u"Resumen de Mitocondria"_s);
    // Waiting here fixes the order: the old texts are folded before the edits below begin.
    search::foldInBackground(library).waitForFinished();

    edited->recognizedText = u"segunda versión"_s;
    library.studySets[0].as_object()["result"].as_object()["items"].as_array()[0].as_object()["heading"] =
        "Resumen de Fotosíntesis";
    const auto cell = search::searchLibrary(library, u"celula"_s);
    ASSERT_EQ(cell.size(), 1u);
    EXPECT_EQ(cell[0].page, kept);
    // The excerpt keeps the capital and the accent of the page, even though the match was made on
    // folded text.
    EXPECT_EQ(cell[0].excerpt, u"La Célula y su membrana"_s);
    EXPECT_EQ(cell[0].highlight, (TextRange{3, 9}));
    EXPECT_TRUE(search::searchLibrary(library, u"primera"_s).empty());
    EXPECT_EQ(search::searchLibrary(library, u"segunda"_s).size(), 1u);
    EXPECT_TRUE(search::searchLibrary(library, u"mitocondria"_s).empty());
    const auto material = search::searchLibrary(library, u"fotosintesis"_s);
    ASSERT_EQ(material.size(), 1u);
    EXPECT_TRUE(material[0].material.has_value());
}

// After the texts were folded in the background, edits fold again into the
// same store, and the store drops what no page uses any more.
TEST_F(SearchTest, EditedTextsAreFoundWhileTheirOldFoldsAreDropped)
{
    std::vector<NotePagePtr> pages;
    for (int i = 0; i < 20; ++i)
        pages.push_back(addPage(QString::number(i), u"Página %1 "_s.arg(i) + u"relleno "_s.repeated(60)));
    search::foldInBackground(library).waitForFinished();
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < 20; ++i)
            pages[size_t(i)]->recognizedText = u"Vuelta%1 hoja%2 "_s.arg(round).arg(i) + u"relleno "_s.repeated(60);
        // These numbers are not the start of another page number below 20. A query for hoja1 would
        // also find hoja10 to hoja19 and break the single-hit check.
        for (int i : {0, 7, 19}) {
            const auto hits = search::searchLibrary(library, u"vuelta%1 hoja%2"_s.arg(round).arg(i));
            ASSERT_EQ(hits.size(), 1u) << round << " " << i;
            EXPECT_EQ(hits[0].page, pages[size_t(i)]);
        }
        // From the second round on, this checks that none of the 20 pages is still found by its
        // previous text. In round 0 it asks for "vuelta-1", which no page ever held.
        EXPECT_TRUE(search::searchLibrary(library, u"vuelta%1"_s.arg(round - 1)).empty());
    }
}

} // namespace
