// A newcomer's road with `bash scripts/run.sh` and nothing else, under a
// private X server on a fresh application-support folder: the script makes
// the local study server, the program (driven by the stand-in library of
// road_driver.cpp) registers in setup's account step and shows the owner's
// profile, the privacy link opens the local page in a stand-in browser, a
// program started meanwhile on the same library brings the first one's window
// forward and writes nothing, a second run opens home still signed in, and no
// server is left behind. Then
// the app pinned to the local certificate meets a server with another one.
#include "runner/x_server.h"
#include "support/study_server.h"
#include "support/test_env.h"

#include "account_service.h"
#include "app_settings.h"
#include "notices.h"
#include "build_paths.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/stat.h>

namespace {

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// "key=value" lines of the driver's report.
QMap<QString, QString> parseReport(const QByteArray &text)
{
    QMap<QString, QString> values;
    for (const QByteArray &line : text.split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (!line.isEmpty())
            values.insert(QString::fromUtf8(line.left(eq < 0 ? line.size() : eq)),
                          eq < 0 ? QString() : QString::fromUtf8(line.mid(eq + 1)));
    }
    return values;
}

int mode(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

struct Fetched {
    int status = 0;
    QByteArray body;
};

Fetched fetch(const QString &url, const QByteArray &method = "GET", const QByteArray &body = QByteArray())
{
    QNetworkAccessManager client;
    QNetworkRequest request{QUrl(url)};
    if (!body.isNull())
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QNetworkReply *reply = client.sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    Fetched f{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
    delete reply;
    return f;
}

bool accepts(const QString &host, quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(host, port);
    return socket.waitForConnected(3000);
}

// The pids of velora-server processes whose command line names the folder.
QStringList serversFor(const QString &folder)
{
    QStringList pids;
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        if (pid.toInt() <= 0 || readFile(QStringLiteral("/proc/%1/comm").arg(pid)).trimmed() != "velora-server")
            continue;
        if (readFile(QStringLiteral("/proc/%1/cmdline").arg(pid)).split('\0').contains(QFile::encodeName(folder)))
            pids << pid;
    }
    return pids;
}

template <typename T>
QString outcome(QCoro::Task<T> task)
{
    try {
        awaitTask(std::move(task));
        return QStringLiteral("ok");
    } catch (const NetworkError &) {
        return QStringLiteral("NetworkError");
    } catch (const FormatError &e) {
        return e.message();
    }
}

class LocalServerRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        home = dir.filePath(QStringLiteral("home"));
        serverDir = home + QStringLiteral("/server");
        // A stand-in browser on PATH: it writes down what it is asked to open.
        QDir().mkpath(dir.filePath(QStringLiteral("bin")));
        QFile open(dir.filePath(QStringLiteral("bin/xdg-open")));
        ASSERT_TRUE(open.open(QIODevice::WriteOnly));
        open.write("#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$VELORA_ROAD_OPENED\"\n");
        open.close();
        open.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void TearDown() override
    {
        if (run.state() != QProcess::NotRunning) {
            run.kill();
            run.waitForFinished(5000);
        }
        // However the test ended, no server of its own stays behind.
        for (const QString &pid : serversFor(serverDir))
            ::kill(pid.toInt(), SIGTERM);
    }

    void start(const QString &script) { start(run, script, reportPath()); }

    void start(QProcess &process, const QString &script, const QString &reportFile)
    {
        QFile::remove(reportFile);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"VELORA_SERVER_URL", "VELORA_SERVER_CERTIFICATE", "VELORA_WEB_URL", "VELORA_ASSET_DIR",
                                 "LC_ALL", "LC_MESSAGES", "LANGUAGE", "XDG_DATA_HOME"})
            env.remove(QLatin1String(name));
        env.insert(QStringLiteral("LANG"), QStringLiteral("es_ES.UTF-8"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("PATH"), dir.filePath(QStringLiteral("bin")) + QLatin1Char(':') + env.value("PATH"));
        env.insert(QStringLiteral("VELORA_HOME"), home);
        env.insert(QStringLiteral("VELORA_BUILD_DIR"), QString::fromUtf8(VELORA_BUILD_DIR));
        env.insert(QStringLiteral("VELORA_APP_LIBRARY"), QString::fromUtf8(VELORA_ROAD_DRIVER));
        env.insert(QStringLiteral("VELORA_ROAD_SCRIPT"), script);
        env.insert(QStringLiteral("VELORA_ROAD_REPORT"), reportFile);
        env.insert(QStringLiteral("VELORA_ROAD_CONTINUE"), dir.filePath(QStringLiteral("continue")));
        env.insert(QStringLiteral("VELORA_ROAD_OPENED"), dir.filePath(QStringLiteral("opened.txt")));
        env.insert(QStringLiteral("VELORA_ROAD_SHOTS"), (QString::fromUtf8(VELORA_BUILD_DIR) + QStringLiteral("/screenshots/local_server")));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral("bash"), {(QString::fromUtf8(VELORA_SOURCE_DIR) + QStringLiteral("/scripts/run.sh"))});
        ASSERT_TRUE(process.waitForStarted(10000));
    }

    // Waits for run.sh to end; its exit code.
    int finish(int timeoutMs = 120000)
    {
        test_env::waitUntil([&] { return run.state() == QProcess::NotRunning; }, timeoutMs);
        output += run.readAll();
        return run.state() == QProcess::NotRunning ? run.exitCode() : -1;
    }

    QString reportPath() const { return dir.filePath(QStringLiteral("report.txt")); }
    QMap<QString, QString> report() const { return parseReport(readFile(reportPath())); }
    app_settings::Source settingsFile() const { return app_settings::readFile(home + QStringLiteral("/server.json")); }
    QString failure() { return QString::fromUtf8(output + run.readAll()) + readFile(reportPath()); }

    QTemporaryDir dir;
    QString home;
    QString serverDir;
    QProcess run;
    QByteArray output;
};

} // namespace

TEST_F(LocalServerRoad, ANewcomerRegistersAsTheOwnerOfTheirOwnServer)
{
    // First run: setup, the account step, the profile.
    start(QStringLiteral("first"));
    ASSERT_TRUE(test_env::waitUntil([&] { output += run.readAll(); return report().contains("waiting") || report().contains("failed") || run.state() == QProcess::NotRunning; }, 480000))
        << failure().toStdString();
    ASSERT_TRUE(report().contains("waiting")) << failure().toStdString();
    const QMap<QString, QString> first = report();
    EXPECT_EQ(first.value("status"), QStringLiteral("Estudio autorizado"));
    EXPECT_EQ(first.value("owner"), QStringLiteral("1"));
    EXPECT_EQ(first.value("approved"), QStringLiteral("1"));
    EXPECT_EQ(first.value("administration"), QStringLiteral("1"));

    // The settings point at the local server, its certificate and its pages.
    const app_settings::Source settings = settingsFile();
    ASSERT_TRUE(settings.serverUrl && settings.webSite && settings.certificate) << readFile(home + "/server.json").constData();
    const QUrl server(*settings.serverUrl);
    const QUrl site(*settings.webSite);
    EXPECT_EQ(server.scheme(), QStringLiteral("https"));
    EXPECT_EQ(server.host(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(site.scheme(), QStringLiteral("http"));
    EXPECT_EQ(site.host(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(*settings.certificate, serverDir + QStringLiteral("/cert.pem"));
    EXPECT_EQ(mode(serverDir), 0700);
    EXPECT_EQ(mode(serverDir + QStringLiteral("/key.pem")), 0600);

    // The privacy link went to the stand-in browser, and the page is there.
    const QString opened = QString::fromUtf8(readFile(dir.filePath(QStringLiteral("opened.txt")))).trimmed();
    EXPECT_EQ(opened, *settings.webSite + QStringLiteral("/privacidad"));
    const Fetched privacy = fetch(opened);
    EXPECT_EQ(privacy.status, 200);
    EXPECT_TRUE(privacy.body.contains("<h1>Política de privacidad</h1>"));
    EXPECT_TRUE(privacy.body.contains("<h1>Privacy policy</h1>"));
    EXPECT_EQ(fetch(*settings.webSite + QStringLiteral("/legal")).status, 200);
    EXPECT_EQ(fetch(*settings.webSite + QStringLiteral("/feedback")).status, 200);
    for (const auto &[path, method] : {std::pair{"/me", "GET"}, {"/admin/users", "GET"}, {"/login", "POST"},
                                       {"/register", "POST"}, {"/study/page", "POST"}}) {
        const Fetched f = fetch(*settings.webSite + QLatin1String(path), method,
                                QByteArray(method) == "POST" ? QByteArray("{}") : QByteArray());
        EXPECT_TRUE(f.status == 404 || f.status == 405 || f.status == 413) << path << " " << f.status;
    }
    // Both ports answer on 127.0.0.1 and nowhere else.
    for (const quint16 port : {quint16(server.port()), quint16(site.port())}) {
        EXPECT_TRUE(accepts(QStringLiteral("127.0.0.1"), port)) << port;
        EXPECT_FALSE(accepts(QStringLiteral("127.0.0.2"), port)) << port;
    }

    // Another program started meanwhile on the same library uses the same
    // server and leaves it running for the first one; it says the library is
    // open in the other window, writes nothing, and the first program's
    // window (which another window had taken the focus from) comes forward.
    const QStringList serving = serversFor(serverDir);
    ASSERT_EQ(serving.size(), 1);
    EXPECT_EQ(first.value("away"), QStringLiteral("1"));
    EXPECT_FALSE(first.contains("forward"));
    const QMap<QString, QByteArray> library = test_env::filesUnder(home + QStringLiteral("/library"));
    ASSERT_FALSE(library.isEmpty());
    {
        QProcess meanwhile;
        start(meanwhile, QStringLiteral("in-use"), dir.filePath(QStringLiteral("meanwhile.txt")));
        test_env::waitUntil([&] { return meanwhile.state() == QProcess::NotRunning; }, 300000);
        const QByteArray said = meanwhile.readAll();
        EXPECT_EQ(meanwhile.exitCode(), 0) << said.constData();
        EXPECT_TRUE(said.contains("using the study server already serving")) << said.constData();
        const QMap<QString, QString> second = parseReport(readFile(dir.filePath(QStringLiteral("meanwhile.txt"))));
        EXPECT_TRUE(second.contains("done")) << said.constData();
        EXPECT_EQ(second.value("in-use"), QStringLiteral("Esta biblioteca ya está abierta en otra ventana de Velora. "
                                                         "Sigue en esa ventana: esta no guardará nada."));
        EXPECT_EQ(second.value("home"), QStringLiteral("0"));
    }
    EXPECT_TRUE(test_env::waitUntil([&] { return report().contains("forward"); }, 10000)) << failure().toStdString();
    EXPECT_EQ(test_env::filesUnder(home + QStringLiteral("/library")), library);
    EXPECT_EQ(serversFor(serverDir), serving);
    EXPECT_EQ(fetch(opened).status, 200);

    QFile(dir.filePath(QStringLiteral("continue"))).open(QIODevice::WriteOnly);
    ASSERT_EQ(finish(), 0) << failure().toStdString();
    EXPECT_TRUE(report().contains("done")) << failure().toStdString();
    EXPECT_TRUE(serversFor(serverDir).isEmpty()) << "the server stops with the program";

    // Second run: home at once, still signed in, on the same address.
    start(QStringLiteral("second"));
    ASSERT_EQ(finish(300000), 0) << failure().toStdString();
    const QMap<QString, QString> second = report();
    EXPECT_TRUE(second.contains("done")) << failure().toStdString();
    EXPECT_EQ(second.value("home"), QStringLiteral("1"));
    EXPECT_EQ(second.value("status"), QStringLiteral("Estudio autorizado"));
    EXPECT_EQ(second.value("owner"), QStringLiteral("1"));
    EXPECT_EQ(settingsFile().serverUrl, settings.serverUrl) << "the port is kept";
    EXPECT_TRUE(serversFor(serverDir).isEmpty());

    // Third run: the kept port is busy and the certificate unreadable; another
    // port is taken and a new key and certificate are made.
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, quint16(server.port())));
    const QByteArray oldCertificate = readFile(serverDir + QStringLiteral("/cert.pem"));
    {
        QFile garbage(serverDir + QStringLiteral("/cert.pem"));
        ASSERT_TRUE(garbage.open(QIODevice::WriteOnly | QIODevice::Truncate));
        garbage.write("not a certificate");
    }
    start(QStringLiteral("quit"));
    ASSERT_EQ(finish(300000), 0) << failure().toStdString();
    const QUrl moved(settingsFile().serverUrl.value_or(QString()));
    EXPECT_EQ(moved.host(), QStringLiteral("127.0.0.1"));
    EXPECT_NE(moved.port(), server.port());
    const QByteArray newCertificate = readFile(serverDir + QStringLiteral("/cert.pem"));
    EXPECT_NE(newCertificate, oldCertificate);
    EXPECT_FALSE(QSslCertificate(newCertificate, QSsl::Pem).isNull());
    EXPECT_EQ(mode(serverDir + QStringLiteral("/key.pem")), 0600);
    EXPECT_TRUE(serversFor(serverDir).isEmpty());
    squatter.close();

    // The app pinned to the local certificate meets a loopback server that
    // presents another one: the TLS failure comes back as it is (not the
    // connection sentence), and the server never sees a request.
    StudyServer other({{}, true, {QStringLiteral("--notices"), dir.filePath(QStringLiteral("notices.json"))}});
    const auto pinned = [&] {
        test_env::ScopedEnv url("VELORA_SERVER_URL", other.baseUrl());
        test_env::ScopedEnv cert("VELORA_SERVER_CERTIFICATE", serverDir + QStringLiteral("/cert.pem"));
        return app_settings::resolve(app_settings::fromEnvironment(), {}, {});
    }();
    ASSERT_TRUE(pinned.trusted && pinned.trusted->size() == 1);
    {
        AccountService account([]() -> QCoro::Task<QString> { co_return test_env::home() + QStringLiteral("/pinned.json"); },
                               pinned);
        EXPECT_EQ(outcome(account.registerAccount("mallory", "Mallory", "mallory-password-1", true)),
                  QStringLiteral("NetworkError"));
        EXPECT_EQ(outcome(account.request(QStringLiteral("/study/page"), json::Object())), QStringLiteral("NetworkError"));
        NoticeCenter notices([]() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }, &account);
        EXPECT_FALSE(awaitTask(notices.refresh()));
    }
    test_env::waitUntil([] { return false; }, 300);
    for (const QString &line : other.log())
        EXPECT_FALSE(line.contains(QRegularExpression(QStringLiteral(" (GET|POST) /")))) << line.toStdString();
    // The same server with its own certificate named is reached.
    auto trusting = accountServiceFor(other);
    EXPECT_EQ(outcome(trusting->registerAccount("mallory", "Mallory", "mallory-password-1", true)), QStringLiteral("ok"));
}

// A private X server for the whole run; the program draws on it.
int main(int argc, char **argv)
{
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing |= QByteArray(argv[i]).startsWith("--gtest_list_tests");
    std::unique_ptr<XServer> display;
    if (listing) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    } else {
        display = std::make_unique<XServer>(QStringLiteral("1920x1080x24"));
        if (!display->ok()) {
            std::fprintf(stderr, "no X server\n");
            return 1;
        }
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QTemporaryDir home;
    qputenv("VELORA_HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
