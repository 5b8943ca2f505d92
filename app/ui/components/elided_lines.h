#pragma once

#include "ui/app_type.h"

#include <QColor>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

// Text wrapped at a width onto at most maxLines lines, the last one cut with
// an ellipsis when the text does not fit.
namespace elided_lines {

QStringList lines(const QString &text, const QFont &font, qreal width, int maxLines);

// The style, its type made smaller one pixel at a time down to minPixelSize,
// in which the whole text fits at the width on maxLines lines (the smallest
// tried when none does; the style itself when it fits).
TextStyle fitted(const QString &text, const TextStyle &style, qreal width, int maxLines, int minPixelSize);

// Height of the wrapped lines in the style's line height.
qreal height(const QString &text, const TextStyle &style, qreal width, int maxLines);

// Paints the lines from rect's top, each aligned horizontally by align.
void paint(QPainter &p, const QRectF &rect, const QString &text, const TextStyle &style, const QColor &color,
           int maxLines, Qt::Alignment align = Qt::AlignLeft);

} // namespace elided_lines
