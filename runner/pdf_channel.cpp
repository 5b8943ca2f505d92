#include "pdf_channel.h"

#include "pdf_render.h"
#include "task_queue.h"

#include "channel/method_channel.h"

#include <QThreadPool>

namespace runner {
namespace {

const QString kImportError = QStringLiteral("pdf_import");
const QString kImportMessage =
    QStringLiteral("No se pudo importar el PDF. Comprueba que no esté dañado ni protegido con contraseña.");
const QString kPageError = QStringLiteral("pdf_page");
const QString kPageMessage = QStringLiteral("No se pudo preparar esta página PDF. El original se conserva.");

// Never destroyed, so that leaving the program does not wait for a render.
QThreadPool &pdfPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(PdfChannel::maxConcurrentJobs());
        return p;
    }();
    return *pool;
}

bool isOpen(Shared &shared)
{
    QMutexLocker lock(&shared.mutex);
    return shared.window != nullptr;
}

} // namespace

int PdfChannel::maxConcurrentJobs()
{
    return std::clamp(QThread::idealThreadCount(), 1, 4);
}

PdfChannel::PdfChannel(channel::BinaryMessenger &messenger, QObject *window, QStringList userLanguages,
                       pdf_process::Engine engine)
    : _shared(std::make_shared<Shared>(window)),
      _ocrLanguages(pdf_render::ocrLanguageCandidates(userLanguages + QStringList{QStringLiteral("es"),
                                                                                   QStringLiteral("en")})),
      _engine(std::move(engine)),
      _channel(std::make_unique<channel::MethodChannel>(messenger, QStringLiteral("tessaro/ink")))
{
    if (_engine.recognitionThreads <= 0)
        _engine.recognitionThreads = std::max(1, QThread::idealThreadCount() / maxConcurrentJobs());
    _channel->setMethodCallHandler([this](const channel::MethodCall &call, std::unique_ptr<channel::MethodResult> r) {
        HandleMethodCall(call, std::move(r));
    });
}

PdfChannel::~PdfChannel()
{
    CloseUiQueue(*_shared);
    _channel.reset();
}

void PdfChannel::DrainUiQueue() { runner::DrainUiQueue(*_shared); }

void PdfChannel::HandleMethodCall(const channel::MethodCall &call, std::unique_ptr<channel::MethodResult> result)
{
    std::shared_ptr<channel::MethodResult> reply(std::move(result));
    const QString *path = nullptr;
    const std::int32_t *page = nullptr;
    const QString *out = nullptr;
    QStringList languages;
    if (call.arguments.is<channel::EncodableMap>()) {
        if (const auto *v = call.arguments.find(QStringLiteral("languages")); v && v->as<channel::EncodableList>())
            for (const channel::EncodableValue &language : *v->as<channel::EncodableList>())
                if (const auto *code = language.as<QString>())
                    languages << *code;
        if (const auto *v = call.arguments.find(QStringLiteral("path")))
            path = v->as<QString>();
        if (const auto *v = call.arguments.find(QStringLiteral("page")))
            page = v->as<std::int32_t>();
        if (const auto *v = call.arguments.find(QStringLiteral("out")))
            out = v->as<QString>();
    }

    if (call.method == QLatin1String("pdfPageCount") && path) {
        pdfPool().start([shared = _shared, reply, path = *path, engine = _engine] {
            if (!isOpen(*shared))
                return; // the window is gone: nobody waits for the answer
            const int count = pdf_process::countPages(engine, path);
            PostToUiThread(*shared, kPdfChannelMessage, [reply, count] {
                if (count < 0)
                    reply->error(kImportError, kImportMessage);
                else
                    reply->success(std::int32_t(count));
            });
        });
        return;
    }
    if (call.method == QLatin1String("pdfRenderPage") && path && page && out && *page >= 0) {
        // The caller's languages; the channel's own for a call that names none.
        QStringList ocrLanguages = pdf_render::ocrLanguageAttempts(languages);
        if (ocrLanguages.isEmpty())
            ocrLanguages = _ocrLanguages;
        pdfPool().start([shared = _shared, reply, path = *path, page = *page, out = *out,
                         languages = std::move(ocrLanguages), engine = _engine] {
            if (!isOpen(*shared))
                return;
            bool ok = false;
            bool fromLayer = false;
            const QString text = pdf_process::renderPage(engine, path, page, out, languages, ok, fromLayer);
            PostToUiThread(*shared, kPdfChannelMessage, [reply, ok, text, fromLayer] {
                if (ok)
                    reply->success(channel::EncodableMap{{QStringLiteral("text"), text},
                                                         {QStringLiteral("ocr"), !fromLayer}});
                else
                    reply->error(kPageError, kPageMessage);
            });
        });
        return;
    }
    reply->notImplemented();
}

} // namespace runner
