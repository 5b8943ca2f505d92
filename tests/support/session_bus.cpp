/*
 * Runs two child processes for a test, a private dbus-daemon and a portal program that is pointed
 * at a bus by its address. Both constructors block until their child has printed what they wait
 * for or a wait runs out, and neither throws.
 */
#include "support/session_bus.h"
#include "build_paths.h"

#include <QProcessEnvironment>

SessionBus::SessionBus()
{
    _daemon.start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address=1"});
    // The address may arrive in pieces, so reading goes on until the newline that ends it.
    if (_daemon.waitForStarted(5000))
        while (!_address.contains('\n') && _daemon.waitForReadyRead(5000))
            _address += QString::fromUtf8(_daemon.readAllStandardOutput());
    _address = _address.trimmed();
}

SessionBus::~SessionBus()
{
    _daemon.terminate();
    _daemon.waitForFinished(5000);
}

FakePortal::FakePortal(const QString &busAddress, const QStringList &settings)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", busAddress);
    _process.setProcessEnvironment(env);
    _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _process.start(QString::fromUtf8(VELORA_FAKE_PORTAL), settings);
    if (_process.waitForStarted(5000) && _process.waitForReadyRead(5000))
        _ready = _process.readAllStandardOutput().trimmed() == "ready";
}

FakePortal::~FakePortal()
{
    // The portal gets its end of input first and five seconds to finish.
    _process.closeWriteChannel();
    if (!_process.waitForFinished(5000))
        _process.kill();
}

void FakePortal::set(const QString &setting)
{
    _process.write(setting.toUtf8() + '\n');
    _process.waitForBytesWritten(1000);
}
