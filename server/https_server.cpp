#include "https_server.h"

#include "router.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QObject>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include <array>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

namespace server {

namespace {

// How long a closing connection waits for the client's side of the TLS goodbye.
constexpr milliseconds kGoodbyeTime{1000};

enum class Admission { Served, Refused, Dropped };

class Connection;

http::Response tooManyFromAddress()
{
    return http::errorResponse(
        429, QStringLiteral("Demasiadas conexiones desde tu dirección. Inténtalo de nuevo en unos segundos."));
}

} // namespace

struct HttpsServer::State {
    State(Router &router, ConnectionLimits limits, server_log::Sink log)
        : router(router), limits(limits), log(std::move(log)), app(new QObject())
    {
    }
    ~State() { delete app; }

    Admission admit(const std::string &address, std::optional<http::Response> &refusal);
    void release(const std::string &address, Admission kind);
    void accept();
    void take(tcp::socket socket);
    void handOver(const std::shared_ptr<Connection> &connection, http::Request request);

    Router &router;
    const ConnectionLimits limits;
    const server_log::Sink log;
    // Lives on the application thread; requests are run in its event loop.
    QObject *const app;

    std::mutex mutex;
    int served = 0;
    int refusals = 0;
    std::map<std::string, int> perAddress;

    asio::ssl::context tls{asio::ssl::context::tls_server};
    // Destroying it destroys every connection still waiting in it, and those
    // release their places above: it comes after them.
    asio::io_context io;
    tcp::acceptor acceptor{io};
    asio::steady_timer retry{io};
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::vector<std::thread> threads;
};

namespace {

// One client connection, from the TLS handshake to the goodbye. Every step
// runs on the connection's strand.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(HttpsServer::State *state, tcp::socket socket, std::string address, Admission kind,
               std::optional<http::Response> refusal)
        : _state(state)
        , _stream(std::move(socket), state->tls)
        , _address(std::move(address))
        , _client(QString::fromStdString(_address))
        , _kind(kind)
        , _refusal(std::move(refusal))
        , _parser(state->limits.http,
                  [router = &state->router](const QByteArray &method, const QStringList &segments) {
                      return router->bodyLimit(method, segments);
                  })
        , _gone(std::make_shared<std::atomic<bool>>(false))
        , _accepted(steady_clock::now())
    {
    }

    ~Connection() { _state->release(_address, _kind); }

    void start()
    {
        lowest().expires_at(_accepted + milliseconds(_state->limits.handshakeMs));
        _stream.async_handshake(asio::ssl::stream_base::server,
                                [self = shared_from_this()](beast::error_code ec) { self->handshook(ec); });
    }

    // Sends the router's answer; callable from any thread.
    static void respond(std::shared_ptr<Connection> connection, QByteArray bytes)
    {
        auto executor = connection->_stream.get_executor();
        asio::post(executor, [connection = std::move(connection), bytes = std::move(bytes)]() mutable {
            if (!connection->_closing && !connection->_gone->load())
                connection->write(std::move(bytes));
        });
    }

private:
    beast::tcp_stream &lowest() { return beast::get_lowest_layer(_stream); }

    void handshook(beast::error_code ec)
    {
        if (ec)
            return; // the client left, stalled or does not speak TLS: the connection ends
        if (_refusal) {
            // Over capacity: answered at once, whatever the client sends.
            _state->log(_client, QStringLiteral("refused connection: %1").arg(_refusal->status));
            write(http::formatResponse(*_refusal));
            return;
        }
        lowest().expires_at(_accepted + milliseconds(_state->limits.headerMs));
        read();
    }

    void read()
    {
        const auto [data, size] = _parser.space();
        _stream.async_read_some(asio::buffer(data, size),
                                [self = shared_from_this()](beast::error_code ec, std::size_t n) { self->received(ec, n); });
    }

    void received(beast::error_code ec, std::size_t n)
    {
        if (ec)
            return; // deadline passed or the client left
        switch (_parser.commit(n)) {
        case http::RequestParser::State::NeedMore:
            if (_parser.headerDone() && !_readingBody) {
                _readingBody = true;
                lowest().expires_at(_accepted + milliseconds(_state->limits.requestMs));
            }
            read();
            return;
        case http::RequestParser::State::Failed:
            _state->log(_client, QStringLiteral("refused request: %1").arg(_parser.failureStatus()));
            write(http::formatResponse(http::errorResponse(_parser.failureStatus(), _parser.failureMessage())));
            return;
        case http::RequestParser::State::Done:
            dispatch();
            return;
        }
    }

    void dispatch()
    {
        http::Request request = _parser.takeRequest();
        request.remote = _client;
        request.gone = _gone;
        if (request.method == "POST") {
            // Read here, off the application thread.
            request.bodyObject = readBody(request.body, &request.bodyError);
            request.bodyChecked = true;
            request.body = QByteArray();
        }
        // The router takes as long as its work takes; meanwhile a read tells
        // whether the client hangs up.
        lowest().expires_never();
        watch();
        _state->handOver(shared_from_this(), std::move(request));
    }

    void watch()
    {
        _watching = true;
        _stream.async_read_some(asio::buffer(_scratch), [self = shared_from_this()](beast::error_code ec, std::size_t) {
            self->_watching = false;
            if (self->_closing)
                self->goodbye();
            else if (ec)
                self->_gone->store(true);
            else
                self->watch(); // bytes after the request are ignored
        });
    }

    void write(QByteArray bytes)
    {
        _out = std::move(bytes);
        lowest().expires_after(milliseconds(_state->limits.writeMs));
        asio::async_write(_stream, asio::buffer(_out.constData(), std::size_t(_out.size())),
                          [self = shared_from_this()](beast::error_code ec, std::size_t) { self->written(ec); });
    }

    void written(beast::error_code ec)
    {
        _closing = true;
        if (ec)
            return;
        if (_watching) {
            beast::error_code ignored;
            lowest().socket().cancel(ignored); // the watch ends and says goodbye
            return;
        }
        goodbye();
    }

    // Sends the TLS goodbye without waiting for the client's, ends the
    // sending side and reads what still arrives until the client closes, so
    // that unread bytes cannot make the system reset the connection before
    // the client has read the answer.
    void goodbye()
    {
        lowest().expires_after(kGoodbyeTime);
        SSL_set_shutdown(_stream.native_handle(), SSL_RECEIVED_SHUTDOWN);
        _stream.async_shutdown([self = shared_from_this()](beast::error_code) {
            beast::error_code ignored;
            self->lowest().socket().shutdown(tcp::socket::shutdown_send, ignored);
            self->drain();
        });
    }

    void drain()
    {
        lowest().async_read_some(asio::buffer(_scratch), [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (!ec)
                self->drain();
        });
    }

    HttpsServer::State *const _state;
    beast::ssl_stream<beast::tcp_stream> _stream;
    const std::string _address;
    const QString _client;
    const Admission _kind;
    const std::optional<http::Response> _refusal;
    http::RequestParser _parser;
    const std::shared_ptr<std::atomic<bool>> _gone;
    const steady_clock::time_point _accepted;
    bool _readingBody = false;
    bool _watching = false;
    bool _closing = false;
    std::array<char, 512> _scratch;
    QByteArray _out;
};

QCoro::Task<> answer(Router &router, http::Request request, std::weak_ptr<Connection> to, server_log::Sink log)
{
    QElapsedTimer clock;
    clock.start();
    const QByteArray method = request.method;
    const QString path = request.path();
    const QString client = request.remote;
    http::Response response;
    try {
        response = co_await router.dispatch(std::move(request));
    } catch (const std::exception &e) {
        log(client, QStringLiteral("error in %1 %2: %3").arg(QString::fromLatin1(method), path, QString::fromUtf8(e.what())));
        response = http::errorResponse(500, QStringLiteral("Error interno del servidor."));
    }
    log(client, QStringLiteral("%1 %2 %3 %4 ms").arg(QString::fromLatin1(method), path).arg(response.status).arg(clock.elapsed()));
    if (std::shared_ptr<Connection> connection = to.lock())
        Connection::respond(std::move(connection), http::formatResponse(response));
}

} // namespace

Admission HttpsServer::State::admit(const std::string &address, std::optional<http::Response> &refusal)
{
    std::lock_guard lock(mutex);
    auto it = perAddress.find(address);
    const int mine = it == perAddress.end() ? 0 : it->second;
    if (served < limits.maxConnections && mine < limits.maxPerAddress) {
        ++served;
        ++perAddress[address];
        return Admission::Served;
    }
    if (refusals < limits.maxRefusals) {
        ++refusals;
        refusal = served >= limits.maxConnections ? busy() : tooManyFromAddress();
        return Admission::Refused;
    }
    return Admission::Dropped;
}

void HttpsServer::State::release(const std::string &address, Admission kind)
{
    std::lock_guard lock(mutex);
    if (kind == Admission::Refused) {
        --refusals;
    } else if (kind == Admission::Served) {
        --served;
        auto it = perAddress.find(address);
        if (it != perAddress.end() && --it->second <= 0)
            perAddress.erase(it);
    }
}

void HttpsServer::State::accept()
{
    acceptor.async_accept(asio::make_strand(io), [this](beast::error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted)
            return;
        if (ec) {
            // Out of descriptors or memory: try again shortly instead of spinning.
            retry.expires_after(milliseconds(100));
            retry.async_wait([this](beast::error_code waitError) {
                if (!waitError)
                    accept();
            });
            return;
        }
        take(std::move(socket));
        accept();
    });
}

void HttpsServer::State::take(tcp::socket socket)
{
    beast::error_code ec;
    const tcp::endpoint peer = socket.remote_endpoint(ec);
    if (ec)
        return;
    socket.set_option(tcp::no_delay(true), ec);
    std::string address = peer.address().to_string();
    std::optional<http::Response> refusal;
    const Admission kind = admit(address, refusal);
    if (kind == Admission::Dropped)
        return; // past every limit: closed without a word
    std::make_shared<Connection>(this, std::move(socket), std::move(address), kind, std::move(refusal))->start();
}

void HttpsServer::State::handOver(const std::shared_ptr<Connection> &connection, http::Request request)
{
    auto shared = std::make_shared<http::Request>(std::move(request));
    std::weak_ptr<Connection> to = connection;
    Router *r = &router;
    server_log::Sink sink = log;
    QMetaObject::invokeMethod(
        app, [r, shared, to, sink] { answer(*r, std::move(*shared), to, sink); }, Qt::QueuedConnection);
}

HttpsServer::HttpsServer(Router &router, const QByteArray &certificateChain, const QByteArray &privateKey,
                         ConnectionLimits limits, server_log::Sink log)
    : _state(std::make_unique<State>(router, limits, std::move(log)))
{
    asio::ssl::context &tls = _state->tls;
    tls.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2
                    | asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1
                    | asio::ssl::context::single_dh_use);
    tls.use_certificate_chain(asio::buffer(certificateChain.constData(), std::size_t(certificateChain.size())));
    tls.use_private_key(asio::buffer(privateKey.constData(), std::size_t(privateKey.size())),
                        asio::ssl::context::pem);
    // Clients open a fresh connection for every call and never resume a
    // session: tickets would be made for nothing on every handshake.
    SSL_CTX_set_num_tickets(tls.native_handle(), 0);
    SSL_CTX_set_options(tls.native_handle(), SSL_OP_NO_TICKET);
}

HttpsServer::~HttpsServer()
{
    _state->work.reset();
    _state->io.stop();
    for (std::thread &t : _state->threads)
        t.join();
}

quint16 HttpsServer::listen(const QString &address, quint16 port)
{
    const tcp::endpoint endpoint(asio::ip::make_address(address.toStdString()), port);
    tcp::acceptor &acceptor = _state->acceptor;
    acceptor.open(endpoint.protocol());
    acceptor.set_option(tcp::acceptor::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen(asio::socket_base::max_listen_connections);
    _state->accept();
    _state->work.emplace(asio::make_work_guard(_state->io));
    for (int i = 0; i < std::max(1, _state->limits.networkThreads); ++i)
        _state->threads.emplace_back([state = _state.get()] { state->io.run(); });
    return acceptor.local_endpoint().port();
}

} // namespace server
