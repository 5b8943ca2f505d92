#pragma once

#include "server_log.h"

#include <QObject>
#include <QString>

#include <memory>

namespace server {

struct MailOptions {
    // A folder of the server's user alone; every mail becomes one file in it
    // readable by that user only.
    QString outbox;
    // A program (with its arguments, split as a shell would but run without
    // one) that receives each mail on its standard input, e.g. "sendmail -t -i".
    QString command;
};

// Delivers the server's mail: recovery and verification codes, written to
// the outbox on another thread and handed to the command. The text of a mail
// never reaches the log.
class Mailer {
public:
    // Creates the outbox when one is named; throws IoError when it cannot, or
    // when others could write to an existing one.
    Mailer(MailOptions options, server_log::Sink log);

    // Whether any delivery is configured; without one, recovery by e-mail is
    // reported as unavailable.
    bool available() const { return !_options.outbox.isEmpty() || !_options.command.isEmpty(); }

    // The whole message: headers and body in UTF-8.
    static QByteArray compose(const QString &to, const QString &subject, const QString &body, qint64 micros);

    void send(const QString &client, const QString &to, const QString &subject, const QString &body);

private:
    MailOptions _options;
    server_log::Sink _log;
    int _written = 0;
    // Lives on the thread that sends: the log lines of the outbox's writer
    // are written from there.
    std::unique_ptr<QObject> _here;
};

} // namespace server
