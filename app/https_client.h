#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

// HTTP/1.1 over TLS for the calls of one server. A connection stays open
// after its call and carries the next one (one call at a time each, at most
// maxConnections at once; more calls wait for a free one), and its socket
// sends each write at once (TCP_NODELAY), so that a call costs the server's
// work rather than a new handshake or the peer's delayed acknowledgement.
// UI thread only.
class HttpsClient : public QObject {
    Q_OBJECT

public:
    static constexpr int maxConnections = 6;
    // An idle connection is used again within this time and closed after it.
    // The server keeps one longer, so it never closes a connection this
    // client is about to use.
    static constexpr int keepIdleMs = 4000;

    struct Request {
        QByteArray method;                            // "GET" or "POST"
        QUrl url;                                     // https
        QList<QPair<QByteArray, QByteArray>> headers; // besides host, length and connection
        QByteArray body;                              // sent with its length for a POST
        qint64 replyLimit = 0;                        // bytes of reply body at most
        int timeoutMs = 0;                            // for the whole call, waiting for a connection included (core::TimeLimit)
    };
    enum class Failure {
        none,
        unreachable, // no connection, or it broke before the whole reply came
        timedOut,
        tooLarge,    // the reply announced or brought more than replyLimit
        other,       // TLS refused, or a reply that is not HTTP
    };
    struct Reply {
        Failure failure = Failure::none;
        QString error; // what went wrong, for unreachable and other
        int status = 0;
        QByteArray body;
    };

    explicit HttpsClient(QObject *parent = nullptr);
    ~HttpsClient() override;

    // The only authorities trusted from now on; none: the system's. Closes
    // the idle connections.
    void setCaCertificates(std::optional<QList<QSslCertificate>> certificates);
    // Closes the idle connections; calls under way keep theirs until they end.
    void closeIdle();

    // Never throws: the reply tells how the call failed.
    QCoro::Task<Reply> send(Request request);

    int idleConnections() const { return int(_idle.size()); }

    struct Connection;
    class Alarm;
    struct Exchange;

private:
    std::unique_ptr<Connection> _take(const QString &host, quint16 port);
    std::unique_ptr<Connection> _open(const QString &host, quint16 port);
    void _keep(std::unique_ptr<Connection> connection);
    void _wakeNext();
    void _closeStale();

    std::optional<QList<QSslCertificate>> _trusted;
    std::vector<std::unique_ptr<Connection>> _idle; // the most recently used last
    int _busy = 0;
    std::deque<std::weak_ptr<Alarm>> _waiting; // calls waiting for a free connection
};
