#include "pdf_process.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>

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

// Starts the helper with its environment and bounds; false when it cannot
// be started. Its standard input stays open for writing when `feed` is set.
bool startHelper(QProcess &helper, const Engine &engine, const QStringList &arguments, bool feed, int limitMs)
{
    if (engine.program.isEmpty())
        return false;
    helper.setProgram(engine.program);
    helper.setArguments(arguments);
    if (!feed)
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
    // A helper fills its fresh memory once a page (the page's picture, its
    // PNG, the recogniser's buffers): large blocks in huge pages take a fault
    // every 2 MiB instead of every 4 KiB, where the system allows them on
    // request (the C library reads this as the helper starts).
    const QString tunables = environment.value(QStringLiteral("GLIBC_TUNABLES"));
    environment.insert(QStringLiteral("GLIBC_TUNABLES"),
                       (tunables.isEmpty() ? QString() : tunables + QLatin1Char(':'))
                           + QStringLiteral("glibc.malloc.hugetlb=1"));
#endif
    helper.setProcessEnvironment(environment);
#ifndef Q_OS_WIN
    const qint64 memoryLimit = engine.memoryLimit;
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
    helper.start(feed ? QIODevice::ReadWrite : QIODevice::ReadOnly);
    return helper.waitForStarted(limitMs);
}

struct Outcome {
    bool done = false; // exited normally with code 0 in time
    QByteArray output;
};

Outcome run(const Engine &engine, const QStringList &arguments, int limitMs)
{
    Outcome outcome;
    QProcess helper;
    if (!startHelper(helper, engine, arguments, false, limitMs))
        return outcome;
#ifdef Q_OS_WIN
    const JobHandle job{confine(helper, engine.memoryLimit)};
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

// One page's answer from a serving helper, once it is whole.
struct ServedPage {
    enum { waiting, done, refused, broken } state = waiting;
    bool fromLayer = false;
    QString text;
};

// Takes the first whole frame ("<kind> <bytes>\n" and the text) off `buffer`.
ServedPage takeFrame(QByteArray &buffer)
{
    ServedPage frame;
    const qsizetype end = buffer.indexOf('\n');
    if (end < 0) {
        if (buffer.size() > 64)
            frame.state = ServedPage::broken;
        return frame;
    }
    const QList<QByteArray> head = buffer.left(end).split(' ');
    bool number = false;
    const qint64 size = head.size() == 2 ? head[1].toLongLong(&number) : -1;
    const QByteArray kind = head.value(0);
    if (!number || size < 0 || size > maxReplyBytes
        || (kind != servedLayer && kind != servedRecognised && kind != servedRefused)) {
        frame.state = ServedPage::broken;
        return frame;
    }
    if (buffer.size() < end + 1 + size)
        return frame;
    frame.state = kind == servedRefused ? ServedPage::refused : ServedPage::done;
    frame.fromLayer = kind == servedLayer;
    frame.text = QString::fromUtf8(buffer.mid(end + 1, size));
    buffer.remove(0, end + 1 + size);
    return frame;
}

// A helper that serves the pages of one PDF, one at a time.
class PageServer {
public:
    PageServer(const Engine &engine, const QStringList &arguments)
        : _started(startHelper(_helper, engine, arguments, true, engine.renderLimitMs)), _limitMs(engine.renderLimitMs)
    {
#ifdef Q_OS_WIN
        if (_started)
            _job.job = confine(_helper, engine.memoryLimit);
#endif
    }
    ~PageServer()
    {
        if (_helper.state() == QProcess::NotRunning)
            return;
        // No more pages: the helper ends when its input does; a helper that
        // does not is killed.
        _helper.closeWriteChannel();
        if (!_helper.waitForFinished(1000)) {
            _helper.kill();
            _helper.waitForFinished(-1);
        }
    }
    bool started() const { return _started; }

    // The page's frame; broken when the helper failed, hung or wrote
    // anything else (the helper is then gone).
    ServedPage render(int page, const QString &out)
    {
        ServedPage frame;
        frame.state = ServedPage::broken;
        const QByteArray line = QByteArray::number(page) + ' ' + out.toUtf8() + '\n';
        QDeadlineTimer deadline(_limitMs);
        if (_helper.write(line) != line.size() || !_helper.waitForBytesWritten(_limitMs))
            return fail();
        while (true) {
            frame = takeFrame(_buffer);
            if (frame.state != ServedPage::waiting)
                return frame.state == ServedPage::broken ? fail() : frame;
            if (_helper.state() == QProcess::NotRunning || deadline.hasExpired())
                return fail();
            _helper.waitForReadyRead(int(std::clamp<qint64>(deadline.remainingTime(), 0, 1000)));
            _buffer += _helper.readAllStandardOutput();
        }
    }

private:
    ServedPage fail()
    {
        _helper.kill();
        _helper.waitForFinished(-1);
        ServedPage frame;
        frame.state = ServedPage::broken;
        return frame;
    }

    QProcess _helper;
    bool _started = false;
    int _limitMs = 0;
    QByteArray _buffer;
#ifdef Q_OS_WIN
    JobHandle _job;
#endif
};

// A line of the helper's input holds the page number and the PNG's path.
bool fitsOnALine(const QString &out) { return !out.contains(u'\n') && !out.contains(u'\r'); }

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

void renderPages(const Engine &engine, const QString &path, const QStringList &ocrLanguages,
                 const std::function<std::optional<PageRequest>()> &next, const std::function<void(PageResult)> &done)
{
    const auto alone = [&](const PageRequest &request) {
        PageResult result;
        result.text = renderPage(engine, path, request.page, request.out, ocrLanguages, result.ok, result.fromLayer);
        done(std::move(result));
    };
    std::optional<PageRequest> request = next();
    while (request) {
        if (!fitsOnALine(request->out)) {
            alone(*request);
            request = next();
            continue;
        }
        PageServer server(engine, QStringList{QStringLiteral("serve"), path} + ocrLanguages);
        if (!server.started()) {
            done(PageResult{});
            request = next();
            continue;
        }
        int served = 0;
        while (request && fitsOnALine(request->out) && served < pagesPerHelper) {
            const ServedPage frame = server.render(request->page, request->out);
            if (frame.state == ServedPage::broken) {
                // The helper is gone. A page that failed after others in the
                // same process is tried once more in a process of its own, so
                // that what an earlier page did to the engine cannot fail it.
                if (served > 0)
                    alone(*request);
                else
                    done(PageResult{});
                request = next();
                break;
            }
            done(PageResult{frame.state == ServedPage::done, frame.fromLayer,
                            frame.state == ServedPage::done ? frame.text : QString()});
            ++served;
            request = next();
        }
    }
}

} // namespace pdf_process
