/*
 * Prepares the files and the environment that turn ALSA's default device into a test one, and
 * reads back what was played. The constructor writes the input, an empty output and a
 * configuration joining both to the clock device, and then sets ALSA_CONFIG_PATH. The destructor
 * restores the variable but leaves the files.
 */
#include "support/alsa_device.h"
#include "build_paths.h"

#include <QFile>

#include <alsa/asoundlib.h>

#include <cstdint>

namespace alsa_device {

namespace {

// A failed or short write ends the process, since a test on half a device would mean nothing.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

} // namespace

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

std::optional<wav_file::Layout> wavLayout(const QByteArray &file)
{
    return wav_file::parse(reinterpret_cast<const unsigned char *>(file.constData()), std::size_t(file.size()),
                           file.size());
}

bool writeWav(const QString &path, const QByteArray &samples)
{
    // The header states the length of the data, so it is made from the sample bytes before
    // anything is written.
    const auto head = wav_file::header(wav_file::Format{}, std::uint32_t(samples.size()));
    QFile f(path);
    return f.open(QIODevice::WriteOnly) &&
           f.write(reinterpret_cast<const char *>(head.data()), qint64(head.size())) == qint64(head.size()) &&
           f.write(samples) == samples.size();
}

QByteArray testSignal(int samples)
{
    QByteArray out(samples * 2, Qt::Uninitialized);
    // A fixed start gives the same signal on every run. It must not be zero, because these shifts
    // and xors would then yield only zeros.
    std::uint32_t state = 0x2545F491;
    for (int i = 0; i < samples; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        std::int16_t value = std::int16_t(state & 0xFFFF);
        // Zero would be silence, so it becomes 1.
        if (value == 0)
            value = 1;
        out[2 * i] = char(value & 0xFF);
        out[2 * i + 1] = char((value >> 8) & 0xFF);
    }
    return out;
}

TestDevice::TestDevice(const QString &dir, const QByteArray &input)
    : _config(dir + QStringLiteral("/asoundrc")),
      _output(dir + QStringLiteral("/played.raw")),
      _previous(qgetenv("ALSA_CONFIG_PATH")),
      _hadPrevious(qEnvironmentVariableIsSet("ALSA_CONFIG_PATH"))
{
    const QString inputPath = dir + QStringLiteral("/input.raw");
    writeFile(inputPath, input);
    // Exists from the start, so played() is empty before any sound.
    writeFile(_output, QByteArray());
    // One arg() call fills all three places, so a "%1" inside a path is not replaced.
    const QString config = QStringLiteral(R"(pcm_type.velora_clock { lib "%1" }
pcm.velora_clock { type velora_clock }
pcm.velora_capture { type file slave.pcm "velora_clock" file "/dev/null" infile "%2" }
pcm.velora_playback { type file slave.pcm "velora_clock" file "%3" format "raw" }
pcm.!default { type asym capture.pcm "velora_capture" playback.pcm "velora_playback" }
)")
                               .arg(QString::fromUtf8(VELORA_ALSA_CLOCK_PLUGIN), inputPath, _output);
    writeFile(_config, config.toUtf8());
    // The system's configuration first (plugin types and defaults), ours over it.
    const QByteArray system = QByteArray(snd_config_topdir()) + "/alsa.conf";
    qputenv("ALSA_CONFIG_PATH", system + ':' + QFile::encodeName(_config));
}

TestDevice::~TestDevice()
{
    // An unset variable and an empty one both read as empty, hence the separate flag.
    if (_hadPrevious)
        qputenv("ALSA_CONFIG_PATH", _previous);
    else
        qunsetenv("ALSA_CONFIG_PATH");
}

QByteArray TestDevice::played() const
{
    QFile file(_output);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace alsa_device
