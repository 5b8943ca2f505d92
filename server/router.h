#pragma once

#include "account_store.h"
#include "body_budget.h"
#include "http.h"
#include "server_log.h"
#include "store_workers.h"

#include <QCoroTask>

#include <exception>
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
// A route's own check of an admitted caller from the request line and header
// alone, before the body is read (its share of the work, say): the refusal,
// or none.
using RouteAdmission = std::function<std::optional<http::Response>(const StoredUser &user)>;

// The refusal for a caller that lacks the access, or none. tokenPresented
// tells a missing token from one the server does not know.
std::optional<http::Response> checkAccess(Access access, const std::optional<StoredUser> &user, bool tokenPresented);

// The route table. Paths are matched segment by segment; ":name" matches any
// one segment.
class Router {
public:
    // Account calls carry a few short texts.
    static constexpr qsizetype kAccountBodyLimit = 16 * 1024;

    explicit Router(StoreWorkers &store) : _store(store) {}
    // Where the causes of store failures are logged.
    void setLog(server_log::Sink log) { _log = std::move(log); }
    // The bytes the bodies of admitted requests may hold, per user and in all.
    void setBodyBudget(BodyBudget::Options options) { _bodies = BodyBudget(options); }
    const BodyBudget &bodyBudget() const { return _bodies; }

    // Throws std::logic_error for a route under "/study" that does not need Approved.
    // maxBody bounds the request body the route takes.
    // admission, when set, also runs before the body of a study route is read.
    void add(const QByteArray &method, const QString &pattern, Access access, Handler handler,
             qsizetype maxBody = kAccountBodyLimit, RouteAdmission admission = {});

    // The largest body a request to this method and path may carry (the
    // small account limit for paths no route serves). Safe to call from any
    // thread once every route is added.
    qsizetype bodyLimit(const QByteArray &method, const QStringList &segments) const;

    // Answers one request. The approval check runs for every path under
    // "/study" before the table is consulted, so no study route can skip it.
    // A database that stays busy is answered with busy().
    QCoro::Task<http::Response> dispatch(http::Request request);

    // Whether a request may send its body, from its request line and header
    // alone: one to a study route needs the token of a live session of an
    // approved user, the route's own admission, and room in the body budget
    // for the length it announces, before any of its large body is read.
    static bool needsAdmission(const http::Request &head);
    struct Admission {
        std::optional<http::Response> refusal; // none when the body may come
        // The body's bytes in the budget, until the answer is ready.
        BodyBudget::Hold hold;
    };
    QCoro::Task<Admission> admit(http::Request head);

private:
    QCoro::Task<http::Response> route(http::Request &request);
    // The caller's session from the request's bearer token; digest is the
    // token's when the session is live.
    QCoro::Task<std::optional<StoredUser>> caller(const http::Request &request, bool &presented, QString &digest);

    struct Route {
        QByteArray method;
        QStringList pattern;
        Access access;
        Handler handler;
        qsizetype maxBody;
        RouteAdmission admission;
    };

    StoreWorkers &_store;
    server_log::Sink _log;
    BodyBudget _bodies;
    QList<Route> _routes;
};

bool isStudyPath(const QStringList &segments);

// The deepest nesting of lists and maps a request body may have. The
// deepest body the clients send ("/study/connect": its concepts' page lists)
// has 4 levels.
inline constexpr int kMaxBodyDepth = 8;

// A request body as a JSON object: none unless it is one object in strict
// JSON with no key given twice at any depth and no deeper than kMaxBodyDepth;
// then error holds the sentence for the client.
std::optional<json::Object> readBody(const QByteArray &body, QString *error = nullptr);

// {"error": message} helpers with the statuses the clients know.
http::Response ok(json::Object body = {});
http::Response badRequest(const QString &message);
// 503: the server cannot take the work now; the client may try again soon.
http::Response busy();
// The accounts database's disk is full (507), or its server cannot be reached (503).
http::Response storeFull();
http::Response storeUnreachable();
// The answer to a failure of the accounts database: storeFull(),
// storeUnreachable() or, for a database that stays locked, busy(); none for
// any other failure. cause, when given, gets what the log should say of it
// (nothing for a lock).
std::optional<http::Response> storeFailure(const std::exception_ptr &failure, QString *cause = nullptr);
// A caller whose bodies in flight, or everyone's, fill the body budget (503).
http::Response bodiesFull(BodyBudget::Refusal refusal);

} // namespace server
