#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// Many raw connections at once to a loopback server, each from a chosen
// local address (127.0.0.x), on threads of their own: floods, slow clients and
// load for the server tests and benchmarks.
//
//   load_client::Swarm swarm(server.port(), certPath);
//   swarm.run(jobs, 200);
//   swarm.settle(30000);
//   for (const auto &outcome : swarm.outcomes()) ...
namespace load_client {

struct Job {
    enum class Then {
        ReadAnswer, // read the answer, then close
        Close,      // close right after sending
        Hold,       // keep the connection open, taking any answer (also one before all is sent), until release()
        HalfClose,  // end the sending side right after sending, then read the answer
    };

    QString from = QStringLiteral("127.0.0.1");
    bool tls = true;
    QByteArray send; // sent once connected (after the handshake with tls)
    Then then = Then::ReadAnswer;
    // Starts again, on a new connection and after this pause, whenever the
    // connection ends, until release(): an attacker that keeps coming back.
    // The job counts as settled at its first end (or hold).
    bool again = false;
    int againAfterMs = 100;
    // Each connection of the job sends its own number, over all jobs of the
    // swarm, in place of "%NUMBER%" in send (eight digits, so that a length
    // announced in send stays right).
    bool numbered = false;
};

struct Outcome {
    bool connected = false;
    bool handshook = false;
    int status = 0;     // of the answer; 0 when none arrived
    QByteArray body;
    double ms = 0;      // from the start of the connection to the end of the answer
    // Of a job that comes back: how often each status was answered, over all
    // its connections (the fields above are of the latest answer).
    QMap<int, int> seen;
};

// A raw request with the headers the server needs.
QByteArray request(const QByteArray &method, const QByteArray &path, const QByteArray &body = {},
                   const QByteArray &token = {});

// "127.0.<network>.<first>" and the count - 1 addresses after it (every one
// of 127.0.0.0/8 is this machine's).
QList<QString> loopback(int first, int count, int network = 0);

// Floods, `perAddress` jobs from each address:
// connections that open and close without sending a byte;
std::vector<Job> silentConnections(const QList<QString> &from, int perAddress);
// connections that stall: with tls, after the handshake and half a request
// line; without, before the handshake;
std::vector<Job> slowClients(const QList<QString> &from, int perAddress, bool tls);
// sign-ins that announce a 16 MiB body and send its first bytes;
std::vector<Job> oversizedBodies(const QList<QString> &from, int perAddress);
// sign-ins with a wrong password, read or (closeEarly) abandoned at once;
std::vector<Job> failedLogins(const QList<QString> &from, int perAddress, const QByteArray &username, bool closeEarly);
// TCP connections that send the first bytes of a TLS greeting and stall.
std::vector<Job> halfOpenHandshakes(const QList<QString> &from, int perAddress);
// registrations of a new name each (Job::numbered), read; coming back as
// soon as answered when again is set. The server's arguments for such a
// flood: hashes of full strength, registrations not limited per address (an
// attacker with endless addresses) and room for every connection, so that
// only the hashing stands between the flood and everybody else.
std::vector<Job> registrations(const QList<QString> &from, int perAddress, bool again);
QStringList registrationFloodArguments();
// The same jobs, each coming back whenever it ends (Job::again).
std::vector<Job> again(std::vector<Job> jobs);

// Whether every byte sent over TCP to or from the port on this machine has
// been read: no connection of it has bytes waiting to be sent or to be read
// (from the system's table of TCP sockets).
bool allReadOn(quint16 port);

class Swarm {
public:
    // caFile: the certificate the server's must chain to.
    Swarm(quint16 port, const QString &caFile, int threads = 2);
    ~Swarm(); // closes every connection and waits for the threads
    Swarm(const Swarm &) = delete;
    Swarm &operator=(const Swarm &) = delete;

    // Starts the jobs, with at most `concurrency` of them connecting, sending
    // or reading at once (held connections do not count).
    void run(std::vector<Job> jobs, int concurrency);
    // Waits until every job has ended or is being held; false when time runs out.
    bool settle(int timeoutMs);
    // The outcomes so far, in the order the jobs were given over all runs.
    std::vector<Outcome> outcomes() const;
    // Closes every held connection and stops every job that comes back.
    void release();
    // How many connections the jobs have opened so far.
    int connectionsOpened() const;

    struct Impl;

private:
    std::shared_ptr<Impl> _impl;
};

} // namespace load_client
