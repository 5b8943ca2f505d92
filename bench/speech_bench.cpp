// Transcription speed: a minute of an English class, spoken by espeak-ng into
// a recording, transcribed by the speech host through the transcription
// service. "realtime" is seconds of sound per second of transcription,
// "wer_percent" the word error rate of what came back.
#include "audio_service.h"
#include "support/await_task.h"
#include "support/spoken_wav.h"
#include "windows/speech_engine.h"
#include "windows/windows_transcription.h"

#include <benchmark/benchmark.h>

namespace {

const QStringList kClass = {
    QStringLiteral("Good morning everyone, today we continue with the history of the industrial revolution."),
    QStringLiteral("The first factories appeared in England at the end of the eighteenth century."),
    QStringLiteral("Steam engines changed how goods were made and how people travelled between cities."),
    QStringLiteral("Workers moved from the country to the towns, and the towns grew very quickly."),
    QStringLiteral("Please write down the three main causes that we discussed in the last lesson."),
    QStringLiteral("For the exam you should know the dates, the places and the people of each change."),
};

void BM_TranscribeClassRecording(benchmark::State &state)
{
    const QString name = QStringLiteral("rec-1-1.wav");
    QStringList sentences;
    while (sentences.size() < 4 * kClass.size())
        sentences += kClass;
    const spoken_wav::Spoken spoken =
        spoken_wav::write(AudioService::recordingsDir() + u'/' + name, sentences, "en", 800);
    WindowsTranscriptionService service(SpeechEngine::platform());
    std::size_t lines = 0;
    QStringList heard;
    for (auto _ : state) {
        const std::vector<TranscriptLine> result =
            bench_await::await(service.transcribe(name, QStringLiteral("en-US"), {}));
        lines = result.size();
        heard.clear();
        for (const TranscriptLine &line : result)
            heard << line.text;
    }
    const double audioSeconds = double(spoken.durationMs) / 1000;
    state.counters["audio_s"] = audioSeconds;
    state.counters["lines"] = double(lines);
    // Words recognised wrongly, left out or added, per hundred words spoken.
    state.counters["wer_percent"] = 100 * spoken_wav::wordErrorRate(sentences.join(u' '), heard.join(u' '));
    // Seconds of sound transcribed per second of wall time.
    state.counters["realtime"] =
        benchmark::Counter(audioSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TranscribeClassRecording)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(2);

} // namespace
