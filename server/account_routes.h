#pragma once

#include "hash_pool.h"
#include "mailer.h"
#include "rate_limits.h"
#include "router.h"
#include "server_log.h"

#include <memory>

namespace server {

struct AccountOptions {
    int passwordIterations = 600'000;
    // The user name that becomes the owner when it registers; empty: the first user.
    QString owner;
    HashPool::Options hashing;
    // Failed sign-ins before a lock, per user name and per client address;
    // the first lock lasts loginLockSeconds and each further failure doubles
    // it, up to 15 minutes.
    int loginFailuresPerAccount = 5;
    int loginFailuresPerAddress = 20;
    int loginLockSeconds = 60;
    // Per client address and hour.
    int registrationsPerAddress = 20;
    int recoveriesPerAddress = 20;
    MailOptions mail;
};

// The account calls: registration, sign-in, the owner's administration and
// password recovery.
class AccountRoutes {
public:
    AccountRoutes(AccountStore &store, AccountOptions options, server_log::Sink log);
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

    // Password work for the caller on the hash pool; none when the pool
    // cannot take it now.
    std::optional<QFuture<std::optional<QString>>> hashFor(const Context &context, const QString &password);
    std::optional<QFuture<std::optional<bool>>> verifyFor(const Context &context, const QString &password,
                                                          const QString &stored);
    // The refusal for a caller over a recovery or registration limit, or none.
    std::optional<http::Response> overLimit(RateWindow &window, const Context &context);
    void sendMail(const Context &context, const QString &to, const QString &language, const QString &subjectEs,
                  const QString &subjectEn, const QString &code);

    AccountStore &_store;
    AccountOptions _options;
    server_log::Sink _log;
    Mailer _mailer;
    std::unique_ptr<HashPool> _hashing;
    FailureLock _failedByAccount;
    FailureLock _failedByAddress;
    RateWindow _registrations;
    RateWindow _recoveries;
    QString _dummyHash; // verified against for unknown user names, so that timing tells nothing
};

} // namespace server
