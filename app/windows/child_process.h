#pragma once

#include "core/errors.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <memory>
#include <vector>
#include <optional>

class QProcess;

// A program that could not be started (not installed, not executable). Not a
// sentence for the user.
class ProcessError : public core::Error {
public:
    using Error::Error;
};

// A child process with piped standard streams, read on the UI thread's event
// loop as its output arrives. Standard error is drained (thrown away) all along.
class ChildProcess : public QObject {
    Q_OBJECT
public:
    // Starts program with the arguments, the inherited environment and working
    // folder. When input is given it is written to the child's standard input;
    // standard input is closed in every case. Throws ProcessError when the
    // program cannot be started.
    static std::shared_ptr<ChildProcess> start(const QString &program, const QStringList &arguments,
                                               const std::optional<QByteArray> &input = std::nullopt);
    ~ChildProcess() override;

    // The next line of standard output, decoded as UTF-8; a line ends at a line
    // feed, a carriage return or both. None once the output has ended. Throws
    // FormatError on a malformed byte sequence.
    QCoro::Task<std::optional<QString>> readLine();
    // Waits for the end and gives the exit code; -1 when the process was killed or crashed.
    QCoro::Task<int> exitCode();
    // Reads every remaining line, then the exit code.
    struct Result {
        int exitCode = 0;
        QStringList lines;
    };
    QCoro::Task<Result> collect();

    bool running() const;
    // The system's id of the process (0 once it has ended).
    qint64 processId() const;
    // Ends the process at once; its output then ends and its exit code is -1.
    void kill();

signals:
    // The process ended (after the last of its output arrived).
    void finished();

private:
    explicit ChildProcess(QObject *parent = nullptr);
    // The next complete line in the buffer, if any (at the end, the rest).
    std::optional<QByteArray> takeLine(bool atEnd);
    // Suspends the awaiting coroutine until output arrives or the process ends.
    struct Activity;
    Activity activity();
    // Resumes the coroutines waiting for activity.
    void wake();

    QProcess *_process;
    std::vector<std::coroutine_handle<>> _waiting;
    QByteArray _buffer;
    bool _skipLineFeed = false; // the last line ended at a carriage return
};
