#pragma once

#include "storage_types.h"

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <memory>
#include <optional>
#include <vector>

// Crash recovery of the library folder: what keeps a library whole when a
// program ends at any moment, and when a second program comes to it.
// - The lock: one program per library folder; a lock left by a program that
//   ended without releasing it is taken over.
// - The manifest slots: a slot's file that the store could not read is set
//   aside under a name of its own before the slot is written again, never
//   written over; the files it names are kept.
// - What a cut-off save leaves: page and study files that no manifest names
//   are removed after a save; page files of a first save cut off before its
//   manifest are set aside in a folder of their own.
// Used by FileLibraryStore only; every function runs on the thread the store
// calls it from (the lock on the UI thread, the rest on a save's worker or
// while loading).
namespace storage_recovery {

// ---- the lock ----------------------------------------------------------------

// Takes the lock of the library folder for this program: the stores of one
// program share it, each taking it once. Returns true when this call took it
// (no other store of the program held it). Throws LibraryInUseError while
// another program of this computer holds it, LibraryLockedElsewhereError
// while one whose owner cannot be checked does (another computer's),
// LibraryOpenError when the folder is not there or does not let this program
// write, an IoError when the lock file cannot be made otherwise.
bool takeLock(const QString &directory);
// Removes a lock that LibraryLockedElsewhereError named, so that the next
// load takes it; a lock of a program of this computer stays.
void takeOverLock(const QString &directory);
// Gives up one store's share of the lock; the last one unlocks.
void releaseLock(const QString &directory);

// ---- the manifest slots ------------------------------------------------------

// "manifest-<slot>-unreadable-<id>.json": a slot's manifest that could not be
// read, kept under this name when its slot was written again.
bool isKeptManifestName(QStringView name);
QString keptManifestName(int slot);
// Moves the manifest of a slot aside under `keptName` before the slot is
// written again (nothing when the slot holds no file). Throws an IoError
// when it cannot.
void setAsideManifest(const QString &directory, int slot, const QString &keptName);

// ---- what a cut-off save leaves ----------------------------------------------

// Whether "pages" holds a regular file directly (links and folders do not count).
bool pagesHoldFiles(const QString &directory);
// Whether what "pages" holds is what a first save cut off before its manifest
// leaves: regular files only, each a page file or the temporary file of one,
// with names made within one save (a save names all of its page files at once,
// so their times lie close together).
bool leftByCutOffFirstSave(const QString &directory);
// Moves the folder "pages" of such a first save, untouched, to a folder of
// its own beside it ("pages-unsaved-<time>"), which it returns; none when it
// could not.
std::optional<QString> setAsideCutOffPages(const QString &directory);

// Removes what writes cut off by the end of a program leave: the temporary
// files ("<file>.<id>.tmp") of manifests and study files, and with pagesToo
// of page files. Called once the folder's lock was taken afresh, when no save
// of this program can be writing.
void removeTemporaries(const QString &directory, bool pagesToo);

// The manifests kept aside in the library folder (see setAsideManifest).
std::vector<storage::KeptManifest> keptManifests(const QString &directory);

// After a save wrote its manifest into `slot` (`before` and `after`: the
// slots as the store knew them before and after it): removes the page and
// study files that neither slot's manifest names any more. With `sweep`, or
// when a slot on disk is not what the store knows of it, every file of the
// folders is looked at; else only what the replaced manifest named. Returns
// whether the clean-up ran (a failure leaves the files for a later one).
bool cleanUpAfterSave(const QString &directory, const storage::SlotManifests &before, const storage::SlotManifests &after,
                      int slot, bool sweep);

} // namespace storage_recovery
