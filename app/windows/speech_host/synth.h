#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <string>

// Speech synthesis with espeak-ng.
namespace speech_host {

// Runs work on a thread of its own and waits for it at most `bound`: true when
// it ended in time. Work that takes longer is left to end alone (or never);
// the program goes on and may quit with it still running. `finished`, when
// given, becomes ready when the work ends, however late.
bool runBounded(std::function<void()> work, std::chrono::milliseconds bound,
                std::shared_future<void> *finished = nullptr);

class Synthesizer {
public:
    // How long stopping waits for espeak-ng's shutdown, which has been seen
    // to block for good.
    static constexpr std::chrono::milliseconds kShutdownBound{500};

    Synthesizer() = default;
    // Stops the engine (see stop).
    ~Synthesizer();
    Synthesizer(const Synthesizer &) = delete;
    Synthesizer &operator=(const Synthesizer &) = delete;

    // Loads the voice data; false when there is none (no voice installed), or
    // when the shutdown of an engine stopped before is still running after
    // kShutdownBound.
    bool start();
    // Shuts espeak-ng down, waiting at most kShutdownBound: false when the
    // shutdown was left running (the engine is then unusable in this
    // process until it ends). Never blocks longer; does nothing when not started.
    bool stop();
    // Samples per second of the sound it makes.
    int rate() const { return _rate; }
    // Selects espeak-ng's voice for a two-letter language code; false, with
    // the default voice kept, when no installed voice speaks that language.
    bool selectVoice(const std::string &language);
    // The name of the selected voice.
    std::string voiceName() const;
    // Speaks UTF-8 text to the end. Every piece of sound goes to out, which
    // returns false to stop; false when synthesis failed or was stopped.
    using Output = std::function<bool(const std::int16_t *samples, std::size_t count)>;
    bool speak(const std::string &text, const Output &out);

private:
    int _rate = 0;
};

} // namespace speech_host
