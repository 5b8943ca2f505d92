#include "pdf_process.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#endif

namespace pdf_process {

namespace {

// The most a helper may write back: far more than the text of any page.
constexpr qint64 maxReplyBytes = 16 << 20;

#ifdef Q_OS_WIN
// Puts a started helper into a job of its own that bounds its memory and kills
// it when the job's handle closes: when the wait ends, or when the program
// itself goes away. Null when Windows refuses (the helper then runs unbounded).
HANDLE confine(const QProcess &helper, qint64 memoryLimit)
{
    HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
    if (!job)
        return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    if (memoryLimit > 0) {
        limits.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_PROCESS_MEMORY;
        limits.ProcessMemoryLimit = SIZE_T(memoryLimit);
    }
    HANDLE process = ::OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, DWORD(helper.processId()));
    const bool confined = process && ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits))
                          && ::AssignProcessToJobObject(job, process);
    if (process)
        ::CloseHandle(process);
    if (!confined) {
        ::CloseHandle(job);
        return nullptr;
    }
    return job;
}

// Closes the helper's job (killing whatever is left of it) when the wait ends.
struct JobHandle {
    HANDLE job = nullptr;
    ~JobHandle()
    {
        if (job)
            ::CloseHandle(job);
    }
};
#endif

struct Outcome {
    bool done = false; // exited normally with code 0 in time
    QByteArray output;
};

Outcome run(const Engine &engine, const QStringList &arguments, int limitMs)
{
    Outcome outcome;
    if (engine.program.isEmpty())
        return outcome;
    QProcess helper;
    helper.setProgram(engine.program);
    helper.setArguments(arguments);
    helper.setStandardInputFile(QProcess::nullDevice());
    helper.setStandardErrorFile(QProcess::nullDevice());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (engine.recognitionThreads > 0) {
        // Read by the engine's threading runtime as it loads: a bound on every
        // team of threads the recogniser starts, and no busy waiting.
        environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QString::number(engine.recognitionThreads));
        environment.insert(QStringLiteral("OMP_WAIT_POLICY"), QStringLiteral("PASSIVE"));
    }
#ifndef Q_OS_WIN
    // A helper lives for one page and fills its fresh memory once (the page's
    // picture, its PNG, the recogniser's buffers): large blocks in huge pages
    // take a fault every 2 MiB instead of every 4 KiB, where the system
    // allows them on request (the C library reads this as the helper starts).
    const QString tunables = environment.value(QStringLiteral("GLIBC_TUNABLES"));
    environment.insert(QStringLiteral("GLIBC_TUNABLES"),
                       (tunables.isEmpty() ? QString() : tunables + QLatin1Char(':'))
                           + QStringLiteral("glibc.malloc.hugetlb=1"));
#endif
    helper.setProcessEnvironment(environment);
    const qint64 memoryLimit = engine.memoryLimit;
#ifndef Q_OS_WIN
    helper.setChildProcessModifier([memoryLimit] {
        // Between fork and exec: system calls only.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL); // dies with the thread that waits for it
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        if (memoryLimit > 0) {
            const rlimit memory{rlim_t(memoryLimit), rlim_t(memoryLimit)};
            ::setrlimit(RLIMIT_AS, &memory);
        }
    });
#endif
    helper.start(QIODevice::ReadOnly);
    if (!helper.waitForStarted(limitMs))
        return outcome;
#ifdef Q_OS_WIN
    const JobHandle job{confine(helper, memoryLimit)};
#endif
    QDeadlineTimer deadline(limitMs);
    while (helper.state() != QProcess::NotRunning) {
        if (deadline.hasExpired() || outcome.output.size() > maxReplyBytes) {
            helper.kill();
            helper.waitForFinished(-1);
            return outcome;
        }
        helper.waitForFinished(int(std::min<qint64>(deadline.remainingTime(), 1000)));
        outcome.output += helper.readAllStandardOutput();
    }
    outcome.output += helper.readAllStandardOutput();
    outcome.done = helper.exitStatus() == QProcess::NormalExit && helper.exitCode() == 0;
    return outcome;
}

} // namespace

QString defaultProgram()
{
    const QString configured = qEnvironmentVariable("VELORA_PDF_HELPER");
    if (!configured.isEmpty())
        return configured;
    if (QCoreApplication::instance()) {
#ifdef Q_OS_WIN
        const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/velora-pdf.exe");
#else
        const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/velora-pdf");
#endif
        if (QFileInfo(beside).isExecutable())
            return beside;
    }
    return QStringLiteral(VELORA_PDF_HELPER_BUILT);
}

int countPages(const Engine &engine, const QString &path)
{
    const Outcome outcome = run(engine, {QStringLiteral("count"), path}, engine.countLimitMs);
    if (!outcome.done)
        return -1;
    bool number = false;
    const int count = outcome.output.trimmed().toInt(&number);
    return number && count >= 0 ? count : -1;
}

QString renderPage(const Engine &engine, const QString &path, int page, const QString &out,
                   const QStringList &ocrLanguages, bool &ok, bool &fromLayer)
{
    const QStringList arguments = QStringList{QStringLiteral("render"), path, QString::number(page), out} + ocrLanguages;
    const Outcome outcome = run(engine, arguments, engine.renderLimitMs);
    fromLayer = outcome.output.startsWith(fromLayerMark);
    const bool recognised = outcome.output.startsWith(recognisedMark);
    ok = outcome.done && (fromLayer || recognised);
    if (!ok) {
        fromLayer = false;
        return {};
    }
    return QString::fromUtf8(outcome.output.mid(fromLayer ? qsizetype(sizeof fromLayerMark) - 1
                                                          : qsizetype(sizeof recognisedMark) - 1));
}

} // namespace pdf_process
