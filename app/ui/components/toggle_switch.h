#pragma once

#include "ui/components/pressable.h"

#include <functional>

// An on/off switch drawn at 0.8 of the usual 52 by 32 in a 48 by 48 cell: a
// rounded track (accent when on) and a round thumb.
class ToggleSwitch : public Pressable {
    Q_OBJECT
public:
    ToggleSwitch(bool on, std::function<void()> onTap, QWidget *parent = nullptr);
    bool isOn() const { return _on; }

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    bool _on;
};
