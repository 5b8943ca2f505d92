#pragma once

#include <QByteArray>
#include <QString>
#include <QCoro/QCoroTask>

#include <utility>

// The sources an import can start from, in this order.
enum class ImportKind { pdf, slides, document, images };

// A file the user picked: its name (for the title) and its path.
struct PickedFile {
    QString name;
    QString path;
};

// The import folders: "pdf-imports/<id>" in the application-support folder,
// one per imported document, holding the document and its page images.
class ImportFiles {
public:
    // The one import-files service of the process.
    static ImportFiles &instance();

    // The folder "pdf-imports" in the application-support folder (not created here).
    static QString root();
    // A new import id ("<microseconds>-<random>").
    static QString newImportId();

    // A new import id and its folder under the root, created with its parents.
    // Throws IoError when the folder cannot be made.
    QCoro::Task<std::pair<QString, QString>> create();
    // Writes a page image as "page-<n>.tmp" in the folder (flushed to disk) and
    // renames it to "page-<n>.png"; returns that path. Throws IoError.
    QCoro::Task<QString> writePage(QString folder, int n, QByteArray png);

    // Deletes the import folder of the id with everything in it. Ids of neither
    // import id form are refused without touching the disk; a missing folder or a
    // failing delete is ignored. Never fails.
    QCoro::Task<void> discard(QString id);

private:
    ImportFiles() = default;
    // An import id: "<digits>-<digits>" or 36 lower-case hex digits and hyphens.
    static bool _valid(const QString &id);
};

namespace import_files {

// The notebook title for a picked file: its name without folders and without
// its last extension, trimmed, at most 150 characters; "Importado" when empty.
QString importTitle(const QString &pathOrName);

} // namespace import_files
