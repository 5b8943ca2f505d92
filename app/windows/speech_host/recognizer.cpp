#include "recognizer.h"

#include "sound.h"

#include <pocketsphinx.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <vector>

namespace speech_host {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kRate = 16000;
constexpr std::size_t kFrame = 160;        // 10 ms
constexpr std::size_t kPadFrames = 20;     // sound kept before and after the speech of a phrase
constexpr std::size_t kTriggerWindow = 10; // frames looked at to tell that speech began...
constexpr std::size_t kTriggerSpeech = 8;  // ...and how many of them must be speech
constexpr double kAboveFloorDb = 10;       // speech is this much louder than the background
constexpr double kQuietestSpeechDb = 25;   // and never quieter than this
constexpr double kFloorRiseDb = 0.01;      // per frame: the background may get louder by 1 dB a second
constexpr std::size_t kChunk = 1600;       // samples read at a time
constexpr std::int64_t kCutSearchFrames = 100; // a long phrase's cut is looked for in its last second at most

std::int64_t toMs(std::int64_t samples) { return samples * 1000 / kRate; }

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

double loudness(const std::int16_t *samples)
{
    double sum = 0;
    for (std::size_t i = 0; i < kFrame; ++i)
        sum += double(samples[i]) * samples[i];
    return 10 * std::log10(sum / kFrame + 1);
}

} // namespace

std::optional<Model> findModel(const std::string &language, const std::string &root)
{
    std::error_code error;
    std::vector<fs::path> folders;
    for (const fs::directory_entry &entry : fs::directory_iterator(root, error))
        if (entry.is_directory(error))
            folders.push_back(entry.path());
    std::sort(folders.begin(), folders.end());

    const std::string wanted = lower(language);
    for (const fs::path &folder : folders) {
        const std::string name = lower(folder.filename().string());
        if (wanted.empty() || (name != wanted && name.rfind(wanted + "-", 0) != 0))
            continue;
        Model model;
        for (const fs::directory_entry &entry : fs::directory_iterator(folder, error)) {
            const std::string file = entry.path().filename().string();
            if (entry.is_directory(error) && fs::exists(entry.path() / "mdef", error))
                model.acoustic = entry.path().string();
            else if (file.size() > 7 && file.compare(file.size() - 7, 7, ".lm.bin") == 0 &&
                     file.find("-phone") == std::string::npos)
                model.language = entry.path().string();
            else if (file.size() > 5 && file.compare(file.size() - 5, 5, ".dict") == 0)
                model.dictionary = entry.path().string();
        }
        if (model.acoustic.empty() || model.language.empty() || model.dictionary.empty())
            continue;
        model.tag = wanted;
        if (name.size() > wanted.size() + 1) {
            std::string region = name.substr(wanted.size() + 1);
            std::transform(region.begin(), region.end(), region.begin(),
                           [](unsigned char c) { return char(std::toupper(c)); });
            model.tag += "-" + region;
        }
        return model;
    }
    return std::nullopt;
}

Segmenter::Segmenter(std::int64_t endSilenceMs, std::int64_t maxPhraseMs)
    : _endFrames(std::max<std::int64_t>(1, endSilenceMs / 10)), _maxFrames(std::max<std::int64_t>(1, maxPhraseMs / 10)),
      _recent(kTriggerWindow, false)
{
}

void Segmenter::feed(const std::int16_t *samples, std::size_t count, const Done &done)
{
    while (count > 0) {
        if (_pending.empty() && count >= kFrame) {
            frame(samples, done);
            samples += kFrame;
            count -= kFrame;
            continue;
        }
        const std::size_t take = std::min(count, kFrame - _pending.size());
        _pending.insert(_pending.end(), samples, samples + take);
        samples += take;
        count -= take;
        if (_pending.size() == kFrame) {
            frame(_pending.data(), done);
            _pending.clear();
        }
    }
}

void Segmenter::frame(const std::int16_t *samples, const Done &done)
{
    const double level = loudness(samples);
    _floor = _floor < 0 ? level : std::min(level, _floor + kFloorRiseDb);
    const bool speech = level > _floor + kAboveFloorDb && level > kQuietestSpeechDb;
    _recent[_recentAt] = speech;
    _recentAt = (_recentAt + 1) % kTriggerWindow;
    _position += std::int64_t(kFrame);

    if (!_inPhrase) {
        _history.insert(_history.end(), samples, samples + kFrame);
        _levels.push_back(level);
        const std::size_t keep = kPadFrames + kTriggerWindow;
        if (_levels.size() > keep) {
            _history.erase(_history.begin(), _history.end() - long(keep * kFrame));
            _levels.erase(_levels.begin(), _levels.end() - long(keep));
        }
        if (std::size_t(std::count(_recent.begin(), _recent.end(), true)) < kTriggerSpeech)
            return;
        _inPhrase = _heard = true;
        _silentFrames = 0;
        _phrase.samples = std::move(_history);
        _history.clear();
        _phrase.start = _position - std::int64_t(_phrase.samples.size());
        return;
    }

    _phrase.samples.insert(_phrase.samples.end(), samples, samples + kFrame);
    _levels.push_back(level);
    _silentFrames = speech ? 0 : _silentFrames + 1;
    if (_silentFrames >= _endFrames) {
        // Keep a little of the pause; the rest is no part of the phrase.
        const std::size_t drop = std::size_t(std::max<std::int64_t>(0, _silentFrames - std::int64_t(kPadFrames)));
        _phrase.samples.resize(_phrase.samples.size() - drop * kFrame);
        complete(done);
        std::fill(_recent.begin(), _recent.end(), false);
    } else if (std::int64_t(_levels.size()) >= _maxFrames) {
        // Cut where the speech is quietest near the end (between two words,
        // as a rule, rather than inside one); the speech goes on, and so
        // does the next phrase, from the cut.
        const std::int64_t search = std::min(kCutSearchFrames, std::max<std::int64_t>(1, _maxFrames / 10));
        const auto from = _levels.end() - long(search);
        const std::size_t cut = std::size_t(std::min_element(from, _levels.end()) - _levels.begin()) + 1;
        std::vector<std::int16_t> rest(_phrase.samples.begin() + long(cut * kFrame), _phrase.samples.end());
        std::vector<double> restLevels(_levels.begin() + long(cut), _levels.end());
        const std::int64_t restStart = _phrase.start + std::int64_t(cut * kFrame);
        _phrase.samples.resize(cut * kFrame);
        complete(done);
        _inPhrase = true;
        _phrase.start = restStart;
        _phrase.samples = std::move(rest);
        _levels = std::move(restLevels);
    }
}

void Segmenter::complete(const Done &done)
{
    Phrase phrase = std::move(_phrase);
    _phrase = Phrase{};
    _levels.clear();
    _inPhrase = false;
    _silentFrames = 0;
    done(std::move(phrase));
}

void Segmenter::finish(const Done &done)
{
    if (!_pending.empty() && _inPhrase)
        _phrase.samples.insert(_phrase.samples.end(), _pending.begin(), _pending.end());
    _position += std::int64_t(_pending.size());
    _pending.clear();
    if (_inPhrase)
        complete(done);
}

Recognizer::~Recognizer()
{
    if (_decoder)
        ps_free(_decoder);
}

bool Recognizer::load(const Model &model)
{
    cmd_ln_t *config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", model.acoustic.c_str(), "-lm",
                                   model.language.c_str(), "-dict", model.dictionary.c_str(), "-samprate", "16000",
                                   // A little noise keeps stretches of digital silence from
                                   // disturbing the features; a fixed seed keeps results repeatable.
                                   "-dither", "yes", "-seed", "1",
                                   // The second, flat pass costs a third of the time and
                                   // gains nothing measurable on phrases this short.
                                   "-fwdflat", "no", "-logfn", "/dev/null", nullptr);
    if (!config)
        return false;
    _decoder = ps_init(config);
    cmd_ln_free_r(config);
    return _decoder != nullptr;
}

std::string Recognizer::decode(const std::vector<std::int16_t> &samples)
{
    // The whole phrase at once: its cepstral mean is taken over all of it,
    // which recognises far better than a running estimate.
    if (ps_start_utt(_decoder) < 0)
        return "";
    ps_process_raw(_decoder, samples.data(), samples.size(), FALSE, TRUE);
    ps_end_utt(_decoder);
    const char *hyp = ps_get_hyp(_decoder, nullptr);
    return hyp ? hyp : "";
}

std::vector<Recognizer::TimedWord> Recognizer::timedWords(const std::vector<std::int16_t> &samples)
{
    std::vector<TimedWord> words;
    if (ps_start_utt(_decoder) < 0)
        return words;
    ps_process_raw(_decoder, samples.data(), samples.size(), FALSE, TRUE);
    ps_end_utt(_decoder);
    for (ps_seg_t *seg = ps_seg_iter(_decoder); seg; seg = ps_seg_next(seg)) {
        std::string word = ps_seg_word(seg);
        // Silences, breaths and noises ("<sil>", "[NOISE]", "++UH++") are no words.
        if (word.empty() || word[0] == '<' || word[0] == '[' || word[0] == '+')
            continue;
        // A second pronunciation of a word is spelled "word(2)".
        if (const std::size_t paren = word.find('('); paren != std::string::npos && paren > 0)
            word.resize(paren);
        int first = 0, last = 0;
        ps_seg_frames(seg, &first, &last);
        words.push_back({std::int64_t(first) * std::int64_t(kFrame), std::move(word)});
    }
    return words;
}

bool Recognizer::transcribe(SoundSource &source, const OnPhrase &onPhrase, const OnProgress &onProgress)
{
    // Lines whose pause is short are decoded as one stretch, so that the
    // recogniser has the context of all of it (its cepstral mean over the
    // stretch, the language model across the pause), which a line alone lacks.
    constexpr std::int64_t kStretchGap = kRate / 10;  // sound between two lines' kept sound
    constexpr std::int64_t kStretchMax = 30 * kRate;

    Segmenter segmenter(kLinePauseMs, kLineMaxMs);
    std::vector<std::int16_t> audio; // the stream from sample audioFrom on
    std::int64_t audioFrom = 0;
    struct Span {
        std::int64_t start, end;
    };
    std::vector<Span> stretch;

    const auto decodeStretch = [&] {
        if (stretch.empty())
            return;
        const std::int64_t from = stretch.front().start, to = stretch.back().end;
        const std::vector<std::int16_t> samples(audio.begin() + long(from - audioFrom), audio.begin() + long(to - audioFrom));
        std::vector<std::string> texts(stretch.size());
        for (TimedWord &word : timedWords(samples)) {
            const std::int64_t at = from + word.start;
            std::size_t line = 0;
            while (line + 1 < stretch.size() && stretch[line + 1].start <= at)
                ++line;
            texts[line] += (texts[line].empty() ? "" : " ") + word.text;
        }
        for (std::size_t i = 0; i < stretch.size(); ++i)
            if (!texts[i].empty())
                onPhrase(toMs(stretch[i].start), texts[i]);
        audio.erase(audio.begin(), audio.begin() + long(to - audioFrom));
        audioFrom = to;
        stretch.clear();
    };
    const Segmenter::Done done = [&](Phrase &&phrase) {
        const Span span{phrase.start, phrase.start + std::int64_t(phrase.samples.size())};
        if (!stretch.empty() && (span.start - stretch.back().end > kStretchGap || span.end - stretch.front().start > kStretchMax))
            decodeStretch();
        stretch.push_back(span);
    };

    std::int64_t reported = 0;
    std::vector<std::int16_t> buffer(kChunk);
    for (;;) {
        const long n = source.read(buffer.data(), kChunk);
        if (n < 0)
            return false;
        if (n == 0)
            break;
        audio.insert(audio.end(), buffer.begin(), buffer.begin() + n);
        segmenter.feed(buffer.data(), std::size_t(n), done);
        // A stretch waiting for its next line ends once the pause is too long for that.
        if (!stretch.empty() && !segmenter.inPhrase() && segmenter.position() - stretch.back().end > kStretchGap + kRate)
            decodeStretch();
        // Sound no phrase can still reach back to is let go.
        if (stretch.empty() && !segmenter.inPhrase()) {
            const std::int64_t keep = segmenter.position() - std::int64_t(kRate);
            if (keep > audioFrom) {
                audio.erase(audio.begin(), audio.begin() + long(keep - audioFrom));
                audioFrom = keep;
            }
        }
        // Everything before the stretch or phrase under way is recognised.
        std::int64_t through = segmenter.inPhrase() ? segmenter.phraseStart() : segmenter.position();
        if (!stretch.empty())
            through = std::min(through, stretch.front().start);
        if (through - reported >= kRate) {
            onProgress(toMs(through));
            reported = through;
        }
    }
    segmenter.finish(done);
    decodeStretch();
    onProgress(toMs(segmenter.position()));
    return true;
}

std::optional<std::string> Recognizer::listen(SoundSource &source, const Limits &limits)
{
    Segmenter segmenter(limits.endMs, limits.totalMs);
    std::optional<Phrase> heard;
    const Segmenter::Done done = [&](Phrase &&phrase) {
        if (!heard)
            heard = std::move(phrase);
    };
    std::vector<std::int16_t> buffer(kChunk);
    while (!heard) {
        const std::int64_t now = toMs(segmenter.position());
        if (now >= limits.totalMs || (!segmenter.heardSpeech() && now >= limits.initialMs))
            break;
        const long n = source.read(buffer.data(), kChunk);
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        segmenter.feed(buffer.data(), std::size_t(n), done);
    }
    if (!heard)
        segmenter.finish(done);
    return heard ? decode(heard->samples) : std::string();
}

} // namespace speech_host
