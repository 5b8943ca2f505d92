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

// Listens once (at most 8 s of silence before speech, ended by 1.5 s of
// silence, 60 s in all) and gives what was said, trimmed ("" when nothing was
// recognised). Throws PlatformError "dictate" without a recogniser for the
// language or when the microphone cannot be used, and ProcessError when the
// speech engine cannot be started.
QCoro::Task<QString> dictateOnWindows(QString language);
QCoro::Task<QString> dictateOnWindows(QString language, SpeechEngine &engine);

} // namespace windows_transcription
