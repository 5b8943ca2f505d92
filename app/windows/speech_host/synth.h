#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Speech synthesis with espeak-ng.
namespace speech_host {

class Synthesizer {
public:
    Synthesizer() = default;
    ~Synthesizer();
    Synthesizer(const Synthesizer &) = delete;
    Synthesizer &operator=(const Synthesizer &) = delete;

    // Loads the voice data; false when there is none (no voice installed).
    bool start();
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
