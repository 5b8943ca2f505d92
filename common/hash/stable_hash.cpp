/*
 * Hashes the UTF-16 code units of a text with fixed constants and spells the result in
 * hexadecimal, so equal texts give equal keys in every run; changing a constant, the padding or
 * the sign's place would change the keys already stored.
 */
#include "hash/stable_hash.h"

#include <cstdint>

namespace stable_hash {

QString fingerprint(const QString &text)
{
    std::uint32_t h1 = 0x811C9DC5u;
    std::uint32_t h2 = 0x5AD1E806u;
    for (const QChar c : text) {
        const std::uint32_t u = c.unicode();
        h1 = (h1 ^ u) * 0x01000193u;
        h2 = (h2 ^ u) * 0x01000193u + 0x9E3779B9u;
    }
    return QStringLiteral("%1%2").arg(h1, 8, 16, QLatin1Char('0')).arg(h2, 8, 16, QLatin1Char('0'));
}

qint64 hash64(const QString &text)
{
    std::uint64_t h = 0xcbf29ce484222325ULL;
    const char16_t *s = reinterpret_cast<const char16_t *>(text.utf16());
    for (qsizetype i = 0, n = text.size(); i < n; ++i) {
        h ^= std::uint64_t(s[i]);
        h *= 0x100000001b3ULL;
    }
    return std::int64_t(h);
}

QString keyOf(qint64 hash, QStringView prefix)
{
    // The magnitude of a negative value, 2^63 included, fits in the unsigned type.
    std::uint64_t magnitude = hash >= 0 ? std::uint64_t(hash) : 0 - std::uint64_t(hash);
    // Sixteen hexadecimal digits of four bits each hold any 64-bit magnitude. They are gathered
    // lowest first and copied out backwards below.
    char16_t digits[16];
    size_t count = 0;
    // Testing after the first digit makes a hash of zero come out as "0", not as nothing.
    do {
        digits[count++] = u"0123456789abcdef"[magnitude & 15];
        magnitude >>= 4;
    } while (magnitude);
    QString out(prefix.size() + (hash < 0 ? 1 : 0) + qsizetype(count), Qt::Uninitialized);
    char16_t *o = reinterpret_cast<char16_t *>(out.data());
    for (QChar c : prefix)
        *o++ = c.unicode();
    if (hash < 0)
        *o++ = u'-';
    while (count)
        *o++ = digits[--count];
    return out;
}

QString key(const QString &text) { return keyOf(hash64(text)); }

} // namespace stable_hash
