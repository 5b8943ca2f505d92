/*
 * Keeps each imported document in a folder of its own, named by a new id under root(), and answers
 * questions about file names, picture sizes and picture paths. The coroutines hand their disk work
 * to core::onWorker and see its exceptions at the co_await. An import begins with create(), or
 * with adoptPdf(), which builds on it; page images then go into that folder, and discard() removes
 * it by id. The list of shown folders is shared by the whole process under a mutex, and
 * isMaterialPath() reads it along with the two fixed roots.
 */
#include "import/import_files.h"

#include "core/clock.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/worker.h"
#include "file_dialogs.h"
#include "file_removal.h"
#include "package_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>

ImportFiles &ImportFiles::instance()
{
    static ImportFiles files;
    return files;
}

QString ImportFiles::root() { return core::files::appSupportDir() + QStringLiteral("/pdf-imports"); }

QString ImportFiles::newImportId() { return core::newId(); }

QCoro::Task<std::pair<QString, QString>> ImportFiles::create()
{
    const QString id = newImportId();
    const QString folder = root() + QLatin1Char('/') + id;
    QCoro::Task<bool> made = core::onWorker([folder] {
        if (!QDir().mkpath(folder))
            throw IoError(QStringLiteral("cannot create ") + folder);
        return true;
    });
    co_await made;
    co_return std::make_pair(id, folder);
}

QString ImportFiles::writePageDrawn(const QString &folder, int n, const std::function<bool(QIODevice &)> &write)
{
    const QString target = folder + QStringLiteral("/page-%1.png").arg(n);
    // The page number is part of the temporary name too, so two pages written at the same time
    // never share a temporary file.
    core::files::writeAtomic(target, write, false, folder + QStringLiteral("/page-%1.tmp").arg(n));
    return target;
}

QCoro::Task<QString> ImportFiles::writePage(QString folder, int n, QByteArray png)
{
    QCoro::Task<QString> written = core::onWorker([folder, n, png] {
        return writePageDrawn(folder, n, [&png](QIODevice &out) { return out.write(png) == png.size(); });
    });
    co_return co_await written;
}

QCoro::Task<PdfImportSource> ImportFiles::adoptPdf(QByteArray pdf, int pages, QString title)
{
    QCoro::Task<std::pair<QString, QString>> creating = create();
    const auto [id, folder] = co_await creating;
    const QString target = folder + QStringLiteral("/original.pdf");
    QCoro::Task<bool> writing = core::onWorker([target, pdf] {
        QFile file(target);
        // The order matters: flush() moves what QFile still buffers to the system, and only then
        // can syncToDisk() on the handle cover the whole PDF. A short write counts as a failure.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(pdf) != pdf.size() || !file.flush()
            || !core::files::syncToDisk(file.handle()))
            throw IoError(QStringLiteral("cannot write ") + target);
        return true;
    });
    // C++ allows no co_await inside a catch block, so the exception is kept here and thrown again
    // once the folder has been removed. A failure in create() is not caught and goes straight to
    // the caller.
    std::exception_ptr failure;
    try {
        co_await writing;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        QCoro::Task<void> removing = file_removal::removeTree(folder);
        co_await removing;
        std::rethrow_exception(failure);
    }
    co_return PdfImportSource{id, title, pages};
}

QCoro::Task<std::vector<PickedFile>> ImportFiles::pick(ImportKind kind)
{
    file_dialogs::Request request;
    switch (kind) {
    case ImportKind::pdf:
        co_return std::vector<PickedFile>{};
    case ImportKind::slides:
        request.groups = {{QStringLiteral("PowerPoint"), {QStringLiteral("pptx")}}};
        break;
    case ImportKind::document:
        request.groups = {{QStringLiteral("Word"), {QStringLiteral("docx")}}};
        break;
    case ImportKind::images:
        request.kind = file_dialogs::Request::Kind::openMany;
        request.groups = {{QStringLiteral("Imágenes"),
                           {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("webp"),
                            QStringLiteral("bmp"), QStringLiteral("gif")}}};
        break;
    }
    QCoro::Task<QStringList> dialog = file_dialogs::show(std::move(request));
    QStringList paths = co_await dialog;
    if (kind != ImportKind::images && paths.size() > 1)
        paths = paths.mid(0, 1);
    std::vector<PickedFile> picked;
    for (const QString &path : paths) {
        // Of 60 picked photos the first 50 are kept, in the dialog's order.
        if (int(picked.size()) == maxPhotos)
            break;
        picked.push_back({import_files::fileName(path), path});
    }
    co_return picked;
}

// Neither form admits a slash or a dot, so the path discard() builds from an accepted id is a
// direct child of root().
bool ImportFiles::_valid(const QString &id)
{
    // Whole-text matches: "$" alone would also accept a trailing line break.
    static const QRegularExpression windowsId(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]+-[0-9]+")));
    static const QRegularExpression androidId(QRegularExpression::anchoredPattern(QStringLiteral("[a-f0-9-]{36}")));
    return windowsId.match(id).hasMatch() || androidId.match(id).hasMatch();
}

QCoro::Task<void> ImportFiles::discard(QString id)
{
    if (!_valid(id))
        co_return;
    co_await file_removal::removeTree(root() + QLatin1Char('/') + id);
}

namespace import_files {

QString cutText(const QString &text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    // With limit 3 and "ab" followed by a surrogate pair (4 units), the cut would fall inside the
    // pair, so 2 units are kept. text.at(limit) exists because the text is longer than limit here.
    if (limit > 0 && text.at(limit - 1).isHighSurrogate() && text.at(limit).isLowSurrogate())
        --limit;
    return text.left(limit);
}

QString fileName(const QString &path)
{
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(slash + 1);
}

QString importTitle(const QString &pathOrName)
{
    QString name = fileName(pathOrName);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot in first place is no extension: ".pdf" stays whole, while "notes.tar.gz" becomes
    // "notes.tar".
    if (dot > 0)
        name.truncate(dot);
    name = name.trimmed();
    if (name.isEmpty())
        return QStringLiteral("Importado");
    return cutText(name, 150);
}

namespace {

quint32 bigEndian32(QByteArrayView b, qsizetype at)
{
    // Each byte goes through quint8 first: where char is signed, 0xFF would otherwise widen to a
    // value with all upper bits set. The caller makes sure that four bytes exist from `at`.
    return quint32(quint8(b[at])) << 24 | quint32(quint8(b[at + 1])) << 16 | quint32(quint8(b[at + 2])) << 8
           | quint32(quint8(b[at + 3]));
}

quint32 bigEndian16(QByteArrayView b, qsizetype at) { return quint32(quint8(b[at])) << 8 | quint32(quint8(b[at + 1])); }

// The absolute path with symbolic links resolved; empty when it does not exist.
QString resolved(const QString &path) { return QFileInfo(path).canonicalFilePath(); }

} // namespace

std::optional<QSize> imageSizeOf(QByteArrayView b)
{
    const qsizetype size = b.size();
    auto sized = [](quint32 width, quint32 height) -> std::optional<QSize> {
        if (width == 0 || height == 0 || width > quint32(INT_MAX) || height > quint32(INT_MAX))
            return std::nullopt;
        return QSize(int(width), int(height));
    };
    if (size > 24 && quint8(b[0]) == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G')
        return sized(bigEndian32(b, 16), bigEndian32(b, 20));
    if (size > 4 && quint8(b[0]) == 0xFF && quint8(b[1]) == 0xD8) {
        qsizetype p = 2;
        while (true) {
            // The furthest byte read below is p + 8, the low byte of the width. Running out of
            // bytes, or meeting something other than a marker, ends the search without a size.
            if (p + 9 >= size || quint8(b[p]) != 0xFF)
                return std::nullopt;
            const quint8 marker = quint8(b[p + 1]);
            const quint32 length = bigEndian16(b, p + 2);
            // 0xC0 to 0xCF are the start-of-frame markers, except 0xC4 (Huffman tables), 0xC8
            // (reserved) and 0xCC (arithmetic coding conditions). The height is stored before the
            // width.
            if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
                return sized(bigEndian16(b, p + 7), bigEndian16(b, p + 5));
            // The length counts its own two bytes but not the two of the marker: a segment at 2
            // with length 16 is followed by one at 20.
            p += qsizetype(length) + 2;
        }
    }
    return std::nullopt;
}

std::optional<double> imageAspectOf(QByteArrayView b)
{
    const std::optional<QSize> size = imageSizeOf(b);
    if (!size)
        return std::nullopt;
    return double(size->width()) / double(size->height());
}

QCoro::Task<std::optional<double>> imageAspect(QString path)
{
    QCoro::Task<std::optional<double>> reading = core::onWorker([path]() -> std::optional<double> {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QByteArray head = file.read(65536);
        return imageAspectOf(head);
    });
    co_return co_await reading;
}

namespace {

struct ShownFolders {
    QMutex lock;
    QStringList folders;
};

ShownFolders &shownFolders()
{
    static ShownFolders f;
    return f;
}

} // namespace

void addShownFolder(const QString &folder)
{
    ShownFolders &f = shownFolders();
    QMutexLocker guard(&f.lock);
    // Duplicates are kept and removeShownFolder() takes out one entry, so a folder added twice
    // stays readable until it is removed twice.
    f.folders.append(folder);
}

void removeShownFolder(const QString &folder)
{
    ShownFolders &f = shownFolders();
    QMutexLocker guard(&f.lock);
    f.folders.removeOne(folder);
}

bool isMaterialPath(const QString &path)
{
    const QString file = resolved(path);
    if (file.isEmpty())
        return false;
    QStringList roots{ImportFiles::root(), PackageFiles::imageRoot()};
    {
        // The lock is held just for copying the list; the paths are resolved on disk after it is
        // released.
        ShownFolders &f = shownFolders();
        QMutexLocker guard(&f.lock);
        roots += f.folders;
    }
    for (const QString &root : roots) {
        const QString folder = resolved(root);
        // A root that does not exist resolves to an empty text and must be skipped, as "/" alone
        // would match any absolute path. The added slash keeps a sibling such as "pdf-imports-old"
        // from passing as "pdf-imports".
        if (!folder.isEmpty() && file.startsWith(folder + QLatin1Char('/')))
            return true;
    }
    return false;
}

} // namespace import_files
