/*
 * Shows a notebook's pages as a scrolling column of small pictures, and supplies the round arrow
 * buttons for turning pages. The cards are not widgets: RailList computes their rectangles from
 * index and scroll position, paints those in view and maps clicks back to an index. sync() brings
 * in the notebook and decides between a full repaint and one of the changed cards; painting then
 * fetches each picture from a cache by page id, which redraws it, adds strokes to it or returns it
 * as it is. PageRail wraps the list with a heading and an add button and forwards calls to it.
 */
#include "screens/editor/page_rail.h"

#include "app_language.h"
#include "page_backdrop.h"
#include "page_painter.h"
#include "page_preview.h"
#include "ui/app_type.h"
#include "ui/components/app_text.h"
#include "ui/components/icon_button.h"
#include "ui/icons.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {
constexpr int topPadding = 4;
// With five cards shown, up to 5 + 2 * 24 = 53 previews stay cached before evict() removes any.
constexpr int keptAround = 24; // previews kept beyond those shown, on each side
} // namespace

// The lazily painted list of page cards.
class RailList : public QAbstractScrollArea {
public:
    RailList(std::function<void(NotePagePtr)> onSelect, QWidget *parent)
        : QAbstractScrollArea(parent), _onSelect(std::move(onSelect))
    {
        setObjectName(QStringLiteral("page-rail-list"));
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        viewport()->setAutoFillBackground(false);
        setAutoFillBackground(false);
        verticalScrollBar()->setSingleStep(PageRail::pitch / 4);
    }

    // The notebook must not be null. The shape holds an id and a title for each page plus the
    // current id, so three pages give seven strings; a difference there means that cards moved,
    // were renamed or changed highlight, and the scroll range and the whole viewport are
    // refreshed.
    void sync(const NotebookPtr &notebook, const NotePagePtr &current)
    {
        QStringList shape;
        shape.reserve(qsizetype(notebook->pages.size()) * 2 + 1);
        for (const NotePagePtr &page : notebook->pages)
            shape << page->id << page->shownTitle();
        shape << (current ? current->id : QString());
        const bool reshaped = _notebook != notebook || shape != _shape;
        // Stored even when the shape is equal, because the current page may be another object with
        // the same id.
        _notebook = notebook;
        _current = current;
        if (reshaped) {
            _shape = std::move(shape);
            updateScroll();
            viewport()->update();
            return;
        }
        // Same cards: repaint only those whose picture changed.
        const auto [first, last] = shownRange();
        // Only the cards in view are checked; one scrolled in later is compared again by preview()
        // when it is painted.
        for (int i = first; i <= last; ++i)
            if (stale(*_notebook->pages[size_t(i)]))
                viewport()->update(cardRect(i));
    }

    // In viewport coordinates, without the title below the card. The index is not checked, and a
    // card scrolled out of view gets a rectangle outside the viewport.
    QRect cardRect(int index) const
    {
        const int x = (viewport()->width() - PageRail::cardWidth) / 2;
        return QRect(x, topPadding + index * PageRail::pitch - verticalScrollBar()->value(), PageRail::cardWidth,
                     PageRail::cardHeight);
    }

    // Both ends are included, so an empty notebook gives {0, -1} and loops from first to last
    // don't run. A slot is one pitch high, hence a card may be in range with only its title or gap
    // in view.
    std::pair<int, int> shownRange() const
    {
        const int count = _notebook ? int(_notebook->pages.size()) : 0;
        if (count == 0)
            return {0, -1};
        const int top = verticalScrollBar()->value() - topPadding;
        const int first = std::clamp(top / PageRail::pitch, 0, count - 1);
        const int last = std::clamp((top + viewport()->height()) / PageRail::pitch, 0, count - 1);
        return {first, last};
    }

    // Scrolls as little as needed to show the card with its title, and not at all if both are in
    // view. At scroll 300 with the card's top at -50, the value becomes 300 - 50 - 4 = 246 and the
    // card lands 4 pixels below the edge. The bar limits the value to its range, so sync() has to
    // come first for a page just added.
    void reveal(int index)
    {
        const QRect card = cardRect(index).adjusted(0, 0, 0, PageRail::titleGap + PageRail::titleHeight);
        QScrollBar *bar = verticalScrollBar();
        if (card.top() < 0)
            bar->setValue(bar->value() + card.top() - topPadding);
        else if (card.bottom() > viewport()->height())
            bar->setValue(bar->value() + card.bottom() - viewport()->height() + topPadding);
    }

    int renders = 0; // previews drawn whole
    int adds = 0;    // previews that took added strokes as they were
    int cached() const { return int(_previews.size()); }

protected:
    // The scroll range depends on the viewport's height.
    void resizeEvent(QResizeEvent *e) override
    {
        QAbstractScrollArea::resizeEvent(e);
        updateScroll();
    }

    void paintEvent(QPaintEvent *e) override
    {
        if (!_notebook)
            return;
        QPainter p(viewport());
        p.setRenderHint(QPainter::Antialiasing, true);
        const AppColors c = AppColorContext::colors(this);
        const auto [first, last] = shownRange();
        for (int i = first; i <= last; ++i) {
            const QRect card = cardRect(i);
            // Takes in the title and a small margin, so that a card is also repainted when only
            // its title is exposed.
            const QRect whole = card.adjusted(-2, -2, 2, PageRail::titleGap + PageRail::titleHeight + 2);
            if (!whole.intersects(e->rect()))
                continue;
            const NotePage &page = *_notebook->pages[size_t(i)];
            const bool current = _current && page.id == _current->id;
            // A reference into the cache: it holds only until another preview is inserted or
            // evicted, so it must not be kept beyond this card.
            const QPixmap &picture = preview(page);
            // The card: the sunken surface behind the page at its aspect.
            QPainterPath outline;
            outline.addRoundedRect(QRectF(card), 8, 8);
            p.fillPath(outline, c.surfaceSunken);
            p.save();
            // Keeps the corners of the page's picture inside the rounded card.
            p.setClipPath(outline);
            // The size in logical pixels; the pixmap's own width and height are larger on a
            // high-density screen and would put the picture off centre.
            const QSizeF shown = picture.deviceIndependentSize();
            p.drawPixmap(QPointF(card.left() + (card.width() - shown.width()) / 2,
                                 card.top() + (card.height() - shown.height()) / 2),
                         picture);
            p.restore();
            const qreal border = current ? 2 : 1;
            p.setPen(QPen(current ? c.accent : c.line, border));
            p.setBrush(Qt::NoBrush);
            // The pen straddles its path, so the path is inset by half the pen's width: 1 pixel
            // for the current page's border of 2, which keeps the line inside the card.
            p.drawRoundedRect(QRectF(card).adjusted(border / 2, border / 2, -border / 2, -border / 2), 8, 8);
            TextStyle style = AppType::labelMedium();
            QFont font = style.font;
            if (current)
                font.setWeight(QFont::Bold);
            p.setFont(font);
            p.setPen(current ? c.accent : c.ink);
            // QRect::bottom() is the last row inside the rectangle, so the + 1 starts the gap just
            // below the card.
            const QRect title(card.left() - 6, card.bottom() + 1 + PageRail::titleGap, card.width() + 12,
                              PageRail::titleHeight);
            p.drawText(title, Qt::AlignHCenter | Qt::AlignVCenter,
                       QFontMetrics(font).elidedText(page.shownTitle(), Qt::ElideRight, title.width()));
        }
        // Runs after the loop, when no reference to a cached picture is in use.
        evict(first, last);
    }

    void mousePressEvent(QMouseEvent *e) override
    {
        _pressed = indexAt(e->position().toPoint());
        e->accept();
    }

    // A page is selected only when press and release fall on the same card, so sliding off
    // cancels. Both can be -1 between cards, which is why index >= 0 is checked as well. _pressed
    // is cleared before the callback runs.
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        const int index = indexAt(e->position().toPoint());
        const int pressed = _pressed;
        _pressed = -1;
        if (index >= 0 && index == pressed && _onSelect && _notebook)
            _onSelect(_notebook->pages[size_t(index)]);
    }

private:
    // A picture together with what it was drawn from, so that the next call can tell whether it
    // still holds. The painter is empty until the first drawing.
    struct Preview {
        std::optional<PagePainter> painter;
        BackdropInputs inputs;
        MaterialImage material;
        QPixmap pixmap;
        QPixmap under; // the picture without what is drawn above the strokes, when something is
    };

    // The title counts as part of its card; the space between cards gives -1.
    int indexAt(QPoint pos) const
    {
        if (!_notebook)
            return -1;
        const auto [first, last] = shownRange();
        for (int i = first; i <= last; ++i)
            if (cardRect(i).adjusted(0, 0, 0, PageRail::titleGap + PageRail::titleHeight).contains(pos))
                return i;
        return -1;
    }

    // Looks up without inserting, so asking never creates an empty cache entry. The two
    // comparisons must match those in preview(), or sync() would miss changes or repaint for
    // nothing.
    bool stale(const NotePage &page) const
    {
        const auto it = _previews.constFind(page.id);
        if (it == _previews.cend() || !it->painter)
            return true;
        return PagePreview::painterFor(page, true).shouldRepaint(*it->painter) || BackdropInputs::of(page) != it->inputs;
    }

    // The page's preview, rendered again only when its picture changed;
    // strokes added at the end of the page's list are drawn onto it instead.
    const QPixmap &preview(const NotePage &page)
    {
        Preview &cached = _previews[page.id];
        PagePainter painter = PagePreview::painterFor(page, true);
        const BackdropInputs inputs = BackdropInputs::of(page);
        // Strokes can only be added to a picture whose other inputs are unchanged; otherwise it is
        // drawn whole.
        const bool kept = cached.painter && inputs == cached.inputs && !cached.pixmap.isNull();
        if (kept && !painter.shouldRepaint(*cached.painter))
            return cached.pixmap;
        const QRectF box(QPointF(0, 0), previewBox(page));
        const std::optional<std::size_t> added = kept ? painter.strokesAddedTo(*cached.painter) : std::nullopt;
        const bool above = painter.drawsAboveStrokes();
        // Strokes belong below text. When something lies above them, they go into a separate
        // picture without it; otherwise they go straight into the one shown. If such content has
        // just appeared, under is still null and a whole drawing follows.
        QPixmap &under = above ? cached.under : cached.pixmap;
        if (added && !under.isNull()) {
            ++adds;
            // The painter ends with this block, before the pixmap it draws on is copied or
            // returned.
            QPainter canvas(&under);
            canvas.setRenderHint(QPainter::Antialiasing, true);
            painter.paint(canvas, box.size(), PagePainter::StrokeLayer, nullptr, *added);
        } else {
            ++renders;
            const double ratio = devicePixelRatioF();
            // Drawn in device pixels: a box of 90 by 120 at ratio 1.5 becomes 135 by 180. The
            // minimum of 1 by 1 keeps a very thin page from giving a null pixmap, which could not
            // be painted on.
            under = QPixmap((box.size() * ratio).toSize().expandedTo(QSize(1, 1)));
            under.setDevicePixelRatio(ratio);
            under.fill(Qt::white);
            QPainter canvas(&under);
            canvas.setRenderHint(QPainter::Antialiasing, true);
            const QImage &material = page.pdfId ? cached.material.forPage(page, PageRail::previewWidth) : QImage();
            PagePreview::paintPreview(canvas, box, page, PageRail::previewWidth, painter, material,
                                      PagePainter::PaperLayer | PagePainter::StrokeLayer);
        }
        if (above) {
            // Text goes onto a copy, so under stays free of it and can take the next strokes.
            cached.pixmap = cached.under.copy();
            cached.pixmap.setDevicePixelRatio(cached.under.devicePixelRatio());
            QPainter canvas(&cached.pixmap);
            canvas.setRenderHint(QPainter::Antialiasing, true);
            PagePreview::paintPreview(canvas, box, page, PageRail::previewWidth, painter, QImage(),
                                      PagePainter::TextLayer | PagePainter::TextBoxLayer);
        } else {
            cached.under = QPixmap();
        }
        // Recorded last, since the old painter is needed for the comparison above and the new one
        // for the drawing.
        cached.painter = std::move(painter);
        cached.inputs = inputs;
        return cached.pixmap;
    }

    // The size of a page's picture on its card: the page's aspect within the card.
    static QSizeF previewBox(const NotePage &page)
    {
        QSizeF box(PageRail::cardWidth, PageRail::cardHeight);
        if (page.width > 0 && page.height > 0) {
            const double aspect = page.width / page.height;
            box = aspect > double(PageRail::cardWidth) / PageRail::cardHeight
                      ? QSizeF(PageRail::cardWidth, PageRail::cardWidth / aspect)
                      : QSizeF(PageRail::cardHeight * aspect, PageRail::cardHeight);
        }
        return box;
    }

    // Keeps the previews of the cards around those shown and of no other page.
    void evict(int first, int last)
    {
        // Lets the cache grow to its limit before cleaning, so most paints skip the work below.
        // Near the ends the window is cut off: with cards 0 to 4 shown, pages 0 to 28 are kept.
        if (_previews.size() <= qsizetype(last - first + 1 + 2 * keptAround))
            return;
        QSet<QString> keep;
        const int count = int(_notebook->pages.size());
        for (int i = std::max(0, first - keptAround); i <= std::min(count - 1, last + keptAround); ++i)
            keep.insert(_notebook->pages[size_t(i)]->id);
        // erase() returns the next entry, so the iterator advances once either way.
        for (auto it = _previews.begin(); it != _previews.end();)
            it = keep.contains(it.key()) ? std::next(it) : _previews.erase(it);
    }

    void updateScroll()
    {
        const int count = _notebook ? int(_notebook->pages.size()) : 0;
        const int content = topPadding + count * PageRail::pitch;
        verticalScrollBar()->setPageStep(viewport()->height());
        // Content of 1000 in a viewport of 600 gives the range 0 to 400; content that fits gives 0
        // to 0.
        verticalScrollBar()->setRange(0, std::max(0, content - viewport()->height()));
    }

    std::function<void(NotePagePtr)> _onSelect;
    NotebookPtr _notebook;
    NotePagePtr _current;
    QStringList _shape;
    // By page id, so a preview survives reordering and a replaced page object.
    QHash<QString, Preview> _previews;
    int _pressed = -1;
};

// The two callbacks part here: onAdd goes to the button in the header, onSelect to the list.
PageRail::PageRail(std::function<void(NotePagePtr)> onSelect, std::function<void()> onAdd, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("page-rail"));
    setFixedWidth(132);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 1, 0);
    column->setSpacing(4);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(12, 0, 2, 0);
    _heading = new AppText(QStringLiteral("PÁGINAS"), AppType::labelSmall());
    _heading->setObjectName(QStringLiteral("page-rail-title"));
    _heading->setColorRole(ColorRole::inkSoft);
    _add = new IconButton(QStringLiteral("add"), QStringLiteral("Nueva página"), std::move(onAdd));
    _add->setObjectName(QStringLiteral("page-rail-add"));
    header->addWidget(_heading, 1, Qt::AlignVCenter);
    header->addWidget(_add);
    column->addLayout(header);
    _list = new RailList(std::move(onSelect), this);
    column->addWidget(_list, 1);
}

PageRail::~PageRail() = default;

void PageRail::sync(const NotebookPtr &notebook, const NotePagePtr &current) { _list->sync(notebook, current); }
void PageRail::reveal(int index) { _list->reveal(index); }
QAbstractScrollArea *PageRail::list() const { return _list; }
QRect PageRail::cardRect(int index) const { return _list->cardRect(index); }
std::pair<int, int> PageRail::shownRange() const { return _list->shownRange(); }
int PageRail::previewRenders() const { return _list->renders; }
int PageRail::previewAdds() const { return _list->adds; }
int PageRail::cachedPreviews() const { return _list->cached(); }

// ---- page arrows ------------------------------------------------------------------------

class ArrowFace : public KitWidget {
public:
    // Lets mouse events through to the arrow that owns it, which handles the press. It reads the
    // owner's icon and action while painting, so the owner must outlive it.
    explicit ArrowFace(PageArrow *owner) : _owner(owner)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(PageArrow::size, PageArrow::size);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        const AppColors c = colors();
        if (!_owner->hasOnTap())
            p.setOpacity(0.45);
        p.setPen(Qt::NoPen);
        p.setBrush(c.accentSoft);
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        icons::paint(p, QRectF(rect()), _owner->_icon, 26, c.accentStrong);
    }

private:
    PageArrow *_owner;
};

// Begins without an action, so the arrow is drawn faded until setAction() gives it one.
PageArrow::PageArrow(const QString &icon, const QString &tooltip, QWidget *parent)
    : Pressable(nullptr, parent), _icon(icon), _tooltip(tooltip)
{
    _face = new ArrowFace(this);
    setChild(_face);
    setPressedScale(buttonScale);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    retranslate();
}

// An empty function takes the action away. The face looks different only with or without an
// action, so swapping one action for another needs no repaint.
void PageArrow::setAction(std::function<void()> action)
{
    const bool was = hasOnTap();
    setOnTap(std::move(action));
    if (was != hasOnTap())
        _face->update();
}

// Translates from the untranslated tooltip kept in _tooltip, so it can run again after each change
// of language.
void PageArrow::retranslate()
{
    const QString shown = translate(_tooltip);
    setToolTip(shown);
    setSemanticLabel(shown);
}
