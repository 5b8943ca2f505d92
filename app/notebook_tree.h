#pragma once

#include "models.h"

#include <vector>

namespace notebook_tree {

// Every notebook once, in tree order: at each level the child folders first
// (depth first, library order), then that level's own notebooks; top-level
// notebooks last; notebooks whose folder cannot be reached from the top
// level are appended at the end in library order.
std::vector<NotebookPtr> notebooksInTreeOrder(const Library &library);

} // namespace notebook_tree
