#include "router.h"

#include <stdexcept>

namespace server {

namespace {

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

QStringList splitPattern(const QString &pattern)
{
    return pattern.mid(1).split(QLatin1Char('/'));
}

} // namespace

bool isStudyPath(const QStringList &segments)
{
    return !segments.isEmpty() && segments.first() == QLatin1String("study");
}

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

void Router::add(const QByteArray &method, const QString &pattern, Access access, Handler handler)
{
    const QStringList segments = splitPattern(pattern);
    if (isStudyPath(segments) && access != Access::Approved)
        throw std::logic_error("study routes need approved users");
    _routes.append(Route{method, segments, access, std::move(handler)});
}

QCoro::Task<http::Response> Router::dispatch(http::Request request)
{
    bool presented = false;
    const std::optional<QString> token = bearerToken(request, presented);
    std::optional<StoredUser> user;
    QString digest;
    if (token) {
        digest = secrets::digest(*token);
        user = _store.userByToken(digest);
        if (!user)
            digest.clear();
    }

    if (isStudyPath(request.segments)) {
        if (auto refusal = checkAccess(Access::Approved, user, presented))
            co_return *refusal;
    }

    const Route *found = nullptr;
    bool pathKnown = false;
    QStringList params;
    for (const Route &route : _routes) {
        QStringList values;
        if (!matches(route.pattern, request.segments, values))
            continue;
        pathKnown = true;
        if (route.method == request.method) {
            found = &route;
            params = values;
            break;
        }
    }
    if (!found)
        co_return pathKnown ? http::errorResponse(405, QStringLiteral("Método no permitido."))
                            : http::errorResponse(404, QStringLiteral("No existe esa dirección."));

    if (auto refusal = checkAccess(found->access, user, presented))
        co_return *refusal;

    Context context{request, params, user, digest, {}};
    if (request.method == "POST") {
        try {
            json::Value body = json::parse(request.body);
            if (!body.is_object())
                co_return badRequest(QStringLiteral("Solicitud inválida."));
            context.body = std::move(body.as_object());
        } catch (const json::SyntaxError &) {
            co_return badRequest(QStringLiteral("Solicitud inválida."));
        }
    }
    const Handler handler = found->handler;
    co_return co_await handler(std::move(context));
}

http::Response ok(json::Object body)
{
    if (body.empty())
        body["ok"] = true;
    return http::Response{200, json::writeBytes(json::Value(std::move(body)))};
}

http::Response badRequest(const QString &message) { return http::errorResponse(400, message); }

} // namespace server
