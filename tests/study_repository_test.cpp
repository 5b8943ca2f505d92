/*
 * Checks how study text is cut into parts, how a page's content becomes a signature, and how
 * material is stored and found again by page, language or set id. The tests of splitting,
 * signatures, keys and groups call static functions on values built in place. Those of stored
 * slots go through a fixture, where one controller owns the library and the repository is reached
 * from that controller. They write with _store, read back with _slot and also look into the
 * library's JSON, so both the behaviour and the stored layout are held fixed.
 */
#include "study_repository.h"

#include "controller.h"
#include "models.h"
#include "storage.h"
#include "support/test_env.h"

#include <QPointer>

#include <gtest/gtest.h>

using json::Object;

namespace {

// Lengths are in UTF-16 units, as QString counts them. Comparing them first makes a wrong cut show
// up as a few numbers instead of texts of thousands of letters.
std::vector<qsizetype> sizesOf(const QStringList &parts)
{
    std::vector<qsizetype> sizes;
    for (const QString &p : parts)
        sizes.push_back(p.size());
    return sizes;
}

TEST(StudyRepositorySplitText, cutsLongTextsIntoPartsThatJoinBackToIt)
{
    // The filler has no white space, so the one blank is the only natural place to cut. The blank
    // stays with the part before it: index 12000 gives a part of 12001, and the remaining 27999
    // split into 18000 and 9999.
    QString blankAt12000(40000, QLatin1Char('x'));
    blankAt12000[12000] = QLatin1Char(' ');
    // A blank right after the first 18000 units is still taken into that part, so a part can reach
    // 18001. That leaves 21999, cut into 18000 and 3999.
    QString blankAt18000(40000, QLatin1Char('x'));
    blankAt18000[18000] = QLatin1Char(' ');
    // Cutting here would give a part of only 9001, so the break is passed over and the text is cut
    // at the full 18000.
    QString blankTooEarly(40000, QLatin1Char('x'));
    blankTooEarly[9000] = QLatin1Char('\n');
    // The two halves of one character sit on both sides of the 18000 limit. The cut moves back by
    // one so the pair stays whole: 17999, then 18000 and 4001 from the remaining 22001.
    QString surrogate(40000, QLatin1Char('x'));
    surrogate[17999] = QChar(0xD83D);
    surrogate[18000] = QChar(0xDE00);

    // An empty text gives no parts at all, not a single empty one.
    const struct {
        const char *name;
        QString text;
        std::vector<qsizetype> sizes;
    } cases[] = {
        {"empty", QString(), {}},
        {"short", QStringLiteral("hola"), {4}},
        {"exactly one part", QString(18000, QLatin1Char('x')), {18000}},
        {"no white space", QString(40000, QLatin1Char('x')), {18000, 18000, 4000}},
        {"blank in the second half", blankAt12000, {12001, 18000, 9999}},
        {"blank at the limit", blankAt18000, {18001, 18000, 3999}},
        {"blank in the first half", blankTooEarly, {18000, 18000, 4000}},
        {"surrogate pair at the limit", surrogate, {17999, 18000, 4001}},
    };
    for (const auto &c : cases) {
        const QStringList parts = StudyRepository::splitText(c.text);
        EXPECT_EQ(sizesOf(parts), c.sizes) << c.name;
        // Sizes alone would miss altered text. Joining with nothing in between shows that blanks
        // at the cuts are neither trimmed nor doubled.
        EXPECT_EQ(parts.join(QString()), c.text) << c.name;
    }
}

// A page with fixed values, since the expected signature spells them out. The blanks around
// pdfText are there to show trimming. The tests count on a fresh page having visual set, as they
// only ever switch it off.
NotePagePtr documentPage()
{
    auto page = NotePage::fresh(1);
    page->id = QStringLiteral("p1");
    page->title = QStringLiteral("Página 1");
    page->pdfId = QStringLiteral("imp-1");
    page->pdfImage = QStringLiteral("/home/u/pdf-imports/imp-1/page-0.png");
    page->pdfText = QStringLiteral("  Texto del documento  ");
    page->inkRevision = 7;
    return page;
}

TEST(StudyRepositorySignature, namesWhatTheMaterialWasMadeFrom)
{
    auto page = documentPage();
    const QString text = QStringLiteral("texto de estudio");
    // The whole string is compared, so another key order, spacing or version number fails here.
    // The argument goes in as "text", while "pageText" is pdfText without its outer blanks.
    EXPECT_EQ(StudyRepository::signature(*page, text),
              QStringLiteral("{\"version\":1,\"visualVersion\":1,\"pdfImage\":\"/home/u/pdf-imports/imp-1/page-0.png\","
                             "\"text\":\"texto de estudio\",\"pageText\":\"Texto del documento\",\"inkRevision\":7,"
                             "\"pendingInk\":[]}"));

    const QString before = StudyRepository::signature(*page, text);
    auto box = std::make_shared<InkTextBox>();
    box->id = QStringLiteral("b1");
    page->textBoxes.push_back(box);
    EXPECT_EQ(StudyRepository::signature(*page, text), before); // a box without pending ink changes nothing
    auto stroke = std::make_shared<InkStroke>();
    stroke->id = QStringLiteral("s1");
    stroke->points = {QPointF(1, 2)};
    box->pending.push_back(stroke);
    const QString pending = StudyRepository::signature(*page, text);
    // Each entry pairs a box id with the JSON of its pending strokes. The three closing brackets
    // end the stroke list, the pair and the outer list.
    EXPECT_TRUE(pending.endsWith(QStringLiteral("\"pendingInk\":[[\"b1\",[") + QString::fromStdString(json::write(stroke->toJson()))
                                 + QStringLiteral("]]]}")))
        << pending.toStdString();

    // The path is still set on the page, but it no longer counts towards the signature.
    page->visual = false;
    EXPECT_FALSE(StudyRepository::signature(*page, text).contains(QStringLiteral("pdfImage")));
}

TEST(StudyRepositorySource, carriesThePictureOnlyForAPageReadVisually)
{
    auto page = documentPage();
    const Object visual = StudyRepository::source(*page, QStringLiteral("t"));
    // Collected in iteration order, so the comparison covers the order of the keys as well as
    // their presence.
    std::vector<std::string> keys;
    for (const auto &kv : visual)
        keys.emplace_back(kv.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "title", "text", "inkRevision", "signature", "pageText", "pdfId",
                                              "pdfImage"}));
    EXPECT_EQ(json::qstr(visual.at("signature").as_string()), StudyRepository::signature(*page, QStringLiteral("t")));

    // A missing picture drops only its own key; pdfId stays until the page stops being visual.
    page->pdfImage.reset();
    EXPECT_FALSE(StudyRepository::source(*page, QStringLiteral("t")).contains("pdfImage"));
    EXPECT_TRUE(StudyRepository::source(*page, QStringLiteral("t")).contains("pdfId"));
    page->visual = false;
    EXPECT_FALSE(StudyRepository::source(*page, QStringLiteral("t")).contains("pdfId"));
}

} // namespace

TEST(StudyRepositoryFindSet, findsASetByIdAfterInsertsAtTheHeadMovedIt)
{
    Library library;
    library.studySets.push_back(Object{{"id", "a"}});
    // A value that is no object and an id that is no string must be stepped over without throwing.
    library.studySets.push_back(json::Value("not a set"));
    library.studySets.push_back(Object{{"id", 7}});
    library.studySets.push_back(Object{{"id", "b"}, {"activity", "Quiz"}});
    // Fifty inserts at the head push "b" from index 3 to 53, so a remembered position would now be
    // wrong.
    for (int i = 0; i < 50; ++i)
        library.studySets.insert(library.studySets.begin(), Object{{"id", json::val(QStringLiteral("n%1").arg(i))}});

    // Looked up after the inserts, because they may move the elements. The result points into the
    // library itself, so the write below changes the stored set.
    Object *b = StudyRepository::findSet(library, QStringLiteral("b"));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b, &library.studySets[53].as_object());
    (*b)["activity"] = "Tarjetas";
    EXPECT_EQ(library.studySets[53].as_object().at("activity"), "Tarjetas");
    // The numeric id 7 does not match the text "7".
    EXPECT_EQ(StudyRepository::findSet(library, QStringLiteral("7")), nullptr);
    EXPECT_EQ(StudyRepository::findSet(library, QStringLiteral("c")), nullptr);
}

namespace {

// Gives each test its own controller on a fresh folder. The library is moved into the controller,
// so tests must change it through library().
struct RepositoryFixture : ::testing::Test {
    std::unique_ptr<NotesController> controller;

    void SetUp() override
    {
        // A notebook holds the page "p1", so material may be stored for it.
        Library library = Library::empty();
        NotebookPtr book = Notebook::fresh(QStringLiteral("Biología"), 0xFF3366AA, std::nullopt);
        book->pages.front()->id = QStringLiteral("p1");
        library.notebooks.insert(library.notebooks.begin(), book);
        controller = std::make_unique<NotesController>(FileLibraryStore::at(test_env::freshDir(QStringLiteral("lib"))),
                                                       std::move(library));
    }
    StudyRepository &repository() { return StudyRepository::of(*controller); }
    Library &library() { return controller->libraryForTests(); }
    // Carries no language; _store adds it, as the checks on "language" below show.
    Object slot(const char *signature) { return Object{{"signature", signature}, {"parts", json::Array()}}; }
};

} // namespace

TEST_F(RepositoryFixture, isOnePerControllerAndGoesWithIt)
{
    StudyRepository &first = repository();
    EXPECT_EQ(&first, &StudyRepository::of(*controller));
    // QPointer turns null when its object is destroyed, so the end of the repository can be
    // checked without touching the dangling reference.
    QPointer<StudyRepository> watched(&first);
    NotesController other(FileLibraryStore::at(test_env::freshDir(QStringLiteral("other"))), Library::empty());
    EXPECT_NE(&StudyRepository::of(other), &first);
    controller.reset();
    EXPECT_TRUE(watched.isNull());
}

TEST_F(RepositoryFixture, keepsOneSlotPerLanguageWithTheFirstUnderThePageId)
{
    library().appLanguage = QStringLiteral("es");
    StudyRepository &repo = repository();
    const QString page = QStringLiteral("p1");
    EXPECT_EQ(repo._slot(page, QStringLiteral("es")), std::nullopt);

    // The first language stored takes the top level of the page's entry; later ones go under
    // "variants", which therefore holds two here, "en" and "fr".
    repo._store(page, QStringLiteral("es"), slot("s-es"));
    repo._store(page, QStringLiteral("en"), slot("s-en"));
    repo._store(page, QStringLiteral("fr"), slot("s-fr"));
    const Object &stored = library().studyPages.at("p1").as_object();
    EXPECT_EQ(stored.at("signature"), "s-es");
    EXPECT_EQ(stored.at("language"), "es");
    EXPECT_EQ(stored.at("variants").as_object().size(), 2u);
    EXPECT_EQ(repo._slot(page, QStringLiteral("en"))->at("signature"), "s-en");
    EXPECT_EQ(repo._slot(page, QStringLiteral("fr"))->at("language"), "fr");
    EXPECT_EQ(repo._slot(page, QStringLiteral("de")), std::nullopt);

    // A new slot of the first language replaces it and keeps the variants.
    repo._store(page, QStringLiteral("es"), slot("s-es-2"));
    // Fetched again, as the store may have replaced the object the earlier reference named.
    const Object &again = library().studyPages.at("p1").as_object();
    EXPECT_EQ(again.at("signature"), "s-es-2");
    EXPECT_EQ(again.at("variants").as_object().size(), 2u);
    EXPECT_EQ(repo._slot(page, QStringLiteral("en"))->at("signature"), "s-en");
}

TEST_F(RepositoryFixture, readsASlotWithoutALanguageAsTheAppLanguage)
{
    // Decides who owns a slot without a language: "old" answers for "en" and not for "es".
    library().appLanguage = QStringLiteral("en");
    library().studyPages["p1"] = Object{{"signature", "old"}, {"variants", 5}};
    StudyRepository &repo = repository();
    EXPECT_EQ(repo._slot(QStringLiteral("p1"), QStringLiteral("en"))->at("signature"), "old");
    EXPECT_EQ(repo._slot(QStringLiteral("p1"), QStringLiteral("es")), std::nullopt); // "variants" not a map
    // The store has to cope with the 5 under "variants" and still leave the old slot readable.
    repo._store(QStringLiteral("p1"), QStringLiteral("es"), slot("new"));
    EXPECT_EQ(repo._slot(QStringLiteral("p1"), QStringLiteral("es"))->at("signature"), "new");
    EXPECT_EQ(repo._slot(QStringLiteral("p1"), QStringLiteral("en"))->at("signature"), "old");
}

TEST(StudyRepositorySelectionKey, namesSourceActivityPagesAndLanguageInCompactJson)
{
    // Only id and signature enter the key, so the "text" of the first page leaves no trace. Its
    // signature is JSON itself, hence the escaped quotes in the result.
    const json::Array pages{Object{{"id", "p1"}, {"signature", "{\"version\":1}"}, {"text", "x"}},
                            Object{{"id", "p2"}, {"signature", "s2"}}};
    EXPECT_EQ(StudyRepository::selectionKey(QStringLiteral("b1"), QStringLiteral("Quiz"), pages, QStringLiteral("es")),
              QStringLiteral(R"(["b1","Quiz",[["p1","{\"version\":1}"],["p2","s2"]],"es"])"));
    // Without a language the key ends after the pages, with no null in its place.
    EXPECT_EQ(StudyRepository::selectionKey(QStringLiteral("b1"), QStringLiteral("Quiz"), pages, std::nullopt),
              QStringLiteral(R"(["b1","Quiz",[["p1","{\"version\":1}"],["p2","s2"]]])"));
}

TEST(StudySourceGroup, takesThePagesOfItsNotebooksInOrderAndComparesByIds)
{
    auto book = [](const char *id, int pages) {
        auto b = std::make_shared<Notebook>();
        b->id = QString::fromLatin1(id);
        for (int i = 1; i <= pages; ++i)
            b->pages.push_back(NotePage::fresh(i));
        return b;
    };
    const NotebookPtr a = book("a", 2);
    const NotebookPtr b = book("b", 1);
    StudyGroup group{QStringLiteral("g1"), QStringLiteral("Biología"), {QStringLiteral("a"), QStringLiteral("b")}};
    // The notebooks are passed as b, a although the group lists a, b. Pages follow the order
    // passed: one of b, then two of a.
    const StudySource source = StudySource::group(group, {b, a});
    EXPECT_EQ(source.id, QStringLiteral("g1"));
    EXPECT_EQ(source.groupId, std::optional<QString>(QStringLiteral("g1")));
    ASSERT_EQ(source.pages.size(), 3u);
    EXPECT_EQ(source.pages[0], b->pages[0]);
    EXPECT_EQ(source.pages[1], a->pages[0]);

    // Equal despite another title and no pages, since id and groupId agree. The last check is the
    // reverse: same title and pages, but no groupId, so not equal.
    StudySource sameGroup(QStringLiteral("g1"), QStringLiteral("Otro título"), {});
    sameGroup.groupId = QStringLiteral("g1");
    EXPECT_EQ(source, sameGroup);
    EXPECT_FALSE(source == StudySource(QStringLiteral("g1"), QStringLiteral("Biología"), source.pages));
}
