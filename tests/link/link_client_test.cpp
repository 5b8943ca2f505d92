// The link's protocol against the fake tablet over real sockets on loopback.
#include "link/link_client.h"

#include "support/fake_tablet.h"
#include "support/test_env.h"
#include "support/wait_task.h"
#include "build_paths.h"

#include <QElapsedTimer>
#include <QNetworkInterface>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>

namespace {

using wait_task::wait;

// Drives LinkClient through discovery, hello, slide sending and the live stream, against a fake
// tablet whose fields each test sets before making a call. Client calls give coroutine tasks; wait
// runs one to its end, and failureOf turns its failure into a sentence or an error kind that can
// be compared. Scripted fields stay set until changed, so steps sharing one tablet depend on their
// order. Discovery options are shared by the process, so tests that touch them reset them. The
// last two tests work as a pair: the outer starts this same program again in a new network
// namespace, where the inner one runs.
LinkClient::DiscoverOptions at(const FakeTablet &tablet, int waitMs = 400)
{
    LinkClient::DiscoverOptions o;
    // A fixed loopback target keeps discovery on this machine, and the tablet's own UDP port lets
    // tests run without the default port being free.
    o.target = QStringLiteral("127.0.0.1");
    o.port = tablet.udpPort();
    o.waitMs = waitMs;
    return o;
}

// Builds a well-formed discovery reply. The tests write malformed ones by hand as raw bytes, since
// this helper cannot produce them.
QByteArray reply(const char *name, int port)
{
    json::Object o;
    o["name"] = name;
    o["port"] = port;
    return json::writeBytes(o);
}

// The sentence of the failure the task ends with ("" when it does not fail
// with a FormatError), and the LinkError kind when it fails with one.
template <class T>
std::pair<QString, std::optional<LinkError::Kind>> failureOf(QCoro::Task<T> task)
{
    // Failures of other types are not caught here: they leave through the caller and fail the test
    // there. The task is moved in because it is consumed by the wait, so each call needs a fresh
    // one.
    try {
        wait(std::move(task), 20000);
    } catch (const LinkError &e) {
        return {QString(), e.kind()};
    } catch (const FormatError &e) {
        return {e.message(), std::nullopt};
    }
    // A text that matches none of the expected sentences, so a call that wrongly succeeds shows up
    // as a mismatch instead of passing for an empty result.
    return {QStringLiteral("(no failure)"), std::nullopt};
}

const QString kWrongCode = QStringLiteral("El código no coincide con el de la tablet.");
const QString kRefused = QStringLiteral("La tablet no aceptó la imagen.");
const QString kNotFound = QStringLiteral("No se encontró la tablet. Revisa que ambos estén en la misma red wifi.");

TEST(LinkDiscovery, KeepsWellFormedRepliesOncePerAddressAndPortInTheOrderFirstSeen)
{
    FakeTablet tablet;
    ASSERT_TRUE(tablet.ok());
    // Nine replies go out and two devices are expected. 70000 is above the highest port, 65535,
    // and the 3000-letter name alone passes the 2048-byte limit. The bad replies sit between good
    // ones, so one of them ending the search early would lose port 5004.
    tablet.discoveryReplies = QList<QByteArray>{
        reply("Aula 3", 5000),
        "{\"name\":\"Texto\",\"port\":\"5001\"}", // a port that is a text
        "{\"port\":5002}",                        // no name
        "no es JSON",
        "[\"Aula\",5003]",
        "{\"name\":\"Fuera\",\"port\":70000}",    // no such port
        reply("Laboratorio", 5004),
        reply("Aula 3 (renombrada)", 5000), // the same tablet again: replaces, keeps its place
        "{\"name\":\"" + QByteArray(3000, 'x') + "\",\"port\":5005}", // over 2 KiB
    };
    const std::vector<LinkDevice> found = wait(LinkClient::discover(at(tablet)));
    EXPECT_EQ(found, (std::vector<LinkDevice>{{QStringLiteral("Aula 3 (renombrada)"), QStringLiteral("127.0.0.1"), 5000},
                                              {QStringLiteral("Laboratorio"), QStringLiteral("127.0.0.1"), 5004}}));
    // One search sends one datagram; a repeated probe would make this 2.
    ASSERT_EQ(tablet.datagrams.size(), 1);
    EXPECT_EQ(tablet.datagrams[0], QByteArray("VELORA-DISCOVER-1"));
}

TEST(LinkDiscovery, KeepsAtMost64TabletsAndFindsNoneWhereNobodyAnswers)
{
    FakeTablet tablet;
    QList<QByteArray> many;
    // Seventy replies on ports 6000 to 6069 differ only by port, so they count as different
    // tablets. The first 64 are kept, which makes the last port 6000 + 63 = 6063; the six later
    // ones are dropped.
    for (int i = 0; i < 70; ++i)
        many << reply("Tablet", 6000 + i);
    tablet.discoveryReplies = many;
    const std::vector<LinkDevice> found = wait(LinkClient::discover(at(tablet, 800)));
    ASSERT_EQ(found.size(), 64u);
    EXPECT_EQ(found.front().port, 6000);
    EXPECT_EQ(found.back().port, 6063);

    tablet.discoveryReplies = QList<QByteArray>{};
    // No answer is an ordinary result: an empty list comes back, not an exception.
    EXPECT_TRUE(wait(LinkClient::discover(at(tablet, 200))).empty());
}

TEST(LinkDiscovery, TheEnvironmentNamesTheTargetUntilATestSaysOtherwise)
{
    // Read once, at the first use: this is the first in this process.
    LinkClient::setDiscoveryForTests(std::nullopt);
    const LinkClient::DiscoverOptions defaults = LinkClient::discoveryDefaults();
    const QByteArray fromEnvironment = qgetenv("VELORA_LINK_DISCOVERY");
    // The port and target are checked only when the variable is unset or empty, since a
    // developer's or build machine's setting may replace them. The wait of 1500 ms is expected
    // either way.
    if (fromEnvironment.isEmpty()) {
        EXPECT_EQ(defaults.port, 47321);
        EXPECT_FALSE(defaults.target);
    }
    EXPECT_EQ(defaults.waitMs, 1500);
    LinkClient::DiscoverOptions mine;
    mine.target = QStringLiteral("127.0.0.1");
    mine.port = 4242;
    LinkClient::setDiscoveryForTests(mine);
    EXPECT_EQ(LinkClient::discoveryDefaults().port, 4242);
    // Drops the override again. It belongs to the process, so a later test using the defaults
    // would otherwise search on port 4242.
    LinkClient::setDiscoveryForTests(std::nullopt);
}

// A reply that is valid JSON but holds no usable name gives an empty string; a reply that is not
// JSON at all throws.
TEST(LinkHello, GivesTheTabletsNameOrNothing)
{
    FakeTablet tablet;
    struct Case {
        const char *what;
        std::function<void()> script;
        QString name;
    };
    // The scripts run in order on one tablet. Once a case sets helloBody, that body answers in
    // place of the name, which is why the chunked case has to reset it before setting a name.
    const std::vector<Case> cases{
        {"with a name", [&] { tablet.name = QStringLiteral("Tablet de Ana"); }, QStringLiteral("Tablet de Ana")},
        {"without", [&] { tablet.name.reset(); }, QString()},
        {"a list", [&] { tablet.helloBody = "[1,2]"; }, QString()},
        {"a name that is not a text", [&] { tablet.helloBody = "{\"name\":7}"; }, QString()},
        {"chunked", [&] {
             tablet.helloBody.reset();
             tablet.name = QStringLiteral("Tablet por trozos");
             tablet.chunked = true;
         },
         QStringLiteral("Tablet por trozos")},
    };
    for (const Case &c : cases) {
        c.script();
        LinkClient client(QStringLiteral("127.0.0.1"), tablet.port(), QStringLiteral("123456"));
        EXPECT_EQ(wait(client.hello()), c.name) << c.what;
    }
    // A copy, not a reference, because the client below makes another request and the list grows.
    const FakeTablet::Request hello = tablet.requests.last();
    EXPECT_EQ(hello.method, QByteArray("GET"));
    EXPECT_EQ(hello.target, QByteArray("/hello"));
    EXPECT_EQ(hello.header("x-velora-code"), QByteArray("123456"));

    // Chunking is still on from the last case; turning it off leaves the broken body as the only
    // thing under test.
    tablet.chunked = false;
    tablet.helloBody = "no es JSON";
    LinkClient client(QStringLiteral("127.0.0.1"), tablet.port(), QStringLiteral("123456"));
    EXPECT_THROW(wait(client.hello()), json::SyntaxError);
}

// Each case is tried with both hello and sendSlide, since the two can report the same trouble
// differently.
TEST(LinkRequests, StatusesClosedPortsAndSilentTablets)
{
    FakeTablet tablet;
    const QByteArray png = fakeTabletPicture(40, 30);
    struct Case {
        const char *what;
        std::function<void()> script;
        QString code;
        std::pair<QString, std::optional<LinkError::Kind>> hello, slide;
    };
    const auto sentence = [](const QString &s) { return std::pair<QString, std::optional<LinkError::Kind>>{s, {}}; };
    const auto kind = [](LinkError::Kind k) { return std::pair<QString, std::optional<LinkError::Kind>>{{}, k}; };
    // A port with no listener, so connecting is refused at once instead of running into a time
    // limit.
    const quint16 nobody = fakeTabletClosedPort();
    const std::vector<Case> cases{
        {"wrong code", [] {}, QStringLiteral("654321"), sentence(kWrongCode), sentence(kWrongCode)},
        {"403", [&] { tablet.status = 403; }, QStringLiteral("123456"), sentence(kWrongCode), sentence(kWrongCode)},
        {"500", [&] { tablet.status = 500; }, QStringLiteral("123456"), sentence(kRefused), sentence(kRefused)},
        {"404", [&] { tablet.status = 404; }, QStringLiteral("123456"), sentence(kRefused), sentence(kRefused)},
        {"silent", [&] {
             // The 404 of the previous case would still be set, so it is cleared before the tablet
             // goes silent.
             tablet.status.reset();
             tablet.silent = true;
         },
         QStringLiteral("123456"), kind(LinkError::Kind::timeout), kind(LinkError::Kind::timeout)},
    };
    for (const Case &c : cases) {
        c.script();
        LinkClient client(QStringLiteral("127.0.0.1"), tablet.port(), c.code);
        // Short, so that the silent case ends after about 300 ms for each of its two calls.
        client.responseTimeoutMs = 300;
        EXPECT_EQ(failureOf(client.hello()), c.hello) << c.what;
        EXPECT_EQ(failureOf(client.sendSlide(png)), c.slide) << c.what;
    }

    LinkClient closed(QStringLiteral("127.0.0.1"), nobody, QStringLiteral("123456"));
    // The same refused connection comes out in two ways: hello gives the sentence for a tablet not
    // found, while sendSlide gives the socket kind and leaves the wording to its caller.
    EXPECT_EQ(failureOf(closed.hello()), sentence(kNotFound));
    EXPECT_EQ(failureOf(closed.sendSlide(png)), kind(LinkError::Kind::socket));

    // A tablet that answers within the limit is in time.
    tablet.silent = false;
    // 150 ms is well inside the 2000 ms limit set below, so the delayed name must still arrive.
    tablet.replyDelayMs = 150;
    LinkClient slow(QStringLiteral("127.0.0.1"), tablet.port(), QStringLiteral("123456"));
    slow.responseTimeoutMs = 2000;
    EXPECT_EQ(wait(slow.hello()), QStringLiteral("Tablet de Ana"));
}

TEST(LinkRequests, AConnectionThatNeverOpensFailsAtItsLimit)
{
    // A listener whose queue is full: the kernel drops further handshakes on
    // loopback, so the connection neither opens nor is refused.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    // The port stays zero, so the kernel picks a free one at bind; getsockname then reads it back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    // With a backlog of 0 Linux still queues one finished connection. Nothing here calls accept,
    // so the four fillers take that place and keep it.
    ASSERT_EQ(::listen(listener, 0), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
    const quint16 port = ntohs(address.sin_port);
    std::vector<std::unique_ptr<QTcpSocket>> fillers;
    for (int i = 0; i < 4; ++i) {
        fillers.push_back(std::make_unique<QTcpSocket>());
        fillers.back()->connectToHost(QHostAddress::LocalHost, port);
    }
    // The condition never holds, so this is a plain pause of 200 ms in which the fillers can fill
    // the queue before the client tries.
    test_env::waitUntil([] { return false; }, 200);

    LinkClient client(QStringLiteral("127.0.0.1"), port, QStringLiteral("123456"));
    client.connectTimeoutMs = 300;
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(failureOf(client.hello()).first, kNotFound);
    // The lower bound shows that the limit ended the attempt and not a refusal; it is 10 ms under
    // the 300 ms limit to allow for timer rounding. The upper bound shows that the shortened limit
    // was the one used.
    EXPECT_GE(clock.elapsed(), 290);
    EXPECT_LT(clock.elapsed(), 3000);
    fillers.clear();
    ::close(listener);
}

TEST(LinkSlide, SendsThePngWithItsHeadersAndCountsAnyOkReplyAsSent)
{
    FakeTablet tablet;
    const QByteArray png = fakeTabletPicture(320, 200);
    // Only the status decides: valid JSON, an empty body, plain text and a list all count as sent.
    for (const QByteArray &body : {QByteArray("{\"ok\":true}"), QByteArray(), QByteArray("gracias"), QByteArray("[]")}) {
        tablet.slideBody = body;
        LinkClient client(QStringLiteral("127.0.0.1"), tablet.port(), QStringLiteral("123456"));
        EXPECT_NO_THROW(wait(client.sendSlide(png))) << body.constData();
    }
    // Four slides make exactly four requests, so sendSlide neither retries nor sends a hello
    // first.
    ASSERT_EQ(tablet.requests.size(), 4);
    const FakeTablet::Request &slide = tablet.requests.last();
    EXPECT_EQ(slide.method, QByteArray("POST"));
    EXPECT_EQ(slide.target, QByteArray("/slide"));
    EXPECT_EQ(slide.header("x-velora-code"), QByteArray("123456"));
    EXPECT_EQ(slide.header("content-type"), QByteArray("image/png"));
    EXPECT_EQ(slide.header("content-length"), QByteArray::number(png.size()));
    EXPECT_EQ(slide.body, png);
    EXPECT_TRUE(slide.raw.startsWith("POST /slide HTTP/1.1\r\n"));
    // Compares the raw bytes, so anything added after the picture, or a chunked body, would show.
    EXPECT_TRUE(slide.raw.endsWith("\r\n\r\n" + png));
    EXPECT_EQ(slide.header("host"), "127.0.0.1:" + QByteArray::number(tablet.port()));
}

TEST(LinkRequests, RepliesOver1MiBAreRefusedAndCloseCutsRequestsInFlight)
{
    FakeTablet tablet;
    // The body comes to 1,100,011 bytes, over the 1,048,576 of 1 MiB. It is otherwise a valid
    // hello, so its size is the only reason to refuse it.
    tablet.helloBody = "{\"name\":\"" + QByteArray(1100000, 'a') + "\"}";
    LinkClient big(QStringLiteral("127.0.0.1"), tablet.port(), QStringLiteral("123456"));
    EXPECT_EQ(failureOf(big.hello()).second, LinkError::Kind::reply);

    tablet.silent = true;
    LinkClient client(QStringLiteral("127.0.0.1"), tablet.port(), QStringLiteral("123456"));
    // Shared with the running capture, which fills it in when the request ends, at a time this
    // test does not control.
    auto outcome = std::make_shared<wait_task::Outcome<bool>>();
    (void)wait_task::captureVoid(client.sendSlide(fakeTabletPicture(20, 20)), outcome);
    // Waits until the tablet has the request; closing earlier would test a connection still being
    // opened and not a request in flight.
    ASSERT_TRUE(test_env::waitUntil([&] { return tablet.requestsTo("/slide").size() == 1; }));
    EXPECT_FALSE(outcome->done);
    client.close();
    ASSERT_TRUE(test_env::waitUntil([&] { return outcome->done; }, 2000));
    try {
        std::rethrow_exception(outcome->error);
    } catch (const LinkError &e) {
        EXPECT_EQ(e.kind(), LinkError::Kind::closed);
    } catch (...) {
        ADD_FAILURE() << "another failure";
    }
    // Closing is final: a later call on the same client fails with the closed kind, where the
    // silent tablet would otherwise have led to a timeout.
    EXPECT_EQ(failureOf(client.hello()).second, LinkError::Kind::closed);
}

// Page messages as the stream hands them out: maps whose type is "page", an
// error for a frame that is not JSON (and the stream goes on), the end at a
// normal close.
TEST(LinkLive, HandsOutPageMessagesReportsBadFramesAndEndsAtANormalClose)
{
    FakeTablet tablet;
    LinkClient client(QStringLiteral("127.0.0.1"), tablet.port(), QStringLiteral("123456"));
    LinkStream *stream = wait(client.live());
    ASSERT_NE(stream, nullptr);
    ASSERT_TRUE(tablet.waitForLive());
    // The live address carries the code in its query, unlike hello and slide, which send it in the
    // x-velora-code header.
    EXPECT_EQ(tablet.requestsTo("/live").last().target, QByteArray("/live?code=123456"));

    QStringList seen;
    int errors = 0, ends = 0;
    stream->listen(
        [&](const json::Object &m) { seen << json::qstr(m.at("page").as_object().at("id").as_string()); },
        [&] { ++errors; }, [&] { ++ends; });
    tablet.sendPage(fakeTabletPage(QStringLiteral("uno"), 2, false), std::nullopt, false);
    tablet.sendText(QStringLiteral("{\"type\":\"hello\"}"));
    tablet.sendText(QStringLiteral("[1,2,3]"));
    tablet.sendText(QStringLiteral("esto no es JSON"));
    tablet.sendPage(fakeTabletPage(QStringLiteral("dos"), 2, false), std::nullopt, false);
    // The second page is sent after the odd frames and frames arrive in order, so once it is seen
    // the earlier ones have been handled and the error count can be checked.
    ASSERT_TRUE(test_env::waitUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen, (QStringList{QStringLiteral("uno"), QStringLiteral("dos")}));
    // Only the text that is not JSON counts. The map of another type and the list are valid JSON,
    // and are passed over without an error.
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(ends, 0);

    tablet.closeLive();
    ASSERT_TRUE(test_env::waitUntil([&] { return ends == 1; }));
    EXPECT_EQ(errors, 1);
}

TEST(LinkLive, AWrongCodeOrAClosedPortDoesNotOpen)
{
    FakeTablet tablet;
    LinkClient wrong(QStringLiteral("127.0.0.1"), tablet.port(), QStringLiteral("000000"));
    // A wrong code gives the socket kind here, not the wrong-code sentence that hello and
    // sendSlide give.
    EXPECT_EQ(failureOf(wrong.live()).second, LinkError::Kind::socket);
    EXPECT_EQ(tablet.liveConnections, 0);
    LinkClient nobody(QStringLiteral("127.0.0.1"), fakeTabletClosedPort(), QStringLiteral("123456"));
    EXPECT_EQ(failureOf(nobody.live()).second, LinkError::Kind::socket);
}

TEST(LinkLive, AFrameOverTheCapIsAnErrorAndTheSocketGoes)
{
    FakeTablet tablet;
    LinkClient client(QStringLiteral("127.0.0.1"), tablet.port(), QStringLiteral("123456"));
    LinkStream *stream = wait(client.live());
    ASSERT_TRUE(tablet.waitForLive());
    int errors = 0, messages = 0;
    stream->listen([&](const json::Object &) { ++messages; }, [&] { ++errors; }, [] {});
    // One byte over the cap, the smallest size that must be refused.
    tablet.sendHugeFrame(LinkClient::maxMessageBytes + 1);
    // At least one error is asked for, not exactly one, so the loss of the socket may be reported
    // as well.
    ASSERT_TRUE(test_env::waitUntil([&] { return errors >= 1; }, 10000));
    EXPECT_EQ(messages, 0);
    EXPECT_TRUE(test_env::waitUntil([&] { return !tablet.liveOpen(); }, 5000));
}

// ---- a real broadcast, in network namespaces of the test's own -------------------------------

// Runs inside the namespace that the outer test makes (the whole process is
// in it): loopback and one end of a veth pair are its only interfaces; the
// other end is in a second namespace that holds the fake tablet.
TEST(LinkBroadcastInside, DiscoveryWithItsDefaultsFindsTheTabletOnTheOtherSide)
{
    // The marker is set by the outer test. Without it an ordinary run would change the interfaces
    // and routes of the machine itself.
    if (qEnvironmentVariable("VELORA_LINK_NAMESPACE") != QLatin1String("inside"))
        GTEST_SKIP() << "runs only inside the namespace that LinkBroadcast.* makes";
    auto run = [](const QString &program, const QStringList &arguments) {
        QProcess p;
        p.start(program, arguments);
        p.waitForFinished(10000);
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };
    // A new network namespace starts with its loopback down.
    ASSERT_TRUE(run(QStringLiteral("ip"), {"link", "set", "lo", "up"}));
    QProcess tablet;
    // The tablet gets a second namespace through its own unshare. Its UDP port must be the one
    // discovery uses by default, because the search below passes no options.
    tablet.start(QStringLiteral("unshare"), {QStringLiteral("-n"), QString::fromUtf8(VELORA_FAKE_TABLET), "--bind",
                                             "0.0.0.0", "--udp-port", "47321", "--name", "Tablet del aula"});
    ASSERT_TRUE(tablet.waitForStarted(5000));
    QByteArray line;
    // Output may come in pieces, so it is gathered until a whole line is there; the loop also ends
    // when nothing comes for 10 seconds, and the check below then fails.
    while (!line.contains('\n') && tablet.waitForReadyRead(10000))
        line += tablet.readAllStandardOutput();
    ASSERT_TRUE(line.startsWith("ready ")) << line.constData();
    // The HTTP port is the third word of the ready line.
    const int httpPort = line.trimmed().split(' ').value(2).toInt();
    const QString pid = QString::number(tablet.processId()); // unshare runs the program in its own place
    // Creates both ends at once and puts velora-b straight into the tablet's namespace, found by
    // its process id. The tablet must therefore be running already.
    ASSERT_TRUE(run("ip", {"link", "add", "velora-a", "type", "veth", "peer", "name", "velora-b", "netns", pid}));
    ASSERT_TRUE(run("ip", {"addr", "add", "10.77.0.1/24", "broadcast", "10.77.0.255", "dev", "velora-a"}));
    ASSERT_TRUE(run("ip", {"link", "set", "velora-a", "up"}));
    ASSERT_TRUE(run("ip", {"route", "add", "default", "dev", "velora-a"}));
    // Runs ip in the tablet's network namespace, where velora-b is; it cannot be seen from this
    // one.
    const QStringList inside{"-t", pid, "-n", "ip"};
    ASSERT_TRUE(run("nsenter", inside + QStringList{"addr", "add", "10.77.0.2/24", "dev", "velora-b"}));
    ASSERT_TRUE(run("nsenter", inside + QStringList{"link", "set", "velora-b", "up"}));
    ASSERT_TRUE(run("nsenter", inside + QStringList{"link", "set", "lo", "up"}));
    // Only loopback and the pair are here.
    for (const QNetworkInterface &i : QNetworkInterface::allInterfaces())
        EXPECT_TRUE(i.name() == QLatin1String("lo") || i.name() == QLatin1String("velora-a")) << i.name().toStdString();

    // Clears options another test may have set, so that the real defaults are what is tested.
    LinkClient::setDiscoveryForTests(std::nullopt);
    std::vector<LinkDevice> found;
    for (int attempt = 0; attempt < 5 && found.empty(); ++attempt) // the pair may take a moment to come up
        found = wait(LinkClient::discover());
    ASSERT_EQ(found.size(), 1u);
    // The address has to be the tablet's end of the pair, though the tablet itself was bound to
    // 0.0.0.0.
    EXPECT_EQ(found[0], (LinkDevice{QStringLiteral("Tablet del aula"), QStringLiteral("10.77.0.2"), httpPort}));

    LinkClient client(found[0].address, found[0].port, QStringLiteral("123456"));
    EXPECT_EQ(wait(client.hello()), QStringLiteral("Tablet del aula"));
    tablet.kill();
    tablet.waitForFinished(5000);
}

TEST(LinkBroadcast, ARealBroadcastReachesATabletInAnotherNamespace)
{
    // Keeps the copy started below from starting yet another one.
    if (qEnvironmentVariable("VELORA_LINK_NAMESPACE") == QLatin1String("inside"))
        GTEST_SKIP() << "already inside";
    QProcess probe;
    // Making a namespace needs rights that many machines and containers do not give, so a harmless
    // command is tried first and the test is skipped if it fails.
    probe.start(QStringLiteral("unshare"), {QStringLiteral("-n"), QStringLiteral("true")});
    if (!probe.waitForFinished(5000) || probe.exitCode() != 0)
        GTEST_SKIP() << "network namespaces cannot be made here (unshare -n failed: "
                     << probe.readAllStandardError().trimmed().toStdString() << ")";
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELORA_LINK_NAMESPACE"), QStringLiteral("inside"));
    child.setProcessEnvironment(env);
    // Puts errors and normal output in one text, so a failure below shows all that the child
    // printed.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("unshare"),
                {QStringLiteral("-n"), QCoreApplication::applicationFilePath(),
                 QStringLiteral("--gtest_filter=LinkBroadcastInside.*"), QStringLiteral("--gtest_brief=0")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.constData();
    // The exit code alone is not enough: a run in which the inner test was skipped, or matched no
    // filter, can also end with 0. The OK line proves that it ran and passed.
    EXPECT_TRUE(output.contains("[       OK ] LinkBroadcastInside.")) << output.constData();
}

} // namespace
