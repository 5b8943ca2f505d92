/*
 * Works out which recording, and which position in it, belongs to an ink stroke, and words a
 * recording's label; it only reads what it is given.
 */
#include "recording_playback.h"

#include "audio_service.h"
#include "models.h"

#include <QLocale>

#include <algorithm>

namespace recording_playback {

std::optional<StrokeMoment> strokeMoment(const std::vector<AudioRecording> &recordings, const InkStroke &stroke)
{
    if (stroke.times.empty())
        return std::nullopt;
    for (std::size_t i = recordings.size(); i-- > 0;) {
        const AudioRecording &recording = recordings[i];
        const qint64 offset = stroke.times.front() - recording.startedAt.millis();
        // A stroke 61500 ms into the recording plays from 59500; one at 1200 ms would give -800
        // and so plays from 0.
        if (offset >= 0 && offset <= recording.durationMs)
            return StrokeMoment{i, std::max<qint64>(offset - leadInMs, 0)};
    }
    return std::nullopt;
}

QString recordingLabel(const AudioRecording &recording, const QLocale &locale)
{
    return locale.toString(recording.startedAt.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(recording.startedAt.time(), QLocale::ShortFormat) + QStringLiteral(" · ") +
           audio_service::formatAudioTime(recording.durationMs);
}

} // namespace recording_playback
