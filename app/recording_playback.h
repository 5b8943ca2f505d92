#pragma once

#include <QtGlobal>

#include <optional>
#include <vector>

class QLocale;
class QString;
struct AudioRecording;
struct InkStroke;

// How the editor plays class recordings back along the ink.
namespace recording_playback {

// Playback from a stroke starts this long before the stroke was written.
inline constexpr qint64 leadInMs = 2000;
// Recordings shorter than this are not kept.
inline constexpr qint64 shortestKeptMs = 1000;

struct StrokeMoment {
    std::size_t recording = 0; // index into the notebook's recordings
    qint64 positionMs = 0;     // where to start playing
};

// The recording during which the stroke was written (the newest of those
// whose span, ends included, holds the stroke's first point time) and the
// position 2 s before that moment, not before 0. None when the stroke has no
// point times or lies in no recording.
std::optional<StrokeMoment> strokeMoment(const std::vector<AudioRecording> &recordings, const InkStroke &stroke);

// "<short date> <hour:minute> · <duration>" in the locale's formats.
QString recordingLabel(const AudioRecording &recording, const QLocale &locale);

} // namespace recording_playback
