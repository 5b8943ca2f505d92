/*
 * Keeps one progress value, 0 when hidden and 1 when revealed, that apply() turns into the child's
 * scale and sideways shift; the constructor starts at the end value, and setState tweens only when
 * the revealed flag flips.
 */
#include "ui/components/answer_reveal.h"

#include "ui/app_motion.h"

#include <cmath>
#include <numbers>

AnswerReveal::AnswerReveal(QWidget *child, bool revealed, bool correct, bool selected, QWidget *parent)
    : MotionWrapper(child, parent), _revealed(revealed), _correct(correct), _selected(selected),
      _t(revealed ? 1 : 0)
{
    apply();
}

qreal AnswerReveal::scaleAt(qreal t, bool correct) { return correct ? 1 + (grownScale - 1) * t : 1; }

// Two full sine waves with an amplitude of 6: t = 0.125 gives 6 and t = 0.375 gives -6.
qreal AnswerReveal::shiftAt(qreal t, bool correct, bool selected)
{
    if (!selected || correct)
        return 0;
    // sin(4πt) is zero at both ends; snap the float residue so a settled tile sits still.
    const qreal s = 6 * std::sin(4 * std::numbers::pi * t);
    return std::abs(s) < 1e-9 ? 0 : s;
}

void AnswerReveal::setState(bool revealed, bool correct, bool selected)
{
    const bool flip = revealed != _revealed;
    _revealed = revealed;
    _correct = correct;
    _selected = selected;
    // Without a flip the new flags must still reach the transform, at the current progress.
    if (!flip) {
        apply();
        return;
    }
    tween(_t, revealed ? 1 : 0, AppMotion::duration(this, durationMs), [this](qreal t) {
        _t = t;
        apply();
    });
}

void AnswerReveal::apply() { setChildTransform(scaleAt(_t, _correct), shiftAt(_t, _correct, _selected)); }
