/*
 * Opens an Office file as a zip archive and hands out its parts as bytes, as parsed XML or as
 * relationship maps. decode() works from bytes in memory and open() from a file on disk; both
 * check size and signature, then list the entries that later lookups by part name depend on.
 * Inflation done through a package adds up in one total, while parsed documents and relationship
 * maps stay cached until release(). OfficeXml handles are light views into those cached documents,
 * so the package must outlive them. A part taken from a file on disk can be read again later
 * without the package, against a total of its own.
 */
#include "import/office_package.h"

#include <QFile>
#include <QScopeGuard>
#include <QStringList>

#include <zip.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>

namespace office {

// Does not return: the callers carry on below it as if the condition they tested were ruled out.
void fail(const char *message) { throw OfficeFormatException(QString::fromUtf8(message)); }

// The file a package was read from, and what reading its parts again has
// inflated so far (bounded as one package's inflation is).
struct PartOrigin {
    QString path;
    // Shared by the parts taken from one opened package; atomic, so reads on several threads add
    // to the same total.
    std::atomic<qint64> inflated{0};
};

// Turns a relationship target into a part name. From "ppt/slides", the target "../media/a.png"
// drops "slides" and gives "ppt/media/a.png"; a target starting with a slash ignores the base
// folder, so "/word/a.xml" gives "word/a.xml".
QString resolvePart(const QString &baseFolder, const QString &target)
{
    QStringList segments;
    if (!target.startsWith(QLatin1Char('/')))
        segments = baseFolder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &segment : target.split(QLatin1Char('/'))) {
        if (segment.isEmpty() || segment == QLatin1String("."))
            continue;
        if (segment == QLatin1String("..")) {
            // At the top there is nothing left to remove, so extra ".." segments are dropped and
            // the result stays inside the package.
            if (!segments.isEmpty())
                segments.removeLast();
            continue;
        }
        segments.append(segment);
    }
    return segments.join(QLatin1Char('/'));
}

// "word/document.xml" gives "word"; a name without a slash lies at the top and gives an empty
// folder.
QString folderOf(const QString &partName)
{
    const qsizetype slash = partName.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : partName.left(slash);
}

// Drops the namespace prefix: "w:p" gives "p". A name that starts with a colon is kept whole. The
// view points into the given string and is good only as long as that string is.
std::string_view localName(const char *qualifiedName)
{
    if (!qualifiedName)
        return {};
    const char *colon = std::strchr(qualifiedName, ':');
    if (colon && colon != qualifiedName)
        return std::string_view(colon + 1);
    return std::string_view(qualifiedName);
}

} // namespace office

// ---- OfficeXml --------------------------------------------------------------

namespace {

// The type test comes first so that text, comments and the document node never match, whatever
// name is asked for.
bool named(pugi::xml_node node, std::string_view local)
{
    return node.type() == pugi::node_element && office::localName(node.name()) == local;
}

// Strips ASCII white space only and returns a view into the same text; a no-break space, for
// example, stays.
std::string_view trimmedView(std::string_view text)
{
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace

// xml() hands out the document node, one level above the root element. This steps down to that
// element, and leaves a handle that is not a document as it is.
OfficeXml OfficeXml::root() const
{
    if (_node.type() != pugi::node_document)
        return *this;
    for (pugi::xml_node c = _node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element)
            return OfficeXml(c);
    return {};
}

// Looks at direct children only and takes the first match. No match gives an empty handle, which
// can itself be asked for children, so lookups can be chained without a test after each one.
OfficeXml OfficeXml::child(std::string_view local) const
{
    for (pugi::xml_node c = _node.first_child(); c; c = c.next_sibling())
        if (named(c, local))
            return OfficeXml(c);
    return {};
}

std::vector<OfficeXml> OfficeXml::childrenNamed(std::string_view local) const
{
    std::vector<OfficeXml> out;
    for (pugi::xml_node c = _node.first_child(); c; c = c.next_sibling())
        if (named(c, local))
            out.emplace_back(c);
    return out;
}

std::vector<OfficeXml> OfficeXml::children() const
{
    std::vector<OfficeXml> out;
    for (pugi::xml_node c = _node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element)
            out.emplace_back(c);
    return out;
}

// Walks the subtree without recursion: documents may nest very deeply.
template <class Visit>
static void walkBelow(pugi::xml_node top, Visit visit)
{
    // Visits in document order, a parent before its children, and does not visit the top node
    // itself. The visitor returns false to end the walk.
    pugi::xml_node node = top.first_child();
    while (node) {
        if (!visit(node))
            return;
        if (node.first_child()) {
            node = node.first_child();
            continue;
        }
        // At a leaf, climbs until some ancestor has a next sibling. In a(b(c), d) the walk goes
        // from c up to b and on to d. Stopping at top keeps it from running into the siblings of
        // the subtree.
        while (node && node != top && !node.next_sibling())
            node = node.parent();
        if (!node || node == top)
            return;
        node = node.next_sibling();
    }
}

// The walk goes on below a match, so elements nested inside another of the same name are listed
// too.
std::vector<OfficeXml> OfficeXml::descendantsNamed(std::string_view local) const
{
    std::vector<OfficeXml> out;
    if (_node)
        walkBelow(_node, [&](pugi::xml_node n) {
            if (named(n, local))
                out.emplace_back(n);
            return true;
        });
    return out;
}

OfficeXml OfficeXml::firstDescendant(std::string_view local) const
{
    OfficeXml found;
    if (_node)
        walkBelow(_node, [&](pugi::xml_node n) {
            if (!named(n, local))
                return true;
            found = OfficeXml(n);
            return false;
        });
    return found;
}

// Takes the first matching child at each step and never goes back: if the first "a" has no "b", a
// second "a" is not tried. An empty list gives this element itself.
OfficeXml OfficeXml::path(std::initializer_list<std::string_view> locals) const
{
    OfficeXml at = *this;
    for (std::string_view local : locals) {
        if (!at)
            return {};
        at = at.child(local);
    }
    return at;
}

// Prefixes are ignored, so "id" matches both id and r:id, and whichever stands first wins. Null
// means the attribute is absent, while an empty value gives an empty string. The pointer belongs
// to the parsed document.
const char *OfficeXml::attrText(std::string_view local) const
{
    for (pugi::xml_attribute a = _node.first_attribute(); a; a = a.next_attribute())
        if (office::localName(a.name()) == local)
            return a.value();
    return nullptr;
}

std::optional<QString> OfficeXml::attr(std::string_view local) const
{
    if (const char *text = attrText(local))
        return QString::fromUtf8(text);
    return std::nullopt;
}

// The whole text must be a number: " +1.5 " gives 1.5, but "12pt" gives none because parsing stops
// before the "p". The parsing does not depend on the locale, so the decimal sign is always a
// point.
std::optional<double> OfficeXml::parseNumber(std::string_view text)
{
    text = trimmedView(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    // Digits or a point must follow the sign: "inf" and "nan" are not numbers here.
    const std::string_view body = !text.empty() && text.front() == '-' ? text.substr(1) : text;
    if (body.empty() || !(std::isdigit(static_cast<unsigned char>(body.front())) || body.front() == '.'))
        return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A value out of range, such as "1e999", is reported as an error and gives none rather than
    // infinity.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Decimal whole numbers only: "12.0" stops at the point and gives none, as does a value that does
// not fit in 64 bits.
std::optional<qint64> OfficeXml::parseInteger(std::string_view text)
{
    text = trimmedView(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty() || text.front() == '+')
        return std::nullopt;
    qint64 value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// A missing attribute and a malformed one both give none; the caller cannot tell them apart here.
std::optional<double> OfficeXml::number(std::string_view local) const
{
    const char *text = attrText(local);
    return text ? parseNumber(text) : std::nullopt;
}

std::optional<qint64> OfficeXml::integer(std::string_view local) const
{
    const char *text = attrText(local);
    return text ? parseInteger(text) : std::nullopt;
}

// Three outcomes: none when the attribute is absent, so the caller can apply its own default, true
// for the three spellings below, and false for everything else. The comparison is exact: "True" or
// " 1" counts as false.
std::optional<bool> OfficeXml::flag(std::string_view local) const
{
    const char *text = attrText(local);
    if (!text)
        return std::nullopt;
    return std::strcmp(text, "1") == 0 || std::strcmp(text, "true") == 0 || std::strcmp(text, "on") == 0;
}

// Joins all text below the node in document order with nothing between the pieces, so the text of
// neighbouring paragraphs runs together. A caller that needs breaks must go through the elements
// itself.
QString OfficeXml::text() const
{
    if (!_node)
        return {};
    if (_node.type() == pugi::node_pcdata || _node.type() == pugi::node_cdata)
        return QString::fromUtf8(_node.value());
    QByteArray out;
    walkBelow(_node, [&](pugi::xml_node n) {
        if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata)
            out.append(n.value());
        return true;
    });
    return QString::fromUtf8(out);
}

// ---- OfficePackage ------------------------------------------------------------

struct OfficePackage::Parsed {
    // Names and values in the document point into this buffer, so it must stay unchanged for as
    // long as the document is used.
    QByteArray text; // the buffer the document was parsed in place from
    pugi::xml_document document;
};

namespace {

zip_t *archive(void *handle) { return static_cast<zip_t *>(handle); }

// Strict UTF-8 check (no overlongs, surrogates or code points above U+10FFFF).
bool validUtf8(const QByteArray &bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const auto *end = p + bytes.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int extra = 0;
        // Bounds for the second byte, narrowed below for four lead bytes. After E0 it must be at
        // least A0, since E0 80 80 would be an overlong form; after ED at most 9F, since ED A0 80
        // would be a surrogate.
        unsigned char lo = 0x80, hi = 0xBF;
        // C0 and C1 could only begin overlong forms of ASCII, so two-byte sequences start at C2.
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            if (c == 0xE0)
                lo = 0xA0;
            else if (c == 0xED)
                hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            if (c == 0xF0)
                lo = 0x90;
            else if (c == 0xF4)
                hi = 0x8F;
        } else {
            return false;
        }
        // The sequence takes extra + 1 bytes. With a three-byte lead and two bytes left, 2 <= 2
        // refuses it before the reads below could pass the end.
        if (end - p <= extra)
            return false;
        if (p[1] < lo || p[1] > hi)
            return false;
        for (int i = 2; i <= extra; ++i)
            if (p[i] < 0x80 || p[i] > 0xBF)
                return false;
        p += extra + 1;
    }
    return true;
}

// pugixml skips text around the root element and accepts several roots; a
// part must be one element with nothing but white space, comments, processing
// instructions and a declaration around it. framed() looks at the text before
// parsing, oneRoot() at the parsed document.
bool framed(const QByteArray &text)
{
    const std::string_view all = trimmedView(std::string_view(text.constData(), size_t(text.size())));
    const std::string_view bom("\xEF\xBB\xBF");
    // The byte order mark is not white space to trimmedView(), so it is cut off by hand and the
    // rest trimmed again.
    const std::string_view body = all.substr(0, 3) == bom ? trimmedView(all.substr(3)) : all;
    // Stray text before or after the markup would put something other than "<" or ">" at one of
    // the ends.
    return !body.empty() && body.front() == '<' && body.back() == '>';
}

// A document without an element is refused as well as one with several.
bool oneRoot(const pugi::xml_document &document)
{
    int elements = 0;
    for (pugi::xml_node n = document.first_child(); n; n = n.next_sibling()) {
        switch (n.type()) {
        case pugi::node_element:
            ++elements;
            break;
        case pugi::node_pcdata:
            if (!trimmedView(n.value()).empty())
                return false;
            break;
        case pugi::node_cdata:
            return false;
        default:
            break;
        }
    }
    return elements == 1;
}

} // namespace

namespace {

// The archive in the file at `path`, read from the file as its entries are
// read; null when it cannot be opened as one. The name goes to libzip as
// UTF-8, which it takes on Windows as well.
zip_t *openArchive(const QString &path)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *source = zip_source_file_create(path.toUtf8().constData(), 0, -1, &error);
    zip_t *zip = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    zip_error_fini(&error);
    // libzip takes over the source only when the open succeeds. After a failed open it must be
    // freed here; after a successful one the archive frees it.
    if (!zip && source)
        zip_source_free(source);
    return zip;
}

} // namespace

std::unique_ptr<OfficePackage> OfficePackage::decode(QByteArray file)
{
    if (file.size() > office::maxFileBytes)
        office::fail(office::tooLargeMessage);
    if (file.size() < 4 || file.at(0) != 'P' || file.at(1) != 'K')
        office::fail(office::notOfficeMessage);

    std::unique_ptr<OfficePackage> package(new OfficePackage);
    package->_file = std::move(file);
    zip_error_t error;
    zip_error_init(&error);
    // The archive reads straight from _file without a copy of its own (the 0 leaves ownership with
    // the package), so the bytes are moved in first and must not change while the archive is open.
    zip_source_t *source =
        zip_source_buffer_create(package->_file.constData(), zip_uint64_t(package->_file.size()), 0, &error);
    zip_t *zip = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    zip_error_fini(&error);
    if (!zip) {
        if (source)
            zip_source_free(source);
        office::fail(office::unreadableMessage);
    }
    package->_archive = zip;
    package->listEntries();
    return package;
}

// Throws IoError when the file cannot be opened and OfficeFormatException when its content is
// refused. A missing file has size 0, passes the size test and ends at the IoError.
std::unique_ptr<OfficePackage> OfficePackage::open(const QString &path)
{
    QFile file(path);
    if (file.size() > office::maxFileBytes)
        office::fail(office::tooLargeMessage);
    if (!file.open(QIODevice::ReadOnly))
        throw IoError(QStringLiteral("cannot read ") + path);
    const QByteArray signature = file.read(2);
    if (file.size() < 4 || signature != "PK")
        office::fail(office::notOfficeMessage);
    // Only the signature was needed from this handle; libzip opens the file again by its path.
    file.close();

    std::unique_ptr<OfficePackage> package(new OfficePackage);
    package->_archive = openArchive(path);
    if (!package->_archive)
        office::fail(office::unreadableMessage);
    package->listEntries();
    package->_origin = std::make_shared<office::PartOrigin>();
    package->_origin->path = path;
    return package;
}

void OfficePackage::listEntries()
{
    zip_t *zip = archive(_archive);
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        // One entry without a readable name or size refuses the whole file, since the later limits
        // rest on the declared sizes.
        if (zip_stat_index(zip, zip_uint64_t(i), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME)
            || !(stat.valid & ZIP_STAT_SIZE))
            office::fail(office::unreadableMessage);
        QString name = QString::fromUtf8(stat.name);
        if (name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\')))
            continue;
        // An entry that declares too much is left out instead of failing the file; looking it up
        // then gives the same result as a part that does not exist.
        if (stat.size > zip_uint64_t(office::maxEntryBytes))
            continue;
        name.replace(QLatin1Char('\\'), QLatin1Char('/'));
        // Names are stored with forward slashes, the form resolvePart() yields. When two entries
        // have the same name, the later one replaces the earlier.
        _entries.insert(name, Entry{zip_uint64_t(i), qint64(stat.size), (stat.valid & ZIP_STAT_CRC) ? stat.crc : 0});
    }
}

OfficePackage::~OfficePackage()
{
    // Closes the archive without writing. This runs before the members are destroyed, so the bytes
    // of a decoded package still exist while libzip lets go of them.
    if (_archive)
        zip_discard(archive(_archive));
}

namespace {

// Inflates entry `index` of an open archive through `sink` a piece at a time:
// at most `size` bytes (the declared size, which the entry limit bounds: an
// entry that yields more than it declares is damaged, or a bomb), each piece
// counted in `spent` first, which may not pass maxInflatedBytes. False when
// the entry cannot be read whole (libzip checks its checksum at the end).
bool inflateEntry(zip_t *zip, quint64 index, qint64 size, const std::function<qint64(qint64)> &spend,
                  const std::function<void(const char *, qsizetype)> &sink)
{
    zip_file_t *file = zip_fopen_index(zip, index, 0);
    if (!file)
        return false;
    bool ok = true;
    qint64 total = 0;
    char chunk[64 * 1024];
    for (;;) {
        const zip_int64_t got = zip_fread(file, chunk, sizeof chunk);
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        total += got;
        // With 100000 bytes declared, pieces are accepted until the total is 100000; one byte more
        // stops the loop before that piece reaches the sink.
        if (total > size || spend(got) > office::maxInflatedBytes) {
            ok = false;
            break;
        }
        sink(chunk, qsizetype(got));
    }
    zip_fclose(file);
    // Yielding less than declared fails too. By then the sink may have received some pieces, so
    // callers must throw away what they gathered when this is false.
    return ok && total == size;
}

} // namespace

bool OfficePackage::inflate(const Entry &entry, const std::function<void(const char *, qsizetype)> &sink)
{
    if (_inflated >= office::maxInflatedBytes)
        return false;
    // Bytes count even when the entry fails halfway, and reading a part twice counts it twice.
    return inflateEntry(
        archive(_archive), entry.index, entry.size, [this](qint64 n) { return _inflated += n; }, sink);
}

// None covers a missing part, a damaged one and a spent inflation limit alike.
std::optional<QByteArray> OfficePackage::bytes(const QString &partName)
{
    const auto found = _entries.constFind(partName);
    if (found == _entries.constEnd())
        return std::nullopt;
    QByteArray out;
    // The declared size is bounded by the entry limit in listEntries(), which keeps this
    // reservation bounded too.
    out.reserve(qsizetype(found->size));
    if (!inflate(*found, [&out](const char *data, qsizetype n) { out.append(data, n); }))
        return std::nullopt;
    return out;
}

std::optional<office::PartBytes> OfficePackage::part(const QString &partName)
{
    // A package decoded from memory has no file to go back to, so its parts carry their bytes.
    if (!_origin) {
        std::optional<QByteArray> held = bytes(partName);
        if (!held)
            return std::nullopt;
        return office::PartBytes(std::move(*held));
    }
    const auto found = _entries.constFind(partName);
    // Inflates the part once into nothing: this proves that it can be read whole and counts it
    // towards the package's limit, without keeping it in memory. Only its place, size and checksum
    // are remembered.
    if (found == _entries.constEnd() || !inflate(*found, [](const char *, qsizetype) {}))
        return std::nullopt;
    return office::PartBytes(_origin, partName, found->index, found->size, found->crc);
}

// ---- parts read again ------------------------------------------------------------

namespace office {

struct PartBytes::Data {
    QByteArray held;
    std::shared_ptr<PartOrigin> origin; // null: held
    QString name;
    quint64 index = 0;
    qint64 size = 0;
    quint32 crc = 0;
};

PartBytes::PartBytes(QByteArray bytes)
{
    auto d = std::make_shared<Data>();
    d->held = std::move(bytes);
    _d = std::move(d);
}

PartBytes::PartBytes(std::shared_ptr<PartOrigin> origin, QString name, quint64 index, qint64 size, quint32 crc)
{
    auto d = std::make_shared<Data>();
    d->origin = std::move(origin);
    d->name = std::move(name);
    d->index = index;
    d->size = size;
    d->crc = crc;
    _d = std::move(d);
}

// A PartBytes without data also counts as held, and reads as empty.
bool PartBytes::held() const { return !_d || !_d->origin; }

// An empty result can mean that the shared limit of repeated reads is used up. A file that cannot
// be opened, or whose part has changed, throws instead.
QByteArray PartBytes::read() const
{
    if (!_d)
        return {};
    const Data &d = *_d;
    if (!d.origin)
        return d.held;
    PartOrigin &origin = *d.origin;
    if (origin.inflated.load() >= maxInflatedBytes)
        return {};
    zip_t *zip = openArchive(origin.path);
    if (!zip)
        fail(unreadableMessage);
    // The checks below leave by exception, so the closing is tied to the scope.
    const auto closing = qScopeGuard([zip] { zip_discard(zip); });
    // The part as it was read: the same size and checksum under its name (at
    // the same place in the archive, or found by name in one saved again).
    zip_stat_t stat;
    // Also fills stat, which the size and checksum test further down reads; the last call must
    // therefore be the one for the entry finally used.
    const auto named = [&](quint64 index) {
        zip_stat_init(&stat);
        return zip_stat_index(zip, index, 0, &stat) == 0 && (stat.valid & ZIP_STAT_NAME)
            && QString::fromUtf8(stat.name).replace(QLatin1Char('\\'), QLatin1Char('/')) == d.name;
    };
    quint64 index = d.index;
    if (!named(index)) {
        const zip_int64_t found = zip_name_locate(zip, d.name.toUtf8().constData(), 0);
        if (found < 0 || !named(quint64(found)))
            fail(unreadableMessage);
        index = quint64(found);
    }
    // A part of the same name with other content is refused, so a reader gets the bytes that
    // part() checked or none.
    if (!(stat.valid & ZIP_STAT_SIZE) || !(stat.valid & ZIP_STAT_CRC) || stat.size != zip_uint64_t(d.size)
        || stat.crc != d.crc)
        fail(unreadableMessage);
    QByteArray out;
    out.reserve(qsizetype(d.size));
    bool spent = false;
    const bool ok = inflateEntry(
        zip, index, d.size,
        [&](qint64 n) {
            // The atomic addition returns the total including this piece, so of several threads
            // reading at once each one judges by its own result.
            const qint64 now = origin.inflated += n;
            spent = now > maxInflatedBytes;
            return now;
        },
        [&out](const char *data, qsizetype n) { out.append(data, n); });
    // Tested before ok, because inflateEntry() returns false for a spent limit as well and that
    // case must not be reported as a damaged file.
    if (spent)
        return {};
    if (!ok)
        fail(unreadableMessage);
    return out;
}

} // namespace office


OfficeXml OfficePackage::xml(const QString &partName)
{
    const auto cached = _xmlCache.constFind(partName);
    // A null entry records a part that was missing or refused, so asking again neither inflates it
    // again nor uses up more of the limit.
    if (cached != _xmlCache.constEnd())
        return *cached ? OfficeXml(cached.value()->document) : OfficeXml();

    std::shared_ptr<Parsed> parsed;
    if (std::optional<QByteArray> data = bytes(partName)) {
        parsed = std::make_shared<Parsed>();
        // Malformed UTF-8 becomes U+FFFD rather than failing the part.
        parsed->text = validUtf8(*data) ? std::move(*data) : QString::fromUtf8(*data).toUtf8();
        if (framed(parsed->text)) {
            // Parsing in place writes into parsed->text. White-space-only text is kept, which the
            // default would drop: otherwise a text element holding a single space would lose it.
            const pugi::xml_parse_result result = parsed->document.load_buffer_inplace(
                parsed->text.data(), size_t(parsed->text.size()), pugi::parse_default | pugi::parse_ws_pcdata,
                pugi::encoding_utf8);
            if (!result || !oneRoot(parsed->document))
                parsed.reset();
        } else {
            parsed.reset();
        }
    }
    // The cache holds the document that the returned handle points into, so it must be stored
    // before the local pointer goes.
    _xmlCache.insert(partName, parsed);
    return parsed ? OfficeXml(parsed->document) : OfficeXml();
}

namespace {

// The pointers lead into the parsed document; each is null when its attribute is absent.
struct Relationship {
    const char *id;
    const char *type;
    const char *target;
};

// Every element named exactly "Relationship" that is internal, in document order.
template <class Visit>
void internalRelationships(OfficeXml document, Visit visit)
{
    const pugi::xml_node top = document.node();
    walkBelow(top, [&](pugi::xml_node n) {
        // Compares the full name, prefix included, unlike the OfficeXml lookups.
        if (n.type() != pugi::node_element || std::strcmp(n.name(), "Relationship") != 0)
            return true;
        const pugi::xml_attribute mode = n.attribute("TargetMode");
        // An external target is an address outside the package and must not be resolved as a part
        // name. Without a TargetMode the relationship counts as internal.
        if (mode && std::strcmp(mode.value(), "External") == 0)
            return true;
        const pugi::xml_attribute id = n.attribute("Id");
        const pugi::xml_attribute type = n.attribute("Type");
        const pugi::xml_attribute target = n.attribute("Target");
        return visit(Relationship{id ? id.value() : nullptr, type ? type.value() : nullptr,
                                  target ? target.value() : nullptr});
    });
}

// "word/document.xml" gives "word/_rels/document.xml.rels". An empty name gives "_rels/.rels", the
// relationships of the package itself.
QString relsPartOf(const QString &partName)
{
    const QString folder = office::folderOf(partName);
    const QString file = partName.mid(folder.isEmpty() ? 0 : folder.size() + 1);
    return (folder.isEmpty() ? QString() : folder + QLatin1Char('/')) + QStringLiteral("_rels/") + file
        + QStringLiteral(".rels");
}

} // namespace

// Maps relationship ids to part names resolved against the part's own folder. A part without
// relationships gives an empty map, which is cached too; the names are not checked against the
// archive.
QHash<QString, QString> OfficePackage::rels(const QString &partName)
{
    const auto cached = _relsCache.constFind(partName);
    if (cached != _relsCache.constEnd())
        return *cached;
    QHash<QString, QString> map;
    if (OfficeXml document = xml(relsPartOf(partName))) {
        const QString folder = office::folderOf(partName);
        internalRelationships(document, [&](const Relationship &r) {
            if (r.id && r.target)
                map.insert(QString::fromUtf8(r.id), office::resolvePart(folder, QString::fromUtf8(r.target)));
            return true;
        });
    }
    _relsCache.insert(partName, map);
    return map;
}

// Frees the part's document, its relationships document and the map. Handles and attribute
// pointers taken from those documents must not be used afterwards, and asking for the part again
// inflates and counts it anew.
void OfficePackage::release(const QString &partName)
{
    _xmlCache.remove(partName);
    _xmlCache.remove(relsPartOf(partName));
    _relsCache.remove(partName);
}

// Relationship types are long URIs, so only the ending is compared, for example "/styles". The
// first match in document order wins.
std::optional<QString> OfficePackage::relOfType(const QString &partName, QStringView typeSuffix)
{
    OfficeXml document = xml(relsPartOf(partName));
    if (!document)
        return std::nullopt;
    std::optional<QString> found;
    const QString folder = office::folderOf(partName);
    internalRelationships(document, [&](const Relationship &r) {
        // A relationship without a type is compared as empty text, so it matches only an empty
        // suffix.
        if (!r.target || !QString::fromUtf8(r.type ? r.type : "").endsWith(typeSuffix))
            return true;
        found = office::resolvePart(folder, QString::fromUtf8(r.target));
        return false;
    });
    return found;
}

// Folders and entries over the size limit are not among the names, as listEntries() left them out.
QStringList OfficePackage::partNames() const { return _entries.keys(); }
