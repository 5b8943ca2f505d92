#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <QCoro/QCoroTask>

#include <optional>

// The state of the file open for playback.
struct PlaybackStatus {
    qint64 duration = 0; // length of the open file in ms
    bool playing = false;
    qint64 position = 0; // ms
    friend bool operator==(const PlaybackStatus &, const PlaybackStatus &) = default;
};

// Where a recording began: the notebook and the page open in the editor. Kept
// beside the recording while it runs, so that a recording cut short by a crash
// is added to that notebook at the next start.
struct RecordingOwner {
    QString notebookId;
    QString pageId;
};

// The audio service of class recordings. Recording files live in the folder
// "recordings" of the application-support folder, named "rec-<n>-<n>.wav"
// (older libraries also hold ".m4a" recordings, which can only be deleted).
// All calls come from the UI thread, one at a time.
class AudioService {
public:
    // The one audio service of the process, made on first use and never
    // destroyed (nothing is closed when the application ends).
    static AudioService &instance();
    virtual ~AudioService() = default;

    // The folder "recordings" in the application-support folder, created when missing.
    static QString recordingsDir();

    // Starts recording into the named file; gives the start time in ms since
    // the epoch. A recording still running is dropped unsaved. FormatError
    // "Grabación inválida" for a bad name, or the microphone sentence when the
    // device cannot record.
    virtual QCoro::Task<qint64> start(QString name, RecordingOwner owner = {}) = 0;
    // Stops and saves the recording: its duration in ms; -1 when saving
    // failed, it lasted 500 ms or less, or the file is missing; none when
    // nothing was recording.
    virtual QCoro::Task<std::optional<qint64>> stop() = 0;
    // The file open for playback; zeros when none is open.
    virtual QCoro::Task<PlaybackStatus> status() = 0;
    // Plays the named file from the position (ms, below 0 counts as 0),
    // opening it first unless it is the one open. FormatError "No se pudo
    // abrir la grabación." when it cannot be opened.
    virtual QCoro::Task<void> play(QString name, qint64 positionMs) = 0;
    // Pauses playback; nothing when no file is open.
    virtual QCoro::Task<void> pause() = 0;
    // Deletes the recording file of that name if it exists (closing it first
    // when it is open for playback). A name outside the recording file
    // pattern (".wav" or ".m4a") fails with FormatError "Grabación inválida"
    // before anything is touched.
    virtual QCoro::Task<void> deleteRecording(QString name) = 0;
    // The full path of the named recording.
    virtual QCoro::Task<QString> path(QString name) = 0;

protected:
    AudioService() = default;
    // The full path of a recording file; checks the name and creates the folder.
    // With storedToo, ".m4a" names of older libraries pass as well.
    static QString _file(const QString &name, bool storedToo = false);
};

namespace audio_service {

// Whether the name is one of a recording file: "rec-<digits>-<digits>.wav"
// (with storedToo also ".m4a"), the whole text.
bool isRecordingName(const QString &name, bool storedToo = false);

// The text of a recording time: "m:ss" below one hour, "h:mm:ss" from one hour.
QString formatAudioTime(qint64 ms);

// Sound of a recording: 16-bit PCM, one channel, 16,000 samples a second.
inline constexpr int sampleRate = 16000;
inline constexpr int bytesPerSecond = 32000;

} // namespace audio_service

namespace audio_service {

// Kept beside a recording from its start ("<name>.open" in the recordings
// folder) until the library is known to hold it: a recording whose mark
// survives a crash is adopted at the next start.
struct OpenRecording {
    QString file;
    qint64 startedAt = 0; // ms since the epoch
    RecordingOwner owner;
};
QString openMarkPath(const QString &name);
QByteArray encodeOpenMark(const OpenRecording &mark);
// None when the bytes are not a mark.
std::optional<OpenRecording> decodeOpenMark(const QByteArray &bytes);

} // namespace audio_service
