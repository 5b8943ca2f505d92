#pragma once

#include <QString>

#include <functional>

// The server's log: one line per event on standard output, each with the time
// (UTC) and the client's address ("-" when there is none), and every control
// or direction-changing character escaped so that no input can forge a line.
// Codes, tokens and passwords are never written to it.
namespace server_log {

using Sink = std::function<void(const QString &client, const QString &message)>;

// "\x0A" for control characters, "\u{202E}" for direction controls and line
// separators, "\\" for the backslash itself.
QString escape(const QString &text);
// "2031-01-01T12:00:00.123Z 127.0.0.1 message"
QString format(qint64 micros, const QString &client, const QString &message);
// Writes one line now; safe from any thread.
void write(const QString &client, const QString &message);

} // namespace server_log
