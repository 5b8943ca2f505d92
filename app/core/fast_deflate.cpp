/*
 * Compresses and inflates through ISA-L streams that are fed piece by piece. The library counts in
 * 32 bits, so both directions cut large buffers into pieces and carry the stream state from one
 * call to the next. A Deflater takes its dictionary first, then any number of deflate() calls, and
 * is spent after Flush::finish; deflateAll() runs that sequence for a single input.
 */
#include "core/fast_deflate.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <vector>

namespace fast_deflate {

struct Deflater::Stream {
    isal_zstream z{};
    std::vector<unsigned char> levelBuffer;
    quint64 taken = 0;
    bool done = false;
};

Deflater::Deflater(Wrapper wrapper, Room room) : _s(std::make_unique<Stream>()) // large: on the heap
{
    _s->levelBuffer.resize(room == Room::small ? ISAL_DEF_LVL1_SMALL : ISAL_DEF_LVL1_DEFAULT);
    isal_zstream &z = _s->z;
    isal_deflate_init(&z);
    z.level = 1;
    // The stream keeps this bare pointer, so levelBuffer must not be resized while the stream
    // lives.
    z.level_buf = _s->levelBuffer.data();
    z.level_buf_size = quint32(_s->levelBuffer.size());
    z.gzip_flag = wrapper == Wrapper::zlib ? IGZIP_ZLIB : IGZIP_DEFLATE;
}

Deflater::~Deflater() = default;

void Deflater::setDictionary(std::string_view dictionary)
{
    if (dictionary.empty())
        return;
    if (isal_deflate_set_dict(&_s->z, reinterpret_cast<uint8_t *>(const_cast<char *>(dictionary.data())),
                              quint32(dictionary.size()))
        != COMP_OK)
        throw std::runtime_error("deflate dictionary refused");
}

quint64 Deflater::totalIn() const { return _s->taken; }

void Deflater::deflate(std::string_view input, Flush flush, QByteArray &out)
{
    if (_s->done)
        throw std::runtime_error("deflate stream already ended");
    isal_zstream &z = _s->z;
    // The deflater counts its input in 32 bits: a gibibyte at a time.
    constexpr size_t most = size_t(1) << 30;
    // Runs at least once, since an empty input may still have to write a sync flush or the end of
    // the stream. Only the last piece carries the flush: 2.5 GiB goes as 1, 1 and 0.5 GiB, the
    // first two with NO_FLUSH.
    do {
        const size_t n = std::min(input.size(), most);
        const bool lastPiece = n == input.size();
        z.next_in = reinterpret_cast<uint8_t *>(const_cast<char *>(input.data()));
        z.avail_in = quint32(n);
        z.end_of_stream = lastPiece && flush == Flush::finish ? 1 : 0;
        z.flush = lastPiece && flush == Flush::sync ? SYNC_FLUSH : NO_FLUSH;
        for (;;) {
            // Into the room the caller reserved, doubled when it runs out:
            // memory is not taken for the worst case (fresh memory is slow to
            // come by).
            const qsizetype at = out.size();
            if (out.capacity() - at < 4096)
                out.reserve(std::max<qsizetype>(out.capacity() * 2, at + 65536));
            // avail_out has 32 bits, so a larger reserve is used over several rounds.
            const qsizetype room = std::min<qsizetype>(out.capacity() - at, std::numeric_limits<quint32>::max());
            out.resize(at + room);
            z.next_out = reinterpret_cast<uint8_t *>(out.data() + at);
            z.avail_out = quint32(room);
            if (isal_deflate(&z) != COMP_OK)
                throw std::runtime_error("deflate failed");
            // Cuts off the part that was not written; the capacity stays for the next round.
            out.resize(at + (room - qsizetype(z.avail_out)));
            // At the end of the stream only ZSTATE_END counts, as the trailer may still be waiting
            // for room. Otherwise all input must be taken and some room left over: a full buffer
            // can mean that more output is pending.
            const bool finished =
                z.end_of_stream ? z.internal_state.state == ZSTATE_END : z.avail_in == 0 && z.avail_out > 0;
            if (finished)
                break;
        }
        _s->taken += n;
        input.remove_prefix(n);
    } while (!input.empty());
    if (flush == Flush::finish)
        _s->done = true;
}

struct Inflater::Stream {
    inflate_state z{};
};

Inflater::Inflater() : _s(std::make_unique<Stream>()) // large: on the heap
{
    isal_inflate_init(&_s->z);
    _s->z.crc_flag = ISAL_ZLIB; // the header is read and the checksum checked
}

Inflater::~Inflater() = default;

std::size_t Inflater::inflate(std::string_view &input, char *out, std::size_t room)
{
    inflate_state &z = _s->z;
    std::size_t written = 0;
    // With no room, or after the end of the stream, nothing is read and the result is 0.
    while (room > 0 && z.block_state != ISAL_BLOCK_FINISH) {
        // The inflater counts in 32 bits.
        const std::size_t in = std::min<std::size_t>(input.size(), std::numeric_limits<quint32>::max());
        const std::size_t space = std::min<std::size_t>(room, std::numeric_limits<quint32>::max());
        z.next_in = reinterpret_cast<uint8_t *>(const_cast<char *>(input.data()));
        z.avail_in = quint32(in);
        z.next_out = reinterpret_cast<uint8_t *>(out);
        z.avail_out = quint32(space);
        if (isal_inflate(&z) != ISAL_DECOMP_OK)
            throw std::runtime_error("inflate failed: damaged data or checksum");
        // The library lowers both counters as it works, so the differences are what this round
        // took and made.
        const std::size_t taken = in - z.avail_in, made = space - z.avail_out;
        input.remove_prefix(taken);
        out += made;
        room -= made;
        written += made;
        if (taken == 0 && made == 0)
            break; // needs more input
    }
    return written;
}

bool Inflater::finished() const { return _s->z.block_state == ISAL_BLOCK_FINISH; }

QByteArray deflateAll(std::string_view input, Wrapper wrapper)
{
    Deflater deflater(wrapper);
    QByteArray out;
    // A first guess of a quarter of the input: 1 MiB reserves 262144 + 4096 = 266240 bytes.
    // deflate() grows it when that is too little.
    out.reserve(qsizetype(input.size() / 4 + 4096));
    deflater.deflate(input, Flush::finish, out);
    return out;
}

// Start with 0 and pass each result on: crc32(crc32(0, a), b) equals the checksum of a followed by
// b.
quint32 crc32(quint32 crc, std::string_view data)
{
    return crc32_gzip_refl(crc, reinterpret_cast<const unsigned char *>(data.data()), data.size());
}

} // namespace fast_deflate
