/*
 * Checks recording names, builds their paths, formats times and turns the open mark of a running
 * recording into JSON and back. A name passes isRecordingName before _file joins it to the
 * recordings folder, which recordingsDir creates on demand. encodeOpenMark and decodeOpenMark
 * share their key names, so a change to one needs the other.
 */
#include "audio_service.h"

#include "core/errors.h"
#include "core/files.h"
#include "core/json.h"
#include "core/json_read.h"

#include <QDir>
#include <QRegularExpression>

QString AudioService::recordingsDir()
{
    const QString dir = core::files::appSupportDir() + QStringLiteral("/recordings");
    QDir().mkpath(dir);
    return dir;
}

QString AudioService::_file(const QString &name, bool storedToo)
{
    // Checked before the path is built, so a name with folder parts cannot lead outside the
    // recordings folder.
    if (!audio_service::isRecordingName(name, storedToo))
        throw FormatError(QStringLiteral("Grabación inválida"));
    return recordingsDir() + QLatin1Char('/') + name;
}

namespace audio_service {

bool isRecordingName(const QString &name, bool storedToo)
{
    // The whole text must match: no folder parts, no trailing line break.
    static const QRegularExpression recording(
        QRegularExpression::anchoredPattern(QStringLiteral("rec-[0-9]+-[0-9]+\\.wav")));
    static const QRegularExpression stored(
        QRegularExpression::anchoredPattern(QStringLiteral("rec-[0-9]+-[0-9]+\\.(m4a|wav)")));
    return (storedToo ? stored : recording).match(name).hasMatch();
}

QString formatAudioTime(qint64 ms)
{
    // 3,725,000 ms is 3,725 s: h is 1, m is 125 / 60 = 2 and sec is 5, giving "1:02:05"; 65,000 ms
    // gives "1:05".
    const qint64 s = ms / 1000; // toward zero
    const qint64 h = s / 3600;
    const qint64 m = ((s % 3600) + 3600) % 3600 / 60;
    const qint64 sec = (s % 60 + 60) % 60;
    const QString ss = QStringLiteral("%1").arg(sec, 2, 10, QLatin1Char('0'));
    if (h <= 0)
        return QStringLiteral("%1:%2").arg(m).arg(ss);
    return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(ss);
}

} // namespace audio_service

namespace audio_service {

QString openMarkPath(const QString &name)
{
    // For "rec-1-2.wav" the mark is "rec-1-2.wav.open", a name isRecordingName refuses, so a mark
    // does not count as a recording.
    return AudioService::recordingsDir() + QLatin1Char('/') + name + QStringLiteral(".open");
}

QByteArray encodeOpenMark(const OpenRecording &mark)
{
    json::Object o;
    o["file"] = json::str(mark.file);
    o["startedAt"] = std::int64_t(mark.startedAt);
    o["notebookId"] = json::str(mark.owner.notebookId);
    o["pageId"] = json::str(mark.owner.pageId);
    return json::writeBytes(o);
}

std::optional<OpenRecording> decodeOpenMark(const QByteArray &bytes)
{
    try {
        const json::Value v = json::parse(bytes);
        if (!v.is_object())
            return std::nullopt;
        const json::Object &o = v.get_object();
        OpenRecording mark;
        mark.file = json_read::requireString(o, "file");
        mark.startedAt = json_read::requireInt(o, "startedAt");
        // The owner ids may be missing and become empty text, while file and startedAt are needed
        // for a mark.
        mark.owner.notebookId = json_read::stringOr(o, "notebookId", QString());
        mark.owner.pageId = json_read::stringOr(o, "pageId", QString());
        return mark;
    } catch (const core::Error &) {
        return std::nullopt;
    }
}

} // namespace audio_service
