/*
 * Plays the tablet over a UDP socket and one TCP port that serves both plain HTTP and the live
 * WebSocket. Each TCP connection is peeked until its request is complete, and then either handed
 * unread to the WebSocket server or answered here and closed. The public script fields are read
 * while answering, so a test can change them between requests, and what arrives is recorded before
 * it is answered. Everything runs on the event loop of the thread that owns the object, which must
 * keep turning for an answer to go out. The free functions at the end build pages and pictures to
 * send.
 */
#include "support/fake_tablet.h"

#include "models.h"

#include <QBuffer>
#include <QImage>
#include <QNetworkDatagram>
#include <QPainter>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>
#include <QUrl>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <zlib.h>

QByteArray FakeTablet::Request::header(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.toLower() == name.toLower())
            return h.second;
    return {};
}

// The WebSocket server never listens by itself; it only gets the sockets that onData hands it. A
// failed bind or listen is not reported here, so callers ask ok().
FakeTablet::FakeTablet(const Options &options)
    : _udp(new QUdpSocket(this)), _tcp(new QTcpServer(this)),
      _ws(new QWebSocketServer(QStringLiteral("fake tablet"), QWebSocketServer::NonSecureMode, this))
{
    _udp->bind(options.address, options.udpPort);
    connect(_udp, &QUdpSocket::readyRead, this, &FakeTablet::onDatagrams);
    _tcp->listen(options.address, options.httpPort);
    connect(_tcp, &QTcpServer::newConnection, this, &FakeTablet::onConnection);
    connect(_ws, &QWebSocketServer::newConnection, this, [this] {
        while (QWebSocket *socket = _ws->nextPendingConnection()) {
            // One live page at a time: a newer connection cuts off the older one, while
            // liveConnections goes on counting both.
            if (_live)
                _live->abort();
            _live = socket;
            // The server owns its pending sockets; from here on the socket belongs to this object.
            socket->setParent(this);
            ++liveConnections;
            emit liveOpened();
        }
    });
}

FakeTablet::~FakeTablet()
{
    // abort() drops the connection at once, without a closing handshake.
    if (_live)
        _live->abort();
}

// Both sockets are needed: the discovery one bound and the HTTP one listening.
bool FakeTablet::ok() const { return _tcp->isListening() && _udp->state() == QAbstractSocket::BoundState; }

quint16 FakeTablet::port() const { return _tcp->serverPort(); }

quint16 FakeTablet::udpPort() const { return _udp->localPort(); }

QList<FakeTablet::Request> FakeTablet::requestsTo(const QByteArray &path) const
{
    QList<Request> out;
    for (const Request &r : requests)
        if (r.path == path)
            out << r;
    return out;
}

// ---- discovery ----------------------------------------------------------------------------

void FakeTablet::onDatagrams()
{
    // Drained in a loop, since readyRead does not come again for datagrams left waiting.
    while (_udp->hasPendingDatagrams()) {
        const QNetworkDatagram d = _udp->receiveDatagram();
        // Recorded before the check, so a test also sees datagrams that are not discovery
        // requests.
        datagrams << d.data();
        datagramSenders << d.senderAddress();
        if (d.data() != "VELORA-DISCOVER-1")
            continue;
        QList<QByteArray> replies;
        // A list that is set but empty means no reply at all; only an unset one gives the default
        // reply.
        if (discoveryReplies) {
            replies = *discoveryReplies;
        } else {
            json::Object o;
            o["name"] = json::val(name.value_or(QStringLiteral("Tablet")));
            // The HTTP port, so that a client goes from this reply straight to "/hello".
            o["port"] = port();
            replies << json::writeBytes(o);
        }
        for (const QByteArray &r : replies)
            _udp->writeDatagram(r, d.senderAddress(), quint16(d.senderPort()));
    }
}

// ---- HTTP --------------------------------------------------------------------------------

void FakeTablet::onConnection()
{
    while (QTcpSocket *socket = _tcp->nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onData(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

// Called on each arrival of data until one whole request is there. It parses from the start each
// time, because peeking leaves the bytes in the socket.
void FakeTablet::onData(QTcpSocket *socket)
{
    // Peeked, so that a "/live" request reaches the WebSocket server whole;
    // once the header told the length, nothing is looked at until it is all there.
    if (const QVariant need = socket->property("need"); need.isValid() && socket->bytesAvailable() < need.toLongLong())
        return;
    const QByteArray seen = socket->peek(socket->bytesAvailable());
    const qsizetype end = seen.indexOf("\r\n\r\n");
    // The header is not complete; the next readyRead tries again.
    if (end < 0)
        return;
    Request r;
    // Split at the line feed alone; trimmed() takes off the carriage return left on each line.
    const QList<QByteArray> lines = seen.left(end).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    r.method = first.value(0);
    r.target = first.value(1);
    // "/live?code=1" gives "/live"; a target without a query is taken whole.
    r.path = r.target.left(r.target.indexOf('?') < 0 ? r.target.size() : r.target.indexOf('?'));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            r.headers << qMakePair(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    }
    // A missing or unreadable Content-Length gives 0, a request without a body.
    const qint64 length = r.header("content-length").toLongLong();
    if (seen.size() < end + 4 + length) {
        // The 4 is the blank line's "\r\n\r\n". With end at 100 and a length of 20, nothing is
        // parsed again before 124 bytes are there.
        socket->setProperty("need", end + 4 + length); // the body is still on its way
        return;
    }
    r.body = seen.mid(end + 4, length);
    r.raw = seen.left(end + 4 + length);
    // One request per connection. It also keeps onData away from the bytes of a socket that the
    // WebSocket server takes over.
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);

    if (r.path == "/live") {
        const QUrlQuery query(QUrl::fromEncoded("http://tablet" + r.target).query());
        // Recorded before the code is checked, so refused attempts show up in requests too.
        requests << r;
        emit requestReceived();
        if (refuseLive || query.queryItemValue(QStringLiteral("code")) != code) {
            // Takes out the bytes that were only peeked, as the WebSocket server won't read them
            // now.
            socket->read(r.raw.size());
            reply(socket, 403, "{}");
            return;
        }
        // The request is still unread in the socket, so the server sees the whole upgrade; its
        // newConnection then sets _live.
        _ws->handleConnection(socket);
        return;
    }
    socket->read(r.raw.size());
    requests << r;
    // Emitted before answer(), so a directly connected slot can still change the script for this
    // very request.
    emit requestReceived();
    answer(socket, r);
}

void FakeTablet::answer(QTcpSocket *socket, const Request &request)
{
    // Looked at when the request arrives; the other script fields are read in send, after any
    // delay.
    if (silent)
        return;
    // The client may hang up during the delay, and the socket then deletes itself; the guard turns
    // null and nothing is sent.
    QPointer<QTcpSocket> guard(socket);
    auto send = [this, guard, request] {
        if (!guard)
            return;
        // The order matters: a wrong code gives 403 even when a status is scripted, and a scripted
        // status wins over the path.
        if (request.header("x-velora-code") != code.toUtf8()) {
            reply(guard, 403, "{\"error\":\"code\"}");
            return;
        }
        if (status) {
            reply(guard, *status, "{}");
            return;
        }
        if (request.path == "/hello" && request.method == "GET") {
            QByteArray body;
            if (helloBody) {
                body = *helloBody;
            } else {
                json::Object o;
                if (name)
                    o["name"] = json::val(*name);
                o["version"] = 1;
                body = json::writeBytes(o);
            }
            reply(guard, 200, body, chunked);
            return;
        }
        if (request.path == "/slide" && request.method == "POST") {
            reply(guard, 200, slideBody);
            return;
        }
        // Also reached by a known path with the wrong method.
        reply(guard, 404, "{}");
    };
    // With this as its context, a pending timer is dropped when the tablet is destroyed.
    if (replyDelayMs > 0)
        QTimer::singleShot(replyDelayMs, this, send);
    else
        send();
}

void FakeTablet::reply(QTcpSocket *socket, int status, const QByteArray &body, bool chunkedBody)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Status") + "\r\n";
    out += "Content-Type: application/json\r\n";
    if (chunkedBody) {
        out += "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
        // Two chunks, so the client has to join them: 11 bytes go as 5 and 6, each after its size
        // in hex. An empty piece is skipped because a chunk of size zero ends the body.
        const qsizetype half = body.size() / 2;
        for (const QByteArray &piece : {body.left(half), body.mid(half)})
            if (!piece.isEmpty())
                out += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
        out += "0\r\n\r\n";
    } else {
        out += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    }
    socket->write(out);
    // Closes only after the written bytes have gone out.
    socket->disconnectFromHost();
}

// ---- the live page ------------------------------------------------------------------------

bool FakeTablet::liveOpen() const { return _live && _live->state() == QAbstractSocket::ConnectedState; }

bool FakeTablet::waitForLive(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The handshake is served by this thread's events, so they are run here in turns of up to 20
    // ms instead of sleeping.
    while (!liveOpen() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return liveOpen();
}

void FakeTablet::sendText(const QString &text)
{
    if (_live)
        _live->sendTextMessage(text);
}

QByteArray FakeTablet::pageMessage(const json::Object &page, const std::optional<QByteArray> &png, bool hasImage)
{
    json::Object m;
    m["type"] = "page";
    m["page"] = page;
    // Left out without a png, whatever hasImage says, so a test can announce a picture that does
    // not come along.
    if (png)
        m["image"] = boost::json::string(png->toBase64().toStdString());
    m["hasImage"] = hasImage;
    return json::writeBytes(m);
}

void FakeTablet::sendPage(const json::Object &page, const std::optional<QByteArray> &png, bool hasImage)
{
    sendText(QString::fromUtf8(pageMessage(page, png, hasImage)));
}

void FakeTablet::sendHugeFrame(qint64 bytes)
{
    if (!_live)
        return;
    // Above the payload size, so Qt does not split the message. Each 'x' is one byte in UTF-8, so
    // letters and bytes agree.
    _live->setOutgoingFrameSize(quint64(bytes) + 1);
    _live->sendTextMessage(QString(bytes, QLatin1Char('x')));
}

void FakeTablet::closeLive(QWebSocketProtocol::CloseCode code)
{
    if (_live)
        _live->close(code);
}

qint64 FakeTablet::liveBacklog() const { return _live ? _live->bytesToWrite() : 0; }

// ---- pages and pictures ----

json::Object fakeTabletPage(const QString &id, int strokes, bool material)
{
    NotePage page;
    page.id = id;
    page.title = QStringLiteral("Página en la tablet");
    page.paper = PaperStyle::lines;
    for (int i = 0; i < strokes; ++i) {
        auto stroke = std::make_shared<InkStroke>();
        // Forty lines to a column, and each further column starts 12 to the right: stroke 45
        // starts from y = 205 and x = 72.
        const double y = 80 + (i % 40) * 25;
        const double x = 60 + (i / 40) * 12;
        for (int k = 0; k < 12; ++k) {
            stroke->points.emplace_back(x + k * 18, y + ((k % 3) - 1) * 5);
            stroke->pressures.push_back(0.5);
        }
        stroke->width = 3;
        stroke->color = 0xFF1E4E8C;
        page.strokes.push_back(std::move(stroke));
    }
    if (material) {
        // The page only names its picture; the bytes travel beside it, through pageMessage.
        page.pdfId = QStringLiteral("tablet-picture");
        page.layout = QStringLiteral("full");
        page.materialAspect = 800.0 / 1132.0;
    }
    return page.toJson();
}


quint16 fakeTabletClosedPort()
{
    QTcpServer probe;
    // Port 0 lets the system pick a free port.
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort(); // closed again as the probe goes
}

QByteArray fakeTabletPicture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(0xF4, 0xF1, 0xE8));
    QPainter p(&image);
    p.setPen(QPen(QColor(0x1E, 0x4E, 0x8C), 6));
    for (int y = 40; y < height; y += 60)
        p.drawLine(30, y, width - 30, y + (y % 120 == 40 ? 12 : -12));
    p.fillRect(QRect(width / 4, height / 4, width / 2, height / 6), QColor(0xE0, 0x7A, 0x3F));
    // The painter must let go of the image before it is saved.
    p.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

QByteArray fakeTabletPictureClaiming(quint32 width, quint32 height)
{
    auto be32 = [](QByteArray &out, quint32 v) {
        out.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
    };
    // A chunk is the length of its data, a four-letter type, the data, and a CRC. The CRC covers
    // type and data but not the length.
    auto chunk = [&](QByteArray &out, const char *type, const QByteArray &data) {
        be32(out, quint32(data.size()));
        const QByteArray typed = QByteArray(type, 4) + data;
        out += typed;
        be32(out, quint32(crc32(0, reinterpret_cast<const Bytef *>(typed.constData()), uInt(typed.size()))));
    };
    QByteArray header;
    be32(header, width);
    be32(header, height);
    // The five one-byte fields that complete the 13-byte header after width and height.
    header.append(char(8)).append(char(2)).append(char(0)).append(char(0)).append(char(0));
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    chunk(png, "IHDR", header);
    const QByteArray tiny = QByteArray::fromHex("78da63000000010001"); // deflate of one zero byte
    chunk(png, "IDAT", tiny);
    chunk(png, "IEND", {});
    return png;
}
