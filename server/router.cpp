/*
 * Takes a request from its head to its answer: who is calling, whether they may, which route fits,
 * and a checked JSON body for the handler. A POST to a study path can first go through admit,
 * which decides on the head alone and reserves room for the body. dispatch then runs route, which
 * repeats the access checks and does not rely on admit having run. Store failures surface as
 * exceptions and become answers in storeFailure, for both ways in. Routes are tried in the order
 * they were added.
 */
#include "router.h"

#include "core/clock.h"

#include <boost/json/basic_parser_impl.hpp>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace server {

namespace {

constexpr qint64 kTouchEveryMicros = 60'000'000;

// `presented` tells whether the header was there at all, even when its content is unusable.
// checkAccess needs that to choose between "your session expired" and "sign in". The scheme is
// compared without regard to case.
std::optional<QString> bearerToken(const http::Request &request, bool &presented)
{
    const QByteArray header = request.header("authorization");
    presented = !header.isNull();
    if (!presented)
        return std::nullopt;
    const qsizetype space = header.indexOf(' ');
    if (space <= 0 || header.left(space).toLower() != "bearer")
        return std::nullopt;
    const QByteArray token = header.mid(space + 1).trimmed();
    if (token.isEmpty() || token.size() > 256)
        return std::nullopt;
    return QString::fromLatin1(token);
}

// Parameters come out by position, without their names: the pattern "/study/:id" against
// "/study/7" gives the list "7". `params` is replaced only on a full match, so a failed try leaves
// the caller's list alone.
bool matches(const QStringList &pattern, const QStringList &segments, QStringList &params)
{
    if (pattern.size() != segments.size())
        return false;
    QStringList values;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (pattern[i].startsWith(QLatin1Char(':'))) {
            if (segments[i].isEmpty())
                return false;
            values.append(segments[i]);
        } else if (pattern[i] != segments[i]) {
            return false;
        }
    }
    params = values;
    return true;
}

// The leading slash is dropped first, as it would otherwise give an empty first segment.
QStringList splitPattern(const QString &pattern)
{
    return pattern.mid(1).split(QLatin1Char('/'));
}

// Walks JSON text and fails at the first key that an object repeats.
struct DuplicateKeyFinder {
    // The parser requires these four limits of its handler. Set to the largest value they do not
    // restrict anything; depth is bounded in walk.
    static constexpr std::size_t max_array_size = std::size_t(-1);
    static constexpr std::size_t max_object_size = std::size_t(-1);
    static constexpr std::size_t max_string_size = std::size_t(-1);
    static constexpr std::size_t max_key_size = std::size_t(-1);

    // One set per open object, the innermost last, so a key may appear again in a nested or
    // neighbouring object: {"a":{"a":1}} passes, while {"a":1,"a":2} fails at the second key.
    std::vector<std::set<std::string>> open; // the keys of each object being read
    std::string key;

    bool on_document_begin(boost::json::error_code &) { return true; }
    bool on_document_end(boost::json::error_code &) { return true; }
    bool on_array_begin(boost::json::error_code &) { return true; }
    bool on_array_end(std::size_t, boost::json::error_code &) { return true; }
    bool on_object_begin(boost::json::error_code &)
    {
        open.emplace_back();
        return true;
    }
    bool on_object_end(std::size_t, boost::json::error_code &)
    {
        open.pop_back();
        return true;
    }
    bool on_string_part(boost::json::string_view, std::size_t, boost::json::error_code &) { return true; }
    bool on_string(boost::json::string_view, std::size_t, boost::json::error_code &) { return true; }
    bool on_key_part(boost::json::string_view s, std::size_t, boost::json::error_code &)
    {
        // The parser may deliver a long or escaped key in pieces. They are gathered here until
        // on_key brings the last one, so the comparison is between whole, unescaped keys.
        key.append(s.data(), s.size());
        return true;
    }
    bool on_key(boost::json::string_view s, std::size_t, boost::json::error_code &ec)
    {
        key.append(s.data(), s.size());
        const bool fresh = open.back().insert(std::move(key)).second;
        key.clear();
        // A handler that returns false must also set an error. A plain syntax error will do, as
        // readBody answers it with the general message.
        if (!fresh)
            ec = boost::json::error::syntax;
        return fresh;
    }
    bool on_number_part(boost::json::string_view, boost::json::error_code &) { return true; }
    bool on_int64(std::int64_t, boost::json::string_view, boost::json::error_code &) { return true; }
    bool on_uint64(std::uint64_t, boost::json::string_view, boost::json::error_code &) { return true; }
    bool on_double(double, boost::json::string_view, boost::json::error_code &) { return true; }
    bool on_bool(bool, boost::json::error_code &) { return true; }
    bool on_null(boost::json::error_code &) { return true; }
    bool on_comment_part(boost::json::string_view, boost::json::error_code &) { return true; }
    bool on_comment(boost::json::string_view, boost::json::error_code &) { return true; }
};

// Whether JSON text escapes half of a UTF-16 surrogate pair without the
// other half (a high half alone, or a low half first).
bool loneSurrogateEscape(const QByteArray &text)
{
    // Gives -1 when fewer than four bytes are left or they are not a number. That lies outside
    // both surrogate ranges, so a broken escape is not taken for a lone first half.
    const auto unitAt = [&text](qsizetype at) {
        bool ok = false;
        const int unit = at + 4 <= text.size() ? text.mid(at, 4).toInt(&ok, 16) : -1;
        return ok ? unit : -1;
    };
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '\\')
            continue;
        if (text[i + 1] != 'u') {
            ++i; // an escape of one character, the backslash's own included
            continue;
        }
        const int unit = unitAt(i + 2);
        if (unit >= 0xDC00 && unit <= 0xDFFF)
            return true;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const bool escapeFollows = i + 7 < text.size() && text[i + 6] == '\\' && text[i + 7] == 'u';
            const int low = escapeFollows ? unitAt(i + 8) : -1;
            if (low < 0xDC00 || low > 0xDFFF)
                return true;
            i += 11;
            continue;
        }
        i += 5;
    }
    return false;
}

// The second walk over a body: fails at a repeated key or past kMaxBodyDepth.
boost::json::error_code walk(const QByteArray &text)
{
    boost::json::parse_options options;
    options.max_depth = std::size_t(kMaxBodyDepth);
    boost::json::basic_parser<DuplicateKeyFinder> finder{options};
    boost::json::error_code ec;
    // The false says that no more text follows, so a document that breaks off is an error instead
    // of a wait for the rest.
    finder.write_some(false, text.constData(), std::size_t(text.size()), ec);
    return ec;
}

} // namespace

std::optional<json::Object> readBody(const QByteArray &body, QString *error)
{
    // The second walk names what is wrong: too deep, half of a UTF-16
    // surrogate pair escaped alone (which the reader would take for U+FFFD),
    // or else a repeated key or broken text.
    const auto refuse = [error, &body](boost::json::error_code found) -> std::optional<json::Object> {
        if (!error)
            return std::nullopt;
        if (found == boost::json::error::too_deep)
            *error = QStringLiteral("La solicitud anida listas u objetos a más de %1 niveles.").arg(kMaxBodyDepth);
        else if (loneSurrogateEscape(body))
            *error = QStringLiteral("La solicitud trae un carácter mal escrito: media pareja de sustitutos UTF-16 "
                                    "(\\uD800 a \\uDFFF) sin la otra mitad.");
        else
            *error = QStringLiteral("Solicitud inválida.");
        return std::nullopt;
    };
    // Text that parses is walked as well, since that is where repeated keys are refused. When
    // parsing fails the walk only looks for the reason: it may find none, and refuse then falls
    // back on the surrogate scan and the general message.
    try {
        json::Value value = json::parse(body, kMaxBodyDepth);
        if (!value.is_object())
            return refuse({});
        if (const boost::json::error_code found = walk(body))
            return refuse(found);
        return std::move(value.as_object());
    } catch (const json::SyntaxError &) {
        return refuse(walk(body));
    }
}

bool isStudyPath(const QStringList &segments)
{
    return !segments.isEmpty() && segments.first() == QLatin1String("study");
}

// An empty result means the request may go on. Past the first two checks a user is certain to
// exist, which is why the later ones, and callers that asked for anything but Public, may
// dereference it.
std::optional<http::Response> checkAccess(Access access, const std::optional<StoredUser> &user, bool tokenPresented)
{
    if (access == Access::Public)
        return std::nullopt;
    if (!user)
        return http::errorResponse(401, tokenPresented ? QStringLiteral("Tu sesión caducó. Inicia sesión de nuevo.")
                                                       : QStringLiteral("Inicia sesión para continuar."));
    if (access == Access::Owner && user->role != QLatin1String("owner"))
        return http::errorResponse(403, QStringLiteral("Solo el administrador puede hacer esto."));
    if (access == Access::Approved && user->status != QLatin1String("approved")) {
        if (user->status == QLatin1String("revoked"))
            return http::errorResponse(403, QStringLiteral("El administrador revocó tu acceso a Estudio."));
        return http::errorResponse(403, QStringLiteral("Tu cuenta está pendiente de autorización del administrador."));
    }
    return std::nullopt;
}

// The first route that fits wins, so a pattern with a placeholder hides a literal one of the same
// method added after it: "/a/:id" would also receive "/a/new". A study route open to others than
// approved users is a programming error and throws while routes are being set up.
void Router::add(const QByteArray &method, const QString &pattern, Access access, Handler handler,
                 qsizetype maxBody, RouteAdmission admission)
{
    const QStringList segments = splitPattern(pattern);
    if (isStudyPath(segments) && access != Access::Approved)
        throw std::logic_error("study routes need approved users");
    _routes.append(Route{method, segments, access, std::move(handler), maxBody, std::move(admission)});
}

qsizetype Router::bodyLimit(const QByteArray &method, const QStringList &segments) const
{
    QStringList params;
    for (const Route &route : _routes)
        if (route.method == method && matches(route.pattern, segments, params))
            return route.maxBody;
    return kAccountBodyLimit;
}

QCoro::Task<http::Response> Router::dispatch(http::Request request)
{
    // A database held by another process answers "try again" instead of
    // holding every request; one that cannot be reached, or whose disk is
    // full, is named as such, and the log says why.
    const QString client = request.remote;
    std::exception_ptr failure;
    try {
        co_return co_await route(request);
    } catch (const StoreFull &) {
        failure = std::current_exception();
    } catch (const StoreBusy &) {
        failure = std::current_exception();
    }
    QString cause;
    // Only the two exception types storeFailure knows are caught above, so there is an answer to
    // dereference. An ordinary busy database leaves `cause` empty and is not logged.
    const std::optional<http::Response> answer = storeFailure(failure, &cause);
    if (!cause.isEmpty() && _log)
        _log(client, QStringLiteral("accounts database: %1").arg(cause));
    co_return *answer;
}

bool Router::needsAdmission(const http::Request &head)
{
    return head.method == "POST" && isStudyPath(head.segments);
}

// The checks run in a fixed order: the user's access, the route's own admission, and last the body
// budget, so a request refused earlier reserves nothing. A path without a route is not refused
// here; route answers it with 404 or 405. When room is granted, the hold is handed over inside the
// admission.
QCoro::Task<Router::Admission> Router::admit(http::Request head)
{
    Admission admission;
    std::exception_ptr failure;
    std::optional<StoredUser> user;
    try {
        bool presented = false;
        QString digest;
        user = co_await caller(head, presented, digest);
        admission.refusal = checkAccess(Access::Approved, user, presented);
        QStringList params;
        if (!admission.refusal)
            for (const Route &route : _routes)
                if (route.method == head.method && matches(route.pattern, head.segments, params)) {
                    if (route.admission)
                        admission.refusal = route.admission(*user);
                    break;
                }
    } catch (const StoreBusy &) {
        failure = std::current_exception();
    }
    if (failure) {
        QString cause;
        admission.refusal = storeFailure(failure, &cause);
        if (!cause.isEmpty() && _log)
            _log(head.remote, QStringLiteral("accounts database: %1").arg(cause));
        co_return admission;
    }
    if (admission.refusal)
        co_return admission;
    // The whole body it announces counts from now, before a byte of it is read.
    std::variant<BodyBudget::Hold, BodyBudget::Refusal> taken =
        _bodies.take(user->id, head.header("content-length").toLongLong());
    if (auto *refused = std::get_if<BodyBudget::Refusal>(&taken))
        admission.refusal = bodiesFull(*refused);
    else
        admission.hold = std::move(std::get<BodyBudget::Hold>(taken));
    co_return admission;
}

// `digest` is filled only for a live session, so an empty one means nobody is signed in. The store
// is asked by the token's digest, not the token.
QCoro::Task<std::optional<StoredUser>> Router::caller(const http::Request &request, bool &presented, QString &digest)
{
    const std::optional<QString> token = bearerToken(request, presented);
    digest.clear();
    if (!token)
        co_return std::nullopt;
    // The lambdas below copy this and the time, as the later write may run after this coroutine
    // has finished.
    const QString tokenDigest = secrets::digest(*token);
    const qint64 now = core::clock::nowMicros();
    auto pending = _store.read([tokenDigest, now](AccountStore &store) { return store.sessionByToken(tokenDigest, now); });
    const std::optional<StoredSession> session = co_await pending;
    if (!session)
        co_return std::nullopt;
    // The last use is kept to the minute, which spares a write per request;
    // nobody waits for it.
    if (session->lastUsedMicros < now - kTouchEveryMicros)
        _store.writeLater([tokenDigest, now](AccountStore &store) { store.touchToken(tokenDigest, now); });
    digest = tokenDigest;
    co_return session->user;
}

QCoro::Task<http::Response> Router::route(http::Request &request)
{
    bool presented = false;
    QString digest;
    const std::optional<StoredUser> user = co_await caller(request, presented, digest);

    // Checked before any route is looked up, so a caller without approval gets 401 or 403 for
    // every study path and cannot tell from a 404 or 405 which ones exist.
    if (isStudyPath(request.segments)) {
        if (auto refusal = checkAccess(Access::Approved, user, presented))
            co_return *refusal;
    }

    // A path that fits under another method is remembered, so the answer can be 405 rather than
    // 404. The search goes on after such a near miss, because a later route may have the right
    // method.
    const Route *found = nullptr;
    bool pathKnown = false;
    QStringList params;
    for (const Route &candidate : std::as_const(_routes)) {
        QStringList values;
        if (!matches(candidate.pattern, request.segments, values))
            continue;
        pathKnown = true;
        if (candidate.method == request.method) {
            found = &candidate;
            params = values;
            break;
        }
    }
    if (!found)
        co_return pathKnown ? http::errorResponse(405, QStringLiteral("Método no permitido."))
                            : http::errorResponse(404, QStringLiteral("No existe esa dirección."));

    if (auto refusal = checkAccess(found->access, user, presented))
        co_return *refusal;
    // Also for a request whose body came with its head, unadmitted.
    if (found->admission && user)
        if (auto refusal = found->admission(*user))
            co_return *refusal;

    // The request is moved away here; from now on only context.request may be read.
    Context context{std::move(request), params, user, digest, {}};
    if (context.request.method == "POST") {
        // A body already checked brings its object or its error along, and is not parsed a second
        // time. Otherwise readBody parses it now and sets the error. Other methods reach the
        // handler with an empty body object.
        QString error = context.request.bodyError;
        std::optional<json::Object> body = context.request.bodyChecked ? std::move(context.request.bodyObject)
                                                                         : readBody(context.request.body, &error);
        if (!body)
            co_return badRequest(error.isEmpty() ? QStringLiteral("Solicitud inválida.") : error);
        context.body = std::move(*body);
    }
    // A handler may be a coroutine lambda, whose captures live in the function object and not in
    // the coroutine. This copy keeps them alive until the answer is ready.
    const Handler handler = found->handler;
    co_return co_await handler(std::move(context));
}

// An empty object is answered as {"ok":true}, so handlers with nothing to report can pass none.
http::Response ok(json::Object body)
{
    if (body.empty())
        body["ok"] = true;
    return http::Response{200, json::writeBytes(json::Value(std::move(body)))};
}

http::Response badRequest(const QString &message) { return http::errorResponse(400, message); }

http::Response storeFull()
{
    return http::errorResponse(507, QStringLiteral("El servidor no tiene espacio en disco para guardar datos. "
                                                   "Avisa al administrador del servidor."));
}

http::Response storeUnreachable()
{
    return http::errorResponse(503, QStringLiteral("El servidor no puede llegar a su base de datos en este momento. "
                                                   "Inténtalo de nuevo en unos minutos."));
}

// Rethrows the stored exception to sort it by type, so `failure` must not be null. `cause` is
// written only for a full disk or an unreachable database, the cases worth a log line; callers
// start with an empty string and test that. Any other exception gives no answer.
std::optional<http::Response> storeFailure(const std::exception_ptr &failure, QString *cause)
{
    try {
        std::rethrow_exception(failure);
    } catch (const StoreFull &e) {
        if (cause)
            *cause = QString::fromUtf8(e.what());
        return storeFull();
    } catch (const StoreBusy &e) {
        if (e.cause() != StoreBusy::Cause::Unreachable)
            return busy();
        if (cause)
            *cause = QString::fromUtf8(e.what());
        return storeUnreachable();
    } catch (...) {
        return std::nullopt;
    }
}

// The two messages differ because the remedy does: a user over their own share waits for their own
// uploads to end, while a full server depends on other people's.
http::Response bodiesFull(BodyBudget::Refusal refusal)
{
    return http::errorResponse(
        503, refusal == BodyBudget::Refusal::UserFull
                 ? QStringLiteral("Ya estás enviando mucho material a la vez. Espera a que termine algún envío y vuelve "
                                  "a intentarlo.")
                 : QStringLiteral("El servidor está recibiendo mucho material de muchas personas. Inténtalo de nuevo "
                                  "en unos minutos."));
}

http::Response busy()
{
    return http::errorResponse(503, QStringLiteral("El servidor está ocupado. Inténtalo de nuevo en unos segundos."));
}

} // namespace server
