/*
 * Builds a small tree of nested folders and notebooks, shows it in the checklist and checks which
 * rows appear, how the tick boxes follow the selection and how the view looks. The checklist works
 * on the fixture's library and selected set, so clicks are checked by reading that set and the
 * count of change calls. A test fills in selected before show(), because the folders open at the
 * start depend on it. After a change made from outside, the test calls rebuild() itself.
 */
#include "screens/library/notebook_tree_checklist.h"

#include "models.h"
#include "support/test_env.h"
#include "ui/components/elided_label.h"
#include "ui/components/icon_button.h"
#include "ui/components/tick_box.h"
#include "ui/widget_fixture.h"

#include <QDir>

#include <QLayout>

#include <map>

namespace {

// Folders:  A > B > C, D (empty), E > E1, E2.
// Notebooks: n1 in C, n2 in A, e1a e1b in E1, e2a e2b in E2, top1 top2 at the top level.
Library tree()
{
    Library library;
    const auto folder = [](const char *id, std::optional<QString> parent) {
        return NotebookFolder{QString::fromLatin1(id), QStringLiteral("Carpeta ") + QLatin1String(id), parent};
    };
    library.folders = {folder("A", std::nullopt), folder("B", QStringLiteral("A")), folder("C", QStringLiteral("B")),
                       folder("D", std::nullopt),  folder("E", std::nullopt),         folder("E1", QStringLiteral("E")),
                       folder("E2", QStringLiteral("E"))};
    const auto book = [](const char *id, std::optional<QString> folderId) {
        NotebookPtr n = Notebook::fresh(QStringLiteral("Cuaderno ") + QLatin1String(id), 0xFF336699, folderId);
        // Replaces the id given by fresh() with a readable one, so that tests can find rows and
        // boxes by name.
        n->id = QString::fromLatin1(id);
        return n;
    };
    // Library order mixes levels: each level lists its notebooks in this order.
    library.notebooks = {book("top1", std::nullopt), book("e2a", QStringLiteral("E2")), book("n1", QStringLiteral("C")),
                         book("e1a", QStringLiteral("E1")), book("n2", QStringLiteral("A")),
                         book("e1b", QStringLiteral("E1")), book("top2", std::nullopt),
                         book("e2b", QStringLiteral("E2"))};
    return library;
}

class ChecklistTest : public UiTest {
protected:
    NotebookTreeChecklist *show()
    {
        // The checklist changes selected in place and reports through the callback, so both must
        // stay alive as long as it is shown.
        list = place(new NotebookTreeChecklist(library, selected, [this] { ++changes; }), QRect(0, 0, 480, 600));
        settle();
        return list;
    }
    template<class W = QWidget>
    W *find(const QString &name) { return shownChild<W>(list, name); }
    TickBox *box(const QString &id) { return find<TickBox>(QStringLiteral("checklist-tick-") + id); }
    // Returns nothing because a fatal gtest assertion needs a void function. A null widget ends
    // this call and fails the test, but the test's body goes on.
    static void click(QWidget *w)
    {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }
    // The rows from top to bottom, each as its id indented by two spaces per
    // level; a title's indent is measured against the top level's.
    QStringList rows()
    {
        settle();
        const auto titleX = [this](QWidget *row) {
            return row->findChild<ElidedLabel *>()->mapTo(list, QPoint()).x();
        };
        // Folder and notebook titles may start at different places on the same level, so each kind
        // has its own zero. A and top1 serve because they are at the top level and no closed
        // folder can hide them.
        const int folderX = titleX(find(QStringLiteral("checklist-folder-A")));
        const int bookX = titleX(find(QStringLiteral("checklist-notebook-top1")));
        // Ordered by height in the view, since findChildren gives no promise about the order on
        // screen.
        std::map<int, QString> byY;
        for (QWidget *w : list->findChildren<QWidget *>()) {
            const QString name = w->objectName();
            const bool folder = name.startsWith(QLatin1String("checklist-folder-"));
            if (!w->isVisible() || !(folder || name.startsWith(QLatin1String("checklist-notebook-"))))
                continue;
            // A title two steps to the right of its zero gives depth 2, and so four spaces before
            // its id.
            const int depth = (titleX(w) - (folder ? folderX : bookX)) / NotebookTreeChecklist::indentStep;
            // Takes all from the third part on: checklist-folder-E1 gives E1.
            const QString id = name.section(QLatin1Char('-'), 2);
            byY[w->mapTo(list, QPoint()).y()] =
                QString(depth * 2, QLatin1Char(' ')) + (folder ? QStringLiteral("[%1]").arg(id) : id);
        }
        QStringList out;
        for (const auto &[y, row] : byY)
            out << row;
        return out;
    }

    Library library = tree();
    QSet<QString> selected;
    int changes = 0;
    NotebookTreeChecklist *list = nullptr;
};

TEST_F(ChecklistTest, AncestorsOfATickedNotebookStartOpenAndClosingAFolderKeepsItsTicks)
{
    selected = {QStringLiteral("n1")};
    show();
    EXPECT_EQ(list->openFolders(), (QSet<QString>{"A", "B", "C"}));
    EXPECT_EQ(rows(), (QStringList{"[A]", "  [B]", "    [C]", "      n1", "  n2", "[D]", "[E]", "top1", "top2"}));
    EXPECT_EQ(find<IconButton>(QStringLiteral("checklist-arrow-A"))->toolTip(), "Cerrar carpeta");
    EXPECT_EQ(find<IconButton>(QStringLiteral("checklist-arrow-E"))->toolTip(), "Abrir carpeta");
    EXPECT_EQ(box(QStringLiteral("n1"))->state(), TickState::ticked);
    // A is mixed because n1 is ticked and n2 is not; C is fully ticked because n1 is its one
    // notebook.
    EXPECT_EQ(box(QStringLiteral("A"))->state(), TickState::mixed);
    EXPECT_EQ(box(QStringLiteral("C"))->state(), TickState::ticked);

    // Closing hides the folder's whole subtree and keeps the ticks; opening
    // again shows the sub-folders as they were left.
    click(find(QStringLiteral("checklist-arrow-A")));
    EXPECT_EQ(rows(), (QStringList{"[A]", "[D]", "[E]", "top1", "top2"}));
    EXPECT_EQ(selected, QSet<QString>{"n1"});
    EXPECT_EQ(box(QStringLiteral("A"))->state(), TickState::mixed);
    // Opening and closing are not changes to the selection, so the callback stays quiet.
    EXPECT_EQ(changes, 0);
    // The language changes while the list is shown, and the tooltips must follow without a new
    // list.
    app_language::appLanguage().setValue(QStringLiteral("en"));
    settle();
    EXPECT_EQ(find<IconButton>(QStringLiteral("checklist-arrow-A"))->toolTip(), "Open folder");
    click(find(QStringLiteral("checklist-arrow-A")));
    EXPECT_EQ(rows(), (QStringList{"[A]", "  [B]", "    [C]", "      n1", "  n2", "[D]", "[E]", "top1", "top2"}));
    EXPECT_EQ(find<IconButton>(QStringLiteral("checklist-arrow-A"))->toolTip(), "Close folder");

    // Later ticks open nothing.
    selected.insert(QStringLiteral("e1a"));
    // The set was changed behind the checklist's back, so it has to be told. Open folders are
    // worked out from the ticks at the start and not again here, so E stays closed.
    list->rebuild();
    EXPECT_FALSE(list->openFolders().contains(QStringLiteral("E")));
}

TEST_F(ChecklistTest, FolderBoxTicksOrClearsEveryNotebookBelowIt)
{
    selected = {QStringLiteral("e1a"), QStringLiteral("e2a"), QStringLiteral("top1")};
    show();
    // The count reaches through the sub-folders: e1a and e1b in E1, e2a and e2b in E2.
    EXPECT_EQ(find<ElidedLabel>(QStringLiteral("checklist-count-E"))->text(), "4");
    EXPECT_EQ(box(QStringLiteral("E"))->state(), TickState::mixed);
    EXPECT_EQ(box(QStringLiteral("E1"))->state(), TickState::mixed);

    // A mixed box fills up first; the second click clears. Each click counts as one change,
    // however many notebooks it touches, and top1 outside the folder keeps its tick.
    click(box(QStringLiteral("E")));
    EXPECT_EQ(selected, (QSet<QString>{"e1a", "e1b", "e2a", "e2b", "top1"}));
    EXPECT_EQ(box(QStringLiteral("E"))->state(), TickState::ticked);
    EXPECT_EQ(changes, 1);
    click(box(QStringLiteral("E")));
    EXPECT_EQ(selected, QSet<QString>{"top1"});
    EXPECT_EQ(box(QStringLiteral("E"))->state(), TickState::clear);
    EXPECT_EQ(changes, 2);

    // A folder with nothing below: 0 and a disabled, clear box.
    EXPECT_EQ(find<ElidedLabel>(QStringLiteral("checklist-count-D"))->text(), "0");
    EXPECT_EQ(box(QStringLiteral("D"))->state(), TickState::clear);
    EXPECT_FALSE(box(QStringLiteral("D"))->hasOnTap());
    // A click on the disabled box must leave the count at 2.
    click(box(QStringLiteral("D")));
    EXPECT_EQ(changes, 2);

    // A notebook's row ticks and clears it, with the mouse or from the keyboard.
    click(find(QStringLiteral("checklist-notebook-top2")));
    EXPECT_TRUE(selected.contains(QStringLiteral("top2")));
    QWidget *row = find(QStringLiteral("checklist-notebook-top1"));
    row->setFocus(Qt::TabFocusReason);
    QTest::keyClick(row, Qt::Key_Space);
    EXPECT_FALSE(selected.contains(QStringLiteral("top1")));
    EXPECT_EQ(box(QStringLiteral("top1"))->state(), TickState::clear);
    // The row is looked up again by name, so the check also holds if the tick made the list build
    // its rows anew.
    EXPECT_TRUE(find(QStringLiteral("checklist-notebook-top1"))->hasFocus()); // the keyboard stays on the row
    EXPECT_EQ(changes, 4);
}

TEST_F(ChecklistTest, ScreenshotsInBothThemesAndLanguages)
{
    const QString dir = qEnvironmentVariable("VELORA_TEST_BIN") + QStringLiteral("/screenshots/checklist");
    ASSERT_TRUE(QDir().mkpath(dir));
    // A title too long for the row, to see that it is shortened and does not push the box out of
    // view.
    library.folders[0].title = QStringLiteral("Primer año de Ingeniería Industrial, materias troncales");
    selected = {QStringLiteral("n1"), QStringLiteral("e1a"), QStringLiteral("e1b")};
    for (const Brightness b : {Brightness::light, Brightness::dark}) {
        for (const char *lang : {"es", "en"}) {
            theme::install(b == Brightness::light ? theme::buildLightTheme() : theme::buildDarkTheme(), false);
            app_language::appLanguage().setValue(QLatin1String(lang));
            // Each of the four pictures gets a new window, made after the theme and language are
            // set, so nothing carries over from the one before.
            window = std::make_unique<QWidget>();
            window->setAutoFillBackground(true);
            window->resize(420, 760);
            window->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
            // Leaves 16 units free on each side: 420 - 32 = 388 wide and 760 - 32 = 728 high.
            show()->setGeometry(16, 16, 388, 728);
            settle();
            const QString file = QStringLiteral("%1/checklist_%2_%3.png")
                                     .arg(dir, b == Brightness::light ? QStringLiteral("light") : QStringLiteral("dark"),
                                          QLatin1String(lang));
            EXPECT_TRUE(window->grab().save(file)) << file.toStdString();
            EXPECT_TRUE(nothingCutOff(window.get())) << file.toStdString();
            // Every row, with its box at the end, fits the view's width.
            for (TickBox *t : list->findChildren<TickBox *>()) {
                if (t->isVisible()) {
                    // Maps the box's right edge into the list's coordinates, which counts the
                    // indent of nested rows as well.
                    EXPECT_LE(t->mapTo(list, QPoint(t->width(), 0)).x(), list->width()) << t->objectName().toStdString();
                }
            }
            // Takes the list down with it, so list must not be used again until the next show().
            window.reset();
        }
    }
}

} // namespace
