#pragma once

#include "core/json.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

// Strict, bounded HTTP/1.1 request reading, one request at a time.
namespace http {

struct Limits {
    qsizetype maxHeaderBytes = 16 * 1024; // request line and header fields
    int maxHeaderFields = 64;
    qsizetype maxBodyBytes = 16 * 1024;   // when no per-route limit is given
};

struct Request {
    QByteArray method;
    QByteArray target;           // as sent: path and optional query
    QStringList segments;        // the path's segments, each percent-decoded on its own
    QByteArray query;            // after "?", undecoded
    QList<QPair<QByteArray, QByteArray>> headers; // names lower-cased, values trimmed
    QByteArray body;

    // The client's address ("127.0.0.2"); empty for requests made in process.
    QString remote;
    // Set once the client has hung up; work for it may be dropped.
    std::shared_ptr<const std::atomic<bool>> gone;
    // Set once the client has ended its side (or hung up): long work, which
    // no client waits for after closing, stops then.
    std::shared_ptr<const std::atomic<bool>> ended;
    // The body as a JSON object when it was read already (bodyChecked): none
    // when it is not one.
    bool bodyChecked = false;
    std::optional<json::Object> bodyObject;
    QString bodyError; // why the body is not one, when it was read already
    // The client asked to keep the connection for its next request
    // ("Connection: keep-alive") and sent nothing after this one.
    bool keepAlive = false;

    // The value of a header field, or a null array when absent.
    QByteArray header(const QByteArray &lowerName) const;
    // How often a header field occurs.
    int headerCount(const QByteArray &lowerName) const;
    // The path with its segments joined again, for logs ("/admin/users/…").
    QString path() const;
    bool clientGone() const { return gone && gone->load(); }
};

struct Response {
    int status = 200;
    QByteArray body; // JSON text
};

// Feeds bytes until a whole request has arrived or the input breaks a rule.
// The body a request may carry is chosen from its method and path once its
// header is in, so that a small call cannot send a large body.
class RequestParser {
public:
    enum class State { NeedMore, Done, Failed };
    using BodyLimit = std::function<qsizetype(const QByteArray &method, const QStringList &segments)>;

    explicit RequestParser(Limits limits = {}, BodyLimit bodyLimit = {});
    ~RequestParser();
    RequestParser(RequestParser &&) noexcept;
    RequestParser &operator=(RequestParser &&) noexcept;

    State feed(const QByteArray &bytes);
    // For reading straight from a socket: space for the next bytes, then how
    // many of them arrived.
    std::pair<char *, std::size_t> space();
    State commit(std::size_t received);

    State state() const { return _state; }
    bool headerDone() const;
    const Request &request() const { return _request; }
    Request takeRequest() { return std::move(_request); }
    // On failure: the status to answer with and the sentence for the "error" key.
    int failureStatus() const { return _failureStatus; }
    const QString &failureMessage() const { return _failureMessage; }

private:
    struct Impl;
    State run();
    State fail(int status, const char *message);
    bool checkHead();

    Limits _limits;
    BodyLimit _bodyLimit;
    std::unique_ptr<Impl> _impl;
    State _state = State::NeedMore;
    bool _headChecked = false;
    std::size_t _headBytes = 0; // of the request line and the fields
    Request _request;
    int _failureStatus = 0;
    QString _failureMessage;
};

// A complete response: status line, JSON content type, length, and
// "Connection: close" or, when the connection stays for the next request,
// "Connection: keep-alive".
QByteArray formatResponse(const Response &response, bool keepAlive = false);
// {"error": message} with the given status.
Response errorResponse(int status, const QString &message);

} // namespace http
