// The server's building blocks on their own: the hash pool, the log, mail
// delivery, the database's files and the body limits per route.
#include "account_store.h"
#include "hash_pool.h"
#include "http.h"
#include "mailer.h"
#include "router.h"
#include "server_log.h"

#include "support/study_server.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <latch>

namespace {

int modeOf(const QString &path)
{
    struct stat st{};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

} // namespace

TEST(HashPool, BoundsItsQueueAsAWholeAndPerClientAndDropsWorkOfClientsThatLeft)
{
    server::HashPool pool({/*threads=*/1, /*queue=*/3, /*perClient=*/2});
    std::latch release(1);
    std::atomic<bool> started{false};
    std::atomic<int> ran{0};
    auto blocker = [&] {
        started = true;
        release.wait();
        return ++ran;
    };
    auto quick = [&] { return ++ran; };
    auto valueOf = [](QFuture<std::optional<int>> f) {
        f.waitForFinished();
        return f.result();
    };

    // One running and one waiting for "a": its share is full.
    auto running = pool.run<int>(QStringLiteral("a"), nullptr, blocker);
    ASSERT_TRUE(running);
    ASSERT_TRUE(test_env::waitUntil([&] { return started.load(); }));
    auto second = pool.run<int>(QStringLiteral("a"), nullptr, quick);
    ASSERT_TRUE(second);
    EXPECT_FALSE(pool.run<int>(QStringLiteral("a"), nullptr, quick)) << "the client's share is full";

    // "b" leaves before its turn; "c" fills the queue.
    auto gone = std::make_shared<std::atomic<bool>>(false);
    auto dropped = pool.run<int>(QStringLiteral("b"), gone, quick);
    ASSERT_TRUE(dropped);
    auto third = pool.run<int>(QStringLiteral("c"), nullptr, quick);
    ASSERT_TRUE(third);
    EXPECT_FALSE(pool.run<int>(QStringLiteral("d"), nullptr, quick)) << "the queue is full";
    gone->store(true);

    release.count_down();
    EXPECT_EQ(valueOf(*running), 1);
    EXPECT_EQ(valueOf(*second), 2);
    EXPECT_EQ(valueOf(*dropped), std::nullopt);
    EXPECT_EQ(valueOf(*third), 3);
    EXPECT_EQ(ran.load(), 3) << "the dropped work never ran";
    // Room again once the work is done.
    auto later = pool.run<int>(QStringLiteral("a"), nullptr, quick);
    ASSERT_TRUE(later);
    EXPECT_EQ(valueOf(*later), 4);
}

TEST(ServerLog, LinesCarryTimeAndClientAndEscapeWhatCouldForgeALine)
{
    const qint64 at = 1'900'000'000'123'000; // 2030-03-17T17:46:40.123Z
    EXPECT_EQ(server_log::format(at, QStringLiteral("127.0.0.2"), QStringLiteral("GET /me 200")),
              QStringLiteral("2030-03-17T17:46:40.123Z 127.0.0.2 GET /me 200"));
    EXPECT_EQ(server_log::format(at, {}, QStringLiteral("listening")), QStringLiteral("2030-03-17T17:46:40.123Z - listening"));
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

TEST(Mailer, DeliversEachMailAsAPrivateFileAndToTheCommand)
{
    const QString dir = test_env::freshDir(QStringLiteral("mailer"));
    const QString outbox = dir + QStringLiteral("/outbox");
    const QString piped = dir + QStringLiteral("/piped.eml");
    QStringList log;
    const mode_t old = ::umask(022);
    server::Mailer mailer({outbox, QStringLiteral("tee \"%1\"").arg(piped)},
                          [&](const QString &client, const QString &line) { log << client + ' ' + line; });
    EXPECT_TRUE(mailer.available());
    mailer.send(QStringLiteral("127.0.0.2"), QStringLiteral("ana@example.com"), QStringLiteral("Recupera tu contraseña"),
                QStringLiteral("Tu código es 7K2M-AAAA-BBBB."));
    ::umask(old);

    EXPECT_EQ(modeOf(outbox), 0700);
    const QStringList files = QDir(outbox).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(modeOf(outbox + QLatin1Char('/') + files[0]), 0600);
    QFile file(outbox + QLatin1Char('/') + files[0]);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray mail = file.readAll();
    EXPECT_TRUE(mail.startsWith("To: ana@example.com\r\nSubject: =?UTF-8?B?" + QByteArray("Recupera tu contraseña").toBase64()
                                + "?=\r\n"))
        << mail.toStdString();
    EXPECT_TRUE(mail.endsWith("\r\n\r\nTu código es 7K2M-AAAA-BBBB.\r\n"));

    ASSERT_TRUE(test_env::waitUntil([&] {
        QFile f(piped);
        return f.open(QIODevice::ReadOnly) && f.readAll() == mail;
    }));
    for (const QString &line : log)
        EXPECT_FALSE(line.contains(QStringLiteral("7K2M"))) << line.toStdString();

    EXPECT_FALSE(server::Mailer({}, {}).available());
}

TEST(AccountStoreFiles, TheDatabaseIsTheServersUsersAlone)
{
    const QString dir = test_env::freshDir(QStringLiteral("store-files")) + QStringLiteral("/data");
    const mode_t old = ::umask(022);
    AccountStore store(dir + QStringLiteral("/accounts.sqlite"));
    StoredUser user;
    user.id = user.username = user.name = user.passwordHash = user.role = user.status = QStringLiteral("ana");
    ASSERT_TRUE(store.insertUser(user));
    ::umask(old);
    EXPECT_EQ(modeOf(dir), 0700);
    for (const char *suffix : {"", "-wal", "-shm"})
        EXPECT_EQ(modeOf(dir + QStringLiteral("/accounts.sqlite") + QLatin1String(suffix)), 0600) << suffix;
}

TEST(BodyLimits, EachRouteTakesTheBodyItNeeds)
{
    AccountStore store(test_env::freshDir(QStringLiteral("body-limits")) + QStringLiteral("/accounts.sqlite"));
    server::Router router(store);
    auto nothing = [](server::Context) -> QCoro::Task<http::Response> { co_return server::ok(); };
    router.add("POST", QStringLiteral("/login"), server::Access::Public, nothing);
    router.add("POST", QStringLiteral("/study/page"), server::Access::Approved, nothing, 8 * 1024 * 1024);

    auto parse = [&](const QByteArray &path, qsizetype length) {
        http::RequestParser parser({}, [&](const QByteArray &method, const QStringList &segments) {
            return router.bodyLimit(method, segments);
        });
        parser.feed("POST " + path + " HTTP/1.1\r\nHost: h\r\nContent-Length: " + QByteArray::number(length) + "\r\n\r\n");
        return parser.state() == http::RequestParser::State::Failed ? parser.failureStatus() : 0;
    };
    EXPECT_EQ(parse("/login", 16 * 1024), 0);
    EXPECT_EQ(parse("/login", 16 * 1024 + 1), 413) << "refused before the body is read";
    EXPECT_EQ(parse("/nowhere", 16 * 1024 + 1), 413);
    EXPECT_EQ(parse("/study/page", 4 * 1024 * 1024), 0);
    EXPECT_EQ(parse("/study/page", 8 * 1024 * 1024 + 1), 413);
}
