// velora-server as a program: TLS, the HTTP limits on the wire, and the log.
#include "support/study_server.h"
#include "support/test_env.h"

#include <QSslConfiguration>
#include <QSslSocket>

#include <gtest/gtest.h>

namespace {

// Sends raw bytes over TLS and returns everything the server answers until it closes.
QByteArray exchange(const StudyServer &server, const QByteArray &bytes)
{
    QSslSocket socket;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates({server.certificate()});
    socket.setSslConfiguration(tls);
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), server.port());
    if (!socket.waitForEncrypted(5000))
        return "no TLS: " + socket.errorString().toUtf8();
    socket.write(bytes);
    QByteArray answer;
    test_env::waitUntil(
        [&] {
            answer += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        5000);
    return answer + socket.readAll();
}

int statusOf(const QByteArray &answer) { return answer.mid(9, 3).toInt(); }

} // namespace

TEST(VeloraServer, AnswersOneRequestPerConnectionAndRefusesBrokenOnes)
{
    StudyServer server;
    const QByteArray body = R"({"username":"ana","name":"Ana","password":"long-password-1","acceptedTerms":true})";
    const QByteArray ok = exchange(server, "POST /register HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: "
                                               + QByteArray::number(body.size()) + "\r\n\r\n" + body
                                               + "GET /me HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(statusOf(ok), 200) << ok.toStdString();
    EXPECT_EQ(ok.count("HTTP/1.1 "), 1) << "the second request is not answered";
    EXPECT_TRUE(ok.contains("Connection: close\r\n"));

    const struct {
        QByteArray bytes;
        int status;
    } cases[] = {
        {"POST /login HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n{}", 411},
        {"GET /me HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: " + QByteArray(20000, 'a') + "\r\n\r\n", 431},
        {"POST /login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 999999999\r\n\r\n", 413},
        {"GET /me HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n", 501},
    };
    for (const auto &c : cases) {
        const QByteArray answer = exchange(server, c.bytes);
        EXPECT_EQ(statusOf(answer), c.status) << answer.left(200).toStdString();
        EXPECT_TRUE(answer.contains("{\"error\":\""));
    }
}

TEST(VeloraServer, ClosesConnectionsThatStallAtAnyStep)
{
    StudyServer server({{}, true,
                        {QStringLiteral("--handshake-time-limit"), QStringLiteral("300"),
                         QStringLiteral("--header-time-limit"), QStringLiteral("600"),
                         QStringLiteral("--request-time-limit"), QStringLiteral("900")}});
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
            socket.connectToHost(QStringLiteral("127.0.0.1"), server.port());
            ASSERT_TRUE(socket.waitForConnected(5000)) << c.name;
        }
        EXPECT_TRUE(test_env::waitUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, 3000))
            << c.name;
    }
}

TEST(VeloraServer, LogsEachRequestOnOneLineWithTimeAndClient)
{
    StudyServer server;
    const int mark = server.log().size();
    exchange(server, "GET /a%0A2031-01-01T00:00:00.000Z%20127.0.0.9%20GET%20/me%20200 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    const QString line = server.waitForLog(QRegularExpression(QStringLiteral("^(.* GET /a.* 404 .*)$")), mark);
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
    EXPECT_FALSE(answer.contains("HTTP/1.1"));
    EXPECT_EQ(plain.state(), QAbstractSocket::UnconnectedState);
}
