/*
 * Paints "IA" centred in a gold-tinted pill sized from the text's metrics. Measuring and painting
 * both take their font from tagFont(), so they agree.
 */
#include "ui/components/origin_tag.h"

#include "ui/fonts.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {
QFont tagFont()
{
    // The family is asked for only after the fonts are loaded.
    fonts::ensureLoaded();
    QFont f(fonts::textFamily());
    f.setPixelSize(12);
    f.setWeight(QFont::Bold);
    return f;
}
const QString kText = QStringLiteral("IA");
} // namespace

OriginTag::OriginTag(QWidget *parent) : KitWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    retranslate();
}

void OriginTag::retranslate()
{
    setToolTip(translate(QStringLiteral("Añadido por la IA; no está en tus apuntes")));
    // The name is the fixed text; only the tooltip is translated.
    setAccessibleName(kText);
}

QSize OriginTag::sizeHint() const
{
    const QFontMetricsF fm(tagFont());
    // The 12 added leave 6 on each side: text 15 wide gives 27.
    return QSize(int(std::ceil(fm.horizontalAdvance(kText) + 12)), int(std::ceil(fm.height() + 2)));
}

void OriginTag::paintEvent(QPaintEvent *)
{
    const AppColors c = colors();
    QColor fill = c.gold;
    fill.setAlphaF(0.18);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    QPainterPath pill;
    pill.addRoundedRect(r, r.height() / 2, r.height() / 2);
    p.fillPath(pill, fill);
    p.setFont(tagFont());
    p.setPen(c.ink);
    p.drawText(r, Qt::AlignCenter, kText);
}
