#pragma once

#include "import/office_package.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <map>
#include <memory>
#include <string>

// Helpers of the Office import benchmarks: peak memory and made-up photos.
namespace office_bench {

// Peak resident memory since the last reset, in MiB (Linux: VmHWM, reset by clear_refs).
inline void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// Resident memory now, in MiB (VmRSS).
inline double rssMiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    return 0;
}

// Starts measuring the memory of what follows and returns the resident
// memory now, in MiB. The heap freed so far (making the fixture, say) is
// handed back to the system first: left in the allocator, it would be reused
// by the measured work without showing in the peak. Run the measured work
// once on a small input before this, so that the first use of the libraries
// (their code pages, the font system's set-up) is not counted as its memory.
inline double startMeasure()
{
    malloc_trim(0);
    resetPeak();
    return rssMiB();
}

// Writes `bytes` as `name` in the folder and returns its path.
inline QString saved(const QTemporaryDir &folder, const QString &name, const QByteArray &bytes)
{
    const QString path = folder.filePath(name);
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// The size of every part of an Office file once inflated (its XML and its
// pictures), in MiB.
inline double inflatedMiB(const QByteArray &file)
{
    std::unique_ptr<OfficePackage> package = OfficePackage::decode(file);
    qint64 total = 0;
    for (const QString &part : package->partNames())
        total += package->bytes(part).value_or(QByteArray()).size();
    return double(total) / (1 << 20);
}

// CPU time of every thread of the process so far, in milliseconds.
inline double processCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto ms = [](timeval t) { return double(t.tv_sec) * 1000 + double(t.tv_usec) / 1000; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

inline double peakMiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    return 0;
}

// The memory an import held beyond what was in use before it (peak since the
// reset less base), against the document's inflated size.
inline void reportMemory(std::map<std::string, benchmark::Counter> &counters, double baseMiB, double inflated)
{
    const double peak = peakMiB();
    counters["peak_rss_mib"] = peak;
    counters["base_rss_mib"] = baseMiB;
    counters["inflated_mib"] = inflated;
    counters["held/inflated"] = (peak - baseMiB) / inflated;
}

// Measures the import of an Office file as the program imports a picked one,
// from a file: `import(path, measured)` reads and draws the file at `path`.
// The small file of the same kind is imported once first (not measured),
// then `file` once per iteration of `state`, measured from startMeasure();
// its peak memory goes to the counters. Returns the processor time of the
// measured imports, in milliseconds.
template <class Import>
double measureImports(benchmark::State &state, const QString &extension, const QByteArray &small,
                      const QByteArray &file, Import &&import)
{
    const QTemporaryDir folder;
    import(saved(folder, QStringLiteral("small.") + extension, small), false);
    const QString path = saved(folder, QStringLiteral("measured.") + extension, file);
    const double inflated = inflatedMiB(file);
    const double base = startMeasure();
    const double cpuBefore = processCpuMs();
    for (auto _ : state)
        import(path, true);
    const double cpu = processCpuMs() - cpuBefore;
    reportMemory(state.counters, base, inflated);
    return cpu;
}

// A PNG of a gradient with coloured squares, different for each seed.
inline QByteArray photoPng(int seed, QSize size = QSize(1200, 800))
{
    QImage image(1200, 800, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 1200, 800);
    gradient.setColorAt(0, QColor::fromHsv(seed * 40 % 360, 120, 230));
    gradient.setColorAt(1, QColor::fromHsv(seed * 70 % 360, 200, 120));
    painter.fillRect(image.rect(), gradient);
    for (int i = 0; i < 40; ++i)
        painter.fillRect(QRect((i * 97 + seed * 31) % 1100, (i * 53) % 700, 100, 100), QColor::fromHsv(i * 9, 160, 200));
    painter.end();
    if (size != image.size())
        image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

} // namespace office_bench
