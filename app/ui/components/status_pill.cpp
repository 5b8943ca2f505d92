/*
 * Draws a tinted capsule with a dot and a translated label, and sizes itself from the same
 * constants it paints with. setLabel and retranslate refresh the cached text block, which sizeHint
 * and paintEvent then read, so the size and the picture follow the same text. A tone change needs
 * a repaint but no new layout.
 */
#include "ui/components/status_pill.h"

#include <QPainter>
#include <QFontMetricsF>
#include <QPainterPath>

#include <cmath>

namespace {
constexpr int kPadX = 12, kPadY = 8, kDot = 6, kGap = 8;
}

StatusPill::StatusPill(const QString &label, StatusTone tone, QWidget *parent)
    : KitWidget(parent), _label(label), _tone(tone)
{
    // The style must be set before retranslate, which fills in the text and announces a new size.
    _text.setStyle(AppType::labelMedium());
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    retranslate();
}

QColor StatusPill::toneColor(const AppColors &c, StatusTone tone)
{
    switch (tone) {
    case StatusTone::neutral:
        return c.inkSoft;
    case StatusTone::accent:
        return c.accent;
    case StatusTone::success:
        return c.success;
    case StatusTone::warning:
        return c.warning;
    case StatusTone::danger:
        return c.danger;
    }
    // Reached by a value outside the enumerators, which is drawn like neutral.
    return c.inkSoft;
}

void StatusPill::setLabel(const QString &label)
{
    _label = label;
    retranslate();
}

void StatusPill::setTone(StatusTone tone)
{
    _tone = tone;
    update();
}

void StatusPill::retranslate()
{
    _text.setText(translate(_label));
    setAccessibleName(_text.text());
    updateGeometry();
    update();
}

QSize StatusPill::sizeHint() const
{
    // The fixed parts take 24 + 6 + 8 = 38 px, so a label 51.2 wide gives 89.2, rounded up to 90.
    return QSize(int(std::ceil(2 * kPadX + kDot + kGap + _text.naturalWidth())),
                 int(2 * kPadY + AppType::labelMedium().lineHeight));
}

QSize StatusPill::minimumSizeHint() const
{
    // Keeps 16 px for the label, 54 in all; below its full width the label is elided.
    return QSize(2 * kPadX + kDot + kGap + 16, sizeHint().height());
}

void StatusPill::paintEvent(QPaintEvent *)
{
    const QColor tc = toneColor(colors(), _tone);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    QColor fill = tc;
    fill.setAlphaF(0.10);
    QPainterPath pill;
    pill.addRoundedRect(r, r.height() / 2, r.height() / 2);
    p.fillPath(pill, fill);
    p.setPen(Qt::NoPen);
    p.setBrush(tc);
    p.drawEllipse(QRectF(kPadX, r.center().y() - kDot / 2.0, kDot, kDot));
    // The label shrinks (elides) when the pill is narrower than its content.
    const qreal x = kPadX + kDot + kGap;
    const qreal w = std::max<qreal>(0, r.width() - x - kPadX);
    const qreal lh = AppType::labelMedium().lineHeight;
    p.save();
    p.setClipRect(QRectF(x, 0, w, r.height()));
    // Elides a copy, so _text keeps the full label for sizeHint and the accessible name. At a pill
    // width of 70 the label has 70 - 26 - 12 = 32 px.
    TextBlock line(_text.text(), _text.style());
    if (_text.naturalWidth() > w) {
        QFontMetricsF fm(_text.style().font);
        line.setText(fm.elidedText(_text.text(), Qt::ElideRight, w));
    }
    line.paint(p, QRectF(x, r.center().y() - lh / 2, std::max(w, line.naturalWidth()), lh), tc);
    p.restore();
}
