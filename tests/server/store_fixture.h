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

} // namespace store_fixture
