/*
 * Paints a switch over a Pressable and combines it with one or two texts into a settings row. A
 * tap calls the owner's callback and does not flip the switch; the picture changes when the owner
 * calls setOn. The row forwards its state to the switch and keeps its texts in a list so that it
 * can fade them together.
 */
#include "ui/components/toggle_switch.h"

#include "ui/components/app_text.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

ToggleSwitch::ToggleSwitch(bool on, std::function<void()> onTap, QWidget *parent) : Pressable(nullptr, parent), _on(on)
{
    setFixedSize(48, 48);
    setHoverTint(ColorRole::accent, Pressable::pill, QMarginsF(2, 10, 2, 10));
    setOnTap(std::move(onTap));
    setSemanticSelected(on);
}

void ToggleSwitch::setOn(bool on)
{
    // Setting the current state again is harmless and causes no repaint.
    if (on == _on)
        return;
    _on = on;
    setSemanticSelected(on);
    update();
}

void ToggleSwitch::paintEvent(QPaintEvent *e)
{
    // The base paints first, so the track and thumb lie on top of whatever it draws.
    Pressable::paintEvent(e);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const AppColors c = colors();
    // The usual size times 0.8 is 41.6 by 25.6, and a top of 11.2 centres it vertically: 11.2 +
    // 12.8 = 24.
    const QRectF track(3, 11.2, 41.6, 25.6);
    p.setPen(_on ? Qt::NoPen : QPen(c.lineStrong, 1.6));
    p.setBrush(_on ? c.accent : c.surfaceSunken);
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    const double d = _on ? 19.2 : 12.8;
    // The thumb's centre sits half a track height from the end, at x 31.8 when on and 15.8 when
    // off, whatever its diameter.
    const double cx = _on ? track.right() - track.height() / 2 : track.left() + track.height() / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(_on ? c.onAccent : c.inkSoft);
    p.drawEllipse(QPointF(cx, track.center().y()), d / 2, d / 2);
}

SwitchRow::SwitchRow(const QString &title, const QString &subtitle, bool on, std::function<void()> onTap,
                     QWidget *parent)
    : KitWidget(parent), _toggle(new ToggleSwitch(on, std::move(onTap)))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    _texts.append(new AppText(title, AppType::bodyLarge()));
    if (!subtitle.isEmpty()) {
        auto *line = new AppText(subtitle, AppType::bodySmall());
        line->setColorRole(ColorRole::inkSoft);
        _texts.append(line);
    }
    for (AppText *text : _texts)
        texts->addWidget(text);
    // The texts joined their column while it had no widget; adding the column here makes them
    // children of this row.
    row->addLayout(texts, 1);
    // The texts stand centred beside the switch, one line or two.
    row->setAlignment(texts, Qt::AlignVCenter);
    row->addWidget(_toggle, 0, Qt::AlignVCenter);
}

void SwitchRow::changeEvent(QEvent *e)
{
    // A disabled setting reads as one: its texts fade with the switch.
    if (e->type() == QEvent::EnabledChange)
        for (AppText *text : _texts)
            text->setOpacity(isEnabled() ? 1.0 : 0.45);
    KitWidget::changeEvent(e);
}
