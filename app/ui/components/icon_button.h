#pragma once

#include "ui/components/pressable.h"

// A round icon-only button (48 by 48 in layouts, icon in inkSoft) with a
// translated tooltip.
class IconButton : public Pressable {
    Q_OBJECT
public:
    IconButton(const QString &icon, const QString &tooltip, std::function<void()> onPressed,
               QWidget *parent = nullptr);

    void setIcon(const QString &icon);
    QString icon() const { return _icon; }
    // Runs the button's action as a tap would.
    void trigger() { activate(); }
    void setTooltip(const QString &tooltip);
    void setIconColor(ColorRole role);

protected:
    void retranslate() override;

private:
    QString _icon;
    QString _tooltip;
    ColorRole _role = ColorRole::inkSoft;
    QWidget *_face;
    friend class IconFace;
};
