#include "ui/panel.h"

#include <algorithm>
#include <memory>
#include <utility>

#include <QBoxLayout>
#include <QLayout>
#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>

namespace panel {

void paintOutlined(QPainter &painter, const QRectF &bounds, qreal radius, const QColor &fill, const QColor &line)
{
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.fillPath(box, fill);
    painter.setPen(QPen(line, 1));
    painter.drawPath(box);
}

void paintChosenRow(QWidget *row, const QColor &fill)
{
    QPainter p(row);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(row->rect()).adjusted(4, 1, -4, -1), 12, 12);
}

namespace {

// Whether a reader takes the widget as one piece that is either seen whole
// or not at all: a view with nothing shown inside it (a line of text, a bar,
// an icon), or a control one reaches with Tab that holds no other control (a
// tile, whatever it shows).
bool isRow(const QWidget *w)
{
    bool holdsViews = false;
    for (const QObject *c : w->children())
        if (c->isWidgetType() && static_cast<const QWidget *>(c)->isVisible())
            holdsViews = true;
    if (!holdsViews)
        return true;
    if (!(w->focusPolicy() & Qt::TabFocus))
        return false;
    for (const QWidget *inner : w->findChildren<QWidget *>())
        if (inner->isVisible() && (inner->focusPolicy() & Qt::TabFocus))
            return false;
    return true;
}

// The rows of the area's content that the line at y (in the content's
// coordinates) runs through, as the span from the highest top to the lowest
// bottom; empty when it runs between rows. Rows taller than the view are
// left out: nothing shows them whole.
std::pair<int, int> rowsCutAt(const QScrollArea *area, int y)
{
    QWidget *content = area->widget();
    int top = y, bottom = y;
    for (QWidget *w : content->findChildren<QWidget *>()) {
        if (!w->isVisible() || w->height() >= area->viewport()->height() || !isRow(w))
            continue;
        const QRect r(w->mapTo(content, QPoint()), w->size());
        if (r.top() < y && r.bottom() >= y) {
            top = std::min(top, r.top());
            bottom = std::max(bottom, r.bottom() + 1);
        }
    }
    return {top, bottom};
}

// Lets what follows a change of scroll position take effect now: a top bar
// that shrinks as the page scrolls, and the area's new height.
void settle()
{
    for (int i = 0; i < 4; ++i)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

// Whether each widget stands whole inside the area's view.
bool allWhole(const QScrollArea *area, const QList<QWidget *> &widgets)
{
    const QRect view = area->viewport()->rect();
    for (QWidget *w : widgets)
        if (!view.contains(QRect(w->mapTo(area->viewport(), QPoint()), w->size())))
            return false;
    return true;
}

// Adds room under the area's content, beyond what its layout gave the
// bottom before, so that the page can scroll further.
void makeRoomBelow(QScrollArea *area, int room)
{
    QLayout *layout = area->widget()->layout();
    const char *key = "roomBelowForReveal";
    const int before = layout->property(key).toInt();
    QMargins margins = layout->contentsMargins();
    margins.setBottom(margins.bottom() - before + room);
    layout->setContentsMargins(margins);
    layout->setProperty(key, room);
    settle();
}

// The nearest position past (before) every row the top of the view runs
// through at from, going down (up).
int pastRows(const QScrollArea *area, int from, bool down)
{
    int at = from;
    for (int i = 0; i < 8; ++i) {
        const auto [top, bottom] = rowsCutAt(area, at);
        if (top == at)
            break;
        at = down ? bottom : top;
    }
    return at;
}

} // namespace

void clearTopEdge(QScrollArea *area, const QList<QWidget *> &keepWhole)
{
    QScrollBar *bar = area->verticalScrollBar();
    const int start = bar->value();
    // Moving the area changes its height (the top bar follows) and calls
    // back whatever follows its range: those calls leave this one to finish.
    const char *clearing = "clearingTopEdge";
    if (!area->widget() || area->property(clearing).toBool() || start == 0 || start > bar->maximum()
        || rowsCutAt(area, start).first == start)
        return;
    area->setProperty(clearing, true);
    const auto done = qScopeGuard([area, clearing] { area->setProperty(clearing, false); });
    QList<QWidget *> whole;
    for (QWidget *w : keepWhole)
        if (w && allWhole(area, {w}))
            whole.append(w);
    const auto tryAt = [area, bar, &whole](int value) {
        if (value < 0)
            return false;
        bar->setValue(value);
        settle();
        const int now = bar->value();
        return now == value && rowsCutAt(area, now).first == now && allWhole(area, whole);
    };
    const int down = pastRows(area, start, true);
    if (tryAt(down) || tryAt(pastRows(area, start, false)))
        return;
    if (area->widget()->layout()) {
        // As much room as the edge falls short; less than that is gained
        // where the top bar shrinks with the scroll, so again until it fits.
        int room = area->widget()->layout()->property("roomBelowForReveal").toInt();
        for (int i = 0; i < 8; ++i) {
            bar->setValue(down);
            settle();
            if (bar->value() >= down)
                break;
            room += down - bar->value();
            makeRoomBelow(area, room);
            if (tryAt(down))
                return;
        }
    }
    bar->setValue(start);
    settle();
}

void revealWhenLaidOut(QScrollArea *area, const QList<QWidget *> &widgets)
{
    QList<QPointer<QWidget>> shown;
    for (QWidget *w : widgets)
        shown.append(w);
    QPointer<QScrollArea> target(area);
    // Moving the area changes its height (the top bar follows), which calls
    // this again: the inner calls leave the outer one to finish.
    const auto busy = std::make_shared<bool>(false);
    const auto reveal = [target, shown, busy] {
        if (!target || *busy)
            return;
        *busy = true;
        settle();
        if (QWidget *content = target->widget(); content && content->layout())
            content->layout()->activate();
        QList<QWidget *> visible;
        for (auto it = shown.crbegin(); it != shown.crend(); ++it)
            if (*it && (*it)->isVisible())
                visible.prepend(*it);
        // Twice: the view's height changes with the first move.
        for (int pass = 0; pass < 2; ++pass) {
            for (auto it = visible.crbegin(); it != visible.crend(); ++it)
                target->ensureWidgetVisible(*it, 0, 0);
            settle();
        }
        if (target && target->widget())
            clearTopEdge(target, visible);
        *busy = false;
    };
    // At the next turn of the event loop, once what was added is laid out;
    // and again whenever the area's height changes while the screen settles
    // (content laid out in steps, a top bar that shrinks as the page scrolls).
    QTimer::singleShot(0, area, reveal);
    const QMetaObject::Connection settling = QObject::connect(area->verticalScrollBar(), &QScrollBar::rangeChanged, area, reveal);
    QTimer::singleShot(settleMs, area, [settling] { QObject::disconnect(settling); });
}

QVBoxLayout *column(QWidget *w, int spacing, QMargins margins)
{
    auto *l = new QVBoxLayout(w);
    l->setContentsMargins(margins);
    l->setSpacing(spacing);
    return l;
}

QHBoxLayout *row(QWidget *w, int spacing, QMargins margins)
{
    auto *l = new QHBoxLayout(w);
    l->setContentsMargins(margins);
    l->setSpacing(spacing);
    return l;
}

QScrollArea *bareScrollArea(QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

QScrollArea *transparentScrollArea()
{
    QScrollArea *scroll = bareScrollArea();
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
    // Again once the sheet is polished in, so that it cannot fill the viewport.
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

QScrollArea *listScrollArea(QWidget *list, int tallest)
{
    QScrollArea *scroll = bareScrollArea();
    scroll->setWidget(list);
    list->setAutoFillBackground(false); // setWidget turned it on
    scroll->setMinimumHeight(std::min(tallest, list->sizeHint().height()));
    return scroll;
}

} // namespace panel
