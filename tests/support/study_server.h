#pragma once

#include <QProcess>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QCoroTask>

#include "support/wait_task.h"

#include <exception>
#include <memory>
#include <ostream>
#include <optional>
#include <stdexcept>
#include <type_traits>

// Runs velora-server on 127.0.0.1 with a free port, the test certificate and
// a fresh data folder for the life of the object.
//
//   StudyServer server;
//   service.setBaseUrlForTests(server.baseUrl());
//   service.setCaCertificatesForTests({server.certificate()});
class StudyServer {
public:
    struct Options {
        QString owner;      // --owner
        bool mail = true;   // false: no mail delivery, so recovery by e-mail is unavailable
        QStringList extraArguments;
        // "NAME=value" entries added to the server's environment.
        QStringList environment;
        // The data folder, kept after the server ends; a fresh temporary one when empty.
        QString dataDir;
        // The velora-server program to run; this build's when empty.
        QString program;
    };

    StudyServer() : StudyServer(Options{}) {}
    // Throws std::runtime_error when the server does not start.
    explicit StudyServer(const Options &options);
    ~StudyServer();
    StudyServer(const StudyServer &) = delete;
    StudyServer &operator=(const StudyServer &) = delete;

    // This build's velora-server program, which the fixture runs unless told another.
    static QString program();

    quint16 port() const { return _port; }
    QString baseUrl() const;
    const QSslCertificate &certificate() const;
    QString dataDir() const { return _dataDir; }
    // The folder the server delivers its mail to (one file per mail).
    QString outbox() const { return _dataDir + QStringLiteral("/outbox"); }
    qint64 pid() const { return _process.processId(); }
    // The server's memory in KiB, from /proc: field "VmRSS:" now, "VmHWM:"
    // its peak since it started or since resetPeakMemory(); 0 when unknown.
    qint64 memoryKiB(const char *field) const;
    // Sets the peak back to what the server holds now; false when the
    // system does not let it.
    bool resetPeakMemory() const;
    // Ends the server at once (SIGKILL), as a crash or a power cut would.
    void kill();

    // The lines the server has written so far.
    QStringList log();
    // Waits until a log line from index fromLine on matches; yields the first
    // capture group (or the whole line), or a null text when time runs out.
    QString waitForLog(const QRegularExpression &pattern, int fromLine = 0, int timeoutMs = 20000);

    // The mails delivered so far, whole texts in the order they were written.
    QStringList mails() const;
    // Waits until a mail from index fromMail on matches; yields the first
    // capture group (or the whole match), or a null text when time runs out.
    QString waitForMail(const QRegularExpression &pattern, int fromMail = 0, int timeoutMs = 20000);

private:
    void readOutput();

    QTemporaryDir _data;
    QString _dataDir;
    QProcess _process;
    QByteArray _pending;
    QStringList _lines;
    quint16 _port = 0;
};

class AccountService;

// The application's account service with a session file of its own, set to
// the server and trusting its certificate.
std::unique_ptr<AccountService> accountServiceFor(const StudyServer &server);

// Runs the event loop until the task completes, then yields its value or
// rethrows its failure.
template <typename T>
T awaitTask(QCoro::Task<T> task, int timeoutMs = 300'000)
{
    return wait_task::wait(std::move(task), timeoutMs);
}
