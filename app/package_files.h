#pragma once

#include <QString>
#include <QCoro/QCoroTask>

#include <optional>

// The files of packages: the package named on the command line, the
// temporary files of sends and receives, the file dialogs for ".velora"
// files, and the pictures of received packages ("received/<id>" in the
// application-support folder).
//
// Temporary folders (in the system's temporary folder): "velora-out/<id>"
// holds the package of a send and is deleted by a send a day later;
// "velora-in-*" holds the copy of a package being received and "velora-read-*"
// the pictures of a package being read, both deleted by the receive.
class PackageFiles {
public:
    // The one package-files object of the process.
    static PackageFiles &instance();

    // The package file named on the command line, until takeIncoming() takes it.
    std::optional<QString> incomingPath;

    // Takes incomingPath once: a temporary copy of that file when it exists,
    // else none. A failing copy fails.
    QCoro::Task<std::optional<QString>> takeIncoming();

    // The open dialog for one ".velora" file; a temporary copy of the chosen
    // file, or none when nothing was chosen.
    QCoro::Task<std::optional<QString>> open();
    // The save dialog, offering the written file's name; the file is copied to
    // the chosen place (".velora" added when missing; an existing file is
    // replaced whole or not at all). False when the dialog was cancelled.
    QCoro::Task<bool> save(QString file);
    // The file (not yet made) for a new package titled so, in a new folder of
    // "velora-out"; entries of "velora-out" older than a day go first.
    QCoro::Task<QString> outgoing(QString title);
    // A new temporary folder for the pictures of a package being read.
    QCoro::Task<QString> workspace();

    // The folder "received" in the application-support folder (not created here).
    static QString imageRoot();

    // Deletes the received-images folder of the id with everything in it. An id
    // that is not "<digits>-<digits>" is refused without touching the disk; a
    // missing folder or a failing delete is ignored. Never fails.
    QCoro::Task<void> discardImages(QString id);

    // A file name made from a title: path separators, characters that file
    // systems refuse and control characters become "_"; trimmed; "Velora"
    // when empty; at most 80 UTF-16 code units.
    static QString fileName(const QString &title);

    // How long a sent package stays in "velora-out".
    static constexpr qint64 outgoingLifeSeconds = 86400;

private:
    PackageFiles() = default;
    // A copy of the file as "received.velora" in a new "velora-in-*" folder.
    static QCoro::Task<QString> _copyToTemp(QString file);
};
