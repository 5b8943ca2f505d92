/*
 * Drives AccountService over real TLS connections and checks what it sends, what it makes of the
 * answers and what it leaves in its session file. Most tests script the other side: peerFor or a
 * handler of their own answers the calls and records the requests, serviceFor points a service at
 * that peer, and outcome turns the finished task into one string to compare. Services built by
 * serviceFor share one session file under the test home, so the fixture removes it before each
 * test. The tests at the end run several people, each with a session file of their own, against a
 * velora-server that lives as long as the test.
 */
#include "account_service.h"

#include "core/json_read.h"
#include "support/study_server.h"
#include "support/test_env.h"
#include "support/tls_peer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <map>
#include <memory>

using tls_peer::Reply;
using tls_peer::Request;
using tls_peer::ScriptedPeer;

namespace {

// These sentences are compared whole with the message of a FormatError, so a change of wording in
// the service has to be made here too.
const QString kNotConfigured = QStringLiteral(
    "El servidor aún no está configurado. Necesitas una versión de la app conectada al servidor del administrador.");
const QString kNoConnection = QStringLiteral("No se pudo conectar. Comprueba Internet e inténtalo de nuevo.");
const QString kTooSlow = QStringLiteral("El servidor tardó demasiado. Inténtalo de nuevo.");
const QString kSessionChanged = QStringLiteral("La sesión cambió. Vuelve a intentar la operación.");
const QString kInvalidReply = QStringLiteral("Respuesta inválida del servidor.");
const QString kRequestFailed = QStringLiteral("No se pudo completar la solicitud.");

// The keys are not in alphabetical order, and "extra" holds nested values the service has no use
// for. The session file is later compared byte for byte with this text, which shows that both the
// order and the unknown keys survive parsing and writing.
const QByteArray kUser =
    R"({"id":"u1","name":"Ana","username":"ana","role":"user","status":"approved","extra":{"z":1,"a":[true,null]}})";

// "ok", the message of a format error, or the name of another failure.
template <typename T>
QString outcome(QCoro::Task<T> task)
{
    // Only a FormatError gives its message; the other failures give their type's name. An expected
    // sentence therefore also proves the type of the failure. An exception of a type not caught
    // here leaves the function and fails the test. The value of a successful task is dropped, so
    // tests that need it await the task themselves.
    try {
        // A QCoro task can be moved but not copied, which is why a caller holding one in a
        // variable has to hand it over with std::move.
        awaitTask(std::move(task));
        return QStringLiteral("ok");
    } catch (const TypeError &) {
        return QStringLiteral("TypeError");
    } catch (const ArgumentError &) {
        return QStringLiteral("ArgumentError");
    } catch (const NetworkError &) {
        return QStringLiteral("NetworkError");
    } catch (const FormatError &e) {
        return e.message();
    }
}

// The third member, the extra response headers, stays empty here; cases that need a Location or
// Content-Encoding header build their Reply directly.
Reply reply(int status, const QByteArray &body, int delayMs = 0) { return Reply{status, body, {}, delayMs}; }

// A peer that answers by path; unknown paths get 404.
std::unique_ptr<ScriptedPeer> peerFor(std::map<QByteArray, Reply> replies)
{
    // The map is captured by value, so the replies live as long as the handler and callers can
    // pass a temporary.
    return std::make_unique<ScriptedPeer>([replies](const Request &request) {
        QByteArray path = request.target;
        // A key matches as the end of the target, so "/me" also answers "/api/me" when the base
        // URL has a path. Keys are tried in byte order and the first match wins, not the longest,
        // so keys in one map should not be endings of one another.
        for (const auto &[prefix, reply] : replies)
            if (path == prefix || path.endsWith(prefix))
                return reply;
        // A call to a path the test did not foresee gets a well-formed error, so it shows up as
        // the outcome "No existe" instead of a wait until the time limit.
        return reply(404, R"({"error":"No existe"})");
    });
}

// The user is spliced in as raw JSON, not as a string, so a test can pass an object of its own to
// see how the service reads it.
Reply loginReply(const QByteArray &token = "tok-1", const QByteArray &user = kUser)
{
    return reply(200, R"({"token":")" + token + R"(","user":)" + user + "}");
}

// Where a service built without a path function keeps its session. The tests read, plant and look
// for the file here.
QString sessionPath() { return test_env::home() + QStringLiteral("/session.json"); }

// A missing file reads as empty, the same as an empty one. The tests compare the result with
// non-empty text, so either fails them.
QByteArray readSession()
{
    QFile f(sessionPath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT_TRUE returns from the function it stands in, so this has to return void, and a failed
// open ends this helper but not the test that called it. The file is flushed and closed when f
// goes out of scope, so a service can read the whole text right afterwards.
void writeSession(const QByteArray &text)
{
    QFile f(sessionPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// Whether each of this process's TCP connections to the port sends small
// writes at once (TCP_NODELAY), in the order of their descriptors.
QList<bool> sendsAtOnceTo(quint16 port)
{
    // Reads the Linux descriptor list, as the client's sockets are not reachable through
    // AccountService. An empty list means either that no connection to the port is open or that
    // the list could not be read.
    QList<bool> out;
    DIR *fds = opendir("/proc/self/fd");
    if (!fds)
        return out;
    while (const dirent *entry = readdir(fds)) {
        const int fd = atoi(entry->d_name);
        sockaddr_storage peer{};
        socklen_t size = sizeof peer;
        // The entries "." and ".." become 0 in atoi and fall out with the standard streams.
        // getpeername fails for files, for listening sockets and for the directory's own
        // descriptor. The peer runs in this same process, but its accepted sockets have the
        // client's port at the far end, so comparing the far port leaves the client's side alone.
        // The family is checked before the address is read as IPv4, and the port is converted from
        // network byte order.
        if (fd <= 2 || getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &size) != 0 || peer.ss_family != AF_INET
            || ntohs(reinterpret_cast<const sockaddr_in &>(peer).sin_port) != port)
            continue;
        int on = 0;
        socklen_t length = sizeof on;
        if (getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &length) == 0)
            out.append(on != 0);
    }
    closedir(fds);
    return out;
}

// Listening on port 0 lets the system choose a free port. Once the probe is closed nobody listens
// there, so a connection attempt is refused at once instead of running into a time limit.
quint16 refusedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// The services of one test share the session file as well, so a test that goes through several
// cases must expect each case to find what the one before left behind.
class AccountServiceTest : public ::testing::Test {
protected:
    void SetUp() override { QFile::remove(sessionPath()); }

    // The base URL is passed on as it stands, so tests can hand over unusable ones. The peer's own
    // certificate is set as the authority; without it the TLS handshake fails, which
    // TransportFailures shows with a service built by hand.
    std::unique_ptr<AccountService> serviceFor(const QString &baseUrl)
    {
        auto service = std::make_unique<AccountService>();
        service->setBaseUrlForTests(baseUrl);
        service->setCaCertificatesForTests({tls_peer::testCertificate().certificate});
        return service;
    }
};

} // namespace

TEST_F(AccountServiceTest, RefusesUnusableBaseUrlsBeforeAnythingIsSent)
{
    // A working peer stands behind most of the addresses below, so a request that slipped through
    // would be counted as a connection and not just fail for want of a server.
    auto peer = peerFor({{"/me", reply(200, "{}")}});
    const QString host = QStringLiteral("127.0.0.1:%1").arg(peer->port());
    // Each entry breaks one thing: no text at all, plain http, a query, an empty query, a
    // fragment, a user name with and without a password, a missing host, and a missing scheme. The
    // bare "?" matters because a query can be present and still be empty.
    const QStringList bases{
        QString(),
        QStringLiteral("http://") + host,
        QStringLiteral("https://") + host + QStringLiteral("/?a=1"),
        QStringLiteral("https://") + host + QStringLiteral("?"),
        QStringLiteral("https://") + host + QStringLiteral("#top"),
        QStringLiteral("https://ana@") + host,
        QStringLiteral("https://ana:secret@") + host,
        QStringLiteral("https://"),
        QStringLiteral("https:/me"),
        QStringLiteral("127.0.0.1"),
    };
    for (const QString &base : bases) {
        auto service = serviceFor(base);
        EXPECT_EQ(outcome(service->request(QStringLiteral("/me"))), kNotConfigured) << base.toStdString();
        EXPECT_EQ(outcome(service->login(QStringLiteral("ana"), QStringLiteral("pw"))), kNotConfigured);
    }
    // The condition never holds, so this simply lets 200 ms pass. Checking the count at once could
    // miss a connection that was started but had not yet reached the peer.
    test_env::waitUntil([] { return false; }, 200);
    EXPECT_EQ(peer->connections(), 0);
}

TEST_F(AccountServiceTest, JoinsTheBaseUrlWithoutItsTrailingSlashes)
{
    auto peer = peerFor({{"/me", reply(200, "{}")}});
    // The suffix is the path part of the base URL. For "/api//" both slashes at the end go before
    // "/me" is added, giving "/api/me"; a plain join would give "/api///me".
    const struct {
        QString suffix;
        QByteArray target;
    } cases[] = {
        {QString(), "/me"},
        {QStringLiteral("/"), "/me"},
        {QStringLiteral("/api//"), "/api/me"},
        {QStringLiteral("/v1/api"), "/v1/api/me"},
    };
    for (const auto &c : cases) {
        auto service = serviceFor(peer->baseUrl(c.suffix));
        EXPECT_EQ(outcome(service->request(QStringLiteral("/me"))), QStringLiteral("ok"));
        EXPECT_EQ(peer->requests().last().target, c.target) << c.suffix.toStdString();
    }
}

TEST_F(AccountServiceTest, SendsAUserIdAsOnePathSegment)
{
    // One reply serves both operations: authorize gets by with any object, and the recovery call
    // finds its "code".
    auto peer = std::make_unique<ScriptedPeer>([](const Request &) { return reply(200, R"({"code":"C"})"); });
    auto service = serviceFor(peer->baseUrl(QStringLiteral("/api")));
    // The id is built to leave its place in the path. Unencoded, "../.." would climb towards
    // "/me", "?" would start a query and "#" would cut off the rest. Encoded, "/" becomes %2F, "?"
    // %3F, "=" %3D and "#" %23, while dots stay as they are.
    EXPECT_EQ(outcome(service->authorize(QStringLiteral("../../me?x=1#y"), true)), QStringLiteral("ok"));
    EXPECT_EQ(peer->requests().last().target, "/api/admin/users/..%2F..%2Fme%3Fx%3D1%23y");
    EXPECT_EQ(outcome(service->issueRecoveryCode(QStringLiteral("a/b"))), QStringLiteral("ok"));
    EXPECT_EQ(peer->requests().last().target, "/api/admin/users/a%2Fb/reset-code");

    // Segments that encoding cannot keep in place are refused unsent.
    const int sent = peer->requests().size();
    // Dots are not changed by percent-encoding, and "." and ".." as whole segments are removed
    // when a URL is resolved, so the call would reach another path. An empty id would leave the
    // segment out. The refusal is an ArgumentError, and the unchanged request count shows it comes
    // before anything is sent.
    for (const QString &id : {QString(), QStringLiteral("."), QStringLiteral("..")}) {
        EXPECT_EQ(outcome(service->authorize(id, false)), QStringLiteral("ArgumentError"));
        EXPECT_EQ(outcome(service->issueRecoveryCode(id)), QStringLiteral("ArgumentError"));
    }
    EXPECT_EQ(peer->requests().size(), sent);
}

TEST_F(AccountServiceTest, SendsTheBearerTokenOnlyWhenSignedInAndJsonOnlyWithABody)
{
    auto peer = peerFor({{"/login", loginReply()},
                         {"/me", reply(200, R"({"user":)" + kUser + "}")},
                         {"/register", reply(200, "{}")},
                         {"/logout", reply(200, "{}")}});
    // One service goes through signed out, signed in and signed out again, so the header checks
    // follow the session's state and not a new object's defaults.
    auto service = serviceFor(peer->baseUrl());

    ASSERT_EQ(outcome(service->request(QStringLiteral("/me"))), QStringLiteral("ok"));
    Request r = peer->requests().last();
    EXPECT_EQ(r.method, "GET");
    EXPECT_FALSE(r.hasHeader("authorization"));
    EXPECT_FALSE(r.hasHeader("content-type"));
    EXPECT_TRUE(r.body.isEmpty());

    // The quotes and the ñ in the password test the body's encoding: the quotes must be escaped
    // for JSON, while the ñ goes as plain UTF-8, as the charset in the header says. The keys are
    // compared in order too.
    ASSERT_EQ(outcome(service->registerAccount(QStringLiteral("ana"), QStringLiteral("Ana María"),
                                               QStringLiteral("pw \"ñ\""), true)),
              QStringLiteral("ok"));
    r = peer->requests().last();
    EXPECT_EQ(r.method, "POST");
    EXPECT_FALSE(r.hasHeader("authorization"));
    EXPECT_EQ(r.header("content-type"), "application/json; charset=utf-8");
    EXPECT_EQ(r.body, R"({"username":"ana","name":"Ana María","password":"pw \"ñ\"","acceptedTerms":true})");
    EXPECT_FALSE(service->token().has_value()) << "registration signs nobody in";
    EXPECT_FALSE(QFile::exists(sessionPath()));

    ASSERT_EQ(outcome(service->login(QStringLiteral("ana"), QStringLiteral("pw"))), QStringLiteral("ok"));
    EXPECT_EQ(peer->requests().last().body, R"({"username":"ana","password":"pw"})");
    ASSERT_EQ(outcome(service->request(QStringLiteral("/me"))), QStringLiteral("ok"));
    EXPECT_EQ(peer->requests().last().header("authorization"), "Bearer tok-1");

    // An empty map is still a body.
    ASSERT_EQ(outcome(service->logout()), QStringLiteral("ok"));
    r = peer->requests().last();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.body, "{}");
    EXPECT_EQ(r.header("authorization"), "Bearer tok-1");
    ASSERT_EQ(outcome(service->request(QStringLiteral("/me"))), QStringLiteral("ok"));
    EXPECT_FALSE(peer->requests().last().hasHeader("authorization"));
}

TEST_F(AccountServiceTest, TurnsRepliesIntoResultsOrSentences)
{
    // A map whose key "a" holds lists nested to `depth` levels in all.
    auto nested = [](int depth) {
        // The map itself is the first level, so depth - 1 brackets are added. For depth 3 the text
        // is {"a":[[]]}: the map and two lists.
        return "{\"a\":" + QByteArray(depth - 1, '[') + QByteArray(depth - 1, ']') + "}";
    };
    // The body is judged before the status: text that is not a JSON object gives the invalid-reply
    // sentence for a 200, a 307 or a 500 alike. With an object, a status outside success gives its
    // "error" text, or the general sentence if that is null or absent, while an "error" of another
    // type is a TypeError. Nesting is accepted up to kMaxIntakeDepth and refused one level beyond
    // it.
    const struct {
        Reply reply;
        QString expected;
    } cases[] = {
        {reply(200, R"({"a":1})"), QStringLiteral("ok")},
        {reply(200, "[1,2]"), kInvalidReply},
        {reply(200, "\"text\""), kInvalidReply},
        {reply(200, "{\"a\":"), kInvalidReply},
        {reply(200, ""), kInvalidReply},
        {reply(200, nested(json::kMaxIntakeDepth)), QStringLiteral("ok")},
        {reply(200, nested(json::kMaxIntakeDepth + 1)), kInvalidReply},
        {reply(200, "{\"a\":\"\xff\"}"), QStringLiteral("La respuesta del servidor no es texto UTF-8 válido.")},
        {reply(400, R"({"error":"Ese usuario ya existe."})"), QStringLiteral("Ese usuario ya existe.")},
        {reply(503, R"({"error":null})"), kRequestFailed},
        {reply(500, "{}"), kRequestFailed},
        {reply(500, "<html>"), kInvalidReply},
        {reply(403, R"({"error":7})"), QStringLiteral("TypeError")},
        {Reply{302, R"({"error":"Se mudó"})", {{"Location", "/elsewhere"}}, 0}, QStringLiteral("Se mudó")},
        {Reply{301, "{}", {{"Location", "/elsewhere"}}, 0}, kRequestFailed},
        {Reply{307, "<a href=/elsewhere>", {{"Location", "/elsewhere"}}, 0}, kInvalidReply},
    };
    for (const auto &c : cases) {
        // The handler refers to c instead of copying the reply. The peer is destroyed at the end
        // of each pass, before c moves on to the next case.
        auto peer = std::make_unique<ScriptedPeer>([&c](const Request &) { return c.reply; });
        auto service = serviceFor(peer->baseUrl());
        EXPECT_EQ(outcome(service->request(QStringLiteral("/me"))), c.expected)
            << c.reply.status << " " << c.reply.body.toStdString();
        // The Location in the 3xx cases points back to the same peer, so a followed redirect would
        // appear as a second request.
        EXPECT_EQ(peer->requests().size(), 1) << "redirects are not followed";
    }
}

TEST_F(AccountServiceTest, AnswersOf401SignOutEverywhereOnce)
{
    // The body decides only the message. Even a 401 with plain text, which cannot be parsed, has
    // to end the session.
    const struct {
        QByteArray body;
        QString expected;
    } cases[] = {
        {R"({"error":"Tu sesión caducó."})", QStringLiteral("Tu sesión caducó.")},
        {R"({})", kRequestFailed},
        {"Unauthorized", kInvalidReply},
    };
    for (const auto &c : cases) {
        auto peer = peerFor({{"/login", loginReply()}, {"/me", reply(401, c.body)}});
        auto service = serviceFor(peer->baseUrl());
        ASSERT_EQ(outcome(service->login(QStringLiteral("ana"), QStringLiteral("pw"))), QStringLiteral("ok"));
        ASSERT_TRUE(QFile::exists(sessionPath()));
        // The spy is set up after the login, so the login's own signal is not counted and the 1
        // below belongs to the sign-out alone.
        QSignalSpy changed(service.get(), &AccountService::changed);

        EXPECT_EQ(outcome(service->refresh()), c.expected);
        EXPECT_FALSE(service->token().has_value());
        EXPECT_FALSE(service->user().has_value());
        EXPECT_FALSE(QFile::exists(sessionPath()));
        EXPECT_EQ(changed.count(), 1);
    }
}

TEST_F(AccountServiceTest, AReplyThatArrivesAfterTheSessionChangedIsNotUsed)
{
    // Signed in, a slow call, then a sign-out: the 200 does not count.
    {
        auto peer = peerFor({{"/login", loginReply()}, {"/logout", reply(200, "{}")}, {"/me", reply(200, "{}", 600)}});
        auto service = serviceFor(peer->baseUrl());
        ASSERT_EQ(outcome(service->login(QStringLiteral("ana"), QStringLiteral("pw"))), QStringLiteral("ok"));
        // A QCoro task starts running when it is called, not when it is awaited, so this request
        // is under way with the old token before the logout begins. Its reply is held back for 600
        // ms, which leaves the logout time to finish first.
        auto slow = service->request(QStringLiteral("/me"));
        ASSERT_EQ(outcome(service->logout()), QStringLiteral("ok"));
        EXPECT_EQ(outcome(std::move(slow)), kSessionChanged);
    }
    // Signed out, a slow 401, then a sign-in: the new session survives it.
    {
        auto peer = peerFor({{"/login", loginReply("tok-2")}, {"/me", reply(401, R"({"error":"No"})", 600)}});
        auto service = serviceFor(peer->baseUrl());
        // Here the call starts with no session. If its 401 were applied to whatever session is
        // current on arrival, it would sign out the person who logged in meanwhile.
        auto slow = service->request(QStringLiteral("/me"));
        ASSERT_EQ(outcome(service->login(QStringLiteral("ana"), QStringLiteral("pw"))), QStringLiteral("ok"));
        // Made after the login, so a count of 0 shows that the late reply changed nothing, not
        // even to announce the same state again.
        QSignalSpy changed(service.get(), &AccountService::changed);
        EXPECT_EQ(outcome(std::move(slow)), kSessionChanged);
        EXPECT_EQ(service->token(), QStringLiteral("tok-2"));
        EXPECT_TRUE(QFile::exists(sessionPath()));
        EXPECT_EQ(changed.count(), 0);
    }
}

TEST_F(AccountServiceTest, BoundsEachCallByItsPathsTimeLimit)
{
    auto peer = std::make_unique<ScriptedPeer>([](const Request &) { return reply(200, "{}", 1200); });
    auto service = serviceFor(peer->baseUrl());
    // The first limit holds for "/me", the second for "/study/page". With replies that take 1200
    // ms, 300 ms is too short and 5000 ms is ample, so the two calls below show which limit each
    // path gets.
    service->setTimeLimitsForTests(300, 5000);

    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(outcome(service->request(QStringLiteral("/me"))), kTooSlow);
    // The peer would answer after 1200 ms. Ending before 1100 ms proves that the call was given up
    // and did not wait for the reply to arrive.
    EXPECT_LT(clock.elapsed(), 1100);

    EXPECT_EQ(outcome(service->request(QStringLiteral("/study/page"), json::Object())), QStringLiteral("ok"));
    EXPECT_EQ(peer->requests().last().target, "/study/page");

    // The connection of the abandoned call is closed by the client; the
    // other one carried its call to the end and is kept.
    EXPECT_EQ(peer->connections(), 2);
    // The abandoned connection cannot be used again, because its late reply would be taken for the
    // answer to the next call. That is why the study call needed a second connection and just one
    // of the two closes.
    EXPECT_TRUE(test_env::waitUntil([&] { return peer->closedConnections() == 1; }));
}

TEST_F(AccountServiceTest, ACallToAServerThatNeverAnswersEndsAtItsLimitWithItsMessage)
{
    // The peer takes the connection and never says a word, not even the
    // secure session's: both the call of the session and the one outside it
    // end with the message of a server too slow.
    QTcpServer silent;
    // The listening socket completes the TCP connection, but nothing ever reads from it, so the
    // TLS handshake hangs. The limit must therefore cover setting up the connection and not just
    // waiting for a reply.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    auto service = serviceFor(QStringLiteral("https://127.0.0.1:%1").arg(silent.serverPort()));
    service->setTimeLimitsForTests(300, 300);
    EXPECT_EQ(outcome(service->request(QStringLiteral("/me"))), kTooSlow);
    // This call takes its limit as an argument instead of using the two set above.
    EXPECT_EQ(outcome(service->getOutsideSession(QStringLiteral("/notices"), 300)), kTooSlow);
    // Shows that the calls did reach the listener, so the message came from the silence and not
    // from a refused connection.
    EXPECT_TRUE(silent.hasPendingConnections());
}

TEST_F(AccountServiceTest, StopsReadingRepliesLargerThanTheirPathTakes)
{
    // A JSON object of exactly n bytes.
    auto objectOf = [](qsizetype n) { return R"({"a":")" + QByteArray(n - 8, 'x') + R"("})"; };
    const qsizetype mib = 1024 * 1024;
    // Despite the name, the filling is spaces, which JSON allows between braces. Inflated, this is
    // a valid object of 5 MiB and 2 bytes, above what "/me" takes; compressed, it is far below.
    // The NetworkError expected for it, and not the invalid-reply sentence, shows that the coding
    // was refused and not the size.
    QByteArray zeros(5 * mib, ' ');
    zeros.prepend("{").append("}");
    const QByteArray deflated = qCompress(zeros).mid(4); // a zlib stream without Qt's length prefix
    // The limit for "/me" includes its last byte: exactly 4 MiB passes and one byte more does not,
    // whatever the status. "/study/page" takes that larger reply but refuses one a byte above 16
    // MiB.
    const struct {
        QString path;
        Reply reply;
        QString outcome;
    } cases[] = {
        {QStringLiteral("/me"), reply(200, objectOf(4 * mib)), QStringLiteral("ok")},
        {QStringLiteral("/me"), reply(200, objectOf(4 * mib + 1)), kInvalidReply},
        {QStringLiteral("/me"), reply(500, objectOf(4 * mib + 1)), kInvalidReply},
        // The client asks for no coding: a compressed body is not inflated.
        {QStringLiteral("/me"), Reply{200, deflated, {{"Content-Encoding", "deflate"}}, 0}, QStringLiteral("NetworkError")},
        {QStringLiteral("/study/page"), reply(200, objectOf(4 * mib + 1)), QStringLiteral("ok")},
        {QStringLiteral("/study/page"), reply(200, objectOf(16 * mib + 1)), kInvalidReply},
    };
    for (const auto &c : cases) {
        auto peer = std::make_unique<ScriptedPeer>([&c](const Request &) { return c.reply; });
        auto service = serviceFor(peer->baseUrl());
        // Study paths are called with an empty object as the body and "/me" without one.
        EXPECT_EQ(outcome(c.path.startsWith(QLatin1String("/study")) ? service->request(c.path, json::Object())
                                                                      : service->request(c.path)),
                  c.outcome)
            << c.path.toStdString() << " " << c.reply.body.size();
    }
}

TEST_F(AccountServiceTest, KeepsOneConnectionThatSendsAtOnceForCallAfterCall)
{
    auto peer = peerFor({{"/me", reply(200, "{}")}, {"/study/page", reply(200, "{}")}});
    auto service = serviceFor(peer->baseUrl());
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(outcome(service->request(QStringLiteral("/me"))), QStringLiteral("ok"));
    // A path with other limits still shares the connection. This is the fourth call, so index 3
    // below, and it must arrive on connection 1.
    ASSERT_EQ(outcome(service->request(QStringLiteral("/study/page"), json::Object{{"text", "x"}})),
              QStringLiteral("ok"));
    EXPECT_EQ(peer->connections(), 1);
    EXPECT_EQ(peer->requests()[3].connection, 1);
    EXPECT_EQ(peer->requests()[3].header("connection"), "keep-alive");
    EXPECT_EQ(peer->requests()[3].body, R"({"text":"x"})");
    // The single true says two things: one connection is open, and it has TCP_NODELAY set. Without
    // that option the system may hold back a small write until earlier data is acknowledged.
    EXPECT_EQ(sendsAtOnceTo(peer->port()), QList<bool>{true});
    // Kept idle longer than a while, it is closed.
    EXPECT_TRUE(test_env::waitUntil([&] { return peer->closedConnections() == 1; }, 10000));
    // The peer saw the connection close; this checks that the client's descriptor is gone too and
    // does not linger half closed.
    EXPECT_EQ(sendsAtOnceTo(peer->port()), QList<bool>());
}

// A kept connection that the server closes instead of answering (its time
// ran out as the call came): the call goes once more, on a fresh
// connection. A fresh connection that closes the same way fails the call.
TEST_F(AccountServiceTest, ACallOnAKeptConnectionTheServerClosedGoesOnceMoreOnAFreshOne)
{
    for (const bool always : {false, true}) {
        SCOPED_TRACE(always ? "every later call closed" : "the second call closed");
        int seen = 0;
        // seen counts requests across connections. Request 1 is answered and leaves connection 1
        // open, request 2 arrives on it and is hung up on, and request 3 is the repeat on
        // connection 2. With always set, the repeat is hung up on as well and the call fails.
        auto peer = std::make_unique<ScriptedPeer>([&seen, always](const Request &) {
            ++seen;
            Reply r = reply(200, "{}");
            r.hangUp = seen == 2 || (always && seen > 2);
            return r;
        });
        auto service = serviceFor(peer->baseUrl());
        ASSERT_EQ(outcome(service->request(QStringLiteral("/me"))), QStringLiteral("ok"));
        EXPECT_EQ(outcome(service->request(QStringLiteral("/me"))), always ? kNoConnection : QStringLiteral("ok"));
        EXPECT_EQ(peer->connections(), 2);
        // Three requests in both passes: the first call, the second and its one repeat. A fourth
        // would mean that a fresh connection's failure was retried, which could go on without end.
        EXPECT_EQ(peer->requests().size(), 3);
        EXPECT_EQ(peer->requests()[1].connection, 1);
        EXPECT_EQ(peer->requests()[2].connection, 2);
    }
}

TEST_F(AccountServiceTest, TransportFailures)
{
    auto unreachable = serviceFor(QStringLiteral("https://127.0.0.1:%1").arg(refusedPort()));
    EXPECT_EQ(outcome(unreachable->request(QStringLiteral("/me"))), kNoConnection);

    // A peer whose certificate is not trusted is never sent the request.
    auto peer = peerFor({{"/me", reply(200, "{}")}});
    // Built by hand because serviceFor would add the peer's certificate. The failure is a
    // NetworkError, unlike the refused connection above, which has a sentence for the user.
    AccountService untrusting;
    untrusting.setBaseUrlForTests(peer->baseUrl());
    EXPECT_EQ(outcome(untrusting.request(QStringLiteral("/me"))), QStringLiteral("NetworkError"));
    EXPECT_TRUE(peer->requests().isEmpty());
}

TEST_F(AccountServiceTest, KeepsTheSessionInKeyOrderReadableByTheUserAlone)
{
    auto peer = peerFor({{"/login", loginReply()},
                         {"/me", reply(200, R"({"user":{"status":"revoked","id":"u1","role":"user"}})")}});
    // The base URL ends in a slash on purpose: requests drop it, but the session file keeps the
    // address as it was set.
    auto service = serviceFor(peer->baseUrl(QStringLiteral("/api/")));
    QSignalSpy changed(service.get(), &AccountService::changed);
    ASSERT_EQ(outcome(service->login(QStringLiteral("ana"), QStringLiteral("pw"))), QStringLiteral("ok"));
    EXPECT_EQ(changed.count(), 1);

    // The expected text is put together by hand so that key order and spacing are compared too,
    // not just the values.
    const QByteArray expected = R"({"baseUrl":")" + peer->baseUrl(QStringLiteral("/api/")).toUtf8()
        + R"(","token":"tok-1","user":)" + kUser + "}";
    EXPECT_EQ(readSession(), expected);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(sessionPath()).constData(), &st), 0);
    // The file holds the bearer token, which is enough to act as the user, so neither the group
    // nor others may have any access.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // No file ending in .tmp may stay beside the session, as it could hold a copy of the token.
    EXPECT_EQ(QDir(test_env::home()).entryList({QStringLiteral("*.tmp")}, QDir::Files), QStringList());

    // A refresh replaces the user alone, and the file follows.
    ASSERT_EQ(outcome(service->refresh()), QStringLiteral("ok"));
    EXPECT_EQ(changed.count(), 2);
    // The user is replaced and not merged: the name, username and extra of the login are gone,
    // while the address and token stay as they were.
    EXPECT_EQ(readSession(), R"({"baseUrl":")" + peer->baseUrl(QStringLiteral("/api/")).toUtf8()
                                 + R"(","token":"tok-1","user":{"status":"revoked","id":"u1","role":"user"}})");
    EXPECT_FALSE(service->approved());
}

TEST_F(AccountServiceTest, RestoreTakesOnlyASessionWrittenForThisServer)
{
    auto peer = peerFor({{"/me", reply(200, R"({"user":{"id":"u1","status":"approved"}})")}});
    const QByteArray base = peer->baseUrl().toUtf8();
    // A file is taken when its address is this server's, its token is text and its user is a map;
    // key order and an empty user do not matter. The address check keeps a token issued by one
    // server from being sent to another. The last two entries are cut-off JSON and bytes that are
    // not UTF-8, which must not make restore fail.
    const struct {
        QByteArray file;
        bool taken;
    } cases[] = {
        {R"({"baseUrl":")" + base + R"(","token":"t","user":{"id":"u1"}})", true},
        {R"({"user":{},"token":"t","baseUrl":")" + base + R"("})", true},
        {R"({"baseUrl":"https://elsewhere.example","token":"t","user":{}})", false},
        {R"({"baseUrl":")" + base + R"(","token":42,"user":{}})", false},
        {R"({"baseUrl":")" + base + R"(","token":"t","user":[]})", false},
        {R"({"baseUrl":")" + base + R"(","user":{}})", false},
        {R"([")" + base + R"("])", false},
        {"{\"baseUrl\":", false},
        {"\xff\xfe", false},
    };
    for (const auto &c : cases) {
        writeSession(c.file);
        auto service = serviceFor(peer->baseUrl());
        // The peer serves every case, so its request count keeps growing and has to be compared
        // with the value before this one.
        const int before = peer->requests().size();
        ASSERT_EQ(outcome(service->restore()), QStringLiteral("ok"));
        EXPECT_EQ(service->token().has_value(), c.taken) << c.file.toStdString();
        if (c.taken) {
            EXPECT_EQ(service->token(), QStringLiteral("t"));
            EXPECT_EQ(peer->requests().size(), before + 1);
            EXPECT_EQ(peer->requests().last().header("authorization"), "Bearer t");
            // The stored user has no status, so approved() can only be true if the reply to "/me"
            // replaced it.
            EXPECT_TRUE(service->approved()) << "the user came from the refresh";
            EXPECT_TRUE(QFile::exists(sessionPath()));
        } else {
            // A file that is not taken is deleted without asking the server, so the next start
            // does not meet it again.
            EXPECT_EQ(peer->requests().size(), before);
            EXPECT_FALSE(service->user().has_value());
            EXPECT_FALSE(QFile::exists(sessionPath()));
        }
    }

    // No file: nothing happens.
    QFile::remove(sessionPath());
    auto service = serviceFor(peer->baseUrl());
    ASSERT_EQ(outcome(service->restore()), QStringLiteral("ok"));
    EXPECT_FALSE(service->token().has_value());
}

TEST_F(AccountServiceTest, RestoreAndTheRefreshThatFollows)
{
    const QByteArray stored = R"({"token":"t","user":{"id":"u1","status":"pending"}})";
    auto sessionFor = [&](const ScriptedPeer &peer) {
        // mid(1) drops the opening brace of the stored text so that the address can go in front:
        // {"baseUrl":"...", followed by "token":"t" and the user.
        return R"({"baseUrl":")" + peer.baseUrl().toUtf8() + R"(",)" + stored.mid(1);
    };

    // A 401 ends the restored session; another failure keeps it.
    auto expired = peerFor({{"/me", reply(401, R"({"error":"x"})")}});
    writeSession(sessionFor(*expired));
    auto a = serviceFor(expired->baseUrl());
    // restore succeeds even though its refresh fails. The lost session shows in the token and the
    // file, not in an exception.
    ASSERT_EQ(outcome(a->restore()), QStringLiteral("ok"));
    EXPECT_FALSE(a->token().has_value());
    EXPECT_FALSE(QFile::exists(sessionPath()));

    auto broken = peerFor({{"/me", reply(500, R"({"error":"x"})")}});
    writeSession(sessionFor(*broken));
    auto b = serviceFor(broken->baseUrl());
    QSignalSpy changed(b.get(), &AccountService::changed);
    ASSERT_EQ(outcome(b->restore()), QStringLiteral("ok"));
    EXPECT_EQ(b->token(), QStringLiteral("t"));
    EXPECT_EQ(json_read::stringIfText(*b->user(), "status"), QStringLiteral("pending"));
    // The one signal comes from taking over the stored session; the failed refresh adds none. A
    // server in trouble must not cost the user the sign-in, so the pending user and the file stay
    // as they were.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(readSession(), sessionFor(*broken));

    // Signed in before the restore looked: the file, even a foreign one, stays.
    auto peer = peerFor({{"/login", loginReply()}, {"/me", reply(200, R"({"user":{}})")}});
    auto c = serviceFor(peer->baseUrl());
    ASSERT_EQ(outcome(c->login(QStringLiteral("ana"), QStringLiteral("pw"))), QStringLiteral("ok"));
    const QByteArray foreign = R"({"baseUrl":"https://elsewhere.example","token":"t","user":{}})";
    // Planted after the login. A restore that went on to look at the file would find another
    // server's address and delete it, so the untouched file shows that it stopped because a
    // session was already there.
    writeSession(foreign);
    ASSERT_EQ(outcome(c->restore()), QStringLiteral("ok"));
    EXPECT_EQ(readSession(), foreign);
    EXPECT_EQ(c->token(), QStringLiteral("tok-1"));
}

TEST_F(AccountServiceTest, LogoutAlwaysSignsOutLocally)
{
    auto peer = peerFor({{"/login", loginReply()}});
    auto service = serviceFor(peer->baseUrl());
    ASSERT_EQ(outcome(service->login(QStringLiteral("ana"), QStringLiteral("pw"))), QStringLiteral("ok"));
    // Moving the service to a dead port after the login makes the logout request fail while the
    // session is still in place.
    service->setBaseUrlForTests(QStringLiteral("https://127.0.0.1:%1").arg(refusedPort()));
    QSignalSpy changed(service.get(), &AccountService::changed);
    // The caller still learns of the failure, but the token, the user and the file are gone by
    // then.
    EXPECT_EQ(outcome(service->logout()), kNoConnection);
    EXPECT_FALSE(service->token().has_value());
    EXPECT_FALSE(service->user().has_value());
    EXPECT_FALSE(QFile::exists(sessionPath()));
    EXPECT_EQ(changed.count(), 1);

    // Signed out: nothing is sent and it succeeds.
    service->setBaseUrlForTests(peer->baseUrl());
    const int sent = peer->requests().size();
    EXPECT_EQ(outcome(service->logout()), QStringLiteral("ok"));
    EXPECT_EQ(peer->requests().size(), sent);
    // A logout without a session sends nothing, yet it still emits changed, so listeners must cope
    // with a signal that brings no new state.
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(AccountServiceTest, ApprovedAndOwnerFollowTheUserObject)
{
    // The two answers are independent: a pending owner is the owner but not approved. The
    // comparison is exact, so "Owner" does not count, and a value that is not text counts as
    // absent instead of raising an error.
    const struct {
        QByteArray user;
        bool approved;
        bool owner;
    } cases[] = {
        {R"({"status":"approved","role":"owner"})", true, true},
        {R"({"status":"approved","role":"user"})", true, false},
        {R"({"status":"pending","role":"owner"})", false, true},
        {R"({"status":"revoked"})", false, false},
        {R"({"role":"Owner"})", false, false},
        {R"({"status":["approved"],"role":1})", false, false},
    };
    for (const auto &c : cases) {
        auto peer = peerFor({{"/login", loginReply("t", c.user)}});
        auto service = serviceFor(peer->baseUrl());
        EXPECT_FALSE(service->approved());
        EXPECT_FALSE(service->isOwner());
        ASSERT_EQ(outcome(service->login(QStringLiteral("ana"), QStringLiteral("pw"))), QStringLiteral("ok"));
        EXPECT_EQ(service->approved(), c.approved) << c.user.toStdString();
        EXPECT_EQ(service->isOwner(), c.owner) << c.user.toStdString();
    }
}

TEST_F(AccountServiceTest, RepliesMissingTheKeysAnOperationNeedsFailWithATypeError)
{
    // Each body lacks a usable token or user. Both must be checked before either is stored, or a
    // failed login would leave half a session in memory or on disk.
    auto login = [&](const QByteArray &body) {
        auto peer = peerFor({{"/login", reply(200, body)}});
        auto service = serviceFor(peer->baseUrl());
        const QString result = outcome(service->login(QStringLiteral("ana"), QStringLiteral("pw")));
        EXPECT_FALSE(service->token().has_value()) << body.toStdString();
        EXPECT_FALSE(QFile::exists(sessionPath()));
        return result;
    };
    EXPECT_EQ(login(R"({"user":{}})"), QStringLiteral("TypeError"));
    EXPECT_EQ(login(R"({"token":5,"user":{}})"), QStringLiteral("TypeError"));
    EXPECT_EQ(login(R"({"token":"t","user":"ana"})"), QStringLiteral("TypeError"));
    EXPECT_EQ(login(R"({"token":"t"})"), QStringLiteral("TypeError"));

    // The list holds one good user and one plain string. The bad entry fails the whole call; it is
    // not skipped.
    auto peer = peerFor({{"/login", loginReply()}, {"/me", reply(200, R"({"user":null})")},
                         {"/admin/users", reply(200, R"({"users":[{"id":"a"},"b"]})")}});
    auto service = serviceFor(peer->baseUrl());
    ASSERT_EQ(outcome(service->login(QStringLiteral("ana"), QStringLiteral("pw"))), QStringLiteral("ok"));
    EXPECT_EQ(outcome(service->refresh()), QStringLiteral("TypeError"));
    // A failed refresh must leave the last known user in place and not clear it before the new one
    // has been checked.
    EXPECT_EQ(json_read::stringIfText(*service->user(), "name"), QStringLiteral("Ana")) << "the user stays";
    EXPECT_EQ(outcome(service->users()), QStringLiteral("TypeError"));
}

// End to end against velora-server over real TLS.
class AccountServiceWithServerTest : public ::testing::Test {
protected:
    // Each person gets a service with a session file of their own.
    std::unique_ptr<AccountService> person(const QString &name)
    {
        // People are signed in side by side in these tests, and with the shared default file each
        // login would overwrite the session of the one before. The path function is a coroutine,
        // as the service's constructor expects, and keeps its own copy of the path.
        const QString file = test_env::freshDir(QStringLiteral("people/") + name) + QStringLiteral("/session.json");
        auto service = std::make_unique<AccountService>([file]() -> QCoro::Task<QString> { co_return file; });
        service->setBaseUrlForTests(server.baseUrl());
        service->setCaCertificatesForTests({server.certificate()});
        return service;
    }

    // Reads the optional without a check, so the service must be signed in when this is called.
    static QString userId(AccountService &service) { return json_read::stringIfText(*service.user(), "id"); }

    // GoogleTest builds a new fixture object for each test, so each test gets its own server and
    // accounts do not carry over.
    StudyServer server;
};

TEST_F(AccountServiceWithServerTest, RegistrationApprovalRecoveryAndRevocation)
{
    const QString ok = QStringLiteral("ok");
    auto owner = person(QStringLiteral("owner"));
    ASSERT_EQ(outcome(owner->registerAccount(QStringLiteral("ana"), QStringLiteral("Ana"),
                                             QStringLiteral("owner-password-1"), true)),
              ok) << server.log().join('\n').toStdString();
    ASSERT_EQ(outcome(owner->login(QStringLiteral("ana"), QStringLiteral("owner-password-1"))), ok);
    // Ana is owner and approved straight after her first login, without anyone's approval. The
    // steps below need such an account to decide about Bea.
    EXPECT_TRUE(owner->isOwner());
    EXPECT_TRUE(owner->approved());

    auto bea = person(QStringLiteral("bea"));
    ASSERT_EQ(outcome(bea->registerAccount(QStringLiteral("bea"), QStringLiteral("Bea"),
                                           QStringLiteral("first-password-1"), true)),
              ok);
    EXPECT_FALSE(bea->token().has_value());
    ASSERT_EQ(outcome(bea->login(QStringLiteral("bea"), QStringLiteral("first-password-1"))), ok);
    EXPECT_EQ(json_read::stringIfText(*bea->user(), "status"), QStringLiteral("pending"));
    EXPECT_FALSE(bea->approved());
    EXPECT_FALSE(bea->isOwner());
    EXPECT_EQ(outcome(bea->request(QStringLiteral("/study/page"), json::Object())),
              QStringLiteral("Tu cuenta está pendiente de autorización del administrador."));
    EXPECT_EQ(outcome(bea->users()), QStringLiteral("Solo el administrador puede hacer esto."));
    EXPECT_TRUE(bea->token().has_value()) << "a refusal is not a sign-out";

    // The owner approves; Bea's refresh shows it.
    QList<json::Object> users;
    ASSERT_NO_THROW(users = awaitTask(owner->users()));
    ASSERT_EQ(users.size(), 2);
    // The test counts on the owner's entry coming first in the list and Bea's second.
    EXPECT_EQ(json_read::stringIfText(users[1], "username"), QStringLiteral("bea"));
    EXPECT_EQ(json_read::stringIfText(users[1], "status"), QStringLiteral("pending"));
    ASSERT_EQ(outcome(owner->authorize(userId(*bea), true)), ok);
    // Approval happens on the server; Bea's service goes on showing pending until it asks again.
    ASSERT_EQ(outcome(bea->refresh()), ok);
    EXPECT_TRUE(bea->approved());
    // Past the approval check: the route itself judges the empty body.
    EXPECT_EQ(outcome(bea->request(QStringLiteral("/study/page"), json::Object())),
              QStringLiteral("La solicitud debe traer exactamente una fuente."));

    // A recovery code from the owner sets a new password, once.
    json::Object reply;
    ASSERT_NO_THROW(reply = awaitTask(owner->issueRecoveryCode(userId(*bea))));
    const QString code = json_read::stringIfText(reply, "code");
    ASSERT_FALSE(code.isEmpty());
    // Stands for Bea on a device where she is not signed in: a password reset needs the username
    // and the code but no session.
    auto forgetful = person(QStringLiteral("bea-again"));
    EXPECT_EQ(outcome(forgetful->resetPassword(QStringLiteral("bea"), code, QStringLiteral("second-password-2"))), ok);
    EXPECT_EQ(outcome(forgetful->resetPassword(QStringLiteral("bea"), code, QStringLiteral("third-password-3"))),
              QStringLiteral("El código no es válido o ha caducado."));
    EXPECT_EQ(outcome(forgetful->login(QStringLiteral("bea"), QStringLiteral("first-password-1"))),
              QStringLiteral("Usuario o contraseña incorrectos."));
    ASSERT_EQ(outcome(forgetful->login(QStringLiteral("bea"), QStringLiteral("second-password-2"))), ok);
    // Approval belongs to the account, so it outlasts the password change.
    EXPECT_TRUE(forgetful->approved());
    // The session opened with the old password has ended.
    EXPECT_EQ(outcome(bea->refresh()), QStringLiteral("Tu sesión caducó. Inicia sesión de nuevo."));
    EXPECT_FALSE(bea->token().has_value());

    // Revoked: the token still works for "/me", the approval check refuses it.
    ASSERT_EQ(outcome(owner->authorize(userId(*forgetful), false)), ok);
    ASSERT_EQ(outcome(forgetful->refresh()), ok);
    EXPECT_EQ(json_read::stringIfText(*forgetful->user(), "status"), QStringLiteral("revoked"));
    EXPECT_FALSE(forgetful->approved());
    EXPECT_EQ(outcome(forgetful->request(QStringLiteral("/study/page"), json::Object())),
              QStringLiteral("El administrador revocó tu acceso a Estudio."));
    EXPECT_EQ(outcome(owner->authorize(userId(*owner), false)),
              QStringLiteral("El acceso del administrador no se puede cambiar."));

    // Signing out ends the token on the server as well.
    const QString token = *forgetful->token();
    ASSERT_EQ(outcome(forgetful->logout()), ok);
    auto stale = person(QStringLiteral("stale"));
    // Writes the ended token where the new service will look for its session. This has to come
    // after person(), which sets up the directory. The address matches the server, so restore
    // accepts the file and tries the token; only the server's refusal can then remove the session.
    QFile sessionFile(test_env::home() + QStringLiteral("/people/stale/session.json"));
    ASSERT_TRUE(sessionFile.open(QIODevice::WriteOnly));
    sessionFile.write(R"({"baseUrl":")" + server.baseUrl().toUtf8() + R"(","token":")" + token.toUtf8()
                      + R"(","user":{}})");
    sessionFile.close();
    ASSERT_EQ(outcome(stale->restore()), ok);
    EXPECT_FALSE(stale->token().has_value());
    EXPECT_FALSE(sessionFile.exists());
}

TEST_F(AccountServiceWithServerTest, RecoveryByEmail)
{
    const QString ok = QStringLiteral("ok");
    auto owner = person(QStringLiteral("owner"));
    ASSERT_EQ(outcome(owner->registerAccount(QStringLiteral("ana"), QStringLiteral("Ana"),
                                             QStringLiteral("owner-password-1"), true)),
              ok);
    auto carla = person(QStringLiteral("carla"));
    ASSERT_EQ(outcome(carla->registerAccount(QStringLiteral("carla"), QStringLiteral("Carla"),
                                             QStringLiteral("carla-password-1"), true)),
              ok);
    ASSERT_EQ(outcome(carla->login(QStringLiteral("carla"), QStringLiteral("carla-password-1"))), ok);

    json::Object state;
    ASSERT_NO_THROW(state = awaitTask(carla->recoveryEmail()));
    // Compared as written text, so the null address, the flag and the absence of other keys are
    // checked in one go.
    EXPECT_EQ(json::write(json::Value(state)), R"({"email":null,"available":true})");

    EXPECT_EQ(outcome(carla->startRecoveryEmail(QStringLiteral("carla@example.com"), QStringLiteral("wrong-password-0"),
                                                QStringLiteral("es"))),
              QStringLiteral("La contraseña actual no es correcta."));
    // Counting the mails before the request lets waitForMail start from there and pass over
    // earlier ones. The count is taken after the refused attempt with the wrong password.
    const int mark = server.mails().size();
    ASSERT_EQ(outcome(carla->startRecoveryEmail(QStringLiteral("carla@example.com"),
                                                QStringLiteral("carla-password-1"), QStringLiteral("es"))),
              ok);
    // [\s\S]* runs across line breaks, which a plain dot would not, and so gets from the address
    // line to the body. The group captures the code, three blocks of four joined by hyphens. The
    // Spanish wording also checks that the language sent with the request was used.
    const QRegularExpression toCarla(
        QStringLiteral("^To: carla@example\\.com\r\n[\\s\\S]*Tu código es ([0-9A-Z]{4}-[0-9A-Z]{4}-[0-9A-Z]{4})"));
    const QString verification = server.waitForMail(toCarla, mark);
    ASSERT_FALSE(verification.isNull()) << server.log().join('\n').toStdString();
    // The wrong code has the right shape, so it is refused for its value. The real code still
    // works after this failed try.
    EXPECT_EQ(outcome(carla->confirmRecoveryEmail(QStringLiteral("0000-0000-0000"))),
              QStringLiteral("El código no es válido o ha caducado."));
    ASSERT_EQ(outcome(carla->confirmRecoveryEmail(verification.toLower())), ok) << "codes ignore case";
    ASSERT_NO_THROW(state = awaitTask(carla->recoveryEmail()));
    EXPECT_EQ(json_read::stringIfText(state, "email"), QStringLiteral("carla@example.com"));

    // Signed out: a wrong address gets the same answer and no mail.
    ASSERT_EQ(outcome(carla->logout()), ok);
    // Taken before both requests, so a mail caused by the wrong address would be counted as well.
    const int before = server.mails().size();
    EXPECT_EQ(outcome(carla->requestRecovery(QStringLiteral("carla"), QStringLiteral("other@example.com"),
                                             QStringLiteral("en"))),
              ok);
    // The address differs from the confirmed one in its capitals and must still match. The mail is
    // expected at the lower-case form, and in English because this request asks for "en".
    EXPECT_EQ(outcome(carla->requestRecovery(QStringLiteral("carla"), QStringLiteral("Carla@Example.com"),
                                             QStringLiteral("en"))),
              ok);
    const QString code = server.waitForMail(
        QRegularExpression(QStringLiteral("^To: carla@example\\.com\r\n[\\s\\S]*Your code is (\\S+)\\.")), before);
    ASSERT_FALSE(code.isNull());
    // Two requests, one mail. The identical answers keep a caller from learning which address
    // belongs to the account.
    EXPECT_EQ(server.mails().size(), before + 1);

    ASSERT_EQ(outcome(carla->resetPassword(QStringLiteral("carla"), code, QStringLiteral("carla-password-2"))), ok);
    EXPECT_EQ(outcome(carla->login(QStringLiteral("carla"), QStringLiteral("carla-password-2"))), ok);

    // The log never shows a password, a token or a code.
    const QString log = server.log().join('\n');
    // The common beginning covers both the first password and the one set by the reset.
    EXPECT_FALSE(log.contains(QStringLiteral("carla-password")));
    EXPECT_FALSE(log.contains(*carla->token()));
    EXPECT_FALSE(log.contains(verification) || log.contains(code));
}
