/*
 * Serves the account requests: registration, sign-in and sign-out, the owner's user
 * administration, and password recovery by code. Each handler is a coroutine that checks its
 * limits and input, then awaits reads and writes on the store workers and password work on the
 * hash pool, so the event loop is never held by either. State can change during an await, so
 * decisions that matter are repeated or made inside the final write. Tokens and codes go to the
 * store as digests; the plain value leaves only in the reply or the mail.
 */
#include "account_routes.h"

#include "core/clock.h"
#include "when_finished.h"

#include <QCoroFuture>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace server {

namespace {

const QString kInvalidRequest = QStringLiteral("Solicitud inválida.");
// One text for an unknown user, a wrong code and an expired one, so the answer does not tell which
// it was.
const QString kBadCode = QStringLiteral("El código no es válido o ha caducado.");
const QString kNoMail = QStringLiteral("La recuperación por correo no está disponible en este servidor.");

// The text under key, or none when it is absent or not a text.
std::optional<QString> text(const json::Object &body, std::string_view key)
{
    auto it = body.find(key);
    if (it == body.end() || !it->value().is_string())
        return std::nullopt;
    return json::qstr(it->value().get_string());
}

bool validUsername(const QString &username)
{
    // The whole text: "$" alone would let a final line break through.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9.\\-]{3,40}")));
    // "ana.lopez-1" passes, "ab" is too short, and "ana_lopez" fails because the underscore is not
    // in the set.
    return pattern.match(username).hasMatch();
}

// Characters that draw nothing or change how the text around them shows,
// which would let one name pass for another or look empty: controls, format
// characters (zero-width spaces and joiners, direction marks, embeddings and
// isolates), line and paragraph separators, lone surrogate halves, and the
// letters and marks that are fillers.
bool invisible(char32_t c)
{
    // Takes whole code points, so a character outside the basic plane is judged by its own
    // category and not as two surrogates.
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        break;
    }
    // Unicode counts fillers such as U+3164 as letters and others as marks, so the category test
    // above lets them by and they are listed singly.
    return c == 0x034f || c == 0x115f || c == 0x1160 || c == 0x17b4 || c == 0x17b5 || (c >= 0x180b && c <= 0x180f)
        || c == 0x3164 || c == 0xffa0;
}

// A name made of blanks alone: spaces, the blank braille pattern and
// variation selectors with nothing to select.
bool looksBlank(const QString &name)
{
    // An empty name never enters the loop and counts as blank. Code points are needed here because
    // the range from U+E0100 lies outside 16 bits.
    for (const char32_t c : name.toUcs4())
        if (!QChar::isSpace(c) && c != 0x2800 && !(c >= 0xfe00 && c <= 0xfe0f) && !(c >= 0xe0100 && c <= 0xe01ef))
            return false;
    return true;
}

// The size is in UTF-16 units, both ends included: an emoji outside the basic plane counts as 2.
bool validPassword(const QString &password) { return password.size() >= 12 && password.size() <= 128; }

bool validEmail(const QString &email)
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[^@\\s]+@[^@\\s]+\\.[^@\\s]+")));
    // Requires a single "@" and, after it, a dot with something on each side. Blanks fail the
    // pattern, so callers trim first.
    return email.size() <= 254 && pattern.match(email).hasMatch();
}

QString newUserId()
{
    // 4 words of 32 bits from the system's generator make 128 random bits, written as 32
    // hexadecimal digits.
    quint32 words[4];
    QRandomGenerator::system()->generate(std::begin(words), std::end(words));
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex());
}

const QString kPasswordRule = QStringLiteral("La contraseña debe tener entre 12 y 128 caracteres.");

// Times and waits in this code are in microseconds.
constexpr qint64 kSecond = 1'000'000;

// "1 segundo", "20 segundos", "5 minutos": a wait rounded up.
QString waitText(qint64 micros)
{
    // The limit is 59 seconds so that "60 segundos" never appears: 1.2 s gives "2 segundos", 59.5
    // s gives "1 minuto" and 61 s gives "2 minutos". A wait of zero or less reads as one second.
    if (micros <= 59 * kSecond) {
        const qint64 n = std::max<qint64>(1, (micros + kSecond - 1) / kSecond);
        return n == 1 ? QStringLiteral("1 segundo") : QStringLiteral("%1 segundos").arg(n);
    }
    const qint64 n = (micros + 60 * kSecond - 1) / (60 * kSecond);
    return n == 1 ? QStringLiteral("1 minuto") : QStringLiteral("%1 minutos").arg(n);
}

http::Response tooManySignIns(qint64 wait)
{
    return http::errorResponse(
        429, QStringLiteral("Demasiados intentos de inicio de sesión. Inténtalo de nuevo en %1.").arg(waitText(wait)));
}

// User names compare without case, as the store keeps them.
QString accountKey(const QString &username) { return username.toLower(); }

struct Registration {
    QString username;
    QString name; // without surrounding blanks
    QString password;
};

// The refusal of a registration body that breaks a rule, or none with its
// fields read into out.
std::optional<http::Response> readRegistration(const json::Object &body, Registration &out)
{
    const auto username = text(body, "username");
    const auto name = text(body, "name");
    const auto password = text(body, "password");
    auto terms = body.find("acceptedTerms");
    // A missing field or one of the wrong type gets the general answer; the rules below, which
    // name the field, can then rely on the values being there.
    if (!username || !name || !password || terms == body.end() || !terms->value().is_bool())
        return badRequest(kInvalidRequest);
    if (!validUsername(*username))
        return badRequest(QStringLiteral("El usuario debe tener de 3 a 40 letras, números, punto o guion."));
    // Blanks at the ends are removed before the checks, so they neither count towards the 80 units
    // nor reach the store. The password is kept exactly as sent.
    const QString displayName = name->trimmed();
    if (looksBlank(displayName))
        return badRequest(QStringLiteral("Escribe tu nombre."));
    if (displayName.size() > 80)
        return badRequest(QStringLiteral("El nombre no puede tener más de 80 caracteres."));
    // Checked by code point, since the two halves of an emoji taken singly would be refused as
    // surrogates. An emoji sequence held together by zero-width joiners is still refused, the
    // joiner being a format character.
    const QList<uint> characters = displayName.toUcs4();
    if (std::any_of(characters.begin(), characters.end(), [](uint c) { return invisible(c); }))
        return badRequest(
            QStringLiteral("El nombre no puede tener caracteres invisibles o de control ni marcas de dirección del texto."));
    if (!validPassword(*password))
        return badRequest(kPasswordRule);
    if (!terms->value().get_bool())
        return badRequest(QStringLiteral("Acepta los términos para crear tu cuenta."));
    // Written after the last rule has passed, so a refused body leaves out untouched.
    out = Registration{*username, displayName, *password};
    return std::nullopt;
}

QString mailBody(bool english, const QString &code)
{
    // The 15 minutes are spelled out here and in issueCode's reply, while the expiry itself comes
    // from kCodeLifetimeMicros. The three have to change together.
    return english ? QStringLiteral("Your code is %1. It expires in 15 minutes and works only once.").arg(code)
                   : QStringLiteral("Tu código es %1. Caduca en 15 minutos y solo se puede usar una vez.").arg(code);
}

// The lane of the hash pool that new passwords are hashed on.
constexpr int kNewPasswordLane = 1;
// Its threads' nice value: under a flood of registrations a sign-in's check
// runs beside their hashes and still gets the processor it needs.
constexpr int kNewPasswordNiceness = 10;

HashPool::Options hashingOf(const AccountOptions &options)
{
    HashPool::Options hashing = options.hashing;
    const int threads = std::max(1, hashing.threads);
    // Without a setting, new passwords get half the threads but at least one: 8 threads give 4,
    // and 1 gives 1. The lane's queue is as long as the pool's own.
    const int lane = options.newPasswordThreads > 0 ? options.newPasswordThreads : std::max(1, threads / 2);
    hashing.lanes = {HashPool::Lane{lane, hashing.queue, kNewPasswordNiceness}};
    return hashing;
}

ClientLimits::Options limitsOf(const AccountOptions &options)
{
    ClientLimits::Options limits;
    limits.tableCapacity = options.addressTable;
    const qint64 delay = options.loginDelaySeconds * kSecond;
    // The longest delay is 15 minutes, or the starting delay if that is longer: 30 s gives a
    // ceiling of 900 s, while 1200 s gives 1200 s for both.
    const qint64 maxDelay = std::max(delay, 15 * 60 * kSecond);
    const qint64 forget = 3600 * kSecond;
    // Failures are counted for the account together with the address, and again for the address
    // alone. The second count catches one address trying many names.
    limits.perAccountAndClient = {options.loginFailuresPerAccount, delay, maxDelay, forget};
    limits.perClient = {options.loginFailuresPerAddress, delay, maxDelay, forget};
    limits.registrationsPerHour = options.registrationsPerAddress;
    limits.recoveriesPerHour = options.recoveriesPerAddress;
    return limits;
}

} // namespace

// Members are initialised in the order the class declares them, so _options and _log have to be
// declared before _mailer, _hashing and _limits, which read them.
AccountRoutes::AccountRoutes(StoreWorkers &store, AccountOptions options, server_log::Sink log)
    : _store(store)
    , _options(std::move(options))
    , _log(std::move(log))
    , _mailer(_options.mail, _log)
    , _hashing(std::make_unique<HashPool>(hashingOf(_options)))
    , _limits(limitsOf(_options))
    , _here(std::make_unique<QObject>())
{
    // Hashed with the same iteration count as real passwords, so that checking a name nobody has
    // takes as long as checking one that exists.
    _dummyHash = passwords::hash(secrets::newToken(), _options.passwordIterations);
}

void AccountRoutes::install(Router &router)
{
    // Turns a member function into a handler for the router. It keeps this, so the object has to
    // outlive the router's use of it; the context is moved into the coroutine, which then owns it
    // across its awaits.
    auto bind = [this](QCoro::Task<http::Response> (AccountRoutes::*member)(Context)) {
        return [this, member](Context context) { return (this->*member)(std::move(context)); };
    };
    // The access level is part of each handler's contract: me, issueCode and the handlers for the
    // recovery address dereference context.user without a test, so they must not be made public.
    router.add("POST", QStringLiteral("/register"), Access::Public, bind(&AccountRoutes::registerUser));
    router.add("POST", QStringLiteral("/login"), Access::Public, bind(&AccountRoutes::login));
    router.add("POST", QStringLiteral("/logout"), Access::SignedIn, bind(&AccountRoutes::logout));
    router.add("GET", QStringLiteral("/me"), Access::SignedIn, bind(&AccountRoutes::me));
    router.add("GET", QStringLiteral("/admin/users"), Access::Owner, bind(&AccountRoutes::listUsers));
    router.add("POST", QStringLiteral("/admin/users/:id"), Access::Owner, bind(&AccountRoutes::setStatus));
    router.add("POST", QStringLiteral("/admin/users/:id/reset-code"), Access::Owner, bind(&AccountRoutes::issueCode));
    router.add("POST", QStringLiteral("/recovery/request"), Access::Public, bind(&AccountRoutes::requestRecovery));
    router.add("POST", QStringLiteral("/recovery/reset"), Access::Public, bind(&AccountRoutes::resetPassword));
    router.add("GET", QStringLiteral("/recovery/email"), Access::SignedIn, bind(&AccountRoutes::recoveryEmail));
    router.add("POST", QStringLiteral("/recovery/email/start"), Access::SignedIn, bind(&AccountRoutes::startEmail));
    router.add("POST", QStringLiteral("/recovery/email/confirm"), Access::SignedIn,
               bind(&AccountRoutes::confirmEmail));
}

QString AccountRoutes::newPasswordClient(const Context &context)
{
    // The prefix gives new passwords a client name of their own in the pool, so an address's
    // registrations are not counted together with its sign-in checks.
    return QStringLiteral("new ") + clientName(context.request.remote);
}

HashPool::Placement AccountRoutes::newPasswordPlacement(const Context &context)
{
    // Tells the pool whether this address has failed a sign-in lately and places the work on the
    // lane for new passwords.
    return {0, _limits.failedLately(context.request.remote, core::clock::nowMicros()), nullptr, nullptr,
            kNewPasswordLane};
}

bool AccountRoutes::newPasswordsFull(const Context &context)
{
    // Asks with the same client name and placement as hashFor. The answer is a cheap early hint:
    // the pool can fill up during a later await, so callers still have to test what hashFor
    // returns.
    return _hashing->wouldRefuse(newPasswordClient(context), newPasswordPlacement(context));
}

std::optional<QFuture<std::optional<QString>>> AccountRoutes::hashFor(const Context &context, const QString &password)
{
    const int iterations = _options.passwordIterations;
    // Two levels of absence: no future when the pool refuses at once, and an empty result when the
    // work was given up before it ran. The lambda copies its inputs because it runs on a pool
    // thread.
    return _hashing->run<QString>(newPasswordClient(context), context.request.gone,
                                  [password, iterations] { return passwords::hash(password, iterations); },
                                  newPasswordPlacement(context));
}

std::optional<QFuture<std::optional<bool>>> AccountRoutes::verifyFor(const Context &context, const QString &password,
                                                                    const QString &stored)
{
    const QString &client = context.request.remote;
    // Uses the plain client name and names no lane, which keeps these checks apart from the
    // hashing of new passwords.
    return _hashing->run<bool>(clientName(client), context.request.gone,
                               [password, stored] { return passwords::verify(password, stored); },
                               {0, _limits.failedLately(client, core::clock::nowMicros()), nullptr, nullptr});
}

std::optional<http::Response> AccountRoutes::overLimit(qint64 wait, const Context &context)
{
    // Zero means the request may go on; other values are the microseconds to wait, shown rounded
    // up by waitText.
    if (wait == 0)
        return std::nullopt;
    _log(context.request.remote, QStringLiteral("over the limit for %1").arg(context.request.path()));
    return http::errorResponse(
        429, QStringLiteral("Demasiadas solicitudes desde tu dirección. Inténtalo de nuevo en %1.").arg(waitText(wait)));
}

void AccountRoutes::sendMail(const Context &context, const QString &to, const QString &language,
                             const QString &subjectEs, const QString &subjectEn, const QString &code)
{
    // Languages other than "en" get the Spanish text.
    const bool english = language == QLatin1String("en");
    _mailer.send(context.request.remote, to, english ? subjectEn : subjectEs, mailBody(english, code));
}

QCoro::Task<http::Response> AccountRoutes::registerUser(Context context)
{
    // Comes before the body is looked at, so malformed requests meet the limit too.
    if (auto refusal = overLimit(_limits.takeRegistration(context.request.remote, core::clock::nowMicros()), context))
        co_return *refusal;
    Registration wanted;
    if (auto refusal = readRegistration(context.body, wanted))
        co_return *refusal;
    // A flood of registrations is refused before it costs the accounts
    // database anything.
    if (newPasswordsFull(context))
        co_return busy();
    const QString username = wanted.username;
    // The lambda runs on a store worker, so it holds copies and no references into this coroutine.
    auto takenPending = _store.read([username](AccountStore &store) { return store.userByUsername(username); });
    // Spares a hash when the name is plainly taken. It reserves nothing; the write below has the
    // last word.
    const std::optional<StoredUser> taken = co_await takenPending;
    if (taken)
        co_return badRequest(QStringLiteral("Ese nombre de usuario ya está en uso."));

    auto hashing = hashFor(context, wanted.password);
    if (!hashing)
        co_return busy();
    // The slow step. Another registration can take the same name while it runs.
    const std::optional<QString> hash = co_await *hashing;
    if (!hash)
        co_return busy();

    // The owner is decided with the insert, in one transaction on the one
    // writer: two registrations cannot both become the first user.
    StoredUser draft;
    // Role and status are left unset here: the store decides them from the configured owner name,
    // and the user it returns carries them.
    draft.id = newUserId();
    draft.username = wanted.username;
    draft.name = wanted.name;
    draft.passwordHash = *hash;
    draft.createdAtMicros = core::clock::nowMicros();
    const QString owner = _options.owner;
    auto storedPending = _store.write([draft, owner](AccountStore &store) { return store.registerUser(draft, owner); });
    const std::optional<StoredUser> user = co_await storedPending;
    // None means the name was taken between the first read and this write, hence the same answer
    // as above.
    if (!user)
        co_return badRequest(QStringLiteral("Ese nombre de usuario ya está en uso."));
    _log(context.request.remote, QStringLiteral("registered user %1 (%2, %3)").arg(user->id, user->role, user->status));
    json::Object reply;
    reply["user"] = user->toJson();
    co_return ok(std::move(reply));
}

QCoro::Task<http::Response> AccountRoutes::login(Context context)
{
    const auto username = text(context.body, "username");
    const auto password = text(context.body, "password");
    if (!username || !password)
        co_return badRequest(kInvalidRequest);
    // Callers that must wait cost no hashing and no reading.
    const QString account = accountKey(*username);
    const QString client = context.request.remote;
    // Waits are kept per lower-case name, so changing the case of a name does not start a fresh
    // count.
    if (const qint64 wait = _limits.signInWait(account, client, core::clock::nowMicros()))
        co_return tooManySignIns(wait);

    const QString wanted = *username;
    auto foundPending = _store.read([wanted](AccountStore &store) { return store.userByUsername(wanted); });
    const std::optional<StoredUser> found = co_await foundPending;
    // An unknown name is checked against the dummy hash, so it costs the same work and cannot be
    // told apart by the time taken.
    auto checking = verifyFor(context, *password, found ? found->passwordHash : _dummyHash);
    if (!checking)
        co_return busy();
    const std::optional<bool> good = co_await *checking;
    if (!good)
        co_return busy(); // the caller left before its turn, or gave its place up
    // The user may have changed while the hash ran: read it again.
    std::optional<StoredUser> user;
    // Stays empty for an unknown name, which the test below turns into a refusal whatever the hash
    // check said.
    if (found) {
        const QString id = found->id;
        auto rereadPending = _store.read([id](AccountStore &store) { return store.userById(id); });
        user = co_await rereadPending;
    }
    // A wrong password, an unknown or vanished user, and a password changed during the check share
    // one answer, and each counts as a failure. found can be dereferenced here because user is set
    // only when found is.
    if (!*good || !user || user->passwordHash != found->passwordHash) {
        _limits.signInFailed(account, client, core::clock::nowMicros());
        co_return http::errorResponse(401, QStringLiteral("Usuario o contraseña incorrectos."));
    }
    // Only failures count: a class signing in from one room's address, its
    // accounts approved or not, is never slowed by its own sign-ins. A flood
    // of right passwords costs hashes, which the hashing pool's share per
    // address bounds.
    _limits.signInSucceeded(account, client);
    // The caller gets the token and the store its digest, so the stored row cannot be used to sign
    // in.
    const QString token = secrets::newToken();
    const QString digest = secrets::digest(token);
    const QString id = user->id;
    const qint64 now = core::clock::nowMicros();
    auto tokenStoredPending = _store.write([digest, id, now](AccountStore &store) {
        store.insertToken(digest, id, now);
        return true;
    });
    // Awaited before answering, so the token is already stored when the caller first uses it.
    co_await tokenStoredPending;
    json::Object reply;
    reply["token"] = json::val(token);
    reply["user"] = user->toJson();
    co_return ok(std::move(reply));
}

QCoro::Task<http::Response> AccountRoutes::logout(Context context)
{
    // Ends the session this request came with; the user's other tokens are not touched.
    const QString digest = context.tokenDigest;
    auto loggedOutPending = _store.write([digest](AccountStore &store) {
        store.deleteToken(digest);
        return true;
    });
    co_await loggedOutPending;
    co_return ok();
}

QCoro::Task<http::Response> AccountRoutes::me(Context context)
{
    json::Object reply;
    // The user comes with the context, so no read of the store is needed here.
    reply["user"] = context.user->toJson();
    co_return ok(std::move(reply));
}

QCoro::Task<http::Response> AccountRoutes::listUsers(Context)
{
    auto listedPending = _store.read([](AccountStore &store) { return store.users(); });
    const QList<StoredUser> users = co_await listedPending;
    json::Array list;
    for (const StoredUser &user : users)
        list.emplace_back(user.toJson());
    json::Object reply;
    reply["users"] = std::move(list);
    co_return ok(std::move(reply));
}

QCoro::Task<http::Response> AccountRoutes::setStatus(Context context)
{
    const auto status = text(context.body, "status");
    // Access can be approved or revoked; other words are refused before they could reach the
    // store.
    if (!status || (*status != QLatin1String("approved") && *status != QLatin1String("revoked")))
        co_return badRequest(kInvalidRequest);
    const QString id = context.params.value(0);
    auto targetPending = _store.read([id](AccountStore &store) { return store.userById(id); });
    const std::optional<StoredUser> target = co_await targetPending;
    if (!target)
        co_return http::errorResponse(404, QStringLiteral("No existe ese usuario."));
    // The owner's own access stays as it is, so the owner cannot be locked out through this route.
    if (target->role == QLatin1String("owner"))
        co_return badRequest(QStringLiteral("El acceso del administrador no se puede cambiar."));
    const QString value = *status;
    auto statusSetPending = _store.write([id, value](AccountStore &store) {
        store.setStatus(id, value);
        return true;
    });
    co_await statusSetPending;
    _log(context.request.remote, QStringLiteral("user %1 is now %2").arg(id, value));
    co_return ok();
}

QCoro::Task<http::Response> AccountRoutes::issueCode(Context context)
{
    const QString id = context.params.value(0);
    auto targetPending = _store.read([id](AccountStore &store) { return store.userById(id); });
    const std::optional<StoredUser> target = co_await targetPending;
    if (!target)
        co_return http::errorResponse(404, QStringLiteral("No existe ese usuario."));
    // A stolen owner token must not be enough to take the owner's password.
    if (target->id == context.user->id)
        co_return http::errorResponse(
            403, QStringLiteral("No puedes crear un código de recuperación para tu propia cuenta."));
    const QString code = secrets::newCode();
    // The code is normalised before its digest is taken, here and wherever a typed code is
    // checked. Both sides have to use the same steps, or a correct code would not match.
    const QString digest = secrets::digest(secrets::normalizeCode(code));
    const qint64 expires = core::clock::nowMicros() + kCodeLifetimeMicros;
    auto codeStoredPending = _store.write([id, digest, expires](AccountStore &store) {
        // "admin" marks a code handed out by the owner; deliverRecoveryCode stores its codes under
        // "email".
        store.putResetCode(id, QStringLiteral("admin"), digest, expires);
        return true;
    });
    co_await codeStoredPending;
    _log(context.request.remote, QStringLiteral("recovery code issued for user %1").arg(id));
    json::Object reply;
    // The one place this code appears in plain form: the owner passes it on, and the log line
    // above names just the user.
    reply["code"] = json::val(code);
    reply["expiresInMinutes"] = 15;
    co_return ok(std::move(reply));
}

void AccountRoutes::deliverRecoveryCode(const QString &client, const StoredUser &user, const QString &language)
{
    const QString code = secrets::newCode();
    const QString id = user.id;
    const QString digest = secrets::digest(secrets::normalizeCode(code));
    const qint64 expires = core::clock::nowMicros() + kCodeLifetimeMicros;
    // The caller must have checked that the user has an address, since it is dereferenced without
    // a test.
    const QString to = *user.recoveryEmail;
    // Nobody awaits this write in a request. The requester already has an answer, so a failure can
    // only be logged.
    auto stored = _store.write([id, digest, expires](AccountStore &store) {
        store.putResetCode(id, QStringLiteral("email"), digest, expires);
        return true;
    });
    // Mailed from the event loop once the code is stored, never inside the
    // request, even when the write is done already.
    whenFinished(
        _here.get(), std::move(stored),
        [this, client, to, language, code](bool) {
            const bool english = language == QLatin1String("en");
            _mailer.send(client, to,
                         english ? QStringLiteral("Reset your password") : QStringLiteral("Recupera tu contraseña"),
                         mailBody(english, code));
        },
        [this, client, id](const QString &) {
            _log(client, QStringLiteral("recovery code for user %1 not stored: the database is busy").arg(id));
        });
}

QCoro::Task<http::Response> AccountRoutes::requestRecovery(Context context)
{
    // requestRecovery, resetPassword, startEmail and confirmEmail draw on the same allowance per
    // address; a recovery by mail uses two, one for the request and one for the reset.
    if (auto refusal = overLimit(_limits.takeRecovery(context.request.remote, core::clock::nowMicros()), context))
        co_return *refusal;
    const auto username = text(context.body, "username");
    const auto email = text(context.body, "email");
    const auto language = text(context.body, "language");
    if (!username || !email || !language)
        co_return badRequest(kInvalidRequest);
    // Tested before the user is looked up, so this refusal says nothing about whether the name
    // exists.
    if (!_mailer.available())
        co_return badRequest(kNoMail);
    // The same answer, after the same work, whether or not the name and the
    // address match anyone: the code is stored and mailed after the answer.
    const QString wanted = *username;
    auto recoveryUserPending = _store.read([wanted](AccountStore &store) { return store.userByUsername(wanted); });
    const std::optional<StoredUser> user = co_await recoveryUserPending;
    // The typed address must match the stored one, ignoring case and surrounding blanks; mail goes
    // to the stored form.
    if (user && user->recoveryEmail && user->recoveryEmail->compare(email->trimmed(), Qt::CaseInsensitive) == 0) {
        // Made and stored from the event loop, after the answer has gone: a
        // match does no more work before answering than a miss.
        QMetaObject::invokeMethod(
            _here.get(),
            [this, client = context.request.remote, found = *user, wanted = *language] {
                deliverRecoveryCode(client, found, wanted);
            },
            Qt::QueuedConnection);
    }
    co_return ok();
}

QCoro::Task<http::Response> AccountRoutes::resetPassword(Context context)
{
    if (auto refusal = overLimit(_limits.takeRecovery(context.request.remote, core::clock::nowMicros()), context))
        co_return *refusal;
    const auto username = text(context.body, "username");
    const auto code = text(context.body, "code");
    const auto password = text(context.body, "password");
    if (!username || !code || !password)
        co_return badRequest(kInvalidRequest);
    if (!validPassword(*password))
        co_return badRequest(kPasswordRule);
    // Asked before the code is looked up, so a full pool costs the database nothing.
    if (newPasswordsFull(context))
        co_return busy(); // the code stays good for another try
    const QString wanted = *username;
    const QString codeDigest = secrets::digest(secrets::normalizeCode(*code));
    const qint64 now = core::clock::nowMicros();
    // Looks without using the code up, so a wrong one is refused before it costs a hash. An
    // unknown name and a bad code both come back as none.
    auto resetUserPending = _store.read([wanted, codeDigest, now](AccountStore &store) -> std::optional<StoredUser> {
        std::optional<StoredUser> found = store.userByUsername(wanted);
        if (!found || !store.hasResetCode(found->id, codeDigest, now))
            return std::nullopt;
        return found;
    });
    const std::optional<StoredUser> user = co_await resetUserPending;
    if (!user)
        co_return badRequest(kBadCode);
    auto hashing = hashFor(context, *password);
    if (!hashing)
        co_return busy(); // the code stays good for another try
    const std::optional<QString> hash = co_await *hashing;
    if (!hash)
        co_return busy();
    // The code is used up only together with the new password: of two resets
    // with one code, one succeeds; sessions opened with the old password end.
    const QString id = user->id;
    const QString newHash = *hash;
    // Taken anew because the hash took time. A code with one second left at the first look can be
    // past its expiry by now.
    const qint64 at = core::clock::nowMicros();
    auto resetPending = _store.write(
        [id, codeDigest, at, newHash](AccountStore &store) { return store.resetPassword(id, codeDigest, at, newHash); });
    const bool reset = co_await resetPending;
    // False when the code no longer holds at the write, for example because a parallel reset used
    // it first; the new hash is then discarded.
    if (!reset)
        co_return badRequest(kBadCode);
    _log(context.request.remote, QStringLiteral("password reset for user %1").arg(id));
    co_return ok();
}

QCoro::Task<http::Response> AccountRoutes::recoveryEmail(Context context)
{
    json::Object reply;
    // A user without a recovery address gets a JSON null, not an empty text. "available" tells
    // whether this server can send mail at all.
    reply["email"] = context.user->recoveryEmail ? json::val(*context.user->recoveryEmail) : json::Value(nullptr);
    reply["available"] = _mailer.available();
    co_return ok(std::move(reply));
}

QCoro::Task<http::Response> AccountRoutes::startEmail(Context context)
{
    if (auto refusal = overLimit(_limits.takeRecovery(context.request.remote, core::clock::nowMicros()), context))
        co_return *refusal;
    const auto email = text(context.body, "email");
    const auto password = text(context.body, "password");
    const auto language = text(context.body, "language");
    if (!email || !password || !language)
        co_return badRequest(kInvalidRequest);
    if (!_mailer.available())
        co_return badRequest(kNoMail);
    const QString address = email->trimmed();
    if (!validEmail(address))
        co_return badRequest(QStringLiteral("Escribe un correo electrónico válido."));
    const QString userId = context.user->id;
    // Asks for the current password although the caller is signed in, so that a session token
    // alone is not enough to redirect recovery mail.
    auto checking = verifyFor(context, *password, context.user->passwordHash);
    if (!checking)
        co_return busy();
    const std::optional<bool> good = co_await *checking;
    if (!good)
        co_return busy();
    // Answered as a bad request, not as a failed sign-in: this path adds nothing to the sign-in
    // failure counts.
    if (!*good)
        co_return badRequest(QStringLiteral("La contraseña actual no es correcta."));
    const QString code = secrets::newCode();
    const QString digest = secrets::digest(secrets::normalizeCode(code));
    const qint64 expires = core::clock::nowMicros() + kCodeLifetimeMicros;
    auto verificationStoredPending = _store.write([userId, address, digest, expires](AccountStore &store) {
        // The address is stored together with the code as a pending verification; confirmEmail
        // completes the change.
        store.putEmailVerification(userId, address, digest, expires);
        return true;
    });
    co_await verificationStoredPending;
    // Sent after the write, so the code is already stored when the mail arrives. It goes to the
    // new address, and quoting it back shows that the user can read mail there.
    sendMail(context, address, *language, QStringLiteral("Verifica tu correo de recuperación"),
             QStringLiteral("Verify your recovery e-mail"), code);
    co_return ok();
}

QCoro::Task<http::Response> AccountRoutes::confirmEmail(Context context)
{
    if (auto refusal = overLimit(_limits.takeRecovery(context.request.remote, core::clock::nowMicros()), context))
        co_return *refusal;
    const auto code = text(context.body, "code");
    if (!code)
        co_return badRequest(kInvalidRequest);
    const QString id = context.user->id;
    const QString digest = secrets::digest(secrets::normalizeCode(*code));
    const qint64 now = core::clock::nowMicros();
    // Checking the code and adopting the address happen in one write for the signed-in user, so a
    // code issued to another account does not fit.
    auto confirmedPending = _store.write(
        [id, digest, now](AccountStore &store) { return store.confirmEmailVerification(id, digest, now); });
    const std::optional<QString> email = co_await confirmedPending;
    // None covers a wrong code and an expired one; a stored address means success, and it is not
    // repeated in the reply.
    if (!email)
        co_return badRequest(kBadCode);
    co_return ok();
}

} // namespace server
