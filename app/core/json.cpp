/*
 * Writes JSON text from values and reads it back. Writing takes an upper bound from sizeBound(),
 * reserves the target and sends the text through a buffer that has to be flushed at the end.
 * Reading is a recursive descent: Parser builds whole values on a value stack, and Reader::Impl
 * uses the same scanning to step through a document member by member with its own stack of open
 * levels. Both refuse repeated keys, invalid UTF-8 and nesting beyond a limit, and throw at the
 * first error.
 */
#include "core/json.h"
#include "core/json_quote.h"
#include "core/json_reader.h"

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
    // Does not flush: whoever made the Out calls flush() last, or the text still in the buffer is
    // lost.
    ~Out() = default;
    // _p and _end point into this object's own _buf, so a copied object would write into the other
    // one's buffer.
    Out(const Out &) = delete;
    Out &operator=(const Out &) = delete;

    // At least n (<= 64) contiguous bytes at the returned pointer; call commit after writing.
    char *room(size_t n)
    {
        if (size_t(_end - _p) < n)
            flush();
        return _p;
    }
    // q is the end of what was written at the pointer from room(), with no other output in
    // between.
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
            // Flushed first to keep the order; a piece larger than the whole buffer then goes
            // straight to the sink.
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
        // N counts the literal's terminating zero, which is not written.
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
    // Both the smallest int64 with its sign and the largest uint64 take 20 characters.
    case boost::json::kind::uint64: return 20;
    case boost::json::kind::double_: return 25;
    // Two quotes and six per byte: a string of 10 bytes counts 62.
    case boost::json::kind::string: return 2 + 6 * v.get_string().size();
    case boost::json::kind::array: return sizeBound(v.get_array());
    case boost::json::kind::object: return sizeBound(v.get_object());
    }
    return 0;
}
size_t sizeBound(const Array &a)
{
    // Two brackets and a comma for each element, one more than is written: two integers give 2 + 2
    // * 21 = 44.
    size_t n = 2;
    for (const Value &e : a)
        n += 1 + sizeBound(e);
    return n;
}
size_t sizeBound(const Object &o)
{
    size_t n = 2;
    // The 4 stands for the key's two quotes, the colon and a comma.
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
    // Handled apart to keep the sign of -0.0, which compares equal to 0. The ".0" makes it read
    // back as a real and not as an integer.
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
        // 0.1 gives 100000, and 100000 / 1e6 is 0.1 again, so it is written from that integer. A
        // third gives 333333, which does not divide back to the same double, and goes on below.
        // Under 1e9 the scaled number stays within 1e15, well inside an int64.
        const double scaled = std::nearbyint(a * 1e6);
        if (scaled / 1e6 == a) {
            const auto n = std::int64_t(scaled);
            return formatFixed<6>(out, v < 0 ? -n : n);
        }
    }
    char buf[40];
    // Without a precision, to_chars gives the fewest digits that read back as the same double.
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    // buf holds [-]d[.ddd]e(+|-)xx: collect the digits and the exponent.
    const char *p = buf;
    if (*p == '-') {
        *out++ = '-';
        ++p;
    }
    // A double needs at most 17 significant digits.
    char digits[24];
    int n = 0;
    for (; *p != 'e'; ++p)
        if (*p != '.')
            digits[n++] = *p;
    ++p; // 'e'
    int exp = 0;
    // from_chars accepts a minus sign but no plus sign, so the plus is stepped over.
    std::from_chars(*p == '+' ? p + 1 : p, r.ptr, exp);
    // Exponents from -6 to 20 are written out in full, others in exponent form: 1e20 becomes a 1
    // with twenty zeros and ".0", while 1e21 becomes "1e+21".
    if (exp >= -7 + 1 && exp < 21) {
        const int point = exp + 1; // digits before the decimal point
        // 1.5e-6 has the digits 15 and point -5: after "0." come five zeros and then 15, giving
        // 0.0000015.
        if (point <= 0) {
            *out++ = '0';
            *out++ = '.';
            std::memset(out, '0', size_t(-point));
            out += -point;
            std::memcpy(out, digits, size_t(n));
            out += n;
        } else if (point >= n) {
            // The digits end before the decimal point, so zeros fill the gap: 1e9 has one digit
            // and point 10, giving nine zeros. The ".0" after them keeps it a real when it is read
            // back.
            std::memcpy(out, digits, size_t(n));
            out += n;
            std::memset(out, '0', size_t(point - n));
            out += point - n;
            *out++ = '.';
            *out++ = '0';
        } else {
            // The point falls inside the digits: 1234567890.5 has 11 digits and point 10.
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
        // Written anew from the number, so the leading zero that to_chars puts in 1e-07 is gone:
        // "1e-7".
        out = std::to_chars(out, out + 8, exp < 0 ? -exp : exp).ptr;
    }
    return out;
}

// s is taken to be UTF-8 and is not checked here.
template <typename O>
void writeString(O &out, std::string_view s)
{
    out.put('"');
    size_t start = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // Bytes from 0x80 up pass as they are. Plain runs are copied in one piece, at the next
        // character to escape or at the end.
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

// Applies the same escapes as writeString(), but to UTF-16 text and straight into a QString. The
// two must change together, or a string would be quoted differently depending on the way it is
// written.
void appendQuoted(QString &out, QStringView s)
{
    if (!s.isValidUtf16()) {
        // A lone surrogate: as UTF-8 it becomes a replacement, which is what the writer would write.
        const QString valid = QString::fromUtf8(s.toUtf8());
        // Calls itself once at most, as the text that comes back from UTF-8 is valid UTF-16.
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
    // An integer has at most 20 characters, so to_chars cannot run out of room here.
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
// Declared ahead because values, lists and maps call each other.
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
    // The new list is one level deeper than what surrounds v; writeArray() compares that level
    // with kMaxDepth.
    case boost::json::kind::array: writeArray(out, v.get_array(), depth + 1); break;
    case boost::json::kind::object: writeObject(out, v.get_object(), depth + 1); break;
    }
}

template <typename O>
void writeArray(O &out, const Array &a, int depth)
{
    // The limit bounds the recursion, and with it the use of the call stack. What was written
    // before the throw is not taken back.
    if (depth > kMaxDepth)
        tooDeep();
    out.put('[');
    const Value *e = a.data();
    const Value *const last = e + a.size();
    if (e != last) {
        // The comma is written only after finding that another element follows, so no flag for the
        // first one is needed.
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
    // Checked here and not in writeObject(), because TextWriter::members() comes in without
    // passing through there.
    if (depth > kMaxDepth)
        tooDeep();
    bool first = true;
    for (const auto &kv : o) {
        if (!first)
            out.put(',');
        first = false;
        writeString(out, kv.key());
        out.put(':');
        // depth is already this map's own level; writeValue() adds one for a list or map inside
        // it.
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
    // 40 bytes is the least that formatDouble() asks for.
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
    // A map given directly is itself level 1, the same level it gets when it comes wrapped in a
    // Value at depth 0.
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
    // Reserved once from the upper bound, so appending does not have to move the text; the string
    // may keep more capacity than it uses.
    s.reserve(sizeBound(value));
    TextWriter out(s);
    writeAny(out, value);
    // The end of the text is still in the writer's buffer until this call.
    out.flush();
    return s;
}

// Adds to whatever s already holds. With 1 MiB or more of free room the walk through sizeBound()
// is skipped.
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

// Writes a list straight from an array of doubles, without building a Value; n of 0 gives "[]".
void TextWriter::reals(const double *v, size_t n)
{
    put('[');
    for (size_t i = 0; i < n; ++i) {
        // One byte for the comma and the 40 that formatDouble() needs, taken together so that one
        // commit covers both.
        char *p = room(41);
        if (i)
            *p++ = ',';
        commit(formatDouble(p, v[i]));
    }
    put(']');
}

// depth is the level of the list or map around v, 0 at the top, as the nesting limit counts from
// it.
void TextWriter::value(const Value &v, int depth) { writeValue(*this, v, depth); }

// Here depth is the level of the map whose members these are, so 1 at the top. The caller writes
// the braces.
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

namespace {

// Builds values bottom-up on a value stack, so arrays and objects are made at
// their final size; strings without escapes are taken straight from the text.
class Parser {
public:
    // The stack is built from this->storage because the parameter of that name has been moved from
    // by then. This needs storage to be declared before stack.
    Parser(std::string_view text, int maxDepth, boost::json::storage_ptr storage = {})
        : p(text.data()), end(text.data() + text.size()), maxDepth(maxDepth), storage(std::move(storage)),
          stack(this->storage)
    {
    }

    Value parseDocument()
    {
        stack.reset(storage);
        skipWs();
        parseValue(0);
        skipWs();
        // Only white space may follow the value, so text such as "1 2" is refused.
        if (p != end)
            fail();
        return stack.release();
    }

protected:
    // The next character to read; it does not pass end, and each read of *p comes after a test
    // against end.
    const char *p;
    const char *end;
    const int maxDepth;
    // Holds the last string that had escapes and is overwritten by the next such string.
    std::string scratch;
    boost::json::storage_ptr storage;
    boost::json::value_stack stack;
    // The keys of the maps being read, innermost last: views into the text,
    // or into escapedKeys for keys written with escapes.
    std::vector<std::string_view> keys;
    // A deque, because adding at its end does not move the strings already there, so the views in
    // keys stay valid. In a vector they would dangle when it grew.
    std::deque<std::string> escapedKeys;

    [[noreturn]] void fail() { throw SyntaxError(QStringLiteral("JSON inválido")); }
    [[noreturn]] void failDepth()
    {
        throw SyntaxError(QStringLiteral("JSON anidado a más de %1 niveles").arg(maxDepth));
    }

    // A map that names a key twice is refused: no reading of it could keep
    // what the writer meant.
    void checkKeysDiffer(const std::string_view *k, size_t n)
    {
        // Small maps are compared pair by pair, at most 120 comparisons for 16 keys, without
        // taking memory. Larger ones are sorted so that equal keys become neighbours.
        if (n <= 16) {
            for (size_t i = 1; i < n; ++i)
                for (size_t j = 0; j < i; ++j)
                    if (k[i] == k[j])
                        fail();
            return;
        }
        // Sorts a copy of the views; the keys themselves stay in the order of the text.
        std::vector<std::string_view> sorted(k, k + n);
        std::sort(sorted.begin(), sorted.end());
        if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
            fail();
    }

    void skipWs()
    {
        while (p != end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t'))
            ++p;
    }

    void expectWord(const char *w, size_t n)
    {
        // The length is tested first, so a word cut off at the end of the text is not read past.
        if (size_t(end - p) < n || std::memcmp(p, w, n) != 0)
            fail();
        p += n;
    }

    // depth is the level of the list or map around the value. On return p is just behind the
    // value, which lies on top of the stack.
    void parseValue(int depth)
    {
        if (p == end)
            fail();
        switch (*p) {
        case '{': parseObject(depth + 1); return;
        case '[': parseArray(depth + 1); return;
        case '"': stack.push_string(parseString()); return;
        case 't': expectWord("true", 4); stack.push_bool(true); return;
        case 'f': expectWord("false", 5); stack.push_bool(false); return;
        case 'n': expectWord("null", 4); stack.push_null(); return;
        // Any other character goes to the number scan, which fails unless it is a digit or a minus
        // sign.
        default: parseNumber(); return;
        }
    }

    void parseObject(int depth)
    {
        if (depth > maxDepth)
            failDepth();
        ++p;
        std::size_t count = 0;
        skipWs();
        if (p != end && *p == '}') {
            ++p;
            stack.push_object(0);
            return;
        }
        // keys is shared by all open maps, and this map's part begins here. Each inner map cuts
        // the vector back to its own start when it closes, so at the closing brace this map's keys
        // lie side by side.
        const size_t firstKey = keys.size();
        size_t escaped = 0;
        for (;;) {
            skipWs();
            // Also refuses a comma before the closing brace, as a key must follow each comma.
            if (p == end || *p != '"')
                fail();
            std::string_view key = parseString();
            // A result in scratch had escapes and would be overwritten by the next one, so it is
            // copied; a key without escapes stays a view into the text.
            if (key.data() == scratch.data()) {
                key = escapedKeys.emplace_back(key);
                ++escaped;
            }
            keys.push_back(key);
            stack.push_key(key);
            skipWs();
            if (p == end || *p != ':')
                fail();
            ++p;
            skipWs();
            parseValue(depth);
            ++count;
            skipWs();
            if (p == end)
                fail();
            if (*p == ',') {
                ++p;
                continue;
            }
            if (*p == '}') {
                ++p;
                // Compared before keys and escapedKeys are cut back, since the views are gone or
                // dangling after that.
                checkKeysDiffer(keys.data() + firstKey, count);
                keys.resize(firstKey);
                escapedKeys.resize(escapedKeys.size() - escaped);
                // Takes the last count keys and values off the stack and leaves one object in
                // their place.
                stack.push_object(count);
                return;
            }
            fail();
        }
    }

    void parseArray(int depth)
    {
        if (depth > maxDepth)
            failDepth();
        ++p;
        std::size_t count = 0;
        skipWs();
        if (p != end && *p == ']') {
            ++p;
            stack.push_array(0);
            return;
        }
        for (;;) {
            skipWs();
            // After a comma a closing bracket gets here as a value and fails as a number, so
            // "[1,]" is refused.
            parseValue(depth);
            ++count;
            skipWs();
            if (p == end)
                fail();
            if (*p == ',') {
                ++p;
                continue;
            }
            if (*p == ']') {
                ++p;
                stack.push_array(count);
                return;
            }
            fail();
        }
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    void parseNumber()
    {
        scanNumber([this](auto n) {
            // The type that scanNumber() delivers decides the kind of the value: 1 is stored as an
            // int64, 1.0 as a double.
            if constexpr (std::is_same_v<decltype(n), std::int64_t>)
                stack.push_int64(n);
            else if constexpr (std::is_same_v<decltype(n), std::uint64_t>)
                stack.push_uint64(n);
            else
                stack.push_double(n);
        });
    }

    // Reads the number at p and hands it to deliver as an int64, a uint64 or a double.
    template <class Deliver>
    void scanNumber(Deliver &&deliver)
    {
        const char *start = p;
        bool negative = false;
        if (p != end && *p == '-') {
            negative = true;
            ++p;
        }
        if (p == end)
            fail();
        // The digits as one integer while they fit (the fast paths below).
        std::uint64_t mantissa = 0;
        int digits = 0;
        int fractionDigits = 0;
        // A leading zero stands alone: of 01 only the 0 is read, and the 1 is left for the caller
        // to refuse.
        if (*p == '0') {
            ++p;
            digits = 1;
        } else if (*p >= '1' && *p <= '9') {
            // digits goes on counting past 19 while mantissa stops, as 19 digits still fit in 64
            // bits. Both fast paths look at digits first, so a cut-off mantissa is not used.
            for (; p != end && isDigit(*p); ++p, ++digits)
                if (digits < 19)
                    mantissa = mantissa * 10 + unsigned(*p - '0');
        } else {
            fail();
        }
        bool integral = true;
        if (p != end && *p == '.') {
            integral = false;
            ++p;
            if (p == end || !isDigit(*p))
                fail();
            // Zeros count as digits too: 0.001 has 4 digits, mantissa 1 and 3 fraction digits,
            // which gives 1 / 1000.
            for (; p != end && isDigit(*p); ++p, ++digits, ++fractionDigits)
                if (digits < 19)
                    mantissa = mantissa * 10 + unsigned(*p - '0');
        }
        bool exponent = false;
        if (p != end && (*p == 'e' || *p == 'E')) {
            integral = false;
            exponent = true;
            ++p;
            if (p != end && (*p == '+' || *p == '-'))
                ++p;
            if (p == end || !isDigit(*p))
                fail();
            // The exponent is only stepped over here; from_chars works it out from the text below.
            while (p != end && isDigit(*p))
                ++p;
        }
        if (integral && digits <= 18) {
            // Below 1e18: exactly an int64.
            deliver(negative ? -std::int64_t(mantissa) : std::int64_t(mantissa));
            return;
        }
        if (!integral && !exponent && digits <= 15) {
            // At most 15 digits are exact in a double, as are powers of ten up
            // to 1e15 here; one correctly rounded division gives the nearest
            // double to the decimal, which is what the general path reads.
            static constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
            // 12.5 has mantissa 125 and one fraction digit, so 125 / 10. At least one digit stands
            // before the point, so the index is 14 at most.
            const double d = double(mantissa) / kPow10[fractionDigits];
            deliver(negative ? -d : d);
            return;
        }
        // For 19 digits and more: 9223372036854775807 is still an int64, 9223372036854775808
        // becomes a uint64, and 18446744073709551616 fits neither and is read as a double. A
        // negative number cannot become a uint64, since from_chars takes no minus sign for
        // unsigned types.
        if (integral) {
            std::int64_t i = 0;
            auto r = std::from_chars(start, p, i);
            if (r.ec == std::errc() && r.ptr == p) {
                deliver(i);
                return;
            }
            std::uint64_t u = 0;
            r = std::from_chars(start, p, u);
            if (r.ec == std::errc() && r.ptr == p) {
                deliver(u);
                return;
            }
        }
        double d = 0;
        auto r = std::from_chars(start, p, d);
        if (r.ec == std::errc::result_out_of_range) {
            // Overflow reads as infinity and underflow as zero, as strtod does.
            d = std::strtod(std::string(start, p).c_str(), nullptr);
        } else if (r.ec != std::errc() || r.ptr != p) {
            fail();
        }
        deliver(d);
    }

    static int hexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // Reads exactly four hex digits in either case and steps over them: "00e9" gives 0xE9.
    unsigned readHex4()
    {
        if (end - p < 4)
            fail();
        unsigned v = 0;
        for (int i = 0; i < 4; ++i) {
            const int h = hexValue(p[i]);
            if (h < 0)
                fail();
            v = v * 16 + unsigned(h);
        }
        p += 4;
        return v;
    }

    // cp must not be a surrogate; parseString() replaces those beforehand. U+00E9 takes two bytes,
    // 0xC0 | 3 and 0x80 | 0x29, so C3 A9.
    void appendUtf8(unsigned cp)
    {
        if (cp < 0x80) {
            scratch.push_back(char(cp));
        } else if (cp < 0x800) {
            scratch.push_back(char(0xC0 | (cp >> 6)));
            scratch.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            scratch.push_back(char(0xE0 | (cp >> 12)));
            scratch.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            scratch.push_back(char(0x80 | (cp & 0x3F)));
        } else {
            scratch.push_back(char(0xF0 | (cp >> 18)));
            scratch.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            scratch.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            scratch.push_back(char(0x80 | (cp & 0x3F)));
        }
    }

    // Checks one UTF-8 sequence starting at p (first byte >= 0x80) and steps over it.
    void skipUtf8Sequence()
    {
        const auto b0 = static_cast<unsigned char>(*p);
        int len;
        unsigned min;
        unsigned cp;
        // 0x80 to 0xBF only continue a sequence, and 0xC0 and 0xC1 could only begin an overlong
        // form, so none of them may start one.
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            len = 2; min = 0x80; cp = b0 & 0x1F;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            len = 3; min = 0x800; cp = b0 & 0x0F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            len = 4; min = 0x10000; cp = b0 & 0x07;
        } else {
            fail();
        }
        if (end - p < len)
            fail();
        for (int i = 1; i < len; ++i) {
            const auto b = static_cast<unsigned char>(p[i]);
            if ((b & 0xC0) != 0x80)
                fail();
            cp = (cp << 6) | (b & 0x3F);
        }
        // min catches a character spelled with more bytes than it needs: E0 80 AF would be 0x2F,
        // below 0x800. Surrogates and values beyond 0x10FFFF are no characters either.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            fail();
        p += len;
    }

    // Steps over plain characters (printable ASCII other than '"' and '\\', and
    // valid UTF-8 sequences); stops at '"', '\\', a control character or the end.
    void skipPlain()
    {
        for (;;) {
            while (p != end) {
                const auto c = static_cast<unsigned char>(*p);
                if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80)
                    break;
                ++p;
            }
            if (p != end && static_cast<unsigned char>(*p) >= 0x80) {
                skipUtf8Sequence();
                continue;
            }
            return;
        }
    }

    // Parses a string at p (which is '"'). The result points into the text when
    // the string has no escapes, otherwise into scratch; it is valid until the
    // next string is parsed.
    std::string_view parseString()
    {
        ++p;
        const char *start = p;
        skipPlain();
        if (p == end)
            fail();
        if (*p == '"')
            return std::string_view(start, size_t(p++ - start));
        // Reached at the first escape or at a control character: the plain text so far moves to
        // scratch, and the loop adds the rest.
        scratch.assign(start, size_t(p - start));
        for (;;) {
            if (p == end)
                fail();
            // skipPlain() stops only at a quote, a backslash, a control character or the end, so
            // what is neither of the others here is a backslash.
            const auto c = static_cast<unsigned char>(*p);
            if (c == '"') {
                ++p;
                return scratch;
            }
            if (c < 0x20)
                fail();
            // backslash
            ++p;
            if (p == end)
                fail();
            const char e = *p++;
            switch (e) {
            case '"': scratch.push_back('"'); break;
            case '\\': scratch.push_back('\\'); break;
            case '/': scratch.push_back('/'); break;
            case 'b': scratch.push_back('\b'); break;
            case 'f': scratch.push_back('\f'); break;
            case 'n': scratch.push_back('\n'); break;
            case 'r': scratch.push_back('\r'); break;
            case 't': scratch.push_back('\t'); break;
            case 'u': {
                unsigned cp = readHex4();
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    if (end - p >= 6 && p[0] == '\\' && p[1] == 'u') {
                        const char *save = p;
                        p += 2;
                        const unsigned lo = readHex4();
                        if (lo >= 0xDC00 && lo <= 0xDFFF) {
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                        } else {
                            p = save;
                            cp = 0xFFFD;
                        }
                    } else {
                        cp = 0xFFFD;
                    }
                } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                    cp = 0xFFFD; // a lone surrogate cannot be kept in UTF-8
                }
                appendUtf8(cp);
                break;
            }
            default: fail();
            }
            const char *run = p;
            skipPlain();
            scratch.append(run, size_t(p - run));
        }
    }
};

} // namespace

// Steps through a document on the caller's demand. After enter(), each member is announced by
// member() or nextKey() and then read by one of the reading calls or another enter(). A list or
// map has to be followed until the call that gives false, because that call closes its level and
// finish() fails while a level is open.
class Reader::Impl : public Parser {
public:
    Impl(std::string_view text, int maxDepth) : Parser(text, maxDepth) {}

    // Only looks at the first character, after stepping over white space. Kind::number also stands
    // for characters that begin no value; the error then comes when the number is read.
    Kind next()
    {
        skipWs();
        if (p == end)
            fail();
        switch (*p) {
        case '{': return Kind::object;
        case '[': return Kind::array;
        case '"': return Kind::string;
        case 't':
        case 'f': return Kind::boolean;
        case 'n': return Kind::null;
        default: return Kind::number;
        }
    }

    void enter(bool object)
    {
        skipWs();
        if (p == end || *p != (object ? '{' : '['))
            fail();
        // The levels already open are counted before the new one: with maxDepth 1, a list at the
        // top is accepted and a list inside it is not.
        if (int(levels.size()) >= maxDepth)
            failDepth();
        ++p;
        levels.push_back(Level{object, 0, keys.size(), 0});
    }

    // Steps over what comes before the next member of the innermost map or
    // list; at its end, steps out of it and gives false.
    bool member(bool object)
    {
        // Fails when the innermost open level is of the other kind, or when none is open.
        if (levels.empty() || levels.back().object != object)
            fail();
        Level &level = levels.back();
        skipWs();
        if (p == end)
            fail();
        if (*p == (object ? '}' : ']')) {
            ++p;
            if (object) {
                // Repeated keys are found only here, at the end of the map, after the caller has
                // been given its members.
                checkKeysDiffer(keys.data() + level.firstKey, level.count);
                keys.resize(level.firstKey);
                escapedKeys.resize(escapedKeys.size() - level.escaped);
            }
            levels.pop_back();
            return false;
        }
        // The first member has no comma before it; each later one must have one.
        if (level.count > 0) {
            if (*p != ',')
                fail();
            ++p;
            skipWs();
        }
        ++level.count;
        return true;
    }

    bool nextKey(std::string_view &key)
    {
        if (!member(true))
            return false;
        if (p == end || *p != '"')
            fail();
        // The key given out stays valid until its map is closed: it points into the text or, when
        // it had escapes, to the copy in escapedKeys.
        key = parseString();
        if (key.data() == scratch.data()) {
            key = escapedKeys.emplace_back(key);
            // Counted per level, so that closing this map drops its own copies and leaves those of
            // the maps around it.
            ++levels.back().escaped;
        }
        keys.push_back(key);
        skipWs();
        if (p == end || *p != ':')
            fail();
        ++p;
        return true;
    }

    Value number()
    {
        skipWs();
        Value out;
        scanNumber([&out](auto n) { out = n; });
        return out;
    }

    double real()
    {
        skipWs();
        double out = 0;
        // Integers are converted too; beyond 2^53 the result may be rounded.
        scanNumber([&out](auto n) { out = double(n); });
        return out;
    }

    // out counts only when the result is true. A number with a fraction or an exponent, such as
    // 5.0, gives false and is stepped over all the same.
    bool integer(std::int64_t &out)
    {
        skipWs();
        bool ok = false;
        scanNumber([&](auto n) {
            if constexpr (std::is_same_v<decltype(n), std::int64_t>) {
                out = n;
                ok = true;
            } else if constexpr (std::is_same_v<decltype(n), std::uint64_t>) {
                // scanNumber() delivers a uint64 only for numbers an int64 cannot hold, so these
                // give false.
                ok = n <= std::uint64_t(INT64_MAX);
                out = std::int64_t(n);
            }
        });
        return ok;
    }

    Value value(boost::json::storage_ptr storage)
    {
        skipWs();
        stack.reset(std::move(storage));
        // Starts from the levels already open, so the nesting limit holds for the document as a
        // whole and not for this value alone.
        parseValue(int(levels.size()));
        return stack.release();
    }

    // Call it last: without it, text left behind the value or a level still open would go
    // unnoticed.
    void finish()
    {
        skipWs();
        if (!levels.empty() || p != end)
            fail();
    }

private:
    struct Level {
        bool object;
        size_t count;    // members met so far
        size_t firstKey; // the map's first key in keys
        size_t escaped;  // how many of its keys are in escapedKeys
    };
    std::vector<Level> levels;
};

Reader::Reader(std::string_view text, int maxDepth) : _impl(std::make_unique<Impl>(text, maxDepth)) {}
Reader::~Reader() = default;
Reader::Kind Reader::next() { return _impl->next(); }
void Reader::enterObject() { _impl->enter(true); }
bool Reader::nextKey(std::string_view &key) { return _impl->nextKey(key); }
void Reader::enterArray() { _impl->enter(false); }
// An element needs no key, so this only steps to it; the caller reads it next.
bool Reader::nextElement() { return _impl->member(false); }
Value Reader::number() { return _impl->number(); }
double Reader::real() { return _impl->real(); }
bool Reader::integer(std::int64_t &out) { return _impl->integer(out); }
Value Reader::value(boost::json::storage_ptr storage) { return _impl->value(std::move(storage)); }
void Reader::finish() { _impl->finish(); }

Value parse(std::string_view text, int maxDepth)
{
    Parser parser(text, maxDepth);
    return parser.parseDocument();
}

// The values are built in the given storage, while the parser's own working strings and key lists
// use ordinary memory.
Value parse(std::string_view text, boost::json::storage_ptr storage, int maxDepth)
{
    Parser parser(text, maxDepth, std::move(storage));
    return parser.parseDocument();
}

} // namespace json
