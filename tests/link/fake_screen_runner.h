#pragma once

#include "channel/app_channels.h"
#include "channel/messenger.h"
#include "channel/method_channel.h"

#include <QImage>

#include <functional>
#include <memory>
#include <vector>

// The runner's end of "velora/screen" for tests without a display: captures
// answered with a picture of the test's own (or as told), the hot key
// granted or refused, and presses of the hot key sent on request. Records
// every call.
class FakeScreenRunner {
public:
    using Answer = std::function<void(const channel::MethodCall &, channel::MethodResult &)>;

    FakeScreenRunner()
    {
        _served.setMethodCallHandler([this](const channel::MethodCall &call,
                                            std::unique_ptr<channel::MethodResult> result) {
            calls.push_back(call);
            if (answer) {
                answer(call, *result);
                return;
            }
            if (call.method == QLatin1String("capture"))
                result->success(captureReply(screen));
            else if (call.method == QLatin1String("registerHotkey"))
                result->success(grantHotkey);
            else if (call.method == QLatin1String("unregisterHotkey"))
                result->success();
            else
                result->notImplemented();
        });
        app_channels::setMessenger(&_messenger.app());
    }
    ~FakeScreenRunner() { app_channels::setMessenger(nullptr); }

    // The reply of a capture of the picture: BGRA rows from the top.
    static channel::EncodableValue captureReply(const QImage &picture)
    {
        const QImage bgra = picture.convertToFormat(QImage::Format_RGB32);
        QByteArray pixels;
        pixels.reserve(qsizetype(bgra.width()) * bgra.height() * 4);
        for (int y = 0; y < bgra.height(); ++y)
            pixels.append(reinterpret_cast<const char *>(bgra.constScanLine(y)), qsizetype(bgra.width()) * 4);
        return channel::EncodableMap{{QStringLiteral("width"), std::int32_t(bgra.width())},
                                     {QStringLiteral("height"), std::int32_t(bgra.height())},
                                     {QStringLiteral("pixels"), pixels}};
    }

    // Presses the hot key: the runner calls "hotkey"; the reply, when one
    // comes, is kept.
    void pressHotkey()
    {
        auto result = std::make_unique<channel::FunctionResult>();
        result->onSuccessFn = [this](const channel::EncodableValue &) { ++hotkeyReplies; };
        result->onNotImplementedFn = [this] { ++hotkeyRefusals; };
        _served.invokeMethod(QStringLiteral("hotkey"), {}, std::move(result));
    }

    int count(const char *method) const
    {
        int n = 0;
        for (const channel::MethodCall &c : calls)
            n += c.method == QLatin1String(method);
        return n;
    }
    QStringList methods() const
    {
        QStringList out;
        for (const channel::MethodCall &c : calls)
            out << c.method;
        return out;
    }

    std::vector<channel::MethodCall> calls;
    QImage screen = [] {
        QImage i(640, 360, QImage::Format_RGB32);
        i.fill(QColor(0x20, 0x60, 0xA0));
        return i;
    }();
    bool grantHotkey = true;
    Answer answer; // replaces the answers above when set
    int hotkeyReplies = 0;
    int hotkeyRefusals = 0;

private:
    channel::Messenger _messenger;
    channel::MethodChannel _served{_messenger.runner(), QStringLiteral("velora/screen")};
};
