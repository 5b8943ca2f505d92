// velora-server against attackers on many addresses (127.0.0.2 and up, all
// loopback) that keep coming back, while a person uses the application's own
// account service from 127.0.0.1, the same /24 network. Each person's try is
// timed by the test; the attacks are bounded in count and time.
#include "account_service.h"

#include "core/json_read.h"

#include "support/load_client.h"
#include "support/study_server.h"
#include "support/test_env.h"
#include "support/tls_peer.h"

#include <QElapsedTimer>
#include <QSet>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <vector>

using load_client::Job;
using load_client::Outcome;
using load_client::Swarm;

namespace {

struct Try {
    bool ok = false;
    qint64 ms = 0;
    std::string error; // why it failed
};

// Times a person's call; ok when it succeeded.
template <typename T>
Try timed(QCoro::Task<T> task)
{
    QElapsedTimer clock;
    clock.start();
    Try t;
    try {
        awaitTask(std::move(task), 150'000);
        t.ok = true;
    } catch (const std::exception &e) {
        t.error = e.what();
    }
    t.ms = clock.elapsed();
    return t;
}

std::string listed(const std::vector<qint64> &times)
{
    std::string out;
    for (qint64 ms : times)
        out += std::to_string(ms) + " ";
    return out + "(ms; -1 failed)";
}

// How many of `count` tries, half a second apart, succeed within `limitMs`.
// The times go to the test's report (tries_ms).
int answeredWithin(int count, qint64 limitMs, const std::function<Try()> &attempt, std::vector<qint64> &times)
{
    int good = 0;
    for (int i = 0; i < count; ++i) {
        const Try t = attempt();
        times.push_back(t.ok ? t.ms : -1);
        if (!t.ok)
            std::fprintf(stderr, "try %d failed after %lld ms: %s\n", i, static_cast<long long>(t.ms), t.error.c_str());
        good += t.ok && t.ms <= limitMs ? 1 : 0;
        test_env::waitUntil([] { return false; }, 500);
    }
    ::testing::Test::RecordProperty("tries_ms", listed(times));
    return good;
}

const QString kPassword = QStringLiteral("long-password-1");

} // namespace

TEST(VeloraServerUnderAttack, TwentyAddressesGuessingTheOwnersPasswordDoNotKeepTheOwnerOut)
{
    // Default limits, hashes that cost something.
    StudyServer server({{}, true, {QStringLiteral("--password-iterations"), QStringLiteral("20000")}});
    auto owner = accountServiceFor(server);
    ASSERT_TRUE(timed(owner->registerAccount(QStringLiteral("owner"), QStringLiteral("Owner"), kPassword, true)).ok);

    Swarm attack(server.port(), tls_peer::testCertificate().certPath, 4);
    std::vector<Job> guesses = load_client::again(load_client::failedLogins(load_client::loopback(2, 20), 4, "owner", false));
    for (Job &job : guesses)
        job.againAfterMs = 20;
    attack.run(guesses, 80);
    // Long enough for every attacking address to use up its free failures.
    test_env::waitUntil([] { return false; }, 3000);

    std::vector<qint64> times;
    const int good = answeredWithin(5, 2000, [&] { return timed(owner->login(QStringLiteral("owner"), kPassword)); }, times);
    EXPECT_EQ(good, 5) << listed(times);
    ASSERT_TRUE(owner->user());
    EXPECT_EQ(json_read::stringIfText(*owner->user(), "role"), QStringLiteral("owner"));

    // The guesses were held back, each attacking address on its own.
    const int opened = attack.connectionsOpened();
    attack.release();
    ASSERT_TRUE(attack.settle(60'000));
    int waiting = 0;
    for (const Outcome &o : attack.outcomes())
        waiting += o.seen.value(429);
    EXPECT_GT(opened, 400) << "the attack kept coming";
    EXPECT_GT(waiting, 40) << "most attacking addresses were made to wait";
}

TEST(VeloraServerUnderAttack, APersonSignsInWhileTwentyAddressesFloodTheSignIn)
{
    // The worst case for the hash queue: sign-in waits off (an attacker with
    // endless addresses), hashes of half the default strength, two hashing
    // threads.
    StudyServer server({{}, true,
                        {QStringLiteral("--password-iterations"), QStringLiteral("300000"), QStringLiteral("--hash-threads"),
                         QStringLiteral("2"), QStringLiteral("--login-failures-per-account"), QStringLiteral("1000000"),
                         QStringLiteral("--login-failures-per-address"), QStringLiteral("1000000")}});
    auto person = accountServiceFor(server);
    ASSERT_TRUE(timed(person->registerAccount(QStringLiteral("ana"), QStringLiteral("Ana"), kPassword, true)).ok);

    Swarm flood(server.port(), tls_peer::testCertificate().certPath, 4);
    std::vector<Job> signIns = load_client::again(load_client::failedLogins(load_client::loopback(2, 20), 6, "ana", false));
    for (Job &job : signIns)
        job.againAfterMs = 0;
    flood.run(signIns, 120);
    // Under way: every flooding address has been told its password was wrong.
    ASSERT_TRUE(test_env::waitUntil(
        [&] {
            QSet<QString> failed;
            const std::vector<Outcome> outcomes = flood.outcomes();
            for (std::size_t i = 0; i < outcomes.size(); ++i)
                if (outcomes[i].seen.value(401) > 0)
                    failed.insert(signIns[i].from);
            return failed.size() == 20;
        },
        120'000));

    std::vector<qint64> times;
    const int good = answeredWithin(14, 5000, [&] { return timed(person->login(QStringLiteral("ana"), kPassword)); }, times);
    EXPECT_GE(good, 13) << listed(times);

    const int opened = flood.connectionsOpened();
    flood.release();
    ASSERT_TRUE(flood.settle(60'000));
    EXPECT_GT(opened, 1000) << "the flood kept coming";
}

TEST(VeloraServerUnderAttack, APersonIsServedWhileTwentyAddressesHoldIdleHalfOpenAndSlowConnections)
{
    StudyServer server;
    auto person = accountServiceFor(server);
    ASSERT_TRUE(timed(person->registerAccount(QStringLiteral("ana"), QStringLiteral("Ana"), kPassword, true)).ok);
    ASSERT_TRUE(timed(person->login(QStringLiteral("ana"), kPassword)).ok);

    // Sixty connections from each address, each coming back as soon as it is
    // closed: idle TCP, TLS greetings that stop half way, and requests that
    // stop half way after the handshake.
    Swarm attack(server.port(), tls_peer::testCertificate().certPath, 4);
    attack.run(load_client::again(load_client::slowClients(load_client::loopback(2, 7), 60, false)), 2000);
    attack.run(load_client::again(load_client::halfOpenHandshakes(load_client::loopback(9, 7), 60)), 2000);
    attack.run(load_client::again(load_client::slowClients(load_client::loopback(16, 6), 60, true)), 2000);
    test_env::waitUntil([] { return false; }, 3000);

    std::vector<qint64> times;
    const int good = answeredWithin(14, 5000, [&] { return timed(person->refresh()); }, times);
    EXPECT_GE(good, 13) << listed(times);

    const int opened = attack.connectionsOpened();
    attack.release();
    EXPECT_GT(opened, 1200) << "the attack kept coming";
    // Stalled TLS requests that made room were told why.
    int told = 0;
    for (const Outcome &o : attack.outcomes())
        told += o.seen.value(503);
    EXPECT_GT(told, 0);
}
