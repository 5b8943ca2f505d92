#pragma once

#include "core/date_time.h"
#include "core/json.h"
#include "models.h"

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

class NotesController;

// What a package carries: one notebook with its material, one study set, or
// a backup of the whole library.
enum class PackageKind { notebook, material, backup };

// The kinds of records a package carries besides its notebooks' pages.
enum class RecordKind {
    notebook,
    folder,
    group,
    studyPage,    // the study material prepared from one page (a page slot)
    studySet,
    attempt,      // an answered quiz or exam
    reviewCard,   // the review state of one card
    reviewDay,
    examPlan,
    askHistory,   // the questions asked of one notebook, group or the whole library
    practiceDraft,
    studyLinks,   // the connections found between the pages of one notebook or group
};

// Why records of a package did not arrive.
enum class LeftOutReason {
    notVerifiable,  // material whose items do not check against the pages it came from
    unreadable,     // not in a form this program reads
    withoutOwner,   // what it belongs to (a page, a notebook, a study set) did not arrive
    movedPages,     // keyed by pages that arrive as copies under other ids
};

// How many records of a kind did not arrive, and why.
struct LeftOut {
    RecordKind kind;
    LeftOutReason reason;
    int count = 0;
};

// Adds n records of a kind left out for a reason to the list (one entry per kind and reason).
void leaveOut(std::vector<LeftOut> &list, RecordKind kind, LeftOutReason reason, int n = 1);

// A package file as read: its manifest's content, with every picture it
// refers to as a file extracted into the reading's workspace (or null).
struct VeloraPackage {
    PackageKind kind = PackageKind::notebook;
    QString from;
    core::DateTime createdAt;
    std::vector<NotebookPtr> notebooks;
    std::vector<NotebookFolder> folders;
    std::vector<StudyGroup> studyGroups;
    json::Object studyPages; // page id -> the page's slot as stored ({"source", "bundle", "createdAt", ...})
    // Slots that no longer describe their page (it changed since): kept as they are.
    json::Object outdatedStudyPages;
    json::Array studySets;
    json::Array studyAttempts;
    json::Object reviewCards;
    QStringList reviewDays;
    std::vector<ExamPlan> examPlans;
    json::Object askHistory;     // scope (notebook, group or "all") -> questions and answers
    json::Object practiceDrafts; // study set id -> draft answers
    json::Object studyLinks;     // connections, by the key of the pages they were found between
    // What the reading left out (records not in a form it reads).
    std::vector<LeftOut> leftOut;
    // The picture files extracted from the package: the only files an import copies.
    QStringList images;

    // "Copia de seguridad"; the study set's notebook or group title ("Material"); the notebook's title.
    QString title() const;
    // Pages of all its notebooks.
    int pageCount() const;
};

// A package written: the file and how many distinct pictures it could not carry.
struct PackageWriteResult {
    QString file;
    int missingImages = 0;
};

// What an import added, and what of the package it left out and why.
struct ImportResult {
    std::vector<NotebookPtr> notebooks; // in package order
    int skipped = 0;                    // backup notebooks already on this device
    int setsAdded = 0;
    std::vector<LeftOut> leftOut;
};

// The ".velora" file: an 8-byte magic, then entries of a big-endian u16 name
// length, the UTF-8 name, a big-endian u32 data length and the data. The
// entry "package.json.gz" holds the gzip-compressed JSON manifest; entries
// "asset/a<n>" hold PNG page pictures that the manifest refers to as
// "asset:a<n>".
namespace share_package {

inline constexpr char magic[8] = {'V', 'E', 'L', 'O', 'R', 'A', 1, 10};
inline constexpr qint64 maxFileBytes = qint64(1) << 30;
inline constexpr int maxNameBytes = 200;
inline constexpr int maxImages = 5000;
inline constexpr qint64 maxImageBytes = qint64(1) << 24;
inline constexpr qint64 maxManifestBytes = qint64(1) << 28;
// The longest single value the reader holds as text (a notebook, one element
// of a list, a name), and the most memory the manifest's parsed values and
// notebooks may hold at once: past either, the file is damaged.
inline constexpr qint64 maxValueBytes = qint64(1) << 26;
inline constexpr qint64 maxManifestMemory = qint64(384) << 20;
inline constexpr int version = 1;

// The reader's sentences.
QString tooLargeText();
QString notVeloraText();
QString newerVersionText();
QString damagedText();

QString kindName(PackageKind kind);
std::optional<PackageKind> kindFromName(QStringView name);

// The writers read the library and never change it; pictures that cannot
// travel (missing, over 16 MiB, not PNG, or outside the application's own
// folders) are counted and their pages go without them. File-system errors
// pass through; a package that the reader would refuse as too large is not
// written ("El archivo es demasiado grande.").
QCoro::Task<PackageWriteResult> writeNotebookPackage(const Library &library, const Notebook &notebook, QString file,
                                                     QString sender);
QCoro::Task<PackageWriteResult> writeMaterialPackage(const json::Object &studySet, QString file, QString sender);
QCoro::Task<PackageWriteResult> writeBackupPackage(const Library &library, QString file, QString sender);

// Reads a package file, extracting its pictures into the workspace folder
// (made when missing). Fails with a FormatError carrying one of the reader's
// sentences or a model reader's own; file-system errors pass through. The
// file is never held whole in memory.
QCoro::Task<VeloraPackage> readPackage(QString file, QString workspace);

// Merges a package into the controller's library: new ids where they are
// taken, pictures copied into a folder of their own under imageRoot, study
// material checked again against the pages as they arrive; then saves at
// once. When the save fails, everything is taken back and a FormatError with
// the save error's sentence is raised.
QCoro::Task<ImportResult> importPackage(NotesController &controller, std::shared_ptr<const VeloraPackage> package,
                                        QString imageRoot, bool addAsCopies);
// What importPackage would add to the library and leave out, without adding anything.
ImportResult planImport(const Library &library, const VeloraPackage &package, bool addAsCopies);

} // namespace share_package
