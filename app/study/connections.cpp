#include "study/connections.h"

#include <cstdint>

namespace connections {

QString stableKey(const QString &text)
{
    std::uint64_t h = 0xcbf29ce484222325ULL;
    const char16_t *s = reinterpret_cast<const char16_t *>(text.utf16());
    for (qsizetype i = 0, n = text.size(); i < n; ++i) {
        h ^= std::uint64_t(s[i]);
        h *= 0x100000001b3ULL;
    }
    const auto signedValue = std::int64_t(h);
    if (signedValue >= 0)
        return QString::number(qulonglong(h), 16);
    // The magnitude of a negative value, 2^63 included, fits in the unsigned type.
    return QLatin1Char('-') + QString::number(qulonglong(0 - h), 16);
}

} // namespace connections
