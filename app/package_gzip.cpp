#include "package_gzip.h"

#include "core/fast_deflate.h"

#include <QFuture>
#include <QIODevice>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <zlib.h>

#include <algorithm>
#include <exception>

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

Writer::Writer() : _pool(std::make_unique<QThreadPool>())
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
                                                  last] {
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
    });
    _blocks.push_back(std::move(block));
}

QByteArray Writer::finish()
{
    submit(true);
    QByteArray out;
    // Header: magic, deflate, no flags, no time, no extra flags, Unix.
    static const char header[10] = {'\x1f', '\x8b', 8, 0, 0, 0, 0, 0, 0, 3};
    qsizetype size = 10 + 8;
    for (const auto &b : _blocks) {
        b->done.waitForFinished();
        if (b->failed)
            throw Error(QStringLiteral("No se pudo comprimir"));
        size += b->deflated.size();
    }
    out.reserve(size);
    out.append(header, 10);
    uLong crc = crc32(0, nullptr, 0);
    for (const auto &b : _blocks) {
        out.append(b->deflated);
        crc = crc32_combine(crc, b->crc, z_off_t(b->length));
    }
    putLe32(out, std::uint32_t(crc));
    putLe32(out, std::uint32_t(_total & 0xFFFFFFFFu));
    _blocks.clear();
    return out;
}

// ---- reading ----------------------------------------------------------------

struct Reader::Stream {
    z_stream z{};
    bool open = false;
    ~Stream()
    {
        if (open)
            inflateEnd(&z);
    }
};

Reader::Reader(QIODevice &input, qint64 compressedLength, qint64 outputLimit)
    : _z(std::make_unique<Stream>()), _input(input), _left(compressedLength), _limit(outputLimit)
{
    if (inflateInit2(&_z->z, 15 + 16) != Z_OK)
        throw Error(QStringLiteral("No se pudo descomprimir"));
    _z->open = true;
    _out.resize(65536);
}

Reader::~Reader() = default;

std::string_view Reader::next()
{
    z_stream &z = _z->z;
    while (!_ended) {
        if (z.avail_in == 0 && _left > 0) {
            const qint64 want = std::min(_left, sliceSize);
            _in.resize(qsizetype(want));
            const qint64 got = _input.read(_in.data(), want);
            if (got != want)
                throw Error(QStringLiteral("Datos comprimidos incompletos"));
            _left -= got;
            z.next_in = reinterpret_cast<Bytef *>(_in.data());
            z.avail_in = uInt(got);
        }
        z.next_out = reinterpret_cast<Bytef *>(_out.data());
        z.avail_out = uInt(_out.size());
        const int r = inflate(&z, Z_NO_FLUSH);
        const size_t produced = _out.size() - z.avail_out;
        const bool inputDone = z.avail_in == 0 && _left == 0;
        if (r == Z_STREAM_END) {
            // Another member may follow.
            if (inputDone)
                _ended = true;
            else if (inflateReset(&z) != Z_OK)
                throw Error(QStringLiteral("Datos comprimidos dañados"));
        } else if (r == Z_BUF_ERROR || (r == Z_OK && produced == 0 && inputDone)) {
            if (inputDone)
                throw Error(QStringLiteral("Datos comprimidos incompletos"));
        } else if (r != Z_OK) {
            throw Error(QStringLiteral("Datos comprimidos dañados"));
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
