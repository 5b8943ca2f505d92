// The server's routes, run in process through the router (no TLS), so that
// the clock can be set.
#include "account_routes.h"
#include "account_store.h"
#include "router.h"

#include "core/json_read.h"
#include "store_fixture.h"
#include "support/study_server.h"
#include "support/test_env.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <utility>
#include <cmath>
#include <memory>
#include <vector>

using server::Access;

namespace {

// A fixed start in microseconds since 1970. The tests move on from it with advanceMs, so expiry
// and waits are exact and do not depend on the machine's time.
const qint64 kStart = 1'800'000'000'000'000;
const qint64 kMinute = 60'000'000;

// A response reduced to what the tests look at: the status and the parsed JSON object.
struct Answer {
    int status = 0;
    json::Object body;
    // Reads the message meant for the user, which the tests compare word for word with the Spanish
    // text.
    QString error() const { return json_read::stringIfText(body, "error"); }
};

// Milliseconds from the call until the router's answer (200) is ready; -1
// for another status.
QCoro::Task<double> answeredAfterMs(server::Router *router, http::Request request)
{
    // The clock starts inside the coroutine, right before the dispatch, so the building of the
    // request is left out. The request is taken by value because a coroutine's parameters must
    // last across its suspension.
    QElapsedTimer clock;
    clock.start();
    const http::Response response = co_await router->dispatch(std::move(request));
    co_return response.status == 200 ? double(clock.nsecsElapsed()) / 1e6 : -1;
}

// Runs the server's parts without a network: call() builds a request, the router dispatches it and
// the answer comes back parsed. Tests see effects from three sides: the answers, a second
// connection to the database, and the outbox and log. Each test runs once per database backend.
class ServerRoutesTest : public ::testing::TestWithParam<store_fixture::Backend> {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_BACKEND(GetParam());
        // Comes before the first database is made by start().
        store_fixture::FullDisk::prepare();
        start({});
    }

    // A fresh database and server; busyWaitMs, when set, is how long its
    // writes wait for a lock held elsewhere.
    void start(const QString &owner, server::AccountOptions options = {}, int busyWaitMs = 0)
    {
        // Torn down from the user to the used: the router calls the routes, the routes use the
        // workers, and these work on the database. A second start() within a test depends on this
        // order.
        router.reset();
        routes.reset();
        store.reset();
        workers.reset();
        database.reset();
        // Static, so every server started in this process gets an outbox of its own and
        // mailCount() begins at zero for each.
        static int n = 0;
        outbox = test_env::freshDir(QStringLiteral("routes-%1").arg(++n)) + QStringLiteral("/outbox");
        database = std::make_unique<store_fixture::TestDatabase>(GetParam());
        // A copy, so the longer wait applies to the server's own connections, while the test's
        // connection below keeps the database's settings.
        StoreSettings settings = database->settings();
        if (busyWaitMs > 0)
            settings.busyWaitMs = busyWaitMs;
        // Must come before the test's own store, which is opened without creating the schema and
        // relies on the workers having done it.
        workers = std::make_unique<server::StoreWorkers>(settings);
        // A connection of the test's own, to look at what the server stored.
        store = std::make_unique<AccountStore>(database->settings(), /*createSchema=*/false);
        // These three values replace whatever the caller put in the options. A test that wants an
        // owner passes the name as the first argument. The iteration count shows up again in the
        // stored hashes.
        options.passwordIterations = 1000;
        options.owner = owner;
        options.mail.outbox = outbox;
        // The log goes into a member of the fixture, where tests look for lines that must appear
        // and for secrets that must not.
        routes = std::make_unique<server::AccountRoutes>(
            *workers, options, [this](const QString &client, const QString &line) { log << client + ' ' + line; });
        router = std::make_unique<server::Router>(*workers);
        routes->install(*router);
    }

    // Waits until the writes queued so far (those nobody waits for too) are done.
    void settleWrites()
    {
        // Writes are done in the order they were queued, so once this empty one has finished,
        // those before it have too. Some routes answer before their last write is done, and a test
        // that moves the clock or times a request needs it finished.
        workers->write([](AccountStore &) { return true; }).waitForFinished();
    }

    // Counts finished mails by their ending. Take the number before the request that sends a mail,
    // then hand it to nextMail().
    int mailCount() const { return int(QDir(outbox).entryList({QStringLiteral("*.eml")}, QDir::Files).size()); }

    // The text of the newest mail in the outbox, once there are more than
    // `before` (mail is written on another thread).
    QString nextMail(int before) const
    {
        if (!test_env::waitUntil([&] { return mailCount() > before; }))
            return {};
        const QDir folder(outbox);
        // Sorted by name, and the last is taken as the newest, which relies on the outbox giving
        // its files names that sort by time.
        const QStringList names = folder.entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name);
        if (names.isEmpty())
            return {};
        QFile file(folder.filePath(names.last()));
        // An empty text stands for no mail or an unreadable file, so a search for a code in it
        // simply finds none.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    http::Request requestFor(const QByteArray &method, const QString &path, const QByteArray &body = {},
                             const QString &token = {}) const
    {
        http::Request request;
        request.method = method;
        request.target = path.toUtf8();
        // The leading slash is dropped before splitting: "/admin/users" gives "admin" and "users".
        // With the slash there would be an empty first segment and no route would match.
        request.segments = path.mid(1).split(QLatin1Char('/'));
        request.headers.append(qMakePair(QByteArray("host"), QByteArray("127.0.0.1")));
        if (!token.isEmpty())
            request.headers.append(qMakePair(QByteArray("authorization"), "Bearer " + token.toUtf8()));
        request.body = body;
        // The address is read when the request is built, so a test sets the member before it
        // calls, and a later change does not touch requests already made.
        request.remote = from;
        return request;
    }

    // Every answer of the server, refusals included, is expected to be a JSON object. Anything
    // else is recorded as a failure, and the body is left empty so that the test can go on.
    static Answer answerOf(const http::Response &response)
    {
        Answer answer;
        answer.status = response.status;
        const json::Value value = json::parse(response.body);
        EXPECT_TRUE(value.is_object()) << response.body.toStdString();
        if (value.is_object())
            answer.body = value.as_object();
        return answer;
    }

    // Runs one request to its end. To have several in flight at once, tests dispatch requestFor()
    // themselves and await the tasks later.
    Answer call(const QByteArray &method, const QString &path, const QByteArray &body = {}, const QString &token = {})
    {
        return answerOf(awaitTask(router->dispatch(requestFor(method, path, body, token))));
    }

    Answer registerUser(const QString &username, const QString &password = QStringLiteral("long-password-1"))
    {
        // The texts are put into the JSON as they are, without escaping, so names and passwords
        // given here must not contain quotes or backslashes. Cases that need such characters write
        // their own body.
        return call("POST", QStringLiteral("/register"),
                    R"({"username":")" + username.toUtf8() + R"(","name":"Name","password":")" + password.toUtf8()
                        + R"(","acceptedTerms":true})");
    }

    QString login(const QString &username, const QString &password = QStringLiteral("long-password-1"))
    {
        const Answer a = call("POST", QStringLiteral("/login"),
                              R"({"username":")" + username.toUtf8() + R"(","password":")" + password.toUtf8() + R"("})");
        // Empty when the sign-in was refused, whatever the reason. A test that wants the status or
        // the message sends the request itself.
        return a.status == 200 ? json_read::stringIfText(a.body, "token") : QString();
    }

    QString idOf(const QString &token)
    {
        // The id is asked of the server with the user's own token, so the session must still be
        // valid.
        return json_read::stringIfText(json_read::requireMap(call("GET", QStringLiteral("/me"), {}, token).body, "user"),
                                       "id");
    }

    QString issueCode(const QString &ownerToken, const QString &userId)
    {
        // Needs the owner's token. The code comes back in the answer for the owner to pass on; it
        // is not mailed.
        const Answer a = call("POST", QStringLiteral("/admin/users/") + userId + QStringLiteral("/reset-code"), "{}",
                              ownerToken);
        EXPECT_EQ(a.status, 200);
        return json_read::stringIfText(a.body, "code");
    }

    // Starts the verification of a recovery address for the token's user;
    // the code mailed for it, or an empty text when none came.
    QString verificationCode(const QString &token, const QByteArray &email)
    {
        // Counted before the request, because the mail is written on another thread and may be
        // there before the answer has been read.
        const int before = mailCount();
        const Answer started = call("POST", QStringLiteral("/recovery/email/start"),
                                    R"({"email":")" + email + R"(","password":"long-password-1","language":"es"})", token);
        EXPECT_EQ(started.status, 200) << started.error().toStdString();
        // The language "es" fixes the sentence searched for. The final full stop belongs to the
        // sentence and not to the code: from "es 7K2M-AAAA-BBBB." the part without the stop is
        // captured.
        return QRegularExpression(QStringLiteral("Tu código es (\\S+)\\.")).match(nextMail(before)).captured(1);
    }

    Answer reset(const QString &username, const QString &code, const QString &password)
    {
        // No token is sent: the name and the code are what prove the right to set a new password.
        return call("POST", QStringLiteral("/recovery/reset"),
                    R"({"username":")" + username.toUtf8() + R"(","code":")" + code.toUtf8() + R"(","password":")"
                        + password.toUtf8() + R"("})");
    }

    test_env::FakeClock clock{kStart};
    QString from = QStringLiteral("127.0.0.1"); // the client's address for call()
    // Members are destroyed from the last to the first. The database therefore outlives the
    // workers, and the log below outlives the routes whose callback writes to it. Keep this order
    // when adding members.
    std::unique_ptr<store_fixture::TestDatabase> database;
    QString outbox;
    QStringList log;
    std::unique_ptr<server::StoreWorkers> workers;
    std::unique_ptr<AccountStore> store;
    std::unique_ptr<server::AccountRoutes> routes;
    std::unique_ptr<server::Router> router;
};

} // namespace

// Sends one bad registration per rule and expects the exact message, then checks that nothing was
// stored and that the values at the edge of each rule are accepted.
TEST_P(ServerRoutesTest, RegistrationRules)
{
    server::AccountOptions options;
    // The cases come from a single address, and the usual limit on registrations would answer some
    // of them with 429 before their own rule was reached.
    options.registrationsPerAddress = 1000;
    start({}, options);
    const QString kNameRule =
        QStringLiteral("El nombre no puede tener caracteres invisibles o de control ni marcas de dirección del texto.");
    const QString kUserRule = QStringLiteral("El usuario debe tener de 3 a 40 letras, números, punto o guion.");
    // Registered first so that the last case, "ANA", meets a name already taken: names are
    // compared without regard to case.
    ASSERT_EQ(registerUser(QStringLiteral("ana")).status, 200);
    // Each body breaks one rule and is otherwise valid. The edges are 2 and 41 characters for the
    // user name and 11 and 129 for the password. A missing acceptedTerms is a malformed request,
    // while a false one is a refusal with its own message.
    const struct {
        QByteArray body;
        QString error;
    } cases[] = {
        {R"({"username":"ab","name":"A","password":"123456789012","acceptedTerms":true})",
         QStringLiteral("El usuario debe tener de 3 a 40 letras, números, punto o guion.")},
        {R"({"username":"a b c","name":"A","password":"123456789012","acceptedTerms":true})",
         QStringLiteral("El usuario debe tener de 3 a 40 letras, números, punto o guion.")},
        {R"({"username":"x' OR '1'='1","name":"A","password":"123456789012","acceptedTerms":true})",
         QStringLiteral("El usuario debe tener de 3 a 40 letras, números, punto o guion.")},
        {R"({"username":")" + QByteArray(41, 'a') + R"(","name":"A","password":"123456789012","acceptedTerms":true})",
         QStringLiteral("El usuario debe tener de 3 a 40 letras, números, punto o guion.")},
        {R"({"username":"boss\n","name":"B","password":"123456789012","acceptedTerms":true})",
         QStringLiteral("El usuario debe tener de 3 a 40 letras, números, punto o guion.")},
        {R"({"username":"bea","name":"  ","password":"123456789012","acceptedTerms":true})",
         QStringLiteral("Escribe tu nombre.")},
        {R"({"username":"bea","name":"Bea\u0000","password":"123456789012","acceptedTerms":true})", kNameRule},
        {R"({"username":"bea","name":"B\nea","password":"123456789012","acceptedTerms":true})", kNameRule},
        {R"({"username":"bea","name":"\u202Eaeb","password":"123456789012","acceptedTerms":true})", kNameRule},
        {R"({"username":"bea","name":"Be\u2067a","password":"123456789012","acceptedTerms":true})", kNameRule},
        // Invisible and direction characters let one name pass for another.
        {R"({"username":"bea","name":"An\u200Ba","password":"123456789012","acceptedTerms":true})", kNameRule},
        {R"({"username":"bea","name":"Ana\u200F","password":"123456789012","acceptedTerms":true})", kNameRule},
        {R"({"username":"bea","name":"\u061CAna","password":"123456789012","acceptedTerms":true})", kNameRule},
        {R"({"username":"bea","name":"A\u3164na","password":"123456789012","acceptedTerms":true})", kNameRule},
        {R"({"username":"bea","name":"A\uFEFFna","password":"123456789012","acceptedTerms":true})", kNameRule},
        // Names that look blank.
        {R"({"username":"bea","name":"\u3164\u3164","password":"123456789012","acceptedTerms":true})",
         kNameRule},
        {R"({"username":"bea","name":"\u00A0\u2800\u3000","password":"123456789012","acceptedTerms":true})",
         QStringLiteral("Escribe tu nombre.")},
        {R"({"username":"bea","name":"\u200B","password":"123456789012","acceptedTerms":true})", kNameRule},
        {R"({"username":"be\u200Ba","name":"B","password":"123456789012","acceptedTerms":true})", kUserRule},
        {R"({"username":"bea","name":"B","password":"12345678901","acceptedTerms":true})",
         QStringLiteral("La contraseña debe tener entre 12 y 128 caracteres.")},
        {R"({"username":"bea","name":"B","password":")" + QByteArray(129, 'p') + R"(","acceptedTerms":true})",
         QStringLiteral("La contraseña debe tener entre 12 y 128 caracteres.")},
        {R"({"username":"bea","name":"B","password":"123456789012","acceptedTerms":false})",
         QStringLiteral("Acepta los términos para crear tu cuenta.")},
        {R"({"username":"bea","name":"B","password":"123456789012"})", QStringLiteral("Solicitud inválida.")},
        {R"({"username":"bea","name":"B","password":123456789012,"acceptedTerms":true})",
         QStringLiteral("Solicitud inválida.")},
        {R"(["bea"])", QStringLiteral("Solicitud inválida.")},
        {R"({"username":"ANA","name":"B","password":"123456789012","acceptedTerms":true})",
         QStringLiteral("Ese nombre de usuario ya está en uso.")},
    };
    for (const auto &c : cases) {
        const Answer a = call("POST", QStringLiteral("/register"), c.body);
        EXPECT_EQ(a.status, 400) << c.body.toStdString();
        EXPECT_EQ(a.error(), c.error) << c.body.toStdString();
    }
    // Only "ana" exists, so no refused case left a user behind.
    EXPECT_EQ(store->userCount(), 1);

    // The longest user name, 40 characters, and the longest password, 128, are still allowed, as
    // are a dot and a hyphen inside a name.
    const QString limits[] = {QStringLiteral("b.e-a"), QString(40, QLatin1Char('z'))};
    for (const QString &name : limits)
        EXPECT_EQ(registerUser(name, QString(128, QLatin1Char('p'))).status, 200) << name.toStdString();
    // Letters of every script are names, and emoji with their variation selector.
    EXPECT_EQ(call("POST", QStringLiteral("/register"),
                   R"({"username":"sara","name":"سارة Ñandú","password":"123456789012","acceptedTerms":true})")
                  .status,
              200);
    EXPECT_EQ(call("POST", QStringLiteral("/register"),
                   R"({"username":"leo","name":"Leo ❤️","password":"123456789012","acceptedTerms":true})")
                  .status,
              200);
}

// Shows both ways an owner comes about: without a configured name the first to register, with one
// the user of that name whatever the order.
TEST_P(ServerRoutesTest, TheFirstUserOrTheNamedOneBecomesTheOwner)
{
    auto roleAndStatus = [&](const QString &username) {
        const json::Object user = json_read::requireMap(registerUser(username).body, "user");
        // Joined so that one comparison covers both, since the owner must also be approved from
        // the start: nobody else could approve them.
        return json_read::stringIfText(user, "role") + QLatin1Char('/') + json_read::stringIfText(user, "status");
    };
    EXPECT_EQ(roleAndStatus(QStringLiteral("ana")), QStringLiteral("owner/approved"));
    EXPECT_EQ(roleAndStatus(QStringLiteral("bea")), QStringLiteral("user/pending"));

    // A fresh database, so "ana" is again the first to register and now stays an ordinary pending
    // user.
    start(QStringLiteral("bea"));
    EXPECT_EQ(roleAndStatus(QStringLiteral("ana")), QStringLiteral("user/pending"));
    // The configured "bea" is matched by "BEA": the owner's name is compared without regard to
    // case.
    EXPECT_EQ(roleAndStatus(QStringLiteral("BEA")), QStringLiteral("owner/approved"));
}

// A table of method, path and caller against the expected status, followed by a look at the
// database to see that the refused changes were not made.
TEST_P(ServerRoutesTest, EveryRouteChecksWhoIsCalling)
{
    // The order matters: the first to register becomes the owner and the second stays pending.
    registerUser(QStringLiteral("owner"));
    registerUser(QStringLiteral("pending"));
    const QString owner = login(QStringLiteral("owner"));
    const QString pending = login(QStringLiteral("pending"));
    const QString ownerId = idOf(owner);
    const QString pendingId = idOf(pending);
    ASSERT_FALSE(owner.isEmpty());
    ASSERT_FALSE(pending.isEmpty());

    const QString none;
    const QString unknown = QStringLiteral("not-a-token");
    // The status tells which check answered: 401 for nobody signed in, 403 for a caller without
    // the right, 404 for an unknown route or user, 405 for a known path with another method, and
    // 400 for a bad request. The owner may neither revoke their own account nor give a user the
    // status "owner".
    const struct {
        QByteArray method;
        QString path;
        QByteArray body;
        QString token;
        int status;
    } cases[] = {
        {"GET", QStringLiteral("/me"), {}, none, 401},
        {"GET", QStringLiteral("/me"), {}, unknown, 401},
        {"GET", QStringLiteral("/me"), {}, pending, 200},
        {"POST", QStringLiteral("/logout"), "{}", none, 401},
        {"GET", QStringLiteral("/admin/users"), {}, none, 401},
        {"GET", QStringLiteral("/admin/users"), {}, pending, 403},
        {"GET", QStringLiteral("/admin/users"), {}, owner, 200},
        {"POST", QStringLiteral("/admin/users/") + ownerId, R"({"status":"revoked"})", pending, 403},
        {"POST", QStringLiteral("/admin/users/") + pendingId, R"({"status":"approved"})", pending, 403},
        {"POST", QStringLiteral("/admin/users/") + pendingId + QStringLiteral("/reset-code"), "{}", pending, 403},
        {"POST", QStringLiteral("/admin/users/") + ownerId, R"({"status":"revoked"})", owner, 400},
        {"POST", QStringLiteral("/admin/users/") + pendingId, R"({"status":"owner"})", owner, 400},
        {"POST", QStringLiteral("/admin/users/nobody"), R"({"status":"approved"})", owner, 404},
        {"POST", QStringLiteral("/admin/users/nobody/reset-code"), "{}", owner, 404},
        {"GET", QStringLiteral("/recovery/email"), {}, none, 401},
        {"POST", QStringLiteral("/recovery/email/start"), R"({"email":"a@b.c","password":"x","language":"es"})", none,
         401},
        {"POST", QStringLiteral("/recovery/email/confirm"), R"({"code":"x"})", none, 401},
        {"POST", QStringLiteral("/study/page"), "{}", none, 401},
        {"POST", QStringLiteral("/study/page"), "{}", pending, 403},
        {"GET", QStringLiteral("/study"), {}, pending, 403},
        {"GET", QStringLiteral("/nowhere"), {}, owner, 404},
        {"GET", QStringLiteral("/login"), {}, none, 405},
        {"POST", QStringLiteral("/login"), "not json", none, 400},
        {"POST", QStringLiteral("/login"), R"({"username":"' OR 1=1 --","password":"x"})", none, 401},
    };
    for (const auto &c : cases) {
        const Answer a = call(c.method, c.path, c.body, c.token);
        EXPECT_EQ(a.status, c.status) << c.method.toStdString() << " " << c.path.toStdString();
        // Each refusal must carry a message for the user, not just a status.
        if (a.status != 200) {
            EXPECT_FALSE(a.error().isEmpty()) << c.path.toStdString();
        }
    }
    // None of the refused changes happened.
    for (const StoredUser &user : store->users())
        EXPECT_EQ(user.status, user.username == QLatin1String("owner") ? "approved" : "pending");
}

// The router itself guards the study paths: it will not register one with weaker access, and it
// looks at the user's status on every call.
TEST_P(ServerRoutesTest, StudyRoutesPassTheApprovalCheck)
{
    // Refused when the route is added, so a study route open to unapproved users shows up when the
    // server starts and not when someone calls it.
    EXPECT_THROW(router->add("POST", QStringLiteral("/study/open"), Access::SignedIn, {}), std::logic_error);
    // The lambda captures nothing and takes its context by value, so nothing it uses after being
    // suspended depends on the lambda object. The user can be read without a check because an
    // approved route runs only with a signed-in user.
    router->add("POST", QStringLiteral("/study/echo"), Access::Approved, [](server::Context context) -> QCoro::Task<http::Response> {
        json::Object reply;
        reply["user"] = json::val(context.user->username);
        co_return server::ok(std::move(reply));
    });

    registerUser(QStringLiteral("owner"));
    registerUser(QStringLiteral("bea"));
    const QString owner = login(QStringLiteral("owner"));
    const QString bea = login(QStringLiteral("bea"));
    const QString beaPath = QStringLiteral("/admin/users/") + idOf(bea);

    // The token stays the same throughout. What changes between the calls is the user's status in
    // the database.
    auto study = [&](const QString &token) { return call("POST", QStringLiteral("/study/echo"), "{}", token); };
    EXPECT_EQ(study(QString()).status, 401);
    EXPECT_EQ(study(bea).status, 403);
    EXPECT_EQ(study(bea).error(), QStringLiteral("Tu cuenta está pendiente de autorización del administrador."));

    // The approval works for the session already open; the user does not have to sign in again.
    ASSERT_EQ(call("POST", beaPath, R"({"status":"approved"})", owner).status, 200);
    const Answer approved = study(bea);
    EXPECT_EQ(approved.status, 200);
    EXPECT_EQ(json_read::stringIfText(approved.body, "user"), QStringLiteral("bea"));

    ASSERT_EQ(call("POST", beaPath, R"({"status":"revoked"})", owner).status, 200);
    // Revoking likewise acts on the next call, and its message differs from the one for a pending
    // account.
    EXPECT_EQ(study(bea).status, 403);
    EXPECT_EQ(study(bea).error(), QStringLiteral("El administrador revocó tu acceso a Estudio."));
    EXPECT_EQ(call("GET", QStringLiteral("/me"), {}, bea).status, 200) << "a revoked user still sees the account";
    EXPECT_EQ(study(owner).status, 200);
}

// Calls the check directly, which allows combinations the routes cannot easily produce, such as an
// owner whose status is revoked.
TEST(ServerAccess, TheApprovalCheckItself)
{
    StoredUser user;
    user.role = QStringLiteral("user");
    // Being the owner is not enough for an approved route: the status itself must be "approved".
    // It is compared exactly, so "Approved" with a capital is refused.
    const struct {
        Access access;
        std::optional<QString> status; // none: nobody signed in
        QString role;
        int refusal;                   // 0: allowed
    } cases[] = {
        {Access::Public, std::nullopt, {}, 0},
        {Access::SignedIn, std::nullopt, {}, 401},
        {Access::SignedIn, QStringLiteral("revoked"), QStringLiteral("user"), 0},
        {Access::Owner, QStringLiteral("approved"), QStringLiteral("user"), 403},
        {Access::Owner, QStringLiteral("approved"), QStringLiteral("owner"), 0},
        {Access::Approved, std::nullopt, {}, 401},
        {Access::Approved, QStringLiteral("pending"), QStringLiteral("user"), 403},
        {Access::Approved, QStringLiteral("revoked"), QStringLiteral("owner"), 403},
        {Access::Approved, QStringLiteral("Approved"), QStringLiteral("user"), 403},
        {Access::Approved, QStringLiteral("approved"), QStringLiteral("user"), 0},
    };
    for (const auto &c : cases) {
        // Stays empty for the cases without a status, which stand for a call with nobody signed
        // in.
        std::optional<StoredUser> caller;
        if (c.status) {
            user.status = *c.status;
            user.role = c.role;
            caller = user;
        }
        const auto refusal = server::checkAccess(c.access, caller, false);
        // The check gives no value when access is allowed, shown as 0 here to match the table.
        EXPECT_EQ(refusal ? refusal->status : 0, c.refusal) << int(c.access) << " " << c.status.value_or("-").toStdString();
    }
}

// Follows a code made by the owner through wrong uses, its one right use, its expiry and its
// replacement.
TEST_P(ServerRoutesTest, RecoveryCodesWorkOnceAndFor15Minutes)
{
    registerUser(QStringLiteral("owner"));
    registerUser(QStringLiteral("bea"));
    const QString owner = login(QStringLiteral("owner"));
    const QString beaId = idOf(login(QStringLiteral("bea")));

    QString code = issueCode(owner, beaId);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-Z]{4}-[0-9A-Z]{4}-[0-9A-Z]{4}$")).match(code).hasMatch());
    // One millisecond before the quarter of an hour is over, the code must still work.
    clock.advanceMs(15 * 60'000 - 1);
    EXPECT_EQ(reset(QStringLiteral("owner"), code, QStringLiteral("new-password-01")).status, 400)
        << "a code belongs to one user";
    // Neither the attempt with another user's name nor the one with too short a password uses the
    // code up, since the right use on the next line succeeds.
    EXPECT_EQ(reset(QStringLiteral("bea"), code, QStringLiteral("short")).status, 400);
    EXPECT_EQ(reset(QStringLiteral("bea"), code, QStringLiteral("new-password-01")).status, 200);
    // A used code gets the same message as a wrong or expired one, so the answer does not tell
    // them apart.
    EXPECT_EQ(reset(QStringLiteral("bea"), code, QStringLiteral("new-password-02")).error(),
              QStringLiteral("El código no es válido o ha caducado."));
    EXPECT_FALSE(login(QStringLiteral("bea"), QStringLiteral("new-password-01")).isEmpty());

    code = issueCode(owner, beaId);
    // At exactly 15 minutes the code has already expired; together with the first part this fixes
    // the limit to the millisecond.
    clock.advanceMs(15 * 60'000);
    EXPECT_EQ(reset(QStringLiteral("bea"), code, QStringLiteral("new-password-03")).status, 400);

    // A new code replaces the one before it.
    const QString first = issueCode(owner, beaId);
    const QString second = issueCode(owner, beaId);
    EXPECT_EQ(reset(QStringLiteral("bea"), first, QStringLiteral("new-password-04")).status, 400);
    EXPECT_EQ(reset(QStringLiteral("bea"), second, QStringLiteral("new-password-04")).status, 200);
}

TEST_P(ServerRoutesTest, VerificationCodesOfARecoveryAddressExpire)
{
    registerUser(QStringLiteral("owner"));
    const QString token = login(QStringLiteral("owner"));
    // Unlike the fixture's helper, this one sends the address with spaces around it and checks the
    // mail's first line, which shows that they were removed before the mail was addressed.
    auto start = [&] {
        const int before = mailCount();
        const Answer a = call("POST", QStringLiteral("/recovery/email/start"),
                              R"({"email":" ana@example.com ","password":"long-password-1","language":"es"})", token);
        EXPECT_EQ(a.status, 200) << a.error().toStdString();
        // [\s\S]* is used to run across the lines of the mail, because a dot does not match a line
        // break by default.
        const QRegularExpression mail(QStringLiteral("^To: ana@example\\.com\r\n[\\s\\S]*Tu código es (\\S+)\\."));
        return mail.match(nextMail(before)).captured(1);
    };
    auto confirm = [&](const QString &code) {
        return call("POST", QStringLiteral("/recovery/email/confirm"), R"({"code":")" + code.toUtf8() + R"("})", token);
    };

    const QString late = start();
    ASSERT_FALSE(late.isEmpty());
    // The same edge as for the owner's codes: 15 minutes to the millisecond is too late.
    clock.advanceMs(15 * 60'000);
    EXPECT_EQ(confirm(late).status, 400);

    const QString code = start();
    // A start refused for its bad address leaves the running verification alone: the code mailed
    // before it still confirms on the next lines.
    EXPECT_EQ(call("POST", QStringLiteral("/recovery/email/start"),
                   R"({"email":"not an address","password":"long-password-1","language":"es"})", token)
                  .status,
              400);
    EXPECT_EQ(confirm(code).status, 200);
    // The code was used up by the first confirmation.
    EXPECT_EQ(confirm(code).status, 400);
    // Compared as text, so the answer must hold these two fields and nothing else. The address is
    // stored without the spaces it was sent with.
    EXPECT_EQ(json::write(json::Value(call("GET", QStringLiteral("/recovery/email"), {}, token).body)),
              R"({"email":"ana@example.com","available":true})");
}

// Uses a password, a session token and a reset code, then searches everything the server stored
// for them. Only digests may be found.
TEST_P(ServerRoutesTest, KeepsOnlyDigestsOfPasswordsTokensAndCodes)
{
    // A password of its own, so that finding it in the stored bytes could have no other cause.
    registerUser(QStringLiteral("owner"), QStringLiteral("owner-secret-password"));
    registerUser(QStringLiteral("bea"));
    const QString token = login(QStringLiteral("owner"), QStringLiteral("owner-secret-password"));
    const QString code = issueCode(token, idOf(login(QStringLiteral("bea"))));
    ASSERT_FALSE(token.isEmpty());
    // The token is 32 bytes in the URL form of Base64.
    EXPECT_EQ(QByteArray::fromBase64(token.toLatin1(), QByteArray::Base64UrlEncoding).size(), 32);

    const StoredUser owner = *store->userByUsername(QStringLiteral("owner"));
    const StoredUser bea = *store->userByUsername(QStringLiteral("bea"));
    EXPECT_TRUE(owner.passwordHash.startsWith(QStringLiteral("pbkdf2-sha256$1000$")));
    // Counted from 0, the third field between dollar signs is the salt: scheme, iterations, salt,
    // key.
    EXPECT_NE(owner.passwordHash.section(QLatin1Char('$'), 2, 2), bea.passwordHash.section(QLatin1Char('$'), 2, 2))
        << "every user has a salt of their own";

    // Every value stored, and with SQLite the files (with the write-ahead log) too.
    QByteArray bytes = store_fixture::Connection(*database).storedText().toUtf8();
    if (!database->postgres()) {
        // With a write-ahead log the newest pages may be in the -wal file and not yet in the main
        // one, so both are searched.
        for (const QString &suffix : {QString(), QStringLiteral("-wal")}) {
            QFile db(database->settings().sqlitePath + suffix);
            ASSERT_TRUE(db.open(QIODevice::ReadOnly));
            bytes += db.readAll();
        }
    }
    EXPECT_FALSE(bytes.contains("owner-secret-password"));
    EXPECT_FALSE(bytes.contains(token.toLatin1()));
    EXPECT_FALSE(bytes.contains(code.toLatin1()));
    // A code is normalized before it is used, so that form has to be looked for as well as the one
    // shown to the user.
    EXPECT_FALSE(bytes.contains(secrets::normalizeCode(code).toLatin1()));
    // The counterpart of the checks above: the digest is there, so the search does reach the place
    // where sessions are kept.
    EXPECT_TRUE(bytes.contains(secrets::digest(token).toLatin1()));

    // Logging out forgets the token.
    ASSERT_EQ(call("POST", QStringLiteral("/logout"), "{}", token).status, 200);
    // The token is refused although its idle time is far from over, because its session is gone.
    EXPECT_EQ(call("GET", QStringLiteral("/me"), {}, token).status, 401);
    // The log is held to the same rule, and no line may even contain the word "password".
    for (const QString &line : log)
        EXPECT_FALSE(line.contains(token) || line.contains(code) || line.contains(QStringLiteral("password")))
            << line.toStdString();
}

// A reset code for oneself would let anyone with the owner's open session set a new password
// without knowing the old one.
TEST_P(ServerRoutesTest, TheOwnerCannotMakeAResetCodeForTheirOwnAccount)
{
    registerUser(QStringLiteral("owner"));
    const QString owner = login(QStringLiteral("owner"));
    const Answer a = call("POST", QStringLiteral("/admin/users/") + idOf(owner) + QStringLiteral("/reset-code"), "{}", owner);
    // 403 and not 404: the account exists and the caller is the owner, but this one target is not
    // allowed.
    EXPECT_EQ(a.status, 403);
    EXPECT_EQ(a.error(), QStringLiteral("No puedes crear un código de recuperación para tu propia cuenta."));
}

// Three steps of the clock show that the limit counts from the last use and not from the sign-in.
TEST_P(ServerRoutesTest, SessionsEndAfterTheIdleTime)
{
    registerUser(QStringLiteral("ana"));
    const QString token = login(QStringLiteral("ana"));
    // 64 bits are needed: 30 days are 2,592,000,000 ms, more than a 32-bit int can hold.
    const qint64 day = 24 * 60 * 60'000LL;
    clock.advanceMs(29 * day);
    EXPECT_EQ(call("GET", QStringLiteral("/me"), {}, token).status, 200);
    // If the use were not recorded yet, the next step would find the session idle for 58 days
    // instead of 29, and the check below would fail.
    settleWrites(); // the use is recorded after the answer
    clock.advanceMs(29 * day);
    EXPECT_EQ(call("GET", QStringLiteral("/me"), {}, token).status, 200) << "use keeps a session alive";
    // Exactly 30 days after the last use the session is over.
    clock.advanceMs(30 * day);
    const Answer ended = call("GET", QStringLiteral("/me"), {}, token);
    EXPECT_EQ(ended.status, 401);
    EXPECT_EQ(ended.error(), QStringLiteral("Tu sesión caducó. Inicia sesión de nuevo."));
    EXPECT_FALSE(login(QStringLiteral("ana")).isEmpty());
}

// Registrations and recoveries are counted apart, each per address, and come back little by little
// over an hour.
TEST_P(ServerRoutesTest, RegistrationAndRecoveryAreLimitedPerAddress)
{
    server::AccountOptions options;
    options.registrationsPerAddress = 3;
    options.recoveriesPerAddress = 2;
    start({}, options);

    from = QStringLiteral("127.0.0.2");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(registerUser(QStringLiteral("user%1").arg(i)).status, 200);
    // The fourth attempt is refused before the name is taken, so "user3" can still register from
    // another address below.
    const Answer refused = registerUser(QStringLiteral("user3"));
    EXPECT_EQ(refused.status, 429);
    // Three an hour come back one every 20 minutes.
    EXPECT_EQ(refused.error(), QStringLiteral("Demasiadas solicitudes desde tu dirección. Inténtalo de nuevo en 20 minutos."));
    const QByteArray request = R"({"username":"user0","email":"a@example.com","language":"es"})";
    EXPECT_EQ(call("POST", QStringLiteral("/recovery/request"), request).status, 200);
    // A reset counts against the same limit as a recovery request, even when its code is wrong:
    // one of each uses up the two, and the next is refused.
    EXPECT_EQ(reset(QStringLiteral("user0"), QStringLiteral("AAAA-AAAA-AAAA"), QStringLiteral("new-password-01")).status, 400);
    EXPECT_EQ(call("POST", QStringLiteral("/recovery/request"), request).status, 429);

    from = QStringLiteral("127.0.0.3");
    EXPECT_EQ(registerUser(QStringLiteral("user3")).status, 200) << "another address has its own count";
    EXPECT_EQ(call("POST", QStringLiteral("/recovery/request"), request).status, 200);

    from = QStringLiteral("127.0.0.2");
    // A third of an hour gives back one of the three registrations: "user4" takes it and "user5"
    // finds none.
    clock.advanceMs(20 * 60'000);
    EXPECT_EQ(registerUser(QStringLiteral("user4")).status, 200) << "20 minutes later";
    EXPECT_EQ(registerUser(QStringLiteral("user5")).status, 429);
    clock.advanceMs(60 * 60'000);
    EXPECT_EQ(call("POST", QStringLiteral("/recovery/request"), request).status, 200);
    EXPECT_EQ(call("POST", QStringLiteral("/recovery/request"), request).status, 200) << "a full hour refills the limit";
}

// The limits are set low so that each rule can be reached in a few calls: the count per name and
// address, the count per address, the doubling waits, and the clearing after a success. Each part
// uses another client address so that its counts start from nothing.
TEST_P(ServerRoutesTest, FailedSignInsMakeTheirOwnAddressWaitAndNobodyElse)
{
    server::AccountOptions options;
    // The third failure for a name starts a wait of one second. The address as a whole has its own
    // count of five.
    options.loginFailuresPerAccount = 3;
    options.loginFailuresPerAddress = 5;
    options.loginDelaySeconds = 1;
    start({}, options);
    for (const char *name : {"ana", "bea", "carl", "pat"})
        registerUser(QString::fromLatin1(name));
    const QString wrong = QStringLiteral("wrong-password-0");
    // Gives the whole answer, which login() does not, because the message with the remaining time
    // is part of what is checked.
    auto signIn = [&](const QString &username, const QString &password) {
        return call("POST", QStringLiteral("/login"),
                    R"({"username":")" + username.toUtf8() + R"(","password":")" + password.toUtf8() + R"("})");
    };

    // Three failures for a name from one address make that address wait for
    // that name, even with the right password; it waits a second, then two.
    from = QStringLiteral("127.0.0.2");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(signIn(QStringLiteral("bea"), wrong).status, 401);
    // Written in capitals, the name falls under the same count. The attempt is refused before the
    // password matters and is not counted as a failure: one second later the next one is let
    // through to a 401.
    const Answer waiting = signIn(QStringLiteral("BEA"), QStringLiteral("long-password-1"));
    EXPECT_EQ(waiting.status, 429);
    EXPECT_EQ(waiting.error(), QStringLiteral("Demasiados intentos de inicio de sesión. Inténtalo de nuevo en 1 segundo."));
    EXPECT_FALSE(login(QStringLiteral("ana")).isEmpty()) << "other names from the address go on";
    clock.advanceMs(1000);
    EXPECT_EQ(signIn(QStringLiteral("bea"), wrong).status, 401);
    // The fourth failure doubled the wait from one second to two.
    EXPECT_EQ(signIn(QStringLiteral("bea"), wrong).error(),
              QStringLiteral("Demasiados intentos de inicio de sesión. Inténtalo de nuevo en 2 segundos."));

    // Nobody else waits: not the same name from another address.
    from = QStringLiteral("127.0.0.3");
    EXPECT_FALSE(login(QStringLiteral("bea")).isEmpty());

    // The waits double up to a quarter of an hour.
    from = QStringLiteral("127.0.0.4");
    // Each guess comes after the longest possible wait, so none is turned away and each counts.
    // From the third failure the wait is 1, 2, 4 and so on; the thirteenth would give 1024
    // seconds, above the 900 at which it stops.
    for (int i = 0; i < 30; ++i) {
        signIn(QStringLiteral("carl"), wrong);
        clock.advanceMs(15 * 60'000);
    }
    signIn(QStringLiteral("carl"), wrong);
    EXPECT_EQ(signIn(QStringLiteral("carl"), QStringLiteral("long-password-1")).error(),
              QStringLiteral("Demasiados intentos de inicio de sesión. Inténtalo de nuevo en 15 minutos."));

    // A right password clears its name and address; one failure after it is free again.
    from = QStringLiteral("127.0.0.5");
    // Two failures, a success, two failures: without the clearing these would be four, over the
    // three allowed, and the last sign-in would get 429.
    signIn(QStringLiteral("ana"), wrong);
    signIn(QStringLiteral("ana"), wrong);
    EXPECT_FALSE(login(QStringLiteral("ana")).isEmpty());
    signIn(QStringLiteral("ana"), wrong);
    signIn(QStringLiteral("ana"), wrong);
    EXPECT_EQ(signIn(QStringLiteral("ana"), QStringLiteral("long-password-1")).status, 200);

    // Five failures from one address, whatever the names, make the address wait.
    from = QStringLiteral("127.0.0.6");
    // Five different names with one failure each, so no name comes near its own limit. It is the
    // address's count that stops "pat", who has not failed at all.
    for (int i = 0; i < 5; ++i)
        signIn(QStringLiteral("nobody%1").arg(i), wrong);
    EXPECT_EQ(signIn(QStringLiteral("pat"), QStringLiteral("long-password-1")).status, 429);
    from = QStringLiteral("127.0.0.7");
    // The same account from another address is let in at once: the wait belongs to the address and
    // not to the account.
    EXPECT_FALSE(login(QStringLiteral("pat")).isEmpty());
}

// Checks the default limits from both sides: many right passwords from one address must pass, and
// many wrong ones must still be stopped.
TEST_P(ServerRoutesTest, AClassSignsInFromOneAddressAndGuessingFromItIsStillSlowed)
{
    start({}); // the default limits: 20 failures from an address
    const QString wrong = QStringLiteral("wrong-password-0");
    auto signIn = [&](const QString &username, const QString &password) {
        return call("POST", QStringLiteral("/login"),
                    R"({"username":")" + username.toUtf8() + R"(","password":")" + password.toUtf8() + R"("})");
    };
    // Thirty students, the first the owner and the rest not yet approved,
    // registered at home; in class they all sign in from the room's address
    // within a minute.
    for (int i = 0; i < 30; ++i) {
        // One address per student, so the limit on registrations from an address is not met here.
        from = QStringLiteral("127.0.1.%1").arg(i + 1);
        ASSERT_EQ(registerUser(QStringLiteral("student%1").arg(i)).status, 200);
    }
    from = QStringLiteral("127.0.0.2");
    for (int i = 0; i < 30; ++i) {
        // Successful sign-ins do not add to the address's failures, or the class would be stopped
        // before its thirtieth student.
        const Answer a = signIn(QStringLiteral("student%1").arg(i), QStringLiteral("long-password-1"));
        EXPECT_EQ(a.status, 200) << "student " << i << ": " << a.error().toStdString();
        clock.advanceMs(1000);
    }
    // Guessing from the room is slowed as from anywhere else.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(signIn(QStringLiteral("student%1").arg(i), wrong).status, 401) << "guess " << i;
    // The twenty guesses went to twenty different names, one each, so the limit per name has no
    // part in this. The address has reached its twenty failures, and on the next line even a right
    // password has to wait.
    EXPECT_EQ(signIn(QStringLiteral("student29"), wrong).status, 429);
    EXPECT_EQ(signIn(QStringLiteral("student28"), QStringLiteral("long-password-1")).status, 429);
}

// Holds the database's write lock from outside and checks two settings: a long wait, where the
// writes finish once the lock goes, and the usual short one, where they give up. In both, a
// request that only reads must be answered while the lock is held.
TEST_P(ServerRoutesTest, ADatabaseHeldElsewhereAnswersTryAgainWithoutHoldingOtherRequests)
{
    // Twelve registrations from twelve addresses, each a write that meets the lock.
    const auto registrations = [&] {
        std::vector<QCoro::Task<http::Response>> waiting;
        for (int i = 0; i < 12; ++i) {
            // Separate addresses keep the limit on registrations out of the way, so the lock is
            // the only thing these requests meet.
            from = QStringLiteral("127.0.0.%1").arg(10 + i);
            // The tasks are kept and not awaited: the requests are under way together, and the
            // test can do other work meanwhile.
            waiting.push_back(router->dispatch(requestFor(
                "POST", QStringLiteral("/register"),
                QStringLiteral(R"({"username":"user%1","name":"U","password":"123456789012","acceptedTerms":true})")
                    .arg(i)
                    .toUtf8())));
        }
        // Put back for the calls that follow; the requests already built keep their own addresses.
        from = QStringLiteral("127.0.0.1");
        return waiting;
    };

    // Writes that would wait as long as the lock is held: a request that only
    // reads is answered meanwhile.
    start({}, {}, /*busyWaitMs=*/600'000);
    registerUser(QStringLiteral("ana"));
    QString token = login(QStringLiteral("ana"));
    // Declared outside the block so that the tasks live longer than the lock and can be awaited
    // after it is released.
    std::vector<QCoro::Task<http::Response>> waiting;
    {
        const store_fixture::WriteLock hold(*database);
        ASSERT_TRUE(hold.held);
        waiting = registrations();
        // More writes are waiting than a small group of threads could hold, so this read would not
        // return if waiting writes took up what reads need.
        EXPECT_EQ(call("GET", QStringLiteral("/me"), {}, token).status, 200);
        for (const auto &task : waiting)
            EXPECT_FALSE(task.isReady()) << "the writes still wait for the lock";
    }
    for (auto &task : waiting)
        { const Answer a = answerOf(awaitTask(std::move(task))); EXPECT_EQ(a.status, 200) << "made once the lock went " << a.error().toStdString(); }

    // Writes that wait a quarter of a second for a lock, their time in the
    // queue included: each is told to try again while the lock is still held.
    start({});
    registerUser(QStringLiteral("ana"));
    token = login(QStringLiteral("ana"));
    {
        const store_fixture::WriteLock hold(*database);
        ASSERT_TRUE(hold.held);
        // The tasks of the first part are finished and are replaced by new ones for the new
        // server.
        waiting = registrations();
        EXPECT_EQ(call("GET", QStringLiteral("/me"), {}, token).status, 200);
        for (auto &task : waiting) {
            // Awaited while the lock is still held, so the answer must come from the time limit
            // and not from the lock being released.
            const Answer busy = answerOf(awaitTask(std::move(task)));
            EXPECT_EQ(busy.status, 503);
            EXPECT_EQ(busy.error(), QStringLiteral("El servidor está ocupado. Inténtalo de nuevo en unos segundos."));
        }
    }
    // With the lock gone a new write works, so the refusals left nothing blocked behind them.
    EXPECT_EQ(registerUser(QStringLiteral("bea")).status, 200);
}

// Prepares whatever each writing route needs, fills the disk, and sends one request per route. The
// same requests are then sent again with room, which shows that the failed ones used up no code,
// ended no session and stored nothing.
TEST_P(ServerRoutesTest, AFullDiskIsNamedOnEveryRouteThatWritesAndNothingOfItIsKept)
{
    registerUser(QStringLiteral("owner"));
    const QString owner = login(QStringLiteral("owner"));
    registerUser(QStringLiteral("bea"));
    const QString bea = login(QStringLiteral("bea"));
    const QString beaId = idOf(bea);
    // The codes are made while there is still room. Both must outlast the failed attempt to use
    // them.
    const QString code = issueCode(owner, beaId);
    // A recovery address of bea's waits for its code.
    const QString emailCode = verificationCode(bea, "bea@example.com");
    ASSERT_FALSE(emailCode.isEmpty());
    // Writes still in the queue would otherwise meet the full disk themselves and be lost.
    settleWrites();

    // In an order in which each works once there is room again: the reset
    // ends bea's sessions, and a new code replaces the one it uses.
    const struct {
        QString path;
        QByteArray body;
        QString token;
    } writes[] = {
        {QStringLiteral("/register"), R"({"username":"cris","name":"Cris","password":"long-password-1","acceptedTerms":true})", {}},
        {QStringLiteral("/login"), R"({"username":"bea","password":"long-password-1"})", {}},
        {QStringLiteral("/recovery/email/confirm"), R"({"code":")" + emailCode.toUtf8() + R"("})", bea},
        {QStringLiteral("/recovery/email/start"), R"({"email":"bea@example.org","password":"long-password-1","language":"es"})", bea},
        {QStringLiteral("/logout"), "{}", bea},
        {QStringLiteral("/recovery/reset"),
         R"({"username":"bea","code":")" + code.toUtf8() + R"(","password":"another-password-2"})", {}},
        {QStringLiteral("/admin/users/") + beaId, R"({"status":"approved"})", owner},
        {QStringLiteral("/admin/users/") + beaId + QStringLiteral("/reset-code"), "{}", owner},
    };
    {
        const store_fixture::FullDisk full(*database);
        ASSERT_TRUE(full.ok);
        for (const auto &w : writes) {
            const Answer a = call("POST", w.path, w.body, w.token);
            // 507 and its own message set a full disk apart from a busy server, which answers 503:
            // trying again would not help here, so the user is told to inform the administrator.
            EXPECT_EQ(a.status, 507) << w.path.toStdString() << ": " << a.error().toStdString();
            EXPECT_EQ(a.error(), QStringLiteral("El servidor no tiene espacio en disco para guardar datos. Avisa al "
                                                "administrador del servidor."))
                << w.path.toStdString();
        }
        // A signed-in read must not depend on being able to record that the session was used.
        EXPECT_EQ(call("GET", QStringLiteral("/me"), {}, bea).status, 200) << "reading goes on";
    }
    // With room again, none of those calls left anything, and each works.
    EXPECT_EQ(call("GET", QStringLiteral("/me"), {}, bea).status, 200) << "still signed in";
    // The approval in the list was refused along with the rest, so the account is still pending.
    EXPECT_EQ(json_read::stringIfText(json_read::requireMap(call("GET", QStringLiteral("/me"), {}, bea).body, "user"), "status"),
              QStringLiteral("pending"));
    // The same bodies and tokens as before. A registration half kept would fail here for its taken
    // name, and a code used up by the failed call would be refused.
    for (const auto &w : writes)
        EXPECT_EQ(call("POST", w.path, w.body, w.token).status, 200) << w.path.toStdString();
    // The confirmed address is the one that counts. The start for the other address on the list
    // only opened a verification and changes nothing until its code is confirmed.
    EXPECT_EQ(store->userByUsername(QStringLiteral("bea"))->recoveryEmail, QStringLiteral("bea@example.com"));
}

// Cuts the server off from its database and expects the same clear answer from reads, sign-ins and
// registrations, then checks that the server recovers without a restart.
TEST_P(ServerRoutesTest, EveryCallWhileTheDatabaseCannotBeReachedSaysSo)
{
    if (!database->postgres())
        GTEST_SKIP() << "a SQLite file is always at hand";
    registerUser(QStringLiteral("ana"));
    const QString token = login(QStringLiteral("ana"));
    // The database takes no connections and ends those it has, as a stopped server would.
    const auto allowConnections = [&](bool allow) {
        // Qt keeps its connections by name, so each call uses a new one and cannot replace a
        // connection in use.
        const QString name = QStringLiteral("admin-") + QUuid::createUuid().toString(QUuid::Id128);
        bool done = false;
        {
            // Kept in a block of its own, because the connection and the query must be gone before
            // removeDatabase is called.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
            // Connects to another database on the same server, so that shutting the test's
            // database and ending its sessions does not cut off this connection.
            applyPostgresConnection(db, *test_postgres::server() + QStringLiteral(" dbname=postgres"));
            QSqlQuery q(db);
            // New connections are forbidden before the old ones are ended. The other way round,
            // the server could connect again in between.
            done = db.open()
                && q.exec(QStringLiteral("ALTER DATABASE %1 ALLOW_CONNECTIONS %2")
                              .arg(database->postgresName(), allow ? QStringLiteral("true") : QStringLiteral("false")))
                && (allow
                    || q.exec(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '%1'")
                                  .arg(database->postgresName())));
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        return done;
    };
    ASSERT_TRUE(allowConnections(false));
    const QString unreachable = QStringLiteral(
        "El servidor no puede llegar a su base de datos en este momento. Inténtalo de nuevo en unos minutos.");
    // More calls than the server has connections: each one after the first
    // that finds its connection gone tries to make it again.
    for (int i = 0; i < 3; ++i) {
        // The three differ in what they need: a session lookup, a password check with a new
        // session, and a new user. None may show a refusal of its own, such as 401, when the cause
        // is the database.
        const Answer me = call("GET", QStringLiteral("/me"), {}, token);
        const Answer signIn = call("POST", QStringLiteral("/login"), R"({"username":"ana","password":"long-password-1"})");
        const Answer joining = registerUser(QStringLiteral("user%1").arg(i));
        for (const Answer &a : {me, signIn, joining}) {
            EXPECT_EQ(a.status, 503) << i;
            EXPECT_EQ(a.error(), unreachable) << i;
        }
    }
    ASSERT_TRUE(allowConnections(true));
    // The token from before the outage still works: the session was stored, and losing the
    // database for a while does not end it.
    EXPECT_EQ(call("GET", QStringLiteral("/me"), {}, token).status, 200) << "back at once";
    // The writer's connection, unused through the outage, learns it was
    // ended with its next write, which fails like the calls above.
    const Answer lateWrite = call("POST", QStringLiteral("/logout"), "{}", token);
    // Either outcome is right. What is not allowed is a third one, such as another message or a
    // session taken as unknown. The sign-in after it must work in any case.
    EXPECT_TRUE(lateWrite.status == 200 || lateWrite.error() == unreachable) << lateWrite.error().toStdString();
    EXPECT_FALSE(login(QStringLiteral("ana")).isEmpty());
}

// Each server alone keeps its writes in order, but not against another server. Both are brought to
// the point where they want to insert the first user at the same moment, and the database has to
// let only one become the owner.
TEST_P(ServerRoutesTest, TwoServersRacingForTheFirstAccountMakeOneOwnerAndTakeNoFreeName)
{
    if (!database->postgres())
        GTEST_SKIP() << "one SQLite file has one server";
    // Two servers on the one database; their writes may wait long for a lock.
    StoreSettings settings = database->settings();
    // Long enough for the test to see both writes waiting; with a short limit they could give up
    // as busy before the lock is released.
    settings.busyWaitMs = 60'000;
    // The members are declared so that the router goes first on destruction, then the routes, then
    // the workers they use.
    struct Server {
        std::unique_ptr<server::StoreWorkers> workers;
        std::unique_ptr<server::AccountRoutes> routes;
        std::unique_ptr<server::Router> router;
    };
    Server servers[2];
    for (Server &s : servers) {
        s.workers = std::make_unique<server::StoreWorkers>(settings);
        server::AccountOptions options;
        options.passwordIterations = 1000;
        s.routes = std::make_unique<server::AccountRoutes>(*s.workers, options, [](const QString &, const QString &) {});
        s.router = std::make_unique<server::Router>(*s.workers);
        s.routes->install(*s.router);
    }
    // Both count no user yet, then wait to insert theirs until the lock goes.
    store_fixture::Connection holder(*database);
    // A SHARE lock lets others read the table but blocks inserts, so both servers can count the
    // users and then have to stop.
    ASSERT_TRUE(holder.exec(QStringLiteral("BEGIN")) && holder.exec(QStringLiteral("LOCK TABLE users IN SHARE MODE")));
    auto registration = [&](const QString &username) {
        return requestFor("POST", QStringLiteral("/register"),
                          R"({"username":")" + username.toUtf8()
                              + R"(","name":"Name","password":"long-password-1","acceptedTerms":true})");
    };
    // Dispatched and not awaited, so both requests are under way at once; awaiting the first here
    // would block the test for as long as it holds the lock.
    QCoro::Task<http::Response> first = servers[0].router->dispatch(registration(QStringLiteral("ana")));
    QCoro::Task<http::Response> second = servers[1].router->dispatch(registration(QStringLiteral("bea")));
    ASSERT_TRUE(test_env::waitUntil(
        [&] {
            QSqlQuery q(holder.db());
            // PostgreSQL lists a lock that is being waited for as not granted. Two of them on the
            // users table mean that both servers have reached their insert; releasing earlier
            // could let them run one after the other and prove nothing.
            return q.exec(QStringLiteral("SELECT count(*) FROM pg_locks WHERE relation = 'users'::regclass AND NOT granted"))
                && q.next() && q.value(0).toInt() == 2;
        },
        60'000));
    ASSERT_TRUE(holder.exec(QStringLiteral("ROLLBACK")));
    QStringList roles;
    // Tasks can be moved but not copied, so the loop goes over pointers to them.
    for (QCoro::Task<http::Response> *task : {&first, &second}) {
        const Answer a = answerOf(awaitTask(std::move(*task)));
        EXPECT_EQ(a.status, 200) << a.error().toStdString();
        if (a.status == 200)
            roles << json_read::stringIfText(json_read::requireMap(a.body, "user"), "role")
                         + json_read::stringIfText(json_read::requireMap(a.body, "user"), "status");
    }
    // Either server may win, so the pairs are sorted before they are compared: one approved owner
    // and one pending user, and both names registered.
    roles.sort();
    EXPECT_EQ(roles, (QStringList{QStringLiteral("ownerapproved"), QStringLiteral("userpending")}));
}

// The time of an answer must not tell whether an account exists or which address it has. Requests
// that match are timed against two kinds that do not, and the middle difference has to stay under
// a millisecond.
TEST_P(ServerRoutesTest, ARecoveryRequestTakesAsLongWhetherOrNotItMatches)
{
    server::AccountOptions options;
    // The measurements send hundreds of requests from one address, far more than the usual limit
    // lets through.
    options.recoveriesPerAddress = 1000;
    start({}, options);
    registerUser(QStringLiteral("ana"));
    const QString token = login(QStringLiteral("ana"));
    const QString code = verificationCode(token, "ana@example.com");
    ASSERT_EQ(call("POST", QStringLiteral("/recovery/email/confirm"), R"({"code":")" + code.toUtf8() + R"("})", token)
                  .status,
              200);

    // The three kinds take turns, so that a change in the machine's load
    // falls on all of them alike, and each timed request follows a match that
    // stored and mailed its code (the database and the files it changed are
    // what the previous request left, whatever the timed one is).
    const QByteArray kinds[] = {R"({"username":"ana","email":"ana@example.com","language":"es"})",
                                R"({"username":"ana","email":"someone@example.com","language":"es"})",
                                R"({"username":"nobody","email":"ana@example.com","language":"es"})"};
    const int mailsBefore = mailCount();
    auto answer = [&](const QByteArray &body, bool mailed) {
        const http::Request request = requestFor("POST", QStringLiteral("/recovery/request"), body);
        // The number of mail lines before the request; one more than this means that this
        // request's mail has been written.
        const qsizetype mails = log.filter(QStringLiteral("mail written")).size();
        const double ms = awaitTask(answeredAfterMs(router.get(), request));
        // A status other than 200 gives -1, so a refused request fails here and does not pass for
        // a very quick one.
        EXPECT_GE(ms, 0);
        // What a match stores and mails afterwards is not counted against the next request.
        settleWrites();
        if (mailed) {
            // Waits until the mail is out, so that writing it does not slow down the next timed
            // request.
            EXPECT_TRUE(test_env::waitUntil([&] { return log.filter(QStringLiteral("mail written")).size() > mails; }));
        }
        return ms;
    };
    // Each round's three answers come one after another: their differences
    // leave out how the machine's load drifts from round to round.
    const auto medianDifferences = [&] {
        std::vector<double> times[3];
        for (int i = 0; i < 50; ++i)
            for (int kind = 0; kind < 3; ++kind) {
                // An untimed match before each timed request gives all three kinds the same
                // starting point. A round thus sends four matches, three untimed and one timed,
                // which makes 4 * 50 = 200 mails in each measurement, the number checked at the
                // end.
                answer(kinds[0], true);
                times[kind].push_back(answer(kinds[kind], kind == 0));
            }
        // Takes the difference to the match of the same round. A median is used because a few slow
        // answers would pull an average but leave the middle values alone.
        const auto median = [&](int kind) {
            std::vector<double> d;
            for (int i = 0; i < 50; ++i)
                d.push_back(times[kind][i] - times[0][i]);
            std::sort(d.begin(), d.end());
            // With 50 sorted values the two in the middle have the indexes 24 and 25, and their
            // mean is the median.
            return (d[24] + d[25]) / 2;
        };
        return std::pair{median(1), median(2)};
    };
    // A difference the code makes is there in every measurement; one that
    // other work on a busy machine makes is not: up to three are taken.
    double other = 0, nobody = 0;
    // Also used at the end to work out how many mails must have been written, since the number of
    // measurements varies from one to three.
    int measured = 0;
    do {
        std::tie(other, nobody) = medianDifferences();
        ++measured;
    } while (measured < 3 && (std::abs(other) >= 1.0 || std::abs(nobody) >= 1.0));
    // The absolute value is tested, because an answer that is quicker than a match gives as much
    // away as a slower one.
    EXPECT_LT(std::abs(other), 1.0) << "a wrong address is answered " << other << " ms later than a match";
    EXPECT_LT(std::abs(nobody), 1.0) << "an unknown name is answered " << nobody << " ms later than a match";
    // The matching requests did deliver their codes.
    EXPECT_EQ(mailCount(), mailsBefore + measured * 4 * 50);
}

// JSON parsers differ in which of two equal keys they keep, so a body with a repeated key could
// mean one thing to one reader and another to the next. Such a body is refused as a whole.
TEST_P(ServerRoutesTest, RequestBodiesMustNotRepeatAKey)
{
    registerUser(QStringLiteral("owner"));
    // The first would sign in as the owner if the last name won. The second hides the repeated key
    // inside a field the route does not ask for, which shows that the whole body is checked.
    const struct {
        QString path;
        QByteArray body;
    } cases[] = {
        {QStringLiteral("/login"), R"({"username":"nobody","username":"owner","password":"long-password-1"})"},
        {QStringLiteral("/register"),
         R"({"username":"bea","name":"B","password":"123456789012","acceptedTerms":true,"x":{"a":1,"a":2}})"},
    };
    for (const auto &c : cases) {
        const Answer a = call("POST", c.path, c.body);
        EXPECT_EQ(a.status, 400) << c.body.toStdString();
        EXPECT_EQ(a.error(), QStringLiteral("Solicitud inválida."));
    }
    EXPECT_TRUE(server::readBody(R"({"a":1,"b":{"a":2},"c":[{"a":3},{"a":4}]})").has_value())
        << "a key may come back in another object";
    // Half of a surrogate pair, escaped alone, is named as such.
    for (const QByteArray &lone : {QByteArray(R"({"a":"x\ud800y"})"), QByteArray(R"({"a":"\udc00"})"),
                                   QByteArray(R"({"a":"\ud800\u0041"})")}) {
        QString error;
        // The three texts are a first half followed by a letter, a second half alone, and a first
        // half followed by an escape that is not its second half. None stands for a character, and
        // the error names the cause.
        EXPECT_FALSE(server::readBody(lone, &error).has_value()) << lone.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("sustitutos UTF-16"))) << lone.toStdString() << ": " << error.toStdString();
    }
    EXPECT_TRUE(server::readBody(R"({"a":"\ud83d\ude00"})").has_value()) << "a whole pair";
    // The registration with the repeated key created no user.
    EXPECT_EQ(store->userCount(), 1);
}

// Runs every test of the fixture once with SQLite and once with PostgreSQL, with the backend in
// the test's name. A backend that is not available is skipped in SetUp, and tests that need a
// database server skip themselves on SQLite.
INSTANTIATE_TEST_SUITE_P(Backends, ServerRoutesTest,
                         ::testing::Values(store_fixture::Backend::Sqlite, store_fixture::Backend::Postgres),
                         store_fixture::backendName);
