/*
 * Carries out text commands such as "open new type waveaudio alias A" through ALSA, to record into
 * a WAV file or play one. AlsaMci::send splits the command, creates a Recorder or a Player on
 * open, and passes other verbs to the device under the alias; a reply without a value means
 * failure. Each device moves its sound on a thread that waits in poll for the PCM and for an
 * eventfd. halt signals that eventfd and joins the thread, and has to come before the PCM or the
 * file is closed. What both threads read is atomic or under a mutex.
 */
#include "windows/mci_alsa.h"

#include "windows/wav_file.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <alsa/asoundlib.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Latency asked of the device: how far sound may be buffered. Short enough
// for a pause to feel immediate, long enough to ride out a busy machine.
constexpr unsigned kCaptureLatencyUs = 500000;
constexpr unsigned kPlaybackLatencyUs = 200000;

QByteArray encode(const QString &path) { return QFile::encodeName(path); }

// The steady clock keeps a change of the wall time from moving the playback position.
std::int64_t monotonicNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Splits a command into words; a word in double quotes may hold blanks.
QStringList words(const QString &command)
{
    QStringList out;
    QString word;
    bool quoted = false;
    bool inWord = false;
    for (const QChar c : command) {
        if (c == u'"') {
            quoted = !quoted;
            // A quote alone begins a word, so "" yields an empty word. The quotes are dropped:
            // open "/a b.wav" type waveaudio alias A gives six words, the second being /a b.wav.
            // An unclosed quote runs to the end.
            inWord = true;
        } else if (c.isSpace() && !quoted) {
            if (inWord)
                out << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        out << word;
    return out;
}

// A thread's wake-up: a counter that poll sees as readable once signalled.
class Wake {
public:
    // Non-blocking, so that clear returns at once when nothing was signalled.
    Wake() : _fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~Wake()
    {
        if (_fd >= 0)
            ::close(_fd);
    }
    Wake(const Wake &) = delete;
    Wake &operator=(const Wake &) = delete;
    int fd() const { return _fd; }
    // The counter stays readable until clear, so a signal sent before the thread reaches poll is
    // not lost.
    void signal() const
    {
        const std::uint64_t one = 1;
        (void)!::write(_fd, &one, sizeof one);
    }
    void clear() const
    {
        std::uint64_t value = 0;
        (void)!::read(_fd, &value, sizeof value);
    }

private:
    int _fd;
};

// A thread that moves sound, and its wake-up: halt() wakes it and waits for it.
class SoundThread {
public:
    const Wake &wake() const { return _wake; }
    // True from start until halt, also when the work has already returned by itself.
    bool running() const { return _thread.joinable(); }
    template <class F>
    void start(F work)
    {
        // Needs a halted thread: assigning over a joinable one terminates the program.
        _thread = std::thread(std::move(work));
    }
    void halt()
    {
        if (!_thread.joinable())
            return;
        _wake.signal();
        _thread.join();
        // Cleared only after the join. A leftover signal would wake the next run at its first
        // poll.
        _wake.clear();
    }

private:
    Wake _wake;
    std::thread _thread;
};

// The PCM's poll descriptors followed by the wake-up's.
struct PollSet {
    std::vector<pollfd> fds;
    int pcmCount = 0;

    bool init(snd_pcm_t *pcm, const Wake &wake)
    {
        pcmCount = snd_pcm_poll_descriptors_count(pcm);
        if (pcmCount <= 0)
            return false;
        // One slot more than the PCM needs; the wake-up always sits in the last one, where wait
        // and sleep look for it.
        fds.assign(size_t(pcmCount) + 1, pollfd{});
        if (snd_pcm_poll_descriptors(pcm, fds.data(), unsigned(pcmCount)) != pcmCount)
            return false;
        fds.back() = pollfd{wake.fd(), POLLIN, 0};
        return true;
    }
    // Waits for the device or the wake-up; the device's events (as ALSA
    // reads them) go to `events`; true when woken.
    bool wait(snd_pcm_t *pcm, int timeoutMs, unsigned short &events)
    {
        events = 0;
        // Cleared first, so that a poll interrupted by a signal reads as "nothing happened" and
        // not as the previous result.
        for (pollfd &p : fds)
            p.revents = 0;
        if (::poll(fds.data(), fds.size(), timeoutMs) < 0 && errno != EINTR)
            return false;
        snd_pcm_poll_descriptors_revents(pcm, fds.data(), unsigned(pcmCount), &events);
        return fds.back().revents & POLLIN;
    }
    // Waits for the wake-up alone; true when woken.
    bool sleep(int timeoutMs)
    {
        // The PCM is left out on purpose: a playback device with room to spare is ready all the
        // time, and poll would return at once instead of sleeping.
        pollfd p{fds.back().fd, POLLIN, 0};
        return ::poll(&p, 1, timeoutMs) > 0 && (p.revents & POLLIN);
    }
};

std::optional<wav_file::Layout> readLayout(int fd)
{
    struct stat st {};
    unsigned char start[wav_file::probeSize];
    if (::fstat(fd, &st) != 0)
        return std::nullopt;
    // A file shorter than the probe is passed on with the bytes it has; parse decides whether they
    // suffice.
    const ssize_t got = ::pread(fd, start, sizeof start, 0);
    if (got <= 0)
        return std::nullopt;
    return wav_file::parse(start, size_t(got), st.st_size);
}

snd_pcm_t *openPcm(const QByteArray &device, snd_pcm_stream_t stream)
{
    snd_pcm_t *pcm = nullptr;
    // Non-blocking mode makes a busy device fail instead of hanging the caller, and lets reads and
    // writes return -EAGAIN so that the threads wait in poll, where they can be woken.
    if (snd_pcm_open(&pcm, device.constData(), stream, SND_PCM_NONBLOCK) < 0)
        return nullptr;
    return pcm;
}

bool configure(snd_pcm_t *pcm, const wav_file::Format &format, unsigned latencyUs)
{
    if (format.bits != 16 || format.channels < 1)
        return false;
    // The 1 lets ALSA resample when the device lacks the file's rate.
    return snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, unsigned(format.channels),
                              unsigned(format.rate), 1, latencyUs) >= 0;
}

// Reads "key value" pairs of a set command into the format; false on a word
// it does not know or a format it cannot record.
bool readSet(const QStringList &w, wav_file::Format &format, bool recorder)
{
    // w: set ALIAS ...
    wav_file::Format next = format;
    // Kept aside until the loop is over, since they depend on channels and rate, which may follow
    // them in the command.
    std::optional<int> byteRate;
    std::optional<int> align;
    for (int i = 2; i < w.size(); ++i) {
        const QString key = w[i].toLower();
        // Accepted for players too and changes nothing, as positions are in milliseconds anyway.
        // Together with the loop's own step this passes three words.
        if (key == u"time" && i + 2 < w.size() && w[i + 1].toLower() == u"format") {
            const QString unit = w[i + 2].toLower();
            if (unit != u"ms" && unit != u"milliseconds")
                return false;
            i += 2;
            continue;
        }
        if (!recorder || i + 1 >= w.size())
            return false;
        bool ok = false;
        const int value = w[i + 1].toInt(&ok);
        if (!ok || value <= 0)
            return false;
        if (key == u"bitspersample")
            next.bits = value;
        else if (key == u"channels")
            next.channels = value;
        else if (key == u"samplespersec")
            next.rate = value;
        else if (key == u"bytespersec")
            byteRate = value;
        else if (key == u"alignment")
            align = value;
        else
            return false;
        ++i;
    }
    if (next.bits != 16 || next.channels > 2 || next.rate < 1000 || next.rate > 192000)
        return false;
    // Redundant values must agree with the rest: 16-bit mono at 44100 has blocks of 2 bytes and
    // 88200 bytes per second, so any other bytespersec is refused.
    if ((byteRate && *byteRate != next.byteRate()) || (align && *align != next.blockAlign()))
        return false;
    // Assigned only once the whole command has passed; a refused one leaves the format as it was.
    format = next;
    return true;
}

} // namespace

// One open alias.
class AlsaMci::Device {
public:
    virtual ~Device() = default;
    // The reply to a command other than open; none when it failed.
    virtual std::optional<QString> command(const QString &verb, const QStringList &w) = 0;
};

namespace {

// Records from the capture device into a WAV file.
class Recorder : public AlsaMci::Device {
public:
    Recorder(snd_pcm_t *pcm, QString target) : _pcm(pcm), _target(std::move(target)) {}
    // The thread uses both the file and the PCM, so it ends first. Unlike the close command, this
    // leaves an unsaved take on the disk.
    ~Recorder() override
    {
        halt();
        if (_fd >= 0)
            ::close(_fd);
        snd_pcm_close(_pcm);
    }

    std::optional<QString> command(const QString &verb, const QStringList &w) override
    {
        if (verb == u"set") {
            // Once the file exists its header and the byte count depend on the format, so a set
            // after record is refused.
            if (_fd >= 0 || !readSet(w, _format, true) || !configure(_pcm, _format, kCaptureLatencyUs))
                return std::nullopt;
            _configured = true;
            return QString();
        }
        if (verb == u"record")
            return record() ? std::optional<QString>(QString()) : std::nullopt;
        if (verb == u"stop") {
            halt();
            return QString();
        }
        if (verb == u"save" && w.size() == 3)
            return save(w[2]) ? std::optional<QString>(QString()) : std::nullopt;
        if (verb == u"close") {
            halt();
            // Closing discards a take that was never saved.
            if (_fd >= 0) {
                ::close(_fd);
                _fd = -1;
                if (!_saved)
                    ::unlink(encode(_target).constData());
            }
            return QString();
        }
        if (verb == u"status" && w.size() == 3) {
            const QString item = w[2].toLower();
            if (item == u"mode")
                return _thread.running() ? QStringLiteral("recording") : QStringLiteral("stopped");
            // Counts sound already written to the file: 44100 bytes at 88200 bytes per second are
            // 500 ms.
            if (item == u"position" || item == u"length")
                return QString::number(qint64(_bytes.load()) * 1000 / _format.byteRate());
        }
        return std::nullopt;
    }

private:
    bool record()
    {
        if (_thread.running())
            return true;
        if (_fd >= 0 || _failed)
            return false; // one take per open device
        // Without a set command the default format is used.
        if (!_configured && !configure(_pcm, _format, kCaptureLatencyUs))
            return false;
        _configured = true;
        if (_target.isEmpty()) {
            // mkostemp fills in the X's in place, so the real name is read back from the pattern
            // afterwards.
            QByteArray pattern = encode(QDir::tempPath() + QStringLiteral("/velora-rec-XXXXXX"));
            _fd = ::mkostemp(pattern.data(), O_CLOEXEC);
            _target = QFile::decodeName(pattern);
        } else {
            _fd = ::open(encode(_target).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        }
        if (_fd < 0)
            return false;
        // The header goes in first with a size of zero, to reserve its place; fixSizes fills in
        // the sizes as sound arrives.
        const auto head = wav_file::header(_format, 0);
        // The order counts: the PCM is prepared before it starts, and it starts last, when the
        // file and the wake-up are ready. A failure at any step removes the file, and the reset
        // descriptor allows another attempt.
        if (::write(_fd, head.data(), head.size()) != ssize_t(head.size()) || snd_pcm_prepare(_pcm) < 0 ||
            !_poll.init(_pcm, _thread.wake()) || snd_pcm_start(_pcm) < 0) {
            ::close(_fd);
            _fd = -1;
            ::unlink(encode(_target).constData());
            return false;
        }
        _thread.start([this] { run(); });
        return true;
    }

    void run()
    {
        const int align = _format.blockAlign();
        const snd_pcm_uframes_t chunk = snd_pcm_uframes_t(_format.rate); // one second
        std::vector<char> buffer(chunk * snd_pcm_uframes_t(align));
        const std::uint64_t syncEvery = std::uint64_t(_format.byteRate()) * 5;
        std::uint64_t synced = 0;
        bool stopping = false;
        while (!stopping && !_failed) {
            unsigned short events = 0;
            // A wake-up does not leave the loop at once: the pass below still empties the device,
            // and only then does the outer condition end the take.
            stopping = _poll.wait(_pcm, 1000, events);
            // Take everything captured so far, also on the way out.
            for (;;) {
                // Ask for no more than is there: a short read would wait for a whole period.
                snd_pcm_sframes_t n = snd_pcm_avail_update(_pcm);
                // Never more than the buffer holds; what remains is fetched in the next turn of
                // this loop.
                if (n > 0)
                    n = snd_pcm_readi(_pcm, buffer.data(), std::min(snd_pcm_uframes_t(n), chunk));
                if (n == -EAGAIN || n == 0)
                    break;
                // Errors of both the query and the read arrive here.
                if (n < 0) {
                    // An overrun or a suspend: the sound of the gap is lost.
                    if (snd_pcm_recover(_pcm, int(n), 1) < 0 || snd_pcm_start(_pcm) < 0)
                        _failed = true;
                    break;
                }
                const ssize_t bytes = ssize_t(n) * align;
                // A short write, as on a full disk, counts as a failure and ends the take.
                if (::write(_fd, buffer.data(), size_t(bytes)) != bytes) {
                    _failed = true;
                    break;
                }
                _bytes += std::uint64_t(bytes);
                // Done after every piece, so the file is a readable WAV up to this point even if
                // the program dies.
                fixSizes();
                // Now and then onto the disk itself, so that even a machine
                // that loses power keeps all but the last seconds.
                if (_bytes - synced >= syncEvery) {
                    ::fdatasync(_fd);
                    synced = _bytes;
                }
            }
        }
        snd_pcm_drop(_pcm);
    }

    // The header's two sizes for the sound written so far.
    void fixSizes()
    {
        // WAV sizes have 32 bits, and the RIFF size is 36 more than the sound's, hence the cap.
        // pwrite leaves the file position at the end, where the next sound is appended.
        const auto head = wav_file::header(_format, std::uint32_t(std::min<std::uint64_t>(_bytes, 0xFFFFFFFFu - 36)));
        (void)!::pwrite(_fd, head.data() + wav_file::riffSizeAt, 4, wav_file::riffSizeAt);
        (void)!::pwrite(_fd, head.data() + wav_file::dataSizeAt, 4, wav_file::dataSizeAt);
    }

    void halt() { _thread.halt(); }

    bool save(const QString &path)
    {
        // Ends the recording first, so that the last captured sound is in the file before it is
        // moved.
        halt();
        if (_fd < 0)
            return false;
        // The sound reaches the disk before the file takes its final name, so a crash cannot leave
        // that name on incomplete data.
        if (::fsync(_fd) != 0)
            return false;
        if (path != _target) {
            std::error_code error;
            const std::filesystem::path from(encode(_target).toStdString());
            const std::filesystem::path to(encode(path).toStdString());
            std::filesystem::rename(from, to, error);
            if (error) {
                // Another file system: copy, then drop the original.
                if (!std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error))
                    return false;
                std::filesystem::remove(from, error);
            }
            _target = path;
        }
        // From now on close keeps the file.
        _saved = true;
        return true;
    }

    snd_pcm_t *_pcm;
    QString _target;
    wav_file::Format _format;
    bool _configured = false;
    bool _saved = false;
    int _fd = -1;
    PollSet _poll;
    SoundThread _thread;
    // The thread counts while status reads from the caller's thread.
    std::atomic<std::uint64_t> _bytes{0};
    // Never reset: after a failure the device takes no further recording.
    std::atomic<bool> _failed{false};
};

// Plays a WAV file on the playback device from a position.
class Player : public AlsaMci::Device {
public:
    // Takes over the PCM and the descriptor; the destructor closes both.
    Player(snd_pcm_t *pcm, int fd, wav_file::Layout layout) : _pcm(pcm), _fd(fd), _layout(layout)
    {
        // An incomplete frame at the end is dropped: 10 bytes in blocks of 4 are 2 frames.
        _frames = layout.soundBytes() / layout.format.blockAlign();
    }
    ~Player() override
    {
        halt();
        ::close(_fd);
        snd_pcm_close(_pcm);
    }

    std::optional<QString> command(const QString &verb, const QStringList &w) override
    {
        if (verb == u"set") {
            // Works on a copy, since the file fixes the format; only the time format passes for a
            // player.
            wav_file::Format unused = _layout.format;
            return readSet(w, unused, false) ? std::optional<QString>(QString()) : std::nullopt;
        }
        if (verb == u"play") {
            // Without "from", playback goes on where it was. This is read before play halts a
            // running thread.
            std::int64_t from = position();
            if (w.size() == 4 && w[2].toLower() == u"from") {
                bool ok = false;
                const qint64 ms = w[3].toLongLong(&ok);
                if (!ok || ms < 0)
                    return std::nullopt;
                // Milliseconds to frames: 1500 at 44100 per second is frame 66150.
                from = ms * _layout.format.rate / 1000;
            } else if (w.size() != 2) {
                return std::nullopt;
            }
            // A start past the end is cut to the end, where the thread finishes at once.
            return play(std::min(from, _frames)) ? std::optional<QString>(QString()) : std::nullopt;
        }
        if (verb == u"pause" || verb == u"stop") {
            if (_mode == Mode::playing) {
                // halt itself leaves a playing device paused, so the mode the verb asks for is set
                // after it.
                halt();
                _mode = verb == u"pause" ? Mode::paused : Mode::stopped;
            }
            return QString();
        }
        if (verb == u"close") {
            halt();
            return QString();
        }
        if (verb == u"status" && w.size() == 3) {
            const QString item = w[2].toLower();
            if (item == u"mode") {
                switch (_mode.load()) {
                case Mode::playing: return QStringLiteral("playing");
                case Mode::paused: return QStringLiteral("paused");
                case Mode::stopped: return QStringLiteral("stopped");
                }
            }
            if (item == u"position")
                return QString::number(position() * 1000 / _layout.format.rate);
            if (item == u"length")
                return QString::number(_frames * 1000 / _layout.format.rate);
        }
        return std::nullopt;
    }

private:
    enum class Mode { stopped, playing, paused };

    // Frames of the file heard so far: the last reading of the device moved on
    // by the time since, never past what was handed to it.
    std::int64_t position() const
    {
        std::lock_guard lock(_mutex);
        // With the device at rest the last reading stands; only a running one moves on with the
        // clock.
        if (_mode != Mode::playing || !_running)
            return _heard;
        // Example: 10 ms after a reading at 44100 frames per second this adds 441 frames.
        const std::int64_t since = (monotonicNs() - _heardAtNs) * _layout.format.rate / 1000000000;
        return std::min(_heard + std::max<std::int64_t>(since, 0), _handed);
    }

    // The values change together under the lock, so position never combines an old reading with a
    // new time.
    void note(std::int64_t heard, std::int64_t handed, bool running)
    {
        std::lock_guard lock(_mutex);
        _heard = heard;
        _handed = handed;
        _running = running;
        _heardAtNs = monotonicNs();
    }

    bool play(std::int64_t from)
    {
        // A play during playback thus starts over at the new place.
        halt();
        if (!_configured) {
            // The device is set up once and kept for later plays; its descriptors are fetched
            // after the set-up.
            if (!configure(_pcm, _layout.format, kPlaybackLatencyUs) || !_poll.init(_pcm, _thread.wake()))
                return false;
            _configured = true;
        }
        // Needed each time, since the previous run ended with a drop, which leaves the PCM unable
        // to take sound.
        if (snd_pcm_prepare(_pcm) < 0)
            return false;
        note(from, from, false);
        // Set before the thread starts: a short run could otherwise end and store stopped, only to
        // be overwritten with playing.
        _mode = Mode::playing;
        _thread.start([this, from] { run(from); });
        return true;
    }

    void run(std::int64_t start)
    {
        const int align = _layout.format.blockAlign();
        const snd_pcm_uframes_t chunk = snd_pcm_uframes_t(_layout.format.rate / 10);
        std::vector<char> buffer(chunk * snd_pcm_uframes_t(align));
        std::int64_t next = start; // the next frame of the file to hand over
        auto heard = [&] {
            snd_pcm_sframes_t delay = 0;
            if (snd_pcm_delay(_pcm, &delay) < 0)
                delay = 0;
            // Handed over minus still queued: with next at 9600 and a delay of 4800 (start 0),
            // frame 4800 is being heard. The clamp keeps odd delays from pointing before the start
            // or past the sound handed over.
            return std::clamp<std::int64_t>(next - delay, start, next);
        };
        bool failed = false;
        for (;;) {
            // Hand over as much of the file as the device has room for.
            while (next < _frames) {
                const snd_pcm_sframes_t room = snd_pcm_avail_update(_pcm);
                if (room < 0) {
                    // After an underrun recovery prepares the PCM again, and the loop repeats with
                    // the same next frame.
                    if (snd_pcm_recover(_pcm, int(room), 1) < 0) {
                        failed = true;
                        break;
                    }
                    continue;
                }
                // The smallest of the device's room, the buffer and the rest of the file.
                const snd_pcm_uframes_t want =
                    snd_pcm_uframes_t(std::min<std::int64_t>({std::int64_t(room), std::int64_t(chunk), _frames - next}));
                if (want == 0)
                    break;
                const ssize_t bytes = ssize_t(want) * align;
                // Read by absolute offset, so a retry or a partial write needs no seeking back.
                // Fewer bytes than the header promised count as a failure.
                if (::pread(_fd, buffer.data(), size_t(bytes), _layout.dataOffset + next * align) != bytes) {
                    failed = true;
                    break;
                }
                const snd_pcm_sframes_t n = snd_pcm_writei(_pcm, buffer.data(), want);
                if (n == -EAGAIN)
                    break;
                if (n < 0) {
                    if (snd_pcm_recover(_pcm, int(n), 1) < 0) {
                        failed = true;
                        break;
                    }
                    continue;
                }
                // The device may take less than offered; the remainder is read again from here.
                next += n;
            }
            // A file shorter than the device's start threshold starts here.
            if (next >= _frames && snd_pcm_state(_pcm) == SND_PCM_STATE_PREPARED)
                snd_pcm_start(_pcm);
            const bool running = snd_pcm_state(_pcm) == SND_PCM_STATE_RUNNING;
            const std::int64_t at = heard();
            note(at, next, running);
            // The end needs every frame handed over and either heard or no longer playing: a
            // device that ran dry reports no running state and would otherwise be waited for
            // forever.
            if (failed || (next >= _frames && (at >= next || !running)))
                break;
            bool woken;
            if (next < _frames) {
                unsigned short events = 0;
                woken = _poll.wait(_pcm, 500, events);
            } else {
                // Everything is handed over: let the device play it out.
                const std::int64_t leftMs = (next - at) * 1000 / _layout.format.rate;
                // Naps of at most 50 ms keep the reading fresh: with 300 ms left it sleeps 50,
                // then measures again.
                woken = _poll.sleep(int(std::clamp<std::int64_t>(leftMs, 1, 50)));
            }
            if (woken) {
                // Measured before the drop, which throws the queued sound away. A later play
                // without "from" resumes here, so nothing unheard is skipped.
                note(heard(), next, false);
                snd_pcm_drop(_pcm);
                return;
            }
        }
        // The end of the file, or a device that failed: playback stops where it got to.
        snd_pcm_drop(_pcm);
        // A file played through reports its full length; after a failure the last reading stands.
        if (next >= _frames && !failed)
            note(_frames, _frames, false);
        _mode = Mode::stopped;
    }

    void halt()
    {
        _thread.halt();
        // Checked after the join, when the thread can no longer change it. A run that reached its
        // end has already stored stopped, and that stays.
        if (_mode == Mode::playing)
            _mode = Mode::paused;
    }

    snd_pcm_t *_pcm;
    int _fd;
    wav_file::Layout _layout;
    std::int64_t _frames = 0;
    bool _configured = false;
    PollSet _poll;
    SoundThread _thread;
    std::atomic<Mode> _mode{Mode::stopped};
    mutable std::mutex _mutex;
    std::int64_t _heard = 0;  // frames heard at _heardAtNs
    std::int64_t _handed = 0; // frames handed to the device
    std::int64_t _heardAtNs = 0;
    bool _running = false; // the device was playing at _heardAtNs
};

// ALSA's own complaints (a missing card, say) stay out of the program's
// output; the commands' replies say what failed.
void quietAlsa(const char *, int, const char *, int, const char *, ...) {}

} // namespace

AlsaMci::AlsaMci(QByteArray device) : _device(std::move(device))
{
    // The handler is global to the ALSA library, so it is set once per process, however many
    // objects are made. A non-empty variable leaves the messages on.
    static const bool quiet = [] {
        if (qEnvironmentVariableIsEmpty("VELORA_ALSA_VERBOSE"))
            snd_lib_error_set_handler(quietAlsa);
        return true;
    }();
    (void)quiet;
}

AlsaMci::~AlsaMci() = default;

// Applies to the next successful "open new" only, which takes the path and clears it; without one
// the take goes to a temporary file.
void AlsaMci::recordInto(const QString &path) { _recordInto = path; }

std::optional<QString> AlsaMci::send(const QString &command)
{
    const QStringList w = words(command);
    if (w.size() < 2)
        return std::nullopt;
    // Verbs and aliases ignore case; the path in the second word is used as written.
    const QString verb = w[0].toLower();
    if (verb == u"open") {
        // open new|<path> type waveaudio alias A
        if (w.size() != 6 || w[2].toLower() != u"type" || w[3].toLower() != u"waveaudio" ||
            w[4].toLower() != u"alias" || _aliases.count(w[5].toLower()))
            return std::nullopt;
        std::unique_ptr<Device> device;
        if (w[1].toLower() == u"new") {
            snd_pcm_t *pcm = openPcm(_device, SND_PCM_STREAM_CAPTURE);
            if (!pcm)
                return std::nullopt;
            device = std::make_unique<Recorder>(pcm, std::exchange(_recordInto, QString()));
        } else {
            const int fd = ::open(encode(w[1]).constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return std::nullopt;
            // The file is examined before the playback device is opened, so an unreadable one
            // never occupies it.
            const std::optional<wav_file::Layout> layout = readLayout(fd);
            snd_pcm_t *pcm = layout ? openPcm(_device, SND_PCM_STREAM_PLAYBACK) : nullptr;
            if (!pcm) {
                ::close(fd);
                return std::nullopt;
            }
            // From here on the Player closes the file and the PCM.
            device = std::make_unique<Player>(pcm, fd, *layout);
        }
        _aliases[w[5].toLower()] = std::move(device);
        return QString();
    }
    const auto it = _aliases.find(w[1].toLower());
    if (it == _aliases.end())
        return std::nullopt;
    // The reply is taken before the erase, which destroys the device and with it closes the PCM. A
    // close frees the alias whatever the reply.
    std::optional<QString> reply = it->second->command(verb, w);
    if (verb == u"close")
        _aliases.erase(it);
    return reply;
}

std::unique_ptr<Mci> Mci::system() { return std::make_unique<AlsaMci>(); }
