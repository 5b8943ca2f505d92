// An ALSA device for machines without a sound card: a PCM of type
// "velora_clock" that moves its samples at the real rate of the stream, paced
// by the monotonic clock, and drops what it plays and captures silence. Tests
// put ALSA's "file" plugin over it to capture from a prepared file and play
// into a file. Loaded by ALSA from a configuration such as
//
//   pcm_type.velora_clock { lib "/path/libasound_module_pcm_velora_clock.so" }
//   pcm.clock { type velora_clock }
//
// The device never loses data: when the application falls behind, the clock
// waits for it (playback does not run past what was written, capture does not
// run more than a buffer ahead of what was read).
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>

#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {

struct ClockPcm {
    snd_pcm_ioplug_t io{};
    int timer = -1;
    timespec started{};
    unsigned long long moved = 0;       // frames the device has moved since start
    unsigned long long transferred = 0; // frames the application wrote or read
    unsigned long long movedAtStart = 0;
    bool running = false;
};

ClockPcm *self(snd_pcm_ioplug_t *io) { return static_cast<ClockPcm *>(io->private_data); }

unsigned long long elapsedFrames(const ClockPcm &pcm)
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long double seconds = (now.tv_sec - pcm.started.tv_sec) + (now.tv_nsec - pcm.started.tv_nsec) / 1e9L;
    return seconds <= 0 ? 0 : static_cast<unsigned long long>(seconds * pcm.io.rate);
}

// Moves the device on to where the clock says it is, within what the
// application allows; never more than a buffer less one frame per call, so
// that the position within the buffer stays unambiguous.
void advance(ClockPcm &pcm)
{
    if (!pcm.running)
        return;
    unsigned long long target = pcm.movedAtStart + elapsedFrames(pcm);
    if (pcm.io.stream == SND_PCM_STREAM_PLAYBACK)
        target = std::min(target, pcm.transferred);
    else
        target = std::min(target, pcm.transferred + pcm.io.buffer_size - 1);
    target = std::min(target, pcm.moved + pcm.io.buffer_size - 1);
    if (target > pcm.moved)
        pcm.moved = target;
}

int armTimer(ClockPcm &pcm, bool on)
{
    itimerspec spec{};
    if (on) {
        const long long ns = 1000000000LL * (long long)pcm.io.period_size / pcm.io.rate;
        spec.it_interval.tv_sec = ns / 1000000000LL;
        spec.it_interval.tv_nsec = ns % 1000000000LL;
        spec.it_value = spec.it_interval;
    }
    return timerfd_settime(pcm.timer, 0, &spec, nullptr) < 0 ? -errno : 0;
}

int clockStart(snd_pcm_ioplug_t *io)
{
    ClockPcm &pcm = *self(io);
    clock_gettime(CLOCK_MONOTONIC, &pcm.started);
    pcm.movedAtStart = pcm.moved;
    pcm.running = true;
    return armTimer(pcm, true);
}

int clockStop(snd_pcm_ioplug_t *io)
{
    ClockPcm &pcm = *self(io);
    advance(pcm);
    pcm.running = false;
    return armTimer(pcm, false);
}

snd_pcm_sframes_t clockPointer(snd_pcm_ioplug_t *io)
{
    ClockPcm &pcm = *self(io);
    advance(pcm);
    return static_cast<snd_pcm_sframes_t>(pcm.moved % io->buffer_size);
}

snd_pcm_sframes_t clockTransfer(snd_pcm_ioplug_t *io, const snd_pcm_channel_area_t *areas, snd_pcm_uframes_t offset,
                                snd_pcm_uframes_t size)
{
    ClockPcm &pcm = *self(io);
    if (io->stream == SND_PCM_STREAM_CAPTURE)
        snd_pcm_areas_silence(areas, offset, io->channels, size, io->format);
    pcm.transferred += size;
    return static_cast<snd_pcm_sframes_t>(size);
}

int clockPrepare(snd_pcm_ioplug_t *io)
{
    ClockPcm &pcm = *self(io);
    pcm.moved = 0;
    pcm.transferred = 0;
    pcm.running = false;
    return armTimer(pcm, false);
}

int clockDelay(snd_pcm_ioplug_t *io, snd_pcm_sframes_t *delay)
{
    ClockPcm &pcm = *self(io);
    advance(pcm);
    if (io->stream == SND_PCM_STREAM_PLAYBACK)
        *delay = static_cast<snd_pcm_sframes_t>(pcm.transferred - pcm.moved);
    else
        *delay = static_cast<snd_pcm_sframes_t>(pcm.moved - pcm.transferred);
    return 0;
}

int clockPollRevents(snd_pcm_ioplug_t *io, struct pollfd *pfd, unsigned int nfds, unsigned short *revents)
{
    ClockPcm &pcm = *self(io);
    if (nfds == 1 && (pfd[0].revents & POLLIN)) {
        unsigned long long ticks = 0;
        (void)!read(pcm.timer, &ticks, sizeof ticks);
    }
    advance(pcm);
    const unsigned long long ready = io->stream == SND_PCM_STREAM_PLAYBACK
                                         ? io->buffer_size - (pcm.transferred - pcm.moved)
                                         : pcm.moved - pcm.transferred;
    *revents = ready >= io->period_size || !pcm.running
                   ? (io->stream == SND_PCM_STREAM_PLAYBACK ? POLLOUT : POLLIN)
                   : 0;
    return 0;
}

int clockClose(snd_pcm_ioplug_t *io)
{
    ClockPcm *pcm = self(io);
    if (pcm->timer >= 0)
        close(pcm->timer);
    delete pcm;
    return 0;
}

const snd_pcm_ioplug_callback_t callbacks = [] {
    snd_pcm_ioplug_callback_t c{};
    c.start = clockStart;
    c.stop = clockStop;
    c.pointer = clockPointer;
    c.transfer = clockTransfer;
    c.close = clockClose;
    c.prepare = clockPrepare;
    c.poll_revents = clockPollRevents;
    c.delay = clockDelay;
    return c;
}();

int constrain(snd_pcm_ioplug_t *io)
{
    static const unsigned int access[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
    static const unsigned int formats[] = {SND_PCM_FORMAT_S16_LE};
    int err;
    if ((err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_ACCESS, 1, access)) < 0 ||
        (err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_FORMAT, 1, formats)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 2)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_RATE, 8000, 48000)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64, 64 * 1024)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64)) < 0)
        return err;
    return 0;
}

} // namespace

extern "C" SND_PCM_PLUGIN_DEFINE_FUNC(velora_clock)
{
    (void)root;
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf)
    {
        snd_config_t *n = snd_config_iterator_entry(i);
        const char *id;
        if (snd_config_get_id(n, &id) < 0)
            continue;
        if (std::strcmp(id, "comment") == 0 || std::strcmp(id, "type") == 0 || std::strcmp(id, "hint") == 0)
            continue;
        SNDERR("Unknown field %s", id);
        return -EINVAL;
    }
    auto *pcm = new ClockPcm;
    pcm->timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (pcm->timer < 0) {
        const int err = -errno;
        delete pcm;
        return err;
    }
    pcm->io.version = SND_PCM_IOPLUG_VERSION;
    pcm->io.name = "velora clock";
    pcm->io.callback = &callbacks;
    pcm->io.private_data = pcm;
    pcm->io.poll_fd = pcm->timer;
    pcm->io.poll_events = POLLIN;
    pcm->io.mmap_rw = 0;
    int err = snd_pcm_ioplug_create(&pcm->io, name, stream, mode);
    if (err < 0) {
        close(pcm->timer);
        delete pcm;
        return err;
    }
    if ((err = constrain(&pcm->io)) < 0) {
        snd_pcm_ioplug_delete(&pcm->io);
        return err;
    }
    *pcmp = pcm->io.pcm;
    return 0;
}

SND_PCM_PLUGIN_SYMBOL(velora_clock);
