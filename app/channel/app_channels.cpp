/*
 * Turns callback-style channel calls into awaitable ones and keeps the two channels of the
 * process. ink() and screen() make their channel on first use from the messenger given to
 * setMessenger, which must come first. invoke sends the call with an AwaitedResult; its reply,
 * error or destruction goes through CallState::finish to the UI thread's event loop, which resumes
 * the coroutine waiting in CallAwaiter. The two ends share only the CallState.
 */
#include "channel/app_channels.h"

#include "channel/method_channel.h"
#include "core/errors.h"

#include <QCoreApplication>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>

namespace app_channels {

namespace {

struct Channels {
    channel::BinaryMessenger *messenger = nullptr;
    std::unique_ptr<channel::MethodChannel> ink;
    std::unique_ptr<channel::MethodChannel> screen;
};

Channels &channels()
{
    static Channels c;
    return c;
}

const QString kNoReply = QStringLiteral("El servicio del programa no respondió.");

// The outcome of one call, touched only on the UI thread.
struct CallState {
    std::optional<channel::EncodableValue> value;
    std::exception_ptr error;
    bool done = false;
    std::coroutine_handle<> waiter;

    // Any thread: the outcome is recorded and the waiter resumed on the UI
    // thread, from the event loop.
    static void finish(const std::shared_ptr<CallState> &state, std::optional<channel::EncodableValue> value,
                       std::exception_ptr error)
    {
        // Queued even when already on the UI thread, so a reply that arrives inside invokeMethod
        // cannot resume a coroutine that has not suspended yet.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [state, value = std::move(value), error]() mutable {
                // The first outcome wins; a later one is dropped and cannot resume the coroutine
                // twice.
                if (state->done)
                    return;
                state->done = true;
                state->value = std::move(value);
                state->error = error;
                // The waiter is cleared before resuming, because the coroutine may run to its end
                // and destroy its awaiter; the lambda's own reference keeps the state alive.
                if (auto waiter = std::exchange(state->waiter, nullptr))
                    waiter.resume();
            },
            Qt::QueuedConnection);
    }
};

struct CallAwaiter {
    std::shared_ptr<CallState> state;
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> h) noexcept { state->waiter = h; }
    channel::EncodableValue await_resume()
    {
        // On an error the value is empty, so it is read only after this test; it is moved out, so
        // a reply can be awaited once.
        if (state->error)
            std::rethrow_exception(state->error);
        return std::move(*state->value);
    }
};

// Hands the reply to the call's state; a result dropped without a reply
// fails the call instead of leaving it waiting.
class AwaitedResult : public channel::MethodResult {
public:
    explicit AwaitedResult(std::shared_ptr<CallState> state) : _state(std::move(state)) {}
    ~AwaitedResult() override
    {
        if (!replied())
            fail(QStringLiteral("channel"), kNoReply);
    }

protected:
    void onSuccess(const channel::EncodableValue &value) override { CallState::finish(_state, value, {}); }
    void onError(const QString &code, const QString &message, const channel::EncodableValue &) override
    {
        fail(code, message);
    }
    void onNotImplemented() override { fail(QStringLiteral("channel"), kNoReply); }

private:
    void fail(const QString &code, const QString &message)
    {
        CallState::finish(_state, std::nullopt, std::make_exception_ptr(PlatformError(code, message)));
    }
    std::shared_ptr<CallState> _state;
};

} // namespace

void setMessenger(channel::BinaryMessenger *messenger)
{
    Channels &c = channels();
    // The channels go before the messenger is replaced, as they were built on the old one;
    // references from ink() or screen() end here.
    c.ink.reset();
    c.screen.reset();
    c.messenger = messenger;
}

namespace {

channel::MethodChannel &named(std::unique_ptr<channel::MethodChannel> &slot, const QString &name)
{
    Channels &c = channels();
    if (!c.messenger)
        throw PlatformError(QStringLiteral("channel"), kNoReply);
    // Later calls return the same channel until setMessenger empties the slot.
    if (!slot)
        slot = std::make_unique<channel::MethodChannel>(*c.messenger, name);
    return *slot;
}

} // namespace

channel::MethodChannel &ink() { return named(channels().ink, QStringLiteral("tessaro/ink")); }

channel::MethodChannel &screen() { return named(channels().screen, QStringLiteral("velora/screen")); }

QCoro::Task<channel::EncodableValue> invoke(channel::MethodChannel &channel, QString method,
                                            channel::EncodableValue arguments)
{
    auto state = std::make_shared<CallState>();
    channel.invokeMethod(method, arguments, std::make_unique<AwaitedResult>(state));
    // Named: g++ 12 destroys temporaries of a co_await expression twice.
    CallAwaiter reply{state};
    co_return co_await reply;
}

} // namespace app_channels
