/*
 * Sends method calls through a channel and gathers their replies in shared records that a test can
 * poll until they are filled.
 */
#include "runner/channel_harness.h"

#include "support/test_env.h"

#include <QEvent>

namespace channel_harness {

std::shared_ptr<Reply> call(channel::MethodChannel &channel, const QString &method,
                            const channel::EncodableValue &arguments)
{
    // Each callback holds a share of the record, so a reply that comes after the test has let go
    // of it still has somewhere to land. Counting replies exposes a second one.
    auto reply = std::make_shared<Reply>();
    auto result = std::make_unique<channel::FunctionResult>();
    result->onSuccessFn = [reply](const channel::EncodableValue &v) {
        ++reply->count;
        reply->kind = "success";
        reply->value = v;
    };
    result->onErrorFn = [reply](const QString &code, const QString &message, const channel::EncodableValue &) {
        ++reply->count;
        reply->kind = "error";
        reply->code = code;
        reply->message = message;
    };
    result->onNotImplementedFn = [reply] {
        ++reply->count;
        reply->kind = "notImplemented";
    };
    channel.invokeMethod(method, arguments, std::move(result));
    return reply;
}

// An empty list succeeds at once; a repeated reply counts as arrived.
bool waitForAll(const std::vector<std::shared_ptr<Reply>> &replies, int timeoutMs)
{
    return test_env::waitUntil(
        [&] {
            for (const auto &r : replies)
                if (r->count == 0)
                    return false;
            return true;
        },
        timeoutMs);
}

bool DrainTarget::event(QEvent *e)
{
    // Other events keep QObject's usual handling.
    if (e->type() == _type) {
        _drain();
        return true;
    }
    return QObject::event(e);
}

} // namespace channel_harness
