/*
 * Computes a text's fingerprint in unsigned 32-bit arithmetic, where overflow wraps by definition.
 */
#include "study/glossary.h"

#include <cstdint>

namespace glossary {

QString stableHash(const QString &text)
{
    std::uint32_t h1 = 0x811C9DC5u;
    std::uint32_t h2 = 0x5AD1E806u;
    for (const QChar c : text) {
        const std::uint32_t u = c.unicode();
        h1 = (h1 ^ u) * 0x01000193u;
        h2 = (h2 ^ u) * 0x01000193u + 0x9E3779B9u;
    }
    // Padding each hash to 8 digits keeps different pairs from joining into the same string.
    return QStringLiteral("%1%2").arg(h1, 8, 16, QLatin1Char('0')).arg(h2, 8, 16, QLatin1Char('0'));
}

} // namespace glossary
