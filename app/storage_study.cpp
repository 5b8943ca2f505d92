/*
 * Turns the library's study records into content-named files and back. On the way out, take cuts a
 * record into chunks and shares the unchanged ones with the last save, encode gives a chunk its
 * text and file name, and section groups the names into list files. No step here writes to disk:
 * the texts and names are returned to the caller. On the way back, read expands a section to the
 * older form, checks every name in it, then loads chunks and puts long texts back. Reuse rests on
 * pointers: a record whose chunks are the same objects as before keeps its list files.
 */
#include "storage_study.h"

#include "core/errors.h"
#include "core/files.h"
#include "models.h"

#include <QCryptographicHash>
#include <QFile>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <bit>
#include <functional>
#include <optional>
#include <set>
#include <unordered_map>
#include <stdexcept>

namespace storage_study {

namespace {

// Shared by every refusal on the reading side, so the message alone does not tell a bad name from
// a malformed file or an unknown record.
const QString kBadStudy = QStringLiteral("Referencia de estudio inválida");
const QString kTooDeep = QStringLiteral("Datos de estudio demasiado anidados");

// A text at least this long (in bytes) is kept in a text file of its own.
constexpr size_t kTextFileFrom = 1024;
// A stored text that begins with this character is a reference ("\x01" and a
// text file name) or, with the character doubled, a text that began with it.
constexpr char kMark = '\x01';

// Ends in a slash, so callers append a checked file name directly.
QString studyDir(const QString &directory) { return directory + QStringLiteral("/study/"); }

QString hashName(const char *prefix, std::string_view bytes, const char *suffix)
{
    // Only the first 32 hex digits, 128 bits of the hash, go into the name. With "study-" and
    // ".json" that makes 6 + 32 + 5 = 43 characters. isHashName counts on the same 32, so the two
    // must change together.
    const QByteArray hash =
        QCryptographicHash::hash(QByteArrayView(bytes.data(), qsizetype(bytes.size())), QCryptographicHash::Sha256);
    return QLatin1String(prefix) + QString::fromLatin1(hash.toHex().left(32)) + QLatin1String(suffix);
}

bool isHashName(QStringView name, QStringView prefix, QStringView suffix)
{
    // The exact length is tested before the digits are looked at, so the loop below has 32
    // characters to check. A name that passes has only lower-case hex between prefix and suffix,
    // hence no path separator, which matters because names read from files are appended to the
    // folder path.
    if (!name.startsWith(prefix) || !name.endsWith(suffix) || name.size() != prefix.size() + 32 + suffix.size())
        return false;
    for (QChar c : name.mid(prefix.size(), 32))
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    return true;
}

// Nesting depth of a value: 0 for a scalar, one more than its deepest member for a map or list.
int depthOf(const json::Value &v)
{
    // An empty map or list still counts as 1. For {"a": [1]} the number gives 0, the list 1 and
    // the map 2.
    int deepest = 0;
    if (const json::Object *o = v.if_object()) {
        for (const auto &e : *o)
            deepest = std::max(deepest, depthOf(e.value()));
        return deepest + 1;
    }
    if (const json::Array *a = v.if_array()) {
        for (const json::Value &e : *a)
            deepest = std::max(deepest, depthOf(e));
        return deepest + 1;
    }
    return 0;
}

// The value with its long texts moved out into `texts` and marked texts escaped.
json::Value stored(const json::Value &v, QHash<QString, std::string> &texts)
{
    // The length is tested before the mark. A long text that begins with the mark goes to its file
    // as it is, without doubling, and restore puts such bytes back without looking at their first
    // character. A short "\x01abc" is kept in place as "\x01\x01abc".
    if (const boost::json::string *s = v.if_string()) {
        const std::string_view text(*s);
        if (text.size() >= kTextFileFrom) {
            const QString name = hashName("text-", text, ".txt");
            // The name comes from the content, so a text that occurs twice in a chunk is held once
            // and both places get the same reference.
            if (!texts.contains(name))
                texts.insert(name, std::string(text));
            // The reference is 1 + 41 = 42 bytes long, well under kTextFileFrom.
            return json::Value(std::string(1, kMark) + name.toStdString());
        }
        if (!text.empty() && text.front() == kMark)
            return json::Value(std::string(1, kMark) + std::string(text));
        return v;
    }
    if (const json::Object *o = v.if_object()) {
        json::Object out;
        out.reserve(o->size());
        for (const auto &e : *o)
            out.emplace(e.key(), stored(e.value(), texts));
        return out;
    }
    if (const json::Array *a = v.if_array()) {
        json::Array out;
        out.reserve(a->size());
        for (const json::Value &e : *a)
            out.push_back(stored(e, texts));
        return out;
    }
    return v;
}

// Puts the long texts back in place of their references, in place.
void restore(json::Value &v, const std::function<const std::string &(const QString &)> &text, QStringList &names)
{
    // Undoes what stored did. The character after the mark decides: a second mark means an escaped
    // text, anything else must be a text file name. A throw can leave the value half restored, so
    // the caller must drop it then.
    if (boost::json::string *s = v.if_string()) {
        if (s->empty() || s->front() != kMark)
            return;
        if (s->size() > 1 && (*s)[1] == kMark) {
            // Takes off one mark only, so a text that itself began with two marks, stored with
            // three, comes back with two.
            s->erase(0, 1);
            return;
        }
        // Latin-1 turns each byte into one character, so odd bytes reach the name check instead of
        // being lost in decoding. A lone mark gives an empty name and is refused there.
        const QString name = QString::fromLatin1(s->data() + 1, qsizetype(s->size() - 1));
        if (!isTextName(name))
            throw FormatError(kBadStudy);
        // Collects each text name once, in order of first use; read keeps this list as the chunk's
        // texts, from which section later builds its list files.
        if (!names.contains(name))
            names.append(name);
        const std::string &bytes = text(name);
        *s = boost::json::string(bytes.data(), bytes.size());
        return;
    }
    if (json::Object *o = v.if_object()) {
        for (auto &e : *o)
            restore(e.value(), text, names);
    } else if (json::Array *a = v.if_array()) {
        for (json::Value &e : *a)
            restore(e, text, names);
    }
}

// Compares a chunk with `count` entries of the record starting at `from`, without building a chunk
// first. Just one of `object` and `array` is set, and the range must lie inside it.
bool sameEntries(const Field &field, const json::Array &entries, size_t from, size_t count,
                 const json::Object *object, const json::Array *array)
{
    // Catches a last run that grew or shrank. With 64 to a run, 100 entries give runs of 64 and
    // 36; one more entry makes the second 37, so it is copied anew while the first can stay.
    if (entries.size() != count)
        return false;
    if (array) {
        for (size_t i = 0; i < count; ++i)
            if (!sameJson(entries[i], (*array)[from + i]))
                return false;
        return true;
    }
    // Entries are reached by position, so the order of the map's keys counts: two keys swapped
    // within a run make the chunk differ.
    auto it = object->begin() + std::ptrdiff_t(from);
    for (size_t i = 0; i < count; ++i, ++it) {
        const json::Array &pair = entries[i].get_array();
        if (pair[0].get_string() != it->key() || !sameJson(pair[1], it->value()))
            return false;
    }
    (void)field;
    return true;
}

// What a chunk of one entry is recognised by from one save to the next: a
// map's key or a set's id; chunks without one by the place of their run.
std::optional<std::string_view> keyOfValue(const json::Value &set)
{
    // The view points into the set's own id string and is good only while that value lives
    // unchanged. A set with no id, or with one that is not a string, yields no key and is matched
    // by its place.
    if (const json::Object *o = set.if_object())
        if (const json::Value *id = o->if_contains("id"); id && id->is_string())
            return std::string_view(id->get_string());
    return std::nullopt;
}

std::optional<std::string_view> keyOfEntry(const Field &field, const json::Object *object, const json::Array *array,
                                           size_t from)
{
    // In a run of several entries no single key stands for the chunk, so those runs are matched by
    // place.
    if (field.run != 1)
        return std::nullopt;
    if (object)
        return std::string_view((object->begin() + std::ptrdiff_t(from))->key());
    return keyOfValue((*array)[from]);
}

// The counterpart of keyOfEntry for a finished chunk. The two must draw the key from the same
// spot, or take would find no match and copy unchanged entries.
std::optional<std::string_view> keyOfChunk(const Field &field, const Chunk &chunk)
{
    if (field.run != 1 || chunk.entries.empty())
        return std::nullopt;
    if (field.object)
        return std::string_view(chunk.entries[0].get_array()[0].get_string());
    return keyOfValue(chunk.entries[0]);
}

} // namespace

bool sameJson(const json::Object &x, const json::Object &y)
{
    if (x.size() != y.size())
        return false;
    // Walks both maps side by side instead of looking keys up, so {"a":1,"b":2} and {"b":2,"a":1}
    // differ. They would be written as different texts and so get different file names.
    for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j)
        if (i->key() != j->key() || !sameJson(i->value(), j->value()))
            return false;
    return true;
}

bool sameJson(const json::Array &x, const json::Array &y)
{
    if (x.size() != y.size())
        return false;
    for (size_t i = 0; i < x.size(); ++i)
        if (!sameJson(x[i], y[i]))
            return false;
    return true;
}

bool sameJson(const json::Value &a, const json::Value &b)
{
    // Must come before the general comparison, which counts a signed 1 and an unsigned 1 as equal.
    // Here values of different kinds differ, as 1 and 1.0 do.
    if (a.kind() != b.kind())
        return false;
    switch (a.kind()) {
    case boost::json::kind::object: return sameJson(a.get_object(), b.get_object());
    case boost::json::kind::array: return sameJson(a.get_array(), b.get_array());
    case boost::json::kind::double_:
        // Plain comparison would call 0.0 and -0.0 equal and lose the change of sign; it would
        // also call a NaN different from itself, so that its chunk never matched.
        return std::bit_cast<std::uint64_t>(a.get_double()) == std::bit_cast<std::uint64_t>(b.get_double());
    default: return a == b;
    }
}

// A record's place in this table is its index in Changes, AllChunks, Read::values and
// ListFile::record. Each row sets one of the two member pointers and leaves the other null. The
// name goes into the list files and read refuses a name not found here, so renaming a row shuts
// out saved data. Run lengths may differ from those on disk, because read simply joins the chunks
// it finds.
const std::array<Field, kFieldCount> &fields()
{
    static const std::array<Field, kFieldCount> all = {{
        {"askHistory", &Library::askHistory, nullptr, 64},
        {"practiceDrafts", &Library::practiceDrafts, nullptr, 64},
        {"studySets", nullptr, &Library::studySets, 1},
        {"studyPages", &Library::studyPages, nullptr, 1},
        {"studyLinks", &Library::studyLinks, nullptr, 1},
        {"studyAttempts", nullptr, &Library::studyAttempts, 100},
        {"reviewCards", &Library::reviewCards, nullptr, 256},
    }};
    return all;
}

bool isChunkName(QStringView name) { return isHashName(name, u"study-", u".json"); }
bool isTextName(QStringView name) { return isHashName(name, u"text-", u".txt"); }
bool isListName(QStringView name) { return isHashName(name, u"list-", u".json"); }

void Changes::mark(std::string_view record, const QString &key)
{
    for (size_t f = 0; f < kFieldCount; ++f) {
        if (record != fields()[f].name)
            continue;
        // A key is kept only where one entry makes one chunk. For askHistory, with 64 to a run,
        // marking a single key sets `whole`, since take could not find that entry's chunk by key.
        if (key.isEmpty() || fields()[f].run != 1)
            whole[f] = true;
        else
            keys[f].insert(key);
        return;
    }
    throw std::invalid_argument("not a study record: " + std::string(record));
}

bool Changes::any() const
{
    for (size_t f = 0; f < kFieldCount; ++f)
        if (whole[f] || !keys[f].isEmpty())
            return true;
    return false;
}

namespace {

// A list file names at most this many chunks.
constexpr qsizetype kListMost = 256;

// Whether a run of chunk names ends after this one: about one name in 64,
// by its hash, so that a chunk added or removed moves no other run's end.
bool endsRun(const QString &chunkName)
{
    // The first two hex digits make one byte, 0 to 255, of which the four values 0 to 3 end a run:
    // 4 in 256 is one in 64. "study-03..." ends a run and "study-04..." does not.
    const QStringView hex = QStringView(chunkName).mid(6, 2); // after "study-"
    bool ok = false;
    const int value = hex.toInt(&ok, 16);
    return ok && value < 4;
}

json::Array nameArray(const QStringList &names)
{
    json::Array out;
    out.reserve(size_t(names.size()));
    for (const QString &name : names)
        out.push_back(json::val(name));
    return out;
}

} // namespace

namespace {

// A list file for a run of one record's chunks.
ListPtr makeList(size_t record, QStringList chunks, const std::vector<const QStringList *> &texts)
{
    auto out = std::make_shared<ListFile>();
    out->record = record;
    out->chunks = std::move(chunks);
    QSet<QString> runTexts;
    for (const QStringList *chunkTexts : texts)
        for (const QString &t : *chunkTexts)
            runTexts.insert(t);
    // A QSet has no fixed order, and it can change from one program run to the next. Without
    // sorting, the same run of chunks could give another text, thus another hash and a needless
    // new file.
    QStringList sortedTexts(runTexts.begin(), runTexts.end());
    sortedTexts.sort();
    json::Object list;
    list["record"] = fields()[record].name;
    list["chunks"] = nameArray(out->chunks);
    list["texts"] = nameArray(sortedTexts);
    out->text = json::write(json::Value(std::move(list)));
    // Must follow the writing of the text, which it hashes.
    out->name = hashName("list-", out->text, ".json");
    // Chunk and text names share one set so that names() can answer for either kind with one
    // lookup.
    out->names = std::move(runTexts);
    for (const QString &chunk : std::as_const(out->chunks))
        out->names.insert(chunk);
    return out;
}

} // namespace

Section section(const AllChunks &chunks, const QHash<const Chunk *, std::pair<QString, QStringList>> &fresh,
                const Section *last)
{
    // Lists are laid down by record in fields() order, and within a record in chunk order. Reading
    // joins them in that order, so it is what keeps the entries of a record in sequence.
    Section out;
    out.chunks = chunks;
    for (size_t f = 0; f < kFieldCount; ++f) {
        const Chunks &record = chunks[f];
        // The record's list files as the last section had them.
        std::vector<ListPtr> before;
        if (last)
            for (const ListPtr &list : last->lists)
                if (list->record == f)
                    before.push_back(list);
        // Compares the chunk pointers, not their contents. That is enough because take hands back
        // the very same chunk object for an unchanged run; a copy with equal entries would only
        // cost the longer path below.
        if (last && last->chunks[f] == record) {
            out.lists.insert(out.lists.end(), before.begin(), before.end());
            continue;
        }
        // Finds an old list by its first chunk name. The map holds pointers into `before`, which
        // must not change from here on; a list always has a first name, since the loop below never
        // makes an empty run.
        QHash<QString, const ListPtr *> byFirst;
        for (const ListPtr &list : before)
            byFirst.insert(list->chunks.first(), &list);

        QStringList names;
        std::vector<const QStringList *> texts;
        names.reserve(qsizetype(record.size()));
        texts.reserve(record.size());
        for (const ChunkPtr &chunk : record) {
            if (chunk->file.isEmpty()) {
                // The lookup is used unchecked, so `fresh` must hold every chunk whose file is
                // still empty. The pointer taken to its texts stays good because `fresh` is not
                // changed here.
                const auto &[file, chunkTexts] = fresh.find(chunk.get()).value();
                names.push_back(file);
                texts.push_back(&chunkTexts);
            } else {
                names.push_back(chunk->file);
                texts.push_back(&chunk->texts);
            }
        }
        // Cuts the names into runs. Each takes at least one name and stops after a name that ends
        // a run, after 256 names, or at the end. Names starting with bytes 20, 03 and 50 give the
        // runs [20, 03] and [50]; 300 names with no end among them give 256 and 44.
        for (qsizetype from = 0; from < names.size();) {
            qsizetype end = from;
            while (end < names.size() && end - from < kListMost) {
                ++end;
                if (endsRun(names[end - 1]))
                    break;
            }
            const ListPtr *same = byFirst.value(names[from]);
            // The same first name is only a hint: the length and every name must agree before the
            // old list, with its text and hash, is used again.
            if (same && (*same)->chunks.size() == end - from &&
                std::equal((*same)->chunks.begin(), (*same)->chunks.end(), names.begin() + from))
                out.lists.push_back(*same);
            else
                out.lists.push_back(makeList(f, names.mid(from, end - from),
                                             {texts.begin() + from, texts.begin() + end}));
            from = end;
        }
    }
    json::Array listNames;
    listNames.reserve(out.lists.size());
    for (const ListPtr &list : out.lists)
        listNames.push_back(json::val(list->name));
    out.text = json::write(json::Value(json::Object{{"lists", std::move(listNames)}}));
    return out;
}

bool names(const std::vector<ListPtr> &lists, const QString &name)
{
    return std::any_of(lists.begin(), lists.end(),
                       [&](const ListPtr &list) { return list->name == name || list->names.contains(name); });
}

Chunks take(const Field &field, const Library &library, const Chunks &last, const QSet<QString> *named)
{
    // The field sets one of the two pointers, so one of `object` and `array` is null from here on,
    // and the code below branches on that.
    const json::Object *object = field.object ? &(library.*field.object) : nullptr;
    const json::Array *array = field.array ? &(library.*field.array) : nullptr;
    const size_t size = object ? object->size() : array->size();

    // The entries named, as the records hold their keys.
    std::set<std::string, std::less<>> namedKeys;
    // The set compares without conversion, so the lookups below can use views into the record and
    // need no string of their own.
    if (named)
        for (const QString &key : *named)
            namedKeys.insert(key.toStdString());

    // The chunk of `last` each run may be the same as: a chunk of one entry
    // by its key, any other by its place. The entries mostly keep their
    // order, so the next chunk of `last` is tried first and the keys of all
    // of them are looked up only when it is not the one.
    std::unordered_map<std::string_view, size_t> byKey;
    bool keyed = false;
    const auto matchOf = [&](std::optional<std::string_view> key, size_t run, size_t next) -> std::optional<size_t> {
        // An entry without a key takes the old chunk at the same place, but only if that one has
        // no key either; otherwise it could claim a chunk that belongs to a keyed entry.
        if (!key)
            return run < last.size() && !keyOfChunk(field, *last[run]) ? std::optional<size_t>(run) : std::nullopt;
        if (next < last.size() && keyOfChunk(field, *last[next]) == key)
            return next;
        // Built at most once, on the first miss. If the old keys were A, B, C and A is gone, B
        // misses at place 0 and is found here at 1; `next` becomes 2 and C matches at once.
        if (!keyed) {
            for (size_t i = 0; i < last.size(); ++i)
                if (const auto k = keyOfChunk(field, *last[i]))
                    byKey[*k] = i; // (a key held twice: the later chunk, as before)
            keyed = true;
        }
        const auto it = byKey.find(*key);
        return it == byKey.end() ? std::nullopt : std::optional<size_t>(it->second);
    };

    // The runs and the chunk each may be the same as; then each run is
    // compared and, where it differs, copied. While this runs the library is
    // only read (the UI thread waits here), so when every run is compared
    // they are shared out among the pool's threads. Runs told unchanged are
    // taken as they were without a look at their entries.
    struct Run {
        size_t from;
        size_t count;
        const ChunkPtr *match;
        bool told; // told unchanged: taken without comparing
        ChunkPtr chunk;
    };
    std::vector<Run> runs;
    // Rounds up: 130 entries at 64 to a run give (130 + 63) / 64 = 3 runs, of 64, 64 and 2.
    runs.reserve((size + field.run - 1) / field.run);
    size_t compared = 0;
    for (size_t from = 0, run = 0, next = 0; from < size; from += field.run, ++run) {
        const std::optional<std::string_view> key = keyOfEntry(field, object, array, from);
        const std::optional<size_t> match = matchOf(key, run, next);
        if (match)
            next = *match + 1;
        // Only an entry with a key can be told unchanged, so sets without an id are compared even
        // when `named` is given. The caller must name every changed key, as a change left out here
        // keeps the old chunk.
        const bool told = named && key && !namedKeys.contains(*key);
        compared += told ? 0 : 1;
        runs.push_back(Run{from, std::min(field.run, size - from), match ? &last[*match] : nullptr, told, nullptr});
    }
    const auto work = [&](Run &r) {
        // `told` counts only together with a match. A new entry that was not named has no old
        // chunk and is still copied.
        if (r.match && (r.told || sameEntries(field, (*r.match)->entries, r.from, r.count, object, array))) {
            r.chunk = *r.match;
            return;
        }
        auto chunk = std::make_shared<Chunk>();
        chunk->entries.reserve(r.count);
        if (array) {
            for (size_t i = 0; i < r.count; ++i)
                chunk->entries.push_back((*array)[r.from + i]);
        } else {
            // A map's entry becomes a [key, value] pair, the form that sameEntries, keyOfChunk,
            // encode and read all rely on.
            auto it = object->begin() + std::ptrdiff_t(r.from);
            for (size_t i = 0; i < r.count; ++i, ++it)
                chunk->entries.push_back(json::Array{json::Value(it->key()), it->value()});
        }
        // Each call writes to its own run alone and reads the rest, so the calls need no lock.
        r.chunk = std::move(chunk);
    };
    // Waits until every run is done, which it must, because `work` refers to local variables.
    // Below 32 comparisons the runs are handled in this thread; those told unchanged do not count,
    // being almost free.
    if (compared >= 32)
        QtConcurrent::blockingMap(runs, work);
    else
        std::for_each(runs.begin(), runs.end(), work);

    Chunks out;
    out.reserve(runs.size());
    // Gathers the chunks in the order of the runs, whichever thread finished first, so the
    // record's entries keep their sequence.
    for (Run &r : runs)
        out.push_back(std::move(r.chunk));
    return out;
}

Encoded encode(const Field &field, const Chunk &chunk)
{
    // Within the library document a record's entries sit three levels down
    // (document, library, record); they may be no deeper than a reader of
    // that document takes.
    for (const json::Value &entry : chunk.entries) {
        // For a map the depth is measured on the value alone, without the pair that wraps it in a
        // chunk.
        const json::Value &value = field.object ? entry.get_array()[1] : entry;
        if (field.array && !value.is_object())
            throw TypeError(QString::fromLatin1(field.name));
        if (depthOf(value) > json::kMaxDepth - 3)
            throw FormatError(kTooDeep);
    }
    Encoded out;
    // Works on a copy, so the chunk keeps its full texts and can be compared with the record at
    // the next save. `stored` fills out.texts as it goes.
    out.text = json::write(stored(json::Value(chunk.entries), out.texts));
    // The hash covers the references too: a changed long text gets a new file name, which changes
    // this text and so the chunk's name.
    out.file = hashName("study-", out.text, ".json");
    return out;
}

namespace {

// A list file, read and checked.
const json::Object &readList(const QString &directory, const QString &name, ReadCache &cache)
{
    // A list already in the cache was checked when it went in and is not read again. The returned
    // reference points into an object the cache owns, so it lasts as long as the entry does.
    auto it = cache.lists.constFind(name);
    if (it == cache.lists.constEnd()) {
        json::Value doc = json::parse(core::files::readAll(studyDir(directory) + name));
        const json::Object *list = doc.if_object();
        const json::Value *record = list ? list->if_contains("record") : nullptr;
        const json::Value *chunks = list ? list->if_contains("chunks") : nullptr;
        const json::Value *texts = list ? list->if_contains("texts") : nullptr;
        // Checks the outer shape only. The chunk and text names inside are checked once the lists
        // are joined, by namesInExpanded.
        if (!record || !record->is_string() || !chunks || !chunks->is_array() || !texts || !texts->is_array())
            throw FormatError(kBadStudy);
        it = cache.lists.insert(name, std::make_shared<const json::Object>(std::move(doc.get_object())));
    }
    return **it;
}

// A section that names list files put in the older form, which names every
// chunk by record and every text; the list file names go into `listNames`.
json::Object expanded(const QString &directory, const json::Object &section, ReadCache &cache, QSet<QString> &listNames)
{
    // Without "lists" the section is taken to be in the older form and returned as it is, with
    // `listNames` left alone; its shape is checked by namesInExpanded.
    const json::Value *lists = section.if_contains("lists");
    if (!lists)
        return section;
    // "lists" must stand alone, so a section that mixes both forms is refused.
    if (!lists->is_array() || section.size() != 1)
        throw FormatError(kBadStudy);
    json::Object files;
    json::Array texts;
    QSet<QString> seenTexts;
    for (const json::Value &nameValue : lists->get_array()) {
        // The name is checked before it becomes part of a path in readList.
        if (!nameValue.is_string() || !isListName(json::qstr(nameValue.get_string())))
            throw FormatError(kBadStudy);
        const QString name = json::qstr(nameValue.get_string());
        listNames.insert(name);
        const json::Object &list = readList(directory, name, cache);
        // A record's first list creates its entry as null, turned into an empty list just below.
        // Later lists of that record add to the same one, so its chunks stay in the order of the
        // lists.
        json::Value &names = files[list.at("record").get_string()];
        if (names.is_null())
            names = json::Array();
        for (const json::Value &chunk : list.at("chunks").get_array())
            names.get_array().push_back(chunk);
        for (const json::Value &text : list.at("texts").get_array()) {
            if (!text.is_string())
                throw FormatError(kBadStudy);
            // Chunks in different lists may refer to the same text; it is named once in the
            // result.
            if (!seenTexts.contains(json::qstr(text.get_string()))) {
                seenTexts.insert(json::qstr(text.get_string()));
                texts.push_back(text);
            }
        }
    }
    return json::Object{{"files", std::move(files)}, {"texts", std::move(texts)}};
}

QSet<QString> namesInExpanded(const json::Object &section)
{
    // Doubles as the check of the whole section: read later takes the lists and strings out of it
    // without testing their kinds, which holds only because this ran first and threw on anything
    // else.
    QSet<QString> names;
    const json::Value *files = section.if_contains("files");
    const json::Value *texts = section.if_contains("texts");
    if (!files || !files->is_object() || !texts || !texts->is_array())
        throw FormatError(kBadStudy);
    for (const auto &entry : files->get_object()) {
        if (!entry.value().is_array())
            throw FormatError(kBadStudy);
        for (const json::Value &name : entry.value().get_array()) {
            if (!name.is_string() || !isChunkName(json::qstr(name.get_string())))
                throw FormatError(kBadStudy);
            names.insert(json::qstr(name.get_string()));
        }
    }
    for (const json::Value &name : texts->get_array()) {
        if (!name.is_string() || !isTextName(json::qstr(name.get_string())))
            throw FormatError(kBadStudy);
        names.insert(json::qstr(name.get_string()));
    }
    return names;
}

} // namespace

QSet<QString> namesIn(const QString &directory, const json::Object &section)
{
    // The cache serves this one call. Only list files are opened; the chunk and text files named
    // need not exist.
    ReadCache cache;
    QSet<QString> lists;
    const json::Object full = expanded(directory, section, cache, lists);
    return namesInExpanded(full).unite(lists);
}

void scanNames(const QString &directory, const QByteArray &text, QSet<QString> &names)
{
    QStringList found;
    for (const auto &[prefix, suffix] : {std::pair<QByteArray, QByteArray>("study-", ".json"), {"text-", ".txt"}, {"list-", ".json"}}) {
        qsizetype from = 0;
        while ((from = text.indexOf(prefix, from)) >= 0) {
            // Near the end of the text this comes out shorter than a full name, and the length
            // check refuses it.
            const QString name = QString::fromLatin1(text.mid(from, prefix.size() + 32 + suffix.size()));
            if (isChunkName(name) || isTextName(name) || isListName(name)) {
                // Must be asked before the name is inserted below. A list already in `names` is
                // not opened again, so one named many times is read once.
                if (!names.contains(name) && isListName(name))
                    found << name;
                names.insert(name);
            }
            // Steps over the prefix only, so a real name that starts inside a rejected stretch is
            // still found.
            from += prefix.size();
        }
    }
    // The names of list files so named (list files name no list files).
    for (const QString &list : std::as_const(found)) {
        QFile f(studyDir(directory) + list);
        // A list file that cannot be opened is passed over; its own name stays in `names`.
        if (f.open(QIODevice::ReadOnly))
            scanNames(directory, f.readAll().replace("list-", "----"), names);
    }
}

Read read(const QString &directory, const json::Object &givenSection, ReadCache &cache)
{
    Read out;
    QSet<QString> listNames;
    const json::Object section = expanded(directory, givenSection, cache, listNames);
    // Has to come before any chunk is loaded: it checks the names that become paths, and the
    // lambda below consults out.names.
    out.names = namesInExpanded(section).unite(listNames);
    const QString folder = studyDir(directory);
    const auto text = [&](const QString &name) -> const std::string & {
        if (!out.names.contains(name))
            throw FormatError(kBadStudy); // a text the manifest does not name
        auto it = cache.texts.constFind(name);
        if (it == cache.texts.constEnd()) {
            const QByteArray bytes = core::files::readAll(folder + name);
            // Decodes only to test the bytes; the result is dropped and the original bytes are
            // kept. Being stateless, the decoder also reports a character cut off at the end as an
            // error.
            QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            (void)utf8.decode(bytes);
            if (utf8.hasError())
                throw FormatError(kBadStudy);
            it = cache.texts.insert(name, std::make_shared<const std::string>(bytes.toStdString()));
        }
        // The string is owned through a shared pointer, so the reference stays good even when the
        // cache grows.
        return **it;
    };

    const json::Object &files = section.at("files").get_object();
    for (const auto &entry : files) {
        // kFieldCount stands for "not found", being one past the last index.
        size_t index = kFieldCount;
        for (size_t f = 0; f < kFieldCount; ++f)
            if (entry.key() == fields()[f].name)
                index = f;
        if (index == kFieldCount)
            throw FormatError(kBadStudy); // a record this program does not know
        const Field &field = fields()[index];
        json::Object object;
        json::Array array;
        for (const json::Value &nameValue : entry.value().get_array()) {
            const QString name = json::qstr(nameValue.get_string());
            // Cached under the content name, with long texts already restored, so a chunk that did
            // not change between two reads is neither parsed nor restored again.
            auto it = cache.chunks.constFind(name);
            if (it == cache.chunks.constEnd()) {
                json::Value doc = json::parse(core::files::readAll(folder + name));
                if (!doc.is_array())
                    throw FormatError(kBadStudy);
                QStringList names;
                for (json::Value &e : doc.get_array()) {
                    if (field.object && (!e.is_array() || e.get_array().size() != 2 || !e.get_array()[0].is_string()))
                        throw FormatError(kBadStudy);
                    restore(field.object ? e.get_array()[1] : e, text, names);
                }
                it = cache.chunks.insert(
                    name, std::make_shared<const std::pair<json::Array, QStringList>>(std::move(doc.get_array()), names));
            }
            // The chunk gets its own copy of the cached entries. With `file` filled in, section
            // can name it without an entry in `fresh`.
            auto chunk = std::make_shared<Chunk>();
            chunk->entries = (*it)->first;
            chunk->file = name;
            chunk->texts = (*it)->second;
            // Joins the chunks back into one record. If a map key turns up twice, the later value
            // wins.
            for (const json::Value &e : (*it)->first) {
                if (field.object)
                    object[e.get_array()[0].get_string()] = e.get_array()[1];
                else
                    array.push_back(e);
            }
            out.chunks[index].push_back(std::move(chunk));
        }
        // A record the section does not mention is never reached here, so its value stays null
        // rather than an empty map or list.
        if (field.object)
            out.values[index] = std::move(object);
        else
            out.values[index] = std::move(array);
    }
    return out;
}

} // namespace storage_study
