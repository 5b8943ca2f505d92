#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

// The indeterminate progress spinner: an arc that turns and breathes.
namespace spinner {
// Paints the spinner at the given moment (milliseconds of its own clock).
void paint(QPainter &p, const QRectF &rect, const QColor &color, qreal strokeWidth, qint64 ms);
constexpr int frameMs = 16;
} // namespace spinner
