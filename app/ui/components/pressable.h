#pragma once

#include "ui/kit_widget.h"

#include <QMarginsF>

#include <functional>
#include <memory>
#include <optional>

class QVariantAnimation;
namespace core::timers { class OneShot; }

// The press, hover, focus and keyboard behaviour of every tappable surface.
// A tap anywhere on the area calls onTap, a long press onLongPress (and so,
// for whoever cannot press long, do a right click, the menu key and
// Shift+F10 on the focused area). With
// onTap the area takes keyboard focus (Enter and Space activate it), shows a
// focus border when focused from the keyboard, and scales its child to
// pressedScale while pressed. Hovering shows only while the area reacts (an
// onTap or onLongPress): cards, tiles and covers lift with the level-2
// shadow; buttons and other flat controls take a hover tint instead.
class Pressable : public KitWidget {
    Q_OBJECT
public:
    static constexpr qreal buttonScale = 0.97; // buttons, cards and covers
    static constexpr qreal tileScale = 0.96;   // answer tiles
    static constexpr int longPressMs = 500;
    static constexpr qreal radius = 16;
    static constexpr qreal pill = -1;        // a fully rounded hover tint
    static constexpr qreal hoverTint = 0.08; // opacity of the tint's colour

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
    // Hover shows as a layer of the role's colour at 8 % in the control's own
    // shape (radius, or pill; inset from the area) instead of the lift.
    void setHoverTint(ColorRole role, qreal radius = pill, QMarginsF inset = {});
    bool hoverLifts() const { return !_tint; }
    qreal pressedScale() const { return _pressedScale; }

    bool isPressed() const { return _pressed; }
    bool isFocusHighlighted() const { return _focusHighlight; }
    // Whether the person's last input was a key: the focus border shows then only.
    static bool keyboardInUse();
    bool isHovered() const { return _hovered; }
    // How strongly the hover shows now (0 while the area does not react).
    qreal hoverStrength() const { return _hoverT; }
    // The child's scale at this moment (1 when not pressed).
    qreal currentScale() const { return _scale; }

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    void enterEvent(QEnterEvent *e) override;
    void leaveEvent(QEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void themeChanged() override;

    // Runs onTap as a tap or key activation would (subclasses use the same path).
    void activate();
    // Runs onLongPress as a long press would; false when there is none.
    bool activateLongPress();

private:
    void setPressed(bool pressed);
    void animateTo(QVariantAnimation *&anim, qreal &value, qreal target, int ms);
    void applyScale();
    void updateFocusPolicy();
    void updateHover();

    QWidget *_child = nullptr;
    QWidget *_ring = nullptr;
    std::function<void()> _onTap;
    std::function<void()> _onLongPress;
    QString _semanticLabel;
    qreal _pressedScale = buttonScale;
    bool _semanticSelected = false;
    bool _semanticSelectable = false;
    struct Tint {
        ColorRole role;
        qreal radius;
        QMarginsF inset;
    };
    std::optional<Tint> _tint;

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
