/*
 * Draws a screen's top bar, whose height is the one value the rest hangs on. A scroll position
 * arrives from the followed area through setScrollOffset(), which turns it and the inset into a
 * fixed height; the title's style and place and the bottom border are then worked out from that
 * height whenever they are asked for. relayout() places the leading widget and the actions, and
 * the title's geometry is read back from theirs, so they must be laid out before a paint.
 */
#include "ui/components/app_top_bar.h"

#include "ui/app_type.h"
#include "ui/components/icon_button.h"
#include "ui/navigator.h"

#include <QAbstractScrollArea>
#include <QBoxLayout>
#include <QFontMetricsF>
#include <QPainter>
#include <QScrollBar>

#include <cmath>

AppTopBar::AppTopBar(const QString &title, const QList<QWidget *> &actions, QWidget *leading, QWidget *parent)
    : KitWidget(parent), _title(title), _actions(actions), _leading(leading)
{
    setObjectName(QStringLiteral("app-top-bar"));
    setAccessibleName(title);
    // The bar becomes the parent of the leading widget and the actions, so they are deleted with
    // it. The leading widget may be null.
    if (_leading)
        _leading->setParent(this);
    for (QWidget *a : _actions)
        a->setParent(this);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(expandedHeight);
    relayout();
}

void AppTopBar::follow(QAbstractScrollArea *area)
{
    // Lets go of the previous scroll bar first, or two areas would both drive the height.
    // Following null keeps the last height.
    if (_area)
        disconnect(_area->verticalScrollBar(), nullptr, this, nullptr);
    _area = area;
    if (!area)
        return;
    connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) { setScrollOffset(v); });
    // valueChanged comes only with the next change, so an area that is already scrolled is read at
    // once.
    setScrollOffset(area->verticalScrollBar()->value());
}

void AppTopBar::setScrollOffset(qreal offset)
{
    // A negative offset counts as zero and cannot stretch the bar past its expanded height.
    _offset = std::max<qreal>(0, offset);
    // Without an inset, an offset of 30 gives 104 - 30 = 74, and from 48 on the height stays at
    // 56.
    const int h = int(std::lround(std::max<qreal>(collapsedHeight + _inset, expandedHeight + _inset - _offset)));
    if (h != height())
        setFixedHeight(h);
    update();
}

void AppTopBar::setTopInset(int inset)
{
    _inset = std::max(0, inset);
    // The height contains the inset, so a changed inset resizes the bar, and resizeEvent() then
    // moves the items to the new row.
    setScrollOffset(_offset);
}

// The 8 pixels of slack make the bar count as collapsed a little early: without an inset from a
// height of 64, which is an offset of 40.
bool AppTopBar::isCollapsed() const { return height() <= _inset + collapsedHeight + 8; }

bool AppTopBar::showsLargeTitle() const
{
    // The large title stands 16 above the bar's bottom edge. With a line height of 32 and items
    // ending at 52, it would need a height of at least 100.
    return !isCollapsed() && height() - 16 - AppType::headline().lineHeight >= expandedTitleTop();
}

const TextStyle &AppTopBar::titleStyle() const { return showsLargeTitle() ? AppType::headline() : AppType::titleMedium(); }

QRectF AppTopBar::titleRect() const
{
    const TextStyle &s = titleStyle();
    qreal left = 20, right = width() - 20;
    if (!showsLargeTitle()) {
        // The small title shares the tool-bar row with the back button and
        // the actions, and keeps clear of both.
        left = 64;
        right = width() - 16;
        // QRect::right() is the last pixel inside, hence the + 1 before the gap of 12. A leading
        // widget 48 wide at x = 4 gives 51 + 1 + 12 = 64.
        if (_leading)
            left = std::max<qreal>(left, _leading->geometry().right() + 1 + 12);
        for (QWidget *a : _actions)
            right = std::min<qreal>(right, a->geometry().left() - 12);
    }
    // The small title stands in the tool-bar row, however tall the bar still is.
    const qreal bottom = showsLargeTitle() ? height() - 16 : _inset + collapsedHeight - 16;
    // The width stops at zero when the items leave no room between them.
    return QRectF(left, bottom - s.lineHeight, std::max<qreal>(0, right - left), s.lineHeight);
}

qreal AppTopBar::expandedTitleTop() const
{
    qreal top = _inset;
    if (_leading)
        top = std::max<qreal>(top, _leading->geometry().bottom() + 1);
    for (QWidget *a : _actions)
        top = std::max<qreal>(top, a->geometry().bottom() + 1);
    return top;
}

QSize AppTopBar::sizeHint() const { return QSize(360, height()); }

void AppTopBar::resizeEvent(QResizeEvent *e)
{
    relayout();
    KitWidget::resizeEvent(e);
}

namespace {
// The size a bar item asks for (fixed-size views often give no size hint).
QSize itemSize(const QWidget *w)
{
    QSize s = w->sizeHint().expandedTo(w->minimumSize());
    // An item with neither a hint nor a minimum keeps the size it has now.
    if (!s.isValid() || s.isEmpty())
        s = w->size();
    return s.boundedTo(w->maximumSize());
}
} // namespace

void AppTopBar::relayout()
{
    // Leading and actions sit in the top tool-bar row (below the inset).
    const int rowTop = _inset;
    if (_leading) {
        const QSize s = itemSize(_leading);
        _leading->setGeometry(4, rowTop + (collapsedHeight - s.height()) / 2, s.width(), s.height());
    }
    int x = width() - 4;
    // Placed from the right edge backwards, so the actions read from left to right in list order
    // and the last one ends 4 pixels from the edge.
    for (auto it = _actions.crbegin(); it != _actions.crend(); ++it) {
        const QSize s = itemSize(*it);
        x -= s.width();
        (*it)->setGeometry(x, rowTop + (collapsedHeight - s.height()) / 2, s.width(), s.height());
    }
}

void AppTopBar::paintEvent(QPaintEvent *)
{
    const AppColors c = colors();
    QPainter p(this);
    p.fillRect(rect(), c.background);
    const TextStyle &s = titleStyle();
    const QRectF r = titleRect();
    p.setFont(s.font);
    p.setPen(c.ink);
    // The large title slides up under the tool-bar row as the bar shrinks,
    // never over the back button or the actions.
    if (showsLargeTitle())
        p.setClipRect(QRectF(0, expandedTitleTop(), width(), height()));
    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               QFontMetricsF(s.font).elidedText(_title, Qt::ElideRight, r.width()));
    if (showsBorder())
        p.fillRect(QRectF(0, height() - 1, width(), 1), c.line);
}

// Carries nothing over from current: next starts with its own offset and inset and has to be told
// to follow the scroll area again.
AppTopBar *AppTopBar::replace(QBoxLayout *layout, AppTopBar *current, AppTopBar *next)
{
    if (current) {
        layout->replaceWidget(current, next);
        // Deletion waits for the event loop, so a button of the old bar may be what triggers the
        // replacement; hiding takes the bar off the screen until then.
        current->hide();
        current->deleteLater();
    } else {
        layout->insertWidget(0, next);
    }
    return next;
}

AppTopBar *AppTopBar::ofRoute(QWidget *route, const QString &title, const QList<QWidget *> &actions,
                              const QString &backKey)
{
    // The route can be destroyed before the button is tapped; the guarded pointer then reads null
    // and the tap does nothing.
    QPointer<QWidget> self(route);
    auto *back = new IconButton(QStringLiteral("arrow_back"), QStringLiteral("Atrás"), [self] {
        if (!self)
            return;
        if (core::Navigator *navigator = core::Navigator::of(self))
            navigator->removeRoute(self);
    });
    back->setObjectName(backKey);
    return new AppTopBar(title, actions, back);
}
