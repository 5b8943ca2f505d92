#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct ps_decoder_s;

// Speech recognition with pocketsphinx, phrase by phrase.
namespace speech_host {

class SoundSource;

// The files of an installed recognition model.
struct Model {
    std::string acoustic;   // folder of the acoustic model
    std::string language;   // language model (".lm.bin")
    std::string dictionary; // pronunciation dictionary (".dict")
    std::string tag;        // language and region, such as "en-US"
};

// The first installed model whose folder under root is named after the
// two-letter language ("en" or "en-us" for "en"); none when there is none.
std::optional<Model> findModel(const std::string &language, const std::string &root);

// A stretch of speech cut out of a stream of 16 kHz samples.
struct Phrase {
    std::int64_t start = 0; // first sample, counted from the beginning of the stream
    std::vector<std::int16_t> samples;
};

// Splits a stream of 16 kHz samples into phrases at pauses, by the loudness of
// each 10 ms frame against the background's (followed as it changes). A
// phrase keeps 200 ms of sound before its first and after its last speech.
class Segmenter {
public:
    // A pause of endSilenceMs ends a phrase; a phrase that reaches maxPhraseMs
    // is cut at its quietest 10 ms in the last tenth of that length (at most
    // the last second), and the sound after the cut goes on in the next phrase.
    Segmenter(std::int64_t endSilenceMs, std::int64_t maxPhraseMs);

    using Done = std::function<void(Phrase &&)>;
    void feed(const std::int16_t *samples, std::size_t count, const Done &done);
    // The end of the stream: a phrase under way is complete.
    void finish(const Done &done);

    // Samples fed so far.
    std::int64_t position() const { return _position; }
    bool inPhrase() const { return _inPhrase; }
    // First sample of the phrase under way.
    std::int64_t phraseStart() const { return _phrase.start; }
    // Whether any phrase has begun.
    bool heardSpeech() const { return _heard; }

private:
    void frame(const std::int16_t *samples, const Done &done);
    void complete(const Done &done);

    std::int64_t _endFrames, _maxFrames;
    std::vector<std::int16_t> _pending;      // samples of a frame not complete yet
    std::vector<std::int16_t> _history;      // the last frames before a phrase
    std::vector<double> _levels;             // loudness of each of those frames, or of the phrase's
    std::vector<bool> _recent;               // speech or not, for the last frames
    std::size_t _recentAt = 0;
    Phrase _phrase;
    bool _inPhrase = false;
    bool _heard = false;
    std::int64_t _silentFrames = 0;
    std::int64_t _position = 0;
    double _floor = -1; // loudness of the background, in dB; below 0 before the first frame
};

class Recognizer {
public:
    Recognizer() = default;
    ~Recognizer();
    Recognizer(const Recognizer &) = delete;
    Recognizer &operator=(const Recognizer &) = delete;

    bool load(const Model &model);

    // The words of one phrase, as the language model spells them.
    std::string decode(const std::vector<std::int16_t> &samples);

    // A transcript's line ends at a pause of this length...
    static constexpr std::int64_t kLinePauseMs = 250;
    // ...or after this much speech.
    static constexpr std::int64_t kLineMaxMs = 15000;

    // Recognises the whole source phrase by phrase, one line of the
    // transcript each (phrases that follow each other closely are decoded
    // together, each word then going to the line it was said in). Each line
    // goes to onPhrase with its start in ms;
    // onProgress gets the position up to which everything is recognised,
    // about once a second of sound. False when the source failed.
    using OnPhrase = std::function<void(std::int64_t startMs, const std::string &text)>;
    using OnProgress = std::function<void(std::int64_t positionMs)>;
    bool transcribe(SoundSource &source, const OnPhrase &onPhrase, const OnProgress &onProgress);

    // Listens for one phrase: at most initialMs of silence before it, ended by
    // endMs of silence, at most totalMs in all. "" when nothing was recognised;
    // none when the source failed.
    struct Limits {
        std::int64_t initialMs = 8000;
        std::int64_t endMs = 1500;
        std::int64_t totalMs = 60000;
    };
    std::optional<std::string> listen(SoundSource &source, const Limits &limits);

private:
    // The words of a stretch of sound, each with its first sample counted
    // from the stretch's beginning; the recogniser's fillers left out.
    struct TimedWord {
        std::int64_t start = 0;
        std::string text;
    };
    std::vector<TimedWord> timedWords(const std::vector<std::int16_t> &samples);

    ps_decoder_s *_decoder = nullptr;
};

} // namespace speech_host
