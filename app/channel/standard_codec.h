#pragma once

#include "channel/encodable_value.h"

#include <optional>

namespace channel {

struct MethodCall {
    QString method;
    EncodableValue arguments;
};

// A decoded reply: success with a value, an error, or "not implemented"
// (the empty reply of a method nobody handles).
struct MethodReply {
    enum class Kind { Success, Error, NotImplemented };
    Kind kind = Kind::NotImplemented;
    EncodableValue value; // success
    QString code;         // error
    QString message;      // error
    EncodableValue details; // error
};

// The binary codec every call and reply crosses, so that the two sides never
// share memory. Decoding is strict: a truncated or malformed message, invalid
// UTF-8, trailing bytes or nesting deeper than kMaxDepth give no value.
namespace standard_codec {

inline constexpr int kMaxDepth = 64;

QByteArray encodeValue(const EncodableValue &value);
std::optional<EncodableValue> decodeValue(const QByteArray &bytes);

QByteArray encodeMethodCall(const MethodCall &call);
std::optional<MethodCall> decodeMethodCall(const QByteArray &bytes);

QByteArray encodeSuccess(const EncodableValue &value);
QByteArray encodeError(const QString &code, const QString &message, const EncodableValue &details = {});
// The not-implemented reply is the empty message.
inline QByteArray encodeNotImplemented() { return {}; }
// A malformed reply gives no value.
std::optional<MethodReply> decodeReply(const QByteArray &bytes);

} // namespace standard_codec
} // namespace channel
