#include "account_routes.h"

#include "core/clock.h"

#include <QCoroFuture>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace server {

namespace {

const QString kInvalidRequest = QStringLiteral("Solicitud inválida.");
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
    return pattern.match(username).hasMatch();
}

// Control characters, line separators and the characters that reorder text
// would let one name pass for another.
bool plainDisplayName(const QString &name)
{
    for (const char32_t c : name.toUcs4()) {
        const QChar::Category category = QChar::category(c);
        if (category == QChar::Other_Control || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph || (c >= 0x202a && c <= 0x202e)
            || (c >= 0x2066 && c <= 0x2069))
            return false;
    }
    return true;
}

bool validPassword(const QString &password) { return password.size() >= 12 && password.size() <= 128; }

bool validEmail(const QString &email)
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[^@\\s]+@[^@\\s]+\\.[^@\\s]+")));
    return email.size() <= 254 && pattern.match(email).hasMatch();
}

QString newUserId()
{
    quint32 words[4];
    QRandomGenerator::system()->generate(std::begin(words), std::end(words));
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex());
}

const QString kPasswordRule = QStringLiteral("La contraseña debe tener entre 12 y 128 caracteres.");

constexpr qint64 kSecond = 1'000'000;
constexpr qint64 kHour = 3600 * kSecond;

// "1 minuto", "5 minutos": a wait rounded up to whole minutes.
QString minutes(qint64 micros)
{
    const qint64 n = std::max<qint64>(1, (micros + 60 * kSecond - 1) / (60 * kSecond));
    return n == 1 ? QStringLiteral("1 minuto") : QStringLiteral("%1 minutos").arg(n);
}

http::Response tooManyFailures(qint64 wait)
{
    return http::errorResponse(
        429, QStringLiteral("Demasiados intentos fallidos. Inténtalo de nuevo en %1.").arg(minutes(wait)));
}

// User names compare without case, as the store keeps them.
QString accountKey(const QString &username) { return username.toLower(); }

} // namespace

AccountRoutes::AccountRoutes(AccountStore &store, AccountOptions options, server_log::Sink log)
    : _store(store)
    , _options(std::move(options))
    , _log(std::move(log))
    , _mailer(_options.mail, _log)
    , _hashing(std::make_unique<HashPool>(_options.hashing))
    , _failedByAccount(_options.loginFailuresPerAccount, _options.loginLockSeconds * kSecond, 15 * 60 * kSecond, kHour)
    , _failedByAddress(_options.loginFailuresPerAddress, _options.loginLockSeconds * kSecond, 15 * 60 * kSecond, kHour)
    , _registrations(_options.registrationsPerAddress, kHour)
    , _recoveries(_options.recoveriesPerAddress, kHour)
{
    _dummyHash = passwords::hash(secrets::newToken(), _options.passwordIterations);
}

void AccountRoutes::install(Router &router)
{
    auto bind = [this](QCoro::Task<http::Response> (AccountRoutes::*member)(Context)) {
        return [this, member](Context context) { return (this->*member)(std::move(context)); };
    };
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

std::optional<QFuture<std::optional<QString>>> AccountRoutes::hashFor(const Context &context, const QString &password)
{
    const int iterations = _options.passwordIterations;
    return _hashing->run<QString>(context.request.remote, context.request.gone,
                                  [password, iterations] { return passwords::hash(password, iterations); });
}

std::optional<QFuture<std::optional<bool>>> AccountRoutes::verifyFor(const Context &context, const QString &password,
                                                                    const QString &stored)
{
    return _hashing->run<bool>(context.request.remote, context.request.gone,
                               [password, stored] { return passwords::verify(password, stored); });
}

std::optional<http::Response> AccountRoutes::overLimit(RateWindow &window, const Context &context)
{
    const qint64 wait = window.take(context.request.remote, core::clock::nowMicros());
    if (wait == 0)
        return std::nullopt;
    _log(context.request.remote, QStringLiteral("over the limit for %1").arg(context.request.path()));
    return http::errorResponse(
        429, QStringLiteral("Demasiadas solicitudes desde tu dirección. Inténtalo de nuevo en %1.").arg(minutes(wait)));
}

void AccountRoutes::sendMail(const Context &context, const QString &to, const QString &language,
                             const QString &subjectEs, const QString &subjectEn, const QString &code)
{
    const bool english = language == QLatin1String("en");
    const QString body = english
        ? QStringLiteral("Your code is %1. It expires in 15 minutes and works only once.").arg(code)
        : QStringLiteral("Tu código es %1. Caduca en 15 minutos y solo se puede usar una vez.").arg(code);
    _mailer.send(context.request.remote, to, english ? subjectEn : subjectEs, body);
}

QCoro::Task<http::Response> AccountRoutes::registerUser(Context context)
{
    if (auto refusal = overLimit(_registrations, context))
        co_return *refusal;
    const json::Object &body = context.body;
    const auto username = text(body, "username");
    const auto name = text(body, "name");
    const auto password = text(body, "password");
    auto terms = body.find("acceptedTerms");
    if (!username || !name || !password || terms == body.end() || !terms->value().is_bool())
        co_return badRequest(kInvalidRequest);
    if (!validUsername(*username))
        co_return badRequest(QStringLiteral("El usuario debe tener de 3 a 40 letras, números, punto o guion."));
    const QString displayName = name->trimmed();
    if (displayName.isEmpty())
        co_return badRequest(QStringLiteral("Escribe tu nombre."));
    if (displayName.size() > 80)
        co_return badRequest(QStringLiteral("El nombre no puede tener más de 80 caracteres."));
    if (!plainDisplayName(displayName))
        co_return badRequest(
            QStringLiteral("El nombre no puede tener caracteres de control ni marcas de dirección del texto."));
    if (!validPassword(*password))
        co_return badRequest(kPasswordRule);
    if (!terms->value().get_bool())
        co_return badRequest(QStringLiteral("Acepta los términos para crear tu cuenta."));
    if (_store.userByUsername(*username))
        co_return badRequest(QStringLiteral("Ese nombre de usuario ya está en uso."));

    auto hashing = hashFor(context, *password);
    if (!hashing)
        co_return busy();
    const std::optional<QString> hash = co_await *hashing;
    if (!hash)
        co_return busy();

    // Decided after the wait, with no wait until the insert: two
    // registrations cannot both become the first user.
    const bool owner = _options.owner.isEmpty() ? _store.userCount() == 0
                                                : username->compare(_options.owner, Qt::CaseInsensitive) == 0;
    StoredUser user;
    user.id = newUserId();
    user.username = *username;
    user.name = displayName;
    user.passwordHash = *hash;
    user.role = owner ? QStringLiteral("owner") : QStringLiteral("user");
    user.status = owner ? QStringLiteral("approved") : QStringLiteral("pending");
    user.createdAtMicros = core::clock::nowMicros();
    if (!_store.insertUser(user))
        co_return badRequest(QStringLiteral("Ese nombre de usuario ya está en uso."));
    _log(context.request.remote, QStringLiteral("registered user %1 (%2, %3)").arg(user.id, user.role, user.status));
    json::Object reply;
    reply["user"] = user.toJson();
    co_return ok(std::move(reply));
}

QCoro::Task<http::Response> AccountRoutes::login(Context context)
{
    const auto username = text(context.body, "username");
    const auto password = text(context.body, "password");
    if (!username || !password)
        co_return badRequest(kInvalidRequest);
    // Locked callers cost no hashing.
    const QString account = accountKey(*username);
    const QString address = context.request.remote;
    const qint64 now = core::clock::nowMicros();
    const qint64 wait = std::max(_failedByAddress.lockedFor(address, now), _failedByAccount.lockedFor(account, now));
    if (wait > 0)
        co_return tooManyFailures(wait);

    const std::optional<StoredUser> found = _store.userByUsername(*username);
    auto checking = verifyFor(context, *password, found ? found->passwordHash : _dummyHash);
    if (!checking)
        co_return busy();
    const std::optional<bool> good = co_await *checking;
    if (!good)
        co_return busy(); // the caller left before its turn
    // The user may have changed while the hash ran: read it again.
    const std::optional<StoredUser> user = found ? _store.userById(found->id) : std::nullopt;
    if (!*good || !user || user->passwordHash != found->passwordHash) {
        const qint64 at = core::clock::nowMicros();
        _failedByAccount.fail(account, at);
        _failedByAddress.fail(address, at);
        co_return http::errorResponse(401, QStringLiteral("Usuario o contraseña incorrectos."));
    }
    _failedByAccount.succeed(account);
    const QString token = secrets::newToken();
    _store.insertToken(secrets::digest(token), user->id);
    json::Object reply;
    reply["token"] = json::val(token);
    reply["user"] = user->toJson();
    co_return ok(std::move(reply));
}

QCoro::Task<http::Response> AccountRoutes::logout(Context context)
{
    _store.deleteToken(context.tokenDigest);
    co_return ok();
}

QCoro::Task<http::Response> AccountRoutes::me(Context context)
{
    json::Object reply;
    reply["user"] = context.user->toJson();
    co_return ok(std::move(reply));
}

QCoro::Task<http::Response> AccountRoutes::listUsers(Context)
{
    json::Array list;
    for (const StoredUser &user : _store.users())
        list.emplace_back(user.toJson());
    json::Object reply;
    reply["users"] = std::move(list);
    co_return ok(std::move(reply));
}

QCoro::Task<http::Response> AccountRoutes::setStatus(Context context)
{
    const auto status = text(context.body, "status");
    if (!status || (*status != QLatin1String("approved") && *status != QLatin1String("revoked")))
        co_return badRequest(kInvalidRequest);
    const std::optional<StoredUser> target = _store.userById(context.params.value(0));
    if (!target)
        co_return http::errorResponse(404, QStringLiteral("No existe ese usuario."));
    if (target->role == QLatin1String("owner"))
        co_return badRequest(QStringLiteral("El acceso del administrador no se puede cambiar."));
    _store.setStatus(target->id, *status);
    _log(context.request.remote, QStringLiteral("user %1 is now %2").arg(target->id, *status));
    co_return ok();
}

QCoro::Task<http::Response> AccountRoutes::issueCode(Context context)
{
    const std::optional<StoredUser> target = _store.userById(context.params.value(0));
    if (!target)
        co_return http::errorResponse(404, QStringLiteral("No existe ese usuario."));
    // A stolen owner token must not be enough to take the owner's password.
    if (target->id == context.user->id)
        co_return http::errorResponse(
            403, QStringLiteral("No puedes crear un código de recuperación para tu propia cuenta."));
    const QString code = secrets::newCode();
    const qint64 expires = core::clock::nowMicros() + kCodeLifetimeMicros;
    _store.putResetCode(target->id, QStringLiteral("admin"), secrets::digest(secrets::normalizeCode(code)), expires);
    _log(context.request.remote, QStringLiteral("recovery code issued for user %1").arg(target->id));
    json::Object reply;
    reply["code"] = json::val(code);
    reply["expiresInMinutes"] = 15;
    co_return ok(std::move(reply));
}

QCoro::Task<http::Response> AccountRoutes::requestRecovery(Context context)
{
    if (auto refusal = overLimit(_recoveries, context))
        co_return *refusal;
    const auto username = text(context.body, "username");
    const auto email = text(context.body, "email");
    const auto language = text(context.body, "language");
    if (!username || !email || !language)
        co_return badRequest(kInvalidRequest);
    if (!_mailer.available())
        co_return badRequest(kNoMail);
    // The same answer whether or not the name and the address match anyone.
    const std::optional<StoredUser> user = _store.userByUsername(*username);
    if (user && user->recoveryEmail && user->recoveryEmail->compare(email->trimmed(), Qt::CaseInsensitive) == 0) {
        const QString code = secrets::newCode();
        _store.putResetCode(user->id, QStringLiteral("email"), secrets::digest(secrets::normalizeCode(code)),
                            core::clock::nowMicros() + kCodeLifetimeMicros);
        sendMail(context, *user->recoveryEmail, *language, QStringLiteral("Recupera tu contraseña"),
                 QStringLiteral("Reset your password"), code);
    }
    co_return ok();
}

QCoro::Task<http::Response> AccountRoutes::resetPassword(Context context)
{
    if (auto refusal = overLimit(_recoveries, context))
        co_return *refusal;
    const auto username = text(context.body, "username");
    const auto code = text(context.body, "code");
    const auto password = text(context.body, "password");
    if (!username || !code || !password)
        co_return badRequest(kInvalidRequest);
    if (!validPassword(*password))
        co_return badRequest(kPasswordRule);
    const std::optional<StoredUser> user = _store.userByUsername(*username);
    const QString codeDigest = secrets::digest(secrets::normalizeCode(*code));
    if (!user || !_store.hasResetCode(user->id, codeDigest, core::clock::nowMicros()))
        co_return badRequest(kBadCode);
    auto hashing = hashFor(context, *password);
    if (!hashing)
        co_return busy(); // the code stays good for another try
    const std::optional<QString> hash = co_await *hashing;
    if (!hash)
        co_return busy();
    // The code is used up only together with the new password: of two resets
    // with one code, one succeeds; sessions opened with the old password end.
    if (!_store.resetPassword(user->id, codeDigest, core::clock::nowMicros(), *hash))
        co_return badRequest(kBadCode);
    _log(context.request.remote, QStringLiteral("password reset for user %1").arg(user->id));
    co_return ok();
}

QCoro::Task<http::Response> AccountRoutes::recoveryEmail(Context context)
{
    json::Object reply;
    reply["email"] = context.user->recoveryEmail ? json::val(*context.user->recoveryEmail) : json::Value(nullptr);
    reply["available"] = _mailer.available();
    co_return ok(std::move(reply));
}

QCoro::Task<http::Response> AccountRoutes::startEmail(Context context)
{
    if (auto refusal = overLimit(_recoveries, context))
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
    auto checking = verifyFor(context, *password, context.user->passwordHash);
    if (!checking)
        co_return busy();
    const std::optional<bool> good = co_await *checking;
    if (!good)
        co_return busy();
    if (!*good)
        co_return badRequest(QStringLiteral("La contraseña actual no es correcta."));
    const QString code = secrets::newCode();
    _store.putEmailVerification(userId, address, secrets::digest(secrets::normalizeCode(code)),
                                core::clock::nowMicros() + kCodeLifetimeMicros);
    sendMail(context, address, *language, QStringLiteral("Verifica tu correo de recuperación"),
             QStringLiteral("Verify your recovery e-mail"), code);
    co_return ok();
}

QCoro::Task<http::Response> AccountRoutes::confirmEmail(Context context)
{
    if (auto refusal = overLimit(_recoveries, context))
        co_return *refusal;
    const auto code = text(context.body, "code");
    if (!code)
        co_return badRequest(kInvalidRequest);
    const std::optional<QString> email = _store.takeEmailVerification(
        context.user->id, secrets::digest(secrets::normalizeCode(*code)), core::clock::nowMicros());
    if (!email)
        co_return badRequest(kBadCode);
    _store.setRecoveryEmail(context.user->id, *email);
    co_return ok();
}

} // namespace server
