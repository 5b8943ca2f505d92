/*
 * Checks the JSON writer, the parser, the pull reader and the typed field readers, mostly against
 * each other. Written text is parsed back, and what the pull reader gives is compared with what
 * json::parse gives for the same text. Numbers are also compared with std::to_chars and
 * std::from_chars, so that an error shared by writer and reader would still show. The random tests
 * use fixed seeds and repeat the same values on every run. For the pull reader the order of calls
 * matters: enter a list or map, step to an element or key, read its value, and call finish() after
 * the outermost value.
 */
#include "core/json.h"
#include "core/json_quote.h"
#include "core/json_read.h"
#include "core/json_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <charconv>
#include <climits>
#include <cmath>
#include <random>

namespace {

std::string enc(double d) { return json::write(json::Value(d)); }

TEST(JsonWriter, RealsInShortestRoundTripForm)
{
    // The cases sit on both sides of the change of notation: 1e-6 and 1e20 are written in fixed
    // form, 1e-7 and 1e21 with an exponent. Whole reals in fixed form keep ".0", since without it
    // they would read back as integers.
    const std::pair<double, const char *> cases[] = {
        {0.5, "0.5"}, {1.0, "1.0"}, {1234.5678, "1234.5678"}, {1e21, "1e+21"}, {1e-7, "1e-7"},
        {1e-6, "0.000001"}, {1e20, "100000000000000000000.0"}, {-2.0, "-2.0"}, {0.0, "0.0"},
        {-0.0, "-0.0"}, {0.1 + 0.2, "0.30000000000000004"}, {1.5e300, "1.5e+300"},
        {-1.25e-10, "-1.25e-10"}, {123456789012345680000.0, "123456789012345680000.0"},
        {0.7067137809187279, "0.7067137809187279"}, {5e-324, "5e-324"},
    };
    for (auto [d, text] : cases)
        EXPECT_EQ(enc(d), text) << d;
}

// Numbers kept in fixed point (hundredths, thousandths, millionths) are
// written without a double, yet as the nearest double's shortest form: the
// writer's text of that double and, independently, the C library's shortest
// fixed form of it.
TEST(JsonWriter, FixedPointNumbersAreTheirNearestDoublesText)
{
    // std::to_chars writes 1.0 as "1" in fixed form, so ".0" is added to match the writer. The 64
    // characters are enough for the values used here, which have at most nine digits before the
    // point.
    const auto shortest = [](double v) {
        char buf[64];
        std::string s(buf, std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed).ptr);
        return s.find('.') == std::string::npos ? s + ".0" : s;
    };
    // The number of decimals is a template argument of formatFixed, so a value known only at run
    // time has to select one of the three instances. Anything but 2 or 3 means 6.
    const auto fixed = [](int decimals, std::int64_t units) {
        char buf[32];
        char *end = decimals == 2   ? json::formatFixed<2>(buf, units)
                    : decimals == 3 ? json::formatFixed<3>(buf, units)
                                    : json::formatFixed<6>(buf, units);
        return std::string(buf, end);
    };
    // Turns a count into the real it stands for: 2050 hundredths give 20.5. The counts used are
    // below 2^53 and convert to double exactly, so the single division rounds once and gives the
    // nearest double.
    const auto nearest = [](int decimals, std::int64_t units) {
        return double(units) / (decimals == 2 ? 100 : decimals == 3 ? 1000 : 1000000);
    };
    struct Case {
        int decimals;
        std::int64_t units;
        const char *text;
    };
    const Case cases[] = {
        {2, 0, "0.0"}, {2, 1, "0.01"}, {2, 10, "0.1"}, {2, -5, "-0.05"}, {2, 100, "1.0"}, {2, -100, "-1.0"},
        {2, 2050, "20.5"}, {2, 113199, "1131.99"}, {2, 1999999999, "19999999.99"}, {2, -1999999999, "-19999999.99"},
        {3, 0, "0.0"}, {3, 1, "0.001"}, {3, 20, "0.02"}, {3, 500, "0.5"}, {3, 523, "0.523"}, {3, 999, "0.999"},
        {3, 1000, "1.0"}, {6, 1, "0.000001"}, {6, -120, "-0.00012"}, {6, 999999999999999, "999999999.999999"},
        {6, -999999999000000, "-999999999.0"},
    };
    // Each text is expected twice: from the count directly, and from the ordinary writer given the
    // nearest double.
    for (const Case &c : cases) {
        EXPECT_EQ(fixed(c.decimals, c.units), c.text) << c.decimals << " " << c.units;
        EXPECT_EQ(enc(nearest(c.decimals, c.units)), c.text) << c.decimals << " " << c.units;
    }
    // Every hundredth and thousandth near zero, and a spread of larger ones.
    std::mt19937_64 random(7);
    for (int decimals : {2, 3, 6}) {
        const std::int64_t limit = decimals == 2 ? 1999999999 : decimals == 3 ? 1000 : 999999999999999;
        std::uniform_int_distribution<std::int64_t> spread(-limit, limit);
        for (std::int64_t i = 0; i < 40000; ++i) {
            // For hundredths and millionths the first 20001 rounds walk through every count from
            // -10000 to 10000. For thousandths they cycle through 0 to 1000. The rounds after that
            // draw from the whole range, negative counts included.
            const std::int64_t units = i < 20001 ? (decimals == 3 ? i % 1001 : i - 10000) : spread(random);
            const double v = nearest(decimals, units);
            ASSERT_EQ(fixed(decimals, units), shortest(v)) << decimals << " " << units;
            ASSERT_EQ(enc(v), shortest(v)) << decimals << " " << units;
        }
    }
}

TEST(JsonWriter, WritesBackEveryNumberTheReaderGives)
{
    // A number beyond the largest double reads as infinity and is written as one again.
    for (const char *text : {"1e999", "-1e999"}) {
        // The value comes from the parser, so the test covers the full way from text to infinity
        // and back to text.
        const json::Value v = json::parse(text);
        EXPECT_TRUE(std::isinf(v.get_double())) << text;
        EXPECT_EQ(json::write(v), text);
        EXPECT_EQ(json::write(json::Array{v}), std::string("[") + text + "]");
    }
    // NaN has no counterpart in JSON text, so writing it raises an error.
    EXPECT_THROW(enc(NAN), ArgumentError);
}

TEST(JsonWriter, CompactInsertionOrderAndEscapes)
{
    json::Object o;
    o["z"] = 1;
    o["a"] = "x\"\\\n\t\x01/é";
    o["m"] = json::Array{nullptr, true, false, std::int64_t(4294967295)};
    EXPECT_EQ(json::write(o), R"({"z":1,"a":"x\"\\\n\t\u0001/é","m":[null,true,false,4294967295]})");
}

TEST(JsonWriter, QuotedTextInUtf16IsTheWritersString)
{
    // The last text holds a high surrogate followed by a letter and a low surrogate at the end,
    // neither with a partner. Both ways of quoting must treat such halves alike.
    const QString cases[] = {QString(), QStringLiteral("plain"), QStringLiteral("x\"\\\n\t\r\b\f/é"),
                             QString(QChar(0x01)) + QChar(0x1F) + QStringLiteral("𝑥 ∫"),
                             QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b") + QChar(0xDC00)};
    for (const QString &text : cases) {
        // The target starts with a character of its own because appendQuoted must add to the text
        // and not replace it; mid(1) drops that character again.
        QString quoted = QStringLiteral("[");
        json::appendQuoted(quoted, text);
        EXPECT_EQ(quoted.mid(1), json::qstr(json::write(json::val(text)))) << text.toStdString();
    }
}

TEST(JsonReader, EveryRealReadsBackExactly)
{
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int i = 0; i < 200000; ++i) {
        double d;
        // Four sources take turns: reals below 1132, reals scaled by powers of two from -100 to
        // 99, arbitrary bit patterns, and thousandths below 100. A bit pattern that is infinite or
        // NaN is skipped, as the continue goes on with the for loop and not with the switch.
        switch (i % 4) {
        case 0: d = unit(rng) * 1132; break;
        case 1: d = std::ldexp(unit(rng), int(rng() % 200) - 100); break;
        case 2: { std::uint64_t bits = rng(); std::memcpy(&d, &bits, 8); if (!std::isfinite(d)) continue; break; }
        default: d = double(rng() % 100000) / 1000.0;
        }
        const std::string text = enc(d);
        const json::Value back = json::parse(text);
        // The kind is checked before the number: a whole real such as 5.0 must not come back as an
        // integer.
        ASSERT_TRUE(back.is_double()) << text;
        ASSERT_EQ(back.get_double(), d) << text;
    }
}

// Integers of every length read back to the value written, whatever follows
// them (the digits are read several at a time).
TEST(JsonReader, EveryIntegerReadsBackExactly)
{
    std::mt19937_64 rng(82);
    // The followers end the number at a bracket, comma or blank, turn it into a real by a fraction
    // or an exponent, or lengthen it by seven digits, which takes the longer ones beyond 64 bits.
    const std::string followers[] = {"]", ",7]", ".5]", "e1]", "1234567]", " ]"};
    for (int i = 0; i < 100000; ++i) {
        // The lengths run from 1 to 19 digits and the first digit is never zero. The largest
        // possible value, nineteen nines, still fits in the unsigned 64-bit magnitude.
        const int length = 1 + i % 19;
        std::uint64_t magnitude = 1 + rng() % 9;
        for (int k = 1; k < length; ++k)
            magnitude = magnitude * 10 + rng() % 10;
        const std::string sign = rng() % 2 ? "-" : "";
        const std::string &after = followers[rng() % std::size(followers)];
        const std::string text = "[" + sign + std::to_string(magnitude) + after;
        // The number's text and what the standard library reads of it.
        const std::string number = text.substr(1, text.find_first_of(", ]") - 1);
        const char *const b = number.data();
        const char *const e = b + number.size();
        const json::Value first = json::parse(text).as_array()[0];
        std::int64_t i64 = 0;
        std::uint64_t u64 = 0;
        double real = 0;
        // Success alone is not enough: from_chars stops at the first character it cannot use, so
        // the end has to be reached as well.
        const auto whole = [&](std::from_chars_result r) { return r.ec == std::errc() && r.ptr == e; };
        const bool integral = number.find_first_of(".e") == std::string::npos;
        // The order gives the expected kind: signed 64-bit if the number fits, then unsigned,
        // otherwise real. So 9223372036854775808 is unsigned, while -9223372036854775809 becomes a
        // real, as from_chars takes no minus sign for an unsigned type.
        if (integral && whole(std::from_chars(b, e, i64))) {
            ASSERT_TRUE(first.is_int64()) << text;
            ASSERT_EQ(first.get_int64(), i64) << text;
        } else if (integral && whole(std::from_chars(b, e, u64))) {
            ASSERT_TRUE(first.is_uint64()) << text;
            ASSERT_EQ(first.get_uint64(), u64) << text;
        } else {
            ASSERT_TRUE(whole(std::from_chars(b, e, real))) << text;
            ASSERT_TRUE(first.is_double()) << text;
            ASSERT_EQ(first.get_double(), real) << text;
        }
    }
    // The faults come after 8, 13 and 18 digits, or as leading zeros in a long run, so that
    // reading several digits at a time cannot step over them.
    for (const char *bad : {"[12345678x]", "[1234567890123.]", "[00000000001]", "[-123456789012345678a]"})
        EXPECT_THROW(json::parse(bad), json::SyntaxError) << bad;
}

TEST(JsonReader, KeepsIntegersApartFromReals)
{
    // 1.0 and 1e2 have whole values but are reals by their notation. The two long integers are the
    // least signed and the greatest unsigned 64-bit value.
    const json::Value v = json::parse(R"([1, 1.0, 1e2, -9223372036854775808, 18446744073709551615, 4294967295])");
    const auto &a = v.get_array();
    EXPECT_TRUE(a[0].is_int64());
    EXPECT_TRUE(a[1].is_double());
    EXPECT_TRUE(a[2].is_double());
    EXPECT_EQ(a[2].get_double(), 100.0);
    EXPECT_EQ(a[3].get_int64(), INT64_MIN);
    EXPECT_TRUE(a[4].is_uint64());
    EXPECT_EQ(a[5].get_int64(), 4294967295);
}

TEST(JsonReader, ObjectsKeepOrderAndRepeatedKeysAreRefused)
{
    // The inner "b" is no repeat of the outer one: keys have to differ only within the same
    // object.
    EXPECT_EQ(json::write(json::parse(R"({"b":1,"a":2,"ab":{"b":0},"ba":3})")), R"({"b":1,"a":2,"ab":{"b":0},"ba":3})");
    // An object with 40 keys, left open after a comma so that each check below can add the last
    // one: "k40" is new, "k7" is a repeat. This covers wide objects besides the small ones.
    std::string wide = "{";
    for (int i = 0; i < 40; ++i)
        wide += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    // In the third text the keys are spelled differently but are equal once the escape is decoded,
    // so the comparison must be made on decoded keys.
    const char *repeated[] = {
        R"({"b":1,"a":2,"b":3})",
        R"([{"x":{"y":1,"y":[]}}])",
        R"({"a":1,"\u0061":2})",
        R"({"":1,"":2})",
    };
    for (const char *text : repeated)
        EXPECT_THROW(json::parse(text), json::SyntaxError) << text;
    EXPECT_NO_THROW(json::parse(wide + "\"k40\":0}"));
    EXPECT_THROW(json::parse(wide + "\"k7\":0}"), json::SyntaxError);
}

TEST(JsonReader, NestingIsLimitedAlikeForReadingAndWriting)
{
    // Wraps null in lists and maps by turns, starting with a list: three levels give
    // [{"k":[null]}]. Only the containers count as levels, not the null inside.
    const auto nested = [](int levels) {
        json::Value v = nullptr;
        for (int i = 0; i < levels; ++i)
            v = i % 2 ? json::Value(json::Object{{"k", std::move(v)}}) : json::Value(json::Array{std::move(v)});
        return v;
    };
    const json::Value atLimit = nested(json::kMaxDepth);
    const std::string text = json::write(atLimit);
    EXPECT_EQ(json::parse(text), atLimit);
    // One level too many raises ArgumentError when writing, where the value is at fault, but
    // SyntaxError when reading, where the text is.
    EXPECT_THROW(json::write(nested(json::kMaxDepth + 1)), ArgumentError);
    EXPECT_THROW(json::parse("[" + text + "]"), json::SyntaxError);

    // Content from outside is read with the intake limit.
    const std::string intake = json::write(nested(json::kMaxIntakeDepth));
    EXPECT_NO_THROW(json::parse(intake, json::kMaxIntakeDepth));
    EXPECT_THROW(json::parse("[" + intake + "]", json::kMaxIntakeDepth), json::SyntaxError);
}

TEST(JsonReader, StringsAndEscapes)
{
    const json::Value v = json::parse(R"(["\u00e9\ud83d\ude00", "\ud800x", "a\/b"])");
    const auto &a = v.get_array();
    EXPECT_EQ(json::qstr(a[0].get_string()), QString::fromUtf8("é😀"));
    EXPECT_EQ(json::qstr(a[1].get_string()), QString::fromUtf8("\xEF\xBF\xBDx"));
    EXPECT_EQ(json::qstr(a[2].get_string()), QStringLiteral("a/b"));
}

TEST(JsonReader, RejectsMalformedText)
{
    // The last row is malformed UTF-8 inside a string: a lead byte without its continuation, an
    // overlong form, an encoded surrogate, a value beyond U+10FFFF and a byte that UTF-8 does not
    // use.
    const char *bad[] = {
        "", "{", "[1,]", "{\"a\":1,}", "01", "1.", ".5", "-", "1e", "+1", "nul", "tru", "[1 2]",
        "\"a\nb\"", "\"\\x\"", "\"\\u12\"", "{\"a\" 1}", "{1:2}", "[] x", "NaN", "Infinity",
        "\"\xC3\"", "\"\xC0\xAF\"", "\"\xED\xA0\x80\"", "\"\xF5\x80\x80\x80\"", "\"\xFF\"",
    };
    for (const char *text : bad)
        EXPECT_THROW(json::parse(std::string_view(text)), json::SyntaxError) << text;
    // Text this deep has to end in an ordinary exception and must not exhaust the stack.
    std::string deep(200000, '[');
    EXPECT_THROW(json::parse(deep), json::SyntaxError);
}

// Rebuilds the value that comes next through the reader: maps, lists and
// numbers piece by piece down to `wholeFrom` levels, below that (and any
// other value) whole.
json::Value walk(json::Reader &r, int wholeFrom, int depth = 0)
{
    // With wholeFrom 0 even the root is read in one call; with INT_MAX this branch is not reached
    // in these tests.
    if (depth >= wholeFrom)
        return r.value();
    switch (r.next()) {
    case json::Reader::Kind::object: {
        json::Object o;
        r.enterObject();
        std::string_view key;
        while (r.nextKey(key)) {
            // A string_view owns nothing, so the key is copied before the nested reads move the
            // reader on.
            const std::string k(key);
            o[k] = walk(r, wholeFrom, depth + 1);
        }
        return o;
    }
    case json::Reader::Kind::array: {
        json::Array a;
        r.enterArray();
        while (r.nextElement())
            a.push_back(walk(r, wholeFrom, depth + 1));
        return a;
    }
    // Only numbers have a reading of their own here. Strings, booleans and null fall to value() at
    // any depth.
    case json::Reader::Kind::number: return r.number();
    default: return r.value();
    }
}

json::Value readPiecewise(std::string_view text, int wholeFrom = INT_MAX, int maxDepth = json::kMaxDepth)
{
    json::Reader r(text, maxDepth);
    json::Value v = walk(r, wholeFrom);
    // Text after the value, as in "[] x", can only be noticed here, since the walk stops once the
    // value is complete.
    r.finish();
    return v;
}

TEST(JsonPullReader, GivesWhatTheParserGives)
{
    const char *texts[] = {
        R"({"a":[1,-2,1.5,-0.0,1e2,1E-7,18446744073709551615,-9223372036854775808,123456789012345678901,1e999],"b":{}})",
        " [ [ ] , { } , \"x\\u00e9\\ud83d\\ude00\" , true , false , null , { \"k\" : [ 0 ] } ] ",
        R"({"\u0061":{"b":{"c":[["d"]]}},"b":"\"","":0})",
        R"("only a text")",
        "17",
    };
    for (const char *text : texts) {
        const json::Value parsed = json::parse(text);
        // INT_MAX reads everything piece by piece and 0 everything in one call. With 1 and 2 the
        // two ways change over inside the same text, where they must agree on the reader's
        // position.
        for (int wholeFrom : {INT_MAX, 0, 1, 2}) {
            const json::Value read = readPiecewise(text, wholeFrom);
            EXPECT_EQ(read, parsed) << text << " whole from level " << wholeFrom;
            // The written text also tells -0.0 from 0.0, which are equal when compared as doubles.
            EXPECT_EQ(json::write(read), json::write(parsed)) << text;
        }
    }

    // The nesting limit counts the levels read piece by piece and whole alike.
    std::string atLimit = "0";
    for (int i = 0; i < json::kMaxDepth; ++i)
        atLimit = "[" + atLimit + "]";
    EXPECT_EQ(readPiecewise(atLimit, 300), json::parse(atLimit));
    EXPECT_THROW(readPiecewise("[" + atLimit + "]", 300), json::SyntaxError);
    EXPECT_THROW(readPiecewise("[" + atLimit + "]"), json::SyntaxError);
    // The limit given to the constructor counts as the default one does: three levels under a
    // limit of 2 are refused.
    EXPECT_THROW(readPiecewise("[[[0]]]", INT_MAX, 2), json::SyntaxError);
}

TEST(JsonPullReader, RefusesWhatTheParserRefusesAndValuesOfAnotherKind)
{
    const char *bad[] = {
        "", "{", "[1,]", "{\"a\":1,}", "01", "1.", "-", "1e", "[1 2]", "{\"a\" 1}", "{1:2}", "[] x", "[,1]",
        "\"\xC3\"", "{\"b\":1,\"a\":2,\"b\":3}", "[{\"x\":{\"y\":1,\"y\":[]}}]", "{\"a\":1,\"\\u0061\":2}",
    };
    for (const char *text : bad) {
        EXPECT_THROW(json::parse(std::string_view(text)), json::SyntaxError) << text;
        // Level 1 hands the children of the root to value(), so faults such as repeated keys are
        // tested both in the step-by-step calls and in whole values.
        for (int wholeFrom : {INT_MAX, 1})
            EXPECT_THROW(readPiecewise(text, wholeFrom), json::SyntaxError) << text;
    }

    // Valid JSON, but the call asks for something other than what comes next: a number where a
    // string stands, a list where a map stands, a key inside a list. All three raise the same
    // exception as a syntax error.
    json::Reader text(R"(["x",{}])");
    text.enterArray();
    ASSERT_TRUE(text.nextElement());
    EXPECT_THROW(text.number(), json::SyntaxError);
    json::Reader map(R"({"a":1})");
    EXPECT_THROW(map.enterArray(), json::SyntaxError);
    json::Reader list("[1]");
    list.enterArray();
    std::string_view key;
    EXPECT_THROW(list.nextKey(key), json::SyntaxError);
}

// The list readers give the numbers parse() gives, refuse what it refuses,
// and count the levels of a list of pairs against the nesting limit.
TEST(JsonPullReader, ListsOfNumbersReadInOneLoop)
{
    const auto parsedReals = [](std::string_view text) {
        std::vector<double> out;
        // The parsed value needs a name to live through the loop. A temporary in the range
        // expression would be destroyed before the first round, except from C++23 on.
        const json::Value parsed = json::parse(text);
        for (const json::Value &v : parsed.as_array())
            out.push_back(json_read::toDouble(v));
        return out;
    };
    // Comparing bit patterns makes -0.0 differ from 0.0, which == on doubles would not.
    const auto bitsOf = [](const std::vector<double> &v) {
        std::vector<std::uint64_t> out;
        for (double d : v)
            out.push_back(std::bit_cast<std::uint64_t>(d));
        return out;
    };

    for (const char *text : {"[]", " [ 1 , -0.0 ,2.5e3, 18446744073709551615 , 1e999 , 0.1 ] ", "[-9223372036854775808]"}) {
        json::Reader r(text);
        // The vector starts with an element so that "[]" shows that the reader replaces the old
        // contents and does not add to them.
        std::vector<double> reals{42};
        r.reals(reals);
        r.finish();
        EXPECT_EQ(bitsOf(reals), bitsOf(parsedReals(text))) << text;
    }

    struct IntegerCase {
        const char *text;
        bool taken;
        std::vector<std::int64_t> values;
    };
    // Taken means that every element is written as an integer and fits in signed 64 bits. 2.0 and
    // 1e3 are whole but written as reals, and 9223372036854775808 is one too large.
    const IntegerCase integers[] = {
        {"[]", true, {}},
        {"[ 0, -5 ,9223372036854775807,-9223372036854775808 ]", true, {0, -5, INT64_MAX, INT64_MIN}},
        {"[1,2.0]", false, {}},
        {"[1,9223372036854775808]", false, {}},
        {"[1e3]", false, {}},
    };
    for (const IntegerCase &c : integers) {
        json::Reader r(c.text);
        std::vector<std::int64_t> out{7};
        const bool taken = r.integers(out);
        EXPECT_EQ(taken, c.taken) << c.text;
        // If the list was not taken, neither the vector nor the reader's position is relied on
        // here, so both checks are left out.
        if (taken) {
            r.finish();
            EXPECT_EQ(out, c.values) << c.text;
        }
    }

    struct PairCase {
        const char *text;
        bool taken;
        std::vector<std::array<double, 2>> values;
    };
    // Lists that are well formed but not made of pairs give false instead of an exception. So does
    // a pair with 1e999, although reals() above takes that number as infinity.
    const PairCase pairs[] = {
        {"[]", true, {}},
        {" [ [ 1 , 2 ] ,[-0.5,1e2],[18446744073709551615,3]] ", true, {{1, 2}, {-0.5, 100}, {18446744073709551615.0, 3}}},
        {"[[1,2],[3]]", false, {}},
        {"[[1,2,3]]", false, {}},
        {"[[]]", false, {}},
        {"[1,2]", false, {}},
        {"[[1,2],[1e999,0]]", false, {}},
    };
    for (const PairCase &c : pairs) {
        json::Reader r(c.text);
        std::vector<std::array<double, 2>> out{{9, 9}};
        const bool taken = r.realPairs(out);
        EXPECT_EQ(taken, c.taken) << c.text;
        if (taken) {
            r.finish();
            EXPECT_EQ(out, c.values) << c.text;
        }
    }

    // Syntax errors are refused as parse() refuses them, whatever the list reader.
    for (const char *text : {"[1,]", "[1 2]", "[,1]", "[1", "[\"1\"]", "{}", "[01]", "[1.]"}) {
        std::vector<double> reals;
        std::vector<std::int64_t> ints;
        // Each attempt has a reader of its own, so that the second does not start where the first
        // one failed.
        EXPECT_THROW(json::Reader(text).reals(reals), json::SyntaxError) << text;
        EXPECT_THROW(json::Reader(text).integers(ints), json::SyntaxError) << text;
    }
    for (const char *text : {"[[1,2],]", "[[1,2]", "[[1 2]]", "[[1,]]", "[[1,2]x]", "[[\"a\",2]]", "[[1,2],[3,4]"}) {
        std::vector<std::array<double, 2>> out;
        EXPECT_THROW(json::Reader(text).realPairs(out), json::SyntaxError) << text;
    }

    // Nesting: the list one level, each pair another.
    std::vector<std::array<double, 2>> out;
    // A limit of 2 is just enough for one list of pairs. The empty list holds no pair and passes
    // with 1.
    json::Reader two("[[1,2]]", 2);
    EXPECT_TRUE(two.realPairs(out));
    EXPECT_THROW(json::Reader("[[1,2]]", 1).realPairs(out), json::SyntaxError);
    EXPECT_TRUE(json::Reader("[]", 1).realPairs(out));
    // Levels entered before the call count too: with one list already open, the pairs reach level
    // 3, which a limit of 2 refuses.
    json::Reader inner("[[[1,2]]]", 3);
    inner.enterArray();
    ASSERT_TRUE(inner.nextElement());
    EXPECT_TRUE(inner.realPairs(out));
    json::Reader tooDeep("[[[1,2]]]", 2);
    tooDeep.enterArray();
    ASSERT_TRUE(tooDeep.nextElement());
    EXPECT_THROW(tooDeep.realPairs(out), json::SyntaxError);
    EXPECT_THROW(json::parse("[[[1,2]]]", 2), json::SyntaxError);
}

// Lists of decimals read as fixed-point counts: the counts of what is
// written, or, for a list with any other number, nothing taken and the reader
// back before the list so that it reads as parse() reads it.
TEST(JsonPullReader, FixedPointListsGiveTheWrittenCountsOrStepBack)
{
    // The bound in hundredths: 1999999999 stands for 19999999.99.
    constexpr std::int64_t most = 1999999999;
    struct Case {
        const char *text;
        int decimals;
        std::int64_t lowest, highest;
        bool taken;
        std::vector<std::int64_t> counts;
    };
    // With two decimals 0.120 counts as 12, since its last zero changes nothing, but 0.001 is no
    // whole number of hundredths. "-0" gives 0, while "-0.0" is not taken, as a count cannot hold
    // a negative zero. 18 digits are taken and 19 are not, even where they would fit. With one
    // decimal, -922337203685477580 becomes -9223372036854775800, just within 64 bits, while ten
    // times 999999999999999999 would overflow.
    const Case cases[] = {
        {"[]", 2, -most, most, true, {}},
        {" [ 1 , -2.5 ,0.05, 10.50, -0 , 0.120, 19999999.99,-19999999.99 ] ", 2, -most, most, true,
         {100, -250, 5, 1050, 0, 12, most, -most}},
        {"[0, 0.5, 1.000, 1, 0.001]", 3, 0, 1000, true, {0, 500, 1000, 1000, 1}},
        {"[1,-0.0]", 2, -most, most, false, {}},
        {"[1,1e2]", 2, -most, most, false, {}},
        {"[0.001]", 2, -most, most, false, {}},
        {"[0.0010]", 2, -most, most, false, {}},
        {"[20000000]", 2, -most, most, false, {}},
        {"[-0.001]", 3, 0, 1000, false, {}},
        {"[1.001]", 3, 0, 1000, false, {}},
        {"[1234567890123456789]", 0, INT64_MIN, INT64_MAX, false, {}},
        {"[123456789012345678]", 0, INT64_MIN, INT64_MAX, true, {123456789012345678}},
        {"[-922337203685477580]", 1, INT64_MIN, INT64_MAX, true, {-9223372036854775800}},
        {"[999999999999999999]", 1, INT64_MIN, INT64_MAX, false, {}},
        {"[999999999999999999]", 2, INT64_MIN, INT64_MAX, false, {}},
    };
    for (const Case &c : cases) {
        json::Reader r(c.text);
        std::vector<std::int64_t> counts{42};
        const bool taken = r.fixed(counts, c.decimals, c.lowest, c.highest);
        EXPECT_EQ(taken, c.taken) << c.text;
        // Checked in both outcomes: a refused list must leave the vector empty, without the 42 it
        // started with or the numbers read before the refusal.
        EXPECT_EQ(counts, c.counts) << c.text;
        // Reading the same list again through reals() shows that the reader has gone back to the
        // start of the list, and finish() below that nothing was left unread.
        if (!taken) {
            std::vector<double> reals;
            r.reals(reals);
            std::vector<double> parsed;
            const json::Value list = json::parse(c.text);
            for (const json::Value &v : list.as_array())
                parsed.push_back(json_read::toDouble(v));
            ASSERT_EQ(reals.size(), parsed.size()) << c.text;
            for (size_t i = 0; i < reals.size(); ++i)
                EXPECT_EQ(std::bit_cast<std::uint64_t>(reals[i]), std::bit_cast<std::uint64_t>(parsed[i])) << c.text;
        }
        r.finish();
    }

    struct PairCase {
        const char *text;
        bool taken;
        std::vector<std::int64_t> counts;
    };
    // The pairs come out flat, two counts each: [-0.5,10.25] is the second pair and gives -50 and
    // 1025 at positions 2 and 3.
    const PairCase pairs[] = {
        {"[]", true, {}},
        {" [ [ 1 , 2 ] ,[-0.5,10.25]] ", true, {100, 200, -50, 1025}},
        {"[[1,2],[1e2,3]]", false, {}},
        {"[[1,2],[3]]", false, {}},
        {"[[1,2,3]]", false, {}},
        {"[[]]", false, {}},
        {"[1,2]", false, {}},
        {"[[1,2],[0.125,0]]", false, {}},
    };
    for (const PairCase &c : pairs) {
        json::Reader r(c.text);
        std::vector<std::int64_t> counts{42};
        const bool taken = r.fixedPairs(counts, 2, -most, most);
        EXPECT_EQ(taken, c.taken) << c.text;
        EXPECT_EQ(counts, c.counts) << c.text;
        // Not taken, the list is read again from its start.
        std::vector<std::array<double, 2>> reals;
        // realPairs refuses some of these lists as well, for their shape. The size is compared for
        // those it takes, such as the one with 1e2, which is a proper pair but not in plain
        // decimals.
        if (!taken && r.realPairs(reals)) {
            EXPECT_EQ(reals.size(), json::parse(c.text).as_array().size()) << c.text;
            r.finish();
        }
    }

    // Syntax errors are refused as parse() refuses them.
    std::vector<std::int64_t> counts;
    for (const char *text : {"[1,]", "[1 2]", "[,1]", "[1", "[\"1\"]", "{}", "[01]", "[1.]", "[-]"})
        EXPECT_THROW(json::Reader(text).fixed(counts, 2, -most, most), json::SyntaxError) << text;
    for (const char *text : {"[[1,2],]", "[[1,2]", "[[1 2]]", "[[1,]]", "[[1,2]x]", "[[\"a\",2]]", "[[1,2],[3,4]"})
        EXPECT_THROW(json::Reader(text).fixedPairs(counts, 2, -most, most), json::SyntaxError) << text;
    // Nesting: the list one level, each pair another.
    EXPECT_TRUE(json::Reader("[[1,2]]", 2).fixedPairs(counts, 2, -most, most));
    EXPECT_THROW(json::Reader("[[1,2]]", 1).fixedPairs(counts, 2, -most, most), json::SyntaxError);
}

TEST(JsonRead, TypedReadersRaiseTypeErrors)
{
    // The object is copied out of the parsed value, which is a temporary and gone after this line.
    const json::Object o = json::parse(R"({"s":"x","n":null,"i":3,"d":2.5,"b":true,"l":[],"m":{}})").get_object();
    EXPECT_EQ(json_read::requireString(o, "s"), QStringLiteral("x"));
    EXPECT_THROW(json_read::requireString(o, "i"), TypeError);
    EXPECT_THROW(json_read::requireString(o, "missing"), TypeError);
    // The optional readers treat null as an absent field, but a value of the wrong type still
    // raises TypeError and does not fall back to the default.
    EXPECT_FALSE(json_read::optString(o, "n").has_value());
    EXPECT_EQ(json_read::intOr(o, "i", 0), 3);
    // intOr refuses 2.5 and does not round it, while numberOr below accepts the integer 3 as a
    // real.
    EXPECT_THROW(json_read::intOr(o, "d", 0), TypeError);
    EXPECT_EQ(json_read::numberOr(o, "i", 0), 3.0);
    EXPECT_TRUE(json_read::boolOr(o, "n", true));
    EXPECT_THROW(json_read::boolOr(o, "s", true), TypeError);
    EXPECT_EQ(json_read::optList(o, "n"), nullptr);
    EXPECT_THROW(json_read::optList(o, "m"), TypeError);
    // The pointer tells an empty map, which is present, from an absent one, which gives nullptr.
    EXPECT_NE(json_read::optMap(o, "m"), nullptr);
}

} // namespace
