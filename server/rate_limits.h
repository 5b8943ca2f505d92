#pragma once

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace server {

// Times are microseconds on the server's clock; every call passes "now".

// What the limits key on: a client (an IPv4 address, or the /64 network of an
// IPv6 address, since one host is given a whole /64), or a digest of a user
// name with a client. Sixteen bytes, whatever the input.
struct LimitKey {
    std::array<std::uint8_t, 16> bytes{};
    bool operator==(const LimitKey &other) const { return bytes == other.bytes; }
};
LimitKey clientKey(const QString &address);
// The same client as text, for queues keyed by name.
QString clientName(const QString &address);
LimitKey pairKey(const QString &account, const LimitKey &client);

// A table of records by key that never grows past its capacity: all of its
// memory is taken when it is made, and a new key pushes out the key used
// least recently. An attacker with many addresses can make it forget others'
// records, never make it larger.
template <class Record>
class BoundedTable {
public:
    explicit BoundedTable(int capacity);

    // The key's record, marked as used now; none when the table does not hold it.
    Record *find(const LimitKey &key);
    // The key's record, made fresh (pushing out the least recently used) when absent.
    Record &get(const LimitKey &key);

    int size() const { return _size; }
    int capacity() const { return int(_entries.size()); }
    // The bytes the table holds, the same from the moment it is made.
    std::size_t memoryBytes() const;

private:
    struct Entry {
        LimitKey key;
        Record record;
        std::int32_t newer = -1; // the list from most to least recently used
        std::int32_t older = -1;
    };
    std::size_t slotOf(const LimitKey &key) const;
    std::int32_t lookUp(const LimitKey &key) const; // index into _entries, or -1
    void unlink(std::int32_t e);
    void pushNewest(std::int32_t e);
    void removeFromIndex(std::int32_t e);

    std::vector<Entry> _entries;
    std::vector<std::int32_t> _index; // open addressing, -1 for a free slot
    std::uint64_t _seed[2];
    int _size = 0;
    std::int32_t _newest = -1;
    std::int32_t _oldest = -1;
};

// Failed attempts of a key with a growing delay: `allowed` failures are free,
// then each failure makes the key wait `delay`, doubled with every further
// failure up to `maxDelay`. Attempts refused while waiting are not failures.
// A key without a failure for `forget` starts afresh.
struct Backoff {
    std::int32_t failures = 0;
    qint64 lastFailure = 0;
    qint64 notBefore = 0;

    struct Rule {
        int allowed;
        qint64 delay;
        qint64 maxDelay;
        qint64 forget;
    };
    qint64 waitFor(qint64 now) const { return notBefore > now ? notBefore - now : 0; }
    void fail(const Rule &rule, qint64 now);
};

// `limit` events at once, refilled evenly over `window`.
struct TokenBucket {
    double tokens = -1; // below zero: never used, full
    qint64 updated = 0;

    // Takes one event and yields 0, or yields how long until one is allowed.
    qint64 take(int limit, qint64 window, qint64 now);
};

// Everything the server keeps about one client between requests.
struct ClientRecord {
    Backoff signIns;   // failed sign-ins over all user names
    TokenBucket registrations;
    TokenBucket recoveries;
};

// The limits on sign-in, registration and recovery, all in bounded tables.
// Sign-in failures count per user name and client, and per client: failures
// from other clients never hold back the right password from a client that
// has not failed.
class ClientLimits {
public:
    struct Options {
        int tableCapacity = 65'536;          // clients, and user name and client pairs
        Backoff::Rule perAccountAndClient;
        Backoff::Rule perClient;
        int registrationsPerHour = 20;
        int recoveriesPerHour = 20;
    };
    explicit ClientLimits(Options options);

    // How long a sign-in for the user name from the client must wait; 0 when it may go on.
    qint64 signInWait(const QString &account, const QString &client, qint64 now);
    // A sign-in that failed.
    void signInFailed(const QString &account, const QString &client, qint64 now);
    void signInSucceeded(const QString &account, const QString &client);
    // Whether the client has failed a sign-in within the time failures are remembered.
    bool failedLately(const QString &client, qint64 now);
    // 0 and an event taken, or how long the client must wait.
    qint64 takeRegistration(const QString &client, qint64 now);
    qint64 takeRecovery(const QString &client, qint64 now);

    std::size_t memoryBytes() const { return _clients.memoryBytes() + _pairs.memoryBytes(); }
    int capacity() const { return _clients.capacity(); }

private:
    Options _options;
    BoundedTable<ClientRecord> _clients;
    BoundedTable<Backoff> _pairs;
};

} // namespace server
