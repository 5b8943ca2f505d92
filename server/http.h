#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// Strict, bounded HTTP/1.1 request reading for one request per connection.
namespace http {

struct Limits {
    qsizetype maxHeaderBytes = 16 * 1024; // request line and header fields
    int maxHeaderFields = 64;
    qsizetype maxBodyBytes = 16 * 1024 * 1024;
};

struct Request {
    QByteArray method;
    QByteArray target;           // as sent: path and optional query
    QStringList segments;        // the path's segments, each percent-decoded on its own
    QByteArray query;            // after "?", undecoded
    QList<QPair<QByteArray, QByteArray>> headers; // names lower-cased, values trimmed
    QByteArray body;

    // The value of a header field, or a null array when absent.
    QByteArray header(const QByteArray &lowerName) const;
    // The path with its segments joined again, for logs ("/admin/users/…").
    QString path() const;
};

struct Response {
    int status = 200;
    QByteArray body; // JSON text
};

// Feeds bytes until a whole request has arrived or the input breaks a rule.
class RequestParser {
public:
    enum class State { NeedMore, Done, Failed };

    explicit RequestParser(Limits limits = {}) : _limits(limits) {}

    State feed(const QByteArray &bytes);
    State state() const { return _state; }
    const Request &request() const { return _request; }
    // On failure: the status to answer with and the sentence for the "error" key.
    int failureStatus() const { return _failureStatus; }
    const QString &failureMessage() const { return _failureMessage; }

private:
    State fail(int status, const char *message);
    State parseHead(const QByteArray &head);

    Limits _limits;
    State _state = State::NeedMore;
    QByteArray _buffer;
    bool _headDone = false;
    qsizetype _bodyLength = 0;
    Request _request;
    int _failureStatus = 0;
    QString _failureMessage;
};

// A complete response: status line, JSON content type, length, "Connection: close".
QByteArray formatResponse(const Response &response);
// {"error": message} with the given status.
Response errorResponse(int status, const QString &message);

} // namespace http
