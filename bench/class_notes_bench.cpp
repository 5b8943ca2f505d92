// The reference text of a page against a class recording: a transcript of two
// hours (a line every 4 s) and a page of 1,000 strokes written during the
// second half hour, with 30 points each.
#include "screens/study/class_notes.h"

#include "core/date_time.h"
#include "models.h"

#include <benchmark/benchmark.h>

namespace {

void BM_ReferenceTextTwoHoursAgainstAThousandStrokes(benchmark::State &state)
{
    AudioRecording recording;
    recording.startedAt = core::DateTime::fromLocal(QDate(2026, 3, 2), QTime(9, 0));
    recording.durationMs = 2 * 3'600'000;
    for (qint64 t = 0; t < recording.durationMs; t += 4'000)
        recording.transcript.push_back({t, QStringLiteral("Una frase dicha en clase sobre el tema de hoy, número %1.").arg(t)});
    NotePage page;
    const qint64 start = recording.startedAt.millis() + 1'800'000;
    for (int s = 0; s < 1000; ++s) {
        auto stroke = std::make_shared<InkStroke>();
        for (int p = 0; p < 30; ++p) {
            stroke->points.push_back(QPointF(p, s));
            stroke->times.push_back(start + s * 1'800 + p * 20);
        }
        page.strokes.push_back(stroke);
    }
    qsizetype units = 0;
    for (auto _ : state) {
        const QString reference = class_notes::referenceText(page, recording);
        units = reference.size();
        benchmark::DoNotOptimize(reference.constData());
    }
    state.counters["lines"] = double(recording.transcript.size());
    state.counters["units"] = double(units);
}
BENCHMARK(BM_ReferenceTextTwoHoursAgainstAThousandStrokes)->Unit(benchmark::kMillisecond);

} // namespace
