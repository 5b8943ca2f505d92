#include "https_client.h"

#include "core/time_limit.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <algorithm>
#include <coroutine>

namespace beast_http = boost::beast::http;

// One kept TLS connection to host:port.
struct HttpsClient::Connection {
    QSslSocket *socket = nullptr;
    QString host;
    quint16 port;
    bool reused = false;     // it carried a call before this one
    QElapsedTimer idleSince; // while kept

    ~Connection()
    {
        socket->abort();
        socket->deleteLater();
    }
};

// Resumes the coroutine that awaits it once, from the event loop: when
// wake() is called, when a signal connected through on() comes, or when its
// time is up.
class HttpsClient::Alarm : public std::enable_shared_from_this<Alarm> {
public:
    static std::shared_ptr<Alarm> after(qint64 ms)
    {
        auto alarm = std::shared_ptr<Alarm>(new Alarm);
        std::weak_ptr<Alarm> weak = alarm;
        QTimer::singleShot(std::max<qint64>(0, ms), alarm->_context, [weak] {
            if (auto a = weak.lock())
                a->_ring();
        });
        return alarm;
    }
    ~Alarm() { _context->deleteLater(); }

    template <typename Sender, typename Signal>
    void on(Sender *sender, Signal signal)
    {
        QObject::connect(
            sender, signal, _context,
            [weak = weak_from_this()] {
                if (auto a = weak.lock())
                    a->_ring();
            },
            Qt::QueuedConnection);
    }
    void wake()
    {
        QMetaObject::invokeMethod(
            _context,
            [weak = weak_from_this()] {
                if (auto a = weak.lock())
                    a->_ring();
            },
            Qt::QueuedConnection);
    }

    bool await_ready() const { return _rung; }
    void await_suspend(std::coroutine_handle<> waiting) { _waiting = waiting; }
    void await_resume() const {}

private:
    Alarm() = default;
    void _ring()
    {
        if (_rung)
            return;
        _rung = true;
        if (std::coroutine_handle<> waiting = std::exchange(_waiting, {}))
            waiting.resume();
    }

    QObject *_context = new QObject;
    std::coroutine_handle<> _waiting;
    bool _rung = false;
};

struct HttpsClient::Exchange {
    Reply reply;
    bool keep = false;      // the connection may carry the next call
    bool untouched = false; // it broke before a byte of the reply came
};

namespace {

// Reads one reply from the bytes as they come: its status line and header,
// then its body by its length, in chunks or up to the close; interim (1xx)
// replies are passed over.
class ReplyReader {
public:
    enum class State { reading, done, broken, tooLarge };

    explicit ReplyReader(qint64 limit) : _limit(limit) { _start(); }

    State feed(const QByteArray &bytes)
    {
        _pending += bytes;
        _run();
        return _state;
    }
    // The connection closed: a body that runs up to the close ends here.
    State end()
    {
        if (_state == State::reading) {
            boost::system::error_code ec;
            if (_pending.isEmpty() && _parser->is_header_done())
                _parser->put_eof(ec);
            _state = !ec && _parser->is_done() ? State::done : State::broken;
        }
        return _state;
    }

    State state() const { return _state; }
    int status() const { return _parser->get().result_int(); }
    QByteArray body() const { return QByteArray::fromStdString(_parser->get().body()); }
    // The body comes in a coding (compressed): the client asks for none, so
    // it is not read.
    bool encoded() const
    {
        const auto coding = _parser->get()[beast_http::field::content_encoding];
        return !coding.empty() && !boost::beast::iequals(coding, "identity");
    }
    // The connection may carry another call: the server keeps it, and sent
    // nothing past this reply.
    bool reusable() const { return _state == State::done && _parser->get().keep_alive() && _pending.isEmpty(); }

private:
    void _start()
    {
        _parser.emplace();
        _parser->header_limit(64 * 1024);
        _parser->body_limit(std::uint64_t(std::max<qint64>(0, _limit)));
        _parser->eager(true);
    }

    void _run()
    {
        while (_state == State::reading && !_pending.isEmpty()) {
            boost::system::error_code ec;
            const std::size_t used =
                _parser->put(boost::asio::const_buffer(_pending.constData(), std::size_t(_pending.size())), ec);
            _pending.remove(0, qsizetype(used));
            if (ec == beast_http::error::need_more)
                return;
            if (ec == beast_http::error::body_limit) {
                _state = State::tooLarge;
                return;
            }
            if (ec) {
                _state = State::broken;
                return;
            }
            if (_parser->is_done()) {
                const int status = _parser->get().result_int();
                if (status >= 100 && status < 200 && status != 101) {
                    _start();
                    continue;
                }
                _state = State::done;
                return;
            }
            if (used == 0)
                return;
        }
    }

    qint64 _limit;
    std::optional<beast_http::response_parser<beast_http::string_body>> _parser;
    QByteArray _pending;
    State _state = State::reading;
};

// The whole request as it goes on the wire, in one write.
QByteArray encoded(const HttpsClient::Request &request)
{
    QByteArray target = request.url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (target.isEmpty())
        target = "/";
    QByteArray out = request.method + ' ' + target + " HTTP/1.1\r\n";
    out += "Host: " + request.url.authority(QUrl::FullyEncoded).toUtf8() + "\r\n";
    out += "Connection: keep-alive\r\n";
    for (const auto &[name, value] : request.headers)
        out += name + ": " + value + "\r\n";
    if (request.method == "POST")
        out += "Content-Length: " + QByteArray::number(request.body.size()) + "\r\n";
    out += "\r\n";
    out += request.body;
    return out;
}

// Refused or broken TLS is told apart from a server out of reach.
HttpsClient::Failure failureOf(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return HttpsClient::Failure::other;
    default:
        return HttpsClient::Failure::unreachable;
    }
}

bool broken(const QSslSocket &socket)
{
    return socket.state() == QAbstractSocket::UnconnectedState || socket.error() != QAbstractSocket::UnknownSocketError;
}

QCoro::Task<HttpsClient::Exchange> exchange(HttpsClient::Connection &connection, QByteArray bytes, qint64 replyLimit,
                                            const core::TimeLimit &limit)
{
    HttpsClient::Exchange out;
    QSslSocket *socket = connection.socket;
    const auto failed = [&](HttpsClient::Failure failure, const QString &error) {
        out.reply.failure = failure;
        out.reply.error = error;
        return out;
    };
    // Wakes up at the socket's next news, or when the call's time is up.
    const auto news = [socket, &limit] {
        auto alarm = HttpsClient::Alarm::after(limit.remainingMs());
        alarm->on(socket, &QIODevice::readyRead);
        alarm->on(socket, &QSslSocket::encrypted);
        alarm->on(socket, &QAbstractSocket::disconnected);
        alarm->on(socket, &QAbstractSocket::errorOccurred);
        return alarm;
    };

    while (!socket->isEncrypted()) {
        if (broken(*socket)) {
            out.untouched = true;
            co_return failed(failureOf(socket->error()), socket->errorString());
        }
        if (limit.expired())
            co_return failed(HttpsClient::Failure::timedOut, {});
        const std::shared_ptr<HttpsClient::Alarm> alarm = news();
        co_await *alarm;
    }

    socket->write(bytes);
    ReplyReader reader(replyLimit);
    bool any = false;
    for (;;) {
        if (socket->bytesAvailable() > 0) {
            any = true;
            reader.feed(socket->readAll());
        }
        // The server's side is closed and every byte it sent is read.
        const bool closed = socket->bytesAvailable() == 0
                            && (socket->state() == QAbstractSocket::UnconnectedState
                                || socket->error() == QAbstractSocket::RemoteHostClosedError);
        if (closed && reader.state() == ReplyReader::State::reading)
            reader.end();
        switch (reader.state()) {
        case ReplyReader::State::done:
            if (reader.encoded())
                co_return failed(HttpsClient::Failure::other, QStringLiteral("The reply comes in a coding not asked for."));
            out.reply.status = reader.status();
            out.reply.body = reader.body();
            out.keep = reader.reusable() && !broken(*socket);
            co_return out;
        case ReplyReader::State::tooLarge:
            co_return failed(HttpsClient::Failure::tooLarge, {});
        case ReplyReader::State::broken:
            if (closed) {
                out.untouched = !any;
                co_return failed(HttpsClient::Failure::unreachable, socket->errorString());
            }
            co_return failed(HttpsClient::Failure::other, QStringLiteral("The server's reply is not HTTP."));
        case ReplyReader::State::reading:
            break;
        }
        if (socket->error() != QAbstractSocket::UnknownSocketError
            && socket->error() != QAbstractSocket::RemoteHostClosedError)
            co_return failed(failureOf(socket->error()), socket->errorString());
        if (limit.expired())
            co_return failed(HttpsClient::Failure::timedOut, {});
        const std::shared_ptr<HttpsClient::Alarm> alarm = news();
        co_await *alarm;
    }
}

} // namespace

HttpsClient::HttpsClient(QObject *parent) : QObject(parent) {}

HttpsClient::~HttpsClient() = default;

void HttpsClient::setCaCertificates(std::optional<QList<QSslCertificate>> certificates)
{
    _trusted = std::move(certificates);
    closeIdle();
}

void HttpsClient::closeIdle() { _idle.clear(); }

void HttpsClient::_closeStale()
{
    std::erase_if(_idle, [](const std::unique_ptr<Connection> &c) {
        // Kept too long, closed by the server, or holding bytes nobody asked for.
        return c->idleSince.elapsed() >= keepIdleMs || broken(*c->socket) || c->socket->bytesAvailable() > 0;
    });
}

std::unique_ptr<HttpsClient::Connection> HttpsClient::_take(const QString &host, quint16 port)
{
    _closeStale();
    for (auto it = _idle.rbegin(); it != _idle.rend(); ++it) {
        if ((*it)->host == host && (*it)->port == port) {
            std::unique_ptr<Connection> taken = std::move(*it);
            _idle.erase(std::next(it).base());
            taken->reused = true;
            return taken;
        }
    }
    return nullptr;
}

std::unique_ptr<HttpsClient::Connection> HttpsClient::_open(const QString &host, quint16 port)
{
    auto *socket = new QSslSocket;
    if (_trusted) {
        // Setting the list also turns off the loading of the system's
        // authorities on demand: these certificates are the only trust.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(*_trusted);
        socket->setSslConfiguration(tls);
    }
    // Small writes (a request, the end of one) go out at once instead of
    // waiting for the acknowledgement of the last segment.
    QObject::connect(socket, &QAbstractSocket::connected, socket,
                     [socket] { socket->setSocketOption(QAbstractSocket::LowDelayOption, 1); });
    socket->connectToHostEncrypted(host, port);
    auto connection = std::make_unique<Connection>();
    connection->socket = socket;
    connection->host = host;
    connection->port = port;
    return connection;
}

void HttpsClient::_keep(std::unique_ptr<Connection> connection)
{
    connection->idleSince.start();
    _idle.push_back(std::move(connection));
    // Closed once it has waited too long, so it holds no place on the server.
    QTimer::singleShot(keepIdleMs + 50, Qt::PreciseTimer, this, [this] { _closeStale(); });
}

void HttpsClient::_wakeNext()
{
    while (!_waiting.empty()) {
        const std::shared_ptr<Alarm> next = _waiting.front().lock();
        _waiting.pop_front();
        if (next) {
            next->wake();
            return;
        }
    }
}

QCoro::Task<HttpsClient::Reply> HttpsClient::send(Request request)
{
    QPointer<HttpsClient> self(this);
    const core::TimeLimit limit(request.timeoutMs);
    const QString host = request.url.host();
    const quint16 port = quint16(request.url.port(443));
    const QByteArray bytes = encoded(request);
    for (int attempt = 0;; ++attempt) {
        std::unique_ptr<Connection> connection;
        while (!connection) {
            if (!self)
                co_return Reply{Failure::unreachable, QStringLiteral("The client is closed."), 0, {}};
            connection = _take(host, port);
            if (!connection && _busy + int(_idle.size()) >= maxConnections && !_idle.empty())
                _idle.erase(_idle.begin()); // the one idle longest gives its place up
            if (!connection && _busy + int(_idle.size()) < maxConnections)
                connection = _open(host, port);
            if (connection)
                break;
            if (limit.expired())
                co_return Reply{Failure::timedOut, {}, 0, {}};
            const std::shared_ptr<Alarm> place = Alarm::after(limit.remainingMs());
            _waiting.push_back(place);
            co_await *place;
        }
        ++_busy;
        QCoro::Task<Exchange> exchanging = exchange(*connection, bytes, request.replyLimit, limit);
        Exchange done = co_await std::move(exchanging);
        if (!self)
            co_return done.reply;
        --_busy;
        // A connection kept from an earlier call that the server had closed
        // meanwhile: the request never reached it, so it goes again once on
        // a fresh connection.
        const bool again = done.untouched && connection->reused && attempt == 0
                           && done.reply.failure == Failure::unreachable && !limit.expired();
        if (done.keep)
            _keep(std::move(connection));
        else
            connection.reset();
        _wakeNext();
        if (!again)
            co_return done.reply;
    }
}
