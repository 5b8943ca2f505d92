/*
 * Puts an icon face inside a Pressable, which supplies the tap handling, the hover tint and the
 * pressed scale. The face keeps no icon or colour itself but reads both from its owner at each
 * paint, so the setters store the new value and then ask the face to repaint.
 */
#include "ui/components/icon_button.h"

#include "ui/icons.h"

#include <QPainter>

class IconFace : public KitWidget {
public:
    explicit IconFace(IconButton *owner) : _owner(owner)
    {
        // The pointer has to reach the button underneath, which holds the tap action.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // 48 by 48 in layouts; a row too low for that may place the button smaller.
    QSize sizeHint() const override { return {48, 48}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        if (!_owner->hasOnTap())
            p.setOpacity(0.45);
        icons::paint(p, QRectF(rect()), _owner->_icon, 22, colors().role(_owner->_role));
    }

private:
    IconButton *_owner;
};

IconButton::IconButton(const QString &icon, const QString &tooltip, std::function<void()> onPressed, QWidget *parent)
    : Pressable(nullptr, parent), _icon(icon), _tooltip(tooltip)
{
    _face = new IconFace(this);
    setChild(_face);
    setPressedScale(buttonScale);
    setHoverTint(_role);
    setOnTap(std::move(onPressed));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    retranslate();
}

void IconButton::setIcon(const QString &icon)
{
    _icon = icon;
    _face->update();
}

void IconButton::setTooltip(const QString &tooltip)
{
    // The untranslated text is kept, so that retranslate can look it up afresh on each call.
    _tooltip = tooltip;
    retranslate();
}

void IconButton::setIconColor(ColorRole role)
{
    _role = role;
    setHoverTint(role);
    _face->update();
}

void IconButton::retranslate()
{
    const QString shown = translate(_tooltip);
    setToolTip(shown);
    setSemanticLabel(shown);
}
