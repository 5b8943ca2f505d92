#pragma once

#include "windows/wav_file.h"

#include <QByteArray>
#include <QString>

#include <optional>

// A sound card for tests on machines without one: ALSA's default device, for
// this process and the children it starts, captures a prepared sound at the
// pace of a real card and plays into a file. Built on ALSA's "file" plugin
// over a paced device of our own (support/alsa_clock_pcm.cpp), chosen through
// ALSA_CONFIG_PATH, which the object sets for its lifetime.
namespace alsa_device {

// `samples` 16-bit samples (mono, little-endian) that are never silent and
// never repeat within a few seconds, so that a lost or doubled block shows.
QByteArray testSignal(int samples);

// A whole file's bytes ("" when it cannot be read), and the layout of the
// WAV file they hold.
QByteArray fileBytes(const QString &path);
std::optional<wav_file::Layout> wavLayout(const QByteArray &file);
// Writes raw samples as a WAV file in the recordings' format; false when the
// file cannot be written.
bool writeWav(const QString &path, const QByteArray &samples);

class TestDevice {
public:
    // Capture plays back `input` (raw samples) from its start; playback goes to
    // output(). Files live in `dir`.
    TestDevice(const QString &dir, const QByteArray &input);
    ~TestDevice();
    TestDevice(const TestDevice &) = delete;
    TestDevice &operator=(const TestDevice &) = delete;

    // What has been played so far (raw samples).
    QByteArray played() const;
    const QString &configPath() const { return _config; }

private:
    QString _config;
    QString _output;
    QByteArray _previous;
    bool _hadPrevious;
};

} // namespace alsa_device
