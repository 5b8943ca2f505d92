/*
 * Finds tablets by sending one UDP datagram and gathering the replies, then talks to a chosen one
 * over HTTP and a WebSocket. Each HTTP request runs as an Exchange on its own TCP connection: the
 * socket's bytes go into a ReplyParser, and the outcome, a reply or a LinkError, goes into a
 * result slot that the waiting coroutine reads. live() opens the WebSocket and wires it to a
 * LinkStream, which hands page messages to its listener or queues them until there is one. Closing
 * the client settles a live opening still under way, cancels the stream and cuts the running
 * exchanges, so their waiters resume with an error.
 */
#include "link/link_client.h"

#include "core/json_read.h"
#include "core/route_result.h"

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QNetworkProxy>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>
#include <QUrlQuery>
#include <QWebSocket>
#include <boost/json/monotonic_resource.hpp>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <map>
#include <mutex>

namespace {

// The texts thrown as FormatError: this one when hello() fails at the socket, the next two by
// _send for status 403 and for other statuses that are not 200.
const QString kNotFound = QStringLiteral("No se encontró la tablet. Revisa que ambos estén en la misma red wifi.");
const QString kWrongCode = QStringLiteral("El código no coincide con el de la tablet.");
const QString kRefused = QStringLiteral("La tablet no aceptó la imagen.");

// ---- discovery defaults ------------------------------------------------------------------

struct Defaults {
    // Held by both functions that touch the members below.
    std::mutex lock;
    // Goes before the environment's options for as long as it is set.
    std::optional<LinkClient::DiscoverOptions> forTests;
    std::optional<LinkClient::DiscoverOptions> fromEnvironment;
    // Set once the environment has been looked at, even if it gave nothing, so a later change of
    // the variable has no effect.
    bool read = false;
};

Defaults &defaults()
{
    static Defaults d;
    return d;
}

// "<IPv4 address>:<port>"; none for anything else.
std::optional<LinkClient::DiscoverOptions> parseTarget(const QString &text)
{
    // Splitting at each colon also turns away IPv6 texts, which give more than two parts.
    const QStringList parts = text.trimmed().split(QLatin1Char(':'));
    if (parts.size() != 2)
        return std::nullopt;
    QHostAddress address;
    bool ok = false;
    const int port = parts[1].toInt(&ok);
    if (!address.setAddress(parts[0]) || address.protocol() != QAbstractSocket::IPv4Protocol || !ok || port < 1
        || port > 65535)
        return std::nullopt;
    LinkClient::DiscoverOptions o;
    o.target = address.toString();
    o.port = port;
    return o;
}

// A discovery reply as a device, or none when it is not one.
std::optional<LinkDevice> deviceOf(const QByteArray &datagram, const QHostAddress &sender)
{
    try {
        const json::Value v = json::parse(datagram, 4);
        const json::Object *o = v.if_object();
        if (!o)
            return std::nullopt;
        const json::Value *name = json_read::find(*o, "name");
        const json::Value *port = json_read::find(*o, "port");
        if (!name || !name->is_string() || !port)
            return std::nullopt;
        const std::optional<std::int64_t> number = json_read::asInt(*port);
        // Checked as a 64-bit number, so the cast to int below cannot cut it short.
        if (!number || *number < 1 || *number > 65535)
            return std::nullopt;
        // The address comes from the datagram's sender, not from its text. An IPv4 address mapped
        // into IPv6 is turned into the plain form, so one device does not get two different keys
        // in discover(). For a sender that is already IPv4 the flag is true as well, and
        // rebuilding the address changes nothing.
        QHostAddress address = sender;
        bool mapped = false;
        const quint32 v4 = address.toIPv4Address(&mapped);
        if (mapped)
            address = QHostAddress(v4);
        return LinkDevice{json::qstr(name->get_string()), address.toString(), int(*number)};
    } catch (const core::Error &) {
        return std::nullopt;
    }
}

// ---- the HTTP reply ----------------------------------------------------------------------

struct HttpReply {
    int status = 0;
    QByteArray body;
};

// What the reply's bytes so far give: not yet complete, complete, or broken.
enum class Parse { more, done, broken };

// Holds the reply across reads. The caller appends to buffer and calls parse() again: the header
// is read once, after which headerEnd stays set, and the body is worked out anew from the buffer
// each time.
struct ReplyParser {
    QByteArray buffer;
    qsizetype headerEnd = -1; // where the body starts
    int status = 0;
    // Empty while no Content-Length was seen; the body then runs to the end of the connection,
    // unless it is chunked.
    std::optional<qint64> length;
    bool chunked = false;
    HttpReply reply;

    // atEnd says that no more bytes will come. The body's end is found by chunks first, then by
    // the stated length, and failing both by the close of the connection.
    Parse parse(bool atEnd)
    {
        while (headerEnd < 0) {
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            // Without this limit a peer that sends no blank line would make the buffer grow for as
            // long as it goes on sending.
            if (end < 0)
                return buffer.size() > LinkClient::maxHeaderBytes ? Parse::broken : Parse::more;
            // The blank line can arrive in the same read that takes the header past the limit, so
            // the size is checked here too.
            if (end > LinkClient::maxHeaderBytes)
                return Parse::broken;
            if (!readHeader(buffer.left(end)))
                return Parse::broken;
            if (status >= 100 && status < 200) { // an interim reply: the real one follows
                // With "100 Continue" followed by "200 OK", the first block is cut off and the
                // loop reads the second. What the interim header set is reset, because
                // readHeader() leaves both fields alone when their lines are absent.
                buffer.remove(0, end + 4);
                length.reset();
                chunked = false;
                continue;
            }
            // For a header of just "HTTP/1.1 200 OK" the blank line is found at 15, so the body
            // starts at 19.
            headerEnd = end + 4;
        }
        const QByteArrayView rest = QByteArrayView(buffer).sliced(headerEnd);
        reply.status = status;
        if (chunked)
            return unchunk(rest);
        if (length) {
            // Judged from the header alone, so a reply that is too long fails before its body is
            // awaited.
            if (*length > LinkClient::maxReplyBytes)
                return Parse::broken;
            // With a length of 10 and 7 bytes here, the rest may still come, unless the connection
            // has ended; then the reply was cut short.
            if (rest.size() < *length)
                return atEnd ? Parse::broken : Parse::more;
            reply.body = rest.first(*length).toByteArray();
            return Parse::done;
        }
        if (rest.size() > LinkClient::maxReplyBytes)
            return Parse::broken;
        if (!atEnd)
            return Parse::more;
        reply.body = rest.toByteArray();
        return Parse::done;
    }

    // Fills status, length and chunked from one header block; false when the block is malformed.
    // Lines are split at the line feed, and trimming takes off the carriage return.
    bool readHeader(const QByteArray &header)
    {
        const QList<QByteArray> lines = header.split('\n');
        static const QRegularExpression statusLine(QStringLiteral(R"(^HTTP/1\.[01] (\d{3})(?: .*)?$)"));
        const auto m = statusLine.match(QString::fromLatin1(lines.value(0).trimmed()));
        if (!m.hasMatch())
            return false;
        status = m.captured(1).toInt();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            // Covers both a missing colon (-1) and an empty name (0).
            if (colon <= 0)
                return false;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-length") {
                bool ok = false;
                const qint64 n = value.toLongLong(&ok);
                // A repeated Content-Length is accepted when it gives the same number; two
                // different ones leave the body's end unclear.
                if (!ok || n < 0 || (length && *length != n))
                    return false;
                length = n;
            } else if (name == "transfer-encoding") {
                // The last coding listed decides: "gzip, chunked" counts as chunked, "chunked,
                // gzip" does not.
                chunked = value.toLower().split(',').last().trimmed() == "chunked";
            }
        }
        return true;
    }

    // Joins the chunks, starting over from the first at each call. For "5\r\nhello\r\n0\r\n" the
    // size line ends at 1, the data starts at 3, the next size line starts at 10, and its 0 ends
    // the body.
    Parse unchunk(QByteArrayView data)
    {
        QByteArray body;
        qsizetype at = 0;
        while (true) {
            const qsizetype lineEnd = data.indexOf(QByteArrayView("\r\n"), at);
            // A size line is short, so more than 64 bytes with no line break is not one still on
            // its way.
            if (lineEnd < 0)
                return data.size() - at > 64 ? Parse::broken : Parse::more;
            QByteArray sizeText = data.sliced(at, lineEnd - at).toByteArray();
            // Whatever follows a semicolon is a chunk extension and is ignored; the size itself is
            // hexadecimal, so "1a;x=1" means 26 bytes.
            if (const qsizetype semi = sizeText.indexOf(';'); semi >= 0)
                sizeText.truncate(semi);
            bool ok = false;
            const qint64 size = sizeText.trimmed().toLongLong(&ok, 16);
            if (!ok || size < 0 || body.size() + size > LinkClient::maxReplyBytes)
                return Parse::broken;
            at = lineEnd + 2;
            if (size == 0) {
                reply.body = body; // trailers, if any, are not read
                return Parse::done;
            }
            // The two extra bytes are the line break after the chunk's data. Waiting for them as
            // well keeps the next search position inside the data.
            if (data.size() - at < size + 2)
                return Parse::more;
            body.append(data.sliced(at, size));
            at += size + 2;
        }
    }
};

} // namespace

// ---- one request on a connection of its own ---------------------------------------------------

class LinkClient::Exchange : public QObject {
public:
    // Starts the exchange at once; the handlers are connected before connectToHost() so that no
    // signal is missed. The one timer first limits connecting, then is restarted with the reply's
    // limit.
    Exchange(const QString &host, int port, QByteArray request, int connectMs, int responseMs, QObject *parent)
        : QObject(parent), _request(std::move(request)), _responseMs(responseMs)
    {
        _socket = new QTcpSocket(this);
        // Goes straight to the host, whatever proxy the application has set.
        _socket->setProxy(QNetworkProxy::NoProxy);
        _timer.setSingleShot(true);
        _timer.setTimerType(Qt::PreciseTimer); // the limits are the limits, never a little early
        connect(&_timer, &QTimer::timeout, this, [this] {
            // The kind matters to hello(), which turns a socket failure into the "not found" text
            // but lets a timeout through.
            if (_connected)
                finish(LinkError(LinkError::Kind::timeout, QStringLiteral("La tablet no respondió a tiempo.")));
            else
                finish(LinkError(LinkError::Kind::socket, QStringLiteral("No se pudo conectar a tiempo.")));
        });
        connect(_socket, &QTcpSocket::connected, this, [this] {
            _connected = true;
            _socket->write(_request);
            // The request may hold a whole image, so it is not kept once the socket has it.
            _request.clear();
            _timer.start(_responseMs);
        });
        connect(_socket, &QTcpSocket::readyRead, this, [this] { read(false); });
        connect(_socket, &QTcpSocket::disconnected, this, [this] { read(true); });
        connect(_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
            // The peer closing the connection is a normal way for a reply to end, so what has
            // arrived is parsed as final instead of being reported as a failure.
            if (error == QAbstractSocket::RemoteHostClosedError && _connected) {
                read(true);
                return;
            }
            finish(LinkError(LinkError::Kind::socket, QStringLiteral("La conexión falló.")));
        });
        _timer.start(connectMs);
        _socket->connectToHost(host, quint16(port));
    }

    // The reply, or the failure, once the exchange is over.
    QCoro::Task<HttpReply> result()
    {
        // The exchange deletes itself after finishing, perhaps before this coroutine goes on. The
        // local pointer keeps the slot alive, and nothing of the exchange is used after the wait.
        std::shared_ptr<core::ResultSlot> slot = _slot;
        const std::any outcome = co_await core::ResultSlot::wait(slot);
        if (const auto *error = std::any_cast<LinkError>(&outcome))
            throw *error;
        // finish() is given either a LinkError or an HttpReply, so what is not the first is the
        // second.
        co_return std::any_cast<HttpReply>(outcome);
    }

    void cut() { finish(LinkError(LinkError::Kind::closed, QStringLiteral("La conexión se cerró."))); }

private:
    void read(bool atEnd)
    {
        // Once finished the parser is empty, so a late signal must not feed it.
        if (_slot->isDone())
            return;
        const QByteArray data = _socket->readAll();
        if (!data.isEmpty()) {
            _parser.buffer.append(data);
            _timer.start(_responseMs); // the reply goes on: each pause has the same limit
        }
        switch (_parser.parse(atEnd)) {
        case Parse::more:
            // A header or a chunk was still incomplete when the connection ended. A body shorter
            // than its Content-Length comes back as broken instead.
            if (atEnd)
                finish(LinkError(LinkError::Kind::socket, QStringLiteral("La conexión se cortó.")));
            return;
        case Parse::broken:
            finish(LinkError(LinkError::Kind::reply, QStringLiteral("La respuesta no es válida.")));
            return;
        case Parse::done:
            finish(_parser.reply);
            return;
        }
    }

    // The one way out of an exchange: the first outcome stands and later ones are dropped.
    void finish(std::any outcome)
    {
        if (_slot->isDone())
            return;
        _timer.stop();
        _slot->complete(std::move(outcome));
        // Unhooked before abort(), which can emit disconnected and would call back into this
        // object.
        _socket->disconnect(this);
        _socket->abort();
        _parser = {};
        // Deferred, because this often runs inside a signal of the socket or timer that the object
        // owns.
        deleteLater();
    }

    QTcpSocket *_socket;
    QTimer _timer;
    QByteArray _request;
    int _responseMs;
    bool _connected = false;
    ReplyParser _parser;
    std::shared_ptr<core::ResultSlot> _slot = std::make_shared<core::ResultSlot>();
};

// ---- the stream of page messages -------------------------------------------------------------

void LinkStream::listen(Message onMessage, std::function<void()> onError, std::function<void()> onDone)
{
    // Hands over what was queued before there was a listener, in order of arrival, then reports
    // the end if the stream had already ended.
    if (_cancelled)
        return;
    _onMessage = std::move(onMessage);
    _onError = std::move(onError);
    _onDone = std::move(onDone);
    // A callback may delete or cancel the stream, so both are checked again before each message.
    QPointer<LinkStream> self(this);
    while (self && !_cancelled && !_waiting.empty()) {
        // Taken off the queue before the call, so a callback that cancels, and with that clears
        // the queue, does not destroy the message it is reading.
        json::Object message = std::move(_waiting.front());
        _waiting.pop_front();
        _onMessage(message);
    }
    if (self && _ended && !_cancelled && _onDone)
        _onDone();
}

// Final and silent: no callback is called, and a later listen() returns at once.
void LinkStream::cancel()
{
    _cancelled = true;
    _onMessage = nullptr;
    _onError = nullptr;
    _onDone = nullptr;
    _waiting.clear();
}

void LinkStream::_frame(const QString &text)
{
    if (_cancelled || _ended)
        return;
    // The arena's first block is sized from the text: 1,000 bytes of JSON give 3,024.
    const QByteArray utf8 = text.toUtf8();
    // The message's tree lives only while it is handed out: in one arena,
    // freed at once (a page of strokes is hundreds of thousands of values).
    boost::json::monotonic_resource arena(size_t(utf8.size()) * 2 + 1024);
    // This pointer does not own the arena. The arena is declared before it and before the value,
    // so it is destroyed after both.
    const boost::json::storage_ptr storage(&arena);
    // On the arena from the start: a move from another resource would copy the tree.
    json::Value value(storage);
    try {
        value = json::parse(std::string_view(utf8.constData(), size_t(utf8.size())), storage,
                            json::kMaxIntakeDepth);
    } catch (const core::Error &) {
        _error();
        return;
    }
    json::Object *o = value.if_object();
    if (!o)
        return;
    const json::Value *type = json_read::find(*o, "type");
    // Messages of another type are passed over without an error; only text that fails to parse is
    // reported as one.
    if (!type || !type->is_string() || type->get_string() != "page")
        return;
    if (!_onMessage) {
        // When the queue is full the new message is dropped and the older ones stay.
        if (int(_waiting.size()) < maxWaiting)
            _waiting.emplace_back(*o, boost::json::storage_ptr()); // a copy that outlives the arena
        return;
    }
    _onMessage(*o);
}

// An error does not end the stream: later frames are still handed out.
void LinkStream::_error()
{
    if (!_cancelled && !_ended && _onError)
        _onError();
}

void LinkStream::_done()
{
    if (_cancelled || _ended)
        return;
    // Remembered even without a listener, so that listen() can report the end later; it also keeps
    // the end from being reported twice.
    _ended = true;
    if (_onDone)
        _onDone();
}

// ---- the client --------------------------------------------------------------------------

LinkClient::DiscoverOptions LinkClient::discoveryDefaults()
{
    // Test options come first, then the environment, then the built-in defaults. A variable that
    // does not parse counts as not set.
    Defaults &d = defaults();
    std::lock_guard guard(d.lock);
    if (d.forTests)
        return *d.forTests;
    if (!d.read) {
        d.read = true;
        d.fromEnvironment = parseTarget(qEnvironmentVariable("VELORA_LINK_DISCOVERY"));
    }
    return d.fromEnvironment.value_or(DiscoverOptions{});
}

// Passing no options goes back to the environment or the built-in defaults.
void LinkClient::setDiscoveryForTests(std::optional<DiscoverOptions> options)
{
    Defaults &d = defaults();
    std::lock_guard guard(d.lock);
    d.forTests = std::move(options);
}

// Waits the full time even when replies come early, and returns the devices in the order of their
// first reply; the list is empty when none answered. Throws when the socket cannot be bound or the
// datagram not sent.
QCoro::Task<std::vector<LinkDevice>> LinkClient::discover(DiscoverOptions options)
{
    const DiscoverOptions o = std::move(options); // a copy in the frame, taken before the first wait
    auto socket = std::make_unique<QUdpSocket>();
    socket->setProxy(QNetworkProxy::NoProxy);
    std::vector<QString> order;
    std::map<QString, LinkDevice> found;
    // Refers to locals of the coroutine, which live in its frame and so stay valid while it waits.
    auto take = [&] {
        while (socket->hasPendingDatagrams()) {
            // An oversized datagram must still be read, or it would stay pending and the loop
            // would not get past it.
            if (socket->pendingDatagramSize() > maxDatagramBytes) {
                socket->readDatagram(nullptr, 0); // dropped whole
                continue;
            }
            const QNetworkDatagram datagram = socket->receiveDatagram(maxDatagramBytes);
            const std::optional<LinkDevice> device = deviceOf(datagram.data(), datagram.senderAddress());
            if (!device)
                continue;
            const QString key = device->address + QLatin1Char(':') + QString::number(device->port);
            if (!found.count(key)) {
                // The limit holds back new devices only; one already listed is still updated.
                if (int(order.size()) >= maxDevices)
                    continue;
                order.push_back(key);
            }
            // A second reply from the same address and port replaces the name but keeps the
            // device's place.
            found[key] = *device;
        }
    };
    // Port 0 lets the system pick a free one; the replies come back to it.
    if (!socket->bind(QHostAddress::AnyIPv4, 0))
        throw LinkError(LinkError::Kind::socket, socket->errorString());
    QObject::connect(socket.get(), &QUdpSocket::readyRead, socket.get(), take);
    const QHostAddress target = o.target ? QHostAddress(*o.target) : QHostAddress(QHostAddress::Broadcast);
    const QByteArray message("VELORA-DISCOVER-1");
    if (socket->writeDatagram(message, target, quint16(o.port)) != message.size())
        throw LinkError(LinkError::Kind::socket, socket->errorString());
    // The event loop runs during the wait, so replies are taken as they arrive. A negative time
    // counts as 0.
    co_await QCoro::sleepFor(std::chrono::milliseconds(std::max(o.waitMs, 0)));
    // Picks up datagrams that have arrived but whose signal has not been handled yet.
    take();
    socket->close();
    std::vector<LinkDevice> out;
    out.reserve(order.size());
    for (const QString &key : order)
        out.push_back(found[key]);
    co_return out;
}

LinkClient::LinkClient(QString host, int port, QString code, QObject *parent)
    : QObject(parent), _host(std::move(host)), _port(port), _code(std::move(code))
{
}

LinkClient::~LinkClient() { close(); }

QUrl LinkClient::_uri(const QString &path) const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(_host);
    url.setPort(_port);
    url.setPath(path);
    return url;
}

// Sends one request and gives the reply's JSON object. The parameters are taken by value because
// the coroutine's frame must own them across the wait. With readReply false the body is not parsed
// and the object is empty.
QCoro::Task<json::Object> LinkClient::_send(QString method, QString path, std::optional<QByteArray> body,
                                            bool readReply)
{
    if (_closed)
        throw LinkError(LinkError::Kind::closed, QStringLiteral("La conexión se cerró."));
    const QUrl url = _uri(path);
    QByteArray request = method.toLatin1() + ' ' + url.path(QUrl::FullyEncoded).toLatin1() + " HTTP/1.1\r\n";
    request += "Host: " + url.host(QUrl::FullyEncoded).toLatin1() + ':' + QByteArray::number(_port) + "\r\n";
    request += "x-velora-code: " + _code.toUtf8() + "\r\n";
    if (body) {
        request += "Content-Type: image/png\r\n";
        request += "Content-Length: " + QByteArray::number(body->size()) + "\r\n";
    } else if (method != QLatin1String("GET")) {
        // A request without a body still states its length, except a GET.
        request += "Content-Length: 0\r\n";
    }
    request += "Connection: close\r\n\r\n";
    if (body)
        request += *body;
    // The request has its own copy by now, so the image is not held twice during the wait.
    body.reset();

    // Finished exchanges delete themselves and leave null pointers behind; clearing them here
    // keeps the list from growing with each request.
    std::erase_if(_exchanges, [](const QPointer<Exchange> &e) { return e.isNull(); });
    auto *exchange = new Exchange(_host, _port, std::move(request), connectTimeoutMs, responseTimeoutMs, this);
    _exchanges.push_back(exchange);
    QCoro::Task<HttpReply> waiting = exchange->result();
    // No member is used after this wait, since the client may be destroyed meanwhile; its
    // destructor cuts the exchange, and the error is thrown from here.
    const HttpReply reply = co_await std::move(waiting);
    if (reply.status == 403)
        throw FormatError(kWrongCode);
    if (reply.status != 200)
        throw FormatError(kRefused);
    if (!readReply)
        co_return json::Object();
    json::Value value = json::parse(reply.body, json::kMaxIntakeDepth);
    if (json::Object *o = value.if_object())
        co_return std::move(*o);
    co_return json::Object();
}

// Gives the name the tablet states, or an empty text when the reply has none.
QCoro::Task<QString> LinkClient::hello()
{
    json::Object reply;
    try {
        QCoro::Task<json::Object> sending = _send(QStringLiteral("GET"), QStringLiteral("/hello"));
        reply = co_await std::move(sending);
    } catch (const LinkError &e) {
        if (e.kind() == LinkError::Kind::socket)
            throw FormatError(kNotFound);
        throw;
    }
    const json::Value *name = json_read::find(reply, "name");
    co_return name && name->is_string() ? json::qstr(name->get_string()) : QString();
}

QCoro::Task<void> LinkClient::sendSlide(QByteArray png)
{
    QCoro::Task<json::Object> sending = _send(QStringLiteral("POST"), QStringLiteral("/slide"), std::move(png), false);
    co_await std::move(sending);
}

// The stream is a child of the client, so the caller must not use it after the client is gone.
QCoro::Task<LinkStream *> LinkClient::live()
{
    if (_closed)
        throw LinkError(LinkError::Kind::closed, QStringLiteral("La conexión se cerró."));
    if (_socket) { // one live socket a client
        _socket->abort();
        _socket->deleteLater();
    }
    QUrl url;
    url.setScheme(QStringLiteral("ws"));
    url.setHost(_host);
    url.setPort(_port);
    url.setPath(QStringLiteral("/live"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("code"), _code);
    url.setQuery(query);

    auto *socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    socket->setProxy(QNetworkProxy::NoProxy);
    // Both limits are needed, because one message may be split over several frames.
    socket->setMaxAllowedIncomingFrameSize(quint64(maxMessageBytes));
    socket->setMaxAllowedIncomingMessageSize(quint64(maxMessageBytes));
    _socket = socket;

    // The timer, the socket's signals and close() all settle this one slot, so the wait below has
    // a single thing to wait for.
    auto opened = std::make_shared<core::ResultSlot>();
    _opening = opened;
    QPointer<LinkClient> self(this);
    // As a child of the socket, the timer goes with it on the paths that do not delete it here.
    auto *timer = new QTimer(socket);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, socket, [opened] { opened->complete(false); });
    const QMetaObject::Connection onConnected =
        QObject::connect(socket, &QWebSocket::connected, socket, [opened] { opened->complete(true); });
    const QMetaObject::Connection onError =
        QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), socket, [opened] { opened->complete(false); });
    const QMetaObject::Connection onGone =
        QObject::connect(socket, &QWebSocket::disconnected, socket, [opened] { opened->complete(false); });
    // Opening covers both the connection and the tablet's answer to the handshake, so the two
    // limits are added.
    timer->start(connectTimeoutMs + responseTimeoutMs);
    socket->open(url);

    const bool ok = core::resultAs<bool>(co_await core::ResultSlot::wait(opened)).value_or(false);
    // The client may have been destroyed during the wait, so self is tested before any member. A
    // changed _socket means that another live() call has taken over.
    if (!self || _closed || _socket != socket)
        throw LinkError(LinkError::Kind::closed, QStringLiteral("La conexión se cerró."));
    _opening.reset();
    // The opening is settled; from here on the socket's signals belong to the stream.
    delete timer;
    QObject::disconnect(onConnected);
    QObject::disconnect(onError);
    QObject::disconnect(onGone);
    if (!ok) {
        socket->abort();
        socket->deleteLater();
        _socket = nullptr;
        throw LinkError(LinkError::Kind::socket, QStringLiteral("No se pudo abrir la conexión en vivo."));
    }

    auto *stream = new LinkStream(this);
    _stream = stream;
    // Connected before the caller gets the stream, so messages that come before listen() are
    // queued.
    QObject::connect(socket, &QWebSocket::textMessageReceived, stream, &LinkStream::_frame);
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), stream, &LinkStream::_error);
    QObject::connect(socket, &QWebSocket::disconnected, stream, [stream, socket] {
        // Only a normal close counts as the end of the stream; a connection lost in another way is
        // reported as an error.
        if (socket->closeCode() == QWebSocketProtocol::CloseCodeNormal)
            stream->_done();
        else
            stream->_error();
    });
    co_return stream;
}

// May be called more than once, and the destructor calls it too: what an earlier call ended is no
// longer there to end.
void LinkClient::close()
{
    if (_opening)
        std::exchange(_opening, nullptr)->complete(false);
    if (_stream)
        _stream->cancel();
    if (QWebSocket *socket = _socket) {
        _socket = nullptr;
        // Closed with the normal close; the socket goes once the tablet has
        // answered, or after a second at the most.
        socket->disconnect();
        // Without a parent the socket can outlive the client, which may be in its destructor, and
        // finish the closing handshake by itself.
        socket->setParent(nullptr);
        QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        // With the socket as context, the call is dropped if the socket has been deleted before
        // the second is over.
        QTimer::singleShot(1000, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        socket->close();
    }
    // Set before the exchanges are cut, so code that resumes and tries to send again is refused.
    _closed = true;
    // The loop walks a list of its own, so changes to the member while waiters resume do not
    // disturb it.
    const std::vector<QPointer<Exchange>> running = std::move(_exchanges);
    _exchanges.clear();
    for (const QPointer<Exchange> &exchange : running)
        if (exchange)
            exchange->cut();
}
