#pragma once

#include "ui/components/pressable.h"

#include <QList>

#include <functional>

// An on/off switch drawn at 0.8 of the usual 52 by 32 in a 48 by 48 cell: a
// rounded track (accent when on) and a round thumb.
class ToggleSwitch : public Pressable {
    Q_OBJECT
public:
    ToggleSwitch(bool on, std::function<void()> onTap, QWidget *parent = nullptr);
    bool isOn() const { return _on; }
    void setOn(bool on);

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    bool _on;
};

class AppText;

// A setting on one line: its title (and a line under it in the soft ink when
// there is one) with the switch at the end. Tapping the switch calls onTap;
// the owner sets the new state with setOn.
class SwitchRow : public KitWidget {
    Q_OBJECT
public:
    SwitchRow(const QString &title, const QString &subtitle, bool on, std::function<void()> onTap,
              QWidget *parent = nullptr);
    ToggleSwitch *toggle() const { return _toggle; }
    void setOn(bool on) { _toggle->setOn(on); }
    bool isOn() const { return _toggle->isOn(); }

protected:
    void changeEvent(QEvent *e) override;

private:
    ToggleSwitch *_toggle;
    QList<AppText *> _texts;
};
