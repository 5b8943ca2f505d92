/*
 * Opens the sound inputs and outputs behind the SoundSource and SoundSink interfaces, choosing by
 * name between a WAV file and an ALSA device. The open functions return a null pointer on failure;
 * otherwise the caller owns the object, whose destructor in the ALSA case closes the device. Input
 * reaches the caller at 16 kHz: ALSA is asked for that rate, and a file at another rate is
 * resampled when opened. Output keeps the caller's rate, and both sinks hold the writer back to
 * roughly playing speed.
 */
#include "sound.h"

#include "wav.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace speech_host {
namespace {

constexpr int kRecognitionRate = 16000;

// The match is case-sensitive and needs something before the suffix: "a.wav" is a file, while
// "a.WAV" and ".wav" go to ALSA as device names.
bool isWavName(const std::string &name)
{
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".wav") == 0;
}

// Opens an ALSA device for mono 16-bit samples at a rate, with a latency of 100 ms.
snd_pcm_t *openPcm(const std::string &name, snd_pcm_stream_t stream, int rate)
{
    snd_pcm_t *pcm = nullptr;
    if (snd_pcm_open(&pcm, name.c_str(), stream, 0) < 0)
        return nullptr;
    // The 1 after the rate lets ALSA resample in software, so a card without this rate can still
    // be opened; the latency is in microseconds.
    if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, unsigned(rate), 1, 100000) <
        0) {
        // The caller sees only a null pointer, so the handle has to be closed here or it would
        // leak.
        snd_pcm_close(pcm);
        return nullptr;
    }
    return pcm;
}

class AlsaSource : public SoundSource {
public:
    explicit AlsaSource(snd_pcm_t *pcm) : _pcm(pcm) {}
    ~AlsaSource() override { snd_pcm_close(_pcm); }

    long read(std::int16_t *samples, std::size_t count) override
    {
        for (;;) {
            const snd_pcm_sframes_t n = snd_pcm_readi(_pcm, samples, count);
            // A recovered error leads to another read rather than a return of 0, which callers
            // take as the end of the sound.
            if (n >= 0)
                return long(n);
            // An overrun (the host fell behind) loses a little sound, not the dictation.
            if (snd_pcm_recover(_pcm, int(n), 1) < 0)
                return -1;
        }
    }

private:
    snd_pcm_t *_pcm;
};

class AlsaSink : public SoundSink {
public:
    explicit AlsaSink(snd_pcm_t *pcm) : _pcm(pcm) {}
    ~AlsaSink() override { snd_pcm_close(_pcm); }

    bool write(const std::int16_t *samples, std::size_t count) override
    {
        while (count > 0) {
            const snd_pcm_sframes_t n = snd_pcm_writei(_pcm, samples, count);
            if (n < 0) {
                if (snd_pcm_recover(_pcm, int(n), 1) < 0)
                    return false;
                // Neither samples nor count has moved, so the same piece is tried again after
                // recovery.
                continue;
            }
            // A write may take fewer frames than offered; with one channel a frame is one sample,
            // so the count advances the pointer directly.
            samples += n;
            count -= std::size_t(n);
        }
        return true;
    }
    bool drain() override { return snd_pcm_drain(_pcm) >= 0; }

private:
    snd_pcm_t *_pcm;
};

// A recording file at the recogniser's rate: read as it is, or converted whole
// when it was made at another rate.
class WavSource : public SoundSource {
public:
    bool open(const std::string &path)
    {
        if (!_reader.open(path))
            return false;
        if (_reader.rate() != kRecognitionRate) {
            const std::optional<Samples> all = readWav(path);
            if (!all)
                return false;
            _converted = resample(all->data, all->rate, kRecognitionRate);
            _isConverted = true;
        }
        return true;
    }

    long read(std::int16_t *samples, std::size_t count) override
    {
        if (!_isConverted)
            return _reader.read(samples, count);
        // _at never passes the size, so the subtraction cannot wrap. With 100 samples left and
        // 1600 asked for, this gives 100, then 0 as the end.
        const std::size_t n = std::min(count, _converted.size() - _at);
        std::copy_n(_converted.begin() + long(_at), n, samples);
        _at += n;
        return long(n);
    }

private:
    WavReader _reader;
    bool _isConverted = false;
    std::vector<std::int16_t> _converted;
    std::size_t _at = 0;
};

// A WAV file in place of a sound card: each write returns once the samples
// would have been played.
class PacedWavSink : public SoundSink {
public:
    bool open(const std::string &path, int rate)
    {
        _rate = rate;
        _start = std::chrono::steady_clock::now();
        return _writer.open(path, rate);
    }

    bool write(const std::int16_t *samples, std::size_t count) override
    {
        if (!_writer.append(samples, count))
            return false;
        _written += count;
        // The deadline comes from the total written since opening, so rounding and late wake-ups
        // don't add up: at 16000 Hz, 1600 samples end 100 ms after _start, 3200 at 200 ms.
        std::this_thread::sleep_until(_start + std::chrono::microseconds(_written * 1000000 / std::uint64_t(_rate)));
        return true;
    }
    // The writes have already waited out the playing time, so only closing the file remains.
    bool drain() override { return _writer.close(); }

private:
    WavWriter _writer;
    int _rate = 0;
    std::uint64_t _written = 0;
    std::chrono::steady_clock::time_point _start;
};

} // namespace

std::unique_ptr<SoundSource> openRecording(const std::string &path)
{
    auto source = std::make_unique<WavSource>();
    if (!source->open(path))
        return nullptr;
    return source;
}

std::unique_ptr<SoundSource> openInput(const std::string &name)
{
    if (isWavName(name))
        return openRecording(name);
    snd_pcm_t *pcm = openPcm(name, SND_PCM_STREAM_CAPTURE, kRecognitionRate);
    if (!pcm)
        return nullptr;
    return std::make_unique<AlsaSource>(pcm);
}

std::unique_ptr<SoundSink> openOutput(const std::string &name, int rate)
{
    if (isWavName(name)) {
        auto sink = std::make_unique<PacedWavSink>();
        if (!sink->open(name, rate))
            return nullptr;
        return sink;
    }
    snd_pcm_t *pcm = openPcm(name, SND_PCM_STREAM_PLAYBACK, rate);
    if (!pcm)
        return nullptr;
    return std::make_unique<AlsaSink>(pcm);
}

} // namespace speech_host
