#pragma once

#include "ui/components/pressable.h"

class AppText;
class QHBoxLayout;

// A row of a sheet or menu: a 24 px icon (none when empty) and the translated
// label, both in one colour role (ink unless given), filling the width; an
// optional trailing icon in inkSoft at the end. A disabled row is faded and
// does not react to the pointer.
class MenuRow : public Pressable {
    Q_OBJECT
public:
    static constexpr qreal disabledOpacity = 0.45;

    MenuRow(const QString &icon, const QString &label, std::function<void()> onPressed,
            ColorRole role = ColorRole::ink, QWidget *parent = nullptr);

    QString icon() const { return _icon; }
    // Adds the icon at the end of the row (once).
    void setTrailingIcon(const QString &icon);
    QString trailingIcon() const { return _trailing; }
    ColorRole colorRole() const { return _role; }
    AppText *labelText() const { return _label; }

protected:
    void retranslate() override;
    void changeEvent(QEvent *e) override;

private:
    QString _icon;
    QString _text;
    ColorRole _role;
    AppText *_label;
    QHBoxLayout *_row;
    QString _trailing;
};
