#pragma once

#include <QList>
#include <QMargins>
#include <QtGlobal>

class QColor;
class QHBoxLayout;
class QPainter;
class QRectF;
class QScrollArea;
class QVBoxLayout;
class QWidget;

// Small drawing and layout pieces shared by the kit's cards, panels and popups.
namespace panel {

// Fills a rounded rectangle inset by half a pixel from bounds and strokes its
// 1 px outline, so the outline falls on whole pixels.
void paintOutlined(QPainter &painter, const QRectF &bounds, qreal radius, const QColor &fill, const QColor &line);

// Paints the soft background that marks the chosen row of a menu or sheet.
void paintChosenRow(QWidget *row, const QColor &fill);

// A column (a row) laid on w, its widgets spacing apart, inside margins
// (none by default).
QVBoxLayout *column(QWidget *w, int spacing, QMargins margins = {});
QHBoxLayout *row(QWidget *w, int spacing, QMargins margins = {});

// A frameless, vertically scrolling area whose viewport paints nothing of
// its own, so the page under it shows.
QScrollArea *bareScrollArea(QWidget *parent = nullptr);
// A bare scroll area whose own style is transparent too (for areas over a
// painted panel).
QScrollArea *transparentScrollArea();
// list in a bare scroll area, as tall as the list up to `tallest` before it
// scrolls.
QScrollArea *listScrollArea(QWidget *list, int tallest);

// Scrolls the area, once what was just added to it is laid out, so that the
// widgets show, the first one before the others when they do not all fit: a
// sentence that appears under the fold with what helps with it, the button
// that comes next after an action. The top of the view then runs between
// rows, never through one (a row is wholly in view or wholly scrolled away
// under the top bar), at the height the top bar has once it has followed
// the scroll. Done again while the area settles (for settleMs), not later:
// a page the person scrolls stays where they put it.
void revealWhenLaidOut(QScrollArea *area, const QList<QWidget *> &widgets);
inline constexpr int settleMs = 400;

// Moves the area, the widgets of keepWhole that are whole in its view kept
// whole, so that the top of its view runs between rows rather than through
// one: a little further down, the row then wholly under the edge, else a
// little back up, the row then wholly in view. A row is a view with nothing
// shown inside it (a line of text, an icon) or a control holding no other
// control. Each position is tried with the page's top bar and the view at
// the height that position gives them; a page that ends before the row has
// passed the edge (its top bar grows the view as it scrolls) is given room
// below its content to scroll that far.
void clearTopEdge(QScrollArea *area, const QList<QWidget *> &keepWhole);

} // namespace panel
