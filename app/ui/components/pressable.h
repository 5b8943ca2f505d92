#pragma once

#include "ui/kit_widget.h"

#include <functional>
#include <memory>

class QVariantAnimation;
namespace core::timers { class OneShot; }

// The press, hover, focus and keyboard behaviour of every tappable surface.
// A tap anywhere on the area calls onTap, a long press onLongPress. With
// onTap the area takes keyboard focus (Enter and Space activate it), shows a
// focus border when focused from the keyboard, and scales its child to
// pressedScale while pressed. Hovering lifts it with a level-2 shadow.
class Pressable : public KitWidget {
    Q_OBJECT
public:
    static constexpr qreal buttonScale = 0.97; // buttons, cards and covers
    static constexpr qreal tileScale = 0.96;   // answer tiles
    static constexpr int longPressMs = 500;
    static constexpr qreal radius = 16;

    explicit Pressable(QWidget *child = nullptr, QWidget *parent = nullptr);
    ~Pressable() override;

    QWidget *child() const { return _child; }
    void setChild(QWidget *child); // takes ownership; the previous child is deleted
    QWidget *takeChild();          // gives the child back to the caller (unparented)

    void setOnTap(std::function<void()> onTap);
    bool hasOnTap() const { return bool(_onTap); }
    void setOnLongPress(std::function<void()> onLongPress);
    void setSemanticLabel(const QString &label);
    QString semanticLabel() const { return _semanticLabel; }
    // Tells assistive technologies that this option is the selected one.
    void setSemanticSelected(bool selected);
    bool isSemanticSelected() const { return _semanticSelected; }
    bool isSemanticSelectable() const { return _semanticSelectable; }
    void setPressedScale(qreal scale) { _pressedScale = scale; }
    qreal pressedScale() const { return _pressedScale; }

    bool isPressed() const { return _pressed; }
    bool isFocusHighlighted() const { return _focusHighlight; }
    bool isHovered() const { return _hovered; }
    // The child's scale at this moment (1 when not pressed).
    qreal currentScale() const { return _scale; }

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    void enterEvent(QEnterEvent *e) override;
    void leaveEvent(QEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void themeChanged() override;

    // Runs onTap as a tap or key activation would (subclasses use the same path).
    void activate();

private:
    void setPressed(bool pressed);
    void animateTo(QVariantAnimation *&anim, qreal &value, qreal target, int ms);
    void applyScale();
    void updateFocusPolicy();

    QWidget *_child = nullptr;
    QWidget *_ring = nullptr;
    std::function<void()> _onTap;
    std::function<void()> _onLongPress;
    QString _semanticLabel;
    qreal _pressedScale = buttonScale;
    bool _semanticSelected = false;
    bool _semanticSelectable = false;

    bool _pressed = false;
    bool _focusHighlight = false;
    bool _hovered = false;
    bool _longPressFired = false;
    qreal _scale = 1;
    qreal _hoverT = 0; // hover shadow strength, animated
    qreal _focusT = 0; // focus border strength, animated
    QVariantAnimation *_scaleAnim = nullptr;
    QVariantAnimation *_hoverAnim = nullptr;
    QVariantAnimation *_focusAnim = nullptr;
    std::unique_ptr<core::timers::OneShot> _longPress;

    friend class PressableRing;
};
