#pragma once

#include <QtGlobal>

class QColor;
class QPainter;
class QRectF;
class QScrollArea;

// Small drawing and layout pieces shared by the kit's cards, panels and popups.
namespace panel {

// Fills a rounded rectangle inset by half a pixel from bounds and strokes its
// 1 px outline, so the outline falls on whole pixels.
void paintOutlined(QPainter &painter, const QRectF &bounds, qreal radius, const QColor &fill, const QColor &line);

// A frameless, vertically scrolling area that shows its parent's background.
QScrollArea *transparentScrollArea();

} // namespace panel
