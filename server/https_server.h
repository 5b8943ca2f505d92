#pragma once

#include "http.h"
#include "server_log.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

namespace server {

class Router;

struct ConnectionLimits {
    int networkThreads = 2;
    // Deadlines, counted from the moment a connection is accepted.
    int handshakeMs = 3'000;  // the TLS handshake
    int headerMs = 10'000;    // the request line and the header fields
    int requestMs = 30'000;   // the whole request, body included
    int writeMs = 10'000;     // sending the answer, from when it is ready
    // A client that asks to keep its connection ("Connection: keep-alive")
    // sends its next request on it within this time, its deadlines then
    // counted from that request's first bytes; else the connection closes.
    int idleMs = 10'000;
    // Connections being served at once, over all clients, per address and
    // per network (/24 for IPv4, /56 for IPv6). When a limit is reached, a
    // connection still in its handshake or still sending its request (within
    // the address or network at its limit) makes room: of the oldest, one
    // whose client has sent nothing for a second, else the oldest of the
    // address that holds the most places. One whose
    // request is being answered is never pushed out. Pushed out while
    // sending its request, it is told why (503).
    int maxConnections = 512;
    int maxPerAddress = 32;
    int maxPerNetwork = 256;
    // Connections past those limits (or pushed out while sending their
    // request) that are still answered with a refusal; beyond these they are
    // closed at once.
    int maxRefusals = 128;
    // Proxies whose X-Forwarded-For header names the client: their own
    // connections are limited only by maxConnections, and each request's
    // client (for the limits of the account calls and the log) is the
    // address the header gives. Nobody else's header is read.
    QStringList trustedProxies;
    http::Limits http;
};

// Serves requests over TLS (TLS 1.3, or 1.2 with AEAD suites alone) through
// the router: one per connection, or one after the other on a connection
// whose client asks to keep it and waits for each answer. The sockets, the TLS handshakes and the reading
// and writing run on a fixed pool of network threads; the router runs on the
// thread that calls listen() (the application's event loop), one request at
// a time, and never waits for the network. A client that half-closes its
// side after its request still gets the answer, unless the route's work is
// one that stops when its client ends its side (the study calls).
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
