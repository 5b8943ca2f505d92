#pragma once

#include "account_store.h"
#include "build_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QUuid>

#include <unistd.h>

#include <optional>
#include <stdexcept>
#include <string>

// The private PostgreSQL server of the tests and benchmarks (scripts/postgres.sh):
// a fresh cluster in a temporary folder that listens on a Unix socket in that
// folder only. Whoever runs the tests may start one for them and name it in
// VELORA_TEST_POSTGRES (scripts/test.sh and bench.sh do); ctest starts one for
// its whole run (the fixture "postgres" of tests/modules/30_account.cmake);
// otherwise the test process starts its own, stopped when it ends. Only when
// PostgreSQL is not installed are the cases skipped, saying why.
namespace test_postgres {

inline const char *kInitdb = "/usr/lib/postgresql/15/bin/initdb";

inline const char *skipReason()
{
    static const std::string reason = std::string("PostgreSQL 15 is not installed (") + kInitdb
        + " is missing; scripts/setup.sh installs postgresql-15): the PostgreSQL cases are skipped";
    return reason.c_str();
}

namespace detail {

inline QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

// Starts a server that stops once this process has ended; its connection text.
inline QString startOwn()
{
    const QString file = QDir::tempPath() + QStringLiteral("/velora-pg-connection-") + QUuid::createUuid().toString(QUuid::Id128);
    QProcess script;
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QStringLiteral("bash"), {QString::fromUtf8(VELORA_POSTGRES_SCRIPT), QStringLiteral("watch"),
                                          QString::number(::getpid()), file});
    if (!script.waitForFinished(180'000) || script.exitCode() != 0)
        throw std::runtime_error("the tests' PostgreSQL server did not start: " + script.readAll().toStdString());
    const QString text = readAll(file);
    QFile::remove(file);
    if (text.isEmpty())
        throw std::runtime_error("the tests' PostgreSQL server gave no connection text");
    return text;
}

} // namespace detail

// The server's connection text (key=value, without a database name); none
// when PostgreSQL is not installed. Throws when it is installed but does not
// start, so that the case fails rather than skips.
inline std::optional<QString> server()
{
    static const std::optional<QString> text = []() -> std::optional<QString> {
        const QString given = qEnvironmentVariable("VELORA_TEST_POSTGRES");
        if (!given.isEmpty())
            return given;
        const QString ofCtest =
            detail::readAll(qEnvironmentVariable("VELORA_TEST_BIN") + QStringLiteral("/test-postgres/connection"));
        if (!ofCtest.isEmpty())
            return ofCtest;
        if (!QFileInfo(QString::fromLatin1(kInitdb)).isExecutable())
            return std::nullopt;
        return detail::startOwn();
    }();
    return text;
}

// A fresh database on that server, dropped with every connection to it when
// the object goes. Throws std::runtime_error when it cannot be made.
class Database {
public:
    Database() : _name(QStringLiteral("velora_test_") + QUuid::createUuid().toString(QUuid::Id128))
    {
        admin([&](QSqlQuery &q) { return q.exec(QStringLiteral("CREATE DATABASE %1").arg(_name)); });
    }
    ~Database()
    {
        try {
            admin([&](QSqlQuery &q) { return q.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(_name)); });
        } catch (const std::exception &) {
        }
    }
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // The connection text for the store (StoreSettings::postgres, VELORA_DATABASE_URL).
    QString connection() const { return server().value_or(QString()) + QStringLiteral(" dbname=") + _name; }
    QString name() const { return _name; }

    // The store's settings for this database.
    StoreSettings settings() const
    {
        StoreSettings s;
        s.backend = StoreSettings::Backend::Postgres;
        s.postgres = connection();
        return s;
    }

private:
    template <class F>
    static void admin(F statement)
    {
        const std::optional<QString> text = server();
        if (!text)
            throw std::runtime_error(skipReason());
        const QString name = QStringLiteral("admin-") + QUuid::createUuid().toString(QUuid::Id128);
        QString failure;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
            applyPostgresConnection(db, *text + QStringLiteral(" dbname=postgres"));
            if (!db.open()) {
                failure = db.lastError().text();
            } else {
                QSqlQuery q(db);
                if (!statement(q))
                    failure = q.lastError().text();
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        if (!failure.isEmpty())
            throw std::runtime_error("PostgreSQL: " + failure.toStdString());
    }

    QString _name;
};

} // namespace test_postgres
