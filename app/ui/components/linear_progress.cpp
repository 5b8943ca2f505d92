/*
 * Paints a rounded track and over it either a bar as long as the value or, without a value, a
 * moving segment. The segment's place is computed from the clock at each paint, so the timer only
 * requests repaints. setValue and the show and hide handlers all go through syncTimer, which alone
 * starts and stops that timer.
 */
#include "ui/components/linear_progress.h"

#include "ui/app_motion.h"
#include "ui/spinner.h"

#include <QDateTime>
#include <QPainter>
#include <QPainterPath>
#include <QTimerEvent>

#include <algorithm>

LinearProgress::LinearProgress(std::optional<qreal> value, QWidget *parent) : KitWidget(parent)
{
    setFixedHeight(barHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setValue(value);
}

void LinearProgress::setValue(std::optional<qreal> value)
{
    if (value)
        value = std::clamp(*value, 0.0, 1.0);
    if (value == _value)
        return;
    _value = value;
    syncTimer();
    update();
}

void LinearProgress::syncTimer()
{
    // The timer runs only for a visible bar without a value while animations are on; _timer is 0
    // whenever it is stopped.
    const bool running = !_value && isVisible() && !AppMotion::animationsDisabled();
    if (running && !_timer) {
        _startMs = QDateTime::currentMSecsSinceEpoch();
        _timer = startTimer(spinner::frameMs);
    } else if (!running && _timer) {
        killTimer(_timer);
        _timer = 0;
    }
}

void LinearProgress::showEvent(QShowEvent *) { syncTimer(); }

void LinearProgress::hideEvent(QHideEvent *) { syncTimer(); }

void LinearProgress::timerEvent(QTimerEvent *e)
{
    if (e->timerId() == _timer)
        update();
}

void LinearProgress::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppColors c = colors();
    const QRectF track(0, (height() - barHeight) / 2.0, width(), barHeight);
    const qreal r = barHeight / 2.0;
    p.setPen(Qt::NoPen);
    p.setBrush(c.accentSoft);
    p.drawRoundedRect(track, r, r);
    QRectF bar = track;
    if (_value) {
        bar.setWidth(track.width() * *_value);
    } else {
        // A third of the track sweeping from beyond the left to beyond the right.
        const qint64 ms = _timer ? QDateTime::currentMSecsSinceEpoch() - _startMs : 0;
        const qreal t = qreal(ms % sweepMs) / sweepMs;
        const qreal w = track.width() / 3;
        // On a 300 px track the segment is 100 px wide; at 700 of 1400 ms t is 0.5 and its left
        // edge is at -100 + 0.5 * 400 = 100. At t 0 it lies wholly left of the track, so without a
        // timer the track shows alone.
        bar = QRectF(-w + t * (track.width() + w), track.top(), w, barHeight).intersected(track);
    }
    if (bar.width() <= 0)
        return;
    // Keeps a very short bar inside the track's round ends.
    QPainterPath clip;
    clip.addRoundedRect(track, r, r);
    p.setClipPath(clip);
    p.setBrush(c.accent);
    p.drawRoundedRect(bar, r, r);
}
