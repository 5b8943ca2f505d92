// Start-up on the semester library (300 pages): the time from starting the
// program to the home view's first frame; and on the semester library with a
// term of study records (300 and 3,000 pages, made against velora-server on
// loopback): to the home view's first frame and to the end of the load, with
// the bytes the program read against those of the page files. Each run is a
// new process that does what the program does (the main window loads
// data/app.so and calls its entry point) and reports when the home view has
// painted its first frame on screen (and when its pages are all in). The
// screen is QT_QPA_PLATFORM's (offscreen when unset); on an X server:
// xvfb-run -a -s "-screen 0 1600x1000x24" env QT_QPA_PLATFORM=xcb
// taskset -c 5 ./bench/startup_bench
#include "storage.h"
#include "support/process_io.h"
#include "support/semester_library.h"
#include "support/semester_study.h"
#include "support/study_server.h"

#include "engine_window.h"
#include "build_paths.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <optional>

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

// Writes a library, setup done, into home's library folder.
void writeLibrary(const QString &home, Library library)
{
    library.setupDone = true;
    auto store = FileLibraryStore::at(home + QStringLiteral("/library"));
    QEventLoop loop;
    bool done = false;
    (void)saveInto(store, &library, &loop, &done);
    if (!done)
        loop.exec();
}

// Reports when the root view's library has every page read whole: at once
// when the home view was shown from the whole library, else once its pages
// are in. With the bytes the process read until then.
void reportLoaded()
{
    QObject *root = nullptr;
    for (QWidget *w : QApplication::allWidgets())
        if (qstrcmp(w->metaObject()->className(), "TessaroApp") == 0)
            root = w;
    if (root && root->property("pagesPending").toBool()) {
        QTimer::singleShot(2, [] { reportLoaded(); });
        return;
    }
    std::printf("loaded %lld %lld\n", static_cast<long long>(nowMicros()), static_cast<long long>(processIoBytes("rchar")));
    std::fflush(stdout);
    QCoreApplication::exit(0);
}

// Reports the first paint of the home view on screen once that frame is
// done: a paint of the view while it is drawn off screen (the window draws
// its first frame so before it shows) does not count. With untilLoaded the
// program goes on until its pages are in.
class FirstHomeFrame : public QObject {
public:
    explicit FirstHomeFrame(bool untilLoaded) : _untilLoaded(untilLoaded) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!_seen && event->type() == QEvent::Paint && watched->objectName() == QLatin1String("home") &&
            onScreen(watched)) {
            _seen = true;
            QTimer::singleShot(0, [untilLoaded = _untilLoaded] {
                std::printf("home %lld\n", static_cast<long long>(nowMicros()));
                std::fflush(stdout);
                if (untilLoaded)
                    reportLoaded();
                else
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
    bool _untilLoaded;
};

// One start of the program, in this process.
int runChild(int argc, char **argv, bool untilLoaded)
{
    QApplication app(argc, argv);
    FirstHomeFrame watcher(untilLoaded);
    app.installEventFilter(&watcher);
    runner::EngineProject project;
    project.applicationLibrary = QString::fromUtf8(VELORA_APP_SO);
    runner::EngineWindow window(std::move(project));
    if (!window.Create(QStringLiteral("Velora"), QPoint(10, 10), QSize(1280, 720))) {
        std::fprintf(stderr, "%s\n", qPrintable(window.failure()));
        return 1;
    }
    QTimer::singleShot(170000, [] { QCoreApplication::exit(2); });
    return QApplication::exec();
}

// The program's environment on the library under home.
QProcessEnvironment programEnvironment(const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELORA_HOME"), home);
    env.insert(QStringLiteral("VELORA_ASSET_DIR"), QString::fromUtf8(VELORA_ASSET_DIR));
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

// One start of the program in a new process of this one with the given flag;
// started is when it began. What it printed, or none (the benchmark skipped
// with the reason) when it failed or did not show the home view.
std::optional<QByteArray> startProgram(benchmark::State &state, const QProcessEnvironment &env, const QString &flag,
                                       qint64 *started)
{
    QProcess child;
    child.setProcessEnvironment(env);
    *started = nowMicros();
    child.start(QCoreApplication::applicationFilePath(), {flag});
    if (!child.waitForFinished(180000) || child.exitCode() != 0) {
        state.SkipWithError(child.readAllStandardError().constData());
        return std::nullopt;
    }
    QByteArray out = child.readAllStandardOutput();
    if (!out.contains("home ") || (flag.endsWith(QLatin1String("until-loaded")) && !out.contains("loaded "))) {
        state.SkipWithError("the home view was not shown, or its pages did not come in");
        return std::nullopt;
    }
    return out;
}

// The index-th number on the line of out that starts with label.
qint64 figure(const QByteArray &out, const char *label, int index = 0)
{
    const qsizetype at = out.indexOf(label);
    return out.mid(at + qsizetype(qstrlen(label))).split('\n').first().trimmed().split(' ').value(index).toLongLong();
}

void BM_StartToHomeFirstFrame(benchmark::State &state)
{
    QTemporaryDir home;
    writeLibrary(home.path(), semester::makeLibrary());
    const QProcessEnvironment env = programEnvironment(home.path());
    for (auto _ : state) {
        qint64 started = 0;
        const std::optional<QByteArray> out = startProgram(state, env, QStringLiteral("--child"), &started);
        if (!out)
            return;
        state.SetIterationTime(double(figure(*out, "home ") - started) / 1e6);
    }
    state.counters["pages"] = 300;
}
BENCHMARK(BM_StartToHomeFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7)
    ->ReportAggregatesOnly(true);

// The term of study records over the semester library, once for the program.
const Library &term()
{
    static const Library made = [] {
        StudyServer server;
        return semester::termLibrary(server);
    }();
    return made;
}

qint64 bytesUnder(const QString &folder)
{
    qint64 bytes = 0;
    for (const QFileInfo &file : QDir(folder).entryInfoList(QDir::Files))
        bytes += file.size();
    return bytes;
}

// The start of the term library of range(0) pages: to the home view's first
// frame (home_ms) and to the end of the load (the time reported), with the
// bytes the program read per byte of its page files (each page file read
// once gives a little over 1: the manifests, the study files, the program's
// own files are read too).
void BM_StartOfTheTermLibrary(benchmark::State &state)
{
    const int pages = int(state.range(0));
    QTemporaryDir home;
    writeLibrary(home.path(), semester::scaled(term(), pages / 300));
    const double pageBytes = double(bytesUnder(home.path() + QStringLiteral("/library/pages")));
    const QProcessEnvironment env = programEnvironment(home.path());
    double homeMs = 0, readPerPageByte = 0;
    for (auto _ : state) {
        qint64 started = 0;
        const std::optional<QByteArray> out = startProgram(state, env, QStringLiteral("--child-until-loaded"), &started);
        if (!out)
            return;
        homeMs += double(figure(*out, "home ") - started) / 1e3;
        readPerPageByte += double(figure(*out, "loaded ", 1)) / pageBytes;
        state.SetIterationTime(double(figure(*out, "loaded ") - started) / 1e6);
    }
    const double runs = double(state.iterations());
    state.counters["pages"] = pages;
    state.counters["home_ms"] = homeMs / runs;
    state.counters["page_mib"] = pageBytes / (1 << 20);
    state.counters["read_per_page_byte"] = readPerPageByte / runs;
}
BENCHMARK(BM_StartOfTheTermLibrary)->Arg(300)->Arg(3000)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Iterations(1)->Repetitions(3);

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (QByteArray(argv[i]) == "--child" || QByteArray(argv[i]) == "--child-until-loaded")
            return runChild(1, argv, QByteArray(argv[i]) == "--child-until-loaded");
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
