#include "core/json.h"
#include "core/json_quote.h"

#include <boost/json/value_stack.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <type_traits>
#include <vector>

namespace json {

namespace {

const char kHex[] = "0123456789abcdef";

// Output through a 64 KB buffer into the final string or byte array, which
// is reserved up front for the longest text the value can give (see
// sizeBound). Reserving does not touch memory, so the output is paged in
// once, as it is written; a growing buffer would page in and copy its
// contents again at every doubling, which dominates large writes.
template <typename Sink>
class Out {
public:
    explicit Out(Sink &sink) : _sink(sink) {}
    ~Out() = default;
    Out(const Out &) = delete;
    Out &operator=(const Out &) = delete;

    // At least n (<= 64) contiguous bytes at the returned pointer; call commit after writing.
    char *room(size_t n)
    {
        if (size_t(_end - _p) < n)
            flush();
        return _p;
    }
    void commit(char *q) { _p = q; }

    void put(char c)
    {
        if (_p == _end)
            flush();
        *_p++ = c;
    }
    void put(const char *s, size_t n)
    {
        if (size_t(_end - _p) < n) {
            flush();
            if (n > sizeof _buf) {
                _sink.append(s, qsizetype(n));
                return;
            }
        }
        std::memcpy(_p, s, n);
        _p += n;
    }
    template <size_t N>
    void lit(const char (&s)[N])
    {
        put(s, N - 1);
    }
    void flush()
    {
        _sink.append(_buf, qsizetype(_p - _buf));
        _p = _buf;
    }

private:
    Sink &_sink;
    char _buf[1 << 16];
    char *_p = _buf;
    char *const _end = _buf + sizeof _buf;
};

// An upper bound of the encoded length: reals at most 25 characters, string
// bytes at most 6 each (escaped as \u00XX).
size_t sizeBound(const Array &a);
size_t sizeBound(const Object &o);
size_t sizeBound(const Value &v)
{
    switch (v.kind()) {
    case boost::json::kind::null: return 4;
    case boost::json::kind::bool_: return 5;
    case boost::json::kind::int64:
    case boost::json::kind::uint64: return 20;
    case boost::json::kind::double_: return 25;
    case boost::json::kind::string: return 2 + 6 * v.get_string().size();
    case boost::json::kind::array: return sizeBound(v.get_array());
    case boost::json::kind::object: return sizeBound(v.get_object());
    }
    return 0;
}
size_t sizeBound(const Array &a)
{
    size_t n = 2;
    for (const Value &e : a)
        n += 1 + sizeBound(e);
    return n;
}
size_t sizeBound(const Object &o)
{
    size_t n = 2;
    for (const auto &kv : o)
        n += 4 + 6 * kv.key().size() + sizeBound(kv.value());
    return n;
}

// The shortest round-trip form (see json.h) into buf (at least 40 bytes); returns the end.
char *formatDouble(char *out, double v)
{
    if (std::isnan(v))
        throw ArgumentError(QStringLiteral("No se puede escribir NaN en JSON"));
    if (std::isinf(v)) {
        // Beyond the largest double: reads back as the same infinity.
        if (v < 0)
            *out++ = '-';
        std::memcpy(out, "1e999", 5);
        return out + 5;
    }
    if (v == 0) {
        if (std::signbit(v))
            *out++ = '-';
        std::memcpy(out, "0.0", 3);
        return out + 3;
    }
    // Fast path: a value that is the double nearest to a decimal with at most six
    // fraction digits, below 1e9. Doubles there are spaced far closer than 1e-6,
    // so that decimal (without trailing zeros) is the one shortest round-trip
    // form; anything else takes the general path.
    if (const double a = std::fabs(v); a < 1e9) {
        const double scaled = std::nearbyint(a * 1e6);
        if (scaled / 1e6 == a) {
            const auto n = std::int64_t(scaled);
            return formatFixed<6>(out, v < 0 ? -n : n);
        }
    }
    char buf[40];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    // buf holds [-]d[.ddd]e(+|-)xx: collect the digits and the exponent.
    const char *p = buf;
    if (*p == '-') {
        *out++ = '-';
        ++p;
    }
    char digits[24];
    int n = 0;
    for (; *p != 'e'; ++p)
        if (*p != '.')
            digits[n++] = *p;
    ++p; // 'e'
    int exp = 0;
    std::from_chars(*p == '+' ? p + 1 : p, r.ptr, exp);
    if (exp >= -7 + 1 && exp < 21) {
        const int point = exp + 1; // digits before the decimal point
        if (point <= 0) {
            *out++ = '0';
            *out++ = '.';
            std::memset(out, '0', size_t(-point));
            out += -point;
            std::memcpy(out, digits, size_t(n));
            out += n;
        } else if (point >= n) {
            std::memcpy(out, digits, size_t(n));
            out += n;
            std::memset(out, '0', size_t(point - n));
            out += point - n;
            *out++ = '.';
            *out++ = '0';
        } else {
            std::memcpy(out, digits, size_t(point));
            out += point;
            *out++ = '.';
            std::memcpy(out, digits + point, size_t(n - point));
            out += n - point;
        }
    } else {
        *out++ = digits[0];
        if (n > 1) {
            *out++ = '.';
            std::memcpy(out, digits + 1, size_t(n - 1));
            out += n - 1;
        }
        *out++ = 'e';
        *out++ = exp < 0 ? '-' : '+';
        out = std::to_chars(out, out + 8, exp < 0 ? -exp : exp).ptr;
    }
    return out;
}

template <typename O>
void writeString(O &out, std::string_view s)
{
    out.put('"');
    size_t start = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.put(s.data() + start, i - start);
        start = i + 1;
        switch (c) {
        case '"': out.lit("\\\""); break;
        case '\\': out.lit("\\\\"); break;
        case '\b': out.lit("\\b"); break;
        case '\f': out.lit("\\f"); break;
        case '\n': out.lit("\\n"); break;
        case '\r': out.lit("\\r"); break;
        case '\t': out.lit("\\t"); break;
        default: {
            const char u[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
            out.put(u, 6);
        }
        }
    }
    out.put(s.data() + start, s.size() - start);
    out.put('"');
}

} // namespace

void appendQuoted(QString &out, QStringView s)
{
    if (!s.isValidUtf16()) {
        // A lone surrogate: as UTF-8 it becomes a replacement, which is what the writer would write.
        const QString valid = QString::fromUtf8(s.toUtf8());
        appendQuoted(out, valid);
        return;
    }
    out += QLatin1Char('"');
    qsizetype start = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c >= 0x20 && c != u'"' && c != u'\\')
            continue;
        out += s.mid(start, i - start);
        start = i + 1;
        switch (c) {
        case u'"': out += QLatin1String("\\\""); break;
        case u'\\': out += QLatin1String("\\\\"); break;
        case u'\b': out += QLatin1String("\\b"); break;
        case u'\f': out += QLatin1String("\\f"); break;
        case u'\n': out += QLatin1String("\\n"); break;
        case u'\r': out += QLatin1String("\\r"); break;
        case u'\t': out += QLatin1String("\\t"); break;
        default: {
            const char u[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
            out += QLatin1String(u, 6);
        }
        }
    }
    out += s.mid(start);
    out += QLatin1Char('"');
}

namespace {

template <typename O, typename T>
void writeInt(O &out, T v)
{
    char *p = out.room(24);
    out.commit(std::to_chars(p, p + 24, v).ptr);
}

[[noreturn]] void tooDeep()
{
    throw ArgumentError(QStringLiteral("JSON anidado a más de %1 niveles").arg(kMaxDepth));
}

// `depth` is the nesting level of the list or map being written (1 at the top).
template <typename O>
void writeArray(O &out, const Array &a, int depth);
template <typename O>
void writeObject(O &out, const Object &o, int depth);

// `depth` is the level of the list or map around v (0 at the top).
template <typename O>
void writeValue(O &out, const Value &v, int depth)
{
    switch (v.kind()) {
    case boost::json::kind::null: out.lit("null"); break;
    case boost::json::kind::bool_:
        if (v.get_bool())
            out.lit("true");
        else
            out.lit("false");
        break;
    case boost::json::kind::int64: writeInt(out, v.get_int64()); break;
    case boost::json::kind::uint64: writeInt(out, v.get_uint64()); break;
    case boost::json::kind::double_: {
        char *p = out.room(40);
        out.commit(formatDouble(p, v.get_double()));
        break;
    }
    case boost::json::kind::string: writeString(out, v.get_string()); break;
    case boost::json::kind::array: writeArray(out, v.get_array(), depth + 1); break;
    case boost::json::kind::object: writeObject(out, v.get_object(), depth + 1); break;
    }
}

template <typename O>
void writeArray(O &out, const Array &a, int depth)
{
    if (depth > kMaxDepth)
        tooDeep();
    out.put('[');
    const Value *e = a.data();
    const Value *const last = e + a.size();
    if (e != last) {
        for (;;) {
            // Lists of numbers are most of a document: their reals are written here.
            if (e->is_double()) {
                char *p = out.room(40);
                out.commit(formatDouble(p, e->get_double()));
            } else {
                writeValue(out, *e, depth);
            }
            if (++e == last)
                break;
            out.put(',');
        }
    }
    out.put(']');
}

// A map's members, "key":value separated by commas, without the braces.
template <typename O>
void writeMembers(O &out, const Object &o, int depth)
{
    if (depth > kMaxDepth)
        tooDeep();
    bool first = true;
    for (const auto &kv : o) {
        if (!first)
            out.put(',');
        first = false;
        writeString(out, kv.key());
        out.put(':');
        writeValue(out, kv.value(), depth);
    }
}

template <typename O>
void writeObject(O &out, const Object &o, int depth)
{
    out.put('{');
    writeMembers(out, o, depth);
    out.put('}');
}

} // namespace

void appendDouble(std::string &out, double v)
{
    char buf[40];
    out.append(buf, formatDouble(buf, v));
}

namespace {
template <typename O>
void writeAny(O &out, const Value &v)
{
    writeValue(out, v, 0);
}
template <typename O>
void writeAny(O &out, const Object &o)
{
    writeObject(out, o, 1);
}
template <typename O>
void writeAny(O &out, const Array &a)
{
    writeArray(out, a, 1);
}

template <typename T>
std::string writeText(const T &value)
{
    std::string s;
    s.reserve(sizeBound(value));
    TextWriter out(s);
    writeAny(out, value);
    out.flush();
    return s;
}

template <typename T>
void appendText(const T &value, std::string &s)
{
    // The bound walks the whole value; a kept string usually has room already
    // (a text longer than the room only makes the string grow as it goes).
    if (s.capacity() - s.size() < (size_t(1) << 20))
        s.reserve(s.size() + sizeBound(value));
    TextWriter out(s);
    writeAny(out, value);
    out.flush();
}

template <typename T>
QByteArray writeByteArray(const T &value)
{
    QByteArray bytes;
    bytes.reserve(qsizetype(sizeBound(value)));
    Out<QByteArray> out(bytes);
    writeAny(out, value);
    out.flush();
    return bytes;
}
} // namespace

void TextWriter::string(std::string_view utf8) { writeString(*this, utf8); }

void TextWriter::real(double v) { commit(formatDouble(room(40), v)); }

void TextWriter::reals(const double *v, size_t n)
{
    put('[');
    for (size_t i = 0; i < n; ++i) {
        char *p = room(41);
        if (i)
            *p++ = ',';
        commit(formatDouble(p, v[i]));
    }
    put(']');
}

void TextWriter::value(const Value &v, int depth) { writeValue(*this, v, depth); }

void TextWriter::members(const Object &o, int depth) { writeMembers(*this, o, depth); }

std::string write(const Value &value) { return writeText(value); }
std::string write(const Object &value) { return writeText(value); }
std::string write(const Array &value) { return writeText(value); }
void writeTo(const Value &value, std::string &out) { appendText(value, out); }
void writeTo(const Object &value, std::string &out) { appendText(value, out); }
void writeTo(const Array &value, std::string &out) { appendText(value, out); }
QByteArray writeBytes(const Value &value) { return writeByteArray(value); }
QByteArray writeBytes(const Object &value) { return writeByteArray(value); }
QByteArray writeBytes(const Array &value) { return writeByteArray(value); }

} // namespace json
