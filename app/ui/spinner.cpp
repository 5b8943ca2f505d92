#include "ui/spinner.h"

#include <QPainter>

#include <cmath>

namespace spinner {

void paint(QPainter &p, const QRectF &rect, const QColor &color, qreal strokeWidth, qint64 ms)
{
    constexpr qreal cycle = 1333;
    // Starts half-way through a breath so that the first frame shows a clear arc.
    const qreal phase = std::fmod(ms / cycle + 0.5, 1.0);
    const qreal sweep = 30 + 240 * (0.5 - 0.5 * std::cos(2 * M_PI * phase));
    const qreal start = std::fmod(ms * 0.3 + 150 * (0.5 - 0.5 * std::cos(2 * M_PI * phase)), 360.0);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, strokeWidth);
    pen.setCapStyle(Qt::SquareCap);
    p.setPen(pen);
    const qreal inset = strokeWidth / 2;
    p.drawArc(rect.adjusted(inset, inset, -inset, -inset), int(-start * 16), int(-sweep * 16));
    p.restore();
}

} // namespace spinner
