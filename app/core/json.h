#pragma once

#include "core/errors.h"

#include <QByteArray>
#include <QString>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/string.hpp>
#include <boost/json/value.hpp>

#include <string>
#include <string_view>

// The one JSON writer and reader of the project. Objects keep insertion order,
// integers stay apart from reals, and every real reads back to exactly the
// double that was written.
namespace json {

using Value = boost::json::value;
using Object = boost::json::object;
using Array = boost::json::array;

// Malformed JSON text (also raised for text that is not valid UTF-8).
class SyntaxError : public FormatError {
public:
    using FormatError::FormatError;
};

// Compact encoding. Reals use their shortest round-trip form: plain decimals
// from 1e-6 up to 1e21 (integral ones with ".0"), exponent form outside
// ("1e+21", "1e-7"). Throws ArgumentError for NaN or infinity.
std::string write(const Value &value);
QByteArray writeBytes(const Value &value);
// The same for a map or a list held as such (no copy into a Value first).
std::string write(const Object &value);
std::string write(const Array &value);
QByteArray writeBytes(const Object &value);
QByteArray writeBytes(const Array &value);
// The same, appended to out. A caller that saves repeatedly can keep one
// string and clear it between saves: its capacity is reused, so no fresh
// memory is paged in for the text.
void writeTo(const Value &value, std::string &out);
void writeTo(const Object &value, std::string &out);
void writeTo(const Array &value, std::string &out);
void appendDouble(std::string &out, double value);

// Strict parser: the whole text must be one JSON value; strings must be valid
// UTF-8; nesting is limited. Throws SyntaxError.
Value parse(std::string_view text);
inline Value parse(const char *text) { return parse(std::string_view(text)); }
inline Value parse(const std::string &text) { return parse(std::string_view(text)); }
inline Value parse(const QByteArray &bytes) { return parse(std::string_view(bytes.constData(), size_t(bytes.size()))); }

// QString <-> JSON string.
inline boost::json::string str(const QString &s)
{
    const QByteArray u = s.toUtf8();
    return boost::json::string(std::string_view(u.constData(), size_t(u.size())));
}
inline Value val(const QString &s) { return Value(str(s)); }
inline QString qstr(const boost::json::string &s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
inline QString qstr(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

} // namespace json
