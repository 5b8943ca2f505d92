// The folder tree queries and the tree order of notebooks.
#include "folders.h"
#include "notebook_tree.h"

#include <gtest/gtest.h>

namespace {

// The name is built from the id, so the tests can compare ids alone. A parent of nullopt puts the
// folder at the top level.
NotebookFolder folder(const QString &id, std::optional<QString> parent)
{
    return NotebookFolder{id, QStringLiteral("Carpeta ") + id, std::move(parent)};
}

// Results are compared by title, so each notebook of a library needs its own. The folder id is not
// checked here, which lets a test point at a folder that does not exist.
NotebookPtr notebook(const QString &title, std::optional<QString> folder)
{
    NotebookPtr nb = Notebook::fresh(title, 0xFF000000, std::move(folder));
    return nb;
}

QStringList titles(const std::vector<NotebookPtr> &notebooks)
{
    QStringList out;
    for (const NotebookPtr &nb : notebooks)
        out << nb->title;
    return out;
}

QStringList ids(const std::vector<NotebookFolder> &folders)
{
    QStringList out;
    for (const NotebookFolder &f : folders)
        out << f.id;
    return out;
}

// A (top) holds B, which holds C; D is a second top-level folder.
Library tree()
{
    Library lib;
    // Listed out of tree order, C before its ancestors, so the expected paths can only come from
    // following parent ids.
    lib.folders = {folder("C", "B"), folder("A", std::nullopt), folder("B", "A"), folder("D", std::nullopt)};
    lib.notebooks = {notebook("Top", std::nullopt), notebook("Mid", "A"), notebook("Deep", "B"),
                     notebook("Deepest", "C"), notebook("Other", "D"), notebook("Top2", std::nullopt)};
    return lib;
}

TEST(Folders, QueriesOverTheTree)
{
    const Library lib = tree();
    EXPECT_EQ(folders::folderById(lib, QStringLiteral("B"))->parentId, QStringLiteral("A"));
    EXPECT_FALSE(folders::folderById(lib, QStringLiteral("Z")));
    EXPECT_FALSE(folders::folderById(lib, std::nullopt));

    EXPECT_EQ(ids(folders::childFolders(lib, std::nullopt)), (QStringList{"A", "D"}));
    EXPECT_EQ(ids(folders::childFolders(lib, QStringLiteral("A"))), QStringList{"B"});
    EXPECT_TRUE(folders::childFolders(lib, QStringLiteral("C")).empty());

    // A subtree includes the folder it starts from, so the leaf C gives just itself.
    EXPECT_EQ(folders::folderSubtree(lib, QStringLiteral("A")), (QSet<QString>{"A", "B", "C"}));
    EXPECT_EQ(folders::folderSubtree(lib, QStringLiteral("C")), QSet<QString>{"C"});
    EXPECT_EQ(titles(folders::notebooksUnder(lib, QStringLiteral("A"))), (QStringList{"Mid", "Deep", "Deepest"}));
    // No folder means no subtree, not the top level: Top and Top2 have no folder and still must
    // not come back.
    EXPECT_TRUE(folders::notebooksUnder(lib, std::nullopt).empty());

    // A path runs from the top-level ancestor down to the folder asked for, which is its last
    // entry.
    EXPECT_EQ(ids(folders::folderPath(lib, QStringLiteral("C"))), (QStringList{"A", "B", "C"}));
    EXPECT_EQ(ids(folders::folderPath(lib, QStringLiteral("B"))), (QStringList{"A", "B"}));
    EXPECT_TRUE(folders::folderPath(lib, QStringLiteral("Z")).empty());
}

TEST(Folders, FolderPathStopsAtALoop)
{
    Library lib;
    // Climbing from A reaches B and then A again, where the walk has to end. Outermost first, that
    // leaves B, A.
    lib.folders = {folder("A", "B"), folder("B", "A")};
    EXPECT_EQ(ids(folders::folderPath(lib, QStringLiteral("A"))), (QStringList{"B", "A"}));
}

TEST(Folders, CanMoveFolder)
{
    const Library lib = tree();
    const NotebookFolder a = *folders::folderById(lib, QStringLiteral("A"));
    // A may go to the top level or under D. Itself, B and C are refused because the move would
    // close a loop, and Z because no such folder exists.
    const std::vector<std::pair<std::optional<QString>, bool>> cases = {
        {std::nullopt, true}, {QStringLiteral("D"), true}, {QStringLiteral("A"), false},
        {QStringLiteral("B"), false}, {QStringLiteral("C"), false}, {QStringLiteral("Z"), false},
    };
    for (const auto &[target, allowed] : cases)
        EXPECT_EQ(folders::canMoveFolder(lib, a, target), allowed) << target.value_or("top").toStdString();
    // Moving up to an ancestor makes no loop, as A is not in C's subtree.
    EXPECT_TRUE(folders::canMoveFolder(lib, *folders::folderById(lib, QStringLiteral("C")), QStringLiteral("A")));
}

TEST(NotebookTree, DeepestFirstTopLevelLastUnreachableAtTheEnd)
{
    Library lib;
    lib.folders = {folder("A", std::nullopt), folder("B", "A")};
    lib.notebooks = {notebook("Top", std::nullopt), notebook("Mid", "A"), notebook("Deep", "B")};
    EXPECT_EQ(titles(notebook_tree::notebooksInTreeOrder(lib)), (QStringList{"Deep", "Mid", "Top"}));

    lib = tree();
    // Folders reachable only through a loop, and a folder that does not exist.
    lib.folders.push_back(folder("L1", "L2"));
    // L1 and L2 name each other as parent, so no walk down from the top level gets to them.
    lib.folders.push_back(folder("L2", "L1"));
    // Put first in the library, so its late place in the expected order can't come from the list
    // order.
    lib.notebooks.insert(lib.notebooks.begin(), notebook("Looped", "L1"));
    lib.notebooks.push_back(notebook("Lost", "gone"));
    EXPECT_EQ(titles(notebook_tree::notebooksInTreeOrder(lib)),
              (QStringList{"Deepest", "Deep", "Mid", "Other", "Top", "Top2", "Looped", "Lost"}));
}

} // namespace
