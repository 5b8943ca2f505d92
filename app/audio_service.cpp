#include "audio_service.h"

#include "core/errors.h"
#include "core/files.h"
#include "file_removal.h"

#include <QDir>
#include <QRegularExpression>

AudioService &AudioService::instance()
{
    static AudioService service;
    return service;
}

QString AudioService::recordingsDir()
{
    const QString dir = core::files::appSupportDir() + QStringLiteral("/recordings");
    QDir().mkpath(dir);
    return dir;
}

QString AudioService::_file(const QString &name)
{
    // Both extensions a stored recording may carry; the whole text must match.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("rec-[0-9]+-[0-9]+\\.(m4a|wav)")));
    if (!pattern.match(name).hasMatch())
        throw FormatError(QStringLiteral("Grabación inválida"));
    return recordingsDir() + QLatin1Char('/') + name;
}

QCoro::Task<void> AudioService::deleteRecording(QString name)
{
    const QString path = _file(name);
    co_await file_removal::removeFile(path);
}
