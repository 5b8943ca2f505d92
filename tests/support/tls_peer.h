#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QString>

#include <functional>

namespace tls_peer {

// A self-signed certificate for 127.0.0.1, made with openssl once per test
// process in a temporary folder.
struct TestCertificate {
    QString certPath;
    QString keyPath;
    QSslCertificate certificate;
    QSslKey key;
};
const TestCertificate &testCertificate();

struct Request {
    QByteArray method;
    QByteArray target;
    QList<QPair<QByteArray, QByteArray>> headers; // names lower-cased
    QByteArray body;
    int connection = 0; // which accepted connection carried it (from 1)

    QByteArray header(const QByteArray &lowerName) const; // null when absent
    bool hasHeader(const QByteArray &lowerName) const { return !header(lowerName).isNull(); }
};

struct Reply {
    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers; // extra header fields
    int delayMs = 0;                             // wait before answering
    bool hangUp = false;                         // close the connection instead of answering
};

// A scripted HTTPS peer on 127.0.0.1 for replies the real server never sends.
// It answers each request with the handler's reply (with Content-Length) and
// keeps the connection open, so tests can see whether a client reuses it.
class ScriptedPeer : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<Reply(const Request &)>;

    explicit ScriptedPeer(Handler handler);
    ~ScriptedPeer() override;

    quint16 port() const { return _server.serverPort(); }
    // "https://127.0.0.1:<port>" followed by the given path prefix.
    QString baseUrl(const QString &prefix = QString()) const;

    const QList<Request> &requests() const { return _requests; }
    int connections() const { return _connections; }
    // From now on, answers wait (besides their delay) until this yields
    // true, checked on the peer's event loop: the test decides when.
    void holdAnswersUntil(std::function<bool()> released) { _released = std::move(released); }
    int closedConnections() const { return _closed; }

private:
    void accept();

    Handler _handler;
    std::function<bool()> _released;
    QSslServer _server;
    QList<Request> _requests;
    int _connections = 0;
    int _closed = 0;
};

} // namespace tls_peer
