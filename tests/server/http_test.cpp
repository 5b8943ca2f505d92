/*
 * Feeds raw bytes to the request parser and checks the state after a feed, the parsed request once
 * it is Done, or the status and message once it has Failed. Limits are handed over when a parser
 * is built, so tests shrink them to reach a bound with short input. The last test goes the other
 * way and compares a formatted error response byte for byte.
 */
#include "http.h"

#include <gtest/gtest.h>

using http::RequestParser;
using State = RequestParser::State;

namespace {

RequestParser parse(const QByteArray &bytes, http::Limits limits = {})
{
    RequestParser parser(limits);
    parser.feed(bytes);
    return parser;
}

} // namespace

TEST(HttpRequestParser, ReadsARequestFedInAnyPieces)
{
    const QByteArray raw = "POST /admin/users/a%2Fb%20c/reset-code?x=1 HTTP/1.1\r\n"
                           "Host: 127.0.0.1\r\n"
                           "Authorization:  Bearer abc \r\n"
                           "Content-Length: 7\r\n"
                           "\r\n"
                           "{\"a\":1}";
    // Single bytes put a feed boundary inside every CRLF and escape, fives cut at uneven places,
    // and the full size is one feed. All must give the same request.
    for (int piece : {1, 5, int(raw.size())}) {
        RequestParser parser;
        State state = State::NeedMore;
        for (qsizetype at = 0; at < raw.size(); at += piece) {
            // Checked before each feed, so a parser that reports Done or Failed before the last
            // piece is caught.
            EXPECT_EQ(state, State::NeedMore);
            state = parser.feed(raw.mid(at, piece));
        }
        ASSERT_EQ(state, State::Done) << piece;
        const http::Request &r = parser.request();
        EXPECT_EQ(r.method, "POST");
        // The path is split at slashes before escapes are decoded, so a%2Fb%20c stays one segment,
        // "a/b c". Decoding first would give five segments instead of four.
        EXPECT_EQ(r.segments, (QStringList{"admin", "users", "a/b c", "reset-code"}));
        EXPECT_EQ(r.query, "x=1");
        EXPECT_EQ(r.header("authorization"), "Bearer abc");
        EXPECT_TRUE(r.header("cookie").isNull());
        EXPECT_EQ(r.body, "{\"a\":1}");
    }
}

TEST(HttpRequestParser, WaitsForTheWholeBody)
{
    RequestParser parser;
    // The blank and 2345 are 5 of the 10 announced bytes. The next feed's 67890 completes them,
    // and "trailing" stays out of the body.
    EXPECT_EQ(parser.feed("POST /login HTTP/1.1\r\nHost: h\r\nContent-Length: 10\r\n\r\n 2345"), State::NeedMore);
    EXPECT_EQ(parser.feed("67890trailing"), State::Done);
    EXPECT_EQ(parser.request().body, " 234567890") << "a body may start with a blank";
}

TEST(HttpRequestParser, RefusesWhatBreaksTheRules)
{
    const QByteArray host = "Host: h\r\n";
    // Rows after the first two carry exactly one Host line, so their status can't come from the
    // Host rule. The 20-digit length doesn't fit in 64 bits and counts as malformed (400), not as
    // too large (413).
    const struct {
        const char *name;
        QByteArray raw;
        int status;
    } cases[] = {
        {"no host", "GET /me HTTP/1.1\r\n\r\n", 400},
        {"two hosts", "GET /me HTTP/1.1\r\n" + host + host + "\r\n", 400},
        {"POST without length", "POST /login HTTP/1.1\r\n" + host + "\r\n{}", 411},
        {"chunked", "POST /login HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n", 501},
        {"length not a number", "POST /login HTTP/1.1\r\n" + host + "Content-Length: 2x\r\n\r\n{}", 400},
        {"negative length", "POST /login HTTP/1.1\r\n" + host + "Content-Length: -2\r\n\r\n{}", 400},
        {"two lengths", "POST /login HTTP/1.1\r\n" + host + "Content-Length: 2\r\nContent-Length: 2\r\n\r\n{}", 400},
        {"body over the limit", "POST /login HTTP/1.1\r\n" + host + "Content-Length: 1025\r\n\r\n", 413},
        {"huge length", "POST /login HTTP/1.1\r\n" + host + "Content-Length: 99999999999999999999\r\n\r\n", 400},
        {"old version", "GET /me HTTP/1.0\r\n" + host + "\r\n", 505},
        {"no version", "GET /me\r\n" + host + "\r\n", 400},
        {"bare line feeds", "GET /me HTTP/1.1\n" + host + "\r\n", 400},
        {"space before colon", "GET /me HTTP/1.1\r\n" + host + "X-A : 1\r\n\r\n", 400},
        {"control byte in value", "GET /me HTTP/1.1\r\n" + host + "X-A: 1\x01\r\n\r\n", 400},
        {"absolute target", "GET https://h/me HTTP/1.1\r\n" + host + "\r\n", 400},
        {"broken escape", "GET /admin/users/%4 HTTP/1.1\r\n" + host + "\r\n", 400},
        {"escape not hex", "GET /admin/users/%zz HTTP/1.1\r\n" + host + "\r\n", 400},
        {"escaped bytes not UTF-8", "GET /admin/users/%FF HTTP/1.1\r\n" + host + "\r\n", 400},
        {"double space", "GET  /me HTTP/1.1\r\n" + host + "\r\n", 400},
        {"two sets of credentials", "GET /me HTTP/1.1\r\n" + host + "Authorization: Bearer a\r\nAuthorization: Bearer b\r\n\r\n", 400},
        {"folded line", "GET /me HTTP/1.1\r\n" + host + "Authorization: Bearer\r\n a\r\n\r\n", 400},
        {"folded with a tab", "POST /login HTTP/1.1\r\n" + host + "Content-Length:\r\n\t2\r\n\r\n{}", 400},
    };
    http::Limits limits;
    // The over-limit row announces 1025 bytes and sends none, so the header alone must bring the
    // 413.
    limits.maxBodyBytes = 1024;
    for (const auto &c : cases) {
        RequestParser parser = parse(c.raw, limits);
        EXPECT_EQ(parser.state(), State::Failed) << c.name;
        EXPECT_EQ(parser.failureStatus(), c.status) << c.name;
        EXPECT_FALSE(parser.failureMessage().isEmpty()) << c.name;
    }
}

TEST(HttpRequestParser, BoundsTheHeaderSection)
{
    http::Limits limits;
    limits.maxHeaderBytes = 256;
    limits.maxHeaderFields = 4;

    // Without a blank line in sight, the limit is enough to refuse.
    RequestParser endless(limits);
    EXPECT_EQ(endless.feed("GET /me HTTP/1.1\r\nX-A: " + QByteArray(300, 'a')), State::Failed);
    EXPECT_EQ(endless.failureStatus(), 431);

    // Host and four X- fields make five against a limit of four, in only 61 bytes, so the byte
    // limit plays no part.
    QByteArray many = "GET /me HTTP/1.1\r\nHost: h\r\n";
    for (int i = 0; i < 4; ++i)
        many += "X-" + QByteArray::number(i) + ": 1\r\n";
    EXPECT_EQ(parse(many + "\r\n", limits).failureStatus(), 431);

    // Exactly at the limits is fine.
    QByteArray fits = "GET /me HTTP/1.1\r\nHost: h\r\nX-1: 1\r\nX-2: 1\r\n";
    // 43 bytes so far, 7 for "X-Pad: " and 4 for the two line ends leave 202 for padding. The
    // closing blank line thus counts towards the 256.
    fits += "X-Pad: " + QByteArray(256 - fits.size() - 7 - 4, 'p') + "\r\n\r\n";
    ASSERT_EQ(fits.size(), 256);
    EXPECT_EQ(parse(fits, limits).state(), State::Done);
    QByteArray over = fits;
    over.insert(over.indexOf("X-Pad: ") + 7, 'p');
    EXPECT_EQ(parse(over, limits).failureStatus(), 431) << "one byte more";
}

TEST(HttpResponse, FormatsAClosedJsonResponse)
{
    const QByteArray out = http::formatResponse(http::errorResponse(403, QStringLiteral("No «puedes»")));
    // Content-Length counts UTF-8 bytes: this body has 23 characters but 25 bytes, as « and » take
    // two each.
    const QByteArray body = "{\"error\":\"No «puedes»\"}";
    EXPECT_EQ(out, "HTTP/1.1 403 Forbidden\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: "
                       + QByteArray::number(body.size()) + "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n"
                       + body);
}
