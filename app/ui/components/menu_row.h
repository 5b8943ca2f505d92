#pragma once

#include "ui/components/pressable.h"

class AppText;

// A row of a sheet or menu: a 24 px icon and the translated label, both in
// one colour role (ink unless given), filling the width.
class MenuRow : public Pressable {
    Q_OBJECT
public:
    MenuRow(const QString &icon, const QString &label, std::function<void()> onPressed,
            ColorRole role = ColorRole::ink, QWidget *parent = nullptr);

    QString icon() const { return _icon; }
    ColorRole colorRole() const { return _role; }
    AppText *labelText() const { return _label; }

protected:
    void retranslate() override;

private:
    QString _icon;
    QString _text;
    ColorRole _role;
    AppText *_label;
};
