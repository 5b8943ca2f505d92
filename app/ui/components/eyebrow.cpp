/*
 * Shows a short label on a pill. The source text is kept, and retranslate() derives the
 * translated, upper-cased one from it, so the constructor and setText() both end there.
 */
#include "ui/components/eyebrow.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {
constexpr int kPadX = 12, kPadY = 4;
}

Eyebrow::Eyebrow(const QString &text, QWidget *parent) : KitWidget(parent), _text(text)
{
    _block.setStyle(AppType::labelSmall());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    retranslate();
}

void Eyebrow::setText(const QString &text)
{
    _text = text;
    retranslate();
}

void Eyebrow::retranslate()
{
    _block.setText(translate(_text).toUpper());
    setAccessibleName(_block.text());
    // The size policy is fixed, so the new text gets its width through a fresh size hint.
    updateGeometry();
    update();
}

QSize Eyebrow::sizeHint() const
{
    return QSize(int(std::ceil(2 * kPadX + _block.naturalWidth())), int(2 * kPadY + AppType::labelSmall().lineHeight));
}

void Eyebrow::paintEvent(QPaintEvent *)
{
    const AppColors c = colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    QPainterPath pill;
    // A radius of half the height makes both ends full half circles.
    pill.addRoundedRect(r, r.height() / 2, r.height() / 2);
    p.fillPath(pill, c.accentSoft);
    // The same padding as in sizeHint(), which leaves the text its natural size.
    _block.paint(p, r.adjusted(kPadX, kPadY, -kPadX, -kPadY), c.accent);
}
