// A recording process for the crash tests, run on the library of $VELORA_HOME:
//
//   audio_child NAME NOTEBOOK PAGE   records into NAME through the audio
//                                    service for that notebook and page,
//                                    prints "recording <start ms>" and waits
//                                    to be killed
#include "audio_service.h"

#include <QCoreApplication>

#include <cstdio>
#include <unistd.h>

namespace {

void say(const QByteArray &line)
{
    const QByteArray out = line + '\n';
    (void)!::write(1, out.constData(), size_t(out.size()));
}

QCoro::Task<void> record(QString name, RecordingOwner owner)
{
    try {
        QCoro::Task<qint64> starting = AudioService::instance().start(name, owner);
        const qint64 startedAt = co_await std::move(starting);
        say("recording " + QByteArray::number(startedAt));
    } catch (const std::exception &e) {
        say(QByteArray("failed ") + e.what());
        QCoreApplication::exit(1);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4)
        return 2;
    (void)record(QString::fromUtf8(argv[1]), RecordingOwner{QString::fromUtf8(argv[2]), QString::fromUtf8(argv[3])});
    return app.exec();
}
