/*
 * Paints a circular gauge whose arc and centre label follow an animated value. Two numbers drive
 * it: _value, the clamped target, and _shown, the fraction drawn now. setValue and the first
 * showEvent hand the target to sweepTo, which moves _shown and repaints at each step. The arc's
 * colour and the accessible name come from the target, so they stay the same during a sweep.
 */
#include "ui/components/progress_ring.h"

#include "ui/app_motion.h"
#include "ui/tabular_digits.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

ProgressRing::ProgressRing(qreal value, qreal diameter, QWidget *parent)
    : KitWidget(parent), _value(clampValue(value)), _diameter(diameter)
{
    setFixedSize(int(std::ceil(diameter)), int(std::ceil(diameter)));
    retranslate();
}

// NaN is caught first because std::clamp would pass it through, and rounding it for the label has
// no defined result.
qreal ProgressRing::clampValue(qreal v) { return std::isnan(v) ? 0 : std::clamp<qreal>(v, 0, 1); }

qreal ProgressRing::strokeWidthFor(qreal diameter) { return diameter >= 60 ? 8 : 4; }

const TextStyle &ProgressRing::labelStyleFor(qreal diameter)
{
    return diameter >= 60 ? AppType::title() : AppType::labelMedium();
}

QColor ProgressRing::arcColor(const AppColors &c, qreal value) { return clampValue(value) >= 0.8 ? c.gold : c.accent; }

QString ProgressRing::percentText(qreal value)
{
    return QString::number(std::lround(clampValue(value) * 100)) + QLatin1Char('%');
}

QSize ProgressRing::sizeHint() const { return size(); }

void ProgressRing::setValue(qreal value)
{
    const qreal v = clampValue(value);
    if (v == _value)
        return;
    _value = v;
    retranslate();
    // Before the first show only the target is stored; showEvent then sweeps to the latest one.
    if (_shownOnce)
        sweepTo(_value);
}

void ProgressRing::retranslate()
{
    const QString pct = QString::number(std::lround(_value * 100));
    setAccessibleName(translate(QStringLiteral("Resultado: %1 por ciento").arg(pct)));
}

void ProgressRing::showEvent(QShowEvent *e)
{
    KitWidget::showEvent(e);
    if (_shownOnce)
        return;
    _shownOnce = true;
    sweepTo(_value);
}

void ProgressRing::sweepTo(qreal target)
{
    // Stopping a running sweep leaves _shown where it was, so a change from 0.5 to 0.9 caught at
    // 0.6 goes on from 0.6.
    if (_anim) {
        _anim->stop();
        _anim->deleteLater();
        _anim = nullptr;
    }
    const int ms = AppMotion::duration(this, sweepMs);
    if (ms == 0 || _shown == target) {
        _shown = target;
        update();
        return;
    }
    _anim = new QVariantAnimation(this);
    _anim->setStartValue(_shown);
    _anim->setEndValue(target);
    _anim->setDuration(ms);
    connect(_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        _shown = v.toReal();
        update();
    });
    _anim->start();
}

void ProgressRing::paintEvent(QPaintEvent *)
{
    const AppColors c = colors();
    const qreal sw = strokeWidthFor(_diameter);
    // A pen is centred on its path, so the ring is inset by half a stroke: diameter 120 with
    // stroke 8 gives a 112 px path whose outer edge touches 120.
    const QRectF ring = QRectF(0, 0, _diameter, _diameter).adjusted(sw / 2, sw / 2, -sw / 2, -sw / 2);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(c.line, sw));
    p.drawEllipse(ring);
    if (_shown > 0) {
        p.setPen(QPen(arcColor(c, _value), sw, Qt::SolidLine, Qt::RoundCap));
        // From twelve o'clock, clockwise (Qt angles are in 1/16 degree, counter-clockwise).
        p.drawArc(ring, 90 * 16, -int(std::lround(_shown * 360 * 16)));
    }
    p.setPen(c.ink);
    tabular_digits::paint(p, QRectF(0, 0, _diameter, _diameter), shownText(), labelFont(_diameter, shownText()));
}

QFont ProgressRing::labelFont(qreal diameter, const QString &text)
{
    // The label keeps 2 px from the inside of the stroke: on a small ring
    // "100%" would touch it, so the label shrinks to what fits there.
    QFont font = labelStyleFor(diameter).font;
    const qreal inner = diameter / 2 - strokeWidthFor(diameter) - 2;
    for (int px = font.pixelSize(); px > 6; --px) {
        font.setPixelSize(px);
        const QFontMetricsF fm(font);
        const qreal halfHeight = fm.tightBoundingRect(text).height() / 2;
        // Width of the inner circle at the text's top and bottom edges. Diameter 120 leaves a
        // radius of 60 - 8 - 2 = 50; text 28 px high then has 2 * sqrt(2500 - 196) = 96 px. Size 7
        // is the last one tried and is kept even if too wide.
        const qreal chord = 2 * std::sqrt(std::max<qreal>(0, inner * inner - halfHeight * halfHeight));
        if (tabular_digits::width(font, text) <= chord)
            break;
    }
    return font;
}
