/*
 * Draws one line of text cut to the widget's width. The cut is worked out on each call of
 * shownText(), painting included, so a resize leaves nothing stale, while the accessible name
 * keeps the full text.
 */
#include "ui/components/elided_label.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

ElidedLabel::ElidedLabel(const QString &text, const TextStyle &style, ColorRole role, QWidget *parent)
    : KitWidget(parent), _text(text), _style(style), _role(role)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(text);
    // Ignored lets a layout make the label narrower than its text, which is what brings in the
    // ellipsis.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString &text)
{
    _text = text;
    setAccessibleName(text);
    // The width hint comes from the text, so layouts have to ask again.
    updateGeometry();
    update();
}

void ElidedLabel::setColorRole(ColorRole role)
{
    _role = role;
    update();
}

QString ElidedLabel::shownText() const
{
    // One line: line breaks of the stored text show as spaces.
    QString line = _text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return QFontMetricsF(_style.font).elidedText(line, Qt::ElideRight, width());
}

QSize ElidedLabel::sizeHint() const
{
    return QSize(int(std::ceil(QFontMetricsF(_style.font).horizontalAdvance(_text))), int(std::ceil(_style.lineHeight)));
}

QSize ElidedLabel::minimumSizeHint() const { return QSize(0, int(std::ceil(_style.lineHeight))); }

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setFont(_style.font);
    // A valid colour in the style wins over the role, and setColorRole() then changes nothing
    // visible.
    p.setPen(_style.color.isValid() ? _style.color : colors().role(_role));
    p.drawText(QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
}
