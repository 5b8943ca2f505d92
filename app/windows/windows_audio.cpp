/*
 * Records and plays sound by sending command strings to an Mci, with one device alias for each
 * job. _recording and _playing hold the names the two aliases stand for and decide which commands
 * are sent. A recording runs from start to stop, which saves it under its name; a mark file
 * written at the start accompanies it. File work for the marks and for deletion is awaited.
 */
#include "windows/windows_audio.h"

#include "core/clock.h"
#include "core/errors.h"
#include "windows/platform_advice.h"
#include "core/files.h"
#include "core/worker.h"
#include "file_removal.h"

#include <QFileInfo>

#include <algorithm>

namespace {


qint64 nowMs() { return core::clock::nowMicros() / 1000; }

QString quoted(const QString &path) { return QLatin1Char('"') + path + QLatin1Char('"'); }

// A failed command or a reply that is not a number counts as 0, so a status query does not fail
// because of one bad answer.
qint64 number(const std::optional<QString> &reply)
{
    if (!reply)
        return 0;
    bool ok = false;
    const qint64 value = reply->trimmed().toLongLong(&ok);
    return ok ? value : 0;
}

// Writes the mark of a starting recording; a mark that cannot be written
// leaves the recording without its crash protection but does not stop it.
QCoro::Task<void> writeOpenMark(audio_service::OpenRecording mark)
{
    const QString target = audio_service::openMarkPath(mark.file);
    // The mark is encoded before the work is handed over, so the worker gets finished bytes and a
    // path of its own.
    QCoro::Task<bool> writing = core::onWorker([target, bytes = audio_service::encodeOpenMark(mark)] {
        try {
            core::files::writeAtomic(target, bytes);
            return true;
        } catch (const core::Error &) {
            return false;
        }
    });
    if (!co_await std::move(writing))
        qWarning("audio: the mark of a new recording could not be written");
}

QCoro::Task<void> removeOpenMark(QString name)
{
    QCoro::Task<void> removing = file_removal::removeFile(audio_service::openMarkPath(name));
    co_await std::move(removing);
}

} // namespace

AudioService &AudioService::instance()
{
    // The service is created on first use and is not destroyed at exit, so references to it hold
    // until the process ends.
    static AudioService *const service = new WindowsAudioService(Mci::system());
    return *service;
}

WindowsAudioService::WindowsAudioService(std::unique_ptr<Mci> mci) : _mci(std::move(mci)) {}

QCoro::Task<qint64> WindowsAudioService::start(QString name, RecordingOwner owner)
{
    const QString file = _file(name);
    if (_recording) {
        // The running recording is dropped unsaved, and its mark with it.
        _mci->send(QStringLiteral("close velorarec"));
        QCoro::Task<void> removing = removeOpenMark(*_recording);
        co_await std::move(removing);
    }
    // The target is given before the device opens, since a sender that writes while recording
    // needs it from the first sample.
    _mci->recordInto(file);
    // The chain stops at the first command that fails. The format's numbers must agree: 16 bits on
    // one channel are 2 bytes a frame, and 16000 frames a second make 32000 bytes.
    const bool started = _mci->send(QStringLiteral("open new type waveaudio alias velorarec")) &&
                         _mci->send(QStringLiteral("set velorarec time format ms bitspersample 16 channels 1 "
                                                   "samplespersec 16000 bytespersec 32000 alignment 2")) &&
                         _mci->send(QStringLiteral("record velorarec"));
    if (!started) {
        _mci->send(QStringLiteral("close velorarec"));
        throw FormatError(platform_advice::microphone());
    }
    _recording = name;
    _startedAt = nowMs();
    // The member may change while the mark is being written; the local copy keeps this call's own
    // start time for the caller.
    const qint64 startedAt = _startedAt;
    QCoro::Task<void> marking = writeOpenMark({name, startedAt, owner});
    co_await std::move(marking);
    co_return startedAt;
}

QCoro::Task<std::optional<qint64>> WindowsAudioService::stop()
{
    if (!_recording)
        co_return std::nullopt;
    const QString name = *_recording;
    _recording.reset();
    // Taken before the device is stopped, so the time spent on stopping and saving does not count
    // as recorded sound.
    const qint64 now = nowMs();
    _mci->send(QStringLiteral("stop velorarec"));
    const QString file = _file(name);
    const bool saved = _mci->send(QStringLiteral("save velorarec ") + quoted(file)).has_value();
    _mci->send(QStringLiteral("close velorarec"));
    const qint64 duration = now - _startedAt;
    // Three outcomes: none when nothing was recording, -1 when no usable recording came of it,
    // otherwise the length in ms. At 500 ms the result is -1, at 501 it is 501.
    if (!saved || duration <= 500 || !QFileInfo::exists(file))
        co_return -1;
    co_return duration;
}

QCoro::Task<PlaybackStatus> WindowsAudioService::status()
{
    if (!_playing)
        co_return PlaybackStatus{};
    PlaybackStatus status;
    status.position = number(_mci->send(QStringLiteral("status veloraplay position")));
    // A failed command gives an empty optional, which differs from the text, so it reads as not
    // playing.
    status.playing = _mci->send(QStringLiteral("status veloraplay mode")) == QStringLiteral("playing");
    status.duration = number(_mci->send(QStringLiteral("status veloraplay length")));
    co_return status;
}

QCoro::Task<void> WindowsAudioService::play(QString name, qint64 positionMs)
{
    // With nothing open the optional is empty and also differs from name. The same name again
    // skips the opening and only jumps to the new position.
    if (_playing != name) {
        if (_playing)
            _mci->send(QStringLiteral("close veloraplay"));
        // Cleared before the open, so that a failure does not leave the name of a device already
        // closed.
        _playing.reset();
        const QString file = _file(name);
        if (!_mci->send(QStringLiteral("open ") + quoted(file) + QStringLiteral(" type waveaudio alias veloraplay")))
            throw FormatError(QStringLiteral("No se pudo abrir la grabación."));
        _mci->send(QStringLiteral("set veloraplay time format milliseconds"));
        _playing = name;
    }
    _mci->send(QStringLiteral("play veloraplay from ") + QString::number(std::max<qint64>(positionMs, 0)));
    co_return;
}

QCoro::Task<void> WindowsAudioService::pause()
{
    if (_playing)
        _mci->send(QStringLiteral("pause veloraplay"));
    co_return;
}

QCoro::Task<void> WindowsAudioService::deleteRecording(QString name)
{
    // The player is closed first, because Windows as a rule refuses to delete a file that is held
    // open.
    if (_playing == name) {
        _mci->send(QStringLiteral("close veloraplay"));
        _playing.reset();
    }
    const QString file = _file(name, true);
    QCoro::Task<void> removing = file_removal::removeFile(file);
    co_await std::move(removing);
    QCoro::Task<void> unmarking = removeOpenMark(name);
    co_await std::move(unmarking);
}

QCoro::Task<QString> WindowsAudioService::path(QString name)
{
    co_return _file(name);
}
