/*
 * Writes and reads a tagged binary form of EncodableValue and wraps it in the layouts for calls
 * and replies. Writer appends to one buffer, a tag byte and then the payload, and recurses for
 * lists and maps. Reader walks the input with a pointer and a count of unread bytes; a failed read
 * returns false up the whole recursion, and the decode functions turn that into an empty optional.
 * Reader points into the caller's bytes, which must stay alive and unchanged while it works.
 */
#include "channel/standard_codec.h"

#include <QStringDecoder>

#include <cstring>

namespace channel::standard_codec {
namespace {

// These numbers go into the messages as they stand, so both sides must agree on them. A new type
// needs a number here, a write overload in Writer and a case in Reader::value.
enum Tag : std::uint8_t {
    kNull = 0,
    kTrue = 1,
    kFalse = 2,
    kInt32 = 3,
    kInt64 = 4,
    kDouble = 5,
    kString = 6,
    kBytes = 7,
    kList = 8,
    kMap = 9,
};

enum Envelope : std::uint8_t { kSuccessEnvelope = 0, kErrorEnvelope = 1 };

class Writer {
public:
    QByteArray out;

    void byte(std::uint8_t b) { out.append(char(b)); }

    // Low byte first, whatever the machine's own order: 258 in width 4 gives 2, 1, 0, 0.
    void fixed(std::uint64_t v, int width)
    {
        for (int i = 0; i < width; ++i)
            byte(std::uint8_t(v >> (8 * i)));
    }

    // Unsigned LEB128.
    void size(std::uint64_t n)
    {
        // Seven bits go into each byte, the lowest first, and a set top bit says that more follow.
        // 300 gives 0xAC (its low seven bits, 0x2C, plus 0x80) and then 0x02.
        while (n >= 0x80) {
            byte(std::uint8_t(n | 0x80));
            n >>= 7;
        }
        byte(std::uint8_t(n));
    }

    void text(const QString &s)
    {
        const QByteArray utf8 = s.toUtf8();
        // The length counts UTF-8 bytes, not characters: "ñ" is written as 2, 0xC3, 0xB1.
        size(std::uint64_t(utf8.size()));
        out.append(utf8);
    }

    void value(const EncodableValue &v)
    {
        // The stored type picks the write overload, and with it the tag; lists and maps come back
        // here for their items.
        std::visit([this](const auto &x) { write(x); }, static_cast<const EncodableVariant &>(v));
    }

private:
    void write(std::monostate) { byte(kNull); }
    void write(bool b) { byte(b ? kTrue : kFalse); }
    void write(std::int32_t i)
    {
        byte(kInt32);
        // Negative numbers travel as their unsigned pattern: -2 gives FE FF FF FF, and the reader
        // casts it back.
        fixed(std::uint32_t(i), 4);
    }
    void write(std::int64_t i)
    {
        byte(kInt64);
        fixed(std::uint64_t(i), 8);
    }
    void write(double d)
    {
        std::uint64_t bits;
        // Copies the bit pattern instead of converting the number, so negative zero and NaN
        // survive the trip.
        std::memcpy(&bits, &d, sizeof bits);
        byte(kDouble);
        fixed(bits, 8);
    }
    void write(const QString &s)
    {
        byte(kString);
        text(s);
    }
    void write(const QByteArray &b)
    {
        byte(kBytes);
        size(std::uint64_t(b.size()));
        out.append(b);
    }
    void write(const EncodableList &list)
    {
        byte(kList);
        size(list.size());
        for (const auto &item : list)
            value(item);
    }
    void write(const EncodableMap &map)
    {
        byte(kMap);
        size(map.size());
        for (const auto &[key, item] : map) {
            // A key is bare text without a tag, so the reader must fetch it with text() and not
            // with value().
            text(key);
            value(item);
        }
    }
};

class Reader {
public:
    explicit Reader(const QByteArray &bytes) : _data(bytes.constData()), _left(std::size_t(bytes.size())) {}

    bool atEnd() const { return _left == 0; }

    bool byte(std::uint8_t &b)
    {
        if (_left == 0)
            return false;
        b = std::uint8_t(*_data++);
        --_left;
        return true;
    }

    bool fixed(std::uint64_t &v, int width)
    {
        // Tested before anything is read, so the loop below can't run past the end of the message.
        if (_left < std::size_t(width))
            return false;
        v = 0;
        for (int i = 0; i < width; ++i)
            v |= std::uint64_t(std::uint8_t(_data[i])) << (8 * i);
        _data += width;
        _left -= std::size_t(width);
        return true;
    }

    // A size never exceeds the bytes still unread (each element takes at least one).
    bool size(std::size_t &n)
    {
        std::uint64_t v = 0;
        for (int shift = 0;; shift += 7) {
            std::uint8_t b;
            // Nine bytes of seven bits make 63 bits, which fit in v. A tenth byte would need shift
            // 63 and lose bits, so it is refused.
            if (shift > 56 || !byte(b))
                return false;
            v |= std::uint64_t(b & 0x7f) << shift;
            if (!(b & 0x80))
                break;
        }
        // This bound also limits what a list reserves: a claimed count of 1000 with 10 bytes left
        // fails here, before any allocation. It makes the cast to size_t below lossless as well.
        if (v > _left)
            return false;
        n = std::size_t(v);
        return true;
    }

    bool raw(QByteArray &out)
    {
        std::size_t n;
        if (!size(n))
            return false;
        // Copies the bytes, so the decoded value doesn't depend on the message buffer.
        out = QByteArray(_data, qsizetype(n));
        _data += n;
        _left -= n;
        return true;
    }

    bool text(QString &out)
    {
        QByteArray utf8;
        if (!raw(utf8))
            return false;
        // Stateless makes a sequence cut off at the end an error; otherwise the decoder would hold
        // it back and wait for more input.
        QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        out = decode(utf8);
        return !decode.hasError();
    }

    bool value(EncodableValue &out, int depth)
    {
        // The outermost value has depth 0, so a number inside 64 lists still decodes and one
        // inside 65 doesn't. This keeps a deeply nested message from exhausting the stack.
        if (depth > kMaxDepth)
            return false;
        std::uint8_t tag;
        if (!byte(tag))
            return false;
        switch (tag) {
        case kNull:
            out = std::monostate{};
            return true;
        case kTrue:
        case kFalse:
            out = tag == kTrue;
            return true;
        case kInt32: {
            std::uint64_t v;
            if (!fixed(v, 4))
                return false;
            out = std::int32_t(std::uint32_t(v));
            return true;
        }
        case kInt64: {
            std::uint64_t v;
            if (!fixed(v, 8))
                return false;
            out = std::int64_t(v);
            return true;
        }
        case kDouble: {
            std::uint64_t v;
            if (!fixed(v, 8))
                return false;
            double d;
            std::memcpy(&d, &v, sizeof d);
            out = d;
            return true;
        }
        case kString: {
            QString s;
            if (!text(s))
                return false;
            out = std::move(s);
            return true;
        }
        case kBytes: {
            QByteArray b;
            if (!raw(b))
                return false;
            out = std::move(b);
            return true;
        }
        case kList: {
            std::size_t n;
            if (!size(n))
                return false;
            EncodableList list;
            list.reserve(n);
            for (std::size_t i = 0; i < n; ++i) {
                EncodableValue item;
                if (!value(item, depth + 1))
                    return false;
                list.push_back(std::move(item));
            }
            out = std::move(list);
            return true;
        }
        case kMap: {
            std::size_t n;
            if (!size(n))
                return false;
            EncodableMap map;
            for (std::size_t i = 0; i < n; ++i) {
                QString key;
                EncodableValue item;
                if (!text(key) || !value(item, depth + 1))
                    return false;
                if (!map.emplace(std::move(key), std::move(item)).second)
                    return false; // a key twice
            }
            out = std::move(map);
            return true;
        }
        default:
            return false;
        }
    }

private:
    const char *_data;
    std::size_t _left;
};

} // namespace

QByteArray encodeValue(const EncodableValue &value)
{
    Writer w;
    w.value(value);
    return w.out;
}

std::optional<EncodableValue> decodeValue(const QByteArray &bytes)
{
    Reader r(bytes);
    EncodableValue v;
    if (!r.value(v, 0) || !r.atEnd())
        return std::nullopt;
    return v;
}

QByteArray encodeMethodCall(const MethodCall &call)
{
    // A call has no envelope byte: the method comes first as bare text, then the tagged arguments.
    // Method "a" with null arguments gives 1, 0x61, 0.
    Writer w;
    w.text(call.method);
    w.value(call.arguments);
    return w.out;
}

std::optional<MethodCall> decodeMethodCall(const QByteArray &bytes)
{
    Reader r(bytes);
    MethodCall call;
    if (!r.text(call.method) || !r.value(call.arguments, 0) || !r.atEnd())
        return std::nullopt;
    return call;
}

QByteArray encodeSuccess(const EncodableValue &value)
{
    Writer w;
    w.byte(kSuccessEnvelope);
    w.value(value);
    return w.out;
}

QByteArray encodeError(const QString &code, const QString &message, const EncodableValue &details)
{
    Writer w;
    w.byte(kErrorEnvelope);
    w.text(code);
    w.text(message);
    w.value(details);
    return w.out;
}

std::optional<MethodReply> decodeReply(const QByteArray &bytes)
{
    // The default kind is NotImplemented, which is what the early return for empty input relies
    // on.
    MethodReply reply;
    if (bytes.isEmpty())
        return reply; // not implemented
    Reader r(bytes);
    std::uint8_t envelope;
    // The result needs no test: the input isn't empty here, so there is a byte to read.
    r.byte(envelope);
    if (envelope == kSuccessEnvelope) {
        reply.kind = MethodReply::Kind::Success;
        if (!r.value(reply.value, 0))
            return std::nullopt;
    } else if (envelope == kErrorEnvelope) {
        reply.kind = MethodReply::Kind::Error;
        if (!r.text(reply.code) || !r.text(reply.message) || !r.value(reply.details, 0))
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (!r.atEnd())
        return std::nullopt;
    return reply;
}

} // namespace channel::standard_codec
