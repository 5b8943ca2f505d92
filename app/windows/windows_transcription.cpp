/*
 * Transcribes stored recordings and takes dictation by reading the output of speech engine child
 * processes. transcribe() looks up the recording's path, passes each output line through parse(),
 * and either reports progress or collects a transcript line. _running holds the current
 * transcription's process; cancel() empties it and kills the process, and transcribe() knows that
 * it was stopped when the pointer is no longer its own. The availability check and dictation
 * collect a process's whole output instead and leave _running alone.
 */
#include "windows/windows_transcription.h"

#include "audio_service.h"
#include "core/errors.h"
#include "windows/platform_advice.h"
#include "windows/child_process.h"
#include "windows/speech_engine.h"

#include <QFile>
#include <QtEndian>

TranscriptionService &TranscriptionService::instance()
{
    static WindowsTranscriptionService service(SpeechEngine::platform());
    return service;
}

WindowsTranscriptionService::WindowsTranscriptionService(SpeechEngine &engine) : _engine(engine) {}

WindowsTranscriptionService::~WindowsTranscriptionService() { cancel(); }

qint64 WindowsTranscriptionService::_durationMs(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray header = file.read(44);
    if (header.size() < 44)
        return 0;
    const quint32 byteRate = qFromLittleEndian<quint32>(header.constData() + 28);
    if (byteRate == 0)
        return 0;
    // Multiplying first keeps the milliseconds that an integer division would drop. At 32,000
    // bytes per second, a file of 320,044 bytes gives 320,000 * 1000 / 32,000 = 10,000 ms.
    return (file.size() - 44) * 1000 / qint64(byteRate);
}

WindowsTranscriptionService::OutputLine WindowsTranscriptionService::parse(const QString &line)
{
    OutputLine out;
    bool ok = false;
    // "#1500" sets progressMs to 1500; a "#" line whose rest is not a number leaves both fields
    // empty, and transcribe() passes over it.
    if (line.startsWith(u'#')) {
        const qint64 ms = line.mid(1).toLongLong(&ok);
        if (ok)
            out.progressMs = ms;
        return out;
    }
    const qsizetype tab = line.indexOf(u'\t');
    // Covers both a missing tab (-1) and a tab in first place (0), where there is no start time to
    // read.
    if (tab < 1)
        return out;
    const qint64 start = line.left(tab).toLongLong(&ok);
    const QString text = line.mid(tab + 1).trimmed();
    if (ok && !text.isEmpty())
        out.line = TranscriptLine{start, text};
    return out;
}

QCoro::Task<TranscriptionAvailability> WindowsTranscriptionService::available(QString language)
{
    const TranscriptionAvailability unsupported{QStringLiteral("unsupported"), QString()};
    std::shared_ptr<ChildProcess> process;
    try {
        process = _engine.available(language);
    } catch (const ProcessError &) {
        // An engine that cannot be started counts as an unsupported language, so the caller gets
        // an answer and not an exception.
        co_return unsupported;
    }
    auto collected = process->collect();
    const ChildProcess::Result result = co_await std::move(collected);
    if (result.exitCode != 0 || result.lines.isEmpty())
        co_return unsupported;
    // The first output line, trimmed, is passed on as the second field of the answer.
    co_return TranscriptionAvailability{QStringLiteral("ready"), result.lines.first().trimmed()};
}

QCoro::Task<bool> WindowsTranscriptionService::download(QString tag)
{
    (void)tag;
    co_return false;
}

QCoro::Task<std::vector<TranscriptLine>> WindowsTranscriptionService::transcribe(QString name, QString tag,
                                                                                 Progress progress)
{
    auto located = AudioService::instance().path(name);
    const QString path = co_await std::move(located);
    const qint64 total = _durationMs(path);
    // The engine gets only the part before the first hyphen: "es-MX" becomes "es".
    const QString language = tag.section(u'-', 0, 0);
    const std::shared_ptr<ChildProcess> process = _engine.transcribe(language, path);
    _running = process;

    std::vector<TranscriptLine> lines;
    try {
        for (;;) {
            auto next = process->readLine();
            const std::optional<QString> text = co_await std::move(next);
            // No value means that the output has ended; the exit code is read after the loop.
            if (!text)
                break;
            OutputLine parsed = parse(*text);
            if (parsed.progressMs) {
                if (progress)
                    progress(*parsed.progressMs, total);
            } else if (parsed.line) {
                lines.push_back(std::move(*parsed.line));
            }
        }
    } catch (...) {
        // Output that cannot be read: the engine is of no more use.
        process->kill();
        // Cleared only if it is still this process: a later transcription may have taken the place
        // during an await, and it must stay cancellable.
        if (_running == process)
            _running.reset();
        throw;
    }
    auto ended = process->exitCode();
    const int exitCode = co_await std::move(ended);
    // Cancelled, or replaced by a later transcription (which stays cancellable).
    const bool stopped = _running != process;
    if (!stopped)
        _running.reset();

    // Tested before the partial results, so a missing recogniser is reported even if lines were
    // collected.
    if (exitCode == 3)
        throw PlatformError(QStringLiteral("transcribe"), platform_advice::noRecognizer());
    // Partial work is kept: exit code 1 after five lines returns those five, while the same code
    // with no lines throws. A stopped run returns what it has, even nothing.
    if (exitCode == 0 || stopped || !lines.empty())
        co_return lines;
    throw PlatformError(QStringLiteral("transcribe"), QStringLiteral("No se pudo transcribir la grabación."));
}

void WindowsTranscriptionService::cancel()
{
    // Emptied before the kill, so that transcribe(), once it resumes, finds itself stopped and
    // returns its lines instead of reporting a failure.
    const std::shared_ptr<ChildProcess> process = std::move(_running);
    _running.reset();
    if (process)
        process->kill();
}

namespace windows_transcription {

QCoro::Task<QString> dictateOnWindows(QString language) { return dictateOnWindows(language, SpeechEngine::platform()); }

QCoro::Task<QString> dictateOnWindows(QString language, SpeechEngine &engine)
{
    const std::shared_ptr<ChildProcess> process = engine.dictate(language);
    auto collected = process->collect();
    const ChildProcess::Result result = co_await std::move(collected);
    // Code 3 has its own message and must be tested before the general non-zero case, which blames
    // the microphone.
    if (result.exitCode == 3)
        throw PlatformError(QStringLiteral("dictate"), platform_advice::noRecognizer());
    if (result.exitCode != 0)
        throw PlatformError(QStringLiteral("dictate"),
                            platform_advice::microphone());
    co_return result.lines.join(u' ').trimmed();
}

} // namespace windows_transcription
