// Counting and rendering with QtPdf, recognition with Tesseract (common/ocr).
#include "pdf_render.h"

#include "core/errors.h"
#include "core/files.h"
#include "import/page_png.h"
#include "ocr/ocr.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfSelection>

#include <algorithm>
#include <cmath>
#include <memory>

namespace pdf_render {

namespace {

struct OpenedPdf {
    std::unique_ptr<QPdfDocument> document;
    bool ok = false;
};

OpenedPdf OpenPdfDocument(const QString &path)
{
    OpenedPdf opened;
    opened.document = std::make_unique<QPdfDocument>();
    const QString file = normalisePath(path);
    if (file.isEmpty() || !QFileInfo(file).isFile())
        return opened;
    opened.ok = opened.document->load(file) == QPdfDocument::Error::None
                && opened.document->status() == QPdfDocument::Status::Ready;
    return opened;
}

} // namespace

namespace {

// The helper's recogniser, loaded once for the pages it reads (a helper reads
// one PDF in one set of languages, page after page, on one thread).
struct PageRecogniser {
    ocr::Recogniser engine;
    QStringList languages;
    bool ready = false;
};

} // namespace

int CountPdfPages(const QString &path)
{
    const OpenedPdf pdf = OpenPdfDocument(path);
    return pdf.ok ? pdf.document->pageCount() : -1;
}

QString RenderPageWithOcr(const QString &path, int page, const QString &out, const QStringList &ocrLanguages,
                          bool &ok, bool &fromLayer)
{
    ok = false;
    fromLayer = false;
    try {
        const OpenedPdf pdf = OpenPdfDocument(path);
        if (!pdf.ok || page < 0 || page >= pdf.document->pageCount())
            return {};
        const QSizeF points = pdf.document->pagePointSize(page);
        const QSize size = renderSize(points);
        if (size.isEmpty())
            return {};
        QImage image = pdf.document->render(page, size);
        if (image.isNull())
            return {};
        // The page may be transparent: put it on opaque white, in place (a
        // page's picture is large and fresh memory costs its page faults).
        {
            QPainter painter(&image);
            painter.setCompositionMode(QPainter::CompositionMode_DestinationOver);
            painter.fillRect(image.rect(), Qt::white);
        }
        image.convertTo(QImage::Format_RGB32);

        const QString target = normalisePath(out);
        const QFileInfo info(target);
        if (!target.contains(u'/') || info.fileName().isEmpty() || !info.absoluteDir().exists())
            return {};
        // The general image writer tries every row filter and took most of
        // a page with a text layer; pages deflate as well with the two kept here.
        const QByteArray png = page_png::encode(image);
        if (png.isEmpty())
            return {};
        core::files::writeAtomic(target, png);

        // Text the file holds is the page's own, better and far cheaper than
        // what recognition would read back from its picture.
        const QString layer = textLayerText(pdf.document->getAllText(page).text());
        if (usableTextLayer(layer)) {
            ok = true;
            fromLayer = true;
            return layer;
        }

        QStringList lines;
        const double dpi = 72.0 * 2000.0 / std::max(points.width(), points.height());
        static PageRecogniser &recogniser = *new PageRecogniser; // never torn down at exit
        if (recogniser.languages != ocrLanguages || !recogniser.ready) {
            recogniser.languages = ocrLanguages;
            recogniser.ready = recogniser.engine.load(ocrLanguages);
        }
        if (!recogniser.ready) {
            ok = true;
            return {};
        }
        const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
        recogniser.engine.recognise({grey.constBits(), grey.width(), grey.height(), int(grey.bytesPerLine())}, dpi,
                                    lines);
        ok = true;
        return ocr::joinLines(lines);
    } catch (const std::exception &) {
        ok = false;
        return {};
    }
}

} // namespace pdf_render
