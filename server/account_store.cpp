/*
 * Hashes and checks passwords, makes random tokens and codes, and keeps accounts, sessions, codes
 * and practice counts in SQLite or PostgreSQL through one set of AccountStore methods. Tokens and
 * codes come in as digests and passwords as finished hashes, so the store never sees the secrets
 * themselves. Each store owns one named Qt connection, and its methods look it up by that name;
 * that is how a method called inside inTransaction joins the transaction. Failures leave as
 * exceptions: prepare, exec and the direct calls hand the driver's error to fail, which sorts it
 * into full, busy or other. A PostgreSQL link that may have dropped is only noted there, and
 * reconnectIfLost has to be called before further work to restore it.
 */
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
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace passwords {

namespace {
// PBKDF2-HMAC-SHA256 for one 32-byte block, on OpenSSL's SHA-256: the
// HMAC's inner and outer states after the padded key are computed once and
// each iteration resumes them, two compressions with nothing allocated.
// It computes the same keys as any other implementation, about three times
// faster than OpenSSL's own PBKDF2 (which sets up an HMAC every iteration):
// the work a hash costs the server is the least the iteration count allows.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations" // SHA256_CTX: a state that can be copied
QByteArray derive(const QString &password, const QByteArray &salt, int iterations)
{
    // The password counts as its UTF-8 bytes, so the 64-byte limit below is one of bytes, not of
    // characters.
    const QByteArray secret = password.toUtf8();
    // HMAC wants a key of exactly one 64-byte block. A 10-byte password is followed by 54 zero
    // bytes; an 80-byte one is replaced by its 32-byte SHA-256 digest and 32 zero bytes follow.
    // The array starts as zeros, so neither branch has to fill the rest.
    unsigned char padded[SHA256_CBLOCK] = {};
    if (secret.size() > SHA256_CBLOCK)
        SHA256(reinterpret_cast<const unsigned char *>(secret.constData()), std::size_t(secret.size()), padded);
    else
        std::copy(secret.begin(), secret.end(), padded);
    unsigned char innerPad[SHA256_CBLOCK], outerPad[SHA256_CBLOCK];
    // 0x36 and 0x5c are the inner and outer pad bytes that HMAC defines; other values would give
    // keys no other implementation agrees with, and every stored hash would stop matching.
    for (int i = 0; i < SHA256_CBLOCK; ++i) {
        innerPad[i] = padded[i] ^ 0x36;
        outerPad[i] = padded[i] ^ 0x5c;
    }
    // inner and outer have each taken in exactly one whole block and are never finished
    // themselves. They are copied into step for each use, because SHA256_Final uses up the state
    // it is given.
    SHA256_CTX inner, outer, step;
    SHA256_Init(&inner);
    SHA256_Update(&inner, innerPad, sizeof innerPad);
    SHA256_Init(&outer);
    SHA256_Update(&outer, outerPad, sizeof outerPad);
    // One HMAC: the message goes into a copy of the inner state, and that digest into a copy of
    // the outer one. feed runs before digest is written, so the same buffer may be both the
    // message and the result, as the iterations below rely on.
    const auto hmac = [&](unsigned char digest[SHA256_DIGEST_LENGTH], const auto &feed) {
        step = inner;
        feed(step);
        SHA256_Final(digest, &step);
        step = outer;
        SHA256_Update(&step, digest, SHA256_DIGEST_LENGTH);
        SHA256_Final(digest, &step);
    };
    unsigned char u[SHA256_DIGEST_LENGTH];
    // PBKDF2 appends the block's number, counted from 1 as four big-endian bytes, to the salt. The
    // key is one SHA-256 digest long, so block 1 is the only one needed.
    const unsigned char firstBlock[4] = {0, 0, 0, 1};
    hmac(u, [&](SHA256_CTX &c) {
        SHA256_Update(&c, salt.constData(), std::size_t(salt.size()));
        SHA256_Update(&c, firstBlock, sizeof firstBlock);
    });
    // The key starts as the first HMAC result and every later one is XORed into it. With 1
    // iteration the loop does not run and the key is that first result; with 3 it is the XOR of
    // three results, each made from the one before, so the chain cannot be shortened or split
    // among threads.
    QByteArray key(reinterpret_cast<const char *>(u), SHA256_DIGEST_LENGTH);
    for (int i = 1; i < iterations; ++i) {
        hmac(u, [&](SHA256_CTX &c) { SHA256_Update(&c, u, SHA256_DIGEST_LENGTH); });
        for (int k = 0; k < SHA256_DIGEST_LENGTH; ++k)
            key[k] = char(uchar(key[k]) ^ u[k]);
    }
    // These buffers hold the password or states from which the key can be computed. A plain memset
    // of memory that is not read again may be optimised away, which OPENSSL_cleanse prevents.
    OPENSSL_cleanse(padded, sizeof padded);
    OPENSSL_cleanse(innerPad, sizeof innerPad);
    OPENSSL_cleanse(outerPad, sizeof outerPad);
    OPENSSL_cleanse(&inner, sizeof inner);
    OPENSSL_cleanse(&outer, sizeof outer);
    OPENSSL_cleanse(&step, sizeof step);
    OPENSSL_cleanse(u, sizeof u);
    return key;
}
#pragma GCC diagnostic pop

// Bytes from the system's generator, written straight into the array as 32-bit words. n therefore
// has to be a multiple of 4, as the 16 and 32 asked for here are; with another length the end
// pointer would not fall on a whole word.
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

// The result carries all that verify needs, as in pbkdf2-sha256$600000$salt$key, with 24 Base64
// characters of salt and 44 of key. Base64 has no $, so the text splits back into exactly four
// parts. The salt is new on each call, so hashing the same password twice gives different texts,
// and a hash can be checked only through verify, not by comparing strings.
QString hash(const QString &password, int iterations)
{
    const QByteArray salt = randomBytes(16);
    return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(derive(password, salt, iterations).toBase64()));
}

// Derives the key again with the salt and the iteration count found in the stored text, not with
// the current setting, so raising the count leaves older hashes usable. A text with another
// scheme, another number of parts or a count below 1 is answered with false, as a wrong password
// is. The time taken grows with the stored count.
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

// 32 random bytes make 43 characters: Base64 would give 44, the last of them padding, which is
// dropped. The URL alphabet uses - and _ in place of + and /, so the token can stand in a URL or a
// header without escaping.
QString newToken()
{
    return QString::fromLatin1(passwords::randomBytes(32).toBase64(QByteArray::Base64UrlEncoding
                                                                   | QByteArray::OmitTrailingEquals));
}

// Twelve characters of 5 bits make 60 random bits, shown as three groups such as 7K2M-Q4XD-09TB;
// the dashes go in before the characters at index 4 and 8. The alphabet leaves out I, L, O and U,
// the first three being easily mistaken for 1 and 0. bounded(32) has to match the length of the
// alphabet.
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

// Brings a typed code to one form: " 7k2m-q4xd 09tb" becomes 7K2MQ4XD09TB. newCode returns its
// code with dashes, and a digest differs with every character, so a code has to be normalised the
// same way before its digest is stored and before it is looked up.
QString normalizeCode(const QString &code)
{
    QString out;
    for (QChar c : code)
        if (c != QLatin1Char('-') && !c.isSpace())
            out += c.toUpper();
    return out;
}

// The same secret always gives the same 64 hex digits, so a row can be found by comparing digests
// in SQL, which a salted hash would not allow. A single fast round is enough for long random
// secrets but not for passwords, which go through passwords::hash.
QString digest(const QString &secret)
{
    return QString::fromLatin1(QCryptographicHash::hash(secret.toUtf8(), QCryptographicHash::Sha256).toHex());
}

} // namespace secrets

// Leaves out the password hash and the recovery address; a field added to StoredUser stays out of
// the JSON until it is added here as well. Times are kept in microseconds and written in
// milliseconds, cut rather than rounded: 1500999 gives 1970-01-01T00:00:01.500Z.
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

// SQLite's codes for a database another connection holds.
bool sqliteBusy(const QSqlError &error)
{
    // SQLite's extended codes keep the primary code in their low byte, so 517 & 0xff is 5 and
    // counts as busy too. An error without a numeric code leaves ok false and is not taken for
    // busy.
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok) & 0xff;
    return ok && (code == 5 /* SQLITE_BUSY */ || code == 6 /* SQLITE_LOCKED */);
}

// PostgreSQL's states for work that may succeed when tried again: a lock
// held too long, a conflict with another transaction, a cancelled
// statement, too many connections, a server shutting down, a broken link.
bool postgresBusy(const QString &state)
{
    // States compared whole, while class 08, the connection exceptions, is matched by its prefix.
    // fail treats 08 and 57P as a lost link before it asks here, so from there only the other
    // states make a difference.
    static const QStringList again{QStringLiteral("55P03"), QStringLiteral("40001"), QStringLiteral("40P01"),
                                   QStringLiteral("57014"), QStringLiteral("53300"), QStringLiteral("57P01"),
                                   QStringLiteral("57P02"), QStringLiteral("57P03")};
    return again.contains(state) || state.startsWith(QLatin1String("08"));
}

} // namespace

// The parts Qt's driver takes apart (host, port, database, user, password)
// go to their own setters, which quote them; the rest become options.
void applyPostgresConnection(QSqlDatabase &db, const QString &text)
{
    QList<QPair<QString, QString>> pairs;
    const QString trimmed = text.trimmed();
    if (trimmed.startsWith(QLatin1String("postgresql://")) || trimmed.startsWith(QLatin1String("postgres://"))) {
        const QUrl url(trimmed, QUrl::StrictMode);
        if (!url.isValid() || url.hasFragment())
            throw IoError(QStringLiteral("the database connection URI cannot be read"));
        if (!url.host().isEmpty())
            pairs.append({QStringLiteral("host"), url.host()});
        if (url.port() > 0)
            pairs.append({QStringLiteral("port"), QString::number(url.port())});
        // The path starts with a slash, which is not part of the database name; a path of just /
        // names no database, and none is set.
        if (url.path().size() > 1)
            pairs.append({QStringLiteral("dbname"), url.path(QUrl::FullyDecoded).mid(1)});
        if (!url.userName().isEmpty())
            pairs.append({QStringLiteral("user"), url.userName(QUrl::FullyDecoded)});
        if (!url.password().isEmpty())
            pairs.append({QStringLiteral("password"), url.password(QUrl::FullyDecoded)});
        // Query parameters go through the same dispatch as the rest, so ?sslmode=require becomes a
        // driver option while ?port=5433 sets the port.
        for (const auto &[key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded))
            pairs.append({key, value});
    } else {
        // key = value pairs; a value may be quoted with single quotes, with
        // backslash escapes inside.
        qsizetype i = 0;
        // Moves i past white space. i is shared by the whole parser and only ever grows, and each
        // read of trimmed[i] is preceded by a test against the size.
        const auto blank = [&] {
            while (i < trimmed.size() && trimmed[i].isSpace())
                ++i;
        };
        // Each turn reads one pair, with blanks allowed around the equals sign. The text host=db
        // port = 5432 password='a b\'c' gives host db, port 5432 and password a b'c. An empty text
        // gives no pairs, which leaves the driver's defaults in force.
        while (blank(), i < trimmed.size()) {
            const qsizetype keyStart = i;
            while (i < trimmed.size() && (trimmed[i].isLetterOrNumber() || trimmed[i] == QLatin1Char('_')))
                ++i;
            const QString key = trimmed.mid(keyStart, i - keyStart);
            blank();
            if (key.isEmpty() || i >= trimmed.size() || trimmed[i] != QLatin1Char('='))
                throw IoError(QStringLiteral("the database connection text cannot be read"));
            ++i;
            // Blanks after the equals sign are skipped, so an empty value has to be written as ''.
            // In a= b=c the value of a would be b=c.
            blank();
            QString value;
            if (i < trimmed.size() && trimmed[i] == QLatin1Char('\'')) {
                ++i;
                bool closed = false;
                while (i < trimmed.size()) {
                    const QChar c = trimmed[i++];
                    // A backslash takes the next character literally, so a quote after it does not
                    // end the value. A backslash that is the last character of the text has
                    // nothing to take; the value then counts as unclosed and the text is refused.
                    if (c == QLatin1Char('\\') && i < trimmed.size()) {
                        value += trimmed[i++];
                    } else if (c == QLatin1Char('\'')) {
                        closed = true;
                        break;
                    } else {
                        value += c;
                    }
                }
                if (!closed)
                    throw IoError(QStringLiteral("the database connection text cannot be read"));
            } else {
                while (i < trimmed.size() && !trimmed[i].isSpace())
                    value += trimmed[i++];
            }
            pairs.append({key, value});
        }
    }
    QStringList options;
    for (const auto &[key, value] : pairs) {
        if (key == QLatin1String("host")) {
            db.setHostName(value);
        } else if (key == QLatin1String("port")) {
            // toInt reports text that is not a number through ok and returns 0 then; 0 and numbers
            // over 65535 are refused as well, so setPort gets only a real TCP port.
            bool ok = false;
            const int port = value.toInt(&ok);
            if (!ok || port <= 0 || port > 65535)
                throw IoError(QStringLiteral("the database connection text names no usable port"));
            db.setPort(port);
        } else if (key == QLatin1String("dbname")) {
            db.setDatabaseName(value);
        } else if (key == QLatin1String("user")) {
            db.setUserName(value);
        } else if (key == QLatin1String("password")) {
            db.setPassword(value);
        } else {
            // The driver passes its options on unquoted, split at ";".
            for (const QChar c : value)
                if (c.isSpace() || c == QLatin1Char(';') || c == QLatin1Char('\'') || c == QLatin1Char('\\'))
                    throw IoError(QStringLiteral("the database connection option %1 has a value the driver cannot pass on")
                                      .arg(key));
            options << key + QLatin1Char('=') + value;
        }
    }
    db.setConnectOptions(options.join(QLatin1Char(';')));
}

namespace {

// The database file is created with its final mode before SQLite first opens
// it, so it is never readable by others, in a folder of the server's user
// alone. A file that exists is never opened here: closing a descriptor of it
// would drop every POSIX lock this process holds on it through SQLite, and
// another program's reader would then take the write-ahead log for unused
// and delete it under the server.
void makePrivate(const QString &path)
{
    // The folder is seen to first, since the file is created inside it.
    server::ensurePrivateFolder(QFileInfo(path).absolutePath());
    const QByteArray name = QFile::encodeName(path);
    // O_EXCL makes creating and testing for existence one step: either this call made the file, or
    // it fails with EEXIST and nothing has been opened. Any other error, such as a folder that
    // cannot be written, is thrown below.
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600); // whatever the umask
        ::close(fd);
        return;
    }
    if (errno != EEXIST)
        throw IoError(QStringLiteral("No se pudo abrir %1").arg(path));
    struct stat info {};
    if (::stat(name.constData(), &info) != 0)
        throw IoError(QStringLiteral("No se pudo abrir %1").arg(path));
    // Drops the rights of the group and of others and keeps the owner's as they are: 0644 becomes
    // 0600. A file that grants nothing to others is left alone, so no chmod is needed on one that
    // is private already.
    if ((info.st_mode & 077) != 0 && ::chmod(name.constData(), info.st_mode & 0700) != 0)
        throw IoError(QStringLiteral("No se pudo abrir %1").arg(path));
}

// The order is a contract: readUser reads these columns by position, insertUser binds its eight
// values in the same order, and sessionByToken expects its own extra column right after them. A
// new column has to be added to both lists and in all three places.
const char *const kUserColumns =
    "id, username, name, password_hash, role, status, created_at, recovery_email";
const char *const kUserColumnsOfU =
    "u.id, u.username, u.name, u.password_hash, u.role, u.status, u.created_at, u.recovery_email";

// The query must stand on a row and select kUserColumns or kUserColumnsOfU first. A NULL address
// leaves recoveryEmail unset, which is different from an address that is an empty string.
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

// Qt keeps connections in a table for the whole process, and adding one under a name in use
// replaces the old one; the UUID lets several stores exist side by side. The SQLite file is made
// private before the driver opens it, and the tables are made last, because they need the open
// connection with its session settings.
AccountStore::AccountStore(const StoreSettings &settings, bool createSchema)
    : _settings(settings)
    , _connection(QStringLiteral("accounts-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    if (!postgres())
        makePrivate(_settings.sqlitePath);
    QSqlDatabase db = QSqlDatabase::addDatabase(postgres() ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"),
                                                _connection);
    if (!db.isValid())
        throw IoError(QStringLiteral("the Qt SQL driver for %1 is not installed")
                          .arg(postgres() ? QStringLiteral("PostgreSQL") : QStringLiteral("SQLite")));
    if (postgres()) {
        applyPostgresConnection(db, _settings.postgres);
    } else {
        db.setDatabaseName(_settings.sqlitePath);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(_settings.busyWaitMs));
    }
    open();
    if (createSchema)
        this->createSchema();
}

// Opens the connection and applies the settings that belong to a session, both at the start and
// from reconnectIfLost. They have to be repeated on each opening because a new session begins with
// the defaults.
void AccountStore::open()
{
    // The false keeps Qt from opening the connection by itself during the lookup, which would skip
    // the session statements below.
    QSqlDatabase db = QSqlDatabase::database(_connection, false);
    if (!db.open()) {
        const QSqlError error = db.lastError();
        if (postgres())
            throw IoError(QStringLiteral("cannot connect to the PostgreSQL database: %1").arg(error.text()));
        throw IoError(QStringLiteral("No se pudo abrir %1: %2").arg(_settings.sqlitePath, error.text()));
    }
    QSqlQuery q(db);
    const QStringList session =
        postgres() ? QStringList{QStringLiteral("SET lock_timeout = %1").arg(_settings.busyWaitMs),
                                 QStringLiteral("SET client_min_messages = warning")}
                   : QStringList{// Readers go on while another connection writes.
                                 QStringLiteral("PRAGMA journal_mode = WAL"), QStringLiteral("PRAGMA synchronous = NORMAL"),
                                 QStringLiteral("PRAGMA foreign_keys = ON")};
    for (const QString &statement : session)
        if (!q.exec(statement))
            fail(q.lastError());
}

// Can be run on every start: each statement leaves alone what is already there. users comes first
// because the other tables refer to it. A change to a table has to be made in both lists, and
// databases that already exist need an ALTER of their own, since CREATE TABLE IF NOT EXISTS does
// not alter a table.
void AccountStore::createSchema()
{
    QSqlQuery q(QSqlDatabase::database(_connection, false));
    // The same tables on both: integers are 64 bits, user names are unique
    // without case, and one owner at most.
    const QStringList schema = postgres()
        ? QStringList{QStringLiteral("CREATE TABLE IF NOT EXISTS users ("
                                     " seq BIGSERIAL PRIMARY KEY,"
                                     " id TEXT NOT NULL UNIQUE,"
                                     " username TEXT NOT NULL,"
                                     " name TEXT NOT NULL,"
                                     " password_hash TEXT NOT NULL,"
                                     " role TEXT NOT NULL,"
                                     " status TEXT NOT NULL,"
                                     " created_at BIGINT NOT NULL,"
                                     " recovery_email TEXT)"),
                      QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS users_username ON users (lower(username))"),
                      QStringLiteral("CREATE TABLE IF NOT EXISTS tokens ("
                                     " digest TEXT PRIMARY KEY,"
                                     " user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
                                     " last_used BIGINT NOT NULL DEFAULT 0)"),
                      QStringLiteral("CREATE TABLE IF NOT EXISTS reset_codes ("
                                     " user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
                                     " kind TEXT NOT NULL,"
                                     " digest TEXT NOT NULL,"
                                     " expires_at BIGINT NOT NULL,"
                                     " PRIMARY KEY (user_id, kind))"),
                      QStringLiteral("CREATE TABLE IF NOT EXISTS email_verifications ("
                                     " user_id TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,"
                                     " email TEXT NOT NULL,"
                                     " digest TEXT NOT NULL,"
                                     " expires_at BIGINT NOT NULL)"),
                      QStringLiteral("CREATE TABLE IF NOT EXISTS practice_rounds ("
                                     " user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
                                     " key TEXT NOT NULL,"
                                     " rounds BIGINT NOT NULL,"
                                     " used_at BIGINT NOT NULL DEFAULT 0,"
                                     " PRIMARY KEY (user_id, key))"),
                      // Databases made before practice rounds kept their last use.
                      QStringLiteral("ALTER TABLE practice_rounds ADD COLUMN IF NOT EXISTS used_at BIGINT NOT NULL DEFAULT 0")}
        : QStringList{QStringLiteral("CREATE TABLE IF NOT EXISTS users ("
                                     " seq INTEGER PRIMARY KEY AUTOINCREMENT,"
                                     " id TEXT NOT NULL UNIQUE,"
                                     " username TEXT NOT NULL UNIQUE COLLATE NOCASE,"
                                     " name TEXT NOT NULL,"
                                     " password_hash TEXT NOT NULL,"
                                     " role TEXT NOT NULL,"
                                     " status TEXT NOT NULL,"
                                     " created_at INTEGER NOT NULL,"
                                     " recovery_email TEXT)"),
                      QStringLiteral("CREATE TABLE IF NOT EXISTS tokens ("
                                     " digest TEXT PRIMARY KEY,"
                                     " user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
                                     " last_used INTEGER NOT NULL DEFAULT 0)"),
                      QStringLiteral("CREATE TABLE IF NOT EXISTS reset_codes ("
                                     " user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
                                     " kind TEXT NOT NULL,"
                                     " digest TEXT NOT NULL,"
                                     " expires_at INTEGER NOT NULL,"
                                     " PRIMARY KEY (user_id, kind))"),
                      QStringLiteral("CREATE TABLE IF NOT EXISTS email_verifications ("
                                     " user_id TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,"
                                     " email TEXT NOT NULL,"
                                     " digest TEXT NOT NULL,"
                                     " expires_at INTEGER NOT NULL)"),
                      QStringLiteral("CREATE TABLE IF NOT EXISTS practice_rounds ("
                                     " user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
                                     " key TEXT NOT NULL,"
                                     " rounds INTEGER NOT NULL,"
                                     " used_at INTEGER NOT NULL DEFAULT 0,"
                                     " PRIMARY KEY (user_id, key))")};
    for (const QString &statement : schema)
        if (!q.exec(statement))
            fail(q.lastError());
    // SQLite has no ADD COLUMN IF NOT EXISTS, so the columns are listed first; table_info gives a
    // column's name at index 1.
    if (!postgres()) {
        // Databases made before tokens kept their last use: their tokens
        // count as used now.
        bool hasLastUsed = false;
        if (!q.exec(QStringLiteral("PRAGMA table_info(tokens)")))
            fail(q.lastError());
        while (q.next())
            hasLastUsed = hasLastUsed || q.value(1).toString() == QLatin1String("last_used");
        if (!hasLastUsed) {
            // The new column starts at 0, which removeExpired would read as a session idle since
            // 1970, so the current time is written into all rows straight after.
            if (!q.exec(QStringLiteral("ALTER TABLE tokens ADD COLUMN last_used INTEGER NOT NULL DEFAULT 0")))
                fail(q.lastError());
            QSqlQuery touch(QSqlDatabase::database(_connection, false));
            prepare(touch, QStringLiteral("UPDATE tokens SET last_used = ?"));
            touch.addBindValue(core::clock::nowMicros());
            exec(touch);
        }
        bool hasUsedAt = false;
        if (!q.exec(QStringLiteral("PRAGMA table_info(practice_rounds)")))
            fail(q.lastError());
        while (q.next())
            hasUsedAt = hasUsedAt || q.value(1).toString() == QLatin1String("used_at");
        // Here the rows keep the 0 and so rank as the least recently practised until
        // nextPracticeRound gives them a time.
        if (!hasUsedAt && !q.exec(QStringLiteral("ALTER TABLE practice_rounds ADD COLUMN used_at INTEGER NOT NULL DEFAULT 0")))
            fail(q.lastError());
    }
    // The index covers only rows whose role is owner, and all of those have the same key, so a
    // second owner is a conflict while any number of other users is not. registerUser relies on it
    // when two servers register their first user at once.
    if (!q.exec(QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS users_one_owner ON users (role) WHERE role = 'owner'")))
        fail(q.lastError());
    if (!postgres()) {
        // The write-ahead files are made with the database's mode; an
        // existing database keeps none wider.
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            ::chmod(QFile::encodeName(_settings.sqlitePath + suffix).constData(), 0600);
    }
}

// Qt reports SQL errors as a false return; this and exec turn them into exceptions. fail never
// returns, so code after either call can count on success.
void AccountStore::prepare(QSqlQuery &q, const QString &statement)
{
    if (!q.prepare(statement))
        fail(q.lastError());
}

void AccountStore::exec(QSqlQuery &q)
{
    if (!q.exec())
        fail(q.lastError());
}

// Turns a driver error into the exception that tells the caller what to do: StoreFull for a full
// disk, StoreBusy for work that can be tried again or a server out of reach, IoError for the rest.
// Every path throws.
void AccountStore::fail(const QSqlError &error)
{
    if (postgres()) {
        const QString state = error.nativeErrorCode();
        // A failure without a state of the server's may be a lost link.
        const bool lost = state.isEmpty() || state.startsWith(QLatin1String("08")) || state.startsWith(QLatin1String("57P"));
        // Set before anything is thrown, so the next reconnectIfLost knows to test the link. This
        // call only marks it: the work that failed is not repeated here.
        if (lost)
            _maybeLost = true;
        if (state == QLatin1String("53100"))
            throw StoreFull(QStringLiteral("PostgreSQL: disk full: %1").arg(error.databaseText()));
        if (lost || error.type() == QSqlError::ConnectionError)
            throw StoreBusy(StoreBusy::Cause::Unreachable,
                            QStringLiteral("PostgreSQL unreachable (%1): %2")
                                .arg(state.isEmpty() ? QStringLiteral("no state") : state, error.databaseText()));
        if (postgresBusy(state))
            throw StoreBusy();
    } else {
        bool ok = false;
        // As with the busy codes, the low byte holds the primary code. ok is filled in by toInt on
        // the left of the &&, so it is tested after it.
        if ((error.nativeErrorCode().toInt(&ok) & 0xff) == 13 /* SQLITE_FULL */ && ok)
            throw StoreFull(QStringLiteral("SQLite: disk full: %1").arg(error.databaseText()));
        if (sqliteBusy(error))
            throw StoreBusy();
    }
    throw IoError(QStringLiteral("SQL: %1").arg(error.text()));
}

// Costs nothing while no failure has hinted at a lost link. After one, a trivial query decides: if
// it succeeds the link is kept, otherwise the connection is closed and opened again. It belongs
// between pieces of work, not inside a transaction, because closing the connection ends the
// transaction and drops what it has written.
void AccountStore::reconnectIfLost()
{
    if (!_maybeLost)
        return;
    QSqlDatabase db = QSqlDatabase::database(_connection, false);
    {
        // The ping lives in a block of its own so that the query is gone before the connection it
        // uses is closed.
        QSqlQuery ping(db);
        if (db.isOpen() && ping.exec(QStringLiteral("SELECT 1"))) {
            _maybeLost = false;
            return;
        }
    }
    db.close();
    try {
        // When opening fails, _maybeLost stays set and the next call tries again; the caller sees
        // the same StoreBusy as when a statement finds the server gone.
        open();
    } catch (const IoError &e) {
        throw StoreBusy(StoreBusy::Cause::Unreachable, e.message());
    }
    _maybeLost = false;
}

// The handle has to be out of scope before removeDatabase runs: Qt warns about a connection still
// in use and leaves the remaining handles unable to work.
AccountStore::~AccountStore()
{
    {
        QSqlDatabase db = QSqlDatabase::database(_connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(_connection);
}

// Changes the wait for this session until it is set again; a reconnect goes back to busyWaitMs,
// because open applies that. The wait is at least 1 ms since 0 means opposite things: PostgreSQL
// takes it as no limit, SQLite as no waiting at all.
void AccountStore::setLockWait(int ms)
{
    QSqlQuery q(QSqlDatabase::database(_connection, false));
    const QString statement = postgres() ? QStringLiteral("SET lock_timeout = %1") : QStringLiteral("PRAGMA busy_timeout = %1");
    if (!q.exec(statement.arg(std::max(1, ms))))
        fail(q.lastError());
}

// Runs work between begin and commit and passes on its result. Any exception, from work or from
// the commit itself, rolls everything back and goes on to the caller. A work that merely returns a
// negative answer, such as false, is still committed, so it must return before it has written
// anything it wants undone. Calls must not be nested: SQLite refuses a BEGIN inside a transaction.
template <class F>
auto AccountStore::inTransaction(F work)
{
    QSqlDatabase db = QSqlDatabase::database(_connection, false);
    // Every transaction here writes. On SQLite it takes the write lock when
    // it begins, waiting for it as long as any write does: a transaction
    // that has read first is refused at once when another connection
    // writes.
    const auto sqlite = [&](const QString &statement) {
        QSqlQuery q(db);
        if (!q.exec(statement))
            fail(q.lastError());
    };
    // Beginning stands outside the try block: if it fails there is no transaction to roll back.
    if (!postgres())
        sqlite(QStringLiteral("BEGIN IMMEDIATE"));
    else if (!db.transaction())
        fail(db.lastError());
    try {
        auto result = work();
        // SQLite writes a transaction out when it commits, so that is where
        // a full disk shows; Qt's commit of a SQLite transaction leaves the
        // failure's code out of its error (of PostgreSQL's, it keeps the
        // state), so SQLite's commit runs as a statement of ours too.
        if (!postgres())
            sqlite(QStringLiteral("COMMIT"));
        else if (!db.commit())
            fail(db.lastError());
        return result;
    } catch (...) {
        // Needed after a failed commit too, since SQLite can leave the transaction open then, and
        // the next BEGIN on this connection would be refused.
        db.rollback();
        throw;
    }
}

int AccountStore::userCount()
{
    QSqlQuery q(QSqlDatabase::database(_connection, false));
    prepare(q, QStringLiteral("SELECT COUNT(*) FROM users"));
    exec(q);
    // A COUNT without GROUP BY gives exactly one row, even for an empty table.
    q.next();
    return q.value(0).toInt();
}

// Returns false when the row meets any unique rule: the id, the user name without case, or the
// single owner. It does not say which, so registerUser has to find out. DO NOTHING matters on
// PostgreSQL, where a constraint error would abort the whole transaction and rule out the second
// attempt registerUser makes in it.
bool AccountStore::insertUser(const StoredUser &user)
{
    QSqlQuery q(QSqlDatabase::database(_connection, false));
    prepare(q, QStringLiteral("INSERT INTO users (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING")
                  .arg(QLatin1String(kUserColumns)));
    q.addBindValue(user.id);
    q.addBindValue(user.username);
    q.addBindValue(user.name);
    q.addBindValue(user.passwordHash);
    q.addBindValue(user.role);
    q.addBindValue(user.status);
    q.addBindValue(user.createdAtMicros);
    // An address that is not set is bound as a typed null, which is stored as NULL and read back
    // by readUser as unset.
    q.addBindValue(user.recoveryEmail ? QVariant(*user.recoveryEmail) : QVariant(QMetaType(QMetaType::QString)));
    exec(q);
    return q.numRowsAffected() == 1;
}

// Decides role and status itself, whatever the draft says, and returns the user as stored, or none
// when the name is taken. With ownerName "admin", a user registering as "Admin" becomes the
// approved owner, and others are pending; with an empty ownerName the first user does. The count
// and the insert share a transaction: SQLite's write lock keeps the count true, while on
// PostgreSQL two servers can both count 0 and the owner index settles it.
std::optional<StoredUser> AccountStore::registerUser(StoredUser draft, const QString &ownerName)
{
    return inTransaction([&]() -> std::optional<StoredUser> {
        const bool owner = ownerName.isEmpty() ? userCount() == 0
                                               : draft.username.compare(ownerName, Qt::CaseInsensitive) == 0;
        draft.role = owner ? QStringLiteral("owner") : QStringLiteral("user");
        draft.status = owner ? QStringLiteral("approved") : QStringLiteral("pending");
        if (insertUser(draft))
            return draft;
        // Another server's first user may have become the owner since the
        // count: the insert then met the one owner, not the name, and the
        // new user is a pending one like every later user.
        if (!owner || userByUsername(draft.username))
            return std::nullopt;
        // Reached when the name is free but an owner exists: of two servers that both counted 0,
        // the later insert changes no row and its user is stored as pending here. If this insert
        // fails as well, the name has been taken since the check.
        draft.role = QStringLiteral("user");
        draft.status = QStringLiteral("pending");
        if (!insertUser(draft))
            return std::nullopt;
        return draft;
    });
}

std::optional<StoredUser> AccountStore::userById(const QString &id)
{
    QSqlQuery q(QSqlDatabase::database(_connection, false));
    prepare(q, QStringLiteral("SELECT %1 FROM users WHERE id = ?").arg(QLatin1String(kUserColumns)));
    q.addBindValue(id);
    exec(q);
    if (!q.next())
        return std::nullopt;
    return readUser(q);
}

// Finds the name in any case. On PostgreSQL the condition has to keep the expression
// lower(username), the one the unique index is built on, or the lookup could not use that index.
std::optional<StoredUser> AccountStore::userByUsername(const QString &username)
{
    QSqlQuery q(QSqlDatabase::database(_connection, false));
    // SQLite compares the column without case itself (and uses its index).
    prepare(q, QStringLiteral("SELECT %1 FROM users WHERE %2")
                  .arg(QLatin1String(kUserColumns),
                       postgres() ? QStringLiteral("lower(username) = lower(?)") : QStringLiteral("username = ?")));
    q.addBindValue(username);
    exec(q);
    if (!q.next())
        return std::nullopt;
    return readUser(q);
}

// seq grows with each insert, so users come in the order they registered. Its numbers may have
// gaps, as PostgreSQL spends one even on an insert that ends in a conflict; they give an order,
// not a count.
QList<StoredUser> AccountStore::users()
{
    QSqlQuery q(QSqlDatabase::database(_connection, false));
    prepare(q, QStringLiteral("SELECT %1 FROM users ORDER BY seq").arg(QLatin1String(kUserColumns)));
    exec(q);
    QList<StoredUser> list;
    while (q.next())
        list.append(readUser(q));
    return list;
}

// An id that does not exist changes nothing and raises no error. Open sessions stay, but
// sessionByToken reads the user's row afresh, so the new status shows at their next lookup.
void AccountStore::setStatus(const QString &userId, const QString &status)
{
    QSqlQuery q(QSqlDatabase::database(_connection, false));
    prepare(q, QStringLiteral("UPDATE users SET status = ? WHERE id = ?"));
    q.addBindValue(status);
    q.addBindValue(userId);
    exec(q);
}

// Takes a finished hash, not a password, and leaves the user's sessions alone; resetPassword ends
// them itself in the same transaction.
void AccountStore::setPasswordHash(const QString &userId, const QString &hash)
{
    QSqlQuery q(QSqlDatabase::database(_connection, false));
    prepare(q, QStringLiteral("UPDATE users SET password_hash = ? WHERE id = ?"));
    q.addBindValue(hash);
    q.addBindValue(userId);
    exec(q);
}

// Writes the address without asking for proof that it belongs to the user; for a confirmed one,
// confirmEmailVerification calls this after it has taken the matching code.
void AccountStore::setRecoveryEmail(const QString &userId, const QString &email)
{
    QSqlQuery q(QSqlDatabase::database(_connection, false));
    prepare(q, QStringLiteral("UPDATE users SET recovery_email = ? WHERE id = ?"));
    q.addBindValue(email);
    q.addBindValue(userId);
    exec(q);
}

void AccountStore::insertToken(const QString &tokenDigest, const QString &userId, qint64 nowMicros)
{
    QSqlQuery q(QSqlDatabase::database(_connection, false));
    prepare(q, QStringLiteral("INSERT INTO tokens (digest, user_id, last_used) VALUES (?, ?, ?)"));
    q.addBindValue(tokenDigest);
    q.addBindValue(userId);
    q.addBindValue(nowMicros);
    exec(q);

    // The user's sessions past the bound end, the least recently used first.
    QSqlQuery oldest(QSqlDatabase::database(_connection, false));
    // The inner query picks the rows to keep, the most recently used, and all others of this user
    // go. If the bound were 3, with last uses at 10, 20 and 30 and a new session at 40, the one at
    // 10 would end. Ordering by digest as well settles ties, so equal times still give a definite
    // choice. The user id is bound twice, once for each query.
    prepare(oldest, QStringLiteral("DELETE FROM tokens WHERE user_id = ? AND digest NOT IN (SELECT digest FROM tokens"
                                   " WHERE user_id = ? ORDER BY last_used DESC, digest LIMIT %1)")
                        .arg(kSessionsPerUser));
    oldest.addBindValue(userId);
    oldest.addBindValue(userId);
    exec(oldest);
}

// Housekeeping over all users. The limits are the exact opposite of the ones in the lookups: with
// an idle time of 100 and a clock at 1000, a token last used at 900 is deleted here and also
// refused by sessionByToken, which wants more than 900. An expired row is therefore refused
// whether or not this has run yet.
void AccountStore::removeExpired(qint64 nowMicros)
{
    const std::pair<QString, qint64> expired[] = {
        {QStringLiteral("DELETE FROM tokens WHERE last_used <= ?"), nowMicros - _settings.sessionIdleMicros},
        {QStringLiteral("DELETE FROM reset_codes WHERE expires_at <= ?"), nowMicros},
        {QStringLiteral("DELETE FROM email_verifications WHERE expires_at <= ?"), nowMicros},
        {QStringLiteral("DELETE FROM practice_rounds WHERE used_at <= ?"), nowMicros - kPracticeRoundLifeMicros},
    };
    for (const auto &[statement, before] : expired) {
        QSqlQuery q(QSqlDatabase::database(_connection, false));
        prepare(q, statement);
        q.addBindValue(before);
        exec(q);
    }
}

// Returns the user together with the session's last use, or none for an unknown or idle token. It
// only reads: looking a session up does not prolong it, touchToken does.
std::optional<StoredSession> AccountStore::sessionByToken(const QString &tokenDigest, qint64 nowMicros)
{
    QSqlQuery q(QSqlDatabase::database(_connection, false));
    prepare(q, QStringLiteral("SELECT %1, t.last_used FROM tokens t JOIN users u ON u.id = t.user_id"
                             " WHERE t.digest = ? AND t.last_used > ?")
                  .arg(QLatin1String(kUserColumnsOfU)));
    q.addBindValue(tokenDigest);
    q.addBindValue(nowMicros - _settings.sessionIdleMicros);
    exec(q);
    if (!q.next())
        return std::nullopt;
    // Index 8 is last_used, the column after the eight user columns.
    return StoredSession{readUser(q), q.value(8).toLongLong()};
}

// The time only moves forward: if a touch with 200 is followed by a late one with 150, the row
// keeps 200. A token deleted in the meantime matches no row, so a late touch cannot bring an ended
// session back.
void AccountStore::touchToken(const QString &tokenDigest, qint64 nowMicros)
{
    QSqlQuery q(QSqlDatabase::database(_connection, false));
    prepare(q, QStringLiteral("UPDATE tokens SET last_used = ? WHERE digest = ? AND last_used < ?"));
    q.addBindValue(nowMicros);
    q.addBindValue(tokenDigest);
    q.addBindValue(nowMicros);
    exec(q);
}

// Ends one session; a digest that is not there is no error, so ending it twice does no harm.
void AccountStore::deleteToken(const QString &tokenDigest)
{
    QSqlQuery q(QSqlDatabase::database(_connection, false));
    prepare(q, QStringLiteral("DELETE FROM tokens WHERE digest = ?"));
    q.addBindValue(tokenDigest);
    exec(q);
}

void AccountStore::deleteTokensOf(const QString &userId)
{
    QSqlQuery q(QSqlDatabase::database(_connection, false));
    prepare(q, QStringLiteral("DELETE FROM tokens WHERE user_id = ?"));
    q.addBindValue(userId);
    exec(q);
}

// A user has at most one code of each kind. A new one replaces the digest and the expiry together,
// so the earlier code of that kind stops working at once, while codes of other kinds stay valid.
void AccountStore::putResetCode(const QString &userId, const QString &kind, const QString &codeDigest,
                                qint64 expiresMicros)
{
    QSqlQuery q(QSqlDatabase::database(_connection, false));
    prepare(q, QStringLiteral("INSERT INTO reset_codes (user_id, kind, digest, expires_at) VALUES (?, ?, ?, ?)"
                             " ON CONFLICT (user_id, kind) DO UPDATE SET digest = excluded.digest,"
                             " expires_at = excluded.expires_at"));
    q.addBindValue(userId);
    q.addBindValue(kind);
    q.addBindValue(codeDigest);
    q.addBindValue(expiresMicros);
    exec(q);
}

// Looks for the code without using it up, whatever its kind. True is no promise: the code may
// expire or be used before resetPassword runs, which tests the same conditions again.
bool AccountStore::hasResetCode(const QString &userId, const QString &codeDigest, qint64 nowMicros)
{
    QSqlQuery q(QSqlDatabase::database(_connection, false));
    prepare(q, QStringLiteral("SELECT 1 FROM reset_codes WHERE user_id = ? AND digest = ? AND expires_at > ?"));
    q.addBindValue(userId);
    q.addBindValue(codeDigest);
    q.addBindValue(nowMicros);
    exec(q);
    return q.next();
}

// Using up the code, storing the hash and ending the sessions happen together or not at all, so an
// error in a later step gives the code back.
bool AccountStore::resetPassword(const QString &userId, const QString &codeDigest, qint64 nowMicros,
                                 const QString &hash)
{
    return inTransaction([&] {
        QSqlQuery take(QSqlDatabase::database(_connection, false));
        // The DELETE is both the test and the use of the code. Of two calls with the same code
        // only one removes the row; the other finds none and returns false. A separate SELECT
        // first would let both pass.
        prepare(take, QStringLiteral("DELETE FROM reset_codes WHERE user_id = ? AND digest = ? AND expires_at > ?"));
        take.addBindValue(userId);
        take.addBindValue(codeDigest);
        take.addBindValue(nowMicros);
        exec(take);
        if (take.numRowsAffected() == 0)
            return false;
        setPasswordHash(userId, hash);
        // Sessions opened under the old password end here, so the user has to sign in again on
        // every device.
        deleteTokensOf(userId);
        return true;
    });
}

// One address per user waits for confirmation. Asking again replaces address, code and expiry in
// one statement, so a code sent for an earlier address cannot confirm a later one.
void AccountStore::putEmailVerification(const QString &userId, const QString &email, const QString &codeDigest,
                                        qint64 expiresMicros)
{
    QSqlQuery q(QSqlDatabase::database(_connection, false));
    prepare(q, QStringLiteral("INSERT INTO email_verifications (user_id, email, digest, expires_at) VALUES (?, ?, ?, ?)"
                             " ON CONFLICT (user_id) DO UPDATE SET email = excluded.email,"
                             " digest = excluded.digest, expires_at = excluded.expires_at"));
    q.addBindValue(userId);
    q.addBindValue(email);
    q.addBindValue(codeDigest);
    q.addBindValue(expiresMicros);
    exec(q);
}

// The address comes from the row the code was stored with, never from the caller, so a code
// confirms just the address it was made for. A wrong or expired code deletes nothing and gives
// none. If storing the address fails, the rollback brings the row back and the code can be used
// again.
std::optional<QString> AccountStore::confirmEmailVerification(const QString &userId, const QString &codeDigest,
                                                              qint64 nowMicros)
{
    return inTransaction([&]() -> std::optional<QString> {
        QSqlQuery q(QSqlDatabase::database(_connection, false));
        prepare(q, QStringLiteral("DELETE FROM email_verifications WHERE user_id = ? AND digest = ? AND expires_at > ?"
                                 " RETURNING email"));
        q.addBindValue(userId);
        q.addBindValue(codeDigest);
        q.addBindValue(nowMicros);
        exec(q);
        if (!q.next())
            return std::nullopt;
        const QString email = q.value(0).toString();
        // finish drops the result and ends the statement before the next one writes, so the
        // address has to be copied out first.
        q.finish();
        setRecoveryEmail(userId, email);
        return email;
    });
}

// Counts a round and returns how many came before it: the first call inserts 1 and returns 0, the
// next raises it to 2 and returns 1. Insert and increment are one statement, so calls at the same
// time get different numbers. An exercise forgotten through the bound or by removeExpired starts
// again at 0.
qint64 AccountStore::nextPracticeRound(const QString &userId, const QString &key, qint64 nowMicros)
{
    return inTransaction([&] {
        QSqlQuery q(QSqlDatabase::database(_connection, false));
        prepare(q, QStringLiteral("INSERT INTO practice_rounds (user_id, key, rounds, used_at) VALUES (?, ?, 1, ?)"
                                 " ON CONFLICT (user_id, key) DO UPDATE SET rounds = practice_rounds.rounds + 1,"
                                 " used_at = excluded.used_at RETURNING rounds"));
        q.addBindValue(userId);
        q.addBindValue(key);
        q.addBindValue(nowMicros);
        exec(q);
        if (!q.next())
            throw IoError(QStringLiteral("the practice round was not counted"));
        const qint64 before = q.value(0).toLongLong() - 1;
        q.finish();
        // The user's exercises past the bound are forgotten, the least recently practised first.
        QSqlQuery oldest(QSqlDatabase::database(_connection, false));
        // The row just counted carries nowMicros, so it is among those kept as long as the clock
        // passed in does not run behind the stored times. Only this user's rows are looked at.
        prepare(oldest, QStringLiteral("DELETE FROM practice_rounds WHERE user_id = ? AND key NOT IN (SELECT key FROM"
                                       " practice_rounds WHERE user_id = ? ORDER BY used_at DESC, key LIMIT %1)")
                            .arg(kPracticeRoundsPerUser));
        oldest.addBindValue(userId);
        oldest.addBindValue(userId);
        exec(oldest);
        return before;
    });
}

// The number of exercises remembered for the user, not of rounds played: an exercise practised
// five times is one row.
qint64 AccountStore::practiceRows(const QString &userId)
{
    QSqlQuery q(QSqlDatabase::database(_connection, false));
    prepare(q, QStringLiteral("SELECT count(*) FROM practice_rounds WHERE user_id = ?"));
    q.addBindValue(userId);
    exec(q);
    return q.next() ? q.value(0).toLongLong() : 0;
}
