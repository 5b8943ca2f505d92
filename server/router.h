#pragma once

#include "account_store.h"
#include "http.h"

#include <QCoroTask>

#include <functional>
#include <optional>

namespace server {

// Who may call a route. Every route under "/study" needs Approved.
enum class Access { Public, SignedIn, Owner, Approved };

// What a handler gets: the request, the values of its ":name" segments in
// order, the signed-in user (checked against the route's access already), the
// digest of the presented token, and the body object of a POST.
struct Context {
    http::Request request;
    QStringList params;
    std::optional<StoredUser> user;
    QString tokenDigest;
    json::Object body;
};

using Handler = std::function<QCoro::Task<http::Response>(Context)>;

// The refusal for a caller that lacks the access, or none. tokenPresented
// tells a missing token from one the server does not know.
std::optional<http::Response> checkAccess(Access access, const std::optional<StoredUser> &user, bool tokenPresented);

// The route table. Paths are matched segment by segment; ":name" matches any
// one segment.
class Router {
public:
    explicit Router(AccountStore &store) : _store(store) {}

    // Throws std::logic_error for a route under "/study" that does not need Approved.
    void add(const QByteArray &method, const QString &pattern, Access access, Handler handler);

    // Answers one request. The approval check runs for every path under
    // "/study" before the table is consulted, so no study route can skip it.
    QCoro::Task<http::Response> dispatch(http::Request request);

private:
    struct Route {
        QByteArray method;
        QStringList pattern;
        Access access;
        Handler handler;
    };

    AccountStore &_store;
    QList<Route> _routes;
};

bool isStudyPath(const QStringList &segments);

// {"error": message} helpers with the statuses the clients know.
http::Response ok(json::Object body = {});
http::Response badRequest(const QString &message);

} // namespace server
