#include "synth.h"

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace speech_host {
namespace {

struct Speaking {
    const Synthesizer::Output *out;
    bool stopped = false;
};

int onSound(short *samples, int count, espeak_EVENT *events)
{
    auto *speaking = static_cast<Speaking *>(events->user_data);
    if (!speaking || !samples || count <= 0)
        return 0;
    if (!(*speaking->out)(reinterpret_cast<const std::int16_t *>(samples), std::size_t(count))) {
        speaking->stopped = true;
        return 1;
    }
    return 0;
}

// The language codes a voice speaks: a list of (priority byte, code, NUL), ended by a 0 byte.
bool speaks(const espeak_VOICE &voice, const std::string &language)
{
    for (const char *p = voice.languages; p && *p; p += std::strlen(p + 1) + 2) {
        const std::string code(p + 1);
        if (code == language || code.rfind(language + "-", 0) == 0)
            return true;
    }
    return false;
}

// The process's engine: its sample rate once started, 0 before, -1 once shut down.
std::mutex engineLock;
int engineRate = 0;

void shutdownAtExit() { Synthesizer::shutdown(); }

} // namespace

bool runBounded(std::function<void()> work, std::chrono::milliseconds bound, std::shared_future<void> *finished)
{
    auto done = std::make_shared<std::promise<void>>();
    std::shared_future<void> ended = done->get_future().share();
    if (finished)
        *finished = ended;
    std::thread([work = std::move(work), done] {
        work();
        done->set_value();
    }).detach();
    return ended.wait_for(bound) == std::future_status::ready;
}

bool Synthesizer::shutdown()
{
    const std::lock_guard lock(engineLock);
    if (engineRate <= 0)
        return true;
    engineRate = -1;
    return runBounded([] { espeak_Terminate(); }, kShutdownBound);
}

bool Synthesizer::start()
{
    const std::lock_guard lock(engineLock);
    if (engineRate == 0) {
        // Synchronous: the sound comes back through onSound, in pieces of 100 ms.
        const int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 100, nullptr, 0);
        if (rate <= 0)
            return false;
        engineRate = rate;
        espeak_SetSynthCallback(onSound);
        std::atexit(shutdownAtExit);
    }
    if (engineRate < 0)
        return false;
    const espeak_VOICE **voices = espeak_ListVoices(nullptr);
    if (!voices || !voices[0])
        return false;
    _rate = engineRate;
    return true;
}

bool Synthesizer::selectVoice(const std::string &language)
{
    // Only a plain two- or three-letter code names a voice (never a path).
    if (language.size() < 2 || language.size() > 3 ||
        !std::all_of(language.begin(), language.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
        return false;
    // One voice per language: American English for English (the accent the
    // recognition model was made for), the language's own voice otherwise,
    // both in the clear variant "f2", which recognisers follow best.
    const std::string name = (language == "en" ? std::string("en-us") : language) + "+f2";
    if (espeak_SetVoiceByName(name.c_str()) != EE_OK) {
        espeak_VOICE wanted{};
        wanted.languages = language.c_str();
        if (espeak_SetVoiceByProperties(&wanted) != EE_OK)
            return false;
    }
    const espeak_VOICE *chosen = espeak_GetCurrentVoice();
    if (chosen && speaks(*chosen, language))
        return true;
    // Nothing speaks the language: back to the default voice.
    espeak_SetVoiceByName("en");
    return false;
}

std::string Synthesizer::voiceName() const
{
    const espeak_VOICE *voice = espeak_GetCurrentVoice();
    return voice && voice->name ? voice->name : "";
}

bool Synthesizer::speak(const std::string &text, const Output &out)
{
    Speaking speaking{&out};
    const espeak_ERROR status = espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8,
                                             nullptr, &speaking);
    return status == EE_OK && !speaking.stopped;
}

} // namespace speech_host
