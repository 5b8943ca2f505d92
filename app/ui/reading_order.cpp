#include "ui/reading_order.h"

#include <QApplication>
#include <QScrollArea>
#include <QWidget>

#include <algorithm>

namespace reading_order {

namespace {

// Where a view is read: the top of the outermost scroll area under root that
// holds it (or its own top when none does), then its rectangle in that
// area's content (or in root).
struct Place {
    QWidget *view;
    int block;
    QRect rect;
};

Place placeOf(QWidget *root, QWidget *view)
{
    QScrollArea *outer = nullptr;
    for (QWidget *w = view->parentWidget(); w && w != root; w = w->parentWidget())
        if (auto *area = qobject_cast<QScrollArea *>(w); area && area->widget() && area->widget()->isAncestorOf(view))
            outer = area;
    if (!outer) {
        const QRect r(view->mapTo(root, QPoint()), view->size());
        return {view, r.top(), r};
    }
    return {view, outer->mapTo(root, QPoint()).y(), QRect(view->mapTo(outer->widget(), QPoint()), view->size())};
}

} // namespace

QList<QWidget *> focusChain(QWidget *root)
{
    QList<QWidget *> reached;
    for (QWidget *w : root->findChildren<QWidget *>())
        if (w->isVisibleTo(root) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy())
            reached << w;
    // A view that holds others Tab reaches (a scroll area round its content)
    // is passed over for them.
    std::vector<Place> places;
    for (QWidget *w : reached)
        if (std::none_of(reached.begin(), reached.end(), [w](QWidget *other) { return other != w && w->isAncestorOf(other); }))
            places.push_back(placeOf(root, w));
    std::stable_sort(places.begin(), places.end(), [](const Place &a, const Place &b) {
        return a.block != b.block ? a.block < b.block : a.rect.top() < b.rect.top();
    });
    // Views of one block whose heights overlap make a row, read left to right.
    QList<QWidget *> out;
    for (size_t i = 0; i < places.size();) {
        size_t end = i + 1;
        int bottom = places[i].rect.bottom();
        while (end < places.size() && places[end].block == places[i].block && places[end].rect.top() < bottom) {
            bottom = std::max(bottom, places[end].rect.bottom());
            ++end;
        }
        std::stable_sort(places.begin() + qsizetype(i), places.begin() + qsizetype(end),
                         [](const Place &a, const Place &b) { return a.rect.left() < b.rect.left(); });
        for (; i < end; ++i)
            out << places[i].view;
    }
    return out;
}

bool moveFocus(QWidget *root, bool next)
{
    const QList<QWidget *> chain = focusChain(root);
    if (chain.isEmpty())
        return false;
    QWidget *focused = QApplication::focusWidget();
    // The focused view, else the one that holds it (a field's own editor).
    qsizetype at = chain.indexOf(focused);
    for (qsizetype i = 0; i < chain.size() && at < 0; ++i)
        if (focused && chain[i]->isAncestorOf(focused))
            at = i;
    const qsizetype n = chain.size();
    const qsizetype to = at < 0 ? (next ? 0 : n - 1) : ((at + (next ? 1 : -1)) % n + n) % n;
    QWidget *target = chain[to];
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    for (QWidget *w = target->parentWidget(); w && w != root; w = w->parentWidget())
        if (auto *area = qobject_cast<QScrollArea *>(w); area && area->widget() && area->widget()->isAncestorOf(target))
            area->ensureWidgetVisible(target);
    return true;
}

} // namespace reading_order
