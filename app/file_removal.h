#pragma once

#include <QString>
#include <QCoro/QCoroTask>

// Deletions of stored files that run on a worker thread and never fail: the
// caller has already checked that the path is one it may delete.
namespace file_removal {

// Removes a folder with everything in it, or a single file. A symbolic link is
// removed itself, never what it points to. A missing path or a failing delete
// is ignored.
QCoro::Task<void> removeTree(QString path);

// Removes one file (or an empty folder) when it exists; failures are ignored.
QCoro::Task<void> removeFile(QString path);

} // namespace file_removal
