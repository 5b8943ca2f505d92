#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

// PCM WAV files as the recorder writes them: the usual 44-byte header (byte
// rate at offset 28, the sound from offset 44), whose two size fields are
// kept up to date while the sound grows. No file access here: callers read
// and write the bytes.
namespace wav_file {

struct Format {
    int rate = 16000;
    int channels = 1;
    int bits = 16;
    int blockAlign() const { return channels * bits / 8; }
    int byteRate() const { return rate * blockAlign(); }
};

constexpr int headerSize = 44;
// Where the two size fields of a 44-byte header lie (4 bytes each).
constexpr int riffSizeAt = 4;
constexpr int dataSizeAt = 40;
// How much of a file's start `parse` wants to see.
constexpr std::size_t probeSize = 4096;

// The header of a file holding that many bytes of sound.
std::array<unsigned char, headerSize> header(const Format &format, std::uint32_t dataBytes);

// Where the sound of a PCM file lies.
struct Layout {
    Format format;
    std::int64_t dataOffset = 0;
    std::int64_t declaredBytes = 0; // as the data chunk's header says (whole frames)
    std::int64_t presentBytes = 0;  // whole frames the file holds from dataOffset on
    // The bytes to play: the declared ones, or all present ones when the
    // declaration is missing or runs past the end (a file cut short).
    std::int64_t soundBytes() const
    {
        return declaredBytes > 0 && declaredBytes <= presentBytes ? declaredBytes : presentBytes;
    }
};

// Reads the layout from the first bytes of a file of fileSize bytes (up to
// probeSize of them): 16-bit integer PCM with its chunks there; none for
// anything else.
std::optional<Layout> parse(const unsigned char *start, std::size_t length, std::int64_t fileSize);

} // namespace wav_file
