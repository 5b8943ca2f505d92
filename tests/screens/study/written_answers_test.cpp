/*
 * Drives the written-answer widget from typed text to shown verdict, and follows what it sends to
 * the grader and what it keeps in the library's practice drafts. Both fixtures place the widget in
 * a window, backed by a NotesController on a fresh directory, and wait for grading() to turn false
 * before they look at results. The first talks to a scripted TLS peer whose replies and failures
 * the tests choose, so single requests can be inspected; the second talks to a real server process
 * and reads its log. Accounts must be signed in before answers can be sent, and the window must go
 * before the controller, to which the widget holds a plain pointer.
 */
#include "screens/study/written_answers.h"

#include "account_service.h"
#include "controller.h"
#include "screens/home/home_hooks.h"
#include "screens/home/shell_parts.h"
#include "storage.h"
#include "support/study_server.h"
#include "support/test_env.h"
#include "support/tls_peer.h"
#include "ui/components/app_button.h"
#include "ui/components/app_text_field.h"
#include "ui/components/inline_message.h"
#include "ui/components/app_text.h"
#include "ui/components/status_pill.h"
#include "ui/components/text_controller.h"
#include "ui/widget_fixture.h"

#include <QFile>
#include <QScrollArea>
#include <QTest>

namespace {

using json::Array;
using json::Object;
using tls_peer::Reply;
using tls_peer::Request;

Array cards(int n)
{
    // Odd cards get a blank explanation and even ones a real text, so both forms of the reference
    // can occur. Card 3, for example, has the answer "La definición número 3" and nothing worth
    // joining to it.
    Array out;
    for (int i = 0; i < n; ++i)
        out.push_back(Object{{"question", json::str(QStringLiteral("¿Qué es el concepto %1?").arg(i))},
                             {"answer", json::str(QStringLiteral("La definición número %1").arg(i))},
                             {"explanation", i % 2 ? json::Value("  ") : json::Value(json::str(QStringLiteral("Porque sí %1").arg(i)))},
                             {"evidence", "cita"}});
    return out;
}

// The grader of the fake peer: "partial" for every answer sent, in the order sent.
QByteArray partialFor(const QByteArray &body)
{
    Array results;
    const json::Value sent = json::parse(std::string_view(body.constData(), size_t(body.size())));
    // The id is echoed back because it is what ties a verdict to its card.
    for (const json::Value &a : sent.at("answers").as_array())
        results.push_back(Object{{"id", a.at("id")}, {"verdict", "partial"}, {"feedback", "Falta una parte."},
                                 {"missing", Array{"la segunda idea"}}});
    return QByteArray::fromStdString(json::write(Object{{"result", Object{{"results", results}}}}));
}

class WrittenAnswersTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        QFile::remove(test_env::home() + QStringLiteral("/session.json"));
        home_hooks::requestSignInHook = nullptr;
        // Runs for each request that reaches the peer and reads failOn and reply from the fixture.
        // The tests change those two between gradings, while no grade request is under way.
        peer = std::make_unique<tls_peer::ScriptedPeer>([this](const Request &r) {
            if (r.target.endsWith("/login"))
                return Reply{200, R"({"token":"t1","user":{"id":"u1","status":"approved"}})", {}, 0};
            if (!r.target.endsWith("/study/grade"))
                return Reply{200, "{}", {}, 0};
            // Counts grade requests from 1 over the whole test, not per click: failOn = 2 fails
            // the second request, and a retry after it starts at number 3. With failOn at 0
            // nothing fails, as the count has already been raised.
            ++graded;
            if (failOn == graded)
                return Reply{500, R"({"error":"El corrector no está disponible."})", {}, 0};
            return Reply{200, reply ? *reply : partialFor(r.body), {}, 0};
        });
        // The account service is a singleton, so each test has to point it at its own peer and at
        // the certificate that peer presents.
        AccountService &account = AccountService::instance();
        account.setBaseUrlForTests(peer->baseUrl());
        account.setCaCertificatesForTests({tls_peer::testCertificate().certificate});
        directory = test_env::freshDir(QStringLiteral("library"));
        controller = std::make_unique<NotesController>(FileLibraryStore::at(directory), Library());
    }
    void TearDown() override
    {
        // The order matters: the widgets go first, as they point into the controller, and the
        // logout runs while the peer still exists to answer it. The hook is cleared because a test
        // may have left one that refers to its own local variables.
        window.reset();
        awaitTask(AccountService::instance().logout());
        home_hooks::requestSignInHook = nullptr;
        controller.reset();
        UiTest::TearDown();
    }
    void signIn()
    {
        // Name and password do not matter here; the peer answers a login with the same approved
        // user whatever was sent.
        awaitTask(AccountService::instance().login(QStringLiteral("ana"), QStringLiteral("clave")));
    }
    // Builds the widget over n cards and returns a pointer the caller must not delete, as
    // setWidget hands the widget to the scroll area. Calling it again with the same set id reopens
    // the stored draft; passing std::nullopt gives a practice without storage.
    WrittenAnswers *answers(int n, std::optional<QString> setId = QStringLiteral("set-1"))
    {
        WrittenAnswers::Fields f;
        f.items = cards(n);
        f.language = QStringLiteral("es");
        f.controller = controller.get();
        f.setId = setId;
        window->resize(800, 900);
        // Hosted as a viewer hosts it: in a scrolling column.
        auto *w = new WrittenAnswers(std::move(f));
        auto *scroll = place(new QScrollArea, QRect(0, 0, 760, 880));
        scroll->setWidgetResizable(true);
        scroll->setWidget(w);
        settle();
        return w;
    }
    void type(WrittenAnswers *w, int i, const QString &text) { w->answer(i)->setText(text); }
    // The assertions in here end this helper and not the calling test, which goes on with its own
    // checks after a failure.
    void grade(WrittenAnswers *w)
    {
        // The shown button: the footers of earlier builds may still wait to be deleted.
        auto *button = shownChild<AppButton>(w, QStringLiteral("written-grade"));
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        // This relies on the click having set grading() before it returns; otherwise the wait
        // would end at once, before a reply could arrive.
        ASSERT_TRUE(test_env::waitUntil([&] { return !w->grading(); }, 20000));
        settle();
    }
    QList<Request> gradeRequests() const
    {
        // Login and other calls are filtered out, so index 0 is the first batch of the test, and
        // later indexes go on counting across several gradings.
        QList<Request> out;
        for (const Request &r : peer->requests())
            if (r.target.endsWith("/study/grade"))
                out.append(r);
        return out;
    }
    static QStringList idsOf(const Request &r)
    {
        QStringList ids;
        const json::Value sent = json::parse(std::string_view(r.body.constData(), size_t(r.body.size())));
        for (const json::Value &a : sent.at("answers").as_array())
            ids << json::qstr(a.at("id").as_string());
        return ids;
    }
    QString verdictShown(WrittenAnswers *w, int i)
    {
        auto *card = w->findChild<QWidget *>(QStringLiteral("written-card-%1").arg(i));
        auto *pill = card ? card->findChild<StatusPill *>(QStringLiteral("written-verdict-pill")) : nullptr;
        // A missing card or pill gives an empty string, so a comparison with an expected label
        // fails instead of reading through a null pointer.
        return pill ? pill->shownLabel() : QString();
    }

    std::unique_ptr<tls_peer::ScriptedPeer> peer;
    std::unique_ptr<NotesController> controller;
    QString directory;
    // When set, this is sent as the body of successful grade replies in place of the one
    // partialFor builds.
    std::optional<QByteArray> reply;
    int graded = 0;
    int failOn = 0;
};

TEST_F(WrittenAnswersTest, AnswersEqualUpToCaseAccentsAndPunctuationNeedNoRequest)
{
    signIn();
    WrittenAnswers *w = answers(4);
    // The first three differ from the card's answer in accents, case, spaces, a line break or
    // punctuation. The fourth ends in 33 where the card has 3, a real difference, so it has to be
    // graded by the server.
    type(w, 0, QStringLiteral("  la definicion numero 0 "));
    type(w, 1, QStringLiteral("LA DEFINICIÓN, NÚMERO 1!"));
    type(w, 2, QStringLiteral("La   definición\nnúmero: 2."));
    type(w, 3, QStringLiteral("La definición número 33"));
    grade(w);
    // Only the fourth answer went to the server.
    ASSERT_EQ(gradeRequests().size(), 1);
    EXPECT_EQ(idsOf(gradeRequests()[0]), QStringList{"q3"});
    for (int i = 0; i < 3; ++i) {
        // A local match leaves the same kind of result as a graded one, with empty feedback and
        // the trimmed answer it was given for: "  la definicion numero 0 " is kept as "la
        // definicion numero 0".
        EXPECT_EQ(w->results().at(i), json::Value(Object{{"verdict", "correct"}, {"feedback", ""}, {"missing", Array{}},
                                                         {"answer", json::str(w->answer(i)->text().trimmed())}}));
        EXPECT_EQ(verdictShown(w, i), "Correcta");
    }
    EXPECT_EQ(verdictShown(w, 3), "Parcial");
    auto *score = w->findChild<shell_parts::PlainText *>(QStringLiteral("written-score"));
    ASSERT_NE(score, nullptr);
    // A partial verdict does not count as correct, so the three local matches make up the score.
    EXPECT_EQ(score->text(), "3 de 4 correctas");
    auto *missing = w->findChild<QWidget *>(QStringLiteral("written-card-3"))->findChild<shell_parts::PlainText *>(
        QStringLiteral("written-missing"));
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->text(), "Faltó: la segunda idea");
    // The request's body: the reference joins answer and explanation when it is not blank.
    const json::Value body = json::parse(gradeRequests()[0].body.toStdString());
    EXPECT_EQ(body, json::Value(Object{{"answers", Array{Object{{"id", "q3"},
                                                                {"question", "¿Qué es el concepto 3?"},
                                                                {"reference", "La definición número 3"},
                                                                {"studentAnswer", "La definición número 33"}}}},
                                       {"language", "es"}}));
}

TEST_F(WrittenAnswersTest, BatchesOfTenOneAfterAnotherAndAFailureKeepsTheFirst)
{
    signIn();
    WrittenAnswers *w = answers(23);
    for (int i = 0; i < 23; ++i)
        type(w, i, QStringLiteral("Otra cosa %1").arg(i));
    // The 23 answers would go as 10, 10 and 3. The second request fails, so the third must not be
    // sent: two requests in all, and ten verdicts left from the first.
    failOn = 2;
    grade(w);
    ASSERT_EQ(gradeRequests().size(), 2);
    QStringList first;
    for (int i = 0; i < 10; ++i)
        first << QStringLiteral("q%1").arg(i);
    EXPECT_EQ(idsOf(gradeRequests()[0]), first);
    EXPECT_EQ(idsOf(gradeRequests()[1]).front(), "q10");
    ASSERT_TRUE(w->error().has_value());
    EXPECT_EQ(*w->error(), "El corrector no está disponible.");
    EXPECT_EQ(w->results().size(), 10u);
    auto *error = w->findChild<InlineMessage *>(QStringLiteral("written-error"));
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(w->field(0)->fields().enabled || w->field(0)->editor()->isEnabled());
    // The first batch's verdicts are in the practice entry.
    const Object &entry = controller->library().practiceDrafts.at("set-1").as_object();
    // All 23 typed answers are stored although 13 of them have no verdict yet, so the failure
    // costs no text.
    EXPECT_EQ(entry.at("results").as_object().size(), 10u);
    EXPECT_EQ(entry.at("answers").as_object().size(), 23u);

    // Again: only the 13 without a verdict go, in 10 and 3.
    failOn = 0;
    grade(w);
    ASSERT_EQ(gradeRequests().size(), 4);
    EXPECT_EQ(idsOf(gradeRequests()[2]).size(), 10);
    // The retry covers q10 to q19 and then q20 to q22, which with the two earlier requests makes
    // four.
    EXPECT_EQ(idsOf(gradeRequests()[3]), (QStringList{"q20", "q21", "q22"}));
    EXPECT_FALSE(w->error().has_value());
    EXPECT_EQ(w->results().size(), 23u);

    // Nothing changed: nothing is sent; one edit sends that one only.
    grade(w);
    EXPECT_EQ(gradeRequests().size(), 4);
    type(w, 7, QStringLiteral("Otra cosa distinta"));
    grade(w);
    ASSERT_EQ(gradeRequests().size(), 5);
    EXPECT_EQ(idsOf(gradeRequests()[4]), QStringList{"q7"});
}

TEST_F(WrittenAnswersTest, RepliesNamingNoCardChangeNothing)
{
    signIn();
    WrittenAnswers *w = answers(5);
    type(w, 2, QStringLiteral("Algo"));
    const struct {
        const char *reply;
    } cases[] = {
        {R"({"result":{"results":[{"id":"q7","verdict":"correct","feedback":"","missing":[]}]}})"},
        {R"({"result":{"results":[{"id":"x2","verdict":"correct"},{"id":"q2a","verdict":"correct"},{"id":2,"verdict":"correct"}]}})"},
        {R"({"result":{}})"},
    };
    for (const auto &c : cases) {
        reply = QByteArray(c.reply);
        // The answer to card 2 is sent again on each pass because the previous reply left no
        // verdict for it. Were one stored, the next case would make no request and test nothing.
        grade(w);
        EXPECT_TRUE(w->results().empty()) << c.reply;
        EXPECT_FALSE(w->error().has_value()) << c.reply;
    }
    // Feedback and missing points of another type are left out.
    reply = QByteArray(R"({"result":{"results":[{"id":"q2","verdict":"wrong","feedback":5,"missing":"x"}]}})");
    // The verdict still counts although its other fields are unusable; the card then shows its
    // pill without a feedback or missing line.
    grade(w);
    ASSERT_EQ(w->results().size(), 1u);
    EXPECT_EQ(verdictShown(w, 2), "Incorrecta");
    EXPECT_EQ(w->findChild<QWidget *>(QStringLiteral("written-feedback")), nullptr);
    EXPECT_EQ(w->findChild<QWidget *>(QStringLiteral("written-missing")), nullptr);
}

TEST_F(WrittenAnswersTest, DraftsAreSavedRemovedAndRestoredWithoutWriting)
{
    signIn();
    WrittenAnswers *w = answers(3);
    // A reference into the controller's own library, so the checks below see each change to the
    // drafts without loading anything.
    Library &lib = controller->libraryForTests();
    type(w, 1, QStringLiteral("  Mi respuesta "));
    // The entry is keyed by set id, and the answers inside it by card index as a string. The text
    // is stored as typed, outer spaces included; trimming belongs to grading.
    EXPECT_EQ(lib.practiceDrafts.at("set-1"),
              json::Value(Object{{"answers", Object{{"1", "  Mi respuesta "}}}, {"results", Object{}}}));
    // Emptied with no results: the entry goes.
    type(w, 1, QString());
    EXPECT_FALSE(lib.practiceDrafts.contains("set-1"));
    // With results, the entry stays when every field is empty.
    type(w, 0, QStringLiteral("Algo distinto"));
    grade(w);
    type(w, 0, QString());
    ASSERT_TRUE(lib.practiceDrafts.contains("set-1"));
    EXPECT_TRUE(lib.practiceDrafts.at("set-1").as_object().at("answers").as_object().empty());
    EXPECT_EQ(verdictShown(w, 0), "Parcial"); // an emptied answer keeps its result
    // Typing the graded text again makes the old verdict current, so card 0 need not be sent
    // later. Card 2 is left without a verdict on purpose.
    type(w, 0, QStringLiteral("Algo distinto"));
    type(w, 2, QStringLiteral("Sin corregir"));
    // Lets outstanding saves finish before the signal is watched, so that an update seen below
    // would come from reopening the practice.
    awaitTask(controller->flush());

    // Reopened: answers and verdicts come back, and nothing is written.
    bool changed = false;
    // Disconnected with this scope: a save that lands during tear-down must not write to this frame.
    QObject scope;
    QObject::connect(controller.get(), &NotesController::updated, &scope, [&] { changed = true; });
    WrittenAnswers *again = answers(3);
    EXPECT_FALSE(changed);
    EXPECT_EQ(again->answer(0)->text(), "Algo distinto");
    EXPECT_EQ(again->answer(2)->text(), "Sin corregir");
    EXPECT_EQ(verdictShown(again, 0), "Parcial");
    // Grading at once sends only the answer changed since its verdict.
    grade(again);
    ASSERT_EQ(gradeRequests().size(), 2);
    // The first request of this test was for card 0. The second holds q2 alone, which shows that
    // emptying and refilling card 0 did not make it count as changed.
    EXPECT_EQ(idsOf(gradeRequests()[1]), QStringList{"q2"});

    // Without a set id nothing is stored.
    const json::Object before = lib.practiceDrafts;
    WrittenAnswers *loose = answers(2, std::nullopt);
    type(loose, 0, QStringLiteral("Suelta"));
    EXPECT_EQ(lib.practiceDrafts, before);
}

TEST_F(WrittenAnswersTest, NothingWrittenAndSignedOut)
{
    WrittenAnswers *w = answers(2);
    // Spaces count as nothing written. No one is signed in here either, yet the message is about
    // the missing answer, so that check comes before the one for a session.
    type(w, 0, QStringLiteral("   "));
    grade(w);
    EXPECT_EQ(w->error().value_or(QString()), "Escribe al menos una respuesta.");
    EXPECT_TRUE(gradeRequests().isEmpty());

    // Signed out: the sign-in hook opens; closing it gives the sentence.
    int asked = 0;
    // Returning false stands for a sign-in that was closed without success. The lambda holds asked
    // by reference, so it must not be called once this test has returned; TearDown clears it.
    home_hooks::requestSignInHook = [&]() -> QCoro::Task<bool> {
        ++asked;
        co_return false;
    };
    type(w, 1, QStringLiteral("Otra cosa"));
    grade(w);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(w->error().value_or(QString()), "Inicia sesión desde Mi perfil para usar Estudio.");
    EXPECT_TRUE(gradeRequests().isEmpty());
    EXPECT_TRUE(w->field(1)->editor()->isEnabled());
}

} // namespace

namespace {

// Against the real velora-server over TLS: its grader, its log, and the
// server going away between two batches.
class WrittenAnswersLive : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        QFile::remove(test_env::home() + QStringLiteral("/session.json"));
        server = std::make_unique<StudyServer>();
        AccountService &account = AccountService::instance();
        account.setBaseUrlForTests(server->baseUrl());
        account.setCaCertificatesForTests({server->certificate()});
        // The account has to exist before the login, since each test starts its own server.
        awaitTask(account.registerAccount(QStringLiteral("owner"), QStringLiteral("Owner"), kPassword, true));
        awaitTask(account.login(QStringLiteral("owner"), kPassword));
        directory = test_env::freshDir(QStringLiteral("library"));
        controller = std::make_unique<NotesController>(FileLibraryStore::at(directory), Library());
    }
    void TearDown() override
    {
        window.reset();
        // Logging out can throw when a test has already taken the server away. If that escaped,
        // the controller and the base fixture would not be torn down.
        try {
            if (AccountService::instance().token())
                awaitTask(AccountService::instance().logout());
        } catch (const std::exception &) {
            // the server may be gone; the session is forgotten anyway
        }
        controller.reset();
        UiTest::TearDown();
    }
    WrittenAnswers *answers(int n)
    {
        WrittenAnswers::Fields f;
        f.items = cards(n);
        f.language = QStringLiteral("es");
        f.controller = controller.get();
        f.setId = QStringLiteral("set-live");
        window->resize(800, 900);
        // Hosted as a viewer hosts it: in a scrolling column.
        auto *w = new WrittenAnswers(std::move(f));
        auto *scroll = place(new QScrollArea, QRect(0, 0, 760, 880));
        scroll->setWidgetResizable(true);
        scroll->setWidget(w);
        settle();
        return w;
    }
    void grade(WrittenAnswers *w)
    {
        (void)w->_grade();
        ASSERT_TRUE(test_env::waitUntil([&] { return !w->grading(); }, 60000));
        settle();
    }
    // Counts the log lines from index from onwards that name the grading path. Passing the log's
    // size from before a grading leaves out earlier requests.
    int gradeLines(int from = 0)
    {
        int n = 0;
        for (const QString &line : server->log().mid(from))
            n += line.contains(QLatin1String("/study/grade"));
        return n;
    }
    const QString kPassword = QStringLiteral("long-password-1");
    // Held by pointer so that a test can stop the server midway with reset().
    std::unique_ptr<StudyServer> server;
    std::unique_ptr<NotesController> controller;
    QString directory;
};

TEST_F(WrittenAnswersLive, BatchesInOrderAndTheServerGoneBeforeTheSecond)
{
    WrittenAnswers *w = answers(23);
    for (int i = 0; i < 23; ++i)
        w->answer(i)->setText(i % 2 ? QStringLiteral("La definición número %1 y algo más").arg(i)
                                    : QStringLiteral("Nada que ver con la pregunta"));
    // The server goes as soon as the first batch's verdicts are stored.
    QObject scope; // disconnects before this frame's variables go
    QObject::connect(controller.get(), &NotesController::updated, &scope, [&] {
        // The signal may come more than once, so the slot checks that the server is still there.
        // Ten results mark the point where the first batch is stored and the second has yet to
        // succeed.
        if (server && w->results().size() == 10u)
            server.reset();
    });
    grade(w);
    EXPECT_EQ(w->error().value_or(QString()), "No se pudo conectar. Comprueba Internet e inténtalo de nuevo.");
    ASSERT_EQ(w->results().size(), 10u);
    for (const auto &[i, r] : w->results()) {
        // Together with the size of ten this shows that the verdicts belong to cards 0 to 9 and
        // that the second batch left none behind.
        EXPECT_LT(i, 10);
        const QString verdict = json::qstr(r.at("verdict").as_string());
        // Answers that say something else are never right.
        if (i % 2 == 0)
            EXPECT_NE(verdict, "correct") << i;
    }
    awaitTask(controller->flush());
    // Read back through a new store, so the check covers what reached the disk and not the
    // controller's copy in memory.
    const Library stored = awaitTask(FileLibraryStore::at(directory)->load());
    EXPECT_EQ(stored.practiceDrafts.at("set-live").as_object().at("results").as_object().size(), 10u);
}

TEST_F(WrittenAnswersLive, TheServersVerdictsComeBackAndOnlyChangedAnswersGoAgain)
{
    WrittenAnswers *w = answers(12);
    // The first six contain the card's answer but add words to it, so they do not match locally;
    // all twelve have to go to the server, as batches of 10 and 2.
    for (int i = 0; i < 12; ++i)
        w->answer(i)->setText(i < 6 ? QStringLiteral("la definicion numero %1, segun la ficha").arg(i)
                                    : QStringLiteral("Nada que ver"));
    const int mark = int(server->log().size());
    grade(w);
    EXPECT_FALSE(w->error().has_value());
    EXPECT_EQ(w->results().size(), 12u);
    // Two requests, one after the other, for 10 and 2 answers.
    EXPECT_TRUE(test_env::waitUntil([&] { return gradeLines(mark) == 2; }));
    for (int i = 6; i < 12; ++i)
        EXPECT_EQ(json::qstr(w->results().at(i).at("verdict").as_string()), "incorrect") << i;
    // The library is loaded from disk further down, so the drafts have to be written before that.
    awaitTask(controller->flush());

    // Reopened on the stored library: the answers and verdicts again; grading
    // sends only the one answer changed since.
    window.reset();
    window = std::make_unique<QWidget>();
    window->show();
    controller = std::make_unique<NotesController>(FileLibraryStore::at(directory),
                                                   awaitTask(FileLibraryStore::at(directory)->load()));
    WrittenAnswers *again = answers(12);
    EXPECT_EQ(again->answer(7)->text(), "Nada que ver");
    EXPECT_EQ(again->results().size(), 12u);
    again->answer(7)->setText(QStringLiteral("La definición número 7 con otras palabras"));
    const int before = int(server->log().size());
    grade(again);
    EXPECT_TRUE(test_env::waitUntil([&] { return gradeLines(before) == 1; }));
    // The wait above ends as soon as one line appears. This pause gives an unwanted second request
    // time to show in the log before the count is checked again.
    QTest::qWait(200);
    EXPECT_EQ(gradeLines(before), 1);
}

} // namespace
