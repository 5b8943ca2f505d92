#pragma once

#include <QtGlobal>
#include <Qt>

class QFont;
class QPainter;
class QRectF;
class QString;

// One line of text whose digits all take the advance of the widest digit, so
// that numbers that count or sweep (result rings, countdowns) keep their width
// and place from one value to the next. The fonts' own tabular figures cannot
// be switched on here.
namespace tabular_digits {

// The width of text laid out so.
qreal width(const QFont &font, const QString &text);

// Paints text laid out so in rect: aligned horizontally by align (left,
// centre or right) and centred vertically on the digits.
void paint(QPainter &p, const QRectF &rect, const QString &text, const QFont &font,
           Qt::Alignment align = Qt::AlignHCenter);

} // namespace tabular_digits
