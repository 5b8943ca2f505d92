#pragma once

#include "windows/windows_audio.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <memory>

// The multimedia command strings run on ALSA. Understands what the audio
// service sends, for any alias:
//   open new type waveaudio alias A          a recorder on the capture device
//   open "<path>" type waveaudio alias A     a player of a 16-bit PCM WAV file
//   set A time format ms|milliseconds [bitspersample 16] [channels N]
//         [samplespersec N] [bytespersec N] [alignment N]
//   record A | stop A | save A "<path>" | close A
//   play A [from <ms>] | pause A
//   status A position|mode|length           (ms; "playing", "paused", "stopped", "recording")
// A recorder writes its WAV file from the first sample on (the file given to
// recordInto, else a temporary one), header included, and fixes the header's
// sizes as the sound arrives; "save" completes it on disk under the given
// path, and "close" without a save deletes it. A file being recorded when the
// process ends stays, playable, where it was. Sound moves on threads of the
// layer; every command returns at once.
class AlsaMci : public Mci {
public:
    // The ALSA device used for both directions ("default" normally).
    explicit AlsaMci(QByteArray device = QByteArrayLiteral("default"));
    ~AlsaMci() override;

    std::optional<QString> send(const QString &command) override;
    void recordInto(const QString &path) override;

    class Device;

private:
    QByteArray _device;
    QString _recordInto;
    std::map<QString, std::unique_ptr<Device>> _aliases;
};
