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
#include <exception>
#include <mutex>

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

Reader::Reader(QIODevice &input, qint64 compressedLength, qint64 outputLimit)
    : _z(std::make_unique<Stream>()), _input(input), _left(compressedLength), _limit(outputLimit)
{
    isal_inflate_init(&_z->z);
    _z->z.crc_flag = ISAL_GZIP;
    _out.resize(65536);
}

Reader::~Reader() = default;

std::string_view Reader::next()
{
    inflate_state &z = _z->z;
    while (!_ended) {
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
        z.next_out = reinterpret_cast<uint8_t *>(_out.data());
        z.avail_out = uint32_t(_out.size());
        if (isal_inflate(&z) != ISAL_DECOMP_OK)
            throw Error(QStringLiteral("Datos comprimidos dañados"));
        const size_t produced = _out.size() - z.avail_out;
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
                z.next_in = rest;
                z.avail_in = restLength;
            }
        } else if (produced == 0 && inputDone) {
            throw Error(QStringLiteral("Datos comprimidos incompletos"));
        }
        _produced += qint64(produced);
        if (_produced > _limit)
            throw Error(QStringLiteral("Datos descomprimidos demasiado grandes"));
        if (produced > 0)
            return std::string_view(_out.data(), produced);
    }
    return {};
}

} // namespace package_gzip
