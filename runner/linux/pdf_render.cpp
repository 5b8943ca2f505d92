// Counting and rendering with QtPdf, recognition with Tesseract.
#include "pdf_render.h"

#include "core/errors.h"
#include "core/files.h"
#include "import/page_png.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfSelection>

#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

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

// Loads the first of `languages` that is installed; false when none is.
bool initRecogniser(tesseract::TessBaseAPI &api, const QStringList &languages)
{
    for (const QString &language : languages)
        if (api.Init(nullptr, language.toLatin1().constData(), tesseract::OEM_DEFAULT) == 0)
            return true;
    return false;
}

void recognise(tesseract::TessBaseAPI &api, const QImage &page, double dpi, QStringList &lines,
               const RecognitionLimits &limits)
{
    if (limits.threads == 1 || omp_get_thread_limit() == 1) {
        // One thread: the engine's parallel regions run on the calling thread
        // alone (a process-wide setting; its teams ask for their own sizes),
        // with none of the runtime's look at the free processors, a few
        // system calls at every region and a fifth of a page's time.
        omp_set_max_active_levels(0);
    } else {
        // Recognition runs its own teams of threads beside the other PDF jobs:
        // let the runtime size them to the processors that are free, or a busy
        // machine spends most of the time waiting at their barriers.
        omp_set_dynamic(1);
    }
    const QImage grey = page.convertToFormat(QImage::Format_Grayscale8);
    api.SetImage(grey.constBits(), grey.width(), grey.height(), 1, int(grey.bytesPerLine()));
    api.SetSourceResolution(std::max(1, int(std::lround(dpi))));
    tesseract::ETEXT_DESC monitor;
    if (limits.timeLimitMs > 0)
        monitor.set_deadline_msecs(limits.timeLimitMs);
    if (limits.cancelled) {
        monitor.cancel = [](void *limitsPointer, int) {
            return static_cast<const RecognitionLimits *>(limitsPointer)->cancelled();
        };
        monitor.cancel_this = const_cast<RecognitionLimits *>(&limits);
    }
    if (api.Recognize(&monitor) != 0 || monitor.deadline_exceeded() || (limits.cancelled && limits.cancelled()))
        throw std::runtime_error("recognition failed, ran out of time or was cancelled");
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (it && !it->Empty(tesseract::RIL_TEXTLINE)) {
        do {
            std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
            QString line = text ? QString::fromUtf8(text.get()) : QString();
            while (line.endsWith(u'\n') || line.endsWith(u' '))
                line.chop(1);
            if (limits.minLineConfidence > 0 && it->Confidence(tesseract::RIL_TEXTLINE) < limits.minLineConfidence)
                continue;
            lines << line;
        } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    api.Clear();
}

// The helper's recogniser, loaded once for the pages it reads (a helper reads
// one PDF in one set of languages, page after page, on one thread).
struct PageRecogniser {
    tesseract::TessBaseAPI api;
    QStringList languages;
    bool ready = false;
};

} // namespace

bool RecognizeImage(const QImage &page, double dpi, const QStringList &languages, QStringList &lines,
                    const RecognitionLimits &limits)
{
    tesseract::TessBaseAPI api;
    if (!initRecogniser(api, languages))
        return false;
    recognise(api, page, dpi, lines, limits);
    api.End();
    return true;
}

QString RecognitionEngine() { return QStringLiteral("Tesseract ") + QString::fromLatin1(tesseract::TessBaseAPI::Version()); }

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
            recogniser.api.End();
            recogniser.languages = ocrLanguages;
            recogniser.ready = initRecogniser(recogniser.api, ocrLanguages);
        }
        if (!recogniser.ready) {
            ok = true;
            return {};
        }
        recognise(recogniser.api, image, dpi, lines, {});
        ok = true;
        return joinOcrLines(lines);
    } catch (const std::exception &) {
        ok = false;
        return {};
    }
}

} // namespace pdf_render
