#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>
#include <variant>
#include <vector>

namespace channel {

class EncodableValue;

using EncodableList = std::vector<EncodableValue>;
using EncodableMap = std::map<QString, EncodableValue>;

// One value that can cross a method channel: null, bool, 32-bit and 64-bit
// integers (kept apart), double, string, bytes, list, and map with string keys.
using EncodableVariant = std::variant<std::monostate, bool, std::int32_t, std::int64_t, double, QString,
                                      QByteArray, EncodableList, EncodableMap>;

class EncodableValue : public EncodableVariant {
public:
    using EncodableVariant::EncodableVariant;
    using EncodableVariant::operator=;

    EncodableValue() = default;
    // A C string is text, never a bool.
    EncodableValue(const char *text) : EncodableVariant(QString::fromUtf8(text)) {}

    bool isNull() const { return std::holds_alternative<std::monostate>(*this); }

    template <typename T>
    bool is() const { return std::holds_alternative<T>(*this); }

    // The value as T, or null when it holds another kind.
    template <typename T>
    const T *as() const { return std::get_if<T>(this); }

    // The value under `key` when this is a map holding it, else null.
    const EncodableValue *find(const QString &key) const;

    friend bool operator==(const EncodableValue &a, const EncodableValue &b)
    {
        return static_cast<const EncodableVariant &>(a) == static_cast<const EncodableVariant &>(b);
    }
};

} // namespace channel
