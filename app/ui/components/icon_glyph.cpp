/*
 * Paints one named icon in a fixed box, looking its colour up by role at each paint.
 */
#include "ui/components/icon_glyph.h"

#include "ui/icons.h"

#include <QPainter>

IconGlyph::IconGlyph(const QString &name, ColorRole role, int size, QSize box, QWidget *parent)
    : KitWidget(parent), _name(name), _role(role), _size(size)
{
    setFixedSize(box);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void IconGlyph::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Also false when a parent is disabled, so the glyph fades with its row.
    if (!isEnabled())
        p.setOpacity(disabledOpacity);
    icons::paint(p, QRectF(rect()), _name, _size, colors().role(_role));
}
