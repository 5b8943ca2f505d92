/*
 * Draws icons as text, relying on the icon font to turn a name into its glyph.
 */
#include "ui/icons.h"

#include "ui/fonts.h"

#include <QPainter>

namespace icons {

QFont font(int pixelSize)
{
    fonts::ensureLoaded();
    QFont f(fonts::iconFamily());
    f.setPixelSize(pixelSize);
    f.setHintingPreference(QFont::PreferNoHinting);
    // Without this, Qt could borrow characters the icon font lacks from another font.
    f.setStyleStrategy(QFont::NoFontMerging);
    return f;
}

void paint(QPainter &p, const QRectF &rect, const QString &name, int size, const QColor &color)
{
    if (name.isEmpty())
        return;
    p.save();
    p.setFont(font(size));
    p.setPen(color);
    p.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, name);
    p.restore();
}

} // namespace icons
