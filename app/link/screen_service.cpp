/*
 * Takes screen captures through a method channel and turns them into PNG, and registers a hot key
 * over the same channel. A capture starts as a channel call, its reply is checked for type and
 * range, and the raw pixels then go to a worker that scales and encodes them. Hot key presses come
 * the other way, as calls into a handler that registerHotkey installs and unregisterHotkey
 * removes.
 */
#include "link/screen_service.h"

#include "channel/app_channels.h"
#include "channel/method_channel.h"
#include "core/errors.h"
#include "core/worker.h"
#include "import/page_png.h"

#include <QImage>

#include <cmath>
#include <optional>

namespace {

const QString kCaptureFailed = QStringLiteral("No se pudo capturar la pantalla.");

// The channel may deliver a whole number in 32 or 64 bits, so both are widened to qint64. A
// missing value or another type, a double included, gives none.
std::optional<qint64> integer(const channel::EncodableValue *v)
{
    if (!v)
        return std::nullopt;
    if (const auto *i = v->as<std::int32_t>())
        return *i;
    if (const auto *i = v->as<std::int64_t>())
        return *i;
    return std::nullopt;
}

} // namespace

namespace screen_service {

QByteArray encodePng(const QByteArray &pixels, int width, int height)
{
    QByteArray png;
    // Dividing the size avoids the overflow that width * height * 4 could cause. A 2 by 2 image
    // needs 16 bytes: with 15, 15 / 4 / 2 is 1, below 2, and it is refused.
    if (width > 0 && height > 0 && pixels.size() / 4 / width >= height) {
        // A 4400 by 3000 capture gets scale 0.5 and becomes 2200 by 1500.
        const double scale = width <= maxWidth ? 1.0 : double(maxWidth) / double(width);
        const int targetWidth = int(std::lround(width * scale));
        const int targetHeight = int(std::lround(height * scale));
        // The bytes as they are: B, G, R, A in memory is a 32-bit 0xAARRGGBB pixel.
        const QImage capture(reinterpret_cast<const uchar *>(pixels.constData()), width, height,
                             qsizetype(width) * 4, QImage::Format_RGB32);
        // A very flat capture can round to no height: 8800 by 1 scales to 0.25, which rounds to 0,
        // and ends in the error below.
        if (targetWidth > 0 && targetHeight > 0) {
            if (targetWidth == width && targetHeight == height) {
                png = page_png::encode(capture);
            } else {
                png = page_png::encode(
                    capture.scaled(targetWidth, targetHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
            }
        }
    }
    if (png.isEmpty())
        throw FormatError(QStringLiteral("No se pudo preparar la imagen."));
    return png;
}

} // namespace screen_service

ScreenService &ScreenService::instance()
{
    static ScreenService *service = new ScreenService;
    return *service;
}

QCoro::Task<QByteArray> ScreenService::capture(bool hide)
{
    const channel::EncodableMap arguments{{QStringLiteral("hide"), hide}};
    QCoro::Task<channel::EncodableValue> call =
        app_channels::invoke(app_channels::screen(), QStringLiteral("capture"), arguments);
    const channel::EncodableValue reply = co_await std::move(call);
    const auto *pixels = reply.find(QStringLiteral("pixels"));
    const std::optional<qint64> width = integer(reply.find(QStringLiteral("width")));
    const std::optional<qint64> height = integer(reply.find(QStringLiteral("height")));
    if (!pixels || !pixels->is<QByteArray>() || !width || !height)
        throw FormatError(kCaptureFailed);
    const QByteArray bytes = *pixels->as<QByteArray>();
    // Checked before narrowing, since 4294967297 would otherwise turn into 1. Zero and negative
    // sides pass here and are refused by encodePng.
    if (*width > INT_MAX || *height > INT_MAX || *width < INT_MIN || *height < INT_MIN)
        throw FormatError(QStringLiteral("No se pudo preparar la imagen."));
    const int w = int(*width), h = int(*height);
    // Scaling and encoding a screen takes a while: off the UI thread.
    QCoro::Task<QByteArray> encoding = core::onWorker([bytes, w, h] { return screen_service::encodePng(bytes, w, h); });
    co_return co_await std::move(encoding);
}

QCoro::Task<bool> ScreenService::registerHotkey(std::function<void()> onHotkey)
{
    // Installed before the runner is asked, so a press right after registration already finds its
    // handler.
    app_channels::screen().setMethodCallHandler(
        [onHotkey = std::move(onHotkey)](const channel::MethodCall &call, std::unique_ptr<channel::MethodResult> result) {
            // Answered before onHotkey runs, so the reply doesn't wait for the callback.
            result->success();
            if (call.method == QLatin1String("hotkey") && onHotkey)
                onHotkey();
        });
    QCoro::Task<channel::EncodableValue> call =
        app_channels::invoke(app_channels::screen(), QStringLiteral("registerHotkey"), {});
    const channel::EncodableValue reply = co_await std::move(call);
    // A reply that isn't a bool counts as not registered.
    const bool *registered = reply.as<bool>();
    co_return registered && *registered;
}

QCoro::Task<void> ScreenService::unregisterHotkey()
{
    app_channels::screen().setMethodCallHandler(nullptr);
    QCoro::Task<channel::EncodableValue> call =
        app_channels::invoke(app_channels::screen(), QStringLiteral("unregisterHotkey"), {});
    co_await std::move(call);
}
