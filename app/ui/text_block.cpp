#include "ui/text_block.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextOption>

#include <cmath>

TextBlock::TextBlock(const QString &text, const TextStyle &style, Qt::Alignment align)
    : _text(text), _style(style), _align(align)
{
}

void TextBlock::setText(const QString &text)
{
    if (text == _text)
        return;
    _text = text;
    _laidOutWidth = _naturalWidth = -1;
    forgetLines();
}

void TextBlock::setStyle(const TextStyle &style)
{
    _style = style;
    _laidOutWidth = _naturalWidth = -1;
    forgetLines();
}

void TextBlock::setAlignment(Qt::Alignment align)
{
    _align = align;
    _laidOutWidth = -1;
    forgetLines();
}

void TextBlock::layoutFor(qreal width) const
{
    if (_layout && _laidOutWidth == width)
        return;
    QString text = _text;
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    _layout = std::make_unique<QTextLayout>(text, _style.font);
    QTextOption opt(_align);
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    _layout->setTextOption(opt);
    _layout->setCacheEnabled(true);
    const qreal lh = _style.lineHeight > 0 ? _style.lineHeight : QFontMetricsF(_style.font).height();
    _layout->beginLayout();
    qreal y = 0;
    for (;;) {
        QTextLine line = _layout->createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        const qreal glyphs = line.ascent() + line.descent();
        line.setPosition(QPointF(0, y + (lh - glyphs) / 2));
        y += lh;
    }
    _layout->endLayout();
    _laidOutWidth = width;
}

namespace {

// _lines[0] keeps the unwrapped layout: its widest line and its line count.
// The others keep, in turn, the line counts of the last widths asked for.
constexpr int unwrapped = 0;

} // namespace

qreal TextBlock::naturalWidth() const
{
    if (_naturalWidth < 0 || _lines[unwrapped].width < 0) {
        layoutFor(1e6);
        qreal w = 0;
        for (int i = 0; i < _layout->lineCount(); ++i)
            w = std::max(w, _layout->lineAt(i).naturalTextWidth());
        _lines[unwrapped] = {w, std::max(1, _layout->lineCount())};
        _naturalWidth = std::ceil(w);
    }
    return _naturalWidth;
}

int TextBlock::lineCountForWidth(qreal width) const
{
    const int kept = int(std::size(_lines)) - 1;
    for (int i = 1; i <= kept; ++i)
        if (_lines[i].width == width)
            return _lines[i].count;
    // Well wider than its widest line, the text keeps its unwrapped lines and
    // is not shaped again for this width. A glyph's overhang can wrap a line
    // that just fits: a line's height of slack.
    naturalWidth();
    int count = _lines[unwrapped].count;
    if (width < _lines[unwrapped].width + QFontMetricsF(_style.font).height()) {
        layoutFor(width);
        count = std::max(1, _layout->lineCount());
    }
    _nextLines = 1 + _nextLines % kept;
    _lines[_nextLines] = {width, count};
    return count;
}

void TextBlock::forgetLines()
{
    for (Lines &l : _lines)
        l = Lines();
}

qreal TextBlock::heightForWidth(qreal width) const
{
    const qreal lh = _style.lineHeight > 0 ? _style.lineHeight : QFontMetricsF(_style.font).height();
    return std::ceil(lh * lineCountForWidth(width));
}

void TextBlock::paint(QPainter &p, const QRectF &rect, const QColor &color) const
{
    layoutFor(rect.width());
    p.save();
    p.setPen(color);
    _layout->draw(&p, rect.topLeft());
    p.restore();
}
