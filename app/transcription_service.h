#pragma once

#include "models.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <vector>

// Whether a language can be transcribed.
struct TranscriptionAvailability {
    QString status; // "ready" or "unsupported"
    QString tag;    // the recogniser's language and region ("en-US"); "" when unsupported
    friend bool operator==(const TranscriptionAvailability &, const TranscriptionAvailability &) = default;
};

// Turns class recordings into timed lines of text, on this computer.
class TranscriptionService {
public:
    // The one transcription service of the process, made on first use.
    static TranscriptionService &instance();
    virtual ~TranscriptionService() = default;

    // Whether a recogniser for the two-letter language is installed.
    virtual QCoro::Task<TranscriptionAvailability> available(QString language) = 0;
    // Recognisers cannot be downloaded from here: always false.
    virtual QCoro::Task<bool> download(QString tag) = 0;
    // The lines recognised in a recording (a file name of the recordings
    // folder), in order; progress gets (done ms, total ms) as recognition
    // advances. After cancel() it completes with the lines found so far.
    // Throws FormatError "Grabación inválida" for a bad name and PlatformError
    // "transcribe" when there is no recogniser or nothing could be transcribed.
    using Progress = std::function<void(qint64 doneMs, qint64 totalMs)>;
    virtual QCoro::Task<std::vector<TranscriptLine>> transcribe(QString name, QString tag, Progress progress) = 0;
    // Stops the running transcription.
    virtual void cancel() = 0;
};
