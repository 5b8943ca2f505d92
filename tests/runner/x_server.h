#pragma once

#include <QString>

#include <memory>

class QProcess;

// A private X server (Xvfb, black root, no reset when the last client leaves, no TCP) for tests that need a display;
// $DISPLAY points at it for this process and its children while it lives.
class XServer {
public:
    explicit XServer(const QString &screen = QStringLiteral("1920x1080x24"));
    ~XServer();
    bool ok() const { return !_display.isEmpty(); }
    const QString &display() const { return _display; }

private:
    std::unique_ptr<QProcess> _process;
    QString _display;
    QByteArray _previous;
};

// Runs a command to its end; returns its standard output ("" on failure).
QString runTool(const QString &program, const QStringList &arguments, int *exitCode = nullptr);
