/*
 * Lays text out character by character, giving each digit the widest digit's advance and other
 * characters their own. Measuring and painting use the same advances, so alignment by the measured
 * width matches what is drawn.
 */
#include "ui/tabular_digits.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QRectF>
#include <QString>

#include <algorithm>

namespace tabular_digits {
namespace {

qreal digitAdvance(const QFontMetricsF &fm)
{
    qreal w = 0;
    for (char16_t d = u'0'; d <= u'9'; ++d)
        w = std::max(w, fm.horizontalAdvance(QChar(d)));
    return w;
}

} // namespace

qreal width(const QFont &font, const QString &text)
{
    const QFontMetricsF fm(font);
    const qreal digit = digitAdvance(fm);
    qreal w = 0;
    for (QChar ch : text)
        w += ch.isDigit() ? digit : fm.horizontalAdvance(ch);
    return w;
}

void paint(QPainter &p, const QRectF &rect, const QString &text, const QFont &font, Qt::Alignment align)
{
    const QFontMetricsF fm(font);
    const qreal digit = digitAdvance(fm);
    const qreal total = width(font, text);
    qreal x = rect.left();
    if (align & Qt::AlignHCenter)
        x = rect.center().x() - total / 2;
    else if (align & Qt::AlignRight)
        x = rect.right() - total;
    // Centred on the height of the digits, which is what the eye centres.
    const qreal digitHeight = fm.tightBoundingRect(QStringLiteral("0")).height();
    // The baseline is the digits' lower edge: with a centre at 20 and digits 10 high it is 25, and
    // they span 15 to 25.
    const qreal baseline = rect.center().y() + digitHeight / 2;
    p.save();
    p.setFont(font);
    for (QChar ch : text) {
        const qreal advance = fm.horizontalAdvance(ch);
        if (ch.isDigit()) {
            // A narrow digit is centred in its cell: 6 wide in a cell of 10, it starts 2 further
            // right, while x still moves on by 10.
            p.drawText(QPointF(x + (digit - advance) / 2, baseline), QString(ch));
            x += digit;
        } else {
            p.drawText(QPointF(x, baseline), QString(ch));
            x += advance;
        }
    }
    p.restore();
}

} // namespace tabular_digits
