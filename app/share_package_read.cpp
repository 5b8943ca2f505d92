#include "share_package.h"

#include "core/json_read.h"
#include "core/worker.h"
#include "package_gzip.h"
#include "share_package_internal.h"
#include "share_package_reading.h"
#include "study/spaced_review.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <boost/json/memory_resource.hpp>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define VELORA_SCAN_BLOCKS 1
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

using json::Array;
using json::Object;
using json::Value;
using json_read::find;

namespace share_package {

using namespace reading;

namespace {

const QByteArray kPngSignature("\x89PNG\r\n\x1a\n", 8);

bool isAssetKey(QStringView key)
{
    if (key.size() < 2 || key.size() > 6 || key[0] != QLatin1Char('a'))
        return false;
    for (qsizetype i = 1; i < key.size(); ++i)
        if (key[i] < QLatin1Char('0') || key[i] > QLatin1Char('9'))
            return false;
    return true;
}

// ---- the container ------------------------------------------------------------

struct Container {
    Images images;
    QStringList files; // in extraction order
    qint64 manifestOffset = -1;
    qint64 manifestLength = 0;
};

QByteArray readExactly(QFile &f, qint64 n)
{
    QByteArray bytes(qsizetype(n), Qt::Uninitialized);
    if (n > 0 && f.read(bytes.data(), n) != n)
        damaged();
    return bytes;
}

quint64 bigEndian(const QByteArray &bytes)
{
    quint64 v = 0;
    for (char c : bytes)
        v = (v << 8) | quint8(c);
    return v;
}

// Walks the entries: remembers where the manifest is and extracts every
// picture into the workspace as soon as its bytes are read.
Container scan(QFile &f, qint64 size, const QString &workspace)
{
    Container c;
    while (f.pos() < size) {
        const quint64 nameLength = bigEndian(readExactly(f, 2));
        if (nameLength == 0 || nameLength > quint64(maxNameBytes))
            damaged();
        const QString name = QString::fromUtf8(readExactly(f, qint64(nameLength)));
        const qint64 dataLength = qint64(bigEndian(readExactly(f, 4)));
        const qint64 start = f.pos();
        if (start + dataLength > size)
            damaged();
        const bool asset = name.startsWith(QLatin1String("asset/"));
        const QStringView key = asset ? QStringView(name).mid(6) : QStringView();
        if (name == QLatin1String("package.json.gz") && c.manifestOffset < 0) {
            c.manifestOffset = start;
            c.manifestLength = dataLength;
        } else if (asset && isAssetKey(key)) {
            if (c.images.contains(key.toString()) || c.images.size() >= maxImages || dataLength > maxImageBytes)
                damaged();
            const QByteArray bytes = readExactly(f, dataLength);
            if (bytes.size() < 8 || !bytes.startsWith(kPngSignature))
                damaged();
            const QString path = workspace + QLatin1Char('/') + key.toString() + QStringLiteral(".png");
            QFile out(path);
            if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size()
                || !out.flush())
                throw IoError(QStringLiteral("No se pudo escribir %1: %2").arg(path, out.errorString()));
            out.close();
            c.images.insert(key.toString(), path);
            c.files.append(path);
            continue;
        }
        if (!f.seek(start + dataLength))
            damaged();
    }
    if (c.manifestOffset < 0)
        damaged();
    return c;
}

// ---- the manifest, streamed ---------------------------------------------------
// The text of list elements parsed at once.
constexpr size_t listBatchBytes = size_t(1) << 20;

// The decompressed manifest, byte by byte, with captures of the bytes of one
// value at a time (none longer than maxValueBytes) and a check of a value's
// syntax that keeps nothing of it.
class Cursor {
public:
    explicit Cursor(package_gzip::Reader &reader) : _reader(reader) {}

    int peek()
    {
        if (_pos == _view.size() && !refill())
            return -1;
        return quint8(_view[_pos]);
    }
    int get()
    {
        const int c = peek();
        if (c >= 0)
            ++_pos;
        return c;
    }
    void skipSpace()
    {
        for (int c = peek(); c == ' ' || c == '\n' || c == '\r' || c == '\t'; c = peek())
            ++_pos;
    }
    void expect(char c)
    {
        if (get() != quint8(c))
            damaged();
    }

    // The bytes of the value that starts here (not checked: the JSON reader
    // checks them when it reads them).
    std::string value()
    {
        std::string out;
        valueInto(out);
        return out;
    }
    // The same, appended to out (which, with it, holds at most maxValueBytes
    // more than before).
    // With inner, the spans of its lists and maps three levels down.
    void valueInto(std::string &out, InnerSpans *inner = nullptr)
    {
        _shape = {};
        _captureLimit = out.size() + size_t(maxValueBytes);
        _capture = &out;
        _captureBase = out.size();
        _captureStart = _pos;
        _inner = inner;
        if (inner)
            *inner = {};
        const int c = peek();
        if (c == '"') {
            ++_pos;
            skipStringBody();
        } else if (c == '{' || c == '[') {
            skipContainer();
        } else {
            skipScalar();
        }
        if (_inPlace) {
            // What was inflated past the value's end is read next.
            _rest.assign(out, _pos);
            out.resize(_pos);
            _view = _rest;
            _pos = 0;
            _inPlace = false;
        } else {
            out.append(_view.data() + _captureStart, _pos - _captureStart);
        }
        _capture = nullptr;
        _inner = nullptr;
        if (out.size() > _captureLimit)
            damaged();
    }

    // Steps over the value that starts here, checking it as the JSON reader
    // would (grammar, UTF-8, nesting at most maxDepth levels) but for keys
    // named twice in one map, which would take memory to find.
    void check(int maxDepth)
    {
        std::string closers; // of the open maps and lists, innermost last
        for (;;) {
            skipSpace();
            const int c = get();
            bool open = false;
            switch (c) {
            case '{':
            case '[':
                if (int(closers.size()) >= maxDepth)
                    damaged();
                skipSpace();
                if (peek() == (c == '{' ? '}' : ']')) {
                    ++_pos;
                    break;
                }
                closers.push_back(c == '{' ? '}' : ']');
                if (c == '{')
                    checkKey();
                open = true;
                break;
            case '"':
                checkStringBody();
                break;
            case 't':
                expectWord("rue");
                break;
            case 'f':
                expectWord("alse");
                break;
            case 'n':
                expectWord("ull");
                break;
            default:
                checkNumber(c);
            }
            if (open)
                continue;
            // A whole value: what follows it closes its containers or starts the next value.
            for (;;) {
                if (closers.empty())
                    return;
                skipSpace();
                const int d = get();
                if (d == ',') {
                    if (closers.back() == '}')
                        checkKey();
                    break;
                }
                if (d != quint8(closers.back()))
                    damaged();
                closers.pop_back();
            }
        }
    }

private:
    bool refill()
    {
        if (_capture) {
            if (!_inPlace)
                _capture->append(_view.data() + _captureStart, _view.size() - _captureStart);
            _captureStart = 0;
            if (_capture->size() > _captureLimit)
                damaged();
            if (_reader.inflatesInPlace()) {
                // The value goes on in the capture itself, inflated straight
                // into it rather than copied there: the capture is the view.
                _inPlace = true;
                _pos = _capture->size();
                const bool more = _reader.appendTo(*_capture) > 0;
                _view = *_capture;
                return more;
            }
        }
        _view = _reader.next();
        _pos = 0;
        return !_view.empty();
    }
    void need()
    {
        if (_pos == _view.size() && !refill())
            damaged();
    }

    void expectWord(const char *rest)
    {
        for (; *rest; ++rest)
            expect(*rest);
    }

    // A map's key and its colon, from the opening quote on.
    void checkKey()
    {
        skipSpace();
        expect('"');
        checkStringBody();
        skipSpace();
        expect(':');
    }

    // The rest of a string, after its opening quote: escapes, no control
    // characters, strict UTF-8.
    void checkStringBody()
    {
        for (;;) {
            need();
            const char *p = _view.data() + _pos;
            const char *e = _view.data() + _view.size();
            while (p < e && *p != '"' && *p != '\\' && quint8(*p) >= 0x20 && quint8(*p) < 0x80)
                ++p;
            _pos = size_t(p - _view.data());
            if (p == e)
                continue;
            const int c = get();
            if (c == '"')
                return;
            if (c == '\\') {
                const int escaped = get();
                if (escaped == 'u') {
                    for (int i = 0; i < 4; ++i)
                        if (!std::isxdigit(get()))
                            damaged();
                } else if (!escaped || !std::strchr("\"\\/bfnrt", escaped)) {
                    damaged();
                }
                continue;
            }
            if (c < 0x20)
                damaged();
            checkUtf8Tail(c);
        }
    }

    // The continuation bytes of a UTF-8 sequence whose lead byte is c.
    void checkUtf8Tail(int c)
    {
        int extra = 0;
        int lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            lo = c == 0xE0 ? 0xA0 : 0x80;
            hi = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            lo = c == 0xF0 ? 0x90 : 0x80;
            hi = c == 0xF4 ? 0x8F : 0xBF;
        } else {
            damaged();
        }
        for (int i = 0; i < extra; ++i) {
            const int d = get();
            if (d < (i == 0 ? lo : 0x80) || d > (i == 0 ? hi : 0xBF))
                damaged();
        }
    }

    void digits()
    {
        if (!std::isdigit(peek()))
            damaged();
        while (std::isdigit(peek()))
            ++_pos;
    }

    // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?, from its first byte c on.
    void checkNumber(int c)
    {
        if (c == '-')
            c = get();
        if (c < '0' || c > '9')
            damaged();
        if (c != '0')
            while (std::isdigit(peek()))
                ++_pos;
        if (peek() == '.') {
            ++_pos;
            digits();
        }
        if (peek() == 'e' || peek() == 'E') {
            ++_pos;
            if (peek() == '+' || peek() == '-')
                ++_pos;
            digits();
        }
    }

    void skipStringBody()
    {
        for (;;) {
            need();
            const char *p = _view.data() + _pos;
            const char *e = _view.data() + _view.size();
            while (p < e && *p != '"' && *p != '\\')
                ++p;
            _pos = size_t(p - _view.data());
            if (p == e)
                continue;
            ++_pos;
            if (*p == '"')
                return;
            need(); // the escaped character
            ++_pos;
        }
    }

    void skipContainer()
    {
        static const auto kStructure = [] {
            std::array<bool, 256> marks{};
            for (unsigned char c : {'"', '{', '}', '[', ']', ',', ':'})
                marks[c] = true;
            return marks;
        }();
        // The counts live in locals while the scan runs; the lists and maps
        // open keep their counts of values in _open, innermost last.
        if (_open.empty())
            _open.resize(size_t(json::kMaxDepth));
        size_t commas = 0, colons = 0, opens = 0, largest = 0;
        size_t top = 0;
        int depth = 0;
        int deepest = 0;
        // A list or map opened or closed just before _pos; true when the value ends.
        auto open = [&] {
            ++opens;
            ++depth;
            if (top < _open.size())
                _open[top++] = 1;
            deepest = std::max(deepest, depth);
            if (depth == innerDepth && _inner)
                openInner();
        };
        auto close = [&] {
            if (top && size_t(depth) <= top) {
                largest = std::max(largest, _open[top - 1]);
                --top;
            }
            if (depth == innerDepth && _inner && !_inner->spans.empty())
                _inner->spans.back().second = captured();
            if (--depth > 0)
                return false;
            _shape = Shape{commas, colons, opens, largest};
            if (_inner)
                _inner->deepest = deepest;
            return true;
        };
        auto separators = [&](size_t n, size_t c) {
            commas += n;
            if (top)
                _open[top - 1] += n;
            colons += c;
        };
        for (;;) {
            need();
            const char *const base = _view.data();
            const char *p = base + _pos;
            const char *const e = base + _view.size();
#ifdef VELORA_SCAN_BLOCKS
            // Whole blocks of 64 bytes: commas and colons are counted by their
            // bits, brackets and quotes taken one by one in order.
            bool quote = false;
            while (e - p >= 64 && !quote) {
                const Marks m = marks(p);
                std::uint64_t pending = ~std::uint64_t(0); // bits not yet counted
                for (std::uint64_t special = m.quotes | m.brackets; special; special &= special - 1) {
                    const int k = std::countr_zero(special);
                    const std::uint64_t before = pending & ((std::uint64_t(1) << k) - 1);
                    separators(bitCount(m.commas & before), bitCount(m.colons & before));
                    pending &= ~before & ~(std::uint64_t(1) << k);
                    _pos = size_t(p - base) + size_t(k) + 1;
                    const char c = p[k];
                    if (c == '"') {
                        quote = true; // the string may run into the next piece
                        break;
                    }
                    if (c == '{' || c == '[')
                        open();
                    else if (close())
                        return;
                }
                if (quote)
                    break;
                separators(bitCount(m.commas & pending), bitCount(m.colons & pending));
                p += 64;
                _pos = size_t(p - base);
            }
            if (quote) {
                skipStringBody();
                continue;
            }
#endif
            while (p < e && !kStructure[static_cast<unsigned char>(*p)])
                ++p;
            _pos = size_t(p - base);
            if (p == e)
                continue;
            ++_pos;
            switch (*p) {
            case '"':
                skipStringBody();
                break;
            case ',':
                separators(1, 0);
                break;
            case ':':
                separators(0, 1);
                break;
            case '{':
            case '[':
                open();
                break;
            default:
                if (close())
                    return;
            }
        }
    }

#ifdef VELORA_SCAN_BLOCKS
    // The bits set in x, a few as a rule: one step each (the processor's
    // own count is not in the instructions every x86-64 machine has, and
    // without it the count is a library call).
    static size_t bitCount(std::uint64_t x)
    {
        size_t n = 0;
        for (; x; x &= x - 1)
            ++n;
        return n;
    }

    // The quotes, brackets, commas and colons among 64 bytes, a bit each.
    struct Marks {
        std::uint64_t quotes = 0, brackets = 0, commas = 0, colons = 0;
    };
    static Marks marks(const char *p)
    {
        Marks m;
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i comma = _mm_set1_epi8(',');
        const __m128i colon = _mm_set1_epi8(':');
        // '[' and '{', ']' and '}' differ only in the bit 0x20.
        const __m128i lower = _mm_set1_epi8(0x20);
        const __m128i opening = _mm_set1_epi8('{');
        const __m128i closing = _mm_set1_epi8('}');
        for (int i = 0; i < 4; ++i) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * i));
            const __m128i folded = _mm_or_si128(v, lower);
            const auto bits = [&](__m128i eq) {
                return std::uint64_t(std::uint32_t(_mm_movemask_epi8(eq)) & 0xFFFFu) << (16 * i);
            };
            m.quotes |= bits(_mm_cmpeq_epi8(v, quote));
            m.commas |= bits(_mm_cmpeq_epi8(v, comma));
            m.colons |= bits(_mm_cmpeq_epi8(v, colon));
            m.brackets |= bits(_mm_or_si128(_mm_cmpeq_epi8(folded, opening), _mm_cmpeq_epi8(folded, closing)));
        }
        return m;
    }
#endif

    // Bytes of the value being captured up to the current one.
    size_t captured() const
    {
        return _inPlace ? _pos - _captureBase : _capture->size() - _captureBase + _pos - _captureStart;
    }

    // A list or map opened (just passed) at innerDepth.
    void openInner()
    {
        if (_inner->spans.size() == InnerSpans::most) {
            // Too many to be worth their memory: the reader walks them.
            _inner->spans = {};
            _inner = nullptr;
            return;
        }
        _inner->spans.emplace_back(captured() - 1, 0);
    }

    void skipScalar()
    {
        for (int c = peek(); c >= 0; c = peek()) {
            if (c == ',' || c == '}' || c == ']' || c == ' ' || c == '\n' || c == '\r' || c == '\t')
                return;
            ++_pos;
        }
    }

    package_gzip::Reader &_reader;
    std::string_view _view;
    size_t _pos = 0;
    std::string *_capture = nullptr;
    // The capture is the view, the reader inflating into it (_pos counts
    // from the capture's start then).
    bool _inPlace = false;
    std::string _rest; // bytes inflated into a capture past its value
    size_t _captureBase = 0; // the capture's size before this value
    size_t _captureStart = 0;
    size_t _captureLimit = 0;
    static constexpr int innerDepth = 3;
    InnerSpans *_inner = nullptr;

public:
    // The most memory a JSON tree of the value last captured can take while
    // it is made: its text, a slot for every value, a map entry (with its
    // key's own block) for every member, a block for every list or map, and
    // the parser's stack of values, which holds the largest list or map
    // twice over before it is made.
    size_t treeBound(size_t textBytes) const
    {
        return textBytes + 16 * (_shape.commas + _shape.opens + 1) + 64 * _shape.colons + 64 * _shape.opens
            + 48 * _shape.largest;
    }

private:
    struct Shape {
        size_t commas = 0, colons = 0, opens = 0;
        size_t largest = 0; // values of the largest list or map
    } _shape;
    std::vector<size_t> _open;
};

// A captured value, its memory taken from the budget; maxDepth counts the
// levels it may nest on its own (one less for an element of a top-level list).
Value parseValue(const std::string &text, const boost::json::storage_ptr &budget, int maxDepth = json::kMaxIntakeDepth)
{
    try {
        return json::parse(std::string_view(text), budget, maxDepth);
    } catch (const core::Error &) {
        damaged();
    }
}

} // namespace

namespace reading {

Value resolveImage(const Value *value, const Images &images)
{
    if (value && value->is_string()) {
        const QString text = json::qstr(value->get_string());
        if (text.startsWith(QLatin1String("asset:"))) {
            const QString path = images.value(text.mid(6));
            if (!path.isEmpty())
                return json::val(path);
        }
    }
    return nullptr;
}

} // namespace reading

namespace {

// The top-level keys that the reading uses; any other is only checked.
bool isKnownKey(std::string_view key)
{
    static const std::string_view known[] = {"format",        "version",        "kind",
                                             "from",          "createdAt",      "studySets",
                                             "folders",       "studyGroups",    "studyAttempts",
                                             "examPlans",     "studyPages",     "reviewCards",
                                             "reviewDays",    "outdatedStudyPages", "askHistory",
                                             "practiceDrafts", "studyLinks"};
    return std::find(std::begin(known), std::end(known), key) != std::end(known);
}

// A known top-level value. A list or a map is read one element or member at a
// time, so that no capture holds more than one of them; every tree is made
// from the budget.
Value readMember(Cursor &in, const boost::json::storage_ptr &budget)
{
    const int first = in.peek();
    if (first == '[') {
        in.get();
        Array list(budget);
        in.skipSpace();
        if (in.peek() == ']') {
            in.get();
            return list;
        }
        // Elements are parsed a batch at a time, as the text of a list of
        // them, which nests them as deep as the whole list would.
        std::string batch;
        auto flush = [&] {
            batch += ']';
            Value parsed = parseValue(batch, budget);
            for (Value &element : parsed.as_array())
                list.push_back(std::move(element));
            batch.clear();
        };
        for (;;) {
            in.skipSpace();
            batch += batch.empty() ? '[' : ',';
            in.valueInto(batch);
            if (batch.size() >= listBatchBytes)
                flush();
            in.skipSpace();
            const int c = in.get();
            if (c == ']') {
                if (!batch.empty())
                    flush();
                return list;
            }
            if (c != ',')
                damaged();
        }
    }
    if (first == '{') {
        in.get();
        Object map(budget);
        in.skipSpace();
        if (in.peek() == '}') {
            in.get();
            return map;
        }
        for (;;) {
            in.skipSpace();
            if (in.peek() != '"')
                damaged();
            const Value key = parseValue(in.value(), budget);
            in.skipSpace();
            in.expect(':');
            in.skipSpace();
            Value value = parseValue(in.value(), budget, json::kMaxIntakeDepth - 1);
            if (!map.emplace(key.as_string(), std::move(value)).second)
                damaged(); // a key named twice
            in.skipSpace();
            const int c = in.get();
            if (c == '}')
                return map;
            if (c != ',')
                damaged();
        }
    }
    return parseValue(in.value(), budget);
}

Manifest decode(QFile &f, const Container &c)
{
    if (!f.seek(c.manifestOffset))
        damaged();
    Manifest m;
    try {
        package_gzip::Reader gz(f, c.manifestLength, maxManifestBytes);
        Cursor in(gz);
        const Counted counted{size_t(maxManifestMemory)};
        const boost::json::storage_ptr &budget = counted.storage;
        BookReader books(c.images, counted);

        in.skipSpace();
        in.expect('{');
        in.skipSpace();
        if (in.peek() == '}') {
            in.get();
        } else {
            for (;;) {
                in.skipSpace();
                if (in.peek() != '"')
                    damaged();
                const Value keyValue = parseValue(in.value(), budget);
                const std::string key(keyValue.as_string());
                in.skipSpace();
                in.expect(':');
                in.skipSpace();
                // A later key of the same name takes the place of an earlier one.
                if (key == "notebooks") {
                    size_t lastBook = 0;
                    const size_t firstBook = size_t(c.manifestLength) * 4;
                    m.members.erase(key);
                    books.clear();
                    m.notebooksStreamed = in.peek() == '[';
                    if (m.notebooksStreamed) {
                        in.get();
                        in.skipSpace();
                        if (in.peek() == ']') {
                            in.get();
                        } else {
                            for (;;) {
                                in.skipSpace();
                                if (books.failed()) {
                                    books.checked(in.peek() == '{');
                                    in.check(json::kMaxIntakeDepth);
                                } else {
                                    // Room for a notebook as long as the last one, so
                                    // that its text is seldom copied as it grows; the
                                    // first may be most of the manifest, which is a few
                                    // times its compressed size (room not written to
                                    // costs no memory).
                                    std::string text = books.spareText(std::min(
                                        lastBook ? lastBook + lastBook / 8 : firstBook, size_t(maxValueBytes)));
                                    InnerSpans inner;
                                    in.valueInto(text, &inner);
                                    lastBook = text.size();
                                    const size_t treeBytes = in.treeBound(text.size());
                                    books.add(std::move(text), treeBytes, std::move(inner));
                                }
                                in.skipSpace();
                                const int c = in.get();
                                if (c == ']')
                                    break;
                                if (c != ',')
                                    damaged();
                            }
                        }
                    } else {
                        m.members.emplace(key, parseValue(in.value(), budget));
                    }
                } else if (isKnownKey(key)) {
                    m.members.erase(key); // its memory back before the next one is read
                    m.members.emplace(key, readMember(in, budget));
                } else {
                    in.check(json::kMaxIntakeDepth);
                }
                in.skipSpace();
                const int c = in.get();
                if (c == '}')
                    break;
                if (c != ',')
                    damaged();
            }
        }
        in.skipSpace();
        if (in.peek() >= 0)
            damaged();
        m.books = books.finish();
        if (m.members.count("notebooks"))
            m.notebooksStreamed = false;
    } catch (const Damaged &) {
        throw;
    } catch (...) {
        // Inflation errors, the size limit, memory: all make the file damaged.
        damaged();
    }
    return m;
}

// ---- the manifest's content -------------------------------------------------

bool isAbsent(const Value *v) { return v == nullptr || v->is_null(); }

// A list of maps: missing or null is empty; anything else damages the file.
Array objectList(const Manifest &m, const char *key)
{
    auto it = m.members.find(key);
    const Value *v = it == m.members.end() ? nullptr : &it->second;
    if (isAbsent(v))
        return Array();
    if (!v->is_array())
        damaged();
    for (const Value &e : v->get_array())
        if (!e.is_object())
            damaged();
    return v->get_array();
}

const Value *member(const Manifest &m, const char *key)
{
    auto it = m.members.find(key);
    return it == m.members.end() ? nullptr : &it->second;
}

bool isDateText(const Value *v)
{
    if (isAbsent(v))
        return false;
    if (!v->is_string())
        damaged();
    return core::DateTime::parse(json::qstr(v->get_string())).has_value();
}

bool isText(const Value *v) { return v && v->is_string(); }
bool isInteger(const Value *v) { return v && (v->is_int64() || v->is_uint64()); }

bool validAttempt(const Object &a)
{
    const Value *mode = find(a, "mode");
    if (!isText(find(a, "id")) || !mode || !mode->is_string()
        || (mode->get_string() != "exam" && mode->get_string() != "review"))
        return false;
    // A date that is neither text nor missing damages the file.
    if (!isDateText(find(a, "startedAt")) || !isDateText(find(a, "finishedAt")))
        return false;
    if (!isInteger(find(a, "seconds")) || !isInteger(find(a, "total")) || !isInteger(find(a, "correct")))
        return false;
    const Value *answers = find(a, "answers");
    if (!answers || !answers->is_object())
        return false;
    for (const auto &kv : answers->get_object())
        if (!kv.value().is_string())
            return false;
    const Value *questions = find(a, "questions");
    if (!questions || !questions->is_array())
        return false;
    for (const Value &q : questions->get_array()) {
        const Object *question = q.if_object();
        if (!question || !isText(find(*question, "question")) || !isText(find(*question, "correctOptionId")))
            return false;
        const Value *options = find(*question, "options");
        if (!options || !options->is_array())
            return false;
        for (const Value &o : options->get_array()) {
            const Object *option = o.if_object();
            if (!option || !isText(find(*option, "id")) || !isText(find(*option, "text")))
                return false;
        }
    }
    return true;
}

template <class T, class Read>
T readModel(Read read)
{
    try {
        return read();
    } catch (const FormatError &) {
        throw;
    } catch (...) {
        damaged();
    }
}

// A page slot with the pictures of its source, and of its variants' sources,
// resolved to the extracted files (or null).
void resolveSlot(Object &slot, const Images &images)
{
    if (Value *source = slot.if_contains("source"); source && source->is_object())
        source->get_object()["pdfImage"] = resolveImage(find(source->get_object(), "pdfImage"), images);
    if (Value *variants = slot.if_contains("variants"); variants && variants->is_object())
        for (auto &kv : variants->get_object())
            if (Object *variant = kv.value().if_object())
                resolveSlot(*variant, images);
}

// The page slots of a map of them: those whose source is a map; the others are left out.
void readSlots(const Value *map, const Images &images, Object &out, std::vector<LeftOut> &leftOut)
{
    if (isAbsent(map))
        return;
    if (!map->is_object())
        damaged();
    for (const auto &kv : map->get_object()) {
        const Object *entry = kv.value().if_object();
        const Value *source = entry ? find(*entry, "source") : nullptr;
        if (!source || !source->is_object()) {
            leaveOut(leftOut, RecordKind::studyPage, LeftOutReason::unreadable);
            continue;
        }
        Object copy = *entry;
        resolveSlot(copy, images);
        out[kv.key()] = std::move(copy);
    }
}

// A map of records whose values pass `valid`; the others are left out.
void readMap(const Value *map, bool (Value::*valid)() const noexcept, RecordKind kind, Object &out,
             std::vector<LeftOut> &leftOut)
{
    if (isAbsent(map))
        return;
    if (!map->is_object())
        damaged();
    for (const auto &kv : map->get_object()) {
        if ((kv.value().*valid)())
            out[kv.key()] = kv.value();
        else
            leaveOut(leftOut, kind, LeftOutReason::unreadable);
    }
}

VeloraPackage parse(Manifest &m, const Container &c)
{
    const Value *format = member(m, "format");
    if (!format || !format->is_string() || format->get_string() != "velora-package")
        throw FormatError(notVeloraText());
    const Value *versionValue = member(m, "version");
    if (!isInteger(versionValue))
        damaged();
    if (versionValue->is_uint64() || versionValue->get_int64() > version)
        throw FormatError(newerVersionText());
    if (versionValue->get_int64() < version)
        damaged();
    const Value *kindValue = member(m, "kind");
    const auto kind = kindValue && kindValue->is_string() ? kindFromName(json::qstr(kindValue->get_string()))
                                                          : std::nullopt;
    if (!kind)
        damaged();

    // Every list of maps is checked before anything is read from it.
    if (!m.notebooksStreamed) {
        // Not a list (a list is always read as it streams in): null or damaged.
        const Array none = objectList(m, "notebooks");
        Q_UNUSED(none);
    }
    if (m.books.notObject)
        damaged();
    Array sets = objectList(m, "studySets");
    const Array folders = objectList(m, "folders");
    const Array groups = objectList(m, "studyGroups");
    const Array attempts = objectList(m, "studyAttempts");
    const Array plans = objectList(m, "examPlans");

    VeloraPackage p;
    p.kind = *kind;
    p.images = c.files;
    if (const auto &failure = m.books.firstFailure) {
        if (failure->state == BookOutcome::modelError)
            throw FormatError(failure->message);
        damaged();
    }
    p.notebooks = std::move(m.books.notebooks);
    for (const NotebookPtr &nb : p.notebooks)
        if (nb->pages.empty())
            damaged();

    for (Value &s : sets) {
        Object &set = s.as_object();
        Array resolved;
        if (const Value *sources = find(set, "sources")) {
            if (!sources->is_array())
                damaged();
            for (const Value &source : sources->get_array()) {
                if (!source.is_object())
                    damaged();
                Object copy = source.get_object();
                copy["pdfImage"] = resolveImage(find(copy, "pdfImage"), c.images);
                resolved.push_back(std::move(copy));
            }
        }
        set["sources"] = std::move(resolved);
        p.studySets.push_back(std::move(s));
    }

    readSlots(member(m, "studyPages"), c.images, p.studyPages, p.leftOut);
    p.from = _cleanName(member(m, "from"));
    const Value *createdAt = member(m, "createdAt");
    if (!isAbsent(createdAt) && !createdAt->is_string())
        damaged();
    const auto when = isAbsent(createdAt) ? std::nullopt : core::DateTime::parse(json::qstr(createdAt->get_string()));
    p.createdAt = when ? *when : core::DateTime::now();

    if (p.kind != PackageKind::material)
        readMap(member(m, "studyLinks"), &Value::is_object, RecordKind::studyLinks, p.studyLinks, p.leftOut);
    if (p.kind == PackageKind::backup) {
        for (const Value &f : folders)
            p.folders.push_back(readModel<NotebookFolder>([&] { return NotebookFolder::fromJson(f.get_object()); }));
        for (const Value &g : groups)
            p.studyGroups.push_back(readModel<StudyGroup>([&] { return StudyGroup::fromJson(g.get_object()); }));
        for (const Value &a : attempts) {
            if (validAttempt(a.get_object()))
                p.studyAttempts.push_back(a);
            else
                leaveOut(p.leftOut, RecordKind::attempt, LeftOutReason::unreadable);
        }
        const Value *cards = member(m, "reviewCards");
        if (!isAbsent(cards)) {
            if (!cards->is_object())
                damaged();
            for (const auto &kv : cards->get_object()) {
                if (CardState::tryParse(kv.value()))
                    p.reviewCards[kv.key()] = kv.value();
                else
                    leaveOut(p.leftOut, RecordKind::reviewCard, LeftOutReason::unreadable);
            }
        }
        for (const Value &e : plans) {
            try {
                p.examPlans.push_back(ExamPlan::fromJson(e.get_object()));
            } catch (const core::Error &) {
                leaveOut(p.leftOut, RecordKind::examPlan, LeftOutReason::unreadable);
            }
        }
        const Value *days = member(m, "reviewDays");
        if (!isAbsent(days)) {
            if (!days->is_array())
                damaged();
            static const QRegularExpression day(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}$"));
            for (const Value &d : days->get_array()) {
                if (d.is_string() && day.match(json::qstr(d.get_string())).hasMatch())
                    p.reviewDays.append(json::qstr(d.get_string()));
                else
                    leaveOut(p.leftOut, RecordKind::reviewDay, LeftOutReason::unreadable);
            }
        }
        readSlots(member(m, "outdatedStudyPages"), c.images, p.outdatedStudyPages, p.leftOut);
        readMap(member(m, "askHistory"), &Value::is_array, RecordKind::askHistory, p.askHistory, p.leftOut);
        readMap(member(m, "practiceDrafts"), &Value::is_object, RecordKind::practiceDraft, p.practiceDrafts,
                p.leftOut);
    }

    if ((p.kind == PackageKind::notebook && p.notebooks.size() != 1)
        || (p.kind == PackageKind::material && p.studySets.size() != 1))
        damaged();
    return p;
}

VeloraPackage readNow(const QString &file, const QString &workspace)
{
    const QFileInfo info(file);
    if (info.exists() && info.size() > maxFileBytes)
        throw FormatError(tooLargeText());
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        throw IoError(QStringLiteral("No se pudo abrir %1: %2").arg(file, f.errorString()));
    const qint64 size = f.size();
    if (size > maxFileBytes)
        throw FormatError(tooLargeText());
    if (f.read(8) != QByteArray(magic, 8))
        throw FormatError(notVeloraText());
    if (!QDir().mkpath(workspace))
        throw IoError(QStringLiteral("No se pudo crear %1").arg(workspace));
    try {
        const Container container = scan(f, size, workspace);
        Manifest manifest = decode(f, container);
        return parse(manifest, container);
    } catch (const Damaged &) {
        throw FormatError(damagedText());
    }
}

} // namespace

QCoro::Task<VeloraPackage> readPackage(QString file, QString workspace)
{
    QCoro::Task<VeloraPackage> task = core::onWorker([file, workspace] { return readNow(file, workspace); });
    co_return co_await std::move(task);
}

} // namespace share_package
