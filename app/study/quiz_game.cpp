/*
 * Shows a question's options as a grid of AnswerTile children whose height depends on the width.
 * New fields go through syncTiles(), which updates, adds or deletes tiles by position and then
 * lays them out. place() holds all the geometry and also serves the size queries, where it only
 * measures. The number of columns follows the top-level window rather than the grid, so the grid
 * watches that window for resizes.
 */
#include "study/quiz_game.h"

#include "core/json_read.h"
#include "ui/components/answer_tile.h"

#include <QEvent>
#include <QResizeEvent>

#include <algorithm>

namespace {

// None for an option that is not an object or a key without a string, so a malformed option still
// gets a tile.
std::optional<QString> textAt(const json::Value &option, std::string_view key)
{
    const json::Object *o = option.if_object();
    const json::Value *v = o ? json_read::find(*o, key) : nullptr;
    return v && v->is_string() ? std::optional<QString>(json::qstr(v->get_string())) : std::nullopt;
}

AnswerTile::Fields tileFields(const AnswerGrid::Fields &grid, int i)
{
    const json::Value &option = grid.options[size_t(i)];
    // An option without a text id can be tapped but never matches.
    const std::optional<QString> id = textAt(option, "id");
    AnswerTile::Fields f;
    f.index = i;
    f.text = textAt(option, "text").value_or(QString());
    if (grid.onSelect) {
        // The tile holds its own copy of the callback, independent of the grid's fields, which
        // setFields() replaces.
        const auto onSelect = grid.onSelect;
        f.onTap = [onSelect, id] { onSelect(id.value_or(QString())); };
    }
    // Two empty optionals compare equal, so without the id check an option lacking an id would
    // look selected whenever nothing is selected. The same holds for correct below.
    f.selected = id && grid.selectedId == id;
    f.revealed = grid.revealed;
    f.correct = id && grid.correctOptionId == id;
    f.lightSurface = grid.lightSurface;
    return f;
}

} // namespace

AnswerGrid::AnswerGrid(Fields fields, QWidget *parent) : KitWidget(parent), _fields(std::move(fields))
{
    setObjectName(QStringLiteral("answer-grid"));
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Fixed);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    syncTiles();
}

void AnswerGrid::setFields(Fields fields)
{
    _fields = std::move(fields);
    syncTiles();
}

AnswerTile *AnswerGrid::_tile(int i)
{
    auto *tile = new AnswerTile(tileFields(_fields, i), this);
    tile->setObjectName(QStringLiteral("answer-option-%1").arg(i));
    return tile;
}

void AnswerGrid::syncTiles()
{
    const int n = int(_fields.options.size());
    // Surplus tiles go from the end, so the remaining ones keep their index and object name.
    while (int(_tiles.size()) > n) {
        delete _tiles.back();
        _tiles.pop_back();
    }
    for (int i = 0; i < int(_tiles.size()); ++i)
        _tiles[size_t(i)]->setFields(tileFields(_fields, i));
    while (int(_tiles.size()) < n) {
        AnswerTile *tile = _tile(int(_tiles.size()));
        _tiles.push_back(tile);
        // Qt leaves a child hidden when it is added to a parent already on screen.
        if (isVisible())
            tile->show();
    }
    updateGeometry();
    // The grid may keep its size, and then no resize event would come to place the tiles.
    place(width(), true);
}

int AnswerGrid::columns() const
{
    const QWidget *w = window();
    return w && w->width() >= twoColumnsFrom ? 2 : 1;
}

int AnswerGrid::place(int w, bool apply) const
{
    const int cols = columns();
    const int n = int(_tiles.size());
    int y = 0;
    for (int row = 0; row * cols < n; ++row) {
        const int first = row * cols;
        const int inRow = std::min(cols, n - first);
        const int tileW = inRow == 1 ? w : (w - gap) / 2;
        int h = 0;
        for (int k = 0; k < inRow; ++k)
            h = std::max(h, _tiles[size_t(first + k)]->heightForWidth(tileW));
        if (apply) {
            for (int k = 0; k < inRow; ++k) {
                // The second tile is set from the right edge, so an odd pixel goes to the gap: at
                // width 401 the tiles take 194 each and the second starts at 207.
                const int x = k == 0 ? 0 : w - tileW;
                _tiles[size_t(first + k)]->setGeometry(x, y, tileW, h);
            }
        }
        y += h + gap;
    }
    // Each row added a gap below itself, and the last one is taken off.
    return n ? y - gap : 0;
}

int AnswerGrid::heightForWidth(int w) const { return place(w, false); }

QSize AnswerGrid::sizeHint() const
{
    const int w = std::max(width(), 280);
    return QSize(w, heightForWidth(w));
}

QSize AnswerGrid::minimumSizeHint() const { return QSize(120, heightForWidth(std::max(width(), 120))); }

void AnswerGrid::resizeEvent(QResizeEvent *e)
{
    KitWidget::resizeEvent(e);
    place(e->size().width(), true);
}

void AnswerGrid::showEvent(QShowEvent *e)
{
    KitWidget::showEvent(e);
    // The number of columns follows the window's width.
    if (window() != _watchedWindow) {
        // The window differs after the grid is moved to another top-level widget; the old one must
        // no longer trigger layouts here.
        if (_watchedWindow)
            _watchedWindow->removeEventFilter(this);
        _watchedWindow = window();
        _watchedWindow->installEventFilter(this);
    }
    updateGeometry();
    place(width(), true);
}

bool AnswerGrid::eventFilter(QObject *obj, QEvent *e)
{
    // Tiles are lower on a narrow window too, so any width change lays out again.
    if (obj == _watchedWindow && e->type() == QEvent::Resize) {
        updateGeometry();
        place(width(), true);
    }
    return KitWidget::eventFilter(obj, e);
}
