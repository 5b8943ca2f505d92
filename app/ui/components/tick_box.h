#pragma once

#include "ui/components/pressable.h"

class QPainter;
class QRectF;
struct AppColors;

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

    // The box as drawn: box is the 18 by 18 square. Controls that carry a
    // tick box of their own (a sentence beside it) draw it with this.
    static void paintBox(QPainter &p, const QRectF &box, TickState state, const AppColors &c);

private:
    TickState _state;
    friend class TickFace;
};
