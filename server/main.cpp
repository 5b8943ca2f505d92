// velora-server: the account and study server.
//
//   velora-server --cert cert.pem --key key.pem --data DIR [--address 127.0.0.1] [--port 0]
//                 [--owner NAME] [--no-mail] [--password-iterations N] [--request-time-limit MS]
//
// Prints "listening on <address>:<port>" once it accepts connections.
#include "account_routes.h"
#include "account_store.h"
#include "https_server.h"
#include "router.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSslCertificate>
#include <QSslKey>

#include <cstdio>

namespace {

void logLine(const QString &line)
{
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

int failWith(const QString &message)
{
    std::fprintf(stderr, "velora-server: %s\n", message.toUtf8().constData());
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser args;
    args.addHelpOption();
    args.addOptions({
        {QStringLiteral("address"), QStringLiteral("Address to listen on."), QStringLiteral("address"),
         QStringLiteral("127.0.0.1")},
        {QStringLiteral("port"), QStringLiteral("Port to listen on (0: any free port)."), QStringLiteral("port"),
         QStringLiteral("8443")},
        {QStringLiteral("cert"), QStringLiteral("PEM certificate chain."), QStringLiteral("file")},
        {QStringLiteral("key"), QStringLiteral("PEM private key."), QStringLiteral("file")},
        {QStringLiteral("data"), QStringLiteral("Folder of the accounts database."), QStringLiteral("folder")},
        {QStringLiteral("owner"), QStringLiteral("User name that becomes the owner when it registers."),
         QStringLiteral("name")},
        {QStringLiteral("no-mail"), QStringLiteral("Turn recovery by e-mail off.")},
        {QStringLiteral("password-iterations"), QStringLiteral("PBKDF2 iterations for new password hashes."),
         QStringLiteral("count"), QStringLiteral("600000")},
        {QStringLiteral("request-time-limit"), QStringLiteral("Milliseconds a connection has to send its request."),
         QStringLiteral("ms"), QStringLiteral("30000")},
    });
    args.process(app);

    if (!args.isSet(QStringLiteral("cert")) || !args.isSet(QStringLiteral("key")) || !args.isSet(QStringLiteral("data")))
        return failWith(QStringLiteral("--cert, --key and --data are required"));

    QFile certFile(args.value(QStringLiteral("cert")));
    QFile keyFile(args.value(QStringLiteral("key")));
    if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
        return failWith(QStringLiteral("cannot read the certificate or the key"));
    const QList<QSslCertificate> chain = QSslCertificate::fromData(certFile.readAll(), QSsl::Pem);
    const QByteArray keyPem = keyFile.readAll();
    QSslKey key(keyPem, QSsl::Ec, QSsl::Pem);
    if (key.isNull())
        key = QSslKey(keyPem, QSsl::Rsa, QSsl::Pem);
    if (chain.isEmpty() || key.isNull())
        return failWith(QStringLiteral("the certificate or the key is not valid PEM"));

    bool ok = false;
    const uint port = args.value(QStringLiteral("port")).toUInt(&ok);
    if (!ok || port > 65535)
        return failWith(QStringLiteral("--port must be from 0 to 65535"));
    const int iterations = args.value(QStringLiteral("password-iterations")).toInt(&ok);
    if (!ok || iterations < 1000)
        return failWith(QStringLiteral("--password-iterations must be at least 1000"));
    const int requestLimit = args.value(QStringLiteral("request-time-limit")).toInt(&ok);
    if (!ok || requestLimit < 1)
        return failWith(QStringLiteral("--request-time-limit must be a positive number of milliseconds"));
    const QHostAddress address(args.value(QStringLiteral("address")));
    if (address.isNull())
        return failWith(QStringLiteral("--address must be an IP address"));

    const QString dataDir = args.value(QStringLiteral("data"));
    if (!QDir().mkpath(dataDir))
        return failWith(QStringLiteral("cannot create the data folder"));

    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificateChain(chain);
    tls.setPrivateKey(key);
    tls.setPeerVerifyMode(QSslSocket::VerifyNone); // clients are not asked for certificates
    tls.setProtocol(QSsl::TlsV1_2OrLater);

    try {
        AccountStore store(dataDir + QStringLiteral("/accounts.sqlite"));
        server::Router router(store);
        server::AccountOptions options;
        options.passwordIterations = iterations;
        options.mail = !args.isSet(QStringLiteral("no-mail"));
        options.owner = args.value(QStringLiteral("owner"));
        server::AccountRoutes accounts(store, options, logLine);
        accounts.install(router);

        server::HttpsServer https(router, tls, logLine);
        https.setRequestTimeLimitMs(requestLimit);
        if (!https.listen(address, quint16(port)))
            return failWith(QStringLiteral("cannot listen: %1").arg(https.errorString()));
        logLine(QStringLiteral("listening on %1:%2").arg(address.toString()).arg(https.port()));
        return app.exec();
    } catch (const std::exception &e) {
        return failWith(QString::fromUtf8(e.what()));
    }
}
