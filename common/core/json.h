#pragma once

#include "core/errors.h"

#include <QByteArray>
#include <QString>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/string.hpp>
#include <boost/json/value.hpp>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// The one JSON writer and reader of the project. Objects keep insertion order,
// integers stay apart from reals, and every real reads back to exactly the
// double that was written.
namespace json {

// The deepest nesting of lists and maps in any JSON text the system reads or
// writes: the parser refuses deeper text and the writer refuses to write it,
// so whatever is written reads back.
inline constexpr int kMaxDepth = 512;
// The deepest nesting of content taken in from outside (server replies,
// packages, peers) to be kept in the library. The library's files hold such
// content at most 16 levels further down (a trashed notebook's page math is
// 9 levels down in a manifest), so it always fits within kMaxDepth there.
inline constexpr int kMaxIntakeDepth = kMaxDepth - 16;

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
// ("1e+21", "1e-7"); infinity, which the parser gives for a number beyond the
// largest double, is written "1e999" ("-1e999"). Throws ArgumentError for NaN
// or for nesting deeper than kMaxDepth.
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

// "00" to "99", two characters each.
inline constexpr char kDigitPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                                      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                                      "8081828384858687888990919293949596979899";

// The number units / 10^Decimals (Decimals 1 to 6, less than 1e9 in size)
// as the writer writes the double nearest to it: that double's shortest
// round-trip form is this decimal without its trailing zeros, with at least
// one digit after the point ("0.0" for 0). Writes at most 18 bytes at out
// and returns the end. A model that keeps numbers in fixed point writes them
// this way without going through a double.
template <int Decimals>
char *formatFixed(char *out, std::int64_t units)
{
    static_assert(Decimals >= 1 && Decimals <= 6);
    constexpr std::uint32_t scale = Decimals == 1   ? 10
                                    : Decimals == 2 ? 100
                                    : Decimals == 3 ? 1000
                                    : Decimals == 4 ? 10000
                                    : Decimals == 5 ? 100000
                                                    : 1000000;
    std::uint64_t u = std::uint64_t(units);
    if (units < 0) {
        *out++ = '-';
        u = 0 - u;
    }
    out = std::to_chars(out, out + 10, u / scale).ptr;
    *out++ = '.';
    auto f = std::uint32_t(u % scale);
    if (f == 0) {
        *out++ = '0';
        return out;
    }
    // The fraction's digits, two at a time from the last, then the trailing zeros taken back.
    char *const end = out + Decimals;
    char *q = end;
    for (int i = Decimals; i >= 2; i -= 2) {
        q -= 2;
        std::memcpy(q, kDigitPairs + 2 * (f % 100), 2);
        f /= 100;
    }
    if constexpr (Decimals % 2 != 0)
        *--q = char('0' + f);
    out = end;
    while (out[-1] == '0')
        --out;
    return out;
}

// Appends the same compact text to a string piece by piece, straight from
// values held elsewhere: a model writes its bulk (long lists of numbers)
// without building a tree for it first. The writer adds no commas or
// colons of its own. Text goes through a small buffer and is in the string
// once the writer is flushed or gone.
class TextWriter {
public:
    explicit TextWriter(std::string &out) : _out(out) {}
    ~TextWriter() { flush(); }
    TextWriter(const TextWriter &) = delete;
    TextWriter &operator=(const TextWriter &) = delete;

    // Text that is JSON already: punctuation and keys that need no escapes.
    void raw(std::string_view s)
    {
        if (size_t(_end - _p) < s.size()) {
            flush();
            if (s.size() > sizeof _buf) {
                _out.append(s);
                return;
            }
        }
        std::memcpy(_p, s.data(), s.size());
        _p += s.size();
    }
    void put(char c)
    {
        if (_p == _end)
            flush();
        *_p++ = c;
    }
    void put(const char *s, size_t n) { raw(std::string_view(s, n)); }
    // A string from UTF-8 text, escaped.
    void string(std::string_view utf8);
    void real(double v);
    void integer(std::int64_t v)
    {
        char *p = room(24);
        commit(std::to_chars(p, p + 24, v).ptr);
    }
    void boolean(bool v) { raw(v ? std::string_view("true") : std::string_view("false")); }
    // Lists of numbers: [a,b,...].
    void reals(const double *v, size_t n);
    template <typename Int>
    void integers(const Int *v, size_t n)
    {
        put('[');
        for (size_t i = 0; i < n; ++i) {
            if (i)
                put(',');
            integer(std::int64_t(v[i]));
        }
        put(']');
    }
    // Any value of a tree, as write gives it; nested lists and maps count
    // from depth (the level of the list or map around the value).
    void value(const Value &v, int depth = 0);
    // The members of a map at that depth as value() writes them inside its
    // braces, for a map whose last members are written by hand.
    void members(const Object &o, int depth);
    void flush()
    {
        _out.append(_buf, size_t(_p - _buf));
        _p = _buf;
    }

    // At least n (<= 64) contiguous bytes at the returned pointer; then commit the end written.
    char *room(size_t n)
    {
        if (size_t(_end - _p) < n)
            flush();
        return _p;
    }
    void commit(char *end) { _p = end; }
    template <size_t N>
    void lit(const char (&s)[N])
    {
        raw(std::string_view(s, N - 1));
    }

private:
    std::string &_out;
    char _buf[1 << 14];
    char *_p = _buf;
    char *const _end = _buf + sizeof _buf;
};

// Strict parser: the whole text must be one JSON value; strings must be valid
// UTF-8; no map names a key twice; lists and maps nest at most maxDepth levels
// (a scalar alone is 0 levels). A number beyond the largest double reads as
// infinity. Throws SyntaxError.
Value parse(std::string_view text, int maxDepth = kMaxDepth);
// The same, with the value's memory (and the parser's own scratch) taken from
// storage: a reader of many documents can parse each into one reused block.
Value parse(std::string_view text, boost::json::storage_ptr storage, int maxDepth = kMaxDepth);
inline Value parse(const char *text, int maxDepth = kMaxDepth) { return parse(std::string_view(text), maxDepth); }
inline Value parse(const std::string &text, int maxDepth = kMaxDepth) { return parse(std::string_view(text), maxDepth); }
inline Value parse(const QByteArray &bytes, int maxDepth = kMaxDepth)
{
    return parse(std::string_view(bytes.constData(), size_t(bytes.size())), maxDepth);
}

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
