/*
 * Draws a three-state box inside a Pressable and reports its state to the owner's code. The face
 * holds no state: it reads the state and the presence of an action from its TickBox when painting.
 * A tap runs the callback and leaves the state alone; the owner changes it with setState.
 */
#include "ui/components/tick_box.h"

#include <QPainter>
#include <QPainterPath>

class TickFace : public KitWidget {
public:
    explicit TickFace(TickBox *owner) : _owner(owner)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(48, 48);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppColors c = colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (!_owner->hasOnTap())
            p.setOpacity(0.45);
        // An 18 px box centred in 48 px starts at (48 - 18) / 2 = 15.
        TickBox::paintBox(p, QRectF(15, 15, 18, 18), _owner->_state, c);
    }

private:
    TickBox *_owner;
};

TickBox::TickBox(TickState state, std::function<void()> onPressed, QWidget *parent)
    : Pressable(nullptr, parent), _state(state)
{
    setChild(new TickFace(this));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setHoverTint(ColorRole::accent);
    setOnTap(std::move(onPressed));
    setSemanticSelected(state == TickState::ticked);
}

void TickBox::setState(TickState state)
{
    _state = state;
    // Mixed counts as not selected here, the same as clear.
    setSemanticSelected(state == TickState::ticked);
    // The face does the drawing, so it is the child that needs the repaint.
    child()->update();
}

void TickBox::paintBox(QPainter &p, const QRectF &box, TickState state, const AppColors &c)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (state == TickState::clear) {
        p.setPen(QPen(c.inkSoft, 2));
        p.setBrush(Qt::NoBrush);
        // Half of the 2 px pen falls outside its path, so an inset of 1 keeps the outline within
        // the box.
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 2, 2);
        p.restore();
        return;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(c.accent);
    p.drawRoundedRect(box, 3, 3);
    QPen mark(c.onAccent, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(mark);
    p.setBrush(Qt::NoBrush);
    if (state == TickState::mixed) {
        // In an 18 px box the bar runs from 4.5 to 13.5 at mid height.
        p.drawLine(QPointF(box.left() + 4.5, box.center().y()), QPointF(box.right() - 4.5, box.center().y()));
    } else {
        QPainterPath check;
        check.moveTo(box.left() + 4, box.top() + 9.5);
        check.lineTo(box.left() + 7.5, box.top() + 13);
        check.lineTo(box.left() + 14, box.top() + 5.5);
        p.drawPath(check);
    }
    p.restore();
}
