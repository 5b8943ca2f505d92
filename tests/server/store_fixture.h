#pragma once

// The accounts database of a test on either backend: a fresh SQLite file, or
// a fresh database on the tests' private PostgreSQL server.
#include "account_store.h"

#include "support/test_env.h"
#include "support/test_postgres.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QUuid>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <memory>
#include <string>

namespace store_fixture {

using Backend = StoreSettings::Backend;

inline std::string backendName(const ::testing::TestParamInfo<Backend> &info)
{
    return info.param == Backend::Postgres ? "PostgreSQL" : "SQLite";
}

// Skips the test (from SetUp) when its backend cannot run here.
#define SKIP_WITHOUT_BACKEND(backend)                                                                            \
    do {                                                                                                         \
        if ((backend) == store_fixture::Backend::Postgres && !test_postgres::server())                          \
            GTEST_SKIP() << test_postgres::skipReason();                                                         \
    } while (false)

class TestDatabase {
public:
    explicit TestDatabase(Backend backend)
    {
        if (backend == Backend::Postgres) {
            _postgres = std::make_unique<test_postgres::Database>();
            _settings = _postgres->settings();
        } else {
            static int n = 0;
            _settings.sqlitePath =
                test_env::freshDir(QStringLiteral("store-%1").arg(++n)) + QStringLiteral("/accounts.sqlite");
        }
    }

    const StoreSettings &settings() const { return _settings; }
    bool postgres() const { return _postgres != nullptr; }
    // The database's name on the PostgreSQL server; empty for SQLite.
    QString postgresName() const { return _postgres ? _postgres->name() : QString(); }

    // A connection of the test's own, under a fresh name; close it and call
    // QSqlDatabase::removeDatabase with its name when done (Connection does).
    QSqlDatabase open(const QString &name) const
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(postgres() ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), name);
        if (postgres())
            applyPostgresConnection(db, _settings.postgres);
        else
            db.setDatabaseName(_settings.sqlitePath);
        db.open();
        return db;
    }

private:
    StoreSettings _settings;
    std::unique_ptr<test_postgres::Database> _postgres;
};

// A raw connection for as long as the object lives.
class Connection {
public:
    explicit Connection(const TestDatabase &database)
        : _name(QStringLiteral("raw-") + QUuid::createUuid().toString(QUuid::Id128)), _db(database.open(_name))
    {
    }
    ~Connection()
    {
        _db.close();
        _db = QSqlDatabase();
        QSqlDatabase::removeDatabase(_name);
    }
    QSqlDatabase &db() { return _db; }
    bool exec(const QString &statement)
    {
        QSqlQuery q(_db);
        return q.exec(statement);
    }

    // Every value in the store's tables, as text.
    QString storedText()
    {
        QString text;
        for (const char *table : {"users", "tokens", "reset_codes", "email_verifications"}) {
            QSqlQuery q(_db);
            EXPECT_TRUE(q.exec(QStringLiteral("SELECT * FROM %1").arg(QLatin1String(table)))) << table;
            while (q.next())
                for (int i = 0; i < q.record().count(); ++i)
                    text += q.value(i).toString() + QLatin1Char('\n');
        }
        return text;
    }

private:
    QString _name;
    QSqlDatabase _db;
};

// Keeps every other connection from writing the users table (reading goes
// on) until it is destroyed.
class WriteLock {
public:
    explicit WriteLock(const TestDatabase &database) : _holder(database)
    {
        held = database.postgres()
            ? _holder.exec(QStringLiteral("BEGIN")) && _holder.exec(QStringLiteral("LOCK TABLE users IN EXCLUSIVE MODE"))
            : _holder.exec(QStringLiteral("BEGIN EXCLUSIVE"));
    }
    ~WriteLock() { _holder.exec(QStringLiteral("ROLLBACK")); }
    bool held = false;

private:
    Connection _holder;
};

// A full disk under the database, for as long as the object lives: every
// write of SQLite fails as on a full disk (SQLITE_FULL), and every change on
// PostgreSQL fails with its state for one (53100) when its transaction
// commits. What was written stays readable; once the object goes, writing
// works again.
//
// SQLite's connections go through a file layer of the test's, the default
// from prepare() on: connections opened after it can be made to fail.
class FullDisk {
public:
    // Makes the file layer the default; call before the connections open.
    static void prepare()
    {
        static const bool registered = [] {
            base() = sqlite3_vfs_find(nullptr);
            sqlite3_vfs &layer = vfs();
            layer = *base();
            layer.zName = "velora-test-full-disk";
            layer.szOsFile = int(sizeof(File)) + base()->szOsFile;
            layer.xOpen = &open;
            return sqlite3_vfs_register(&layer, /*makeDflt=*/1) == SQLITE_OK;
        }();
        EXPECT_TRUE(registered);
    }

    explicit FullDisk(const TestDatabase &database) : _database(database)
    {
        if (!database.postgres()) {
            full() = true;
            return;
        }
        Connection admin(database);
        ok = admin.exec(QStringLiteral("CREATE FUNCTION velora_disk_full() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                                       "RAISE EXCEPTION 'could not extend file: No space left on device' USING ERRCODE = "
                                       "'53100'; END $$"));
        for (const char *table : kTables)
            ok = ok && admin.exec(QStringLiteral("CREATE CONSTRAINT TRIGGER disk_full AFTER INSERT OR UPDATE OR DELETE ON %1"
                                                 " DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION velora_disk_full()")
                                      .arg(QLatin1String(table)));
    }
    ~FullDisk()
    {
        if (!_database.postgres()) {
            full() = false;
            return;
        }
        Connection admin(_database);
        for (const char *table : kTables)
            admin.exec(QStringLiteral("DROP TRIGGER IF EXISTS disk_full ON %1").arg(QLatin1String(table)));
        admin.exec(QStringLiteral("DROP FUNCTION IF EXISTS velora_disk_full()"));
    }
    bool ok = true; // whether the disk could be filled

private:
    static constexpr const char *kTables[] = {"users", "tokens", "reset_codes", "email_verifications", "practice_rounds"};

    // A file of the layer: the real file's methods, with writes that fail
    // while the disk is full. The real file lies right after it.
    struct File {
        sqlite3_file base;
        sqlite3_file *real() { return reinterpret_cast<sqlite3_file *>(this + 1); }
    };
    static sqlite3_file *real(sqlite3_file *file) { return reinterpret_cast<File *>(file)->real(); }
    static std::atomic<bool> &full()
    {
        static std::atomic<bool> value{false};
        return value;
    }
    static sqlite3_vfs *&base()
    {
        static sqlite3_vfs *value = nullptr;
        return value;
    }
    static sqlite3_vfs &vfs()
    {
        static sqlite3_vfs value{};
        return value;
    }

    static int open(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *file, int flags, int *outFlags)
    {
        static const sqlite3_io_methods methods = {
            3,
            [](sqlite3_file *f) {
                sqlite3_file *r = real(f);
                return r->pMethods ? r->pMethods->xClose(r) : SQLITE_OK;
            },
            [](sqlite3_file *f, void *data, int amount, sqlite3_int64 offset) {
                return real(f)->pMethods->xRead(real(f), data, amount, offset);
            },
            [](sqlite3_file *f, const void *data, int amount, sqlite3_int64 offset) {
                return full() ? SQLITE_FULL : real(f)->pMethods->xWrite(real(f), data, amount, offset);
            },
            [](sqlite3_file *f, sqlite3_int64 size) { return real(f)->pMethods->xTruncate(real(f), size); },
            [](sqlite3_file *f, int flags) { return real(f)->pMethods->xSync(real(f), flags); },
            [](sqlite3_file *f, sqlite3_int64 *size) { return real(f)->pMethods->xFileSize(real(f), size); },
            [](sqlite3_file *f, int lock) { return real(f)->pMethods->xLock(real(f), lock); },
            [](sqlite3_file *f, int lock) { return real(f)->pMethods->xUnlock(real(f), lock); },
            [](sqlite3_file *f, int *out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); },
            [](sqlite3_file *f, int op, void *arg) { return real(f)->pMethods->xFileControl(real(f), op, arg); },
            [](sqlite3_file *f) { return real(f)->pMethods->xSectorSize(real(f)); },
            [](sqlite3_file *f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); },
            [](sqlite3_file *f, int region, int size, int extend, void volatile **out) {
                return real(f)->pMethods->xShmMap(real(f), region, size, extend, out);
            },
            [](sqlite3_file *f, int offset, int n, int flags) {
                return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
            },
            [](sqlite3_file *f) { real(f)->pMethods->xShmBarrier(real(f)); },
            [](sqlite3_file *f, int deleteFlag) { return real(f)->pMethods->xShmUnmap(real(f), deleteFlag); },
            [](sqlite3_file *f, sqlite3_int64 offset, int amount, void **out) {
                return real(f)->pMethods->xFetch(real(f), offset, amount, out);
            },
            [](sqlite3_file *f, sqlite3_int64 offset, void *p) {
                return real(f)->pMethods->xUnfetch(real(f), offset, p);
            },
        };
        File *mine = reinterpret_cast<File *>(file);
        mine->base.pMethods = nullptr;
        mine->real()->pMethods = nullptr;
        const int result = base()->xOpen(base(), name, mine->real(), flags, outFlags);
        if (result == SQLITE_OK)
            mine->base.pMethods = &methods;
        return result;
    }

    const TestDatabase &_database;
};

} // namespace store_fixture
