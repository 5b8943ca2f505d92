#include "runner/x_server.h"

#include <QProcess>

XServer::XServer(const QString &screen) : _process(std::make_unique<QProcess>()), _previous(qgetenv("DISPLAY"))
{
    // Xvfb picks a free display and writes its number once it listens. On a
    // busy machine that can take a while, and two servers starting at once
    // can reach for the same display, when one of them ends without a
    // number: it is started again.
    for (int attempt = 0; attempt < 3 && _display.isEmpty(); ++attempt) {
        _process->start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                                 QStringLiteral("0"), screen, QStringLiteral("-br"), QStringLiteral("-noreset"),
                                                 QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!_process->waitForStarted(30000))
            continue;
        QByteArray out;
        while (!out.contains('\n') && _process->state() == QProcess::Running && _process->waitForReadyRead(60000))
            out += _process->readAllStandardOutput();
        const QString number = QString::fromLatin1(out).trimmed();
        if (!out.contains('\n') || number.isEmpty()) {
            _process->kill();
            _process->waitForFinished(5000);
            continue;
        }
        _display = QStringLiteral(":") + number;
    }
    if (!_display.isEmpty())
        qputenv("DISPLAY", _display.toLatin1());
}

XServer::~XServer()
{
    if (_process->state() != QProcess::NotRunning) {
        _process->terminate();
        if (!_process->waitForFinished(5000))
            _process->kill();
        _process->waitForFinished(2000);
    }
    if (_previous.isEmpty())
        qunsetenv("DISPLAY");
    else
        qputenv("DISPLAY", _previous);
}

QString runTool(const QString &program, const QStringList &arguments, int *exitCode)
{
    QProcess p;
    p.start(program, arguments);
    const bool finished = p.waitForStarted(5000) && p.waitForFinished(20000);
    if (exitCode)
        *exitCode = finished && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return finished ? QString::fromUtf8(p.readAllStandardOutput()) : QString();
}
