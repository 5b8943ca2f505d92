/*
 * Answers method calls that count a PDF's pages or render one of them, without blocking the UI
 * thread. The handler checks the arguments and starts a job on a small thread pool; the job's
 * outcome is posted to the UI queue, where the reply is given. Render calls pass through a waiting
 * list shared by the jobs, so that one job can serve several pages of the same PDF. Jobs hold
 * shared pointers and copies, never the channel object, and can therefore outlast it.
 */
#include "pdf_channel.h"

#include "pdf_render.h"
#include "task_queue.h"

#include "channel/method_channel.h"

#include <QThreadPool>

#include <deque>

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

// The window may go away as soon as the lock is released, so a true result is only a hint that the
// work is still worth starting.
bool isOpen(Shared &shared)
{
    QMutexLocker lock(&shared.mutex);
    return shared.window != nullptr;
}

} // namespace

// Render calls not yet taken by a worker, oldest first.
struct PdfChannel::WaitingPages {
    struct Call {
        QString path;
        std::int32_t page = 0;
        QString out;
        QStringList languages;
        std::shared_ptr<channel::MethodResult> reply;
    };

    QMutex mutex;
    std::deque<Call> calls; // guarded by mutex

    std::optional<Call> takeFirst()
    {
        QMutexLocker lock(&mutex);
        // Empty is normal here: an earlier job may have taken this job's call along with its own.
        if (calls.empty())
            return std::nullopt;
        Call call = std::move(calls.front());
        calls.pop_front();
        return call;
    }

    // The oldest call for the same PDF read in the same languages.
    std::optional<Call> takeNext(const QString &path, const QStringList &languages)
    {
        // Search and removal happen under one lock, so two workers cannot take the same call.
        QMutexLocker lock(&mutex);
        for (auto it = calls.begin(); it != calls.end(); ++it)
            if (it->path == path && it->languages == languages) {
                Call call = std::move(*it);
                // Erasing invalidates the iterator, so the loop must end here; the other calls
                // keep their order.
                calls.erase(it);
                return call;
            }
        return std::nullopt;
    }
};

int PdfChannel::maxConcurrentJobs()
{
    // Between one and four jobs: 2 hardware threads allow 2, 16 allow 4.
    return std::clamp(QThread::idealThreadCount(), 1, 4);
}

PdfChannel::PdfChannel(channel::BinaryMessenger &messenger, QObject *window, QStringList userLanguages,
                       pdf_process::Engine engine)
    : _shared(std::make_shared<Shared>(window)),
      _waiting(std::make_shared<WaitingPages>()),
      _ocrLanguages(pdf_render::ocrLanguageCandidates(userLanguages + QStringList{QStringLiteral("es"),
                                                                                   QStringLiteral("en")})),
      _engine(std::move(engine)),
      _channel(std::make_unique<channel::MethodChannel>(messenger, QStringLiteral("tessaro/ink")))
{
    // Divides the processor among the jobs when the engine sets no count: 16 threads over 4 jobs
    // give 4 each, 6 over 4 round down to 1. The lower bound keeps the result at 1 or more.
    if (_engine.recognitionThreads <= 0)
        _engine.recognitionThreads = std::max(1, QThread::idealThreadCount() / maxConcurrentJobs());
    _channel->setMethodCallHandler([this](const channel::MethodCall &call, std::unique_ptr<channel::MethodResult> r) {
        HandleMethodCall(call, std::move(r));
    });
}

// The call handler captures this, so the channel is dropped here while the other members still
// exist. Jobs under way keep the shared state and the waiting list alive themselves.
PdfChannel::~PdfChannel()
{
    CloseUiQueue(*_shared);
    _channel.reset();
}

// The qualified name is needed: inside the class the plain one finds this method, which takes no
// argument.
void PdfChannel::DrainUiQueue() { runner::DrainUiQueue(*_shared); }

void PdfChannel::HandleMethodCall(const channel::MethodCall &call, std::unique_ptr<channel::MethodResult> result)
{
    // Shared because both the job and the function it posts to the UI thread hold the reply, and
    // such callables may have to be copyable.
    std::shared_ptr<channel::MethodResult> reply(std::move(result));
    // These point into the call's arguments, so the jobs below capture copies. A missing or
    // mistyped argument leaves its pointer null, and the call ends in notImplemented.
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
        {
            // The call is queued before its job starts; the other way round, the job could find
            // the list empty and leave this call with no job to take it.
            QMutexLocker lock(&_waiting->mutex);
            _waiting->calls.push_back({*path, *page, *out, std::move(ocrLanguages), reply});
        }
        // One job a call. A job takes the oldest waiting call and, in the same
        // helper, the calls for more pages of that PDF that are waiting when
        // it is done with each page; it finds none left when others took its own.
        pdfPool().start([shared = _shared, waiting = _waiting, engine = _engine] {
            std::optional<WaitingPages::Call> first = waiting->takeFirst();
            if (!first || !isOpen(*shared))
                return;
            const QString path = first->path;
            const QStringList languages = first->languages;
            std::optional<WaitingPages::Call> current = std::move(first);
            std::shared_ptr<channel::MethodResult> answering;
            // The first call counts as one. Were pagesPerHelper 3, the job would take two more,
            // reaching 3, and then stop looking.
            int taken = 1;
            // Hands out the first call, then looks for another that matches. It captures locals by
            // reference, as done does, so neither may be kept once this job returns.
            const auto next = [&]() -> std::optional<pdf_process::PageRequest> {
                // A job gives up its worker after a helper's worth of pages, so
                // that other calls waiting for the pool get their turn.
                if (!current && isOpen(*shared) && taken < pdf_process::pagesPerHelper) {
                    current = waiting->takeNext(path, languages);
                    taken += current ? 1 : 0;
                }
                if (!current)
                    return std::nullopt;
                // The reply is parked here until done picks it up. The two must alternate: asking
                // for a second page before done has run would overwrite the reply of the first.
                answering = std::move(current->reply);
                const pdf_process::PageRequest request{current->page, current->out};
                current.reset();
                return request;
            };
            const auto done = [&](pdf_process::PageResult result) {
                // The posted function owns the reply and the result, since it may run after this
                // job has moved to its next page or ended.
                PostToUiThread(*shared, kPdfChannelMessage, [reply = std::move(answering), result = std::move(result)] {
                    if (result.ok)
                        reply->success(channel::EncodableMap{{QStringLiteral("text"), result.text},
                                                             {QStringLiteral("ocr"), !result.fromLayer}});
                    else
                        reply->error(kPageError, kPageMessage);
                });
            };
            pdf_process::renderPages(engine, path, languages, next, done);
        });
        return;
    }
    reply->notImplemented();
}

} // namespace runner
