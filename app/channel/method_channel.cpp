/*
 * Turns method calls and their replies into encoded messages and back. An outgoing call travels
 * with a closure that decodes the answer and routes it to one of the three outcomes of the
 * caller's result. An incoming call is decoded and given to the handler with a result that encodes
 * the answer onto the messenger's reply. The channel keeps only a reference to its messenger,
 * which must outlive it, because the destructor may still unregister there.
 */
#include "channel/method_channel.h"

#include "channel/messenger.h"

#include <QCoreApplication>
#include <QThread>

#include <utility>

namespace channel {

// Decides whether an outcome may go out and uses up the one chance. The thread is tested first, so
// an attempt from a wrong thread leaves _replied false and a later one on the UI thread can still
// succeed.
bool MethodResult::claim()
{
    const auto *app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread()) {
        qWarning("channel: a reply off the UI thread was refused");
        return false;
    }
    if (_replied) {
        qWarning("channel: a second reply to one call was refused");
        return false;
    }
    // Set before the caller runs its hook, so a hook that answers again from inside is refused.
    _replied = true;
    return true;
}

bool MethodResult::success(const EncodableValue &value)
{
    if (!claim())
        return false;
    onSuccess(value);
    return true;
}

bool MethodResult::error(const QString &code, const QString &message, const EncodableValue &details)
{
    if (!claim())
        return false;
    onError(code, message, details);
    return true;
}

bool MethodResult::notImplemented()
{
    if (!claim())
        return false;
    onNotImplemented();
    return true;
}

void FunctionResult::onSuccess(const EncodableValue &value)
{
    if (onSuccessFn)
        onSuccessFn(value);
}

void FunctionResult::onError(const QString &code, const QString &message, const EncodableValue &details)
{
    if (onErrorFn)
        onErrorFn(code, message, details);
}

void FunctionResult::onNotImplemented()
{
    if (onNotImplementedFn)
        onNotImplementedFn();
}

namespace {

// The reply to an incoming call, encoded onto the messenger's reply.
class EncodingResult : public MethodResult {
public:
    explicit EncodingResult(BinaryMessenger::Reply reply) : _reply(std::move(reply)) {}

protected:
    // Even a null value encodes to two bytes, 0 and 0, so a success can't be taken for the empty
    // not-implemented reply.
    void onSuccess(const EncodableValue &value) override { send(standard_codec::encodeSuccess(value)); }
    void onError(const QString &code, const QString &message, const EncodableValue &details) override
    {
        send(standard_codec::encodeError(code, message, details));
    }
    void onNotImplemented() override { send(standard_codec::encodeNotImplemented()); }

private:
    void send(const QByteArray &bytes)
    {
        if (_reply)
            _reply(bytes);
    }
    BinaryMessenger::Reply _reply;
};

} // namespace

MethodChannel::MethodChannel(BinaryMessenger &messenger, QString name) : _messenger(messenger), _name(std::move(name)) {}

MethodChannel::~MethodChannel()
{
    if (_handlerId)
        _messenger.removeMessageHandler(_name, _handlerId);
}

void MethodChannel::setMethodCallHandler(Handler handler)
{
    // The id is reset while the old handler is removed; with an empty new handler the destructor
    // then has nothing left to remove.
    if (_handlerId)
        _messenger.removeMessageHandler(_name, std::exchange(_handlerId, 0));
    if (!handler)
        return;
    _handlerId = _messenger.setMessageHandler(_name, [handler = std::move(handler)](const QByteArray &message,
                                                                       BinaryMessenger::Reply reply) {
        // Made before decoding, so that a malformed call can be answered too.
        auto result = std::make_unique<EncodingResult>(std::move(reply));
        auto call = standard_codec::decodeMethodCall(message);
        if (!call) {
            result->notImplemented();
            return;
        }
        // The handler owns the result and may keep it to answer later; the calling side hears
        // nothing until it does.
        handler(*call, std::move(result));
    });
}

void MethodChannel::invokeMethod(const QString &method, const EncodableValue &arguments,
                                 std::unique_ptr<MethodResult> result)
{
    BinaryMessenger::Reply reply;
    if (result) {
        // std::function needs a copyable closure, which a captured unique_ptr would prevent, so
        // ownership moves to a shared_ptr.
        std::shared_ptr<MethodResult> shared(std::move(result));
        reply = [shared](const QByteArray &bytes) {
            auto decoded = standard_codec::decodeReply(bytes);
            if (!decoded) {
                shared->error(QStringLiteral("channel"), QStringLiteral("malformed reply"));
                return;
            }
            switch (decoded->kind) {
            case MethodReply::Kind::Success:
                shared->success(decoded->value);
                break;
            case MethodReply::Kind::Error:
                shared->error(decoded->code, decoded->message, decoded->details);
                break;
            case MethodReply::Kind::NotImplemented:
                shared->notImplemented();
                break;
            }
        };
    }
    _messenger.send(_name, standard_codec::encodeMethodCall({method, arguments}), std::move(reply));
}

} // namespace channel
