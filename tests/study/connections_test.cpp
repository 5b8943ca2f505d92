/*
 * Checks the text keys made from hashes, the splitting of items into groups, and the choice of
 * quotes and concepts for a connections request. The key tests run tables of inputs against
 * expected text. The request tests build study material as JSON with evidenceItem and pack, wrap
 * it in entries that point at those packs, and read the returned object back. The known-concepts
 * test stores the same kind of material in a Library under page ids. Many inputs sit on a limit or
 * one past it, so a moved limit shows up as a different count or list.
 */
#include "study/connections.h"

#include "hash/stable_hash.h"
#include "models.h"

#include <gtest/gtest.h>

#include <limits>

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
        EXPECT_EQ(stable_hash::key(c.text), QLatin1String(c.key)) << c.text.toStdString();
}

// The key written from the integer, at the ends of its range and after a prefix.
TEST(ConnectionsStableKey, writesEveryIntegerAndItsPrefix)
{
    // The prefix goes before the sign and the digits are not padded: -1 with "c" gives "c-1", and
    // 16 with "q" gives "q10". The lowest qint64 has a magnitude of 2^63, which no positive qint64
    // holds, so negating it as a signed value would overflow.
    const struct {
        qint64 hash;
        const char *prefix;
        const char *key;
    } cases[] = {
        {0, "", "0"},
        {15, "", "f"},
        {16, "q", "q10"},
        {-1, "c", "c-1"},
        {std::numeric_limits<qint64>::max(), "", "7fffffffffffffff"},
        {std::numeric_limits<qint64>::min(), "q", "q-8000000000000000"},
        {-0x18e05de6fabea8b5, "", "-18e05de6fabea8b5"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(stable_hash::keyOf(c.hash, QString::fromLatin1(c.prefix)), QLatin1String(c.key)) << c.key;
    // The first test expects the same digits as text for "abc", so hash64, keyOf and key must
    // agree.
    EXPECT_EQ(stable_hash::hash64(QStringLiteral("abc")), -0x18e05de6fabea8b5);
}

namespace {

using json::Array;
using json::Object;

// One item shape serves the summary, the mind map and the quiz. A test fills in the evidence or
// the heading and leaves the rest empty.
Object evidenceItem(const QString &evidence, const QString &heading = QString(), const QStringList &keyPoints = {})
{
    Array points;
    for (const QString &p : keyPoints)
        points.push_back(json::val(p));
    return Object{{"heading", json::val(heading)}, {"evidence", json::val(evidence)}, {"keyPoints", points}};
}

// The parameters put the mind map before the quiz, while the object is written with the quiz
// first. The cards stay empty.
Object pack(const Array &summary, const Array &mindMap = {}, const Array &quiz = {})
{
    auto result = [](const Array &items) { return Object{{"title", ""}, {"notice", ""}, {"items", items}}; };
    return Object{{"summary", result(summary)}, {"quiz", result(quiz)}, {"cards", result({})}, {"mindMap", result(mindMap)}};
}

// The fill letter tells quotes of equal length apart, which matters where duplicates are dropped.
QString quoteOf(qsizetype length, QChar fill = QLatin1Char('q')) { return QString(length, fill); }

} // namespace

TEST(ConnectionsGroups, oneGroupUpTo45ElseGroupsOf30)
{
    auto sizes = [](size_t n) {
        std::vector<size_t> out;
        for (const auto &g : connections::connectionGroups(std::vector<int>(n, 0)))
            out.push_back(g.size());
        return out;
    };
    // No items still make one group, an empty one, so a caller gets at least one group here.
    EXPECT_EQ(sizes(0), (std::vector<size_t>{0}));
    EXPECT_EQ(sizes(45), (std::vector<size_t>{45}));
    // One item over 45 changes the rule for the whole list: the first group shrinks to 30 and the
    // other 16 follow.
    EXPECT_EQ(sizes(46), (std::vector<size_t>{30, 16}));
    // An exact multiple of 30 leaves no empty group at the end.
    EXPECT_EQ(sizes(90), (std::vector<size_t>{30, 30, 30}));
    EXPECT_EQ(connections::connectionGroups(Array(46, json::Value(1))).size(), 2u);
}

TEST(ConnectionsPackQuotes, takesUpToFiveDistinctQuotesOf40To300Units)
{
    const Object p = pack({evidenceItem(quoteOf(39, u'a')), evidenceItem(quoteOf(300, u'b')),
                           evidenceItem(quoteOf(301, u'c')), evidenceItem(QStringLiteral("  una   cita\n con espacios ") + quoteOf(30))},
                          {evidenceItem(quoteOf(40, u'd'))}, {evidenceItem(quoteOf(300, u'b')), evidenceItem(quoteOf(50, u'e')),
                                                              evidenceItem(quoteOf(60, u'f'))});
    // The quotes of 39 and 301 units fall out and the second run of "b" is a duplicate. Spaces and
    // line feeds shrink to single spaces, leaving 22 + 30 = 52 units in the second quote. The mind
    // map's "d" comes before the quiz's "e" and "f", although pack writes the quiz first.
    EXPECT_EQ(connections::packQuotes(p),
              (QStringList{quoteOf(300, u'b'), QStringLiteral("una cita con espacios ") + quoteOf(30), quoteOf(40, u'd'),
                           quoteOf(50, u'e'), quoteOf(60, u'f')}));
    EXPECT_TRUE(connections::packQuotes(json::Value("no")).isEmpty());
}

TEST(ConnectionsRequest, cutsQuotesAt36000UnitsAndSendsTheMostSharedConceptsFirst)
{
    // Each page sends 5 quotes of 300 units: 1,504 units with the line feeds.
    auto fullPage = [](const QString &heading) {
        Array items;
        // Five different letters keep the quotes distinct; equal ones would count once and the
        // page would fall short of 1,504 units.
        for (int i = 0; i < 5; ++i)
            items.push_back(evidenceItem(quoteOf(300, QChar(u'a' + i)), heading));
        return pack(items);
    };
    std::vector<Object> packs;
    // Pages 0 to 2 share one concept despite the accent, the capital and the exclamation mark;
    // each later page has a concept of its own.
    for (int i = 0; i < 25; ++i)
        packs.push_back(fullPage(i == 0 ? QStringLiteral("Célula") : i < 3 ? QStringLiteral("celula!") : QStringLiteral("Tema %1").arg(i)));
    // This page has 40 units and would still fit after 34,592, so its absence shows that the cut
    // ends the list at the first page that does not fit.
    packs.push_back(pack({evidenceItem(quoteOf(40), QStringLiteral("Corto"))}));
    std::vector<connections::Entry> entries;
    // The entries keep the addresses of the packs, so packs must be complete by now: a later
    // push_back could move its elements and leave the pointers dangling.
    for (size_t i = 0; i < packs.size(); ++i)
        entries.push_back({QStringLiteral("p%1").arg(i), QStringLiteral("Página %1").arg(i), &packs[i]});
    // A page without a pack takes no place among the sources: p22 is still the 23rd.
    entries.insert(entries.begin() + 1, connections::Entry{QStringLiteral("none"), QStringLiteral("Sin material"), nullptr});

    const std::optional<Object> request = connections::connectionRequest(QStringLiteral("es"), entries, QStringLiteral("Bio"));
    ASSERT_TRUE(request);
    QStringList keys;
    // The keys are gathered into a list so that their order is compared too.
    for (const auto &e : *request)
        keys.append(QString::fromUtf8(e.key().data(), qsizetype(e.key().size())));
    EXPECT_EQ(keys, (QStringList{"title", "language", "sources", "concepts"}));
    const Array &sources = request->at("sources").as_array();
    // 23 pages fit in 36,000 units (23 × 1,504 = 34,592); the 24th and every later one, even short, do not.
    ASSERT_EQ(sources.size(), 23u);
    EXPECT_EQ(sources[0].as_object().at("id"), "p0");
    EXPECT_EQ(sources[22].as_object().at("id"), "p22");
    const Array &concepts = request->at("concepts").as_array();
    // The label keeps the spelling of the first page that has the concept, and a page is listed
    // once although its five items repeat the heading.
    EXPECT_EQ(json::write(concepts[0]), R"({"label":"Célula","pages":["p0","p1","p2"]})");
    // Concepts come from the 23 pages sent: the shared one plus "Tema 3" to "Tema 22" make 21.
    EXPECT_EQ(concepts.size(), 21u);

    EXPECT_EQ(connections::connectionRequest(QStringLiteral("es"), {entries[0], entries[1]}, QStringLiteral("Bio")),
              std::nullopt); // one page with quotes
}

TEST(ConnectionsRequest, limitsConceptsTo60LabelsTo80AndPagesTo20)
{
    std::vector<Object> packs;
    for (int i = 0; i < 25; ++i) {
        Array mindMap;
        // Each heading is over 80 units long with its number near the front, so the 70 labels stay
        // different after the cut.
        for (int c = 0; c < 70; ++c)
            mindMap.push_back(evidenceItem(QString(), QStringLiteral("Concepto %1 ").arg(c) + QString(100, QLatin1Char('x'))));
        // 25 pages of 50 units stay far below 36,000, so the quote limit drops no page and the
        // limit of 20 pages is what shortens the list.
        packs.push_back(pack({evidenceItem(quoteOf(50))}, mindMap));
    }
    std::vector<connections::Entry> entries;
    for (size_t i = 0; i < packs.size(); ++i)
        entries.push_back({QStringLiteral("p%1").arg(i), QString(), &packs[i]});
    // The array is copied because the returned optional dies at the end of this statement; a
    // reference into it would dangle.
    const Array concepts = connections::connectionRequest(QStringLiteral("es"), entries, QString())->at("concepts").as_array();
    ASSERT_EQ(concepts.size(), 60u);
    EXPECT_EQ(concepts[0].as_object().at("label").as_string().size(), 80u);
    EXPECT_EQ(concepts[0].as_object().at("pages").as_array().size(), 20u);
}

TEST(ConnectionsKnownConcepts, takesTheNearestEarlierPagesFirstUpTo40)
{
    Library library;
    library.appLanguage = QStringLiteral("es");
    std::vector<NotePagePtr> pages;
    for (int i = 0; i < 3; ++i) {
        pages.push_back(NotePage::fresh(i + 1));
        Array mindMap;
        for (int c = 0; c < 25; ++c)
            mindMap.push_back(evidenceItem(QString(), QStringLiteral("Página %1 concepto %2").arg(i).arg(c)));
        // One unit over 80: this heading is left out whole, whereas a request cuts its labels to
        // 80.
        mindMap.push_back(evidenceItem(QString(), QString(81, QLatin1Char('l'))));
        mindMap.push_back(evidenceItem(QString(), QStringLiteral("Común")));
        library.studyPages[pages.back()->id.toStdString()] = Object{{"bundle", pack({}, mindMap)}};
    }
    // Another language's material is not taken.
    library.studyPages[pages[2]->id.toStdString()].as_object()["language"] = "en";

    const QStringList known = connections::knownConcepts(library, pages, QStringLiteral("es"));
    ASSERT_EQ(known.size(), 40);
    // Page 2 is the nearest but is in another language, so page 1 leads. It gives 25 concepts and
    // "Común", 26 in all, and page 0 fills the remaining 14 places.
    EXPECT_EQ(known[0], QStringLiteral("Página 1 concepto 0"));
    EXPECT_EQ(known[25], QStringLiteral("Común"));
    EXPECT_EQ(known[26], QStringLiteral("Página 0 concepto 0"));
    EXPECT_FALSE(known.contains(QString(81, QLatin1Char('l'))));
    EXPECT_TRUE(connections::knownConcepts(library, {}, QStringLiteral("es")).isEmpty());
}
