#include "core/json_reader.h"

#include "core/hex_digit.h"

#include <boost/json/value_stack.hpp>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <type_traits>
#include <vector>

namespace json {

namespace {

// Builds values bottom-up on a value stack, so arrays and objects are made at
// their final size; strings without escapes are taken straight from the text.
class Parser {
public:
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
        if (p != end)
            fail();
        return stack.release();
    }

protected:
    const char *p;
    const char *end;
    const int maxDepth;
    std::string scratch;
    boost::json::storage_ptr storage;
    boost::json::value_stack stack;
    // The keys of the maps being read, innermost last: views into the text,
    // or into escapedKeys for keys written with escapes.
    std::vector<std::string_view> keys;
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
        if (n <= 16) {
            for (size_t i = 1; i < n; ++i)
                for (size_t j = 0; j < i; ++j)
                    if (k[i] == k[j])
                        fail();
            return;
        }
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
        if (size_t(end - p) < n || std::memcmp(p, w, n) != 0)
            fail();
        p += n;
    }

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
        const size_t firstKey = keys.size();
        size_t escaped = 0;
        for (;;) {
            skipWs();
            if (p == end || *p != '"')
                fail();
            std::string_view key = parseString();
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
                checkKeysDiffer(keys.data() + firstKey, count);
                keys.resize(firstKey);
                escapedKeys.resize(escapedKeys.size() - escaped);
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
            if constexpr (std::is_same_v<decltype(n), std::int64_t>)
                stack.push_int64(n);
            else if constexpr (std::is_same_v<decltype(n), std::uint64_t>)
                stack.push_uint64(n);
            else
                stack.push_double(n);
        });
    }

    // A number's text as the lexer found it: its sign, its digits as one
    // integer while they fit (the first 19), how many digits there are in
    // all and after the point, and whether it has a point or an exponent.
    struct NumberText {
        const char *start;
        std::uint64_t mantissa;
        int digits;
        int fractionDigits;
        bool negative;
        bool integral;
        bool exponent;
    };

    // Whether the eight bytes (in memory order, little-endian) are all digits:
    // each is 0x30..0x39 when its high half is 3, and still is after adding 6.
    static bool eightDigits(std::uint64_t bytes)
    {
        constexpr std::uint64_t high = 0xF0F0F0F0F0F0F0F0ULL;
        return ((bytes & high) | (((bytes + 0x0606060606060606ULL) & high) >> 4)) == 0x3333333333333333ULL;
    }
    // The number eight digit bytes spell, the first the most significant:
    // pairs, then fours, then the eight, each step one multiply.
    static std::uint32_t valueOfEightDigits(std::uint64_t bytes)
    {
        bytes -= 0x3030303030303030ULL;
        bytes = (bytes * 10 + (bytes >> 8)) & 0x00FF00FF00FF00FFULL;
        bytes = (bytes * 100 + (bytes >> 16)) & 0x0000FFFF0000FFFFULL;
        return std::uint32_t(bytes * 10000 + (bytes >> 32));
    }

    // Steps over the number at p, refusing what the grammar refuses. (It
    // works on locals: a byte read through p could be any object to the
    // compiler, which would store p and the count before every digit.)
    NumberText lexNumber()
    {
        const char *q = p;
        const char *const e = end;
        std::uint64_t mantissa = 0;
        int digits = 0;
        int fractionDigits = 0;
        bool negative = false;
        bool integral = true;
        bool exponent = false;
        if (q != e && *q == '-') {
            negative = true;
            ++q;
        }
        if (q == e)
            fail();
        if (*q == '0') {
            ++q;
            digits = 1;
        } else if (*q >= '1' && *q <= '9') {
            if constexpr (std::endian::native == std::endian::little) {
                // Eight digits at a time while the count takes them whole
                // (a time in milliseconds has thirteen).
                while (e - q >= 8 && digits <= 11) {
                    std::uint64_t eight;
                    std::memcpy(&eight, q, 8);
                    if (!eightDigits(eight))
                        break;
                    mantissa = mantissa * 100000000 + valueOfEightDigits(eight);
                    q += 8;
                    digits += 8;
                }
            }
            for (; q != e && isDigit(*q); ++q, ++digits)
                if (digits < 19)
                    mantissa = mantissa * 10 + unsigned(*q - '0');
        } else {
            fail();
        }
        if (q != e && *q == '.') {
            integral = false;
            ++q;
            if (q == e || !isDigit(*q))
                fail();
            for (; q != e && isDigit(*q); ++q, ++digits, ++fractionDigits)
                if (digits < 19)
                    mantissa = mantissa * 10 + unsigned(*q - '0');
        }
        if (q != e && (*q == 'e' || *q == 'E')) {
            integral = false;
            exponent = true;
            ++q;
            if (q != e && (*q == '+' || *q == '-'))
                ++q;
            if (q == e || !isDigit(*q))
                fail();
            while (q != e && isDigit(*q))
                ++q;
        }
        const char *const start = p;
        p = q;
        return NumberText{start, mantissa, digits, fractionDigits, negative, integral, exponent};
    }

    // Reads the number at p and hands it to deliver as an int64, a uint64 or a double.
    template <class Deliver>
    void scanNumber(Deliver &&deliver)
    {
        const NumberText n = lexNumber();
        if (n.integral && n.digits <= 18) {
            // Below 1e18: exactly an int64.
            deliver(n.negative ? -std::int64_t(n.mantissa) : std::int64_t(n.mantissa));
            return;
        }
        if (!n.integral && !n.exponent && n.digits <= 15) {
            // At most 15 digits are exact in a double, as are powers of ten up
            // to 1e15 here; one correctly rounded division gives the nearest
            // double to the decimal, which is what the general path reads.
            static constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
            const double d = double(n.mantissa) / kPow10[n.fractionDigits];
            deliver(n.negative ? -d : d);
            return;
        }
        if (n.integral) {
            std::int64_t i = 0;
            auto r = std::from_chars(n.start, p, i);
            if (r.ec == std::errc() && r.ptr == p) {
                deliver(i);
                return;
            }
            std::uint64_t u = 0;
            r = std::from_chars(n.start, p, u);
            if (r.ec == std::errc() && r.ptr == p) {
                deliver(u);
                return;
            }
        }
        double d = 0;
        auto r = std::from_chars(n.start, p, d);
        if (r.ec == std::errc::result_out_of_range) {
            // Overflow reads as infinity and underflow as zero, as strtod does.
            d = std::strtod(std::string(n.start, p).c_str(), nullptr);
        } else if (r.ec != std::errc() || r.ptr != p) {
            fail();
        }
        deliver(d);
    }

    unsigned readHex4()
    {
        if (end - p < 4)
            fail();
        unsigned v = 0;
        for (int i = 0; i < 4; ++i) {
            const int h = core::hexDigitValue(p[i]);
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

    // Checks one UTF-8 sequence starting at p (first byte >= 0x80) and steps over it.
    void skipUtf8Sequence()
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
        scratch.assign(start, size_t(p - start));
        for (;;) {
            if (p == end)
                fail();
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

class Reader::Impl : public Parser {
public:
    Impl(std::string_view text, int maxDepth) : Parser(text, maxDepth) {}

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
        if (int(levels.size()) >= maxDepth)
            failDepth();
        ++p;
        levels.push_back(Level{object, 0, keys.size(), 0});
    }

    // Steps over what comes before the next member of the innermost map or
    // list; at its end, steps out of it and gives false.
    bool member(bool object)
    {
        if (levels.empty() || levels.back().object != object)
            fail();
        Level &level = levels.back();
        skipWs();
        if (p == end)
            fail();
        if (*p == (object ? '}' : ']')) {
            ++p;
            if (object) {
                checkKeysDiffer(keys.data() + level.firstKey, level.count);
                keys.resize(level.firstKey);
                escapedKeys.resize(escapedKeys.size() - level.escaped);
            }
            levels.pop_back();
            return false;
        }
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
        key = parseString();
        if (key.data() == scratch.data()) {
            key = escapedKeys.emplace_back(key);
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
        scanNumber([&out](auto n) { out = double(n); });
        return out;
    }

    bool integer(std::int64_t &out)
    {
        skipWs();
        bool ok = false;
        scanNumber([&](auto n) {
            if constexpr (std::is_same_v<decltype(n), std::int64_t>) {
                out = n;
                ok = true;
            } else if constexpr (std::is_same_v<decltype(n), std::uint64_t>) {
                ok = n <= std::uint64_t(INT64_MAX);
                out = std::int64_t(n);
            }
        });
        return ok;
    }

    // Steps into the list that comes next: false when it is empty (and
    // stepped over too).
    bool enterList()
    {
        skipWs();
        if (p == end || *p != '[')
            fail();
        if (int(levels.size()) >= maxDepth)
            failDepth();
        ++p;
        skipWs();
        if (p != end && *p == ']') {
            ++p;
            return false;
        }
        return true;
    }

    // After an element of a list: true at ',' (stepped over), false at the
    // list's end (stepped over).
    bool moreInList()
    {
        skipWs();
        if (p == end)
            fail();
        if (*p == ',') {
            ++p;
            skipWs();
            return true;
        }
        if (*p != ']')
            fail();
        ++p;
        return false;
    }

    void reals(std::vector<double> &out)
    {
        out.clear();
        if (!enterList())
            return;
        do
            scanNumber([&out](auto n) { out.push_back(double(n)); });
        while (moreInList());
    }

    bool integers(std::vector<std::int64_t> &out)
    {
        out.clear();
        if (!enterList())
            return true;
        do {
            std::int64_t value = 0;
            bool ok = false;
            scanNumber([&](auto n) {
                if constexpr (std::is_same_v<decltype(n), std::int64_t>) {
                    value = n;
                    ok = true;
                } else if constexpr (std::is_same_v<decltype(n), std::uint64_t>) {
                    value = std::int64_t(n);
                    ok = n <= std::uint64_t(INT64_MAX);
                }
            });
            if (!ok)
                return false;
            out.push_back(value);
        } while (moreInList());
        return true;
    }

    // Steps over a list of pairs ([[a, b], ...]): take(i) reads the pair's
    // number i, false when it is not of the kind wanted; done() follows each
    // pair, false to stop. False at the first element that is not a pair of
    // numbers, or when take or done gives false; syntax errors are refused.
    template <class Take, class Done>
    bool pairs(Take &&take, Done &&done)
    {
        if (!enterList())
            return true;
        do {
            if (p == end || *p == ']')
                fail();
            if (*p != '[')
                return false;
            // The pair is one level below the list.
            if (int(levels.size()) + 1 >= maxDepth)
                failDepth();
            ++p;
            skipWs();
            if (p != end && *p == ']')
                return false;
            if (!take(0))
                return false;
            skipWs();
            if (p != end && *p == ']')
                return false;
            if (p == end || *p != ',')
                fail();
            ++p;
            skipWs();
            if (!take(1))
                return false;
            skipWs();
            if (p != end && *p == ',')
                return false;
            if (p == end || *p != ']')
                fail();
            ++p;
            if (!done())
                return false;
        } while (moreInList());
        return true;
    }

    bool realPairs(std::vector<std::array<double, 2>> &out)
    {
        out.clear();
        std::array<double, 2> pair{};
        return pairs(
            [&](int i) {
                scanNumber([&](auto n) { pair[size_t(i)] = double(n); });
                return true;
            },
            [&] {
                if (!std::isfinite(pair[0]) || !std::isfinite(pair[1]))
                    return false;
                out.push_back(pair);
                return true;
            });
    }

    // The number at p as a whole count of 10^-decimals into out, when fixed()
    // takes it; false otherwise. The number is stepped over either way.
    bool fixedNumber(int decimals, std::int64_t lowest, std::int64_t highest, std::int64_t &out)
    {
        static constexpr std::uint64_t kPow10[] = {1,      10,      100,      1000,      10000,
                                                   100000, 1000000, 10000000, 100000000, 1000000000};
        const NumberText n = lexNumber();
        if (n.exponent || n.digits > 18)
            return false;
        std::uint64_t count = n.mantissa;
        int places = n.fractionDigits;
        // Zeros past the places counted ("1.50" at one decimal) drop off.
        for (; places > decimals; --places) {
            if (count % 10)
                return false;
            count /= 10;
        }
        if (__builtin_mul_overflow(count, kPow10[decimals - places], &count) || count > std::uint64_t(INT64_MAX))
            return false;
        // "-0" reads as the integer 0, "-0.0" as the double -0, which no count gives.
        if (n.negative && count == 0 && !n.integral)
            return false;
        const std::int64_t value = n.negative ? -std::int64_t(count) : std::int64_t(count);
        if (value < lowest || value > highest)
            return false;
        out = value;
        return true;
    }

    bool fixed(std::vector<std::int64_t> &out, int decimals, std::int64_t lowest, std::int64_t highest)
    {
        out.clear();
        const char *const before = p;
        if (!enterList())
            return true;
        do {
            std::int64_t value = 0;
            if (!fixedNumber(decimals, lowest, highest, value)) {
                p = before;
                out.clear();
                return false;
            }
            out.push_back(value);
        } while (moreInList());
        return true;
    }

    bool fixedPairs(std::vector<std::int64_t> &out, int decimals, std::int64_t lowest, std::int64_t highest)
    {
        out.clear();
        const char *const before = p;
        std::int64_t pair[2] = {0, 0};
        const bool taken = pairs([&](int i) { return fixedNumber(decimals, lowest, highest, pair[i]); },
                                 [&] {
                                     out.push_back(pair[0]);
                                     out.push_back(pair[1]);
                                     return true;
                                 });
        if (!taken) {
            p = before;
            out.clear();
        }
        return taken;
    }

    Value value(boost::json::storage_ptr storage)
    {
        skipWs();
        stack.reset(std::move(storage));
        parseValue(int(levels.size()));
        return stack.release();
    }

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
bool Reader::nextElement() { return _impl->member(false); }
Value Reader::number() { return _impl->number(); }
double Reader::real() { return _impl->real(); }
bool Reader::integer(std::int64_t &out) { return _impl->integer(out); }
void Reader::reals(std::vector<double> &out) { _impl->reals(out); }
bool Reader::integers(std::vector<std::int64_t> &out) { return _impl->integers(out); }
bool Reader::realPairs(std::vector<std::array<double, 2>> &out) { return _impl->realPairs(out); }
bool Reader::fixed(std::vector<std::int64_t> &out, int decimals, std::int64_t lowest, std::int64_t highest)
{
    return _impl->fixed(out, decimals, lowest, highest);
}
bool Reader::fixedPairs(std::vector<std::int64_t> &out, int decimals, std::int64_t lowest, std::int64_t highest)
{
    return _impl->fixedPairs(out, decimals, lowest, highest);
}
Value Reader::value(boost::json::storage_ptr storage) { return _impl->value(std::move(storage)); }
void Reader::finish() { _impl->finish(); }

Value parse(std::string_view text, int maxDepth)
{
    Parser parser(text, maxDepth);
    return parser.parseDocument();
}

Value parse(std::string_view text, boost::json::storage_ptr storage, int maxDepth)
{
    Parser parser(text, maxDepth, std::move(storage));
    return parser.parseDocument();
}

} // namespace json
