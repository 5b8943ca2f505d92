#pragma once

#include "models.h"

#include <QSet>
#include <QString>

#include <optional>
#include <vector>

// Read-only queries over the folder tree of a library. A folder id of none
// stands for the top level.
namespace folders {

// The folder with that id; none for an unknown id or a none id.
std::optional<NotebookFolder> folderById(const Library &library, const std::optional<QString> &id);

// The folders whose parent is parentId (none: the top level), in library order.
std::vector<NotebookFolder> childFolders(const Library &library, const std::optional<QString> &parentId);

// The ids of the folder and of every folder below it. The top level (none)
// is no folder, so its subtree holds no folder id.
QSet<QString> folderSubtree(const Library &library, const std::optional<QString> &id);

// The notebooks whose folder lies in the folder's subtree, in library order;
// empty for the top level.
std::vector<NotebookPtr> notebooksUnder(const Library &library, const std::optional<QString> &id);

// The folders from the top level down to the folder itself; empty for an
// unknown id; stops early on a parent loop.
std::vector<NotebookFolder> folderPath(const Library &library, const std::optional<QString> &id);

// Whether the folder may move under targetId: always to the top level, never
// to an unknown folder, never into itself or below itself.
bool canMoveFolder(const Library &library, const NotebookFolder &folder, const std::optional<QString> &targetId);

} // namespace folders
