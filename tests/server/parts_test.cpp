// The server's building blocks on their own: the hash pool, the body budget,
// the log, mail delivery, the database's files and the body limits per route.
#include "account_store.h"
#include "body_budget.h"
#include "hash_pool.h"
#include "http.h"
#include "mailer.h"
#include "model_breaker.h"
#include "private_folder.h"
#include "rate_limits.h"
#include "router.h"
#include "server_log.h"
#include "store_workers.h"

#include "core/errors.h"

#include "support/study_server.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPasswordDigestor>

#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <latch>
#include <mutex>
#include <vector>

namespace {

// Gives the lower nine permission bits, so a setuid, setgid or sticky bit does not show. When stat
// fails the result is -1, which equals no real mode, so a missing file fails a comparison instead
// of passing it. Symbolic links are followed.
int modeOf(const QString &path)
{
    struct stat st{};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

} // namespace

// One thread, held by a job that waits on a latch, makes the order of everything queued behind it
// certain. Jobs return the next value of a shared counter, so a result tells both that the job ran
// and in which place.
TEST(HashPool, BoundsItsQueueAsAWholeAndPerClientAndDropsWorkOfClientsThatLeft)
{
    // The client's share counts running and waiting jobs together, while the queue counts waiting
    // ones: below, one job runs and three wait before the pool as a whole refuses.
    server::HashPool pool({/*threads=*/1, /*queue=*/3, /*perClient=*/2});
    const QString a = QStringLiteral("a");
    const QString b = QStringLiteral("b");
    const QString c = QStringLiteral("c");
    const QString d = QStringLiteral("d");
    std::latch release(1);
    // Set by the first job from the pool's thread. Until it is true that job may still be waiting,
    // and would take one of the three queue places the test counts on.
    std::atomic<bool> started{false};
    std::atomic<int> ran{0};
    auto blocker = [&] {
        started = true;
        release.wait();
        return ++ran;
    };
    auto quick = [&] { return ++ran; };
    // A job that ran gives its number; one dropped before its turn still finishes its future, but
    // with nullopt, so the wait here ends in both cases.
    auto valueOf = [](QFuture<std::optional<int>> f) {
        f.waitForFinished();
        return f.result();
    };

    // One running and one waiting for "a": its share is full.
    auto running = pool.run<int>(a, nullptr, blocker);
    ASSERT_TRUE(running);
    ASSERT_TRUE(test_env::waitUntil([&] { return started.load(); }));
    auto second = pool.run<int>(a, nullptr, quick);
    ASSERT_TRUE(second);
    // "a" has one job running and one waiting, which makes its two. The queue has two places left,
    // so the refusal comes from the client's share.
    EXPECT_FALSE(pool.run<int>(a, nullptr, quick)) << "the client's share is full";

    // "b" leaves before its turn; "c" fills the queue; "d" finds nobody
    // with a job to spare.
    auto gone = std::make_shared<std::atomic<bool>>(false);
    // The second argument is the flag by which a client says it has left. It is still false here,
    // so the job is accepted and takes a queue place like the others.
    auto dropped = pool.run<int>(b, gone, quick);
    ASSERT_TRUE(dropped);
    auto third = pool.run<int>(c, nullptr, quick);
    ASSERT_TRUE(third);
    // Waiting now are one job each of "a", "b" and "c", which fills the three places. No client
    // has a second waiting job that could be pushed out for "d".
    EXPECT_FALSE(pool.run<int>(d, nullptr, quick)) << "the queue is full";
    // Set after the job was queued and before the thread is let go, so the pool has to look at the
    // flag when the job's turn comes and not just when it is accepted.
    gone->store(true);

    release.count_down();
    // The counter is traced through the queue: the blocker makes it 1, the second job of "a" 2,
    // the job of "b" is passed over without raising it, and the job of "c" makes it 3.
    EXPECT_EQ(valueOf(*running), 1);
    EXPECT_EQ(valueOf(*second), 2);
    EXPECT_EQ(valueOf(*dropped), std::nullopt);
    EXPECT_EQ(valueOf(*third), 3);
    EXPECT_EQ(ran.load(), 3) << "the dropped work never ran";
    // Room again once the work is done.
    auto later = pool.run<int>(a, nullptr, quick);
    ASSERT_TRUE(later);
    EXPECT_EQ(valueOf(*later), 4);

    // The place is free the moment the caller has its answer: a client that
    // asks again at once is not refused for the job just answered.
    std::latch attached(1);
    // The job waits until the continuation below is attached. If it could finish earlier, the
    // continuation would run later on the test's thread and would not see the pool at the moment
    // of the answer.
    auto answered = pool.run<int>(a, nullptr, [&] {
        attached.wait();
        return ++ran;
    });
    ASSERT_TRUE(answered);
    // Starts at -1, so that a continuation that never ran cannot be taken for a count of zero.
    std::atomic<int> heldWhenAnswered{-1};
    // With Launch::Sync the continuation runs on the thread that finishes the future, as part of
    // finishing it. A pool that freed the place after giving the answer would still hold 1 here.
    QFuture<void> seen = answered->then(QtFuture::Launch::Sync,
                                        [&](const std::optional<int> &) { heldWhenAnswered = pool.held(a); });
    attached.count_down();
    // Waits for the continuation's own future: the job's future can be finished while the
    // continuation has yet to store its value.
    seen.waitForFinished();
    EXPECT_EQ(heldWhenAnswered.load(), 0);
}

// Fills the queue mostly with one client's jobs while the only thread is held, then lets a new
// client in. The recorded order of names shows both who was pushed out and how the clients take
// turns.
TEST(HashPool, ServesClientsInTurnAndANewcomerGetsAPlaceFromTheBusiest)
{
    // The share per client equals the whole queue, so the flood's five jobs are never refused for
    // their number and the queue's size alone decides.
    server::HashPool pool({/*threads=*/1, /*queue=*/6, /*perClient=*/6});
    std::latch release(1);
    std::atomic<bool> started{false};
    std::mutex orderLock;
    std::vector<QString> order;
    // Makes a job that records its name when it runs. The name is captured by copy because the
    // caller's string is a temporary that is gone by then; the lock and the list are captured by
    // reference and must outlive the job.
    auto job = [&](const QString &name) {
        return std::function<int()>([&, name] {
            std::lock_guard lock(orderLock);
            order.push_back(name);
            return 0;
        });
    };
    const QString flood = QStringLiteral("flood");
    const QString other = QStringLiteral("other");
    const QString newcomer = QStringLiteral("newcomer");
    auto first = pool.run<int>(other, nullptr, [&] {
        started = true;
        release.wait();
        return 0;
    });
    ASSERT_TRUE(test_env::waitUntil([&] { return started.load(); }));

    // Five waiting jobs of the flood and one of another client fill the queue.
    std::vector<QFuture<std::optional<int>>> floods;
    // The names run from flood0 to flood4. Each accepted call gives an optional future, which is
    // unwrapped here, so a refusal is not expected at this point.
    for (int i = 0; i < 5; ++i)
        floods.push_back(*pool.run<int>(flood, nullptr, job(QStringLiteral("flood%1").arg(i))));
    auto others = pool.run<int>(other, nullptr, job(QStringLiteral("other")));
    ASSERT_TRUE(others);
    // The newcomer takes the flood's newest place, and comes before the
    // flood's second job.
    auto mine = pool.run<int>(newcomer, nullptr, job(QStringLiteral("newcomer")));
    ASSERT_TRUE(mine);
    release.count_down();
    mine->waitForFinished();
    others->waitForFinished();
    // The job that was pushed out is waited for as well: its future is finished with no value and
    // does not stay pending.
    for (auto &f : floods)
        f.waitForFinished();
    // The last one queued, flood4, is the one given up, so the flood's older jobs keep their
    // places.
    EXPECT_EQ(floods.back().result(), std::nullopt) << "given up for the newcomer";
    std::lock_guard lock(orderLock);
    // One job per client and round: flood0, other, newcomer. After that only the flood has work
    // left, and its remaining three follow in the order they came.
    const std::vector<QString> expected{QStringLiteral("flood0"), QStringLiteral("other"), QStringLiteral("newcomer"),
                                        QStringLiteral("flood1"), QStringLiteral("flood2"), QStringLiteral("flood3")};
    EXPECT_EQ(order, expected);
}

// Jobs marked as suspect are queued first and an unmarked one last, behind a held thread. The
// unmarked one must still run before them.
TEST(HashPool, ClientsThatFailedLatelyWaitForEveryOtherClient)
{
    // Eight places and four per client leave room for the three suspect jobs and the other one, so
    // nothing here is refused or pushed out.
    server::HashPool pool({/*threads=*/1, /*queue=*/8, /*perClient=*/4});
    std::latch release(1);
    std::atomic<bool> started{false};
    std::mutex orderLock;
    std::vector<QString> order;
    auto job = [&](const QString &name) {
        return std::function<int()>([&, name] {
            std::lock_guard lock(orderLock);
            order.push_back(name);
            return 0;
        });
    };
    auto first = pool.run<int>(QStringLiteral("127.0.0.9"), nullptr, [&] {
        started = true;
        release.wait();
        return 0;
    });
    ASSERT_TRUE(test_env::waitUntil([&] { return started.load(); }));
    // The three share one address and carry the suspect mark in their placement. Their futures are
    // not kept, so their end has to be seen in another way below.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(pool.run<int>(QStringLiteral("127.0.0.2"), nullptr,
                                  job(QStringLiteral("suspect%1").arg(i)), {.suspect = true}));
    auto clean = pool.run<int>(QStringLiteral("127.0.0.3"), nullptr, job(QStringLiteral("clean")));
    ASSERT_TRUE(clean);
    release.count_down();
    clean->waitForFinished();
    // Four names are three suspects and one other; the blocking job records none. The jobs write
    // to this test's local variables, so the test must not return before the last has recorded its
    // name.
    ASSERT_TRUE(test_env::waitUntil([&] {
        std::lock_guard lock(orderLock);
        return order.size() == 4;
    }));
    std::lock_guard lock(orderLock);
    EXPECT_EQ(order.front(), QStringLiteral("clean"));
}

// Two pools show two rules: in the first a lane may not take more threads than its share although
// another is idle, and in the second a single thread alternates between the lanes that have work.
TEST(HashPool, ALaneTakesAtMostItsThreadsAndAFreeThreadTakesTheLanesInTurn)
{
    std::latch release(1);
    std::atomic<int> started{0};
    std::mutex orderLock;
    std::vector<QString> order;
    auto job = [&](const QString &name, bool block) {
        // The start is counted before the job blocks, so the test can see how many jobs hold a
        // thread; the name is recorded when the job gets past the latch.
        return std::function<int()>([&, name, block] {
            ++started;
            if (block)
                release.wait();
            std::lock_guard lock(orderLock);
            order.push_back(name);
            return 0;
        });
    };
    // Lane 1 is the first entry in the list of extra lanes given to the pool. A job without a
    // placement goes to the pool's own lane.
    const server::HashPool::Placement lane1{.lane = 1};
    {
        // Two threads; lane 1 may take one of them. A flood on lane 1 from
        // three clients: one job runs, the others wait, and work on the
        // pool's own lane takes the other thread.
        server::HashPool pool({/*threads=*/2, /*queue=*/8, /*perClient=*/4, 0, 0, {{/*threads=*/1, /*queue=*/8}}});
        std::vector<QFuture<std::optional<int>>> flood;
        // Three different clients are used so that the share of four per client plays no part:
        // what keeps two of these jobs waiting is the lane's limit of one thread.
        for (const char *name : {"new a", "new b", "new c"})
            flood.push_back(*pool.run<int>(QString::fromLatin1(name), nullptr, job(QString::fromLatin1(name), true), lane1));
        ASSERT_TRUE(test_env::waitUntil([&] { return started.load() == 1; }));
        auto signIn = pool.run<int>(QStringLiteral("sign-in"), nullptr, job(QStringLiteral("sign-in"), false));
        ASSERT_TRUE(signIn);
        // Polls with a limit instead of waiting on the future. The latch is released after this
        // line, so a sign-in stuck behind the flood would otherwise never end and the test would
        // hang instead of failing.
        ASSERT_TRUE(test_env::waitUntil([&] { return signIn->isFinished(); }, 60'000)) << "it waited for the flood";
        // One job of the flood and the sign-in make two. A third start would mean that lane 1 had
        // taken the second thread once the sign-in left it.
        EXPECT_EQ(started.load(), 2) << "lane 1 took one thread only";
        // A latch at zero stays open, so this single count lets the running job go on and the two
        // waiting ones pass without stopping.
        release.count_down();
        for (auto &f : flood)
            f.waitForFinished();
    }

    // One thread, held; when it is free, it takes the lanes in turn.
    std::latch again(1);
    server::HashPool pool({/*threads=*/1, /*queue=*/8, /*perClient=*/4, 0, 0, {{/*threads=*/1, /*queue=*/8}}});
    // The first pool's jobs have finished by now, so the counter can be used again for the second
    // pool.
    started = 0;
    auto first = pool.run<int>(QStringLiteral("first"), nullptr, [&] {
        ++started;
        again.wait();
        return 0;
    });
    ASSERT_TRUE(test_env::waitUntil([&] { return started.load() == 1; }));
    std::vector<QFuture<std::optional<int>>> waiting;
    // Both jobs of lane 1 are queued before those of the pool's own lane. Served by arrival, the
    // order would be new a, new b, sign-in 1, sign-in 2, which is not what is expected below.
    for (const char *name : {"new a", "new b"})
        waiting.push_back(*pool.run<int>(QString::fromLatin1(name), nullptr, job(QString::fromLatin1(name), false), lane1));
    for (const char *name : {"sign-in 1", "sign-in 2"})
        waiting.push_back(*pool.run<int>(QString::fromLatin1(name), nullptr, job(QString::fromLatin1(name), false)));
    {
        // Removes the names the first pool's jobs left. Nothing of the second pool can have
        // recorded one yet, because its only thread is still held.
        std::lock_guard lock(orderLock);
        order.clear();
    }
    again.count_down();
    for (auto &f : waiting)
        f.waitForFinished();
    std::lock_guard lock(orderLock);
    // The held job belonged to the pool's own lane. After it the thread goes to lane 1, back to
    // the pool's lane, and so on, while each lane keeps its own order.
    const std::vector<QString> expected{QStringLiteral("new a"), QStringLiteral("sign-in 1"), QStringLiteral("new b"),
                                        QStringLiteral("sign-in 2")};
    EXPECT_EQ(order, expected);
}

// A lane with a nice value has its own thread instead of borrowing one, so the two sides are
// checked for not blocking each other, for their priority, and for not doing each other's work.
TEST(HashPool, ALaneWithANiceValueRunsOnThreadsOfItsOwnAtThatValueAndSaysWhenItIsFull)
{
    // One pool thread and one of the lane's own, each held by a job: the
    // other side's work still runs, each job at its thread's nice value.
    server::HashPool pool({/*threads=*/1, /*queue=*/8, /*perClient=*/2, 0, 0,
                           {{/*threads=*/1, /*queue=*/1, /*niceness=*/10}}});
    const server::HashPool::Placement lane1{.lane = 1};
    std::latch releaseLane(1), releasePool(1);
    // Nice values lie between -20 and 19, so -100 means that the job has not run yet.
    std::atomic<int> laneNice{-100}, poolNice{-100};
    // On Linux the nice value belongs to each thread, so the thread's id is passed; the process id
    // would give the main thread's value whichever thread asked.
    const auto nice = [] { return ::getpriority(PRIO_PROCESS, id_t(::gettid())); };
    const int ours = nice(); // the test may run niced itself
    auto held = pool.run<int>(QStringLiteral("new a"), nullptr, std::function<int()>([&] {
                                  laneNice = nice();
                                  releaseLane.wait();
                                  return 0;
                              }), lane1);
    ASSERT_TRUE(held);
    ASSERT_TRUE(test_env::waitUntil([&] { return laneNice.load() != -100; }));
    auto signIn = pool.run<int>(QStringLiteral("sign-in"), nullptr, std::function<int()>([&] {
                                    poolNice = nice();
                                    releasePool.wait();
                                    return 0;
                                }));
    ASSERT_TRUE(signIn);
    ASSERT_TRUE(test_env::waitUntil([&] { return poolNice.load() != -100; })) << "the lane's job held the pool's thread";
    // The lane's 10 is added to the value the test started with, and the system stops at 19: from
    // 0 it gives 10, from 12 it gives 19 and not 22.
    EXPECT_EQ(laneNice.load(), std::min(19, ours + 10));
    EXPECT_EQ(poolNice.load(), ours);

    // The lane's queue (one place) fills; then a newcomer is refused, asked
    // first or not, and the pool's own lane still has room.
    std::atomic<bool> waitedRan{false};
    auto waited = pool.run<int>(QStringLiteral("new b"), nullptr, std::function<int()>([&] {
                                    waitedRan = true;
                                    return 0;
                                }), lane1);
    ASSERT_TRUE(waited);
    // Filled in by wouldRefuse through the pointer in the placement. The same variable is used for
    // both questions below, so each answer replaces the one before.
    server::HashPool::Refusal why{};
    server::HashPool::Placement asked = lane1;
    asked.refusal = &why;
    // Asking queues nothing. The real attempt two lines below has to come to the same answer.
    EXPECT_TRUE(pool.wouldRefuse(QStringLiteral("new c"), asked));
    EXPECT_EQ(why, server::HashPool::Refusal::QueueFull);
    EXPECT_FALSE(pool.run<int>(QStringLiteral("new c"), nullptr, std::function<int()>([] { return 0; }), lane1));
    EXPECT_FALSE(pool.wouldRefuse(QStringLiteral("sign-in 2"), {}));
    // A client at its share is refused on any lane.
    EXPECT_TRUE(pool.wouldRefuse(QStringLiteral("new a"), {.perClient = 1, .refusal = &why, .lane = 1}));
    EXPECT_EQ(why, server::HashPool::Refusal::ClientFull);

    // The pool's thread, free again, leaves the lane's waiting job to the
    // lane's own thread.
    releasePool.count_down();
    signIn->waitForFinished();
    // This job can run only on the pool's thread. Once it is done, that thread has been free while
    // the lane's job waited, which gives the check on waitedRan something to prove.
    auto next = pool.run<int>(QStringLiteral("sign-in 3"), nullptr, std::function<int()>([] { return 3; }));
    ASSERT_TRUE(next);
    next->waitForFinished();
    EXPECT_EQ(next->result(), 3);
    EXPECT_FALSE(waitedRan.load()) << "the pool's thread took the lane's work";
    releaseLane.count_down();
    waited->waitForFinished();
    EXPECT_TRUE(waitedRan.load());
    // The lane's one queue place became free when its waiting job ran, so the client refused
    // earlier would now be taken.
    EXPECT_FALSE(pool.wouldRefuse(QStringLiteral("new c"), lane1));
}

// Follows the bytes held through takes, refusals, a move and releases. Both limits are inclusive:
// exactly 10 for a user and exactly 25 in all are accepted.
TEST(BodyBudget, CountsEachUsersBodiesAndEveryonesUntilTheyAreDone)
{
    server::BodyBudget budget({/*perUser=*/10, /*total=*/25});
    using Refusal = server::BodyBudget::Refusal;
    auto take = [&](const char *user, qint64 bytes) { return budget.take(QString::fromLatin1(user), bytes); };
    // Unwraps a successful take. After a refusal it records the failure and gives back an empty
    // hold, so the rest of the test can go on without reading the wrong alternative.
    auto hold = [](std::variant<server::BodyBudget::Hold, Refusal> taken) {
        EXPECT_TRUE(std::holds_alternative<server::BodyBudget::Hold>(taken));
        return std::holds_alternative<server::BodyBudget::Hold>(taken) ? std::move(std::get<0>(taken))
                                                                        : server::BodyBudget::Hold();
    };
    server::BodyBudget::Hold a1 = hold(take("ana", 6));
    // 6 + 5 = 11 is over the user's 10. The refused bytes are not counted, which is why the next
    // take of 4 still fits.
    EXPECT_EQ(std::get<Refusal>(take("ana", 5)), Refusal::UserFull);
    server::BodyBudget::Hold a2 = hold(take("ana", 4));
    server::BodyBudget::Hold b = hold(take("bea", 10));
    // Ana and Bea hold 10 each. Another 6 would fit in Cris's own 10 but would make 26, so the
    // refusal names the server and not the user; 5 makes exactly 25.
    EXPECT_EQ(std::get<Refusal>(take("cris", 6)), Refusal::ServerFull) << "25 in all";
    server::BodyBudget::Hold c = hold(take("cris", 5));
    EXPECT_EQ(budget.held(), 25);
    // A hold moved on still counts once; given back, its bytes are free again.
    server::BodyBudget::Hold moved = std::move(a1);
    EXPECT_EQ(budget.heldBy(QStringLiteral("ana")), 10);
    // Gives back the 6 bytes first taken as a1, which leaves the 4 of a2.
    moved.release();
    EXPECT_EQ(budget.heldBy(QStringLiteral("ana")), 4);
    { server::BodyBudget::Hold gone = std::move(b); }
    // Bea's 10 went when the scope around the moved hold ended: 4 of Ana and 5 of Cris remain.
    EXPECT_EQ(budget.held(), 9);
    // The returned hold is a temporary, destroyed at the end of this statement.
    hold(take("cris", 5));
    EXPECT_EQ(budget.held(), 9) << "a hold not kept gives its bytes back at once";
}

// Drives the breaker with times made up by the test, so the cooling period is checked to the
// millisecond without any waiting.
TEST(ModelBreaker, OpensAfterFailuresInARowThenLetsOneProbeThroughAtATime)
{
    using server::ModelBreaker;
    using Pass = ModelBreaker::Pass;
    using Outcome = ModelBreaker::Outcome;
    const auto t = [](int ms) { return ModelBreaker::Clock::time_point(std::chrono::milliseconds(ms)); };
    // Three failures in a row open it, and it then cools for 1000 ms.
    ModelBreaker breaker({3, std::chrono::milliseconds(1000)});

    // An answer between failures starts the count again; so does nothing a
    // cancelled call did.
    for (Outcome outcome : {Outcome::Failed, Outcome::Failed, Outcome::Answered, Outcome::Failed, Outcome::Failed,
                            Outcome::Cancelled})
        breaker.report(breaker.admit(t(0)), outcome, t(0));
    // The failures in a row went 1, 2, back to 0 with the answer, then 1, 2, and stayed at 2
    // through the cancelled call, so the breaker is one failure short of opening.
    EXPECT_FALSE(breaker.open());
    EXPECT_EQ(breaker.admit(t(0)), Pass::Call);
    // The third failure in a row opens the breaker at 10 ms, so the first probe is due at 1010 and
    // not at 1000.
    breaker.report(Pass::Call, Outcome::Failed, t(10));
    EXPECT_TRUE(breaker.open());

    EXPECT_EQ(breaker.admit(t(500)), Pass::Skip) << "cooling";
    EXPECT_EQ(breaker.admit(t(1010)), Pass::Probe);
    EXPECT_EQ(breaker.admit(t(1020)), Pass::Skip) << "one probe at a time";
    // Cooling starts again from the time of this report: 1500 + 1000 = 2500, so 2400 is still too
    // early.
    breaker.report(Pass::Probe, Outcome::Failed, t(1500));
    EXPECT_EQ(breaker.admit(t(2400)), Pass::Skip) << "a failed probe cools again";
    EXPECT_EQ(breaker.admit(t(2500)), Pass::Probe);
    breaker.report(Pass::Probe, Outcome::Cancelled, t(2500));
    EXPECT_EQ(breaker.admit(t(2501)), Pass::Probe) << "a cancelled probe leaves the place to another";
    // One answered probe is enough to close the breaker, and the next caller gets an ordinary
    // call.
    breaker.report(Pass::Probe, Outcome::Answered, t(2600));
    EXPECT_FALSE(breaker.open());
    EXPECT_EQ(breaker.admit(t(2601)), Pass::Call);
}

TEST(Passwords, HashesAreStandardPbkdf2)
{
    // RFC 7914's PBKDF2-HMAC-SHA256 example ("passwd", "salt", one
    // iteration), first 32 bytes, in the stored form.
    const QString rfc = QStringLiteral("pbkdf2-sha256$1$%1$%2")
                            .arg(QString::fromLatin1(QByteArray("salt").toBase64()),
                                 QString::fromLatin1(QByteArray::fromHex("55ac046e56e3089fec1691c22544b605"
                                                                         "f94185216dde0465e68b9d57c20dacbc")
                                                         .toBase64()));
    // The stored form has four fields parted by dollar signs: scheme, iterations, salt and key,
    // the last two in Base64. The iteration count is read from the text, so hashes made with
    // different counts can be checked alike.
    EXPECT_TRUE(passwords::verify(QStringLiteral("passwd"), rfc));
    EXPECT_FALSE(passwords::verify(QStringLiteral("passwd!"), rfc));

    // A hash stored before by another implementation still verifies.
    const QByteArray salt = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    // Qt's own derivation serves as the independent side of the comparison.
    const QByteArray key =
        QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, "long-password-1", salt, 1000, 32);
    const QString stored = QStringLiteral("pbkdf2-sha256$1000$%1$%2")
                               .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(key.toBase64()));
    EXPECT_TRUE(passwords::verify(QStringLiteral("long-password-1"), stored));
    // A round trip with letters outside ASCII: hash and verify must turn the text into the same
    // bytes.
    EXPECT_TRUE(passwords::verify(QStringLiteral("ñandú-contraseña"),
                                  passwords::hash(QStringLiteral("ñandú-contraseña"), 1000)));

    // The same keys as another implementation, on both sides of the key
    // length that HMAC hashes first (64 bytes) and for a few counts.
    const struct {
        QString password;
        int iterations;
    } cases[] = {
        {QString(), 1},
        {QStringLiteral("x"), 2},
        {QString(64, QLatin1Char('k')), 3},
        {QString(65, QLatin1Char('k')), 3},
        {QString(40, QChar(0x00F1)), 1000}, // 80 bytes of UTF-8
        {QStringLiteral("long-password-1"), 4096},
    };
    for (const auto &c : cases) {
        // The password goes in as UTF-8, so it is the number of bytes and not of characters that
        // decides the branch: 40 letters of two bytes each are 80.
        const QByteArray other =
            QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, c.password.toUtf8(), salt, c.iterations, 32);
        const QString form = QStringLiteral("pbkdf2-sha256$%1$%2$%3")
                                 .arg(c.iterations)
                                 .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(other.toBase64()));
        EXPECT_TRUE(passwords::verify(c.password, form)) << c.password.size() << " " << c.iterations;
        // For the password of 64 characters the added one also crosses the boundary to 65 bytes.
        EXPECT_FALSE(passwords::verify(c.password + QLatin1Char('!'), form)) << c.password.size();
    }
}

TEST(ClientLimits, KeysGroupAnIpv6NetworkAndTheTwoFormsOfAnIpv4Address)
{
    using server::clientKey;
    EXPECT_EQ(clientKey(QStringLiteral("1.2.3.4")), clientKey(QStringLiteral("::ffff:1.2.3.4")));
    EXPECT_FALSE(clientKey(QStringLiteral("1.2.3.4")) == clientKey(QStringLiteral("1.2.3.5")));
    // Both addresses share the first four groups, 64 bits, and differ only after them. The pair on
    // the next line differs in the fourth group and must stay apart.
    EXPECT_EQ(clientKey(QStringLiteral("2001:db8:1:2::1")), clientKey(QStringLiteral("2001:db8:1:2:ffff::9")));
    EXPECT_FALSE(clientKey(QStringLiteral("2001:db8:1:2::1")) == clientKey(QStringLiteral("2001:db8:1:3::1")));
    EXPECT_FALSE(clientKey(QStringLiteral("")) == clientKey(QStringLiteral("0.0.0.0")));
}

// The limits take their tables' memory when they are made. Heap use is measured before, after and
// under load, to show that a stream of new addresses pushes old ones out instead of adding memory.
TEST(ClientLimits, AHundredThousandAddressesStayWithinTheMemoryTakenAtStart)
{
    // The bytes glibc's allocator has handed out and not had back, for the whole process. Only
    // differences from this value mean anything.
    const std::size_t heapBefore = ::mallinfo2().uordblks;
    server::ClientLimits::Options options;
    options.perAccountAndClient = {5, 1'000'000, 900'000'000, 3'600'000'000};
    options.perClient = {20, 1'000'000, 900'000'000, 3'600'000'000};
    server::ClientLimits limits(options);
    const std::size_t bound = limits.memoryBytes();
    const std::size_t heapMade = ::mallinfo2().uordblks;
    // memoryBytes must cover what making the object really took from the heap, or the bound
    // checked later would be worth little.
    EXPECT_LE(heapMade - heapBefore, bound);
    EXPECT_LT(bound, std::size_t(12) << 20) << "the bound itself is modest";

    // 100,000 addresses, each failing a sign-in and registering, half of
    // them IPv6 addresses of distinct networks.
    const qint64 now = 1'800'000'000'000'000;
    // The even numbers become IPv4 addresses made of the number's bytes. The odd ones go into the
    // third and fourth groups of an IPv6 address, so each falls in a network, and so a key, of its
    // own.
    for (int i = 0; i < 100'000; ++i) {
        const QString address = i % 2 == 0 ? QStringLiteral("10.%1.%2.%3").arg(i >> 16).arg((i >> 8) & 255).arg(i & 255)
                                            : QStringLiteral("2001:db8:%1:%2::1").arg(i >> 16, 0, 16).arg(i & 0xffff, 0, 16);
        // The names repeat every seven addresses. The pairs of name and address are still
        // distinct, so the table of pairs is flooded too.
        limits.signInFailed(QStringLiteral("user%1").arg(i % 7), address, now);
        EXPECT_EQ(limits.takeRegistration(address, now), 0);
    }
    EXPECT_EQ(limits.memoryBytes(), bound);
    EXPECT_LE(::mallinfo2().uordblks - heapBefore, bound) << "nothing grew past what was taken at start";

    // The most recent addresses are remembered (the last IPv4 one, number
    // 99,998, has one failure: 19 more make it wait), the oldest forgotten.
    for (int i = 1; i < options.perClient.allowed; ++i) {
        limits.signInFailed(QStringLiteral("x"), QStringLiteral("10.1.134.158"), now);
        limits.signInFailed(QStringLiteral("x"), QStringLiteral("10.0.0.0"), now);
    }
    // The name "y" has not failed anywhere, so this wait can come only from the address's own
    // count.
    EXPECT_GT(limits.signInWait(QStringLiteral("y"), QStringLiteral("10.1.134.158"), now), 0);
    EXPECT_EQ(limits.signInWait(QStringLiteral("y"), QStringLiteral("10.0.0.0"), now), 0);
}

// Each entry stores its own number as its failures, so a key that led to another key's entry would
// show up as a wrong number.
TEST(BoundedTable, PushesOutTheLeastRecentlyUsedKey)
{
    server::BoundedTable<server::Backoff> table(3);
    auto key = [](int i) { return server::clientKey(QStringLiteral("10.0.0.%1").arg(i)); };
    // Asking for an unknown key with get makes its entry, and the three fill the table.
    for (int i = 1; i <= 3; ++i)
        table.get(key(i)).failures = i;
    // A lookup counts as use. Without this line key 1 would be the oldest and would be pushed out
    // in place of 2.
    ASSERT_NE(table.find(key(1)), nullptr); // 1 is now the most recent
    table.get(key(4)).failures = 4;         // pushes out 2
    EXPECT_EQ(table.size(), 3);
    EXPECT_EQ(table.find(key(2)), nullptr);
    for (int i : {1, 3, 4}) {
        ASSERT_NE(table.find(key(i)), nullptr) << i;
        EXPECT_EQ(table.find(key(i))->failures, i);
    }
    // Many keys coming and going leave every remembered one reachable.
    for (int i = 5; i < 5000; ++i)
        table.get(key(i)).failures = i;
    // With room for three, the last three keys are the ones that must remain after thousands of
    // replacements.
    for (int i = 4997; i < 5000; ++i) {
        ASSERT_NE(table.find(key(i)), nullptr) << i;
        EXPECT_EQ(table.find(key(i))->failures, i);
    }
}

// A log line is plain text, so whatever a client sends must not be able to start a new line or
// change how a line is displayed. The cases give the exact escaped text.
TEST(ServerLog, LinesCarryTimeAndClientAndEscapeWhatCouldForgeALine)
{
    // The time is in microseconds; the printed form keeps three decimals of a second.
    const qint64 at = 1'900'000'000'123'000; // 2030-03-17T17:46:40.123Z
    EXPECT_EQ(server_log::format(at, QStringLiteral("127.0.0.2"), QStringLiteral("GET /me 200")),
              QStringLiteral("2030-03-17T17:46:40.123Z 127.0.0.2 GET /me 200"));
    // A line that belongs to no client has a dash in the client's place, so the columns stay the
    // same.
    EXPECT_EQ(server_log::format(at, {}, QStringLiteral("listening")), QStringLiteral("2030-03-17T17:46:40.123Z - listening"));
    // Control characters become a two-digit code, and line separators and direction marks a code
    // in braces. A backslash is doubled, so a typed \x0A cannot be mistaken for an escaped line
    // break. Ordinary letters of other scripts pass unchanged.
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {QStringLiteral("a\nb\r\tc"), QStringLiteral("a\\x0Ab\\x0D\\x09c")},
        {QString(QChar(0)) + QStringLiteral("\x7f"), QStringLiteral("\\x00\\x7F")},
        {QStringLiteral("a\\x0A"), QStringLiteral("a\\\\x0A")},
        {QStringLiteral("user \u202Efdp.exe \u2066x\u2069 \u2028"), QStringLiteral("user \\u{202E}fdp.exe \\u{2066}x\\u{2069} \\u{2028}")},
        {QStringLiteral("Ñandú سارة"), QStringLiteral("Ñandú سارة")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(server_log::escape(c.in), c.out);
}

// One mail goes both ways, to the outbox folder and to a command's input, and both copies must
// hold the same bytes.
TEST(Mailer, DeliversEachMailAsAPrivateFileAndToTheCommand)
{
    const QString dir = test_env::freshDir(QStringLiteral("mailer"));
    const QString outbox = dir + QStringLiteral("/outbox");
    const QString piped = dir + QStringLiteral("/piped.eml");
    QStringList log;
    // Under this mask a folder and a file made with the usual modes would get 0755 and 0644. The
    // 0700 and 0600 expected below must therefore be set by the mailer itself.
    const mode_t old = ::umask(022);
    // tee copies its input to the given file, which lets the test read what the command was sent.
    server::Mailer mailer({outbox, QStringLiteral("tee \"%1\"").arg(piped)},
                          [&](const QString &client, const QString &line) { log << client + ' ' + line; });
    EXPECT_TRUE(mailer.available());
    mailer.send(QStringLiteral("127.0.0.2"), QStringLiteral("ana@example.com"), QStringLiteral("Recupera tu contraseña"),
                QStringLiteral("Tu código es 7K2M-AAAA-BBBB."));
    ::umask(old);

    EXPECT_EQ(modeOf(outbox), 0700);
    // Written on another thread; the log line follows the file's rename.
    ASSERT_TRUE(test_env::waitUntil([&] { return !log.filter(QStringLiteral("mail written to the outbox")).isEmpty(); }));
    const QStringList files = QDir(outbox).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(modeOf(outbox + QLatin1Char('/') + files[0]), 0600);
    QFile file(outbox + QLatin1Char('/') + files[0]);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray mail = file.readAll();
    // The subject has letters outside ASCII, so it is sent as a Base64 encoded word marked UTF-8,
    // as mail headers require. Header lines end in CR LF.
    EXPECT_TRUE(mail.startsWith("To: ana@example.com\r\nSubject: =?UTF-8?B?" + QByteArray("Recupera tu contraseña").toBase64()
                                + "?=\r\n"))
        << mail.toStdString();
    EXPECT_TRUE(mail.endsWith("\r\n\r\nTu código es 7K2M-AAAA-BBBB.\r\n"));

    // The command runs on its own time and its file can be read half written, so the test polls
    // until the whole content equals the outbox copy.
    ASSERT_TRUE(test_env::waitUntil([&] {
        QFile f(piped);
        return f.open(QIODevice::ReadOnly) && f.readAll() == mail;
    }));
    // The mail carries a recovery code, and nothing the mailer logs may contain it.
    for (const QString &line : log)
        EXPECT_FALSE(line.contains(QStringLiteral("7K2M"))) << line.toStdString();

    // With neither a folder nor a command there is no way to deliver, and the mailer says so.
    EXPECT_FALSE(server::Mailer({}, {}).available());
}

TEST(AccountStoreFiles, TheDatabaseIsTheServersUsersAlone)
{
    // The data folder does not exist yet, so its mode is the one the store gives it.
    const QString dir = test_env::freshDir(QStringLiteral("store-files")) + QStringLiteral("/data");
    const mode_t old = ::umask(022);
    AccountStore store(dir + QStringLiteral("/accounts.sqlite"));
    StoredUser user;
    user.id = user.username = user.name = user.passwordHash = user.role = user.status = QStringLiteral("ana");
    // The write makes SQLite create its -wal and -shm files. They are checked while the store is
    // open, since SQLite normally removes them when the last connection closes.
    ASSERT_TRUE(store.insertUser(user));
    ::umask(old);
    EXPECT_EQ(modeOf(dir), 0700);
    for (const char *suffix : {"", "-wal", "-shm"})
        EXPECT_EQ(modeOf(dir + QStringLiteral("/accounts.sqlite") + QLatin1String(suffix)), 0600) << suffix;
}

TEST(PrivateFolder, AFolderOthersCanWriteIsRefusedAndLeftAsItWas)
{
    const QString root = test_env::freshDir(QStringLiteral("private-folder"));
    // Write permission for the group or for others is what leads to a refusal; being readable by
    // others is accepted. 0703 refuses through the others' write bit alone, and the sticky bit of
    // 01777 does not excuse a shared folder.
    const struct {
        const char *name;
        int mode;
        bool refused;
    } cases[] = {
        {"shared", 01777, true}, {"group", 0770, true}, {"others", 0703, true}, {"readable", 0755, false}, {"own", 0700, false},
    };
    for (const auto &c : cases) {
        const QString folder = root + QLatin1Char('/') + QLatin1String(c.name);
        ASSERT_TRUE(QDir().mkpath(folder));
        // The mode is set explicitly because the one given by mkpath depends on the process's
        // umask.
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), mode_t(c.mode)), 0);
        if (c.refused) {
            try {
                server::ensurePrivateFolder(folder);
                ADD_FAILURE() << c.name << " was taken";
            } catch (const IoError &e) {
                EXPECT_TRUE(e.message().contains(QStringLiteral("can be written by other users"))) << e.what();
                // The message shows the mode as four octal digits, filled with zeros: 0770 stays
                // "0770" and 01777 becomes "1777".
                EXPECT_TRUE(e.message().contains(QStringLiteral("mode %1").arg(c.mode, 4, 8, QLatin1Char('0'))))
                    << e.what();
            }
        } else {
            EXPECT_NO_THROW(server::ensurePrivateFolder(folder)) << c.name;
        }
        // Holds for refused and accepted folders alike: the function does not repair a folder that
        // already exists.
        EXPECT_EQ(modeOf(folder), c.mode & 0777) << c.name << " is left as it was";
    }
    // modeOf leaves out the bits above 0777, so the sticky bit needs a stat of its own.
    struct stat st{};
    ASSERT_EQ(::stat(QFile::encodeName(root + QStringLiteral("/shared")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 01777u) << "the sticky bit too";

    // A missing folder is made, with its parents, for the server's user alone.
    const mode_t old = ::umask(0);
    // With a mask of 0 the process takes no permission away, so the 0700 found below comes from
    // the function.
    server::ensurePrivateFolder(root + QStringLiteral("/new/data"));
    ::umask(old);
    EXPECT_EQ(modeOf(root + QStringLiteral("/new/data")), 0700);
}

// Joins the real parser to the router's limits, to show that the size is judged from the headers
// alone.
TEST(BodyLimits, EachRouteTakesTheBodyItNeeds)
{
    server::StoreWorkers store(
        StoreSettings{test_env::freshDir(QStringLiteral("body-limits")) + QStringLiteral("/accounts.sqlite")});
    server::Router router(store);
    auto nothing = [](server::Context) -> QCoro::Task<http::Response> { co_return server::ok(); };
    // Given without a size, this route takes the router's default limit, which the checks below
    // place at 16 KiB.
    router.add("POST", QStringLiteral("/login"), server::Access::Public, nothing);
    router.add("POST", QStringLiteral("/study/page"), server::Access::Approved, nothing, 8 * 1024 * 1024);

    auto parse = [&](const QByteArray &path, qsizetype length) {
        // The parser asks this callback for the limit once it knows the method and path, which is
        // what lets a single route accept more than the rest.
        http::RequestParser parser({}, [&](const QByteArray &method, const QStringList &segments) {
            return router.bodyLimit(method, segments);
        });
        // Sends the headers and not one byte of body. A failure can then come only from the
        // announced length; 0 stands for a request that has not failed.
        parser.feed("POST " + path + " HTTP/1.1\r\nHost: h\r\nContent-Length: " + QByteArray::number(length) + "\r\n\r\n");
        return parser.state() == http::RequestParser::State::Failed ? parser.failureStatus() : 0;
    };
    EXPECT_EQ(parse("/login", 16 * 1024), 0);
    EXPECT_EQ(parse("/login", 16 * 1024 + 1), 413) << "refused before the body is read";
    // A path without a route gets the default limit, so an unknown address is no way to send a
    // large body.
    EXPECT_EQ(parse("/nowhere", 16 * 1024 + 1), 413);
    EXPECT_EQ(parse("/study/page", 4 * 1024 * 1024), 0);
    EXPECT_EQ(parse("/study/page", 8 * 1024 * 1024 + 1), 413);
}
