#include "core/json.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace json {

namespace {

const char kHex[] = "0123456789abcdef";

void appendString(std::string &out, std::string_view s)
{
    out.push_back('"');
    size_t start = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(s.data() + start, i - start);
        start = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            out += "\\u00";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    out.append(s.data() + start, s.size() - start);
    out.push_back('"');
}

void appendInt(std::string &out, auto v)
{
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void writeValue(std::string &out, const Value &v)
{
    switch (v.kind()) {
    case boost::json::kind::null: out += "null"; break;
    case boost::json::kind::bool_: out += v.get_bool() ? "true" : "false"; break;
    case boost::json::kind::int64: appendInt(out, v.get_int64()); break;
    case boost::json::kind::uint64: appendInt(out, v.get_uint64()); break;
    case boost::json::kind::double_: appendDouble(out, v.get_double()); break;
    case boost::json::kind::string: appendString(out, v.get_string()); break;
    case boost::json::kind::array: {
        out.push_back('[');
        bool first = true;
        for (const Value &e : v.get_array()) {
            if (!first)
                out.push_back(',');
            first = false;
            writeValue(out, e);
        }
        out.push_back(']');
        break;
    }
    case boost::json::kind::object: {
        out.push_back('{');
        bool first = true;
        for (const auto &kv : v.get_object()) {
            if (!first)
                out.push_back(',');
            first = false;
            appendString(out, kv.key());
            out.push_back(':');
            writeValue(out, kv.value());
        }
        out.push_back('}');
        break;
    }
    }
}

} // namespace

void appendDouble(std::string &out, double v)
{
    if (!std::isfinite(v))
        throw ArgumentError(QStringLiteral("No se puede escribir un número no finito en JSON"));
    if (v == 0) {
        out += std::signbit(v) ? "-0.0" : "0.0";
        return;
    }
    char buf[40];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    // buf holds [-]d[.ddd]e(+|-)xx: collect the digits and the exponent.
    const char *p = buf;
    if (*p == '-') {
        out.push_back('-');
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
            out += "0.";
            out.append(size_t(-point), '0');
            out.append(digits, size_t(n));
        } else if (point >= n) {
            out.append(digits, size_t(n));
            out.append(size_t(point - n), '0');
            out += ".0";
        } else {
            out.append(digits, size_t(point));
            out.push_back('.');
            out.append(digits + point, size_t(n - point));
        }
    } else {
        out.push_back(digits[0]);
        if (n > 1) {
            out.push_back('.');
            out.append(digits + 1, size_t(n - 1));
        }
        out.push_back('e');
        out.push_back(exp < 0 ? '-' : '+');
        appendInt(out, exp < 0 ? -exp : exp);
    }
}

std::string write(const Value &value)
{
    std::string out;
    out.reserve(256);
    writeValue(out, value);
    return out;
}

QByteArray writeBytes(const Value &value)
{
    const std::string s = write(value);
    return QByteArray(s.data(), qsizetype(s.size()));
}

namespace {

class Parser {
public:
    explicit Parser(std::string_view text) : p(text.data()), end(text.data() + text.size()) {}

    Value parseDocument()
    {
        skipWs();
        Value v = parseValue(0);
        skipWs();
        if (p != end)
            fail();
        return v;
    }

private:
    static constexpr int kMaxDepth = 512;
    const char *p;
    const char *end;
    std::string scratch;

    [[noreturn]] void fail() { throw SyntaxError(QStringLiteral("JSON inválido")); }

    void skipWs()
    {
        while (p != end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t'))
            ++p;
    }

    void expectWord(const char *w)
    {
        const size_t n = std::strlen(w);
        if (size_t(end - p) < n || std::memcmp(p, w, n) != 0)
            fail();
        p += n;
    }

    Value parseValue(int depth)
    {
        if (p == end)
            fail();
        switch (*p) {
        case '{': return parseObject(depth + 1);
        case '[': return parseArray(depth + 1);
        case '"': {
            parseString();
            return Value(boost::json::string(scratch));
        }
        case 't': expectWord("true"); return Value(true);
        case 'f': expectWord("false"); return Value(false);
        case 'n': expectWord("null"); return Value(nullptr);
        default: return parseNumber();
        }
    }

    Value parseObject(int depth)
    {
        if (depth > kMaxDepth)
            fail();
        ++p;
        Object obj;
        skipWs();
        if (p != end && *p == '}') {
            ++p;
            return obj;
        }
        for (;;) {
            skipWs();
            if (p == end || *p != '"')
                fail();
            parseString();
            std::string key = scratch;
            skipWs();
            if (p == end || *p != ':')
                fail();
            ++p;
            skipWs();
            Value v = parseValue(depth);
            obj[key] = std::move(v); // a repeated key keeps its first place and its last value
            skipWs();
            if (p == end)
                fail();
            if (*p == ',') {
                ++p;
                continue;
            }
            if (*p == '}') {
                ++p;
                return obj;
            }
            fail();
        }
    }

    Value parseArray(int depth)
    {
        if (depth > kMaxDepth)
            fail();
        ++p;
        Array arr;
        skipWs();
        if (p != end && *p == ']') {
            ++p;
            return arr;
        }
        for (;;) {
            skipWs();
            arr.push_back(parseValue(depth));
            skipWs();
            if (p == end)
                fail();
            if (*p == ',') {
                ++p;
                continue;
            }
            if (*p == ']') {
                ++p;
                return arr;
            }
            fail();
        }
    }

    Value parseNumber()
    {
        const char *start = p;
        if (p != end && *p == '-')
            ++p;
        if (p == end)
            fail();
        if (*p == '0') {
            ++p;
        } else if (*p >= '1' && *p <= '9') {
            while (p != end && *p >= '0' && *p <= '9')
                ++p;
        } else {
            fail();
        }
        bool integral = true;
        if (p != end && *p == '.') {
            integral = false;
            ++p;
            if (p == end || *p < '0' || *p > '9')
                fail();
            while (p != end && *p >= '0' && *p <= '9')
                ++p;
        }
        if (p != end && (*p == 'e' || *p == 'E')) {
            integral = false;
            ++p;
            if (p != end && (*p == '+' || *p == '-'))
                ++p;
            if (p == end || *p < '0' || *p > '9')
                fail();
            while (p != end && *p >= '0' && *p <= '9')
                ++p;
        }
        if (integral) {
            std::int64_t i = 0;
            auto r = std::from_chars(start, p, i);
            if (r.ec == std::errc() && r.ptr == p)
                return Value(i);
            std::uint64_t u = 0;
            r = std::from_chars(start, p, u);
            if (r.ec == std::errc() && r.ptr == p)
                return Value(u);
        }
        double d = 0;
        auto r = std::from_chars(start, p, d);
        if (r.ec == std::errc::result_out_of_range) {
            // Overflow reads as infinity and underflow as zero, as strtod does.
            d = std::strtod(std::string(start, p).c_str(), nullptr);
        } else if (r.ec != std::errc() || r.ptr != p) {
            fail();
        }
        return Value(d);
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

    // Checks one UTF-8 sequence starting at p (first byte >= 0x80) and copies it.
    void copyUtf8Sequence()
    {
        const auto b0 = static_cast<unsigned char>(*p);
        int len;
        unsigned min;
        unsigned cp;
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
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            fail();
        scratch.append(p, size_t(len));
        p += len;
    }

    // Parses a string at p (which is '"') into scratch.
    void parseString()
    {
        ++p;
        scratch.clear();
        for (;;) {
            const char *run = p;
            while (p != end && static_cast<unsigned char>(*p) >= 0x20 && *p != '"' && *p != '\\'
                   && static_cast<unsigned char>(*p) < 0x80)
                ++p;
            scratch.append(run, size_t(p - run));
            if (p == end)
                fail();
            const auto c = static_cast<unsigned char>(*p);
            if (c == '"') {
                ++p;
                return;
            }
            if (c < 0x20)
                fail();
            if (c >= 0x80) {
                copyUtf8Sequence();
                continue;
            }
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
        }
    }
};

} // namespace

Value parse(std::string_view text)
{
    Parser parser(text);
    return parser.parseDocument();
}

} // namespace json
