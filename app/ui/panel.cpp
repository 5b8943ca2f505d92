#include "ui/panel.h"

#include <algorithm>

#include <QBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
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

void revealWhenLaidOut(QScrollArea *area, const QList<QWidget *> &widgets)
{
    QList<QPointer<QWidget>> shown;
    for (QWidget *w : widgets)
        shown.append(w);
    QPointer<QScrollArea> target(area);
    const auto reveal = [target, shown] {
        if (!target)
            return;
        if (QWidget *content = target->widget(); content && content->layout())
            content->layout()->activate();
        for (auto it = shown.crbegin(); it != shown.crend(); ++it)
            if (*it && (*it)->isVisible())
                target->ensureWidgetVisible(*it, 0, 0);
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
