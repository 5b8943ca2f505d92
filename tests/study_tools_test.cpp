/*
 * Checks how transcript lines are packed into request parts, how a quoted minute is read, and what
 * StudyTools sends and returns. The first two are plain function calls. For the third,
 * ToolsFixture gives each test its own scripted peer and an account service pointed at it;
 * StudyTools is built on that account, and the requests the peer recorded are compared afterwards.
 * The sign-in hook is shared by the whole process, so the fixture clears it before and after each
 * test.
 */
#include "study_tools.h"

#include "account_service.h"
#include "screens/home/home_hooks.h"
#include "models.h"
#include "support/study_server.h"
#include "support/tls_peer.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// Sizes are in QString units, not UTF-8 bytes.
std::vector<qsizetype> sizesOf(const QStringList &parts)
{
    std::vector<qsizetype> sizes;
    for (const QString &p : parts)
        sizes.push_back(p.size());
    return sizes;
}

// A transcript line whose request text ("[0:00] " + text + "\n") has the given length.
TranscriptLine lineOf(qsizetype length, qint64 startMs = 0)
{
    // The stamp "[0:00] " takes 7 characters and the line feed 1, so lineOf(100) holds 92 letters.
    // This holds for lengths of at least 8 and starts under ten minutes, where the stamp keeps its
    // width.
    return TranscriptLine{startMs, QString(length - 8, QLatin1Char('x'))};
}

} // namespace

// The cases close in on a limit of 18000 per part, counting stamps and line feeds.
TEST(StudyToolsTranscriptParts, gathersStampedLinesIntoPartsWithoutSplittingALine)
{
    EXPECT_TRUE(study_tools::transcriptParts({}).isEmpty());
    // Together they would make 20000, so each line gets its own part.
    EXPECT_EQ(sizesOf(study_tools::transcriptParts({lineOf(10000), lineOf(10000)})),
              (std::vector<qsizetype>{10000, 10000}));
    EXPECT_EQ(sizesOf(study_tools::transcriptParts({lineOf(5000), lineOf(5000), lineOf(5000)})),
              (std::vector<qsizetype>{15000}));
    // Exactly at the limit, the two lines still share a part.
    EXPECT_EQ(sizesOf(study_tools::transcriptParts({lineOf(9000), lineOf(9000)})),
              (std::vector<qsizetype>{18000}));
    // One character more, 18001 in total, and the second line starts a new part.
    EXPECT_EQ(sizesOf(study_tools::transcriptParts({lineOf(9000), lineOf(9001)})),
              (std::vector<qsizetype>{9000, 9001}));
    // A line too long for a part is cut to the limit: its end and line feed go.
    const QStringList cut = study_tools::transcriptParts({lineOf(100), lineOf(20000)});
    // The short part is not filled up with the beginning of the long line. That line starts its
    // own part and loses its last 2000 characters.
    EXPECT_EQ(sizesOf(cut), (std::vector<qsizetype>{100, 18000}));
    EXPECT_FALSE(cut[1].endsWith(QLatin1Char('\n')));

    // 65000 ms is 65 s, or 1:05. 3723000 ms is 3723 s = 3600 + 120 + 3, or 1:02:03; the hour
    // appears only when there is one, and minutes are then padded to two digits.
    const QStringList stamped = study_tools::transcriptParts(
        {TranscriptLine{65000, QStringLiteral("Hola")}, TranscriptLine{3723000, QStringLiteral("Adiós")}});
    EXPECT_EQ(stamped, QStringList{QStringLiteral("[1:05] Hola\n[1:02:03] Adiós\n")});
}

// Blanks before the stamp are allowed but other text is not, and only the digits 0 to 9 count. The
// result leaves out the brackets.
TEST(StudyToolsQuotedMinute, readsTheStampAtTheHeadOfAQuotedLine)
{
    const struct {
        const char *text;
        const char *minute; // nullptr: none
    } cases[] = {
        {"  [3:07] la clase", "3:07"},
        {"[12:05]", "12:05"},
        {"[1:02:03] texto", "1:02:03"},
        {"[3:7] texto", nullptr},
        {"dijo [3:07] texto", nullptr},
        {"[3:07:5] texto", nullptr}, // seconds need two digits
        {"[٣:٠٧]", nullptr},
        {"", nullptr},
    };
    for (const auto &c : cases) {
        const std::optional<QString> minute = study_tools::quotedMinute(QString::fromUtf8(c.text));
        if (c.minute) {
            EXPECT_EQ(minute, std::optional<QString>(QString::fromUtf8(c.minute))) << c.text;
        } else {
            EXPECT_EQ(minute, std::nullopt) << c.text;
        }
    }
}

namespace {

using tls_peer::Reply;
using tls_peer::Request;
using tls_peer::ScriptedPeer;

// Runs the task to its end and turns a FormatError into its message; other exceptions pass through
// and fail the test.
QString failureOf(QCoro::Task<json::Object> task)
{
    try {
        awaitTask(std::move(task));
        return QStringLiteral("ok");
    } catch (const FormatError &e) {
        return e.message();
    }
}

// A peer that signs anyone in and answers "/study/..." with the reply given.
struct ToolsFixture : ::testing::Test {
    // The peer reads this at each request, so a test can change the answer between two calls.
    QByteArray studyReply = R"({"result":{"answer":"42","extra":[1,2]}})";
    std::unique_ptr<ScriptedPeer> peer;
    std::unique_ptr<AccountService> account;

    void SetUp() override
    {
        // Removed before the account service is created, so that it finds no session left by an
        // earlier test.
        QFile::remove(test_env::home() + QStringLiteral("/session.json"));
        home_hooks::requestSignInHook = nullptr;
        // Any login succeeds with the token "t1", and every other target gets studyReply.
        peer = std::make_unique<ScriptedPeer>([this](const Request &r) {
            if (r.target.endsWith("/login"))
                return Reply{200, R"({"token":"t1","user":{"id":"u1","status":"approved"}})", {}, 0};
            return Reply{200, studyReply, {}, 0};
        });
        account = std::make_unique<AccountService>();
        account->setBaseUrlForTests(peer->baseUrl());
        // The peer presents a test certificate, so the account has to be given it as an authority
        // before the first request.
        account->setCaCertificatesForTests({tls_peer::testCertificate().certificate});
    }
    // A test's hook refers to its local variables and to the fixture, so it must not outlive them.
    void TearDown() override { home_hooks::requestSignInHook = nullptr; }

    void signIn() { awaitTask(account->login(QStringLiteral("ana"), QStringLiteral("clave"))); }

    // Leaves out the login requests and keeps the order in which the peer lists the rest.
    QList<Request> studyRequests() const
    {
        QList<Request> out;
        for (const Request &r : peer->requests())
            if (r.target.contains("/study/"))
                out.append(r);
        return out;
    }
};

// Keys come in the order they have in the body, so comparing the lists checks the order too. They
// are copied because the parsed value goes away on return.
QStringList keysOf(const QByteArray &body)
{
    QStringList keys;
    const json::Value parsed = json::parse(std::string_view(body.constData(), size_t(body.size())));
    for (const auto &entry : parsed.as_object())
        keys.append(QString::fromUtf8(entry.key().data(), qsizetype(entry.key().size())));
    return keys;
}

} // namespace

TEST_F(ToolsFixture, postsEachToolsBodyWithItsKeysInOrderAndYieldsTheResult)
{
    signIn();
    StudyTools tools(*account);
    const json::Object result = awaitTask(tools.mathPractice(true, QStringLiteral("es"), QStringLiteral("x=2"),
                                                             QStringLiteral("Resuelve")));
    // The caller gets the object under "result", without the wrapper around it.
    EXPECT_EQ(json::write(result), R"({"answer":"42","extra":[1,2]})");

    // With no page image the "pageImage" key is left out altogether, not sent as null: this body
    // has four keys and the next one five.
    awaitTask(tools.mathCheck(QStringLiteral("en"), std::nullopt, QStringLiteral("r"), QStringLiteral("s"),
                              QStringLiteral("w")));
    awaitTask(tools.mathCheck(QStringLiteral("en"), QStringLiteral("data:image/png;base64,AA=="), QStringLiteral("r"),
                              QStringLiteral("s"), QStringLiteral("w")));
    awaitTask(tools.mathExplain(false, QStringLiteral("es"), QStringLiteral("$x$"), QStringLiteral("T")));
    awaitTask(tools.mathTranscribe(QStringLiteral("es"), QStringLiteral("data:"), QStringLiteral("T"), QStringLiteral("y")));
    awaitTask(tools.gaps(QStringLiteral("es"), json::Object{{"id", "n"}}, json::Object{{"id", "r"}}));
    awaitTask(tools.ask(QStringLiteral("¿Qué?"), json::Array{json::Object{{"id", "p1"}}}, QStringLiteral("es")));

    const QList<Request> sent = studyRequests();
    // One practice, two checks, then explain, transcribe, gaps and ask make 7. The loop below
    // indexes the table by request, so a different count has to stop the test here.
    ASSERT_EQ(sent.size(), 7);
    const struct {
        const char *path;
        QStringList keys;
    } expected[] = {
        {"/study/math/practice", {"statement", "solution", "count", "harder", "language"}},
        {"/study/math/check", {"statement", "reference", "work", "language"}},
        {"/study/math/check", {"statement", "reference", "work", "pageImage", "language"}},
        {"/study/math/explain", {"markdown", "title", "general", "language"}},
        {"/study/math/transcribe", {"pageImage", "title", "typed", "language"}},
        {"/study/gaps", {"notes", "reference", "language"}},
        {"/study/ask", {"question", "sources", "language"}},
    };
    for (int i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].method, "POST");
        EXPECT_TRUE(sent[i].target.endsWith(expected[i].path)) << sent[i].target.toStdString();
        EXPECT_EQ(keysOf(sent[i].body), expected[i].keys) << expected[i].path;
    }
    // The count of 3 is not an argument of the call; StudyTools adds it.
    EXPECT_EQ(sent[0].body,
              R"({"statement":"Resuelve","solution":"x=2","count":3,"harder":true,"language":"es"})");
}

TEST_F(ToolsFixture, aReplyWithoutAResultObjectIsAnEmptyAnswer)
{
    signIn();
    StudyTools tools(*account);
    // Null, an array, a string and a missing key all fail alike, although the peer answers each
    // with status 200.
    for (const char *reply : {R"({"result":null})", R"({"result":[]})", R"({"result":"x"})", R"({})"}) {
        studyReply = reply;
        EXPECT_EQ(failureOf(tools._call(QStringLiteral("notes"), json::Object{})),
                  QStringLiteral("El servidor devolvió una respuesta vacía."))
            << reply;
    }
}

TEST_F(ToolsFixture, signedOutItAsksTheHomeViewAndSendsNothingUnlessSignedIn)
{
    StudyTools tools(*account);
    const QString signIn = QStringLiteral("Inicia sesión desde Mi perfil para usar Estudio.");

    // No home view: at once.
    EXPECT_EQ(failureOf(tools._call(QStringLiteral("notes"), json::Object{})), signIn);

    // The dialog closed without signing in.
    int asked = 0;
    // The lambda is a coroutine, and its captures live in the hook. The hook may be replaced only
    // after the call has finished, which failureOf ensures by waiting.
    home_hooks::requestSignInHook = [&asked]() -> QCoro::Task<bool> {
        ++asked;
        co_return false;
    };
    EXPECT_EQ(failureOf(tools._call(QStringLiteral("notes"), json::Object{})), signIn);
    EXPECT_EQ(asked, 1);
    // Not even a login went out.
    EXPECT_TRUE(peer->requests().isEmpty());

    // Signed in through the dialog: the call goes out.
    home_hooks::requestSignInHook = [this, &asked]() -> QCoro::Task<bool> {
        ++asked;
        // Signs in on the same account that tools was built on, so the waiting call finds the
        // token when the hook returns.
        co_await account->login(QStringLiteral("ana"), QStringLiteral("clave"));
        co_return true;
    };
    EXPECT_EQ(failureOf(tools._call(QStringLiteral("notes"), json::Object{{"a", 1}})), QStringLiteral("ok"));
    EXPECT_EQ(asked, 2);
    ASSERT_EQ(studyRequests().size(), 1);
    // The token the peer gave during the hook's login is the one the call carries.
    EXPECT_EQ(studyRequests()[0].header("authorization"), "Bearer t1");
}
