#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;

// Icons from the Material icon font, by ligature name ("info_outline",
// "check_circle", "visibility_off", ...).
namespace icons {
QFont font(int pixelSize);
// Paints the icon centred in rect at the given size.
void paint(QPainter &p, const QRectF &rect, const QString &name, int size, const QColor &color);
} // namespace icons
