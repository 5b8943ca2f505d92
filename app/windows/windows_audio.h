#pragma once

#include "audio_service.h"

#include <QString>

#include <memory>
#include <optional>

// The sender of multimedia command strings ("open new type waveaudio alias
// velorarec", "play veloraplay from 0", ...). On Windows the system's command
// interface runs them; elsewhere an ALSA layer that understands the same
// strings does.
class Mci {
public:
    virtual ~Mci() = default;
    // The device's reply text, or none when the command failed.
    virtual std::optional<QString> send(const QString &command) = 0;
    // Where the sound of the next recording is written while it runs. The
    // system's device keeps it to itself until it is saved; the ALSA layer
    // writes this file from the first sample on, so that a crash leaves it
    // playable.
    virtual void recordInto(const QString &path) { (void)path; }

    // The platform's sender.
    static std::unique_ptr<Mci> system();
};

// The audio service on multimedia commands: one "waveaudio" device records
// (alias velorarec), a second one plays a saved file (alias veloraplay).
class WindowsAudioService : public AudioService {
public:
    explicit WindowsAudioService(std::unique_ptr<Mci> mci);

    QCoro::Task<qint64> start(QString name, RecordingOwner owner = {}) override;
    QCoro::Task<std::optional<qint64>> stop() override;
    QCoro::Task<PlaybackStatus> status() override;
    QCoro::Task<void> play(QString name, qint64 positionMs) override;
    QCoro::Task<void> pause() override;
    QCoro::Task<void> deleteRecording(QString name) override;
    QCoro::Task<QString> path(QString name) override;

private:
    std::unique_ptr<Mci> _mci;
    std::optional<QString> _recording; // the recording in progress
    std::optional<QString> _playing;   // the file open for playback
    qint64 _startedAt = 0;             // ms since the epoch
};
