/*
 * Typed lookups in a JSON object, each going through find() and then checking the kind of the
 * value found. A mismatch ends in typeError(), which throws, so the code after a check can use the
 * value without testing it again. The opt readers hold the rule that null counts as absent, and
 * the string, number and integer "or" readers only put a default on top of them. Texts and numbers
 * come back as copies, while lists and maps come back as references or pointers into the object
 * passed in, so that object must outlive them unchanged.
 */
#include "core/json_read.h"

namespace json_read {

void typeError(std::string_view key, const char *expected)
{
    // Both arguments go in a single arg() call, so a key that itself contains "%2" is not
    // substituted again.
    throw TypeError(QStringLiteral("Clave \"%1\": se esperaba %2").arg(json::qstr(key), QLatin1String(expected)));
}

QString requireString(const Object &o, std::string_view key)
{
    const Value *v = find(o, key);
    if (!v || !v->is_string())
        typeError(key, "un texto");
    return json::qstr(v->get_string());
}

std::optional<QString> optString(const Object &o, std::string_view key)
{
    const Value *v = find(o, key);
    if (isNullOrAbsent(v))
        return std::nullopt;
    if (!v->is_string())
        typeError(key, "un texto o null");
    return json::qstr(v->get_string());
}

QString stringOr(const Object &o, std::string_view key, const QString &fallback)
{
    auto s = optString(o, key);
    return s ? *s : fallback;
}

QString stringIfText(const Object &o, std::string_view key, const QString &fallback)
{
    const Value *v = find(o, key);
    // Unlike stringOr, a number or a list here also gives the fallback.
    return v && v->is_string() ? json::qstr(v->get_string()) : fallback;
}

double requireNumber(const Object &o, std::string_view key)
{
    const Value *v = find(o, key);
    if (!v || !isNumber(*v))
        typeError(key, "un número");
    // Integers beyond 2^53 may be rounded here.
    return toDouble(*v);
}

std::optional<double> optNumber(const Object &o, std::string_view key)
{
    const Value *v = find(o, key);
    if (isNullOrAbsent(v))
        return std::nullopt;
    if (!isNumber(*v))
        typeError(key, "un número o null");
    return toDouble(*v);
}

double numberOr(const Object &o, std::string_view key, double fallback)
{
    auto d = optNumber(o, key);
    return d ? *d : fallback;
}

std::int64_t requireInt(const Object &o, std::string_view key)
{
    const Value *v = find(o, key);
    std::optional<std::int64_t> i;
    // A null value gives no integer, so it is refused like a missing key.
    if (v)
        i = asInt(*v);
    if (!i)
        typeError(key, "un entero");
    return *i;
}

std::optional<std::int64_t> optInt(const Object &o, std::string_view key)
{
    const Value *v = find(o, key);
    if (isNullOrAbsent(v))
        return std::nullopt;
    // 3.0 is refused because it is a real, and so is 9223372036854775808, one past the int64
    // maximum.
    auto i = asInt(*v);
    if (!i)
        typeError(key, "un entero o null");
    return i;
}

std::int64_t intOr(const Object &o, std::string_view key, std::int64_t fallback)
{
    auto i = optInt(o, key);
    return i ? *i : fallback;
}

bool boolOr(const Object &o, std::string_view key, bool fallback)
{
    const Value *v = find(o, key);
    if (isNullOrAbsent(v))
        return fallback;
    if (!v->is_bool())
        typeError(key, "un booleano o null");
    return v->get_bool();
}

const Array &requireList(const Object &o, std::string_view key)
{
    const Value *v = find(o, key);
    if (!v || !v->is_array())
        typeError(key, "una lista");
    return v->get_array();
}

const Array *optList(const Object &o, std::string_view key)
{
    const Value *v = find(o, key);
    if (isNullOrAbsent(v))
        return nullptr;
    if (!v->is_array())
        typeError(key, "una lista o null");
    // An empty list gives a non-null pointer, which keeps it distinct from an absent one.
    return &v->get_array();
}

const Object &requireMap(const Object &o, std::string_view key)
{
    const Value *v = find(o, key);
    if (!v || !v->is_object())
        typeError(key, "un mapa");
    return v->get_object();
}

const Object *optMap(const Object &o, std::string_view key)
{
    const Value *v = find(o, key);
    if (isNullOrAbsent(v))
        return nullptr;
    if (!v->is_object())
        typeError(key, "un mapa o null");
    return &v->get_object();
}

const Object &elementMap(const Value &v, std::string_view listKey)
{
    if (!v.is_object())
        typeError(listKey, "una lista de mapas");
    return v.get_object();
}

} // namespace json_read
