// The notebook glossary: its hashes and blocks, its coverage, and runs
// against the real study server (velora-server on loopback) on a real store.
#include "screens/study/glossary.h"

#include "account_service.h"
#include "controller.h"
#include "core/json_read.h"
#include "models.h"
#include "storage.h"
#include "study_repository.h"
#include "study_tools_fixture.h"
#include "support/study_server.h"
#include "support/tls_peer.h"
#include "support/test_env.h"
#include "ui/components/app_text.h"
#include "ui/components/inline_message.h"
#include "ui/components/snack_bar.h"
#include "ui/components/text_button.h"
#include "ui/navigator.h"
#include "ui/overlay_host.h"
#include "ui/widget_fixture.h"
#include "build_paths.h"
#include "hash/stable_hash.h"

#include <QFile>
#include <QVBoxLayout>

namespace {

// Prose of the given length made of words and full stops.
QString prose(qsizetype units, QChar letter = u'a')
{
    // Each round adds seven letters and a space, with a full stop about every 80 units, so long
    // texts contain sentence ends. The final cut makes the length exact, even in the middle of a
    // word.
    QString text;
    while (text.size() < units)
        text += QString(7, letter) + (text.size() % 80 < 8 ? QStringLiteral(". ") : QStringLiteral(" "));
    return text.left(units);
}

// Drops the first line of the file. Without a line break indexOf() gives -1, and the whole text is
// kept.
QString courseText()
{
    QFile f((QString::fromUtf8(STUDY_TEST_DATA) + QStringLiteral("/biologia_celular.txt")));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    const QString all = QString::fromUtf8(f.readAll());
    return all.mid(all.indexOf(u'\n') + 1);
}

// A split page has a different id for each of its parts, so the list shows both the order and the
// cuts.
QStringList partIds(const GlossaryBlock &block)
{
    QStringList out;
    for (const PagePart &p : block)
        out << p.id();
    return out;
}

} // namespace

// Block keys are stored in a set's coverage and compared again in later runs, so the same text
// must keep giving the same hash. If the hash changed, blocks already covered would look pending
// and be sent again; the fixed results guard against that.
TEST(GlossaryKeys, StableHashRunsOverCodeUnitsAndBlockKeysOverTheirCompactJson)
{
    const struct {
        QString text;
        const char *hash;
    } cases[] = {
        {QString(), "811c9dc55ad1e806"},
        {QStringLiteral("abc"), "1a47e90b5af63c03"},
        {QStringLiteral("é"), "6c0b6c4485a929f6"},
        {QString::fromUcs4(U"\U0001D11E"), "dae009c727fb8a9c"}, // two units
    };
    for (const auto &c : cases)
        EXPECT_EQ(stable_hash::fingerprint(c.text), QLatin1String(c.hash)) << c.text.toStdString();

    Library library;
    // One page whose text has an accent, quotes, a backslash and a line break, the characters that
    // JSON writers may treat differently.
    NotebookPtr notebook = notebookWith(QStringLiteral("Bio"), {QStringLiteral("Célula \"x\"\\\nfin")});
    library.notebooks.push_back(notebook);
    const std::vector<GlossaryBlock> blocks = glossary::glossaryBlocks(library, *notebook);
    ASSERT_EQ(blocks.size(), 1u);
    // Non-ASCII as itself; only the quote, the backslash and control characters escaped.
    const QString json = QStringLiteral("[[\"%1\",\"Célula \\\"x\\\"\\\\\\nfin\"]]").arg(notebook->pages[0]->id);
    EXPECT_EQ(glossary::blockKey(blocks[0]), stable_hash::fingerprint(json));
}

TEST(GlossaryKeys, BlocksTakeTwelvePartsAndEighteenThousandUnitsInPageOrder)
{
    // Either limit closes a block: the 13th part opens a second one, and 10,000 + 9,000 = 19,000
    // is more than 18,000. 9,000 + 9,000 just fits, so the limit itself is allowed. A page of
    // 40,000 units is cut into three parts, and no two neighbours fit into one block.
    const struct {
        const char *name;
        std::vector<qsizetype> pages; // text lengths; 0 is a blank page
        std::vector<int> blockParts;
    } cases[] = {
        {"13 short parts", std::vector<qsizetype>(13, 200), {12, 1}},
        {"10,000 and 9,000", {10'000, 9'000}, {1, 1}},
        {"9,000 and 9,000", {9'000, 9'000}, {2}},
        {"blank pages skipped", {0, 300, 0, 300}, {2}},
        {"a page of 40,000 units", {40'000}, {1, 1, 1}},
        {"no text", {0, 0}, {}},
    };
    for (const auto &c : cases) {
        QStringList texts;
        // A blank page holds three spaces rather than nothing, so white space must not count as
        // text.
        for (qsizetype units : c.pages)
            texts << (units ? prose(units) : QStringLiteral("   "));
        Library library;
        NotebookPtr notebook = notebookWith(QStringLiteral("Bio"), texts);
        library.notebooks.push_back(notebook);
        std::vector<int> sizes;
        for (const GlossaryBlock &b : glossary::glossaryBlocks(library, *notebook))
            sizes.push_back(int(b.size()));
        EXPECT_EQ(sizes, c.blockParts) << c.name;
    }

    // The parts of a long page: ids with "#n", titles with "(i/n)".
    Library library;
    NotebookPtr notebook = notebookWith(QStringLiteral("Bio"), {prose(40'000)});
    notebook->pages[0]->title = QStringLiteral("Tema 1");
    library.notebooks.push_back(notebook);
    const auto blocks = glossary::glossaryBlocks(library, *notebook);
    ASSERT_EQ(blocks.size(), 3u);
    const QString id = notebook->pages[0]->id;
    // Each block has a single part here, so the joined ids are the parts in reading order.
    const QStringList ids = partIds(blocks[0]) + partIds(blocks[1]) + partIds(blocks[2]);
    EXPECT_EQ(ids, (QStringList{id, id + QStringLiteral("#1"), id + QStringLiteral("#2")}));
    // The id suffix and the title count differently: the first part has the bare id and is (1/3),
    // so the part with "#1" is (2/3).
    EXPECT_EQ(blocks[1][0].title(), QStringLiteral("Bio › Tema 1 (2/3)"));
    EXPECT_EQ(blocks[0][0].count, 3);
}

TEST(GlossaryKeys, ProgressCountsAPageSplitAcrossACoveredAndAPendingBlockAsNotCovered)
{
    Library library;
    // Page one alone; page two's 30,000 units in two parts, each a block of its own.
    NotebookPtr notebook = notebookWith(QStringLiteral("Bio"), {prose(9'000), prose(30'000, u'b'), QStringLiteral(" ")});
    library.notebooks.push_back(notebook);
    const auto blocks = glossary::glossaryBlocks(library, *notebook);
    ASSERT_EQ(blocks.size(), 3u);
    json::Object set{{"id", "g1"}, {"bookId", json::val(notebook->id)}, {"activity", "Glosario"}};
    // Returns {covered pages, pending blocks, pages with text} for a set whose coverage lists the
    // given blocks. The coverage is replaced at each call, so the calls do not build on one
    // another.
    const auto progressWith = [&](std::vector<int> covered) {
        json::Array keys;
        for (int i : covered)
            keys.push_back(json::val(glossary::blockKey(blocks[size_t(i)])));
        set["coverage"] = json::Object{{"blocks", keys}};
        const glossary::Progress p = glossary::glossaryProgress(library, set);
        return std::vector<int>{p.coveredPages, p.pendingBlocks, p.pagesWithText};
    };
    // Three blocks wait but only two pages have text: the blank third page counts nowhere.
    EXPECT_EQ(progressWith({}), (std::vector<int>{0, 3, 2}));
    // Blocks 0 and 1 are page one and the first part of page two. With the other part pending,
    // page two is not covered yet, which leaves one page and one block.
    EXPECT_EQ(progressWith({0, 1}), (std::vector<int>{1, 1, 2}));
    EXPECT_EQ(progressWith({0, 1, 2}), (std::vector<int>{2, 0, 2}));
    // Coverage of the wrong type is read as no coverage at all, so the three blocks are pending
    // again.
    set["coverage"] = "not an object";
    EXPECT_EQ(glossary::glossaryProgress(library, set).pendingBlocks, 3);
    // A set whose notebook is not in the library has no pages to count.
    set["bookId"] = "gone";
    EXPECT_EQ(glossary::glossaryProgress(library, set).pagesWithText, 0);
}

namespace {

// The glossary runs of the shared study tools fixture.
class GlossaryRunTest : public StudyToolsTest {
protected:
    // Hides the fixture's own open(), so that each run test passes the same library name.
    NotesController &open(Library library)
    {
        return StudyToolsTest::open(std::move(library), QStringLiteral("glossary-library"));
    }

    // Counts over the server's log, so the number grows from run to run and the tests check
    // totals, not differences. It needs a live server and cannot be called after server.reset().
    int glossaryRequests()
    {
        int n = 0;
        for (const QString &line : server->log())
            n += line.contains(QLatin1String("POST /study/glossary"));
        return n;
    }
    // Waits until the run has ended. The result is the id of the notebook's glossary set, or
    // nullopt when the notebook ends up with none; a run that fails part-way still gives the id,
    // since the blocks finished so far are kept.
    std::optional<QString> run(NotebookPtr notebook, bool open = true)
    {
        return awaitTask(glossary::makeGlossary(home, controller.get(), notebook, open));
    }
};

// The reference points into `set` and is good only while that set stays unchanged. On a miss the
// failure is recorded and an empty object returned, static because a local one would be gone by
// then.
const json::Object &itemHeaded(const json::Object &set, const QString &heading)
{
    for (const json::Value &v : set.at("result").at("items").get_array())
        if (json::qstr(v.at("heading").get_string()) == heading)
            return v.get_object();
    static const json::Object none;
    ADD_FAILURE() << "no item " << heading.toStdString();
    return none;
}

QStringList strings(const json::Value &list)
{
    QStringList out;
    for (const json::Value &v : list.get_array())
        out << json::qstr(v.get_string());
    return out;
}

} // namespace

// Follows one glossary through five runs: 5 requests, then 2, then none, then 1 for an edited
// page, and a last run without a server. The totals at each step depend on the steps before it.
TEST_F(GlossaryRunTest, SevenBlocksGoFiveThenTwoAndThenNothingAndEditsResendOnlyWhatChanged)
{
    // Seven pages of about 10,000 units: seven blocks, each page in one.
    const QString course = courseText();
    QStringList texts;
    for (int i = 0; i < 7; ++i) {
        QString text;
        // Two pages of at least 10,000 units never fit into the 18,000 of a block. Repeating one
        // text gives each page the same terms, which the glossary has to merge.
        while (text.size() < 10'000)
            text += course + u'\n';
        texts << text;
    }
    NotebookPtr notebook = notebookWith(QStringLiteral("Biología"), texts);
    Library library;
    library.notebooks.push_back(notebook);
    // App and study language differ, so the set's language and the wording of its questions show
    // which of the two each one follows.
    library.appLanguage = QStringLiteral("en");
    library.studyLanguage = QStringLiteral("es");
    open(std::move(library));
    ASSERT_EQ(glossary::glossaryBlocks(controller->library(), *notebook).size(), 7u);

    const std::optional<QString> id = run(notebook);
    ASSERT_TRUE(id);
    // Seven blocks are pending, but a run stops after five requests; the rest is left to the next
    // run.
    EXPECT_EQ(glossaryRequests(), 5);
    const json::Object *set = StudyRepository::findSet(std::as_const(*controller).library(), *id);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->at("activity"), json::Value("Glosario"));
    EXPECT_EQ(set->at("language"), json::Value("es"));
    EXPECT_EQ(set->at("coverage").at("blocks").get_array().size(), 5u);
    EXPECT_EQ(set->at("sources").get_array().size(), 5u);
    // The same terms in five pages: one item each, naming every page once; the
    // question in the app language.
    const json::Object &cell = itemHeaded(*set, QStringLiteral("Célula"));
    EXPECT_EQ(strings(cell.at("sourceIds")).size(), 5);
    // removeDuplicates() returns how many entries it dropped, so 0 means that no page is named
    // twice.
    EXPECT_EQ(strings(cell.at("sourceIds")).removeDuplicates(), 0);
    EXPECT_EQ(cell.at("question"), json::Value("What is “Célula”?"));
    // Every finished block is on disk.
    {
        const Library saved = onDisk();
        const json::Object *stored = StudyRepository::findSet(saved, *id);
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->at("coverage").at("blocks").get_array().size(), 5u);
    }

    // The coverage line continues the glossary.
    auto *coverage = new GlossaryCoverage(*controller, *id);
    home->layout()->addWidget(coverage);
    settle();
    ASSERT_NE(coverage->message(), nullptr);
    EXPECT_EQ(coverage->message()->messageText()->shownText(), QStringLiteral("Glosario parcial: cubre 5 de 7 páginas con texto."));
    ASSERT_NE(coverage->message()->actionButton(), nullptr);
    QTest::mouseClick(coverage->message()->actionButton(), Qt::LeftButton);
    // Not running would also be true before the click has started anything, so the total is
    // awaited too: 5 + 2 = 7. The long limit leaves room for real requests.
    ASSERT_TRUE(test_env::waitUntil([&] { return !coverage->running() && glossaryRequests() == 7; }, 60'000));
    settle();
    EXPECT_EQ(coverage->message()->messageText()->shownText(), QStringLiteral("Cubre todo el texto del cuaderno (7 páginas)."));
    EXPECT_EQ(coverage->message()->actionButton(), nullptr);

    // A further run sends nothing.
    EXPECT_EQ(run(notebook), id);
    EXPECT_EQ(glossaryRequests(), 7);
    EXPECT_EQ(snackText(), QStringLiteral("El glosario ya cubre todo el texto de este cuaderno."));

    // An edited page: only its block again; its new term joins, the old ones merge.
    notebook->pages[2]->recognizedText += QStringLiteral("\nLa vacuola es el orgánulo que almacena agua y sustancias en la célula vegetal.");
    controller->changed(notebook->pages[2].get());
    EXPECT_EQ(run(notebook), id);
    EXPECT_EQ(glossaryRequests(), 8);
    // Looked up again, as the runs since then may have replaced or moved the set behind the old
    // pointer.
    set = StudyRepository::findSet(std::as_const(*controller).library(), *id);
    EXPECT_EQ(strings(itemHeaded(*set, QStringLiteral("Vacuola")).at("sourceIds")), QStringList{notebook->pages[2]->id});
    // Page three has been sent twice but is named once: seven pages, seven ids.
    EXPECT_EQ(strings(itemHeaded(*set, QStringLiteral("Célula")).at("sourceIds")).size(), 7);
    // The page's new part is a source of its own; the old one stays.
    EXPECT_EQ(set->at("sources").get_array().size(), 8u);

    // The server stopped: the routine's sentence, and what was covered stays.
    notebook->pages[4]->recognizedText += QStringLiteral("\nEl lisosoma es el orgánulo que digiere las sustancias de desecho de la célula.");
    controller->changed(notebook->pages[4].get());
    // The edit has to be on disk before the failing run, because the pending block is checked on
    // the saved library below.
    awaitTask(controller->flush());
    server.reset();
    EXPECT_EQ(run(notebook), id);
    EXPECT_TRUE(snackShows(QStringLiteral("No se pudo conectar. Comprueba Internet e inténtalo de nuevo.")));
    const Library saved = onDisk();
    const json::Object *stored = StudyRepository::findSet(saved, *id);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->at("coverage").at("blocks").get_array().size(), 8u);
    // Eight keys are stored for seven blocks: the seven of the first texts and the new one of page
    // three. Old keys stay but match no current block, so pending is counted over the current
    // blocks: six match, and the one of the page just edited is left.
    EXPECT_EQ(glossary::glossaryProgress(saved, *stored).pendingBlocks, 1);
}

// A run cut short at its fourth request keeps three blocks covered on disk;
// the program started again on the saved library sends only the other four.
// (A scripted peer fails the fourth request: the real server cannot be made
// to fail at one request exactly.)
TEST_F(GlossaryRunTest, ARunCutShortKeepsTheBlocksItFinishedAndTheNextRunSendsOnlyTheRest)
{
    int failing = 4; // the request that fails, 1-based; 0: none
    int answered = 0;
    // The handler reads both counters by reference, so the test can change `failing` and reset
    // `answered` between runs and keep the same peer.
    tls_peer::ScriptedPeer peer([&](const tls_peer::Request &r) {
        if (r.target.endsWith("/login"))
            return tls_peer::Reply{200, R"({"token":"t1","user":{"id":"u1","status":"approved"}})", {}, 0};
        if (!r.target.endsWith("/study/glossary"))
            return tls_peer::Reply{404, R"({"error":"No existe"})", {}, 0};
        // The failed request is counted too. `answered` is at least 1 here, so failing = 0 matches
        // none and lets all of them through.
        if (++answered == failing)
            return tls_peer::Reply{500, R"({"error":"El servidor no pudo leer el bloque."})", {}, 0};
        const json::Object body = json::parse(r.body.toStdString()).as_object();
        const json::Value &part = body.at("sources").at(0);
        // The term cites the first source sent, so each block's answer points to its own page
        // while the heading is the same throughout.
        json::Object term{{"term", "Célula"}, {"definition", "La unidad de la vida."}, {"sourceId", part.at("id")},
                          {"evidence", "La célula es la unidad estructural."}};
        return tls_peer::Reply{200, QByteArray::fromStdString(json::write(json::Object{
                                        {"result", json::Object{{"notice", "Texto incompleto."}, {"terms", json::Array{term}}}},
                                        {"model", "peer"}})),
                               {}, 0};
    });
    server.reset();
    AccountService &account = AccountService::instance();
    // Address and certificate have to be set before the login, which is already a TLS request to
    // the peer.
    account.setBaseUrlForTests(peer.baseUrl());
    account.setCaCertificatesForTests({tls_peer::testCertificate().certificate});
    awaitTask(account.login(QStringLiteral("ana"), password));

    QStringList texts;
    // Each page has 10,000 units of its own letter. Two of them exceed a block's 18,000, so seven
    // pages make seven blocks.
    for (int i = 0; i < 7; ++i)
        texts << prose(10'000, QChar(u'a' + i));
    NotebookPtr notebook = notebookWith(QStringLiteral("Biología"), texts);
    Library library;
    library.notebooks.push_back(notebook);
    open(std::move(library));

    const std::optional<QString> id = run(notebook);
    ASSERT_TRUE(id);
    // Three answers and one error: the run stops at the failure, although a run may send five
    // requests.
    EXPECT_EQ(answered, 4);
    EXPECT_EQ(snackText(), QStringLiteral("El servidor no pudo leer el bloque."));
    Library saved = onDisk();
    const json::Object *stored = StudyRepository::findSet(saved, *id);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->at("coverage").at("blocks").get_array().size(), 3u);
    EXPECT_EQ(stored->at("result").at("notice"), json::Value("Texto incompleto."));

    // Started again on the saved library.
    controller.reset();
    // Moving `saved` away ends the use of `stored`, which pointed into it. The old controller is
    // gone by now, so two of them never work on the same directory.
    controller = std::make_unique<NotesController>(FileLibraryStore::at(directory), std::move(saved));
    failing = 0;
    answered = 0;
    EXPECT_EQ(run(controller->library().notebooks.front()), id);
    // `answered` was set back to 0, so this counts the second run alone: 7 - 3 = 4 blocks, within
    // the five of one run.
    EXPECT_EQ(answered, 4);
    const json::Object *set = StudyRepository::findSet(std::as_const(*controller).library(), *id);
    EXPECT_EQ(set->at("coverage").at("blocks").get_array().size(), 7u);
    // Three pages from before the restart and four from after it, merged into one item.
    EXPECT_EQ(strings(itemHeaded(*set, QStringLiteral("Célula")).at("sourceIds")).size(), 7);
    EXPECT_EQ(set->at("result").at("notice"), json::Value("Texto incompleto."));
}

TEST_F(GlossaryRunTest, ANotebookThatDefinesNothingEndsWithoutASetAndTheChooserOffersOnlyTypedText)
{
    NotebookPtr plain = notebookWith(QStringLiteral("Diario"), {QStringLiteral("Hoy llovió mucho y fuimos al cine.")});
    NotebookPtr mathOnly = notebookWith(QStringLiteral("Cálculo"), {QString()});
    // The page has no typed text, only a transcript, so a block from this notebook can come from
    // nothing but the math.
    mathOnly->pages[0]->math = json::Object{{"transcript", json::Object{{"markdown", "La derivada es el límite del cociente."}}}};
    NotebookPtr empty = notebookWith(QStringLiteral("Vacío"), {QString()});
    Library library;
    library.notebooks = {plain, mathOnly, empty};
    open(std::move(library));

    // The text makes one block, so a request is sent, but the answer holds no terms and the run
    // ends without an id.
    EXPECT_EQ(run(plain), std::nullopt);
    EXPECT_EQ(glossaryRequests(), 1);
    EXPECT_TRUE(controller->library().studySets.empty());
    EXPECT_EQ(snackText(), QStringLiteral("No se encontraron términos definidos en este cuaderno."));
    // The set the run saved after its block is gone from disk too.
    awaitTask(controller->flush());
    EXPECT_TRUE(onDisk().studySets.empty());

    EXPECT_EQ(run(empty), std::nullopt);
    EXPECT_TRUE(snackShows(QStringLiteral("Este cuaderno no tiene texto todavía.")));
    // Still 1: a notebook without text has no blocks, so nothing is sent.
    EXPECT_EQ(glossaryRequests(), 1);

    // Math transcriptions make blocks but do not make a notebook one "with text".
    EXPECT_EQ(glossary::glossaryBlocks(controller->library(), *mathOnly).size(), 1u);
    const auto offered = glossary::notebooksWithText(controller->library());
    ASSERT_EQ(offered.size(), 1u);
    // Compares pointers: the library's own notebook is offered, not a copy of it.
    EXPECT_EQ(offered[0], plain);
}
