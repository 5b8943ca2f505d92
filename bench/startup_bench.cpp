// Start-up on the semester library (300 pages): the time from starting the
// program to the home view's first frame. Each run is a new process that
// does what the program does (the main window loads data/app.so and calls its
// entry point) and reports when the home view has painted its first frame on
// screen. The screen is QT_QPA_PLATFORM's (offscreen when unset); on an X
// server: xvfb-run -a -s "-screen 0 1600x1000x24" env QT_QPA_PLATFORM=xcb
// taskset -c 5 ./bench/startup_bench
#include "storage.h"
#include "support/semester_library.h"

#include "engine_window.h"
#include "build_paths.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

namespace {

qint64 nowMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

QCoro::Task<void> saveInto(std::shared_ptr<FileLibraryStore> store, Library *library, QEventLoop *loop, bool *done)
{
    (void)co_await store->load();
    // Saved twice, as any library that has been used: both slots hold a manifest.
    co_await store->save(*library);
    co_await store->save(*library);
    *done = true;
    loop->quit();
}

// Writes the semester library, setup done, into home's library folder.
void writeSemester(const QString &home)
{
    Library library = semester::makeLibrary();
    library.setupDone = true;
    auto store = FileLibraryStore::at(home + QStringLiteral("/library"));
    QEventLoop loop;
    bool done = false;
    (void)saveInto(store, &library, &loop, &done);
    if (!done)
        loop.exec();
}

// Reports the first paint of the home view on screen once that frame is
// done: a paint of the view while it is drawn off screen (the window draws
// its first frame so before it shows) does not count.
class FirstHomeFrame : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!_seen && event->type() == QEvent::Paint && watched->objectName() == QLatin1String("home") &&
            onScreen(watched)) {
            _seen = true;
            QTimer::singleShot(0, [] {
                std::printf("home %lld\n", static_cast<long long>(nowMicros()));
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return false;
    }

private:
    static bool onScreen(QObject *watched)
    {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!widget || !widget->isVisible())
            return false;
        const QWindow *window = widget->window()->windowHandle();
        return window && window->isExposed();
    }

    bool _seen = false;
};

// One start of the program, in this process.
int runChild(int argc, char **argv)
{
    QApplication app(argc, argv);
    FirstHomeFrame watcher;
    app.installEventFilter(&watcher);
    runner::EngineProject project;
    project.applicationLibrary = QString::fromUtf8(VELORA_APP_SO);
    runner::EngineWindow window(std::move(project));
    if (!window.Create(QStringLiteral("Velora"), QPoint(10, 10), QSize(1280, 720))) {
        std::fprintf(stderr, "%s\n", qPrintable(window.failure()));
        return 1;
    }
    QTimer::singleShot(60000, [] { QCoreApplication::exit(2); });
    return QApplication::exec();
}

void BM_StartToHomeFirstFrame(benchmark::State &state)
{
    QTemporaryDir home;
    writeSemester(home.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELORA_HOME"), home.path());
    env.insert(QStringLiteral("VELORA_ASSET_DIR"), QString::fromUtf8(VELORA_ASSET_DIR));
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (auto _ : state) {
        QProcess child;
        child.setProcessEnvironment(env);
        const qint64 started = nowMicros();
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child")});
        if (!child.waitForFinished(90000) || child.exitCode() != 0) {
            state.SkipWithError(child.readAllStandardError().constData());
            return;
        }
        const QByteArray out = child.readAllStandardOutput();
        const qsizetype at = out.indexOf("home ");
        if (at < 0) {
            state.SkipWithError("the home view was not shown");
            return;
        }
        const qint64 shown = out.mid(at + 5).trimmed().split('\n').first().toLongLong();
        state.SetIterationTime(double(shown - started) / 1e6);
    }
    state.counters["pages"] = 300;
}
BENCHMARK(BM_StartToHomeFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (QByteArray(argv[i]) == "--child")
            return runChild(1, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    if (::benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
