#pragma once

#include <QByteArray>

#include <memory>
#include <string_view>

// Deflate tuned for speed over size (ISA-L at its fast level): several times
// faster than zlib at its default level, for a somewhat larger output that
// every inflater reads. Used where the user waits on compression of large,
// highly repetitive data: page pictures and package manifests; and ISA-L's
// inflater, for page pictures read back.
namespace fast_deflate {

// What wraps the deflate data: nothing, or a zlib header and Adler-32 trailer.
enum class Wrapper { raw, zlib };

// How a call ends its output: kept open for more input, ended on a byte
// boundary so that another stream's data may follow (a sync flush), or
// ended for good.
enum class Flush { none, sync, finish };

// One deflate stream fed a piece at a time. Throws std::runtime_error when
// the deflater fails (never for valid use).
// How much room the deflater keeps for the matches found before it writes a
// block: small takes about 190 KiB less memory and ends blocks more often.
enum class Room { small, large };

class Deflater {
public:
    explicit Deflater(Wrapper wrapper, Room room = Room::large);
    ~Deflater();
    Deflater(const Deflater &) = delete;
    Deflater &operator=(const Deflater &) = delete;

    // Earlier text that matches may refer to (the last 32 KiB count); only
    // before the first deflate.
    void setDictionary(std::string_view dictionary);
    // Deflates the input, appending the output to out (into the room it has
    // reserved, which grows when it runs out). After Flush::finish the
    // deflater is spent.
    void deflate(std::string_view input, Flush flush, QByteArray &out);
    // Input taken so far.
    quint64 totalIn() const;

private:
    struct Stream;
    std::unique_ptr<Stream> _s;
};

// One zlib stream (header, deflate data, Adler-32 trailer) inflated a piece
// at a time into room the caller gives. Throws std::runtime_error on damaged
// data or a checksum that does not match.
class Inflater {
public:
    Inflater();
    ~Inflater();
    Inflater(const Inflater &) = delete;
    Inflater &operator=(const Inflater &) = delete;

    // Inflates from the front of input (which loses what was taken) into out,
    // at most room bytes; gives the bytes written. Stops early when the input
    // runs out or the stream ends.
    std::size_t inflate(std::string_view &input, char *out, std::size_t room);
    // Whether the stream has ended and its checksum matched.
    bool finished() const;

private:
    struct Stream;
    std::unique_ptr<Stream> _s;
};

// The whole input as one stream.
QByteArray deflateAll(std::string_view input, Wrapper wrapper);

// The CRC-32 of gzip and PNG (as zlib's crc32(crc, ...) gives it), continued from crc.
quint32 crc32(quint32 crc, std::string_view data);

} // namespace fast_deflate
