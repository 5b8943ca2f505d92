// velora-server against attackers on many addresses (127.0.0.2 and up, all
// loopback) that keep coming back, while a person uses the application's own
// account service from 127.0.0.1. What is asserted is that the person is
// served (within the application's own time limits) and how the attackers
// are refused, which holds however slowly a busy machine serves; each try's
// time goes to the test's report (tries_ms), and the figures to the server
// benchmark. The attacks run until the test has seen them under way.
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

// How many of `count` tries, half a second apart, succeed. The times go to
// the test's report (tries_ms).
int succeeded(int count, const std::function<Try()> &attempt, std::vector<qint64> &times)
{
    int good = 0;
    for (int i = 0; i < count; ++i) {
        const Try t = attempt();
        times.push_back(t.ok ? t.ms : -1);
        if (!t.ok)
            std::fprintf(stderr, "try %d failed after %lld ms: %s\n", i, static_cast<long long>(t.ms), t.error.c_str());
        good += t.ok ? 1 : 0;
        test_env::waitUntil([] { return false; }, 500);
    }
    ::testing::Test::RecordProperty("tries_ms", listed(times));
    return good;
}

// Whether each job's address has been answered `status` at least once.
bool everyAddressSaw(const Swarm &swarm, const std::vector<Job> &jobs, int status)
{
    QSet<QString> all, seen;
    const std::vector<Outcome> outcomes = swarm.outcomes();
    for (std::size_t i = 0; i < jobs.size() && i < outcomes.size(); ++i) {
        all.insert(jobs[i].from);
        if (outcomes[i].seen.value(status) > 0)
            seen.insert(jobs[i].from);
    }
    return !all.isEmpty() && seen == all;
}

int timesSeen(const Swarm &swarm, int status)
{
    int n = 0;
    for (const Outcome &o : swarm.outcomes())
        n += o.seen.value(status);
    return n;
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
    // Every attacking address has used up its free failures and is made to
    // wait, each on its own.
    ASSERT_TRUE(test_env::waitUntil([&] { return everyAddressSaw(attack, guesses, 429); }, 120'000));

    std::vector<qint64> times;
    const int good = succeeded(5, [&] { return timed(owner->login(QStringLiteral("owner"), kPassword)); }, times);
    EXPECT_EQ(good, 5) << listed(times);
    ASSERT_TRUE(owner->user());
    EXPECT_EQ(json_read::stringIfText(*owner->user(), "role"), QStringLiteral("owner"));
    attack.release();
    ASSERT_TRUE(attack.settle(60'000));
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
    // Under way: every flooding address has been told its password was
    // wrong, and sign-ins past an address's share of the hash queue are
    // refused.
    ASSERT_TRUE(test_env::waitUntil(
        [&] { return everyAddressSaw(flood, signIns, 401) && timesSeen(flood, 503) > 0; }, 120'000));

    std::vector<qint64> times;
    const int good = succeeded(14, [&] { return timed(person->login(QStringLiteral("ana"), kPassword)); }, times);
    EXPECT_EQ(good, 14) << listed(times);
    flood.release();
    ASSERT_TRUE(flood.settle(60'000));
}

TEST(VeloraServerUnderAttack, APersonSignsInWhileTwoHundredAddressesFloodTheRegistration)
{
    StudyServer server({{}, true, load_client::registrationFloodArguments()});
    auto person = accountServiceFor(server);
    ASSERT_TRUE(timed(person->registerAccount(QStringLiteral("ana"), QStringLiteral("Ana"), kPassword, true)).ok);

    // Five registrations at a time from each of 200 addresses, each a new
    // name, coming back as soon as they are answered.
    Swarm flood(server.port(), tls_peer::testCertificate().certPath, 4);
    flood.run(load_client::registrations(load_client::loopback(2, 200, 1), 5, true), 1000);
    // Under way: new accounts are made, and registrations past the room of
    // their lane are refused.
    ASSERT_TRUE(test_env::waitUntil([&] { return timesSeen(flood, 200) > 0 && timesSeen(flood, 503) > 0; }, 120'000));

    // Every sign-in is answered: registrations never take the sign-ins' threads.
    std::vector<qint64> times;
    const int good = succeeded(5, [&] { return timed(person->login(QStringLiteral("ana"), kPassword)); }, times);
    EXPECT_EQ(good, 5) << listed(times);

    // A registration refused for the full lane is refused before anything
    // else: asked again and again for the name that is taken, it is told
    // the server is busy at least once (the database would have said the
    // name is taken).
    Swarm taken(server.port(), tls_peer::testCertificate().certPath, 1);
    Job takenName{QStringLiteral("127.0.3.1"), true,
                  load_client::request("POST", "/register",
                                       R"({"username":"ana","name":"Ana","password":"long-password-1","acceptedTerms":true})"),
                  Job::Then::ReadAnswer, true, 0};
    taken.run({takenName}, 1);
    EXPECT_TRUE(test_env::waitUntil([&] { return timesSeen(taken, 503) > 0; }, 120'000));
    taken.release();
    ASSERT_TRUE(taken.settle(60'000));
    for (const Outcome &o : taken.outcomes())
        for (auto it = o.seen.begin(); it != o.seen.end(); ++it)
            EXPECT_TRUE(it.key() == 400 || it.key() == 503) << it.key() << " " << o.body.toStdString();

    flood.release();
    ASSERT_TRUE(flood.settle(60'000));
    for (const Outcome &o : flood.outcomes())
        for (auto it = o.seen.begin(); it != o.seen.end(); ++it)
            EXPECT_TRUE(it.key() == 200 || it.key() == 503) << it.key() << " " << o.body.toStdString();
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
    // Under way: connections have come back after being closed, and stalled
    // TLS requests that made room were told why.
    ASSERT_TRUE(test_env::waitUntil([&] { return attack.connectionsOpened() > 1200 && timesSeen(attack, 503) > 0; },
                                    120'000));

    std::vector<qint64> times;
    const int good = succeeded(14, [&] { return timed(person->refresh()); }, times);
    EXPECT_EQ(good, 14) << listed(times);
    attack.release();
}
