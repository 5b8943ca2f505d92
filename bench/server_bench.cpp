// velora-server over TLS on loopback: GET /me from 200 clients at once (each
// request on a fresh connection, as the application makes them), alone and
// while other addresses attack, and how long a normal client waits through
// the floods of the server load test.
// Every figure carries the server's peak memory so far.
#include "account_service.h"

#include "support/load_client.h"
#include "support/study_server.h"
#include "support/test_postgres.h"
#include "support/tls_peer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

using load_client::Job;
using load_client::Swarm;

namespace {

// The server's peak resident memory in MiB (VmHWM).
double peakMiB(const StudyServer &server)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(server.pid()));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

// Milliseconds a task takes; -1 when it fails.
template <typename T>
double timed(QCoro::Task<T> task)
{
    QElapsedTimer clock;
    clock.start();
    try {
        awaitTask(std::move(task), 150'000);
    } catch (const std::exception &) {
        return -1;
    }
    return double(clock.nsecsElapsed()) / 1e6;
}

// The server's arguments with the database's added, and its environment.
QStringList withDatabase(const test_postgres::Database *database, QStringList arguments)
{
    if (database)
        arguments << QStringLiteral("--database") << QStringLiteral("postgresql");
    return arguments;
}

QStringList environmentFor(const test_postgres::Database *database)
{
    return database ? QStringList{QStringLiteral("VELORA_DATABASE_URL=") + database->connection()} : QStringList();
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}

// GET /me from 200 clients at once on 8 addresses, 4,000 requests, each on a
// fresh connection; with attack set, 20 other addresses meanwhile flood the
// sign-in and hold idle, half-open and stalled connections, coming back
// whenever they are closed.
//
// On loopback every address is in one /24, which the per-network cap would
// share among the attackers and the 200 clients; the server gets room for
// all of them, as when the clients come from networks of their own, so that
// only the per-address caps and the pushing out of stalled connections stand
// between the attackers and everybody else.
void meWith200Clients(benchmark::State &state, bool attack, bool postgres)
{
    std::unique_ptr<test_postgres::Database> database;
    if (postgres) {
        if (!test_postgres::server()) {
            state.SkipWithError(test_postgres::skipReason());
            return;
        }
        database = std::make_unique<test_postgres::Database>();
    }
    StudyServer server({{}, true, withDatabase(database.get(),
                                              {QStringLiteral("--max-connections"), QStringLiteral("1024"),
                                               QStringLiteral("--max-connections-per-network"), QStringLiteral("1024")}),
                        environmentFor(database.get())});
    auto owner = accountServiceFor(server);
    if (timed(owner->registerAccount(QStringLiteral("ana"), QStringLiteral("Ana"), QStringLiteral("long-password-1"),
                                     true)) < 0
        || timed(owner->login(QStringLiteral("ana"), QStringLiteral("long-password-1"))) < 0) {
        state.SkipWithError("cannot sign in");
        return;
    }
    const QByteArray me = load_client::request("GET", "/me", {}, owner->token()->toUtf8());
    const int requests = 4000;
    std::vector<Job> jobs;
    const QList<QString> from = load_client::loopback(2, 8);
    for (int i = 0; i < requests; ++i)
        jobs.push_back(Job{from[i % from.size()], true, me, Job::Then::ReadAnswer});

    std::unique_ptr<Swarm> attackers;
    if (attack) {
        attackers = std::make_unique<Swarm>(server.port(), tls_peer::testCertificate().certPath, 2);
        std::vector<Job> signIns =
            load_client::again(load_client::failedLogins(load_client::loopback(10, 5), 8, "ana", false));
        for (Job &job : signIns)
            job.againAfterMs = 0;
        attackers->run(signIns, 40);
        attackers->run(load_client::again(load_client::slowClients(load_client::loopback(15, 5), 40, false)), 1000);
        attackers->run(load_client::again(load_client::halfOpenHandshakes(load_client::loopback(20, 5), 40)), 1000);
        attackers->run(load_client::again(load_client::slowClients(load_client::loopback(25, 5), 40, true)), 1000);
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 3000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }

    std::vector<double> latencies;
    double seconds = 0;
    int failed = 0;
    for (auto _ : state) {
        Swarm swarm(server.port(), tls_peer::testCertificate().certPath, 4);
        QElapsedTimer clock;
        clock.start();
        swarm.run(jobs, 200);
        if (!swarm.settle(300'000)) {
            state.SkipWithError("the clients did not finish");
            return;
        }
        seconds += double(clock.nsecsElapsed()) / 1e9;
        for (const auto &o : swarm.outcomes()) {
            if (o.status == 200)
                latencies.push_back(o.ms);
            else
                ++failed;
        }
    }
    if (attackers) {
        state.counters["attack_connections"] = attackers->connectionsOpened();
        attackers->release();
    }
    state.counters["requests_per_s"] = double(latencies.size()) / seconds;
    state.counters["p50_ms"] = percentile(latencies, 0.50);
    state.counters["p99_ms"] = percentile(latencies, 0.99);
    state.counters["failed"] = failed;
    state.counters["server_peak_MiB"] = peakMiB(server);
}

// Argument 0: the accounts in SQLite; 1: in PostgreSQL.
void BM_MeWith200TlsClients(benchmark::State &state) { meWith200Clients(state, false, state.range(0) == 1); }
BENCHMARK(BM_MeWith200TlsClients)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MeWith200TlsClientsUnderAttack(benchmark::State &state) { meWith200Clients(state, true, false); }
BENCHMARK(BM_MeWith200TlsClientsUnderAttack)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// 1,000 registrations, 50 at a time from 10 addresses, with hashes of test
// strength (1,000 iterations), so that the store's writes dominate.
// Argument 0: SQLite; 1: PostgreSQL.
void BM_ThousandRegistrations(benchmark::State &state)
{
    std::unique_ptr<test_postgres::Database> database;
    if (state.range(0) == 1) {
        if (!test_postgres::server()) {
            state.SkipWithError(test_postgres::skipReason());
            return;
        }
        database = std::make_unique<test_postgres::Database>();
    }
    StudyServer server({{}, true,
                        withDatabase(database.get(), {QStringLiteral("--registrations-per-address"), QStringLiteral("100000")}),
                        environmentFor(database.get())});
    const QList<QString> from = load_client::loopback(2, 10);
    std::vector<Job> jobs;
    for (int i = 0; i < 1000; ++i) {
        const QByteArray body = R"({"username":"user)" + QByteArray::number(i)
            + R"(","name":"User","password":"long-password-1","acceptedTerms":true})";
        jobs.push_back(Job{from[i % from.size()], true, load_client::request("POST", "/register", body), Job::Then::ReadAnswer});
    }
    double seconds = 0;
    int failed = 0;
    for (auto _ : state) {
        Swarm swarm(server.port(), tls_peer::testCertificate().certPath, 4);
        QElapsedTimer clock;
        clock.start();
        swarm.run(jobs, 50);
        if (!swarm.settle(600'000)) {
            state.SkipWithError("the registrations did not finish");
            return;
        }
        seconds = double(clock.nsecsElapsed()) / 1e9;
        for (const auto &o : swarm.outcomes())
            failed += o.status == 200 ? 0 : 1;
    }
    state.counters["total_s"] = seconds;
    state.counters["registrations_per_s"] = 1000.0 / seconds;
    state.counters["failed"] = failed;
}
BENCHMARK(BM_ThousandRegistrations)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A normal client registers, signs in and refreshes while 1,000 connections
// open and close, 400 stall and 250 announce 16 MiB bodies.
void BM_NormalClientThroughFloods(benchmark::State &state)
{
    StudyServer server({{}, true, {QStringLiteral("--password-iterations"), QStringLiteral("600000")}});
    double total = 0;
    int n = 0;
    for (auto _ : state) {
        Swarm swarm(server.port(), tls_peer::testCertificate().certPath, 4);
        swarm.run(load_client::silentConnections(load_client::loopback(2, 4), 250), 200);
        swarm.run(load_client::slowClients(load_client::loopback(10, 2), 100, true), 400);
        swarm.run(load_client::slowClients(load_client::loopback(12, 2), 100, false), 400);
        swarm.run(load_client::oversizedBodies(load_client::loopback(20, 10), 25), 250);
        auto person = accountServiceFor(server);
        const QString name = QStringLiteral("user%1").arg(++n);
        const double reg = timed(person->registerAccount(name, QStringLiteral("Name"), QStringLiteral("long-password-1"), true));
        const double login = timed(person->login(name, QStringLiteral("long-password-1")));
        const double refresh = timed(person->refresh());
        if (reg < 0 || login < 0 || refresh < 0) {
            state.SkipWithError("the normal client was not served");
            return;
        }
        total += reg + login + refresh;
        state.counters["register_ms"] = reg;
        state.counters["login_ms"] = login;
        state.counters["refresh_ms"] = refresh;
        swarm.settle(60'000);
    }
    state.counters["normal_client_s"] = total / 1000.0 / double(state.iterations());
    state.counters["server_peak_MiB"] = peakMiB(server);
}
BENCHMARK(BM_NormalClientThroughFloods)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A real sign-in (full-cost hash) while 1,000 failed ones from eight other
// addresses are sent 200 at a time, half of them abandoned at once. Sign-in
// locks are off: only the bounded hash queue stands in the way.
void BM_RealSignInWithAThousandQueued(benchmark::State &state)
{
    StudyServer server({{}, true,
                        {QStringLiteral("--password-iterations"), QStringLiteral("600000"),
                         QStringLiteral("--login-failures-per-account"), QStringLiteral("1000000"),
                         QStringLiteral("--login-failures-per-address"), QStringLiteral("1000000")}});
    auto person = accountServiceFor(server);
    if (timed(person->registerAccount(QStringLiteral("ana"), QStringLiteral("Ana"), QStringLiteral("long-password-1"),
                                      true)) < 0) {
        state.SkipWithError("cannot register");
        return;
    }
    double login = 0;
    for (auto _ : state) {
        Swarm swarm(server.port(), tls_peer::testCertificate().certPath, 4);
        swarm.run(load_client::failedLogins(load_client::loopback(2, 8), 60, "victim", false), 200);
        swarm.run(load_client::failedLogins(load_client::loopback(2, 8), 65, "victim", true), 200);
        login = timed(person->login(QStringLiteral("ana"), QStringLiteral("long-password-1")));
        if (login < 0) {
            state.SkipWithError("the real sign-in failed");
            return;
        }
        swarm.settle(300'000);
        int busy = 0;
        for (const auto &o : swarm.outcomes())
            busy += o.status == 503 ? 1 : 0;
        state.counters["flood_refused_busy"] = busy;
    }
    state.counters["real_login_s"] = login / 1000.0;
    state.counters["server_peak_MiB"] = peakMiB(server);
}
BENCHMARK(BM_RealSignInWithAThousandQueued)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
