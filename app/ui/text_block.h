#pragma once

#include "ui/app_type.h"

#include <QList>
#include <QString>
#include <QTextLayout>

#include <memory>

class QPainter;

// Lays out a paragraph in a text style with the style's line height (the extra
// leading split evenly above and below each line), wrapping at a width.
class TextBlock {
public:
    TextBlock() = default;
    TextBlock(const QString &text, const TextStyle &style, Qt::Alignment align = Qt::AlignLeft);

    void setText(const QString &text);
    void setStyle(const TextStyle &style);
    void setAlignment(Qt::Alignment align);
    const QString &text() const { return _text; }
    const TextStyle &style() const { return _style; }

    // Width of the widest line when nothing wraps.
    qreal naturalWidth() const;
    // Height when wrapped at width (at least one line, also for empty text).
    qreal heightForWidth(qreal width) const;
    int lineCountForWidth(qreal width) const;

    // Paints the text wrapped at rect's width from rect's top.
    void paint(QPainter &p, const QRectF &rect, const QColor &color) const;

private:
    void layoutFor(qreal width) const;
    void forgetLines();

    QString _text;
    TextStyle _style;
    Qt::Alignment _align = Qt::AlignLeft;
    mutable std::unique_ptr<QTextLayout> _layout;
    mutable qreal _laidOutWidth = -1;
    mutable qreal _naturalWidth = -1;
    // Line counts of the last widths asked for: a layout asks one text's
    // height at a few widths over and over, and each new layout shapes anew.
    struct Lines {
        qreal width = -1;
        int count = 0;
    };
    mutable Lines _lines[4];
    mutable int _nextLines = 0;
};
