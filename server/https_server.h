#pragma once

#include "http.h"
#include "server_log.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace server {

class Router;

struct ConnectionLimits {
    int networkThreads = 2;
    // Deadlines, counted from the moment a connection is accepted.
    int handshakeMs = 5'000;  // the TLS handshake
    int headerMs = 10'000;    // the request line and the header fields
    int requestMs = 30'000;   // the whole request, body included
    int writeMs = 10'000;     // sending the answer, from when it is ready
    // Connections being served at once, over all clients and per address.
    int maxConnections = 512;
    int maxPerAddress = 32;
    // Connections past those limits that are still answered with a refusal;
    // beyond these they are closed at once.
    int maxRefusals = 128;
    http::Limits http;
};

// Serves one request per TLS connection through the router. The sockets,
// the TLS handshakes and the reading and writing run on a fixed pool of
// network threads; the router runs on the thread that calls listen() (the
// application's event loop), one request at a time, and never waits for the
// network.
class HttpsServer {
public:
    // certificateChain and privateKey are PEM texts. Throws std::runtime_error
    // when they are not usable.
    HttpsServer(Router &router, const QByteArray &certificateChain, const QByteArray &privateKey,
                ConnectionLimits limits, server_log::Sink log);
    ~HttpsServer();
    HttpsServer(const HttpsServer &) = delete;
    HttpsServer &operator=(const HttpsServer &) = delete;

    // Binds and starts serving; yields the port. Throws std::runtime_error.
    quint16 listen(const QString &address, quint16 port);

    struct State; // what the connections share, defined with them

private:
    std::unique_ptr<State> _state;
};

} // namespace server
