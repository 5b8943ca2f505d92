/*
 * Checks the binary form of values, method calls and replies by encoding them, decoding the bytes
 * and comparing the result with the original. Both the value and its kind must survive, so a
 * 32-bit and a 64-bit integer holding the same number stay different. The other half feeds in
 * damaged or hostile-looking bytes, which must give an empty optional and not a partial value or a
 * crash.
 */
#include "channel/standard_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace channel;
namespace codec = channel::standard_codec;

namespace {

// Wraps a number in the given count of one-element lists: 0 gives the bare number, 2 gives [[1]].
EncodableValue nestedLists(int levels)
{
    EncodableValue v = std::int32_t(1);
    for (int i = 0; i < levels; ++i)
        v = EncodableList{std::move(v)};
    return v;
}

} // namespace

TEST(StandardCodec, EveryValueKindRoundTripsWithItsKind)
{
    // The length is passed because the data contains a zero byte, at which a plain C string would
    // end.
    const QByteArray binary("\x00\x01\xff\x7f\x80", 5);
    const std::vector<std::pair<const char *, EncodableValue>> cases = {
        {"null", EncodableValue()},
        {"true", true},
        {"false", false},
        {"int32 min", std::numeric_limits<std::int32_t>::min()},
        {"int32 max", std::numeric_limits<std::int32_t>::max()},
        {"small int64", std::int64_t(5)},
        {"int64 min", std::numeric_limits<std::int64_t>::min()},
        {"int64 beyond 32 bits", std::int64_t(1) << 40},
        {"double 0.1", 0.1},
        {"double -0.0", -0.0},
        {"double infinity", std::numeric_limits<double>::infinity()},
        {"double denormal", std::numeric_limits<double>::denorm_min()},
        {"empty string", QString()},
        {"string with accents and emoji", QString::fromUtf8("Página ñ 😀 \xe2\x80\x8b")},
        {"bytes with zeros", binary},
        {"empty bytes", QByteArray()},
        {"empty list", EncodableList{}},
        {"empty map", EncodableMap{}},
        {"nested list", EncodableList{std::int32_t(1), std::int64_t(1), EncodableList{1.5, "x", EncodableList{}},
                                      EncodableMap{{"k", false}}}},
        {"nested map", EncodableMap{{"width", std::int32_t(3)},
                                    {"pixels", binary},
                                    {"inner", EncodableMap{{"list", EncodableList{EncodableValue(), "é"}},
                                                           {"", std::int64_t(-7)}}}}},
    };
    for (const auto &[name, value] : cases) {
        SCOPED_TRACE(name);
        const auto decoded = codec::decodeValue(codec::encodeValue(value));
        // Stops here on failure, because the lines below dereference the optional.
        ASSERT_TRUE(decoded.has_value());
        // The index tells which kind the variant holds, so a mismatch of kind is reported apart
        // from a mismatch of value.
        EXPECT_EQ(decoded->index(), value.index());
        EXPECT_EQ(*decoded, value);
    }
    // -0.0 == 0.0 compares equal; the sign must survive too.
    EXPECT_TRUE(std::signbit(*codec::decodeValue(codec::encodeValue(-0.0))->as<double>()));
    // NaN is not equal to itself, so it cannot go through the table's equality check and is tested
    // by isnan.
    const auto nan = codec::decodeValue(codec::encodeValue(std::numeric_limits<double>::quiet_NaN()));
    ASSERT_TRUE(nan && nan->is<double>());
    EXPECT_TRUE(std::isnan(*nan->as<double>()));
}

TEST(StandardCodec, Int32AndInt64StayApart)
{
    const auto from32 = codec::decodeValue(codec::encodeValue(std::int32_t(7)));
    const auto from64 = codec::decodeValue(codec::encodeValue(std::int64_t(7)));
    ASSERT_TRUE(from32 && from64);
    EXPECT_TRUE(from32->is<std::int32_t>());
    EXPECT_TRUE(from64->is<std::int64_t>());
    // Equality takes the kind into account: 7 as int32 differs from 7 as int64.
    EXPECT_NE(*from32, *from64);
}

TEST(StandardCodec, MalformedMessagesGiveNoValue)
{
    const QByteArray good = codec::encodeValue(EncodableMap{{"path", "a.pdf"}, {"page", std::int32_t(2)}});
    QByteArray duplicateKey = codec::encodeValue(EncodableMap{{"a", true}});
    duplicateKey[1] = 2; // claims two entries
    // The bytes from position 2 on are the single entry. Appending them again makes the content
    // fit the raised count, so the repeated key is the only thing wrong with the message.
    duplicateKey.append(duplicateKey.mid(2));
    // "abc" is a separate literal because a hex escape takes in every hex digit after it, and a, b
    // and c are hex digits. Explicit lengths keep zero bytes and the exact end of each message.
    const std::vector<std::pair<const char *, QByteArray>> cases = {
        {"empty", QByteArray()},
        {"unknown tag", QByteArray("\x2a", 1)},
        {"truncated int64", codec::encodeValue(std::int64_t(9)).left(5)},
        {"truncated map", good.left(good.size() - 1)},
        {"string longer than the message", QByteArray("\x06\x10" "abc", 5)},
        {"invalid UTF-8", QByteArray("\x06\x02\xc3\x28", 4)},
        {"list count beyond the message", QByteArray("\x08\xff\xff\xff\xff\x0f", 6)},
        {"trailing bytes", good + QByteArray(1, '\0')},
        {"duplicate map key", duplicateKey},
    };
    for (const auto &[name, bytes] : cases) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(codec::decodeValue(bytes).has_value());
    }
    // Shows that the unaltered message decodes, so the cut and extended copies fail because of the
    // change made to them.
    ASSERT_TRUE(codec::decodeValue(good).has_value());
}

TEST(StandardCodec, NestingIsBounded)
{
    // The limit itself is allowed: exactly kMaxDepth nested lists must still decode.
    EXPECT_TRUE(codec::decodeValue(codec::encodeValue(nestedLists(codec::kMaxDepth))).has_value());
    // Hand-made deep nesting must be refused, not overflow the stack.
    QByteArray deep;
    // Builds the bytes directly, two per level, so no value nested 200000 deep has to be made,
    // encoded or destroyed.
    for (int i = 0; i < 200000; ++i)
        deep.append("\x08\x01", 2);
    // Supplies the innermost value, so the message is complete and is refused for its depth, not
    // for ending early.
    deep.append('\0');
    EXPECT_FALSE(codec::decodeValue(deep).has_value());
}

TEST(StandardCodec, CallsAndRepliesRoundTrip)
{
    // The path has a space and a colon, and the page is 0, so an ordinary zero must not be lost as
    // if it were absent.
    const MethodCall call{"pdfRenderPage", EncodableMap{{"path", "C:/a b.pdf"}, {"page", std::int32_t(0)}}};
    const auto decodedCall = codec::decodeMethodCall(codec::encodeMethodCall(call));
    ASSERT_TRUE(decodedCall);
    EXPECT_EQ(decodedCall->method, call.method);
    EXPECT_EQ(decodedCall->arguments, call.arguments);

    const auto success = codec::decodeReply(codec::encodeSuccess(EncodableMap{{"text", "hola"}}));
    ASSERT_TRUE(success);
    EXPECT_EQ(success->kind, MethodReply::Kind::Success);
    EXPECT_EQ(success->value, EncodableValue(EncodableMap{{"text", "hola"}}));

    // All three parts of an error must come back, and the details may be any value, here a list.
    const auto error = codec::decodeReply(codec::encodeError("pdf_page", "No se pudo.", EncodableList{true}));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, MethodReply::Kind::Error);
    EXPECT_EQ(error->code, "pdf_page");
    EXPECT_EQ(error->message, "No se pudo.");
    EXPECT_EQ(error->details, EncodableValue(EncodableList{true}));

    const auto none = codec::decodeReply(codec::encodeNotImplemented());
    ASSERT_TRUE(none);
    EXPECT_EQ(none->kind, MethodReply::Kind::NotImplemented);

    EXPECT_FALSE(codec::decodeReply(QByteArray("\x07", 1)));
    // A valid reply followed by one more byte is refused, as trailing bytes are for plain values.
    EXPECT_FALSE(codec::decodeReply(codec::encodeSuccess(true) + "x"));
    EXPECT_FALSE(codec::decodeMethodCall(QByteArray("\x03" "abc", 4)));
}
