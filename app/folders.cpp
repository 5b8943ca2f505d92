/*
 * Answers questions about the folder tree by scanning the library's flat list, where a folder
 * names its parent by id. Walks down go through folderSubtree, walks up through repeated
 * folderById lookups; both track the ids already met, so a parent loop cannot keep them running.
 */
#include "folders.h"

namespace folders {

std::optional<NotebookFolder> folderById(const Library &library, const std::optional<QString> &id)
{
    if (!id)
        return std::nullopt;
    for (const NotebookFolder &f : library.folders)
        if (f.id == *id)
            return f;
    return std::nullopt;
}

std::vector<NotebookFolder> childFolders(const Library &library, const std::optional<QString> &parentId)
{
    std::vector<NotebookFolder> out;
    for (const NotebookFolder &f : library.folders)
        if (f.parentId == parentId)
            out.push_back(f);
    return out;
}

QSet<QString> folderSubtree(const Library &library, const std::optional<QString> &id)
{
    QSet<QString> ids;
    if (!id)
        return ids;
    // Goes in unchecked: an unknown id yields a set holding just itself.
    ids.insert(*id);
    bool grew = true;
    // A child may be listed before its parent, so passes repeat until one adds nothing. With C
    // (under B), B (under A), A, starting at A: the first pass adds B, the second C, the third
    // ends it.
    while (grew) {
        grew = false;
        for (const NotebookFolder &f : library.folders) {
            if (f.parentId && ids.contains(*f.parentId) && !ids.contains(f.id)) {
                ids.insert(f.id);
                grew = true;
            }
        }
    }
    return ids;
}

std::vector<NotebookPtr> notebooksUnder(const Library &library, const std::optional<QString> &id)
{
    const QSet<QString> subtree = folderSubtree(library, id);
    std::vector<NotebookPtr> out;
    for (const NotebookPtr &nb : library.notebooks)
        if (nb->folderId && subtree.contains(*nb->folderId))
            out.push_back(nb);
    return out;
}

std::vector<NotebookFolder> folderPath(const Library &library, const std::optional<QString> &id)
{
    std::vector<NotebookFolder> path;
    QSet<QString> seen;
    std::optional<NotebookFolder> current = folderById(library, id);
    // With A under B and B under A, starting at A gives B, A and stops.
    while (current && !seen.contains(current->id)) {
        seen.insert(current->id);
        path.insert(path.begin(), *current);
        current = folderById(library, current->parentId);
    }
    return path;
}

bool canMoveFolder(const Library &library, const NotebookFolder &folder, const std::optional<QString> &targetId)
{
    if (!targetId)
        return true;
    // An unknown id would slip through the subtree test below.
    if (!folderById(library, targetId))
        return false;
    // The subtree includes the folder itself, so this also refuses a move into itself.
    return !folderSubtree(library, folder.id).contains(*targetId);
}

} // namespace folders
