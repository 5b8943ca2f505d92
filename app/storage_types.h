#pragma once

#include "core/errors.h"
#include "models.h"

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The library folder is in use by another program: loads and saves of the
// store fail with this, and nothing is written.
class LibraryInUseError : public FormatError {
public:
    LibraryInUseError() : FormatError(sentence) {}
    static const QString sentence;
};

// The library cannot be opened for a reason the person can act on: its
// folder does not let this program write (rights), is not there (a disk or
// network folder that is not connected), or holds a library saved by a newer
// version. The sentence (Spanish, shown through app_language::tr) says which
// and names the folder; nothing was read or written.
class LibraryOpenError : public FormatError {
public:
    enum class Reason { noRights, missingDisk, newerFormat };
    LibraryOpenError(Reason reason, const QString &folder);
    Reason reason() const { return _reason; }

private:
    Reason _reason;
};

// The library's lock is held by a program this one cannot check: one on
// another computer (a folder shared between two), named with the time it
// took the lock. It may be running still, or it ended without letting the
// library go; the person decides (FileLibraryStore::takeOverLock).
class LibraryLockedElsewhereError : public FormatError {
public:
    // An empty host: the lock does not say which computer.
    LibraryLockedElsewhereError(const QString &host, const QDateTime &since);
    const QString &host() const { return _host; }
    const QDateTime &since() const { return _since; }

private:
    QString _host;
    QDateTime _since;
};

// What the library store's parts share below the store itself (see storage.h).
namespace storage {

// A first look at the library (FileLibraryStore::firstLook).
struct FirstLook {
    Library library;
    qint64 sequence = 0;
    int slot = 0;
};

// The steps of a save that change the library folder, for tests.
enum class SaveStep { makeFolder, writeFile, setAside, removeFile };
using StepHook = std::function<void(int step, SaveStep kind, const QString &path)>;
using PageReadHook = std::function<void(const QString &pageId)>;

// A copy of one page as last loaded or handed to a save (strokes shared),
// with the page file known to hold it: while the page stays the same, a
// save keeps that file without encoding the page again.
struct EncodedPage;
// A notebook as the last save took it.
struct BookSnapshot;
// One save's work as handed to the background worker.
struct SaveInput;
struct CheckedRecords;
struct BookBlock;
struct SlotManifest;
struct HeadsRead;
// Work done so far and the work expected, counted by a worker.
struct WorkCount;
using SlotManifests = std::array<std::shared_ptr<const SlotManifest>, 2>;

// A manifest kept aside under "manifest-<slot>-unreadable-<id>.json" (a
// slot's manifest that a program could not read, set aside before it wrote
// that slot again): its file name in the library folder, its sequence (-1
// when it does not say), whether this version reads its kind of manifest,
// and when it was written.
struct KeptManifest {
    QString name;
    qint64 sequence = -1;
    bool readable = false;
    QDateTime written;
};

// Name checks: "page-<digits>-<digits>.json".
bool isPageName(QStringView name);
// Appends the text a save stores for the page: the page checked and
// normalised as a load reads it, in compact JSON. Throws what the page's
// reader or the JSON writer raise.
void storedPageText(const NotePage &page, std::string &out);

} // namespace storage
