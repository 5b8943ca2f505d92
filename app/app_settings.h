#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

// Where the application finds its account and study server, the certificate
// that server must present, and the product web site. They are read once, on
// first use: the environment first, then the settings file in the
// application-support folder, then the values built into the program.
// Nothing changes them while the program runs.
namespace app_settings {

// What one source names; a value it does not name is none.
struct Source {
    std::optional<QString> serverUrl;
    std::optional<QString> certificate; // a PEM file
    std::optional<QString> webSite;
};

struct Settings {
    // The server's base URL as given; the request routine refuses one that is
    // not a usable https URL.
    QString serverUrl;
    // When a certificate is named, calls to the server trust exactly the
    // certificates of that file, and nothing at all when it cannot be read.
    // None: the system's authorities.
    std::optional<QList<QSslCertificate>> trusted;
    QString certificateFile; // the file named, "" when none
    // The product web site, "" when none is named or the one named is not
    // https (http only on a loopback host).
    QString webSite;
};

// The settings file: "server.json" in the application-support folder.
QString settingsFile();

// A JSON object with the texts "serverUrl", "certificate" (a path; relative
// to the file's folder when not absolute) and "webSite". A missing file, one
// that is not such an object, or a key that is not a text names nothing.
Source readFile(const QString &path);
// VELORA_SERVER_URL, VELORA_SERVER_CERTIFICATE and VELORA_WEB_URL; an empty
// variable names nothing.
Source fromEnvironment();
// The values set when the program was built (no certificate).
Source builtIn();

// Each value from the first source that names it. The certificate goes with
// the server address: the environment's certificate when it names one, else
// the file's, but the file's only when the address comes from the file too.
Settings resolve(const Source &environment, const Source &file, const Source &build);

// The settings of this run, read on first use.
const Settings &current();

// An https URL with a host and no user info, query or fragment.
bool usableServerUrl(const QString &text);
// https, or http on a loopback host; a host and no user info, query or fragment.
bool usableWebSite(const QString &text);

// Whether the server has started, for a program started while its own
// server starts beside it (scripts/run.sh): VELORA_SERVER_STATE then names a
// file that says "starting" until the server answers ("ready") or has ended
// without answering ("failed"). Completes once the file says anything but
// "starting" (at once without the variable or the file), or when `limit` has
// passed; false when it says "failed". Calls to the server wait for it, so
// that none reaches a server that is not listening yet.
QCoro::Task<bool> serverStarted(QString stateFile, std::chrono::milliseconds limit);
// The same for this run's VELORA_SERVER_STATE, with a limit of a minute;
// known once, then answered at once.
QCoro::Task<bool> serverStarted();

// Writes the settings file atomically with the values the source names.
// Throws IoError.
void write(const QString &path, const Source &values);

} // namespace app_settings
