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
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

namespace server {

namespace {

// How long a closing connection waits for the client's side of the TLS goodbye.
constexpr milliseconds kGoodbyeTime{1000};

// A client that has sent nothing for this long while holding a place is
// stalling; of the oldest connections, this many are asked.
constexpr milliseconds kStalled{1000};
constexpr std::size_t kStallChecks = 32;

// TLS 1.2 with forward secrecy and authenticated encryption only; TLS 1.3's
// own suites are all of that kind.
constexpr const char *kTls12Ciphers = "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
                                      "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
                                      "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";

enum class Admission { Served, Refused, Dropped };

// Where a connection is. Those still in their handshake or still sending
// their request, and those kept waiting for their client's next request,
// may be pushed out to make room; a request being answered never is, and a
// connection whose answer is written gives its place up unless it is kept.
enum class Phase { Handshake, Header, Body, Working, Writing, Idle, Closing };

bool mayBePushedOut(Phase phase) { return phase <= Phase::Body || phase == Phase::Idle; }

class Connection;

http::Response tooManyFromAddress()
{
    return http::errorResponse(
        429, QStringLiteral("Demasiadas conexiones desde tu dirección. Inténtalo de nuevo en unos segundos."));
}

http::Response tooManyFromNetwork()
{
    return http::errorResponse(
        429, QStringLiteral("Demasiadas conexiones desde tu red. Inténtalo de nuevo en unos segundos."));
}

// An IPv4 address as such, also when it reached an IPv6 socket.
asio::ip::address plain(const asio::ip::address &address)
{
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    return address;
}

// The /24 of an IPv4 address, the /56 of an IPv6 one.
std::string networkOf(const asio::ip::address &address)
{
    if (address.is_v4()) {
        const auto bytes = address.to_v4().to_bytes();
        return std::to_string(bytes[0]) + '.' + std::to_string(bytes[1]) + '.' + std::to_string(bytes[2]);
    }
    const auto bytes = address.to_v6().to_bytes();
    std::string network = "v6:";
    static const char hex[] = "0123456789abcdef";
    for (int i = 0; i < 7; ++i) {
        network += hex[bytes[std::size_t(i)] >> 4];
        network += hex[bytes[std::size_t(i)] & 15];
    }
    return network;
}

} // namespace

struct HttpsServer::State {
    State(Router &router, ConnectionLimits limits, server_log::Sink log)
        : router(router), limits(limits), log(std::move(log)), app(new QObject())
    {
        for (const QString &proxy : limits.trustedProxies)
            trusted.insert(plain(asio::ip::make_address(proxy.trimmed().toStdString())));
    }
    ~State() { delete app; }

    Admission admit(const std::shared_ptr<Connection> &connection, std::optional<http::Response> &refusal);
    void release(Connection *connection);
    void accept();
    void take(tcp::socket socket);
    void handOver(const std::shared_ptr<Connection> &connection, http::Request request);
    // Asks the router whether the request may send its body, then tells the connection.
    void admitFirst(const std::shared_ptr<Connection> &connection, http::Request head);

    Router &router;
    const ConnectionLimits limits;
    const server_log::Sink log;
    std::set<asio::ip::address> trusted;
    // Lives on the application thread; requests are run in its event loop.
    QObject *const app;

    // The connections that hold a place, by address, and the counts.
    std::mutex mutex;
    int served = 0;
    int refusals = 0;
    std::map<std::string, std::vector<Connection *>> byAddress;
    std::map<std::string, int> perNetwork;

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
    Connection(HttpsServer::State *state, tcp::socket socket, const asio::ip::address &peer)
        : fd(socket.native_handle())
        , address(plain(peer).to_string())
        , network(networkOf(plain(peer)))
        , trusted(state->trusted.count(plain(peer)) > 0)
        , accepted(steady_clock::now())
        , _state(state)
        , _stream(std::move(socket), state->tls)
        , _idle(_stream.get_executor())
        , _client(QString::fromStdString(address))
        , _parser(newParser(state))
        , _started(accepted)
        , _gone(std::make_shared<std::atomic<bool>>(false))
        , _ended(std::make_shared<std::atomic<bool>>(false))
    {
    }

    ~Connection() { _state->release(this); }

    void start(std::optional<http::Response> refusal)
    {
        _refusal = std::move(refusal);
        lowest().expires_at(accepted + milliseconds(_state->limits.handshakeMs));
        _stream.async_handshake(asio::ssl::stream_base::server,
                                [self = shared_from_this()](beast::error_code ec) { self->handshook(ec); });
    }

    // Goes on reading the body, holding its bytes in the body budget, or
    // answers with the refusal; callable from any thread.
    static void admitted(std::shared_ptr<Connection> connection, std::optional<http::Response> refusal,
                         BodyBudget::Hold hold)
    {
        auto executor = connection->_stream.get_executor();
        asio::post(executor, [connection = std::move(connection), refusal = std::move(refusal),
                              hold = std::move(hold)]() mutable {
            if (connection->_closing)
                return;
            if (!refusal) {
                connection->_hold = std::move(hold);
                connection->read();
                return;
            }
            connection->_state->log(connection->_client,
                                    QStringLiteral("refused request before its body: %1").arg(refusal->status));
            connection->write(http::formatResponse(*refusal));
        });
    }

    // Sends the router's answer; callable from any thread. The connection
    // says in it whether it stays for the client's next request.
    static void respond(std::shared_ptr<Connection> connection, http::Response response)
    {
        auto executor = connection->_stream.get_executor();
        asio::post(executor, [connection = std::move(connection), response = std::move(response)] {
            if (!connection->_closing && !connection->_gone->load())
                connection->write(http::formatResponse(response, connection->_keep));
        });
    }

    // Gives the connection's place up to another; callable from any thread.
    // Still sending its request, it is told why when answer is set; in its
    // handshake it is simply closed. A request that has just been taken
    // goes on without a place.
    static void pushOut(std::shared_ptr<Connection> connection, bool answer)
    {
        auto executor = connection->_stream.get_executor();
        asio::post(executor, [connection = std::move(connection), answer] {
            const Phase now = connection->phase.load();
            if (!mayBePushedOut(now) || connection->_pushedOut)
                return;
            connection->_pushedOut = true;
            connection->_answerPushOut = answer && (now == Phase::Header || now == Phase::Body);
            beast::error_code ignored;
            connection->lowest().socket().cancel(ignored);
        });
    }

    // How long since the client last sent anything (since it connected when
    // it has sent nothing); zero when the system cannot tell, and while
    // bytes it sent wait unread: then the server is behind, not the client
    // (a handshake not yet taken up on a busy machine, a body that waits for
    // its admission). Callable from any thread: at worst it asks about a
    // socket that has just closed.
    milliseconds quietFor() const
    {
        int unread = 0;
        if (::ioctl(fd, FIONREAD, &unread) != 0 || unread > 0)
            return milliseconds(0);
        tcp_info info{};
        socklen_t size = sizeof info;
        if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0)
            return milliseconds(0);
        return milliseconds(info.tcpi_last_data_recv);
    }

    const int fd; // the socket's descriptor, kept apart from the socket for quietFor()
    // Set by the server's state under its lock.
    const std::string address;
    const std::string network;
    const bool trusted;
    const steady_clock::time_point accepted;
    std::atomic<Phase> phase{Phase::Handshake};
    bool holdsPlace = false;   // counted among the served
    bool holdsRefusal = false; // counted among the refusals

private:
    static http::RequestParser newParser(HttpsServer::State *state)
    {
        return http::RequestParser(state->limits.http,
                                   [router = &state->router](const QByteArray &method, const QStringList &segments) {
                                       return router->bodyLimit(method, segments);
                                   });
    }

    beast::tcp_stream &lowest() { return beast::get_lowest_layer(_stream); }

    void handshook(beast::error_code ec)
    {
        if (ec)
            return; // the client left, stalled, was pushed out or does not speak TLS: the connection ends
        if (_refusal) {
            // Over capacity: answered at once, whatever the client sends.
            _state->log(_client, QStringLiteral("refused connection: %1").arg(_refusal->status));
            write(http::formatResponse(*_refusal));
            return;
        }
        phase = Phase::Header;
        lowest().expires_at(_started + milliseconds(_state->limits.headerMs));
        read();
    }

    // What a read of the TLS stream calls when it ends. Both reads (the
    // request and the watch after it) take this one type, so the stream's
    // read, a large template, is compiled once.
    struct ReadDone {
        std::shared_ptr<Connection> self;
        void (Connection::*then)(beast::error_code, std::size_t);
        void operator()(beast::error_code ec, std::size_t n) const { (self.get()->*then)(ec, n); }
    };

    void read()
    {
        const auto [data, size] = _parser.space();
        _stream.async_read_some(asio::buffer(data, size), ReadDone{shared_from_this(), &Connection::received});
    }

    void received(beast::error_code ec, std::size_t n)
    {
        if (_pushedOut) {
            if (_answerPushOut) {
                _state->log(_client, QStringLiteral("connection pushed out for another"));
                write(http::formatResponse(busy()));
            }
            return;
        }
        if (ec)
            return; // deadline passed or the client left
        proceed(_parser.commit(n));
    }

    // Goes on with the request after bytes of it arrived.
    void proceed(http::RequestParser::State state)
    {
        switch (state) {
        case http::RequestParser::State::NeedMore:
            if (_parser.headerDone() && phase == Phase::Header) {
                phase = Phase::Body;
                lowest().expires_at(_started + milliseconds(_state->limits.requestMs));
                if (Router::needsAdmission(_parser.request())) {
                    // The body waits, unread, until the caller is known to
                    // be allowed: a caller without a valid token costs a
                    // few KiB, whatever it says it will send.
                    http::Request head = _parser.request();
                    head.remote = _client;
                    _state->admitFirst(shared_from_this(), std::move(head));
                    return;
                }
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
        phase = Phase::Working;
        http::Request request = _parser.takeRequest();
        request.remote = _client;
        if (trusted) {
            const std::optional<QString> forwarded = forwardedClient(request);
            if (!forwarded) {
                _state->log(_client, QStringLiteral("refused request: unreadable X-Forwarded-For"));
                write(http::formatResponse(http::errorResponse(400, QStringLiteral("Solicitud inválida."))));
                return;
            }
            request.remote = *forwarded;
        }
        request.gone = _gone;
        request.ended = _ended;
        _keep = request.keepAlive;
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

    // The client a trusted proxy names: the last address of X-Forwarded-For
    // that is not itself a trusted proxy (proxies append the address they
    // took the request from). The proxy itself when the header is absent;
    // none when it cannot be read.
    std::optional<QString> forwardedClient(const http::Request &request) const
    {
        QByteArrayList hops;
        for (const auto &[name, value] : request.headers)
            if (name == "x-forwarded-for")
                hops += value.split(',');
        if (hops.isEmpty())
            return _client;
        std::optional<asio::ip::address> client;
        for (qsizetype i = hops.size() - 1; i >= 0; --i) {
            beast::error_code ec;
            const asio::ip::address hop = asio::ip::make_address(hops[i].trimmed().toStdString(), ec);
            if (ec)
                return std::nullopt;
            client = plain(hop);
            if (!_state->trusted.count(*client))
                break;
        }
        return QString::fromStdString(client->to_string());
    }

    void watch()
    {
        _watching = true;
        _stream.async_read_some(asio::buffer(_scratch), ReadDone{shared_from_this(), &Connection::watched});
    }

    void watched(beast::error_code ec, std::size_t n)
    {
        _watching = false;
        if (phase == Phase::Idle) {
            _idle.cancel();
            if (ec || n == 0) {
                // The client left, its time is up or the place went to another.
                close();
                return;
            }
            next(QByteArray(_scratch.data(), qsizetype(n)));
            return;
        }
        if (_closing)
            goodbye();
        else if (!ec && phase == Phase::Writing && _keep) {
            // The answer can reach the client, and its next request arrive,
            // before this end hears that the write is done: these bytes
            // start that request, once the write is.
            _early = QByteArray(_scratch.data(), qsizetype(n));
        } else if (!ec) {
            // Bytes after the request are ignored, and the connection ends
            // with the answer.
            _keep = false;
            watch();
        } else if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated) {
            // The client has sent all it will and waits for its answer.
            // Nothing is pending on the connection now: it keeps itself
            // until the answer is written.
            _peerDone = true;
            _ended->store(true);
            _self = shared_from_this();
        } else {
            _ended->store(true);
            _gone->store(true);
        }
    }

    void write(QByteArray bytes)
    {
        _hold.release(); // the body is done with once the answer is ready
        _self.reset();   // the write holds the connection from here
        phase = Phase::Writing;
        _out = std::move(bytes);
        lowest().expires_after(milliseconds(_state->limits.writeMs));
        asio::async_write(_stream, asio::buffer(_out.constData(), std::size_t(_out.size())),
                          [self = shared_from_this()](beast::error_code ec, std::size_t) { self->written(ec); });
    }

    void written(beast::error_code ec)
    {
        if (!ec && _keep && !_pushedOut && !_peerDone) {
            awaitNext();
            return;
        }
        close(ec);
    }

    // The answer is out and the client asked to keep the connection: it
    // keeps its place and waits, for a while, for the next request. The
    // read that watched for a hang-up during the work goes on as that wait.
    void awaitNext()
    {
        phase = Phase::Idle;
        _keep = false;
        _out = QByteArray();
        _parser = newParser(_state);
        _gone = std::make_shared<std::atomic<bool>>(false);
        _ended = std::make_shared<std::atomic<bool>>(false);
        if (!_early.isEmpty()) {
            next(std::exchange(_early, QByteArray()));
            return;
        }
        _idle.expires_after(milliseconds(_state->limits.idleMs));
        _idle.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (!ec && self->phase == Phase::Idle) {
                beast::error_code ignored;
                self->lowest().socket().cancel(ignored); // the wait ends and closes
            }
        });
        if (!_watching)
            watch();
    }

    // The first bytes of the client's next request on a kept connection.
    void next(const QByteArray &bytes)
    {
        phase = Phase::Header;
        _started = steady_clock::now();
        lowest().expires_at(_started + milliseconds(_state->limits.headerMs));
        proceed(_parser.feed(bytes));
    }

    void close(beast::error_code ec = {})
    {
        _closing = true;
        phase = Phase::Closing;
        // What is left (the goodbye) takes a second at most: the place is
        // free for the next client now.
        _state->release(this);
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
            if (!self->_peerDone)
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
    asio::steady_timer _idle; // a kept connection's wait for the next request
    const QString _client;
    std::optional<http::Response> _refusal;
    http::RequestParser _parser;
    steady_clock::time_point _started; // of the current request: its deadlines count from here
    // Of the current request.
    std::shared_ptr<std::atomic<bool>> _gone;
    std::shared_ptr<std::atomic<bool>> _ended;
    bool _keep = false; // the connection stays for the next request once this one is answered
    bool _watching = false;
    bool _closing = false;
    bool _peerDone = false;
    bool _pushedOut = false;
    bool _answerPushOut = false;
    std::shared_ptr<Connection> _self; // while waiting for the answer after the client's end
    BodyBudget::Hold _hold;            // the body's bytes, from its admission until the answer
    std::array<char, 512> _scratch;
    QByteArray _early; // the next request's first bytes, read while the answer was being written
    QByteArray _out;
};

QCoro::Task<> admission(Router &router, http::Request head, std::shared_ptr<Connection> connection)
{
    Router::Admission result;
    try {
        result = co_await router.admit(std::move(head));
    } catch (const std::exception &) {
        result.refusal = http::errorResponse(500, QStringLiteral("Error interno del servidor."));
    }
    Connection::admitted(std::move(connection), std::move(result.refusal), std::move(result.hold));
}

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
        Connection::respond(std::move(connection), std::move(response));
}

} // namespace

Admission HttpsServer::State::admit(const std::shared_ptr<Connection> &connection,
                                    std::optional<http::Response> &refusal)
{
    std::shared_ptr<Connection> victim;
    bool answerVictim = false;
    Admission result = Admission::Served;
    {
        std::lock_guard lock(mutex);
        const auto countOf = [&](const std::string &address) {
            auto it = byAddress.find(address);
            return it == byAddress.end() ? 0 : int(it->second.size());
        };
        // The connection that gives its place up, among those the filter
        // allows: of the oldest, one whose client has sent nothing for a
        // while (an idle, half-open or stalled connection: a client that is
        // being served has spoken lately, or waits for the server); else
        // the oldest of the address that holds the most places. Taking the
        // oldest of all would let a crowd that reconnects faster than a
        // request is read push out the one client that is still talking.
        const auto findVictim = [&](auto &&eligible) -> Connection * {
            std::vector<Connection *> candidates;
            std::size_t heaviest = 0;
            for (const auto &[address, list] : byAddress) {
                if (list.empty() || !eligible(*list.front()))
                    continue;
                const std::size_t before = candidates.size();
                for (Connection *c : list)
                    if (mayBePushedOut(c->phase.load()))
                        candidates.push_back(c);
                if (candidates.size() > before)
                    heaviest = std::max(heaviest, list.size());
            }
            if (candidates.empty())
                return nullptr;
            const auto older = [](const Connection *a, const Connection *b) { return a->accepted < b->accepted; };
            const std::size_t looked = std::min<std::size_t>(candidates.size(), kStallChecks);
            std::partial_sort(candidates.begin(), candidates.begin() + std::ptrdiff_t(looked), candidates.end(), older);
            for (std::size_t i = 0; i < looked; ++i)
                if (candidates[i]->quietFor() >= kStalled)
                    return candidates[i];
            Connection *oldest = nullptr;
            for (Connection *c : candidates)
                if (byAddress.at(c->address).size() == heaviest && (!oldest || older(c, oldest)))
                    oldest = c;
            return oldest;
        };

        const std::string &address = connection->address;
        Connection *room = nullptr;
        bool full = false;
        if (!connection->trusted && countOf(address) >= limits.maxPerAddress) {
            room = findVictim([&](const Connection &c) { return c.address == address; });
            if (!room) {
                full = true;
                refusal = tooManyFromAddress();
            }
        } else if (!connection->trusted && perNetwork[connection->network] >= limits.maxPerNetwork) {
            room = findVictim([&](const Connection &c) { return c.network == connection->network; });
            if (!room) {
                full = true;
                refusal = tooManyFromNetwork();
            }
        } else if (served >= limits.maxConnections) {
            room = findVictim([](const Connection &) { return true; });
            if (!room) {
                full = true;
                refusal = busy();
            }
        }
        if (room) {
            victim = room->weak_from_this().lock();
            // Its place is given up now, whatever it is doing when told.
            const Phase phase = room->phase.load();
            answerVictim = (phase == Phase::Header || phase == Phase::Body) && refusals < limits.maxRefusals;
            auto &list = byAddress[room->address];
            list.erase(std::find(list.begin(), list.end(), room));
            if (list.empty())
                byAddress.erase(room->address);
            if (--perNetwork[room->network] <= 0)
                perNetwork.erase(room->network);
            --served;
            room->holdsPlace = false;
            if (answerVictim) {
                ++refusals;
                room->holdsRefusal = true;
            }
        }
        if (full) {
            if (refusals < limits.maxRefusals) {
                ++refusals;
                connection->holdsRefusal = true;
                result = Admission::Refused;
            } else {
                result = Admission::Dropped;
            }
        } else {
            ++served;
            byAddress[address].push_back(connection.get());
            ++perNetwork[connection->network];
            connection->holdsPlace = true;
        }
    }
    if (victim)
        Connection::pushOut(std::move(victim), answerVictim);
    return result;
}

void HttpsServer::State::release(Connection *connection)
{
    std::lock_guard lock(mutex);
    if (connection->holdsRefusal) {
        connection->holdsRefusal = false;
        --refusals;
    }
    if (!connection->holdsPlace)
        return;
    connection->holdsPlace = false;
    --served;
    auto it = byAddress.find(connection->address);
    if (it != byAddress.end()) {
        auto &list = it->second;
        list.erase(std::find(list.begin(), list.end(), connection));
        if (list.empty())
            byAddress.erase(it);
    }
    if (--perNetwork[connection->network] <= 0)
        perNetwork.erase(connection->network);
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
    auto connection = std::make_shared<Connection>(this, std::move(socket), peer.address());
    std::optional<http::Response> refusal;
    if (admit(connection, refusal) == Admission::Dropped)
        return; // past every limit: closed without a word
    connection->start(std::move(refusal));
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

void HttpsServer::State::admitFirst(const std::shared_ptr<Connection> &connection, http::Request head)
{
    auto shared = std::make_shared<http::Request>(std::move(head));
    std::shared_ptr<Connection> held = connection;
    Router *r = &router;
    QMetaObject::invokeMethod(
        app, [r, shared, held] { admission(*r, std::move(*shared), held); }, Qt::QueuedConnection);
}

HttpsServer::HttpsServer(Router &router, const QByteArray &certificateChain, const QByteArray &privateKey,
                         ConnectionLimits limits, server_log::Sink log)
    : _state(std::make_unique<State>(router, limits, std::move(log)))
{
    asio::ssl::context &tls = _state->tls;
    tls.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2
                    | asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1
                    | asio::ssl::context::single_dh_use);
    SSL_CTX *native = tls.native_handle();
    if (SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION) != 1
        || SSL_CTX_set_cipher_list(native, kTls12Ciphers) != 1)
        throw std::runtime_error("the TLS library refuses the server's protocol settings");
    // A client that ends its side without the TLS goodbye has still sent its
    // whole request: it is answered like one that said goodbye.
    SSL_CTX_set_options(native, SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_IGNORE_UNEXPECTED_EOF);
    tls.use_certificate_chain(asio::buffer(certificateChain.constData(), std::size_t(certificateChain.size())));
    tls.use_private_key(asio::buffer(privateKey.constData(), std::size_t(privateKey.size())),
                        asio::ssl::context::pem);
    // Clients keep their connections rather than resume a session: tickets
    // would be made for nothing on every handshake.
    SSL_CTX_set_num_tickets(native, 0);
    SSL_CTX_set_options(native, SSL_OP_NO_TICKET);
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
