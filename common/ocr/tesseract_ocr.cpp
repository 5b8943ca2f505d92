// Recognition with Tesseract.
#include "ocr/ocr.h"

#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace ocr {

namespace {

// Loads the first of `languages` that is installed; false when none is.
bool initRecogniser(tesseract::TessBaseAPI &api, const QStringList &languages)
{
    for (const QString &language : languages)
        if (api.Init(nullptr, language.toLatin1().constData(), tesseract::OEM_DEFAULT) == 0)
            return true;
    return false;
}

void recogniseWith(tesseract::TessBaseAPI &api, const GreyImage &page, double dpi, QStringList &lines,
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
    api.SetImage(page.bits, page.width, page.height, 1, page.bytesPerLine);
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

} // namespace

struct Recogniser::Engine {
    tesseract::TessBaseAPI api;
};

Recogniser::Recogniser() : _engine(std::make_unique<Engine>()) {}

Recogniser::~Recogniser() = default;

bool Recogniser::load(const QStringList &languages)
{
    _engine->api.End();
    return initRecogniser(_engine->api, languages);
}

void Recogniser::recognise(const GreyImage &page, double dpi, QStringList &lines, const RecognitionLimits &limits)
{
    recogniseWith(_engine->api, page, dpi, lines, limits);
}

bool recognise(const GreyImage &page, double dpi, const QStringList &languages, QStringList &lines,
               const RecognitionLimits &limits)
{
    tesseract::TessBaseAPI api;
    if (!initRecogniser(api, languages))
        return false;
    recogniseWith(api, page, dpi, lines, limits);
    api.End();
    return true;
}

QString engine() { return QStringLiteral("Tesseract ") + QString::fromLatin1(tesseract::TessBaseAPI::Version()); }

} // namespace ocr
