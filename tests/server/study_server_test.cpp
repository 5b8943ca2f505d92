// velora-server's study routes over TLS, called through the application's own
// account service: who gets material, page images read with Tesseract, the
// model endpoint (a scripted peer on loopback) and a flood of preparations.
#include "account_service.h"
#include "server/study_fixtures.h"
#include "study/study_validation.h"

#include "core/errors.h"
#include "support/images.h"
#include "support/load_client.h"
#include "support/scripted_model.h"
#include "support/study_server.h"
#include "support/test_env.h"
#include "support/tls_peer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QSslConfiguration>
#include <QSslSocket>

#include "study_ask.h"
#include "study_grade.h"

#include <gtest/gtest.h>

namespace {

// Shared by the accounts these tests create, so registration and login use the same value.
const QString kPassword = QStringLiteral("long-password-1");

// Registers an account and signs it in before returning, so the service handed back can send study
// requests and answer idOf(). The tests create "owner" first and then use it to authorize others
// without authorizing it beforehand, so the order of the person() calls on a fresh server matters.
std::unique_ptr<AccountService> person(StudyServer &server, const QString &name)
{
    // Registration has to finish before login, so the two tasks are awaited one after the other on
    // the same service, which then holds the session and its token.
    auto service = accountServiceFor(server);
    awaitTask(service->registerAccount(name, name, kPassword, true));
    awaitTask(service->login(name, kPassword));
    return service;
}

// Reads the id that authorize() needs from the signed-in user. The user is dereferenced without a
// check, so the service must be signed in when this is called.
QString idOf(AccountService &service) { return json::qstr(service.user()->at("id").get_string()); }

// The reply's bundle as the client takes it: validated against the part sent.
json::Object validated(const json::Object &reply, const QString &text)
{
    // A copy, so validation works on its own bundle and the reply stays as received. Tests then
    // compare the item counts of the two to show that validation dropped nothing the server sent.
    json::Object bundle = reply.at("result").as_object();
    json::Object source;
    // The source carries just an id and the page text. When the text is empty, as for a page sent
    // as an image, the evidence can only be backed by what the bundle itself brings, such as its
    // recognized text.
    source["id"] = "page-1";
    source["text"] = json::val(text);
    study_validation::validateBundle(bundle, source);
    return bundle;
}

// Counts the items of one activity. A missing activity raises an exception in at() instead of
// counting as zero, so an incomplete bundle cannot pass for an empty one.
size_t items(const json::Object &bundle, const char *activity)
{
    return bundle.at(activity).at("items").get_array().size();
}

// Turns a refused call into a string that can be compared. Success gives an empty string, so a
// call that wrongly goes through fails a comparison with an expected message. Exceptions other
// than core::Error are not caught and fail the test directly.
QString failure(QCoro::Task<json::Object> task)
{
    try {
        // The task is move-only and was taken by value, so it is handed on with a move.
        awaitTask(std::move(task));
        return {};
    } catch (const core::Error &e) {
        return e.message();
    }
}

// Calls of one user that wait on a model that answers nothing for a minute,
// sent from another loopback address; returns once the model has two.
std::unique_ptr<load_client::Swarm> waitingOnSilentModel(StudyServer &server, scripted_model::ScriptedModel &model,
                                                         const QByteArray &path, const QByteArray &body,
                                                         AccountService &caller, int calls, int silenceMs = 60'000)
{
    // Forty replies are more than the two or six calls the tests start here, so the script does
    // not run dry while they wait. The body "{}" holds no completion, so even when it is delivered
    // the server has nothing to use from it.
    for (int i = 0; i < 40; ++i)
        model.script.push_back({200, "{}", {}, silenceMs});
    // The swarm is returned to the caller, which keeps it alive while it makes its own calls and
    // settles it later to collect the outcomes.
    auto swarm = std::make_unique<load_client::Swarm>(server.port(), tls_peer::testCertificate().certPath, 2);
    std::vector<load_client::Job> hung;
    // The jobs carry the same path, body and token, so they count against one user's share. The
    // token is read here, which means the caller must already be signed in.
    for (int i = 0; i < calls; ++i)
        hung.push_back({QStringLiteral("127.0.0.2"), true, load_client::request("POST", path, body, caller.token()->toUtf8())});
    // This does not wait for the answers: callers look at the outcomes while the calls are still
    // pending and use settle() to wait for them.
    swarm->run(hung, calls);
    // Two requests at the model prove that the calls are really held there and not still on their
    // way. The server therefore has to allow this user at least two model calls at once. EXPECT is
    // used because ASSERT cannot return from a function that has a return value.
    EXPECT_TRUE(test_env::waitUntil([&] { return model.endpoint.requests().size() >= 2; }, 20'000));
    return swarm;
}

} // namespace

// Covers the account states side by side on one server: the owner, an authorized user, one still
// pending, one revoked and one signed out. No model is configured here, so the material comes from
// the offline generator.
TEST(StudyServer, ApprovedUsersGetValidatedMaterialAndOthersAreRefused)
{
    StudyServer server;
    auto owner = person(server, QStringLiteral("owner"));
    auto ana = person(server, QStringLiteral("ana"));
    auto ben = person(server, QStringLiteral("ben"));
    auto cid = person(server, QStringLiteral("cid"));
    awaitTask(owner->authorize(idOf(*ana), true));
    // Authorized first and revoked on the next line, so that cid is refused as revoked. Without
    // the first step the account would be in the same state as ben, who was never authorized and
    // gets the pending message.
    awaitTask(owner->authorize(idOf(*cid), true));
    awaitTask(owner->authorize(idOf(*cid), false));
    // Signed in and then out again, so the service object still exists but its session has ended.
    auto gone = person(server, QStringLiteral("dora"));
    awaitTask(gone->logout());

    const QString text = study_fixtures::course(QStringLiteral("biologia_celular.txt")).text;
    for (AccountService *approved : {owner.get(), ana.get()}) {
        const json::Object reply = awaitTask(approved->request(QStringLiteral("/study/page"), study_fixtures::pageBody(text)));
        // The tag names who produced the material; this one stands for the offline generator in
        // all of these tests.
        EXPECT_EQ(reply.at("model"), json::Value("velora-extractive-1"));
        const json::Object bundle = validated(reply, text);
        for (const study_validation::Activity &a : study_validation::activities) {
            // Equal counts before and after validation mean the client would keep everything the
            // server sent. The minimum on the next line keeps an empty bundle from passing, since
            // zero equals zero.
            EXPECT_EQ(items(bundle, a.key), items(reply.at("result").as_object(), a.key)) << a.key;
            EXPECT_GE(items(bundle, a.key), 3u) << a.key;
        }
    }
    // Two pages that state the same relation in different words and share both concepts, which
    // gives the connect route something to link.
    const json::Object connect = json::parse(
        R"({"title":"Libro","language":"es","sources":[{"id":"p1","title":"A","text":"La mitocondria produce ATP para la célula entera."},{"id":"p2","title":"B","text":"La célula usa el ATP que produce la mitocondria."}],"concepts":[{"label":"Mitocondria","pages":["p1","p2"]},{"label":"ATP","pages":["p1","p2"]}],"batch":"link-1"})")
                                     .as_object();
    const json::Object linked = awaitTask(ana->request(QStringLiteral("/study/connect"), connect));
    EXPECT_FALSE(linked.at("result").at("links").get_array().empty());

    // The refusals are compared word for word, because pending and revoked accounts must be told
    // different things.
    EXPECT_EQ(failure(ben->request(QStringLiteral("/study/page"), study_fixtures::pageBody(text))),
              QStringLiteral("Tu cuenta está pendiente de autorización del administrador."));
    EXPECT_EQ(failure(cid->request(QStringLiteral("/study/connect"), connect)),
              QStringLiteral("El administrador revocó tu acceso a Estudio."));
    // For the ended session it is enough that the call fails with some message; its wording is
    // left open.
    EXPECT_FALSE(failure(gone->request(QStringLiteral("/study/page"), study_fixtures::pageBody(text))).isEmpty());
    // Nothing of the page's text reaches the log.
    for (const QString &line : server.log())
        EXPECT_FALSE(line.contains(QStringLiteral("fosfolípidos"))) << line.toStdString();
}

// Sends a picture with no text, so whatever the items quote must have come from recognition. The
// checks go from the recognized words to the items and then to a page with nothing on it.
TEST(StudyServer, ReadsPrintedWordsFromAPageImageAndItemsQuoteThem)
{
    StudyServer server;
    auto owner = person(server, QStringLiteral("owner"));
    const QImage printed = study_fixtures::printedPage(study_fixtures::printedSpanish());
    // The first argument, the page text, is left empty on purpose: the image is the sole source of
    // words.
    const json::Object reply = awaitTask(owner->request(QStringLiteral("/study/page"), study_fixtures::pageBody({}, QStringLiteral("es"), printed)));
    const json::Object &result = reply.at("result").as_object();
    const QString visual = json::qstr(result.at("_visualText").get_string());
    // Folding removes accents and case, which is why the expected words below are written plain,
    // as in "fotosintesis". A misread accent then does not fail the test.
    const QString folded = text_analysis::fold(visual);
    for (const char *word : {"fotosintesis", "cloroplasto", "clorofila", "energia luminosa"})
        EXPECT_TRUE(folded.contains(QString::fromLatin1(word))) << word << " in " << visual.toStdString();
    // Only the beginning is compared, so whatever follows the engine's name may differ between
    // machines.
    EXPECT_TRUE(json::qstr(result.at("_visualModel").get_string()).startsWith(QStringLiteral("Tesseract")));
    // Validated against empty text: the items have to survive on the recognized text that the
    // bundle carries.
    const json::Object bundle = validated(reply, {});
    EXPECT_GE(items(bundle, "summary"), 2u);
    EXPECT_EQ(items(bundle, "summary"), items(result, "summary"));
    // Each summary quote must occur in the recognized text. Both sides are normalized first, so
    // differences that normalization removes, rather than differences in wording, are tolerated.
    for (const json::Value &item : bundle.at("summary").at("items").get_array())
        EXPECT_TRUE(study_validation::normalizeEvidence(visual).contains(
            study_validation::normalizeEvidence(json::qstr(item.at("evidence").get_string()))));

    // A plain white image is still a valid request. The expected outcome is an ordinary reply with
    // a notice in place of the text and no items, not an error.
    const json::Object blank = awaitTask(owner->request(
        QStringLiteral("/study/page"), study_fixtures::pageBody({}, QStringLiteral("es"), QImage::fromData(test_images::solidPng(QSize(800, 1000), Qt::white))))).at("result").as_object();
    EXPECT_EQ(blank.at("_visualText"), json::Value("No se reconoció texto en la imagen de esta página."));
    for (const study_validation::Activity &a : study_validation::activities)
        EXPECT_EQ(items(blank, a.key), 0u) << a.key;
}

using scripted_model::completion;
using scripted_model::ScriptedModel;

// Runs one page through a series of model replies, from partly usable to broken, late or
// oversized. In each case the user must still get a bundle that validates in full, and the model
// tag tells whether the model, the offline generator or both supplied it.
TEST(StudyServer, ModelRepliesAreRebuiltItemByItemAndFailuresFallBackOffline)
{
    const QString text = study_fixtures::course(QStringLiteral("biologia_celular.txt")).text;
    // Used as evidence in the scripted replies, so it has to be a sentence of the course text;
    // items quoting it can be kept, while items quoting anything else are dropped.
    const QString quote = QStringLiteral("La mitocondria es el orgánulo donde ocurre la respiración celular.");
    // A reply that is only partly usable. The item about Marte quotes a sentence that is not on
    // the page, the course code is logistics, and the first quiz question has a single option. The
    // cards list is empty, so that activity has to be filled offline, which is why the expected
    // tag names both sources.
    const QString good = QStringLiteral(R"({
        "summary": [
            {"heading": "Mitocondria", "body": "Donde ocurre la respiración celular.", "evidence": "%1", "keyPoints": ["ATP", 4], "year": 2020},
            {"heading": "Inventado", "body": "Nada de esto está en la página.", "evidence": "La mitocondria fue descubierta en Marte."},
            {"heading": "Código", "question": "¿Cuál es el código del curso?", "body": "BIO-101", "evidence": "%1"}
        ],
        "quiz": [
            {"question": "¿Dónde ocurre la respiración celular?", "options": [{"id": "a", "text": "Mitocondria"}], "correctOptionId": "a", "evidence": "%1"},
            {"question": "¿Qué orgánulo hace la respiración celular?", "options": [{"id": "a", "text": "Mitocondria"}, {"id": "b", "text": "Ribosoma"}, {"id": "c", "text": "Núcleo"}, {"id": "d", "text": "Cloroplasto"}], "correctOptionId": "a", "evidence": "%1"}
        ],
        "cards": [],
        "mindMap": [{"heading": "Mitocondria", "body": 12, "keyPoints": "ATP", "evidence": "%1"}]
    })").arg(quote);
    // Has a usable item in each of the four activities, so nothing needs filling offline and the
    // tag is "test-model" alone. The late and oversized cases send it too, which shows they are
    // turned down for time and size and not for content.
    const QString complete = QStringLiteral(R"({"summary": [{"heading": "Mitocondria", "body": "Respiración.", "evidence": "%1"}],
        "quiz": [{"question": "¿Dónde?", "options": [{"id": "a", "text": "Mitocondria"}, {"id": "b", "text": "Núcleo"}, {"id": "c", "text": "Ribosoma"}, {"id": "d", "text": "Lisosoma"}], "correctOptionId": "a", "evidence": "%1"}],
        "cards": [{"question": "¿Qué es la mitocondria?", "answer": "El orgánulo de la respiración celular.", "evidence": "%1"}],
        "mindMap": [{"heading": "Mitocondria", "body": "Respiración celular.", "evidence": "%1"}]})").arg(quote);

    // Declared before the server, which needs the endpoint's arguments at start, and so also
    // destroyed after it.
    ScriptedModel model;
    std::vector<tls_peer::Reply> &script = model.script;
    tls_peer::ScriptedPeer &endpoint = model.endpoint;
    const QString keyFile = test_env::freshDir(QStringLiteral("model-key")) + QStringLiteral("/key");
    {
        // The block closes the file before the server starts, so the key is on disk by the time it
        // is read.
        QFile file(keyFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The file ends with a newline, but the header expected further down does not: the server
        // has to strip it, since a line break cannot be part of a header value.
        file.write("sk-test-secret-key\n");
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    // The limit of 1500 ms is what the slow case plays against: its reply is complete but comes
    // after 4000 ms.
    StudyServer server({{}, true,
                        model.arguments() + QStringList{QStringLiteral("--model-key-file"), keyFile,
                                                        QStringLiteral("--model-time-limit"), QStringLiteral("1500")}});
    auto owner = person(server, QStringLiteral("owner"));

    // The last column is the expected tag. The redirect points back at the same endpoint, so
    // following it would show up as a second request. The large reply puts 20 MiB of spaces in
    // front of content that would otherwise be usable.
    const struct {
        const char *name;
        tls_peer::Reply reply;
        const char *model;
    } cases[] = {
        {"wrong types, foreign quotes, a one-option quiz, logistics and no cards", {200, completion(good), {}, 0},
         "test-model, velora-extractive-1"},
        {"fenced JSON", {200, completion(QStringLiteral("```json\n") + complete + QStringLiteral("\n```")), {}, 0}, "test-model"},
        {"not JSON", {200, completion(QStringLiteral("Lo siento, no puedo.")), {}, 0}, "velora-extractive-1"},
        {"a reply that is not JSON at all", {200, "<html>oops</html>", {}, 0}, "velora-extractive-1"},
        {"a server error", {500, R"({"error":"boom"})", {}, 0}, "velora-extractive-1"},
        {"a redirect", {302, "{}", {{"location", endpoint.baseUrl(QStringLiteral("/elsewhere")).toUtf8()}}, 0}, "velora-extractive-1"},
        // Complete but later than the time limit: the offline material is sent.
        {"a slow reply", {200, completion(complete), {}, 4000}, "velora-extractive-1"},
        {"a 20 MiB reply", {200, completion(QString(20 * 1024 * 1024, u' ') + complete), {}, 0}, "velora-extractive-1"},
    };
    for (const auto &c : cases) {
        script = {c.reply};
        // The endpoint keeps the requests of earlier cases, so each case compares against the
        // count from just before its own call.
        const int asked = int(endpoint.requests().size());
        const json::Object reply = awaitTask(owner->request(QStringLiteral("/study/page"), study_fixtures::pageBody(text)));
        EXPECT_EQ(int(endpoint.requests().size()), asked + 1) << c.name << ": one call, no redirect followed";
        EXPECT_EQ(reply.at("model"), json::Value(c.model)) << c.name;
        const json::Object bundle = validated(reply, text);
        for (const study_validation::Activity &a : study_validation::activities) {
            EXPECT_EQ(items(bundle, a.key), items(reply.at("result").as_object(), a.key)) << c.name << " " << a.key;
            // Holds for the failing cases too: a model that gives nothing usable must not leave an
            // activity empty.
            EXPECT_GE(items(bundle, a.key), 1u) << c.name << " " << a.key;
        }
        // The texts of the four activities are joined, so a dropped item would be noticed wherever
        // it turned up, not just in the summary it was written for.
        const QString all = study_fixtures::itemTexts(bundle, {"summary", "quiz", "cards", "mindMap"});
        EXPECT_FALSE(all.contains(QStringLiteral("código del curso"))) << c.name;
        EXPECT_FALSE(all.contains(QStringLiteral("Marte"))) << c.name;
    }

    // Looked up after the loop, when no more calls are made, so the reference stays valid.
    const tls_peer::Request &first = endpoint.requests().front();
    EXPECT_EQ(first.header("authorization"), QByteArray("Bearer sk-test-secret-key"));
    const json::Object sent = json::parse(first.body).as_object();
    EXPECT_EQ(sent.at("model"), json::Value("test-model"));
    for (const QString &line : server.log()) {
        // The key travels to the model in a header and must not show up in the server's log, not
        // even by its first letters.
        EXPECT_FALSE(line.contains(QStringLiteral("sk-test"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("fosfolípidos"))) << line.toStdString();
    }
}

// The tool calls against a scripted model endpoint: what the model says goes
// out only where the text sent backs it; with nothing left, the offline answer.
TEST(StudyServer, ToolCallsKeepOnlyWhatTheModelQuotesFromWhatWasSent)
{
    ScriptedModel model;
    StudyServer server({{}, true, model.arguments()});
    auto owner = person(server, QStringLiteral("owner"));

    // The first part ends with an exam date, a true sentence of the text that is nevertheless
    // logistics and must not become a term. The second part is there so that a quote can be
    // attributed to the wrong one.
    const json::Object glossaryBody = json::parse(R"({"sources": [
        {"id": "p1", "title": "Bio › 1", "text": "La mitocondria es el orgánulo de la respiración celular. El parcial es el 5 de mayo."},
        {"id": "p2", "title": "Bio › 2", "text": "El ribosoma es el complejo que fabrica proteínas."}], "language": "es"})").as_object();
    // Of six terms only "Mitocondria" passes every check. "Ribosoma" quotes a real sentence but
    // names p1, while the sentence is in p2. "Citoplasma" quotes the same sentence under p9, which
    // was not sent. A quote therefore has to be found in the very part it names.
    const QString glossaryWritten = QStringLiteral(R"({"terms": [
        {"term": "Mitocondria", "definition": "Orgánulo de la respiración.", "sourceId": "p1", "evidence": "La mitocondria es el orgánulo de la respiración celular."},
        {"term": "Ribosoma", "definition": "Fabrica proteínas.", "sourceId": "p1", "evidence": "El ribosoma es el complejo que fabrica proteínas."},
        {"term": "Núcleo", "definition": "Guarda el ADN.", "sourceId": "p2", "evidence": "El núcleo guarda el ADN."},
        {"term": "Citoplasma", "definition": "Medio interno.", "sourceId": "p9", "evidence": "El ribosoma es el complejo que fabrica proteínas."},
        {"term": "Parcial", "definition": "El 5 de mayo.", "sourceId": "p1", "evidence": "El parcial es el 5 de mayo."},
        {"term": 7, "definition": "x", "sourceId": "p2", "evidence": "El ribosoma es el complejo que fabrica proteínas."}]})");
    // Path and body are part of the row, so a case for another tool route can be added without
    // touching the loop.
    const struct {
        const char *name;
        QString path;
        json::Object body;
        QString written;
        const char *model;
        QByteArray result; // the reply's "result"
    } cases[] = {
        {"a glossary: another part's quote, an invented one, an unsent part, logistics and a number dropped",
         QStringLiteral("/study/glossary"), glossaryBody, glossaryWritten, "test-model",
         R"({"notice":"","terms":[{"term":"Mitocondria","definition":"Orgánulo de la respiración.","sourceId":"p1","evidence":"La mitocondria es el orgánulo de la respiración celular."}]})"},
        {"a glossary with nothing usable", QStringLiteral("/study/glossary"), glossaryBody,
         QStringLiteral(R"({"terms": [{"term": "Núcleo", "definition": "x", "sourceId": "p2", "evidence": "Inventado."}]})"),
         "velora-extractive-1",
         R"({"notice":"","terms":[{"term":"Mitocondria","definition":"El orgánulo de la respiración celular.","sourceId":"p1","evidence":"La mitocondria es el orgánulo de la respiración celular."},{"term":"Ribosoma","definition":"El complejo que fabrica proteínas.","sourceId":"p2","evidence":"El ribosoma es el complejo que fabrica proteínas."}]})"},
    };
    for (const auto &c : cases) {
        // Replaces the script, so a reply left from one case cannot answer the next.
        model.script = {{200, completion(c.written), {}, 0}};
        const json::Object reply = awaitTask(owner->request(c.path, c.body));
        EXPECT_EQ(reply.at("model"), json::Value(c.model)) << c.name;
        // Both sides are compared as parsed JSON, so spacing and key order do not matter, but an
        // extra or missing term does. The second case also shows that the offline glossary leaves
        // the exam sentence out.
        EXPECT_EQ(reply.at("result"), json::parse(c.result)) << c.name;
    }
    // The first request belongs to the first case; its second message carries the parts that were
    // sent.
    const json::Object sent = json::parse(model.endpoint.requests().front().body).as_object();
    const QString prompt = json::qstr(sent.at("messages").at(1).at("content").get_string());
    EXPECT_TRUE(prompt.contains(QStringLiteral("\"id\":\"p2\""))) << "every part goes with its id";
}

// Grades and answers from a scripted model endpoint: only what it may say
// goes out; an answer it leaves without a usable grade is graded offline, and
// an answer left without a citation is not "found".
TEST(StudyServer, ModelGradesAndAnswersFallBackWhereTheyCannotBeUsed)
{
    ScriptedModel model;
    StudyServer server({{}, true, model.arguments()});
    auto owner = person(server, QStringLiteral("owner"));

    const json::Object gradeBody = json::parse(R"({"answers": [
        {"id": "q0", "question": "¿Qué es la mitocondria?", "reference": "El orgánulo donde ocurre la respiración celular.", "studentAnswer": "Donde se respira."},
        {"id": "q1", "question": "¿Qué es el ATP?", "reference": "La molécula que almacena energía química.", "studentAnswer": "Una molécula que guarda energía química."},
        {"id": "q2", "question": "¿Qué es el ribosoma?", "reference": "El complejo que sintetiza proteínas.", "studentAnswer": "Un azúcar."}],
        "language": "es"})").as_object();
    // Only q0 is usable, and even there the number in "missing" is dropped. The verdict of q1 is
    // not one of the known ones, the feedback of q2 is not text, and q7 was never asked about. The
    // reply must hold q0 from the model and q1 and q2 from the offline grader, hence the double
    // tag.
    model.script = {{200, completion(QStringLiteral(R"({"results": [
        {"id": "q0", "verdict": "partial", "feedback": "Falta el orgánulo.", "missing": ["El orgánulo", 4]},
        {"id": "q1", "verdict": "great", "feedback": "Bien."},
        {"id": "q7", "verdict": "correct", "feedback": "Bien."},
        {"id": "q2", "verdict": "incorrect", "feedback": 3}]})")), {}, 0}};
    const json::Object graded = awaitTask(owner->request(QStringLiteral("/study/grade"), gradeBody));
    EXPECT_EQ(graded.at("model"), json::Value("test-model, velora-extractive-1"));
    const json::Array &results = graded.at("result").at("results").get_array();
    // Stops here on a wrong size, because the checks below index into the array. Three results
    // also mean that q7 added none.
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0], json::parse(R"({"id":"q0","verdict":"partial","feedback":"Falta el orgánulo.","missing":["El orgánulo"]})"));
    // A verdict outside the three and feedback that is not text: the offline grade.
    std::vector<study_grade::Answer> answers;
    // The same answers are given to the offline grader directly, so the expected grades follow its
    // behaviour instead of being written out here.
    for (const json::Value &a : gradeBody.at("answers").get_array())
        answers.push_back({json::qstr(a.at("id").get_string()), json::qstr(a.at("question").get_string()),
                           json::qstr(a.at("reference").get_string()), json::qstr(a.at("studentAnswer").get_string())});
    const json::Array offline = study_grade::grade(answers, QStringLiteral("es")).at("results").get_array();
    // Compared by position: results come back in the order the answers were sent, whatever order
    // the model used.
    EXPECT_EQ(results[1], offline[1]);
    EXPECT_EQ(results[2], offline[2]);

    const json::Object askBody = json::parse(R"({"question": "¿Qué produce la mitocondria?", "sources": [
        {"id": "p1", "title": "Bio › 1", "text": "La mitocondria produce ATP.\nEl ATP almacena energía."},
        {"id": "p2", "title": "Bio › 2", "text": "El ribosoma fabrica proteínas."}], "language": "es"})").as_object();
    // An answer not grounded in the pages is never shown: the offline one,
    // which quotes them, goes instead.
    std::vector<study_ask::Source> askSources;
    for (const json::Value &s : askBody.at("sources").get_array())
        askSources.push_back({json::qstr(s.at("id").get_string()), json::qstr(s.at("title").get_string()),
                              json::qstr(s.at("text").get_string())});
    // Written out as bytes so that it fits the same column as the literal results; the loop parses
    // both the same way.
    const QByteArray offlineAnswer = json::writeBytes(
        study_ask::answer(QStringLiteral("¿Qué produce la mitocondria?"), askSources, text_analysis::Language::Spanish));
    // In the last case the citation is genuine but the answer speaks of glucose and starch, which
    // the cited page does not mention. The citation is kept and its text becomes the answer, so
    // the tag still names the model.
    const struct {
        const char *name;
        QString written;
        const char *model;
        QByteArray result;
    } cases[] = {
        {"an invented quote and an unsent page dropped", QStringLiteral(R"({"found": true, "answer": "Produce ATP.", "citations": [
            {"sourceId": "p1", "text": "La mitocondria produce ATP."},
            {"sourceId": "p2", "text": "La mitocondria produce glucosa."},
            {"sourceId": "p9", "text": "La mitocondria produce ATP."}]})"),
         "test-model",
         R"({"found":true,"answer":"Produce ATP.","citations":[{"sourceId":"p1","text":"La mitocondria produce ATP."}]})"},
        {"no citation left: the offline answer", QStringLiteral(R"({"found": true, "answer": "Produce glucosa.", "citations": [
            {"sourceId": "p2", "text": "La mitocondria produce glucosa."}]})"),
         "velora-extractive-1", offlineAnswer},
        {"words of its own: the quotes answer", QStringLiteral(R"({"found": true, "answer": "Produce glucosa y almidón en el núcleo.",
            "citations": [{"sourceId": "p1", "text": "La mitocondria produce ATP."}]})"),
         "test-model",
         R"({"found":true,"answer":"La mitocondria produce ATP.","citations":[{"sourceId":"p1","text":"La mitocondria produce ATP."}]})"},
    };
    for (const auto &c : cases) {
        model.script = {{200, completion(c.written), {}, 0}};
        const json::Object reply = awaitTask(owner->request(QStringLiteral("/study/ask"), askBody));
        EXPECT_EQ(reply.at("model"), json::Value(c.model)) << c.name;
        EXPECT_EQ(reply.at("result"), json::parse(c.result)) << c.name;
    }
}

// Floods a server that has two study threads with page preparations and then creates an account
// and signs in, which must work while that load is running.
TEST(StudyServer, SignInsGoThroughWhileManyPreparationsRun)
{
    StudyServer server({{}, true, {QStringLiteral("--study-threads"), QStringLiteral("2")}});
    auto owner = person(server, QStringLiteral("owner"));
    std::vector<QByteArray> tokens;
    std::vector<std::unique_ptr<AccountService>> people;
    for (int i = 0; i < 8; ++i) {
        people.push_back(person(server, QStringLiteral("user%1").arg(i)));
        // Without authorization the flood would be refused at once and would put no load on the
        // study threads.
        awaitTask(owner->authorize(idOf(*people.back()), true));
        tokens.push_back(people.back()->token()->toUtf8());
    }
    // A long page, so that each preparation takes real work; it is serialized once and shared by
    // the jobs.
    const QByteArray body = json::writeBytes(study_fixtures::pageBody(study_fixtures::longPart(18'000)));
    std::vector<load_client::Job> flood;
    for (int round = 0; round < 4; ++round)
        for (size_t i = 0; i < tokens.size(); ++i)
            flood.push_back({QStringLiteral("127.0.0.%1").arg(2 + i), true,
                             load_client::request("POST", "/study/page", body, tokens[i])});
    load_client::Swarm swarm(server.port(), tls_peer::testCertificate().certPath, 4);
    // 32 is the full number of jobs, four for each user, so users go beyond their two places.
    swarm.run(flood, 32);

    // Done between starting the flood and settling it, so the registration and login meet the
    // server under load.
    auto late = accountServiceFor(server);
    awaitTask(late->registerAccount(QStringLiteral("late"), QStringLiteral("Late"), kPassword, true));
    awaitTask(late->login(QStringLiteral("late"), kPassword));
    EXPECT_TRUE(late->token().has_value());

    // The outcomes are read only after the calls have ended, since a pending one still has no
    // status.
    ASSERT_TRUE(swarm.settle(120'000));
    int served = 0;
    for (const load_client::Outcome &o : swarm.outcomes()) {
        // A refusal with 503 is a proper answer for calls beyond a user's places; other statuses
        // are not accepted.
        EXPECT_TRUE(o.status == 200 || o.status == 503) << o.status << " " << o.body.left(200).toStdString();
        served += o.status == 200;
    }
    // Eight users with two places each give 16 calls that must be served, however many of the rest
    // are refused.
    EXPECT_GE(served, 16) << "each user's two places were served";
}

// A client that ends its connection normally (the TLS goodbye and a FIN, not
// a reset) gives its call up: the call stops and its place is free again.
TEST(StudyServer, AClosedConnectionEndsItsCallAndFreesItsPlace)
{
    ScriptedModel model;
    // One model place per user and a two-minute limit: if the close were not noticed, the first
    // call would keep the place for the whole 120 seconds.
    StudyServer server({{}, true,
                        model.arguments() + QStringList{QStringLiteral("--model-calls-per-user"), QStringLiteral("1"),
                                                        QStringLiteral("--model-time-limit"), QStringLiteral("120000")}});
    auto owner = person(server, QStringLiteral("owner"));
    const json::Object ask = json::parse(R"({"question": "¿Qué produce la mitocondria?", "sources": [
        {"id": "p1", "title": "Bio", "text": "La mitocondria produce ATP."}], "language": "es"})").as_object();
    const QString answer = QStringLiteral(R"({"found": true, "answer": "Produce ATP.", "citations": [
        {"sourceId": "p1", "text": "La mitocondria produce ATP."}]})");
    // The model would keep the first call past the server's two minutes, and
    // answers the next at once.
    model.script = {{200, completion(answer), {}, 600'000}, {200, completion(answer), {}, 0}};
    // A bare socket, because the test has to decide itself when the connection ends.
    QSslSocket client;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // The test server's certificate is given as a CA, otherwise the handshake would fail on
    // verification.
    tls.setCaCertificates({server.certificate()});
    client.setSslConfiguration(tls);
    client.connectToHostEncrypted(QStringLiteral("127.0.0.1"), server.port());
    ASSERT_TRUE(client.waitForEncrypted(5000));
    client.write(load_client::request("POST", "/study/ask", json::writeBytes(ask), owner->token()->toUtf8()));
    // The close must come after the call has reached the model. Closing earlier would not show
    // that a place already taken is given back.
    ASSERT_TRUE(test_env::waitUntil([&] { return model.endpoint.requests().size() == 1; }, 20'000));
    // Closes in an orderly way, after pending data is written; abort() would drop the connection
    // instead.
    client.disconnectFromHost();
    // Until the user's one place for model calls is free again, calls go
    // without the model; once the close has freed it, one gets the model's
    // answer (the first call alone would hold it for two minutes).
    QElapsedTimer clock;
    clock.start();
    json::Value tag;
    // The loop gives up after 60 seconds, half of the model time limit, so success cannot come
    // from the first call simply timing out.
    while (tag != json::Value("test-model") && clock.elapsed() < 60'000)
        tag = awaitTask(owner->request(QStringLiteral("/study/ask"), ask)).at("model");
    EXPECT_EQ(tag, json::Value("test-model")) << "after " << clock.elapsed() << " ms";
    // One request from the closed call and one from the call that got the answer. The tries in
    // between were answered without reaching the model.
    EXPECT_EQ(model.endpoint.requests().size(), 2);
}

// Math calls wait for the model on its lane, not on a study thread: while
// one user's checks wait on a silent model, filling both study threads'
// worth of calls, another user's check is answered by the engine.
TEST(StudyServer, MathCallsWaitingOnASilentModelHoldNoStudyThread)
{
    ScriptedModel model;
    // The model is silent until the test lets it answer, and the server
    // waits for it longer than the test takes.
    StudyServer server({{}, true,
                        model.arguments() + QStringList{QStringLiteral("--model-time-limit"), QStringLiteral("120000"),
                                                        QStringLiteral("--model-calls"), QStringLiteral("2"),
                                                        QStringLiteral("--study-threads"), QStringLiteral("2")}});
    auto owner = person(server, QStringLiteral("owner"));
    auto other = person(server, QStringLiteral("other"));
    awaitTask(owner->authorize(idOf(*other), true));
    // Correct work for the statement, so the engine can reach the verdict "correct" without a
    // model.
    const QByteArray check =
        R"({"statement": "Resuelve $3x - 5 = 10$.", "reference": "3x = 15\nx = 5", "work": "3x = 15\nx = 5", "language": "es"})";
    bool answer = false;
    // The endpoint holds its answers until the flag is set, so the test decides when the silence
    // ends and does not depend on a fixed delay.
    model.endpoint.holdAnswersUntil([&answer] { return answer; });
    // Two calls fill both places on the model lane and would also fill both study threads if they
    // waited there. The scripted delay is 0 because the flag already holds the answers back.
    const auto swarm = waitingOnSilentModel(server, model, "/study/math/check", check, *owner, 2, 0);
    // It waits a second for a place on the model lane, then goes without it;
    // the owner's checks have not been answered meanwhile.
    const json::Object answered = awaitTask(other->request(QStringLiteral("/study/math/check"), json::parse(check).as_object()));
    // Status 0 means the call has not been answered yet. It proves that the other user's check was
    // answered during the wait and not after it.
    for (const load_client::Outcome &o : swarm->outcomes())
        EXPECT_EQ(o.status, 0) << "an owner's check ended before the other user's: " << o.body.left(200).toStdString();
    EXPECT_EQ(answered.at("model"), json::Value("velora-extractive-1"));
    EXPECT_EQ(answered.at("result").at("verdict"), json::Value("correct"));
    EXPECT_EQ(model.endpoint.requests().size(), 2) << "the other user's call found no place on the model lane";

    // The model answers nothing usable: the waiting checks end with the engine's answer.
    answer = true;
    // The released replies are "{}", which the server cannot use, so status 200 below shows that
    // the waiting calls end normally without the model.
    ASSERT_TRUE(swarm->settle(120'000));
    for (const load_client::Outcome &o : swarm->outcomes())
        EXPECT_EQ(o.status, 200) << o.body.left(200).toStdString();
}

// A user whose math share is full is refused from the request's head alone:
// the large body of a further math call is never waited for.
TEST(StudyServer, AMathCallOverTheUsersShareIsRefusedBeforeItsBody)
{
    ScriptedModel model;
    // A share of one, so a single held check is enough to fill it.
    StudyServer server({{}, true, model.arguments() + QStringList{QStringLiteral("--math-calls-per-user"), QStringLiteral("1")}});
    auto owner = person(server, QStringLiteral("owner"));
    // One check holds the user's only math place while the model takes its time.
    model.script = {{200, completion(QStringLiteral("{}")), {}, 30'000}};
    // Not awaited: a QCoro task starts running when it is created, so the check is in flight while
    // the test goes on.
    QCoro::Task<json::Object> held = owner->request(QStringLiteral("/study/math/check"),
        json::parse(R"({"statement": "Resuelve $3x - 5 = 10$.", "reference": "", "work": "3x = 15", "language": "es"})").as_object());
    // Once the model has the request, the check surely holds its place; further calls sent before
    // that might still find it free.
    ASSERT_TRUE(test_env::waitUntil([&] { return model.endpoint.requests().size() == 1; }, 20'000));

    const qsizetype bodySize = 200'000; // within every math route's limit
    for (const char *path : {"/study/math/transcribe", "/study/math/check", "/study/math/explain", "/study/math/practice"}) {
        // Names the route in failure messages, as the same checks run for all four.
        SCOPED_TRACE(path);
        // The request is built with its full body of 200,000 spaces and then loses exactly that
        // many bytes from the end. What remains is a head announcing a body that is never sent.
        QByteArray head = load_client::request("POST", path, QByteArray(bodySize, ' '), owner->token()->toUtf8());
        head.chop(bodySize);
        QSslSocket client;
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates({server.certificate()});
        client.setSslConfiguration(tls);
        client.connectToHostEncrypted(QStringLiteral("127.0.0.1"), server.port());
        ASSERT_TRUE(client.waitForEncrypted(5000));
        client.write(head);
        QByteArray reply;
        QElapsedTimer clock;
        clock.start();
        // A server that waited for the body would stay silent here, so the loop ends after 10
        // seconds at the latest. The searched text stops before the accented letter, which keeps
        // the byte comparison plain ASCII.
        while (!reply.contains("operaciones de matem") && clock.elapsed() < 10'000) {
            // Short waits let the loop look at the clock between reads; a wait that ends with no
            // data just adds nothing to the reply.
            client.waitForReadyRead(200);
            reply += client.readAll();
        }
        EXPECT_TRUE(reply.startsWith("HTTP/1.1 503")) << reply.left(200).toStdString();
        EXPECT_TRUE(reply.contains("Ya tienes varias operaciones de matem")) << reply.left(400).toStdString();
    }
    model.script.clear();
}

// A model endpoint that never answers: other users' pages are answered
// offline, and once calls in a row have timed out the model is skipped and
// calls answer offline without it, until one probe after the cooling finds
// it back. The cooling is long enough for a busy machine to make its checks
// within it.
TEST(StudyServer, ASilentModelCostsOtherUsersNothingAndIsSkippedOnceItFails)
{
    // The owner's six calls match the six allowed per user, so none should be refused for number.
    // Calls to the model are given up after 1 second, far sooner than the 60 seconds of silence
    // scripted for them.
    ScriptedModel model;
    StudyServer server({{}, true,
                        model.arguments() + QStringList{QStringLiteral("--model-time-limit"), QStringLiteral("1000"),
                                                        QStringLiteral("--model-cooling"), QStringLiteral("20000"),
                                                        QStringLiteral("--model-calls-per-user"), QStringLiteral("3"),
                                                        QStringLiteral("--study-tool-calls-per-user"), QStringLiteral("6"),
                                                        QStringLiteral("--study-threads"), QStringLiteral("2")}});
    auto owner = person(server, QStringLiteral("owner"));
    auto other = person(server, QStringLiteral("other"));
    awaitTask(owner->authorize(idOf(*other), true));
    const QByteArray glossary = R"({"sources": [{"id": "p1", "title": "Bio", "text": "La mitocondria es el orgánulo de la respiración celular."}], "language": "es"})";
    const json::Object page = study_fixtures::pageBody(QStringLiteral("La mitocondria produce ATP.\nEl ribosoma fabrica proteínas."));
    // The owner's six calls wait on the silent model meanwhile.
    const auto swarm = waitingOnSilentModel(server, model, "/study/glossary", glossary, *owner, 6);
    // Sent while the owner's calls are pending. The other user gets offline material although the
    // model is silent.
    const json::Object otherPage = awaitTask(other->request(QStringLiteral("/study/page"), page));
    EXPECT_EQ(otherPage.at("model"), json::Value("velora-extractive-1"));
    // The 30 seconds are shorter than the scripted silence of 60, so settling in time shows that
    // the server gave up on the model by itself.
    ASSERT_TRUE(swarm->settle(30'000));
    for (const load_client::Outcome &o : swarm->outcomes())
        EXPECT_EQ(o.status, 200) << o.body.left(200).toStdString();

    // The breaker is open: the owner's calls go offline, without a call.
    const qsizetype asked = model.endpoint.requests().size();
    const json::Object offline = awaitTask(owner->request(QStringLiteral("/study/glossary"), json::parse(glossary).as_object()));
    EXPECT_EQ(offline.at("model"), json::Value("velora-extractive-1"));
    // The tag alone would look the same after another timeout; the unchanged count shows that the
    // model was not asked at all.
    EXPECT_EQ(model.endpoint.requests().size(), asked);

    // After the cooling one probe goes through; the endpoint answers again.
    model.script = {{200, completion(QStringLiteral(R"({"terms": []})")), {}, 0}};
    QElapsedTimer clock;
    clock.start();
    // Repeats the call until the endpoint sees a new request. The limit of 120 seconds leaves
    // ample room beyond the cooling of 20.
    while (model.endpoint.requests().size() == asked && clock.elapsed() < 120'000) {
        // A pause between tries, so the wait for the cooling does not turn into a stream of calls.
        QThread::msleep(500);
        awaitTask(owner->request(QStringLiteral("/study/glossary"), json::parse(glossary).as_object()));
    }
    // The loop sends one call at a time and stops at the first that reaches the model, so exactly
    // one more request is expected.
    EXPECT_EQ(model.endpoint.requests().size(), asked + 1);
}
