#pragma once

#include "channel/standard_codec.h"

#include <functional>
#include <memory>

namespace channel {

class BinaryMessenger;

// The one reply to a method call. success, error and notImplemented each send
// it; only the first of them on the UI thread goes out, and every other attempt
// (a second reply, or any reply from another thread) is refused and returns false.
class MethodResult {
public:
    virtual ~MethodResult() = default;

    bool success(const EncodableValue &value = {});
    bool error(const QString &code, const QString &message = {}, const EncodableValue &details = {});
    bool notImplemented();
    bool replied() const { return _replied; }

protected:
    virtual void onSuccess(const EncodableValue &value) = 0;
    virtual void onError(const QString &code, const QString &message, const EncodableValue &details) = 0;
    virtual void onNotImplemented() = 0;

private:
    bool claim();
    bool _replied = false;
};

// A result that hands the reply to functions; missing ones ignore it.
class FunctionResult : public MethodResult {
public:
    std::function<void(const EncodableValue &)> onSuccessFn;
    std::function<void(const QString &code, const QString &message, const EncodableValue &details)> onErrorFn;
    std::function<void()> onNotImplementedFn;

protected:
    void onSuccess(const EncodableValue &value) override;
    void onError(const QString &code, const QString &message, const EncodableValue &details) override;
    void onNotImplemented() override;
};

// A named channel on one side of a messenger: calls methods on the other side
// and serves the calls that the other side makes. Every call and reply passes
// through the standard codec.
class MethodChannel {
public:
    using Handler = std::function<void(const MethodCall &call, std::unique_ptr<MethodResult> result)>;

    MethodChannel(BinaryMessenger &messenger, QString name);
    // Removes its handler (unless a newer channel of the same name replaced it);
    // later calls on the name are then answered "not implemented".
    ~MethodChannel();
    MethodChannel(const MethodChannel &) = delete;
    MethodChannel &operator=(const MethodChannel &) = delete;

    const QString &name() const { return _name; }
    void setMethodCallHandler(Handler handler);
    // The reply, if any, reaches `result` on the UI thread; a malformed reply
    // arrives as the error "channel".
    void invokeMethod(const QString &method, const EncodableValue &arguments = {},
                      std::unique_ptr<MethodResult> result = nullptr);

private:
    BinaryMessenger &_messenger;
    QString _name;
    quint64 _handlerId = 0;
};

} // namespace channel
