#include "screens/library/library_cards.h"

#include "app_language.h"
#include "core/json_read.h"
#include "models.h"
#include "screens/library/library_screen.h"
#include "shell_parts.h"
#include "ui/app_type.h"
#include "ui/components/app_card.h"
#include "ui/components/elided_label.h"
#include "ui/components/elided_lines.h"
#include "ui/components/folder_cover.h"
#include "ui/components/icon_button.h"
#include "ui/components/notebook_cover.h"
#include "ui/components/pressable.h"
#include "ui/components/section_header.h"
#include "ui/components/app_text.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>

namespace {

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
    const int coverHeight = std::max(0, card->height() - NotebookCard::captionRow);
    press->setGeometry(0, 0, card->width(), coverHeight);
    options->setGeometry(card->width() - kOptions, coverHeight + 2, kOptions, kOptions);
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
    _press->setOnLongPress(onMenu);
    _press->setSemanticLabel(look.title);
    _press->setPressedScale(Pressable::buttonScale);
    _options = new IconButton(QStringLiteral("more_horiz"), QStringLiteral("Opciones del cuaderno"), std::move(onMenu),
                              this);
    _options->setObjectName(QStringLiteral("notebook-options"));
}

void NotebookCard::setLook(const NotebookLook &look)
{
    if (look == _look)
        return;
    _look = look;
    _cover->setFields(NotebookCover::Fields{look.id, look.title, look.color, look.inFolder, true});
    _press->setSemanticLabel(look.title);
    update();
}

void NotebookCard::resizeEvent(QResizeEvent *) { placeCard(this, _press, _options); }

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
    _options = new IconButton(QStringLiteral("more_horiz"), QStringLiteral("Opciones de carpeta"), std::move(onMenu),
                              this);
    _options->setObjectName(QStringLiteral("folder-options"));
}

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
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    if (scroll)
        connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { fill(); });
}

void LibraryGrid::setNarrow(bool narrow)
{
    if (narrow == _narrow)
        return;
    _narrow = narrow;
    updateGeometry();
    fill();
}

int LibraryGrid::columns() const { return library_screen::gridMetrics(width(), _narrow).columns; }

qreal LibraryGrid::cellHeight() const { return library_screen::gridMetrics(width(), _narrow).cellHeight; }

QRectF LibraryGrid::cellRect(int index) const
{
    const library_screen::GridMetrics m = library_screen::gridMetrics(width(), _narrow);
    const int row = index / m.columns, column = index % m.columns;
    return QRectF(column * (m.cellWidth + library_screen::gridColumnGap),
                  row * (m.cellHeight + library_screen::gridRowGap), m.cellWidth, m.cellHeight);
}

int LibraryGrid::heightForWidth(int w) const
{
    if (_items.empty())
        return 0;
    const library_screen::GridMetrics m = library_screen::gridMetrics(w, _narrow);
    const int rows = (int(_items.size()) + m.columns - 1) / m.columns;
    return int(std::ceil(rows * m.cellHeight + (rows - 1) * library_screen::gridRowGap));
}

QSize LibraryGrid::sizeHint() const { return QSize(width(), heightForWidth(width())); }

void LibraryGrid::setItems(std::vector<Item> items)
{
    QSet<QString> keep;
    for (const Item &item : items)
        keep.insert(item.id());
    for (auto it = _cards.begin(); it != _cards.end();) {
        if (!keep.contains(it.key())) {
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
        if (item.folder)
            static_cast<FolderCard *>(card)->setLook(item.folderLook);
        else
            static_cast<NotebookCard *>(card)->setLook(item.notebook);
    }
    updateGeometry();
    fill();
}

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
    if (!_scroll || !isVisible() || width() <= 0)
        return;
    QWidget *view = _scroll->viewport();
    // The view and one view's height before and after it.
    const QRect near = QRect(mapFrom(view, QPoint(0, 0)), view->size()).adjusted(0, -view->height(), 0, view->height());
    for (int i = 0; i < int(_items.size()); ++i) {
        const QRect cell = cellRect(i).toRect();
        QWidget *card = _cards.value(_items[size_t(i)].id());
        if (!card && !cell.intersects(near))
            continue;
        if (!card)
            card = make(_items[size_t(i)]);
        if (card->geometry() != cell)
            card->setGeometry(cell);
        if (!card->isVisible())
            card->show();
    }
}

void LibraryGrid::resizeEvent(QResizeEvent *) { fill(); }

void LibraryGrid::moveEvent(QMoveEvent *) { fill(); }

void LibraryGrid::showEvent(QShowEvent *) { fill(); }

// ---- search results -----------------------------------------------------------

namespace {

// An excerpt of at most three lines with the match in bold on the accent's
// soft colour; the last line is cut with an ellipsis.
class ExcerptView : public KitWidget {
public:
    static constexpr int maxLines = 3;

    ExcerptView(const QString &text, TextRange range) : _text(text), _range(range)
    {
        setObjectName(QStringLiteral("hit-excerpt"));
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return int(laidOut(w).lines * style().lineHeight); }
    QSize sizeHint() const override { return QSize(200, heightForWidth(200)); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Shown &shown = laidOut(width());
        if (shown.lines == 0)
            return;
        QPainter p(this);
        const AppColors c = colors();
        p.setPen(c.inkSoft);
        QList<QTextLayout::FormatRange> marks;
        if (shown.range.end > shown.range.start) {
            QTextLayout::FormatRange mark;
            mark.start = int(shown.range.start);
            mark.length = int(shown.range.end - shown.range.start);
            mark.format.setBackground(c.accentSoft);
            mark.format.setForeground(c.ink);
            marks.append(mark);
        }
        shown.layout->draw(&p, QPointF(0, 0), marks, QRectF(0, 0, width(), shown.lines * style().lineHeight));
    }

private:
    struct Shown {
        std::shared_ptr<QTextLayout> layout;
        TextRange range;
        int lines = 0;
        int width = -1;
    };

    static const TextStyle &style() { return AppType::bodySmall(); }

    // Lays the text out with the match in bold and the lines at the style's height.
    static int layOut(QTextLayout &layout, TextRange range, qreal width)
    {
        QFont bold = style().font;
        bold.setWeight(QFont::Bold);
        QList<QTextLayout::FormatRange> formats;
        if (range.end > range.start) {
            QTextLayout::FormatRange f;
            f.start = int(range.start);
            f.length = int(range.end - range.start);
            f.format.setFont(bold);
            formats.append(f);
        }
        layout.setFormats(formats);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        int count = 0;
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(width);
            const qreal lh = style().lineHeight;
            line.setPosition(QPointF(0, count * lh + (lh - line.height()) / 2));
            ++count;
        }
        layout.endLayout();
        return count;
    }

    const Shown &laidOut(int width) const
    {
        if (_shown.width == width)
            return _shown;
        _shown = Shown{};
        _shown.width = width;
        QString text = _text;
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        if (text.isEmpty() || width <= 0)
            return _shown;
        auto layout = std::make_shared<QTextLayout>(text, style().font);
        int lines = layOut(*layout, _range, width);
        TextRange range = _range;
        if (lines > maxLines) {
            // The last line takes the rest, cut to fit.
            const int lastStart = layout->lineAt(maxLines - 1).textStart();
            const QString rest =
                QFontMetricsF(style().font).elidedText(text.mid(lastStart), Qt::ElideRight, width);
            text = text.left(lastStart) + rest;
            range.start = std::min(range.start, qsizetype(text.size()));
            range.end = std::min(range.end, qsizetype(text.size()));
            layout = std::make_shared<QTextLayout>(text, style().font);
            lines = std::min(maxLines, layOut(*layout, range, width));
        }
        _shown.layout = layout;
        _shown.range = range;
        _shown.lines = lines;
        return _shown;
    }

    QString _text;
    TextRange _range;
    mutable Shown _shown;
};

QWidget *tile(const SearchHit &hit, const QString &title, std::function<void()> onTap)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    const bool page = bool(hit.page);
    layout->addWidget(new shell_parts::IconView(page ? QStringLiteral("description") : QStringLiteral("school"), 24,
                                                ColorRole::accent),
                      0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(4);
    auto *heading = new ElidedLabel(title, AppType::titleMedium());
    heading->setObjectName(QStringLiteral("hit-title"));
    column->addWidget(heading);
    column->addWidget(new ExcerptView(hit.excerpt, hit.highlight));
    layout->addLayout(column, 1);
    layout->addWidget(new shell_parts::IconView(QStringLiteral("chevron_right"), 24, ColorRole::inkSoft), 0,
                      Qt::AlignVCenter);
    auto *card = new AppCard(row, std::move(onTap), title);
    card->setObjectName(page ? QStringLiteral("page-hit") : QStringLiteral("material-hit"));
    return card;
}

} // namespace

QString SearchResults::titleLine(const SearchHit &hit)
{
    if (hit.page)
        return (hit.notebook ? hit.notebook->title : QString()) + QStringLiteral(" · ") + hit.page->title;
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

SearchResults::SearchResults(const std::vector<SearchHit> &hits, std::function<void(const SearchHit &)> onOpen,
                             QWidget *parent)
    : KitWidget(parent), _hits(hits)
{
    setObjectName(QStringLiteral("search-results"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    const auto section = [&](bool pages) {
        bool headed = false;
        for (size_t i = 0; i < _hits.size(); ++i) {
            const SearchHit &hit = _hits[i];
            if (bool(hit.page) != pages)
                continue;
            if (!headed) {
                column->addWidget(new SectionHeader(pages ? QStringLiteral("En tus páginas")
                                                          : QStringLiteral("En tu material de estudio")));
                headed = true;
            }
            column->addWidget(tile(hit, titleLine(hit), [this, i, onOpen] { onOpen(_hits[i]); }));
        }
    };
    section(true);
    section(false);
    if (_hits.size() >= size_t(cap)) {
        auto *more = new AppText(QStringLiteral("Se muestran los primeros resultados. Escribe más para afinar."),
                                 AppType::labelMedium());
        more->setColorRole(ColorRole::inkSoft);
        more->setObjectName(QStringLiteral("search-cap"));
        column->addWidget(more);
    }
}
