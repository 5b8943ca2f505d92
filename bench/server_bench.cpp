// velora-server over TLS on loopback: GET /me from 200 clients at once (each
// request on a fresh connection, as the application makes them), alone and
// while other addresses attack, how long a normal client waits through
// the floods of the server load test, how much memory slow study uploads of
// approved users take, and how long a sign-in takes under a registration
// flood. Every figure carries the server's peak memory so far.
#include "account_service.h"

#include "core/json.h"

#include "support/load_client.h"
#include "support/study_server.h"
#include "support/test_postgres.h"
#include "support/tls_peer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

using load_client::Job;
using load_client::Swarm;

namespace {

// The server's peak resident memory in MiB (VmHWM).
double peakMiB(const StudyServer &server) { return double(server.memoryKiB("VmHWM:")) / 1024.0; }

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

// Approved users, each with 48 connections that send all of a 6 MiB page
// body but its last byte and hold on, from two addresses per user. The
// server has room for every connection and no deadline in the way, so that
// only its body budget (where it has one) bounds what the bodies hold.
// Argument: the number of users.
void BM_SlowStudyBodies(benchmark::State &state)
{
    const int users = int(state.range(0));
    StudyServer server({{}, true,
                        {QStringLiteral("--max-connections"), QStringLiteral("1024"),
                         QStringLiteral("--max-connections-per-network"), QStringLiteral("1024"),
                         QStringLiteral("--handshake-time-limit"), QStringLiteral("600000"),
                         QStringLiteral("--header-time-limit"), QStringLiteral("600000"),
                         QStringLiteral("--request-time-limit"), QStringLiteral("600000")}});
    std::vector<std::unique_ptr<AccountService>> people;
    for (int u = 0; u < users; ++u) {
        people.push_back(accountServiceFor(server));
        const QString name = QStringLiteral("user%1").arg(u);
        if (timed(people.back()->registerAccount(name, name, QStringLiteral("long-password-1"), true)) < 0
            || timed(people.back()->login(name, QStringLiteral("long-password-1"))) < 0
            || (u > 0
                && timed(people.front()->authorize(json::qstr(people.back()->user()->at("id").get_string()), true)) < 0)) {
            state.SkipWithError("cannot make the users");
            return;
        }
    }
    std::vector<Job> jobs;
    for (int u = 0; u < users; ++u) {
        QByteArray upload = load_client::request("POST", "/study/page", QByteArray(6 * 1024 * 1024, ' '),
                                                 people[std::size_t(u)]->token()->toUtf8());
        upload.chop(1);
        const QList<QString> from = load_client::loopback(2 + 2 * u, 2);
        for (int i = 0; i < 48; ++i)
            jobs.push_back({from[i % 2], true, upload, Job::Then::Hold});
    }
    for (auto _ : state) {
        server.resetPeakMemory();
        const double before = double(server.memoryKiB("VmRSS:")) / 1024.0;
        Swarm swarm(server.port(), tls_peer::testCertificate().certPath, 4);
        QElapsedTimer clock;
        clock.start();
        swarm.run(jobs, 64);
        if (!swarm.settle(600'000)) {
            state.SkipWithError("the uploads did not settle");
            return;
        }
        while (!load_client::allReadOn(server.port()) && clock.elapsed() < 600'000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        int held = 0, refused = 0;
        for (const auto &o : swarm.outcomes()) {
            held += o.status == 0 ? 1 : 0;
            refused += o.status == 503 ? 1 : 0;
        }
        state.counters["bodies_held"] = held;
        state.counters["refused_503"] = refused;
        state.counters["server_rise_MiB"] = peakMiB(server) - before;
        swarm.release();
    }
    state.counters["server_peak_MiB"] = peakMiB(server);
}
BENCHMARK(BM_SlowStudyBodies)->Arg(1)->Arg(11)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A person's sign-in (full-cost hash), five times alone and then five times
// while 200 addresses register new accounts five at a time each (no limit
// per address, room for every connection), once the registrations' lane is
// full. Argument 0: each address sends its five once; 1: each comes back as
// soon as it is answered, with another new name.
void BM_SignInUnderRegistrationFlood(benchmark::State &state)
{
    const bool comingBack = state.range(0) == 1;
    StudyServer server({{}, true, load_client::registrationFloodArguments()});
    auto person = accountServiceFor(server);
    const QString password = QStringLiteral("long-password-1");
    if (timed(person->registerAccount(QStringLiteral("ana"), QStringLiteral("Ana"), password, true)) < 0) {
        state.SkipWithError("cannot register");
        return;
    }
    const auto signIns = [&](std::vector<double> &times, int &failed) {
        for (int i = 0; i < 5; ++i) {
            const double ms = timed(person->login(QStringLiteral("ana"), password));
            if (ms < 0)
                ++failed;
            else
                times.push_back(ms);
            QElapsedTimer pause;
            pause.start();
            while (pause.elapsed() < 500)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
    };
    const std::vector<Job> registrations = load_client::registrations(load_client::loopback(2, 200, 1), 5, comingBack);
    for (auto _ : state) {
        std::vector<double> alone, flooded;
        int failedAlone = 0, failedFlooded = 0;
        signIns(alone, failedAlone);
        Swarm flood(server.port(), tls_peer::testCertificate().certPath, 4);
        flood.run(registrations, 1000);
        QElapsedTimer clock;
        clock.start();
        // Under way: the registrations' lane is full.
        const auto refusedSoFar = [&] {
            int n = 0;
            for (const auto &o : flood.outcomes())
                n += o.seen.value(503);
            return n;
        };
        while (refusedSoFar() == 0 && clock.elapsed() < 120'000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        const int logFrom = int(server.log().size());
        signIns(flooded, failedFlooded);
        // The server's own time for each flooded sign-in, from its request
        // read to its answer ready: the rest of a sign-in's time is the
        // connection's (handshake, reading, writing).
        std::vector<double> routed;
        static const QRegularExpression loginLine(QStringLiteral(" POST /login 200 (\\d+) ms$"));
        const QStringList lines = server.log();
        for (qsizetype i = logFrom; i < lines.size(); ++i)
            if (const QRegularExpressionMatch m = loginLine.match(lines[i]); m.hasMatch())
                routed.push_back(m.captured(1).toDouble());
        int registered = 0;
        for (const auto &o : flood.outcomes())
            registered += o.seen.value(200);
        flood.release();
        flood.settle(60'000);
        state.counters["alone_p50_ms"] = percentile(alone, 0.5);
        state.counters["flooded_p50_ms"] = percentile(flooded, 0.5);
        state.counters["flooded_max_ms"] = flooded.empty() ? 0 : *std::max_element(flooded.begin(), flooded.end());
        state.counters["flooded_server_p50_ms"] = percentile(routed, 0.5);
        state.counters["flooded_refused"] = failedFlooded;
        state.counters["registered"] = registered;
        state.counters["registrations_refused"] = refusedSoFar();
    }
    state.counters["server_peak_MiB"] = peakMiB(server);
}
BENCHMARK(BM_SignInUnderRegistrationFlood)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
