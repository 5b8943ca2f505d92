#include "ui/panel.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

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

void revealWhenLaidOut(QScrollArea *area, const QList<QWidget *> &widgets)
{
    QList<QPointer<QWidget>> shown;
    for (QWidget *w : widgets)
        shown.append(w);
    QObject::connect(
        area->verticalScrollBar(), &QScrollBar::rangeChanged, area,
        [area, shown] {
            for (auto it = shown.crbegin(); it != shown.crend(); ++it)
                if (*it && (*it)->isVisible())
                    area->ensureWidgetVisible(*it, 0, 0);
        },
        Qt::SingleShotConnection);
}

QScrollArea *transparentScrollArea()
{
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

} // namespace panel
