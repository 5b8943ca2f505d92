#pragma once

#include "router.h"
#include "server_log.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <mutex>

namespace server {

// GET /notices: the notices and the update offer that the operator keeps in a
// JSON file, served to every caller without a token. The file holds one
// object such as
//   {"notices": [{"id": "n1", "created": 1760000000000, "title": "…", "body": "…"}],
//    "update": {"version": "1.0.0", "url": "https://…"}}
// and is read again whenever its time or size changes, so the operator edits
// it while the server runs. A file that is missing gives an empty list; a file
// that is not a JSON object is logged and the last good content stays served.
class NoticeRoutes {
public:
    NoticeRoutes(QString file, server_log::Sink log);

    void install(Router &router);

    // The reply body for a request now.
    QByteArray current();

private:
    QString _file;
    server_log::Sink _log;
    std::mutex _lock;
    QDateTime _modified;
    qint64 _size = -1;
    bool _present = false;
    QByteArray _body;
};

} // namespace server
