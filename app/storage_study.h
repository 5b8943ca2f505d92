#pragma once

#include "core/json.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <vector>

struct Library;

// The library's study records on disk: each record kept in chunk files of its
// own in the folder "study" of the library folder, so that a save writes only
// the chunks that changed. A chunk is a run of a record's entries (one page
// slot, one study set, one group of review states ...); its file is named by
// its content ("study-<hash>.json"), so a file is never rewritten with other
// content and an unchanged chunk keeps its file. A long text is kept once, in
// a text file named by its content ("text-<hash>.txt"), and chunks refer to it.
// The chunk names of a record go in list files ("list-<hash>.json", named by
// content too), each naming a run of chunks and the texts they refer to; the
// manifest names only the list files. Runs end where a chunk's name says so,
// so a changed chunk changes one list file and the manifest barely grows
// with the records.
namespace storage_study {

// A record of the library kept in chunks: a map (entries are its key-value
// pairs) or a list, and how many entries go in one chunk.
struct Field {
    const char *name;
    json::Object Library::*object; // the map, or null
    json::Array Library::*array;   // the list, or null
    size_t run;
};
inline constexpr size_t kFieldCount = 7;
const std::array<Field, kFieldCount> &fields();

// One chunk of a record. Its entries are copies, made on the UI thread and
// then only read; file and texts are set once a save wrote or found its file.
struct Chunk {
    json::Array entries; // the values, or [key, value] pairs of a map
    QString file;        // the chunk file that holds it; empty until known
    QStringList texts;   // the text files it refers to
};
using ChunkPtr = std::shared_ptr<Chunk>;
using Chunks = std::vector<ChunkPtr>;
using AllChunks = std::array<Chunks, kFieldCount>;

// Which study records changed since the last save, told by the code that
// changed them: for each record, every entry (`whole`) or the entries named
// in `keys` (a map's key, a study set's id). Naming an entry of a record
// kept in runs of several entries marks the whole record.
struct Changes {
    std::array<bool, kFieldCount> whole{};
    std::array<QSet<QString>, kFieldCount> keys;
    // Marks the entry `key` of the record named `record` (every entry for an
    // empty key). Throws std::invalid_argument for a name that is not one of fields().
    void mark(std::string_view record, const QString &key = QString());
    bool any() const;
};

// The field's record cut into chunks: a chunk of `last` that holds the same
// entries as the record now is taken as it is (its file known or not),
// every other one is a new copy. With `named`, the entries of chunks of one
// entry whose key it does not hold are taken as unchanged without comparing
// them (their chunk of `last`, found by key).
Chunks take(const Field &field, const Library &library, const Chunks &last, const QSet<QString> *named = nullptr);

// A chunk put in its stored form: the text of its file and the long texts it
// refers to (file name -> bytes). Throws a core::Error for a value nested
// deeper than the library document allows there, or a list entry that is not
// a map.
struct Encoded {
    std::string text;
    QString file;
    QHash<QString, std::string> texts;
};
Encoded encode(const Field &field, const Chunk &chunk);

// Whether two JSON values are the same, keys of maps in the same order and
// reals bit for bit (they are written so).
bool sameJson(const json::Value &a, const json::Value &b);
bool sameJson(const json::Object &a, const json::Object &b);
bool sameJson(const json::Array &a, const json::Array &b);

// Name checks.
bool isChunkName(QStringView name);
bool isTextName(QStringView name);
bool isListName(QStringView name);

// A list file: the run of one record's chunk names it holds, its text and
// name, and the study files it names (its chunks and the texts they refer to).
struct ListFile {
    size_t record = 0;
    QString name;
    std::string text;
    QStringList chunks;
    QSet<QString> names;
};
using ListPtr = std::shared_ptr<const ListFile>;

// The study section of a manifest as a save wrote it: the chunks it names,
// its list files in the order it names them, and its JSON text. A later
// save of the same chunks writes the same text.
struct Section {
    AllChunks chunks;
    std::vector<ListPtr> lists;
    std::string text;
};

// The study section that names `chunks`: every record's chunk names cut into
// runs, one list file each. A chunk's file and texts are its own, or, for a
// chunk whose file is not known yet, those `fresh` gives. The list files of
// `last` are kept where they hold the same run (a record with the same
// chunks keeps all of its own), so the work grows with what changed.
Section section(const AllChunks &chunks, const QHash<const Chunk *, std::pair<QString, QStringList>> &fresh,
                const Section *last);

// Whether a list file is one of `lists` or names a file (a chunk or a text)
// that one of them names.
bool names(const std::vector<ListPtr> &lists, const QString &name);

// Reads the chunk files the manifest's study section names, from the folder
// "study" of the library folder; chunks already read (by name) are taken from
// `cache`. Throws on a bad name, a missing or malformed file.
struct Read {
    std::array<json::Value, kFieldCount> values; // null for a record without chunks
    AllChunks chunks;                            // the chunks as read, with their files
    QSet<QString> names;                         // every chunk and text file named
};
struct ReadCache {
    QHash<QString, std::shared_ptr<const std::pair<json::Array, QStringList>>> chunks; // entries and texts
    QHash<QString, std::shared_ptr<const std::string>> texts;
    QHash<QString, std::shared_ptr<const json::Object>> lists;
};
// A section names its list files ({"lists": [...]}), or, as older versions
// wrote it, every chunk by record and every text ({"files": {...}, "texts": [...]}).
Read read(const QString &directory, const json::Object &section, ReadCache &cache);

// The chunk, text and list file names a manifest's study section names,
// reading its list files from the folder "study". Throws on a malformed
// section or list file, a missing list file or a bad name.
QSet<QString> namesIn(const QString &directory, const json::Object &section);
// Study file names found anywhere in a text: chunk, text and list names, and
// those found in the list files so named that are present and readable.
void scanNames(const QString &directory, const QByteArray &text, QSet<QString> &names);

} // namespace storage_study
