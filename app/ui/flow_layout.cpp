/*
 * Places items left to right and starts a new line when the next one does not fit. One routine,
 * place(), both measures and moves: heightForWidth() runs it without touching the items and
 * setGeometry() runs it for real, so the promised height and the final positions come from the
 * same arithmetic. The layout owns its items until takeAt() hands one out.
 */
#include "ui/flow_layout.h"

#include <QWidget>

FlowLayout::FlowLayout(int hGap, int vGap, QWidget *parent) : QLayout(parent), _hGap(hGap), _vGap(vGap)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // takeAt() returns null once the list is empty, which ends the loop.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item) { _items.append(item); }

QLayoutItem *FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= _items.size())
        return nullptr;
    return _items.takeAt(index);
}

int FlowLayout::heightForWidth(int width) const { return place(QRect(0, 0, width, 0), false); }

QSize FlowLayout::minimumSize() const
{
    QSize s;
    // The widest single item sets the width, since every line can shrink to one item.
    for (QLayoutItem *item : _items)
        s = s.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return s + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const
{
    int w = 0, h = 0, visible = 0;
    for (QLayoutItem *item : _items) {
        if (item->isEmpty())
            continue;
        const QSize s = item->sizeHint();
        // The gap goes before each shown item but the first: widths 40, 30 and 20 with a gap of 8
        // give 106.
        w += s.width() + (visible++ ? _hGap : 0);
        h = std::max(h, s.height());
    }
    const QMargins m = contentsMargins();
    return QSize(w + m.left() + m.right(), h + m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    place(rect, true);
}

int FlowLayout::place(const QRect &rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x(), y = area.y(), lineHeight = 0;
    bool lineEmpty = true;
    // The items of the current line, placed once its height is known.
    QList<std::pair<QLayoutItem *, QRect>> line;
    const auto flush = [&] {
        for (auto &[item, r] : line) {
            if (_centred)
                r.moveTop(y + (lineHeight - r.height()) / 2);
            item->setGeometry(r);
        }
        line.clear();
    };
    for (QLayoutItem *item : _items) {
        if (item->isEmpty())
            continue;
        QSize s = item->sizeHint();
        s.setWidth(std::min(s.width(), std::max(area.width(), 1)));
        if (item->hasHeightForWidth())
            s.setHeight(item->heightForWidth(s.width()));
        // right() is the last pixel inside, hence the + 1. In an area 100 wide with a gap of 10, a
        // second item of 45 starts at 55 and still fits; one of 46 wraps.
        if (!lineEmpty && x + s.width() > area.right() + 1) {
            // Must run before y and lineHeight change, because flush reads both by reference.
            if (apply)
                flush();
            x = area.x();
            y += lineHeight + _vGap;
            lineHeight = 0;
        }
        if (apply)
            line.append({item, QRect(QPoint(x, y), s)});
        x += s.width() + _hGap;
        lineHeight = std::max(lineHeight, s.height());
        lineEmpty = false;
    }
    if (apply)
        flush();
    const QMargins m = contentsMargins();
    return y + lineHeight - rect.y() + m.bottom();
}
