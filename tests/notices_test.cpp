// Server notices: the model's reading rules, the notice centre against
// velora-server serving a notices file (and a scripted peer for the replies
// the server never sends), the check's dialogs and the notices screen.
#include "account_screens_fixture.h"
#include "support/tls_peer.h"

#include "app_language.h"
#include "core/files.h"
#include "notices.h"
#include "screens/home/notices_screen.h"
#include "screens/home/shell_parts.h"
#include "ui/components/app_card.h"
#include "ui/components/app_button.h"
#include "ui/components/app_dialog.h"
#include "url_launcher.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QThread>

namespace {

// One row of the reading table. created and hasLink are what the notice should hold after reading,
// not what the JSON says, and they are not looked at when valid is false.
struct NoticeCase {
    const char *json;
    bool valid;
    qint64 created;
    bool hasLink;
};

} // namespace

TEST(NoticeModel, ReadsOnlyWellFormedNoticesAndSafeLinks)
{
    const NoticeCase cases[] = {
        {R"({"id":"a","title":"","body":""})", true, 0, false},
        {R"({"id":"a","title":"T"})", false, 0, false},
        {R"({"id":1,"title":"T","body":"B"})", false, 0, false},
        {R"(["id"])", false, 0, false},
        {R"({"id":"a","title":"T","body":"B","created":1700000000000})", true, 1700000000000, false},
        {R"({"id":"a","title":"T","body":"B","created":1.7e12})", true, 0, false},
        {R"({"id":"a","title":"T","body":"B","created":"1"})", true, 0, false},
        {R"({"id":"a","title":"T","body":"B","linkUrl":"https://x.test/a"})", true, 0, true},
        {R"({"id":"a","title":"T","body":"B","linkUrl":"http://x.test/a"})", true, 0, false},
        {R"({"id":"a","title":"T","body":"B","linkUrl":"HTTPS://x.test/a"})", true, 0, false},
        {R"({"id":"a","title":"T","body":"B","linkUrl":"javascript:alert(1);"})", true, 0, false},
    };
    for (const NoticeCase &c : cases) {
        SCOPED_TRACE(c.json);
        const std::optional<Notice> n = Notice::fromJson(json::parse(c.json));
        // A mismatch ends the test here, so the continue below is reached only by rows that expect
        // no notice.
        ASSERT_EQ(n.has_value(), c.valid);
        if (!n)
            continue;
        EXPECT_EQ(n->created, c.created);
        EXPECT_EQ(n->linkUrl.has_value(), c.hasLink);
        // Written and read again, the notice is the same.
        EXPECT_EQ(Notice::fromJson(json::Value(n->toJson())), n);
    }
    const Notice n = *Notice::fromJson(json::parse(R"({"id":"a","title":"Hola","body":"Cuerpo","titleEn":"Hi",
        "bodyEn":"","linkLabel":""})"));
    EXPECT_EQ(n.localTitle(QStringLiteral("en")), QStringLiteral("Hi"));
    EXPECT_EQ(n.localTitle(QStringLiteral("es")), QStringLiteral("Hola"));
    EXPECT_EQ(n.localBody(QStringLiteral("en")), QStringLiteral("Cuerpo")); // empty English counts as none
    // An empty label reads as no label, the same rule as for an empty English body.
    EXPECT_FALSE(n.linkLabel.has_value());
    // Missing fields are written as null and not left out, and bodyEn, read as "", comes out as
    // null. The text is compared whole, so key order counts too.
    EXPECT_EQ(json::write(n.toJson()),
              R"({"id":"a","created":0,"title":"Hola","body":"Cuerpo","titleEn":"Hi","bodyEn":null,"linkUrl":null,"linkLabel":null})");

    const auto offer = [](const char *text) {
        const json::Value v = json::parse(text);
        return notices::_update(&v);
    };
    EXPECT_EQ(offer(R"({"version":"1.0","url":"https://x.test/d"})"), (UpdateOffer{"1.0", "https://x.test/d"}));
    // An empty version still makes an offer, but a version that is a number does not. The url must
    // be https, as for notice links.
    EXPECT_EQ(offer(R"({"version":"","url":"https://x.test/d"})"), (UpdateOffer{"", "https://x.test/d"}));
    EXPECT_FALSE(offer(R"({"version":"1.0","url":"http://x.test/d"})"));
    EXPECT_FALSE(offer(R"({"version":1,"url":"https://x.test/d"})"));
    EXPECT_FALSE(offer("null"));
}

class NoticesTest : public AccountScreensTest {
public:
    void SetUp() override
    {
        AccountScreensTest::SetUp();
        // Links are recorded in opened and no browser starts. Returning true tells the caller that
        // the launch worked.
        url_launcher::setLauncherForTests([this](const QUrl &url) {
            opened.append(url.toString());
            return true;
        });
        center = makeCenter();
    }
    void TearDown() override
    {
        // The launcher captures this, so it has to go before the fixture does.
        url_launcher::setLauncherForTests({});
        AccountScreensTest::TearDown();
    }

    // A centre as a fresh run makes it: same cache file, nothing in memory.
    std::unique_ptr<NoticeCenter> makeCenter()
    {
        // The path is worked out here and captured by value, so every centre made in one test
        // shares a single cache file, and with it the seen set.
        const QString file = cacheDir.filePath(QStringLiteral("notices.json"));
        return std::make_unique<NoticeCenter>(
            [file]() -> QCoro::Task<std::optional<QString>> { co_return file; }, &AccountService::instance());
    }

    // What the operator publishes; the server reads the file again on change.
    void publish(const QString &jsonText)
    {
        // A different size or time tells the server the file changed.
        QThread::msleep(20);
        core::files::writeAtomic(noticesFile(), jsonText.toUtf8());
    }

    // Builds a list with ids n1 to n<count>; a count of 0 gives an empty list. extra is placed
    // right after the closing bracket, so it must be empty or start with a comma, as in
    // ,"update":{...}. The name does not hide the notices namespace, because lookup before ::
    // ignores functions.
    static QString notices(int count, const QString &extra = QString())
    {
        QStringList items;
        for (int i = 1; i <= count; ++i)
            items.append(QStringLiteral(R"({"id":"n%1","created":1700000000000,"title":"Aviso %1","body":"Texto %1"})")
                             .arg(i));
        return QStringLiteral(R"({"notices":[%1]%2})").arg(items.join(QLatin1Char(',')), extra);
    }

    // Runs the check over the home view and answers each dialog with the
    // "Entendido"/"Más tarde" button, noting the dialogs' names and titles.
    QStringList checkAndCloseDialogs(NoticeCenter &c)
    {
        QStringList seenDialogs;
        bool done = false;
        // The lambda takes parameters and captures nothing: the closure is a temporary that is
        // gone after this statement, while parameters live in the coroutine frame. c and done are
        // still references, so they must outlive the check.
        auto task = [](QWidget *home, NoticeCenter &c, bool &done) -> QCoro::Task<void> {
            QCoro::Task<void> checking = notices::checkNoticesOn(home, c);
            co_await std::move(checking);
            done = true;
        }(home, c, done);
        // The condition does the work as well as the waiting: each poll looks at the top modal and
        // answers it, which lets the check go on to its next dialog.
        test_env::waitUntil([&] {
            if (QWidget *modal = topModal()) {
                auto *dialog = modal->findChild<AppDialog *>();
                // An answered dialog can still be on top while it closes. Without the isClosing
                // test a later poll would note and click it a second time.
                if (dialog && !core::OverlayHost::of(window.get())->topModal()->isClosing()) {
                    QStringList texts;
                    for (auto *t : dialog->findChildren<shell_parts::PlainText *>())
                        texts.append(t->text());
                    // The first PlainText in the dialog is taken as its title, giving entries such
                    // as "notice-dialog:Aviso 3". value(0) yields an empty string if there is
                    // none.
                    seenDialogs.append(dialog->objectName() + QLatin1Char(':') + texts.value(0));
                    // A dialog without notice-ok is taken to be the update dialog, which is put
                    // off and not accepted.
                    if (auto *ok = dialog->findChild<QWidget *>(QStringLiteral("notice-ok")))
                        click(ok);
                    else
                        click(dialog->findChild<QWidget *>(QStringLiteral("update-later")));
                }
            }
            return done;
        }, 20000);
        // ASSERT_TRUE cannot be used in a function that returns a value, so after a timeout the
        // dialogs seen so far are still returned.
        EXPECT_TRUE(done);
        return seenDialogs;
    }

    // Must stay the same path as the one given to noticeServer below, or publish would write a
    // file the server does not read.
    QString noticesFile() const { return noticesDir.filePath(QStringLiteral("notices.json")); }

    // Assigning extraArguments replaces any that ownerNamed may have set.
    static StudyServer::Options withNotices(const QString &file)
    {
        StudyServer::Options options = ownerNamed(QStringLiteral("owner"));
        options.extraArguments = {QStringLiteral("--notices"), file};
        return options;
    }

    // The order of these members matters: noticeServer's initializer reads noticesDir, so the
    // directory must be declared first. Destruction runs the other way, so the server goes before
    // its directory.
    QTemporaryDir noticesDir;
    QTemporaryDir cacheDir;
    StudyServer noticeServer{withNotices(noticesDir.filePath(QStringLiteral("notices.json")))};
    std::unique_ptr<NoticeCenter> center;
    QStringList opened;

    // This changes the shared AccountService, so it redirects every centre at once, including
    // those made earlier.
    void pointAt(const StudyServer &s) { AccountService::instance().setBaseUrlForTests(s.baseUrl()); }
};

TEST_F(NoticesTest, ThreeNoticesGiveDialogsLastFirstAndStaySeenAfterARestart)
{
    pointAt(noticeServer);
    // Three unseen notices still come as dialogs; the next test shows that four open the screen
    // instead.
    publish(notices(3));
    const QStringList dialogs = checkAndCloseDialogs(*center);
    EXPECT_EQ(dialogs, (QStringList{"notice-dialog:Aviso 3", "notice-dialog:Aviso 2", "notice-dialog:Aviso 1"}));
    EXPECT_EQ(center->badge(), 0);

    // The next run reads the seen set from the cache and shows nothing again.
    auto next = makeCenter();
    EXPECT_TRUE(checkAndCloseDialogs(*next).isEmpty());
    // Being seen only stops the dialogs; the notices stay in the list.
    EXPECT_EQ(next->notices().size(), 3);
    EXPECT_EQ(next->badge(), 0);

    // A notice the server dropped leaves the seen set on disk; listed again later, it shows again.
    publish(notices(0));
    // This refresh must run while the list is empty. Otherwise no centre would notice that n1 was
    // gone, and it would still count as seen when listed again.
    EXPECT_TRUE(awaitTask(next->refresh()));
    publish(notices(1));
    auto third = makeCenter();
    EXPECT_EQ(checkAndCloseDialogs(*third), QStringList{"notice-dialog:Aviso 1"});
}

TEST_F(NoticesTest, FourNoticesOpenTheScreenAndTheOfferComesFirst)
{
    pointAt(noticeServer);
    publish(notices(4));
    bool done = false;
    auto task = [](QWidget *home, NoticeCenter &c, bool &done) -> QCoro::Task<void> {
        QCoro::Task<void> checking = notices::checkNoticesOn(home, c);
        co_await std::move(checking);
        done = true;
    }(home, *center, done);
    NoticesScreen *screen = nullptr;
    ASSERT_TRUE(test_env::waitUntil([&] {
        screen = window->findChild<NoticesScreen *>();
        return screen && !screen->loading();
    }));
    EXPECT_EQ(topModal(), nullptr);
    EXPECT_EQ(screen->findChildren<AppCard *>(QStringLiteral("notice-card")).size(), 4);
    EXPECT_EQ(center->badge(), 0);
    // The coroutine writes to done through a reference, so the test has to wait for it to finish
    // before its locals go.
    navigator->pop();
    ASSERT_TRUE(test_env::waitUntil([&] { return done; }));

    // An offer and two new notices: the update dialog, then the notices, last first.
    publish(QStringLiteral(R"({"notices":[{"id":"n5","title":"Cinco","body":"x"},{"id":"n6","title":"Seis","body":"y"}],
        "update":{"version":"1.0.0","url":"https://download.test/velora"}})"));
    auto fresh = makeCenter(); // a new run fetches whatever the time
    EXPECT_EQ(checkAndCloseDialogs(*fresh),
              (QStringList{"update-dialog:Velora 1.0.0 ya está disponible.", "notice-dialog:Seis", "notice-dialog:Cinco"}));
    // Putting the update off still records its version as seen.
    EXPECT_EQ(fresh->seenUpdate(), QStringLiteral("1.0.0"));
    EXPECT_EQ(fresh->badge(), 0);
}

TEST_F(NoticesTest, AFreshListMakesNoRequestForThreeHours)
{
    pointAt(noticeServer);
    // The clock is faked before the first fetch, so the fetch time and the later age checks come
    // from the same clock.
    test_env::FakeClock clock(1'800'000'000'000'000);
    publish(notices(1));
    awaitTask(center->refreshIfStale());
    EXPECT_EQ(center->requestCount(), 1);
    publish(notices(2));
    // Three hours are 10,800,000 ms, and this stops at 10,799,000, so the list is still fresh and
    // the second notice stays unknown.
    clock.advanceMs(3 * 3600 * 1000 - 1000);
    awaitTask(center->refreshIfStale());
    EXPECT_EQ(center->requestCount(), 1);
    EXPECT_EQ(center->notices().size(), 1);
    // The age is now exactly 10,800,000 ms, which already counts as stale.
    clock.advanceMs(1000);
    awaitTask(center->refreshIfStale());
    EXPECT_EQ(center->requestCount(), 2);
    EXPECT_EQ(center->notices().size(), 2);
    // A clock set back counts as fresh.
    clock.advanceMs(-10 * 3600 * 1000);
    // The last fetch now lies ten hours in the future, an age of -36,000,000 ms, and still no
    // request is made.
    awaitTask(center->refreshIfStale());
    EXPECT_EQ(center->requestCount(), 2);
}

TEST_F(NoticesTest, FailedRepliesKeepTheNoticesAndTheOffer)
{
    pointAt(noticeServer);
    publish(notices(2, QStringLiteral(R"(,"update":{"version":"","url":"https://download.test/v"})")));
    ASSERT_TRUE(awaitTask(center->refresh()));
    ASSERT_EQ(center->notices().size(), 2);
    // An offer with an empty version gets this fixed key, while a versioned one is remembered by
    // its version, such as "1.0.0". The title likewise leaves the number out.
    EXPECT_EQ(center->_updateKey(), QStringLiteral("play-null"));
    EXPECT_EQ(notices::_updateTitle(*center->update()), QStringLiteral("Hay una nueva versión de Velora."));

    // Run after each failure: a refused reply must leave both the list and the offer as they were,
    // even when it carries no update of its own.
    const auto unchanged = [&] {
        EXPECT_EQ(center->notices().size(), 2);
        EXPECT_TRUE(center->update().has_value());
    };
    // "notices" that is not a list, served by the real server.
    publish(QStringLiteral(R"({"notices":{}})"));
    EXPECT_FALSE(awaitTask(center->refresh()));
    unchanged();

    // Replies the real server never sends: another status, a body that is not JSON, a JSON list.
    tls_peer::ScriptedPeer peer([](const tls_peer::Request &r) {
        tls_peer::Reply reply;
        // The 503 carries a valid empty list, so only the status can cause the refusal. If the
        // body were read, the two notices would be lost.
        if (r.target.startsWith("/a/")) {
            reply.status = 503;
            reply.body = R"({"notices":[]})";
        } else {
            reply.body = r.target.startsWith("/b/") ? QByteArray("<html>no</html>") : QByteArray("[]");
        }
        return reply;
    });
    // The peer's certificate has to be accepted first, or all three refreshes would fail in the
    // handshake without testing the replies.
    AccountService::instance().setCaCertificatesForTests({tls_peer::testCertificate().certificate});
    for (const char *prefix : {"/a", "/b", "/c"}) {
        SCOPED_TRACE(prefix);
        AccountService::instance().setBaseUrlForTests(peer.baseUrl(QLatin1String(prefix)));
        EXPECT_FALSE(awaitTask(center->refresh()));
        unchanged();
    }
    // Shows that each failure came after a request that reached the peer, and guards the first()
    // calls below against an empty list.
    ASSERT_EQ(peer.requests().size(), 3);
    // The base URL's path prefix is kept in front of /notices. The query is compared whole, so a
    // change to any part of it, the version included, must be made here too.
    EXPECT_EQ(peer.requests().first().target, QByteArray("/a/notices?platform=windows&version=0.9.2"));
    EXPECT_FALSE(peer.requests().first().hasHeader("authorization"));

    // A server that takes the connection and never answers: the fetch ends
    // at its limit, and nothing changes.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    center->setTimeLimitForTests(300);
    AccountService::instance().setBaseUrlForTests(QStringLiteral("https://127.0.0.1:%1").arg(silent.serverPort()));
    EXPECT_FALSE(awaitTask(center->refresh()));
    unchanged();
    // The connection did arrive, so the failure came from the 300 ms limit and not from a refused
    // connection.
    EXPECT_TRUE(silent.hasPendingConnections());

    // No https server at all: no request, nothing changes.
    AccountService::instance().setBaseUrlForTests(QStringLiteral("http://127.0.0.1:1"));
    EXPECT_FALSE(awaitTask(center->refresh()));
    unchanged();
}

TEST_F(NoticesTest, LinksOpenOnlyForHttpsAndTheScreenShowsOfflineState)
{
    pointAt(noticeServer);
    publish(QStringLiteral(R"({"notices":[{"id":"j","title":"J","body":"x","linkUrl":"javascript:alert(1);"},
        {"id":"h","title":"H","body":"y","linkUrl":"https://velora.test/h"}]})"));
    ASSERT_TRUE(awaitTask(center->refresh()));
    // The notice with the script link is kept and shown; only its link button is missing. The
    // dialog has no parent here, so the test owns it.
    std::unique_ptr<QWidget> withScript(notices::_noticeDialog(center->notices().at(0)));
    EXPECT_EQ(withScript->findChild<QWidget *>(QStringLiteral("notice-link")), nullptr);
    std::unique_ptr<QWidget> withLink(notices::_noticeDialog(center->notices().at(1)));
    auto *link = withLink->findChild<AppButton *>(QStringLiteral("notice-link"));
    ASSERT_NE(link, nullptr);
    // The notice gives no linkLabel, so the button falls back to this text.
    EXPECT_EQ(link->shownLabel(), QStringLiteral("Abrir"));

    // The screen without a server: the offline line over the cached notices.
    AccountService::instance().setBaseUrlForTests(QStringLiteral("https://127.0.0.1:1"));
    auto *screen = new NoticesScreen(*center);
    navigator->pushRoute(screen);
    ASSERT_TRUE(test_env::waitUntil([&] { return !screen->loading(); }, 20000));
    EXPECT_TRUE(screen->offline());
    EXPECT_NE(screen->findChild<QWidget *>(QStringLiteral("notices-offline")), nullptr);
    EXPECT_EQ(screen->findChildren<AppCard *>(QStringLiteral("notice-card")).size(), 2);
    // Only the second notice kept its link, so the button found here belongs to its card.
    auto *cardLink = shown<AppButton>("notice-link");
    ASSERT_NE(cardLink, nullptr);
    click(cardLink);
    EXPECT_EQ(opened, QStringList{"https://velora.test/h"});
    // _open checks the scheme itself and does not rely on the model having dropped the link, so
    // the count stays at 1.
    notices::_open(QStringLiteral("javascript:alert(1);"));
    EXPECT_EQ(opened.size(), 1);
}
