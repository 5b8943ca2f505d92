#pragma once

#include "core/json.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QWebSocketProtocol>

#include <optional>

class QTcpServer;
class QTcpSocket;
class QUdpSocket;
class QWebSocket;
class QWebSocketServer;

// The tablet's end of the device link, played by the tests over real
// sockets: a UDP responder to "VELORA-DISCOVER-1", HTTP "/hello" and "/slide"
// that check the code header, and the WebSocket "/live" (code in the query)
// on the same port. Scriptable, and it records every request it gets.
class FakeTablet : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QByteArray target; // path with its query, as sent
        QByteArray path;
        QList<QPair<QByteArray, QByteArray>> headers; // in order, as sent
        QByteArray body;
        QByteArray raw; // every byte of the request

        // The first header of that name (any case); null when none.
        QByteArray header(const QByteArray &name) const;
    };

    struct Options {
        QHostAddress address = QHostAddress(QHostAddress::LocalHost);
        quint16 udpPort = 0;  // 0: any free one
        quint16 httpPort = 0; // 0: any free one
    };

    FakeTablet() : FakeTablet(Options{}) {}
    explicit FakeTablet(const Options &options);
    ~FakeTablet() override;

    bool ok() const;
    quint16 port() const;    // HTTP and "/live"
    quint16 udpPort() const; // discovery

    // ---- the script ----
    QString code = QStringLiteral("123456");
    // The name "/hello" gives; none: a reply without "name".
    std::optional<QString> name = QStringLiteral("Tablet de Ana");
    // A body that replaces the "/hello" reply.
    std::optional<QByteArray> helloBody;
    // A status for every "/hello" and "/slide" whose code is right.
    std::optional<int> status;
    QByteArray slideBody = "{\"ok\":true}";
    // Sends a chunked "/hello" reply.
    bool chunked = false;
    // Waits before replying; silent: never replies (the connection stays open).
    int replyDelayMs = 0;
    bool silent = false;
    // Answers "/live" with 403 whatever its code.
    bool refuseLive = false;
    // The datagrams sent back to each discovery request, in order; none: one
    // {"name": name, "port": port()}.
    std::optional<QList<QByteArray>> discoveryReplies;

    // ---- the live page ----
    bool liveOpen() const;
    bool waitForLive(int timeoutMs = 20000);
    void sendText(const QString &text);
    // {"type": "page", "page": page, "image": base64 of png (when given), "hasImage": hasImage}
    static QByteArray pageMessage(const json::Object &page, const std::optional<QByteArray> &png, bool hasImage);
    void sendPage(const json::Object &page, const std::optional<QByteArray> &png, bool hasImage);
    // One text frame of `bytes` letters, sent as a single frame.
    void sendHugeFrame(qint64 bytes);
    void closeLive(QWebSocketProtocol::CloseCode code = QWebSocketProtocol::CloseCodeNormal);
    // Bytes the live socket still has to send.
    qint64 liveBacklog() const;

    // ---- what it got ----
    QList<Request> requests;
    QList<QByteArray> datagrams;
    QList<QHostAddress> datagramSenders;
    int liveConnections = 0;
    // The requests to a path.
    QList<Request> requestsTo(const QByteArray &path) const;

signals:
    void requestReceived();
    void liveOpened();

private:
    void onDatagrams();
    void onConnection();
    void onData(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const Request &request);
    void reply(QTcpSocket *socket, int status, const QByteArray &body, bool chunkedBody = false);

    QUdpSocket *_udp;
    QTcpServer *_tcp;
    QWebSocketServer *_ws;
    QPointer<QWebSocket> _live;
};

// A page as the tablet sends it: the id, `strokes` written lines, and with
// material, a page that carries a picture (pdfId set).
json::Object fakeTabletPage(const QString &id, int strokes, bool material);

// A port on loopback where nobody listens.
quint16 fakeTabletClosedPort();

// A small PNG (an opaque picture of the size, with a pattern).
QByteArray fakeTabletPicture(int width, int height);
// A PNG header that claims the size but holds no picture.
QByteArray fakeTabletPictureClaiming(quint32 width, quint32 height);
