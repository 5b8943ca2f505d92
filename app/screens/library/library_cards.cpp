/*
 * Fills a scrolled library page with a grid of notebook and folder cards, and a scrolled search
 * page with a list of hit cards. Both containers report their height through heightForWidth
 * without needing a card for each entry, then place the cards in fill(), which runs again after
 * new data, scrolling, moving, resizing and showing. The grid builds a card when its cell first
 * comes near the view and keeps it until its id leaves the items. The result list instead hands a
 * small pool of cards from hit to hit, so a card's content depends on the index it currently
 * holds. Cell and row sizes come from shared arithmetic, and that keeps the reported height and
 * the placed cards in agreement.
 */
#include "screens/library/library_cards.h"

#include "app_language.h"
#include "core/json_read.h"
#include "models.h"
#include "ui/app_type.h"
#include "ui/components/app_card.h"
#include "ui/components/elided_lines.h"
#include "ui/components/folder_cover.h"
#include "ui/components/icon_button.h"
#include "ui/components/notebook_cover.h"
#include "ui/components/pressable.h"
#include "ui/components/section_header.h"
#include "ui/components/app_text.h"
#include "ui/icons.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace library_cards {

// The narrow flag wins over the width, which otherwise picks the column count: 899 gives 3
// columns, 900 gives 4 and 1150 gives 5. The count is at least 2, so callers can divide by it.
GridMetrics gridMetrics(qreal gridWidth, bool narrow)
{
    GridMetrics m;
    m.columns = narrow ? 2 : gridWidth < 900 ? 3 : gridWidth < 1150 ? 4 : 5;
    // Only the gaps between columns are taken off, one fewer than the columns. The clamp holds the
    // cell at zero when the gaps alone are wider than the grid.
    m.cellWidth = std::max<qreal>(0, (gridWidth - (m.columns - 1) * gridColumnGap) / m.columns);
    // The cover is 3 wide to 4 high with the caption row below it, so a cell 180 wide has a cover
    // 240 high.
    m.cellHeight = m.cellWidth * 4 / 3 + NotebookCard::captionRow;
    return m;
}

} // namespace library_cards

namespace {

// Side of the square options button. The caption gives up the same width, so text and button don't
// overlap.
constexpr int kOptions = 48;

TextStyle captionStyle() { return AppType::labelMedium(); }

// The caption under a cover: at most two lines beside the options button.
void paintCaption(QPainter &p, const QWidget *card, const QString &text, const QColor &color)
{
    const qreal top = card->height() - NotebookCard::captionRow + 8;
    elided_lines::paint(p, QRectF(0, top, card->width() - kOptions - 4, 40), text, captionStyle(), color, 2);
}

void placeCard(QWidget *card, Pressable *press, IconButton *options)
{
    // Takes the caption row off again, the reverse of the sum in gridMetrics, so the cover gets
    // its 3 to 4 shape back. The clamp covers a card that has not yet been given a real height.
    const int coverHeight = std::max(0, card->height() - NotebookCard::captionRow);
    press->setGeometry(0, 0, card->width(), coverHeight);
    options->setGeometry(card->width() - kOptions, coverHeight + 2, kOptions, kOptions);
}

// A right click or the menu key on a card opens the card's menu.
void openMenuFor(QContextMenuEvent *e, const std::function<void()> &onMenu)
{
    // An ignored context menu event goes on to the parent widget, so a card without a menu doesn't
    // swallow it.
    if (!onMenu) {
        e->ignore();
        return;
    }
    e->accept();
    onMenu();
}

} // namespace

// ---- cards --------------------------------------------------------------------

NotebookCard::NotebookCard(const NotebookLook &look, std::function<void()> onOpen, std::function<void()> onMenu,
                           QWidget *parent)
    : KitWidget(parent), _look(look)
{
    setObjectName(QStringLiteral("notebook-card"));
    _cover = new NotebookCover(NotebookCover::Fields{look.id, look.title, look.color, look.inFolder, true});
    _press = new Pressable(_cover, this);
    _press->setObjectName(QStringLiteral("notebook-open"));
    _press->setOnTap(std::move(onOpen));
    // onMenu serves the long press, the context menu and the options button. The first two take
    // copies, and it is moved only at its last use below; moving it earlier would leave the later
    // ones empty.
    _press->setOnLongPress(onMenu);
    _press->setSemanticLabel(look.title);
    _press->setPressedScale(Pressable::buttonScale);
    _onMenu = onMenu;
    _options = new IconButton(QStringLiteral("more_horiz"), QStringLiteral("Opciones del cuaderno"), std::move(onMenu),
                              this);
    _options->setObjectName(QStringLiteral("notebook-options"));
}

// Updates the card in place. The callbacks given at construction stay as they are, so the new look
// has to belong to the same notebook. An equal look returns early and costs no repaint.
void NotebookCard::setLook(const NotebookLook &look)
{
    if (look == _look)
        return;
    _look = look;
    _cover->setFields(NotebookCover::Fields{look.id, look.title, look.color, look.inFolder, true});
    _press->setSemanticLabel(look.title);
    // The caption is painted by the card itself, so it needs its own repaint besides the cover's
    // new fields.
    update();
}

void NotebookCard::resizeEvent(QResizeEvent *) { placeCard(this, _press, _options); }

void NotebookCard::contextMenuEvent(QContextMenuEvent *e) { openMenuFor(e, _onMenu); }

// Paints just the caption; the cover and the button are child widgets that paint themselves.
void NotebookCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintCaption(p, this, _look.caption, colors().inkSoft);
}

FolderCard::FolderCard(const FolderLook &look, std::function<void()> onOpen, std::function<void()> onMenu,
                       QWidget *parent)
    : KitWidget(parent), _look(look)
{
    setObjectName(QStringLiteral("folder-card"));
    _cover = new FolderCover(look.title, look.notebookCount);
    _press = new Pressable(_cover, this);
    _press->setObjectName(QStringLiteral("folder-open"));
    _press->setOnTap(std::move(onOpen));
    _press->setOnLongPress(onMenu);
    _press->setSemanticLabel(look.title);
    // Copied before the move into the options button on the next statement, for the same reason as
    // in NotebookCard.
    _onMenu = onMenu;
    _options = new IconButton(QStringLiteral("more_horiz"), QStringLiteral("Opciones de carpeta"), std::move(onMenu),
                              this);
    _options->setObjectName(QStringLiteral("folder-options"));
}

// Same contract as NotebookCard::setLook: the folder stays the same one, only its title, count or
// caption change.
void FolderCard::setLook(const FolderLook &look)
{
    if (look == _look)
        return;
    _look = look;
    _cover->setFolder(look.title, look.notebookCount);
    _press->setSemanticLabel(look.title);
    update();
}

void FolderCard::resizeEvent(QResizeEvent *) { placeCard(this, _press, _options); }

void FolderCard::contextMenuEvent(QContextMenuEvent *e) { openMenuFor(e, _onMenu); }

void FolderCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintCaption(p, this, _look.caption, colors().inkSoft);
}

// ---- the grid -----------------------------------------------------------------

LibraryGrid::LibraryGrid(QScrollArea *scroll, Actions actions, QWidget *parent)
    : KitWidget(parent), _scroll(scroll), _actions(std::move(actions))
{
    setObjectName(QStringLiteral("library-grid"));
    // The height comes from heightForWidth at the width the layout gives; a
    // fixed vertical policy would cap it at the hint of the width it had before.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Scrolling changes which cells are near the view without resizing the grid, so it has to
    // trigger fill() itself. Without a scroll area fill() returns at once and no cards are made.
    if (scroll)
        connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { fill(); });
}

void LibraryGrid::setNarrow(bool narrow)
{
    if (narrow == _narrow)
        return;
    _narrow = narrow;
    // The new column count changes the height wanted at an unchanged width, so the layout must ask
    // again. The direct fill() places the cards even if no resize follows.
    updateGeometry();
    fill();
}

int LibraryGrid::columns() const { return library_cards::gridMetrics(width(), _narrow).columns; }

qreal LibraryGrid::cellHeight() const { return library_cards::gridMetrics(width(), _narrow).cellHeight; }

QRectF LibraryGrid::cellRect(int index) const
{
    const library_cards::GridMetrics m = library_cards::gridMetrics(width(), _narrow);
    // Cells run left to right, then down: with 3 columns, index 7 lands in row 2, column 1, both
    // counted from zero.
    const int row = index / m.columns, column = index % m.columns;
    return QRectF(column * (m.cellWidth + library_cards::gridColumnGap),
                  row * (m.cellHeight + library_cards::gridRowGap), m.cellWidth, m.cellHeight);
}

int LibraryGrid::heightForWidth(int w) const
{
    // With no items the formula below would count minus one gap and give a negative height.
    if (_items.empty())
        return 0;
    const library_cards::GridMetrics m = library_cards::gridMetrics(w, _narrow);
    // Division rounded up: 7 items in 3 columns give (7 + 2) / 3 = 3 rows, with 2 gaps between
    // them. A last row that is only partly filled still takes its full height.
    const int rows = (int(_items.size()) + m.columns - 1) / m.columns;
    return int(std::ceil(rows * m.cellHeight + (rows - 1) * library_cards::gridRowGap));
}

QSize LibraryGrid::sizeHint() const { return QSize(width(), heightForWidth(width())); }

// Matches cards to items by id: cards whose id is gone are dropped, those that stay take their new
// look, and new items wait for fill() to make a card if their cell is near the view.
void LibraryGrid::setItems(std::vector<Item> items)
{
    QSet<QString> keep;
    for (const Item &item : items)
        keep.insert(item.id());
    for (auto it = _cards.begin(); it != _cards.end();) {
        if (!keep.contains(it.key())) {
            // deleteLater waits for the event loop, so the card is hidden now to vanish at once.
            // The delay also keeps it alive if this call was reached from one of its own
            // callbacks.
            it.value()->hide();
            it.value()->deleteLater();
            it = _cards.erase(it);
        } else {
            ++it;
        }
    }
    _items = std::move(items);
    for (const Item &item : _items) {
        QWidget *card = _cards.value(item.id());
        if (!card)
            continue;
        // The cast follows the new item while the card was built from an earlier one, so an id
        // must remain a folder or remain a notebook for as long as its card exists.
        if (item.folder)
            static_cast<FolderCard *>(card)->setLook(item.folderLook);
        else
            static_cast<NotebookCard *>(card)->setLook(item.notebook);
    }
    updateGeometry();
    fill();
}

// Builds the card and files it under its id; fill() then places and shows it. The callbacks hold
// the id by value rather than the item, because setItems replaces the items while the card lives
// on.
QWidget *LibraryGrid::make(const Item &item)
{
    const QString id = item.id();
    QWidget *card;
    if (item.folder) {
        card = new FolderCard(
            item.folderLook, [this, id] { _actions.openFolder(id); }, [this, id] { _actions.folderMenu(id); }, this);
    } else {
        card = new NotebookCard(
            item.notebook, [this, id] { _actions.openNotebook(id); }, [this, id] { _actions.notebookMenu(id); },
            this);
    }
    _cards.insert(id, card);
    return card;
}

void LibraryGrid::fill()
{
    // Nothing is built while the grid is hidden or has no width; showEvent and resizeEvent call
    // again once that changes.
    if (!_scroll || !isVisible() || width() <= 0)
        return;
    QWidget *view = _scroll->viewport();
    // The view and one view's height before and after it.
    const QRect near = QRect(mapFrom(view, QPoint(0, 0)), view->size()).adjusted(0, -view->height(), 0, view->height());
    for (int i = 0; i < int(_items.size()); ++i) {
        const QRect cell = cellRect(i).toRect();
        QWidget *card = _cards.value(_items[size_t(i)].id());
        // Only making a card depends on being near. One that already exists is placed wherever its
        // cell is, or it would stay at a stale position after a change of columns or order.
        if (!card && !cell.intersects(near))
            continue;
        if (!card)
            card = make(_items[size_t(i)]);
        if (card->geometry() != cell)
            card->setGeometry(cell);
        // Qt leaves a child added to an already visible parent hidden until it is shown.
        if (!card->isVisible())
            card->show();
    }
}

void LibraryGrid::resizeEvent(QResizeEvent *e)
{
    // A new width can mean another number of columns or taller cells: the
    // layout takes the height for it again.
    if (e->size().width() != e->oldSize().width() && heightForWidth(width()) != height())
        updateGeometry();
    fill();
}

// The layout can move the grid without any change of the scroll value, and that too changes which
// cells are near.
void LibraryGrid::moveEvent(QMoveEvent *) { fill(); }

void LibraryGrid::showEvent(QShowEvent *) { fill(); }

// ---- search results -----------------------------------------------------------

namespace {

// The excerpt of a hit laid out in at most three lines at a width, with the
// match in bold on the accent's soft colour; the last line is cut with an
// ellipsis.
class ExcerptLayout {
public:
    static constexpr int maxLines = 3;

    struct Shown {
        // QTextLayout can't be copied; the shared pointer lets the whole struct be assigned and
        // reset.
        std::shared_ptr<QTextLayout> layout;
        TextRange range;
        int lines = 0;
        // The width this layout was made for, -1 before the first one.
        int width = -1;
    };

    static const TextStyle &style() { return AppType::bodySmall(); }

    void setText(const QString &text, TextRange range)
    {
        _text = text;
        // One character replaces one character, so the offsets in the range still point at the
        // match.
        _text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        _range = range;
        // Drops the layout of the former text; the cached width alone would not reveal that the
        // text changed.
        _shown = Shown{};
    }

    // How many lines the excerpt takes at that width (at most three).
    static int lines(const QString &excerpt, TextRange range, qreal width)
    {
        QString text = excerpt;
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        if (text.isEmpty() || width <= 0)
            return 0;
        // A throwaway layout, so a row's height can be known before any card holds the hit. It
        // goes through the same layOut as the painted text, which makes both wrap alike.
        QTextLayout layout(text, style().font);
        return std::min(maxLines, layOut(layout, range, width, maxLines));
    }

    // Keeps the layout of one width, so measuring and then painting at the same width lays the
    // text out once. Empty text or a width of zero or less gives zero lines and no layout, which
    // paint() checks before drawing.
    const Shown &laidOut(int width) const
    {
        if (_shown.width == width)
            return _shown;
        _shown = Shown{};
        _shown.width = width;
        QString text = _text;
        if (text.isEmpty() || width <= 0)
            return _shown;
        auto layout = std::make_shared<QTextLayout>(text, style().font);
        // One line more than may be shown: reaching 4 is the sign that the text doesn't fit in 3.
        int lines = layOut(*layout, _range, width, maxLines + 1);
        TextRange range = _range;
        if (lines > maxLines) {
            // The last line takes the rest, cut to fit.
            const int lastStart = layout->lineAt(maxLines - 1).textStart();
            const QString rest = QFontMetricsF(style().font).elidedText(text.mid(lastStart), Qt::ElideRight, width);
            text = text.left(lastStart) + rest;
            // The match may lie partly or wholly in the text cut away. If 120 characters remain, a
            // range of 110 to 130 becomes 110 to 120, and one of 130 to 140 becomes 120 to 120,
            // which is empty and marks nothing.
            range.start = std::min(range.start, qsizetype(text.size()));
            range.end = std::min(range.end, qsizetype(text.size()));
            layout = std::make_shared<QTextLayout>(text, style().font);
            lines = std::min(maxLines, layOut(*layout, range, width, maxLines));
        }
        _shown.layout = layout;
        _shown.range = range;
        _shown.lines = lines;
        return _shown;
    }

    void paint(QPainter &p, const QPointF &at, int width, const AppColors &c) const
    {
        const Shown &shown = laidOut(width);
        if (shown.lines == 0)
            return;
        p.setPen(c.inkSoft);
        // The bold weight is part of the layout because it affects wrapping, while the colours are
        // applied only here. New colours therefore need a repaint but no new layout.
        QList<QTextLayout::FormatRange> marks;
        if (shown.range.end > shown.range.start) {
            QTextLayout::FormatRange mark;
            mark.start = int(shown.range.start);
            mark.length = int(shown.range.end - shown.range.start);
            mark.format.setBackground(c.accentSoft);
            mark.format.setForeground(c.ink);
            marks.append(mark);
        }
        shown.layout->draw(&p, at, marks, QRectF(at, QSizeF(width, shown.lines * style().lineHeight)));
    }

private:
    // Lays the text out with the match in bold and the lines at the style's
    // height, stopping after `limit` lines; how many lines it made.
    static int layOut(QTextLayout &layout, TextRange range, qreal width, int limit)
    {
        QList<QTextLayout::FormatRange> formats;
        if (range.end > range.start) {
            QFont bold = style().font;
            bold.setWeight(QFont::Bold);
            QTextLayout::FormatRange f;
            f.start = int(range.start);
            f.length = int(range.end - range.start);
            f.format.setFont(bold);
            formats.append(f);
        }
        // The formats must be set before the lines are made, so that the wider bold letters count
        // in the wrapping.
        layout.setFormats(formats);
        QTextOption option;
        // Breaks between words where possible, and inside a word that is wider than the line.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        int count = 0;
        const qreal lh = style().lineHeight;
        while (count < limit) {
            QTextLine line = layout.createLine();
            // An invalid line means the text is used up, so a short excerpt ends before the limit.
            if (!line.isValid())
                break;
            line.setLineWidth(width);
            line.setPosition(QPointF(0, count * lh + (lh - line.height()) / 2));
            ++count;
        }
        layout.endLayout();
        return count;
    }

    QString _text;
    TextRange _range;
    // A cache behind const methods: heightForWidth and paint both reach it through laidOut.
    mutable Shown _shown;
};

// The inside of a hit's card, painted: the icon in the accent colour (a page
// or a school), the title line over the excerpt, and a chevron.
class HitFace : public KitWidget {
public:
    static constexpr int icon = 24, spacing = 12, titleGap = 4;

    HitFace()
    {
        // Presses pass through to the card around the face, which handles the tap.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    static int titleHeight() { return int(std::ceil(AppType::titleMedium().lineHeight)); }
    // Room for the icon on the left and the chevron on the right, each with its spacing: 300
    // leaves 300 - 2 * 36 = 228. A narrow face can give zero or less, which the excerpt and the
    // painting both handle.
    static int textWidth(int width) { return width - 2 * (icon + spacing); }
    // The face's height at a width for an excerpt of that many lines.
    static int heightFor(int excerptLines)
    {
        // Never lower than the icon. SearchResults::heights uses this same sum, so a row is as
        // high as its face needs.
        return std::max(icon, titleHeight() + titleGap + int(excerptLines * ExcerptLayout::style().lineHeight));
    }

    void setHit(const SearchHit &hit, const QString &title)
    {
        _page = bool(hit.page);
        _title = title;
        _excerpt.setText(hit.excerpt, hit.highlight);
        // A repaint is enough, since SearchResults works out the row height and sets the card's
        // geometry.
        update();
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return heightFor(_excerpt.laidOut(textWidth(w)).lines); }
    // Not laid out at a width of its own: the excerpt keeps its layout for the shown width.
    QSize sizeHint() const override { return QSize(200, heightFor(1)); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const AppColors c = colors();
        icons::paint(p, QRectF(0, 0, icon, icon), _page ? QStringLiteral("description") : QStringLiteral("school"),
                     icon, c.accent);
        icons::paint(p, QRectF(width() - icon, (height() - icon) / 2, icon, icon), QStringLiteral("chevron_right"),
                     icon, c.inkSoft);
        const int x = icon + spacing, w = textWidth(width());
        if (w <= 0)
            return;
        const TextStyle &title = AppType::titleMedium();
        QString line = _title;
        line.replace(QLatin1Char('\n'), QLatin1Char(' '));
        p.setFont(title.font);
        p.setPen(title.color.isValid() ? title.color : c.ink);
        p.drawText(QRectF(x, 0, w, titleHeight()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   QFontMetricsF(title.font).elidedText(line, Qt::ElideRight, w));
        _excerpt.paint(p, QPointF(x, titleHeight() + titleGap), w, c);
    }

private:
    bool _page = true;
    QString _title;
    ExcerptLayout _excerpt;
};

constexpr int kCardPadding = 16;

} // namespace

// Pairs a card with the face inside it. Tiles are held by unique pointer, so their addresses stay
// put as the list of them grows; the card's tap callback relies on that.
struct SearchResults::Tile {
    AppCard *card = nullptr;
    HitFace *face = nullptr;
    int hit = -1; // the hit shown, or -1 while free
};

// A page hit reads as notebook title, dot, page title, and the part before the dot stays empty
// without a notebook. A material hit names its book, or its group when there is no book title,
// followed by the translated activity.
QString SearchResults::titleLine(const SearchHit &hit)
{
    if (hit.page)
        return (hit.notebook ? hit.notebook->title : QString()) + QStringLiteral(" · ") + hit.page->shownTitle();
    QString source;
    QString activity;
    if (hit.material) {
        source = json_read::stringIfText(*hit.material, "bookTitle");
        if (source.isEmpty())
            source = json_read::stringIfText(*hit.material, "groupTitle");
        activity = app_language::tr(json_read::stringIfText(*hit.material, "activity"));
    }
    return source + QStringLiteral(" · ") + activity;
}

SearchResults::SearchResults(QScrollArea *scroll, std::function<void(const SearchHit &)> onOpen, QWidget *parent)
    : KitWidget(parent), _scroll(scroll), _onOpen(std::move(onOpen))
{
    setObjectName(QStringLiteral("search-results"));
    // Preferred, not fixed: the height a stale width would give must not
    // become the list's minimum.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    app_language::appLanguage().addDependent(this);
    if (scroll)
        connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { fill(); });
}

// Defined here because destroying the tiles needs the full type Tile, which is declared only in
// this source.
SearchResults::~SearchResults() = default;

// Makes the widget on first use and returns the same one afterwards, so the text counts only at
// that first call. It stays hidden until fill() has placed it.
QWidget *SearchResults::fixedRow(QWidget *&slot, const QString &text, bool heading)
{
    if (!slot) {
        if (heading) {
            slot = new SectionHeader(text, QString(), QString(), {}, this);
        } else {
            auto *more = new AppText(text, AppType::labelMedium(), std::nullopt, this);
            more->setColorRole(ColorRole::inkSoft);
            more->setObjectName(QStringLiteral("search-cap"));
            slot = more;
        }
        slot->hide();
    }
    return slot;
}

// Turns the hits into rows, pages first and material after, each group under its heading and in
// its given order. Hits of page, material, page become heading, 0, 2, heading, 1. A group without
// hits gets no heading.
void SearchResults::setHits(std::vector<SearchHit> hits)
{
    _hits = std::move(hits);
    _rows.clear();
    // The slots are null until their row was first needed. Those still needed are shown again by
    // fill().
    for (QWidget *w : {_pagesHeading, _materialHeading, _capLine})
        if (w)
            w->hide();
    for (const bool pages : {true, false}) {
        bool headed = false;
        for (size_t i = 0; i < _hits.size(); ++i) {
            if (bool(_hits[i].page) != pages)
                continue;
            if (!headed) {
                _rows.push_back(Row{pages ? fixedRow(_pagesHeading, QStringLiteral("En tus páginas"), true)
                                          : fixedRow(_materialHeading, QStringLiteral("En tu material de estudio"),
                                                     true)});
                headed = true;
            }
            _rows.push_back(Row{nullptr, int(i)});
        }
    }
    // A list that reached the cap may have been cut, so a closing line says that these are the
    // first results.
    if (_hits.size() >= size_t(cap))
        _rows.push_back(Row{fixedRow(_capLine, QStringLiteral("Se muestran los primeros resultados. Escribe más para "
                                                              "afinar."),
                                     false)});
    // Every card shows another hit now (or none).
    for (const std::unique_ptr<Tile> &tile : _tiles)
        tile->hit = -1;
    // The same width would otherwise return the heights of the former rows.
    _heightsWidth = -1;
    updateGeometry();
    fill();
}

// One height per row, in row order, kept for one width. The reference goes to the cache itself, so
// a call with another width changes what an earlier caller sees.
const std::vector<int> &SearchResults::heights(int width) const
{
    if (width == _heightsWidth)
        return _heights;
    _heightsWidth = width;
    _heights.clear();
    _heights.reserve(_rows.size());
    // The card's padding comes off first, then the face's icon columns: a row 332 wide leaves 300
    // for the face and 228 for the text.
    const int textWidth = HitFace::textWidth(width - 2 * kCardPadding);
    for (const Row &row : _rows) {
        if (row.fixed) {
            _heights.push_back(row.fixed->hasHeightForWidth() ? row.fixed->heightForWidth(width)
                                                              : row.fixed->sizeHint().height());
        } else {
            const SearchHit &hit = _hits[size_t(row.hit)];
            _heights.push_back(2 * kCardPadding
                               + HitFace::heightFor(ExcerptLayout::lines(hit.excerpt, hit.highlight, textWidth)));
        }
    }
    return _heights;
}

int SearchResults::heightForWidth(int w) const
{
    if (_rows.empty())
        return 0;
    // One gap fewer than the rows. The empty list has returned already, so the unsigned
    // subtraction can't wrap around.
    int total = gap * int(_rows.size() - 1);
    for (const int h : heights(w))
        total += h;
    return total;
}

QSize SearchResults::sizeHint() const { return QSize(width(), heightForWidth(width())); }

// Works in three passes: find each row's top, sort the cards into those still near the view and
// spare ones, then place the rows, taking spare cards before making new ones.
void SearchResults::fill()
{
    if (!_scroll || !isVisible() || width() <= 0)
        return;
    const std::vector<int> &h = heights(width());
    QWidget *view = _scroll->viewport();
    // The view and one view's height before and after it.
    const int viewTop = mapFrom(view, QPoint(0, 0)).y();
    // One view height above the view and one below it: a view 600 high at 1000 gives 400 to 2200.
    const int nearTop = viewTop - view->height(), nearBottom = viewTop + 2 * view->height();
    // Running sums of height and gap. Heights of 40 and 100 with a gap of 12 would put the rows at
    // 0 and 52, and the next one at 164.
    std::vector<int> tops(_rows.size());
    for (size_t r = 0, y = 0; r < _rows.size(); ++r) {
        tops[r] = int(y);
        y += size_t(h[r] + gap);
    }
    const auto isNear = [&](size_t r) { return tops[r] < nearBottom && tops[r] + h[r] > nearTop; };

    // Cards whose hit left the neighbourhood of the view are free for others.
    std::vector<Tile *> byHit(_hits.size(), nullptr);
    std::vector<Tile *> spare;
    std::vector<size_t> rowOfHit(_hits.size(), 0);
    // Rows know their hit; this is the way back, since a card remembers a hit and its row is
    // needed to tell whether it is near.
    for (size_t r = 0; r < _rows.size(); ++r)
        if (!_rows[r].fixed)
            rowOfHit[size_t(_rows[r].hit)] = r;
    for (const std::unique_ptr<Tile> &tile : _tiles) {
        // The check for a negative hit comes first, because a free card has no row to look up.
        if (tile->hit >= 0 && isNear(rowOfHit[size_t(tile->hit)]))
            byHit[size_t(tile->hit)] = tile.get();
        else
            spare.push_back(tile.get());
    }
    // Spare cards are taken from the back, so after the reversal the earliest made is used first.
    std::reverse(spare.begin(), spare.end());

    for (size_t r = 0; r < _rows.size(); ++r) {
        const QRect cell(0, tops[r], width(), h[r]);
        QWidget *shown = _rows[r].fixed;
        if (!shown) {
            // Headings and the closing line are placed wherever they lie; only hits depend on
            // being near the view.
            if (!isNear(r))
                continue;
            const int index = _rows[r].hit;
            Tile *tile = byHit[size_t(index)];
            if (!tile) {
                // Reuse comes before making, so the number of cards follows how many rows fit near
                // the view and not how many hits there are.
                if (!spare.empty()) {
                    tile = spare.back();
                    spare.pop_back();
                } else {
                    _tiles.push_back(std::make_unique<Tile>());
                    tile = _tiles.back().get();
                    tile->face = new HitFace;
                    tile->card = new AppCard(
                        tile->face,
                        [this, tile] {
                            // The hit is looked up at the tap, because the card may have passed to
                            // another one since it was made.
                            if (tile->hit < 0 || tile->hit >= int(_hits.size()))
                                return;
                            // A copy, so the hit stays valid if opening it leads to setHits and
                            // replaces the list.
                            const SearchHit hit = _hits[size_t(tile->hit)];
                            _onOpen(hit);
                        },
                        QString(), QMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding), this);
                }
                const SearchHit &hit = _hits[size_t(index)];
                const QString title = titleLine(hit);
                // Records the new hit together with the content, so the next fill() finds this
                // card by its index and leaves it as it is while its row stays near.
                tile->hit = index;
                tile->face->setHit(hit, title);
                tile->card->setSemanticLabel(title);
                tile->card->setObjectName(hit.page ? QStringLiteral("page-hit") : QStringLiteral("material-hit"));
            }
            shown = tile->card;
        }
        if (shown->geometry() != cell)
            shown->setGeometry(cell);
        if (!shown->isVisible())
            shown->show();
    }
    // Cards nobody took are marked free and hidden, or they would remain at the position of their
    // former row.
    for (Tile *tile : spare) {
        tile->hit = -1;
        if (tile->card->isVisible())
            tile->card->hide();
    }
}

void SearchResults::resizeEvent(QResizeEvent *) { fill(); }

void SearchResults::moveEvent(QMoveEvent *) { fill(); }

void SearchResults::showEvent(QShowEvent *) { fill(); }

void SearchResults::retranslate()
{
    // Headings in another language may wrap to another height, so the cached heights no longer
    // hold even at the same width.
    _heightsWidth = -1;
    updateGeometry();
    // After the headings took their new texts.
    QMetaObject::invokeMethod(this, [this] { fill(); }, Qt::QueuedConnection);
}
