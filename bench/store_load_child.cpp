// Loads the library in one folder once, as the first work of a fresh process,
// and prints what that load cost:
//
//   store_load_child FOLDER [THREADS [look]]
//   -> "wall_ms W cpu_ms C peak_mib M pages N start_mib S read_mib R look_ms L"
//
// With "look" the load is the program's at start: the store's first look
// first (the home view's library: its pages without their ink), then the
// load; L is when the look was in (0 without it), R the bytes the process
// read through read calls until the load ended.
// THREADS limits the global thread pool (as on a laptop with that many
// processors; 0 or none: as many as processors). S is the resident size just
// before the load began. CPU time counts every thread of the process; the peak memory
// is the process's highest resident size, start-up included (its own: the
// rusage figure would also count the resident size of the parent that
// started it, which a child inherits across fork and exec).
#include "storage.h"

#include "support/await_task.h"
#include "support/process_io.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThreadPool>

#include <cstdio>
#include <ctime>

namespace {

double processCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// A size of this process from /proc/self/status, in MiB: "VmHWM:" the
// highest resident size, "VmRSS:" the current one.
double statusMib(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

// What this process has read through read calls so far.
double readMib() { return double(processIoBytes("rchar")) / (1 << 20); }

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    if (argc > 2 && QByteArray(argv[2]).toInt() > 0)
        QThreadPool::globalInstance()->setMaxThreadCount(std::max(1, QByteArray(argv[2]).toInt()));
    auto store = FileLibraryStore::at(QString::fromLocal8Bit(argv[1]));

    const double start = statusMib("VmRSS:");
    QElapsedTimer wall;
    wall.start();
    const double cpu0 = processCpuMs();
    double lookMs = 0;
    if (argc > 3 && QByteArray(argv[3]) == "look") {
        (void)bench_await::await(store->firstLook(120, nullptr));
        lookMs = double(wall.nsecsElapsed()) / 1e6;
    }
    const Library library = bench_await::await(store->load());
    const double wallMs = double(wall.nsecsElapsed()) / 1e6;
    const double cpuMs = processCpuMs() - cpu0;

    const double peak = statusMib("VmHWM:");
    size_t pages = 0;
    for (const NotebookPtr &book : library.notebooks)
        pages += book->pages.size();
    std::printf("wall_ms %.2f cpu_ms %.2f peak_mib %.1f pages %zu start_mib %.1f read_mib %.1f look_ms %.2f\n", wallMs,
                cpuMs, peak, pages, start, readMib(), lookMs);
    std::fflush(stdout);
    std::_Exit(0); // freeing the library is not part of the load
}
