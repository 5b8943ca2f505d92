/*
 * Runs velora-server as a child process on loopback and gives tests its address, log, memory
 * figures and mails. The constructor returns once the log has named the port and throws if that
 * fails. Output goes through readOutput(), which moves complete lines from _pending to _lines;
 * lines are only appended there, so an index into log() stays good as a start for waitForLog().
 * Mails are read afresh from the outbox folder on each call.
 */
#include "support/study_server.h"

#include "account_service.h"

#include "support/test_env.h"
#include "support/tls_peer.h"
#include "build_paths.h"

#include <QDir>
#include <QFile>

#include <stdexcept>

#ifndef VELORA_SERVER_EXE
#error "VELORA_SERVER_EXE must name the velora-server program"
#endif

StudyServer::StudyServer(const Options &options) : _dataDir(options.dataDir.isEmpty() ? _data.path() : options.dataDir)
{
    const tls_peer::TestCertificate &cert = tls_peer::testCertificate();
    // Port 0 lets the system choose a free port, so servers running side by side do not collide;
    // the number is read from the log below.
    QStringList args{QStringLiteral("--address"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                     QStringLiteral("0"), QStringLiteral("--cert"), cert.certPath, QStringLiteral("--key"),
                     cert.keyPath, QStringLiteral("--data"), _dataDir,
                     // Fast hashes keep the tests quick; the stored form records the count.
                     QStringLiteral("--password-iterations"), QStringLiteral("1000")};
    if (!options.owner.isEmpty())
        args << QStringLiteral("--owner") << options.owner;
    if (options.mail)
        args << QStringLiteral("--mail-outbox") << outbox();
    args << options.extraArguments;

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The test run's own database (scripts/test.sh) is no part of the server's
    // environment: a test passes a server its connection text itself.
    environment.remove(QStringLiteral("VELORA_TEST_POSTGRES"));
    // Splits at the first "=" only: "A=b=c" sets A to "b=c", so values may hold equals signs
    // themselves.
    for (const QString &entry : options.environment)
        environment.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    _process.setProcessEnvironment(environment);
    _process.setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(&_process, &QProcess::readyRead, [this] { readOutput(); });
    const QString server = options.program.isEmpty() ? program() : options.program;
    // A benchmark may keep the server on processors of its own, away from
    // its clients: VELORA_BENCH_SERVER_CPUS takes taskset's list ("6,7").
    const QString cpus = qEnvironmentVariable("VELORA_BENCH_SERVER_CPUS");
    // taskset replaces itself with the server, so the process id and the signals sent to it still
    // belong to the server.
    if (cpus.isEmpty())
        _process.start(server, args);
    else
        _process.start(QStringLiteral("taskset"), QStringList{QStringLiteral("-c"), cpus, server} + args);
    // A busy machine may take its time to start the program and load its
    // language data: the waits are long, and end at once when it is ready
    // (or ends).
    if (!_process.waitForStarted(120'000))
        throw std::runtime_error("velora-server did not start");
    // Only complete lines are matched, so the port cannot be read half-written. A null result
    // means the time ran out or the server ended.
    const QString port =
        waitForLog(QRegularExpression(QStringLiteral(" listening on 127\\.0\\.0\\.1:(\\d+)$")), 0, 120'000);
    if (port.isNull())
        throw std::runtime_error("velora-server did not report its port: " + log().join('\n').toStdString());
    _port = quint16(port.toUInt());
}

QString StudyServer::program() { return QString::fromUtf8(VELORA_SERVER_EXE); }

StudyServer::~StudyServer()
{
    // The waits below can still deliver output, and the connected lambda would then work on an
    // object that is being destroyed.
    QObject::disconnect(&_process, nullptr, nullptr, nullptr);
    if (_process.state() != QProcess::NotRunning) {
        _process.terminate();
        if (!_process.waitForFinished(5000)) {
            _process.kill();
            _process.waitForFinished(5000);
        }
    }
}

void StudyServer::kill()
{
    _process.kill();
    _process.waitForFinished(5000);
}

// The field must include its colon: for "VmHWM:" a line "VmHWM: 1234 kB" gives 1234. The result is
// 0 when the process is gone or has no such line.
qint64 StudyServer::memoryKiB(const char *field) const
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid()));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray name(field);
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').front().toLongLong();
    return 0;
}

bool StudyServer::resetPeakMemory() const
{
    QFile refs(QStringLiteral("/proc/%1/clear_refs").arg(pid()));
    // On Linux, writing 5 here sets the peak resident size back to the current one, so a later
    // VmHWM covers only what came after.
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

QString StudyServer::baseUrl() const { return QStringLiteral("https://127.0.0.1:%1").arg(_port); }

const QSslCertificate &StudyServer::certificate() const { return tls_peer::testCertificate().certificate; }

void StudyServer::readOutput()
{
    // A read may stop in the middle of a line: "ab\ncd" adds "ab" and keeps "cd" for the next
    // read. Decoding whole lines also keeps a multi-byte character from being cut.
    _pending += _process.readAll();
    qsizetype newline;
    while ((newline = _pending.indexOf('\n')) >= 0) {
        _lines.append(QString::fromUtf8(_pending.left(newline)));
        _pending.remove(0, newline + 1);
    }
}

QStringList StudyServer::log()
{
    readOutput();
    return _lines;
}

QString StudyServer::waitForLog(const QRegularExpression &pattern, int fromLine, int timeoutMs)
{
    QString found;
    test_env::waitUntil(
        [&] {
            readOutput();
            for (qsizetype i = fromLine; i < _lines.size(); ++i) {
                const QRegularExpressionMatch m = pattern.match(_lines[i]);
                if (m.hasMatch()) {
                    // Gives the first group if it took part in the match, else the whole match.
                    found = m.lastCapturedIndex() >= 1 ? m.captured(1) : m.captured(0);
                    return true;
                }
            }
            // A server that has ended stops the wait early, leaving the result null as on a
            // timeout.
            return _process.state() == QProcess::NotRunning;
        },
        timeoutMs);
    return found;
}


QStringList StudyServer::mails() const
{
    QStringList texts;
    const QDir folder(outbox());
    // Sorted by file name; fromMail in waitForMail() counts along this order.
    for (const QString &name : folder.entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name)) {
        QFile file(folder.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            texts.append(QString::fromUtf8(file.readAll()));
    }
    return texts;
}

// Works like waitForLog() on whole mails, but goes on until the timeout even if the server has
// ended.
QString StudyServer::waitForMail(const QRegularExpression &pattern, int fromMail, int timeoutMs)
{
    QString found;
    test_env::waitUntil(
        [&] {
            const QStringList texts = mails();
            for (qsizetype i = fromMail; i < texts.size(); ++i) {
                const QRegularExpressionMatch m = pattern.match(texts[i]);
                if (m.hasMatch()) {
                    found = m.lastCapturedIndex() >= 1 ? m.captured(1) : m.captured(0);
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return found;
}

std::unique_ptr<AccountService> accountServiceFor(const StudyServer &server)
{
    static int n = 0;
    // The counter gives each service its own folder and session file, so several clients in one
    // test do not share a sign-in.
    const QString file = test_env::freshDir(QStringLiteral("client-%1").arg(++n)) + QStringLiteral("/session.json");
    auto service = std::make_unique<AccountService>([file]() -> QCoro::Task<QString> { co_return file; });
    service->setBaseUrlForTests(server.baseUrl());
    service->setCaCertificatesForTests({server.certificate()});
    return service;
}
