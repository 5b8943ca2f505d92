/*
 * Holds back clients that fail sign-ins or register and recover too often, in memory of fixed
 * size. Addresses and user names become 16-byte keys, and BoundedTable finds their records through
 * a hash index while a linked list keeps them in order of use. ClientLimits joins two such tables,
 * one by client and one by user name with client, and leaves the arithmetic to Backoff and
 * TokenBucket. Lookups reorder the list too, so even the methods that only ask a question change
 * the tables.
 */
#include "rate_limits.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QRandomGenerator>

#include <algorithm>
#include <bit>
#include <cstring>

namespace server {

namespace {

// The kind keeps digests made for different purposes apart, and the zero byte marks where the
// first part ends: without it "ab" with "c" and "a" with "bc" would give the same key. The first
// 16 of the 32 digest bytes are kept.
LimitKey digestKey(char kind, QByteArrayView first, QByteArrayView second = {})
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArrayView(&kind, 1));
    hash.addData(first);
    hash.addData(QByteArrayView("\0", 1));
    hash.addData(second);
    const QByteArray digest = hash.result();
    LimitKey key;
    std::memcpy(key.bytes.data(), digest.constData(), key.bytes.size());
    return key;
}

std::uint64_t mix(std::uint64_t x)
{
    // The finaliser of splitmix64.
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}

} // namespace

// Text that does not parse as an address still gets a key of its own, by digest. An IPv6 key
// leaves its last eight bytes zero, so 2001:db8::1 and 2001:db8::2 share one record.
LimitKey clientKey(const QString &address)
{
    QHostAddress parsed;
    if (!parsed.setAddress(address))
        return digestKey('a', address.toUtf8());
    bool isV4 = false;
    const quint32 v4 = parsed.toIPv4Address(&isV4);
    LimitKey key;
    if (isV4) {
        // The IPv4-mapped form, so "1.2.3.4" and "::ffff:1.2.3.4" are one client.
        key.bytes[10] = key.bytes[11] = 0xff;
        key.bytes[12] = std::uint8_t(v4 >> 24);
        key.bytes[13] = std::uint8_t(v4 >> 16);
        key.bytes[14] = std::uint8_t(v4 >> 8);
        key.bytes[15] = std::uint8_t(v4);
        return key;
    }
    const Q_IPV6ADDR v6 = parsed.toIPv6Address();
    std::memcpy(key.bytes.data(), v6.c, 8); // the /64 network
    return key;
}

QString clientName(const QString &address)
{
    const LimitKey key = clientKey(address);
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(key.bytes.data()), qsizetype(key.bytes.size())).toHex());
}

LimitKey pairKey(const QString &account, const LimitKey &client)
{
    return digestKey('p', account.toUtf8(),
                     QByteArrayView(reinterpret_cast<const char *>(client.bytes.data()), qsizetype(client.bytes.size())));
}

// The index has a power of two of slots, at least twice the entries: a capacity of 5 gives 16.
// That lets slotOf mask instead of divide, and it keeps free slots in the index, which the probing
// loops need to end. A capacity below 1 becomes 1.
template <class Record>
BoundedTable<Record>::BoundedTable(int capacity)
    : _entries(std::size_t(std::max(1, capacity)))
    , _index(std::bit_ceil(2 * _entries.size()), -1)
{
    // Keyed with a secret, so that nobody can choose keys that pile up in one
    // stretch of the index.
    QRandomGenerator::system()->generate(std::begin(_seed), std::end(_seed));
}

template <class Record>
std::size_t BoundedTable<Record>::memoryBytes() const
{
    return sizeof(*this) + _entries.capacity() * sizeof(Entry) + _index.capacity() * sizeof(std::int32_t);
}

template <class Record>
std::size_t BoundedTable<Record>::slotOf(const LimitKey &key) const
{
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    std::memcpy(&a, key.bytes.data(), 8);
    std::memcpy(&b, key.bytes.data() + 8, 8);
    return std::size_t(mix(mix(a ^ _seed[0]) ^ b ^ _seed[1])) & (_index.size() - 1);
}

template <class Record>
std::int32_t BoundedTable<Record>::lookUp(const LimitKey &key) const
{
    const std::size_t mask = _index.size() - 1;
    for (std::size_t slot = slotOf(key);; slot = (slot + 1) & mask) {
        const std::int32_t e = _index[slot];
        if (e < 0)
            return -1;
        if (_entries[std::size_t(e)].key == key)
            return e;
    }
}

// Takes the entry out of the use list only. Its index slot and record stay, so find can unlink an
// entry and push it back as the newest.
template <class Record>
void BoundedTable<Record>::unlink(std::int32_t e)
{
    Entry &entry = _entries[std::size_t(e)];
    if (entry.newer >= 0)
        _entries[std::size_t(entry.newer)].older = entry.older;
    else
        _newest = entry.older;
    if (entry.older >= 0)
        _entries[std::size_t(entry.older)].newer = entry.newer;
    else
        _oldest = entry.newer;
    entry.newer = entry.older = -1;
}

template <class Record>
void BoundedTable<Record>::pushNewest(std::int32_t e)
{
    Entry &entry = _entries[std::size_t(e)];
    entry.newer = -1;
    entry.older = _newest;
    if (_newest >= 0)
        _entries[std::size_t(_newest)].newer = e;
    _newest = e;
    if (_oldest < 0)
        _oldest = e;
}

template <class Record>
void BoundedTable<Record>::removeFromIndex(std::int32_t e)
{
    // Linear probing with backward shifting: no tombstones, so lookups stay
    // short however many keys come and go.
    const std::size_t mask = _index.size() - 1;
    // The entry must still be in the index under its old key, or this search would not end.
    std::size_t hole = slotOf(_entries[std::size_t(e)].key);
    while (_index[hole] != e)
        hole = (hole + 1) & mask;
    for (std::size_t next = (hole + 1) & mask;; next = (next + 1) & mask) {
        const std::int32_t moving = _index[next];
        if (moving < 0)
            break;
        // With 8 slots, the hole at 6 and an entry in slot 1: a home of 7 lies between them, so
        // the entry stays, since a probe from 7 never passes slot 6. A home of 6 lets it move, and
        // slot 1 becomes the next hole.
        const std::size_t home = slotOf(_entries[std::size_t(moving)].key);
        // The entry may fill the hole when its home is not between the hole
        // and its own slot (cyclically).
        const bool stays = hole <= next ? (home > hole && home <= next) : (home > hole || home <= next);
        if (!stays) {
            _index[hole] = moving;
            hole = next;
        }
    }
    _index[hole] = -1;
}

template <class Record>
Record *BoundedTable<Record>::find(const LimitKey &key)
{
    const std::int32_t e = lookUp(key);
    if (e < 0)
        return nullptr;
    unlink(e);
    pushNewest(e);
    return &_entries[std::size_t(e)].record;
}

// The reference points into the table, so a later get for another key may hand the same entry to
// that key. Use it before calling get again.
template <class Record>
Record &BoundedTable<Record>::get(const LimitKey &key)
{
    if (Record *found = find(key))
        return *found;
    std::int32_t e;
    if (_size < capacity()) {
        e = _size++;
    } else {
        e = _oldest;
        // This has to come before the key is overwritten below, because the old key tells where
        // the probing starts.
        removeFromIndex(e);
        unlink(e);
    }
    Entry &entry = _entries[std::size_t(e)];
    entry.key = key;
    entry.record = Record{};
    const std::size_t mask = _index.size() - 1;
    std::size_t slot = slotOf(key);
    while (_index[slot] >= 0)
        slot = (slot + 1) & mask;
    _index[slot] = e;
    pushNewest(e);
    return entry.record;
}

// With allowed 5, delay 1 s and maxDelay 60 s, the fifth failure sets a wait of 1 s, the sixth 2 s
// and the eighth 8 s. From the eleventh on the doubling stops at 64 s and the wait is cut to 60 s.
void Backoff::fail(const Rule &rule, qint64 now)
{
    if (failures > 0 && lastFailure <= now - rule.forget)
        *this = Backoff{};
    failures = failures < 1'000'000 ? failures + 1 : failures;
    lastFailure = now;
    if (failures >= rule.allowed) {
        qint64 delay = rule.delay;
        for (int i = rule.allowed; i < failures && delay < rule.maxDelay; ++i)
            delay *= 2;
        notBefore = now + std::min(delay, rule.maxDelay);
    }
}

// The refill is worked out on each call from the time passed, so no timer is needed. With 20 per
// hour a token comes back every 180 s: a bucket holding 0.25 tokens yields a wait of 135 s. A
// refused call takes no token but still stores the refill and its time.
qint64 TokenBucket::take(int limit, qint64 window, qint64 now)
{
    const double perMicro = double(limit) / double(window);
    if (tokens < 0)
        tokens = limit;
    else
        tokens = std::min(double(limit), tokens + double(now - updated) * perMicro);
    updated = now;
    if (tokens >= 1) {
        tokens -= 1;
        return 0;
    }
    return std::max<qint64>(1, qint64((1 - tokens) / perMicro + 0.5));
}

namespace {
constexpr qint64 kHour = 3600LL * 1'000'000;
} // namespace

ClientLimits::ClientLimits(Options options)
    : _options(options), _clients(options.tableCapacity), _pairs(options.tableCapacity)
{
}

qint64 ClientLimits::signInWait(const QString &account, const QString &client, qint64 now)
{
    const ClientRecord *record = _clients.find(clientKey(client));
    const Backoff *pair = _pairs.find(pairKey(account, clientKey(client)));
    return std::max(record ? record->signIns.waitFor(now) : 0, pair ? pair->waitFor(now) : 0);
}

void ClientLimits::signInFailed(const QString &account, const QString &client, qint64 now)
{
    _clients.get(clientKey(client)).signIns.fail(_options.perClient, now);
    _pairs.get(pairKey(account, clientKey(client))).fail(_options.perAccountAndClient, now);
}

// Only the pair is cleared. The client's own count stays, so signing in to one account does not
// wipe out failures against others.
void ClientLimits::signInSucceeded(const QString &account, const QString &client)
{
    if (Backoff *pair = _pairs.find(pairKey(account, clientKey(client))))
        *pair = Backoff{};
}

// The boundary matches Backoff::fail: a failure exactly `forget` old counts as forgotten in both.
bool ClientLimits::failedLately(const QString &client, qint64 now)
{
    const ClientRecord *record = _clients.find(clientKey(client));
    return record && record->signIns.failures > 0 && record->signIns.lastFailure > now - _options.perClient.forget;
}

qint64 ClientLimits::takeRegistration(const QString &client, qint64 now)
{
    return _clients.get(clientKey(client)).registrations.take(_options.registrationsPerHour, kHour, now);
}

qint64 ClientLimits::takeRecovery(const QString &client, qint64 now)
{
    return _clients.get(clientKey(client)).recoveries.take(_options.recoveriesPerHour, kHour, now);
}

// The member templates are defined in this source file, so each record type used elsewhere needs
// its instantiation here.
template class BoundedTable<ClientRecord>;
template class BoundedTable<Backoff>;

} // namespace server
