// The accounts store on both backends: what the server relies on of it.
#include "account_store.h"
#include "store_fixture.h"
#include "store_workers.h"

#include "core/errors.h"
#include "support/study_server.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

using store_fixture::Backend;

namespace {

constexpr qint64 kNow = 1'800'000'000'000'000;
constexpr qint64 kMinute = 60'000'000;

class AccountStoreTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_BACKEND(GetParam());
        database = std::make_unique<store_fixture::TestDatabase>(GetParam());
        store = std::make_unique<AccountStore>(database->settings());
    }

    static StoredUser draft(const QString &username, const QString &role = QStringLiteral("user"))
    {
        StoredUser user;
        user.id = username.toLower() + QStringLiteral("-id");
        user.username = username;
        user.name = username;
        user.passwordHash = QStringLiteral("hash");
        user.role = role;
        user.status = QStringLiteral("pending");
        user.createdAtMicros = kNow;
        return user;
    }

    std::unique_ptr<store_fixture::TestDatabase> database;
    std::unique_ptr<AccountStore> store;
};

} // namespace

TEST_P(AccountStoreTest, UserNamesCompareWithoutCase)
{
    ASSERT_TRUE(store->insertUser(draft(QStringLiteral("Ana"))));
    StoredUser again = draft(QStringLiteral("ANA"));
    again.id = QStringLiteral("other-id");
    EXPECT_FALSE(store->insertUser(again));
    ASSERT_TRUE(store->userByUsername(QStringLiteral("aNa")));
    EXPECT_EQ(store->userByUsername(QStringLiteral("aNa"))->username, QStringLiteral("Ana"));
    EXPECT_FALSE(store->userByUsername(QStringLiteral("an")));
    ASSERT_TRUE(store->insertUser(draft(QStringLiteral("bea"))));
    QStringList names;
    for (const StoredUser &user : store->users())
        names << user.username;
    EXPECT_EQ(names, (QStringList{QStringLiteral("Ana"), QStringLiteral("bea")})) << "in order of registration";
    // Text is kept exactly.
    StoredUser sara = draft(QStringLiteral("sara"));
    sara.name = QStringLiteral("سارة Ñandú 'x' \\ \"y\"");
    sara.recoveryEmail = QStringLiteral("sara@example.com");
    ASSERT_TRUE(store->insertUser(sara));
    EXPECT_EQ(store->userById(QStringLiteral("sara-id"))->name, sara.name);
    EXPECT_EQ(store->userById(QStringLiteral("sara-id"))->recoveryEmail, sara.recoveryEmail);
    EXPECT_EQ(store->userById(QStringLiteral("ana-id"))->recoveryEmail, std::nullopt);
}

TEST_P(AccountStoreTest, ThereIsOneOwner)
{
    // The first to register, with no owner named.
    const auto first = store->registerUser(draft(QStringLiteral("ana")), {});
    const auto second = store->registerUser(draft(QStringLiteral("bea")), {});
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->role + QLatin1Char('/') + first->status, QStringLiteral("owner/approved"));
    EXPECT_EQ(second->role + QLatin1Char('/') + second->status, QStringLiteral("user/pending"));
    EXPECT_FALSE(store->registerUser(draft(QStringLiteral("BEA")), {})) << "the name is taken";
    // Nobody else becomes one, even written directly.
    EXPECT_FALSE(store->insertUser(draft(QStringLiteral("carl"), QStringLiteral("owner"))));
    EXPECT_EQ(store->userCount(), 2);
}

TEST_P(AccountStoreTest, TheNamedOwnerIsTheOwnerWhenever)
{
    const auto ana = store->registerUser(draft(QStringLiteral("ana")), QStringLiteral("Boss"));
    const auto boss = store->registerUser(draft(QStringLiteral("boss")), QStringLiteral("Boss"));
    ASSERT_TRUE(ana && boss);
    EXPECT_EQ(ana->role, QStringLiteral("user"));
    EXPECT_EQ(boss->role, QStringLiteral("owner"));
}

TEST_P(AccountStoreTest, CodesWorkOnceAndUntilTheyExpire)
{
    ASSERT_TRUE(store->insertUser(draft(QStringLiteral("ana"))));
    store->insertToken(QStringLiteral("t1"), QStringLiteral("ana-id"), kNow);
    store->putResetCode(QStringLiteral("ana-id"), QStringLiteral("admin"), QStringLiteral("c1"), kNow + 15 * kMinute);
    EXPECT_TRUE(store->hasResetCode(QStringLiteral("ana-id"), QStringLiteral("c1"), kNow));
    EXPECT_FALSE(store->resetPassword(QStringLiteral("ana-id"), QStringLiteral("c2"), kNow, QStringLiteral("new")));
    EXPECT_TRUE(store->resetPassword(QStringLiteral("ana-id"), QStringLiteral("c1"), kNow, QStringLiteral("new")));
    EXPECT_FALSE(store->resetPassword(QStringLiteral("ana-id"), QStringLiteral("c1"), kNow, QStringLiteral("newer")));
    EXPECT_EQ(store->userById(QStringLiteral("ana-id"))->passwordHash, QStringLiteral("new"));
    EXPECT_FALSE(store->sessionByToken(QStringLiteral("t1"), kNow)) << "the sessions ended with the reset";

    // A new code replaces the one before; none works once expired.
    store->putResetCode(QStringLiteral("ana-id"), QStringLiteral("admin"), QStringLiteral("c3"), kNow + kMinute);
    store->putResetCode(QStringLiteral("ana-id"), QStringLiteral("admin"), QStringLiteral("c4"), kNow + kMinute);
    EXPECT_FALSE(store->hasResetCode(QStringLiteral("ana-id"), QStringLiteral("c3"), kNow));
    EXPECT_FALSE(store->resetPassword(QStringLiteral("ana-id"), QStringLiteral("c4"), kNow + kMinute, QStringLiteral("x")));

    store->putEmailVerification(QStringLiteral("ana-id"), QStringLiteral("ana@example.com"), QStringLiteral("v1"),
                                kNow + kMinute);
    EXPECT_FALSE(store->confirmEmailVerification(QStringLiteral("ana-id"), QStringLiteral("v1"), kNow + kMinute));
    store->putEmailVerification(QStringLiteral("ana-id"), QStringLiteral("ana@example.com"), QStringLiteral("v2"),
                                kNow + kMinute);
    EXPECT_EQ(store->confirmEmailVerification(QStringLiteral("ana-id"), QStringLiteral("v2"), kNow),
              QStringLiteral("ana@example.com"));
    EXPECT_FALSE(store->confirmEmailVerification(QStringLiteral("ana-id"), QStringLiteral("v2"), kNow));
    EXPECT_EQ(store->userById(QStringLiteral("ana-id"))->recoveryEmail, QStringLiteral("ana@example.com"));
}

TEST_P(AccountStoreTest, IdleSessionsEnd)
{
    const qint64 idle = StoreSettings{}.sessionIdleMicros;
    ASSERT_TRUE(store->insertUser(draft(QStringLiteral("ana"))));
    store->insertToken(QStringLiteral("t1"), QStringLiteral("ana-id"), kNow);
    store->insertToken(QStringLiteral("t2"), QStringLiteral("ana-id"), kNow);
    ASSERT_TRUE(store->sessionByToken(QStringLiteral("t1"), kNow + idle - 1));
    EXPECT_EQ(store->sessionByToken(QStringLiteral("t1"), kNow + idle - 1)->lastUsedMicros, kNow);
    EXPECT_FALSE(store->sessionByToken(QStringLiteral("t1"), kNow + idle));
    store->touchToken(QStringLiteral("t2"), kNow + idle - 1);
    EXPECT_TRUE(store->sessionByToken(QStringLiteral("t2"), kNow + idle)) << "use keeps a session alive";
    store->deleteToken(QStringLiteral("t2"));
    EXPECT_FALSE(store->sessionByToken(QStringLiteral("t2"), kNow + idle));
}

TEST_P(AccountStoreTest, PracticeRoundsCountPerUserAndKeyAndOutliveTheConnection)
{
    ASSERT_TRUE(store->insertUser(draft(QStringLiteral("ana"))));
    ASSERT_TRUE(store->insertUser(draft(QStringLiteral("bea"))));
    EXPECT_EQ(store->nextPracticeRound(QStringLiteral("ana-id"), QStringLiteral("k1"), kNow), 0);
    EXPECT_EQ(store->nextPracticeRound(QStringLiteral("ana-id"), QStringLiteral("k1"), kNow), 1);
    EXPECT_EQ(store->nextPracticeRound(QStringLiteral("bea-id"), QStringLiteral("k1"), kNow), 0);
    EXPECT_EQ(store->nextPracticeRound(QStringLiteral("ana-id"), QStringLiteral("k2"), kNow), 0);
    store.reset();
    store = std::make_unique<AccountStore>(database->settings());
    EXPECT_EQ(store->nextPracticeRound(QStringLiteral("ana-id"), QStringLiteral("k1"), kNow), 2);
}

TEST_P(AccountStoreTest, SessionsAndPracticeRoundsAreBoundedPerUserAndExpire)
{
    ASSERT_TRUE(store->insertUser(draft(QStringLiteral("ana"))));
    ASSERT_TRUE(store->insertUser(draft(QStringLiteral("bea"))));
    const qint64 idle = StoreSettings{}.sessionIdleMicros;

    // One session past the bound ends the least recently used; others' stay.
    store->insertToken(QStringLiteral("bea-1"), QStringLiteral("bea-id"), kNow);
    for (int i = 0; i <= AccountStore::kSessionsPerUser; ++i)
        store->insertToken(QStringLiteral("ana-%1").arg(i), QStringLiteral("ana-id"), kNow + i);
    EXPECT_FALSE(store->sessionByToken(QStringLiteral("ana-0"), kNow + 100));
    EXPECT_TRUE(store->sessionByToken(QStringLiteral("ana-1"), kNow + 100));
    EXPECT_TRUE(store->sessionByToken(QStringLiteral("bea-1"), kNow + 100));

    // Practice keys past the bound forget the least recently practised.
    for (int i = 0; i <= AccountStore::kPracticeRoundsPerUser; ++i)
        store->nextPracticeRound(QStringLiteral("ana-id"), QStringLiteral("k%1").arg(i), kNow + i);
    store->nextPracticeRound(QStringLiteral("bea-id"), QStringLiteral("k0"), kNow + idle);
    EXPECT_EQ(store->practiceRows(QStringLiteral("ana-id")), AccountStore::kPracticeRoundsPerUser);
    EXPECT_EQ(store->nextPracticeRound(QStringLiteral("ana-id"), QStringLiteral("k1"), kNow + 300), 1) << "k1 was kept";
    EXPECT_EQ(store->nextPracticeRound(QStringLiteral("ana-id"), QStringLiteral("k0"), kNow + 301), 0) << "k0 was forgotten";

    // The timer's sweep removes idle sessions and practice unused for its life, nothing else.
    const qint64 life = AccountStore::kPracticeRoundLifeMicros;
    store->insertToken(QStringLiteral("bea-2"), QStringLiteral("bea-id"), kNow + life);
    store->removeExpired(kNow + life + 400);
    EXPECT_EQ(store->practiceRows(QStringLiteral("ana-id")), 0);
    EXPECT_EQ(store->practiceRows(QStringLiteral("bea-id")), 1);
    EXPECT_FALSE(store->sessionByToken(QStringLiteral("bea-1"), kNow)) << "removed, not only hidden";
    EXPECT_TRUE(store->sessionByToken(QStringLiteral("bea-2"), kNow + life));
}

TEST_P(AccountStoreTest, ADatabaseHeldElsewhereIsBusyForWritesOnly)
{
    ASSERT_TRUE(store->insertUser(draft(QStringLiteral("ana"))));
    const store_fixture::WriteLock hold(*database);
    ASSERT_TRUE(hold.held);
    store->setLockWait(50);
    EXPECT_THROW(store->insertUser(draft(QStringLiteral("bea"))), StoreBusy);
    EXPECT_THROW(store->registerUser(draft(QStringLiteral("carl")), {}), StoreBusy);
    EXPECT_TRUE(store->userByUsername(QStringLiteral("ana"))) << "reading goes on";
}

TEST_P(AccountStoreTest, ALostConnectionIsMadeAgain)
{
    if (!database->postgres())
        GTEST_SKIP() << "a SQLite file has no connection to lose";
    server::StoreWorkers workers(database->settings(), {1});
    auto userCount = [&] { return workers.read([](AccountStore &s) { return s.userCount(); }); };
    EXPECT_EQ(userCount().result(), 0);
    // The database server ends every connection to the test's database, as a restart would.
    {
        store_fixture::Connection admin(*database);
        ASSERT_TRUE(admin.exec(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = "
                                              "current_database() AND pid <> pg_backend_pid()")));
    }
    // At most one call fails, with "try again"; then the workers have new connections.
    for (int tries = 0;; ++tries) {
        QFuture<int> count = userCount();
        try {
            count.waitForFinished();
            EXPECT_EQ(count.result(), 0);
            break;
        } catch (const StoreBusy &e) {
            ASSERT_LT(tries, 1) << "the connection was not made again";
            EXPECT_EQ(e.cause(), StoreBusy::Cause::Unreachable) << "a lost server is told apart from a lock";
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("PostgreSQL unreachable"))) << e.what();
        }
    }
}

TEST_P(AccountStoreTest, AFullDiskIsToldApartFromABusyDatabase)
{
    if (database->postgres())
        GTEST_SKIP() << "the private PostgreSQL server's disk cannot be filled here";
    ASSERT_TRUE(store->insertUser(draft(QStringLiteral("ana"))));
    // The file may not grow by a page more, as on a full disk.
    for (const QString &name : QSqlDatabase::connectionNames()) {
        if (!name.startsWith(QLatin1String("accounts-")))
            continue;
        QSqlQuery q(QSqlDatabase::database(name, false));
        ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA page_count")) && q.next());
        const qint64 pages = q.value(0).toLongLong();
        ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA max_page_count = %1").arg(pages)));
    }
    QString cause;
    try {
        for (int i = 0; i < 1000; ++i)
            store->insertUser(draft(QStringLiteral("user%1-").arg(i) + QString(200, u'x')));
    } catch (const StoreFull &e) {
        cause = QString::fromUtf8(e.what());
    }
    EXPECT_TRUE(cause.contains(QStringLiteral("disk full"))) << cause.toStdString();
}

TEST_P(AccountStoreTest, AWriteKeptWaitingOnlyByASlowWriterIsStillMade)
{
    server::StoreWorkers workers(database->settings(), {1});
    // The writer is held up three times a write's lock wait by work of its
    // own, as a busy machine may hold it; no lock is held anywhere.
    const int wait = database->settings().busyWaitMs;
    QFuture<bool> slow = workers.write([wait](AccountStore &) {
        QThread::msleep(static_cast<unsigned long>(3 * wait));
        return true;
    });
    QFuture<bool> next = workers.write([](AccountStore &s) { return s.insertUser(draft(QStringLiteral("ana"))); });
    try {
        EXPECT_TRUE(next.result());
    } catch (const StoreBusy &) {
        ADD_FAILURE() << "refused as if the database were locked";
    }
    EXPECT_TRUE(slow.result());
}

INSTANTIATE_TEST_SUITE_P(Backends, AccountStoreTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         store_fixture::backendName);

TEST(PostgresConnectionText, URIsAndKeyValueTextReachTheDriverAndAreNeverQuoted)
{
    struct Read {
        QString host, database, user, password, options;
        int port;
    };
    auto read = [](const QString &text) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("text"));
        applyPostgresConnection(db, text);
        Read r{db.hostName(), db.databaseName(), db.userName(), db.password(), db.connectOptions(), db.port()};
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("text"));
        return r;
    };
    const Read uri = read(QStringLiteral("postgresql://velora:p%40ss%20w'rd@db.example.net:6543/accounts?sslmode=verify-full&connect_timeout=5"));
    EXPECT_EQ(uri.host, QStringLiteral("db.example.net"));
    EXPECT_EQ(uri.port, 6543);
    EXPECT_EQ(uri.database, QStringLiteral("accounts"));
    EXPECT_EQ(uri.user, QStringLiteral("velora"));
    EXPECT_EQ(uri.password, QStringLiteral("p@ss w'rd"));
    EXPECT_EQ(uri.options, QStringLiteral("sslmode=verify-full;connect_timeout=5"));

    const Read socket = read(QStringLiteral("postgresql:///accounts?host=/run/postgresql"));
    EXPECT_EQ(socket.host, QStringLiteral("/run/postgresql"));
    EXPECT_EQ(socket.database, QStringLiteral("accounts"));

    const Read pairs = read(QStringLiteral(" host=/tmp/pg  port = 5432 dbname=accounts user=velora password='a b\\'c;d' sslmode=disable"));
    EXPECT_EQ(pairs.host, QStringLiteral("/tmp/pg"));
    EXPECT_EQ(pairs.port, 5432);
    EXPECT_EQ(pairs.password, QStringLiteral("a b'c;d"));
    EXPECT_EQ(pairs.options, QStringLiteral("sslmode=disable"));

    for (const QString &broken : {QStringLiteral("password='secret-1"), QStringLiteral("host /tmp password=secret-1"),
                                  QStringLiteral("postgresql://u:secret-1@h:99999/db"),
                                  QStringLiteral("options='-c x' password=secret-1")}) {
        try {
            read(broken);
            ADD_FAILURE() << "taken: " << broken.toStdString();
        } catch (const IoError &e) {
            EXPECT_FALSE(e.message().contains(QStringLiteral("secret-1"))) << e.what();
        }
    }
}
