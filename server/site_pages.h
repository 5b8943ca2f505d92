#pragma once

#include "http.h"
#include "server_log.h"

#include <QByteArray>
#include <QObject>
#include <QTcpServer>

#include <optional>

namespace server {

// The web-site pages the app opens ("/privacidad", "/legal", "/feedback"),
// static HTML in Spanish and English, served over plain HTTP on a port of
// 127.0.0.1 so that a browser opens them without a certificate warning. It
// answers GET and HEAD for these pages and nothing else: none of the account
// or study routes is reachable here.
struct SiteLimits {
    int requestMs = 10'000; // a connection has this long for its request and the answer
    int maxConnections = 32;
};

class SitePages : public QObject {
public:
    explicit SitePages(server_log::Sink log, SiteLimits limits = {});
    ~SitePages() override;

    // Binds 127.0.0.1 and starts serving on the application's event loop;
    // yields the port. Throws std::runtime_error.
    quint16 listen(quint16 port);

    // The page at a path, or none.
    static std::optional<QByteArray> page(const QString &path);
    // The response to a request: its status and its bytes.
    struct Answer {
        int status;
        QByteArray bytes;
    };
    static Answer respond(const http::Request &request);

private:
    void accept();

    server_log::Sink _log;
    SiteLimits _limits;
    QTcpServer _listener;
    int _open = 0;
};

} // namespace server
