#include "http.h"

#include "core/files.h"
#include "core/json.h"

namespace http {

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

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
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
        const int hi = hexValue(raw[i + 1]);
        const int lo = hexValue(raw[i + 2]);
        if (hi < 0 || lo < 0)
            return false;
        bytes.append(char(hi * 16 + lo));
        i += 2;
    }
    return core::utf8::decode(bytes, out);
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
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 505: return "HTTP Version Not Supported";
    default: return "Status";
    }
}

} // namespace

QByteArray Request::header(const QByteArray &lowerName) const
{
    for (const auto &[name, value] : headers)
        if (name == lowerName)
            return value.isNull() ? QByteArray("") : value;
    return QByteArray();
}

QString Request::path() const
{
    return QLatin1Char('/') + segments.join(QLatin1Char('/'));
}

RequestParser::State RequestParser::fail(int status, const char *message)
{
    _state = State::Failed;
    _failureStatus = status;
    _failureMessage = QString::fromUtf8(message);
    _buffer.clear();
    return _state;
}

RequestParser::State RequestParser::feed(const QByteArray &bytes)
{
    if (_state != State::NeedMore)
        return _state;
    _buffer.append(bytes);
    if (!_headDone) {
        const qsizetype end = _buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            if (_buffer.size() > _limits.maxHeaderBytes)
                return fail(431, "La solicitud es demasiado grande.");
            return _state;
        }
        if (end + 4 > _limits.maxHeaderBytes)
            return fail(431, "La solicitud es demasiado grande.");
        const QByteArray head = _buffer.left(end);
        _buffer.remove(0, end + 4);
        _headDone = true;
        if (parseHead(head) == State::Failed)
            return _state;
    }
    if (_buffer.size() >= _bodyLength) {
        // One request per connection: anything after the body is ignored.
        _request.body = _buffer.left(_bodyLength);
        _buffer.clear();
        _state = State::Done;
    }
    return _state;
}

RequestParser::State RequestParser::parseHead(const QByteArray &head)
{
    const QList<QByteArray> lines = head.split('\n');
    // Every line but the last still carries its "\r" (the last one lost it to
    // the blank-line search); a bare "\n" anywhere is refused.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        if (!lines[i].endsWith('\r'))
            return fail(400, "Solicitud inválida.");
    if (lines.last().endsWith('\r'))
        return fail(400, "Solicitud inválida.");
    auto stripCr = [](QByteArray line) {
        if (line.endsWith('\r'))
            line.chop(1);
        return line;
    };

    const QByteArray requestLine = stripCr(lines.first());
    const QList<QByteArray> parts = requestLine.split(' ');
    if (parts.size() != 3 || !isToken(parts[0]))
        return fail(400, "Solicitud inválida.");
    const QByteArray &version = parts[2];
    if (!version.startsWith("HTTP/"))
        return fail(400, "Solicitud inválida.");
    if (version != "HTTP/1.1")
        return fail(505, "Versión de HTTP no admitida.");
    _request.method = parts[0];
    _request.target = parts[1];
    if (!_request.target.startsWith('/'))
        return fail(400, "Solicitud inválida.");
    for (char c : _request.target)
        if (uchar(c) <= 0x20 || uchar(c) >= 0x7f)
            return fail(400, "Solicitud inválida.");

    const qsizetype q = _request.target.indexOf('?');
    const QByteArray rawPath = q < 0 ? _request.target : _request.target.left(q);
    _request.query = q < 0 ? QByteArray() : _request.target.mid(q + 1);
    if (rawPath.contains('#'))
        return fail(400, "Solicitud inválida.");
    const QList<QByteArray> rawSegments = rawPath.mid(1).split('/');
    for (const QByteArray &raw : rawSegments) {
        QString segment;
        if (!decodeSegment(raw, segment))
            return fail(400, "Solicitud inválida.");
        _request.segments.append(segment);
    }

    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = stripCr(lines[i]);
        if (line.isEmpty() || line[0] == ' ' || line[0] == '\t')
            return fail(400, "Solicitud inválida."); // empty lines and obsolete line folding
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return fail(400, "Solicitud inválida.");
        const QByteArray name = line.left(colon).toLower();
        if (!isToken(name))
            return fail(400, "Solicitud inválida.");
        const QByteArray value = line.mid(colon + 1).trimmed();
        for (char c : value)
            if ((uchar(c) < 0x20 && c != '\t') || uchar(c) == 0x7f)
                return fail(400, "Solicitud inválida.");
        if (_request.headers.size() >= _limits.maxHeaderFields)
            return fail(431, "La solicitud es demasiado grande.");
        _request.headers.append({name, value});
    }

    int hosts = 0;
    int lengths = 0;
    QByteArray length;
    for (const auto &[name, value] : _request.headers) {
        if (name == "host")
            ++hosts;
        else if (name == "content-length") {
            ++lengths;
            length = value;
        } else if (name == "transfer-encoding")
            return fail(501, "Codificación de transferencia no admitida.");
    }
    if (hosts != 1 || lengths > 1)
        return fail(400, "Solicitud inválida.");
    if (lengths == 1) {
        if (length.isEmpty() || length.size() > 12)
            return fail(length.size() > 12 ? 413 : 400, "Solicitud inválida.");
        for (char c : length)
            if (c < '0' || c > '9')
                return fail(400, "Solicitud inválida.");
        _bodyLength = length.toLongLong();
        if (_bodyLength > _limits.maxBodyBytes)
            return fail(413, "La solicitud es demasiado grande.");
    } else if (_request.method == "POST" || _request.method == "PUT" || _request.method == "PATCH") {
        return fail(411, "Falta la longitud del contenido.");
    }
    return _state;
}

QByteArray formatResponse(const Response &response)
{
    QByteArray out;
    out += "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reason(response.status) + "\r\n";
    out += "Content-Type: application/json; charset=utf-8\r\n";
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += "Cache-Control: no-store\r\n";
    out += "Connection: close\r\n\r\n";
    out += response.body;
    return out;
}

Response errorResponse(int status, const QString &message)
{
    json::Object o;
    o["error"] = json::val(message);
    return Response{status, json::writeBytes(json::Value(std::move(o)))};
}

} // namespace http
