#pragma once

#include <QString>
#include <QCoro/QCoroTask>

// The files of received packages: the images of each received package live in
// "received/<id>" in the application-support folder.
class PackageFiles {
public:
    // The one package-files object of the process.
    static PackageFiles &instance();

    // The folder "received" in the application-support folder (not created here).
    static QString imageRoot();

    // Deletes the received-images folder of the id with everything in it. An id
    // that is not "<digits>-<digits>" is refused without touching the disk; a
    // missing folder or a failing delete is ignored. Never fails.
    QCoro::Task<void> discardImages(QString id);

private:
    PackageFiles() = default;
};
