#pragma once

#include "transcription_service.h"

#include <memory>
#include <optional>

class ChildProcess;
class SpeechEngine;

// Transcribes recordings in a child process of the speech engine, one at a time.
class WindowsTranscriptionService : public TranscriptionService {
public:
    explicit WindowsTranscriptionService(SpeechEngine &engine);
    ~WindowsTranscriptionService() override;

    QCoro::Task<TranscriptionAvailability> available(QString language) override;
    QCoro::Task<bool> download(QString tag) override;
    QCoro::Task<std::vector<TranscriptLine>> transcribe(QString name, QString tag, Progress progress) override;
    void cancel() override;

    // PowerShell scripts. The recogniser selection picks the first installed
    // recogniser whose culture has the two-letter language name.
    static QString _recognizer(const QString &language);
    // Writes the recogniser's culture name, or exits with 3.
    static QString availabilityScript(const QString &language);
    // Reads the WAV file phrase by phrase: "<start ms>\t<text>" per phrase, then
    // "#<position ms>"; exit code 3 without a recogniser.
    static QString script(const QString &language, const QString &wavPath);

    // The length of a 16-bit PCM WAV file with a 44-byte header, from its byte
    // rate; 0 when it cannot be read.
    static qint64 _durationMs(const QString &path);

    // One line of a transcription's output: a progress position ("#<ms>"), a
    // transcript line, or neither.
    struct OutputLine {
        std::optional<qint64> progressMs;
        std::optional<TranscriptLine> line;
    };
    static OutputLine parse(const QString &line);

private:
    SpeechEngine &_engine;
    std::shared_ptr<ChildProcess> _running;
};

namespace windows_transcription {

// The PowerShell script that listens once to the default microphone and writes
// what was said (exit code 3 without a recogniser for the language).
QString dictationScript(const QString &language);

// Listens once (at most 8 s of silence before speech, ended by 1.5 s of
// silence, 60 s in all) and gives what was said, trimmed ("" when nothing was
// recognised). Throws PlatformError "dictate" without a recogniser for the
// language or when the microphone cannot be used, and ProcessError when the
// speech engine cannot be started.
QCoro::Task<QString> dictateOnWindows(QString language);
QCoro::Task<QString> dictateOnWindows(QString language, SpeechEngine &engine);

} // namespace windows_transcription
