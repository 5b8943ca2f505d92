#include "ui/panel.h"

#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>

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
