#include "ui/components/toggle_switch.h"

#include <QPainter>

ToggleSwitch::ToggleSwitch(bool on, std::function<void()> onTap, QWidget *parent) : Pressable(nullptr, parent), _on(on)
{
    setFixedSize(48, 48);
    setHoverTint(ColorRole::accent, Pressable::pill, QMarginsF(2, 10, 2, 10));
    setOnTap(std::move(onTap));
    setSemanticSelected(on);
}

void ToggleSwitch::paintEvent(QPaintEvent *e)
{
    Pressable::paintEvent(e);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const AppColors c = colors();
    const QRectF track(3, 11.2, 41.6, 25.6);
    p.setPen(_on ? Qt::NoPen : QPen(c.lineStrong, 1.6));
    p.setBrush(_on ? c.accent : c.surfaceSunken);
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    const double d = _on ? 19.2 : 12.8;
    const double cx = _on ? track.right() - track.height() / 2 : track.left() + track.height() / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(_on ? c.onAccent : c.inkSoft);
    p.drawEllipse(QPointF(cx, track.center().y()), d / 2, d / 2);
}
