// Benchmark entry point: an application object on the offscreen platform.
#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include "build_paths.h"

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The fonts and other assets of this build, unless told otherwise.
    if (qEnvironmentVariableIsEmpty("VELORA_ASSET_DIR"))
        qputenv("VELORA_ASSET_DIR", VELORA_DEFAULT_ASSET_DIR);
    // Static, so the folder outlives the benchmarks' own static settings
    // (a library store keeps its lock file in it until it is destroyed).
    static QTemporaryDir home;
    if (qEnvironmentVariableIsEmpty("VELORA_HOME"))
        qputenv("VELORA_HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    if (::benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
