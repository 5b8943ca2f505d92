#pragma once

#include "app_settings.h"
#include "core/errors.h"
#include "core/json.h"

#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class HttpsClient;

// A transport failure that is neither a socket error nor a time-out (TLS
// handshake refused, HTTP protocol error). The message is technical; screens
// show their own general sentence for it.
class NetworkError : public core::Error {
public:
    using Error::Error;
};

// The application's one client of the account and study server. It keeps the
// signed-in session (bearer token and user object) in memory and in
// "session.json", and every call to the server goes through request().
// Lives on the UI thread; changed() is emitted after every change of the token
// or the user.
class AccountService : public QObject {
    Q_OBJECT

public:
    // Yields the path of the session file; a failure means "no session file".
    using SessionFileProvider = std::function<QCoro::Task<QString>()>;

    // With the settings of this run (app_settings::current()).
    explicit AccountService(SessionFileProvider sessionFile = {}, QObject *parent = nullptr);
    // With the server address and trust of the settings given.
    AccountService(SessionFileProvider sessionFile, const app_settings::Settings &settings, QObject *parent = nullptr);
    ~AccountService() override;

    // The process-wide instance, made on first use.
    static AccountService &instance();

    const QString &baseUrl() const { return _baseUrl; }
    const std::optional<QString> &token() const { return _token; }
    const std::optional<json::Object> &user() const { return _user; }

    // Signed in and the user's "status" is "approved".
    bool approved() const;
    // The user's "role" is "owner".
    bool isOwner() const;

    // GET path without a body, POST path with one. Yields the reply object.
    QCoro::Task<json::Object> request(QString path, std::optional<json::Object> body = std::nullopt);

    QCoro::Task<> restore();
    QCoro::Task<> refresh();
    QCoro::Task<> login(QString username, QString password);
    // Sends "/register"; no session results.
    QCoro::Task<> registerAccount(QString username, QString name, QString password, bool acceptedTerms);
    QCoro::Task<> logout();
    QCoro::Task<QList<json::Object>> users();
    QCoro::Task<> authorize(QString userId, bool approve);
    QCoro::Task<json::Object> issueRecoveryCode(QString userId);
    QCoro::Task<> resetPassword(QString username, QString code, QString password);
    QCoro::Task<> requestRecovery(QString username, QString email, QString language);
    QCoro::Task<json::Object> recoveryEmail();
    QCoro::Task<> confirmRecoveryEmail(QString code);
    QCoro::Task<> startRecoveryEmail(QString email, QString password, QString language);

    // GET path (with its query) outside the session, for the other clients of
    // the same server (the notices): no token goes with it, and neither the
    // reply's status nor its body touches the session. It goes over the same
    // kept connections and trust, within timeoutMs for the whole call. Throws
    // as request() does when the server is not configured, out of reach or
    // too slow; the status and body are the caller's to read.
    struct PlainReply {
        int status = 0;
        QByteArray body;
    };
    QCoro::Task<PlainReply> getOutsideSession(QString path, int timeoutMs);

    // Test seams: the server a test starts, the only certificates it trusts,
    // and shorter time limits. Production never calls them.
    void setBaseUrlForTests(const QString &baseUrl);
    void setCaCertificatesForTests(const QList<QSslCertificate> &certificates);
    void setTimeLimitsForTests(int generalMs, int studyMs)
    {
        _generalLimitMs = generalMs;
        _studyLimitMs = studyMs;
    }

    static QCoro::Task<QString> _defaultSessionFile();

signals:
    void changed();

private:
    // The server's address of path, once the server may be called.
    QCoro::Task<QUrl> _addressOf(QString path);
    QCoro::Task<std::optional<QString>> _sessionFileOrNull();
    QCoro::Task<> _saveSession();
    QCoro::Task<> _forgetSession();
    QByteArray _sessionJson() const;

    SessionFileProvider _sessionFile;
    QString _baseUrl;
    std::optional<QString> _token;
    std::optional<json::Object> _user;
    std::optional<QList<QSslCertificate>> _trusted; // none: the system's authorities
    // Every call goes over its connections, kept between calls.
    std::unique_ptr<HttpsClient> _client;
    int _generalLimitMs = 135'000;
    int _studyLimitMs = 210'000;
};
