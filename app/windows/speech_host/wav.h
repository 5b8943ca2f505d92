#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

// WAV files and sample-rate conversion of the speech host (16-bit PCM only).
namespace speech_host {

struct Samples {
    int rate = 0;
    std::vector<std::int16_t> data; // mono
};

// Reads a 16-bit PCM WAV file piece by piece, mixing several channels down to
// one. A data chunk whose declared size is 0 or runs past the end of the file
// (a file whose writer never finished) is read to the end of the file.
class WavReader {
public:
    WavReader() = default;
    ~WavReader();
    WavReader(const WavReader &) = delete;
    WavReader &operator=(const WavReader &) = delete;

    // False when the file cannot be read or is not 16-bit PCM.
    bool open(const std::string &path);
    int rate() const { return _rate; }
    // Fills up to count mono samples; 0 at the end of the data, -1 on a read error.
    long read(std::int16_t *samples, std::size_t count);

private:
    std::FILE *_file = nullptr;
    int _rate = 0;
    int _channels = 0;
    std::uint64_t _left = 0; // bytes of the data chunk not read yet
};

// The whole of a 16-bit PCM WAV file; none when it cannot be read.
std::optional<Samples> readWav(const std::string &path);

// Writes a mono 16-bit PCM WAV file. The header is brought up to date after
// every append, so the file is a valid recording of what was written so far
// even when the process is killed.
class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter &) = delete;
    WavWriter &operator=(const WavWriter &) = delete;

    bool open(const std::string &path, int rate);
    bool append(const std::int16_t *samples, std::size_t count);
    bool close();

private:
    bool writeHeader();

    std::FILE *_file = nullptr;
    int _rate = 0;
    std::uint32_t _bytes = 0;
};

// Band-limited conversion from one sample rate to another (windowed sinc).
std::vector<std::int16_t> resample(const std::vector<std::int16_t> &in, int from, int to);

} // namespace speech_host
