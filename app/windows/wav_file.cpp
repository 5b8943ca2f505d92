/*
 * Builds the 44-byte header of a PCM WAV file and finds the sound in an existing one, working on
 * bytes in memory. The two directions are not symmetric: header writes one fixed layout, while
 * parse walks the chunks and so accepts others between the format and the sound.
 */
#include "windows/wav_file.h"

#include <algorithm>
#include <cstring>

namespace wav_file {

namespace {

// Stores the low 16 bits and drops the rest, little-endian whatever the machine.
void put16(unsigned char *at, std::uint32_t v)
{
    at[0] = static_cast<unsigned char>(v);
    at[1] = static_cast<unsigned char>(v >> 8);
}
void put32(unsigned char *at, std::uint32_t v)
{
    put16(at, v & 0xFFFF);
    put16(at + 2, v >> 16);
}
std::uint32_t get16(const unsigned char *at) { return at[0] | (std::uint32_t(at[1]) << 8); }
std::uint32_t get32(const unsigned char *at) { return get16(at) | (get16(at + 2) << 16); }

} // namespace

std::array<unsigned char, headerSize> header(const Format &format, std::uint32_t dataBytes)
{
    std::array<unsigned char, headerSize> h{};
    unsigned char *p = h.data();
    std::memcpy(p, "RIFF", 4);
    // The RIFF size counts everything after its own field, 44 - 8 = 36 bytes of header plus the
    // sound: 32000 bytes of sound give 32036.
    put32(p + riffSizeAt, 36 + dataBytes);
    std::memcpy(p + 8, "WAVEfmt ", 8);
    put32(p + 16, 16);
    put16(p + 20, 1); // integer PCM
    put16(p + 22, std::uint32_t(format.channels));
    put32(p + 24, std::uint32_t(format.rate));
    put32(p + 28, std::uint32_t(format.byteRate()));
    put16(p + 32, std::uint32_t(format.blockAlign()));
    put16(p + 34, std::uint32_t(format.bits));
    std::memcpy(p + 36, "data", 4);
    put32(p + dataSizeAt, dataBytes);
    return h;
}

std::optional<Layout> parse(const unsigned char *start, std::size_t length, std::int64_t fileSize)
{
    // Nothing at or past this offset is read, so a chunk header beyond the given bytes counts as
    // absent.
    const std::int64_t seen = std::min<std::int64_t>(std::int64_t(length), fileSize);
    if (seen < 12 || std::memcmp(start, "RIFF", 4) != 0 || std::memcmp(start + 8, "WAVE", 4) != 0)
        return std::nullopt;
    Layout layout;
    bool haveFormat = false;
    std::int64_t at = 12;
    while (at + 8 <= seen) {
        const unsigned char *chunk = start + at;
        const std::int64_t size = get32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size < 16 || at + 8 + 16 > seen)
                return std::nullopt;
            const unsigned char *fmt = chunk + 8;
            layout.format.channels = int(get16(fmt + 2));
            layout.format.rate = int(get32(fmt + 4));
            layout.format.bits = int(get16(fmt + 14));
            // Past this test blockAlign is at least 2, so the divisions below are sound, and
            // byteRate stays far within an int.
            if (get16(fmt) != 1 || layout.format.bits != 16 || layout.format.channels < 1 ||
                layout.format.channels > 8 || layout.format.rate < 1000 || layout.format.rate > 384000)
                return std::nullopt;
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat)
                return std::nullopt;
            const int align = layout.format.blockAlign();
            layout.dataOffset = at + 8;
            layout.declaredBytes = size / align * align;
            // Measured against the file's size and not seen, because the sound usually runs on
            // past the probed bytes. A stereo file with 1002 bytes after the offset gives 1000,
            // its last whole frame.
            layout.presentBytes = std::max<std::int64_t>(fileSize - layout.dataOffset, 0) / align * align;
            return layout;
        }
        // An odd chunk is followed by one pad byte. After a 16-byte fmt chunk at 12, the next
        // begins at 36. The sum is 64-bit, so a huge declared size ends the loop and cannot wrap.
        at += 8 + size + (size & 1);
    }
    return std::nullopt;
}

} // namespace wav_file
