// velora-server under floods from other loopback addresses: a normal client
// (the application's own account service, from 127.0.0.1, with its own time
// limits) is still answered, and the flood gets clear refusals. Counts are
// fixed and every wait is bounded; durations go to the server benchmark.
#include "account_service.h"

#include "core/json.h"
#include "support/load_client.h"
#include "support/study_server.h"
#include "support/test_env.h"
#include "support/tls_peer.h"

#include <gtest/gtest.h>

#include <QDebug>
#include <QFile>

#include <algorithm>
#include <cstring>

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

} // namespace

TEST(VeloraServerUnderLoad, ServesANormalClientThroughSilentSlowAndOversizedFloods)
{
    // Room to answer every connection past the per-address limit of 32, and
    // time for handshakes on a busy machine.
    StudyServer server({{}, true,
                        {QStringLiteral("--max-refusals"), QStringLiteral("256"),
                         QStringLiteral("--handshake-time-limit"), QStringLiteral("20000")}});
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
    // 250 sign-ins announcing 16 MiB bodies.
    const std::size_t bodiesStart = 1400;
    swarm.run(load_client::oversizedBodies(load_client::loopback(20, 10), 25), 250);
    ASSERT_TRUE(swarm.settle(60'000));

    auto person = accountServiceFor(server);
    EXPECT_EQ(outcome(person->registerAccount(QStringLiteral("ana"), QStringLiteral("Ana"),
                                              QStringLiteral("long-password-1"), true)),
              QStringLiteral("ok"));
    EXPECT_EQ(outcome(person->login(QStringLiteral("ana"), QStringLiteral("long-password-1"))), QStringLiteral("ok"));
    EXPECT_EQ(outcome(person->refresh()), QStringLiteral("ok"));

    const std::vector<Outcome> outcomes = swarm.outcomes();
    // Past 32 connections per address, the oldest stalled TLS clients make
    // room for the newer ones and are told why (and more of them later, when
    // the floods after them fill the network's places).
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
        EXPECT_TRUE(clearRefusal(outcomes[i], {413})) << i << ": " << outcomes[i].status;

    swarm.release();
    // Once the flood is gone, the same addresses are served again (as soon
    // as the server has seen the stalled connections close).
    EXPECT_TRUE(test_env::waitUntil(
        [&] {
            Swarm again(server.port(), tls_peer::testCertificate().certPath, 1);
            again.run({Job{QStringLiteral("127.0.0.10"), true, load_client::request("GET", "/me"), Job::Then::ReadAnswer}},
                      1);
            return again.settle(10'000) && again.outcomes()[0].status == 401;
        },
        20'000));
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
    StudyServer server({{}, true, {QStringLiteral("--max-connections"), QStringLiteral("1024")}});
    const auto memoryKiB = [&](const char *field) {
        QFile status(QStringLiteral("/proc/%1/status").arg(server.pid()));
        EXPECT_TRUE(status.open(QIODevice::ReadOnly));
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith(field))
                return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').front().toLongLong();
        return 0LL;
    };
    const qint64 before = memoryKiB("VmRSS:");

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
    const qint64 peak = memoryKiB("VmHWM:");
    EXPECT_LT(peak - before, 64 * 1024) << "KiB more at the peak than before the uploads";
    swarm.release();
}
