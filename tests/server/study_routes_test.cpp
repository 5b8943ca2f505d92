// The study routes in process: body checks, the depth limit, and the shares
// and bounds of the generation pool (test routes stand in for the tool calls
// of later orders, with work that waits until the test lets it go).
#include "account_routes.h"
#include "account_store.h"
#include "handwriting/math_ink.h"
#include "math_routes.h"
#include "router.h"
#include "server/study_fixtures.h"
#include "study_image.h"
#include "study_routes.h"

#include "core/clock.h"
#include "core/json_read.h"
#include "support/study_server.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

using server::StudyRoutes;

namespace {

// A response cut down to what the tests compare. The body stays an empty object when the response
// held some other kind of JSON value.
struct Answer {
    int status = 0;
    json::Object body;
    QString error() const { return json_read::stringIfText(body, "error"); }
};

// Work that waits until opened; counts how many started.
class Gate {
public:
    // Counts the caller before it waits, so started() includes work that is still held. Once the
    // gate is open the condition holds at once, and work that arrives later runs straight through.
    void pass()
    {
        std::unique_lock lock(_mutex);
        ++_started;
        _changed.notify_all();
        _changed.wait(lock, [this] { return _open; });
    }
    void open()
    {
        // The flag changes under the lock, so a thread that has just found the gate shut cannot
        // miss the wake-up before it sleeps.
        std::lock_guard lock(_mutex);
        _open = true;
        _changed.notify_all();
    }
    int started()
    {
        std::lock_guard lock(_mutex);
        return _started;
    }

private:
    // Guards both _started and _open: the work passes on the pool's threads while the test reads
    // and opens.
    std::mutex _mutex;
    std::condition_variable _changed;
    int _started = 0;
    bool _open = false;
};

// Every refusal below comes with status 503, so the tests compare the whole sentence to learn
// which bound was hit: a user's share of preparations, a user's share of tools, or the queue that
// everyone shares. The last one also answers work that waited too long.
const QString kPreparationsBusy = QStringLiteral(
    "Ya tienes varias preparaciones en curso. Espera a que termine alguna y vuelve a intentarlo.");
const QString kToolsBusy = QStringLiteral(
    "Ya tienes varias consultas de estudio en curso. Espera a que termine alguna y vuelve a intentarlo.");
const QString kQueueBusy = QStringLiteral(
    "El servidor está preparando material para muchas personas. Inténtalo de nuevo en unos minutos.");

// Runs the account and study routes behind a real router and store, without a network. A test
// calls start() first, since the store, router and routes do not exist before it, then makes users
// with user() and sends bodies with call(). To fill the pool it uses begin(), which leaves work
// held at the gate, then opens the gate and collects the answers with finish(). The gate has to
// open before finish() is called on held work, or the wait would not end.
class StudyRoutesTest : public ::testing::Test {
protected:
    void start(server::StudyOptions options = {})
    {
        // The counter outlives each test, so a second start() in the same process gets another
        // directory name and a database of its own.
        static int n = 0;
        const QString dir = test_env::freshDir(QStringLiteral("study-routes-%1").arg(++n));
        // The test's own store and the router's workers use the same database file. That is how a
        // user inserted directly by user() is known to the routes.
        store = std::make_unique<AccountStore>(dir + QStringLiteral("/accounts.sqlite"));
        workers = std::make_unique<server::StoreWorkers>(StoreSettings{dir + QStringLiteral("/accounts.sqlite")});
        router = std::make_unique<server::Router>(*workers);
        server::AccountOptions accountOptions;
        // A low count keeps password hashing cheap; the calls here identify themselves by token.
        accountOptions.passwordIterations = 1000;
        accounts = std::make_unique<server::AccountRoutes>(*workers, accountOptions, [](const QString &, const QString &) {});
        accounts->install(*router);
        routes = std::make_unique<StudyRoutes>(options, [](const QString &, const QString &) {});
        routes->install(*router);
        // Both test routes run the same held work and differ only in the share it is counted
        // against. They ask for approved access, so the token is looked up first.
        for (const auto &[path, share] : {std::pair{"/study/test-preparation", StudyRoutes::Share::Preparation},
                                          std::pair{"/study/test-tool", StudyRoutes::Share::Tool}})
            router->add("POST", QString::fromLatin1(path), server::Access::Approved,
                        [this, share = share](server::Context context) { return held(std::move(context), share); });
    }

    // The context is taken by value, so it lives in the coroutine and is still there when
    // generate() resumes after its wait.
    QCoro::Task<http::Response> held(server::Context context, StudyRoutes::Share share)
    {
        ++entered; // the work is queued before this call first waits
        // The work runs on another thread and needs only the gate, so it captures that pointer and
        // not the whole fixture.
        Gate *g = &gate;
        // The argument tells the work whether it should give up. Held work does not look at it, so
        // once started it keeps its thread until the gate opens.
        std::function<http::Response(const std::function<bool()> &)> work = [g](const std::function<bool()> &) {
            g->pass();
            return server::ok();
        };
        co_return co_await routes->generate(context, share, std::move(work));
    }

    // An approved user with a token.
    QString user(const QString &name, const QString &status = QStringLiteral("approved"))
    {
        StoredUser u;
        // The id follows from the name, as in \"ana\" and \"ana-id\", so each name is used once in
        // a test.
        u.id = name + QStringLiteral("-id");
        u.username = name;
        u.name = name;
        // A placeholder: the calls carry a token and this password is not checked.
        u.passwordHash = QStringLiteral("x");
        u.role = QStringLiteral("user");
        u.status = status;
        EXPECT_TRUE(store->insertUser(u));
        const QString token = secrets::newToken();
        // The store gets only the digest. The token itself goes back to the test, which sends it
        // in the authorization header.
        store->insertToken(secrets::digest(token), u.id, core::clock::nowMicros());
        return token;
    }

    // Builds the request as the router takes it, already split up. The target and the segments
    // both come from the path, so they cannot disagree.
    http::Request request(const QString &path, const QByteArray &body, const QString &token)
    {
        http::Request r;
        r.method = "POST";
        r.target = path.toUtf8();
        // Dropping the leading slash first turns \"/study/page\" into \"study\" and \"page\";
        // otherwise the list would begin with an empty segment.
        r.segments = path.mid(1).split(QLatin1Char('/'));
        r.headers.append(qMakePair(QByteArray("host"), QByteArray("127.0.0.1")));
        // An empty token leaves \"Bearer \" with nothing after it, which is how checkToolRoute()
        // makes a call without a token.
        r.headers.append(qMakePair(QByteArray("authorization"), "Bearer " + token.toUtf8()));
        r.body = body;
        r.remote = QStringLiteral("127.0.0.1");
        return r;
    }

    static Answer answerOf(const http::Response &response)
    {
        Answer a;
        a.status = response.status;
        const json::Value value = json::parse(response.body);
        if (value.is_object())
            a.body = value.as_object();
        return a;
    }

    // Blocks until the answer is there. On a held route with the gate shut it returns only if the
    // call is refused, so the tests use it there just where they expect a refusal.
    Answer call(const QString &path, const QByteArray &body, const QString &token)
    {
        return answerOf(awaitTask(router->dispatch(request(path, body, token))));
    }

    // A call left running; its answer is read later.
    struct Pending {
        QCoro::Task<http::Response> task;
        // Shared with the request, so the test can set it while the call is waiting and play a
        // client that hung up.
        std::shared_ptr<std::atomic<bool>> gone = std::make_shared<std::atomic<bool>>(false);
    };
    // Works only with routes that go through held(), since it waits for the entered count to rise.
    // The count rises even if generate() then refuses, so acceptance shows only in the answer from
    // finish().
    Pending begin(const QString &path, const QString &token)
    {
        Pending p;
        http::Request r = request(path, "{}", token);
        r.gone = p.gone;
        // The token is looked up on the store's threads first: the call is
        // under way once its handler has queued the work.
        const int before = entered;
        // The count was read before this line because the handler may already have run when
        // dispatch() returns.
        p.task = router->dispatch(std::move(r));
        EXPECT_TRUE(test_env::waitUntil([&] { return entered > before; }));
        return p;
    }
    // Moves the task out, so each pending call can be finished once.
    Answer finish(Pending &p) { return answerOf(awaitTask(std::move(p.task))); }

    // What every tool route owes: pending and revoked users and calls without
    // a token refused, the same body twice answered with the same bytes, and
    // an answer while the caller's preparations fill their share.
    void checkToolRoute(const QString &path, const json::Object &body)
    {
        const QString ana = user(QStringLiteral("tool-ana"));
        const QByteArray bytes = json::writeBytes(body);
        EXPECT_EQ(call(path, bytes, user(QStringLiteral("tool-pending"), QStringLiteral("pending"))).error(),
                  QStringLiteral("Tu cuenta está pendiente de autorización del administrador."));
        EXPECT_EQ(call(path, bytes, user(QStringLiteral("tool-revoked"), QStringLiteral("revoked"))).error(),
                  QStringLiteral("El administrador revocó tu acceso a Estudio."));
        EXPECT_EQ(call(path, bytes, QString()).status, 401);

        // Kept as the raw response because the next check compares bytes; comparing parsed objects
        // would hide a change in key order or number format.
        const http::Response first = awaitTask(router->dispatch(request(path, bytes, ana)));
        EXPECT_EQ(first.status, 200) << path.toStdString();
        EXPECT_EQ(awaitTask(router->dispatch(request(path, bytes, ana))).body, first.body) << path.toStdString();

        std::vector<Pending> held;
        // Two preparations are one user's full share; a third would be refused.
        held.push_back(begin(QStringLiteral("/study/test-preparation"), ana));
        held.push_back(begin(QStringLiteral("/study/test-preparation"), ana));
        ASSERT_TRUE(test_env::waitUntil([&] { return gate.started() >= 2; }));
        EXPECT_EQ(call(path, bytes, ana).status, 200) << path.toStdString() << " with the preparations' share full";
        // Opened only after the tool call was answered, which shows that the call did not wait for
        // the held preparations to end.
        gate.open();
        for (Pending &p : held)
            EXPECT_EQ(finish(p).status, 200);
    }

    // One body and the answer it should get. The name appears in the failure message, since all
    // the cases of a table run inside one test.
    struct BodyCase {
        const char *name;
        QString path;
        QByteArray body;
        const char *error; // a part of the sentence; "" for 200
    };
    // Sends the cases one after another as a single user, so no more than one call is in progress
    // and none is refused for a full share. It creates its own user, so a test calls it once.
    void checkBodies(const std::vector<BodyCase> &cases)
    {
        const QString ana = user(QStringLiteral("bodies-ana"));
        for (const BodyCase &c : cases) {
            const Answer a = call(c.path, c.body, ana);
            // Looks at the first character: an empty string means the body should be accepted.
            if (!*c.error) {
                EXPECT_EQ(a.status, 200) << c.name << ": " << a.error().toStdString();
                // Status 200 alone is not enough; the answer must also carry a result object.
                EXPECT_TRUE(json_read::optMap(a.body, "result")) << c.name;
            } else {
                EXPECT_EQ(a.status, 400) << c.name;
                // Only a part of the sentence is compared, usually the number of the limit or the
                // name of the field. That shows the body was refused for the intended reason and
                // not for some other fault in it.
                EXPECT_TRUE(a.error().contains(QString::fromUtf8(c.error))) << c.name << ": " << a.error().toStdString();
            }
        }
    }

    int entered = 0; // calls that reached the held routes
    std::unique_ptr<AccountStore> store;
    // Declared before the router and the account routes that are built on it, so it is destroyed
    // after them.
    std::unique_ptr<server::StoreWorkers> workers;
    std::unique_ptr<server::Router> router;
    std::unique_ptr<server::AccountRoutes> accounts;
    std::unique_ptr<StudyRoutes> routes;
    // Starts shut for each test and, once opened, is not shut again.
    Gate gate;
};

} // namespace

TEST_F(StudyRoutesTest, EachUserHasASharePerKindOfCallAndTheQueueIsBounded)
{
    server::StudyOptions options;
    // Six calls are held at the fullest point, which leaves two threads idle. A refusal therefore
    // comes from the user's share and not from a lack of threads.
    options.threads = 8;
    start(options);
    const QString ana = user(QStringLiteral("ana"));
    const QString ben = user(QStringLiteral("ben"));

    std::vector<Pending> held;
    held.push_back(begin(QStringLiteral("/study/test-preparation"), ana));
    held.push_back(begin(QStringLiteral("/study/test-preparation"), ana));
    // Both preparations must be running before the next call, so that the refusal is seen against
    // a share that is surely full.
    ASSERT_TRUE(test_env::waitUntil([&] { return gate.started() == 2; }));
    // A third preparation of hers, of either route, is refused; his are not.
    EXPECT_EQ(call(QStringLiteral("/study/test-preparation"), "{}", ana).error(), kPreparationsBusy);
    // The real page route draws on the same share as the test preparation, so two held test calls
    // are enough to have it refused.
    const Answer page = call(QStringLiteral("/study/page"), json::writeBytes(study_fixtures::pageBody(QStringLiteral("Texto."))), ana);
    EXPECT_EQ(page.status, 503);
    EXPECT_EQ(page.error(), kPreparationsBusy);
    EXPECT_EQ(call(QStringLiteral("/study/page"), json::writeBytes(study_fixtures::pageBody(QStringLiteral("Texto."))), ben).status, 200);

    // Her tool calls are served meanwhile, four at once; the fifth waits its turn.
    for (int i = 0; i < 4; ++i)
        held.push_back(begin(QStringLiteral("/study/test-tool"), ana));
    // Two preparations and four tool calls, all running at once for the same user: neither kind
    // uses up the places of the other.
    ASSERT_TRUE(test_env::waitUntil([&] { return gate.started() == 6; }));
    // The gate is still shut, so this answer can only be a refusal.
    const Answer fifth = call(QStringLiteral("/study/test-tool"), "{}", ana);
    EXPECT_EQ(fifth.status, 503);
    EXPECT_EQ(fifth.error(), kToolsBusy);

    // From here on held work passes straight through, so the last call below can finish without
    // being let go separately.
    gate.open();
    for (Pending &p : held)
        EXPECT_EQ(finish(p).status, 200);
    EXPECT_EQ(call(QStringLiteral("/study/test-preparation"), "{}", ana).status, 200) << "places are given back";
}

TEST_F(StudyRoutesTest, AFullQueueIsRefusedAndAClientThatHungUpGivesItsPlaceBack)
{
    server::StudyOptions options;
    options.threads = 1;
    // With one thread this leaves room for three calls: one running and two waiting.
    options.queue = 2;
    start(options);
    // Five users with one call each, so nobody reaches a share of their own and the queue is the
    // only bound that can refuse.
    const QStringList tokens = {user(QStringLiteral("a")), user(QStringLiteral("b")), user(QStringLiteral("c")),
                                user(QStringLiteral("d")), user(QStringLiteral("e"))};

    std::vector<Pending> held;
    held.push_back(begin(QStringLiteral("/study/test-tool"), tokens[0])); // on the one thread
    // The first call has to leave the queue before the others come. If it were still waiting, it
    // would take one of the two places and the third call could be refused.
    ASSERT_TRUE(test_env::waitUntil([&] { return gate.started() == 1; }));
    held.push_back(begin(QStringLiteral("/study/test-tool"), tokens[1])); // waiting
    held.push_back(begin(QStringLiteral("/study/test-tool"), tokens[2])); // waiting
    const Answer full = call(QStringLiteral("/study/test-tool"), "{}", tokens[3]);
    EXPECT_EQ(full.status, 503);
    EXPECT_EQ(full.error(), kQueueBusy);

    // This happens while the call is still in the queue, so its work has not started and its place
    // can go to someone else.
    held[2].gone->store(true); // c hangs up
    // Without the hang-up this would be a third waiting call and refused like the one before. That
    // it was accepted shows in its status 200 further down.
    held.push_back(begin(QStringLiteral("/study/test-tool"), tokens[4]));
    gate.open();
    EXPECT_EQ(finish(held[0]).status, 200);
    EXPECT_EQ(finish(held[1]).status, 200);
    EXPECT_EQ(finish(held[2]).status, 503) << "the work of a client that left is dropped";
    EXPECT_EQ(finish(held[3]).status, 200) << "e took c's place";
    // The work of a, b and e ran. Neither d, who was refused, nor c, who left, ever reached the
    // gate.
    EXPECT_EQ(gate.started(), 3);
}

TEST_F(StudyRoutesTest, WorkThatWaitsPastTheLongestWaitIsRefused)
{
    server::StudyOptions options;
    options.threads = 1;
    // Short enough to pass while the only thread stays held, so the second call runs out of
    // waiting time and not out of queue space.
    options.maxWaitMs = 300;
    start(options);
    const QString ana = user(QStringLiteral("ana"));
    const QString ben = user(QStringLiteral("ben"));
    Pending running = begin(QStringLiteral("/study/test-tool"), ana);
    ASSERT_TRUE(test_env::waitUntil([&] { return gate.started() == 1; }));
    // Started once the thread is known to be taken, so it measures only the second call's wait.
    QElapsedTimer clock;
    clock.start();
    const Answer late = call(QStringLiteral("/study/test-tool"), "{}", ben);
    EXPECT_EQ(late.status, 503);
    EXPECT_EQ(late.error(), kQueueBusy);
    // The 10 ms below the 300 ms limit leave room for timer rounding. The lower bound tells a call
    // that waited from one refused on arrival.
    EXPECT_GE(clock.elapsed(), 290) << "it waited its turn first";
    gate.open();
    EXPECT_EQ(finish(running).status, 200);
    // Still one after the gate opened: the work that was refused did not run late.
    EXPECT_EQ(gate.started(), 1);
}

TEST_F(StudyRoutesTest, BodiesAreBoundedAndTypedFirst)
{
    start();
    const QString text18001 = study_fixtures::longPart(18'001);
    // Takes a valid body and swaps one fragment, so each case has a single fault. With two empty
    // arguments the body stays as it is. Optional fields are slipped in by replacing the batch key
    // with the new field followed by the batch key.
    const auto page = [](const char *replace, const QByteArray &with) {
        QByteArray body = R"({"sources":[{"id":"p1","title":"T","text":"Texto de la página."}],"language":"es","batch":"prep-1","knownConcepts":["ATP"]})";
        return body.replace(replace, with);
    };
    // Two pages and one concept that names both. The cases copy this array before they replace a
    // part of it, so each starts from the valid body.
    const QByteArray connectBody =
        R"({"title":"Libro","language":"es","sources":[{"id":"p1","title":"A","text":"Una cita."},{"id":"p2","title":"B","text":"Otra cita."}],"concepts":[{"label":"ATP","pages":["p1","p2"]}],"batch":"link-1"})";
    // One unit past the limit of 200 that the refusal names.
    const QString longId(201, u'x');
    // Several counts are built as a repeated part plus one last element. Forty copies and one make
    // 41 known concepts, 59 and one make a notebook of 60 pages that is accepted, and 60 and one
    // make the 61 that are refused. For the connection, 45 copies of p1 and then p2 make 46 pages,
    // and 36,000 letters added to the 9 of the first quote pass the limit of 36,000.
    checkBodies({
        {"a page", QStringLiteral("/study/page"), page("", ""), ""},
        {"an 18,001-unit part", QStringLiteral("/study/page"), json::writeBytes(study_fixtures::pageBody(text18001)), ""},
        {"an 18,002-unit part", QStringLiteral("/study/page"), json::writeBytes(study_fixtures::pageBody(text18001 + u'x')), "18.001"},
        {"two sources", QStringLiteral("/study/page"), page("}]", R"(},{"id":"p2","title":"T","text":"x"}])"), "exactamente una fuente"},
        {"a number as text", QStringLiteral("/study/page"), page(R"("Texto de la página.")", "5"), "18.001"},
        {"an id of 201 units", QStringLiteral("/study/page"), page(R"("p1")", '"' + longId.toUtf8() + '"'), "200"},
        {"another language", QStringLiteral("/study/page"), page(R"("es")", R"("ja")"), "idioma"},
        {"a batch without its prefix", QStringLiteral("/study/page"), page(R"("prep-1")", R"("run-1")"), "prep-"},
        {"a batch of 65 more", QStringLiteral("/study/page"), page(R"("prep-1")", "\"prep-" + QByteArray(65, 'a') + '"'), "prep-"},
        {"41 known concepts", QStringLiteral("/study/page"), page(R"(["ATP"])", "[" + QByteArray("\"c\",").repeated(40) + "\"c\"]"), "40"},
        {"a known concept of 81", QStringLiteral("/study/page"), page(R"(["ATP"])", "[\"" + QByteArray(81, 'c') + "\"]"), "80"},
        {"a notebook of 60 pages", QStringLiteral("/study/page"),
         page(R"("batch")", "\"notebook\":[" + QByteArray("\"Otra página.\",").repeated(59) + "\"x\"],\"batch\""), ""},
        {"a notebook of 61 pages", QStringLiteral("/study/page"),
         page(R"("batch")", "\"notebook\":[" + QByteArray("\"Otra página.\",").repeated(60) + "\"x\"],\"batch\""), "60 textos"},
        {"a notebook over 200,000 units", QStringLiteral("/study/page"),
         page(R"("batch")", "\"notebook\":[\"" + QByteArray(200'001, 'n') + "\"],\"batch\""), "200.000"},
        {"a notebook page that is a number", QStringLiteral("/study/page"), page(R"("batch")", R"("notebook":[5],"batch")"), "cuaderno"},
        {"an image that is not a data URI", QStringLiteral("/study/page"), page(R"("batch")", R"("pageImage":"http://x/a.png","batch")"), "data:image/png"},
        {"a connection request", QStringLiteral("/study/connect"), connectBody, ""},
        {"46 pages", QStringLiteral("/study/connect"),
         QByteArray(connectBody).replace(R"({"id":"p1","title":"A","text":"Una cita."},)", QByteArray(R"({"id":"p1","title":"A","text":"Una cita."},)").repeated(45)), "45"},
        {"quotes over 36,000 units", QStringLiteral("/study/connect"),
         QByteArray(connectBody).replace("Otra cita.", QByteArray(36'000, 'q')), "36.000"},
        {"a concept on 21 pages", QStringLiteral("/study/connect"),
         QByteArray(connectBody).replace(R"(["p1","p2"])", "[" + QByteArray("\"p1\",").repeated(20) + "\"p2\"]"), "20"},
        {"a link batch on a wrong prefix", QStringLiteral("/study/connect"), QByteArray(connectBody).replace("link-1", "xlink-1"), "prep-"},
    });
}

TEST_F(StudyRoutesTest, EachRouteTakesItsDeepestBodyAndOneLevelPastTheLimitIsRefused)
{
    start();
    const QString ana = user(QStringLiteral("ana"));
    // [[[…]]] nested to a depth of n inside the body object (which counts 1).
    const auto nested = [](int n) { return QByteArray(n - 1, '[') + QByteArray(n - 1, ']'); };
    // Built from the constant, so the test follows if the limit changes.
    const QString depthSentence =
        QStringLiteral("La solicitud anida listas u objetos a más de %1 niveles.").arg(server::kMaxBodyDepth);
    const QByteArray connectBody =
        R"({"title":"Libro","language":"es","sources":[{"id":"p1","title":"A","text":"Una cita."}],"concepts":[{"label":"ATP","pages":["p1"]}],"batch":"link-1"})";
    // The body object, the list of concepts, the concept and its list of pages make the four
    // levels.
    EXPECT_EQ(call(QStringLiteral("/study/connect"), connectBody, ana).status, 200) << "4 levels";
    EXPECT_EQ(call(QStringLiteral("/study/page"), json::writeBytes(study_fixtures::pageBody(QStringLiteral("x"))), ana).status, 200) << "3 levels";
    // The login route belongs to the account routes, so its place here shows that the limit is not
    // particular to the study routes.
    for (const QString &path : {QStringLiteral("/study/page"), QStringLiteral("/study/connect"), QStringLiteral("/login")}) {
        // The value has one pair of brackets fewer than the number given, and the object around it
        // supplies the missing level: nested(3) is [[]], two lists inside an object, three levels
        // in all. This body therefore sits exactly on the limit.
        const Answer within = call(path, R"({"x":)" + nested(server::kMaxBodyDepth) + "}", ana);
        EXPECT_EQ(within.status, 400) << path.toStdString();
        // Both bodies are answered with 400, so only the sentence tells whether the depth was the
        // reason.
        EXPECT_NE(within.error(), depthSentence) << "refused for its content, not its depth";
        const Answer deeper = call(path, R"({"x":)" + nested(server::kMaxBodyDepth + 1) + "}", ana);
        EXPECT_EQ(deeper.status, 400) << path.toStdString();
        EXPECT_EQ(deeper.error(), depthSentence) << path.toStdString();
    }
    // A repeated key is still told apart from a deep body.
    EXPECT_EQ(call(QStringLiteral("/study/page"), R"({"language":"es","language":"en"})", ana).error(),
              QStringLiteral("Solicitud inválida."));
}

TEST_F(StudyRoutesTest, ClassNotesAndGapsCheckTheirBodiesAndRunInTheToolShare)
{
    server::StudyOptions options;
    // Two threads are held by preparations at the end of the test, so others must be left for the
    // call to the gaps route.
    options.threads = 4;
    start(options);
    const QString ana = user(QStringLiteral("ana"));
    const QString pending = user(QStringLiteral("ben"), QStringLiteral("pending"));
    const auto recording = study_fixtures::classRecording(QStringLiteral("clase_fotosintesis"));
    const auto source = [](const QString &id, const QString &text) {
        json::Object s;
        s["id"] = json::val(id);
        s["title"] = "Clase";
        s["text"] = json::val(text);
        return s;
    };
    // Notes are made from a list with exactly one source, while the gaps route takes its notes and
    // its reference as two single objects.
    json::Object notes;
    notes["sources"] = json::Array{source(QStringLiteral("rec-0"), recording.transcript)};
    notes["language"] = "es";
    json::Object gaps;
    gaps["notes"] = source(QStringLiteral("notes-p1"), recording.notes);
    gaps["reference"] = source(QStringLiteral("class-rec"), recording.transcript);
    gaps["language"] = "es";
    // One unit past the limit of 18,000 for these two routes. The page route accepts a text of
    // this same length.
    const QString longText = study_fixtures::longPart(18'001);
    // The body comes in by value, so changing a field leaves the valid one untouched for the cases
    // after it.
    const auto with = [](json::Object body, const char *key, json::Value value) {
        body[key] = std::move(value);
        return json::writeBytes(body);
    };
    // Its own table instead of checkBodies(), because accepted answers are also checked for their
    // model. The cases about two sources and a long id leave the texts empty, and the refusal must
    // still name the count or the id. A null reference keeps the key in the body but gives it no
    // object.
    const struct {
        const char *name;
        QString path;
        QByteArray body;
        const char *error;
    } cases[] = {
        {"notes", QStringLiteral("/study/notes"), json::writeBytes(notes), ""},
        {"gaps", QStringLiteral("/study/gaps"), json::writeBytes(gaps), ""},
        {"two sources", QStringLiteral("/study/notes"),
         with(notes, "sources", json::Array{source(QStringLiteral("a"), {}), source(QStringLiteral("b"), {})}), "exactamente una"},
        {"18,001 units", QStringLiteral("/study/notes"), with(notes, "sources", json::Array{source(QStringLiteral("a"), longText)}), "18.000"},
        {"an id of 221", QStringLiteral("/study/notes"), with(notes, "sources", json::Array{source(QString(221, u'x'), {})}), "220"},
        {"French", QStringLiteral("/study/notes"), with(notes, "language", "fr"), "«es» o «en»"},
        {"gaps without a reference", QStringLiteral("/study/gaps"), with(gaps, "reference", nullptr), "reference"},
        {"gaps of 18,001 units", QStringLiteral("/study/gaps"), with(gaps, "notes", source(QStringLiteral("n"), longText)), "18.000"},
    };
    for (const auto &c : cases) {
        const Answer a = call(c.path, c.body, ana);
        if (!*c.error) {
            EXPECT_EQ(a.status, 200) << c.name << ": " << a.error().toStdString();
            EXPECT_EQ(a.body.at("model"), json::Value("velora-extractive-1"));
        } else {
            EXPECT_EQ(a.status, 400) << c.name;
            EXPECT_TRUE(a.error().contains(QString::fromUtf8(c.error))) << c.name << ": " << a.error().toStdString();
        }
    }
    // The body is one the route has just accepted, so the refusal is due to the user's status
    // alone.
    EXPECT_EQ(call(QStringLiteral("/study/notes"), json::writeBytes(notes), pending).status, 403);

    // The same body twice: the same bytes.
    const auto bytes = [&](const QString &path, const json::Object &body) {
        return awaitTask(router->dispatch(request(path, json::writeBytes(body), ana))).body;
    };
    EXPECT_EQ(bytes(QStringLiteral("/study/notes"), notes), bytes(QStringLiteral("/study/notes"), notes));
    EXPECT_EQ(bytes(QStringLiteral("/study/gaps"), gaps), bytes(QStringLiteral("/study/gaps"), gaps));

    // Served while her preparations fill their share.
    std::vector<Pending> held;
    held.push_back(begin(QStringLiteral("/study/test-preparation"), ana));
    held.push_back(begin(QStringLiteral("/study/test-preparation"), ana));
    ASSERT_TRUE(test_env::waitUntil([&] { return gate.started() == 2; }));
    // Answered with the gate still shut, so it ran beside the two held preparations.
    EXPECT_EQ(call(QStringLiteral("/study/gaps"), json::writeBytes(gaps), ana).status, 200);
    gate.open();
    for (Pending &p : held)
        EXPECT_EQ(finish(p).status, 200);
}

TEST_F(StudyRoutesTest, GlossaryChecksItsBlockAndRunsInTheToolShare)
{
    server::StudyOptions options;
    options.threads = 4;
    start(options);
    // The limit is looked up by method and path segments, and 256 KiB are 262,144 bytes.
    EXPECT_EQ(router->bodyLimit("POST", {QStringLiteral("study"), QStringLiteral("glossary")}), 256 * 1024);
    const auto part = [](const QString &id, const QString &text) {
        json::Object s;
        s["id"] = json::val(id);
        s["title"] = json::val(QStringLiteral("Biología › ") + id);
        s["text"] = json::val(text);
        return json::Value(std::move(s));
    };
    // Ids run from p0 upwards, so they differ within a block. With units left at zero each part is
    // a short sentence; otherwise each part has that many units, so block(2, 9000) adds up to
    // 18,000.
    const auto block = [&](int parts, qsizetype units = 0) {
        json::Array sources;
        for (int i = 0; i < parts; ++i)
            sources.push_back(part(QStringLiteral("p%1").arg(i), units ? study_fixtures::longPart(units)
                                                                        : QStringLiteral("La célula es la unidad básica de la vida.")));
        json::Object body;
        body["sources"] = std::move(sources);
        body["language"] = "es";
        return body;
    };
    const auto with = [](json::Object body, const char *key, json::Value value) {
        body[key] = std::move(value);
        return json::writeBytes(body);
    };
    // The second part takes the id of the first, p0, while its text differs, so only the id can be
    // the reason for the refusal.
    json::Object repeated = block(2);
    repeated["sources"].as_array()[1] = part(QStringLiteral("p0"), QStringLiteral("Otra."));
    const QString g = QStringLiteral("/study/glossary");
    // The length limit applies to all the parts together: 9,000 and 9,000 units are accepted,
    // 9,000 and 9,001 are not, although either part would fit alone. The language may also be
    // \"source\", while \"ja\" is refused.
    checkBodies({
        {"12 parts", g, json::writeBytes(block(12)), ""},
        {"9,000 + 9,000 units", g, json::writeBytes(block(2, 9000)), ""},
        {"13 parts", g, json::writeBytes(block(13)), "1 a 12"},
        {"no part", g, json::writeBytes(block(0)), "1 a 12"},
        {"a repeated id", g, json::writeBytes(repeated), "distinto"},
        {"9,000 + 9,001 units", g, [&] {
             json::Object b = block(2, 9000);
             b["sources"].as_array()[1] = part(QStringLiteral("p1"), study_fixtures::longPart(9001));
             return json::writeBytes(b);
         }(), "18.000"},
        {"an id of 221", g, with(block(1), "sources", json::Array{part(QString(221, u'x'), QStringLiteral("x"))}), "220"},
        {"an empty id", g, with(block(1), "sources", json::Array{part({}, QStringLiteral("x"))}), "220"},
        {"a title of 2,001", g, [&] {
             json::Object b = block(1);
             // One unit past the limit of 2,000; everything else in the block stays valid.
             b["sources"].as_array()[0].as_object()["title"] = json::val(QString(2001, u't'));
             return json::writeBytes(b);
         }(), "2.000"},
        {"a text that is a number", g, with(block(1), "sources", json::parse(R"([{"id":"p","title":"t","text":5}])")), "text"},
        {"Japanese", g, with(block(1), "language", "ja"), "idioma"},
        {"the source language", g, with(block(1), "language", "source"), ""},
    });
    // Comes after the body checks and makes users with other names, so the two helpers do not
    // collide in the store.
    checkToolRoute(QStringLiteral("/study/glossary"), block(3));
}

TEST_F(StudyRoutesTest, GradeChecksItsAnswersAndRunsInTheToolShare)
{
    server::StudyOptions options;
    options.threads = 4;
    start(options);
    // Eight times the limit of the glossary and ask routes. Ten answers with the longest question,
    // reference and student's answer hold 10 × (4,000 + 20,000 + 10,000) = 340,000 units, which
    // would not fit in 256 KiB.
    EXPECT_EQ(router->bodyLimit("POST", {QStringLiteral("study"), QStringLiteral("grade")}), 2 * 1024 * 1024);
    const auto answer = [](const QString &id, const QString &studentAnswer) {
        json::Object a;
        a["id"] = json::val(id);
        a["question"] = "¿Qué es la mitocondria?";
        a["reference"] = "El orgánulo donde ocurre la respiración celular.";
        a["studentAnswer"] = json::val(studentAnswer);
        return json::Value(std::move(a));
    };
    // Ids run q0, q1, q2 and so on. The order check at the end of the test relies on this
    // numbering.
    const auto body = [&](int count) {
        json::Array answers;
        for (int i = 0; i < count; ++i)
            answers.push_back(answer(QStringLiteral("q%1").arg(i), QStringLiteral("Donde ocurre la respiración.")));
        json::Object b;
        b["answers"] = std::move(answers);
        b["language"] = "es";
        return b;
    };
    // Puts a single answer in the list, so a refusal can only be about that answer.
    const auto with = [&](json::Value changed) {
        json::Object b = body(1);
        b["answers"] = json::Array{std::move(changed)};
        return json::writeBytes(b);
    };
    // Changes one field of an otherwise valid answer, and gives it any JSON type, so that wrong
    // types can be tried as well as long texts.
    const auto field = [&](const char *key, json::Value value) {
        json::Value a = answer(QStringLiteral("q1"), QStringLiteral("x"));
        a.as_object()[key] = std::move(value);
        return with(std::move(a));
    };
    json::Object repeated = body(2);
    repeated["answers"].as_array()[1] = answer(QStringLiteral("q0"), QStringLiteral("Otra."));
    const QString g = QStringLiteral("/study/grade");
    // An id is a q with at most six digits. Blanks at the ends of an answer do not count towards
    // its length: two before and one after 10,000 letters make 10,003 units and are still
    // accepted. An answer of blanks alone is refused with the sentence that names the length
    // limit.
    checkBodies({
        {"10 answers", g, json::writeBytes(body(10)), ""},
        {"11 answers", g, json::writeBytes(body(11)), "1 a 10"},
        {"no answer", g, json::writeBytes(body(0)), "1 a 10"},
        {"a repeated id", g, json::writeBytes(repeated), "distinto"},
        {"an id without its q", g, with(answer(QStringLiteral("7"), QStringLiteral("x"))), "«id»"},
        {"an id of seven digits", g, with(answer(QStringLiteral("q1234567"), QStringLiteral("x"))), "«id»"},
        {"an id of six digits", g, with(answer(QStringLiteral("q123456"), QStringLiteral("x"))), ""},
        {"an answer of 10,000 units", g, with(answer(QStringLiteral("q1"), QString(10'000, u'a'))), ""},
        {"an answer of 10,001 units", g, with(answer(QStringLiteral("q1"), QString(10'001, u'a'))), "10.000"},
        {"10,000 units and blanks", g, with(answer(QStringLiteral("q1"), QStringLiteral("  ") + QString(10'000, u'a') + u' ')), ""},
        {"a blank answer", g, with(answer(QStringLiteral("q1"), QStringLiteral("  \n"))), "10.000"},
        {"a question of 4,001 units", g, field("question", json::val(QString(4001, u'p'))), "4.000"},
        {"a reference of 20,001 units", g, field("reference", json::val(QString(20'001, u'r'))), "20.000"},
        {"a reference that is a number", g, field("reference", 3), "reference"},
        {"Japanese", g, [&] {
             json::Object b = body(1);
             b["language"] = "ja";
             return json::writeBytes(b);
         }(), "idioma"},
    });
    checkToolRoute(g, body(3));

    // One result per id, in the order sent.
    const Answer graded = call(g, json::writeBytes(body(3)), user(QStringLiteral("grade-ana")));
    const json::Array &results = graded.body.at("result").at("results").get_array();
    // Stops the test here if the count is wrong, because the loop below compares ids by position.
    ASSERT_EQ(results.size(), 3u);
    for (size_t i = 0; i < results.size(); ++i)
        EXPECT_EQ(results[i].at("id"), json::Value(QStringLiteral("q%1").arg(i).toStdString()));
    EXPECT_EQ(graded.body.at("model"), json::Value("velora-extractive-1"));
}

TEST_F(StudyRoutesTest, AskChecksItsQuestionAndSourcesAndRunsInTheToolShare)
{
    server::StudyOptions options;
    options.threads = 4;
    start(options);
    EXPECT_EQ(router->bodyLimit("POST", {QStringLiteral("study"), QStringLiteral("ask")}), 256 * 1024);
    const auto source = [](const QString &id, const QString &text) {
        json::Object s;
        s["id"] = json::val(id);
        s["title"] = json::val(QStringLiteral("Biología › ") + id);
        s["text"] = json::val(text);
        return json::Value(std::move(s));
    };
    // As in the glossary test, zero units means a short sentence. With body(2, 10'000) the two
    // sources add up to 20,000 units.
    const auto body = [&](int count, qsizetype units = 0) {
        json::Array sources;
        for (int i = 0; i < count; ++i)
            sources.push_back(source(QStringLiteral("p%1").arg(i), units ? study_fixtures::longPart(units)
                                                                        : QStringLiteral("La mitocondria produce ATP.")));
        json::Object b;
        b["question"] = "¿Qué produce la mitocondria?";
        b["sources"] = std::move(sources);
        b["language"] = "es";
        return b;
    };
    const auto with = [](json::Object b, const char *key, json::Value value) {
        b[key] = std::move(value);
        return json::writeBytes(b);
    };
    const QString a = QStringLiteral("/study/ask");
    // The bounds differ from those of the glossary: 20,000 units for all the sources together, ids
    // of at most 200 units, and German is accepted. Questions that are empty, blank, too long or
    // not text must each be answered with a sentence about the question.
    checkBodies({
        {"12 sources", a, json::writeBytes(body(12)), ""},
        {"13 sources", a, json::writeBytes(body(13)), "1 a 12"},
        {"no source", a, json::writeBytes(body(0)), "1 a 12"},
        {"20,000 units", a, json::writeBytes(body(2, 10'000)), ""},
        {"20,001 units", a, [&] {
             json::Object b = body(2, 10'000);
             // Brings the sum to 20,001 units, one past the limit, with the number of sources
             // unchanged.
             b["sources"].as_array()[1] = source(QStringLiteral("p1"), study_fixtures::longPart(10'001));
             return json::writeBytes(b);
         }(), "20.000"},
        {"an empty question", a, with(body(1), "question", ""), "pregunta"},
        {"a blank question", a, with(body(1), "question", " \n "), "pregunta"},
        {"a question of 1,001 units", a, with(body(1), "question", json::val(QString(1001, u'q'))), "pregunta"},
        {"a question that is a number", a, with(body(1), "question", 5), "pregunta"},
        {"an id of 201", a, with(body(1), "sources", json::Array{source(QString(201, u'x'), QStringLiteral("x"))}), "200"},
        {"German", a, with(body(1), "language", "de"), ""},
    });
    checkToolRoute(a, body(3));
}

TEST_F(StudyRoutesTest, TextThatDefeatsSentenceCutsIsAnsweredPromptlyByEveryRoute)
{
    server::StudyOptions options;
    options.threads = 2;
    // An endless or slow cut shows as a late refusal (a 503 where a 200 or
    // 400 is expected), not as a hung test.
    options.deadlineMs = 5000;
    start(options);
    const QString ana = user(QStringLiteral("ana"));

    const auto repeated = [](const QString &unit, int times) { return unit.repeated(times); };
    // Two UTF-16 units, so the joined chain below has 199 × 3 + 2 = 599 units although it may be
    // shown as a single character. A cut by units alone could fall inside a pair.
    const QString woman = QString::fromUtf8("\xF0\x9F\x91\xA9"); // a surrogate pair
    const QString zwj = QString(QChar(0x200D));
    // Runs that offer no ordinary place to cut: marks piled on one letter, joined characters and
    // very long words. The last text has 1,048,576 letters and is there to be refused for its
    // length.
    const struct {
        const char *name;
        QString text;
        bool fits; // within every route's text limits
    } texts[] = {
        {"a letter under 301 combining accents", u'a' + repeated(QString(QChar(0x0301)), 301), true},
        {"302 Hangul leading jamo", repeated(QString(QChar(0x1100)), 302) + QChar(0x1161), true},
        {"a chain of 200 joined emoji", repeated(woman + zwj, 199) + woman, true},
        {"10,000 combining marks", u'e' + repeated(QString(QChar(0x0300)), 10'000), true},
        {"a word of 17,000 letters", QString(17'000, u'x'), true},
        {"a word of 1 MB", QString(1 << 20, u'x'), false},
    };
    const auto source = [](const QString &id, const QString &text) {
        json::Object s;
        s["id"] = json::val(id);
        s["title"] = "Apuntes";
        s["text"] = json::val(text);
        return s;
    };
    for (const auto &t : texts) {
        // Ordinary sentences on both sides give the routes something to work with besides the hard
        // run. They add 27 and 15 units, so the word of 17,000 letters becomes a text of 17,042,
        // still under 18,000.
        const QString text = QStringLiteral("La célula produce energía. ") + t.text + QStringLiteral(" Fin del texto.");
        json::Object connect;
        connect["title"] = "Libro";
        connect["language"] = "es";
        connect["sources"] = json::Array{source(QStringLiteral("p1"), text)};
        connect["concepts"] = json::Array{};
        connect["batch"] = "link-1";
        json::Object glossary;
        glossary["sources"] = json::Array{source(QStringLiteral("p1"), text)};
        glossary["language"] = "es";
        json::Object ask;
        // The opening has 24 units, so a question has at most 924 and stays under its own limit.
        // The hard run then reaches the question as well as the source.
        ask["question"] = json::val(QStringLiteral("¿Qué produce la célula? ") + t.text.left(900));
        ask["sources"] = json::Array{source(QStringLiteral("p1"), text)};
        ask["language"] = "es";
        json::Object gaps;
        gaps["notes"] = source(QStringLiteral("n1"), text);
        // The reference starts with a time mark in brackets, as a transcript would; its 8 units
        // still leave the longest accepted text under 18,000.
        gaps["reference"] = source(QStringLiteral("r1"), QStringLiteral("[00:01] ") + text);
        gaps["language"] = "es";
        const std::pair<const char *, json::Object> calls[] = {
            {"/study/page", study_fixtures::pageBody(text)},
            {"/study/connect", connect},
            {"/study/glossary", glossary},
            {"/study/ask", ask},
            {"/study/gaps", gaps},
        };
        for (const auto &[path, body] : calls) {
            const Answer a = call(QString::fromLatin1(path), json::writeBytes(body), ana);
            // A text that is too long must be answered with 400 and the others with 200. A 503 in
            // either case would mean that the work ran past its deadline.
            EXPECT_EQ(a.status, t.fits ? 200 : 400) << path << " with " << t.name << ": " << a.error().toStdString();
        }
    }
}

TEST_F(StudyRoutesTest, WorkPastItsDeadlineIsStoppedAndItsThreadServesTheNextCall)
{
    server::StudyOptions options;
    // A single thread makes the last call a proof: it can be served only if the endless work has
    // really let go of it.
    options.threads = 1;
    options.deadlineMs = 3000; // long enough for the call after it on a busy machine
    start(options);
    const QString ana = user(QStringLiteral("ana"));
    // Written on the pool's thread and read by the test, hence atomic.
    std::atomic<bool> stopped{false};
    router->add("POST", QStringLiteral("/study/test-endless"), server::Access::Approved,
                [this, &stopped](server::Context context) -> QCoro::Task<http::Response> {
                    std::function<http::Response(const std::function<bool()> &)> work =
                        [&stopped](const std::function<bool()> &gone) {
                            // The work ends only because it keeps asking. The question turns true
                            // once the deadline has passed, and a loop that did not ask would keep
                            // the thread.
                            while (!gone())
                                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                            stopped = true;
                            return server::ok();
                        };
                    co_return co_await routes->generate(context, StudyRoutes::Share::Tool, std::move(work));
                });
    const Answer endless = call(QStringLiteral("/study/test-endless"), "{}", ana);
    EXPECT_EQ(endless.status, 503);
    EXPECT_TRUE(endless.error().contains(QStringLiteral("tardó demasiado"))) << endless.error().toStdString();
    // The caller may be answered before the work notices, so the end of the work is waited for
    // separately. This also keeps the flag alive until the work has written it.
    EXPECT_TRUE(test_env::waitUntil([&] { return stopped.load(); }));
    // The only thread is free again.
    EXPECT_EQ(call(QStringLiteral("/study/ask"),
                   R"({"question":"¿Qué?","sources":[{"id":"p","title":"T","text":"La mitocondria produce ATP."}],"language":"es"})",
                   ana)
                  .status,
              200);
}

// A page of handwriting read past its deadline: the call is answered at the
// deadline while the reading is held at a stroke, the reading ends at the
// next stroke it takes up once let go, and the only thread then reads the
// next page whole.
TEST_F(StudyRoutesTest, AHandwritingReadingPastItsDeadlineEndsAtItsNextStroke)
{
    server::StudyOptions options;
    options.threads = 1;
    options.deadlineMs = 3000; // long enough for the call after it on a busy machine
    start(options);
    // Built on the fixture's study routes, so readings of handwriting run under the same single
    // thread and deadline set above.
    server::MathRoutes math(*routes, math_engine::Options{}, 20'000, [](const QString &, const QString &) {});
    math.install(*router);
    const QString ana = user(QStringLiteral("ana"));
    // "1 + 1" in four strokes.
    const QByteArray page = R"({"title":"Página 1","typed":"","language":"es","strokes":[
        {"points":[[100,100],[100,140]]},
        {"points":[[120,120],[150,120]]},{"points":[[135,105],[135,135]]},
        {"points":[[170,100],[170,140]]}]})";

    // A gate for this test alone; it hides the one in the fixture.
    Gate gate;
    // Atomic, like the flag below it, because the hook runs on the reading thread while the test
    // reads and changes them.
    std::atomic<int> taken{0};
    std::atomic<bool> holding{true};
    // The hook is called for each stroke a reading takes up. It holds references to locals of this
    // test, so it has to be removed before they are gone.
    math_ink::setStrokeHookForTests([&] {
        // Counted before the gate, so the stroke being held is already in the number.
        ++taken;
        if (holding)
            gate.pass();
    });
    const Answer late = call(QStringLiteral("/study/math/transcribe"), page, ana);
    // Answered at its deadline, the reading still held at its first stroke.
    EXPECT_EQ(late.status, 503);
    EXPECT_TRUE(late.error().contains(QStringLiteral("tardó demasiado"))) << late.error().toStdString();
    EXPECT_EQ(gate.started(), 1);
    EXPECT_EQ(taken.load(), 1);
    // Later strokes skip the gate and are only counted, so the next page is read without a stop.
    holding = false;
    gate.open();

    // The only thread takes the next page and reads every stroke of it: the
    // late reading went no further than the stroke it was held at.
    const Answer next = call(QStringLiteral("/study/math/transcribe"), page, ana);
    // Removed before the checks below, since a failed assertion there would leave the test early
    // with the hook still pointing at its locals.
    math_ink::setStrokeHookForTests({});
    EXPECT_EQ(next.status, 200) << next.error().toStdString();
    // One stroke of the late reading and the four of the next page make 5. A late reading that had
    // gone on after its release would have raised the number.
    EXPECT_EQ(taken.load(), 1 + 4);
    // Looks the field up step by step, so an answer without it fails the assertion below with a
    // null pointer.
    const json::Value *markdown = next.body.contains("result") ? next.body.at("result").as_object().if_contains("markdown") : nullptr;
    ASSERT_TRUE(markdown && markdown->is_string());
    EXPECT_FALSE(markdown->get_string().empty());
}

TEST_F(StudyRoutesTest, ATextPageNeverWaitsBehindPageImages)
{
    server::StudyOptions options;
    options.threads = 1;
    // One thread for images beside one for the rest. The two image pages can fill only the first,
    // which leaves the other for the page of text.
    options.imageThreads = 1;
    start(options);
    // Two people send page images, each read for seconds; a third sends a
    // page of text meanwhile.
    QStringList lines;
    // The printed lines are repeated three times to make the image slow to read, since the test
    // needs it to take longer than the page of text.
    for (int i = 0; i < 3; ++i)
        lines += study_fixtures::printedSpanish();
    const QByteArray imagePage =
        json::writeBytes(study_fixtures::pageBody(QStringLiteral("Apuntes."), QStringLiteral("es"),
                                                  study_fixtures::printedPage(lines, 2400)));
    // The tasks are started but not awaited, so both images are under way or queued when the text
    // is sent. They come from two users, so neither user's share is full.
    std::vector<QCoro::Task<http::Response>> images;
    for (const char *name : {"ana", "ben"})
        images.push_back(router->dispatch(request(QStringLiteral("/study/page"), imagePage, user(QString::fromLatin1(name)))));
    const QString dora = user(QStringLiteral("dora"));
    const Answer text = call(QStringLiteral("/study/page"),
                             json::writeBytes(study_fixtures::pageBody(QStringLiteral("La mitocondria produce ATP."))), dora);
    EXPECT_EQ(text.status, 200);
    // The one image thread reads the pages one after the other: the second
    // is still being read (or waiting) when the text page is answered.
    EXPECT_FALSE(images.back().isReady()) << "the text page waited behind the images";
    // Waits for both images, so no reading is still running when the test ends, and checks that
    // the pages that waited were served in full.
    for (QCoro::Task<http::Response> &image : images)
        EXPECT_EQ(awaitTask(std::move(image)).status, 200);
}

TEST(StudyImage, ALargePageIsReadInRowsAndScaledWhileDecoding)
{
    // 6,000 × 6,000 pixels with transparent paper and a black square at the
    // top left, as a 36-megapixel scan would come.
    QByteArray uri;
    {
        // At four bytes a pixel this image takes 144,000,000 bytes, about 140,600 KiB. That is
        // more than twice the growth allowed below, so decoding it whole would fail the test.
        QImage scan(6000, 6000, QImage::Format_ARGB32);
        scan.fill(Qt::transparent);
        // The painter is a temporary that ends with this statement, so it has let go of the image
        // before the image is saved.
        QPainter(&scan).fillRect(0, 0, 1000, 1000, Qt::black);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(scan.save(&buffer, "PNG"));
        uri = "data:image/png;base64," + png.toBase64();
    }
    // Reads one number from the process's own status: a line such as \"VmRSS:  5120 kB\" gives
    // 5120. A file that cannot be opened or a field that is not there gives -1.
    const auto kib = [](const char *field) {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return -1LL;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith(field))
                return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').front().toLongLong();
        return -1LL;
    };
    // Decoded in a child of its own, whose peak memory is its own.
    int pipeEnds[2];
    // The child cannot hand its results back through variables, because after the fork it works on
    // its own copy of memory.
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // The growth is the peak after decoding less the memory in use just before it, so what the
        // child inherited from the test is not counted.
        const long long before = kib("VmRSS:");
        QString error;
        const std::optional<QImage> page = study_image::decode(uri, error);
        const long long grown = kib("VmHWM:") - before;
        // Six numbers in the order the parent reads them: growth, width, height, format, then the
        // grey of one pixel in the square and one on the paper. If decoding fails, the last five
        // are -1 and the checks below report it.
        const long long facts[] = {grown, page ? page->width() : -1, page ? page->height() : -1,
                                   page ? int(page->format()) : -1, page ? qGray(page->pixel(100, 100)) : -1,
                                   page ? qGray(page->pixel(2000, 2000)) : -1};
        [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], facts, sizeof facts);
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    long long facts[6] = {};
    // The parent closed its own writing end first. If the child dies without writing, this read
    // returns 0 and the assertion fails; with that end still open it would wait forever.
    ASSERT_EQ(::read(pipeEnds[0], facts, sizeof facts), ssize_t(sizeof facts));
    ::close(pipeEnds[0]);
    ::waitpid(child, nullptr, 0);
    // The limit is 65,536 KiB. The finished page of 3,000 × 3,000 at one byte a pixel needs only
    // about 8,800 KiB, so the rest is room for the decoder.
    EXPECT_LT(facts[0], 64 * 1024) << "KiB the decoding added at its peak";
    // 36 megapixels are over the 12 allowed; half of each side gives 3,000 × 3,000, which is 9.
    EXPECT_EQ(facts[1], 3000) << "halved: at most 12 megapixels";
    EXPECT_EQ(facts[2], 3000);
    EXPECT_EQ(facts[3], int(QImage::Format_Grayscale8));
    // After halving, the square covers the first 500 pixels each way, so (100, 100) lies well
    // inside it.
    EXPECT_EQ(facts[4], 0) << "the black square";
    // This pixel comes from about (4000, 4000) in the scan, far outside the square. Dropping the
    // transparency without putting white behind it could turn the paper black like the ink.
    EXPECT_EQ(facts[5], 255) << "transparent paper reads as white";
}
