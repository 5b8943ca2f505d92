// The app's settings: where the values come from, which web sites are taken,
// the settings file and the program that writes it, and what the request
// routine does with the address they give.
#include "account_service.h"
#include "app_settings.h"

#include "support/study_server.h"
#include "support/test_env.h"
#include "support/tls_peer.h"
#include "build_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using app_settings::Source;

// Compared whole with what outcome() returns, so it has to match the service's wording to the
// letter.
const QString kNotConfigured = QStringLiteral(
    "El servidor aún no está configurado. Necesitas una versión de la app conectada al servidor del administrador.");

// Creates missing parent folders and replaces earlier text. The file is closed on return, so
// another reader sees all of it at once.
void writeText(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// The certificate of the test servers. Naming it in settings is what lets a client accept them.
QString certPath() { return tls_peer::testCertificate().certPath; }

// "ok", the message of a format error, or the name of another failure.
template <typename T>
QString outcome(QCoro::Task<T> task)
{
    // Drops the task's result and turns just these two failures into text. Any other exception
    // passes through and fails the test that called.
    try {
        awaitTask(std::move(task));
        return QStringLiteral("ok");
    } catch (const NetworkError &) {
        return QStringLiteral("NetworkError");
    } catch (const FormatError &e) {
        return e.message();
    }
}

std::unique_ptr<AccountService> serviceWith(const app_settings::Settings &settings)
{
    // A new folder for each service means that no session from an earlier one is picked up. The
    // lambda copies the path, because the service may ask for it after this function has returned.
    const QString file = test_env::freshDir(QStringLiteral("client")) + QStringLiteral("/session.json");
    return std::make_unique<AccountService>([file]() -> QCoro::Task<QString> { co_return file; }, settings);
}

// The settings of a run with this environment and this settings file.
app_settings::Settings settingsWith(const QString &serverUrl, const QString &certificate, const QString &file)
{
    // All three variables are replaced, so that nothing set on the machine running the tests gets
    // in. They are put back when the function returns, after resolve() has built its result.
    test_env::ScopedEnv url("VELORA_SERVER_URL", serverUrl);
    test_env::ScopedEnv cert("VELORA_SERVER_CERTIFICATE", certificate);
    test_env::ScopedEnv site("VELORA_WEB_URL", QString());
    return app_settings::resolve(app_settings::fromEnvironment(), app_settings::readFile(file), app_settings::builtIn());
}

} // namespace

TEST(AppSettings, EachValueComesFromTheFirstSourceThatNamesIt)
{
    const QString cert = certPath();
    const Source none;
    const Source env{QStringLiteral("https://env.test"), std::nullopt, QStringLiteral("https://site.env")};
    const Source file{QStringLiteral("https://file.test"), cert, QStringLiteral("https://site.file")};
    const Source build{QStringLiteral("https://build.test"), std::nullopt, QStringLiteral("https://site.build")};

    // The expected values follow one rule: server and web site are chosen separately, and the
    // certificate follows the server. In "mixed" the environment gives only a site, so the server
    // and its certificate come from the file and the result is pinned. In "all three" the server
    // is the environment's, which names no certificate, so the file's certificate is not used.
    struct Case {
        const char *name;
        Source env, file, build;
        QString server, site;
        bool pinned;
    };
    const Case cases[] = {
        {"all three", env, file, build, "https://env.test", "https://site.env", false},
        {"file over build", none, file, build, "https://file.test", "https://site.file", true},
        {"build last", none, none, build, "https://build.test", "https://site.build", false},
        {"nothing", none, none, none, "", "", false},
        // Values apart: the environment's web site with the file's server.
        {"mixed", Source{std::nullopt, std::nullopt, QStringLiteral("https://site.env")}, file, build,
         "https://file.test", "https://site.env", true},
    };
    for (const Case &c : cases) {
        const app_settings::Settings s = app_settings::resolve(c.env, c.file, c.build);
        EXPECT_EQ(s.serverUrl, c.server) << c.name;
        EXPECT_EQ(s.webSite, c.site) << c.name;
        EXPECT_EQ(s.trusted.has_value(), c.pinned) << c.name;
    }
}

TEST(AppSettings, TheCertificateGoesWithTheAddressItWasNamedWith)
{
    const QString cert = certPath();
    const QString other = test_env::freshDir(QStringLiteral("certs")) + QStringLiteral("/other.pem");
    // The same certificate under a second path: the path tells which source was chosen, while the
    // contents can still be compared with the known certificate.
    QFile::copy(cert, other);
    const Source file{QStringLiteral("https://file.test"), cert, std::nullopt};

    // The file's certificate pins the file's address, not one from the environment.
    app_settings::Settings s = app_settings::resolve(Source{QStringLiteral("https://env.test"), std::nullopt, std::nullopt}, file, Source{});
    EXPECT_EQ(s.serverUrl, QStringLiteral("https://env.test"));
    EXPECT_FALSE(s.trusted.has_value()) << "the system's authorities";

    // Here the environment names both, so its pair is used and the file's certificate is left
    // aside.
    s = app_settings::resolve(Source{QStringLiteral("https://env.test"), other, std::nullopt}, file, Source{});
    EXPECT_EQ(s.certificateFile, other);

    // A certificate in the environment alone pins whatever address is used.
    s = app_settings::resolve(Source{std::nullopt, other, std::nullopt}, file, Source{});
    EXPECT_EQ(s.serverUrl, QStringLiteral("https://file.test"));
    EXPECT_EQ(s.certificateFile, other);
    ASSERT_TRUE(s.trusted.has_value());
    // value(0) gives a default certificate for an empty list, so an empty list fails the
    // comparison instead of reading out of range.
    EXPECT_EQ(s.trusted->value(0), tls_peer::testCertificate().certificate);

    // A certificate that cannot be read trusts nothing rather than everything.
    for (const QString &unreadable : {test_env::home() + QStringLiteral("/missing.pem"), other + QStringLiteral(".txt")}) {
        writeText(other + QStringLiteral(".txt"), "not a certificate");
        s = app_settings::resolve(Source{std::nullopt, unreadable, std::nullopt}, file, Source{});
        // An absent list and an empty one mean opposite things: absent leaves the choice to the
        // system's authorities, empty accepts no server. An unreadable certificate must give the
        // empty one, so both checks are needed.
        ASSERT_TRUE(s.trusted.has_value()) << unreadable.toStdString();
        EXPECT_TRUE(s.trusted->isEmpty()) << unreadable.toStdString();
    }
}

TEST(AppSettings, TheWebSiteIsHttpsOrHttpOnALoopbackHost)
{
    // The second text is what is kept, empty when the address is refused. Trailing slashes go, as
    // in "/sitio//" becoming "/sitio", while a user name, a query or a fragment refuses the
    // address. "127.0.0.1.example" begins like a loopback address but is an ordinary host name, so
    // comparing the start of the host is not enough.
    const std::pair<const char *, const char *> cases[] = {
        {"https://velora.example", "https://velora.example"},
        {"https://velora.example/sitio//", "https://velora.example/sitio"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"http://127.8.9.10", "http://127.8.9.10"},
        {"http://localhost:8080/", "http://localhost:8080"},
        {"http://[::1]:8080", "http://[::1]:8080"},
        {"http://velora.example", ""},
        {"http://10.0.0.1", ""},
        {"http://127.0.0.1.example", ""},
        {"ftp://127.0.0.1", ""},
        {"https://ana@velora.example", ""},
        {"https://velora.example/?a=1", ""},
        {"https://velora.example/#top", ""},
        {"velora.example", ""},
        {"https://", ""},
    };
    for (const auto &[given, taken] : cases) {
        const Source env{std::nullopt, std::nullopt, QString::fromLatin1(given)};
        // The other two sources are empty, so a refused address has nothing to fall back on and
        // shows as an empty site.
        EXPECT_EQ(app_settings::resolve(env, {}, {}).webSite, QString::fromLatin1(taken)) << given;
    }
}

TEST(AppSettings, TheFileNamesOnlyTextsAndItsCertificateIsFoundBesideIt)
{
    const QString dir = test_env::freshDir(QStringLiteral("settings"));
    const QString path = dir + QStringLiteral("/server.json");

    writeText(path, R"({"serverUrl":"https://a.test","certificate":"certs/server.pem","webSite":"https://site.test"})");
    Source s = app_settings::readFile(path);
    EXPECT_EQ(s.serverUrl, QStringLiteral("https://a.test"));
    // A relative path is taken from the folder of the settings file, not from the working
    // directory. The certificate does not exist here: readFile() only works out the path, and
    // resolve() is where a bad certificate shows.
    EXPECT_EQ(s.certificate, dir + QStringLiteral("/certs/server.pem"));
    EXPECT_EQ(s.webSite, QStringLiteral("https://site.test"));

    writeText(path, R"({"serverUrl":7,"certificate":null,"webSite":""})");
    s = app_settings::readFile(path);
    // A number, a null and an empty text all count as not given, which lets resolve() go on to the
    // next source.
    EXPECT_FALSE(s.serverUrl || s.certificate || s.webSite);

    // A list in place of an object, a text cut off in the middle, and an empty file: each reads as
    // a file that names nothing.
    for (const QByteArray &text : {QByteArray("[\"https://a.test\"]"), QByteArray("{\"serverUrl\":"), QByteArray()}) {
        writeText(path, text);
        s = app_settings::readFile(path);
        EXPECT_FALSE(s.serverUrl || s.certificate || s.webSite) << text.constData();
    }
    EXPECT_FALSE(app_settings::readFile(dir + QStringLiteral("/absent.json")).serverUrl);

    // What is written reads back the same, replacing the file whole.
    const Source values{QStringLiteral("https://127.0.0.1:4443"), certPath(), QStringLiteral("http://127.0.0.1:4480")};
    app_settings::write(path, values);
    s = app_settings::readFile(path);
    EXPECT_EQ(s.serverUrl, values.serverUrl);
    // The path must come back as it was, without the folder of the settings file put in front of
    // it.
    EXPECT_EQ(s.certificate, values.certificate);
    EXPECT_EQ(s.webSite, values.webSite);
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{QStringLiteral("server.json")}) << "no temporary file left";
}

TEST(AppSettings, TheSettingsProgramChecksEveryValueBeforeItWrites)
{
    const QString home = test_env::freshDir(QStringLiteral("tool-home"));
    const QString file = home + QStringLiteral("/server.json");
    const auto run = [&](const QStringList &args) {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Points the program at a folder of its own, so it writes server.json there and not in the
        // home of the other tests.
        env.insert(QStringLiteral("VELORA_HOME"), home);
        tool.setProcessEnvironment(env);
        tool.start(QString::fromUtf8(VELORA_SETTINGS_EXE), args);
        // An EXPECT, because a fatal ASSERT returns without a value and this lambda has to return
        // the exit code.
        EXPECT_TRUE(tool.waitForFinished(30000));
        return tool.exitCode();
    };
    const QString server = QStringLiteral("https://127.0.0.1:4443");
    ASSERT_EQ(run({"--server-url", server, "--certificate", certPath(), "--web-site", "http://127.0.0.1:4480"}), 0);
    // The exact bytes of the accepted file are the reference for every refused call below.
    const QByteArray written = [&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    EXPECT_EQ(app_settings::readFile(file).serverUrl, server);

    // One wrong value in each: a server over plain http, a missing colon, a site over http on a
    // host that is not loopback, and a certificate that does not exist. The last two come with a
    // good server address, which must not be written either.
    const QStringList refused[] = {
        {"--server-url", "http://127.0.0.1:4443"},
        {"--server-url", "https//127.0.0.1"},
        {"--server-url", server, "--web-site", "http://velora.example"},
        {"--server-url", server, "--certificate", home + QStringLiteral("/missing.pem")},
    };
    for (const QStringList &args : refused) {
        // Exit code 2 is the refusal, as against 0 for the accepted call. Comparing the whole file
        // after each call shows that no part of the arguments was stored.
        EXPECT_EQ(run(args), 2) << args.join(u' ').toStdString();
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), written) << "left as it was";
    }
}

TEST(AppSettings, AnAddressInTheEnvironmentOverridesTheFile)
{
    StudyServer server;
    const QString file = test_env::freshDir(QStringLiteral("override")) + QStringLiteral("/server.json");
    // The file names a server nobody runs, trusting the real server's certificate.
    app_settings::write(file, Source{QStringLiteral("https://127.0.0.1:9"), certPath(), std::nullopt});

    // With no address in the environment the file's is used. The expected text comes through the
    // FormatError branch of outcome(), so a failed connection here is reported with its message
    // and not as a NetworkError.
    auto fromFile = serviceWith(settingsWith(QString(), QString(), file));
    EXPECT_EQ(outcome(fromFile->registerAccount("ana", "Ana", "ana-password-1", true)),
              QStringLiteral("No se pudo conectar. Comprueba Internet e inténtalo de nuevo."));

    // Uses the same file as before, so the address in the environment is what makes the
    // difference.
    auto fromEnvironment = serviceWith(settingsWith(server.baseUrl(), certPath(), file));
    EXPECT_EQ(fromEnvironment->baseUrl(), server.baseUrl());
    EXPECT_EQ(outcome(fromEnvironment->registerAccount("ana", "Ana", "ana-password-1", true)), QStringLiteral("ok"));
    // The server's own log confirms that the request arrived there, beyond what the client
    // reports.
    EXPECT_FALSE(server.waitForLog(QRegularExpression(QStringLiteral("POST /register 200"))).isNull());
}

TEST(AppSettings, AnHttpOrMalformedServerAddressIsNotConfiguredAndSendsNothing)
{
    // Answers 200 to anything, so no refusal can come from the peer: a failure has to arise in the
    // client.
    tls_peer::ScriptedPeer peer([](const tls_peer::Request &) { return tls_peer::Reply{200, "{}", {}, 0}; });
    const QString host = QStringLiteral("127.0.0.1:%1").arg(peer.port());
    const QString file = test_env::freshDir(QStringLiteral("unusable")) + QStringLiteral("/server.json");
    // The file holds a good address for the same peer. If a bad address in the environment were
    // skipped in favour of the file's, the request would go through and the connection count would
    // show it.
    app_settings::write(file, Source{QStringLiteral("https://") + host, certPath(), std::nullopt});
    // In order: plain http, no colon, no slashes, a space after the port, and a query.
    for (const QString &address : {QStringLiteral("http://") + host, QStringLiteral("https//") + host,
                                   QStringLiteral("https:") + host, QStringLiteral("https://") + host + QStringLiteral(" x"),
                                   QStringLiteral("https://") + host + QStringLiteral("/?q")}) {
        auto service = serviceWith(settingsWith(address, certPath(), file));
        EXPECT_EQ(outcome(service->request(QStringLiteral("/me"))), kNotConfigured) << address.toStdString();
        EXPECT_EQ(outcome(service->login(QStringLiteral("ana"), QStringLiteral("pw"))), kNotConfigured);
    }
    // The condition never holds, so this just runs the event loop for 300 ms. A connection that
    // was still on its way gets accepted and counted before the check.
    test_env::waitUntil([] { return false; }, 300);
    EXPECT_EQ(peer.connections(), 0);
}

// A program started beside its server: calls wait while the state file says
// "starting", and learn whether the server answered or failed.
TEST(AppSettings, CallsWaitWhileTheServerBesideTheProgramStarts)
{
    struct Case {
        const char *first;  // the file's text when the wait begins (nullptr: no file)
        const char *later;  // written while the wait runs (nullptr: never)
        bool started;
        bool waitsForLater; // completes only after the later text
    };
    const Case cases[] = {
        {nullptr, nullptr, true, false}, {"ready\n", nullptr, true, false}, {"failed\n", nullptr, false, false},
        {"starting\n", "ready\n", true, true}, {"starting\n", "failed\n", false, true},
        // No word within the limit: the calls go ahead.
        {"starting\n", nullptr, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.first ? c.first : "(none)") + " then " + (c.later ? c.later : "(nothing)"));
        const QString file = test_env::freshDir(QStringLiteral("state")) + QStringLiteral("/server.state");
        if (c.first)
            writeText(file, c.first);
        bool written = false;
        // The timer can fire only while an event loop runs, which here means during the
        // awaitTask() call below.
        if (c.later)
            QTimer::singleShot(300, [&] {
                writeText(file, c.later);
                written = true;
            });
        // Copied from "written" inside the coroutine, at the moment the wait completes. Reading
        // "written" afterwards could also catch a timer that fired later.
        bool writtenBeforeEnd = false;
        // The values go in as parameters, which the coroutine keeps in its own frame, and not as
        // captures of a temporary lambda.
        const bool started = awaitTask([](QString path, bool *flag, bool *seen) -> QCoro::Task<bool> {
            // The limit of 1500 ms lies well past the 300 ms of the timer, so a later text arrives
            // in time. With "starting" and no later text the wait runs to the limit and gives
            // true.
            QCoro::Task<bool> waiting = app_settings::serverStarted(path, std::chrono::milliseconds(1500));
            const bool result = co_await waiting;
            *seen = *flag;
            co_return result;
        }(file, &written, &writtenBeforeEnd));
        EXPECT_EQ(started, c.started);
        EXPECT_EQ(writtenBeforeEnd, c.waitsForLater);
        // The timer's lambda refers to variables of this pass of the loop, so the pass must not
        // end while the timer is still due.
        if (c.later && !written)
            test_env::waitUntil([&] { return written; });
    }
}
