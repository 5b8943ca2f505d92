#include "account_store.h"

#include "core/clock.h"
#include "core/errors.h"
#include "private_folder.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QUuid>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace passwords {

namespace {
// PBKDF2-HMAC-SHA256 through OpenSSL, which computes the same keys as any
// other implementation several times faster: the work a hash costs the
// server is the least the iteration count allows.
QByteArray derive(const QString &password, const QByteArray &salt, int iterations)
{
    const QByteArray secret = password.toUtf8();
    QByteArray key(32, Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC(secret.constData(), int(secret.size()), reinterpret_cast<const unsigned char *>(salt.constData()),
                          int(salt.size()), iterations, EVP_sha256(), int(key.size()),
                          reinterpret_cast<unsigned char *>(key.data()))
        != 1)
        throw std::runtime_error("PBKDF2 failed");
    return key;
}

QByteArray randomBytes(int n)
{
    QByteArray bytes(n, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(bytes.data()),
                                         reinterpret_cast<quint32 *>(bytes.data() + n));
    return bytes;
}

// Compares without stopping at the first difference.
bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= uchar(a[i]) ^ uchar(b[i]);
    return diff == 0;
}
} // namespace

QString hash(const QString &password, int iterations)
{
    const QByteArray salt = randomBytes(16);
    return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(derive(password, salt, iterations).toBase64()));
}

bool verify(const QString &password, const QString &stored)
{
    const QStringList parts = stored.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts[0] != QLatin1String("pbkdf2-sha256"))
        return false;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    if (!ok || iterations < 1)
        return false;
    const QByteArray salt = QByteArray::fromBase64(parts[2].toLatin1());
    const QByteArray expected = QByteArray::fromBase64(parts[3].toLatin1());
    return sameBytes(derive(password, salt, iterations), expected);
}

} // namespace passwords

namespace secrets {

QString newToken()
{
    return QString::fromLatin1(passwords::randomBytes(32).toBase64(QByteArray::Base64UrlEncoding
                                                                   | QByteArray::OmitTrailingEquals));
}

QString newCode()
{
    static const char alphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ"; // 32 characters, 5 bits each
    QString code;
    for (int i = 0; i < 12; ++i) {
        if (i > 0 && i % 4 == 0)
            code += QLatin1Char('-');
        code += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(32)]);
    }
    return code;
}

QString normalizeCode(const QString &code)
{
    QString out;
    for (QChar c : code)
        if (c != QLatin1Char('-') && !c.isSpace())
            out += c.toUpper();
    return out;
}

QString digest(const QString &secret)
{
    return QString::fromLatin1(QCryptographicHash::hash(secret.toUtf8(), QCryptographicHash::Sha256).toHex());
}

} // namespace secrets

json::Object StoredUser::toJson() const
{
    json::Object o;
    o["id"] = json::val(id);
    o["name"] = json::val(name);
    o["username"] = json::val(username);
    o["role"] = json::val(role);
    o["status"] = json::val(status);
    o["createdAt"] = json::val(QDateTime::fromMSecsSinceEpoch(createdAtMicros / 1000, Qt::UTC)
                                   .toString(Qt::ISODateWithMs));
    return o;
}

namespace {

bool isBusy(const QSqlError &error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok) & 0xff;
    return ok && (code == 5 /* SQLITE_BUSY */ || code == 6 /* SQLITE_LOCKED */);
}

[[noreturn]] void fail(const QSqlError &error)
{
    if (isBusy(error))
        throw StoreBusy();
    throw IoError(QStringLiteral("SQL: %1").arg(error.text()));
}

void exec(QSqlQuery &q)
{
    if (!q.exec())
        fail(q.lastError());
}

// The database file is created with its final mode, so it is never readable
// by others, in a folder of the server's user alone.
void makePrivate(const QString &path)
{
    server::ensurePrivateFolder(QFileInfo(path).absolutePath());
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        throw IoError(QStringLiteral("No se pudo abrir %1").arg(path));
    ::fchmod(fd, 0600);
    ::close(fd);
}

const char *const kUserColumns =
    "id, username, name, password_hash, role, status, created_at, recovery_email";
const char *const kUserColumnsOfU =
    "u.id, u.username, u.name, u.password_hash, u.role, u.status, u.created_at, u.recovery_email";

StoredUser readUser(const QSqlQuery &q)
{
    StoredUser u;
    u.id = q.value(0).toString();
    u.username = q.value(1).toString();
    u.name = q.value(2).toString();
    u.passwordHash = q.value(3).toString();
    u.role = q.value(4).toString();
    u.status = q.value(5).toString();
    u.createdAtMicros = q.value(6).toLongLong();
    if (!q.value(7).isNull())
        u.recoveryEmail = q.value(7).toString();
    return u;
}

} // namespace

AccountStore::AccountStore(const QString &sqlitePath) : AccountStore(StoreSettings{sqlitePath}) {}

AccountStore::AccountStore(const StoreSettings &settings, bool createSchema)
    : _settings(settings)
    , _connection(QStringLiteral("accounts-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    const QString &path = _settings.sqlitePath;
    makePrivate(path);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), _connection);
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(_settings.busyWaitMs));
    if (!db.open())
        throw IoError(QStringLiteral("No se pudo abrir %1: %2").arg(path, db.lastError().text()));
    QSqlQuery q(db);
    for (const char *pragma : {// Readers go on while another connection writes.
                               "PRAGMA journal_mode = WAL", "PRAGMA synchronous = NORMAL", "PRAGMA foreign_keys = ON"})
        if (!q.exec(QString::fromLatin1(pragma)))
            fail(q.lastError());
    if (!createSchema)
        return;
    const char *const schema[] = {
        "CREATE TABLE IF NOT EXISTS users ("
        " seq INTEGER PRIMARY KEY AUTOINCREMENT,"
        " id TEXT NOT NULL UNIQUE,"
        " username TEXT NOT NULL UNIQUE COLLATE NOCASE,"
        " name TEXT NOT NULL,"
        " password_hash TEXT NOT NULL,"
        " role TEXT NOT NULL,"
        " status TEXT NOT NULL,"
        " created_at INTEGER NOT NULL,"
        " recovery_email TEXT)",
        "CREATE TABLE IF NOT EXISTS tokens ("
        " digest TEXT PRIMARY KEY,"
        " user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
        " last_used INTEGER NOT NULL DEFAULT 0)",
        "CREATE TABLE IF NOT EXISTS reset_codes ("
        " user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
        " kind TEXT NOT NULL,"
        " digest TEXT NOT NULL,"
        " expires_at INTEGER NOT NULL,"
        " PRIMARY KEY (user_id, kind))",
        "CREATE TABLE IF NOT EXISTS email_verifications ("
        " user_id TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,"
        " email TEXT NOT NULL,"
        " digest TEXT NOT NULL,"
        " expires_at INTEGER NOT NULL)",
    };
    for (const char *statement : schema)
        if (!q.exec(QString::fromLatin1(statement)))
            fail(q.lastError());

    // Databases made before tokens kept their last use: their tokens count
    // as used now.
    bool hasLastUsed = false;
    if (!q.exec(QStringLiteral("PRAGMA table_info(tokens)")))
        fail(q.lastError());
    while (q.next())
        hasLastUsed = hasLastUsed || q.value(1).toString() == QLatin1String("last_used");
    if (!hasLastUsed) {
        if (!q.exec(QStringLiteral("ALTER TABLE tokens ADD COLUMN last_used INTEGER NOT NULL DEFAULT 0")))
            fail(q.lastError());
        QSqlQuery touch(db);
        touch.prepare(QStringLiteral("UPDATE tokens SET last_used = ?"));
        touch.addBindValue(core::clock::nowMicros());
        exec(touch);
    }
    // The write-ahead files are made with the database's mode; an existing
    // database keeps none wider.
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        ::chmod(QFile::encodeName(path + suffix).constData(), 0600);
}

AccountStore::~AccountStore()
{
    {
        QSqlDatabase db = QSqlDatabase::database(_connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(_connection);
}

void AccountStore::setLockWait(int ms)
{
    QSqlQuery q(QSqlDatabase::database(_connection, false));
    if (!q.exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(std::max(0, ms))))
        fail(q.lastError());
}

template <class F>
auto AccountStore::inTransaction(F work)
{
    QSqlDatabase db = QSqlDatabase::database(_connection, false);
    if (!db.transaction())
        fail(db.lastError());
    try {
        auto result = work();
        if (!db.commit())
            fail(db.lastError());
        return result;
    } catch (...) {
        db.rollback();
        throw;
    }
}

int AccountStore::userCount()
{
    QSqlQuery q(QSqlDatabase::database(_connection, false));
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM users"));
    exec(q);
    q.next();
    return q.value(0).toInt();
}

bool AccountStore::insertUser(const StoredUser &user)
{
    QSqlQuery q(QSqlDatabase::database(_connection, false));
    q.prepare(QStringLiteral("INSERT INTO users (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING")
                  .arg(QLatin1String(kUserColumns)));
    q.addBindValue(user.id);
    q.addBindValue(user.username);
    q.addBindValue(user.name);
    q.addBindValue(user.passwordHash);
    q.addBindValue(user.role);
    q.addBindValue(user.status);
    q.addBindValue(user.createdAtMicros);
    q.addBindValue(user.recoveryEmail ? QVariant(*user.recoveryEmail) : QVariant(QMetaType(QMetaType::QString)));
    exec(q);
    return q.numRowsAffected() == 1;
}

std::optional<StoredUser> AccountStore::registerUser(StoredUser draft, const QString &ownerName)
{
    return inTransaction([&]() -> std::optional<StoredUser> {
        const bool owner = ownerName.isEmpty() ? userCount() == 0
                                               : draft.username.compare(ownerName, Qt::CaseInsensitive) == 0;
        draft.role = owner ? QStringLiteral("owner") : QStringLiteral("user");
        draft.status = owner ? QStringLiteral("approved") : QStringLiteral("pending");
        if (!insertUser(draft))
            return std::nullopt;
        return draft;
    });
}

std::optional<StoredUser> AccountStore::userById(const QString &id)
{
    QSqlQuery q(QSqlDatabase::database(_connection, false));
    q.prepare(QStringLiteral("SELECT %1 FROM users WHERE id = ?").arg(QLatin1String(kUserColumns)));
    q.addBindValue(id);
    exec(q);
    if (!q.next())
        return std::nullopt;
    return readUser(q);
}

std::optional<StoredUser> AccountStore::userByUsername(const QString &username)
{
    QSqlQuery q(QSqlDatabase::database(_connection, false));
    q.prepare(QStringLiteral("SELECT %1 FROM users WHERE username = ?").arg(QLatin1String(kUserColumns)));
    q.addBindValue(username);
    exec(q);
    if (!q.next())
        return std::nullopt;
    return readUser(q);
}

QList<StoredUser> AccountStore::users()
{
    QSqlQuery q(QSqlDatabase::database(_connection, false));
    q.prepare(QStringLiteral("SELECT %1 FROM users ORDER BY seq").arg(QLatin1String(kUserColumns)));
    exec(q);
    QList<StoredUser> list;
    while (q.next())
        list.append(readUser(q));
    return list;
}

void AccountStore::setStatus(const QString &userId, const QString &status)
{
    QSqlQuery q(QSqlDatabase::database(_connection, false));
    q.prepare(QStringLiteral("UPDATE users SET status = ? WHERE id = ?"));
    q.addBindValue(status);
    q.addBindValue(userId);
    exec(q);
}

void AccountStore::setPasswordHash(const QString &userId, const QString &hash)
{
    QSqlQuery q(QSqlDatabase::database(_connection, false));
    q.prepare(QStringLiteral("UPDATE users SET password_hash = ? WHERE id = ?"));
    q.addBindValue(hash);
    q.addBindValue(userId);
    exec(q);
}

void AccountStore::setRecoveryEmail(const QString &userId, const QString &email)
{
    QSqlQuery q(QSqlDatabase::database(_connection, false));
    q.prepare(QStringLiteral("UPDATE users SET recovery_email = ? WHERE id = ?"));
    q.addBindValue(email);
    q.addBindValue(userId);
    exec(q);
}

void AccountStore::insertToken(const QString &tokenDigest, const QString &userId, qint64 nowMicros)
{
    QSqlQuery expired(QSqlDatabase::database(_connection, false));
    expired.prepare(QStringLiteral("DELETE FROM tokens WHERE last_used <= ?"));
    expired.addBindValue(nowMicros - _settings.sessionIdleMicros);
    exec(expired);

    QSqlQuery q(QSqlDatabase::database(_connection, false));
    q.prepare(QStringLiteral("INSERT INTO tokens (digest, user_id, last_used) VALUES (?, ?, ?)"));
    q.addBindValue(tokenDigest);
    q.addBindValue(userId);
    q.addBindValue(nowMicros);
    exec(q);
}

std::optional<StoredSession> AccountStore::sessionByToken(const QString &tokenDigest, qint64 nowMicros)
{
    QSqlQuery q(QSqlDatabase::database(_connection, false));
    q.prepare(QStringLiteral("SELECT %1, t.last_used FROM tokens t JOIN users u ON u.id = t.user_id"
                             " WHERE t.digest = ? AND t.last_used > ?")
                  .arg(QLatin1String(kUserColumnsOfU)));
    q.addBindValue(tokenDigest);
    q.addBindValue(nowMicros - _settings.sessionIdleMicros);
    exec(q);
    if (!q.next())
        return std::nullopt;
    return StoredSession{readUser(q), q.value(8).toLongLong()};
}

void AccountStore::touchToken(const QString &tokenDigest, qint64 nowMicros)
{
    QSqlQuery q(QSqlDatabase::database(_connection, false));
    q.prepare(QStringLiteral("UPDATE tokens SET last_used = ? WHERE digest = ? AND last_used < ?"));
    q.addBindValue(nowMicros);
    q.addBindValue(tokenDigest);
    q.addBindValue(nowMicros);
    exec(q);
}

void AccountStore::deleteToken(const QString &tokenDigest)
{
    QSqlQuery q(QSqlDatabase::database(_connection, false));
    q.prepare(QStringLiteral("DELETE FROM tokens WHERE digest = ?"));
    q.addBindValue(tokenDigest);
    exec(q);
}

void AccountStore::deleteTokensOf(const QString &userId)
{
    QSqlQuery q(QSqlDatabase::database(_connection, false));
    q.prepare(QStringLiteral("DELETE FROM tokens WHERE user_id = ?"));
    q.addBindValue(userId);
    exec(q);
}

void AccountStore::putResetCode(const QString &userId, const QString &kind, const QString &codeDigest,
                                qint64 expiresMicros)
{
    QSqlQuery q(QSqlDatabase::database(_connection, false));
    q.prepare(QStringLiteral("INSERT INTO reset_codes (user_id, kind, digest, expires_at) VALUES (?, ?, ?, ?)"
                             " ON CONFLICT (user_id, kind) DO UPDATE SET digest = excluded.digest,"
                             " expires_at = excluded.expires_at"));
    q.addBindValue(userId);
    q.addBindValue(kind);
    q.addBindValue(codeDigest);
    q.addBindValue(expiresMicros);
    exec(q);
}

bool AccountStore::hasResetCode(const QString &userId, const QString &codeDigest, qint64 nowMicros)
{
    QSqlQuery q(QSqlDatabase::database(_connection, false));
    q.prepare(QStringLiteral("SELECT 1 FROM reset_codes WHERE user_id = ? AND digest = ? AND expires_at > ?"));
    q.addBindValue(userId);
    q.addBindValue(codeDigest);
    q.addBindValue(nowMicros);
    exec(q);
    return q.next();
}

bool AccountStore::resetPassword(const QString &userId, const QString &codeDigest, qint64 nowMicros,
                                 const QString &hash)
{
    return inTransaction([&] {
        QSqlQuery take(QSqlDatabase::database(_connection, false));
        take.prepare(QStringLiteral("DELETE FROM reset_codes WHERE user_id = ? AND digest = ? AND expires_at > ?"));
        take.addBindValue(userId);
        take.addBindValue(codeDigest);
        take.addBindValue(nowMicros);
        exec(take);
        if (take.numRowsAffected() == 0)
            return false;
        setPasswordHash(userId, hash);
        deleteTokensOf(userId);
        return true;
    });
}

void AccountStore::putEmailVerification(const QString &userId, const QString &email, const QString &codeDigest,
                                        qint64 expiresMicros)
{
    QSqlQuery q(QSqlDatabase::database(_connection, false));
    q.prepare(QStringLiteral("INSERT INTO email_verifications (user_id, email, digest, expires_at) VALUES (?, ?, ?, ?)"
                             " ON CONFLICT (user_id) DO UPDATE SET email = excluded.email,"
                             " digest = excluded.digest, expires_at = excluded.expires_at"));
    q.addBindValue(userId);
    q.addBindValue(email);
    q.addBindValue(codeDigest);
    q.addBindValue(expiresMicros);
    exec(q);
}

std::optional<QString> AccountStore::confirmEmailVerification(const QString &userId, const QString &codeDigest,
                                                              qint64 nowMicros)
{
    return inTransaction([&]() -> std::optional<QString> {
        QSqlQuery q(QSqlDatabase::database(_connection, false));
        q.prepare(QStringLiteral(
            "SELECT email FROM email_verifications WHERE user_id = ? AND digest = ? AND expires_at > ?"));
        q.addBindValue(userId);
        q.addBindValue(codeDigest);
        q.addBindValue(nowMicros);
        exec(q);
        if (!q.next())
            return std::nullopt;
        const QString email = q.value(0).toString();
        QSqlQuery del(QSqlDatabase::database(_connection, false));
        del.prepare(QStringLiteral("DELETE FROM email_verifications WHERE user_id = ?"));
        del.addBindValue(userId);
        exec(del);
        setRecoveryEmail(userId, email);
        return email;
    });
}
