/*
 * Shows folders and notebooks as rows with tick boxes, and replaces all rows after each change
 * instead of patching single ones. rebuild() asks _level() for the top level; _level() goes down
 * into the folders listed in _open and gets its widgets from folderRow() and notebookRow(). A
 * press on a tick edits the caller's set and ends in changed(), which rebuilds and then tells the
 * caller; a press on an arrow edits _open and only rebuilds. Row callbacks hold a QPointer and
 * copied ids, because a press replaces the very row it came from.
 */
#include "screens/library/notebook_tree_checklist.h"

#include "folders.h"
#include "models.h"
#include "ui/app_type.h"
#include "ui/components/elided_label.h"
#include "ui/components/icon_button.h"
#include "ui/components/tick_box.h"
#include "ui/focus_by_name.h"
#include "ui/icons.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace {

constexpr int rowHeight = 48;

// The open state is fixed at construction: opening or closing a folder builds a new row with a new
// icon.
class FolderIcon : public KitWidget {
public:
    explicit FolderIcon(bool open) : _open(open)
    {
        // Mouse events pass through to the row widget underneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(24, 24);
    }
    bool isOpen() const { return _open; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        icons::paint(p, QRectF(rect()), _open ? QStringLiteral("folder_open") : QStringLiteral("folder"), 22,
                     colors().inkSoft);
    }

private:
    bool _open;
};

// A notebook's row: the whole row ticks and clears, the box shows the state.
class NotebookRow : public Pressable {
public:
    NotebookRow(const QString &title, bool ticked, int depth, std::function<void()> toggle)
    {
        auto *face = new QWidget;
        face->setFixedHeight(rowHeight);
        auto *row = new QHBoxLayout(face);
        // Each level moves the title 16 pixels to the right of a 12 pixel base: at depth 2 the
        // margin is 2 * 16 + 12 = 44.
        row->setContentsMargins(depth * NotebookTreeChecklist::indentStep + 12, 0, 0, 0);
        row->setSpacing(8);
        row->addWidget(new ElidedLabel(title, AppType::bodyMedium()), 1);
        // The box gets a copy of toggle; the row takes the original by move at the end. Moving it
        // first would leave nothing dependable to copy here.
        _box = new TickBox(ticked ? TickState::ticked : TickState::clear, toggle);
        _box->setFocusPolicy(Qt::NoFocus); // the row takes the keyboard focus
        row->addWidget(_box);
        setChild(face);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // A scale of 1 keeps the wide row at full size while it is pressed.
        setPressedScale(1);
        setSemanticLabel(title);
        setSemanticSelected(ticked);
        setOnTap(std::move(toggle));
    }
    TickBox *box() const { return _box; }

private:
    TickBox *_box;
};

} // namespace

NotebookTreeChecklist::NotebookTreeChecklist(const Library &library, QSet<QString> &selected,
                                             std::function<void()> onChanged, QWidget *parent)
    : KitWidget(parent), _library(library), _selected(selected), _onChanged(std::move(onChanged))
{
    setObjectName(QStringLiteral("notebook-tree-checklist"));
    // notebooksUnder() reaches into nested folders, so the whole chain above a ticked notebook
    // opens: with one ticked in B, which lies in A, both A and B go into _open. This runs once;
    // ticking later does not open folders.
    for (const NotebookFolder &folder : library.folders) {
        for (const NotebookPtr &notebook : folders::notebooksUnder(library, folder.id)) {
            if (selected.contains(notebook->id)) {
                _open.insert(folder.id);
                break;
            }
        }
    }
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);
    // The stretch stays last and takes the spare height, while rebuild() inserts the rows above it
    // at index 0.
    _column->addStretch(1);
    rebuild();
}

void NotebookTreeChecklist::rebuild()
{
    // Made while the old rows are still in place and restored once the new ones are shown. Focus
    // can carry over between different widgets because the object names are built from ids and
    // come out the same in each rebuild.
    const FocusByName focus(this);
    if (_rows) {
        _column->removeWidget(_rows);
        _rows->hide();
        // Deleted later, not now: this often runs inside the callback of a button in these very
        // rows, which has to live until that callback returns. Hiding takes them off the screen
        // meanwhile.
        _rows->deleteLater();
    }
    _rows = new QWidget(this);
    auto *list = new QVBoxLayout(_rows);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    for (QWidget *row : _level(std::nullopt, 0))
        list->addWidget(row);
    _column->insertWidget(0, _rows);
    // A widget made under an already visible parent starts hidden, so it is shown here, before the
    // focus goes back into it.
    _rows->show();
    focus.restore();
}

// Flattens the tree into display order. With A open and holding folder B and notebook x, the list
// is A at depth 0, B and x at depth 1, then the rest of the top level. The widgets have no parent
// yet; the caller has to put them into a layout.
QList<QWidget *> NotebookTreeChecklist::_level(const std::optional<QString> &parentId, int depth)
{
    QList<QWidget *> rows;
    for (const NotebookFolder &folder : folders::childFolders(_library, parentId)) {
        rows.append(folderRow(folder, depth));
        if (_open.contains(folder.id))
            rows.append(_level(folder.id, depth + 1));
    }
    for (const NotebookPtr &notebook : _library.notebooks)
        if (notebook->folderId == parentId)
            rows.append(notebookRow(notebook->id, notebook->title, depth));
    return rows;
}

QWidget *NotebookTreeChecklist::folderRow(const NotebookFolder &folder, int depth)
{
    const std::vector<NotebookPtr> below = folders::notebooksUnder(_library, folder.id);
    qsizetype ticked = 0;
    for (const NotebookPtr &notebook : below)
        ticked += _selected.contains(notebook->id) ? 1 : 0;
    // Without the check for an empty folder, 0 of 0 would count as fully ticked. With three
    // notebooks below, 3 ticked gives ticked, 1 or 2 give mixed and 0 gives clear.
    const bool all = !below.empty() && ticked == qsizetype(below.size());
    const TickState state = all ? TickState::ticked : ticked > 0 ? TickState::mixed : TickState::clear;
    const bool open = _open.contains(folder.id);

    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("checklist-folder-") + folder.id);
    row->setFixedHeight(rowHeight);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(depth * indentStep, 0, 0, 0);
    layout->setSpacing(0);

    // The callbacks run long after this call, so they keep their own copy of the id and not the
    // folder reference.
    const QString id = folder.id;
    QPointer<NotebookTreeChecklist> self(this);
    auto *arrow = new IconButton(open ? QStringLiteral("expand_more") : QStringLiteral("chevron_right"),
                                 open ? QStringLiteral("Cerrar carpeta") : QStringLiteral("Abrir carpeta"),
                                 [self, id] {
                                     if (self)
                                         self->toggleOpen(id);
                                 });
    arrow->setObjectName(QStringLiteral("checklist-arrow-") + id);
    layout->addWidget(arrow);
    layout->addWidget(new FolderIcon(open));
    layout->addSpacing(12);
    layout->addWidget(new ElidedLabel(folder.title, AppType::labelLarge()), 1);
    layout->addSpacing(8);
    auto *count = new ElidedLabel(QString::number(below.size()), AppType::bodySmall(), ColorRole::inkSoft);
    count->setObjectName(QStringLiteral("checklist-count-") + id);
    count->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The number keeps the full width of its text, so a long folder title is shortened instead.
    count->setFixedWidth(count->sizeHint().width());
    layout->addWidget(count);

    // Stays unset for a folder without notebooks, as there is nothing to tick.
    std::function<void()> press;
    if (!below.empty()) {
        const NotebookFolder f = folder;
        // A mixed box ticks the rest before it clears anything: with 2 of 3 ticked, all is false
        // and the press ticks all 3; the rebuilt row then holds all as true, and its press clears
        // them.
        press = [self, f, all] {
            if (self)
                self->_toggleFolder(f, !all);
        };
    }
    auto *box = new TickBox(state, std::move(press));
    box->setObjectName(QStringLiteral("checklist-tick-") + id);
    box->setSemanticLabel(folder.title);
    layout->addWidget(box);
    return row;
}

QWidget *NotebookTreeChecklist::notebookRow(const QString &id, const QString &title, int depth)
{
    QPointer<NotebookTreeChecklist> self(this);
    auto *row = new NotebookRow(title, _selected.contains(id), depth, [self, id] {
        if (self)
            self->toggleNotebook(id);
    });
    row->setObjectName(QStringLiteral("checklist-notebook-") + id);
    row->box()->setObjectName(QStringLiteral("checklist-tick-") + id);
    return row;
}

// Notebooks already in the wanted state are unaffected, and changed() runs once after the loop, so
// the caller hears of one change however many notebooks there are.
void NotebookTreeChecklist::_toggleFolder(const NotebookFolder &folder, bool tick)
{
    for (const NotebookPtr &notebook : folders::notebooksUnder(_library, folder.id)) {
        if (tick)
            _selected.insert(notebook->id);
        else
            _selected.remove(notebook->id);
    }
    changed();
}

void NotebookTreeChecklist::toggleNotebook(const QString &id)
{
    // remove() returns true when the id was in the set, so this one test both clears a ticked
    // notebook and detects one that has to be ticked.
    if (!_selected.remove(id))
        _selected.insert(id);
    changed();
}

void NotebookTreeChecklist::toggleOpen(const QString &folderId)
{
    // Same toggle as for notebooks, but through rebuild() alone: the ticked set is unchanged, so
    // onChanged is not called.
    if (!_open.remove(folderId))
        _open.insert(folderId);
    rebuild();
}

// Rebuilds before the callback, so the caller finds the rows matching the set. No member is
// touched after the callback, since the view may be gone by then.
void NotebookTreeChecklist::changed()
{
    rebuild();
    if (_onChanged) {
        auto onChanged = _onChanged; // the caller may rebuild or drop this view
        onChanged();
    }
}
