// The fake tablet as a program of its own, for tests that need it in another
// process: in another network namespace, or sending more than the test's own
// memory should hold. It prints "ready <udp port> <http port>" once it
// listens, "live" when the live socket opens, and "done" after each command
// read from standard input:
//   huge <bytes>               one text frame that long
//   claim <width> <height>     a page whose picture claims that size
//   pictures <count> <w> <h>   that many pages in a row, each with a new picture
//   page <id>                  a page with strokes and no picture
#include "support/fake_tablet.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

void say(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Runs once the live socket has sent everything (or is gone).
void whenSent(FakeTablet &tablet, std::function<void()> then)
{
    auto *timer = new QTimer(&tablet);
    QObject::connect(timer, &QTimer::timeout, &tablet, [&tablet, timer, then] {
        if (tablet.liveOpen() && tablet.liveBacklog() > 0)
            return;
        timer->deleteLater();
        then();
    });
    timer->start(20);
}

void run(FakeTablet &tablet, const QByteArray &line)
{
    const QList<QByteArray> words = line.trimmed().split(' ');
    const QByteArray command = words.value(0);
    if (command == "huge") {
        tablet.sendHugeFrame(words.value(1).toLongLong());
    } else if (command == "claim") {
        const QByteArray png = fakeTabletPictureClaiming(words.value(1).toUInt(), words.value(2).toUInt());
        tablet.sendPage(fakeTabletPage(QStringLiteral("claimed"), 3, true), png, true);
    } else if (command == "pictures") {
        const int count = words.value(1).toInt();
        const QByteArray png = fakeTabletPicture(words.value(2).toInt(), words.value(3).toInt());
        for (int i = 0; i < count; ++i) {
            tablet.sendPage(fakeTabletPage(QStringLiteral("p%1").arg(i), 20, true), png, true);
            // Not all queued at once: the sender keeps one message's worth in memory.
            while (tablet.liveOpen() && tablet.liveBacklog() > (qint64(4) << 20))
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    } else if (command == "page") {
        tablet.sendPage(fakeTabletPage(QString::fromUtf8(words.value(1)), 40, false), std::nullopt, false);
    } else if (command == "quit") {
        QCoreApplication::quit();
        return;
    }
    whenSent(tablet, [] { say("done"); });
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    FakeTablet::Options options;
    QString name = QStringLiteral("Tablet de Ana");
    QString code = QStringLiteral("123456");
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--bind"))
            options.address = QHostAddress(args[i + 1]);
        else if (args[i] == QLatin1String("--udp-port"))
            options.udpPort = quint16(args[i + 1].toUInt());
        else if (args[i] == QLatin1String("--http-port"))
            options.httpPort = quint16(args[i + 1].toUInt());
        else if (args[i] == QLatin1String("--name"))
            name = args[i + 1];
        else if (args[i] == QLatin1String("--code"))
            code = args[i + 1];
    }
    FakeTablet tablet(options);
    if (!tablet.ok()) {
        say("failed");
        return 1;
    }
    tablet.name = name;
    tablet.code = code;
    QObject::connect(&tablet, &FakeTablet::liveOpened, [] { say("live"); });

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            QCoreApplication::quit(); // the test is gone
            return;
        }
        pending.append(buffer, qsizetype(n));
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            run(tablet, line);
        }
    });
    say("ready " + QByteArray::number(tablet.udpPort()) + ' ' + QByteArray::number(tablet.port()));
    return app.exec();
}
