#pragma once

#include <QString>
#include <QCoro/QCoroTask>

// The audio service of class recordings. Recording files live in the folder
// "recordings" of the application-support folder, named "rec-<n>-<n>.wav"
// (older libraries also hold ".m4a" recordings).
class AudioService {
public:
    // The one audio service of the process.
    static AudioService &instance();
    virtual ~AudioService() = default;

    // The folder "recordings" in the application-support folder, created when missing.
    static QString recordingsDir();

    // Deletes the recording file of that name if it exists. A name outside the
    // recording file pattern fails with FormatError "Grabación inválida" before
    // anything is touched.
    virtual QCoro::Task<void> deleteRecording(QString name);

protected:
    AudioService() = default;
    // The full path of a recording file; checks the name and creates the folder.
    static QString _file(const QString &name);
};
