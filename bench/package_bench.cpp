// Backups of the semester library: writing the package (manifest and page
// pictures), reading it back, and the peak memory of a reading compared with
// the library's own size in memory.
#include "share_package.h"

#include "core/files.h"
#include "support/await_task.h"
#include "support/semester_library.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <zlib.h>

#include <sys/resource.h>

#include <ctime>
#include <fstream>
#include <random>

namespace {

using bench_await::await;

// A memory figure of this process from /proc/self/status, in bytes.
qint64 memory(const std::string &key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key + ":", 0) == 0)
            return std::stoll(line.substr(key.size() + 1)) * 1024;
    return 0;
}

// A rendered document page: text-like rows of grey on white, ~100 KB as PNG.
void writePagePicture(const QString &path, quint32 seed)
{
    std::mt19937 rng(seed);
    QImage image(800, 1132, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    for (int y = 60; y < 1080; y += 22)
        for (int x = 60; x < 740;) {
            const int w = 12 + int(rng() % 60);
            p.fillRect(x, y, std::min(w, 740 - x), 12, QColor::fromRgb(40 + rng() % 60, 40 + rng() % 60, 40 + rng() % 60));
            x += w + 6;
        }
    p.end();
    QDir().mkpath(QFileInfo(path).path());
    image.save(path, "PNG");
}

qint64 inflatedSize(const QByteArray &gz)
{
    z_stream z{};
    inflateInit2(&z, 15 + 16);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(gz.constData()));
    z.avail_in = uInt(gz.size());
    static char buf[1 << 16];
    qint64 total = 0;
    int r = Z_OK;
    while (r == Z_OK) {
        z.next_out = reinterpret_cast<Bytef *>(buf);
        z.avail_out = sizeof buf;
        r = inflate(&z, Z_NO_FLUSH);
        total += qint64(sizeof buf - z.avail_out);
    }
    inflateEnd(&z);
    return total;
}

struct Corpus {
    Library library;
    QString file;
    qint64 manifestBytes = 0; // the manifest's JSON text
    qint64 pictureBytes = 0;
    qint64 fileBytes = 0;
    qint64 libraryBytes = 0; // memory the library takes
};

const Corpus &corpus()
{
    static const Corpus c = [] {
        Corpus out;
        malloc_trim(0);
        const qint64 before = memory("VmRSS");
        out.library = semester::makeLibrary();
        malloc_trim(0);
        out.libraryBytes = memory("VmRSS") - before;
        // The imported pages' pictures, in the application's own folder.
        const QString home = core::files::appSupportDir();
        quint32 seed = 1;
        for (const NotebookPtr &nb : out.library.notebooks)
            for (const NotePagePtr &page : nb->pages)
                if (page->pdfImage) {
                    page->pdfImage = home + QLatin1Char('/') + *page->pdfImage;
                    writePagePicture(*page->pdfImage, seed++);
                    out.pictureBytes += QFileInfo(*page->pdfImage).size();
                }
        out.file = home + QStringLiteral("/backup.velora");
        await(share_package::writeBackupPackage(out.library, out.file, QStringLiteral("Ana")));
        out.fileBytes = QFileInfo(out.file).size();
        QFile f(out.file);
        f.open(QIODevice::ReadOnly);
        f.seek(8 + 2 + 15);
        const QByteArray length = f.read(4);
        const quint32 n = (quint32(quint8(length[0])) << 24) | (quint32(quint8(length[1])) << 16)
            | (quint32(quint8(length[2])) << 8) | quint32(quint8(length[3]));
        out.manifestBytes = inflatedSize(f.read(n));
        return out;
    }();
    return c;
}

// The pages of memory this process has been given so far (each a fault the
// system serves as the page is first touched).
double pagesGiven()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_minflt + usage.ru_majflt);
}

// CPU time of the whole process (every thread), in seconds.
double processCpu()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void report(benchmark::State &state, const Corpus &c, double cpu)
{
    state.counters["cpu_s"] = cpu / double(state.iterations()); // all threads, per package
    state.SetBytesProcessed(state.iterations() * (c.manifestBytes + c.pictureBytes));
    state.counters["manifest_MB"] = double(c.manifestBytes) / 1e6;
    state.counters["pictures_MB"] = double(c.pictureBytes) / 1e6;
    state.counters["file_MB"] = double(c.fileBytes) / 1e6;
    state.counters["file_MB/s"] =
        benchmark::Counter(double(c.fileBytes) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// Writing the whole library as a backup package.
void BM_BackupWrite(benchmark::State &state)
{
    const Corpus &c = corpus();
    const QString file = core::files::appSupportDir() + QStringLiteral("/written.velora");
    const double cpu = processCpu();
    for (auto _ : state)
        await(share_package::writeBackupPackage(c.library, file, QStringLiteral("Ana")));
    report(state, c, processCpu() - cpu);
}
BENCHMARK(BM_BackupWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(4);

// Reading it back: notebooks, material and pictures. Each reading gets a new
// workspace, as the share flow gives it: pictures written over the last
// reading's files cost the file system a flush that no real reading pays.
void BM_BackupRead(benchmark::State &state)
{
    const Corpus &c = corpus();
    const QString workspaces = core::files::appSupportDir() + QStringLiteral("/read");
    int n = 0;
    double cpu = 0;
    double pages = 0;
    for (auto _ : state) {
        const QString workspace = workspaces + QLatin1Char('/') + QString::number(n++);
        const double before = processCpu();
        const double pagesBefore = pagesGiven();
        {
            VeloraPackage p = await(share_package::readPackage(c.file, workspace));
            benchmark::DoNotOptimize(p.notebooks.size());
        }
        cpu += processCpu() - before;
        pages += pagesGiven() - pagesBefore;
        state.PauseTiming();
        QDir(workspace).removeRecursively();
        state.ResumeTiming();
    }
    report(state, c, cpu);
    state.counters["page_faults"] = pages / double(state.iterations());
    QDir(workspaces).removeRecursively();
}
BENCHMARK(BM_BackupRead)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(4);

// The most memory a reading holds at once beyond what was in use before it,
// against the library's own size in memory (the package it gives back holds
// a whole library).
void BM_BackupReadPeakMemory(benchmark::State &state)
{
    const Corpus &c = corpus();
    const QString workspace = core::files::appSupportDir() + QStringLiteral("/read-peak");
    double peak = 0;
    double result = 0;
    for (auto _ : state) {
        malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5";
        const qint64 base = memory("VmRSS");
        {
            VeloraPackage p = await(share_package::readPackage(c.file, workspace));
            benchmark::DoNotOptimize(p.notebooks.size());
            malloc_trim(0);
            result = double(memory("VmRSS") - base);
        }
        peak = double(memory("VmHWM") - base);
    }
    QDir(workspace).removeRecursively();
    state.counters["library_MB"] = double(c.libraryBytes) / 1e6;
    state.counters["peak_MB"] = peak / 1e6;
    state.counters["package_MB"] = result / 1e6; // what the reading gives back
    state.counters["peak/library"] = peak / double(c.libraryBytes);
}
BENCHMARK(BM_BackupReadPeakMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
