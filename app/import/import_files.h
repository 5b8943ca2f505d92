#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QSize>
#include <QString>
#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QIODevice;

// The sources an import can start from, in this order.
enum class ImportKind { pdf, slides, document, images };

// A file the user picked: its name (for the title) and its path.
struct PickedFile {
    QString name;
    QString path;
};

// What a PDF import starts from: the import id (its folder holds the PDF as
// "original.pdf"), the proposed notebook title and the PDF's page count.
struct PdfImportSource {
    QString id;
    QString title;
    int pages = 0;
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
    // A new import folder holding `pdf` as "original.pdf" (flushed to disk),
    // for a PDF made by the application itself (photos). Throws IoError; the
    // folder goes again when the PDF cannot be written.
    QCoro::Task<PdfImportSource> adoptPdf(QByteArray pdf, int pages, QString title);
    // Writes a page image as "page-<n>.tmp" in the folder (flushed to disk) and
    // renames it to "page-<n>.png"; returns that path. Throws IoError.
    QCoro::Task<QString> writePage(QString folder, int n, QByteArray png);
    // The same on the calling thread for an image that `write` writes into the
    // file as it makes it (false when it could not), so that it is never whole
    // in memory. Throws IoError; the temporary file goes again on failure.
    static QString writePageDrawn(const QString &folder, int n, const std::function<bool(QIODevice &)> &write);

    // Deletes the import folder of the id with everything in it. Ids of neither
    // import id form are refused without touching the disk; a missing folder or a
    // failing delete is ignored. Never fails.
    QCoro::Task<void> discard(QString id);

    // Lets the user pick the files of an import: one Word document or one
    // presentation, or up to maxPhotos photos (further ones are dropped).
    // Empty when the user cancels, and always for `pdf` (see DevicePdfService).
    QCoro::Task<std::vector<PickedFile>> pick(ImportKind kind);

    static constexpr int maxPhotos = 50;

private:
    ImportFiles() = default;
    // An import id: "<digits>-<digits>" or 36 lower-case hex digits and hyphens.
    static bool _valid(const QString &id);
};

namespace import_files {

// The part of a path after its last "/" or "\\".
QString fileName(const QString &path);

// The notebook title for a picked file: its name without folders and without
// its last extension, trimmed, at most 150 characters; "Importado" when empty.
QString importTitle(const QString &pathOrName);

// The first `limit` UTF-16 units of a text, one fewer when the cut would split
// a surrogate pair.
QString cutText(const QString &text, qsizetype limit);

// Width / height of the image file (PNG or JPEG), read from its header within
// its first 65,536 bytes; none when the file cannot be read or the header
// gives no size.
QCoro::Task<std::optional<double>> imageAspect(QString path);

// Width and height from the first bytes of a PNG or JPEG file, as the
// header gives them; none otherwise or when a side is 0.
std::optional<QSize> imageSizeOf(QByteArrayView bytes);

// Width / height from the first bytes of a PNG or JPEG file: the PNG header's
// size, or the first start-of-frame segment of a JPEG; none otherwise or when
// a side is 0.
std::optional<double> imageAspectOf(QByteArrayView bytes);

// Whether a stored image path lies inside the application's own picture
// folders (import folders and received packages), where the pages' material
// images are kept. Other paths are never read for a page.
bool isMaterialPath(const QString &path);

// A folder of pictures that this process made for pages it shows but does
// not store (the tablet link's live page): read like the folders above until
// it is removed again.
void addShownFolder(const QString &folder);
void removeShownFolder(const QString &folder);

} // namespace import_files
