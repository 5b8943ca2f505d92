#pragma once

#include "hash_pool.h"
#include "mailer.h"
#include "rate_limits.h"
#include "router.h"
#include "server_log.h"

#include <QObject>

#include <memory>

namespace server {

struct AccountOptions {
    int passwordIterations = 600'000;
    // The user name that becomes the owner when it registers; empty: the first user.
    QString owner;
    HashPool::Options hashing;
    // Registrations and password resets (the hashing of new passwords) run
    // on threads of their own, this many (0: half of hashing.threads, at
    // least one), below the other hashing in priority: sign-ins keep every
    // hashing thread and most of the processors under a flood of them.
    int newPasswordThreads = 0;
    // Failed sign-ins that are free, per user name and client address and
    // per client address; after them each failure makes that key wait
    // loginDelaySeconds, doubled with every further failure up to 15
    // minutes. Sign-ins to accounts that may not study count against the
    // address like failures.
    int loginFailuresPerAccount = 5;
    int loginFailuresPerAddress = 20;
    int loginDelaySeconds = 1;
    // Per client address and hour.
    int registrationsPerAddress = 20;
    int recoveriesPerAddress = 20;
    // Client addresses (and user name and address pairs) remembered.
    int addressTable = 65'536;
    MailOptions mail;
};

// The account calls: registration, sign-in, the owner's administration and
// password recovery.
class AccountRoutes {
public:
    AccountRoutes(StoreWorkers &store, AccountOptions options, server_log::Sink log);
    void install(Router &router);

    // The memory the per-address limits hold, all of it taken at start.
    std::size_t limitsMemoryBytes() const { return _limits.memoryBytes(); }
    int addressTableCapacity() const { return _limits.capacity(); }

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
    // Stores an e-mail recovery code for the user and then mails it; nobody
    // waits for it.
    void deliverRecoveryCode(const QString &client, const StoredUser &user, const QString &language);

    // Password work for the caller on the hash pool, after every client that
    // has not failed a sign-in lately when the caller has; none when the pool
    // cannot take it now. New passwords are hashed on their lane, checks of
    // passwords on the pool's own.
    std::optional<QFuture<std::optional<QString>>> hashFor(const Context &context, const QString &password);
    // The caller's name and place on the new passwords' lane, and whether
    // that lane would refuse it now (checked before any other work).
    QString newPasswordClient(const Context &context);
    HashPool::Placement newPasswordPlacement(const Context &context);
    bool newPasswordsFull(const Context &context);
    std::optional<QFuture<std::optional<bool>>> verifyFor(const Context &context, const QString &password,
                                                          const QString &stored);
    // The refusal for a caller over a recovery or registration limit (the
    // wait the limit gave), or none.
    std::optional<http::Response> overLimit(qint64 wait, const Context &context);
    void sendMail(const Context &context, const QString &to, const QString &language, const QString &subjectEs,
                  const QString &subjectEn, const QString &code);

    StoreWorkers &_store;
    AccountOptions _options;
    server_log::Sink _log;
    Mailer _mailer;
    std::unique_ptr<HashPool> _hashing;
    ClientLimits _limits;
    QString _dummyHash; // verified against for unknown user names, so that timing tells nothing
    // Lives on the thread the routes run on: what follows a store write nobody
    // waits for runs there.
    std::unique_ptr<QObject> _here;
};

} // namespace server
