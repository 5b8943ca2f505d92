#pragma once

#include <QString>
#include <QCoro/QCoroTask>

// The import folders: "pdf-imports/<id>" in the application-support folder,
// one per imported document, holding the document and its page images.
class ImportFiles {
public:
    // The one import-files service of the process.
    static ImportFiles &instance();

    // The folder "pdf-imports" in the application-support folder (not created here).
    static QString root();

    // Deletes the import folder of the id with everything in it. Ids of neither
    // import id form are refused without touching the disk; a missing folder or a
    // failing delete is ignored. Never fails.
    QCoro::Task<void> discard(QString id);

private:
    ImportFiles() = default;
    // An import id: "<digits>-<digits>" or 36 lower-case hex digits and hyphens.
    static bool _valid(const QString &id);
};
