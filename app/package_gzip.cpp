#include "package_gzip.h"

#include "core/fast_deflate.h"

#include <QFuture>
#include <QIODevice>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace package_gzip {

namespace {

constexpr size_t kWindow = 32768;

void putLe32(QByteArray &out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

} // namespace

// ---- writing ----------------------------------------------------------------

struct Writer::Block {
    QFuture<void> done;
    QByteArray deflated;
    quint32 crc = 0;
    size_t length = 0;
    bool failed = false;
};

struct Writer::Spares {
    std::mutex mutex;
    std::vector<std::string> texts;
};

Writer::Writer() : _pool(std::make_unique<QThreadPool>()), _spares(std::make_shared<Spares>())
{
    _pool->setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 1, 8));
    _current.reserve(blockSize);
}

Writer::~Writer()
{
    // Blocks still running hold only their own data.
    _pool->waitForDone();
}

void Writer::append(std::string_view text)
{
    _total += text.size();
    while (!text.empty()) {
        const size_t room = blockSize - _current.size();
        const size_t n = std::min(room, text.size());
        _current.append(text.data(), n);
        text.remove_prefix(n);
        if (_current.size() == blockSize)
            submit(false);
    }
}

void Writer::submit(bool last)
{
    // At most two blocks per thread wait or run at once, so the text is not
    // held twice while it is being made.
    const size_t limit = size_t(_pool->maxThreadCount()) * 2;
    size_t pending = 0;
    for (const auto &b : _blocks)
        pending += b->done.isFinished() ? 0 : 1;
    for (auto it = _blocks.begin(); pending >= limit && it != _blocks.end(); ++it) {
        if (!(*it)->done.isFinished()) {
            (*it)->done.waitForFinished();
            --pending;
        }
    }

    auto block = std::make_shared<Block>();
    std::string input;
    input.swap(_current);
    {
        // A block's text goes round again once it is deflated: fresh memory
        // is slow to come by.
        const std::lock_guard lock(_spares->mutex);
        if (!_spares->texts.empty()) {
            _current = std::move(_spares->texts.back());
            _spares->texts.pop_back();
        }
    }
    _current.clear();
    _current.reserve(blockSize);
    std::string dictionary = _window;
    if (input.size() >= kWindow) {
        _window.assign(input, input.size() - kWindow, kWindow);
    } else {
        _window += input;
        if (_window.size() > kWindow)
            _window.erase(0, _window.size() - kWindow);
    }
    block->done = QtConcurrent::run(_pool.get(), [block, input = std::move(input), dictionary = std::move(dictionary),
                                                  last, spares = _spares]() mutable {
        block->length = input.size();
        block->crc = fast_deflate::crc32(0, input);
        try {
            fast_deflate::Deflater deflater(fast_deflate::Wrapper::raw);
            deflater.setDictionary(dictionary);
            block->deflated.reserve(qsizetype(input.size() / 2 + 4096));
            deflater.deflate(input, last ? fast_deflate::Flush::finish : fast_deflate::Flush::sync, block->deflated);
        } catch (const std::exception &) {
            block->failed = true;
        }
        const std::lock_guard lock(spares->mutex);
        spares->texts.push_back(std::move(input));
    });
    _blocks.push_back(std::move(block));
}

std::vector<QByteArray> Writer::finish()
{
    submit(true);
    std::vector<QByteArray> out;
    out.reserve(_blocks.size() + 2);
    // Header: magic, deflate, no flags, no time, no extra flags, Unix.
    static const char header[10] = {'\x1f', '\x8b', 8, 0, 0, 0, 0, 0, 0, 3};
    out.emplace_back(header, 10);
    uLong crc = crc32(0, nullptr, 0);
    for (const auto &b : _blocks) {
        b->done.waitForFinished();
        if (b->failed)
            throw Error(QStringLiteral("No se pudo comprimir"));
        crc = crc32_combine(crc, b->crc, z_off_t(b->length));
        out.push_back(std::move(b->deflated));
    }
    QByteArray trailer;
    putLe32(trailer, std::uint32_t(crc));
    putLe32(trailer, std::uint32_t(_total & 0xFFFFFFFFu));
    out.push_back(std::move(trailer));
    _blocks.clear();
    return out;
}

// ---- reading ----------------------------------------------------------------

// Inflated by ISA-L, which checks each member's header and trailer (CRC and
// length) as zlib does, in a fraction of the time.
struct Reader::Stream {
    inflate_state z;
};

// The pieces inflated ahead, and the empty ones to fill. A piece keeps its
// full size from one fill to the next, with the length filled beside it: made
// longer again, a string would write zeros over what inflation then
// overwrites, on the thread the reading waits for.
struct Reader::Ahead {
    // Enough for the inflating thread to go on while the reader is held up
    // for a few time slices (by the threads that read what it passed on).
    static constexpr size_t pieces = 16;
    struct Piece {
        std::string bytes;
        size_t length = 0;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Piece> ready; // an empty piece marks the end
    std::vector<std::string> empty;
    std::exception_ptr error; // after the ready pieces
    bool stop = false;
    std::thread thread;
};

Reader::Reader(QIODevice &input, qint64 compressedLength, qint64 outputLimit, Inflate inflate)
    : _z(std::make_unique<Stream>()), _input(input), _left(compressedLength), _limit(outputLimit)
{
    isal_inflate_init(&_z->z);
    _z->z.crc_flag = ISAL_GZIP;
    if (inflate == Inflate::inPlace || (inflate == Inflate::aheadWhenCores && QThread::idealThreadCount() < 2))
        return;
    _ahead = std::make_unique<Ahead>();
    _ahead->empty.resize(Ahead::pieces);
    _ahead->thread = std::thread([this] { inflateAhead(); });
}

Reader::~Reader()
{
    if (!_ahead)
        return;
    {
        const std::lock_guard lock(_ahead->mutex);
        _ahead->stop = true;
    }
    _ahead->changed.notify_all();
    _ahead->thread.join();
}

void Reader::inflateAhead()
{
    Ahead &a = *_ahead;
    try {
        for (;;) {
            Ahead::Piece piece;
            {
                std::unique_lock lock(a.mutex);
                a.changed.wait(lock, [&] { return a.stop || !a.empty.empty(); });
                if (a.stop)
                    return;
                piece.bytes = std::move(a.empty.back());
                a.empty.pop_back();
            }
            piece.bytes.resize(pieceSize); // once
            piece.length = inflateInto(piece.bytes.data(), piece.bytes.size());
            const bool end = piece.length == 0;
            {
                const std::lock_guard lock(a.mutex);
                a.ready.push_back(std::move(piece));
            }
            a.changed.notify_all();
            if (end)
                return;
        }
    } catch (...) {
        {
            const std::lock_guard lock(a.mutex);
            a.error = std::current_exception();
        }
        a.changed.notify_all();
    }
}

std::string_view Reader::next()
{
    if (!_ahead) {
        _piece.resize(pieceSize); // once
        const size_t length = inflateInto(_piece.data(), _piece.size());
        _produced += qint64(length);
        return std::string_view(_piece.data(), length);
    }
    Ahead &a = *_ahead;
    std::unique_lock lock(a.mutex);
    if (_holding) {
        _holding = false;
        a.empty.push_back(std::move(_piece));
        a.changed.notify_all();
    }
    a.changed.wait(lock, [&] { return !a.ready.empty() || a.error; });
    if (a.ready.empty())
        std::rethrow_exception(a.error);
    if (a.ready.front().length == 0)
        return {}; // the end, which stays the end
    Ahead::Piece piece = std::move(a.ready.front());
    a.ready.pop_front();
    _piece = std::move(piece.bytes);
    _holding = true;
    _produced += qint64(piece.length);
    return std::string_view(_piece.data(), piece.length);
}

size_t Reader::appendTo(std::string &text)
{
    if (_ahead) {
        const std::string_view piece = next();
        text.append(piece);
        return piece.size();
    }
    const size_t before = text.size();
    text.resize(before + pieceSize);
    const size_t produced = inflateInto(text.data() + before, pieceSize);
    text.resize(before + produced);
    _produced += qint64(produced);
    return produced;
}

size_t Reader::inflateInto(char *out, size_t room)
{
    inflate_state &z = _z->z;
    size_t filled = 0;
    while (!_ended && filled < room) {
        if (z.avail_in == 0 && _left > 0) {
            const qint64 want = std::min(_left, sliceSize);
            _in.resize(qsizetype(want));
            const qint64 got = _input.read(_in.data(), want);
            if (got != want)
                throw Error(QStringLiteral("Datos comprimidos incompletos"));
            _left -= got;
            z.next_in = reinterpret_cast<uint8_t *>(_in.data());
            z.avail_in = uint32_t(got);
        }
        // A member's flags (its fourth byte) may not set the reserved bits,
        // which ISA-L leaves unchecked.
        if (_memberRead < 4 && z.avail_in > 3 - _memberRead) {
            if (z.next_in[3 - _memberRead] & 0xE0)
                throw Error(QStringLiteral("Datos comprimidos dañados"));
        }
        const uint32_t inBefore = z.avail_in;
        z.next_out = reinterpret_cast<uint8_t *>(out + filled);
        z.avail_out = uint32_t(room - filled);
        if (isal_inflate(&z) != ISAL_DECOMP_OK)
            throw Error(QStringLiteral("Datos comprimidos dañados"));
        _memberRead += inBefore - z.avail_in;
        const size_t produced = room - filled - z.avail_out;
        const bool inputDone = z.avail_in == 0 && _left == 0;
        if (z.block_state == ISAL_BLOCK_FINISH) {
            // Another member may follow.
            if (inputDone) {
                _ended = true;
            } else {
                uint8_t *const rest = z.next_in;
                const uint32_t restLength = z.avail_in;
                isal_inflate_reset(&z);
                z.crc_flag = ISAL_GZIP;
                _memberRead = 0;
                z.next_in = rest;
                z.avail_in = restLength;
            }
        } else if (produced == 0 && inputDone) {
            throw Error(QStringLiteral("Datos comprimidos incompletos"));
        }
        _inflated += qint64(produced);
        if (_inflated > _limit)
            throw Error(QStringLiteral("Datos descomprimidos demasiado grandes"));
        filled += produced;
    }
    return filled;
}

} // namespace package_gzip
