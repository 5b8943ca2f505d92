#pragma once

#include "core/errors.h"

#include <QByteArray>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QIODevice;
class QThreadPool;

// The gzip streams of packages (RFC 1952).
namespace package_gzip {

// Compressed data that cannot be read, or output past the reader's limit.
class Error : public core::Error {
public:
    using core::Error::Error;
};

// Writes one gzip member, deflated by the fast deflater (fast_deflate). The
// text is cut into blocks that are compressed in parallel on every core, each
// primed with the end of the block before it, and joined into one stream;
// text is taken while earlier blocks compress.
class Writer {
public:
    static constexpr size_t blockSize = size_t(1) << 20;

    Writer();
    ~Writer();
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    void append(std::string_view text);
    // Bytes taken so far.
    std::uint64_t size() const { return _total; }
    // Waits for every block and gives the whole member as its pieces in
    // order (header, blocks, trailer), which are written out as they are
    // rather than joined into one copy.
    std::vector<QByteArray> finish();

private:
    struct Block;
    struct Spares;
    void submit(bool last);

    std::unique_ptr<QThreadPool> _pool;
    std::shared_ptr<Spares> _spares; // blocks' texts to be used again
    std::string _current;
    std::string _window; // the last 32 KiB before _current
    std::deque<std::shared_ptr<Block>> _blocks;
    std::uint64_t _total = 0;
};

// Reads the decompressed bytes of gzip data of a known length from a device,
// in input slices of 16 KiB. Concatenated members read as one stream. Throws
// Error when the data is damaged or cut short, or when the output would pass
// the limit. The data is inflated on a thread of its own up to 4 MiB ahead
// of the reader (the device is the reader's again once it is gone), or, in
// place, only as the reader asks for it: where the process has one core, a
// thread ahead would only take turns with the reader, and the reader's own
// text can be inflated into instead of copied into.
class Reader {
public:
    static constexpr qint64 sliceSize = 16384;
    static constexpr size_t pieceSize = size_t(1) << 18;

    enum class Inflate { ahead, inPlace, aheadWhenCores };

    Reader(QIODevice &input, qint64 compressedLength, qint64 outputLimit, Inflate inflate = Inflate::aheadWhenCores);
    ~Reader();
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    // The next piece of output (valid until the next call); empty at the end.
    std::string_view next();
    // Appends the next piece of output to text, inflating it there in place;
    // its length, 0 at the end.
    size_t appendTo(std::string &text);
    bool inflatesInPlace() const { return !_ahead; }
    qint64 produced() const { return _produced; }

private:
    struct Stream;
    struct Ahead;
    // On the inflating thread: fills out as far as it goes; 0 at the end.
    size_t inflateInto(char *out, size_t room);
    void inflateAhead();

    std::unique_ptr<Stream> _z;
    QIODevice &_input;
    qint64 _left;
    qint64 _limit;
    qint64 _inflated = 0;
    std::uint64_t _memberRead = 0; // input bytes of the current member taken
    bool _ended = false;
    QByteArray _in;
    qint64 _produced = 0;
    std::string _piece; // the piece last given
    bool _holding = false;
    std::unique_ptr<Ahead> _ahead; // none in place
};

} // namespace package_gzip
