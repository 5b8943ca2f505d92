#pragma once

#include "http.h"

#include <QHostAddress>
#include <QObject>
#include <QSslConfiguration>
#include <QSslServer>

#include <functional>

namespace server {

class Router;

// Serves one request per TLS connection through the router. Each connection
// must deliver its whole request within the request time limit.
class HttpsServer : public QObject {
    Q_OBJECT

public:
    using Log = std::function<void(const QString &line)>;

    HttpsServer(Router &router, const QSslConfiguration &tls, Log log, QObject *parent = nullptr);

    bool listen(const QHostAddress &address, quint16 port);
    quint16 port() const { return _server.serverPort(); }
    QString errorString() const { return _server.errorString(); }

    void setRequestTimeLimitMs(int ms) { _requestLimitMs = ms; }
    void setLimits(const http::Limits &limits) { _limits = limits; }

    static constexpr int kMaxConnections = 256;

private:
    void accept();
    void serve(class QSslSocket *socket);

    Router &_router;
    Log _log;
    QSslServer _server;
    http::Limits _limits;
    int _requestLimitMs = 30'000;
    int _open = 0;
};

} // namespace server
