// velora-server as a program: TLS, the HTTP limits on the wire, and the log.
#include "account_service.h"

#include "core/json_read.h"
#include "support/load_client.h"
#include "support/study_server.h"
#include "support/test_env.h"
#include "support/test_postgres.h"
#include "support/tls_peer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <QSslConfiguration>
#include <QSslSocket>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Sends raw bytes over TLS and returns everything the server answers until it closes.
QByteArray exchange(const StudyServer &server, const QByteArray &bytes)
{
    // The server's own certificate replaces the usual CA list, so the handshake succeeds only with
    // a certificate that this one vouches for. The requests built here do not need a token or a
    // client certificate.
    QSslSocket socket;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates({server.certificate()});
    socket.setSslConfiguration(tls);
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), server.port());
    // A failed handshake comes back as text instead of ending the test. statusOf then finds
    // letters where the digits should be and yields 0, so the caller's status check fails and can
    // print the reason.
    if (!socket.waitForEncrypted(5000))
        return "no TLS: " + socket.errorString().toUtf8();
    socket.write(bytes);
    QByteArray answer;
    // The result of the wait is ignored: a server that keeps the connection open costs the full
    // five seconds, and the bytes read so far are still returned. A test that must prove the
    // closing has to check for it itself.
    test_env::waitUntil(
        [&] {
            answer += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        5000);
    return answer + socket.readAll();
}

// "HTTP/1.1 " is nine characters long, so in "HTTP/1.1 200 OK" the three characters from index 9
// are "200". An empty or cut answer gives 0, which matches no expected status.
int statusOf(const QByteArray &answer) { return answer.mid(9, 3).toInt(); }

} // namespace

TEST(VeloraServer, AnswersOneRequestPerConnectionAndRefusesBrokenOnes)
{
    StudyServer server;
    const QByteArray body = R"({"username":"ana","name":"Ana","password":"long-password-1","acceptedTerms":true})";
    // Both requests leave in a single write. Content-Length counts the JSON body alone, so the
    // server can tell that the GET behind it belongs to a second request and not to the body.
    const QByteArray ok = exchange(server, "POST /register HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: "
                                               + QByteArray::number(body.size()) + "\r\n\r\n" + body
                                               + "GET /me HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(statusOf(ok), 200) << ok.toStdString();
    // The trailing space makes this count status lines: each answer starts with one, so two
    // answers would give 2.
    EXPECT_EQ(ok.count("HTTP/1.1 "), 1) << "the second request is not answered";
    EXPECT_TRUE(ok.contains("Connection: close\r\n"));

    // Each request is refused on its header: a body without a length, a header padded by 20000
    // bytes, a huge announced length, and a transfer coding. The 413 case sends no body at all, so
    // the server has to answer from the announced length without waiting for the bytes.
    const struct {
        QByteArray bytes;
        int status;
    } cases[] = {
        {"POST /login HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n{}", 411},
        {"GET /me HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: " + QByteArray(20000, 'a') + "\r\n\r\n", 431},
        {"POST /login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 999999999\r\n\r\n", 413},
        {"GET /me HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n", 501},
    };
    // Every case gets a connection of its own through exchange, so one refusal cannot influence
    // the next. The refusals must also carry a JSON error and not just a status.
    for (const auto &c : cases) {
        const QByteArray answer = exchange(server, c.bytes);
        EXPECT_EQ(statusOf(answer), c.status) << answer.left(200).toStdString();
        EXPECT_TRUE(answer.contains("{\"error\":\""));
    }
}

// A client that asks to keep its connection sends its next request on it
// once it has its answer, also the moment the answer is in (before the
// server may have heard that its write ended: many requests give that a
// chance); one that sends more than its request with it, or waits longer
// than the idle time, has its connection closed.
TEST(VeloraServer, KeepsAConnectionForTheNextRequestOfAClientThatAsks)
{
    // An idle time long enough that a busy machine's delays between the
    // handshake and each request never reach it.
    StudyServer server({{}, true, {QStringLiteral("--idle-time-limit"), QStringLiteral("3000")}});
    QSslSocket socket;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates({server.certificate()});
    socket.setSslConfiguration(tls);
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), server.port());
    // Everything below uses this one socket, so the test stops here if the handshake fails.
    ASSERT_TRUE(socket.waitForEncrypted(5000)) << socket.errorString().toStdString();
    // One whole answer (header and the body its length announces).
    const auto answer = [&socket] {
        // Unlike exchange, this cannot wait for the connection to close, because it is meant to
        // stay open. The end of the answer has to be worked out from its header.
        QByteArray in;
        test_env::waitUntil(
            [&] {
                in += socket.readAll();
                const qsizetype end = in.indexOf("\r\n\r\n");
                // "Content-Length: " is 16 characters long. If it starts at 100 and the header
                // ends with "27" at 118, the two digits are read from 116 and the answer is whole
                // at 118 + 4 + 27 = 149 bytes.
                const qsizetype at = in.indexOf("Content-Length: ");
                return end > 0 && at > 0 && in.size() >= end + 4 + in.mid(at + 16, end - at - 16).toInt();
            },
            5000);
        return in;
    };
    const QByteArray me = "GET /me HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n\r\n";
    // The request carries no token, so 401 is the expected answer each time. It also shows that a
    // refusal of this kind does not cost the client its connection.
    for (int i = 0; i < 20; ++i) {
        socket.write(me);
        const QByteArray first = answer();
        EXPECT_EQ(statusOf(first), 401) << i << first.toStdString();
        EXPECT_TRUE(first.contains("Connection: keep-alive\r\n")) << i;
        EXPECT_EQ(socket.state(), QAbstractSocket::ConnectedState) << i;
    }
    // The clock starts after the last answer was read. With a limit of 3000 ms the lower bound of
    // 1000 ms leaves two seconds for a slow machine, and the 20 seconds of waiting are slack in
    // the other direction.
    QElapsedTimer idle;
    idle.start();
    EXPECT_TRUE(test_env::waitUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, 20000));
    // Kept, not closed at once (the idle time counts from the answer sent,
    // a little before it arrived here).
    EXPECT_GE(idle.elapsed(), 1000);

    // Two requests sent at once: the first is answered and the connection ends.
    const QByteArray both = exchange(server, me + me);
    EXPECT_EQ(both.count("HTTP/1.1 "), 1);
    EXPECT_TRUE(both.contains("Connection: close\r\n"));
}

TEST(VeloraServer, ClosesConnectionsThatStallAtAnyStep)
{
    // The three limits are far below the 3000 ms each case is given, so a connection that is still
    // open at the end of that wait was not cut by any of them.
    StudyServer server({{}, true,
                        {QStringLiteral("--handshake-time-limit"), QStringLiteral("300"),
                         QStringLiteral("--header-time-limit"), QStringLiteral("600"),
                         QStringLiteral("--request-time-limit"), QStringLiteral("900")}});
    // Each case stops inside a different phase: no TLS bytes at all, a header without its closing
    // blank line, and a body with 1 of the 100 bytes it announced.
    const struct {
        const char *name;
        bool tls;
        QByteArray bytes;
    } cases[] = {
        {"before the handshake", false, {}},
        {"in the header", true, "POST /login HTTP/1.1\r\nHost: 127.0.0.1\r\n"},
        {"in the body", true, "POST /login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\n{"},
    };
    for (const auto &c : cases) {
        QSslSocket socket;
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates({server.certificate()});
        socket.setSslConfiguration(tls);
        if (c.tls) {
            socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), server.port());
            ASSERT_TRUE(socket.waitForEncrypted(5000)) << c.name;
            socket.write(c.bytes);
        } else {
            // A QSslSocket opened with connectToHost stays a plain TCP connection until encryption
            // is started, so the server waits for a handshake that never begins.
            socket.connectToHost(QStringLiteral("127.0.0.1"), server.port());
            ASSERT_TRUE(socket.waitForConnected(5000)) << c.name;
        }
        EXPECT_TRUE(test_env::waitUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, 3000))
            << c.name;
    }
}

// The requested path hides a line break followed by a complete imitation of a log entry. The log
// must keep all of it inside the one entry of the real request.
TEST(VeloraServer, LogsEachRequestOnOneLineWithTimeAndClient)
{
    StudyServer server;
    // The size of the log before the request marks where to look, so lines from the start of the
    // server are neither matched nor checked.
    const int mark = server.log().size();
    // Decoded, %0A is a line feed and %20 a space. Written out raw, the rest of the path would
    // stand on a line of its own and read like a successful GET /me from 127.0.0.9.
    exchange(server, "GET /a%0A2031-01-01T00:00:00.000Z%20127.0.0.9%20GET%20/me%20200 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    const QString line = server.waitForLog(QRegularExpression(QStringLiteral("^(.* GET /a.* 404 .*)$")), mark);
    // The four backslashes before x0A match one literal backslash, so the line feed must appear as
    // the visible text \x0A. The imitation's 200 stays part of the path, and the real status 404
    // follows it.
    EXPECT_TRUE(QRegularExpression(QStringLiteral(
                    "^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z 127\\.0\\.0\\.1 GET /a\\\\x0A2031-01-01T00:00:00\\.000Z 127\\.0\\.0\\.9 GET /me 200 404 \\d+ ms$"))
                    .match(line)
                    .hasMatch())
        << line.toStdString();
    for (const QString &l : server.log().mid(mark))
        EXPECT_FALSE(l.startsWith(QStringLiteral("2031"))) << "no forged line";
}

TEST(VeloraServer, RefusesClientsThatDoNotSpeakTls)
{
    StudyServer server;
    // A QTcpSocket sends the request in clear, so its first bytes reach the server where a TLS
    // handshake is expected.
    QTcpSocket plain;
    plain.connectToHost(QStringLiteral("127.0.0.1"), server.port());
    ASSERT_TRUE(plain.waitForConnected(5000));
    plain.write("GET /me HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray answer;
    test_env::waitUntil(
        [&] {
            answer += plain.readAll();
            return plain.state() == QAbstractSocket::UnconnectedState;
        },
        5000);
    // The server may send a few TLS bytes before it hangs up, so the answer need not be empty. It
    // must only hold no HTTP answer, and the connection must be closed.
    EXPECT_FALSE(answer.contains("HTTP/1.1"));
    EXPECT_EQ(plain.state(), QAbstractSocket::UnconnectedState);
}

TEST(VeloraServer, SpeaksTls13AndTls12WithAeadSuitesOnly)
{
    StudyServer server;
    // Whether openssl's client completes a handshake with these options.
    auto handshakes = [&](const QStringList &options) {
        QProcess client;
        client.setProcessChannelMode(QProcess::MergedChannels);
        // By default s_client goes on after a certificate it cannot verify. With
        // -verify_return_error that ends the handshake, so exit code 0 also vouches for the
        // certificate.
        client.start(QStringLiteral("openssl"),
                     QStringList{QStringLiteral("s_client"), QStringLiteral("-connect"),
                                 QStringLiteral("127.0.0.1:%1").arg(server.port()), QStringLiteral("-CAfile"),
                                 tls_peer::testCertificate().certPath, QStringLiteral("-verify_return_error")}
                         + options);
        // After the handshake s_client reads from its standard input. Closing it gives an end of
        // file, so the client leaves by itself instead of running into the 20 second wait.
        client.closeWriteChannel();
        EXPECT_TRUE(client.waitForFinished(20000));
        // The exit code means something only after a normal exit, so a crashed client counts as no
        // handshake.
        return client.exitStatus() == QProcess::NormalExit && client.exitCode() == 0;
    };
    // The two accepted TLS 1.2 suites use GCM and ChaCha20-Poly1305, which are AEAD. The three
    // refused ones pair AES in CBC mode with a separate HMAC. The -cipher option governs TLS 1.2
    // and below, which is why the TLS 1.3 case goes without it.
    const struct {
        QStringList options;
        bool accepted;
    } cases[] = {
        {{QStringLiteral("-tls1_3")}, true},
        {{QStringLiteral("-tls1_2"), QStringLiteral("-cipher"), QStringLiteral("ECDHE-ECDSA-AES128-GCM-SHA256")}, true},
        {{QStringLiteral("-tls1_2"), QStringLiteral("-cipher"), QStringLiteral("ECDHE-ECDSA-CHACHA20-POLY1305")}, true},
        {{QStringLiteral("-tls1_2"), QStringLiteral("-cipher"), QStringLiteral("AES128-SHA")}, false},
        {{QStringLiteral("-tls1_2"), QStringLiteral("-cipher"), QStringLiteral("ECDHE-ECDSA-AES128-SHA")}, false},
        {{QStringLiteral("-tls1_2"), QStringLiteral("-cipher"), QStringLiteral("ECDHE-ECDSA-AES256-SHA384")}, false},
        {{QStringLiteral("-tls1_1")}, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(handshakes(c.options), c.accepted) << c.options.join(QLatin1Char(' ')).toStdString();
}

TEST(VeloraServer, AClientThatEndsItsSideAfterTheRequestGetsItsAnswer)
{
    StudyServer server;
    load_client::Swarm swarm(server.port(), tls_peer::testCertificate().certPath, 1);
    const QByteArray signIn = R"({"username":"nobody","password":"long-password-1"})";
    // One request has no body and one has, so the end of the client's side arrives once right
    // behind a header and once behind a body. Neither may be taken for a client that has gone
    // away.
    swarm.run({load_client::Job{QStringLiteral("127.0.0.2"), true, load_client::request("GET", "/me"),
                                load_client::Job::Then::HalfClose},
               load_client::Job{QStringLiteral("127.0.0.2"), true, load_client::request("POST", "/login", signIn),
                                load_client::Job::Then::HalfClose}},
              2);
    ASSERT_TRUE(swarm.settle(20000));
    const auto outcomes = swarm.outcomes();
    EXPECT_EQ(outcomes[0].status, 401) << outcomes[0].body.toStdString();
    EXPECT_EQ(outcomes[1].status, 401) << outcomes[1].body.toStdString();
    // This text belongs to a failed sign-in, so the body was read and judged before the answer was
    // sent.
    EXPECT_TRUE(outcomes[1].body.contains("Usuario o contraseña incorrectos."));
}

TEST(VeloraServer, AnOutsideReaderAndABackupDuringWritesLoseNoAcknowledgedAccount)
{
    // An administrator reads the live database and backs it up with the
    // SQLite shell while people register; then the server crashes and
    // starts again on the same folder.
    const QString folder = test_env::freshDir(QStringLiteral("sqlite-outside"));
    const QString database = folder + QStringLiteral("/accounts.sqlite");
    // Both servers of this test start from these options, so the second finds the folder of the
    // first. The registration limit is raised because all 160 attempts come from the single
    // address 127.0.0.2.
    const StudyServer::Options options{{}, true, {QStringLiteral("--registrations-per-address"), QStringLiteral("100000")},
                                       {}, folder};
    // The shell is a process of its own that opens the database file beside the server. A command
    // that fails, for instance on a locked database, leaves a nonzero exit code and fails the
    // test.
    const auto shell = [&](const QString &command) {
        QProcess sqlite;
        sqlite.start(QStringLiteral("sqlite3"), {database, command});
        EXPECT_TRUE(sqlite.waitForFinished(20000));
        EXPECT_EQ(sqlite.exitCode(), 0) << sqlite.readAllStandardError().toStdString();
        return QString::fromUtf8(sqlite.readAllStandardOutput()).trimmed();
    };
    // The list lives outside the block because it must outlast the server that gave the promises.
    QStringList acknowledged;
    {
        StudyServer server(options);
        load_client::Swarm swarm(server.port(), tls_peer::testCertificate().certPath, 2);
        // The counter runs on over all batches, so the names go from alumno0 to alumno159 and no
        // registration fails as a duplicate.
        int next = 0;
        const auto registerSome = [&](int count) {
            std::vector<load_client::Job> jobs;
            QStringList names;
            for (int i = 0; i < count; ++i) {
                const QString name = QStringLiteral("alumno%1").arg(next++);
                names << name;
                jobs.push_back({QStringLiteral("127.0.0.2"), true,
                                load_client::request("POST", "/register",
                                                     R"({"username":")" + name.toUtf8()
                                                         + R"(","name":"Name","password":"long-password-1","acceptedTerms":true})")});
            }
            // The swarm's outcomes pile up over its runs, so each batch starts at an offset. After
            // the first 40 jobs, job i of the next batch is outcomes[40 + i], which belongs to
            // names[i].
            const size_t before = swarm.outcomes().size();
            swarm.run(std::move(jobs), 4);
            // A failed ASSERT leaves only this lambda, not the test. The batch then adds nothing
            // to the list, and the check on its size further down can notice the gap.
            ASSERT_TRUE(swarm.settle(60000));
            const auto outcomes = swarm.outcomes();
            // Only a 200 is a promise to the client. Other answers are tolerated here and their
            // names are not looked for later.
            for (int i = 0; i < count; ++i)
                if (outcomes[before + size_t(i)].status == 200)
                    acknowledged << names[i];
        };
        registerSome(40);
        // registerSome waits for its batch to settle, so the reading and the backup fall between
        // batches while the server is still running. Writes follow each of them, which would
        // suffer if the outside process left the database in a bad state.
        for (int round = 0; round < 3; ++round) {
            EXPECT_FALSE(shell(QStringLiteral("SELECT count(*) FROM users")).isEmpty());
            registerSome(20);
            shell(QStringLiteral(".backup '%1/copy-%2.sqlite'").arg(folder).arg(round));
            registerSome(20);
        }
        // Of the 160 attempts at least 120 must have been accepted. Otherwise the search for lost
        // accounts would pass with little or nothing to search for.
        ASSERT_GE(acknowledged.size(), 120);
        server.kill();
    }
    // The first server and its clients went out of scope with the block, so this one has the
    // folder to itself and must start from what the kill left there.
    StudyServer again(options);
    EXPECT_EQ(shell(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
    const QStringList stored = shell(QStringLiteral("SELECT username FROM users")).split(u'\n');
    int lost = 0;
    // Each missing name adds 1. The check goes one way: an account that was stored without its
    // answer reaching the client is no loss.
    for (const QString &name : acknowledged)
        lost += !stored.contains(name);
    EXPECT_EQ(lost, 0) << "of " << acknowledged.size() << " acknowledged registrations";
}

TEST(VeloraServer, TwoServersOnOnePostgresqlDatabaseServeEveryStepWhicheverAnswers)
{
    if (!test_postgres::server())
        GTEST_SKIP() << test_postgres::skipReason();
    // Declared before the servers, the database is destroyed after them, so it outlives their
    // connections.
    const test_postgres::Database database;
    const StudyServer::Options options{{}, true, {QStringLiteral("--database"), QStringLiteral("postgresql")},
                                       {QStringLiteral("VELORA_DATABASE_URL=") + database.connection()}};
    StudyServer first(options);
    StudyServer second(options);
    const QString password = QStringLiteral("long-password-1");
    // The owner registers before Ana and on the second server. Ana's first account on the other
    // server can only be pending if the first server sees that an owner already exists.
    auto owner = accountServiceFor(second);
    awaitTask(owner->registerAccount(QStringLiteral("owner"), QStringLiteral("Owner"), password, true));
    awaitTask(owner->login(QStringLiteral("owner"), password));

    // Each of a student's steps goes to the other server than the one before.
    auto ana = accountServiceFor(first);
    awaitTask(ana->registerAccount(QStringLiteral("ana"), QStringLiteral("Ana"), password, true));
    awaitTask(ana->login(QStringLiteral("ana"), password));
    ASSERT_TRUE(ana->user());
    EXPECT_EQ(json_read::stringIfText(*ana->user(), "status"), QStringLiteral("pending")) << "one owner for both";
    const QString anaId = json::qstr(ana->user()->at("id").get_string());
    // The approval is given on the second server, and Ana then signs in on the first, which must
    // read the new status from the database and not from something it remembered.
    awaitTask(owner->authorize(anaId, true)); // on the second
    ana->setBaseUrlForTests(first.baseUrl());
    awaitTask(ana->login(QStringLiteral("ana"), password));
    EXPECT_EQ(json_read::stringIfText(*ana->user(), "status"), QStringLiteral("approved"));
    ana->setBaseUrlForTests(second.baseUrl());
    json::Object page;
    page["sources"] = json::Array{json::Object{{"id", "p1"}, {"title", "Bio"}, {"text", "La mitocondria produce ATP."}}};
    page["language"] = "es";
    page["batch"] = "prep-1";
    // The session was opened on the first server and is used here on the second, so the token must
    // be valid on both.
    const json::Object material = awaitTask(ana->request(QStringLiteral("/study/page"), page));
    EXPECT_TRUE(material.contains("result"));
    // The token is copied before the logout because the raw requests below must present it once
    // the session has ended.
    const QByteArray token = ana->token()->toUtf8();
    ana->setBaseUrlForTests(first.baseUrl());
    awaitTask(ana->logout());
    // The session ended for both servers.
    for (const StudyServer *server : {&first, &second})
        EXPECT_EQ(statusOf(exchange(*server, load_client::request("GET", "/me", {}, token))), 401) << server->port();
}

TEST(VeloraServer, BelievesTheForwardedClientOfATrustedProxyOnly)
{
    // Two failures per address is the limit under test. The limit per account is set far higher
    // because all attempts name the same account, which would otherwise lock out the second client
    // too.
    StudyServer server({{}, true,
                        {QStringLiteral("--trusted-proxy"), QStringLiteral("127.0.0.5"),
                         QStringLiteral("--login-failures-per-address"), QStringLiteral("2"),
                         QStringLiteral("--login-failures-per-account"), QStringLiteral("100")}});
    auto send = [&](const QString &from, const QByteArray &extraHeader, const QByteArray &path = "/me",
                    const QByteArray &body = {}) {
        load_client::Swarm swarm(server.port(), tls_peer::testCertificate().certPath, 1);
        QByteArray request = load_client::request(body.isEmpty() ? "GET" : "POST", path, body);
        // The extra header goes right behind the request line, after its first line break, so it
        // stands in front of the headers that load_client wrote.
        if (!extraHeader.isEmpty())
            request.insert(request.indexOf("\r\n") + 2, extraHeader + "\r\n");
        swarm.run({load_client::Job{from, true, request, load_client::Job::Then::ReadAnswer}}, 1);
        // The lambda returns a status, and ASSERT works only in functions that return nothing, so
        // this is an EXPECT.
        EXPECT_TRUE(swarm.settle(20000));
        return swarm.outcomes()[0].status;
    };
    const int mark = server.log().size();
    EXPECT_EQ(send(QStringLiteral("127.0.0.5"), "X-Forwarded-For: 203.0.113.9, 127.0.0.5"), 401);
    EXPECT_FALSE(server.waitForLog(QRegularExpression(QStringLiteral(" 203\\.0\\.113\\.9 GET /me 401 ")), mark).isNull())
        << "the proxy's own hop is skipped";
    EXPECT_EQ(send(QStringLiteral("127.0.0.6"), "X-Forwarded-For: 198.51.100.7"), 401);
    EXPECT_FALSE(server.waitForLog(QRegularExpression(QStringLiteral(" 127\\.0\\.0\\.6 GET /me 401 ")), mark).isNull())
        << "anybody else's header is ignored";
    // A header from the trusted proxy that names no address is refused outright; the request is
    // not counted under the proxy's own address.
    EXPECT_EQ(send(QStringLiteral("127.0.0.5"), "X-Forwarded-For: not-an-address"), 400);

    // Two clients behind the proxy: one's failed sign-ins make only that one wait.
    const QByteArray wrong = R"({"username":"nobody","password":"wrong-password-1"})";
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(send(QStringLiteral("127.0.0.5"), "X-Forwarded-For: 203.0.113.9", "/login", wrong), 401);
    EXPECT_EQ(send(QStringLiteral("127.0.0.5"), "X-Forwarded-For: 203.0.113.9", "/login", wrong), 429);
    EXPECT_EQ(send(QStringLiteral("127.0.0.5"), "X-Forwarded-For: 203.0.113.10", "/login", wrong), 401);
}

TEST(VeloraServer, RefusesToStartOnFoldersOthersCanWriteAndLeavesThemAsTheyWere)
{
    const QString root = test_env::freshDir(QStringLiteral("shared-folders"));
    const QString shared = root + QStringLiteral("/shared");
    const QString own = root + QStringLiteral("/own");
    // The mode is set with chmod after the folder is made, because the umask could take bits away
    // at creation. 01777 is writable by everybody with the sticky bit, as /tmp usually is, and the
    // sticky bit must not make it acceptable.
    for (const auto &[folder, mode] : {std::pair{shared, 01777}, std::pair{own, 0700}}) {
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), mode_t(mode)), 0);
    }
    const tls_peer::TestCertificate &cert = tls_peer::testCertificate();
    // Each case puts just one of the two folders in the shared place, so the refusal can be traced
    // to that option.
    const struct {
        const char *name;
        QStringList folders;
    } cases[] = {
        {"data", {QStringLiteral("--data"), shared, QStringLiteral("--mail-outbox"), own + QStringLiteral("/outbox")}},
        {"outbox", {QStringLiteral("--data"), own, QStringLiteral("--mail-outbox"), shared}},
    };
    for (const auto &c : cases) {
        QProcess server;
        server.setProcessChannelMode(QProcess::MergedChannels);
        server.start(StudyServer::program(),
                     QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--cert"), cert.certPath,
                                 QStringLiteral("--key"), cert.keyPath}
                         + c.folders);
        // A server that accepted the folder would keep running, so the wait for its end is already
        // part of the check.
        ASSERT_TRUE(server.waitForFinished(20000)) << c.name;
        const QString output = QString::fromUtf8(server.readAll());
        EXPECT_EQ(server.exitCode(), 2) << c.name;
        EXPECT_TRUE(output.contains(QStringLiteral("the folder %1 can be written by other users (mode 1777").arg(shared)))
            << output.toStdString();
        struct stat st{};
        ASSERT_EQ(::stat(QFile::encodeName(shared).constData(), &st), 0);
        // The mask keeps the sticky bit in the comparison, so a server that tightened the mode or
        // dropped that bit would be noticed. The listing after it shows that nothing was created
        // before the refusal.
        EXPECT_EQ(st.st_mode & 07777, 01777u) << c.name;
        EXPECT_TRUE(QDir(shared).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty()) << c.name;
    }
}

TEST(VeloraServer, KeepsItsAccountsInPostgresqlWithTheConnectionTextOutOfSightAndOutOfTheLog)
{
    if (!test_postgres::server())
        GTEST_SKIP() << test_postgres::skipReason();
    const test_postgres::Database database;
    // The password is cut out of the connection text: "user=a password=b dbname=c" gives "b
    // dbname=c" after the first cut and "b" after the second. The checks below search for exactly
    // this text.
    const QString password = database.connection().section(QStringLiteral("password="), 1).section(QLatin1Char(' '), 0, 0);
    ASSERT_FALSE(password.isEmpty());

    // A connection file others may read is refused before anything is opened.
    const QString dir = test_env::freshDir(QStringLiteral("database-file"));
    const QString file = dir + QStringLiteral("/database.conf");
    {
        // The inner block closes the file, so the whole text is on disk before the mode is changed
        // and the server looks at it.
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(database.connection().toUtf8());
    }
    // 0644 lets the group and everybody else read the file, which is what the server must object
    // to.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
    QProcess refused;
    refused.setProcessChannelMode(QProcess::MergedChannels);
    refused.start(StudyServer::program(),
                  {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--cert"), tls_peer::testCertificate().certPath,
                   QStringLiteral("--key"), tls_peer::testCertificate().keyPath, QStringLiteral("--data"),
                   dir + QStringLiteral("/data"), QStringLiteral("--database"), QStringLiteral("postgresql"),
                   QStringLiteral("--database-file"), file});
    ASSERT_TRUE(refused.waitForFinished(20000));
    EXPECT_EQ(refused.exitCode(), 2);
    const QString said = QString::fromUtf8(refused.readAll());
    EXPECT_TRUE(said.contains(QStringLiteral("may be read by other users (mode 644)"))) << said.toStdString();
    EXPECT_FALSE(said.contains(password));

    // From the environment: the accounts work, and the text is on no command
    // line, in no log line, and not handed to the programs the server starts.
    const QString childEnvironment = dir + QStringLiteral("/mail-command-environment");
    // The mail command does not send anything; it writes the environment it was given into a file,
    // so the test can see what a started program inherits.
    StudyServer server({{}, true,
                        {QStringLiteral("--database"), QStringLiteral("postgresql"), QStringLiteral("--mail-command"),
                         QStringLiteral("sh -c \"env > '%1'\"").arg(childEnvironment)},
                        {QStringLiteral("VELORA_DATABASE_URL=") + database.connection()}});
    auto person = accountServiceFor(server);
    awaitTask(person->registerAccount(QStringLiteral("ana"), QStringLiteral("Ana"), QStringLiteral("long-password-1"), true));
    awaitTask(person->login(QStringLiteral("ana"), QStringLiteral("long-password-1")));
    // This step is what makes the server run the mail command. Without it the environment file
    // would never appear.
    awaitTask(person->startRecoveryEmail(QStringLiteral("ana@example.com"), QStringLiteral("long-password-1"),
                                         QStringLiteral("es")));
    ASSERT_TRUE(person->user());
    EXPECT_EQ(json_read::stringIfText(*person->user(), "role"), QStringLiteral("owner"));
    EXPECT_FALSE(server.waitForLog(QRegularExpression(QStringLiteral(" accounts in PostgreSQL$"))).isNull());
    // The file is written by another process, so it may still be missing or empty when the
    // client's call is done.
    ASSERT_TRUE(test_env::waitUntil([&] { return QFile(childEnvironment).size() > 0; }));
    QFile environment(childEnvironment);
    ASSERT_TRUE(environment.open(QIODevice::ReadOnly));
    const QByteArray inherited = environment.readAll();
    // Finding PATH shows that the dump worked. In an empty file the two checks for absence would
    // pass without proving anything.
    EXPECT_TRUE(inherited.contains("PATH=")) << "the file holds the environment";
    EXPECT_FALSE(inherited.contains("VELORA_DATABASE_URL"));
    EXPECT_FALSE(inherited.contains(password.toUtf8()));
    // The whole log is searched from its first line, because the connection text could also slip
    // out while the server starts.
    for (const QString &line : server.log())
        EXPECT_FALSE(line.contains(password)) << line.toStdString();
    // On Linux this file holds the arguments of the running process, separated by zero bytes. A
    // QByteArray searches past those, so every argument is covered.
    QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(server.pid()));
    ASSERT_TRUE(commandLine.open(QIODevice::ReadOnly));
    EXPECT_FALSE(commandLine.readAll().contains(password.toUtf8()));
}
