/*
 * Signs users in and out and carries the account calls to the server as coroutines. The account
 * methods build a JSON body and pass it to request(), which finds the address, adds the bearer
 * token, sends, and either yields the reply object or throws. _token and _user are shared by calls
 * that may overlap, so their values can change across a co_await and are checked again afterwards.
 * The session file follows them: login() and refresh() write it, while logout() and a 401 remove
 * it. getOutsideSession() uses the same client but leaves the session alone.
 */
#include "account_service.h"

#include "app_settings.h"
#include "core/files.h"
#include "core/json_read.h"
#include "https_client.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <exception>

namespace {

// These sentences travel as FormatError messages, which account_parts::failureText() hands to the
// screens unchanged.
const QString kNotConfigured = QStringLiteral(
    "El servidor aún no está configurado. Necesitas una versión de la app conectada al servidor del administrador.");
const QString kNoConnection = QStringLiteral("No se pudo conectar. Comprueba Internet e inténtalo de nuevo.");
const QString kTooSlow = QStringLiteral("El servidor tardó demasiado. Inténtalo de nuevo.");
const QString kSessionChanged = QStringLiteral("La sesión cambió. Vuelve a intentar la operación.");
const QString kInvalidReply = QStringLiteral("Respuesta inválida del servidor.");
const QString kRequestFailed = QStringLiteral("No se pudo completar la solicitud.");
const QString kNotUtf8 = QStringLiteral("La respuesta del servidor no es texto UTF-8 válido.");

// The most a reply may hold: study material for a page part at most, a user
// list or a short object otherwise. A larger reply is not read further.
constexpr qint64 kStudyReplyLimit = 16 * 1024 * 1024;
// Also bounds getOutsideSession(); a longer reply there ends as kInvalidReply.
constexpr qint64 kAccountReplyLimit = 4 * 1024 * 1024;

// A user id from the server becomes exactly one path segment. "." and ".."
// cannot be made safe by encoding (URL parsers decode "%2E"), and an empty id
// would name the collection itself.
QString userSegment(const QString &id)
{
    if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String(".."))
        throw ArgumentError(QStringLiteral("Identificador de usuario no válido."));
    // Encoding turns "a/b" into "a%2Fb", so a slash in an id cannot start another segment. The
    // result is plain ASCII, so reading it as Latin-1 loses nothing.
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

// A call that brought no reply fails with what the user is told.
void throwIfFailed(const HttpsClient::Reply &reply)
{
    // Only transport failures are handled here; an HTTP error status counts as a reply and passes.
    // The last case throws NetworkError instead of FormatError because its text is technical.
    switch (reply.failure) {
    case HttpsClient::Failure::none:
        return;
    case HttpsClient::Failure::timedOut:
        throw FormatError(kTooSlow);
    case HttpsClient::Failure::tooLarge:
        throw FormatError(kInvalidReply);
    case HttpsClient::Failure::unreachable:
        throw FormatError(kNoConnection);
    case HttpsClient::Failure::other:
        throw NetworkError(reply.error);
    }
}

} // namespace

AccountService::AccountService(SessionFileProvider sessionFile, QObject *parent)
    : AccountService(std::move(sessionFile), app_settings::current(), parent)
{
}

AccountService::AccountService(SessionFileProvider sessionFile, const app_settings::Settings &settings, QObject *parent)
    : QObject(parent)
    , _sessionFile(sessionFile ? std::move(sessionFile) : SessionFileProvider(&AccountService::_defaultSessionFile))
    , _baseUrl(settings.serverUrl)
    , _trusted(settings.trusted)
    , _client(std::make_unique<HttpsClient>())
{
    // Set before the first call can go out. Without a value in _trusted, the system's authorities
    // apply.
    _client->setCaCertificates(_trusted);
}

// Defined here, where HttpsClient is a complete type, because the unique_ptr needs that to delete
// it.
AccountService::~AccountService() = default;

void AccountService::setBaseUrlForTests(const QString &baseUrl)
{
    _baseUrl = baseUrl;
    // Drops the idle connections, so the next call is not sent over one opened to the previous
    // address.
    _client->closeIdle();
}

void AccountService::setCaCertificatesForTests(const QList<QSslCertificate> &certificates)
{
    _trusted = certificates;
    _client->setCaCertificates(_trusted);
}

AccountService &AccountService::instance()
{
    // Allocated and never deleted, so no destructor runs while the process is shutting down.
    static AccountService *service = new AccountService();
    return *service;
}

QCoro::Task<QString> AccountService::_defaultSessionFile()
{
    co_return core::files::appSupportDir() + QStringLiteral("/session.json");
}

bool AccountService::approved() const
{
    return _token && _user && json_read::stringIfText(*_user, "status") == QLatin1String("approved");
}

bool AccountService::isOwner() const
{
    return _user && json_read::stringIfText(*_user, "role") == QLatin1String("owner");
}

// The path must begin with a slash. Trailing slashes of the base are cut first: a base ending in
// "api//" and the path "/me" join as "api/me". An unusable base address throws before any waiting.
QCoro::Task<QUrl> AccountService::_addressOf(QString path)
{
    if (!app_settings::usableServerUrl(_baseUrl))
        throw FormatError(kNotConfigured);
    // A server started beside the program is waited for.
    QCoro::Task<bool> started = app_settings::serverStarted();
    (void)co_await started;

    QString base = _baseUrl;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    co_return QUrl(base + path);
}

QCoro::Task<AccountService::PlainReply> AccountService::getOutsideSession(QString path, int timeoutMs)
{
    QCoro::Task<QUrl> addressing = _addressOf(std::move(path));
    HttpsClient::Request call;
    call.method = "GET";
    call.url = co_await std::move(addressing);
    call.replyLimit = kAccountReplyLimit;
    call.timeoutMs = timeoutMs;
    QCoro::Task<HttpsClient::Reply> sending = _client->send(std::move(call));
    const HttpsClient::Reply reply = co_await std::move(sending);
    // Throws only when no usable reply came; an error status is handed to the caller in
    // PlainReply.
    throwIfFailed(reply);
    co_return PlainReply{reply.status, reply.body};
}

QCoro::Task<json::Object> AccountService::request(QString path, std::optional<json::Object> body)
{
    QCoro::Task<QUrl> addressing = _addressOf(path);
    HttpsClient::Request call;
    call.url = co_await std::move(addressing);
    // Copied after the address wait, so the call carries the token current at sending, and kept
    // for the comparison once the reply is in.
    const std::optional<QString> callToken = _token;
    // Paths starting with "/study" get 16 MiB and, by default, 210 seconds; others, such as "/me",
    // get 4 MiB and 135 seconds.
    const bool study = path.startsWith(QLatin1String("/study"));

    if (callToken)
        call.headers.append({QByteArrayLiteral("authorization"), "Bearer " + callToken->toUtf8()});
    // The presence of a body decides the method, not its content: an empty object still makes a
    // POST.
    if (body) {
        call.method = "POST";
        call.headers.append({QByteArrayLiteral("content-type"), QByteArrayLiteral("application/json; charset=utf-8")});
        call.body = json::writeBytes(json::Value(*body));
    } else {
        call.method = "GET";
    }
    // A reply over its limit is not read further once its announced or
    // received size says so.
    call.replyLimit = study ? kStudyReplyLimit : kAccountReplyLimit;
    call.timeoutMs = study ? _studyLimitMs : _generalLimitMs;
    QCoro::Task<HttpsClient::Reply> sending = _client->send(std::move(call));
    const HttpsClient::Reply reply = co_await std::move(sending);

    throwIfFailed(reply);
    const int status = reply.status;
    const QByteArray &bytes = reply.body;

    QString text;
    // Decoded only to check the encoding and give it a message of its own; the parser below works
    // on the raw bytes.
    if (!core::utf8::decode(bytes, text))
        throw FormatError(kNotUtf8);

    // Must come before the 401 handling. If a call went out with token A and the user has since
    // signed in with token B, a late 401 for A would otherwise end the session of B.
    if (_token != callToken)
        throw FormatError(kSessionChanged);

    // Memory is cleared first, then the file, and only then are listeners told. The function goes
    // on, so the caller still gets the server's error text as an exception.
    if (status == 401) {
        _token.reset();
        _user.reset();
        co_await _forgetSession();
        emit changed();
    }

    // A reply may be kept in the library as it came: it nests no deeper than
    // what the library can hold.
    json::Value value;
    try {
        value = json::parse(bytes, json::kMaxIntakeDepth);
    } catch (const json::SyntaxError &) {
        throw FormatError(kInvalidReply);
    }
    if (!value.is_object())
        throw FormatError(kInvalidReply);
    json::Object &object = value.as_object();
    if (status >= 200 && status <= 299)
        co_return std::move(object);
    // Outside 200 to 299 the server's "error" string becomes the message. If it is absent or null
    // the general sentence is used, and another JSON type is reported as a type error.
    const json::Value *message = json_read::find(object, "error");
    if (json_read::isNullOrAbsent(message))
        throw FormatError(kRequestFailed);
    if (!message->is_string())
        json_read::typeError("error", "string");
    throw FormatError(json::qstr(message->get_string()));
}

QCoro::Task<> AccountService::restore()
{
    const std::optional<QString> file = co_await _sessionFileOrNull();
    // The token is tested after the wait because a login may have finished meanwhile; its session
    // must not be overwritten by the stored one.
    if (!file || _token || !QFileInfo::exists(*file))
        co_return;

    bool taken = false;
    try {
        const QByteArray bytes = core::files::readAll(*file);
        const json::Value value = json::parse(bytes);
        if (value.is_object()) {
            const json::Object &o = value.as_object();
            const json::Value *base = json_read::find(o, "baseUrl");
            const json::Value *token = json_read::find(o, "token");
            const json::Value *user = json_read::find(o, "user");
            // The stored address must equal the current one exactly, so that a token issued by one
            // server is not sent to another.
            if (base && base->is_string() && json::qstr(base->get_string()) == _baseUrl && token
                && token->is_string() && user && user->is_object()) {
                _token = json::qstr(token->get_string());
                _user = user->get_object();
                taken = true;
            }
        }
    } catch (const std::exception &) {
        taken = false;
    }
    // A file that is unreadable, incomplete or from another address is removed. This happens
    // outside the handler because C++ does not allow co_await inside a catch block.
    if (!taken) {
        co_await _forgetSession();
        co_return;
    }
    // Announced before the refresh, so the stored user shows at once, even when the server is out
    // of reach.
    emit changed();
    try {
        co_await refresh();
    } catch (const std::exception &) {
        // A 401 has ended the session already; anything else keeps it.
    }
}

QCoro::Task<> AccountService::refresh()
{
    // Replaces the user object but keeps the token, so a changed status or role takes effect
    // without a new login.
    const json::Object reply = co_await request(QStringLiteral("/me"));
    _user = json_read::requireMap(reply, "user");
    co_await _saveSession();
    emit changed();
}

QCoro::Task<> AccountService::login(QString username, QString password)
{
    json::Object body;
    body["username"] = json::val(username);
    body["password"] = json::val(password);
    const json::Object reply = co_await request(QStringLiteral("/login"), body);
    // Both values are read before either member is assigned, so a reply that fails one of the
    // checks leaves no half-made session.
    const QString token = json_read::requireString(reply, "token");
    const json::Object &user = json_read::requireMap(reply, "user");
    _token = token;
    _user = user;
    co_await _saveSession();
    emit changed();
}

QCoro::Task<> AccountService::registerAccount(QString username, QString name, QString password, bool acceptedTerms)
{
    json::Object body;
    body["username"] = json::val(username);
    body["name"] = json::val(name);
    body["password"] = json::val(password);
    body["acceptedTerms"] = json::Value(acceptedTerms);
    // The reply object is discarded, but a refusal by the server still reaches the caller as an
    // exception.
    co_await request(QStringLiteral("/register"), body);
}

QCoro::Task<> AccountService::logout()
{
    // The failure is held back until the local session is gone. An unreachable server therefore
    // still leaves the user signed out here, and the caller learns of the error last.
    std::exception_ptr failure;
    if (_token) {
        const std::optional<QString> sent = _token;
        try {
            // The empty object makes this a POST; without a body request() would send a GET.
            co_await request(QStringLiteral("/logout"), json::Object());
        } catch (...) {
            // A call answered 401 meanwhile has ended the session already:
            // signed out all the same, nothing failed.
            if (_token == sent)
                failure = std::current_exception();
        }
    }
    _token.reset();
    _user.reset();
    co_await _forgetSession();
    emit changed();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<QList<json::Object>> AccountService::users()
{
    const json::Object reply = co_await request(QStringLiteral("/admin/users"));
    QList<json::Object> list;
    for (const json::Value &v : json_read::requireList(reply, "users"))
        list.append(json_read::elementMap(v, "users"));
    co_return list;
}

QCoro::Task<> AccountService::authorize(QString userId, bool approve)
{
    // An unusable id throws here, before anything is sent.
    const QString path = QStringLiteral("/admin/users/") + userSegment(userId);
    json::Object body;
    body["status"] = json::Value(approve ? "approved" : "revoked");
    co_await request(path, body);
}

QCoro::Task<json::Object> AccountService::issueRecoveryCode(QString userId)
{
    const QString path = QStringLiteral("/admin/users/") + userSegment(userId) + QStringLiteral("/reset-code");
    // The POST carries no data beyond the path, hence the empty object. The reply object goes to
    // the caller as it came.
    co_return co_await request(path, json::Object());
}

QCoro::Task<> AccountService::resetPassword(QString username, QString code, QString password)
{
    json::Object body;
    body["username"] = json::val(username);
    body["code"] = json::val(code);
    body["password"] = json::val(password);
    co_await request(QStringLiteral("/recovery/reset"), body);
}

QCoro::Task<> AccountService::requestRecovery(QString username, QString email, QString language)
{
    json::Object body;
    body["username"] = json::val(username);
    body["email"] = json::val(email);
    body["language"] = json::val(language);
    co_await request(QStringLiteral("/recovery/request"), body);
}

QCoro::Task<json::Object> AccountService::recoveryEmail()
{
    // Without a body this is a GET, unlike the confirm and start calls below.
    co_return co_await request(QStringLiteral("/recovery/email"));
}

QCoro::Task<> AccountService::confirmRecoveryEmail(QString code)
{
    json::Object body;
    body["code"] = json::val(code);
    // The body holds the code alone, without a username; request() adds the bearer token of a
    // signed-in user.
    co_await request(QStringLiteral("/recovery/email/confirm"), body);
}

QCoro::Task<> AccountService::startRecoveryEmail(QString email, QString password, QString language)
{
    json::Object body;
    body["email"] = json::val(email);
    body["password"] = json::val(password);
    body["language"] = json::val(language);
    co_await request(QStringLiteral("/recovery/email/start"), body);
}

// Turns a failing path provider into an empty result, so callers need only one test.
QCoro::Task<std::optional<QString>> AccountService::_sessionFileOrNull()
{
    std::optional<QString> file;
    try {
        QCoro::Task<QString> reading = _sessionFile();
        file = co_await std::move(reading);
    } catch (const std::exception &) {
        file.reset();
    }
    co_return file;
}

// Needs a token, which is dereferenced unchecked; _saveSession() tests for it first. A missing
// user is written as an empty object.
QByteArray AccountService::_sessionJson() const
{
    json::Object o;
    o["baseUrl"] = json::val(_baseUrl);
    o["token"] = json::val(*_token);
    o["user"] = _user ? json::Value(*_user) : json::Value(json::Object());
    return json::writeBytes(json::Value(std::move(o)));
}

QCoro::Task<> AccountService::_saveSession()
{
    const std::optional<QString> file = co_await _sessionFileOrNull();
    // Tested after the wait: a logout during it clears the token, and writing then would bring the
    // removed session back to disk.
    if (!file || !_token)
        co_return;
    try {
        QDir().mkpath(QFileInfo(*file).absolutePath());
        // The file holds the bearer token: readable by the user alone.
        core::files::writeAtomic(*file, _sessionJson(), /*privateFile=*/true);
    } catch (const std::exception &) {
        // The session then lives in memory only.
    }
}

QCoro::Task<> AccountService::_forgetSession()
{
    const std::optional<QString> file = co_await _sessionFileOrNull();
    if (file && QFileInfo::exists(*file))
        QFile::remove(*file);
}
