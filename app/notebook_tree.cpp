/*
 * Lists notebooks by walking the folders recursively from the top level, then makes a last pass
 * over the library for those the walk did not reach.
 */
#include "notebook_tree.h"

#include <QSet>

#include <functional>

namespace notebook_tree {

std::vector<NotebookPtr> notebooksInTreeOrder(const Library &library)
{
    std::vector<NotebookPtr> out;
    QSet<const Notebook *> listed;
    QSet<QString> visitedFolders;

    std::function<void(const std::optional<QString> &)> visit = [&](const std::optional<QString> &level) {
        for (const NotebookFolder &f : library.folders) {
            if (f.parentId != level || visitedFolders.contains(f.id))
                continue;
            // Marked before descending, so a folder id that turns up again below itself is not
            // entered twice and the recursion ends.
            visitedFolders.insert(f.id);
            visit(f.id);
        }
        for (const NotebookPtr &nb : library.notebooks) {
            if (nb->folderId == level && !listed.contains(nb.get())) {
                listed.insert(nb.get());
                out.push_back(nb);
            }
        }
    };
    visit(std::nullopt);

    for (const NotebookPtr &nb : library.notebooks)
        if (!listed.contains(nb.get()))
            out.push_back(nb);
    return out;
}

} // namespace notebook_tree
