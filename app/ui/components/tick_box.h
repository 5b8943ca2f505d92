#pragma once

#include "ui/components/pressable.h"

enum class TickState { clear, ticked, mixed };

// A tick box in a 48 by 48 target: an outlined square when clear, an accent
// square with a check mark when ticked and with a bar when mixed. Without an
// action it is disabled and drawn faded.
class TickBox : public Pressable {
    Q_OBJECT
public:
    TickBox(TickState state, std::function<void()> onPressed, QWidget *parent = nullptr);

    TickState state() const { return _state; }
    void setState(TickState state);

private:
    TickState _state;
    friend class TickFace;
};
