#pragma once

#include "ui/components/motion_wrapper.h"

// The reveal of a quiz answer: over 400 ms the correct option grows to 1.03
// and a wrong option that the user chose shakes twice to the right and left.
class AnswerReveal : public MotionWrapper {
    Q_OBJECT
public:
    static constexpr int durationMs = 400;
    // The correct option's size at the end of the reveal.
    static constexpr qreal grownScale = 1.03;

    AnswerReveal(QWidget *child, bool revealed, bool correct, bool selected, QWidget *parent = nullptr);

    void setState(bool revealed, bool correct, bool selected);
    bool revealed() const { return _revealed; }
    qreal progress() const { return _t; }

    // The child's scale and sideways shift at progress t.
    static qreal scaleAt(qreal t, bool correct);
    static qreal shiftAt(qreal t, bool correct, bool selected);

private:
    void apply();

    bool _revealed, _correct, _selected;
    qreal _t;
};
