// velora-settings: writes the app's settings file, "server.json" in the
// application-support folder ($VELORA_HOME moves it).
//
//   velora-settings --server-url https://127.0.0.1:8443 --certificate cert.pem --web-site http://127.0.0.1:8080
//
// Every value is checked first; the file is replaced whole, atomically.
#include "app_settings.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSslCertificate>

#include <cstdio>
#include <exception>

namespace {

// Reports on standard error and gives the exit status, so callers can write "return
// failWith(...)"; 2 marks a rejected value or a failed write.
int failWith(const QString &message)
{
    std::fprintf(stderr, "velora-settings: %s\n", qPrintable(message));
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser args;
    args.setApplicationDescription(QStringLiteral("Writes the server, its certificate and the web site the app uses."));
    args.addHelpOption();
    args.addOptions({
        {QStringLiteral("server-url"), QStringLiteral("The account and study server (https)."), QStringLiteral("url")},
        {QStringLiteral("certificate"),
         QStringLiteral("PEM file of the certificate the server must present (else the system's authorities)."),
         QStringLiteral("file")},
        {QStringLiteral("web-site"), QStringLiteral("The product web site (https, or http on a loopback host)."),
         QStringLiteral("url")},
    });
    // Ends the program itself for --help, an unknown option or an option without its value, so the
    // code below sees only well-formed arguments.
    args.process(app);

    // An option that is not given skips its check and leaves its field as constructed.
    app_settings::Source values;
    if (args.isSet(QStringLiteral("server-url"))) {
        values.serverUrl = args.value(QStringLiteral("server-url"));
        if (!app_settings::usableServerUrl(*values.serverUrl))
            return failWith(QStringLiteral("the server address must be an https URL with a host: %1").arg(*values.serverUrl));
    }
    if (args.isSet(QStringLiteral("certificate"))) {
        // Made absolute against this tool's current folder, since the app may run from another
        // one: "cert.pem" given in /home/u is stored as /home/u/cert.pem.
        const QString path = QFileInfo(args.value(QStringLiteral("certificate"))).absoluteFilePath();
        QFile file(path);
        // The parser gives an empty list when it finds no PEM block, so an empty or DER file is
        // refused like one that cannot be opened.
        if (!file.open(QIODevice::ReadOnly) || QSslCertificate::fromData(file.readAll(), QSsl::Pem).isEmpty())
            return failWith(QStringLiteral("no PEM certificate could be read from %1").arg(path));
        // Only the path goes into the settings values, not the certificate's contents.
        values.certificate = path;
    }
    if (args.isSet(QStringLiteral("web-site"))) {
        values.webSite = args.value(QStringLiteral("web-site"));
        if (!app_settings::usableWebSite(*values.webSite))
            return failWith(QStringLiteral("the web site must be https, or http on a loopback host: %1").arg(*values.webSite));
    }
    try {
        const QString file = app_settings::settingsFile();
        app_settings::write(file, values);
        // Printed only after write has returned without throwing, so a path on standard output
        // means that no failure was reported.
        std::printf("%s\n", qPrintable(file));
    } catch (const std::exception &e) {
        return failWith(QString::fromUtf8(e.what()));
    }
    return 0;
}
