/*
 * Turns handwritten strokes into text by drawing them as a picture, wrapping that in a PDF and
 * sending its path over the ink channel. Only strokes that count as writing take part; without
 * them the result is empty and no request is made. Drawing and file writing run on a worker, and
 * the temporary folder lives for one call, removed on success and on failure alike.
 */
#include "windows/windows_ocr.h"

#include "channel/app_channels.h"
#include "channel/method_channel.h"
#include "core/errors.h"
#include "core/worker.h"
#include "file_removal.h"
#include "handwriting/ink_geometry.h"
#include "import/pdf_writer.h"
#include "page_painter.h"

#include <QDir>
#include <QFile>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace windows_ocr {

namespace {

// Null entries are dropped here too, which is why later loops may dereference each stroke
// unchecked.
StrokeList writingStrokes(const StrokeList &strokes)
{
    StrokeList writing;
    for (const InkStrokePtr &stroke : strokes)
        if (stroke && ink_geometry::isWriting(*stroke))
            writing.push_back(stroke);
    return writing;
}

// The stroke as the recogniser sees it: same path and times, plain black ink.
InkStrokePtr blackCopy(const InkStroke &stroke)
{
    auto copy = std::make_shared<InkStroke>();
    copy->id = stroke.id;
    copy->points = stroke.points;
    copy->times = stroke.times;
    copy->color = 0xFF000000;
    copy->width = std::max(stroke.width, 2.5);
    copy->penStyle = PenStyle::ballpoint;
    return copy;
}

int pixels(double length, int lo, int hi) { return std::clamp(int(std::ceil(length)), lo, hi); }

QByteArray inkPdf(const StrokeList &writing)
{
    const std::optional<InkPicture> picture = drawInk(writing);
    if (!picture)
        return {};
    const QImage &image = picture->image;
    // This is a view into the image and not a copy, so picture has to live until the PDF is built.
    // Four bytes a pixel leave no padding between rows.
    const QByteArrayView rgba(image.constBits(), image.sizeInBytes());
    return pdf_writer::buildPicturePdf({pdf_writer::rgbaForPdf(rgba, image.width(), image.height())});
}

void writePdf(const QString &folder, const QByteArray &pdf)
{
    if (!QDir().mkpath(folder))
        throw IoError(QStringLiteral("No se pudo crear %1").arg(folder));
    QFile file(folder + QStringLiteral("/ink.pdf"));
    // The file object buffers, so a full disk may show only at the flush; the size comparison
    // catches a short write.
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size() || !file.flush())
        throw IoError(QStringLiteral("No se pudo escribir %1: %2").arg(file.fileName(), file.errorString()));
}

} // namespace

std::optional<InkPicture> drawInk(const StrokeList &strokes)
{
    const StrokeList writing = writingStrokes(strokes);
    const std::optional<QRectF> bounds = ink_geometry::inkBounds(writing);
    if (!bounds)
        return std::nullopt;
    const double h = ink_geometry::letterHeight(writing);
    // Aims at letters 48 pixels high: a height of 24 gives scale 2, while 6 would give 8 and is
    // held at 4.
    const double scale = std::clamp(48.0 / h, 0.5, 4.0);
    const QRectF grown = bounds->adjusted(-h, -h, h, h);
    // Small ink still gets a large sheet: 300 units at scale 2 make 600 pixels, raised to 1600.
    // The drawing starts at the top left, so the extra stays white on the right.
    const int width = pixels(grown.width() * scale, 1600, 4000);
    const int height = pixels(grown.height() * scale, 400, 4000);

    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull())
        return std::nullopt;
    // An opaque ground makes premultiplied and plain colour values the same.
    image.fill(Qt::white);

    StrokeList copies;
    copies.reserve(writing.size());
    for (const InkStrokePtr &stroke : writing)
        copies.push_back(blackCopy(*stroke));
    // The page is measured from its origin and not from the ink, so it must reach past the right
    // and bottom edges of the ink.
    const QSizeF pageSize(grown.right() + 1, grown.bottom() + 1);
    const PagePainter painter(pageSize, PaperStyle::blank, std::move(copies), {.background = false});
    {
        QPainter canvas(&image);
        // The scale comes first, so the shift is in page units: with left at 100 and scale 2, a
        // point at x = 150 lands on pixel 100. The block ends the painter before the image is
        // moved out.
        canvas.scale(scale, scale);
        canvas.translate(-grown.left(), -grown.top());
        painter.paint(canvas, pageSize);
    }
    return InkPicture{std::move(image), scale, grown};
}

QCoro::Task<QString> recognizeInkOnWindows(StrokeList strokes, QStringList languages)
{
    StrokeList writing = writingStrokes(strokes);
    if (writing.empty())
        co_return QString();
    // Tasks are made before they are awaited: g++ 12 destroys temporaries of
    // a co_await expression twice.
    auto draw = [writing = std::move(writing)] { return inkPdf(writing); };
    QCoro::Task<QByteArray> drawing = core::onWorker(std::move(draw));
    const QByteArray pdf = co_await std::move(drawing);
    if (pdf.isEmpty())
        co_return QString();

    const QString folder = QDir::tempPath() + QStringLiteral("/velora-ocr-") + models::newId();
    QString text;
    // C++ does not allow co_await inside a catch handler, so the exception is kept here, the
    // folder removed after the handler, and the exception thrown again last.
    std::exception_ptr failure;
    try {
        auto write = [folder, pdf] {
            writePdf(folder, pdf);
            return true;
        };
        QCoro::Task<bool> writing = core::onWorker(std::move(write));
        co_await std::move(writing);
        channel::EncodableMap arguments{
            {QStringLiteral("path"), folder + QStringLiteral("/ink.pdf")},
            {QStringLiteral("page"), std::int32_t(0)},
            {QStringLiteral("out"), folder + QStringLiteral("/ink.png")},
        };
        // Without languages the key is left out of the request altogether, so no empty list is
        // sent.
        if (!languages.isEmpty()) {
            channel::EncodableList codes;
            for (const QString &language : languages)
                codes.emplace_back(language);
            arguments.emplace(QStringLiteral("languages"), std::move(codes));
        }
        const QString method = QStringLiteral("pdfRenderPage");
        const channel::EncodableValue request(std::move(arguments));
        QCoro::Task<channel::EncodableValue> call = app_channels::invoke(app_channels::ink(), method, request);
        const channel::EncodableValue reply = co_await std::move(call);
        // A reply without the key, or with something other than a string, leaves text empty, which
        // the caller cannot tell from ink with no readable words.
        if (const channel::EncodableValue *value = reply.find(QStringLiteral("text")))
            if (const QString *recognised = value->as<QString>())
                text = *recognised;
    } catch (...) {
        failure = std::current_exception();
    }
    QCoro::Task<void> removal = file_removal::removeTree(folder);
    co_await std::move(removal);
    if (failure)
        std::rethrow_exception(failure);
    co_return text.trimmed();
}

} // namespace windows_ocr
