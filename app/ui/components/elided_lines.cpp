/*
 * Wraps text onto a limited number of lines, and measures and paints the result. height() and
 * paint() both go through lines(), so they agree when given the same text, style, width and
 * maxLines. fitted() comes before them: it gives a style with smaller type to pass on, and tests
 * each size with a stricter wrapping that does not break words.
 */
#include "ui/components/elided_lines.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

namespace elided_lines {

QStringList lines(const QString &text, const QFont &font, qreal width, int maxLines)
{
    QStringList out;
    if (text.isEmpty() || maxLines <= 0)
        return out;
    width = std::max<qreal>(1, width);
    QString flat = text;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    QTextLayout layout(flat, font);
    QTextOption opt;
    // A word wider than the line is broken inside rather than left to run over the edge.
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(opt);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width decides how much text the line takes, so it must be set before textLength() is
        // read or the next line is created.
        line.setLineWidth(width);
        // With maxLines 3, two lines wrap as usual and the third gets all that is left; with 1,
        // the first line gets the whole text.
        if (out.size() == maxLines - 1) {
            // The last allowed line takes the rest of the text, cut to fit.
            const QString rest = flat.mid(line.textStart());
            out.append(QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width));
            break;
        }
        // Drops the space the line was broken at, which would push centred text off its middle.
        out.append(flat.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return out;
}

namespace {

// Whether the whole text fits at the width on maxLines lines, no word cut.
bool fits(const QString &text, const QFont &font, qreal width, int maxLines)
{
    QString flat = text;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    QTextLayout layout(flat, font);
    QTextOption opt;
    // Here a word that is too long stays whole and sticks out, which the width check below
    // detects.
    opt.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(opt);
    layout.beginLayout();
    int count = 0;
    bool fitting = true;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // Half a pixel over the width is tolerated. After the first failure the flag stays false
        // for the remaining lines.
        fitting = fitting && ++count <= maxLines && line.naturalTextWidth() <= width + 0.5;
    }
    layout.endLayout();
    return fitting;
}

} // namespace

TextStyle fitted(const QString &text, const TextStyle &style, qreal width, int maxLines, int minPixelSize)
{
    TextStyle s = style;
    const int size = style.font.pixelSize();
    // A font sized in points reports a pixel size of -1; there is nothing to step down from, so
    // the style comes back unchanged.
    if (size <= 0)
        return s;
    for (int px = size; px >= minPixelSize; --px) {
        s.font.setPixelSize(px);
        // Scaled from the original style at each step: a line height of 28 at 20 pixels becomes 28
        // * 16 / 20 = 22.4 at 16.
        s.lineHeight = style.lineHeight * px / size;
        if (fits(text, s.font, width, maxLines))
            return s;
    }
    return s;
}

qreal height(const QString &text, const TextStyle &style, qreal width, int maxLines)
{
    const qreal lh = style.lineHeight > 0 ? style.lineHeight : QFontMetricsF(style.font).height();
    // Empty text still takes the height of one line.
    return std::max<qsizetype>(1, lines(text, style.font, width, maxLines).size()) * lh;
}

void paint(QPainter &p, const QRectF &rect, const QString &text, const TextStyle &style, const QColor &color,
           int maxLines, Qt::Alignment align)
{
    const qreal lh = style.lineHeight > 0 ? style.lineHeight : QFontMetricsF(style.font).height();
    p.save();
    p.setFont(style.font);
    p.setPen(color);
    qreal y = rect.top();
    for (const QString &line : lines(text, style.font, rect.width(), maxLines)) {
        // Just the horizontal part of align counts; each line is centred vertically in its own
        // line height. Nothing stops at rect's bottom, so callers should size it with height().
        p.drawText(QRectF(rect.left(), y, rect.width(), lh), (align & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter,
                   line);
        y += lh;
    }
    p.restore();
}

} // namespace elided_lines
