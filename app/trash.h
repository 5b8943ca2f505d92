#pragma once

#include "core/date_time.h"
#include "core/json.h"

#include <QSet>
#include <QString>

#include <optional>

class NotesController;
struct AudioRecording;
struct ExamPlan;
struct Library;
struct NotePage;
struct Notebook;
struct NotebookFolder;
struct StudyGroup;

// What a trash entry holds; written by name in the entry's "kind".
enum class TrashKind { notebook, page, material, recording, folder, group, exam };

// Every deletion of the library goes through here: the item is copied into a
// trash entry ("id", "kind", "title", "detail", "deletedAt", "data"), kept first
// in Library::trash, and removed from its place. An entry can be restored,
// deleted for ever (with the files only it still needed), or expires after
// trash::keepDays calendar days.
class Trash {
public:
    Trash() = delete;

    // Each returns the new entry, or none (and nothing changes) when the item
    // is no longer in the library, so a second press cannot make a second entry.
    // The notebook is found by identity; folders, groups by id.
    static std::optional<json::Object> trashNotebook(NotesController &controller, const Notebook &notebook);
    // Also none when the page is the notebook's only page.
    static std::optional<json::Object> trashPage(NotesController &controller, Notebook &notebook,
                                                 const NotePage &page);
    // The study set is an element of Library::studySets (found by identity, else by value).
    static std::optional<json::Object> trashMaterial(NotesController &controller, const json::Object &studySet);
    // The recording (found by value, else by id) of a notebook of the library;
    // its audio file stays until the entry is deleted for ever.
    static std::optional<json::Object> trashRecording(NotesController &controller, Notebook &notebook,
                                                      const AudioRecording &recording);
    static std::optional<json::Object> trashFolder(NotesController &controller, const NotebookFolder &folder);
    static std::optional<json::Object> trashGroup(NotesController &controller, const StudyGroup &group);
    // The plan is found by value, else by id.
    static std::optional<json::Object> trashExam(NotesController &controller, const ExamPlan &plan);

    // Puts the entry's item back and removes the entry. Returns a message to show,
    // or none. Raises FormatError (or the item reader's TypeError) when the entry
    // cannot be restored; the library is then unchanged and the entry stays.
    static std::optional<QString> restoreFromTrash(NotesController &controller, const json::Object &entry);

    // Removes the entries (elements that are no objects are skipped) and what
    // only they still needed: study material of their pages, recording files,
    // import and received-images folders. File deletions run in the background.
    static void deleteForever(NotesController &controller, const json::Array &entries);

    // Deletes for ever every entry whose time is up.
    static void expireTrash(NotesController &controller);

private:
    static json::Object _toTrash(NotesController &controller, TrashKind kind, const QString &title,
                                 const QString &detail, const json::Object &payload);
    // Discards the picture folders of the keys that nothing in the library or the trash names any more.
    static void _deleteUnusedFolders(NotesController &controller, const QSet<QString> &keys);
    // Deletes the recording files that no notebook and no remaining entry names any more.
    static void _deleteUnusedRecordings(NotesController &controller, const QSet<QString> &files);
};

namespace trash {

// Entries expire this many calendar days after their deletion.
inline constexpr int keepDays = 30;

QString trashKindName(TrashKind kind);
// The kind named by the entry's "kind", or none.
std::optional<TrashKind> trashKindOf(const json::Object &entry);
// The entry's "deletedAt", or now when it is missing or unreadable.
core::DateTime trashDate(const json::Object &entry);
// The moment the entry expires: its date plus keepDays calendar days (same wall-clock time).
core::DateTime expiresAt(const json::Object &entry);
// Whole days left before the entry expires, 0 to 30: under a day left gives 0,
// one to two days gives 1, otherwise the whole calendar days left plus one when
// at least an hour remains beyond them.
int trashDaysLeft(const json::Object &entry);

// Picture-folder keys ("pdf-imports/<id>", "received/<id>") named anywhere in a
// JSON value: "pdfId" texts, folder names inside "pdfImage" paths, searched at
// any depth except under "strokes".
QSet<QString> _pictureFolders(const json::Value &value);
// The key of the picture folder that a path lies in, or none.
std::optional<QString> _pictureFolder(const QString &path);

// The recording file names the library holds: those of its notebooks and of
// the entries in its trash.
QSet<QString> recordingFilesInUse(const Library &library);

} // namespace trash
