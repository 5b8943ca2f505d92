/*
 * Finds recordings that still have an ".open" mark and puts the usable ones into the library. The
 * scan runs on a worker and touches only files: it decodes the marks, measures the sound files and
 * hands back plain values. The coroutine then compares these with the library, drops stale marks,
 * deletes sound that cannot be kept and adds the rest. Steps are ordered so that a run stopped
 * halfway can be finished by the next one: sound goes before its mark, and the library is saved
 * before its marks go.
 */
#include "recording_adoption.h"

#include "audio_service.h"
#include "controller.h"
#include "core/files.h"
#include "core/worker.h"
#include "file_removal.h"
#include "models.h"
#include "recording_playback.h"
#include "trash.h"
#include "windows/wav_file.h"

#include <QDir>
#include <QFile>
#include <QPointer>

#include <algorithm>
#include <vector>

namespace recording_adoption {

namespace {

// A mark found in the recordings folder, with what its recording's file holds.
struct Found {
    QString markName;                            // "<file>.open"
    std::optional<audio_service::OpenRecording> mark; // none: unreadable or naming another file
    bool fileExists = false;
    std::optional<qint64> durationMs;            // none: not a sound file
};

// The sound length of a recording file; mends the header's sizes when they
// fell behind the sound that reached the file.
std::optional<qint64> soundLength(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return std::nullopt;
    const QByteArray start = file.read(qint64(wav_file::probeSize));
    const std::optional<wav_file::Layout> layout = wav_file::parse(
        reinterpret_cast<const unsigned char *>(start.constData()), std::size_t(start.size()), file.size());
    if (!layout)
        return std::nullopt;
    // Patched in place only when the sound starts right after a header of the size built here, so
    // the field offsets match. The RIFF size counts 36 bytes more than the sound, and that sum
    // must fit in 32 bits.
    if (layout->dataOffset == wav_file::headerSize && layout->declaredBytes != layout->presentBytes &&
        layout->presentBytes <= 0xFFFFFFFFLL - 36) {
        const auto head = wav_file::header(layout->format, std::uint32_t(layout->presentBytes));
        const char *bytes = reinterpret_cast<const char *>(head.data());
        if (file.seek(wav_file::riffSizeAt))
            file.write(bytes + wav_file::riffSizeAt, 4);
        if (file.seek(wav_file::dataSizeAt))
            file.write(bytes + wav_file::dataSizeAt, 4);
        file.flush();
    }
    // Uses the bytes present, so the length holds even when the header was not patched: at 32000
    // bytes per second, 48000 bytes give 1500 ms.
    return layout->presentBytes * 1000 / layout->format.byteRate();
}

std::vector<Found> scan(const QString &dir)
{
    std::vector<Found> found;
    const QStringList marks = QDir(dir).entryList({QStringLiteral("*.open")}, QDir::Files);
    for (const QString &markName : marks) {
        Found f;
        f.markName = markName;
        QFile markFile(dir + QLatin1Char('/') + markName);
        if (markFile.open(QIODevice::ReadOnly))
            f.mark = audio_service::decodeOpenMark(markFile.readAll());
        // The name becomes part of a path that may later be deleted, so a mark counts only if it
        // names the very file it lies beside.
        if (f.mark && (f.mark->file + QStringLiteral(".open") != markName ||
                       !audio_service::isRecordingName(f.mark->file)))
            f.mark.reset();
        if (f.mark) {
            const QString path = dir + QLatin1Char('/') + f.mark->file;
            f.fileExists = QFile::exists(path);
            if (f.fileExists)
                f.durationMs = soundLength(path);
        }
        found.push_back(std::move(f));
    }
    return found;
}

// Searches the pages of all notebooks first, so a page that has moved leads to the notebook
// holding it now. The pointer belongs to the library; use it before the next wait.
Notebook *ownerOf(const Library &library, const RecordingOwner &owner)
{
    if (!owner.pageId.isEmpty())
        for (const NotebookPtr &notebook : library.notebooks)
            for (const NotePagePtr &page : notebook->pages)
                if (page->id == owner.pageId)
                    return notebook.get();
    if (!owner.notebookId.isEmpty())
        for (const NotebookPtr &notebook : library.notebooks)
            if (notebook->id == owner.notebookId)
                return notebook.get();
    return nullptr;
}

// The strings are taken by value because the coroutine must own them while it is suspended.
QCoro::Task<void> removeMark(QString dir, QString markName)
{
    QCoro::Task<void> removing = file_removal::removeFile(dir + QLatin1Char('/') + markName);
    co_await std::move(removing);
}

// Deletes a recording that cannot be kept, and its mark.
QCoro::Task<void> discard(QString dir, QString file, QString markName)
{
    // The sound goes first: if the run stops in between, the leftover mark names a missing file
    // and the next start clears it. The other way round, the sound would stay with no mark for
    // scan to find.
    QCoro::Task<void> removing = file_removal::removeFile(dir + QLatin1Char('/') + file);
    co_await std::move(removing);
    QCoro::Task<void> unmarking = removeMark(dir, markName);
    co_await std::move(unmarking);
}

} // namespace

QCoro::Task<int> adoptInterrupted(NotesController &controller)
{
    QPointer<NotesController> alive(&controller);
    const QString dir = AudioService::recordingsDir();
    QCoro::Task<std::vector<Found>> scanning = core::onWorker([dir] { return scan(dir); });
    const std::vector<Found> found = co_await std::move(scanning);
    if (!alive)
        co_return 0;

    const QSet<QString> inUse = trash::recordingFilesInUse(controller.library());
    std::vector<QString> adopted; // marks to remove once the library is saved
    for (const Found &f : found) {
        if (!f.mark) {
            QCoro::Task<void> unmarking = removeMark(dir, f.markName);
            co_await std::move(unmarking);
            continue;
        }
        const audio_service::OpenRecording &mark = *f.mark;
        // A file already in use means an earlier run saved the library but did not get to remove
        // the mark, so only the mark goes.
        if (inUse.contains(mark.file) || !f.fileExists) {
            QCoro::Task<void> unmarking = removeMark(dir, f.markName);
            co_await std::move(unmarking);
            continue;
        }
        if (!f.durationMs || *f.durationMs < recording_playback::shortestKeptMs) {
            QCoro::Task<void> discarding = discard(dir, mark.file, f.markName);
            co_await std::move(discarding);
            continue;
        }
        // Earlier rounds may have waited, so the controller is checked again. No wait follows
        // until addRecording, which keeps the notebook pointer valid.
        if (!alive)
            co_return 0;
        Notebook *notebook = ownerOf(controller.library(), mark.owner);
        if (!notebook)
            continue;
        AudioRecording recording;
        recording.file = mark.file;
        // The mark counts milliseconds and fromMicros takes microseconds, hence the factor 1000.
        recording.startedAt = core::DateTime::fromMicros(mark.startedAt * 1000);
        recording.durationMs = *f.durationMs;
        controller.addRecording(*notebook, std::move(recording));
        adopted.push_back(f.markName);
    }
    if (adopted.empty() || !alive)
        co_return 0;
    // If the save fails, the marks stay and the next start meets these recordings again.
    QCoro::Task<void> saving = controller.flush();
    co_await std::move(saving);
    if (alive && controller.saved()) {
        for (const QString &markName : adopted) {
            QCoro::Task<void> unmarking = removeMark(dir, markName);
            co_await std::move(unmarking);
        }
    }
    co_return int(adopted.size());
}

} // namespace recording_adoption
