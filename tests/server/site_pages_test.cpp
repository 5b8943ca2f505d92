// The web-site pages velora-server serves over plain HTTP on loopback: the
// three pages in both languages, nothing of the account and study routes, and
// connections that end in time.
#include "site_pages.h"

#include "support/study_server.h"
#include "support/test_env.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

struct Fetched {
    int status = 0;
    QByteArray contentType;
    qint64 length = -1;
    QByteArray body;
};

Fetched fetch(const QString &url, const QByteArray &method = "GET", const QByteArray &body = QByteArray())
{
    QNetworkAccessManager client;
    QNetworkRequest request{QUrl(url)};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!body.isNull())
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QNetworkReply *reply = client.sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    Fetched f;
    f.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    f.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    f.length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    f.body = reply->readAll();
    delete reply;
    return f;
}

class SitePagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = std::make_unique<StudyServer>(StudyServer::Options{{}, true, {QStringLiteral("--site-port"), QStringLiteral("0")}});
        const QString port = server->waitForLog(QRegularExpression(QStringLiteral(" site pages on 127\\.0\\.0\\.1:(\\d+)$")));
        ASSERT_FALSE(port.isNull()) << server->log().join(u'\n').toStdString();
        site = QStringLiteral("http://127.0.0.1:") + port;
        sitePort = quint16(port.toUInt());
    }

    std::unique_ptr<StudyServer> server;
    QString site;
    quint16 sitePort = 0;
};

} // namespace

TEST_F(SitePagesTest, ServesTheThreePagesInSpanishAndEnglish)
{
    const std::tuple<const char *, const char *, const char *> pages[] = {
        {"/privacidad", "<h1>Política de privacidad</h1>", "<h1>Privacy policy</h1>"},
        {"/legal", "<h1>Condiciones de uso</h1>", "<h1>Terms of use</h1>"},
        {"/feedback", "<h1>Cuéntanos qué te interesa</h1>", "<h1>Tell us what interests you</h1>"},
    };
    for (const auto &[path, spanish, english] : pages) {
        const Fetched page = fetch(site + QLatin1String(path));
        EXPECT_EQ(page.status, 200) << path;
        EXPECT_EQ(page.contentType, "text/html; charset=utf-8") << path;
        const QString text = QString::fromUtf8(page.body);
        EXPECT_TRUE(text.contains(QStringLiteral("<section lang=\"es\">") + QString::fromUtf8(spanish))) << path;
        EXPECT_TRUE(text.contains(QStringLiteral("<section lang=\"en\">") + QString::fromUtf8(english))) << path;

        const Fetched head = fetch(site + QLatin1String(path), "HEAD");
        EXPECT_EQ(head.status, 200) << path;
        EXPECT_EQ(head.length, page.body.size()) << path;
        EXPECT_TRUE(head.body.isEmpty()) << path;
    }
    // A query does not change the page; anything else is not found.
    EXPECT_EQ(fetch(site + QStringLiteral("/privacidad?lang=en")).status, 200);
    for (const char *path : {"/", "/privacidad/", "/PRIVACIDAD", "/contacto"})
        EXPECT_EQ(fetch(site + QLatin1String(path)).status, 404) << path;
}

TEST_F(SitePagesTest, TheAccountAndStudyRoutesDoNotAnswerOnThePagesPort)
{
    const QByteArray registration = R"({"username":"eve","name":"Eve","password":"eve-password-1","acceptedTerms":true})";
    const std::tuple<const char *, QByteArray, QByteArray> calls[] = {
        {"/me", "GET", QByteArray()},
        {"/notices?platform=windows&version=0.9.2", "GET", QByteArray()},
        {"/admin/users", "GET", QByteArray()},
        {"/register", "POST", registration},
        {"/login", "POST", R"({"username":"eve","password":"eve-password-1"})"},
        {"/logout", "POST", "{}"},
        {"/study/page", "POST", "{}"},
        {"/privacidad", "POST", QByteArray("")},
        {"/legal", "DELETE", QByteArray()},
    };
    for (const auto &[path, method, body] : calls) {
        const Fetched f = fetch(site + QLatin1String(path), method, body);
        EXPECT_TRUE(f.status == 404 || f.status == 405 || f.status == 413) << path << " " << f.status;
        EXPECT_FALSE(f.body.contains("\"user\"") || f.body.contains("\"token\"")) << path;
    }
    // Nothing reached the account routes: no account was made, no route logged.
    for (const QString &line : server->log())
        EXPECT_TRUE(line.contains(QStringLiteral(" site: ")) || !line.contains(QRegularExpression(QStringLiteral(" (GET|POST|DELETE) /"))))
            << line.toStdString();
}

TEST_F(SitePagesTest, ListensOnOneLoopbackAddressOnly)
{
    for (const char *host : {"127.0.0.1", "127.0.0.2"}) {
        QTcpSocket socket;
        socket.connectToHost(QString::fromLatin1(host), sitePort);
        const bool connected = socket.waitForConnected(3000);
        EXPECT_EQ(connected, QLatin1String(host) == QLatin1String("127.0.0.1")) << host;
    }
}

TEST(SitePages, AConnectionEndsInTimeAndFreesItsPlace)
{
    QStringList log;
    server::SitePages pages([&log](const QString &, const QString &message) { log << message; },
                            server::SiteLimits{300, 1});
    const quint16 port = pages.listen(0);

    // One connection at a time: a silent client holds the place until its time is up.
    QTcpSocket silent;
    silent.connectToHost(QStringLiteral("127.0.0.1"), port);
    ASSERT_TRUE(silent.waitForConnected(3000));
    QTcpSocket second;
    second.connectToHost(QStringLiteral("127.0.0.1"), port);
    ASSERT_TRUE(second.waitForConnected(3000));
    EXPECT_TRUE(test_env::waitUntil([&] { return second.state() == QAbstractSocket::UnconnectedState; }, 3000))
        << "turned away while the place is taken";
    EXPECT_TRUE(test_env::waitUntil([&] { return silent.state() == QAbstractSocket::UnconnectedState; }, 3000))
        << "cut when its time is up";

    QTcpSocket third;
    third.connectToHost(QStringLiteral("127.0.0.1"), port);
    ASSERT_TRUE(third.waitForConnected(3000));
    third.write("GET /legal HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray answer;
    test_env::waitUntil([&] {
        answer += third.readAll();
        return third.state() == QAbstractSocket::UnconnectedState;
    });
    answer += third.readAll();
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 OK\r\n")) << answer.left(40).constData();
    EXPECT_TRUE(answer.contains("\r\nConnection: close\r\n"));
    EXPECT_EQ(log.value(0), QStringLiteral("site: GET /legal 200"));
}
