#pragma once

#include "core/json.h"
#include "ui/kit_widget.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class AnswerTile;

// The answer options of a quiz question ({"id", "text"} maps) as answer
// tiles: two in a row when the window is at least 360 wide, else one; both
// tiles of a row share its width with a 12 gap and take the taller one's
// height, and a row holding one option gives it the whole width. Rows are 12
// apart. The grid keeps nothing of its own beyond what it is given: callers
// give it new fields when their state changes, and the tiles, kept while
// the options are the same, animate the reveal.
class AnswerGrid : public KitWidget {
    Q_OBJECT
public:
    static constexpr int gap = 12;
    static constexpr int twoColumnsFrom = 360;

    struct Fields {
        json::Array options;
        std::function<void(const QString &id)> onSelect; // none: read-only
        std::optional<QString> selectedId;
        std::optional<QString> correctOptionId;
        bool revealed = false;
        bool lightSurface = false;
    };

    explicit AnswerGrid(Fields fields, QWidget *parent = nullptr);

    void setFields(Fields fields);
    const Fields &fields() const { return _fields; }
    const std::vector<AnswerTile *> &tiles() const { return _tiles; }
    // 2 when the window is at least twoColumnsFrom wide, else 1.
    int columns() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *e) override;
    void showEvent(QShowEvent *e) override;
    bool eventFilter(QObject *obj, QEvent *e) override;

private:
    // The tile of option i with the grid's fields.
    AnswerTile *_tile(int i);
    void syncTiles();
    // Lays the tiles out at width w; returns the height they take.
    int place(int w, bool apply) const;

    Fields _fields;
    std::vector<AnswerTile *> _tiles;
    QPointer<QWidget> _watchedWindow;
};
