/*
 * Turns an event into a single log line and prints it. write() reads the clock, format() joins
 * time, client and message after passing the last two through escape(), and the line break is
 * added last so that it alone stays raw.
 */
#include "server_log.h"

#include <QDateTime>

#include <cstdio>
#include <mutex>

namespace server_log {

namespace {

bool needsEscape(char32_t c)
{
    return c < 0x20 || c == 0x7f || (c >= 0x80 && c <= 0x9f) || c == 0x2028 || c == 0x2029
        || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069) || c == 0x200e || c == 0x200f
        || c == 0x061c;
}

} // namespace

QString escape(const QString &text)
{
    QString out;
    out.reserve(text.size());
    static const char hex[] = "0123456789ABCDEF";
    for (const char32_t c : text.toUcs4()) {
        if (c == U'\\') {
            // Doubled so that a typed \x0A comes out as \\x0A and cannot be mistaken for an
            // escaped line feed.
            out += QLatin1String("\\\\");
        } else if (c < 0x100 && needsEscape(c)) {
            out += QLatin1String("\\x");
            // Two digits are enough below 0x100: 0x1B gives hex[1] and hex[11], "1B".
            out += QLatin1Char(hex[c >> 4]);
            out += QLatin1Char(hex[c & 15]);
        } else if (needsEscape(c)) {
            out += QLatin1String("\\u{") + QString::number(uint(c), 16).toUpper() + QLatin1Char('}');
        } else {
            out += QString::fromUcs4(&c, 1);
        }
    }
    return out;
}

QString format(qint64 micros, const QString &client, const QString &message)
{
    const QString time = QDateTime::fromMSecsSinceEpoch(micros / 1000, Qt::UTC).toString(Qt::ISODateWithMs);
    return time + QLatin1Char(' ') + (client.isEmpty() ? QStringLiteral("-") : escape(client)) + QLatin1Char(' ')
        + escape(message);
}

void write(const QString &client, const QString &message)
{
    static std::mutex mutex;
    const QByteArray line =
        format(QDateTime::currentMSecsSinceEpoch() * 1000, client, message).toUtf8() + '\n';
    // Held through the flush, so lines from different threads do not mix.
    std::lock_guard lock(mutex);
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

} // namespace server_log
