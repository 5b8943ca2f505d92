#include "runner/x_server.h"

#include <QProcess>

XServer::XServer(const QString &screen) : _process(std::make_unique<QProcess>()), _previous(qgetenv("DISPLAY"))
{
    _process->start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                             QStringLiteral("0"), screen, QStringLiteral("-br"), QStringLiteral("-noreset"), QStringLiteral("-nolisten"),
                                             QStringLiteral("tcp")});
    if (!_process->waitForStarted(5000))
        return;
    QByteArray out;
    while (!out.contains('\n') && _process->waitForReadyRead(10000))
        out += _process->readAllStandardOutput();
    const QString number = QString::fromLatin1(out).trimmed();
    if (number.isEmpty())
        return;
    _display = QStringLiteral(":") + number;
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
