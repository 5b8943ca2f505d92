#pragma once

#include "core/errors.h"
#include "models.h"

#include <QString>
#include <QStringView>

#include <array>
#include <functional>
#include <memory>
#include <string>

// The library folder is in use by another program: loads and saves of the
// store fail with this, and nothing is written.
class LibraryInUseError : public FormatError {
public:
    LibraryInUseError() : FormatError(sentence) {}
    static const QString sentence;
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
using SlotManifests = std::array<std::shared_ptr<const SlotManifest>, 2>;

// Name checks: "page-<digits>-<digits>.json".
bool isPageName(QStringView name);
// Appends the text a save stores for the page: the page checked and
// normalised as a load reads it, in compact JSON. Throws what the page's
// reader or the JSON writer raise.
void storedPageText(const NotePage &page, std::string &out);

} // namespace storage
