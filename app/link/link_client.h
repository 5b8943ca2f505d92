#pragma once

#include "core/errors.h"
#include "core/json.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWebSocket;

namespace core {
class ResultSlot;
}

// A tablet that answered discovery: its name, the address its reply came
// from, and its HTTP port.
struct LinkDevice {
    QString name;
    QString address;
    int port = 0;

    friend bool operator==(const LinkDevice &, const LinkDevice &) = default;
};

// A failure of the link's own transport (never shown as it is: the screens
// show their fixed sentences). The code is never part of the message.
class LinkError : public core::Error {
public:
    enum class Kind {
        socket,  // unreachable, refused, no connection within the limit, or dropped
        timeout, // no reply within the limit
        reply,   // not an HTTP reply, or larger than allowed
        closed,  // cut by LinkClient::close
    };
    LinkError(Kind kind, QString message) : Error(std::move(message)), _kind(kind) {}
    Kind kind() const { return _kind; }

private:
    Kind _kind;
};

// The page messages of a tablet's "/live" socket, handed out one at a time in
// arrival order: JSON maps whose "type" is "page". A frame that is not JSON,
// or a socket that fails or closes other than normally, is an error; the
// stream goes on after an error until the socket is gone. A normal close
// ends it.
class LinkStream : public QObject {
    Q_OBJECT
public:
    // The handler may take the message apart: it is its own.
    using Message = std::function<void(json::Object &message)>;

    // Messages that arrive before anyone listens wait, at most this many.
    static constexpr int maxWaiting = 8;

    explicit LinkStream(QObject *parent = nullptr) : QObject(parent) {}

    // Starts delivery (the messages that waited first).
    void listen(Message onMessage, std::function<void()> onError, std::function<void()> onDone);
    // Nothing more is delivered.
    void cancel();
    bool listening() const { return bool(_onMessage); }
    bool ended() const { return _ended; }

    // From the socket.
    void _frame(const QString &text);
    void _error();
    void _done();

private:
    Message _onMessage;
    std::function<void()> _onError, _onDone;
    bool _cancelled = false;
    bool _ended = false;
    std::deque<json::Object> _waiting;
};

// The computer's end of the link with one tablet: HTTP "/hello" and "/slide"
// with the pairing code in the header "x-velora-code", and the WebSocket
// "/live" with the tablet's pages. Speaks to whatever answers, so every
// reply is bounded: HTTP replies at most 1 MiB, page messages at most
// maxMessageBytes.
class LinkClient : public QObject {
    Q_OBJECT
public:
    static constexpr int defaultPort = 47321;
    static constexpr int defaultWaitMs = 1500;
    static constexpr int maxDatagramBytes = 2048;
    static constexpr int maxDevices = 64;
    static constexpr qint64 maxReplyBytes = qint64(1) << 20;
    static constexpr qint64 maxHeaderBytes = qint64(64) << 10;
    // A page message: a picture of at most 16 MiB in base64 and the page's strokes.
    static constexpr qint64 maxMessageBytes = qint64(32) << 20;

    struct DiscoverOptions {
        int port = defaultPort;
        std::optional<QString> target; // none: the broadcast address
        int waitMs = defaultWaitMs;
    };

    // Where discovery looks when nobody says otherwise: the port, target and
    // wait above, or those of the environment variable VELORA_LINK_DISCOVERY
    // ("<IPv4 address>:<port>", read once, at the first use) or of
    // setDiscoveryForTests.
    static DiscoverOptions discoveryDefaults();
    // Replaces the defaults (none: back to the environment's).
    static void setDiscoveryForTests(std::optional<DiscoverOptions> options);

    // Sends "VELORA-DISCOVER-1" to the target's port from a socket on any
    // IPv4 address, collects the replies for the wait and gives the tablets
    // in the order they first answered; replies that are not a JSON map with
    // a text "name" and an integer "port" are ignored. A later reply from the
    // same address and port replaces the earlier one in its place.
    static QCoro::Task<std::vector<LinkDevice>> discover(DiscoverOptions options = discoveryDefaults());

    LinkClient(QString host, int port, QString code, QObject *parent = nullptr);
    // Closes the client.
    ~LinkClient() override;

    const QString &host() const { return _host; }
    int port() const { return _port; }

    // Limits of every request (tests shorten them): to connect, and for the
    // reply to begin (and, after it began, for each pause in it).
    int connectTimeoutMs = 5000;
    int responseTimeoutMs = 30000;

    // "http://<host>:<port><path>".
    QUrl _uri(const QString &path) const;
    // One request with the code header and, with a body, the content type
    // "image/png". Status 403 raises FormatError "El código no coincide con el
    // de la tablet.", any other status but 200 FormatError "La tablet no
    // aceptó la imagen."; a reply of 200 is read as JSON when readReply is on
    // (a map is the result, any other JSON value an empty map, other text a
    // json::SyntaxError). Transport failures raise LinkError.
    QCoro::Task<json::Object> _send(QString method, QString path, std::optional<QByteArray> body = std::nullopt,
                                    bool readReply = true);

    // GET "/hello": the tablet's name ("" when the reply has none). A socket
    // failure raises FormatError "No se encontró la tablet. Revisa que ambos
    // estén en la misma red wifi."
    QCoro::Task<QString> hello();
    // POST "/slide" with the PNG. A reply of 200 means sent, whatever its body.
    QCoro::Task<void> sendSlide(QByteArray png);
    // Opens the WebSocket "ws://<host>:<port>/live?code=<code>" and gives its
    // page messages; the stream belongs to the client. Raises LinkError when
    // the socket does not open.
    QCoro::Task<LinkStream *> live();
    // Closes the WebSocket, then cuts every request in flight (they raise
    // LinkError closed). Later requests fail the same way.
    void close();
    bool isClosed() const { return _closed; }

private:
    class Exchange;

    QString _host;
    int _port;
    QString _code;
    bool _closed = false;
    std::vector<QPointer<Exchange>> _exchanges;
    QPointer<QWebSocket> _socket;
    QPointer<LinkStream> _stream;
    std::shared_ptr<core::ResultSlot> _opening; // while live() waits for the socket to open
};
