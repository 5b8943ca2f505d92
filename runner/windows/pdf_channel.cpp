/*
 * Serves PDF page counting and page rendering to the engine. Each accepted call copies its
 * arguments into a detached thread, which waits for one of four turns, does the work and posts a
 * task that replies on the UI thread. The threads share ownership of the queue and the reply, so
 * neither depends on the channel still existing. Closing the queue before the channel is released
 * keeps late results from being delivered.
 */
#include "pdf_channel.h"

#include "pdf_render.h"
#include "task_queue.h"

#include <semaphore>
#include <system_error>
#include <thread>

namespace {

constexpr const char kImportError[] = "pdf_import";
// The literals are split because a hex escape takes every hex digit that follows: "\xB1" joined to
// "ado" would read "ad" as part of the escape.
constexpr const char kImportMessage[] =
    "No se pudo importar el PDF. Comprueba que no est\xC3\xA9 da\xC3\xB1" "ado ni protegido con contrase\xC3\xB1" "a.";
constexpr const char kPageError[] = "pdf_page";
constexpr const char kPageMessage[] = "No se pudo preparar esta p\xC3\xA1gina PDF. El original se conserva.";

// At most four renders or counts at once, so that many calls cannot exhaust
// memory; the other workers wait for a turn.
std::counting_semaphore<4> g_turns(4);

// Holds a turn for the length of a scope, so it is given back however the scope is left.
struct Turn {
    Turn() { g_turns.acquire(); }
    ~Turn() { g_turns.release(); }
};

// Gives null for a missing map, a missing key or a value of another type, so callers test one
// pointer for all three. The result points into the map and is valid only as long as the call's
// arguments.
template <typename T>
const T *Find(const engine::EncodableMap *map, const char *key)
{
    if (!map)
        return nullptr;
    auto it = map->find(key);
    return it == map->end() ? nullptr : std::get_if<T>(&it->second);
}

} // namespace

PdfChannel::PdfChannel(engine::BinaryMessenger *messenger, HWND window)
    : shared_(std::make_shared<Shared>(window)),
      channel_(std::make_unique<engine::MethodChannel>(messenger, "tessaro/ink"))
{
    channel_->SetMethodCallHandler([this](const engine::MethodCall &call, std::unique_ptr<engine::MethodResult> result) {
        HandleMethodCall(call, std::move(result));
    });
}

PdfChannel::~PdfChannel()
{
    CloseUiQueue(shared_);
    channel_.reset();
}

// The "::" picks the free function, which the member of the same name would otherwise hide.
void PdfChannel::DrainUiQueue() { ::DrainUiQueue(shared_); }

void PdfChannel::HandleMethodCall(const engine::MethodCall &call, std::unique_ptr<engine::MethodResult> result)
{
    // Shared by the thread, its reply task and the catch block, which must still answer when the
    // thread cannot start.
    std::shared_ptr<engine::MethodResult> reply(std::move(result));
    const engine::EncodableMap *args =
        call.arguments() ? std::get_if<engine::EncodableMap>(call.arguments()) : nullptr;
    const std::string *path = Find<std::string>(args, "path");

    if (call.method_name() == "pdfPageCount" && path) {
        try {
            std::thread([shared = shared_, reply, path = *path]() {
                int count;
                {
                    // The inner scope ends the turn before posting, so a fifth job can start
                    // without waiting for the UI thread.
                    Turn turn;
                    count = CountPdfPages(path);
                }
                PostToUiThread(shared, kPdfChannelMessage, [reply, count]() {
                    // Zero pages counts as a success; only a negative count is an error.
                    if (count < 0)
                        reply->Error(kImportError, kImportMessage);
                    else
                        reply->Success(engine::EncodableValue(static_cast<std::int32_t>(count)));
                });
            }).detach();
        } catch (const std::system_error &) {
            reply->Error(kImportError, kImportMessage);
        }
        return;
    }

    const std::int32_t *page = Find<std::int32_t>(args, "page");
    const std::string *out = Find<std::string>(args, "out");
    // A missing argument, a page that is not a 32-bit integer or a negative page such as -1 falls
    // through to NotImplemented.
    if (call.method_name() == "pdfRenderPage" && path && page && out && *page >= 0) {
        try {
            std::thread([shared = shared_, reply, path = *path, page = *page, out = *out]() {
                bool ok = false;
                std::string text;
                {
                    Turn turn;
                    text = RenderPageWithOcr(path, page, out, ok);
                }
                PostToUiThread(shared, kPdfChannelMessage, [reply, ok, text]() {
                    if (ok)
                        reply->Success(engine::EncodableValue(engine::EncodableMap{{"text", text}}));
                    else
                        reply->Error(kPageError, kPageMessage);
                });
            }).detach();
        } catch (const std::system_error &) {
            reply->Error(kPageError, kPageMessage);
        }
        return;
    }
    reply->NotImplemented();
}
