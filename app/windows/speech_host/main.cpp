// velora-speech: the speech host of the Linux build. It does one job per run
// and speaks the same protocol as the system's scripts on Windows:
//
//   velora-speech speak <language>        reads UTF-8 text from standard input and speaks it
//   velora-speech available <language>    writes the tag of the recognition model ("en-US")
//   velora-speech transcribe <language> <wav file>
//                                         writes "<start ms>\t<text>" per phrase and
//                                         "#<position ms>" as it advances
//   velora-speech dictate <language>      listens once and writes what was said
//
// Exit codes: 0 done; 3 no voice at all (speak) or no recognition model for
// the language; 1 any other failure (sound device, file, engine), 2 misuse.
// While reading aloud, SIGTERM, SIGINT or SIGHUP stop the speech where it is;
// the host then quits with 1 within a second, even when espeak-ng's shutdown
// blocks.
//
// Sound goes to the ALSA device named by VELORA_SPEECH_OUTPUT and comes from
// the one named by VELORA_DICTATION_INPUT ("default" for both when unset); a
// name ending in ".wav" stands for a WAV file in place of the sound card.
#include "recognizer.h"
#include "sound.h"
#include "synth.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>

namespace {

using namespace speech_host;

constexpr int kFailed = 1;
constexpr int kMisuse = 2;
constexpr int kMissing = 3;

// Set by a signal to quit.
volatile std::sig_atomic_t quitAsked = 0;

void askQuit(int) { quitAsked = 1; }

void quitOnSignals()
{
    struct sigaction action {};
    action.sa_handler = askQuit;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &action, nullptr);
}

std::string setting(const char *name, const char *fallback)
{
    const char *value = std::getenv(name);
    return value && *value ? value : fallback;
}

int speak(const std::string &language)
{
    quitOnSignals();
    std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    Synthesizer synth;
    if (!synth.start())
        return kMissing;
    synth.selectVoice(language);
    std::unique_ptr<SoundSink> sink = openOutput(setting("VELORA_SPEECH_OUTPUT", "default"), synth.rate());
    if (!sink)
        return kFailed;
    bool ok = true;
    const bool spoken = synth.speak(text, [&](const std::int16_t *samples, std::size_t count) {
        ok = !quitAsked && sink->write(samples, count);
        return ok;
    });
    const int status = spoken && ok && sink->drain() ? 0 : kFailed;
    sink.reset();
    if (!Synthesizer::shutdown()) {
        // espeak-ng's shutdown is stuck: quit without waiting for it.
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}

std::optional<Model> modelFor(const std::string &language)
{
    return findModel(language, "/usr/share/pocketsphinx/model");
}

// Loads the model of the language into recognizer; the exit code when that is not possible.
int load(const std::string &language, Recognizer &recognizer)
{
    const std::optional<Model> model = modelFor(language);
    if (!model)
        return kMissing;
    return recognizer.load(*model) ? 0 : kFailed;
}

int available(const std::string &language)
{
    const std::optional<Model> model = modelFor(language);
    if (!model)
        return kMissing;
    std::printf("%s\n", model->tag.c_str());
    return 0;
}

int transcribe(const std::string &language, const std::string &path)
{
    Recognizer recognizer;
    if (const int status = load(language, recognizer))
        return status;
    std::unique_ptr<SoundSource> source = openRecording(path);
    if (!source)
        return kFailed;
    const bool ok = recognizer.transcribe(
        *source,
        [](std::int64_t startMs, const std::string &text) {
            std::printf("%lld\t%s\n", static_cast<long long>(startMs), text.c_str());
            std::fflush(stdout);
        },
        [](std::int64_t positionMs) {
            std::printf("#%lld\n", static_cast<long long>(positionMs));
            std::fflush(stdout);
        });
    return ok ? 0 : kFailed;
}

int dictate(const std::string &language)
{
    Recognizer recognizer;
    if (const int status = load(language, recognizer))
        return status;
    std::unique_ptr<SoundSource> source = openInput(setting("VELORA_DICTATION_INPUT", "default"));
    if (!source)
        return kFailed;
    const std::optional<std::string> text = recognizer.listen(*source, Recognizer::Limits{});
    if (!text)
        return kFailed;
    if (!text->empty())
        std::printf("%s\n", text->c_str());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string job = argc > 1 ? argv[1] : "";
    const std::string language = argc > 2 ? argv[2] : "";
    if (job == "speak" && argc == 3)
        return speak(language);
    if (job == "available" && argc == 3)
        return available(language);
    if (job == "transcribe" && argc == 4)
        return transcribe(language, argv[3]);
    if (job == "dictate" && argc == 3)
        return dictate(language);
    std::fprintf(stderr, "usage: velora-speech speak|available|dictate <language>\n"
                         "       velora-speech transcribe <language> <wav file>\n");
    return kMisuse;
}
