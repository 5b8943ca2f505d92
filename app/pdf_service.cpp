/*
 * Brings a PDF the user picks into an import folder and has the runner count and render its pages.
 * pick() leaves original.pdf in a new folder and hands back the folder's id; page() takes such an
 * id, rebuilds the path from it and asks for a PNG beside the copy. The id is what joins the two
 * calls, since the service keeps no state between them. The copying runs on a worker, while
 * counting and rendering are awaited channel calls.
 */
#include "pdf_service.h"

#include "channel/app_channels.h"
#include "channel/method_channel.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/worker.h"
#include "file_dialogs.h"
#include "file_removal.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

const QString kTooLarge = QStringLiteral("El PDF supera el límite de 100 MB.");
const QString kBadPage = QStringLiteral("Página PDF inválida.");

// Copies the picked PDF into the import folder, no larger than the limit
// (the file may have grown since it was measured).
bool copyPdf(const QString &from, const QString &to)
{
    QFile source(from);
    QFile target(to);
    if (!source.open(QIODevice::ReadOnly))
        throw IoError(QStringLiteral("cannot read ") + from);
    if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw IoError(QStringLiteral("cannot write ") + to);
    qint64 copied = 0;
    QByteArray chunk;
    // An empty chunk means the end of the file or a failed read; source.error() after the loop
    // tells them apart. The sum is checked before each write, so the copy never grows past the
    // limit, and a file of exactly 104857600 bytes still passes.
    while (!(chunk = source.read(1 << 20)).isEmpty()) {
        copied += chunk.size();
        if (copied > DevicePdfService::maxPdfBytes)
            throw FormatError(kTooLarge);
        if (target.write(chunk) != chunk.size())
            throw IoError(QStringLiteral("cannot write ") + to);
    }
    // The order matters: flush() hands QFile's own buffer to the system, and only then can a sync
    // through the handle cover those bytes.
    if (source.error() != QFile::NoError || !target.flush() || !core::files::syncToDisk(target.handle()))
        throw IoError(QStringLiteral("cannot copy ") + from);
    return true;
}

// The extension goes before the cut, so it takes none of the 150 allowed: "Informe.PDF" gives
// "Informe". Only one is removed, so "a.pdf.pdf" gives "a.pdf".
QString pdfTitle(const QString &path)
{
    QString name = import_files::fileName(path);
    if (name.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        name.chop(4);
    return import_files::cutText(name, DevicePdfService::maxTitleLength);
}

// A null reply counts as 0 pages and an int32 passes unchanged. An int64 is clamped first so that
// the cast cannot wrap: 5000000000 becomes 2147483647. Another type is a TypeError.
int pageCount(const channel::EncodableValue &reply)
{
    if (reply.isNull())
        return 0;
    if (const auto *count = reply.as<std::int32_t>())
        return *count;
    if (const auto *count = reply.as<std::int64_t>())
        return int(std::clamp<std::int64_t>(*count, -1, std::numeric_limits<int>::max()));
    throw TypeError(QStringLiteral("pdfPageCount"));
}

} // namespace

QString DevicePdfService::_imports() { return ImportFiles::root(); }

QCoro::Task<std::optional<PdfImportSource>> DevicePdfService::pick() const
{
    file_dialogs::Request request;
    request.groups = {{QStringLiteral("PDF"), {QStringLiteral("pdf")}}};
    QCoro::Task<QStringList> dialog = file_dialogs::show(std::move(request));
    const QStringList chosen = co_await dialog;
    if (chosen.isEmpty())
        co_return std::nullopt;
    const QString path = chosen.front();
    // Refused before a folder is created, so there is nothing to clean up on this path.
    if (QFileInfo(path).size() > maxPdfBytes)
        throw FormatError(kTooLarge);

    QCoro::Task<std::pair<QString, QString>> creating = ImportFiles::instance().create();
    const auto [id, folder] = co_await creating;
    // co_await is not allowed inside a catch handler, so the exception is kept here and the folder
    // is removed after the try block, before the rethrow.
    std::exception_ptr failure;
    PdfImportSource source;
    try {
        const QString copy = folder + QStringLiteral("/original.pdf");
        QCoro::Task<bool> copying = core::onWorker([path, copy] { return copyPdf(path, copy); });
        co_await copying;
        const channel::EncodableValue arguments = channel::EncodableMap{{QStringLiteral("path"), copy}};
        QCoro::Task<channel::EncodableValue> counting =
            app_channels::invoke(app_channels::ink(), QStringLiteral("pdfPageCount"), arguments);
        const channel::EncodableValue reply = co_await counting;
        source = {id, pdfTitle(path), pageCount(reply)};
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        QCoro::Task<void> removing = file_removal::removeTree(folder);
        co_await removing;
        std::rethrow_exception(failure);
    }
    co_return source;
}

// The parameters are taken by value because the coroutine may still use them after the caller's
// own strings are gone. A refusal thrown here reaches the caller when the task is awaited.
QCoro::Task<PdfPageResult> DevicePdfService::page(QString importId, qint64 index, QStringList languages) const
{
    // The id becomes part of a path, so the whole string must match: "12-3" passes, "12-3/x" does
    // not. The upper bound on the index keeps the int32 cast below from changing its value.
    static const QRegularExpression idPattern(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]+-[0-9]+")));
    if (!idPattern.match(importId).hasMatch() || index < 0 || index > std::numeric_limits<std::int32_t>::max())
        throw FormatError(kBadPage);
    const QString folder = _imports() + QLatin1Char('/') + importId;
    const QString out = folder + QStringLiteral("/page-%1.png").arg(index);
    channel::EncodableList codes;
    for (const QString &language : languages)
        codes.emplace_back(language);
    const channel::EncodableValue arguments = channel::EncodableMap{
        {QStringLiteral("path"), folder + QStringLiteral("/original.pdf")},
        {QStringLiteral("page"), std::int32_t(index)},
        {QStringLiteral("out"), out},
        {QStringLiteral("languages"), std::move(codes)},
    };
    QCoro::Task<channel::EncodableValue> rendering =
        app_channels::invoke(app_channels::ink(), QStringLiteral("pdfRenderPage"), arguments);
    const channel::EncodableValue reply = co_await rendering;
    QString text;
    // A missing or null text counts as an empty page, but a value of another type is an error.
    // Trimming comes before the status is chosen, so a page of blanks alone is "empty".
    if (const channel::EncodableValue *value = reply.find(QStringLiteral("text")); value && !value->isNull()) {
        const QString *recognised = value->as<QString>();
        if (!recognised)
            throw TypeError(QStringLiteral("text"));
        text = recognised->trimmed();
    }
    // Recognised unless the runner says the text is the page's own.
    bool recognised = true;
    // More lenient than the text: a missing flag or one that is not a bool leaves the default of
    // true.
    if (const channel::EncodableValue *value = reply.find(QStringLiteral("ocr")))
        if (const bool *flag = value->as<bool>())
            recognised = *flag;
    const QString status = text.isEmpty() ? QStringLiteral("empty") : QStringLiteral("ready");
    co_return PdfPageResult{text, out, status, recognised};
}
