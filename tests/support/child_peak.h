#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <fstream>
#include <string>

// A helper program run in a process of its own whose peak memory a test
// reads: the program says what it did on its output and then waits until its
// input is closed, so that its peak (VmHWM) can be read while it still runs.
namespace child_peak {

struct Run {
    QByteArray said;
    qint64 peakBytes = 0; // VmHWM
    qint64 millis = 0;    // until it said `until`
};

inline Run run(const QString &program, const QStringList &arguments, const QByteArray &until)
{
    QProcess child;
    child.start(program, arguments);
    QElapsedTimer clock;
    clock.start();
    Run run;
    // A bound on a hang only: the time is printed, never compared.
    QDeadlineTimer deadline(300000);
    while (!run.said.contains(until) && child.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        child.waitForReadyRead(1000);
        run.said += child.readAllStandardOutput();
    }
    run.millis = clock.elapsed();
    std::ifstream status("/proc/" + std::to_string(child.processId()) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            run.peakBytes = std::stoll(line.substr(6)) * 1024;
    child.closeWriteChannel();
    if (!child.waitForFinished(60000))
        child.kill();
    return run;
}

} // namespace child_peak
