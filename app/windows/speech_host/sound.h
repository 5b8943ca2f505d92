#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// Where the speech host's sound comes from and goes to: the sound card through
// ALSA, or a WAV file standing in for it.
namespace speech_host {

// Mono 16-bit samples at 16,000 Hz, as the recogniser takes them.
class SoundSource {
public:
    virtual ~SoundSource() = default;
    // Fills up to count samples; 0 at the end, -1 on a failure.
    virtual long read(std::int16_t *samples, std::size_t count) = 0;
};

// Mono 16-bit samples at the rate given when it was opened.
class SoundSink {
public:
    virtual ~SoundSink() = default;
    // Plays the samples, returning once the device has taken them; false on a failure.
    virtual bool write(const std::int16_t *samples, std::size_t count) = 0;
    // Waits until everything written has been played.
    virtual bool drain() = 0;
};

// The microphone: an ALSA capture device by name, or a WAV file (a name that
// ends in ".wav", read as fast as it is asked for). None when it cannot be opened.
std::unique_ptr<SoundSource> openInput(const std::string &name);

// The loudspeaker: an ALSA playback device by name, or a WAV file (a name that
// ends in ".wav") that is written at the pace a sound card would play it.
std::unique_ptr<SoundSink> openOutput(const std::string &name, int rate);

// The 16 kHz samples of a recording file; none when it is not a 16-bit PCM WAV file.
std::unique_ptr<SoundSource> openRecording(const std::string &path);

} // namespace speech_host
