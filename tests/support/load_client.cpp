#include "support/load_client.h"

#include "support/test_env.h"

#include <QFile>

#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <sys/resource.h>

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using steady = std::chrono::steady_clock;

namespace load_client {

QByteArray request(const QByteArray &method, const QByteArray &path, const QByteArray &body, const QByteArray &token)
{
    QByteArray out = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    // An empty token leaves the header out, for requests made without signing in.
    if (!token.isEmpty())
        out += "Authorization: Bearer " + token + "\r\n";
    if (method == "POST")
        out += "Content-Type: application/json; charset=utf-8\r\nContent-Length: " + QByteArray::number(body.size())
            + "\r\n";
    return out + "\r\n" + body;
}

QList<QString> loopback(int first, int count, int network)
{
    QList<QString> addresses;
    for (int i = 0; i < count; ++i)
        addresses.append(QStringLiteral("127.0.%1.%2").arg(network).arg(first + i));
    return addresses;
}

namespace {

// Goes round the addresses instead of finishing one first: a and b with two each give a, b, a, b.
std::vector<Job> repeat(const QList<QString> &from, int perAddress, Job job)
{
    std::vector<Job> jobs;
    for (int i = 0; i < perAddress; ++i)
        for (const QString &address : from) {
            job.from = address;
            jobs.push_back(job);
        }
    return jobs;
}

} // namespace

// Plain TCP connections that are closed as soon as they open, without a byte sent.
std::vector<Job> silentConnections(const QList<QString> &from, int perAddress)
{
    return repeat(from, perAddress, Job{{}, false, {}, Job::Then::Close});
}

// With tls the handshake completes and the request then breaks off within its first line; without
// it nothing is sent. Either way the connection stays open.
std::vector<Job> slowClients(const QList<QString> &from, int perAddress, bool tls)
{
    return repeat(from, perAddress, Job{{}, tls, tls ? QByteArray("GET /me HT") : QByteArray(), Job::Then::Hold});
}

std::vector<Job> oversizedBodies(const QList<QString> &from, int perAddress)
{
    // Announces 16 MiB but sends only 4096 bytes of it, so an answer can come only from a server
    // that judges by the header.
    const QByteArray head = "POST /login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 16777216\r\n\r\n";
    return repeat(from, perAddress, Job{{}, true, head + QByteArray(4096, '{'), Job::Then::ReadAnswer});
}

// The username goes into the JSON as it is, so it must need no escaping. With closeEarly the
// client leaves once the request is sent, without waiting for the verdict.
std::vector<Job> failedLogins(const QList<QString> &from, int perAddress, const QByteArray &username, bool closeEarly)
{
    const QByteArray body = R"({"username":")" + username + R"(","password":"not-the-password"})";
    return repeat(from, perAddress,
                  Job{{}, true, request("POST", "/login", body), closeEarly ? Job::Then::Close : Job::Then::ReadAnswer});
}

std::vector<Job> halfOpenHandshakes(const QList<QString> &from, int perAddress)
{
    // A record header announcing a 200-byte greeting, and its first bytes.
    const QByteArray start("\x16\x03\x01\x00\xc8\x01\x00\x00\xc4\x03\x03", 11);
    return repeat(from, perAddress, Job{{}, false, start + QByteArray(16, '\x5a'), Job::Then::Hold});
}

std::vector<Job> registrations(const QList<QString> &from, int perAddress, bool again)
{
    const QByteArray body =
        R"({"username":"flood%NUMBER%","name":"Flood","password":"long-password-1","acceptedTerms":true})";
    // The Content-Length is computed with the placeholder still in the body. It stays right
    // because "%NUMBER%" has eight characters and is replaced by eight digits.
    Job job{{}, true, request("POST", "/register", body), Job::Then::ReadAnswer, again, 0};
    job.numbered = true;
    return repeat(from, perAddress, job);
}

QStringList registrationFloodArguments()
{
    return {QStringLiteral("--password-iterations"), QStringLiteral("600000"),
            QStringLiteral("--registrations-per-address"), QStringLiteral("1000000"),
            QStringLiteral("--max-connections"), QStringLiteral("2048"),
            QStringLiteral("--max-connections-per-network"), QStringLiteral("2048")};
}

// Marks the jobs to reconnect each time their connection ends, until release().
std::vector<Job> again(std::vector<Job> jobs)
{
    for (Job &job : jobs)
        job.again = true;
    return jobs;
}

// Tells from the kernel's table of IPv4 sockets whether no bytes are waiting on any connection of
// the port. Both ends of a loopback connection are listed there, so client and server queues both
// count. A table that can't be opened gives false.
bool allReadOn(quint16 port)
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    // The table writes ports as four upper-case hex digits: 8080 is looked for as ":1F90".
    const QByteArray hexPort = ':' + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // Fields 1 and 2 are the local and the remote address. The heading line ends neither with
        // the port, so it is passed over.
        if (fields.size() < 5 || (!fields[1].endsWith(hexPort) && !fields[2].endsWith(hexPort)))
            continue;
        if (fields[4] != "00000000:00000000") // tx_queue:rx_queue
            return false;
    }
    return true;
}

namespace {

// The jobs of one run() share a limit of connections at work.
struct Lane {
    // Indexes into Impl::jobs, in starting order.
    std::deque<std::size_t> pending;
    // Jobs started but not yet settled. A held connection has settled, so it no longer counts
    // although it is open.
    int active = 0;
    int limit = 1;
};

class Session;

} // namespace

// The state that the swarm's caller and the sessions on its threads share.
struct Swarm::Impl {
    explicit Impl(quint16 port, const QString &caFile) : target(asio::ip::make_address("127.0.0.1"), port)
    {
        tls.set_verify_mode(asio::ssl::verify_peer);
        // Throws when the file can't be loaded, so no swarm starts without its certificate.
        tls.load_verify_file(caFile.toStdString());
    }

    void launch(const std::shared_ptr<Lane> &lane);
    // The change runs with the mutex held, so it must not call anything that locks it again.
    void record(std::size_t index, const std::function<void(Outcome &)> &change)
    {
        std::lock_guard lock(mutex);
        change(results[index]);
    }
    void settled(const std::shared_ptr<Lane> &lane);

    tcp::endpoint target;
    asio::ssl::context tls{asio::ssl::context::tls_client};

    // Guards the fields from here to numbers, and each lane's pending and active.
    mutable std::mutex mutex;
    std::vector<Job> jobs;
    std::vector<Outcome> results;
    // Counts each job once, however often it reconnects; settle() compares it with the number of
    // jobs.
    std::size_t settledCount = 0;
    // Weak, because a session lives only through its own pending handlers; one that is over drops
    // out by itself.
    std::vector<std::weak_ptr<Session>> held;
    std::vector<std::weak_ptr<Session>> live; // of jobs that come back
    bool released = false;
    int opened = 0;
    int numbers = 0; // given to numbered connections so far

    asio::io_context io;
    // Keeps io.run() from returning while no connection is at work.
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::vector<std::thread> threads;
};

namespace {

// One connection for one job. Each handler holds a shared pointer to the session, which therefore
// lives as long as an operation is pending. All handlers run on the session's strand, so its own
// fields need no lock; only what lies in Impl does.
class Session : public std::enable_shared_from_this<Session> {
public:
    // The strand is what allows reading and writing at once on the TLS stream while several
    // threads run the io_context.
    Session(Swarm::Impl *impl, std::shared_ptr<Lane> lane, std::size_t index, Job job)
        : _impl(impl), _lane(std::move(lane)), _index(index), _job(std::move(job)), _stream(asio::make_strand(impl->io), impl->tls)
    {
    }

    void start()
    {
        _started = steady::now();
        // A copy, because _job.send must keep its placeholder for the next connection.
        _send = _job.send;
        {
            std::lock_guard lock(_impl->mutex);
            ++_impl->opened;
            // Counted per connection and not per job, so a job that comes back registers a new
            // name each time.
            if (_job.numbered)
                _send.replace("%NUMBER%", QByteArray::number(++_impl->numbers).rightJustified(8, '0'));
            if (_job.again) {
                // Repeating jobs add an entry for each connection, so the dead ones are swept out
                // once the list is long.
                if (_impl->live.size() > 4096)
                    std::erase_if(_impl->live, [](const std::weak_ptr<Session> &w) { return w.expired(); });
                _impl->live.push_back(weak_from_this());
            }
        }
        boost::system::error_code ec;
        tcp::socket &socket = _stream.next_layer();
        socket.open(tcp::v4(), ec);
        // Bound before connecting, so the server sees the chosen address; port 0 leaves the port
        // to the system. If this fails, the job ends with connected still unset.
        if (!ec)
            socket.bind(tcp::endpoint(asio::ip::make_address(_job.from.toStdString()), 0), ec);
        if (ec)
            return end();
        socket.async_connect(_impl->target, [self = shared_from_this()](boost::system::error_code error) {
            if (error)
                return self->end();
            self->_impl->record(self->_index, [](Outcome &o) { o.connected = true; });
            if (!self->_job.tls)
                return self->begin();
            self->_stream.async_handshake(asio::ssl::stream_base::client,
                                          [self](boost::system::error_code handshakeError) {
                                              if (handshakeError)
                                                  return self->end();
                                              self->_impl->record(self->_index, [](Outcome &o) { o.handshook = true; });
                                              self->begin();
                                          });
        });
    }

    // Cancels what is pending; those handlers then run with an error and reach end(). It must run
    // on the session's strand, which is why release() posts it.
    void close()
    {
        boost::system::error_code ignored;
        _stream.next_layer().close(ignored);
    }

    asio::any_io_executor executor() { return _stream.get_executor(); }

private:
    template <typename Handler>
    void writeSome(Handler handler)
    {
        // Only points into _send, which therefore must not change until the write is done.
        const asio::const_buffer bytes(_send.constData(), std::size_t(_send.size()));
        if (_job.tls)
            asio::async_write(_stream, bytes, handler);
        else
            asio::async_write(_stream.next_layer(), bytes, handler);
    }

    template <typename Handler>
    void readSome(Handler handler)
    {
        if (_job.tls)
            _stream.async_read_some(asio::buffer(_buffer), handler);
        else
            _stream.next_layer().async_read_some(asio::buffer(_buffer), handler);
    }

    // A job that holds its connection listens from the start, so that an
    // answer that comes before all is sent (a refusal from the header) is
    // taken even when the server then stops reading.
    void begin()
    {
        if (_job.then == Job::Then::Hold)
            read();
        sendRequest();
    }

    void sendRequest()
    {
        // Nothing to send counts as sent, which is how silent connections get to their next step.
        if (_send.isEmpty())
            return sent();
        writeSome([self = shared_from_this()](boost::system::error_code ec, std::size_t) {
            if (ec)
                return self->end();
            self->sent();
        });
    }

    void sent()
    {
        switch (_job.then) {
        // Ends without reading, so no status is recorded.
        case Job::Then::Close:
            close();
            return end();
        // Settles with the connection still open, which frees its place in the lane. The number of
        // held connections can thus grow past the lane's limit.
        case Job::Then::Hold: {
            std::shared_ptr<Lane> lane = _lane;
            {
                std::lock_guard lock(_impl->mutex);
                if (!_job.again) // those are closed through their own list
                    _impl->held.push_back(weak_from_this());
            }
            // An early answer may have ended and settled the session before its write finished.
            if (!_settled) {
                _settled = true;
                _impl->settled(lane);
            }
            return; // listening since it began
        }
        case Job::Then::HalfClose: {
            boost::system::error_code ignored;
            // Done on the TCP socket below TLS, so the server sees the end of the stream without a
            // TLS goodbye, while its answer can still be read.
            _stream.next_layer().shutdown(tcp::socket::shutdown_send, ignored);
            return read();
        }
        case Job::Then::ReadAnswer:
            return read();
        }
    }

    void read()
    {
        readSome([self = shared_from_this()](boost::system::error_code ec, std::size_t n) {
            // Appended before the error is looked at, so bytes that arrived together with the end
            // of the connection are kept.
            self->_in.append(self->_buffer.data(), n);
            if (self->answered() || ec)
                return self->end();
            self->read();
        });
    }

    // Whether a whole answer (header and Content-Length bytes) has arrived.
    bool answered() const
    {
        const std::size_t headEnd = _in.find("\r\n\r\n");
        if (headEnd == std::string::npos)
            return false;
        std::string head = _in.substr(0, headEnd);
        // Header names may come in any case.
        for (char &c : head)
            c = char(std::tolower(uchar(c)));
        const std::size_t at = head.find("content-length:");
        // 15 is the length of "content-length:". Without that header the answer counts as complete
        // where its head ends.
        const std::size_t length = at == std::string::npos ? 0 : std::stoul(head.substr(at + 15));
        // With the head ending at 80 and a length of 20, the answer is whole at 104 bytes.
        return _in.size() >= headEnd + 4 + length;
    }

    void end()
    {
        // Sending and listening at once, either may end the connection.
        if (_ended)
            return;
        _ended = true;
        const double ms = std::chrono::duration<double, std::milli>(steady::now() - _started).count();
        const std::size_t headEnd = _in.find("\r\n\r\n");
        // Without a complete HTTP head the outcome is left as it was. For a repeating job, status,
        // body and ms are those of the latest answer, while seen counts every one.
        if (_in.rfind("HTTP/1.1 ", 0) == 0 && headEnd != std::string::npos) {
            // The status follows the nine characters of "HTTP/1.1 ".
            const int status = std::atoi(_in.c_str() + 9);
            const QByteArray body = QByteArray::fromStdString(_in.substr(headEnd + 4));
            _impl->record(_index, [&](Outcome &o) {
                o.status = status;
                o.body = body;
                o.ms = ms;
                ++o.seen[status];
            });
        }
        close();
        // A job settles only once, or the lane would free a place it never took.
        if (!_settled) {
            _settled = true;
            _impl->settled(_lane);
        }
        if (_job.again)
            comeBack();
    }

    // A fresh connection for the same job after its pause, unless released.
    void comeBack()
    {
        {
            std::lock_guard lock(_impl->mutex);
            if (_impl->released)
                return;
        }
        // The handler holds the timer, which keeps it alive until it fires. It copies what the
        // next session needs instead of holding this one, so the old connection can go.
        auto timer = std::make_shared<asio::steady_timer>(_stream.get_executor(), std::chrono::milliseconds(_job.againAfterMs));
        Swarm::Impl *impl = _impl;
        timer->async_wait([timer, impl, lane = _lane, index = _index, job = _job](boost::system::error_code) {
            {
                std::lock_guard lock(impl->mutex);
                // Asked again, since release() may have come during the pause.
                if (impl->released)
                    return;
            }
            auto next = std::make_shared<Session>(impl, lane, index, job);
            next->_settled = true; // the job settled with its first connection
            next->start();
        });
    }

    Swarm::Impl *const _impl;
    const std::shared_ptr<Lane> _lane;
    const std::size_t _index;
    const Job _job;
    QByteArray _send; // what this connection sends
    asio::ssl::stream<tcp::socket> _stream;
    steady::time_point _started;
    std::string _in;
    std::array<char, 8192> _buffer{};
    bool _settled = false;
    bool _ended = false;
};

} // namespace

// Starts jobs until the lane is empty or full. With a limit of 2 and five jobs it starts two and
// returns; each one that settles then calls it for the next.
void Swarm::Impl::launch(const std::shared_ptr<Lane> &lane)
{
    for (;;) {
        std::size_t index = 0;
        Job job;
        {
            std::lock_guard lock(mutex);
            if (lane->pending.empty() || lane->active >= lane->limit)
                return;
            index = lane->pending.front();
            lane->pending.pop_front();
            ++lane->active;
            job = jobs[index];
        }
        auto session = std::make_shared<Session>(this, lane, index, std::move(job));
        // Posted after the lock is gone. A start that fails at once settles and launches again,
        // and called directly that would nest deeper with every failure.
        asio::post(session->executor(), [session] { session->start(); });
    }
}

void Swarm::Impl::settled(const std::shared_ptr<Lane> &lane)
{
    {
        std::lock_guard lock(mutex);
        ++settledCount;
        --lane->active;
    }
    // Called outside the lock, as launch() takes the same mutex.
    launch(lane);
}

Swarm::Swarm(quint16 port, const QString &caFile, int threads) : _impl(std::make_shared<Impl>(port, caFile))
{
    // Room for many connections at once.
    rlimit files{};
    // Each connection uses a file descriptor. The soft limit is raised to the hard one, for the
    // whole process.
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    // Has to exist before the threads start, or run() would find nothing to do and return.
    _impl->work.emplace(asio::make_work_guard(_impl->io));
    // A plain pointer is enough, because the destructor joins the threads before Impl goes.
    for (int i = 0; i < threads; ++i)
        _impl->threads.emplace_back([impl = _impl.get()] { impl->io.run(); });
}

// The order matters: release() first, so that no job comes back, then the io_context is stopped,
// and the threads are joined before the state they use is destroyed. Handlers that have not run by
// then are dropped.
Swarm::~Swarm()
{
    release();
    _impl->work.reset();
    _impl->io.stop();
    for (std::thread &t : _impl->threads)
        t.join();
}

// May be called again while earlier jobs are at work. Each call has a lane and limit of its own,
// and its results follow those of the earlier calls.
void Swarm::run(std::vector<Job> jobs, int concurrency)
{
    auto lane = std::make_shared<Lane>();
    // A limit below 1 would never start anything.
    lane->limit = std::max(1, concurrency);
    {
        std::lock_guard lock(_impl->mutex);
        for (Job &job : jobs) {
            lane->pending.push_back(_impl->jobs.size());
            _impl->jobs.push_back(std::move(job));
            _impl->results.emplace_back();
        }
    }
    _impl->launch(lane);
}

// Waits for the jobs of every run() so far. Settled does not mean closed: held and repeating
// connections may still be open.
bool Swarm::settle(int timeoutMs)
{
    // The event loop keeps running meanwhile: the server fixture reads the
    // server's log through it, and a server whose log is not read stops.
    return test_env::waitUntil(
        [this] {
            std::lock_guard lock(_impl->mutex);
            return _impl->settledCount == _impl->jobs.size();
        },
        timeoutMs);
}

// A copy, in the order the jobs were given to run(). A job that has not reached a step yet shows
// its default values.
std::vector<Outcome> Swarm::outcomes() const
{
    std::lock_guard lock(_impl->mutex);
    return _impl->results;
}

// Counts attempts, including reconnections and those that failed to connect.
int Swarm::connectionsOpened() const
{
    std::lock_guard lock(_impl->mutex);
    return _impl->opened;
}

void Swarm::release()
{
    std::vector<std::weak_ptr<Session>> held;
    {
        std::lock_guard lock(_impl->mutex);
        // Set under the same lock that comeBack() takes, so a session ending from now on sees it
        // and stays away.
        _impl->released = true;
        held.swap(_impl->held);
        held.insert(held.end(), _impl->live.begin(), _impl->live.end());
        _impl->live.clear();
    }
    for (const std::weak_ptr<Session> &weak : held)
        if (std::shared_ptr<Session> session = weak.lock())
            asio::post(session->executor(), [session] { session->close(); });
}

} // namespace load_client
