// velora-server under floods from other loopback addresses: a normal client
// (the application's own account service, from 127.0.0.1, with its own time
// limits) is still answered, and the flood gets clear refusals. Counts are
// fixed and every wait is bounded; what is asserted holds however slowly a
// busy machine serves (the server's own deadlines are set far beyond the
// tests' waits where they would decide an outcome); durations go to the
// server benchmark.
#include "account_service.h"

#include "core/json.h"
#include "support/load_client.h"
#include "support/study_server.h"
#include "support/test_env.h"
#include "support/tls_peer.h"

#include <gtest/gtest.h>

#include <QDebug>

#include <algorithm>
#include <cstdio>
#include <memory>

using load_client::Job;
using load_client::Outcome;
using load_client::Swarm;

namespace {

// "ok", or what the call failed with.
template <typename T>
QString outcome(QCoro::Task<T> task)
{
    try {
        awaitTask(std::move(task), 150'000);
        return QStringLiteral("ok");
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
}

// A refusal the client can show: an HTTP status with an "error" sentence.
bool clearRefusal(const Outcome &o, std::initializer_list<int> statuses)
{
    if (std::find(statuses.begin(), statuses.end(), o.status) == statuses.end())
        return false;
    const json::Value body = json::parse(o.body);
    return body.is_object() && body.as_object().contains("error");
}

QString errorOf(const Outcome &o)
{
    const json::Value body = json::parse(o.body);
    return body.is_object() && body.as_object().contains("error") && body.as_object().at("error").is_string()
        ? json::qstr(body.as_object().at("error").get_string())
        : QString();
}

// What one TLS connection of the server may take besides its body.
constexpr qint64 kConnectionKiB = 128;

// Deadlines far beyond any wait of the tests, so that a slow handshake or
// request on a busy machine is never cut short.
const QStringList kNoDeadlines{QStringLiteral("--handshake-time-limit"), QStringLiteral("600000"),
                               QStringLiteral("--header-time-limit"),    QStringLiteral("600000"),
                               QStringLiteral("--request-time-limit"),   QStringLiteral("600000")};

} // namespace

TEST(VeloraServerUnderLoad, ServesANormalClientThroughSilentSlowAndOversizedFloods)
{
    // Room to answer every connection past the per-address limit of 32.
    StudyServer server({{}, true, QStringList{QStringLiteral("--max-refusals"), QStringLiteral("256")} + kNoDeadlines});
    Swarm swarm(server.port(), tls_peer::testCertificate().certPath, 4);

    // 1,000 connections that open and close without a byte.
    swarm.run(load_client::silentConnections(load_client::loopback(2, 4), 250), 200);
    ASSERT_TRUE(swarm.settle(60'000));
    // 400 that stall: 200 after the handshake and half a request line, 200
    // before the handshake, 100 from each address.
    const std::size_t slowStart = 1000;
    // The TLS ones one at a time, so that each has begun its request (and
    // can be told why it goes) when the next arrives.
    swarm.run(load_client::slowClients(load_client::loopback(10, 2), 100, true), 1);
    ASSERT_TRUE(swarm.settle(60'000));
    swarm.run(load_client::slowClients(load_client::loopback(12, 2), 100, false), 200);
    // 250 sign-ins announcing 16 MiB bodies, from a network of their own: no
    // other connection's place depends on how fast the server takes theirs,
    // so each is answered from its header.
    const std::size_t bodiesStart = 1400;
    swarm.run(load_client::oversizedBodies(load_client::loopback(20, 10, 1), 25), 250);
    ASSERT_TRUE(swarm.settle(120'000));

    auto person = accountServiceFor(server);
    EXPECT_EQ(outcome(person->registerAccount(QStringLiteral("ana"), QStringLiteral("Ana"),
                                              QStringLiteral("long-password-1"), true)),
              QStringLiteral("ok"));
    EXPECT_EQ(outcome(person->login(QStringLiteral("ana"), QStringLiteral("long-password-1"))), QStringLiteral("ok"));
    EXPECT_EQ(outcome(person->refresh()), QStringLiteral("ok"));

    const std::vector<Outcome> outcomes = swarm.outcomes();
    // Past 32 connections per address, the oldest stalled TLS clients make
    // room for the newer ones and are told why.
    int refused = 0;
    for (std::size_t i = slowStart; i < slowStart + 200; ++i) {
        const Outcome &o = outcomes[i];
        if (o.status != 0) {
            EXPECT_TRUE(clearRefusal(o, {503})) << o.status << " " << o.body.toStdString();
            ++refused;
        }
    }
    EXPECT_GE(refused, 2 * (100 - 32));
    for (std::size_t i = bodiesStart; i < bodiesStart + 250; ++i)
        EXPECT_TRUE(clearRefusal(outcomes[i], {413})) << i << ": " << outcomes[i].status << " "
                                                      << outcomes[i].body.toStdString();

    swarm.release();
    // Once the flood is gone, the same addresses are served again (as soon
    // as the server has seen the stalled connections close).
    EXPECT_TRUE(test_env::waitUntil(
        [&] {
            Swarm again(server.port(), tls_peer::testCertificate().certPath, 1);
            again.run({Job{QStringLiteral("127.0.0.10"), true, load_client::request("GET", "/me"), Job::Then::ReadAnswer}},
                      1);
            return again.settle(60'000) && again.outcomes()[0].status == 401;
        },
        120'000));
}

TEST(VeloraServerUnderLoad, ARealSignInIsAnsweredWhileAThousandAreQueued)
{
    // Hashes that take a while, a small pool, no sign-in locks and room for
    // every flood connection, so that only the bounded queue stands between
    // the flood and everybody else.
    StudyServer server({{}, true,
                        {QStringLiteral("--max-connections-per-address"), QStringLiteral("100"),
                         QStringLiteral("--max-connections-per-network"), QStringLiteral("1000"),
                         QStringLiteral("--handshake-time-limit"), QStringLiteral("20000"),
                         QStringLiteral("--password-iterations"), QStringLiteral("20000"),
                         QStringLiteral("--hash-threads"), QStringLiteral("2"), QStringLiteral("--hash-queue"),
                         QStringLiteral("24"), QStringLiteral("--hash-queue-per-address"), QStringLiteral("2"),
                         QStringLiteral("--login-failures-per-account"), QStringLiteral("1000000"),
                         QStringLiteral("--login-failures-per-address"), QStringLiteral("1000000")}});
    auto person = accountServiceFor(server);
    ASSERT_EQ(outcome(person->registerAccount(QStringLiteral("victim"), QStringLiteral("Victim"),
                                              QStringLiteral("long-password-1"), true)),
              QStringLiteral("ok"));
    ASSERT_EQ(outcome(person->registerAccount(QStringLiteral("ana"), QStringLiteral("Ana"),
                                              QStringLiteral("long-password-2"), true)),
              QStringLiteral("ok"));

    Swarm swarm(server.port(), tls_peer::testCertificate().certPath, 4);
    // 1,000 wrong passwords from eight addresses; half are abandoned at once.
    swarm.run(load_client::failedLogins(load_client::loopback(2, 8), 60, "victim", false), 200);
    swarm.run(load_client::failedLogins(load_client::loopback(2, 8), 65, "victim", true), 200);

    EXPECT_EQ(outcome(person->login(QStringLiteral("ana"), QStringLiteral("long-password-2"))), QStringLiteral("ok"));
    ASSERT_TRUE(swarm.settle(120'000));

    const std::vector<Outcome> outcomes = swarm.outcomes();
    int busy = 0;
    for (std::size_t i = 0; i < 480; ++i) {
        EXPECT_TRUE(clearRefusal(outcomes[i], {401, 503})) << i << ": " << outcomes[i].status;
        busy += outcomes[i].status == 503 ? 1 : 0;
    }
    EXPECT_GT(busy, 0) << "the queue refused work it could not take";
}

TEST(VeloraServerUnderLoad, StudyUploadsWithoutATokenCostAFewKibibytesEach)
{
    // Room for all of them at once, however slowly the server answers them.
    StudyServer server({{}, true,
                        QStringList{QStringLiteral("--max-connections"), QStringLiteral("1024"),
                                    QStringLiteral("--max-connections-per-network"), QStringLiteral("1024")}
                            + kNoDeadlines});
    ASSERT_TRUE(server.resetPeakMemory());
    const qint64 before = server.memoryKiB("VmRSS:");

    // 512 page uploads without a token, each announcing 6 MiB and sending
    // its first MiB, then holding the connection open; 16 addresses, 32 each.
    const QByteArray upload = "POST /study/page HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                              "Content-Length: 6291456\r\n\r\n"
                              + QByteArray(1024 * 1024, '[');
    std::vector<Job> jobs;
    for (const QString &from : load_client::loopback(2, 16))
        for (int i = 0; i < 32; ++i)
            jobs.push_back({from, true, upload, Job::Then::Hold});
    Swarm swarm(server.port(), tls_peer::testCertificate().certPath, 4);
    swarm.run(std::move(jobs), 32);
    ASSERT_TRUE(swarm.settle(120'000));
    int refused = 0;
    test_env::waitUntil(
        [&] {
            refused = 0;
            for (const Outcome &o : swarm.outcomes())
                refused += o.status == 401;
            return refused == 512;
        },
        60'000);
    QMap<int, int> statuses;
    for (const Outcome &o : swarm.outcomes())
        ++statuses[o.status];
    EXPECT_EQ(refused, 512) << "each refused at its header; statuses: "
                            << QDebug::toString(statuses).toStdString();
    const qint64 peak = server.memoryKiB("VmHWM:");
    EXPECT_LT(peak - before, 64 * 1024) << "KiB more at the peak than before the uploads";
    swarm.release();
}

TEST(VeloraServerUnderLoad, SlowStudyBodiesOfApprovedUsersHoldNoMoreMemoryThanTheBodyBudget)
{
    // The server's defaults: 16 MiB per user, 128 MiB in all.
    constexpr qint64 kMiB = 1024 * 1024;
    constexpr qint64 kPerUser = 16 * kMiB;
    constexpr qint64 kTotal = 128 * kMiB;
    constexpr qint64 kBody = 6 * kMiB; // the largest body a study route takes
    const QString userFull = QStringLiteral(
        "Ya estás enviando mucho material a la vez. Espera a que termine algún envío y vuelve a intentarlo.");
    const QString serverFull = QStringLiteral(
        "El servidor está recibiendo mucho material de muchas personas. Inténtalo de nuevo en unos minutos.");
    // 48 connections per user, each sending all of a 6 MiB page body but its
    // last byte, then holding on.
    for (const int users : {1, 11}) {
        SCOPED_TRACE(users);
        // Room for every connection and no deadline: only the budget stands
        // between the bodies and the server's memory.
        StudyServer server({{}, true,
                            QStringList{QStringLiteral("--max-connections"), QStringLiteral("1024"),
                                        QStringLiteral("--max-connections-per-network"), QStringLiteral("1024")}
                                + kNoDeadlines});
        std::vector<std::unique_ptr<AccountService>> people;
        for (int u = 0; u < users; ++u) {
            people.push_back(accountServiceFor(server));
            const QString name = QStringLiteral("user%1").arg(u);
            ASSERT_EQ(outcome(people.back()->registerAccount(name, name, QStringLiteral("long-password-1"), true)),
                      QStringLiteral("ok"));
            ASSERT_EQ(outcome(people.back()->login(name, QStringLiteral("long-password-1"))), QStringLiteral("ok"));
            if (u > 0)
                ASSERT_EQ(outcome(people.front()->authorize(json::qstr(people.back()->user()->at("id").get_string()), true)),
                          QStringLiteral("ok"));
        }
        std::vector<Job> jobs;
        for (int u = 0; u < users; ++u) {
            QByteArray upload = load_client::request("POST", "/study/page", QByteArray(kBody, ' '),
                                                     people[std::size_t(u)]->token()->toUtf8());
            upload.chop(1);
            const QList<QString> from = load_client::loopback(2 + 2 * u, 2);
            for (int i = 0; i < 48; ++i)
                jobs.push_back({from[i % 2], true, upload, Job::Then::Hold});
        }
        ASSERT_TRUE(server.resetPeakMemory());
        const qint64 before = server.memoryKiB("VmRSS:");
        Swarm swarm(server.port(), tls_peer::testCertificate().certPath, 4);
        swarm.run(std::move(jobs), 64);
        ASSERT_TRUE(swarm.settle(300'000));

        // Two bodies per user, as many as the whole budget holds in all; the
        // others refused from their header, with a sentence.
        const qint64 admitted = std::min<qint64>(users * (kPerUser / kBody), kTotal / kBody);
        int held = 0;
        QMap<QString, int> refusals;
        for (const Outcome &o : swarm.outcomes()) {
            held += o.status == 0 ? 1 : 0;
            if (o.status == 503)
                ++refusals[errorOf(o)];
        }
        EXPECT_EQ(held, admitted);
        EXPECT_EQ(refusals.value(userFull) + refusals.value(serverFull), 48 * users - admitted)
            << QDebug::toString(refusals).toStdString();
        // Once the server has read every byte sent, it holds the admitted
        // bodies and little more: the budget bounds the bodies, and each
        // connection costs its TLS state besides.
        ASSERT_TRUE(test_env::waitUntil([&] { return load_client::allReadOn(server.port()); }, 120'000));
        const qint64 bodiesKiB = admitted * kBody / 1024;
        const qint64 budgetKiB = (users == 1 ? kPerUser : kTotal) / 1024;
        const qint64 rise = server.memoryKiB("VmHWM:") - before;
        ::testing::Test::RecordProperty(("rise_kib_" + std::to_string(users)).c_str(), std::to_string(rise));
        std::fprintf(stderr, "%d users: %lld KiB more at the peak, bodies %lld KiB, budget %lld KiB\n", users,
                     static_cast<long long>(rise), static_cast<long long>(bodiesKiB), static_cast<long long>(budgetKiB));
        EXPECT_GE(rise, bodiesKiB * 9 / 10) << "the held bodies are in memory";
        EXPECT_LT(rise, budgetKiB + 48 * users * kConnectionKiB) << "KiB more at the peak than before the uploads";
        swarm.release();
    }
}
