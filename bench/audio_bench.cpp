// The processor time that class audio costs while it runs: a recording of
// ten seconds and a playback of ten seconds through ALSA, on the paced test
// device (a real card's driver is not counted; the test device's own work,
// reading the prepared sound, is). Reported as the share of one core.
#include "audio_service.h"
#include "support/alsa_device.h"
#include "windows/mci_alsa.h"

#include "support/await_task.h"

#include <QDir>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <time.h>

namespace {

constexpr int kSeconds = 10;

double processCpu()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double wallClock()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Lets the event loop idle, as the editor's does while audio runs.
void idle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

alsa_device::TestDevice &device()
{
    static QString dir = [] {
        const QString d = QDir::tempPath() + QStringLiteral("/velora-audio-bench");
        QDir(d).removeRecursively();
        QDir().mkpath(d);
        return d;
    }();
    static alsa_device::TestDevice device(dir, alsa_device::testSignal(16000 * (kSeconds + 5)));
    return device;
}

void report(benchmark::State &state, double cpu, double wall)
{
    state.SetIterationTime(wall);
    state.counters["cpu_percent_of_core"] = 100.0 * cpu / wall;
}

void BM_RecordingCpu(benchmark::State &state)
{
    device();
    WindowsAudioService audio(std::make_unique<AlsaMci>());
    int n = 0;
    for (auto _ : state) {
        const QString name = QStringLiteral("rec-1-%1.wav").arg(++n);
        bench_await::await(audio.start(name));
        const double cpu0 = processCpu();
        const double wall0 = wallClock();
        idle(kSeconds * 1000);
        const double cpu = processCpu() - cpu0;
        const double wall = wallClock() - wall0;
        const std::optional<qint64> ms = bench_await::await(audio.stop());
        if (!ms || *ms < kSeconds * 1000)
            state.SkipWithError("the recording failed");
        report(state, cpu, wall);
        bench_await::await(audio.deleteRecording(name));
    }
}
BENCHMARK(BM_RecordingCpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_PlaybackCpu(benchmark::State &state)
{
    device();
    WindowsAudioService audio(std::make_unique<AlsaMci>());
    const QString name = QStringLiteral("rec-2-1.wav");
    bench_await::await(audio.start(name));
    idle((kSeconds + 1) * 1000);
    bench_await::await(audio.stop());
    for (auto _ : state) {
        bench_await::await(audio.play(name, 0));
        const double cpu0 = processCpu();
        const double wall0 = wallClock();
        idle(kSeconds * 1000);
        const double cpu = processCpu() - cpu0;
        const double wall = wallClock() - wall0;
        if (!bench_await::await(audio.status()).playing)
            state.SkipWithError("playback ended early");
        bench_await::await(audio.pause());
        report(state, cpu, wall);
    }
    bench_await::await(audio.deleteRecording(name));
}
BENCHMARK(BM_PlaybackCpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
