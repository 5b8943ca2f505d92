#pragma once

#include "core/json.h"

#include <QByteArray>
#include <QList>
#include <QString>

class QSqlDatabase;
class QSqlError;
class QSqlQuery;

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

// A signed-in session: its user and when its token was last used.
struct StoredSession {
    StoredUser user;
    qint64 lastUsedMicros = 0;
};

// The database stayed locked by another process or connection for longer
// than the store waits, or cannot be reached now; the request may be tried
// again.
class StoreBusy : public std::runtime_error {
public:
    enum class Cause { Locked, Unreachable };
    StoreBusy() : std::runtime_error("the accounts database is busy") {}
    // unreachable: the database server cannot be reached; detail, for the
    // log, says why (never the connection text).
    StoreBusy(Cause cause, const QString &detail)
        : std::runtime_error(detail.toStdString()), _cause(cause)
    {
    }
    Cause cause() const { return _cause; }

private:
    Cause _cause = Cause::Locked;
};

// The disk that holds the database is full: nothing more can be written
// until the administrator makes room.
class StoreFull : public std::runtime_error {
public:
    explicit StoreFull(const QString &detail) : std::runtime_error(detail.toStdString()) {}
};

// Where the accounts live: a SQLite file (the default) or a PostgreSQL
// database. Both keep the same tables and behave the same.
struct StoreSettings {
    enum class Backend { Sqlite, Postgres };
    // SQLite: the database file; its folder is made private when missing.
    QString sqlitePath;
    Backend backend = Backend::Sqlite;
    // PostgreSQL: a connection URI ("postgresql://user:password@host:port/
    // database?option=value", a socket folder as the "host" option) or
    // "key=value" text as libpq reads it; empty, libpq's own environment
    // (PGHOST, PGUSER, PGPASSFILE, ...) applies. It may hold a password: it
    // is never written anywhere, and no message quotes it.
    QString postgres;
    // How long a statement waits for a lock held elsewhere.
    int busyWaitMs = 250;
    // A token unused for this long no longer signs anybody in.
    qint64 sessionIdleMicros = 30LL * 24 * 3600 * 1'000'000;
};

// Puts a PostgreSQL connection text (see StoreSettings::postgres) onto a Qt
// SQL connection of the PostgreSQL driver. Throws IoError, without quoting
// the text, when it cannot be read.
void applyPostgresConnection(QSqlDatabase &db, const QString &text);

// One connection to the accounts database. Every statement binds its values.
// A connection belongs to the thread that opens it; the server opens one per
// thread of its store workers. Every method is synchronous and throws
// StoreBusy when the database stays locked or cannot be reached, IoError for
// other failures. User names compare without case; there is at most one
// owner.
class AccountStore {
public:
    // Opens (and, with createSchema, creates) the database.
    explicit AccountStore(const StoreSettings &settings, bool createSchema = true);
    // A SQLite database with the default settings.
    explicit AccountStore(const QString &sqlitePath);
    ~AccountStore();
    AccountStore(const AccountStore &) = delete;
    AccountStore &operator=(const AccountStore &) = delete;

    // How long the next statements wait for a lock held elsewhere.
    void setLockWait(int ms);
    // After a failure that may have cost the connection (a database server
    // that restarted, a network that broke): makes a new one when the old is
    // gone. Throws StoreBusy when the database cannot be reached.
    void reconnectIfLost();

    int userCount();
    // Inserts a user; false when the user name is taken (names compare without case).
    bool insertUser(const StoredUser &user);
    // In one transaction: a new user who becomes the approved owner when the
    // user name is ownerName (compared without case) or, with no ownerName,
    // when nobody has registered yet; otherwise a pending user. None when the
    // user name is taken. The draft's role and status are not read.
    std::optional<StoredUser> registerUser(StoredUser draft, const QString &ownerName);
    std::optional<StoredUser> userById(const QString &id);
    std::optional<StoredUser> userByUsername(const QString &username);
    QList<StoredUser> users(); // in order of registration
    void setStatus(const QString &userId, const QString &status);
    void setPasswordHash(const QString &userId, const QString &hash);
    void setRecoveryEmail(const QString &userId, const QString &email);

    // Sessions one user may hold at once: a new one past them ends the least
    // recently used.
    static constexpr int kSessionsPerUser = 20;
    // Stores a new session.
    void insertToken(const QString &tokenDigest, const QString &userId, qint64 nowMicros);
    // The session of a token used within the idle time. Reading does not
    // keep it alive: touchToken does.
    std::optional<StoredSession> sessionByToken(const QString &tokenDigest, qint64 nowMicros);
    void touchToken(const QString &tokenDigest, qint64 nowMicros);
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
    // In one transaction: deletes a matching unexpired verification and makes
    // its address the user's recovery address; yields it.
    std::optional<QString> confirmEmailVerification(const QString &userId, const QString &codeDigest,
                                                    qint64 nowMicros);

    // Practice exercises remembered per user, and for how long unused.
    static constexpr int kPracticeRoundsPerUser = 200;
    static constexpr qint64 kPracticeRoundLifeMicros = 90LL * 24 * 3600 * 1'000'000;
    // Counts one more practice request of the user for the key (a digest of
    // what was asked) and yields how many came before it; the user's least
    // recently practised keys past the bound are forgotten.
    qint64 nextPracticeRound(const QString &userId, const QString &key, qint64 nowMicros);
    // How many practice keys the store holds for the user.
    qint64 practiceRows(const QString &userId);

    // Removes idle sessions, expired codes and practice rounds unused for
    // their life; the server calls it on a timer.
    void removeExpired(qint64 nowMicros);

private:
    template <class F>
    auto inTransaction(F work);
    bool postgres() const { return _settings.backend == StoreSettings::Backend::Postgres; }
    void open();
    void createSchema();
    // Both throw as every statement does (a statement that cannot be
    // prepared, for example when a lock it needs is held elsewhere).
    void prepare(QSqlQuery &q, const QString &statement);
    void exec(QSqlQuery &q);
    [[noreturn]] void fail(const QSqlError &error);

    StoreSettings _settings;
    QString _connection;
    bool _maybeLost = false;
};
