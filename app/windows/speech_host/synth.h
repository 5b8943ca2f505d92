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

// espeak-ng for this process. The engine is started once and kept for the
// process's life: espeak-ng 1.51 has been seen to block for good in a second
// shutdown within one process. It is shut down once, at exit (or earlier by
// shutdown()). The engine is one per process: speak with one Synthesizer at a time.
class Synthesizer {
public:
    // How long the shutdown is waited for.
    static constexpr std::chrono::milliseconds kShutdownBound{500};

    Synthesizer() = default;
    // Leaves the engine running for the next Synthesizer.
    ~Synthesizer() = default;
    Synthesizer(const Synthesizer &) = delete;
    Synthesizer &operator=(const Synthesizer &) = delete;

    // Starts the engine the first time in the process (later calls find it
    // running); false when there is no voice data (no voice installed) or
    // the engine was shut down.
    bool start();
    // Shuts espeak-ng down for the rest of the process, waiting at most
    // kShutdownBound: false when the shutdown was left running (the process
    // should then quit without waiting for it). Does nothing the second time,
    // or when the engine never started. The first start has it run at exit.
    static bool shutdown();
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
