#pragma once

#include "core/json.h"

#include <optional>

// Reading helpers for the stored formats. "Required" readers raise TypeError
// for a missing or ill-typed key; "or" readers give the default for an absent
// key or null and raise TypeError for another type.
namespace json_read {

using json::Array;
using json::Object;
using json::Value;

[[noreturn]] void typeError(std::string_view key, const char *expected);

inline const Value *find(const Object &o, std::string_view key)
{
    auto it = o.find(key);
    return it == o.end() ? nullptr : &it->value();
}
inline bool isNullOrAbsent(const Value *v) { return v == nullptr || v->is_null(); }
inline bool isNumber(const Value &v) { return v.is_int64() || v.is_uint64() || v.is_double(); }
inline double toDouble(const Value &v)
{
    if (v.is_double())
        return v.get_double();
    if (v.is_int64())
        return double(v.get_int64());
    return double(v.get_uint64());
}
// An integer JSON value that fits int64 (reals are not integers).
inline std::optional<std::int64_t> asInt(const Value &v)
{
    if (v.is_int64())
        return v.get_int64();
    if (v.is_uint64() && v.get_uint64() <= std::uint64_t(INT64_MAX))
        return std::int64_t(v.get_uint64());
    return std::nullopt;
}

QString requireString(const Object &o, std::string_view key);
std::optional<QString> optString(const Object &o, std::string_view key);
QString stringOr(const Object &o, std::string_view key, const QString &fallback);
// The value when it is a text, otherwise the fallback (never a type error).
QString stringIfText(const Object &o, std::string_view key, const QString &fallback = QString());

double requireNumber(const Object &o, std::string_view key);
std::optional<double> optNumber(const Object &o, std::string_view key);
double numberOr(const Object &o, std::string_view key, double fallback);

std::int64_t requireInt(const Object &o, std::string_view key);
std::optional<std::int64_t> optInt(const Object &o, std::string_view key);
std::int64_t intOr(const Object &o, std::string_view key, std::int64_t fallback);

bool boolOr(const Object &o, std::string_view key, bool fallback);
// false only when the value is the literal false; anything else gives true.
inline bool falseOnlyWhenFalse(const Object &o, std::string_view key)
{
    const Value *v = find(o, key);
    return !(v && v->is_bool() && !v->get_bool());
}

const Array &requireList(const Object &o, std::string_view key);
const Array *optList(const Object &o, std::string_view key); // null or absent gives nullptr
const Object &requireMap(const Object &o, std::string_view key);
const Object *optMap(const Object &o, std::string_view key);
// An element of a list that must be a map.
const Object &elementMap(const Value &v, std::string_view listKey);

} // namespace json_read
