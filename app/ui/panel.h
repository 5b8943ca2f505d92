#pragma once

#include <QList>
#include <QtGlobal>

class QColor;
class QPainter;
class QRectF;
class QScrollArea;
class QWidget;

// Small drawing and layout pieces shared by the kit's cards, panels and popups.
namespace panel {

// Fills a rounded rectangle inset by half a pixel from bounds and strokes its
// 1 px outline, so the outline falls on whole pixels.
void paintOutlined(QPainter &painter, const QRectF &bounds, qreal radius, const QColor &fill, const QColor &line);

// Paints the soft background that marks the chosen row of a menu or sheet.
void paintChosenRow(QWidget *row, const QColor &fill);

// A frameless, vertically scrolling area that shows its parent's background.
QScrollArea *transparentScrollArea();

// Scrolls the area, once what was just added to it is laid out, so that the
// widgets show, the first one before the others when they do not all fit: a
// sentence that appears under the fold with what helps with it, the button
// that comes next after an action. Done again while the area settles (for
// settleMs), not later: a page the person scrolls stays where they put it.
void revealWhenLaidOut(QScrollArea *area, const QList<QWidget *> &widgets);
inline constexpr int settleMs = 400;

} // namespace panel
