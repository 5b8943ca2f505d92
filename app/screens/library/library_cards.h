#pragma once

#include "search.h"
#include "ui/kit_widget.h"

#include <QHash>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class FolderCover;
class IconButton;
class NotebookCover;
class Pressable;
class QScrollArea;

namespace library_cards {

// How the grid lays out its cells at its own width.
struct GridMetrics {
    int columns = 2;
    qreal cellWidth = 0;
    qreal cellHeight = 0;
};
inline constexpr qreal gridRowGap = 24;
inline constexpr qreal gridColumnGap = 20;
// Two columns when narrow (a window under 600 wide), else 3 under 900, 4
// under 1150, else 5; each cell a 3:4 cover over a 64 high caption row.
GridMetrics gridMetrics(qreal gridWidth, bool narrow);

} // namespace library_cards

// What a notebook card shows; the card is updated in place when this changes.
struct NotebookLook {
    QString id;
    QString title;
    quint32 color = 0;
    bool inFolder = false;
    QString caption; // translated
    bool operator==(const NotebookLook &) const = default;
};

// What a folder card shows.
struct FolderLook {
    QString id;
    QString title;
    int notebookCount = 0;
    int folderCount = 0;
    QString caption; // translated
    bool operator==(const FolderLook &) const = default;
};

// One cell of the library grid: a cover to open the notebook (long press,
// right click or the menu key: its menu) over a caption of at most two lines and the options button.
class NotebookCard : public KitWidget {
    Q_OBJECT
public:
    static constexpr int captionRow = 64;

    NotebookCard(const NotebookLook &look, std::function<void()> onOpen, std::function<void()> onMenu,
                 QWidget *parent = nullptr);

    const NotebookLook &look() const { return _look; }
    void setLook(const NotebookLook &look);
    Pressable *cover() const { return _press; }
    IconButton *optionsButton() const { return _options; }

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void contextMenuEvent(QContextMenuEvent *e) override;

private:
    NotebookLook _look;
    std::function<void()> _onMenu;
    Pressable *_press;
    NotebookCover *_cover;
    IconButton *_options;
};

// One cell of the library grid for a folder.
class FolderCard : public KitWidget {
    Q_OBJECT
public:
    FolderCard(const FolderLook &look, std::function<void()> onOpen, std::function<void()> onMenu,
               QWidget *parent = nullptr);

    const FolderLook &look() const { return _look; }
    void setLook(const FolderLook &look);
    Pressable *cover() const { return _press; }
    IconButton *optionsButton() const { return _options; }

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void contextMenuEvent(QContextMenuEvent *e) override;

private:
    FolderLook _look;
    std::function<void()> _onMenu;
    Pressable *_press;
    FolderCover *_cover;
    IconButton *_options;
};

// The grid of folders and notebooks. Its height follows the number of cells;
// a card is made only once its cell comes near the scroll area's view, and is
// kept (and updated in place) while its folder or notebook stays in the grid.
class LibraryGrid : public KitWidget {
    Q_OBJECT
public:
    struct Item {
        bool folder = false;
        NotebookLook notebook;
        FolderLook folderLook;
        const QString &id() const { return folder ? folderLook.id : notebook.id; }
    };
    struct Actions {
        std::function<void(const QString &id)> openNotebook, notebookMenu, openFolder, folderMenu;
    };

    LibraryGrid(QScrollArea *scroll, Actions actions, QWidget *parent = nullptr);

    void setItems(std::vector<Item> items);
    const std::vector<Item> &items() const { return _items; }
    // Narrow windows have two columns whatever the grid's width.
    void setNarrow(bool narrow);

    int columns() const;
    qreal cellHeight() const;
    // The cell rectangle of item i.
    QRectF cellRect(int index) const;
    // The cards made so far (folders' and notebooks'), by id.
    QWidget *card(const QString &id) const { return _cards.value(id); }
    int madeCards() const { return int(_cards.size()); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *) override;
    void moveEvent(QMoveEvent *) override;
    void showEvent(QShowEvent *) override;

private:
    // Makes and places the cards of the cells near the view.
    void fill();
    QWidget *make(const Item &item);

    QPointer<QScrollArea> _scroll;
    Actions _actions;
    std::vector<Item> _items;
    QHash<QString, QWidget *> _cards;
    bool _narrow = false;
};

// The hits of a library search: page hits under "En tus páginas", material
// hits under "En tu material de estudio", each a card with its title line and
// its excerpt with the match in bold; a closing line when the list reached
// the search's cap. Its height follows all the hits, but cards are made only
// for the hits near the scroll area's view, and they are kept and reused for
// other hits as the view moves or the next search comes in.
class SearchResults : public KitWidget {
    Q_OBJECT
public:
    static constexpr int cap = 100;
    static constexpr int gap = 12;

    SearchResults(QScrollArea *scroll, std::function<void(const SearchHit &)> onOpen, QWidget *parent = nullptr);
    ~SearchResults() override;

    void setHits(std::vector<SearchHit> hits);
    const std::vector<SearchHit> &hits() const { return _hits; }
    // The title line of a hit: notebook and page, or source and activity.
    static QString titleLine(const SearchHit &hit);
    // The hit cards made so far (reused from one search to the next).
    int madeTiles() const { return int(_tiles.size()); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *) override;
    void moveEvent(QMoveEvent *) override;
    void showEvent(QShowEvent *) override;
    // The headings' heights may change with the language.
    void retranslate() override;

private:
    // One row of the list: a section heading, a hit or the closing line.
    struct Row {
        QWidget *fixed = nullptr; // heading or closing line; null for a hit
        int hit = -1;
    };
    struct Tile;
    // The rows' heights at a width, kept for the last width asked.
    const std::vector<int> &heights(int width) const;
    // Makes, reuses and places the cards of the hits near the view.
    void fill();
    QWidget *fixedRow(QWidget *&slot, const QString &text, bool heading);

    QPointer<QScrollArea> _scroll;
    std::function<void(const SearchHit &)> _onOpen;
    std::vector<SearchHit> _hits;
    std::vector<Row> _rows;
    QWidget *_pagesHeading = nullptr;
    QWidget *_materialHeading = nullptr;
    QWidget *_capLine = nullptr;
    std::vector<std::unique_ptr<Tile>> _tiles;
    mutable std::vector<int> _heights;
    mutable int _heightsWidth = -1;
};
