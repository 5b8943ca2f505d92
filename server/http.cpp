/*
 * Turns the bytes of one HTTP/1.1 request into a checked Request, and formats JSON responses.
 * Bytes come in by feed(), or by space() and commit() for a caller that receives straight into the
 * buffer, and run() puts them through Beast's parser. Once the header is complete, checkHead()
 * fills in method, path, query and fields and sets the body's limit, before the body is parsed.
 * Parsing ends as Done or Failed, and either way the parser and its buffer are freed, so a
 * RequestParser serves a single request.
 */
#include "http.h"

#include "core/files.h"
#include "core/hex_digit.h"
#include "core/json.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>

#include <cstring>

namespace http {

namespace beast_http = boost::beast::http;

namespace {

bool isTokenChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
    case '-': case '.': case '^': case '_': case '`': case '|': case '~':
        return true;
    default:
        return false;
    }
}

bool isToken(const QByteArray &s)
{
    if (s.isEmpty())
        return false;
    for (char c : s)
        if (!isTokenChar(c))
            return false;
    return true;
}

// Percent-decodes one path segment; false for a broken escape or bytes that
// are not UTF-8 once decoded.
bool decodeSegment(const QByteArray &raw, QString &out)
{
    QByteArray bytes;
    bytes.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c != '%') {
            bytes.append(c);
            continue;
        }
        if (i + 2 >= raw.size())
            return false;
        const int hi = core::hexDigitValue(raw[i + 1]);
        const int lo = core::hexDigitValue(raw[i + 2]);
        if (hi < 0 || lo < 0)
            return false;
        // %C3%B1 gives the bytes 195 (12 * 16 + 3) and 177. A letter can span several escapes, as
        // ñ does here, so UTF-8 is decoded after the loop.
        bytes.append(char(hi * 16 + lo));
        i += 2;
    }
    return core::utf8::decode(bytes, out);
}

// "Connection: keep-alive" without "close" among the connection options.
bool asksToKeep(const Request &request)
{
    // Without a Connection field the answer is false. A close wins wherever it stands, so
    // "keep-alive, close" is not kept.
    bool keep = false;
    for (const auto &[name, value] : request.headers) {
        if (name != "connection")
            continue;
        for (const QByteArray &option : value.split(',')) {
            const QByteArray o = option.trimmed().toLower();
            if (o == "close")
                return false;
            keep = keep || o == "keep-alive";
        }
    }
    return keep;
}

QByteArray reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Content Too Large";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Status";
    }
}

// A request body read into one array, made as large as the announced length
// once the header has been checked, so that a body costs its length and
// nothing more, and needs no copy when the request is taken.
struct ByteArrayBody {
    using value_type = QByteArray;

    // Beast calls init() when it reaches the body, put() for the pieces as they arrive, and
    // finish() at the end.
    class reader {
    public:
        template <bool isRequest, class Fields>
        reader(beast_http::header<isRequest, Fields> &, value_type &body) : _body(body)
        {
        }
        void init(const boost::optional<std::uint64_t> &length, boost::system::error_code &ec)
        {
            if (length)
                _body.reserve(qsizetype(*length));
            ec = {};
        }
        template <class ConstBufferSequence>
        std::size_t put(const ConstBufferSequence &buffers, boost::system::error_code &ec)
        {
            std::size_t n = 0;
            for (auto it = boost::asio::buffer_sequence_begin(buffers); it != boost::asio::buffer_sequence_end(buffers);
                 ++it) {
                const boost::asio::const_buffer piece = *it;
                _body.append(static_cast<const char *>(piece.data()), qsizetype(piece.size()));
                n += piece.size();
            }
            ec = {};
            return n;
        }
        void finish(boost::system::error_code &ec) { ec = {}; }

    private:
        value_type &_body;
    };
};

// Whether header bytes continue a field on a line that starts with a blank
// (the obsolete line folding), which readers of the field disagree on.
bool foldsALine(const char *bytes, std::size_t size)
{
    // Starts at 1 because a byte is judged by the one before it: in "A: x\r\n y" the blank after
    // the line feed is what matches.
    for (std::size_t i = 1; i < size; ++i)
        if (bytes[i - 1] == '\n' && (bytes[i] == ' ' || bytes[i] == '\t'))
            return true;
    return false;
}

} // namespace

// Gives the first field of that name. A null result means the field is absent: one that is there
// with a null value is returned as a non-null array.
QByteArray Request::header(const QByteArray &lowerName) const
{
    for (const auto &[name, value] : headers)
        if (name == lowerName)
            return value.isNull() ? QByteArray("") : value;
    return QByteArray();
}

int Request::headerCount(const QByteArray &lowerName) const
{
    int n = 0;
    for (const auto &field : headers)
        n += field.first == lowerName ? 1 : 0;
    return n;
}

// Joins decoded segments, so a slash that came as %2F looks like a separator here; the segments
// themselves tell the two apart.
QString Request::path() const
{
    return QLatin1Char('/') + segments.join(QLatin1Char('/'));
}

struct RequestParser::Impl {
    beast_http::request_parser<ByteArrayBody> parser;
    boost::beast::flat_buffer input;
};

RequestParser::RequestParser(Limits limits, BodyLimit bodyLimit)
    : _limits(limits), _bodyLimit(std::move(bodyLimit)), _impl(std::make_unique<Impl>())
{
    _impl->parser.header_limit(std::uint32_t(_limits.maxHeaderBytes));
    // The body's limit depends on the route: it is checked once the header is
    // in, so the parser must not apply its own default before then.
    _impl->parser.body_limit(boost::none);
    // Makes put() stop at the end of the header. Otherwise it could run on into the body before
    // checkHead() has compared the length with the limit.
    _impl->parser.eager(false);
}

// Defaulted here, where Impl is a complete type, as unique_ptr needs in order to delete it.
RequestParser::~RequestParser() = default;
RequestParser::RequestParser(RequestParser &&) noexcept = default;
RequestParser &RequestParser::operator=(RequestParser &&) noexcept = default;

bool RequestParser::headerDone() const { return _headChecked; }

// Frees the parser and its input, so a caller must return at once and leave its references to them
// alone. The message is read as UTF-8.
RequestParser::State RequestParser::fail(int status, const char *message)
{
    _state = State::Failed;
    _failureStatus = status;
    _failureMessage = QString::fromUtf8(message);
    _impl.reset();
    return _state;
}

// Copies in pieces of up to 8192 bytes: 20000 bytes go in as 8192, 8192 and 3616. What is left
// when the request is done or has failed is not looked at.
RequestParser::State RequestParser::feed(const QByteArray &bytes)
{
    qsizetype at = 0;
    while (_state == State::NeedMore && at < bytes.size()) {
        const auto [room, size] = space();
        const std::size_t n = std::min<std::size_t>(size, std::size_t(bytes.size() - at));
        std::memcpy(room, bytes.constData() + at, n);
        at += qsizetype(n);
        commit(n);
    }
    return _state;
}

// To be called only while the state is NeedMore, as the buffer is gone afterwards. The caller
// writes through the pointer, then tells commit() how much, which must not exceed the size
// returned.
std::pair<char *, std::size_t> RequestParser::space()
{
    const auto buffer = _impl->input.prepare(8192);
    return {static_cast<char *>(buffer.data()), buffer.size()};
}

RequestParser::State RequestParser::commit(std::size_t received)
{
    if (_state != State::NeedMore)
        return _state;
    _impl->input.commit(received);
    return run();
}

RequestParser::State RequestParser::run()
{
    auto &parser = _impl->parser;
    auto &input = _impl->input;
    while (input.size() > 0) {
        boost::system::error_code ec;
        const std::size_t used = parser.put(input.data(), ec);
        // Until it is done, the parser takes the header in one piece: the
        // bytes it took then are the header's.
        const bool folded = !_headChecked && !ec && parser.is_header_done()
            && foldsALine(static_cast<const char *>(input.data().data()), used);
        input.consume(used);
        if (folded)
            return fail(400, "Solicitud inválida.");
        if (!_headChecked) {
            // The parser bounds the request line and the fields apart; the
            // limit here is for both together. Until the blank line arrives,
            // every byte waiting belongs to them.
            _headBytes += used;
            const bool headDone = !ec && parser.is_header_done();
            // With a limit of 8000, a header of 7900 bytes that arrives with 500 bytes of body
            // counts as 7900 and passes, since the rest is not header.
            const std::size_t head = headDone ? _headBytes : _headBytes + input.size();
            if (head > std::size_t(_limits.maxHeaderBytes) && (headDone || ec == beast_http::error::need_more))
                return fail(431, "La solicitud es demasiado grande.");
        }
        // Checked after the size above, because an unfinished header that is already too long can
        // also end in need_more.
        if (ec == beast_http::error::need_more)
            return _state;
        if (ec == beast_http::error::header_limit)
            return fail(431, "La solicitud es demasiado grande.");
        if (ec == beast_http::error::body_limit)
            return fail(413, "La solicitud es demasiado grande.");
        if (ec == beast_http::error::bad_transfer_encoding)
            return fail(501, "Codificación de transferencia no admitida.");
        if (ec)
            return fail(400, "Solicitud inválida.");
        if (parser.is_header_done() && !_headChecked) {
            // A refused head has destroyed parser and input through fail(), so neither may be used
            // again.
            if (!checkHead())
                return _state;
            _headChecked = true;
            // From here on the whole body may be taken in one go.
            parser.eager(true);
        }
        if (parser.is_done()) {
            // A connection is kept for a client that asks and waits for each
            // answer; whatever came after this request is not read.
            _request.keepAlive = input.size() == 0 && asksToKeep(_request);
            // The body has to be moved out before the reset, which destroys the message that owns
            // it.
            _request.body = std::move(parser.get().body());
            _impl.reset();
            _state = State::Done;
            return _state;
        }
        // No progress and no error: going round again with the same bytes would not end.
        if (used == 0)
            return _state;
    }
    return _state;
}

// Returns false once fail() has set the status. The checks go from the request line to the fields
// to the body's length, and the later ones rely on the earlier: the limit callback is given a
// method and segments that have already passed.
bool RequestParser::checkHead()
{
    const auto &message = _impl->parser.get();
    if (message.version() != 11) {
        fail(505, "Versión de HTTP no admitida.");
        return false;
    }
    const auto method = message.method_string();
    const auto target = message.target();
    _request.method = QByteArray(method.data(), qsizetype(method.size()));
    _request.target = QByteArray(target.data(), qsizetype(target.size()));
    if (!isToken(_request.method) || !_request.target.startsWith('/')) {
        fail(400, "Solicitud inválida.");
        return false;
    }
    // What lies outside printable ASCII must come percent-encoded: a raw ñ is refused, %C3%B1 is
    // accepted.
    for (char c : _request.target)
        if (uchar(c) <= 0x20 || uchar(c) >= 0x7f) {
            fail(400, "Solicitud inválida.");
            return false;
        }

    // For /a%2Fb/c?x=1 the query is x=1, kept undecoded, and the path gives two segments, a/b and
    // c. Splitting before decoding keeps an escaped slash inside its segment.
    const qsizetype q = _request.target.indexOf('?');
    const QByteArray rawPath = q < 0 ? _request.target : _request.target.left(q);
    _request.query = q < 0 ? QByteArray() : _request.target.mid(q + 1);
    if (rawPath.contains('#')) {
        fail(400, "Solicitud inválida.");
        return false;
    }
    for (const QByteArray &raw : rawPath.mid(1).split('/')) {
        QString segment;
        if (!decodeSegment(raw, segment)) {
            fail(400, "Solicitud inválida.");
            return false;
        }
        _request.segments.append(segment);
    }

    for (const auto &field : message) {
        if (_request.headers.size() >= _limits.maxHeaderFields) {
            fail(431, "La solicitud es demasiado grande.");
            return false;
        }
        const auto name = field.name_string();
        const auto value = field.value();
        // Names are stored in lower case, which header(), headerCount() and asksToKeep() count on.
        // The bytes are copied because the parser's own are freed when parsing ends.
        _request.headers.append({QByteArray(name.data(), qsizetype(name.size())).toLower(),
                                 QByteArray(value.data(), qsizetype(value.size()))});
    }

    if (_request.headerCount("transfer-encoding") > 0) {
        fail(501, "Codificación de transferencia no admitida.");
        return false;
    }
    // One host, at most one length, and one set of credentials: a repeated
    // field could be read one way here and another way elsewhere.
    if (_request.headerCount("host") != 1 || _request.headerCount("content-length") > 1
        || _request.headerCount("authorization") > 1) {
        fail(400, "Solicitud inválida.");
        return false;
    }
    const auto length = _impl->parser.content_length();
    // These methods must announce a length, even if it is 0; for others a missing length means no
    // body.
    if (!length && (_request.method == "POST" || _request.method == "PUT" || _request.method == "PATCH")) {
        fail(411, "Falta la longitud del contenido.");
        return false;
    }
    const qsizetype limit = _bodyLimit ? _bodyLimit(_request.method, _request.segments) : _limits.maxBodyBytes;
    // For a limit of 1000, a length of 1000 passes and 1001 is refused, before memory is reserved
    // for the body.
    if (length && *length > std::uint64_t(limit)) {
        fail(413, "La solicitud es demasiado grande.");
        return false;
    }
    _impl->parser.body_limit(std::uint64_t(limit));
    return true;
}

// The content type is fixed, so the body must already be JSON in UTF-8. Content-Length counts
// bytes, not characters, and the blank line after Connection ends the header.
QByteArray formatResponse(const Response &response, bool keepAlive)
{
    QByteArray out;
    out += "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reason(response.status) + "\r\n";
    out += "Content-Type: application/json; charset=utf-8\r\n";
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += "Cache-Control: no-store\r\n";
    out += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    out += response.body;
    return out;
}

// The body is an object with a single member, error, that holds the message; the status goes into
// the Response, not into the body.
Response errorResponse(int status, const QString &message)
{
    json::Object o;
    o["error"] = json::val(message);
    return Response{status, json::writeBytes(json::Value(std::move(o)))};
}

} // namespace http
