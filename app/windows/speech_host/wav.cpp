/*
 * Moves 16-bit sound between WAV files and memory, and changes its sample rate. The reader's open
 * walks the chunks and leaves the file at the first byte of sound; read then takes whole frames
 * from there while _left counts down, so it needs an open that returned true. The writer keeps a
 * running byte count and rewrites its header from it after each append. Header fields and samples
 * are put together byte by byte, so the machine's byte order does not matter.
 */
#include "wav.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace speech_host {
namespace {

// The top byte is widened to unsigned before its shift: as an int, a value of 128 or more would
// run into the sign bit.
std::uint32_t le32(const unsigned char *p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }
std::uint16_t le16(const unsigned char *p) { return std::uint16_t(p[0] | p[1] << 8); }

void put32(unsigned char *p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = (v >> (8 * i)) & 0xff;
}
void put16(unsigned char *p, std::uint16_t v)
{
    p[0] = v & 0xff;
    p[1] = v >> 8;
}

} // namespace

WavReader::~WavReader()
{
    if (_file)
        std::fclose(_file);
}

bool WavReader::open(const std::string &path)
{
    if (_file)
        std::fclose(_file);
    _file = std::fopen(path.c_str(), "rb");
    if (!_file)
        return false;
    std::fseek(_file, 0, SEEK_END);
    const long length = std::ftell(_file);
    std::fseek(_file, 0, SEEK_SET);
    unsigned char riff[12];
    if (length < 12 || std::fread(riff, 1, 12, _file) != 12 || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0)
        return false;

    // Both stay 0 until a fmt chunk is read, so a data chunk that comes before it is refused
    // below.
    int format = 0, bits = 0;
    std::uint64_t at = 12;
    unsigned char chunk[8];
    while (at + 8 <= std::uint64_t(length) && std::fread(chunk, 1, 8, _file) == 8) {
        std::uint64_t size = le32(chunk + 4);
        const std::uint64_t body = at + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            unsigned char fmt[16];
            if (size < 16 || std::fread(fmt, 1, 16, _file) != 16)
                return false;
            format = le16(fmt);
            _channels = le16(fmt + 2);
            _rate = int(le32(fmt + 4));
            bits = le16(fmt + 14);
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // 1 is PCM, 0xFFFE the extensible form that carries PCM too.
            if ((format != 1 && format != 0xFFFE) || bits != 16 || _channels < 1 || _rate <= 0)
                return false;
            // The loop condition keeps body within length, so the subtraction cannot wrap. In a
            // file of 1044 bytes with body at 44, a declared 0 or 5000 becomes 1000.
            if (size == 0 || size > std::uint64_t(length) - body)
                size = std::uint64_t(length) - body;
            _left = size;
            return true;
        }
        // Chunks are padded to an even length: one of 5 bytes at 36 puts the next at 50. The seek
        // also passes over whatever a longer fmt chunk holds after its first 16 bytes.
        at = body + size + (size & 1);
        if (std::fseek(_file, long(at), SEEK_SET) != 0)
            return false;
    }
    return false;
}

long WavReader::read(std::int16_t *samples, std::size_t count)
{
    if (!_file)
        return -1;
    const std::size_t frameBytes = 2 * std::size_t(_channels);
    // From here count is in whole frames: 10 bytes left in stereo give 2 frames, and the odd 2
    // bytes are dropped.
    count = std::min<std::uint64_t>(count, _left / frameBytes);
    if (count == 0)
        return 0;
    std::vector<unsigned char> bytes(count * frameBytes);
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), _file) / frameBytes;
    if (got == 0)
        return std::ferror(_file) ? -1 : 0;
    _left -= got * frameBytes;
    const unsigned char *p = bytes.data();
    for (std::size_t f = 0; f < got; ++f) {
        int sum = 0;
        for (int c = 0; c < _channels; ++c, p += 2)
            sum += std::int16_t(le16(p));
        // The mean of 16-bit values fits 16 bits again, and the sum fits an int even with 65535
        // channels.
        samples[f] = std::int16_t(sum / _channels);
    }
    return long(got);
}

std::optional<Samples> readWav(const std::string &path)
{
    WavReader reader;
    if (!reader.open(path))
        return std::nullopt;
    Samples out;
    out.rate = reader.rate();
    std::int16_t buffer[8192];
    long n;
    while ((n = reader.read(buffer, std::size(buffer))) > 0)
        out.data.insert(out.data.end(), buffer, buffer + n);
    if (n < 0)
        return std::nullopt;
    return out;
}

WavWriter::~WavWriter() { close(); }

bool WavWriter::open(const std::string &path, int rate)
{
    close();
    _file = std::fopen(path.c_str(), "wb");
    _rate = rate;
    _bytes = 0;
    return _file && writeHeader();
}

bool WavWriter::writeHeader()
{
    unsigned char h[44];
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 1000 samples give 2000 here for the data and
    // 2036 for the RIFF field.
    put32(h + 4, 36 + _bytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1);
    put16(h + 22, 1);
    put32(h + 24, std::uint32_t(_rate));
    put32(h + 28, std::uint32_t(_rate) * 2);
    put16(h + 32, 2);
    put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, _bytes);
    // The return to the end makes the next append land after the sound already there; the flush
    // hands the bytes to the system, where they outlive this process.
    return std::fseek(_file, 0, SEEK_SET) == 0 && std::fwrite(h, 1, sizeof h, _file) == sizeof h &&
           std::fseek(_file, 0, SEEK_END) == 0 && std::fflush(_file) == 0;
}

bool WavWriter::append(const std::int16_t *samples, std::size_t count)
{
    if (!_file)
        return false;
    std::vector<unsigned char> bytes(count * 2);
    for (std::size_t i = 0; i < count; ++i)
        put16(bytes.data() + 2 * i, std::uint16_t(samples[i]));
    if (std::fwrite(bytes.data(), 1, bytes.size(), _file) != bytes.size())
        return false;
    _bytes += std::uint32_t(bytes.size());
    return writeHeader();
}

bool WavWriter::close()
{
    if (!_file)
        return true;
    const bool ok = std::fclose(_file) == 0;
    _file = nullptr;
    return ok;
}

std::vector<std::int16_t> resample(const std::vector<std::int16_t> &in, int from, int to)
{
    if (from == to || in.empty() || from <= 0 || to <= 0)
        return in;
    const double ratio = double(to) / from;
    // Pass band a little below the lower of the two Nyquist frequencies.
    const double cutoff = 0.92 * std::min(1.0, ratio);
    // A lower cutoff needs a longer filter. From 48000 to 24000 the ratio is 0.5, the cutoff 0.46,
    // and 16 / 0.46 rounds up to 35 taps a side.
    const int half = int(std::ceil(16 / cutoff)); // taps on each side
    const std::size_t count = std::size_t(std::floor(double(in.size()) * ratio));
    std::vector<std::int16_t> out(count);
    const double pi = std::acos(-1.0);
    for (std::size_t n = 0; n < count; ++n) {
        const double t = double(n) / ratio;
        const long centre = long(std::floor(t));
        double sum = 0, weights = 0;
        // These bounds keep x between -half and half, where the Hann window falls to zero once and
        // does not rise again.
        for (long k = centre - half + 1; k <= centre + half; ++k) {
            if (k < 0 || k >= long(in.size()))
                continue;
            const double x = t - double(k);
            const double arg = pi * cutoff * x;
            const double sinc = arg == 0 ? 1 : std::sin(arg) / arg;
            const double window = 0.5 + 0.5 * std::cos(pi * x / half); // Hann over the taps
            const double w = sinc * window;
            sum += w * in[std::size_t(k)];
            weights += w;
        }
        // Dividing by the weights really used keeps the level right, also at both ends, where some
        // taps fall outside the input: a constant 1000 stays 1000.
        const double v = weights != 0 ? sum / weights : 0;
        // The filter can overshoot near loud peaks; without the clamp such a value would wrap to
        // the opposite sign.
        out[n] = std::int16_t(std::clamp(std::lround(v), -32768L, 32767L));
    }
    return out;
}

} // namespace speech_host
