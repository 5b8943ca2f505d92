/*
 * Tests how a quiz set gets connections between its pages, by running the repository against a
 * scripted HTTP peer and a fresh library folder. Each test fills a notebook with pages through the
 * fixture, sets the JSON the peer will answer with, and awaits connectMaterial. It then checks
 * three places: the requests the peer received, the library in memory and, in one test, the
 * library read back from disk. Sign-in lives in a process-wide account service, so the fixture
 * points that service at its own peer before a test and signs out afterwards.
 */
#include "study_repository.h"

#include "account_service.h"
#include "controller.h"
#include "core/errors.h"
#include "models.h"
#include "storage.h"
#include "support/study_server.h"
#include "support/tls_peer.h"

#include <QFile>

#include <gtest/gtest.h>

using json::Array;
using json::Object;
using json::Value;
using tls_peer::Reply;
using tls_peer::Request;
using tls_peer::ScriptedPeer;

namespace {

// Builds a quiz item with its text fields present as strings, so a test can spoil one field and
// leave the rest valid. The "link" key is absent, not false, for ordinary items, which lets tests
// tell the two kinds apart with contains("link").
Object studyItem(const QString &evidence, const QString &sourceId, bool link = false)
{
    Object o;
    for (const char *key : {"heading", "body", "question", "answer", "explanation", "author", "work", "year"})
        o[key] = "";
    // Overwrites the empty question set by the loop above.
    o["question"] = "¿Qué une estas páginas?";
    o["evidence"] = json::val(evidence);
    // Has to name the id of one of the options below.
    o["correctOptionId"] = "a";
    o["sourceIds"] = Array{json::val(sourceId)};
    o["keyPoints"] = Array();
    o["options"] = Array{Object{{"id", "a"}, {"text", "Uno"}}, Object{{"id", "b"}, {"text", "Dos"}}};
    if (link)
        o["link"] = true;
    return o;
}

// The library of the test: one notebook whose pages each have finished
// material with a quote and a concept, and a quiz set made from them.
struct ConnectionsFixture : ::testing::Test {
    QByteArray connectReply;
    int failFromRequest = 0; // the connect request (from 1) from which the peer answers 500
    // Goes up only while failFromRequest is above 0, because the && in the peer's handler stops
    // before the increment otherwise. Connect requests made earlier with failures off are
    // therefore not counted.
    int connectsAnswered = 0;
    std::unique_ptr<ScriptedPeer> peer;
    std::unique_ptr<NotesController> controller;
    QString folder;
    NotebookPtr book;

    void SetUp() override
    {
        peer = std::make_unique<ScriptedPeer>([this](const Request &r) {
            if (r.target.endsWith("/login"))
                return Reply{200, R"({"token":"t1","user":{"id":"u1","status":"approved"}})", {}, 0};
            if (r.target.endsWith("/study/connect") && failFromRequest > 0 && ++connectsAnswered >= failFromRequest)
                return Reply{500, R"({"error":"Falló el servidor."})", {}, 0};
            // Any other target, logout included, also gets connectReply, so its content matters
            // only to the connect call.
            return Reply{200, connectReply, {}, 0};
        });
        AccountService &account = AccountService::instance();
        // The address and the certificate must both be set before signIn(), which already talks to
        // the peer.
        account.setBaseUrlForTests(peer->baseUrl());
        account.setCaCertificatesForTests({tls_peer::testCertificate().certificate});
        folder = test_env::freshDir(QStringLiteral("library"));
        controller = std::make_unique<NotesController>(FileLibraryStore::at(folder), Library::empty());
        book = std::make_shared<Notebook>();
        book->id = QStringLiteral("b1");
        book->title = QStringLiteral("Biología");
        controller->libraryForTests().notebooks.push_back(book);
    }
    // The account service outlives the fixture, so a token left here would leave the next test
    // signed in. Logging out at this point still finds the peer running, since fixture members are
    // destroyed only after TearDown.
    void TearDown() override
    {
        if (AccountService::instance().token())
            awaitTask(AccountService::instance().logout());
    }

    void signIn() { awaitTask(AccountService::instance().login(QStringLiteral("ana"), QStringLiteral("clave"))); }
    StudyRepository &repository() { return StudyRepository::of(*controller); }

    // The number makes each page's text distinct, so a quote built with pageText(1) matches the
    // second page and no other.
    QString pageText(int i) const
    {
        return QStringLiteral("La página %1 explica que la mitocondria produce energía para toda la célula viva.").arg(i);
    }

    // Pages with saved material; their page sources.
    Array addPages(int count)
    {
        Array sources;
        for (int i = 0; i < count; ++i) {
            NotePagePtr page = NotePage::fresh(i + 1);
            page->recognizedText = pageText(i);
            book->pages.push_back(page);
            const Object source = StudyRepository::source(*page, page->allText());
            auto result = [](const Array &items) { return Object{{"title", "Biología"}, {"notice", ""}, {"items", items}}; };
            Object item = studyItem(pageText(i), page->id);
            // Every page gets the same heading, so the pages share a single concept.
            item["heading"] = json::val(QStringLiteral("Mitocondria"));
            // Only the summary holds an item; the concept and the quote of a page can come from
            // nowhere else in its bundle.
            const Object bundle{{"summary", result({item})}, {"quiz", result({})}, {"cards", result({})},
                                {"mindMap", result({})}};
            controller->libraryForTests().studyPages[page->id.toStdString()] =
                Object{{"signature", source.at("signature")}, {"source", source}, {"bundle", bundle},
                       {"language", "es"}};
            sources.push_back(source);
        }
        return sources;
    }

    // Needs at least one source, as the set's own item quotes page 0. The returned object is a
    // copy: changes made later to the stored set show up only by looking it up again by id.
    Object quizSet(const Array &sources)
    {
        Object set{{"id", json::val(models::newId())}, {"bookId", "b1"}, {"bookTitle", "Biología"},
                   {"activity", "Quiz"}, {"language", "es"}, {"sources", sources},
                   {"result", Object{{"title", "Biología"}, {"notice", ""},
                                     {"items", Array{studyItem(pageText(0), sources[0].at("id").as_string().c_str())}}}}};
        controller->libraryForTests().studySets.insert(controller->libraryForTests().studySets.begin(), set);
        return set;
    }

    QList<Request> connectRequests() const
    {
        QList<Request> out;
        for (const Request &r : peer->requests())
            if (r.target.endsWith("/study/connect"))
                out.append(r);
        return out;
    }

    // With an empty quiz this is still an acceptable reply, because it carries a link and all
    // three lists.
    QByteArray replyWith(const Array &quiz, const Array &links = Array{Object{{"from", "Mitocondria"}, {"to", "Energía"}}})
    {
        return QByteArray::fromStdString(json::write(Object{{"result", Object{{"links", links}, {"quiz", quiz}, {"cards", Array()}}}}));
    }

    // Reads the notebook's pages at the time of the call, so call it after addPages.
    StudySource source() const { return StudySource(QStringLiteral("b1"), QStringLiteral("Biología"), book->pages); }
};

} // namespace

TEST_F(ConnectionsFixture, connectsASetOnceSavesUnderItsKeyAndKeepsOneGenerationOfItems)
{
    signIn();
    const Array sources = addPages(3);
    const Object set = quizSet(sources);
    // The first item quotes the second page word for word; the second item's quote is on no page
    // and must be dropped. One connection item plus the set's own gives the 2 items expected
    // below.
    connectReply = replyWith({studyItem(pageText(1), sources[1].at("id").as_string().c_str(), true),
                              studyItem(QStringLiteral("una cita que no está en ninguna página"), "x", true)});

    ASSERT_TRUE(awaitTask(repository().connectMaterial(set)));
    ASSERT_EQ(connectRequests().size(), 1);
    const Object body = json::parse(connectRequests()[0].body.toStdString()).as_object();
    EXPECT_EQ(body.at("title"), "Biología");
    EXPECT_EQ(body.at("sources").as_array().size(), 3u);
    EXPECT_TRUE(body.at("batch").as_string().starts_with("link-"));
    // Compared as written JSON, so the order of the page ids counts as well.
    EXPECT_EQ(json::write(body.at("concepts")), json::write(Array{Object{
        {"label", "Mitocondria"}, {"pages", Array{sources[0].at("id"), sources[1].at("id"), sources[2].at("id")}}}}));

    const QString key = repository()._linksKey(source(), sources);
    const Object *inLibrary = StudyRepository::findSet(controller->library(), json::qstr(set.at("id").as_string()));
    ASSERT_NE(inLibrary, nullptr);
    EXPECT_EQ(inLibrary->at("links").as_array().size(), 1u);
    const Array &items = inLibrary->at("result").as_object().at("items").as_array();
    ASSERT_EQ(items.size(), 2u); // the verified connection item first, then the set's own
    EXPECT_TRUE(items[0].as_object().contains("link"));
    EXPECT_FALSE(items[1].as_object().contains("link"));

    // Saved on disk under the key.
    Library loaded = awaitTask(FileLibraryStore::at(folder)->load());
    // This copy came through a second store opened on the same folder, so it shows what was
    // written and not what the controller holds in memory.
    ASSERT_TRUE(loaded.studyLinks.contains(key.toStdString()));
    EXPECT_EQ(loaded.studyLinks.at(key.toStdString()).as_object().at("sourceId"), "b1");

    // Again: nothing sent, still one generation of connection items.
    ASSERT_TRUE(awaitTask(repository().connectMaterial(*inLibrary)));
    EXPECT_EQ(connectRequests().size(), 1);
    // Looked up afresh, so the check does not depend on inLibrary staying valid across the second
    // call.
    EXPECT_EQ(StudyRepository::findSet(controller->library(), json::qstr(set.at("id").as_string()))
                  ->at("result").as_object().at("items").as_array().size(), 2u);
    EXPECT_EQ(repository().pendingConnections(source(), sources), 0);
}

TEST_F(ConnectionsFixture, countsRequestsByPageGroups)
{
    const Array sources = addPages(46);
    // source() covers all 46 pages in each check, so the counts follow from the list passed
    // second. Two pages need no request, 3 to 45 fit in one, and 46 takes two.
    auto first = [&](size_t n) { return Array(sources.begin(), sources.begin() + std::ptrdiff_t(n)); };
    EXPECT_EQ(repository().pendingConnections(source(), first(2)), 0);
    EXPECT_EQ(repository().pendingConnections(source(), first(3)), 1);
    EXPECT_EQ(repository().pendingConnections(source(), first(45)), 1);
    EXPECT_EQ(repository().pendingConnections(source(), first(46)), 2);
}

TEST_F(ConnectionsFixture, aFailedOrInvalidReplyOrNoSignInSavesNothing)
{
    const Array sources = addPages(46);
    const Object set = quizSet(sources);
    auto noneSaved = [&] { return controller->library().studyLinks.empty(); };

    // Signed out: no request at all.
    EXPECT_FALSE(awaitTask(repository().connectMaterial(set)));
    EXPECT_TRUE(connectRequests().isEmpty());
    EXPECT_TRUE(noneSaved());

    signIn();
    // The second of two groups fails: the first group's reply is dropped too.
    connectReply = replyWith({});
    // Request 1 raises the counter to 1 and gets a 200; request 2 raises it to 2 and gets the 500.
    failFromRequest = 2; // counted from the next request
    EXPECT_FALSE(awaitTask(repository().connectMaterial(set)));
    EXPECT_EQ(connectRequests().size(), 2);
    EXPECT_TRUE(noneSaved());

    // A connection item of the wrong shape: nothing kept.
    failFromRequest = 0;
    Object broken = studyItem(pageText(1), "x", true);
    // A number where the other items have a string.
    broken["year"] = 2020;
    connectReply = replyWith({broken});
    EXPECT_FALSE(awaitTask(repository().connectMaterial(set)));
    EXPECT_TRUE(noneSaved());
    // Lacks the "cards" list, which is enough to have the reply refused.
    connectReply = R"({"result":{"links":[],"quiz":[]}})";
    EXPECT_FALSE(awaitTask(repository().connectMaterial(set)));
    EXPECT_TRUE(noneSaved());

    // A good reply afterwards is attached.
    connectReply = replyWith({});
    EXPECT_TRUE(awaitTask(repository().connectMaterial(set)));
    // Two groups were requested, yet they end up as one saved entry.
    EXPECT_EQ(controller->library().studyLinks.size(), 1u);
}

TEST_F(ConnectionsFixture, keepsAtMost200SavedConnectionsDroppingTheOldest)
{
    signIn();
    Object &links = controller->libraryForTests().studyLinks;
    // Seconds run down from 99 to 00 twice, so a higher key number does not mean a newer entry: k0
    // gets 99, k99 gets 00, k100 gets 99 again.
    for (int i = 0; i < 200; ++i)
        links[QStringLiteral("k%1").arg(i).toStdString()] =
            Object{{"createdAt", json::val(QStringLiteral("2025-01-01T10:00:%1").arg(99 - i % 100, 2, 10, QLatin1Char('0')))}};
    // Makes k150 the single oldest entry, in place of the tie between k99 and k199 at 00.
    links["k150"].as_object()["createdAt"] = "2024-12-31T00:00:00";
    const Array sources = addPages(3);
    connectReply = replyWith({});
    ASSERT_TRUE(awaitTask(repository().connectMaterial(quizSet(sources))));
    // The 200 seeded entries plus the new one make 201, so exactly one has to go. The reference
    // points into the library itself and sees the change.
    EXPECT_EQ(links.size(), 200u);
    EXPECT_FALSE(links.contains("k150"));
    EXPECT_TRUE(links.contains(repository()._linksKey(source(), sources).toStdString()));
}
