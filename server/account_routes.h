#pragma once

#include "router.h"

#include <QFuture>

#include <functional>

namespace server {

struct AccountOptions {
    int passwordIterations = 600'000;
    // Recovery by e-mail; this server writes the mail it would send to its log.
    bool mail = true;
    // The user name that becomes the owner when it registers; empty: the first user.
    QString owner;
};

// The account calls: registration, sign-in, the owner's administration and
// password recovery.
class AccountRoutes {
public:
    using Log = std::function<void(const QString &line)>;

    AccountRoutes(AccountStore &store, AccountOptions options, Log log);
    void install(Router &router);

    static constexpr qint64 kCodeLifetimeMicros = 15LL * 60 * 1'000'000;

private:
    QCoro::Task<http::Response> registerUser(Context context);
    QCoro::Task<http::Response> login(Context context);
    QCoro::Task<http::Response> logout(Context context);
    QCoro::Task<http::Response> me(Context context);
    QCoro::Task<http::Response> listUsers(Context context);
    QCoro::Task<http::Response> setStatus(Context context);
    QCoro::Task<http::Response> issueCode(Context context);
    QCoro::Task<http::Response> requestRecovery(Context context);
    QCoro::Task<http::Response> resetPassword(Context context);
    QCoro::Task<http::Response> recoveryEmail(Context context);
    QCoro::Task<http::Response> startEmail(Context context);
    QCoro::Task<http::Response> confirmEmail(Context context);

    // Password work runs on the thread pool; the futures are awaited in place.
    QFuture<QString> hashInBackground(const QString &password) const;
    static QFuture<bool> verifyInBackground(const QString &password, const QString &stored);
    void sendMail(const QString &to, const QString &language, const QString &subjectEs, const QString &subjectEn,
                  const QString &code);

    AccountStore &_store;
    AccountOptions _options;
    Log _log;
    QString _dummyHash; // verified against for unknown user names, so that timing tells nothing
};

} // namespace server
