#pragma once

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

namespace core {

// Closes a request that has a client of its own, however the request ends:
// the reply is aborted while it still runs, the client's connections are
// dropped, and both are deleted from the event loop.
struct ReplyCloser {
    QNetworkAccessManager *client;
    QPointer<QNetworkReply> reply;
    ~ReplyCloser()
    {
        if (reply && reply->isRunning())
            reply->abort();
        client->clearConnectionCache();
        if (reply)
            reply->deleteLater();
        client->deleteLater();
    }
};

} // namespace core
