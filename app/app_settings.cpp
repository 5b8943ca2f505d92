/*
 * Gathers the server address, certificate and web site from three Source values and merges them
 * into one Settings. current() drives this once: fromEnvironment, readFile and builtIn each fill a
 * Source, where a missing or empty text is none, and resolve picks the first one named for each
 * value. The URL checks stand apart from the merge, except that resolve drops a web site that
 * fails usableWebSite. The serverStarted pair is independent of the settings and polls a state
 * file on a timer.
 */
#include "app_settings.h"

#include "core/errors.h"
#include "core/files.h"
#include "core/json.h"
#include "core/json_read.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QUrl>
#include <qcoro/qcorotimer.h>

#include <cstdio>
#include <exception>

#ifndef VELORA_SERVER_URL
#define VELORA_SERVER_URL ""
#endif
#ifndef VELORA_WEB_URL
#define VELORA_WEB_URL ""
#endif

namespace app_settings {

namespace {

std::optional<QString> named(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

std::optional<QString> environment(const char *name) { return named(qEnvironmentVariable(name)); }

// The parts every address here must have: a host, and nothing that could
// carry credentials or change what a path appended to it means.
bool plainUrl(const QUrl &url)
{
    return url.isValid() && !url.authority().isEmpty() && !url.host().isEmpty() && url.userInfo().isEmpty()
        && !url.hasQuery() && !url.hasFragment();
}

bool loopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // The host is parsed as a literal address and no name is looked up, so a host name other than
    // localhost gives a null address and is refused.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// The certificates of a PEM file; an empty list when it cannot be read or
// holds none, so that nothing is trusted rather than everything.
QList<QSslCertificate> certificatesIn(const QString &path)
{
    QFile file(path);
    QList<QSslCertificate> certificates;
    if (file.open(QIODevice::ReadOnly))
        certificates = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
    if (certificates.isEmpty())
        std::fprintf(stderr, "velora: no certificate could be read from %s; calls to the server will fail\n",
                     qPrintable(path));
    return certificates;
}

} // namespace

QString settingsFile() { return core::files::appSupportDir() + QStringLiteral("/server.json"); }

Source readFile(const QString &path)
{
    Source source;
    if (!QFileInfo::exists(path))
        return source;
    json::Value value;
    try {
        value = json::parse(core::files::readAll(path));
    } catch (const std::exception &) {
        std::fprintf(stderr, "velora: %s is not readable JSON; its settings are ignored\n", qPrintable(path));
        return source;
    }
    if (!value.is_object())
        return source;
    const json::Object &o = value.as_object();
    const auto text = [&o](std::string_view key) -> std::optional<QString> {
        const json::Value *v = json_read::find(o, key);
        return v && v->is_string() ? named(json::qstr(v->get_string())) : std::nullopt;
    };
    source.serverUrl = text("serverUrl");
    source.webSite = text("webSite");
    // An absolute path passes unchanged; "ca.pem" becomes a file beside the settings file,
    // whatever the working directory is.
    if (const auto certificate = text("certificate"))
        source.certificate = QDir(QFileInfo(path).absolutePath()).absoluteFilePath(*certificate);
    return source;
}

Source fromEnvironment()
{
    Source source;
    source.serverUrl = environment("VELORA_SERVER_URL");
    // Taken as given, so a relative path is opened from the working directory, unlike the one in
    // the settings file.
    source.certificate = environment("VELORA_SERVER_CERTIFICATE");
    source.webSite = environment("VELORA_WEB_URL");
    return source;
}

Source builtIn()
{
    Source source;
    source.serverUrl = named(QStringLiteral(VELORA_SERVER_URL));
    source.webSite = named(QStringLiteral(VELORA_WEB_URL));
    return source;
}

Settings resolve(const Source &environment, const Source &file, const Source &build)
{
    Settings settings;
    settings.serverUrl = environment.serverUrl.value_or(file.serverUrl.value_or(build.serverUrl.value_or(QString())));
    std::optional<QString> certificate = environment.certificate;
    // A certificate belongs to one address: with serverUrl and certificate in the file but another
    // serverUrl in the environment, the file's certificate is left out and trusted stays none.
    if (!certificate && !environment.serverUrl && file.serverUrl)
        certificate = file.certificate;
    // An unreadable file still sets trusted, to an empty list, which is not the same as none.
    if (certificate) {
        settings.certificateFile = *certificate;
        settings.trusted = certificatesIn(*certificate);
    }
    // The choice is made before the check: an unusable site in the environment ends as "" and does
    // not fall back to the file's.
    QString site = environment.webSite.value_or(file.webSite.value_or(build.webSite.value_or(QString())));
    // Callers append a path beginning with "/".
    while (site.endsWith(QLatin1Char('/')))
        site.chop(1);
    settings.webSite = usableWebSite(site) ? site : QString();
    return settings;
}

const Settings &current()
{
    // A server.json written after the first call takes effect at the next start.
    static const Settings settings = resolve(fromEnvironment(), readFile(settingsFile()), builtIn());
    return settings;
}

bool usableServerUrl(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    return plainUrl(url) && url.scheme() == QLatin1String("https");
}

bool usableWebSite(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!plainUrl(url))
        return false;
    return url.scheme() == QLatin1String("https")
        || (url.scheme() == QLatin1String("http") && loopbackHost(url.host()));
}

QCoro::Task<bool> serverStarted(QString stateFile, std::chrono::milliseconds limit)
{
    if (stateFile.isEmpty())
        co_return true;
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        QFile file(stateFile);
        if (!file.open(QIODevice::ReadOnly))
            co_return true;
        const QByteArray state = file.readAll().trimmed();
        if (state != "starting")
            co_return state != "failed";
        // Tested after the read, so even a limit of 0 looks at the file once; running out of time
        // counts as started.
        if (std::chrono::steady_clock::now() >= until)
            co_return true;
        co_await QCoro::sleepFor(std::chrono::milliseconds(25));
    }
}

QCoro::Task<bool> serverStarted()
{
    // Callers that arrive during the first wait poll for themselves, since known is set only after
    // it; an expired limit is remembered as true.
    static std::optional<bool> known;
    if (!known) {
        const bool started = co_await serverStarted(qEnvironmentVariable("VELORA_SERVER_STATE"), std::chrono::minutes(1));
        known = started;
    }
    co_return *known;
}

void write(const QString &path, const Source &values)
{
    // Replaces the whole file: a value that is none gets no key, and other keys the file held are
    // lost.
    json::Object o;
    if (values.serverUrl)
        o["serverUrl"] = json::val(*values.serverUrl);
    if (values.certificate)
        o["certificate"] = json::val(*values.certificate);
    if (values.webSite)
        o["webSite"] = json::val(*values.webSite);
    QDir().mkpath(QFileInfo(path).absolutePath());
    core::files::writeAtomic(path, json::writeBytes(json::Value(std::move(o))) + '\n');
}

} // namespace app_settings
