#include "mailer.h"

#include "core/clock.h"
#include "core/errors.h"
#include "core/files.h"
#include "private_folder.h"
#include "when_finished.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>


namespace server {

namespace {

constexpr int kCommandTimeLimitMs = 30'000;

// RFC 2047 encoded word for a header text that is not plain ASCII.
QByteArray headerText(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    for (char c : utf8)
        if (uchar(c) >= 0x80)
            return "=?UTF-8?B?" + utf8.toBase64() + "?=";
    return utf8;
}

} // namespace

Mailer::Mailer(MailOptions options, server_log::Sink log)
    : _options(std::move(options)), _log(std::move(log)), _here(std::make_unique<QObject>())
{
    if (_options.outbox.isEmpty())
        return;
    ensurePrivateFolder(_options.outbox);
}

QByteArray Mailer::compose(const QString &to, const QString &subject, const QString &body, qint64 micros)
{
    // The address was checked to hold no blank or line break, and the
    // subject is the server's own: no header can be injected.
    QByteArray mail;
    mail += "To: " + to.toUtf8() + "\r\n";
    mail += "Subject: " + headerText(subject) + "\r\n";
    mail += "Date: " + QDateTime::fromMSecsSinceEpoch(micros / 1000, Qt::UTC).toString(Qt::RFC2822Date).toLatin1()
        + "\r\n";
    mail += "MIME-Version: 1.0\r\n";
    mail += "Content-Type: text/plain; charset=utf-8\r\n";
    mail += "Content-Transfer-Encoding: 8bit\r\n\r\n";
    mail += body.toUtf8() + "\r\n";
    return mail;
}

void Mailer::send(const QString &client, const QString &to, const QString &subject, const QString &body)
{
    const qint64 now = core::clock::nowMicros();
    const QByteArray mail = compose(to, subject, body, now);
    if (!_options.outbox.isEmpty()) {
        // Names sort in the order the mails were written.
        const QString name =
            QDateTime::fromMSecsSinceEpoch(now / 1000, Qt::UTC).toString(QStringLiteral("yyyyMMdd-HHmmsszzz"))
            + QStringLiteral("-%1-%2.eml")
                  .arg(++_written, 6, 10, QLatin1Char('0'))
                  .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
        // Written (and synced) on another thread: the request that sends a
        // mail, and the ones after it, wait for no disk.
        const QString path = _options.outbox + QLatin1Char('/') + name;
        const server_log::Sink log = _log;
        whenFinished(
            _here.get(), QtConcurrent::run([path, mail] { core::files::writeAtomic(path, mail, /*privateFile=*/true); }),
            [log, client, name] { log(client, QStringLiteral("mail written to the outbox as %1").arg(name)); },
            [log, client](const QString &why) {
                log(client, QStringLiteral("mail not written to the outbox: %1").arg(why));
            });
    }
    if (!_options.command.isEmpty()) {
        QStringList words = QProcess::splitCommand(_options.command);
        if (words.isEmpty())
            return;
        auto *process = new QProcess();
        const QString program = words.takeFirst();
        // What the program prints could quote the mail: none of it is kept.
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
        auto log = _log;
        QObject::connect(process, &QProcess::finished, process, [process, client, log](int code, QProcess::ExitStatus status) {
            if (status != QProcess::NormalExit || code != 0)
                log(client, QStringLiteral("mail command failed (exit %1)").arg(code));
            process->deleteLater();
        });
        QObject::connect(process, &QProcess::errorOccurred, process, [process, client, log](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart) {
                log(client, QStringLiteral("mail command could not start"));
                process->deleteLater();
            }
        });
        QTimer::singleShot(kCommandTimeLimitMs, process, [process] { process->kill(); });
        process->start(program, words);
        process->write(mail);
        process->closeWriteChannel();
    }
}

} // namespace server
