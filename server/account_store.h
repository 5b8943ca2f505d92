#pragma once

#include "core/json.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtSql/QSqlDatabase>

#include <optional>
#include <stdexcept>

// Password hashing: PBKDF2-HMAC-SHA256 with a per-user random salt, stored as
// "pbkdf2-sha256$<iterations>$<salt base64>$<hash base64>".
namespace passwords {
QString hash(const QString &password, int iterations);
bool verify(const QString &password, const QString &stored);
} // namespace passwords

// Random secrets and their stored form.
namespace secrets {
// 256 random bits, base64url without padding.
QString newToken();
// Twelve characters of an unambiguous alphabet in groups of four ("7K2M-…").
QString newCode();
// The canonical form of a typed code: upper case, without blanks and hyphens.
QString normalizeCode(const QString &code);
// Lower-case hex SHA-256 of the UTF-8 text; what the store keeps of tokens and codes.
QString digest(const QString &secret);
} // namespace secrets

struct StoredUser {
    QString id;
    QString username;
    QString name;
    QString passwordHash;
    QString role;   // "owner" or "user"
    QString status; // "approved", "pending" or "revoked"
    qint64 createdAtMicros = 0;
    std::optional<QString> recoveryEmail;

    // The user object the clients read.
    json::Object toJson() const;
};

// The database stayed locked by another process for longer than the store
// waits; the request may be tried again.
class StoreBusy : public std::runtime_error {
public:
    StoreBusy() : std::runtime_error("the accounts database is busy") {}
};

// The accounts database (SQLite in write-ahead mode, readable by the server's
// user alone). Every statement binds its values. Lives on one thread; every
// method is synchronous and throws StoreBusy when the database stays locked.
class AccountStore {
public:
    struct Options {
        int busyWaitMs = 250;
        // A token unused for this long no longer signs anybody in.
        qint64 sessionIdleMicros = 30LL * 24 * 3600 * 1'000'000;
    };

    // Opens (and creates) the database file; throws IoError.
    explicit AccountStore(const QString &path) : AccountStore(path, Options{}) {}
    AccountStore(const QString &path, Options options);
    ~AccountStore();
    AccountStore(const AccountStore &) = delete;
    AccountStore &operator=(const AccountStore &) = delete;

    int userCount();
    // Inserts a user; false when the user name is taken (names compare without case).
    bool insertUser(const StoredUser &user);
    std::optional<StoredUser> userById(const QString &id);
    std::optional<StoredUser> userByUsername(const QString &username);
    QList<StoredUser> users(); // in order of registration
    void setStatus(const QString &userId, const QString &status);
    void setPasswordHash(const QString &userId, const QString &hash);
    void setRecoveryEmail(const QString &userId, const QString &email);

    void insertToken(const QString &tokenDigest, const QString &userId);
    // The user of a token that has been used within the idle time; using it
    // keeps it alive.
    std::optional<StoredUser> userByToken(const QString &tokenDigest);
    void deleteToken(const QString &tokenDigest);
    void deleteTokensOf(const QString &userId);

    // One-time password codes; kind "admin" or "email". A new code replaces the
    // user's earlier code of the same kind.
    void putResetCode(const QString &userId, const QString &kind, const QString &codeDigest, qint64 expiresMicros);
    // Whether a matching code has not expired.
    bool hasResetCode(const QString &userId, const QString &codeDigest, qint64 nowMicros);
    // In one transaction: uses up a matching code that has not expired, stores
    // the new password hash and ends the user's sessions. False, with nothing
    // changed, when there is no such code.
    bool resetPassword(const QString &userId, const QString &codeDigest, qint64 nowMicros, const QString &hash);

    // A pending verification of a recovery e-mail address (one per user).
    void putEmailVerification(const QString &userId, const QString &email, const QString &codeDigest,
                              qint64 expiresMicros);
    // Deletes a matching unexpired verification and yields its address.
    std::optional<QString> takeEmailVerification(const QString &userId, const QString &codeDigest, qint64 nowMicros);

private:
    QString _connection;
    Options _options;
};
